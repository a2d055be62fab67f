// The host's operators and constants, called as compiled code calls them:
// through khCallKORVAN, behind the call boundary.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace {

using Cx = std::complex<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

class Operators : public host_test::HostTest {};

// A matrix by value, column-major; an empty im makes it real.
struct M {
    int m = 0, n = 0;
    std::vector<double> re;
    std::vector<double> im{};
};

kaArray *host(const M &v) { return khost::make_real(v.m, v.n, v.re, v.im.empty() ? nullptr : &v.im); }

// What a call gave: how it ended, what it printed, and its result (whose
// host array is destroyed inside the call).
struct Answer {
    khost::Outcome outcome;
    std::string console;
    bool has_result = false;
    M value;
    bool has_imag = false;
};

// Calls `name` with the arguments, which are destroyed afterwards.
Answer call(const char *name, std::vector<kaArray *> args, int nlhs = 1) {
    Answer a;
    khost::ConsoleCapture console;
    a.outcome = khost::run_call([&] {
        kaArray *results[2] = {nullptr, nullptr};
        khCallKORVAN(nlhs, results, static_cast<int>(args.size()), args.data(), name);
        kaArray *r = results[0];
        if (r == nullptr) return;
        a.has_result = true;
        a.value = {kaGetM(r), kaGetN(r), khost::real_values(r), khost::imag_values(r)};
        a.has_imag = kaGetPi(r) != nullptr;
        kaDestroyArray(r);
    });
    a.console = console.text();
    for (kaArray *x : args) kaDestroyArray(x);
    return a;
}

Answer call(const char *name, const M &a, const M &b) { return call(name, {host(a), host(b)}); }

// Equal element by element, NaN matching NaN.
testing::AssertionResult same(const std::vector<double> &got, const std::vector<double> &want) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " elements, " << want.size() << " wanted";
    for (std::size_t k = 0; k < got.size(); ++k)
        if (!(got[k] == want[k] || (std::isnan(got[k]) && std::isnan(want[k]))))
            return testing::AssertionFailure() << "element " << k << " is " << got[k] << ", " << want[k] << " wanted";
    return testing::AssertionSuccess();
}

testing::AssertionResult near(const std::vector<double> &got, const std::vector<double> &want, double tol) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " elements, " << want.size() << " wanted";
    for (std::size_t k = 0; k < got.size(); ++k)
        if (!(std::fabs(got[k] - want[k]) <= tol))
            return testing::AssertionFailure() << "element " << k << " is " << got[k] << ", " << want[k] << " wanted";
    return testing::AssertionSuccess();
}

// The answer is a successful call with exactly the value `want` (real when
// want.im is empty) and nothing on the console.
testing::AssertionResult gives(const Answer &a, const M &want) {
    if (!a.outcome.ok) return testing::AssertionFailure() << "error: " << a.outcome.error;
    if (!a.has_result) return testing::AssertionFailure() << "no result";
    if (!a.console.empty()) return testing::AssertionFailure() << "console: " << a.console;
    if (a.value.m != want.m || a.value.n != want.n)
        return testing::AssertionFailure() << a.value.m << " x " << a.value.n << ", " << want.m << " x " << want.n
                                           << " wanted";
    if (a.has_imag != !want.im.empty())
        return testing::AssertionFailure() << (a.has_imag ? "an imaginary part" : "no imaginary part");
    if (auto r = same(a.value.re, want.re); !r) return r << " (real part)";
    if (auto r = same(a.value.im, want.im); !r) return r << " (imaginary part)";
    return testing::AssertionSuccess();
}

TEST_F(Operators, RealmaxAndRealminAreTheDoubleLimits) {
    EXPECT_TRUE(gives(call("realmax", {}), {1, 1, {DBL_MAX}}));
    EXPECT_TRUE(gives(call("realmin", {}), {1, 1, {DBL_MIN}}));
    EXPECT_EQ(DBL_MIN, std::ldexp(1.0, -1022)) << "the smallest normalised double";
    // With no result wanted the value still comes back in slot 0.
    EXPECT_TRUE(gives(call("realmax", {}, 0), {1, 1, {DBL_MAX}}));
}

