// Scalar kernels: arithmetic on plain doubles that compiled code calls
// instead of building records.
//
// A complex number comes in as two doubles (real, imaginary) and goes out
// through two pointers, the real part always written first.  The arithmetic
// of each kernel is fixed step by step (separate multiplications and
// additions, in the order written here), so results are reproducible to the
// bit; comparisons are ordered IEEE comparisons, false for any NaN.
//
// The kernels that serve one another (the hypotenuse for the logarithm, the
// logarithm and rounding for the power, the quotient for its single-part
// forms) share file-local implementations rather than calling back through
// the exported names.
#include <cmath>
#include <cstdint>

#include "internal/elements.h"
#include "krt.h"

namespace {

// π, computed on first use; 0.0 until then.
double krmPiVal = 0.0;

// sqrt(a^2 + b^2), scaled by the larger magnitude so that neither the
// square of a huge nor of a tiny argument overflows or underflows.  A NaN in
// the first argument alone is lost: (NaN, 0) falls into the both-zero case.
double hypot_scaled(double a, double b) {
    const double A = std::fabs(a);
    const double B = std::fabs(b);
    double big;
    double r;
    if (A > B) {
        big = A;
        r = B / A;
    } else if (B != 0.0) {  // also a NaN
        big = B;
        r = A / B;
    } else {
        big = 0.0;
        r = 0.0;
    }
    // A ratio this small cannot change 1 + r^2; dropping it also keeps r*r
    // from underflowing.
    if (r < 1e-50) r = 0.0;
    const double t = r * r + 1.0;
    if (t == 1.0) return big;
    return big * std::sqrt(t);
}

// Nearest whole number, halves away from zero.  Magnitudes from 1/eps up
// are already whole (and a NaN fails the test), so they come back as they
// are.  The addition |x| + 0.5 is an ordinary rounded one: that is what
// makes 0.49999999999999994 round to 1.  The epsilon is the host's, asked
// at every call.
double round_half_away(double x) {
    const double ax = std::fabs(x);
    if (!(ax < 1.0 / kaGetEps())) return x;
    const double e = ax + 0.5;
    const double r = std::floor(e);
    return x < 0.0 ? -r : r;
}

// The complex natural logarithm.  A zero imaginary part with a real part
// that is not negative gives a real result; a negative real axis point gives
// ln|re| + πi whichever sign its zero imaginary part has.
void log_complex(double &lr, double &li, double re, double im) {
    if (im == 0.0 && !(re < 0.0)) {
        if (kaIsNaN(re))
            lr = kaGetNaN();
        else if (re == 0.0)
            lr = -kaGetInf();
        else
            lr = std::log(re);
        li = 0.0;
        return;
    }
    lr = std::log(hypot_scaled(re, im));
    double angle = std::atan2(im, re);
    if (im == 0.0 && angle < 0.0) angle = -angle;
    li = angle;
}

// a / b.  A real divisor divides both parts plainly (a zero divisor gives
// IEEE infinities or NaN).  A complex divisor is first scaled by
// s = |b_re| + |b_im| so that its squared magnitude neither overflows nor
// underflows.
void divide(double &re, double &im, double a_re, double a_im, double b_re, double b_im) {
    if (b_im == 0.0) {
        re = a_re / b_re;
        im = a_im / b_re;
        return;
    }
    const double s = std::fabs(b_re) + std::fabs(b_im);
    const double a1 = a_re / s;
    const double a2 = a_im / s;
    const double b1 = b_re / s;
    const double b2 = b_im / s;
    const double den = b1 * b1 + b2 * b2;
    re = (a1 * b1 + a2 * b2) / den;
    im = (a2 * b1 - a1 * b2) / den;
}

}  // namespace

