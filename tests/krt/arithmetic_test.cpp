// Elementwise arithmetic, comparisons, logical operators and the complex
// functions: every element bit for bit against its formula (at each kernel
// level), scalar expansion and the size check, NaN and signed zeros,
// mod and rem at their edges, complex parts, in-place results, element
// kinds, flags, and the operators that go to the host for matrices.
#include <cmath>
#include <limits>
#include <random>

#include "internal/kernels.h"
#include "support.h"

namespace {

using krt_test::bits;
using krt_test::elements;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kInf;
using krt_test::kNaN;
using krt_test::LibraryTest;
using krt_test::record;
using krt_test::static_blocks;
using krt_test::shape;

using Binary = void (*)(kaArray *, kaArray *, kaArray *);
using Unary = void (*)(kaArray *, kaArray *);

// x as the program sees it at run time: the standard functions of the
// expectations are then the library's, not the compiler's folded ones.
double at_run_time(double x) {
    // The volatile object has to be read when the program runs, so a constant argument cannot be
    // folded away.
    volatile double v = x;
    return v;
}

// Compares bit patterns, because == takes -0 for 0 and finds a NaN unequal to itself. The sizes
// are asserted first since the loop indexes got by want's length; a failed assertion leaves only
// this function, and the calling test goes on.
void expect_bits(const std::vector<double> &got, const std::vector<double> &want, const std::string &label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(bits(got[i]), bits(want[i])) << label << ", element " << i << ": " << got[i] << " for " << want[i];
}

// Values that matter at the edges, then random ones over many magnitudes.
std::vector<double> operands(size_t n, uint64_t seed) {
    // These 22 values include both zeros, both infinities, a NaN, subnormals, and magnitudes whose
    // products overflow or vanish.
    std::vector<double> v = {0.0,  -0.0, 1.0,  -1.0, 0.5,  -2.5,  3.0,  7.0,   kInf,  -kInf, kNaN,  1e308,
                             -1e308, 1e-310, -4.9e-324, 2.0, 1e16, 0.1, -0.7, 65536.0, 3e-200, 5e200};
    // The fixed seed makes the operands the same in each run of a given build, so a failing
    // element can be found again.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // ldexp multiplies a number between -1 and 1 by a power of two from 2^-60 to 2^60, which
    // spreads the random values over many exponents.
    std::uniform_int_distribution<int> e(-60, 60);
    while (v.size() < n) v.push_back(std::ldexp(u(rng), e(rng)));
    // This would cut special values only for n below 22; the tests here ask for 203 and 37.
    v.resize(n);
    // Without the shuffle, two lists made with different seeds would begin with the same 22 values
    // and pair each special value with itself only.
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// ---- Values, at every kernel level -----------------------------------------------------

class ArithmeticLevels : public krt_test::LevelTest {};

// Both levels are held to the same expectations, so a vector kernel may not differ from the
// portable one in a single bit.
INSTANTIATE_TEST_SUITE_P(Levels, ArithmeticLevels, ::testing::Values(krt::kPortable, krt::kAvx2), krt_test::level_name);

// Pairs a library function with the scalar expression that defines one of its elements. The
// lambdas capture nothing, which lets them convert to the plain function pointer.
struct Formula {
    const char *name;
    Binary f;
    double (*element)(double, double);
};

// InPlaceResultsAreTheSame picks rows by index, so a new row belongs at the end. mod has a case of
// its own for a zero divisor and returns x, while rem has none and yields NaN there. max and min
// use the library's scalar functions, which holds the array forms to the same choice between equal
// values and NaN.
const Formula kFormulas[] = {
    {"plus", krtPlus, [](double x, double y) { return x + y; }},
    {"minus", krtMinus, [](double x, double y) { return x - y; }},
    {"times", krtTimes, [](double x, double y) { return x * y; }},
    {"rdivide", krtRDivide, [](double x, double y) { return x / y; }},
    {"ldivide", krtLDivide, [](double x, double y) { return y / x; }},
    {"mod", krtMod, [](double x, double y) { return y == 0.0 ? x : x - std::floor(x / y) * y; }},
    {"rem", krtRem, [](double x, double y) { return x - krmFix(x / y) * y; }},
    {"max", krtMaxOf, krmMax},
    {"min", krtMinOf, krmMin},
    {"eq", krtEq, [](double x, double y) { return x == y ? 1.0 : 0.0; }},
    {"ne", krtNe, [](double x, double y) { return x != y ? 1.0 : 0.0; }},
    {"lt", krtLt, [](double x, double y) { return x < y ? 1.0 : 0.0; }},
    {"le", krtLe, [](double x, double y) { return x <= y ? 1.0 : 0.0; }},
    {"gt", krtGt, [](double x, double y) { return x > y ? 1.0 : 0.0; }},
    {"ge", krtGe, [](double x, double y) { return x >= y ? 1.0 : 0.0; }},
    {"and", krtAnd, [](double x, double y) { return x != 0.0 && y != 0.0 ? 1.0 : 0.0; }},
    {"or", krtOr, [](double x, double y) { return x != 0.0 || y != 0.0 ? 1.0 : 0.0; }},
};

TEST_P(ArithmeticLevels, EveryElementIsItsFormulaBitForBit) {
    const int n = 203;  // no multiple of a vector's width
    const std::vector<double> xs = operands(n, 1), ys = operands(n, 2);
    in_call([&] {
        kaArray a = record(REAL, 7, 29, xs), b = record(REAL, 7, 29, ys);
        for (const Formula &f : kFormulas) {
            // Three expectations are built: element with element, the scalar xs[5] with all of b,
            // and all of a with the scalar ys[9]. The same two picks fill the 1 x 1 records below.
            std::vector<double> full, left, right;
            for (int i = 0; i < n; ++i) {
                full.push_back(f.element(xs[i], ys[i]));
                left.push_back(f.element(xs[5], ys[i]));
                right.push_back(f.element(xs[i], ys[9]));
            }
            // d is used for all three calls, so the second and third write over a full result; an
            // element that they skipped would keep its old value.
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            f.f(&d, &a, &b);
            EXPECT_EQ(shape(&d), (std::vector<int>{7, 29})) << f.name;
            expect_bits(elements<double>(&d), full, f.name);
            // A 1 x 1 operand on either side.
            kaArray x = record(REAL, 1, 1, {xs[5]}), y = record(REAL, 1, 1, {ys[9]});
            f.f(&d, &x, &b);
            expect_bits(elements<double>(&d), left, std::string(f.name) + " of a scalar and a matrix");
            f.f(&d, &a, &y);
            expect_bits(elements<double>(&d), right, std::string(f.name) + " of a matrix and a scalar");
        }
        // The real exponential, element by element.
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // The want is std::exp to the last bit, so a vector approximation that is merely close
        // would fail.
        krtExp(&d, &a);
        std::vector<double> want;
        for (double x : xs) want.push_back(std::exp(x));
        expect_bits(elements<double>(&d), want, "exp");
        krtNegate(&d, &a);
        want.clear();
        // The sign is flipped and not computed as 0 - x: for x = 0 the want is -0, where the
        // subtraction would give +0.
        for (double x : xs) want.push_back(-x);
        expect_bits(elements<double>(&d), want, "negate");
    });
}

TEST_P(ArithmeticLevels, InPlaceResultsAreTheSame) {
    const int n = 37;
    const std::vector<double> xs = operands(n, 3), ys = operands(n, 4);
    in_call([&] {
        // The rows are plus, times, rdivide, ldivide and lt.
        for (const Formula &f : {kFormulas[0], kFormulas[2], kFormulas[3], kFormulas[4], kFormulas[11]}) {
            std::vector<double> want;
            for (int i = 0; i < n; ++i) want.push_back(f.element(xs[i], ys[i]));
            kaArray a = record(REAL, 1, n, xs), b = record(REAL, 1, n, ys);
            // The destination is also read, so each element must be fetched before it is
            // overwritten.
            f.f(&a, &a, &b);
            expect_bits(elements<double>(&a), want, std::string(f.name) + " into its first operand");
            kaArray c = record(REAL, 1, n, xs), e = record(REAL, 1, n, ys);
            // The same with the second operand as destination. The divisions and lt would also
            // show it if the operands were swapped on the way.
            f.f(&e, &c, &e);
            expect_bits(elements<double>(&e), want, std::string(f.name) + " into its second operand");
            // A 1 x 1 operand that is the destination becomes the result.
            kaArray s = record(REAL, 1, 1, {xs[0]}), g = record(REAL, 1, n, ys);
            // s has to grow from 1 x 1 to 1 x 37 while its only value is still an operand, so that
            // value must survive the replacement of its storage.
            f.f(&s, &s, &g);
            want.clear();
            for (int i = 0; i < n; ++i) want.push_back(f.element(xs[0], ys[i]));
            expect_bits(elements<double>(&s), want, std::string(f.name) + " into its expanded operand");
        }
        kaArray x = record(REAL, 1, 3, {1, 2, 3});
        // All three arguments are one record, so each element is squared in place.
        krtTimes(&x, &x, &x);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{1, 4, 9}));
    });
}