TEST_F(Operators, ElementwiseOperatorsExpandScalars) {
    const struct {
        const char *op;
        M a, b, want;
    } cases[] = {
        // ./ with either operand 1 x 1, and IEEE division by zero
        {"./", {1, 4, {1, 2, 3, 4}}, {1, 1, {2}}, {1, 4, {0.5, 1, 1.5, 2}}},
        {"./", {1, 1, {1}}, {1, 3, {4, -0.0, 0}}, {1, 3, {0.25, -kInf, kInf}}},
        {"./", {2, 2, {1, -1, 0, 6}}, {2, 2, {0, 0, 0, 3}}, {2, 2, {kInf, -kInf, kNaN, 2}}},
        {"./", {0, 3, {}}, {1, 1, {2}}, {0, 3, {}}},
        // .\ is ./ with the operands exchanged
        {".\\", {1, 1, {2}}, {1, 2, {1, 2}}, {1, 2, {0.5, 1}}},
        {".\\", {1, 2, {2, 4}}, {1, 2, {1, 1}}, {1, 2, {0.5, 0.25}}},
        // .^ in real arithmetic, negative whole exponents included
        {".^", {1, 3, {1, 2, 3}}, {1, 1, {2}}, {1, 3, {1, 4, 9}}},
        {".^", {1, 1, {2}}, {1, 4, {0, -1, 10, 0.5}}, {1, 4, {1, 0.5, 1024, std::sqrt(2.0)}}},
        {".^", {1, 3, {-8, -2, 0}}, {1, 3, {3, -2, -1}}, {1, 3, {-512, 0.25, kInf}}},
        {".^", {1, 2, {kNaN, -2}}, {1, 2, {0, kNaN}}, {1, 2, {1, kNaN}}},
        // complex operands; a result whose imaginary part is all zero is real
        {"./", {1, 2, {1, 2}, {2, 4}}, {1, 2, {1, 2}, {1, 0}}, {1, 2, {1.5, 1}, {0.5, 2}}},
        {"./", {1, 2, {2, 6}, {4, 0}}, {1, 1, {2}}, {1, 2, {1, 3}, {2, 0}}},
        {"./", {1, 1, {1}, {1}}, {1, 1, {1}, {1}}, {1, 1, {1}}},
        {".\\", {1, 1, {0}, {2}}, {1, 1, {4}}, {1, 1, {0}, {-2}}},
        {".^", {1, 1, {1}, {2}}, {1, 1, {2}}, {1, 1, {-3}, {4}}},
        {".^", {1, 1, {0}, {1}}, {1, 5, {0, 1, 2, 3, 4}}, {1, 5, {1, 0, -1, 0, 1}, {0, 1, 0, -1, 0}}},
        {".^", {1, 1, {0}, {1}}, {1, 1, {2}}, {1, 1, {-1}}},
        {".^", {1, 1, {1}, {1}}, {1, 1, {-1}}, {1, 1, {0.5}, {-0.5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " case " + std::to_string(&c - cases));
        EXPECT_TRUE(gives(call(c.op, c.a, c.b), c.want));
    }
}

TEST_F(Operators, CharactersAreTheirCodes) {
    EXPECT_TRUE(gives(call("./", {khost::make_char("ab"), khost::make_scalar(2)}), {1, 2, {48.5, 49}}));
    EXPECT_TRUE(gives(call("*", {khost::make_char("a"), khost::make_char("bc")}), {1, 2, {97.0 * 98, 97.0 * 99}}));
}

// A negative base with an exponent that is not whole has the principal
// value, which is complex; real bases otherwise stay real.
TEST_F(Operators, NegativeBasesWithFractionalExponentsGiveThePrincipalValue) {
    const Answer cube_root = call(".^", {1, 1, {-8}}, {1, 1, {1.0 / 3}});
    ASSERT_TRUE(cube_root.outcome.ok);
    ASSERT_TRUE(cube_root.has_imag);
    EXPECT_TRUE(near(cube_root.value.re, {1}, 1e-15));
    EXPECT_TRUE(near(cube_root.value.im, {std::sqrt(3.0)}, 1e-15));

    const Answer roots = call(".^", {1, 2, {-4, 4}}, {1, 1, {0.5}});
    ASSERT_TRUE(roots.outcome.ok);
    ASSERT_TRUE(roots.has_imag);
    EXPECT_TRUE(near(roots.value.re, {0, 2}, 1e-15));
    EXPECT_TRUE(same(roots.value.im, {2, 0}));
}

TEST_F(Operators, MatrixProductShapesAndValues) {
    const struct {
        M a, b, want;
    } cases[] = {
        {{2, 2, {1, 3, 2, 4}}, {2, 1, {5, 6}}, {2, 1, {17, 39}}},
        {{2, 3, {1, 4, 2, 5, 3, 6}}, {3, 2, {7, 9, 11, 8, 10, 12}}, {2, 2, {58, 139, 64, 154}}},
        {{1, 3, {1, 2, 3}}, {3, 1, {4, 5, 6}}, {1, 1, {32}}},
        {{3, 1, {1, 2, 3}}, {1, 2, {4, 5}}, {3, 2, {4, 8, 12, 5, 10, 15}}},
        // a 1 x 1 factor scales, on either side
        {{1, 1, {2}}, {2, 2, {1, 2, 3, kInf}}, {2, 2, {2, 4, 6, kInf}}},
        {{1, 2, {1, 2}}, {1, 1, {-3}}, {1, 2, {-3, -6}}},
        {{1, 1, {0}, {1}}, {1, 2, {1, 2}, {1, 0}}, {1, 2, {-1, 0}, {1, 2}}},
        // empty operands: no elements, or a sum of no terms
        {{2, 0, {}}, {0, 3, {}}, {2, 3, {0, 0, 0, 0, 0, 0}}},
        {{0, 2, {}}, {2, 3, {1, 2, 3, 4, 5, 6}}, {0, 3, {}}},
        // complex: both factors, and each alone
        {{1, 2, {1, 0}, {0, 1}}, {2, 1, {0, 1}, {1, 0}}, {1, 1, {0}, {2}}},
        {{2, 2, {1, 0, 0, 1}, {1, 0, 0, -1}}, {2, 1, {1, 2}}, {2, 1, {1, 2}, {1, -2}}},
        {{1, 2, {1, 2}}, {2, 2, {1, 0, 0, 1}, {0, 3, 0, 0}}, {1, 2, {1, 2}, {6, 0}}},
        {{1, 2, {1, 1}, {1, -1}}, {2, 1, {1, 1}, {-1, 1}}, {1, 1, {4}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        EXPECT_TRUE(gives(call("*", c.a, c.b), c.want));
    }
}

// A random system with a dominant diagonal: its solution agrees with the
// known one, and its residual is small.
TEST_F(Operators, LeftDivisionSolvesALargeSystem) {
    constexpr int n = 200;
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> a(n * n), x_true(n), b(n, 0.0);
    for (double &v : a) v = uniform(rng);
    for (int i = 0; i < n; ++i) a[i + i * n] += n;
    for (double &v : x_true) v = uniform(rng);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) b[i] += a[i + j * n] * x_true[j];

    const Answer x = call("\\", {n, n, a}, {n, 1, b});
    ASSERT_TRUE(x.outcome.ok) << x.outcome.error;
    EXPECT_EQ(x.console, "");
    ASSERT_EQ(x.value.m, n);
    ASSERT_EQ(x.value.n, 1);
    double residual = 0, a_norm = 0, x_norm = 0, error = 0, true_norm = 0;
    for (int i = 0; i < n; ++i) {
        double r = -b[i], row = 0;
        for (int j = 0; j < n; ++j) {
            r += a[i + j * n] * x.value.re[j];
            row += std::fabs(a[i + j * n]);
        }
        residual = std::max(residual, std::fabs(r));
        a_norm = std::max(a_norm, row);
        x_norm = std::max(x_norm, std::fabs(x.value.re[i]));
        error = std::max(error, std::fabs(x.value.re[i] - x_true[i]));
        true_norm = std::max(true_norm, std::fabs(x_true[i]));
    }
    EXPECT_LT(residual / (a_norm * x_norm), 1e-10);
    EXPECT_LT(error / true_norm, 1e-10);
}

TEST_F(Operators, LeftDivisionOfNonSquareMatricesIsLeastSquares) {
    const struct {
        M a, b, want;
    } cases[] = {
        // two measurements of one unknown: their mean
        {{2, 1, {1, 1}}, {2, 1, {1, 3}}, {1, 1, {2}}},
        // a consistent overdetermined system: its exact solution
        {{3, 2, {1, 0, 1, 0, 1, 1}}, {3, 2, {2, -1, 1, 4, 6, 10}}, {2, 2, {2, -1, 4, 6}}},
        // underdetermined: the solution of least norm
        {{1, 2, {1, 1}}, {1, 1, {2}}, {2, 1, {1, 1}}},
        // a real matrix with a complex right-hand side
        {{2, 1, {1, 1}}, {2, 1, {1, 3}, {2, 4}}, {1, 1, {2}, {3}}},
        // a complex matrix: (1+i) x = 2+2i and 2x = 4, both met by x = 2
        {{2, 1, {1, 2}, {1, 0}}, {2, 1, {2, 4}, {2, 0}}, {1, 1, {2}, {0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        const Answer x = call("\\", c.a, c.b);
        ASSERT_TRUE(x.outcome.ok) << x.outcome.error;
        EXPECT_EQ(x.console, "");
        EXPECT_EQ(x.value.m, c.want.m);
        EXPECT_EQ(x.value.n, c.want.n);
        EXPECT_TRUE(near(x.value.re, c.want.re, 1e-14));
        // An imaginary part that came out zero may be dropped.
        const std::vector<double> zeros(c.want.re.size(), 0.0);
        EXPECT_TRUE(near(x.has_imag ? x.value.im : zeros, c.want.im.empty() ? zeros : c.want.im, 1e-14));
    }

    // A matrix of rank 1: the least-norm solution and a warning with the rank.
    const Answer x = call("\\", {3, 2, {1, 1, 1, 1, 1, 1}}, {3, 1, {1, 1, 1}});
    ASSERT_TRUE(x.outcome.ok) << x.outcome.error;
    EXPECT_TRUE(near(x.value.re, {0.5, 0.5}, 1e-14));
    EXPECT_EQ(x.console.rfind("Warning: Rank deficient, rank = 1, tol = ", 0), 0u) << x.console;
}

// The least-squares solution of a x = b for an m x n a of full rank and an
// m x p b, from the normal equations in long double, apart from LAPACK:
// (a^H a) x = a^H b when a has more rows than columns, x = a^H y with
// (a a^H) y = b when it has fewer.  Gaussian elimination with partial
// pivoting solves the k x k system, k = min(m, n).
std::vector<Cx> normal_equations(int m, int n, int p, const std::vector<Cx> &a, const std::vector<Cx> &b) {
    using Lx = std::complex<long double>;
    const bool tall = m > n;
    const int k = tall ? n : m;
    const auto at = [&](int i, int j) { return Lx(a[i + static_cast<std::size_t>(j) * m]); };
    // g = a^H a or a a^H (k x k), r = a^H b or b (k x p), row-major.
    std::vector<Lx> g(static_cast<std::size_t>(k) * k), r(static_cast<std::size_t>(k) * p);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            Lx s = 0;
            if (tall)
                for (int l = 0; l < m; ++l) s += std::conj(at(l, i)) * at(l, j);
            else
                for (int l = 0; l < n; ++l) s += at(i, l) * std::conj(at(j, l));
            g[i * k + j] = s;
        }
    for (int i = 0; i < k; ++i)
        for (int c = 0; c < p; ++c) {
            Lx s = 0;
            if (tall)
                for (int l = 0; l < m; ++l) s += std::conj(at(l, i)) * Lx(b[l + static_cast<std::size_t>(c) * m]);
            else
                s = b[i + static_cast<std::size_t>(c) * m];
            r[i * p + c] = s;
        }
    for (int j = 0; j < k; ++j) {
        int pivot = j;
        for (int i = j + 1; i < k; ++i)
            if (std::abs(g[i * k + j]) > std::abs(g[pivot * k + j])) pivot = i;
        for (int l = 0; l < k; ++l) std::swap(g[j * k + l], g[pivot * k + l]);
        for (int c = 0; c < p; ++c) std::swap(r[j * p + c], r[pivot * p + c]);
        for (int i = j + 1; i < k; ++i) {
            const Lx f = g[i * k + j] / g[j * k + j];
            for (int l = j; l < k; ++l) g[i * k + l] -= f * g[j * k + l];
            for (int c = 0; c < p; ++c) r[i * p + c] -= f * r[j * p + c];
        }
    }
    for (int j = k - 1; j >= 0; --j)
        for (int c = 0; c < p; ++c) {
            Lx s = r[j * p + c];
            for (int l = j + 1; l < k; ++l) s -= g[j * k + l] * r[l * p + c];
            r[j * p + c] = s / g[j * k + j];
        }
    std::vector<Cx> x(static_cast<std::size_t>(n) * p);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < p; ++c) {
            Lx s = 0;
            if (tall)
                s = r[i * p + c];
            else
                for (int l = 0; l < m; ++l) s += std::conj(at(l, i)) * r[l * p + c];
            x[i + static_cast<std::size_t>(c) * n] = Cx(static_cast<double>(s.real()), static_cast<double>(s.imag()));
        }
    return x;
}

std::vector<Cx> elements(const M &v) {
    std::vector<Cx> z(v.re.size());
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = {v.re[k], v.im.empty() ? 0.0 : v.im[k]};
    return z;
}

// The conjugate transpose, of a matrix of values or of a column-major
// m x n vector of elements.
M ctranspose(const M &v) {
    M t{v.n, v.m, std::vector<double>(v.re.size()), std::vector<double>(v.im.size())};
    for (int i = 0; i < v.m; ++i)
        for (int j = 0; j < v.n; ++j) {
            t.re[j + i * v.n] = v.re[i + j * v.m];
            if (!v.im.empty()) t.im[j + i * v.n] = -v.im[i + j * v.m];
        }
    return t;
}
std::vector<Cx> ctranspose(int m, int n, const std::vector<Cx> &z) {
    std::vector<Cx> t(z.size());
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) t[j + static_cast<std::size_t>(i) * n] = std::conj(z[i + static_cast<std::size_t>(j) * m]);
    return t;
}

// The answer is a successful call, silent, with an m x n value within tol of
// `want` relative to want's largest element, and an imaginary part exactly
// when `complex`.
testing::AssertionResult solves(const Answer &x, int m, int n, const std::vector<Cx> &want, bool complex) {
    if (!x.outcome.ok) return testing::AssertionFailure() << "error: " << x.outcome.error;
    if (!x.console.empty()) return testing::AssertionFailure() << "console: " << x.console;
    if (x.value.m != m || x.value.n != n)
        return testing::AssertionFailure() << x.value.m << " x " << x.value.n << ", " << m << " x " << n << " wanted";
    if (x.has_imag != complex) return testing::AssertionFailure() << (x.has_imag ? "an imaginary part" : "no imaginary part");
    double scale = 1.0;
    for (const Cx &z : want) scale = std::max(scale, std::abs(z));
    const std::vector<Cx> got = elements(x.value);
    for (std::size_t k = 0; k < want.size(); ++k)
        if (!(std::abs(got[k] - want[k]) <= 1e-11 * scale))
            return testing::AssertionFailure() << "element " << k << " is " << got[k] << ", " << want[k] << " wanted";
    return testing::AssertionSuccess();
}

// Non-square systems of every kind of operand, each solved on both sides,
// against the normal equations.  The complex shapes with both counts 3 or
// more are those where the system's complex least-squares routine reads
// past its matrix unless the host gives it room (docs/reliability.md); the
// memcheck test host.memcheck_least_squares runs this suite under valgrind.
TEST_F(Operators, LeastSquaresOfNonSquareSystemsMatchTheNormalEquations) {
    std::mt19937 rng(31337);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    auto random = [&](int m, int n, bool complex) {
        M v{m, n, std::vector<double>(static_cast<std::size_t>(m) * n)};
        for (double &x : v.re) x = uniform(rng);
        if (complex) {
            v.im.resize(v.re.size());
            for (double &x : v.im) x = uniform(rng);
        }
        return v;
    };
    const struct {
        int m, n, p;
        bool a_complex, b_complex;
    } cases[] = {
        {4, 3, 1, true, true},    {3, 4, 1, true, true},   {5, 3, 2, true, true},   {3, 5, 2, true, true},
        {6, 4, 1, true, false},   {4, 6, 3, true, false},  {10, 4, 3, true, true},  {4, 10, 2, true, true},
        {7, 3, 4, true, true},    {3, 7, 1, true, true},   {40, 13, 2, true, true}, {13, 40, 2, true, true},
        {66, 35, 1, true, true},  {35, 66, 1, true, true},
        // real matrices, with real and complex right-hand sides
        {4, 3, 1, false, false},  {3, 4, 2, false, false}, {10, 4, 3, false, true}, {4, 10, 2, false, true},
        {40, 13, 2, false, false}, {13, 40, 1, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n) + (c.a_complex ? " complex" : " real") +
                     ", " + std::to_string(c.p) + (c.b_complex ? " complex" : " real") + " right-hand sides");
        const bool complex = c.a_complex || c.b_complex;
        const M a = random(c.m, c.n, c.a_complex);
        // a \ b: n x p
        const M b = random(c.m, c.p, c.b_complex);
        EXPECT_TRUE(solves(call("\\", a, b), c.n, c.p, normal_equations(c.m, c.n, c.p, elements(a), elements(b)),
                           complex))
            << "left division";
        // d / a = (a' \ d')': p x m, from the n x m system a'
        const M d = random(c.p, c.n, c.b_complex);
        const std::vector<Cx> want = ctranspose(
            c.m, c.p, normal_equations(c.n, c.m, c.p, elements(ctranspose(a)), elements(ctranspose(d))));
        EXPECT_TRUE(solves(call("/", d, a), c.p, c.m, want, complex)) << "right division";
    }
}

// A complex matrix of rank 1, a = u w^H: the solution of least norm is
// w (u^H b) / (|u|^2 |w|^2) (and d / a is (d w) u^H / (|u|^2 |w|^2)), with a
// warning that gives the rank and the tolerance, max(m, n) eps |u| |w|.
TEST_F(Operators, LeastSquaresOfARankDeficientComplexMatrixIsTheSolutionOfLeastNorm) {
    const struct {
        std::vector<Cx> u, w;
    } cases[] = {
        {{{1, 0}, {0, 1}, {1, 1}, {2, 0}}, {{1, 0}, {0, -1}, {2, 0}}},
        {{{1, 0}, {0, 2}, {-1, 1}}, {{2, 0}, {1, 1}, {0, -1}, {1, 0}, {0, 1}}},
    };
    for (const auto &c : cases) {
        const int m = static_cast<int>(c.u.size()), n = static_cast<int>(c.w.size());
        SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n));
        M a{m, n, std::vector<double>(static_cast<std::size_t>(m) * n), std::vector<double>(static_cast<std::size_t>(m) * n)};
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                const Cx z = c.u[i] * std::conj(c.w[j]);
                a.re[i + j * m] = z.real();
                a.im[i + j * m] = z.imag();
            }
        double uu = 0, ww = 0;
        for (const Cx &z : c.u) uu += std::norm(z);
        for (const Cx &z : c.w) ww += std::norm(z);
        const M b{m, 1, std::vector<double>(m, 1.0), std::vector<double>(m, 0.0)};  // b = 1
        Cx uhb = 0;
        for (const Cx &z : c.u) uhb += std::conj(z);
        std::vector<Cx> left(n);
        for (int j = 0; j < n; ++j) left[j] = c.w[j] * uhb / (uu * ww);
        const M d{1, n, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0)};  // d = 1
        Cx dw = 0;
        for (const Cx &z : c.w) dw += z;
        std::vector<Cx> right(m);
        for (int i = 0; i < m; ++i) right[i] = dw * std::conj(c.u[i]) / (uu * ww);

        const std::string prefix = "Warning: Rank deficient, rank = 1, tol = ";
        const double tol = std::max(m, n) * DBL_EPSILON * std::sqrt(uu * ww);
        const struct {
            const char *op;
            Answer x;
            int rows, cols;
            const std::vector<Cx> &want;
        } sides[] = {{"\\", call("\\", a, b), n, 1, left}, {"/", call("/", d, a), 1, m, right}};
        for (const auto &s : sides) {
            SCOPED_TRACE(s.op);
            ASSERT_TRUE(s.x.outcome.ok) << s.x.outcome.error;
            ASSERT_EQ(s.x.console.rfind(prefix, 0), 0u) << s.x.console;
            double printed = 0;
            char rest[8] = {};
            ASSERT_EQ(std::sscanf(s.x.console.c_str() + prefix.size(), "%le%7c", &printed, rest), 2) << s.x.console;
            EXPECT_STREQ(rest, ".\n");
            EXPECT_NEAR(printed, tol, 1e-5 * tol);
            Answer quiet = s.x;
            quiet.console.clear();
            EXPECT_TRUE(solves(quiet, s.rows, s.cols, s.want, true));
        }
    }
}

