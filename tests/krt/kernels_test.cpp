// The optimised kernels against the plain loops in their documented order,
// bit for bit, at every kernel level this machine has: the matrix product,
// the transposes, the rounding copy into ints, the square root, find, any,
// all and the truth of a condition, deletion of elements, and the stacking
// of columns.  Shapes include empty ones, single elements, odd sizes and
// sizes that are no multiple of a kernel's block.
#include <cmath>
#include <random>
#include <tuple>

#include "internal/kernels.h"
#include "support.h"

namespace {

using krt_test::bits;
using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::kInf;
using krt_test::kNaN;

// Every test runs at each level; a level the machine does not have is
// skipped.
class Kernels : public krt_test::LevelTest {};

// Each TEST_P of this suite runs once per level listed here, so a new kernel level goes untested
// until it is added to the list.
INSTANTIATE_TEST_SUITE_P(Levels, Kernels, ::testing::Values(krt::kPortable, krt::kAvx2), krt_test::level_name);

// n doubles of both signs over 40 binary orders of magnitude, about a
// `zeros` share of them zeros of either sign.
std::vector<double> random_doubles(size_t n, uint64_t seed, double zeros = 0.0) {
    // A fixed seed makes runs repeatable, but the standard leaves the distributions' algorithm to
    // the library, so the values may differ between platforms. That is why the tests compute what
    // they expect from the data instead of writing numbers down.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    std::vector<double> v(n);
    for (double &x : v) {
        // The exponent runs from -20 to 19. A draw of 0.31 gives floor(6.2) = 6 and a factor of
        // 64, and a draw of -0.31 gives floor(-6.2) = -7 and a factor of 1/128. Sums over such
        // mixed sizes round differently when their order changes, which is what the comparisons
        // have to notice.
        x = u(rng) * std::exp2(std::floor(u(rng) * 20));
        // p lies in [0, 1), so a share of 0 never adds a zero and a share of 1 turns the whole
        // vector into zeros.
        if (p(rng) < zeros) x = p(rng) < 0.5 ? 0.0 : -0.0;
    }
    return v;
}

// The same bits, or both NaN (which NaN an operation on two NaNs keeps is
// not the kernels' business).
::testing::AssertionResult same_double(double got, double want) {
    // Comparing with == would not do: it takes 0.0 and -0.0 for equal and a NaN for different from
    // itself.
    if (bits(got) == bits(want) || (std::isnan(got) && std::isnan(want))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " (bits " << std::hex << bits(got) << ") instead of " << want
                                         << " (bits " << bits(want) << ")";
}

// ---- The matrix product ---------------------------------------------------------

std::vector<double> plain_product(const std::vector<double> &a, const std::vector<double> &b, int m, int k, int n) {
    // Matrices are stored by columns, element (i, j) at i + j * m. The size is widened before the
    // multiplication so that the product is not formed in int.
    std::vector<double> c(static_cast<size_t>(m) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double s = 0.0;
            // The expected bits depend on this order: l ascending, starting from 0.0, with the
            // product and the sum rounded separately. Starting from the first product instead
            // would let a sum of negative zeros stay -0.0, where 0.0 + -0.0 gives 0.0. With k = 0
            // the loop does not run and the element is 0.0.
            for (int l = 0; l < k; ++l) s = s + a[i + static_cast<size_t>(l) * m] * b[l + static_cast<size_t>(j) * k];
            c[i + static_cast<size_t>(j) * m] = s;
        }
    return c;
}

TEST_P(Kernels, ProductEqualsThePlainLoop) {
    // Shapes below and above the packed kernel's threshold, tiles cut at
    // every edge, more than one block of l, of rows and of columns.
    const std::tuple<int, int, int, double> cases[] = {
        {0, 5, 3, 0.0},    {3, 0, 2, 0.0},    {1, 1, 1, 0.0},     {1, 300, 1, 0.0},   {7, 9, 5, 0.2},
        {48, 48, 48, 0.0}, {49, 50, 51, 0.1}, {8, 256, 6, 0.0},   {9, 257, 7, 0.3},   {64, 64, 64, 0.0},
        {150, 300, 13, 0.0}, {13, 600, 9, 0.5}, {9, 9, 3100, 0.0}, {145, 40, 20, 0.0}, {100, 1, 100, 0.2}, {400, 1, 300, 0.3},
    };
    // The seed advances with each operand, so a case inserted in the middle changes the data of
    // those after it.
    uint64_t seed = 1;
    for (auto [m, k, n, zeros] : cases) {
        const std::vector<double> av = random_doubles(static_cast<size_t>(m) * k, seed++, zeros);
        const std::vector<double> bv = random_doubles(static_cast<size_t>(k) * n, seed++, zeros);
        const std::vector<double> want = plain_product(av, bv, m, k, n);
        // The lambda copies m, k and n by name because C++17 does not let it capture structured
        // bindings directly. An ASSERT that fails inside returns from the lambda, not from the
        // test, so the remaining shapes still run.
        in_call([&, m = m, k = k, n = n] {
            kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL), c = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&a, m, k, av);
            fill<double>(&b, k, n, bv);
            krtMultiply(&c, &a, &b);
            // For the empty shapes these two checks carry the test: 0 x 5 by 5 x 3 must give 0 x 3
            // and has no elements to compare. The 3 x 0 by 0 x 2 case has six, which must be 0.0.
            ASSERT_EQ(kaGetM(&c), m);
            ASSERT_EQ(kaGetN(&c), n);
            const std::vector<double> got = elements<double>(&c);
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(bits(got[i]), bits(want[i])) << m << " x " << k << " x " << n << " at " << i;
        });
    }
}