// ---- Shapes -----------------------------------------------------------------------------

class Arithmetic : public LibraryTest {};

TEST_F(Arithmetic, ResultShapesAreFoundAsCompiledCodeFindsThem) {
    // The fields are the rows and columns of the first operand, the second operand and the result.
    struct Case {
        int am, an, bm, bn, rm, rn;
    };
    const Case cases[] = {
        {1, 1, 2, 3, 2, 3}, {2, 3, 1, 1, 2, 3}, {1, 1, 1, 1, 1, 1}, {2, 3, 2, 3, 2, 3}, {0, 3, 1, 1, 0, 3},
        {1, 1, 0, 3, 0, 3}, {0, 0, 0, 0, 0, 0}, {2, 0, 2, 0, 2, 0}, {1, 1, 0, 0, 0, 0},
        // An empty second operand gives its rows with the first one's columns.
        {2, 3, 0, 0, 0, 3},
    };
    in_call([&] {
        for (const Case &c : cases) {
            // The operands hold only 2 and 3, so each element of a sum must be 5 whatever the
            // shape; for an empty result both sides are empty vectors.
            kaArray a = record(REAL, c.am, c.an, std::vector<double>(c.am * c.an, 2.0));
            kaArray b = record(REAL, c.bm, c.bn, std::vector<double>(c.bm * c.bn, 3.0));
            // A never-set destination has no shape of its own that could pass for the result's.
            kaArray d = KRT_NEVER_SET(REAL, LOCAL);
            krtPlus(&d, &a, &b);
            EXPECT_EQ(shape(&d), (std::vector<int>{c.rm, c.rn})) << c.am << "x" << c.an << " + " << c.bm << "x" << c.bn;
            EXPECT_EQ(elements<double>(&d), std::vector<double>(c.rm * c.rn, 5.0));
        }
    });
}

