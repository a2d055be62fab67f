// Assignment across element kinds, and the real and imaginary parts.
//
// The converters write the destination's real part only; each is one loop
// over a pair of element kinds, chosen once per call.
#include <cmath>

#include "internal/elements.h"
#include "internal/import.h"
#include "internal/records.h"

using namespace krt;

namespace {

// Element conversions of the converters.
struct Exact {  // doubles from ints or codes, ints from codes, codes from ints
    template <class D, class S> static D apply(S v) { return convert<D, S>(v); }
};
// Whole numbers from doubles: rounded to the nearest, halves upward
// (floor(x + 0.5)), saturating like every conversion to int.  Negative whole
// numbers stay exact: -6.0 gives -6, -2.7 gives -3, -1.5 gives -1.
struct RoundToInt {
    template <class D, class S> static D apply(S x) { return to_int32(std::floor(x + 0.5)); }
};
// 16-bit codes from doubles: truncated; with the half step, negative values
// move one step toward zero (-3.7 gives -2) before the low 16 bits are kept.
template <bool HalfStep> struct ToShort {
    template <class D, class S> static D apply(S x) {
        int32_t t = to_int32(x);
        if (HalfStep) t = to_int32(static_cast<double>(t) + 0.5);
        return static_cast<D>(static_cast<uint32_t>(t));
    }
};

// The converter family: dest becomes m x n of its own type, filled from
// `src` (count elements of kind S; zeros when src is null).
//   D: the destination's element kind; `botch` is raised when the
//   destination's elements are not of that kind.
template <class D, class S, class Conv>
void convert_into(kaArray *dest, int m, int n, const S *src, const char *botch) {
    reset_if_never_set(dest);
    if (element_size(dest->type) != static_cast<int>(sizeof(D))) krmFatal(botch);
    const int fresh = krtAllocateMatrix(dest, m, n);
    const int64_t count = element_count(dest);
    D *d = static_cast<D *>(kaGetPr(dest));
    if (src == nullptr) {
        for (int64_t i = 0; i < count; ++i) d[i] = D(0);
    } else {
        for (int64_t i = 0; i < count; ++i) d[i] = Conv::template apply<D, S>(src[i]);
    }
    // Doubles: a COMPLEX destination's imaginary part becomes zero.
    if (sizeof(D) == 8 && fresh != 0 && kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, static_cast<int>(count));
}

void make_real(kaArray *dest, int m, int n, const double *src) {
    // A never-set destination holds no address to compare with.
    if (dest->alloc < 0) kaSetPr(dest, nullptr);
    if (src != nullptr && src == kaGetPr(dest)) {
        // The destination's own real part: it stays; only the imaginary part
        // is cleared.
        if (kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, static_cast<int>(element_count(dest)));
        return;
    }
    if (element_size(dest->type) != 8) krmFatal("bad element size");
    const int fresh = krtAllocateMatrix(dest, m, n);
    const int count = static_cast<int>(element_count(dest));
    if (src != nullptr)
        krmMemCpy(kaGetPr(dest), src, count, 8);
    else
        krmMemSetDouble(kaGetPr(dest), 0.0, count);
    if (fresh != 0 && kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, count);
}

void real_from_ints(kaArray *d, int m, int n, const E32 *s) { convert_into<E64, E32, Exact>(d, m, n, s, "bad element size"); }
void real_from_shorts(kaArray *d, int m, int n, const E16 *s) { convert_into<E64, E16, Exact>(d, m, n, s, "bad element size"); }
void int_from_reals(kaArray *d, int m, int n, const E64 *s) { convert_into<E32, E64, RoundToInt>(d, m, n, s, "Real->Int botch"); }
void int_from_shorts(kaArray *d, int m, int n, const E16 *s) { convert_into<E32, E16, Exact>(d, m, n, s, "Short->Int botch"); }
void short_from_ints(kaArray *d, int m, int n, const E32 *s) { convert_into<E16, E32, Exact>(d, m, n, s, "bad element size"); }
void short_from_reals(kaArray *d, int m, int n, const E64 *s, bool half_step) {
    if (half_step)
        convert_into<E16, E64, ToShort<true>>(d, m, n, s, "bad element size");
    else
        convert_into<E16, E64, ToShort<false>>(d, m, n, s, "bad element size");
}

// The flags that an assignment takes from its source.
void flags_from_source(kaArray *dst, const kaArray *src) {
    set_flag(dst, KA_LOGICAL, has_flag(src, KA_LOGICAL));
    set_flag(dst, KA_STRING, has_flag(src, KA_STRING) || src->type == CHAR);
}

}  // namespace

