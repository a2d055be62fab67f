// Elementwise arithmetic with scalar expansion: a + b, a - b, a .* b,
// a ./ b, a .\ b, -a, +a, mod, rem and the two-operand max and min, and the
// operators that are linear algebra for matrices and elementwise for a
// 1 x 1 operand (a / b, a \ b, a ^ b).
//
// Each element is computed exactly as written below, one rounded operation
// at a time.  A complex product is (ac - bd) + (ad + bc)i and a complex
// quotient krmDivide's; a real operand (one without an imaginary part)
// leaves the other's imaginary part to the operation alone: (a + bi) + c is
// (a + c) + bi, c - (a + bi) is (c - a) - bi, (a + bi) c is ac + bc i.  The
// drivers are those of internal/arith.h.
#include <cmath>

#include "internal/arith.h"
#include "internal/scalars.h"

using namespace krt;
using namespace krt::arith;

namespace {

struct Plus : Complex {
    static double re(double x, double y) { return x + y; }
#if KRT_HAVE_AVX2
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) { return _mm256_add_pd(x, y); }
#endif
    template <bool IA, bool IB> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        re = ar + br;
        im = IA && IB ? ai + bi : IA ? ai : bi;
    }
};

struct Minus : Complex {
    static double re(double x, double y) { return x - y; }
#if KRT_HAVE_AVX2
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) { return _mm256_sub_pd(x, y); }
#endif
    template <bool IA, bool IB> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        re = ar - br;
        im = IA && IB ? ai - bi : IA ? ai : -bi;
    }
};

struct Times : Complex {
    static double re(double x, double y) { return x * y; }
#if KRT_HAVE_AVX2
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) { return _mm256_mul_pd(x, y); }
#endif
    template <bool IA, bool IB> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        if constexpr (IA && IB) {
            re = ar * br - ai * bi;
            im = ar * bi + ai * br;
        } else if constexpr (IA) {
            re = ar * br;
            im = ai * br;
        } else {
            re = ar * br;
            im = ar * bi;
        }
    }
};

// Quotients of complex numbers are krmDivide's, a missing imaginary part
// passed as 0.0: a real divisor divides both parts plainly.
struct RDivide : Complex {
    static double re(double x, double y) { return x / y; }
#if KRT_HAVE_AVX2
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) { return _mm256_div_pd(x, y); }
#endif
    template <bool, bool> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        divide(re, im, ar, ai, br, bi);
    }
};

struct LDivide : Complex {
    static double re(double x, double y) { return y / x; }
#if KRT_HAVE_AVX2
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) { return _mm256_div_pd(y, x); }
#endif
    template <bool, bool> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        divide(re, im, br, bi, ar, ai);
    }
};

#if KRT_HAVE_AVX2
// floor and ceil as the rounding instruction gives them: exactly the
// standard functions' results, signed zeros and NaN included.
KRT_AVX2 inline __m256d floor4(__m256d x) { return _mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
KRT_AVX2 inline __m256d ceil4(__m256d x) { return _mm256_round_pd(x, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC); }
#endif

// mod: x itself where y is 0.
struct Mod : Real {
    static double re(double x, double y) { return y == 0.0 ? x : x - std::floor(x / y) * y; }
#if KRT_HAVE_AVX2
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) {
        const __m256d r = _mm256_sub_pd(x, _mm256_mul_pd(floor4(_mm256_div_pd(x, y)), y));
        return _mm256_blendv_pd(r, x, _mm256_cmp_pd(y, _mm256_setzero_pd(), _CMP_EQ_OQ));
    }
#endif
};

// rem with krmFix as fix: NaN where y is 0 (x / 0 is infinite or NaN, and
// times 0 NaN).
struct Rem : Real {
    static double re(double x, double y) { return x - fix_toward_zero(x / y) * y; }
#if KRT_HAVE_AVX2
    // fix(q): ceil(q) (= -floor(-q)) below 0, -q at a zero, floor(q) else.
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) {
        const __m256d q = _mm256_div_pd(x, y), zero = _mm256_setzero_pd();
        __m256d f = _mm256_blendv_pd(floor4(q), ceil4(q), _mm256_cmp_pd(q, zero, _CMP_LT_OQ));
        f = _mm256_blendv_pd(f, _mm256_xor_pd(q, _mm256_set1_pd(-0.0)), _mm256_cmp_pd(q, zero, _CMP_EQ_OQ));
        return _mm256_sub_pd(x, _mm256_mul_pd(f, y));
    }