extern "C" {

double krmPi(void) {
    if (krmPiVal == 0.0) krmPiVal = std::atan2(1.0, 1.0) * 4.0;
    return krmPiVal;
}

// Binary powering over the bits of |n|, lowest first.  A negative n takes
// one reciprocal of the whole power at the end, so x^-n is exactly
// 1 / (x^n).  n = 0 gives 1 for every x, NaN included.
double krmRealPowerInt(double x, int n) {
    // |n| as unsigned, so that the most negative int has a magnitude too.
    uint32_t bits = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    double result = 1.0;
    double p = x;
    while (bits != 0) {
        if (bits & 1u) result = result * p;
        bits >>= 1;
        if (bits != 0) p = p * p;
    }
    if (n < 0) result = 1.0 / result;
    return result;
}

void krmLog(double *re_out, double *im_out, double re, double im) {
    double lr;
    double li;
    log_complex(lr, li, re, im);
    *re_out = lr;
    *im_out = li;
}

// (base_re + base_im i) ^ (exp_re + exp_im i).  A real base to a whole real
// exponent stays real and uses pow; everything else, a negative real base
// with a negative exponent included, goes through exp(exponent * log(base)).
void krmPower(double *re_out, double *im_out, double base_re, double base_im, double exp_re, double exp_im) {
    double re;
    double im;
    if (kaIsNaN(exp_re)) {
        re = kaGetNaN();
        im = kaGetNaN();
    } else if (base_im == 0.0 && exp_im == 0.0 && !(base_re < 0.0 && exp_re < 0.0) &&
               round_half_away(exp_re) == exp_re) {
        // Whole real exponent (infinities count as whole).
        im = 0.0;
        if (exp_re == 0.0) {
            re = 1.0;
        } else if (base_re == 0.0) {
            re = 0.0;
        } else if (base_re > 0.0) {
            re = std::pow(base_re, exp_re);
        } else {
            // A negative (or NaN) base: the sign follows the parity of the
            // exponent, which must therefore be an exact 32-bit integer.
            const int32_t k = krt::to_int32(round_half_away(exp_re));
            if (static_cast<double>(k) != exp_re) krmFatal("Impossible power situation");
            const double r = std::pow(-base_re, exp_re);
            re = (k & 1) ? -r : r;
        }
    } else if (exp_re == 0.0 && exp_im == 0.0) {
        re = 1.0;
        im = 0.0;
    } else if (base_re == 0.0 && base_im == 0.0) {
        re = 0.0;
        im = 0.0;
    } else {
        double lr;
        double li;
        log_complex(lr, li, base_re, base_im);
        const double P = exp_re * lr - exp_im * li;
        const double Q = exp_im * lr + exp_re * li;
        const double m = std::exp(P);
        re = m * std::cos(Q);
        im = m * std::sin(Q);
    }
    *re_out = re;
    *im_out = im;
}

void krmDivide(double *re_out, double *im_out, double a_re, double a_im, double b_re, double b_im) {
    double re;
    double im;
    divide(re, im, a_re, a_im, b_re, b_im);
    *re_out = re;
    *im_out = im;
}

double krmDivideRealpart(double a_re, double a_im, double b_re, double b_im) {
    double re;
    double im;
    divide(re, im, a_re, a_im, b_re, b_im);
    return re;
}

double krmDivideImagPart(double a_re, double a_im, double b_re, double b_im) {
    double re;
    double im;
    divide(re, im, a_re, a_im, b_re, b_im);
    return im;
}

double krmHypot(double a, double b) { return hypot_scaled(a, b); }

double krmRound(double x) { return round_half_away(x); }

void krmComplexRound(double *re_out, double *im_out, double re, double im) {
    *re_out = round_half_away(re);
    *im_out = round_half_away(im);
}

// Toward zero.  A zero comes back with the opposite sign (+0 gives -0),
// a negative value that truncates to zero gives -0, and infinities, NaN and
// magnitudes from 2^52 up (already whole) pass through floor unchanged.
double krmFix(double x) {
    if (x < 0.0) return -std::floor(-x);
    if (x == 0.0) return -x;
    return std::floor(x);
}

// The quotient of two natural logarithms, as krtLog10 computes it, sharing
// its constant.
double krmLog10(double x) {
    if (krmLog10Const == 0.0) krmLog10Const = std::log(10.0);
    return std::log(x) / krmLog10Const;
}

int krmIntMax(int a, int b) { return a > b ? a : b; }
int krmIntMin(int a, int b) { return a > b ? b : a; }

// A NaN is ignored unless both are NaN; of two equal values (+0 and -0
// among them) the second argument is the result.
double krmMax(double a, double b) {
    if (kaIsNaN(a)) return b;
    if (kaIsNaN(b)) return a;
    return a > b ? a : b;
}

double krmMin(double a, double b) {
    if (kaIsNaN(a)) return b;
    if (kaIsNaN(b)) return a;
    return a < b ? a : b;
}

// Anything neither positive nor zero, NaN included, counts as negative.
int krmRealSign(double x) {
    if (x > 0.0) return 1;
    if (x == 0.0) return 0;
    return -1;
}

int krmIntSign(int n) {
    if (n > 0) return 1;
    if (n == 0) return 0;
    return -1;
}

}
