// The host's operators and its constants "realmax" and "realmin".
//
// Operands are host arrays of class Array (doubles, with an optional
// imaginary part) or Char (character codes read as doubles), column-major.
// Every result is a new host array of class Array; an imaginary part that
// comes out all zero is dropped, so a complex computation with a real answer
// gives a real array.
//
// The elementwise operators expand a 1 x 1 operand against the other one.
// The matrix operators take their products from BLAS and their solutions
// and factorisations from LAPACK, through its C interface.  LAPACK stops at
// an exactly singular matrix; the language does not, so for that case the
// solution is finished here from LAPACK's own LU factors in plain IEEE
// arithmetic, and carries the Inf and NaN that the zero pivot gives.
#include "operators.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// LAPACK's complex types as the C++ ones, so that std::complex<double>
// arrays pass to it directly.
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <cblas.h>
#include <lapacke.h>

#include "kh.h"
#include "krt.h"
#include "state.hpp"

namespace khost::detail {
namespace {

using Cx = std::complex<double>;

[[noreturn]] void raise(const std::string &message) { khErrMsgTxt(message.c_str()); }

// ---- Values -------------------------------------------------------------------
// An operand or a result while the operators work on it: its dimensions
// (two or more, without trailing 1s beyond the second), its row count, the
// product of its other dimensions, and its elements.
struct Value {
    std::vector<int> dims{0, 0};
    int rows = 0;
    int cols = 0;
    std::vector<double> re;
    std::vector<double> im;  // empty when the value is real