TEST_F(Arithmetic, MismatchedShapesRaiseTheSizeCheck) {
    krmSetLineNumber(8);
    struct Case {
        int am, an, bm, bn;
        std::string text;
    };
    // The text names the second operand first: 2 x 3 with 3 x 2 reads "combining 3x2 with 2x3".
    // Being empty does not excuse an operand in general. 0 x 0 in first place and 2 x 0 in second
    // place are both refused, while 2 x 3 with 0 x 0 passed in the test above.
    const Case cases[] = {
        {2, 3, 3, 2, "combining 3x2 with 2x3"},
        {1, 3, 3, 1, "combining 3x1 with 1x3"},
        {0, 0, 2, 2, "combining 2x2 with 0x0"},
        {3, 0, 0, 3, "combining 0x3 with 3x0"},
        {2, 2, 2, 0, "combining 2x0 with 2x2"},
    };
    // Operators of each group are run, including the complex power, because all of them must make
    // the same check.
    const Binary fs[] = {krtPlus, krtMinus, krtTimes, krtRDivide, krtLDivide, krtEq, krtLt, krtAnd,
                         krtMod,  krtRem,   krtMaxOf, krtMinOf,   krtComplexPower};
    in_call([&] {
        for (const Case &c : cases) {
            kaArray a = record(REAL, c.am, c.an, std::vector<double>(c.am * c.an, 1.0));
            kaArray b = record(REAL, c.bm, c.bn, std::vector<double>(c.bm * c.bn, 1.0));
            // The destination starts with a shape and values of its own, so the check after each
            // error shows that the shapes are compared before the destination is resized or
            // written.
            kaArray d = record(REAL, 1, 2, {7, 8});
            for (Binary f : fs) {
                EXPECT_RAISES(f(&d, &a, &b), "Runtime Error: Array shape mismatch: " + c.text + ", line 8");
                EXPECT_EQ(elements<double>(&d), (std::vector<double>{7, 8})) << "nothing written";
            }
        }
    });
}

// ---- Particular elements ----------------------------------------------------------------

TEST_F(Arithmetic, ComparisonsOfNaNAndSignedZeros) {
    in_call([] {
        // The columns pair NaN with NaN, NaN with 1, -0 with 0, and 1 with NaN. Only the third
        // pair is equal, which gives 0 0 1 0 for == and the exact opposite for ~=.
        kaArray a = record(REAL, 1, 4, {kNaN, kNaN, -0.0, 1});
        kaArray b = record(REAL, 1, 4, {kNaN, 1, 0.0, kNaN});
        kaArray d = KRT_MATRIX(LOGICAL, LOCAL);
        krtEq(&d, &a, &b);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{0, 0, 1, 0}));
        EXPECT_TRUE(d.flags & KA_LOGICAL);
        krtNe(&d, &a, &b);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{1, 1, 0, 1}));
        // With a NaN on both sides or on the right, all four orderings are false, so none of them
        // may be computed as the negation of another.
        for (Binary f : {krtLt, krtLe, krtGt, krtGe}) {
            f(&d, &a, &b);
            EXPECT_EQ(elements<uint16_t>(&d)[0], 0);
            EXPECT_EQ(elements<uint16_t>(&d)[3], 0);
        }
        krtLe(&d, &a, &b);
        EXPECT_EQ(elements<uint16_t>(&d)[2], 1) << "-0 <= 0";
        // A NaN is nonzero for & and |, as in conditions; -0 is zero.
        kaArray z = record(REAL, 1, 4, {kNaN, -0.0, 0, 2});
        kaArray one = record(REAL, 1, 1, {1});
        // With 1 as the other operand, & gives the truth of z alone, as | does with 0 further
        // down.
        krtAnd(&d, &z, &one);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{1, 0, 0, 1}));
        krtNot(&d, &z);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{0, 1, 1, 0}));
        EXPECT_TRUE(d.flags & KA_LOGICAL);
        kaArray zero = record(REAL, 1, 1, {0});
        krtOr(&d, &z, &zero);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{1, 0, 0, 1}));
        // A REAL destination of a comparison holds 1.0 and 0.0, flagged logical.
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtGt(&r, &z, &zero);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{0, 0, 0, 1}));
        EXPECT_TRUE(r.flags & KA_LOGICAL);
        // Strings compare code by code.
        kaArray s = record(CHAR, 1, 3, {'a', 'b', 'c'}), t = record(CHAR, 1, 3, {'a', 'x', 'c'});
        krtEq(&d, &s, &t);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{1, 0, 1}));
        kaArray code = record(REAL, 1, 1, {98});
        // 98 is the code of 'b', so only the second character matches the expanded number.
        krtEq(&d, &s, &code);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{0, 1, 0}));
    });
}

