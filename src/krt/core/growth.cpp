// Growth on assignment beyond the end of a record.
//
// Storage is never over-allocated: growth that outruns the allocation size
// obtains exactly the new size (rounded up to 8 bytes).  A record that moves
// to new storage is replaced by a work record as a whole, so it is unnamed
// afterwards; it keeps the STATIC class (the new storage comes from the
// STATIC chain), and every other record continues as UNSET with host
// storage.  GLOBAL and AUTO storage is only detached, never released.
#include <cstdint>

#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// The flags that growth carries over from the old record.
void carry_flags(kaArray *work, const kaArray *old) {
    set_flag(work, KA_STRING, is_string_record(old));
    set_flag(work, KA_LOGICAL, has_flag(old, KA_LOGICAL));
}

}  // namespace

extern "C" {

void krtGrowVector(kaArray *r, int k) {
    reset_if_never_set(r);
    const int m = kaGetM(r), n = kaGetN(r);
    const int64_t cur = static_cast<int64_t>(m) * n;
    if (cur >= k) return;
    if (m > 1 && n > 1) krtCheckVectorSize(r, k);
    const int new_m = m > 1 ? k : 1;
    const int new_n = m > 1 ? 1 : k;
    const int esize = element_size(r->type);

    if (storage_need(k, esize) > r->alloc) {
        kaArray work = work_record_for(r);
        krtAllocateMatrix(&work, new_m, new_n);
        const int count = static_cast<int>(cur);
        if (kaGetPr(r) != nullptr) krmMemCpy(kaGetPr(&work), kaGetPr(r), count, esize);
        if (kaGetPi(r) != nullptr && kaGetPi(&work) != nullptr) krmMemCpy(kaGetPi(&work), kaGetPi(r), count, 8);
        carry_flags(&work, r);
        replace_record(r, &work);
        return;
    }

    // In place: zero the new elements.
    const int added = k - static_cast<int>(cur);
    switch (r->type) {
    case LOGICAL:
    case CHAR:
        krmMemSet16(static_cast<E16 *>(kaGetPr(r)) + cur, 0, added);
        break;
    case INT32:
        krmMemSet32(static_cast<E32 *>(kaGetPr(r)) + cur, 0, added);
        break;
    case COMPLEX:
        if (kaGetPi(r) != nullptr) krmMemSetDouble(static_cast<E64 *>(kaGetPi(r)) + cur, 0.0, added);
        [[fallthrough]];
    case REAL:
        krmMemSetDouble(static_cast<E64 *>(kaGetPr(r)) + cur, 0.0, added);
        break;
    default:
        krmFatal("illegal type to grow");
    }
    kaSetM(r, new_m);
    kaSetN(r, new_n);
}

void krtReserve(kaArray *r, int k) {
    // Only a vector (or a 1 x 1 or empty record) that owns call or STATIC
    // storage: what the record does not own, growth replaces anyway, and a
    // matrix cannot grow by one subscript.
    if (r == nullptr || r->alloc <= 0) return;
    if (r->scope != LOCAL && r->scope != TEMP && r->scope != UNSET && r->scope != STATIC) return;
    const int m = kaGetM(r), n = kaGetN(r);
    if (m > 1 && n > 1) return;
    const int esize = element_size(r->type);
    const int64_t cur = static_cast<int64_t>(m) * n;
    if (esize == 0 || k <= cur || storage_need(k, esize) <= r->alloc) return;
    // Twice the elements, so that a vector grown one element at a time is
    // copied a logarithmic number of times; never past what a record holds.
    const int64_t most = (INT32_MAX - 7) / esize;
    int64_t room = cur * 2 < most ? cur * 2 : most;
    if (room < k) room = k;
    kaArray work = work_record_for(r);
    krtAllocateMatrix(&work, 1, static_cast<int>(room));
    const int count = static_cast<int>(cur);
    if (kaGetPr(r) != nullptr) krmMemCpy(kaGetPr(&work), kaGetPr(r), count, esize);
    if (kaGetPi(r) != nullptr && kaGetPi(&work) != nullptr) krmMemCpy(kaGetPi(&work), kaGetPi(r), count, 8);
    kaSetM(&work, m);
    kaSetN(&work, n);
    carry_flags(&work, r);
    replace_record(r, &work);
}

void krtGrowMatrix(kaArray *r, int i, int j) {
    reset_if_never_set(r);
    int m = kaGetM(r), n = kaGetN(r);
    if (m >= i && n >= j) return;
    if (static_cast<int64_t>(m) * n == 0) m = n = 0;
    const int new_m = m > i ? m : i;
    const int new_n = n > j ? n : j;

    kaArray work = work_record_for(r);
    krtAllocateMatrix(&work, new_m, new_n);
    kaSetM(r, new_m);
    kaSetN(r, new_n);
    const int esize = element_size(r->type);
    if (esize != 2 && esize != 4 && esize != 8) krmFatal("bad type to grow matrix");
    // Old column c goes to position c x new_m of the work record.
    const auto copy_columns = [&](void *to, const void *from, int size) {
        if (to == nullptr || from == nullptr) return;
        for (int c = 0; c < n; ++c)
            krmMemCpy(static_cast<char *>(to) + static_cast<int64_t>(c) * new_m * size,
                      static_cast<const char *>(from) + static_cast<int64_t>(c) * m * size, m, size);
    };
    if (esize == 8) copy_columns(kaGetPi(&work), kaGetPi(r), 8);
    copy_columns(kaGetPr(&work), kaGetPr(r), esize);
    carry_flags(&work, r);
    replace_record(r, &work);
}

}