TEST_P(Kernels, ProductOfSpecialValuesAndInPlace) {
    // Infinities and NaN among the operands, a 96 x 70 by 70 x 50 product
    // (packed where the level packs), then the same into its left operand.
    const int m = 96, k = 70, n = 50;
    std::vector<double> av = random_doubles(static_cast<size_t>(m) * k, 40, 0.2);
    std::vector<double> bv = random_doubles(static_cast<size_t>(k) * n, 41, 0.2);
    // These land in a at row 5 of column 0 and, as 700 = 7 * 96 + 28, at row 28 of column 7. In b
    // they land at row 3 of column 0 and, as 2000 = 28 * 70 + 40, at row 40 of column 28. The NaN
    // spoils the whole first column of the product, while the infinities reach single rows and
    // another column, giving infinities or, against a zero, NaN.
    av[5] = kInf;
    av[700] = -kInf;
    bv[3] = kNaN;
    bv[2000] = kInf;
    const std::vector<double> want = plain_product(av, bv, m, k, n);
    in_call([&] {
        kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL), c = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&a, m, k, av);
        fill<double>(&b, k, n, bv);
        krtMultiply(&c, &a, &b);
        const std::vector<double> got = elements<double>(&c);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(same_double(got[i], want[i])) << "at " << i;
        // Each element of the product needs a full row of a, so the kernel may not overwrite a
        // while it still reads it. The record also shrinks from 96 x 70 to 96 x 50. The expected
        // values come from av, which the overwriting does not touch.
        krtMultiply(&a, &a, &b);
        ASSERT_EQ(kaGetN(&a), n);
        const std::vector<double> in_place = elements<double>(&a);
        for (size_t i = 0; i < in_place.size(); ++i) ASSERT_TRUE(same_double(in_place[i], want[i])) << "at " << i;
    });
}

// ---- Transposes -------------------------------------------------------------------

TEST_P(Kernels, TransposesMoveEveryElementExactly) {
    // (m, n) of the source; the last is large enough to be stored past the
    // caches where the level does that.
    const std::pair<int, int> cases[] = {{2, 2}, {8, 8}, {9, 13}, {33, 65}, {64, 64}, {5, 100},
                                         {100, 5}, {12, 24}, {7, 16}, {1024, 2048}};
    uint64_t seed = 100;
    for (auto [m, n] : cases) {
        std::vector<double> re = random_doubles(static_cast<size_t>(m) * n, seed++, 0.1);
        std::vector<double> im = random_doubles(static_cast<size_t>(m) * n, seed++, 0.1);
        // NaNs of both signs are planted because a conjugate made by arithmetic might leave a
        // NaN's sign alone, while one that flips the sign bit changes it. The smallest shape has
        // four elements, so index 1 exists.
        re[0] = kNaN;
        im[1] = -kNaN;
        in_call([&, m = m, n = n] {
            kaArray a = KRT_MATRIX(COMPLEX, LOCAL), t = KRT_MATRIX(COMPLEX, LOCAL), h = KRT_MATRIX(COMPLEX, LOCAL);
            fill<double>(&a, m, n, re);
            fill_imag(&a, im);
            krtTrans(&t, &a);
            krtConjTrans(&h, &a);
            ASSERT_EQ(kaGetM(&t), n);
            ASSERT_EQ(kaGetN(&h), m);
            const double *tr = static_cast<const double *>(kaGetPr(&t)), *ti = static_cast<const double *>(kaGetPi(&t));
            const double *hr = static_cast<const double *>(kaGetPr(&h)), *hi = static_cast<const double *>(kaGetPi(&h));
            // The first element out of place, if any.
            std::string wrong;
            // The largest shape has over two million elements, so the loops note the first wrong
            // position and stop, and a single EXPECT reports it, instead of running an assertion
            // per element.
            for (int64_t j = 0; j < n && wrong.empty(); ++j)
                for (int64_t i = 0; i < m && wrong.empty(); ++i) {
                    // Element (i, j) of the source becomes (j, i) of the result, whose columns
                    // have n rows. In the 9 x 13 case, i = 2 and j = 5 go from 2 + 5 * 9 = 47 to 5
                    // + 2 * 13 = 31.
                    const size_t from = static_cast<size_t>(i + j * m), to = static_cast<size_t>(j + i * n);
                    // The comparison is by bits because the planted NaNs never compare equal, and
                    // because the conjugate of 0.0 has to be -0.0.
                    if (bits(tr[to]) != bits(re[from]) || bits(ti[to]) != bits(im[from]) ||
                        bits(hr[to]) != bits(re[from]) || bits(hi[to]) != bits(-im[from]))
                        wrong = std::to_string(i) + ", " + std::to_string(j);
                }
            EXPECT_EQ(wrong, "") << m << " x " << n << ": the conjugate flips the sign bit, nothing else changes";
        });
    }
}