TEST_F(Operators, ComplexSquareSystemsAreSolved) {
    // A x = b with small Gaussian integers, for a complex matrix and for a
    // real matrix with a complex right-hand side.
    const std::vector<Cx> x_true = {{1, 2}, {-3, 0}, {0, 1}};
    const struct {
        M a;
    } cases[] = {
        {{3, 3, {4, 1, 0, 1, 5, 2, 0, 2, 6}, {1, 0, -1, 2, 0, 1, 0, -1, 3}}},
        {{3, 3, {4, 1, 0, 1, 5, 2, 0, 2, 6}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        M b{3, 1, {0, 0, 0}, {0, 0, 0}};
        for (int i = 0; i < 3; ++i) {
            Cx s = 0;
            for (int j = 0; j < 3; ++j) s += Cx(c.a.re[i + 3 * j], c.a.im.empty() ? 0 : c.a.im[i + 3 * j]) * x_true[j];
            b.re[i] = s.real();
            b.im[i] = s.imag();
        }
        const Answer x = call("\\", c.a, b);
        ASSERT_TRUE(x.outcome.ok) << x.outcome.error;
        ASSERT_TRUE(x.has_imag);
        EXPECT_TRUE(near(x.value.re, {1, -3, 0}, 1e-14));
        EXPECT_TRUE(near(x.value.im, {2, 0, 1}, 1e-14));
    }
}

// B / A is (A' \ B')', conjugate transposes for complex operands.
TEST_F(Operators, RightDivisionIsLeftDivisionTransposed) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    auto random = [&](int m, int n, bool complex) {
        M v{m, n, std::vector<double>(m * n)};
        for (double &x : v.re) x = uniform(rng);
        if (complex) {
            v.im.resize(m * n);
            for (double &x : v.im) x = uniform(rng);
        }
        return v;
    };
    auto ctranspose = [](const M &v) {
        M t{v.n, v.m, std::vector<double>(v.re.size()), std::vector<double>(v.im.size())};
        for (int i = 0; i < v.m; ++i)
            for (int j = 0; j < v.n; ++j) {
                t.re[j + i * v.n] = v.re[i + j * v.m];
                if (!v.im.empty()) t.im[j + i * v.n] = -v.im[i + j * v.m];
            }
        return t;
    };
    const struct {
        int b_rows, n, a_rows;
        bool complex;
    } cases[] = {{3, 5, 5, false}, {4, 3, 6, false}, {2, 4, 4, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        const M a = random(c.a_rows, c.n, c.complex), b = random(c.b_rows, c.n, c.complex);
        const Answer right = call("/", b, a);
        const Answer left = call("\\", ctranspose(a), ctranspose(b));
        ASSERT_TRUE(right.outcome.ok) << right.outcome.error;
        ASSERT_TRUE(left.outcome.ok) << left.outcome.error;
        EXPECT_EQ(right.value.m, c.b_rows);
        EXPECT_EQ(right.value.n, c.a_rows);
        const M back = ctranspose(left.value);
        EXPECT_TRUE(same(right.value.re, back.re));
        EXPECT_TRUE(same(right.value.im, back.im));
    }
    // A 1 x 1 divisor divides each element, on either side.
    EXPECT_TRUE(gives(call("/", {1, 2, {2, 4}}, {1, 1, {4}}), {1, 2, {0.5, 1}}));
    EXPECT_TRUE(gives(call("\\", {1, 1, {4}}, {2, 1, {2, 4}}), {2, 1, {0.5, 1}}));
}

// A singular matrix warns, and the call completes with the Inf and NaN of
// dividing by the zero pivot.
TEST_F(Operators, SingularMatricesWarnAndGiveInfinitiesAndNaN) {
    const std::string warning = "Warning: Matrix is singular to working precision.\n";
    const struct {
        const char *op;
        M first, second;
        std::vector<double> want;  // the real part
    } cases[] = {
        {"\\", {2, 2, {2, 0, 0, 0}}, {2, 1, {1, 1}}, {kNaN, kInf}},
        {"\\", {2, 2, {1, 2, 2, 4}}, {2, 1, {1, 2}}, {kNaN, kNaN}},
        {"\\", {2, 2, {0, 0, 0, 0}}, {2, 1, {1, 1}, {1, 0}}, {kNaN, kInf}},
        {"\\", {2, 2, {0, 0, 0, 0}, {0, 0, 0, 0}}, {2, 1, {1, 1}}, {kNaN, kInf}},
        {"/", {1, 2, {1, 1}}, {2, 2, {2, 0, 0, 0}}, {kNaN, kInf}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        const Answer x = call(c.op, c.first, c.second);
        ASSERT_TRUE(x.outcome.ok) << "the error service is not used: " << x.outcome.error;
        EXPECT_EQ(x.console, warning);
        EXPECT_TRUE(same(x.value.re, c.want));
    }
    // The inverse of a singular matrix, as a power, warns the same way.
    const Answer inverse = call("^", {2, 2, {1, 2, 2, 4}}, {1, 1, {-1}});
    ASSERT_TRUE(inverse.outcome.ok) << inverse.outcome.error;
    EXPECT_EQ(inverse.console, warning);
    EXPECT_FALSE(std::isfinite(inverse.value.re[0]));
}

TEST_F(Operators, BadlyConditionedMatricesWarnWithTheirConditionEstimate) {
    constexpr int n = 12;
    M hilbert{n, n, std::vector<double>(n * n)};
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) hilbert.re[i + j * n] = 1.0 / (i + j + 1);
    const Answer x = call("\\", hilbert, {n, 1, std::vector<double>(n, 1.0)});
    ASSERT_TRUE(x.outcome.ok) << x.outcome.error;
    const std::string prefix = "Warning: Matrix is close to singular or badly scaled. Results may be inaccurate. RCOND = ";
    ASSERT_EQ(x.console.rfind(prefix, 0), 0u) << x.console;
    double rcond = -1;
    char rest[8] = {};
    ASSERT_EQ(std::sscanf(x.console.c_str() + prefix.size(), "%le%7c", &rcond, rest), 2) << x.console;
    EXPECT_STREQ(rest, ".\n");
    EXPECT_GT(rcond, 0.0);
    EXPECT_LT(rcond, DBL_EPSILON);
    for (double v : x.value.re) EXPECT_TRUE(std::isfinite(v)) << "the solution is still returned";
}

TEST_F(Operators, MatrixPowers) {
    const M a{2, 2, {1, 3, 2, 4}};
    const struct {
        M base;
        double power;
        M want;
    } cases[] = {
        {a, 0, {2, 2, {1, 0, 0, 1}}},
        {a, 1, a},
        {a, 3, {2, 2, {37, 81, 54, 118}}},
        {{2, 2, {2, 0, 0, 4}}, -2, {2, 2, {0.25, 0, 0, 0.0625}}},
        {{2, 2, {1, 0, 1, 1}}, 1000, {2, 2, {1, 0, 1000, 1}}},
        {{2, 2, {0, 0, 0, 1}, {1, 0, 0, 0}}, 2, {2, 2, {-1, 0, 0, 1}}},
        {{0, 0, {}}, 5, {0, 0, {}}},
        // two scalars: the elementwise power
        {{1, 1, {2}}, 10, {1, 1, {1024}}},
        {{1, 1, {2}}, -1, {1, 1, {0.5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        EXPECT_TRUE(gives(call("^", c.base, {1, 1, {c.power}}), c.want));
    }
    const Answer inverse = call("^", a, {1, 1, {-1}});
    ASSERT_TRUE(inverse.outcome.ok) << inverse.outcome.error;
    EXPECT_TRUE(near(inverse.value.re, {-2, 1.5, 1, -0.5}, 1e-15));
}

TEST_F(Operators, ErrorsNameTheProblem) {
    const M row2{1, 2, {1, 2}}, row3{1, 3, {1, 2, 3}}, square{2, 2, {1, 3, 2, 4}};
    const struct {
        const char *op;
        std::vector<kaArray *> args;
        std::string error;
        int nlhs = 1;
    } cases[] = {
        {"./", {host(row2), host(row3)}, "Matrix dimensions must agree."},
        {".\\", {host(row2), host({2, 1, {1, 2}})}, "Matrix dimensions must agree."},
        {".^", {host(row3), host(row2)}, "Matrix dimensions must agree."},
        {"*", {host(row2), host(row3)}, "Inner matrix dimensions must agree."},
        {"\\", {host(square), host(row3)}, "Matrix dimensions must agree."},
        {"/", {host(row3), host(square)}, "Matrix dimensions must agree."},
        {"^", {host(row3), khost::make_scalar(2)}, "Matrix must be square."},
        {"^", {host(square), host(row2)}, "Exponent must be a scalar."},
        {"^", {khost::make_scalar(2), host(square)}, "Exponent must be a scalar."},
        {"^", {host(square), khost::make_scalar(0.5)},
         "Matrix power with an exponent that is not a whole number is not supported."},
        {"*", {khost::make_nd({2, 2, 2}, KA_CLASS_ARRAY), host(square)}, "Input arguments must be 2-D."},
        {".^", {khost::make_int32(1, 1, {2}), khost::make_scalar(2)},
         "Operator '.^' is not defined for arguments of class int32."},
        {"*", {host(square), khost::make_sparse(2, 2)}, "Operator '*' is not defined for arguments of class sparse."},
        {"\\", {khost::make_clear(), host(square)}, "Operator '\\' is not defined for arguments of class clear."},
        {".^", {khost::make_scalar(2)}, "Not enough input arguments for operator '.^'."},
        {"/", {host(row2), host(row2), host(row2)}, "Too many input arguments for operator '/'."},
        {"*", {host(row2), host(row2)}, "Too many output arguments for operator '*'.", 2},
        {"realmax", {khost::make_scalar(1)}, "Too many input arguments for 'realmax'."},
        {"realmin", {}, "Too many output arguments for 'realmin'.", 2},
        // Results of empty operands with more elements than a record counts
        // are refused before anything is obtained (10^12 and 2^32 zeros).
        {"*", {host({1000000, 0, {}}), host({0, 1000000, {}})}, "Out of memory"},
        {"\\", {host({0, 65536, {}}), host({0, 65536, {}})}, "Out of memory"},
        {"/", {host({65536, 0, {}}), host({65536, 0, {}})}, "Out of memory"},
    };
    for (const auto &c : cases) {
        const Answer a = call(c.op, c.args, c.nlhs);
        EXPECT_FALSE(a.outcome.ok) << c.op;
        EXPECT_EQ(a.outcome.error, c.error) << c.op;
        EXPECT_FALSE(a.has_result) << c.op;
    }
}

}  // namespace
