// Scalar kernels on plain doubles.
//
// Where a kernel's arithmetic is fixed step by step, the expected value is
// the same steps written out here and compared to the bit; the inputs are
// chosen so that a different order or form of the steps (an unscaled
// quotient, a product of reciprocals, the standard hypot or round, pow for
// a fractional exponent) would give a different last bit.
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support.h"

namespace {

using krt_test::bits;
using krt_test::LibraryTest;

class Scalar : public LibraryTest {};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Hides a value from the compiler, so that a reference computed here with
// log, exp, sin, cos, atan2 or pow calls the same C functions at run time as
// the library does, instead of being folded at compile time.
double opaque(double x) {
    volatile double v = x;
    return v;
}

// Equal to the bit (so -0 differs from +0); for an expected NaN, any NaN,
// where the sign and payload are whatever the arithmetic produced.
::testing::AssertionResult same(double got, double want) {
    if (std::isnan(want) ? std::isnan(got) : bits(got) == bits(want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << " (0x" << std::hex << bits(got) << "), want "
                                         << want << " (0x" << bits(want) << ")";
}

// A NaN with a chosen payload, to tell two NaN arguments apart.
double nan_with_payload(uint64_t payload) {
    const uint64_t b = 0x7ff8000000000000ull | payload;
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// ---- Pi ---------------------------------------------------------------------

TEST_F(Scalar, PiIsFourArctangentsOfOneOnEveryCall) {
    const double want = std::atan2(opaque(1.0), opaque(1.0)) * 4.0;
    EXPECT_EQ(bits(want), bits(3.141592653589793));
    EXPECT_EQ(bits(krmPi()), bits(want));
    EXPECT_EQ(bits(krmPi()), bits(want));
}

// ---- Integer powers -----------------------------------------------------------

// The conversion compiled code uses for counts and dimensions: the
// library's own, defined for every double.
TEST_F(Scalar, IntOfTruncatesAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case { double x; int want; } cases[] = {
        {2.9, 2}, {-2.9, -2}, {-0.0, 0}, {2147483647.0, 2147483647}, {2147483648.0, 2147483647},
        {1e300, 2147483647}, {inf, 2147483647}, {nan, 2147483647}, {-2147483648.0, -2147483647 - 1},
        {-2147483649.0, -2147483647 - 1}, {-inf, -2147483647 - 1},
    };
    for (const Case &c : cases) EXPECT_EQ(krmIntOf(c.x), c.want) << c.x;
}

TEST_F(Scalar, RealPowerIntEdgeCases) {
    struct Case { double x; int n; double want; } cases[] = {
        {2, 10, 1024}, {2, -2, 0.25}, {-2, 3, -8}, {-2, -3, -0.125}, {2, 1, 2}, {-3, 1, -3},
        {0, -1, inf}, {-0.0, -1, -inf}, {-0.0, -2, inf}, {-0.0, 3, -0.0},
        // n = 0 gives 1 whatever x is.
        {0, 0, 1}, {-0.0, 0, 1}, {nan, 0, 1}, {inf, 0, 1}, {-inf, 0, 1},
        {2, 1023, 0x1p1023}, {2, 1024, inf}, {-2, 1025, -inf},
        // The reciprocal comes last: 2^-1024 is 1 / 2^1024 = 1 / inf = 0,
        // where the product of reciprocals would be the subnormal 2^-1024.
        {2, -1024, 0.0}, {2, -1074, 0.0}, {0.5, 1024, 0x1p-1024}, {0.5, -1100, inf},
        // The most negative n has a magnitude too: 2^31 is even.
        {1, INT_MIN, 1}, {-1, INT_MIN, 1}, {-1, INT_MAX, -1}, {2, INT_MIN, 0.0}, {0.5, INT_MIN, inf},
        {nan, 3, nan}, {nan, -3, nan},
    };
    for (const Case &c : cases) EXPECT_TRUE(same(krmRealPowerInt(c.x, c.n), c.want)) << c.x << "^" << c.n;
}

TEST_F(Scalar, RealPowerIntSquaresUpwardAndTakesOneReciprocal) {
    // 1.1^5 by binary powering is x * ((x*x)*(x*x)); left-to-right products
    // and a product of reciprocals both differ from it in the last bit.
    const double x = 1.1;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double x8 = x4 * x4;
    const double p5 = x * x4;
    EXPECT_EQ(bits(krmRealPowerInt(x, 5)), bits(p5));
    EXPECT_NE(bits(p5), bits(x * x * x * x * x));
    EXPECT_EQ(bits(krmRealPowerInt(x, -5)), bits(1.0 / p5));
    const double r = 1.0 / x;
    const double r2 = r * r;
    EXPECT_NE(bits(1.0 / p5), bits(r * (r2 * r2)));
    // 13 = 0b1101: the factors x, x^4, x^8 are multiplied in that order.
    EXPECT_EQ(bits(krmRealPowerInt(x, 13)), bits((x * x4) * x8));
    EXPECT_EQ(bits(krmRealPowerInt(x, -13)), bits(1.0 / ((x * x4) * x8)));
}

// ---- Logarithm ----------------------------------------------------------------

TEST_F(Scalar, LogIsRealOnTheNonNegativeAxis) {
    struct Case { double re, im, want; } cases[] = {
        {1, 0, 0.0}, {2, 0, std::log(opaque(2))}, {2, -0.0, std::log(opaque(2))}, {0.5, 0, std::log(opaque(0.5))},
        {inf, 0, inf}, {0, 0, -inf}, {-0.0, 0, -inf}, {0, -0.0, -inf}, {-0.0, -0.0, -inf},
    };
    for (const Case &c : cases) {
        double re = 7, im = 7;
        krmLog(&re, &im, c.re, c.im);
        EXPECT_TRUE(same(re, c.want)) << c.re << ", " << c.im;
        EXPECT_EQ(bits(im), bits(0.0)) << c.re << ", " << c.im;
    }
    // A NaN gives the host's NaN, not the argument passed through log.
    double re = 7, im = 7;
    krmLog(&re, &im, nan_with_payload(0x55), 0);
    EXPECT_EQ(bits(re), bits(kaGetNaN()));
    EXPECT_EQ(bits(im), bits(0.0));
}

TEST_F(Scalar, LogOffTheNonNegativeAxisIsLogOfHypotAndTheAngle) {
    const double pi = krmPi();
    struct Case { double re, im; } cases[] = {
        {-1, 0}, {-1, -0.0}, {-2, 0}, {-2, -0.0}, {-inf, 0}, {-inf, -0.0}, {0, 1}, {0, -1}, {3, 4},
        {-3, -4}, {1, 1.01}, {-0.5, 1e-300}, {1e300, -1e300}, {nan, 1}, {1, nan}, {-1, nan},
    };
    for (const Case &c : cases) {
        double re, im;
        krmLog(&re, &im, c.re, c.im);
        double angle = std::atan2(opaque(c.im), opaque(c.re));
        if (c.im == 0 && angle < 0) angle = -angle;
        EXPECT_TRUE(same(re, std::log(opaque(krmHypot(c.re, c.im))))) << c.re << ", " << c.im;
        EXPECT_TRUE(same(im, angle)) << c.re << ", " << c.im;
    }
    // A negative real number gives ln|re| + pi i whatever the sign of its
    // zero imaginary part.
    double re = 7, im = 7;
    krmLog(&re, &im, -1, -0.0);
    EXPECT_EQ(bits(re), bits(0.0));
    EXPECT_EQ(bits(im), bits(pi));
    krmLog(&re, &im, 0, 1);
    EXPECT_EQ(bits(re), bits(0.0));
    EXPECT_EQ(bits(im), bits(pi / 2));
    // The magnitude is the library's hypotenuse, not the standard one.
    krmLog(&re, &im, 1, 1.01);
    EXPECT_NE(bits(re), bits(std::log(std::hypot(opaque(1), opaque(1.01)))));
}

// ---- Power ----------------------------------------------------------------------

// krmPower can raise, so it runs as a call: a raise where none is due
// fails the test instead of ending the run.
void power(double &re, double &im, double br, double bi, double er, double ei) {
    krt_test::in_call([&] { krmPower(&re, &im, br, bi, er, ei); });
}

TEST_F(Scalar, PowerOfANaNExponentIsNaNWhateverTheBase) {
    struct Case { double br, bi, er, ei; } cases[] = {
        {1, 0, nan, 0}, {0, 0, nan, 0}, {2, 3, nan, 1}, {-2, 0, nan, 0}, {nan, nan, nan, nan},
        {2, 0, nan_with_payload(0x55), 0},
    };
    for (const Case &c : cases) {
        double re = 7, im = 7;
        power(re, im, c.br, c.bi, c.er, c.ei);
        EXPECT_EQ(bits(re), bits(kaGetNaN()));
        EXPECT_EQ(bits(im), bits(kaGetNaN()));
    }
}

TEST_F(Scalar, PowerOfARealBaseToAWholeExponentStaysReal) {
    struct Case { double br, bi, er, want; } cases[] = {
        // A zero exponent gives 1 for every base, NaN and zero included.
        {5, 0, 0, 1}, {0, 0, 0, 1}, {nan, 0, 0, 1}, {-inf, 0, -0.0, 1}, {-2, 0, -0.0, 1},
        // A zero base gives 0, also for a negative exponent.
        {0, 0, 3, 0.0}, {0, 0, -1, 0.0}, {0, 0, -inf, 0.0}, {-0.0, 0, -3, 0.0}, {0, 0, inf, 0.0},
        // A positive base uses pow: 10^22 is exact, exp(22 log 10) is not.
        {10, 0, 22, 1e22}, {2, 0, -1, 0.5}, {3, 0, 5, 243}, {2, 0, inf, inf}, {0.5, 0, inf, 0.0},
        {2, 0, -inf, 0.0}, {2, 0, 1e300, inf},
        // A negative base: the sign follows the parity of the exponent.
        {-8, 0, 3, -512}, {-8, -0.0, 3, -512}, {-2, 0, 2, 4}, {-0.5, 0, 3, -0.125}, {-inf, 0, 3, -inf},
        {-1, 0, 2147483647, -1}, {-1, 0, 2147483646, 1}, {-2, 0, 2147483647, -inf},
    };
    for (const Case &c : cases) {
        double re = 7, im = 7;
        power(re, im, c.br, c.bi, c.er, 0);
        EXPECT_TRUE(same(re, c.want)) << c.br << "^" << c.er;
        EXPECT_EQ(bits(im), bits(0.0)) << c.br << "^" << c.er;
    }
    // The whole test is the library's rounding: 1e22 through exp and log
    // would be off in the last bits.
    EXPECT_NE(bits(std::exp(22 * std::log(opaque(10)))), bits(1e22));
    // A NaN base with a whole exponent flows through pow.
    double re = 7, im = 7;
    power(re, im, nan, 0, 2, 0);
    EXPECT_TRUE(std::isnan(re));
    EXPECT_EQ(bits(im), bits(0.0));
}

// exp(w log z) with the steps of the complex path written out.
void complex_power(double &re, double &im, double br, double bi, double er, double ei) {
    double lr, li;
    krmLog(&lr, &li, br, bi);
    const double P = er * lr - ei * li;
    const double Q = ei * lr + er * li;
    const double m = std::exp(opaque(P));
    re = m * std::cos(opaque(Q));
    im = m * std::sin(opaque(Q));
}

TEST_F(Scalar, PowerTakesTheComplexPathForEverythingElse) {
    struct Case { double br, bi, er, ei; } cases[] = {
        // A negative real base with a negative exponent, whole or not.
        {-2, 0, -1, 0}, {-2, 0, -2, 0}, {-8, 0, -1.0 / 3, 0}, {-2, 0, -0x1p40, 0},
        // A fractional real exponent, positive base included.
        {-8, 0, 1.0 / 3, 0}, {2, 0, 0.5, 0}, {-1, 0, 0.5, 0}, {3, -0.0, 2.5, 0},
        // A complex base or exponent.
        {1, 1, 2, 0}, {2, 0, 0, 1}, {0, 1, 0, 1}, {-2, -3, 0.5, -1.5}, {1e300, 1e300, 0.5, 0},
    };
    for (const Case &c : cases) {
        double re = 7, im = 7, want_re, want_im;
        power(re, im, c.br, c.bi, c.er, c.ei);
        complex_power(want_re, want_im, c.br, c.bi, c.er, c.ei);
        EXPECT_TRUE(same(re, want_re)) << "(" << c.br << ", " << c.bi << ")^(" << c.er << ", " << c.ei << ")";
        EXPECT_TRUE(same(im, want_im)) << "(" << c.br << ", " << c.bi << ")^(" << c.er << ", " << c.ei << ")";
    }
    double re = 7, im = 7;
    // (-2)^-1 is not -0.5 exactly: it gets a tiny negative imaginary part.
    power(re, im, -2, 0, -1, 0);
    EXPECT_NEAR(re, -0.5, 1e-15);
    EXPECT_LT(im, 0.0);
    EXPECT_NEAR(im, -6.1e-17, 1e-18);
    // The principal cube root of -8.
    power(re, im, -8, 0, 1.0 / 3, 0);
    EXPECT_NEAR(re, 1.0, 1e-15);
    EXPECT_NEAR(im, 1.7320508075688772, 1e-15);
    // sqrt(2) through exp and log, one bit below pow's.
    power(re, im, 2, 0, 0.5, 0);
    EXPECT_NE(bits(re), bits(std::pow(opaque(2), opaque(0.5))));
}

TEST_F(Scalar, PowerOnTheComplexPathOfAZeroExponentOrZeroBase) {
    struct Case { double br, bi, er, ei, want_re; } cases[] = {
        {1, 1, 0, 0, 1}, {nan, 1, 0, 0, 1}, {1, 1, -0.0, -0.0, 1}, {-2, 3, 0, -0.0, 1},
        {0, 0, 0.5, 0, 0.0}, {0, 0, 0, 1, 0.0}, {0, 0, 1, 1, 0.0}, {-0.0, -0.0, -0.5, 0, 0.0}, {0, 0, -1, 2, 0.0},
    };
    for (const Case &c : cases) {
        double re = 7, im = 7;
        power(re, im, c.br, c.bi, c.er, c.ei);
        EXPECT_EQ(bits(re), bits(c.want_re)) << "(" << c.br << ", " << c.bi << ")^(" << c.er << ", " << c.ei << ")";
        EXPECT_EQ(bits(im), bits(0.0)) << "(" << c.br << ", " << c.bi << ")^(" << c.er << ", " << c.ei << ")";
    }
}

TEST_F(Scalar, PowerOfANegativeBaseNeedsAnExponentThatIsA32BitInteger) {
    const std::string text = "Internal Compiler Runtime Error: Impossible power situation";
    for (double e : {0x1p40, 2147483648.0, inf, 4503599627370497.0, 1e300}) {
        double re = 7, im = 7;
        EXPECT_RAISES(krmPower(&re, &im, -2, 0, e, 0), text) << e;
    }
    double re = 7, im = 7;
    EXPECT_RAISES(krmPower(&re, &im, nan, 0, 0x1p40, 0), text);
    // The largest 32-bit exponent is still fine.
    EXPECT_RAISES(krmPower(&re, &im, -1, 0, 2147483647.0, 0), "");
}

// ---- Division ---------------------------------------------------------------------

struct Quotient { double a_re, a_im, b_re, b_im, re, im; };

// Checks krmDivide and its two single-part forms against the expected parts.
void expect_quotient(const Quotient &q) {
    double re = 7, im = 7;
    krmDivide(&re, &im, q.a_re, q.a_im, q.b_re, q.b_im);
    const std::string what = "(" + std::to_string(q.a_re) + ", " + std::to_string(q.a_im) + ") / (" +
                             std::to_string(q.b_re) + ", " + std::to_string(q.b_im) + ")";
    EXPECT_TRUE(same(re, q.re)) << what;
    EXPECT_TRUE(same(im, q.im)) << what;
    EXPECT_EQ(bits(krmDivideRealpart(q.a_re, q.a_im, q.b_re, q.b_im)), bits(re)) << what;
    EXPECT_EQ(bits(krmDivideImagPart(q.a_re, q.a_im, q.b_re, q.b_im)), bits(im)) << what;
}

TEST_F(Scalar, DivisionByARealDivisorIsPlain) {
    const Quotient cases[] = {
        {1, 1, 0, 0, inf, inf}, {1, 1, 0, -0.0, inf, inf}, {1, -1, -0.0, 0, -inf, inf}, {-1, 0, 0, 0, -inf, nan},
        {0, 0, 0, 0, nan, nan}, {1, 2, 4, 0, 0.25, 0.5}, {1, 2, 3, -0.0, 1.0 / 3, 2.0 / 3},
        {0.1, 0.7, 0.3, 0, 0.1 / 0.3, 0.7 / 0.3}, {inf, 1, inf, 0, nan, 0.0}, {1e300, 1e-300, 1e-10, 0, inf, 1e-300 / 1e-10},
    };
    for (const Quotient &q : cases) expect_quotient(q);
}

// The quotient by a complex divisor, with the scaling written out.
Quotient scaled(double a_re, double a_im, double b_re, double b_im) {
    const double s = std::fabs(b_re) + std::fabs(b_im);
    const double a1 = a_re / s, a2 = a_im / s, b1 = b_re / s, b2 = b_im / s;
    const double den = b1 * b1 + b2 * b2;
    return {a_re, a_im, b_re, b_im, (a1 * b1 + a2 * b2) / den, (a2 * b1 - a1 * b2) / den};
}

TEST_F(Scalar, DivisionByAComplexDivisorScalesFirst) {
    const Quotient exact[] = {
        {1, 0, 0, 2, 0.0, -0.5},
        // Unscaled, the squared magnitudes would overflow or underflow.
        {1e300, 0, 1e300, 1e300, 0.5, -0.5},
        {1e-300, 1e-300, 1e-300, 1e-300, 1, 0.0},
        {1, 0, 0, -4, 0.0, 0.25},
    };
    for (const Quotient &q : exact) expect_quotient(q);
    const double cases[][4] = {
        {1.1, 1.1, 2.3, -2.9}, {1.1, 1.1, 0.7, -3.9}, {-3.9, 5.5, 0.3, 1.7}, {2, 3, nan, 1}, {2, 3, 1, nan},
        {1, 1, inf, 1}, {0, 0, 1, 1},
    };
    for (const auto &c : cases) expect_quotient(scaled(c[0], c[1], c[2], c[3]));
    // The first case tells the scaled steps from the textbook formula.
    const double den = 2.3 * 2.3 + -2.9 * -2.9;
    const double textbook_re = (1.1 * 2.3 + 1.1 * -2.9) / den;
    const double textbook_im = (1.1 * 2.3 - 1.1 * -2.9) / den;
    EXPECT_NE(bits(krmDivideRealpart(1.1, 1.1, 2.3, -2.9)), bits(textbook_re));
    EXPECT_NE(bits(krmDivideImagPart(1.1, 1.1, 2.3, -2.9)), bits(textbook_im));
}

// ---- Hypotenuse ---------------------------------------------------------------------

TEST_F(Scalar, HypotScalesByTheLargerMagnitude) {
    struct Case { double a, b; } cases[] = {
        {3, 4}, {4, 3}, {-3, -4}, {1, 1.01}, {1.01, 1}, {1e-300, 1e-300}, {1e300, 1e300}, {-5, 12}, {0.1, 0.3},
        {1e-200, 3e-200},
    };
    for (const Case &c : cases) {
        const double A = std::fabs(c.a), B = std::fabs(c.b);
        const double big = A > B ? A : B;
        const double r = A > B ? B / A : A / B;
        EXPECT_EQ(bits(krmHypot(c.a, c.b)), bits(big * std::sqrt(r * r + 1.0))) << c.a << ", " << c.b;
    }
    EXPECT_EQ(krmHypot(3, 4), 5.0);
    // Scaled, neither the squares of tiny nor of huge arguments are lost.
    EXPECT_EQ(bits(krmHypot(1e-300, 1e-300)), bits(1e-300 * std::sqrt(2.0)));
    EXPECT_EQ(bits(krmHypot(1e300, 1e300)), bits(1e300 * std::sqrt(2.0)));
    // Not the standard hypot, which rounds (1, 1.01) one bit higher.
    EXPECT_NE(bits(krmHypot(1, 1.01)), bits(std::hypot(opaque(1), opaque(1.01))));
}

TEST_F(Scalar, HypotOfZerosInfinitiesAndNaN) {
    struct Case { double a, b, want; } cases[] = {
        {0, 0, 0.0}, {-0.0, -0.0, 0.0}, {0, -7, 7}, {-7, 0, 7}, {1, 1e-60, 1}, {1e-60, -1, 1}, {1, 1e-10, 1},
        {inf, 1, inf}, {1, -inf, inf}, {-inf, 0, inf}, {inf, inf, nan}, {-inf, inf, nan},
        // Not symmetric for NaN: (NaN, 0) falls into the both-zero case.
        {nan, 0, 0.0}, {nan, -0.0, 0.0}, {0, nan, nan}, {nan, 1, nan}, {1, nan, nan}, {inf, nan, nan},
        {nan, inf, nan}, {nan, nan, nan},
    };
    for (const Case &c : cases) EXPECT_TRUE(same(krmHypot(c.a, c.b), c.want)) << c.a << ", " << c.b;
}

// ---- Rounding -----------------------------------------------------------------------

TEST_F(Scalar, RoundGoesHalvesAwayFromZeroAfterARoundedAddition) {
    struct Case { double x, want; } cases[] = {
        {0.5, 1}, {-0.5, -1}, {1.5, 2}, {2.5, 3}, {-2.5, -3}, {0.4, 0.0}, {-0.4, -0.0}, {2.7, 3}, {-2.7, -3},
        {0.0, 0.0},
        // -0 is not below 0, so the floor's +0 is kept.
        {-0.0, 0.0},
        // |x| + 0.5 rounds up to 1 before the floor.
        {0.49999999999999994, 1}, {-0.49999999999999994, -1},
        {2.4999999999999996, 2}, {0.5000000000000001, 1}, {-1.4999999999999998, -1},
        {2251799813685248.5, 2251799813685249.0}, {4503599627370495.5, 4503599627370496.0},
        {-4503599627370495.5, -4503599627370496.0}, {4503599627370495.0, 4503599627370495.0},
        // From 1/eps = 2^52 up, x itself.
        {4503599627370496.0, 4503599627370496.0}, {4503599627370497.0, 4503599627370497.0},
        {-4503599627370497.0, -4503599627370497.0}, {1e300, 1e300}, {inf, inf}, {-inf, -inf},
    };
    for (const Case &c : cases) EXPECT_TRUE(same(krmRound(c.x), c.want)) << c.x;
    const double n = nan_with_payload(0x1234);
    EXPECT_EQ(bits(krmRound(n)), bits(n));
}

TEST_F(Scalar, ComplexRoundRoundsEachPart) {
    struct Case { double re, im, want_re, want_im; } cases[] = {
        {2.5, -0.4, 3, -0.0}, {-0.4, 2.5, -0.0, 3}, {0.49999999999999994, -2.5, 1, -3}, {inf, 1e300, inf, 1e300},
    };
    for (const Case &c : cases) {
        double re = 7, im = 7;
        krmComplexRound(&re, &im, c.re, c.im);
        EXPECT_EQ(bits(re), bits(c.want_re)) << c.re << ", " << c.im;
        EXPECT_EQ(bits(im), bits(c.want_im)) << c.re << ", " << c.im;
    }
    double re = 7, im = 7;
    krmComplexRound(&re, &im, nan, 1.5);
    EXPECT_TRUE(std::isnan(re));
    EXPECT_EQ(im, 2.0);
}

TEST_F(Scalar, FixTruncatesTowardZeroAndFlipsTheSignOfZero) {
    struct Case { double x, want; } cases[] = {
        {-2.7, -2}, {2.7, 2}, {-2.0, -2}, {3.0, 3}, {0.3, 0.0}, {-0.3, -0.0}, {-0.9999999999999999, -0.0},
        {0.0, -0.0}, {-0.0, 0.0}, {inf, inf}, {-inf, -inf}, {4503599627370497.0, 4503599627370497.0},
        {-4503599627370497.0, -4503599627370497.0}, {4503599627370495.5, 4503599627370495.0},
        {-4503599627370495.5, -4503599627370495.0}, {-1e300, -1e300}, {0x1p-1074, 0.0}, {-0x1p-1074, -0.0},
    };
    for (const Case &c : cases) EXPECT_EQ(bits(krmFix(c.x)), bits(c.want)) << c.x;
    EXPECT_TRUE(std::isnan(krmFix(nan)));
}

// ---- Base-10 logarithm ------------------------------------------------------------

TEST_F(Scalar, Log10IsTheQuotientOfNaturalLogarithmsSharedWithTheElementwiseOne) {
    struct Case { double x, want; } cases[] = {
        {1000, 2.9999999999999996}, {0.001, -2.9999999999999996}, {10, 1}, {100, 2}, {10000, 4}, {1, 0.0},
        {0, -inf}, {inf, inf},
    };
    for (const Case &c : cases) EXPECT_EQ(bits(krmLog10(c.x)), bits(c.want)) << c.x;
    EXPECT_EQ(bits(krmLog10Const), bits(std::log(10.0)));
    for (double x : {2.0, 0.3, 7e-200, 123456.789}) {
        EXPECT_EQ(bits(krmLog10(x)), bits(std::log(opaque(x)) / std::log(10.0))) << x;
    }
    EXPECT_TRUE(std::isnan(krmLog10(-1)));
    EXPECT_TRUE(std::isnan(krmLog10(nan)));
}

// ---- Maximum, minimum and sign ---------------------------------------------------

TEST_F(Scalar, IntMaxAndMin) {
    struct Case { int a, b, max, min; } cases[] = {
        {1, 2, 2, 1}, {2, 1, 2, 1}, {-5, -5, -5, -5}, {INT_MIN, INT_MAX, INT_MAX, INT_MIN}, {0, -1, 0, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(krmIntMax(c.a, c.b), c.max) << c.a << ", " << c.b;
        EXPECT_EQ(krmIntMin(c.a, c.b), c.min) << c.a << ", " << c.b;
    }
}

TEST_F(Scalar, MaxAndMinIgnoreNaNAndGiveTheSecondOfEqualValues) {
    const double n1 = nan_with_payload(1);
    const double n2 = nan_with_payload(2);
    struct Case { double a, b, max, min; } cases[] = {
        {1, 2, 2, 1}, {2, 1, 2, 1}, {-inf, inf, inf, -inf}, {inf, -inf, inf, -inf},
        {n1, 3, 3, 3}, {3, n1, 3, 3}, {n1, -inf, -inf, -inf},
        // Of two NaN, the second; of two equal values, the second.
        {n1, n2, n2, n2}, {n2, n1, n1, n1}, {0.0, -0.0, -0.0, -0.0}, {-0.0, 0.0, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bits(krmMax(c.a, c.b)), bits(c.max)) << c.a << ", " << c.b;
        EXPECT_EQ(bits(krmMin(c.a, c.b)), bits(c.min)) << c.a << ", " << c.b;
    }
}

TEST_F(Scalar, Signs) {
    struct Case { double x; int want; } cases[] = {
        {3, 1}, {-3, -1}, {0.0, 0}, {-0.0, 0}, {inf, 1}, {-inf, -1}, {0x1p-1074, 1}, {-0x1p-1074, -1},
        // Neither positive nor zero.
        {nan, -1}, {-nan, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(krmRealSign(c.x), c.want) << c.x;
    struct IntCase { int n, want; } int_cases[] = {{7, 1}, {-7, -1}, {0, 0}, {INT_MAX, 1}, {INT_MIN, -1}};
    for (const IntCase &c : int_cases) EXPECT_EQ(krmIntSign(c.n), c.want) << c.n;
}

}  // namespace