    bool is_complex() const { return !im.empty(); }
    std::size_t count() const { return re.size(); }
    bool is_scalar() const { return re.size() == 1; }
    bool is_matrix() const { return dims.size() == 2; }
    Cx at(std::size_t k) const { return {re[k], im.empty() ? 0.0 : im[k]}; }
};

// An m x n matrix of zeros, with a zero imaginary part when asked (and
// elements to hold it).  A result of more elements than a compiled
// function's record can count (a product or a solution built from empty
// operands, 10^6 x 0 times 0 x 10^6) is refused before anything is
// obtained.
Value matrix(int m, int n, bool complex) {
    const std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) khErrMsgTxt("Out of memory");
    Value v;
    v.dims = {m, n};
    v.rows = m;
    v.cols = n;
    v.re.assign(count, 0.0);
    if (complex) v.im.assign(count, 0.0);
    return v;
}

Value identity(int n) {
    Value v = matrix(n, n, false);
    for (int i = 0; i < n; ++i) v.re[static_cast<std::size_t>(i) * n + i] = 1.0;
    return v;
}

const char *class_name(int type) {
    switch (type) {
    case KA_CLASS_SPARSE: return "sparse";
    case KA_CLASS_INT32: return "int32";
    case KA_CLASS_CLEAR: return "clear";
    default: return nullptr;
    }
}

// Reads an argument of operator `op`: class Array or Char, anything else is
// refused.
Value operand(const kaArray *a, const std::string &op) {
    if (a == nullptr) raise("Operator '" + op + "' was given no argument.");
    if (a->type != KA_CLASS_ARRAY && a->type != KA_CLASS_CHAR) {
        const char *name = class_name(a->type);
        raise("Operator '" + op + "' is not defined for arguments of class " +
              (name != nullptr ? std::string(name) : std::to_string(a->type)) + ".");
    }
    Value v;
    v.dims = dims_of(a);
    for (int &d : v.dims) d = std::max(d, 0);
    while (v.dims.size() > 2 && v.dims.back() == 1) v.dims.pop_back();
    v.rows = std::max(a->m, 0);
    v.cols = std::max(a->n, 0);
    v.re = real_values(a);
    if (v.re.size() != static_cast<std::size_t>(v.rows) * static_cast<std::size_t>(v.cols))
        raise("Operator '" + op + "' was given an argument without its elements.");
    if (a->type == KA_CLASS_ARRAY && !v.re.empty() && a->host[1] != nullptr) v.im = imag_values(a);
    return v;
}

// The value as a new host array of class Array, without an all-zero
// imaginary part.
kaArray *to_host(const Value &v) {
    const bool complex = std::any_of(v.im.begin(), v.im.end(), [](double x) { return x != 0.0; });
    kaArray *r = new_array(KA_CLASS_ARRAY, v.dims, complex);
    if (!v.re.empty()) std::memcpy(r->host[0], v.re.data(), v.re.size() * sizeof(double));
    if (complex) std::memcpy(r->host[1], v.im.data(), v.im.size() * sizeof(double));
    return r;
}

std::vector<Cx> complex_elements(const Value &v) {
    std::vector<Cx> z(v.count());
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = v.at(k);
    return z;
}

void store_complex(const std::vector<Cx> &z, Value &v) {
    v.re.resize(z.size());
    v.im.resize(z.size());
    for (std::size_t k = 0; k < z.size(); ++k) {
        v.re[k] = z[k].real();
        v.im[k] = z[k].imag();
    }
}

bool all_finite(const Value &v) {
    auto finite = [](double x) { return std::isfinite(x); };
    return std::all_of(v.re.begin(), v.re.end(), finite) && std::all_of(v.im.begin(), v.im.end(), finite);
}

// The conjugate transpose of a matrix.
Value ctranspose(const Value &v) {
    Value t = matrix(v.cols, v.rows, v.is_complex());
    for (int j = 0; j < v.cols; ++j) {
        for (int i = 0; i < v.rows; ++i) {
            const std::size_t from = static_cast<std::size_t>(j) * v.rows + i;
            const std::size_t to = static_cast<std::size_t>(i) * v.cols + j;
            t.re[to] = v.re[from];
            if (v.is_complex()) t.im[to] = -v.im[from];
        }
    }
    return t;
}

// ---- Elementwise --------------------------------------------------------------

// x ./ y.  A divisor without imaginary part divides each part by itself, so
// that a real quotient stays real (1/0 is Inf, not Inf + NaN i); any other
// divisor takes the complex quotient, which scales against overflow.
Cx quotient(Cx x, Cx y) {
    if (y.imag() == 0.0) return {x.real() / y.real(), x.imag() == 0.0 ? 0.0 : x.imag() / y.real()};
    return x / y;
}

// x .* y, with the parts that are zero left out, so that a real factor
// scales each part of the other (Inf times a real 2 has no NaN part).
Cx product(Cx x, Cx y) {
    if (x.imag() == 0.0 && y.imag() == 0.0) return {x.real() * y.real(), 0.0};
    if (y.imag() == 0.0) return {x.real() * y.real(), x.imag() * y.real()};
    if (x.imag() == 0.0) return {x.real() * y.real(), x.real() * y.imag()};
    return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// z to a whole power k, |k| at most 2^31, by binary powering: small powers
// of exact complex numbers stay exact ((1+2i)^2 is -3+4i), which the
// logarithm route does not give.  A negative power is the reciprocal.
Cx whole_power(Cx z, double k) {
    auto bits = static_cast<std::uint64_t>(std::fabs(k));
    Cx r(1.0, 0.0);
    Cx p = z;
    while (bits != 0) {
        if ((bits & 1U) != 0) r = product(r, p);
        bits >>= 1U;
        if (bits != 0) p = product(p, p);
    }
    return k < 0 ? quotient(Cx(1.0, 0.0), r) : r;
}

// x .^ y.  Two real numbers stay in real arithmetic, except that a negative
// base with a finite exponent that is not whole has the complex principal
// value ((-8)^(1/3) is 1 + 1.732i).
Cx power(Cx x, Cx y) {
    if (x.imag() == 0.0 && y.imag() == 0.0) {
        const double b = x.real();
        const double e = y.real();
        if (b < 0.0 && std::isfinite(e) && e != std::trunc(e)) return std::pow(Cx(b, 0.0), e);
        return {std::pow(b, e), 0.0};
    }
    // A zero imaginary part of either sign is the real axis: a negative
    // real base takes the angle +pi.
    if (x.imag() == 0.0) x.imag(0.0);
    if (y.imag() == 0.0) {
        const double e = y.real();
        if (e == std::trunc(e) && std::fabs(e) <= 2147483648.0) return whole_power(x, e);
        return std::pow(x, e);
    }
    return std::pow(x, y);
}

// f applied to the pairs of elements of a and b, a 1 x 1 operand paired with
// every element of the other.  The result has the other operand's shape.
template <class F>
Value elementwise(const Value &a, const Value &b, F f) {
    const Value *shape = &a;
    if (a.is_scalar())
        shape = &b;
    else if (!b.is_scalar() && a.dims != b.dims)
        raise("Matrix dimensions must agree.");
    Value r;
    r.dims = shape->dims;
    r.rows = shape->rows;
    r.cols = shape->cols;
    const std::size_t count = shape->count();
    const std::size_t step_a = a.is_scalar() ? 0 : 1;
    const std::size_t step_b = b.is_scalar() ? 0 : 1;
    r.re.resize(count);
    r.im.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const Cx z = f(a.at(k * step_a), b.at(k * step_b));
        r.re[k] = z.real();
        r.im[k] = z.imag();
    }
    return r;
}

// ---- Products -----------------------------------------------------------------

void require_matrices(const Value &a, const Value &b) {
    if (!a.is_matrix() || !b.is_matrix()) raise("Input arguments must be 2-D.");
}

// c = a b for real m x k and k x n matrices, every dimension positive.
void gemm(int m, int n, int k, const double *a, const double *b, double *c) {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0, a, m, b, k, 0.0, c, m);
}

