// Scalar operations that the scalar kernels (math/scalar.cpp) export and
// that the elementwise kernels apply to every element: one definition each,
// inline, so that an element loop runs them without a call.
//
// Each is fixed step by step (separate multiplications and additions in the
// order written), so every caller gets the same bits.
#ifndef KRT_INTERNAL_SCALARS_H
#define KRT_INTERNAL_SCALARS_H

#include <cmath>

namespace krt {

// sqrt(a^2 + b^2), scaled by the larger magnitude so that neither the
// square of a huge nor of a tiny argument overflows or underflows.  A NaN in
// the first argument alone is lost: (NaN, 0) falls into the both-zero case.
inline double hypot_scaled(double a, double b) {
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

// a / b.  A real divisor divides both parts plainly (a zero divisor gives
// IEEE infinities or NaN).  A complex divisor is first scaled by
// s = |b_re| + |b_im| so that its squared magnitude neither overflows nor
// underflows.
inline void divide(double &re, double &im, double a_re, double a_im, double b_re, double b_im) {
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

// Toward zero.  A zero comes back with the opposite sign (+0 gives -0),
// a negative value that truncates to zero gives -0, and infinities, NaN and
// magnitudes from 2^52 up (already whole) pass through floor unchanged.
inline double fix_toward_zero(double x) {
    if (x < 0.0) return -std::floor(-x);
    if (x == 0.0) return -x;
    return std::floor(x);
}

// The larger and the smaller of two doubles: a NaN is ignored unless both
// are NaN; of two equal values (+0 and -0 among them) the second argument
// is the result.
inline double max_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}
inline double min_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}

}  // namespace krt

#endif