// ---- Rounding copy into ints ----------------------------------------------------

int32_t plain_round_to_int(double x) { return krt::to_int32(std::floor(x + 0.5)); }

// The reference rounds by floor(x + 0.5), so 1.5 becomes 2, -1.5 becomes -1 and -2.5 becomes -2.
// The addition itself rounds: 0.49999999999999994 + 0.5 is 1.0 in double, so the expected result
// is 1. A kernel that rounds to the nearest whole number in a more exact way would fail on it.
TEST_P(Kernels, CopyIntoIntsRoundsHalvesUpAndSaturates) {
    // Several values sit right at the limits after 0.5 is added: 2147483646.5 reaches 2147483647
    // and still fits, 2147483647.5 reaches 2147483648 and does not, and -2147483648.5 comes to
    // exactly the smallest int.
    const std::vector<double> specials = {kNaN, -kNaN, kInf, -kInf, 2147483648.0, -2147483648.0, 2147483647.5,
                                          2147483646.5, -2147483648.5, -2147483648.49, -2147483649.0, 0.5, -0.5,
                                          1.5, -1.5, -2.5, 0.49999999999999994, -0.0, 0.0, 4.9e-324, -1e300, 1e300,
                                          -6.0, -2.7, 3e9, -3e9};
    std::vector<double> pool = random_doubles(2000, 200);
    // Scaling spreads the values from well below one to about 5e10 in size, so some round normally
    // and others exceed the int range.
    for (double &x : pool) x *= 1e5;
    // The special values go to the front, so the short lengths below consist of them. The first
    // four are the NaNs and the infinities.
    pool.insert(pool.begin(), specials.begin(), specials.end());
    // Lengths 3, 4, 5 and 7 leave 3, 0, 1 and 3 elements after groups of four, so both full groups
    // and leftovers are covered.
    for (size_t length : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{7}, specials.size(), pool.size()}) {
        const std::vector<double> x(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(length));
        in_call([&] {
            kaArray s = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(INT32, LOCAL);
            fill<double>(&s, 1, static_cast<int>(length), x);
            krtCopy(&d, &s);
            ASSERT_EQ(kaGetN(&d), static_cast<int>(length));
            const std::vector<int32_t> got = elements<int32_t>(&d);
            for (size_t i = 0; i < length; ++i) ASSERT_EQ(got[i], plain_round_to_int(x[i])) << "of " << x[i];
        });
    }
}

// ---- Square root -------------------------------------------------------------------

TEST_P(Kernels, SquareRootGivesTheStandardFunctionsBits) {
    // The bits must agree even where the result is NaN, so the sign std::sqrt gives the NaN of a
    // negative argument counts too. The root of -0.0 is -0.0.
    std::vector<double> x = {-1.0, -0.0, 0.0, kInf, -kInf, kNaN, -kNaN, 4.9e-324, 2.2e-308, 1e308, 2.0, 0.25};
    // With the 12 values above this makes 1029 elements, one more than a multiple of four. The
    // absolute value keeps the random ones from all ending as NaN when negative.
    for (double v : random_doubles(1017, 300)) x.push_back(std::fabs(v));
    for (size_t length : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, x.size()}) {
        in_call([&] {
            kaArray s = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&s, static_cast<int>(length), 1, std::vector<double>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(length)));
            krtSqrt(&d, &s);
            // This has to come after the call above, since it replaces the source that call reads.
            krtSqrt(&s, &s);  // in place
            const std::vector<double> got = elements<double>(&d), in_place = elements<double>(&s);
            for (size_t i = 0; i < length; ++i) {
                ASSERT_EQ(bits(got[i]), bits(std::sqrt(x[i]))) << "of " << x[i];
                ASSERT_EQ(bits(in_place[i]), bits(std::sqrt(x[i]))) << "of " << x[i];
            }
        });
    }
}