// The matrix product of 2-D a and b with a.cols == b.rows.  A real factor
// multiplies the real and imaginary parts of the other on their own.
Value multiply(const Value &a, const Value &b) {
    const int m = a.rows;
    const int k = a.cols;
    const int n = b.cols;
    Value c = matrix(m, n, a.is_complex() || b.is_complex());
    if (m == 0 || n == 0 || k == 0) return c;
    if (a.is_complex() && b.is_complex()) {
        const std::vector<Cx> za = complex_elements(a);
        const std::vector<Cx> zb = complex_elements(b);
        std::vector<Cx> zc(c.count());
        const Cx one(1.0, 0.0);
        const Cx zero(0.0, 0.0);
        cblas_zgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, &one, za.data(), m, zb.data(), k, &zero,
                    zc.data(), m);
        store_complex(zc, c);
    } else if (a.is_complex()) {
        gemm(m, n, k, a.re.data(), b.re.data(), c.re.data());
        gemm(m, n, k, a.im.data(), b.re.data(), c.im.data());
    } else if (b.is_complex()) {
        gemm(m, n, k, a.re.data(), b.re.data(), c.re.data());
        gemm(m, n, k, a.re.data(), b.im.data(), c.im.data());
    } else {
        gemm(m, n, k, a.re.data(), b.re.data(), c.re.data());
    }
    return c;
}

// ---- Solutions ----------------------------------------------------------------

// LAPACK's answer when it is not a success or a result the caller handles.
void check_lapack(lapack_int info, const char *routine) {
    if (info == LAPACK_WORK_MEMORY_ERROR || info == LAPACK_TRANSPOSE_MEMORY_ERROR) raise("Out of memory");
    if (info < 0)
        raise(std::string("Internal error: LAPACK ") + routine + " refused argument " + std::to_string(-info) + ".");
}