extern "C" {

int krtActuallyReal(kaArray *r) {
    const double *pi = static_cast<const double *>(kaGetPi(r));
    if (pi == nullptr) return 1;
    return krmIsNonzero(pi, static_cast<int>(element_count(r))) ? 0 : 1;
}

void krtCopy(kaArray *dst, kaArray *src) {
    if (is_never_set(src)) {
        make_never_set(dst);
        return;
    }
    if (dst == src) return;
    const int m = kaGetM(src), n = kaGetN(src);
    const int count = checked_count(m, n);
    const int es = element_size(src->type);
    // A source without storable elements (a host code the library cannot
    // read) has nothing to convert.
    if (es == 0) krmFatal("bad element size");
    const int ed = element_size(dst->type);
    const void *sp = kaGetPr(src);

    if (es == ed) {
        krtAllocateMatrix(dst, m, n);
        flags_from_source(dst, src);
        krmMemCpy(kaGetPr(dst), sp, count, ed);
        if (kaGetPi(dst) != nullptr) {
            if (kaGetPi(src) != nullptr)
                krmMemCpy(kaGetPi(dst), kaGetPi(src), count, 8);
            else
                krmMemSetDouble(kaGetPi(dst), 0.0, count);
        } else if (kaGetPi(src) != nullptr && !krtActuallyReal(src)) {
            krmError("Encountered a complex value where a real was expected");
        }
        return;
    }
    switch (ed) {
    case 2:
        if (es == 8)
            short_from_reals(dst, m, n, static_cast<const E64 *>(sp), dst->type == CHAR);
        else
            short_from_ints(dst, m, n, static_cast<const E32 *>(sp));
        break;
    case 4:
        if (es == 8)
            int_from_reals(dst, m, n, static_cast<const E64 *>(sp));
        else
            int_from_shorts(dst, m, n, static_cast<const E16 *>(sp));
        break;
    case 8:
        if (es == 4)
            real_from_ints(dst, m, n, static_cast<const E32 *>(sp));
        else
            real_from_shorts(dst, m, n, static_cast<const E16 *>(sp));
        break;
    default:
        krmFatal("bad element size");
    }
    flags_from_source(dst, src);
}

void krtReal(kaArray *dst, kaArray *src) {
    if (is_never_set(src)) krmError("Taking 'real' of an undefined variable");
    const int m = kaGetM(src), n = kaGetN(src);
    switch (src->type) {
    case LOGICAL:
    case CHAR:
        real_from_shorts(dst, m, n, static_cast<const E16 *>(kaGetPr(src)));
        break;
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        real_from_ints(dst, m, n, static_cast<const E32 *>(kaGetPr(src)));
        break;
    case REAL:
    case COMPLEX:
        make_real(dst, m, n, static_cast<const E64 *>(kaGetPr(src)));
        break;
    default:
        krmFatal("Bad type for real");
    }
    set_flag(dst, KA_LOGICAL, false);
    set_flag(dst, KA_STRING, false);
}

void krtImag(kaArray *dst, kaArray *src) {
    if (is_never_set(src)) krmError("Taking 'imag' of an undefined variable");
    const double *im = src->type == COMPLEX ? static_cast<const double *>(kaGetPi(src)) : nullptr;
    make_real(dst, kaGetM(src), kaGetN(src), im);
}

int krtIsImag(kaArray *r) {
    return (r->type == COMPLEX && kaGetPi(r) != nullptr && !krtActuallyReal(r)) ? 1 : 0;
}

}