TEST_F(Arithmetic, ModAndRemAtTheirEdges) {
    struct Case {
        double x, y, mod, rem;
    };
    // Traced for x = -1 and y = 3: floor(-1/3) is -1, so mod is -1 + 3 = 2, while rem cuts the
    // quotient to 0 and keeps -1. With y infinite the quotient is 0, and 0 times infinity makes
    // both results NaN. In the last case 0.3 / 0.1 comes out just below 3 in doubles, so both
    // functions take 2 as the whole quotient.
    const Case cases[] = {
        {5, 3, 2, 2},     {-1, 3, 2, -1},  {1, -3, -2, 1},   {-5, -3, -2, -2}, {5, 0, 5, kNaN},
        {-0.0, 0, -0.0, kNaN}, {0, 5, 0, 0}, {5.5, 2, 1.5, 1.5}, {-5.5, 2, 0.5, -1.5}, {kInf, 3, kNaN, kNaN},
        {3, kInf, kNaN, kNaN}, {kNaN, 0, kNaN, kNaN},
        // x - floor(x/y) y as written: 0.3 - 3 x 0.1 is not 0.
        {0.3, 0.1, 0.3 - 2 * 0.1, 0.3 - 2 * 0.1},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray x = record(REAL, 1, 1, {c.x}), y = record(REAL, 1, 1, {c.y});
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            // Any NaN will do where one is wanted, but other values must match in their bits, so
            // that mod(-0, 0) has to keep its minus sign.
            const auto same = [](double got, double want) {
                return std::isnan(want) ? std::isnan(got) : bits(got) == bits(want);
            };
            krtMod(&d, &x, &y);
            EXPECT_TRUE(same(elements<double>(&d)[0], c.mod)) << "mod(" << c.x << ", " << c.y << ") = " << elements<double>(&d)[0];
            krtRem(&d, &x, &y);
            EXPECT_TRUE(same(elements<double>(&d)[0], c.rem)) << "rem(" << c.x << ", " << c.y << ") = " << elements<double>(&d)[0];
        }
        // rem uses krmFix, whose zero changes sign: rem(-0, 2) is -0 - (+0 x 2).
        kaArray x = record(REAL, 1, 2, {-0.0, 0.0}), two = record(REAL, 1, 1, {2});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // Had the zero kept its sign in krmFix, the first element would be -0 - (-0), which is +0
        // and not the -0 wanted.
        krtRem(&d, &x, &two);
        expect_bits(elements<double>(&d), {-0.0, 0.0}, "rem of zeros");
    });
}

TEST_F(Arithmetic, MaxAndMinOfPairsPassOverNaN) {
    in_call([] {
        kaArray a = record(REAL, 1, 5, {kNaN, 1, kNaN, -0.0, 3});
        kaArray b = record(REAL, 1, 5, {2, kNaN, kNaN, 0.0, -3});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // A number wins over a NaN on either side; only the third pair, with a NaN on both sides,
        // gives NaN.
        krtMaxOf(&d, &a, &b);
        const std::vector<double> mx = elements<double>(&d);
        EXPECT_EQ(mx[0], 2);
        EXPECT_EQ(mx[1], 1);
        EXPECT_TRUE(std::isnan(mx[2]));
        EXPECT_EQ(bits(mx[3]), bits(0.0)) << "of equal values the second";
        EXPECT_EQ(mx[4], 3);
        krtMinOf(&d, &a, &b);
        EXPECT_EQ(elements<double>(&d)[4], -3);
        // min takes the second of two equal values as well, so the result is +0 although the first
        // operand is -0.
        EXPECT_EQ(bits(elements<double>(&d)[3]), bits(0.0));
    });
}