// The real and complex forms of the LAPACK calls, so that one template
// serves both.  The _work forms do not refuse NaN in their input: a square
// system with NaN is solved, and gives NaN, as any IEEE computation does.
lapack_int gesv(int n, int nrhs, double *a, lapack_int *ipiv, double *b) {
    return LAPACKE_dgesv_work(LAPACK_COL_MAJOR, n, nrhs, a, n, ipiv, b, n);
}
lapack_int gesv(int n, int nrhs, Cx *a, lapack_int *ipiv, Cx *b) {
    return LAPACKE_zgesv_work(LAPACK_COL_MAJOR, n, nrhs, a, n, ipiv, b, n);
}

// The 1-norm of an n x n matrix (the 1-norm needs no work array).
double norm1(int n, const double *a) { return LAPACKE_dlange_work(LAPACK_COL_MAJOR, '1', n, n, a, n, nullptr); }
double norm1(int n, const Cx *a) { return LAPACKE_zlange_work(LAPACK_COL_MAJOR, '1', n, n, a, n, nullptr); }

// The estimate of the reciprocal 1-norm condition number from LU factors.
lapack_int gecon(int n, const double *lu, double anorm, double *rcond) {
    std::vector<double> work(4 * static_cast<std::size_t>(n));
    std::vector<lapack_int> iwork(static_cast<std::size_t>(n));
    return LAPACKE_dgecon_work(LAPACK_COL_MAJOR, '1', n, lu, n, anorm, rcond, work.data(), iwork.data());
}
lapack_int gecon(int n, const Cx *lu, double anorm, double *rcond) {
    std::vector<Cx> work(2 * static_cast<std::size_t>(n));
    std::vector<double> rwork(2 * static_cast<std::size_t>(n));
    return LAPACKE_zgecon_work(LAPACK_COL_MAJOR, '1', n, lu, n, anorm, rcond, work.data(), rwork.data());
}

// The least-squares routine (SVD, divide and conquer) on an m x n matrix a
// (leading dimension m) and nrhs right-hand sides in b (leading dimension
// ldb), with work arrays of the sizes the routine asks for, each followed by
// `slack` elements it is not told of; see least_squares() for why.  The
// sizes are those LAPACKE's own driver would obtain, so the results are its
// results.
lapack_int gelsd(int m, int n, int nrhs, double *a, double *b, int ldb, double *s, double rcond, lapack_int *rank,
                 std::size_t slack) {
    double work_size = 0.0;
    lapack_int iwork_size = 0;
    const lapack_int info = LAPACKE_dgelsd_work(LAPACK_COL_MAJOR, m, n, nrhs, a, m, b, ldb, s, rcond, rank,
                                                &work_size, -1, &iwork_size);
    if (info != 0) return info;
    const auto lwork = static_cast<lapack_int>(work_size);
    std::vector<double> work(static_cast<std::size_t>(lwork) + slack);
    std::vector<lapack_int> iwork(static_cast<std::size_t>(iwork_size));
    return LAPACKE_dgelsd_work(LAPACK_COL_MAJOR, m, n, nrhs, a, m, b, ldb, s, rcond, rank, work.data(), lwork,
                               iwork.data());
}
lapack_int gelsd(int m, int n, int nrhs, Cx *a, Cx *b, int ldb, double *s, double rcond, lapack_int *rank,
                 std::size_t slack) {
    Cx work_size = 0.0;
    double rwork_size = 0.0;
    lapack_int iwork_size = 0;
    const lapack_int info = LAPACKE_zgelsd_work(LAPACK_COL_MAJOR, m, n, nrhs, a, m, b, ldb, s, rcond, rank,
                                                &work_size, -1, &rwork_size, &iwork_size);
    if (info != 0) return info;
    const auto lwork = static_cast<lapack_int>(work_size.real());
    std::vector<Cx> work(static_cast<std::size_t>(lwork) + slack);
    std::vector<double> rwork(static_cast<std::size_t>(rwork_size) + slack);
    std::vector<lapack_int> iwork(static_cast<std::size_t>(iwork_size));
    return LAPACKE_zgelsd_work(LAPACK_COL_MAJOR, m, n, nrhs, a, m, b, ldb, s, rcond, rank, work.data(), lwork,
                               rwork.data(), iwork.data());
}

