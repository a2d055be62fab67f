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
// forms) share implementations rather than calling back through the
// exported names; the quotient, the hypotenuse, fix and the NaN-aware
// maximum and minimum are those of internal/scalars.h, which the
// elementwise kernels apply to every element.
#include <cmath>
#include <cstdint>

#include "internal/elements.h"
#include "internal/scalars.h"
#include "krt.h"

namespace {

// π, computed on first use; 0.0 until then.
double krmPiVal = 0.0;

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
    lr = std::log(krt::hypot_scaled(re, im));
    double angle = std::atan2(im, re);
    if (im == 0.0 && angle < 0.0) angle = -angle;
    li = angle;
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
    krt::divide(re, im, a_re, a_im, b_re, b_im);
    *re_out = re;
    *im_out = im;
}

double krmDivideRealpart(double a_re, double a_im, double b_re, double b_im) {
    double re;
    double im;
    krt::divide(re, im, a_re, a_im, b_re, b_im);
    return re;
}

double krmDivideImagPart(double a_re, double a_im, double b_re, double b_im) {
    double re;
    double im;
    krt::divide(re, im, a_re, a_im, b_re, b_im);
    return im;
}

double krmHypot(double a, double b) { return krt::hypot_scaled(a, b); }

double krmRound(double x) { return round_half_away(x); }

void krmComplexRound(double *re_out, double *im_out, double re, double im) {
    *re_out = round_half_away(re);
    *im_out = round_half_away(im);
}

double krmFix(double x) { return krt::fix_toward_zero(x); }

// The quotient of two natural logarithms, as krtLog10 computes it, sharing
// its constant.
double krmLog10(double x) {
    if (krmLog10Const == 0.0) krmLog10Const = std::log(10.0);
    return std::log(x) / krmLog10Const;
}

int krmIntMax(int a, int b) { return a > b ? a : b; }
int krmIntMin(int a, int b) { return a > b ? b : a; }

double krmMax(double a, double b) { return krt::max_ignoring_nan(a, b); }
double krmMin(double a, double b) { return krt::min_ignoring_nan(a, b); }

// Anything neither positive nor zero, NaN included, counts as negative.
int krmRealSign(double x) {
    if (x > 0.0) return 1;
    if (x == 0.0) return 0;
    return -1;
}

int krmIntOf(double x) { return krt::to_int32(x); }

int krmIntSign(int n) {
    if (n > 0) return 1;
    if (n == 0) return 0;
    return -1;
}

}