TEST_F(Arithmetic, ComplexPartsAsWritten) {
    in_call([] {
        kaArray z = record(COMPLEX, 1, 3, {1, kInf, 0});
        // z holds 1 + 2i, inf + i and 0 - 0i; w below holds 3 + 4i, 2 + 0i and 0 + 0i.
        fill_imag(&z, {2, 1, -0.0});
        kaArray w = record(COMPLEX, 1, 3, {3, 2, 0});
        fill_imag(&w, {4, 0, 0});
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        krtTimes(&d, &z, &w);
        // (ac - bd) + (ad + bc)i: (1 + 2i)(3 + 4i) = -5 + 10i; (inf + i)(2 + 0i)
        // = (inf - 0) + (inf 0 + 2)i, NaN imaginary part as written.
        EXPECT_EQ(elements<double>(&d)[0], -5);
        EXPECT_EQ(imag_elements(&d)[0], 10);
        EXPECT_EQ(elements<double>(&d)[1], kInf);
        EXPECT_TRUE(std::isnan(imag_elements(&d)[1]));
        // A real operand multiplies each part: (inf + i) 2 = inf + 2i.
        kaArray r = record(REAL, 1, 3, {2, 2, 2});
        krtTimes(&d, &z, &r);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{2, kInf, 0}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{4, 2, -0.0}));
        // The real operand now comes first and the products must stay the same, since either side
        // may be the real one.
        krtTimes(&d, &r, &z);
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{4, 2, -0.0}));
        // A real operand adds to the real part only; real minus complex
        // negates the imaginary part.
        krtPlus(&d, &z, &r);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{3, kInf, 2}));
        // The bits matter for the third element: adding a zero imaginary part for the real operand
        // would turn -0 into +0.
        expect_bits(imag_elements(&d), {2, 1, -0.0}, "complex + real");
        krtMinus(&d, &r, &z);
        expect_bits(imag_elements(&d), {-2, -1, 0.0}, "real - complex");
        krtMinus(&d, &z, &w);
        // Here the parts really are subtracted: 2 - 4, 1 - 0 and -0 - 0, the last of which stays
        // -0.
        expect_bits(imag_elements(&d), {-2, 1, -0.0}, "complex - complex");
        // Quotients are krmDivide's.
        krtRDivide(&d, &z, &w);
        // The third pair divides by 0 + 0i. Comparing bits lets a NaN in the expectation match,
        // which == would not.
        for (int i = 0; i < 3; ++i) {
            double re, im;
            krmDivide(&re, &im, elements<double>(&z)[i], imag_elements(&z)[i], elements<double>(&w)[i],
                      imag_elements(&w)[i]);
            EXPECT_EQ(bits(elements<double>(&d)[i]), bits(re)) << i;
            EXPECT_EQ(bits(imag_elements(&d)[i]), bits(im)) << i;
        }
        // Left division swaps the roles: the result is z over r, so the first element is (1 + 2i)
        // / 2.
        krtLDivide(&d, &r, &z);
        double re, im;
        krmDivide(&re, &im, 1, 2, 2, 0);
        EXPECT_EQ(elements<double>(&d)[0], re);
        EXPECT_EQ(imag_elements(&d)[0], im);
        kaArray one = record(REAL, 1, 1, {1});
        // The real 1 x 1 numerator is expanded over z and enters the division with a zero
        // imaginary part.
        krtRDivide(&d, &one, &z);
        krmDivide(&re, &im, 1, 0, 1, 2);
        EXPECT_EQ(elements<double>(&d)[0], re);
        EXPECT_EQ(imag_elements(&d)[0], im);
        // Equality compares both parts, the orderings the real parts.
        kaArray c = record(COMPLEX, 1, 2, {1, 1});
        // The two elements, 1 + 2i and 1 + 3i, differ only in the imaginary part, so comparing
        // real parts alone would report both as equal to c0.
        fill_imag(&c, {2, 3});
        kaArray e = KRT_MATRIX(LOGICAL, LOCAL);
        kaArray c0 = record(COMPLEX, 1, 1, {1});
        fill_imag(&c0, {2});
        krtEq(&e, &c, &c0);
        EXPECT_EQ(elements<uint16_t>(&e), (std::vector<uint16_t>{1, 0}));
        krtNe(&e, &c, &one);
        EXPECT_EQ(elements<uint16_t>(&e), (std::vector<uint16_t>{1, 1})) << "1 + 2i ~= 1";
        // Both real parts are 1, so <= holds for both although == with the same operand just
        // failed.
        krtLe(&e, &c, &one);
        EXPECT_EQ(elements<uint16_t>(&e), (std::vector<uint16_t>{1, 1}));
        // 0 + 2i is nonzero.
        kaArray i2 = record(COMPLEX, 1, 1, {0});
        fill_imag(&i2, {2});
        krtNot(&e, &i2);
        EXPECT_EQ(elements<uint16_t>(&e), (std::vector<uint16_t>{0}));
        krtAnd(&e, &i2, &one);
        EXPECT_EQ(elements<uint16_t>(&e), (std::vector<uint16_t>{1}));
        // A real destination takes the real part of the complex result.
        kaArray x = KRT_MATRIX(REAL, LOCAL);
        krtTimes(&x, &z, &w);
        EXPECT_EQ(elements<double>(&x)[0], -5);
        // The imaginary part is dropped: the REAL record does not gain a second block.
        EXPECT_EQ(kaGetPi(&x), nullptr);
        // Negation, conjugate, plus.
        krtNegate(&d, &z);
        expect_bits(imag_elements(&d), {-2, -1, 0.0}, "negate");
        krtConj(&d, &z);
        expect_bits(elements<double>(&d), {1, kInf, 0}, "conj");
        expect_bits(imag_elements(&d), {-2, -1, 0.0}, "conj");
        // Unary plus copies the parts unchanged, including the minus sign of the zero.
        krtUplus(&d, &z);
        expect_bits(imag_elements(&d), {2, 1, -0.0}, "uplus");
    });
}