// x := U \ (L \ (P x)) for each of the nrhs columns of x, with the LU
// factors and row interchanges that dgetrf leaves (unit L below the
// diagonal, U on and above it).  Every division and update is done as
// written, also by a zero pivot: this finishes a singular system, where
// LAPACK's triangular solvers stop, with the Inf and NaN that IEEE
// arithmetic gives.
template <class T>
void substitute(int n, int nrhs, const T *lu, const lapack_int *ipiv, T *x) {
    const auto at = [n](int i, int j) { return static_cast<std::size_t>(j) * n + i; };
    for (int c = 0; c < nrhs; ++c) {
        T *b = x + static_cast<std::size_t>(c) * n;
        for (int i = 0; i < n; ++i) {
            const int p = ipiv[i] - 1;
            if (p != i) std::swap(b[i], b[p]);
        }
        for (int j = 0; j < n; ++j)
            for (int i = j + 1; i < n; ++i) b[i] -= lu[at(i, j)] * b[j];
        for (int j = n - 1; j >= 0; --j) {
            b[j] /= lu[at(j, j)];
            for (int i = 0; i < j; ++i) b[i] -= lu[at(i, j)] * b[j];
        }
    }
}

// x := a \ x for a square n x n a and nrhs columns, by LU with partial
// pivoting.  An exactly singular a (a zero pivot) is warned about and
// finished by substitute(); a badly conditioned one is warned about with
// LAPACK's estimate of its reciprocal condition number.
template <class T>
void solve_square(int n, int nrhs, std::vector<T> a, std::vector<T> &x) {
    const double anorm = norm1(n, a.data());
    std::vector<lapack_int> ipiv(static_cast<std::size_t>(n));
    const std::vector<T> rhs = x;
    const lapack_int info = gesv(n, nrhs, a.data(), ipiv.data(), x.data());
    check_lapack(info, "gesv");
    if (info > 0) {
        khPrintf("%s", "Warning: Matrix is singular to working precision.\n");
        x = rhs;
        substitute(n, nrhs, a.data(), ipiv.data(), x.data());
        return;
    }
    // A matrix with Inf or NaN has no condition to estimate; its solution
    // already shows them.
    if (!std::isfinite(anorm)) return;
    double rcond = 0.0;
    if (gecon(n, a.data(), anorm, &rcond) == 0 && rcond < DBL_EPSILON)
        khPrintf("Warning: Matrix is close to singular or badly scaled. Results may be inaccurate. RCOND = %e.\n",
                 rcond);
}

// The least-squares solution of a x = b (the one of least norm when a does
// not have full rank), a m x n with m != n, b m x nrhs; the result is
// n x nrhs.  Singular values up to max(m, n) eps times the largest count
// as zero; a rank below min(m, n) is warned about.
//
// The matrix, the right-hand sides and the routine's work arrays of numbers
// are each followed by max(m, n) zeros that the routine is not told of: one
// column of the largest leading dimension it is given.  The complex routine
// as OpenBLAS 0.3.21 builds it reads 16 bytes past the matrix (its
// matrix-vector kernel, applying a reflector held in a row of a from the
// right, loads the element one stride after the row's last and never uses
// it; docs/reliability.md).  Without the room that load leaves the
// allocation: memcheck reports it, and it faults where the matrix ends a
// page.  One stride past any row or column of an ld x k matrix lies within
// the ld elements after it.
template <class T>
std::vector<T> least_squares(int m, int n, int nrhs, std::vector<T> a, const std::vector<T> &b) {
    const int ldb = std::max(m, n);
    const auto slack = static_cast<std::size_t>(ldb);
    a.resize(a.size() + slack);
    std::vector<T> work(static_cast<std::size_t>(ldb) * nrhs + slack);
    for (int c = 0; c < nrhs; ++c)
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(c) * m, m,
                    work.begin() + static_cast<std::ptrdiff_t>(c) * ldb);
    std::vector<double> s(static_cast<std::size_t>(std::min(m, n)));
    const double rcond = std::max(m, n) * DBL_EPSILON;
    lapack_int rank = 0;
    const lapack_int info = gelsd(m, n, nrhs, a.data(), work.data(), ldb, s.data(), rcond, &rank, slack);
    if (info > 0) raise("The least-squares solution did not converge.");
    check_lapack(info, "gelsd");
    if (rank < std::min(m, n))
        khPrintf("Warning: Rank deficient, rank = %d, tol = %e.\n", static_cast<int>(rank), rcond * s[0]);
    std::vector<T> x(static_cast<std::size_t>(n) * nrhs);
    for (int c = 0; c < nrhs; ++c)
        std::copy_n(work.begin() + static_cast<std::ptrdiff_t>(c) * ldb, n,
                    x.begin() + static_cast<std::ptrdiff_t>(c) * n);
    return x;
}