// ---- find, any, all, conditions ---------------------------------------------------

// Values where about `zeros` of them are zeros of either sign, with NaNs
// (nonzero) among the rest.
std::vector<double> scan_values(size_t n, uint64_t seed, double zeros) {
    std::vector<double> v = random_doubles(n, seed, zeros);
    // NaN goes to positions 7, 104, 201 and so on, but just where the value is nonzero, so the
    // requested share of zeros stays as it was.
    for (size_t i = 7; i < n; i += 97)
        if (v[i] != 0.0) v[i] = kNaN;
    return v;
}

TEST_P(Kernels, FindGivesThePositionsOfThePlainTest) {
    // (count, share of zeros, imaginary part, destination type); the
    // longest need more than the mask kept on the stack.
    const std::tuple<int, double, bool, int> cases[] = {
        {0, 0.5, false, REAL},     {1, 0.0, false, REAL},     {1, 1.0, false, INT32},   {63, 0.5, false, REAL},
        {64, 0.5, true, REAL},     {65, 0.3, false, INT32},   {1000, 0.99, false, REAL}, {1000, 0.0, false, INT32},
        {1000, 1.0, true, REAL},   {20000, 0.5, false, REAL}, {20000, 0.5, true, INT32}, {20000, 0.97, false, LOGICAL},
        {257, 0.1, false, LOGICAL}, {4099, 0.6, true, COMPLEX},
    };
    uint64_t seed = 400;
    // The reference counts an element when either part differs from zero, and NaN does. In the
    // case of 1000 elements with a share of 1.0 the real parts are all zeros, so the 200 hits come
    // from the imaginary part alone.
    for (auto [n, zeros, imag, type] : cases) {
        const std::vector<double> re = scan_values(static_cast<size_t>(n), seed++, zeros);
        std::vector<double> im(static_cast<size_t>(n), 0.0);
        // Positions 3, 8, 13 and so on get a nonzero imaginary part, -1 at the odd ones and NaN at
        // the even ones.
        if (imag)
            for (size_t i = 3; i < im.size(); i += 5) im[i] = i % 2 ? -1.0 : kNaN;
        std::vector<double> want;
        for (int j = 0; j < n; ++j)
            if (re[j] != 0.0 || im[j] != 0.0) want.push_back(j + 1);
        in_call([&, n = n, zeros = zeros, imag = imag, type = type] {
            kaArray s = KRT_MATRIX(imag ? COMPLEX : REAL, LOCAL), d = KRT_MATRIX(type, LOCAL);
            fill<double>(&s, 1, n, re);
            if (imag) fill_imag(&s, im);
            krtFind(&d, &s);
            const std::vector<double> got = krt_test::values(&d);
            ASSERT_EQ(got.size(), want.size()) << n << " elements, " << zeros << " zeros";
            // A LOGICAL destination keeps 16 bits per element, so the expected position is cut the
            // same way. The largest position here is 20000, which fits, and the cast changes
            // nothing; beyond 65535 it would.
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], type == LOGICAL ? static_cast<double>(static_cast<uint16_t>(want[i])) : want[i]) << i;
        });
    }
}

TEST_P(Kernels, AnyAllAndConditionsStopWhereThePlainTestDoes) {
    // A row of n nonzeros with one zero at `at` (none for -1), and n zeros
    // with one nonzero at `at`; with and without imaginary parts.
    const std::tuple<int, int, bool> cases[] = {{0, -1, false}, {1, 0, false}, {1, -1, true}, {15, 14, false},
                                                {16, 15, true}, {17, 16, false}, {40, -1, false}, {40, 0, true},
                                                {1000, 999, false}, {1000, 517, true}, {1000, -1, true}};
    for (auto [n, at, imag] : cases) {
        std::vector<double> ones(static_cast<size_t>(n), 1.0), zeros(static_cast<size_t>(n), 0.0);
        for (int i = 0; i < n; i += 3) {
            // The nonzeros alternate between -2.5 and NaN, and every third zero is negative. A
            // test that looked at bits alone would take -0.0 for nonzero.
            ones[i] = i % 2 ? kNaN : -2.5;
            zeros[i] = -0.0;
        }
        if (at >= 0) {
            ones[at] = -0.0;
            // With an imaginary part the real one stays zero here and the 3.0 set below is the
            // sole nonzero, so a kernel that ignored imaginary parts would miss it.
            zeros[at] = imag ? 0.0 : kNaN;
        }
        in_call([&, n = n, at = at, imag = imag] {
            kaArray a = KRT_MATRIX(imag ? COMPLEX : REAL, LOCAL), z = KRT_MATRIX(imag ? COMPLEX : REAL, LOCAL);
            fill<double>(&a, 1, n, ones);
            fill<double>(&z, 1, n, zeros);
            if (imag) {
                // An element counts as zero only if both parts are, so the imaginary part of a is
                // zero throughout and the real part decides.
                fill_imag(&a, std::vector<double>(static_cast<size_t>(n), 0.0));
                std::vector<double> zi(static_cast<size_t>(n), -0.0);
                if (at >= 0) zi[at] = 3.0;
                fill_imag(&z, zi);
            }
            kaArray r = KRT_MATRIX(LOGICAL, LOCAL);
            const bool has_zero = at >= 0, has_nonzero = at >= 0;
            krtAll(&r, &a);
            // For the empty row krtAll gives 1 and krtAny gives 0, the usual values for no
            // elements.
            EXPECT_EQ(elements<uint16_t>(&r)[0], has_zero ? 0 : 1) << n << " at " << at;
            krtAny(&r, &z);
            EXPECT_EQ(elements<uint16_t>(&r)[0], has_nonzero ? 1 : 0) << n << " at " << at;
            // A condition differs from krtAll on empty input: it is false. Otherwise it needs all
            // elements nonzero, so the row z passes it just when its one nonzero is its single
            // element.
            EXPECT_EQ(krtIfCondition(&a), n > 0 && !has_zero ? 1 : 0) << n << " at " << at;
            EXPECT_EQ(krtIfCondition(&z), n == 1 && at == 0 ? 1 : 0) << n << " at " << at;
        });
    }
}