TEST_F(Arithmetic, RealResultsClearAnImaginaryPart) {
    in_call([] {
        kaArray d = record(COMPLEX, 1, 2, {9, 9});
        // The 5s stand for old contents. A real result has to write zeros over them, or d would
        // read as 4 + 5i and 6 + 5i.
        fill_imag(&d, {5, 5});
        kaArray a = record(REAL, 1, 2, {1, 2}), b = record(REAL, 1, 2, {3, 4});
        krtPlus(&d, &a, &b);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{4, 6}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
        // Filled again before each operation, because the one before has already cleared the part
        // and would hide a missing clear.
        fill_imag(&d, {5, 5});
        krtLt(&d, &a, &b);
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
        fill_imag(&d, {5, 5});
        krtExp(&d, &a);
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
        fill_imag(&d, {5, 5});
        krtNegate(&d, &a);
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
    });
}

TEST_F(Arithmetic, ComplexFunctions) {
    in_call([] {
        kaArray z = record(COMPLEX, 1, 5, {1, -1, 0, 3, 0.5});
        // z holds 1 + 2i, -1, 0, 3 - 4i and 0.5 + inf i, so the logarithm is also checked on the
        // negative axis, at zero and at infinity.
        fill_imag(&z, {2, 0, 0, -4, kInf});
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        krtComplexLog(&d, &z);
        for (int i = 0; i < 5; ++i) {
            double re, im;
            krmLog(&re, &im, elements<double>(&z)[i], imag_elements(&z)[i]);
            EXPECT_EQ(bits(elements<double>(&d)[i]), bits(re)) << i;
            EXPECT_EQ(bits(imag_elements(&d)[i]), bits(im)) << i;
        }
        krtComplexExp(&d, &z);
        const double e1 = std::exp(at_run_time(1.0));
        // exp(1 + 2i) is e cos 2 + e sin 2 i. The comparison is exact, so the library has to form
        // the same single products.
        EXPECT_EQ(elements<double>(&d)[0], e1 * std::cos(at_run_time(2.0)));
        EXPECT_EQ(imag_elements(&d)[0], e1 * std::sin(at_run_time(2.0)));
        EXPECT_EQ(bits(elements<double>(&d)[1]), bits(std::exp(at_run_time(-1.0))));
        EXPECT_EQ(bits(imag_elements(&d)[1]), bits(0.0)) << "a zero imaginary part stays";
        kaArray big = record(COMPLEX, 1, 1, {1000});
        fill_imag(&big, {-0.0});
        // exp(1000) overflows to infinity, and multiplying that by the sine of -0 would give NaN.
        // The zero imaginary part is therefore passed through with its sign.
        krtComplexExp(&d, &big);
        EXPECT_EQ(elements<double>(&d)[0], kInf);
        EXPECT_EQ(bits(imag_elements(&d)[0]), bits(-0.0)) << "no inf x 0";
        // The power is krmPower's, also of real operands into a COMPLEX
        // destination; a real destination keeps the real part.
        kaArray b = record(REAL, 1, 3, {-8, 2, -2}), e = record(REAL, 1, 3, {1.0 / 3, 10, -1});
        krtComplexPower(&d, &b, &e);
        for (int i = 0; i < 3; ++i) {
            double re, im;
            // The real operands enter with imaginary parts of 0.
            krmPower(&re, &im, elements<double>(&b)[i], 0, elements<double>(&e)[i], 0);
            EXPECT_EQ(bits(elements<double>(&d)[i]), bits(re)) << i;
            EXPECT_EQ(bits(imag_elements(&d)[i]), bits(im)) << i;
        }
        // The principal cube root of -8 is 1 + 1.732i and not the real root -2, whose imaginary
        // part would be 0.
        EXPECT_GT(imag_elements(&d)[0], 1.7);
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtComplexPower(&r, &b, &e);
        EXPECT_EQ(elements<double>(&r)[1], 1024);
        // Storing into a REAL record drops the imaginary part but does not change how the power is
        // computed.
        EXPECT_EQ(elements<double>(&r)[0], elements<double>(&d)[0]);
        krtComplexPower(&d, &z, &z);
        double re, im;
        // Element 3 is 3 - 4i raised to itself, with base and exponent read from the same record.
        krmPower(&re, &im, 3, -4, 3, -4);
        EXPECT_EQ(elements<double>(&d)[3], re);
        EXPECT_EQ(imag_elements(&d)[3], im);
    });
}