// X = A \ B for 2-D A and B: the solution of A X = B when A is square, the
// least-squares solution otherwise.
Value left_solve(const Value &a, const Value &b) {
    if (a.rows != b.rows) raise("Matrix dimensions must agree.");
    const int m = a.rows;
    const int n = a.cols;
    const int p = b.cols;
    Value x = matrix(n, p, a.is_complex() || b.is_complex());
    if (m == 0 || n == 0 || p == 0) return x;
    // LAPACK's least-squares solvers are not made for Inf and NaN: such a
    // system has a NaN solution.
    if (m != n && !(all_finite(a) && all_finite(b))) {
        std::fill(x.re.begin(), x.re.end(), std::nan(""));
        x.im.clear();
        return x;
    }
    const std::size_t count = x.count();
    if (!a.is_complex()) {
        // A real matrix: the real and imaginary parts of B are right-hand
        // sides of their own, solved together.
        const int nrhs = b.is_complex() ? 2 * p : p;
        std::vector<double> rhs = b.re;
        if (b.is_complex()) rhs.insert(rhs.end(), b.im.begin(), b.im.end());
        if (m == n)
            solve_square(n, nrhs, a.re, rhs);
        else
            rhs = least_squares(m, n, nrhs, a.re, rhs);
        std::copy_n(rhs.begin(), count, x.re.begin());
        if (b.is_complex()) std::copy_n(rhs.begin() + static_cast<std::ptrdiff_t>(count), count, x.im.begin());
        return x;
    }
    std::vector<Cx> rhs = complex_elements(b);
    if (m == n)
        solve_square(n, p, complex_elements(a), rhs);
    else
        rhs = least_squares(m, n, p, complex_elements(a), rhs);
    store_complex(rhs, x);
    return x;
}

// ---- The operators ----------------------------------------------------------

kaArray *array_power(const Value &a, const Value &b) { return to_host(elementwise(a, b, power)); }

kaArray *array_right_divide(const Value &a, const Value &b) { return to_host(elementwise(a, b, quotient)); }

// a .\ b is b ./ a.
kaArray *array_left_divide(const Value &a, const Value &b) { return to_host(elementwise(b, a, quotient)); }

kaArray *matrix_product(const Value &a, const Value &b) {
    if (a.is_scalar() || b.is_scalar()) return to_host(elementwise(a, b, product));
    require_matrices(a, b);
    if (a.cols != b.rows) raise("Inner matrix dimensions must agree.");
    return to_host(multiply(a, b));
}

// a \ b; a 1 x 1 a divides every element of b.
kaArray *left_divide(const Value &a, const Value &b) {
    if (a.is_scalar()) return to_host(elementwise(b, a, quotient));
    require_matrices(a, b);
    return to_host(left_solve(a, b));
}