TEST_P(Kernels, AnyAndAllOfColumns) {
    // 37 x 5: column c has its only zero (all) or nonzero (any) at row 7 c,
    // and the last column none.
    const int m = 37, n = 5;
    std::vector<double> ones(static_cast<size_t>(m * n), 4.0), zeros(static_cast<size_t>(m * n), 0.0);
    for (int c = 0; c < n - 1; ++c) {
        // The index is 44 c, that is 0, 44, 88 and 132, or rows 0, 7, 14 and 21 of their columns.
        // A kernel that ran on past a column's end, or carried a result into the next, would get
        // one of the five answers wrong.
        ones[static_cast<size_t>(7 * c + c * m)] = 0.0;
        zeros[static_cast<size_t>(7 * c + c * m)] = -1.0;
    }
    in_call([&] {
        kaArray a = KRT_MATRIX(REAL, LOCAL), z = KRT_MATRIX(REAL, LOCAL), r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&a, m, n, ones);
        fill<double>(&z, m, n, zeros);
        krtAll(&r, &a);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{0, 0, 0, 0, 1}));
        krtAny(&r, &z);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 1, 1, 1, 0}));
    });
}

// ---- Maximum and minimum ------------------------------------------------------------

// The rule written out: the first element, replaced by every later one
// that is strictly greater (maximum) or smaller (minimum).
double plain_extremum(const std::vector<double> &x, bool greatest) {
    // The vector must not be empty. A NaN in first place stays, because comparisons with it are
    // false, and for the same reason a later NaN never replaces anything: {1, NaN, 2} has the
    // maximum 2 and {NaN, 3} gives NaN. Zeros of either sign tie, so {-0.0, 0.0} gives -0.0 both
    // ways.
    double r = x[0];
    for (size_t i = 1; i < x.size(); ++i)
        if (greatest ? x[i] > r : x[i] < r) r = x[i];
    return r;
}

TEST_P(Kernels, MaximumAndMinimumKeepTheFirstOfEqualsAndPassOverNaN) {
    // (length, what the elements are); the first element NaN, ties of
    // signed zeros as the extremum, NaNs in every lane.
    enum Fill { Random, FirstNaN, ZerosOnTop, ZerosBelow, NaNsAround, Ties };
    const std::pair<int, Fill> cases[] = {{1, Random},     {2, FirstNaN},   {15, Random},     {16, Random},
                                          {17, ZerosOnTop}, {33, ZerosBelow}, {40, NaNsAround}, {1000, Random},
                                          {1001, FirstNaN}, {999, ZerosOnTop}, {1024, Ties},    {77, ZerosBelow}};
    uint64_t seed = 700;
    for (auto [n, kind] : cases) {
        std::vector<double> x = random_doubles(static_cast<size_t>(n), seed++);
        // A second generator with a seed of its own decides the NaNs and the signs of the zeros,
        // independently of the values.
        std::mt19937_64 rng(seed++);
        for (double &v : x) {
            // With the other elements at or below zero, the zeros written below become the
            // maximum. Which sign is right then depends on which zero comes first, something a
            // kernel working in lanes has to recover. ZerosBelow does the same for the minimum.
            if (kind == ZerosOnTop) v = -std::fabs(v);
            if (kind == ZerosBelow) v = std::fabs(v);
            if (kind == Ties) v = std::trunc(v);  // many equal values
            if (kind == NaNsAround && rng() % 3 == 0) v = kNaN;
        }
        if (kind == ZerosOnTop || kind == ZerosBelow)
            for (size_t i = 5; i < x.size(); i += 7) x[i] = rng() % 2 ? 0.0 : -0.0;
        // Comes last so that no earlier step overwrites the leading NaN.
        if (kind == FirstNaN) x[0] = kNaN;
        in_call([&, n = n, kind = kind] {
            kaArray s = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&s, 1, n, x);
            krtMax(&d, &s);
            EXPECT_TRUE(same_double(elements<double>(&d)[0], plain_extremum(x, true))) << n << " kind " << kind;
            // The returned scalar is held to the exact bits, NaN included, while the record form
            // above may give a different NaN.
            EXPECT_EQ(bits(krtRealVectorMax(&s)), bits(plain_extremum(x, true))) << n << " kind " << kind;
            krtMin(&d, &s);
            EXPECT_TRUE(same_double(elements<double>(&d)[0], plain_extremum(x, false))) << n << " kind " << kind;
            EXPECT_EQ(bits(krtRealVectorMin(&s)), bits(plain_extremum(x, false))) << n << " kind " << kind;
        });
    }
}