TEST_F(Arithmetic, PrincipalSquareRoots) {
    struct Case {
        double x, y, re, im;
    };
    // For 3 + 4i the modulus is 5, the real part is sqrt((5 + 3) / 2) = 2 and the imaginary part 4
    // / (2 x 2) = 1. For -3 + 4i the two swap roles and give 1 + 2i. The real part is never
    // negative, and the imaginary part takes the sign of y. The exception is a negative x with y =
    // -0, where the root is +2i as for +0. An infinite y makes both parts infinite.
    const Case cases[] = {
        {-4, 0, 0, 2}, {-4, -0.0, 0, 2}, {3, 4, 2, 1}, {3, -4, 2, -1}, {-3, 4, 1, 2}, {-3, -4, 1, -2},
        {4, 0, 2, 0},  {4, -0.0, 2, -0.0}, {0, 0, 0, 0}, {0, -0.0, 0, -0.0}, {-0.0, 0, 0, 0},
        {kInf, 1, kInf, 0}, {-kInf, 1, 0, kInf}, {1, kInf, kInf, kInf}, {1, -kInf, kInf, -kInf},
        {0, 2, 1, 1},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray z = record(COMPLEX, 1, 1, {c.x});
            fill_imag(&z, {c.y});
            kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
            krtComplexSqrt(&d, &z);
            EXPECT_EQ(bits(elements<double>(&d)[0]), bits(c.re)) << c.x << " " << c.y;
            EXPECT_EQ(bits(imag_elements(&d)[0]), bits(c.im)) << c.x << " " << c.y;
        }
        // Huge and tiny parts are scaled: no overflow, no underflow to 0.
        const double parts[][2] = {{1e308, 1e308}, {-1.7e308, 1e300}, {1e-310, 3e-310}, {-5e-324, 0}, {2, 1e-320}};
        for (const auto &p : parts) {
            kaArray z = record(COMPLEX, 1, 1, {p[0]});
            fill_imag(&z, {p[1]});
            kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
            krtComplexSqrt(&d, &z);
            const double re = elements<double>(&d)[0], im = imag_elements(&d)[0];
            ASSERT_TRUE(std::isfinite(re) && std::isfinite(im)) << p[0] << " " << p[1];
            // Either part may be 0 alone: the root of -5e-324 lies on the imaginary axis, so only
            // its imaginary part is above 0.
            EXPECT_TRUE(re > 0 || im > 0) << p[0] << " " << p[1];
            // (re + im i)^2 = z, to rounding.
            const double scale = std::max(std::fabs(p[0]), std::fabs(p[1]));
            // Dividing the root by sqrt(scale) before squaring keeps the check itself from
            // overflowing and makes the tolerance relative to the size of z.
            EXPECT_NEAR((re / std::sqrt(scale)) * (re / std::sqrt(scale)) - (im / std::sqrt(scale)) * (im / std::sqrt(scale)),
                        p[0] / scale, 1e-15);
            EXPECT_NEAR(2 * (re / std::sqrt(scale)) * (im / std::sqrt(scale)), p[1] / scale, 1e-15);
        }
        // Real operands: a negative one has a root on the imaginary axis;
        // a real destination keeps the real part.
        kaArray x = record(REAL, 1, 2, {-9, 16});
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        krtComplexSqrt(&d, &x);
        // The roots are 0 + 3i for -9 and 4 + 0i for 16.
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{0, 4}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{3, 0}));
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtComplexSqrt(&r, &x);
        // The element for -9 is 0, the real part of 3i, and not the NaN that a real square root
        // would give.
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{0, 4}));
        krtComplexLog(&r, &x);
        EXPECT_EQ(elements<double>(&r)[0], std::log(at_run_time(9.0))) << "the real part of log(-9)";
    });
}

// ---- Records ---------------------------------------------------------------------------

