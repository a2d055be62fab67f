// Elementwise functions with complex values: the power by krmPower, the
// real and the complex exponential, the principal logarithm (krmLog) and
// square root, and the conjugate.
//
// The logarithm, the square root and the power give imaginary parts even
// of real operands (log(-1) is pi i), so they always run the complex loop;
// a destination without an imaginary part keeps the real parts.  The
// drivers are those of internal/arith.h.
#include <cmath>

#include "internal/arith.h"
#include "internal/scalars.h"

using namespace krt;
using namespace krt::arith;

namespace {

struct ComplexPower : Complex {
    static constexpr bool kImagFromReal = true;
    template <bool, bool> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        krmPower(&re, &im, ar, ai, br, bi);
    }
};

struct Exp : Real {
    static double re(double x) { return std::exp(x); }
};

// exp(x + yi) = exp(x) cos y + exp(x) sin y i; a zero y gives exp(x) and y
// itself (no product with an infinite exp(x)).
struct ComplexExp : Complex {
    static double re(double x) { return std::exp(x); }
    template <bool> static void cx(double xr, double xi, double &re, double &im) {
        if (xi == 0.0) {
            re = std::exp(xr);
            im = xi;
            return;
        }
        const double m = std::exp(xr);
        re = m * std::cos(xi);
        im = m * std::sin(xi);
    }
};

struct ComplexLog : Complex {
    static constexpr bool kImagFromReal = true;
    template <bool> static void cx(double xr, double xi, double &re, double &im) { krmLog(&re, &im, xr, xi); }
};

// The principal square root.  With r = |x + yi| (krmHypot) and
// t = sqrt((|x| + r) / 2): (t, y / 2t) for x >= 0, (|y| / 2t, +-t) for
// x < 0 with the sign of a negative y (so the negative real axis gives +i,
// for either zero y, as krmLog gives +pi).  Operands with a part of
// magnitude 2^1020 or more are scaled by 1/4 first and the result by 2;
// operands with both parts below 2^-1020 by 2^54, the result by 2^-27.  An
// infinite y gives (+Inf, y); 0 gives (0, y).
void sqrt_complex(double x, double y, double &re, double &im) {
    if (std::isinf(y)) {
        re = std::fabs(y);
        im = y;
        return;
    }
    const double ax = std::fabs(x), ay = std::fabs(y);
    double scale = 1.0;
    if (ax >= 0x1p1020 || ay >= 0x1p1020) {
        x *= 0.25;
        y *= 0.25;
        scale = 2.0;
    } else if (ax < 0x1p-1020 && ay < 0x1p-1020) {
        x *= 0x1p54;
        y *= 0x1p54;
        scale = 0x1p-27;
    }
    const double r = hypot_scaled(x, y);
    if (!(x < 0.0)) {
        const double t = std::sqrt((r + x) * 0.5);
        re = t;
        im = t == 0.0 ? y : y / (2.0 * t);
    } else {
        const double t = std::sqrt((r - x) * 0.5);
        re = std::fabs(y) / (2.0 * t);
        im = y < 0.0 ? -t : t;
    }
    re *= scale;
    im *= scale;
}

struct ComplexSqrt : Complex {
    static constexpr bool kImagFromReal = true;
    template <bool> static void cx(double xr, double xi, double &re, double &im) { sqrt_complex(xr, xi, re, im); }
};

struct Conj : Complex {
    static double re(double x) { return x; }
    template <bool> static void cx(double xr, double xi, double &re, double &im) {
        re = xr;
        im = -xi;
    }
};

}  // namespace

extern "C" {

void krtComplexPower(kaArray *dest, kaArray *a, kaArray *b) { binary<ComplexPower>(dest, a, b); }
void krtExp(kaArray *dest, kaArray *a) { unary<Exp>(dest, a); }
void krtComplexExp(kaArray *dest, kaArray *a) { unary<ComplexExp>(dest, a); }
void krtComplexLog(kaArray *dest, kaArray *a) { unary<ComplexLog>(dest, a); }
void krtComplexSqrt(kaArray *dest, kaArray *a) { unary<ComplexSqrt>(dest, a); }
void krtConj(kaArray *dest, kaArray *a) { unary<Conj>(dest, a); }

}