TEST_P(Kernels, ColumnExtremaOfLongColumns) {
    // 40 x 6: the columns' own extrema, zeros of both signs on top in some.
    const int m = 40, n = 6;
    std::vector<double> x = random_doubles(static_cast<size_t>(m * n), 750);
    for (int i = 0; i < m; ++i) {
        // Column 0 is made nonpositive and column 5 nonnegative, so the zeros planted below are
        // the maximum of the one and the minimum of the other.
        x[static_cast<size_t>(i)] = -std::fabs(x[static_cast<size_t>(i)]);
        x[static_cast<size_t>(i + 5 * m)] = std::fabs(x[static_cast<size_t>(i + 5 * m)]);
    }
    // In column 0 the negative zero at row 3 comes before the positive one at row 20, so the
    // maximum must be -0.0. In column 5 the positive zero at row 9 precedes the negative one at
    // row 30, so the minimum must be 0.0.
    x[3] = -0.0;
    x[20] = 0.0;
    x[5 * m + 9] = 0.0;
    x[5 * m + 30] = -0.0;
    in_call([&] {
        kaArray s = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&s, m, n, x);
        for (bool greatest : {true, false}) {
            greatest ? krtMax(&d, &s) : krtMin(&d, &s);
            const std::vector<double> got = elements<double>(&d);
            ASSERT_EQ(got.size(), static_cast<size_t>(n));
            for (int c = 0; c < n; ++c) {
                // Column c is the m elements from c * m on, so column 5 covers positions 200 to
                // 239. Comparing with the reference by column also shows an extremum taken across
                // a column's border.
                const std::vector<double> column(x.begin() + c * m, x.begin() + (c + 1) * m);
                EXPECT_EQ(bits(got[c]), bits(plain_extremum(column, greatest))) << "column " << c;
            }
        }
    });
}

// ---- Deletion ------------------------------------------------------------------------

// The survivors of x after deleting the positions (from 1) named by subs,
// truncated as numeric subscripts are.
std::vector<double> plain_zap(const std::vector<double> &x, const std::vector<double> &subs) {
    std::vector<bool> gone(x.size(), false);
    // Subscripts must lie between 1 and the length: 2.75 marks index 1, but anything below 1 would
    // wrap around in size_t. Marking positions first makes the order of the subscripts and
    // repeated ones irrelevant.
    for (double s : subs) gone[static_cast<size_t>(std::trunc(s)) - 1] = true;
    std::vector<double> kept;
    for (size_t i = 0; i < x.size(); ++i)
        if (!gone[i]) kept.push_back(x[i]);
    return kept;
}

