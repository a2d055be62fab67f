// Export of results: the host form of compiled records, and the results of
// a compiled function handed to the host.
//
// A record handed to the host gives up its storage when it owns it (no
// copy); STATIC, GLOBAL, AUTO and borrowed records are copied, and so are
// elements that must become doubles.
#include "internal/elements.h"
#include "internal/import.h"
#include "internal/records.h"

using namespace krt;

namespace {

// Nothing to fix in a record that is already a host array.
void krlFixInternalMatrix(kaArray *) {}

// The host form of the type, class and allocation size.
void krtFixFlags(kaArray *r) {
    if ((r->type & KRT_COMPILER_TYPE) != 0)
        r->type = (r->type == CHAR || has_flag(r, KA_STRING)) ? KA_CLASS_CHAR : KA_CLASS_ARRAY;
    if (r->scope == AUTO || r->scope == UNSET) r->scope = LOCAL;
    r->alloc = 0;
    krlFixInternalMatrix(r);
}

// count elements of kind S widened into a new LOCAL block of doubles.
template <class S> void *widened(const void *src, int count) {
    double *d = static_cast<double *>(krmCalloc(LOCAL, count));
    const S *s = static_cast<const S *>(src);
    for (int i = 0; i < count; ++i) d[i] = as_double(s[i]);
    return d;
}

void *copied(const void *src, int count, int size) {
    void *d = krmCalloc(LOCAL, static_cast<int>(round_up8(static_cast<int64_t>(count) * size) / 8));
    krmMemCpy(d, src, count, size);
    return d;
}

}  // namespace

extern "C" {

void krtFixInternalMatrix(kaArray *h, kaArray *rec, int handover) {
    reset_if_never_set(rec);
    *h = *rec;
    h->alloc = 0;
    set_flag(h, KA_TEMPORARY, handover == 0);
    if (rec->type == KA_CLASS_ARRAY || rec->type == KA_CLASS_CHAR) {
        // Already in host form.  A temporary view shares the parts; a record
        // handed to the host gets copies, since the parts may be the
        // library's own (a pool temporary) or another array's.
        if (handover) {
            const int count = checked_count(kaGetM(rec), kaGetN(rec));
            const int size = rec->type == KA_CLASS_CHAR ? 2 : 8;
            storage_need(count, size);
            kaSetPr(h, count > 0 && kaGetPr(rec) != nullptr ? copied(kaGetPr(rec), count, size) : nullptr);
            kaSetPi(h, count > 0 && kaGetPi(rec) != nullptr ? copied(kaGetPi(rec), count, 8) : nullptr);
            h->scope = TEMP;
            h->alloc = count * size;
        }
        krlFixInternalMatrix(h);
        return;
    }
    if (rec->type == LOGICAL) set_flag(h, KA_LOGICAL, true);

    bool copy = rec->type != CHAR && rec->type != REAL && rec->type != COMPLEX;
    if (handover && (rec->scope == STATIC || rec->scope == GLOBAL || rec->scope == AUTO || rec->alloc == 0)) copy = true;

    const int count = checked_count(kaGetM(rec), kaGetN(rec));
    if (count == 0) {
        kaSetPr(h, nullptr);
        kaSetPi(h, nullptr);
    } else if (has_flag(rec, KA_STRING) && rec->type != CHAR) {
        // Character codes held in another type become 16-bit codes (and a
        // character array has no imaginary part).
        h->type = CHAR;
        h->scope = LOCAL;
        kaSetPi(h, nullptr);
        krtCopy(h, rec);
        copy = true;
    } else if (copy) {
        const void *pr = kaGetPr(rec);
        storage_need(count, 8);  // the doubles of the copy must fit the record
        switch (rec->type) {
        case LOGICAL:
            kaSetPr(h, widened<E16>(pr, count));
            break;
        case CHAR:
            kaSetPr(h, copied(pr, count, 2));
            break;
        case INT32:
        case IX_BOOL:
        case IX_TEXT:
        case IX_INT:
            kaSetPr(h, widened<E32>(pr, count));
            break;
        case COMPLEX:
            kaSetPi(h, krtActuallyReal(rec) ? nullptr : copied(kaGetPi(rec), count, 8));
            kaSetPr(h, copied(pr, count, 8));
            break;
        case REAL:
            kaSetPr(h, copied(pr, count, 8));
            break;
        default:
            krmFatal("illegal export type");
        }
    }
    krtFixFlags(h);

    if (kaGetPi(h) == nullptr || krtActuallyReal(h)) {
        // An all-zero imaginary part is dropped; one that the host would
        // take over with the real part is released.
        if (!copy && handover) krmFree(kaGetPi(h), h->scope, 0);
        kaSetPi(h, nullptr);
    }
    h->scope = TEMP;
    if (handover) {
        kaSetPr(h, kaGetPr(h));
        kaSetPi(h, kaGetPi(h));
        if (!copy) {
            kaSetPr(rec, nullptr);
            kaSetPi(rec, nullptr);
            kaSetM(rec, 0);
            kaSetN(rec, 0);
            rec->alloc = -1;
        }
    }
    h->alloc = copy ? static_cast<int>(storage_need(count, element_size(h->type))) : 0;
}

void krtInitOutput(kaArray **slot) { *slot = nullptr; }

void krtReturnValue(kaArray **slot, kaArray *rec) {
    if (slot == nullptr) return;
    if (is_never_set(rec)) {
        *slot = nullptr;
        return;
    }
    kaArray *h = kaCreateNumericArray(0, nullptr, -1, 0);
    krtFixInternalMatrix(h, rec, 1);
    *slot = h;
}

void krtReturnFirstValue(kaArray **slot, kaArray *rec) {
    if (slot == nullptr) return;
    if (rec->alloc >= 0)
        krtReturnValue(slot, rec);
    else
        *slot = nullptr;
}

void krtReturnScalar(kaArray **slot, double re, double im, int type, int flags) {
    if (slot == nullptr || type == 0) return;
    kaArray *h = kaCreateNumericArray(0, nullptr, -1, 0);
    h->alloc = 0;
    h->type = type == CHAR ? CHAR : (type == COMPLEX && im != 0.0) ? COMPLEX : REAL;
    krtCreateScalar(h, re, im);
    h->alloc = 0;
    *slot = h;
    if (flags & 1) set_flag(h, KA_LOGICAL, true);
    krtFixFlags(h);
    h->scope = TEMP;
    kaSetPr(h, kaGetPr(h));
    if (kaGetPi(h) != nullptr) kaSetPi(h, kaGetPi(h));
}

kaArray *krtForceReal(kaArray *src, kaArray *work) {
    work->type = REAL;
    work->alloc = -1;
    kaSetM(work, 0);
    kaSetN(work, 0);
    krtCopy(work, src);
    return work;
}

}