// b / a = (a' \ b')', with conjugate transposes; a 1 x 1 a divides every
// element of b.
kaArray *right_divide(const Value &b, const Value &a) {
    if (a.is_scalar()) return to_host(elementwise(b, a, quotient));
    require_matrices(a, b);
    if (a.cols != b.cols) raise("Matrix dimensions must agree.");
    return to_host(ctranspose(left_solve(ctranspose(a), ctranspose(b))));
}

// a ^ b: two scalars as .^; a square matrix to a whole power by repeated
// squaring, a negative power through the inverse (a \ I, with its
// warnings), power 0 the identity.
kaArray *matrix_power(const Value &a, const Value &b) {
    if (a.is_scalar() && b.is_scalar()) return to_host(elementwise(a, b, power));
    if (!b.is_scalar()) raise("Exponent must be a scalar.");
    if (!a.is_matrix() || a.rows != a.cols) raise("Matrix must be square.");
    const double k = b.re[0];
    if ((b.is_complex() && b.im[0] != 0.0) || !std::isfinite(k) || k != std::trunc(k))
        raise("Matrix power with an exponent that is not a whole number is not supported.");
    const int n = a.rows;
    if (k == 0.0) return to_host(identity(n));
    Value base = k < 0.0 ? left_solve(a, identity(n)) : a;
    // The bits of |k| from the lowest up; halving and the remainder are
    // exact for every whole double.
    double bits = std::fabs(k);
    std::optional<Value> result;
    for (;;) {
        if (std::fmod(bits, 2.0) == 1.0) result = result ? multiply(*result, base) : base;
        bits = std::floor(bits / 2.0);
        if (bits == 0.0) break;
        base = multiply(base, base);
    }
    return to_host(*result);
}

// Memory that the operators cannot get is reported as the language's
// error, not as a C++ exception through the call boundary.
template <class F>
kaArray *guarded(F f) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        khErrMsgTxt("Out of memory");
    }
}

using Operator = kaArray *(*)(const Value &, const Value &);

HostFunction binary_operator(const std::string &name, Operator op) {
    return [name, op](int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
        if (nlhs > 1) raise("Too many output arguments for operator '" + name + "'.");
        if (nrhs < 2) raise("Not enough input arguments for operator '" + name + "'.");
        if (nrhs > 2) raise("Too many input arguments for operator '" + name + "'.");
        kaArray *r = guarded([&] { return op(operand(prhs[0], name), operand(prhs[1], name)); });
        if (plhs != nullptr) plhs[0] = r;
    };
}

// A host function of no arguments whose result is a 1 x 1 constant.
HostFunction constant(const std::string &name, double value) {
    return [name, value](int nlhs, kaArray **plhs, int nrhs, kaArray **) {
        if (nlhs > 1) raise("Too many output arguments for '" + name + "'.");
        if (nrhs > 0) raise("Too many input arguments for '" + name + "'.");
        kaArray *r = new_array(KA_CLASS_ARRAY, {1, 1}, false);
        *static_cast<double *>(r->host[0]) = value;
        if (plhs != nullptr) plhs[0] = r;
    };
}

}  // namespace

void add_operators(std::map<std::string, HostFunction> &table) {
    table.emplace("realmax", constant("realmax", DBL_MAX));  // the largest finite double
    table.emplace("realmin", constant("realmin", DBL_MIN));  // the smallest normalised double
    table.emplace(".^", binary_operator(".^", array_power));
    table.emplace("./", binary_operator("./", array_right_divide));
    table.emplace(".\\", binary_operator(".\\", array_left_divide));
    table.emplace("*", binary_operator("*", matrix_product));
    table.emplace("\\", binary_operator("\\", left_divide));
    table.emplace("/", binary_operator("/", right_divide));
    table.emplace("^", binary_operator("^", matrix_power));
}

}  // namespace khost::detail