TEST_P(Kernels, DeletionKeepsThePlainSurvivors) {
    // (row length, subscript pattern, source type, destination type).
    enum Pattern { EveryOther, Random, Descending, RunsOf40, LastOnly };
    const std::tuple<int, Pattern, int, int> cases[] = {
        {31, EveryOther, REAL, REAL},       {32, EveryOther, REAL, REAL},      {33, Random, REAL, REAL},
        {64, Descending, REAL, REAL},       {100, RunsOf40, REAL, REAL},       {1025, EveryOther, REAL, REAL},
        {1025, Random, COMPLEX, COMPLEX},   {5000, RunsOf40, REAL, REAL},      {5000, Random, REAL, INT32},
        {5003, EveryOther, INT32, REAL},    {777, LastOnly, REAL, REAL},       {4096, Descending, REAL, COMPLEX},
    };
    // Two seeds are used per case, one for the choice of subscripts and one for the values.
    uint64_t seed = 500;
    for (auto [n, pattern, stype, dtype] : cases) {
        std::mt19937_64 rng(seed++);
        std::vector<double> x = random_doubles(static_cast<size_t>(n), seed++, 0.1);
        if (stype == INT32)
            for (double &v : x) v = std::trunc(v) + 0.0;  // as ints hold them: no -0
        std::vector<double> subs;
        for (int p = 1; p <= n; ++p) {
            // RunsOf40 removes 40 to 79, 120 to 159 and so on, which leaves long runs of survivors
            // to move. Descending spares 1, 6, 11 and so on, so the survivors stand alone.
            const bool take = pattern == EveryOther   ? p % 2 == 0
                              : pattern == Random     ? rng() % 3 == 0
                              : pattern == Descending ? p % 5 != 1
                              : pattern == RunsOf40   ? (p / 40) % 2 == 1
                                                      : p == n;
            // Position 5 is written as 5.5, which must still delete element 5; rounding would hit
            // element 6.
            if (take) subs.push_back(p + (p % 3) * 0.25);  // fractions truncate
        }
        if (pattern == Descending) std::reverse(subs.begin(), subs.end());
        // The repeated subscript comes at the end, away from its first use. It must not make the
        // result shorter by another element.
        if (pattern == Random && !subs.empty()) subs.push_back(subs.front());  // a repetition
        const std::vector<double> want = plain_zap(x, subs);
        std::vector<double> im(x.size());
        // Each imaginary part encodes its own position, so a survivor paired with the wrong one
        // shows. The first is -0.0, which checks that the sign moves along as well.
        for (size_t i = 0; i < im.size(); ++i) im[i] = -static_cast<double>(i);
        const std::vector<double> want_im = plain_zap(im, subs);
        in_call([&, stype = stype, dtype = dtype, n = n, pattern = pattern] {
            kaArray s = KRT_MATRIX(stype, LOCAL), z = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(dtype, LOCAL);
            s = krt_test::record(stype, 1, n, x);
            if (stype == COMPLEX) fill_imag(&s, im);
            fill<double>(&z, 1, static_cast<int>(subs.size()), subs);
            krtZapElements(&d, &s, &z);
            const std::vector<double> got = krt_test::values(&d);
            ASSERT_EQ(got.size(), want.size()) << n << " pattern " << pattern;
            for (size_t i = 0; i < got.size(); ++i) {
                // For an INT32 destination the expected value is to_int32 of the survivor itself,
                // without the floor(x + 0.5) step of the copy test.
                const double expect = dtype == INT32 ? krt::to_int32(want[i]) : want[i];
                ASSERT_EQ(bits(got[i]), bits(expect)) << n << " pattern " << pattern << " at " << i;
            }
            if (dtype == COMPLEX) {
                // The source's imaginary parts, or zeros for a real source.
                const std::vector<double> gi = imag_elements(&d);
                ASSERT_EQ(gi.size(), want.size());
                for (size_t i = 0; i < gi.size(); ++i)
                    ASSERT_EQ(bits(gi[i]), bits(stype == COMPLEX ? want_im[i] : 0.0)) << i;
            }
        });
    }
}

TEST_P(Kernels, DeletionRaisesTheBoundsErrorOfTheFirstBadSubscript) {
    // Bad subscripts among good ones, where the four-at-a-time check meets
    // them in different lanes; the error names the first, truncated.
    const std::pair<std::vector<double>, int> cases[] = {
        {{2, 4, 6, 8, 0.5, 10}, 0},       {{2, 4, 6, 8, 10, 12, 14, 41}, 41}, {{2, 4, 6, kNaN, 50}, 2147483647},
        {{-3.5, 2, 4, 6}, -3},            {{2, 40.99, 41, 3}, 41},            {{1e10}, 2147483647},
    };
    // 40.99 truncates to 40 and is still good in a row of 40, so the error names the 41 after it.
    // 0.5 truncates to 0 and -3.5 to -3. NaN and 1e10 are both reported as 2147483647, and the NaN
    // is named rather than the 50 behind it because it comes first.
    for (const auto &[subs, first_bad] : cases) {
        // The three calls are wrapped in one lambda so that EXPECT_RAISES can take them as a
        // single expression. The source values do not matter here, just the length of 40.
        const auto zap = [&, subs = subs] {
            kaArray s = KRT_MATRIX(REAL, LOCAL), z = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&s, 1, 40, random_doubles(40, 9));
            fill<double>(&z, 1, static_cast<int>(subs.size()), subs);
            krtZapElements(&d, &s, &z);
        };
        EXPECT_RAISES(zap(),
            "Runtime Error: Array bounds exceeded: \n    Reference to element (" + std::to_string(first_bad) +
                ") in array of size 1x40" + kHint);
    }
}