#endif
};

#if KRT_HAVE_AVX2
// max_ignoring_nan and min_ignoring_nan four at a time: the larger (smaller)
// of two numbers, else the second; a NaN second gives the first, a NaN first
// the second.
template <int Cmp> KRT_AVX2 inline __m256d extremum4(__m256d x, __m256d y) {
    __m256d r = _mm256_blendv_pd(y, x, _mm256_cmp_pd(x, y, Cmp));
    r = _mm256_blendv_pd(r, x, _mm256_cmp_pd(y, y, _CMP_UNORD_Q));
    return _mm256_blendv_pd(r, y, _mm256_cmp_pd(x, x, _CMP_UNORD_Q));
}
#endif

struct MaxOf : Real {
    static double re(double x, double y) { return max_ignoring_nan(x, y); }
#if KRT_HAVE_AVX2
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) { return extremum4<_CMP_GT_OQ>(x, y); }
#endif
};

struct MinOf : Real {
    static double re(double x, double y) { return min_ignoring_nan(x, y); }
#if KRT_HAVE_AVX2
    static constexpr bool kVector = true;
    KRT_AVX2 static __m256d vec(__m256d x, __m256d y) { return extremum4<_CMP_LT_OQ>(x, y); }
#endif
};

struct Negate : Complex {
    static double re(double x) { return -x; }
    template <bool> static void cx(double xr, double xi, double &re, double &im) {
        re = -xr;
        im = -xi;
    }
};

struct Uplus : Complex {
    static constexpr bool kPlainNumbers = true;
    static double re(double x) { return x; }
    template <bool> static void cx(double xr, double xi, double &re, double &im) {
        re = xr;
        im = xi;
    }
};

bool one_element(kaArray *r) {
    reset_if_never_set(r);
    return element_count(r) == 1;
}

}  // namespace

extern "C" {

void krtPlus(kaArray *dest, kaArray *a, kaArray *b) { binary<Plus>(dest, a, b); }
void krtMinus(kaArray *dest, kaArray *a, kaArray *b) { binary<Minus>(dest, a, b); }
void krtTimes(kaArray *dest, kaArray *a, kaArray *b) { binary<Times>(dest, a, b); }
void krtRDivide(kaArray *dest, kaArray *a, kaArray *b) { binary<RDivide>(dest, a, b); }
void krtLDivide(kaArray *dest, kaArray *a, kaArray *b) { binary<LDivide>(dest, a, b); }
void krtMod(kaArray *dest, kaArray *a, kaArray *b) { binary<Mod>(dest, a, b); }
void krtRem(kaArray *dest, kaArray *a, kaArray *b) { binary<Rem>(dest, a, b); }
void krtMaxOf(kaArray *dest, kaArray *a, kaArray *b) { binary<MaxOf>(dest, a, b); }
void krtMinOf(kaArray *dest, kaArray *a, kaArray *b) { binary<MinOf>(dest, a, b); }
void krtNegate(kaArray *dest, kaArray *a) { unary<Negate>(dest, a); }
void krtUplus(kaArray *dest, kaArray *a) { unary<Uplus>(dest, a); }

void krtMatrixRightDivide(kaArray *dest, kaArray *a, kaArray *b) {
    if (one_element(b))
        krtRDivide(dest, a, b);
    else
        krtRightDivide(dest, a, b);
}

void krtMatrixLeftDivide(kaArray *dest, kaArray *a, kaArray *b) {
    if (one_element(a))
        krtLDivide(dest, a, b);
    else
        krtLeftDivide(dest, a, b);
}

void krtMatrixPower(kaArray *dest, kaArray *a, kaArray *b) {
    const bool ones = one_element(a) && one_element(b);
    if (!ones)
        krtPower(dest, a, b);
    else if (dest->type == COMPLEX)
        krtComplexPower(dest, a, b);
    else
        krtRealPower(dest, a, b);
}

}