TEST_F(Arithmetic, KindsFlagsAndStorage) {
    in_call([] {
        // Operands by their element rule, results by the destination's store rule.
        kaArray s = record(CHAR, 1, 3, {'a', 'b', 65535});
        kaArray one = record(INT32, 1, 1, {-1});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // Characters are read as unsigned codes: 'a' is 97 and gives 96, and 65535 gives 65534,
        // where a signed reading would start from -1.
        krtPlus(&d, &s, &one);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{96, 97, 65534}));
        EXPECT_FALSE(d.flags & (KA_STRING | KA_LOGICAL)) << "'a' + 1 is a number";
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        kaArray half = record(REAL, 1, 1, {2});
        // The quotients 48.5, 49 and 32767.5 lose their fraction when they are stored as INT32;
        // they are not rounded up.
        krtRDivide(&i, &s, &half);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{48, 49, 32767}));
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        kaArray big = record(REAL, 1, 2, {70000, -1});
        // The store keeps the low 16 bits: 70000 - 65536 is 4464, and -1 becomes 65535.
        krtUplus(&l, &big);
        EXPECT_EQ(elements<uint16_t>(&l), (std::vector<uint16_t>{4464, 65535}));
        EXPECT_FALSE(l.flags & KA_LOGICAL) << "+a is numbers";
        krtUplus(&d, &s);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{'a', 'b', 65535}));
        EXPECT_FALSE(d.flags & KA_STRING);
        // Never-set operands read as 0 x 0.
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        krtTimes(&d, &never, &half);
        EXPECT_EQ(shape(&d), (std::vector<int>{0, 0}));
        // Even an empty result of ~ carries the logical flag.
        krtNot(&d, &never);
        EXPECT_EQ(shape(&d), (std::vector<int>{0, 0}));
        EXPECT_TRUE(d.flags & KA_LOGICAL);
        // AUTO storage is written in place.
        double buffer[3] = {0, 0, 0};
        kaArray a = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&a, buffer);
        kaArray x = record(REAL, 1, 3, {1, 2, 3});
        krtTimes(&a, &x, &half);
        // The 1 x 3 result fits the buffer exactly, and compiled code goes on reading its own
        // array, so the record may not be moved to other storage.
        EXPECT_EQ(kaGetPr(&a), buffer);
        EXPECT_EQ(buffer[2], 6.0);
    });
    // Static, so that the record lasts beyond the call and the lambda can use it without a
    // capture.
    static kaArray p = KRT_NEVER_SET(REAL, STATIC);
    in_call([] {
        kaArray x = record(REAL, 1, 3, {1, 2, 3}), two = record(REAL, 1, 1, {2});
        krtTimes(&p, &x, &two);
        // From here p is both operand and destination: 2 4 6 becomes 4 6 8 and then 3 5 7. The
        // shape stays the same, so the one static block must be reused.
        krtPlus(&p, &p, &two);
        kaArray scalar = record(REAL, 1, 1, {1});
        krtMinus(&p, &p, &scalar);
        EXPECT_EQ(p.scope, STATIC);
        EXPECT_EQ(static_blocks(), 1);
    });
    // Read after the call has ended, which the STATIC storage must outlive.
    EXPECT_EQ(elements<double>(&p), (std::vector<double>{3, 5, 7}));
}

TEST_F(Arithmetic, MatrixOperatorsAreElementwiseForAScalar) {
    in_call([] {
        kaArray a = record(REAL, 1, 2, {4, 6}), two = record(REAL, 1, 1, {2});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtMatrixRightDivide(&d, &a, &two);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{2, 3}));
        krtMatrixLeftDivide(&d, &two, &a);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{2, 3}));
        // Matrices go to the host's operators.
        kaArray m = record(REAL, 2, 2, {2, 0, 0, 3});
        // m is diagonal with 2 and 3, so a / m is 4/2 and 6/3. The tolerance allows for rounding
        // in the host's solver.
        krtMatrixRightDivide(&d, &a, &m);
        EXPECT_EQ(shape(&d), (std::vector<int>{1, 2}));
        EXPECT_NEAR(elements<double>(&d)[0], 2, 1e-15);
        EXPECT_NEAR(elements<double>(&d)[1], 2, 1e-15);
        kaArray col = record(REAL, 2, 1, {4, 6});
        krtMatrixLeftDivide(&d, &m, &col);
        EXPECT_EQ(shape(&d), (std::vector<int>{2, 1}));
        EXPECT_NEAR(elements<double>(&d)[1], 2, 1e-15);
        // The power of two scalars: real into a real destination, krmPower
        // into a COMPLEX one.
        kaArray b = record(REAL, 1, 1, {-8}), third = record(REAL, 1, 1, {1.0 / 3});
        // The real destination makes this a real power, which has no value for a negative base and
        // a fractional exponent. krtComplexPower differs: there a REAL destination got the real
        // part of the complex root.
        krtMatrixPower(&d, &b, &third);
        EXPECT_TRUE(std::isnan(elements<double>(&d)[0])) << "pow(-8, 1/3)";
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        krtMatrixPower(&z, &b, &third);
        EXPECT_GT(imag_elements(&z)[0], 1.7);
        kaArray u = record(REAL, 2, 2, {1, 0, 1, 1});
        // u is stored by columns and is [1 1; 0 1]; its matrix square is [1 2; 0 1], stored as 1 0
        // 2 1. Squaring each element would leave u unchanged.
        krtMatrixPower(&d, &u, &two);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 0, 2, 1}));
    });
}

}  // namespace