// ---- Stacking columns -----------------------------------------------------------------

TEST_P(Kernels, StackingColumnsEqualsThePlainInterleave) {
    // (rows of a, rows of b, columns, type of a, type of b, imaginary part of a).
    const std::tuple<int, int, int, int, int, bool> cases[] = {
        {1, 1, 0, REAL, REAL, false},  {1, 1, 1, REAL, REAL, false},   {1, 1, 7, REAL, REAL, false},
        {1, 1, 1001, REAL, REAL, true}, {1, 1, 9, INT32, INT32, false}, {1, 2, 13, REAL, REAL, false},
        {3, 20, 5, REAL, REAL, true},  {17, 1, 6, INT32, INT32, false}, {2, 3, 4, INT32, REAL, false},
        {1, 1, 33, CHAR, CHAR, false},
    };
    uint64_t seed = 600;
    for (auto [ma, mb, n, ta, tb, imag] : cases) {
        std::vector<double> xa = random_doubles(static_cast<size_t>(ma) * n, seed++);
        std::vector<double> xb = random_doubles(static_cast<size_t>(mb) * n, seed++);
        // Whole numbers below 1000 for the integer and character kinds.
        for (double &v : xa) v = ta == REAL ? v : std::fmod(std::trunc(std::fabs(v) * 100), 1000.0);
        for (double &v : xb) v = tb == REAL ? v : std::fmod(std::trunc(std::fabs(v) * 100), 1000.0);
        // A REAL operand on either side makes the result REAL, or COMPLEX if a has an imaginary
        // part. Otherwise both operands have the same type and the result keeps it.
        const int tr = ta == REAL || tb == REAL ? (imag ? COMPLEX : REAL) : ta;
        in_call([&, imag = imag, ta = ta, ma = ma, n = n, tb = tb, mb = mb] {
            kaArray a = krt_test::record(imag ? COMPLEX : ta, ma, n, xa), b = krt_test::record(tb, mb, n, xb);
            std::vector<double> ia(xa.size());
            // None of these is zero, so they cannot be mistaken for the zeros that fill the rows
            // taken from b.
            for (size_t i = 0; i < ia.size(); ++i) ia[i] = 0.5 + static_cast<double>(i);
            if (imag) fill_imag(&a, ia);
            kaArray d = KRT_MATRIX(tr, LOCAL);
            krtCatenateRows(&d, &a, &b);
            // With no columns the call merely has to go through without an error; the shape of the
            // result is not checked.
            if (n == 0) return;
            ASSERT_EQ(kaGetM(&d), ma + mb);
            ASSERT_EQ(kaGetN(&d), n);
            const std::vector<double> got = krt_test::values(&d);
            const std::vector<double> gi = imag ? imag_elements(&d) : std::vector<double>();
            // Runs through the result in storage order: ma elements of a, then mb of b, for each
            // column. With 3 and 20 rows, column 1 starts at 23. Both inner loops advance it in
            // their headers.
            size_t at = 0;
            for (int k = 0; k < n; ++k) {
                for (int i = 0; i < ma; ++i, ++at) {
                    ASSERT_EQ(bits(got[at]), bits(xa[static_cast<size_t>(i + k * ma)])) << "column " << k;
                    if (imag) {
                        ASSERT_EQ(gi[at], ia[static_cast<size_t>(i + k * ma)]);
                    }
                }
                for (int i = 0; i < mb; ++i, ++at) {
                    ASSERT_EQ(bits(got[at]), bits(xb[static_cast<size_t>(i + k * mb)])) << "column " << k;
                    if (imag) {
                        // b has no imaginary part, so its rows must be filled with positive zeros;
                        // the comparison by bits would reject -0.0.
                        ASSERT_EQ(bits(gi[at]), bits(0.0));
                    }
                }
            }
        });
    }
}

// ---- The level itself ---------------------------------------------------------------

TEST(KernelLevel, IsCappedByWhatTheMachineHas) {
    // The level is shared state that set_kernel_level changes and returns. Requests above the
    // range, like 99, and the negative -1 both end at the detected level. The order matters: the
    // last request puts the detected level back after the portable one, so this test does not
    // leave later ones on the portable kernels.
    const int detected = krt::detected_kernel_level();
    EXPECT_EQ(krt::set_kernel_level(krt::kPortable), krt::kPortable);
    EXPECT_EQ(krt::kernel_level(), krt::kPortable);
    EXPECT_EQ(krt::set_kernel_level(99), detected);
    EXPECT_EQ(krt::set_kernel_level(-1), detected);
    EXPECT_EQ(krt::kernel_level(), detected);
}

}  // namespace
