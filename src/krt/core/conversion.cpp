// Assignment across element kinds, and the real and imaginary parts.
//
// The converters write the destination's real part only; each is one loop
// over a pair of element kinds, chosen once per call.
#include <cmath>
#include <type_traits>

#include "internal/elements.h"
#include "internal/import.h"
#include "internal/kernels.h"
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

#if KRT_HAVE_AVX2
// RoundToInt four at a time: the same addition, floor exactly (a rounding
// to a whole number toward minus infinity), and the truncating conversion,
// which gives INT32_MIN (0x80000000) for everything outside the int range
// and for NaN; the lanes at or above 2^31 and the NaN lanes, which
// saturate to INT32_MAX instead, are that value with every bit flipped.
KRT_AVX2 void round_to_int_avx2(E32 *d, const E64 *s, int64_t count) {
    const __m256d half = _mm256_set1_pd(0.5), top = _mm256_set1_pd(2147483648.0);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d y = _mm256_round_pd(_mm256_add_pd(_mm256_loadu_pd(s + i), half),
                                          _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m256d high = _mm256_cmp_pd(y, top, _CMP_NLT_UQ);  // not below 2^31, or NaN
        const __m128 lanes = _mm_shuffle_ps(_mm256_castps256_ps128(_mm256_castpd_ps(high)),
                                            _mm256_extractf128_ps(_mm256_castpd_ps(high), 1), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128i v = _mm_xor_si128(_mm256_cvttpd_epi32(y), _mm_castps_si128(lanes));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), v);
    }
    for (; i < count; ++i) d[i] = RoundToInt::apply<E32, E64>(s[i]);
}
#endif

// The loop of a converter: one element at a time, or the vector variant of
// the conversion where there is one.
template <class D, class S, class Conv> void convert_loop(D *d, const S *src, int64_t count) {
#if KRT_HAVE_AVX2
    if constexpr (std::is_same_v<Conv, RoundToInt> && std::is_same_v<D, E32> && std::is_same_v<S, E64>) {
        if (use_avx2()) {
            round_to_int_avx2(d, src, count);
            return;
        }
    }
#endif
    for (int64_t i = 0; i < count; ++i) d[i] = Conv::template apply<D, S>(src[i]);
}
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
        convert_loop<D, S, Conv>(d, src, count);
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
    set_flag(dst, KA_STRING, is_string_record(src));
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
