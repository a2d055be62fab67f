// Allocation and release of a record's storage.
#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

enum class Relation { Scalar, Same, Other };

// Replicates the old single element over `count` elements.  The old value
// is read before anything is written (the storage may be the same).
template <class T> void replicate(void *dst, const void *old, int64_t count) {
    const T value = *static_cast<const T *>(old);
    T *d = static_cast<T *>(dst);
    for (int64_t i = 0; i < count; ++i) d[i] = value;
}

// Replicates by the element kind of the type; CELL, STRUCT and SPARSE
// elements are left alone.  Returns whether anything was written.
bool replicate_part(int type, void *dst, const void *old, int64_t count) {
    if (dst == nullptr || old == nullptr) return false;
    if (type == CELL || type == STRUCT || type == SPARSE) return false;
    return with_kind(krtObjSize[type], [&](auto k) {
        replicate<typename decltype(k)::type>(dst, old, count);
    });
}

}  // namespace

extern "C" {

int krtAllocateMatrix(kaArray *r, int m, int n) {
    reset_if_never_set(r);
    set_flag(r, KA_LOGICAL, r->type == LOGICAL);
    set_flag(r, KA_STRING, r->type == CHAR);
    const int64_t count = static_cast<int64_t>(m) * n;
    // A host class, or a code past the end of the table, has no element size.
    if (!is_compiler_type(r->type))
        krmError("Bad type for allocated matrix");
    const int esize = krtObjSize[r->type];
    const int64_t need = storage_need(count, esize);

    const int a0 = r->alloc;
    const int entry_class = r->scope;
    void *const old_pr = kaGetPr(r);
    void *const old_pi = kaGetPi(r);
    const int64_t old_count = element_count(r);
    const Relation rel = old_count == 1                            ? Relation::Scalar
                         : (m == kaGetM(r) && n == kaGetN(r)) ? Relation::Same
                                                              : Relation::Other;

    bool obtained = false;  // fresh zeroed storage from krmCalloc
    int64_t size;
    if (a0 < need) {
        // Storage too small: release the old parts now when they are not
        // needed for replication or copying (AUTO storage is never the
        // library's to release, and is kept).
        if (a0 > 0 && rel == Relation::Other && r->scope != AUTO) krtFreeStorage(r, 3);
        size = round_up8(need);
        // An AUTO record whose compiled code provided storage keeps it and
        // only records the size; one without storage moves to host storage.
        const bool provided = r->scope == AUTO && kaGetPr(r) != nullptr;
        if (!provided) {
            const int cls = class_for_new_storage(r);
            const int units = static_cast<int>(size / 8);
            krmSetPr(r, krmCalloc(cls, units));
            if (r->type == COMPLEX) krmSetPi(r, krmCalloc(cls, units));
            obtained = true;
        }
        r->alloc = static_cast<int>(size);
    } else {
        size = need;
    }

    kaSetN(r, n);
    kaSetM(r, m);

    bool copied = false;
    if (rel == Relation::Scalar) {
        if (r->type == COMPLEX) copied |= replicate_part(REAL, kaGetPi(r), old_pi, count);
        copied |= replicate_part(r->type, kaGetPr(r), old_pr, count);
    } else if (rel == Relation::Same && old_pr != nullptr) {
        if (kaGetPr(r) != old_pr) {
            krmMemCpy(kaGetPr(r), old_pr, static_cast<int>(count), esize);
            copied = true;
        }
        if (r->type == COMPLEX && old_pi != nullptr && kaGetPi(r) != nullptr && kaGetPi(r) != old_pi) {
            krmMemCpy(kaGetPi(r), old_pi, static_cast<int>(count), 8);
            copied = true;
        }
    }

    if (size == 0) {
        kaSetPr(r, nullptr);
        kaSetPi(r, nullptr);
        r->alloc = 0;
    }

    // The old parts go back when they were the library's and are no longer
    // in use: the record is now empty, or new storage replaced them after
    // replication or copying.
    if (a0 > 0 && class_releases(entry_class) && (size == 0 || (obtained && rel != Relation::Other))) {
        const int units = release_units(a0);
        krmFree(old_pr, entry_class, units);
        krmFree(old_pi, entry_class, units);
    }

    return (obtained && !copied) ? 0 : 1;
}

void krtFreeStorage(kaArray *r, int parts) {
    if (r == nullptr) return;
    if (r->alloc < 0) krmError("Freeing uninitialized matrix");
    const bool real = (parts & 1) != 0;
    const bool imag = (parts & 2) != 0;
    if (r->scope == GLOBAL || r->scope == AUTO) {
        // The parts are the host's or the compiled code's: only detached.
        if (real) kaSetPr(r, nullptr);
        if (imag) kaSetPi(r, nullptr);
        if (r->alloc > 0) r->alloc = -1;
        if (r->scope == GLOBAL) r->scope = UNSET;
        return;
    }
    const int units = release_units(r->alloc);
    if (real && kaGetPr(r) != nullptr) {
        if (r->alloc > 0) krmFree(kaGetPr(r), r->scope, units);
        kaSetPr(r, nullptr);
    }
    if (imag && kaGetPi(r) != nullptr) {
        if (r->alloc > 0) krmFree(kaGetPi(r), r->scope, units);
        kaSetPi(r, nullptr);
    }
    if (r->alloc > 0) r->alloc = -1;
}

void krtFreeMatrix(kaArray *r) {
    // A pool temporary's parts are the library's own value slots: handing
    // them to the host's allocator would free static storage.
    if (r == nullptr || r->scope == STATIC || r->alloc <= 0 || is_pool_temporary(r)) return;
    if (r->scope == TEMP || r->scope == UNSET) krtFreeStorage(r, 3);
}

}
