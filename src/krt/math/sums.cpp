// Sums and products: the matrix sum and product (one total of a vector, the
// row of column totals of a matrix), the running sums, and the four
// reductions over all elements that compiled code calls for a total or a
// product.
//
// Every loop visits linear indexes 0, 1, ..., n - 1 in order and adds or
// multiplies exactly in that order: the bits of a total depend on it.  Real
// elements are read by the element size of the record's type (8: the
// double, 4: the signed int, any other size: the unsigned 16-bit code);
// imaginary elements are always doubles.  A never-set record holds no value
// and reads as 0 x 0; it is not reset, since a reduction only reads it.
#include <type_traits>

#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

int rows(const kaArray *r) { return is_never_set(r) ? 0 : kaGetM(r); }
int columns(const kaArray *r) { return is_never_set(r) ? 0 : kaGetN(r); }
int64_t count(const kaArray *r) { return is_never_set(r) ? 0 : element_count(r); }

// Source elements by size: 8 the double, 4 the int, any other size the code.
template <class F> void with_source_kind(int size, F &&f) {
    if (!with_kind(size, f)) f(Kind<E16>{});
}

// Integer elements whose every partial sum stays below 2^53 in magnitude
// add exactly in double precision, whatever the order: their total is the
// integer total, which an integer accumulator gives without the chain of
// dependent double additions.  That holds for 16-bit codes (at most 65535
// x 2^31 elements) and for ints in vectors of up to 2^22 elements; longer
// int vectors add in double precision, in order.
constexpr int64_t kExactIntTotal = int64_t{1} << 22;

template <class S> double total(const void *p, int64_t n) {
    const S *s = static_cast<const S *>(p);
    if constexpr (std::is_same_v<S, E16>) {
        uint64_t t = 0;
        for (int64_t i = 0; i < n; ++i) t += s[i];
        return static_cast<double>(t);
    } else {
        if constexpr (std::is_same_v<S, E32>) {
            if (n <= kExactIntTotal) {
                int64_t t = 0;
                for (int64_t i = 0; i < n; ++i) t += s[i];
                return static_cast<double>(t);
            }
        }
        double t = 0.0;
        for (int64_t i = 0; i < n; ++i) t += as_double(s[i]);
        return t;
    }
}

double real_total(const kaArray *src) {
    const int64_t n = count(src);
    double t = 0.0;
    if (n <= 0) return t;
    const void *p = kaGetPr(src);
    with_source_kind(element_size(src->type), [&](auto k) { t = total<typename decltype(k)::type>(p, n); });
    return t;
}

template <class S> double product(const void *p, int64_t n) {
    const S *s = static_cast<const S *>(p);
    double t = 1.0;
    for (int64_t i = 0; i < n; ++i) t *= as_double(s[i]);
    return t;
}

// The running complex product (a, b) * (x, y), the real part first from the
// old a and b; no scaling.
template <class S> void complex_product(double *re, double *im, const void *pr, const double *pi, int64_t n) {
    const S *s = static_cast<const S *>(pr);
    double a = 1.0;
    double b = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double x = as_double(s[i]);
        const double y = pi[i];
        const double na = a * x - b * y;
        b = a * y + b * x;
        a = na;
    }
    *re = a;
    *im = b;
}

// Column sums and products in the destination's arithmetic: every element
// is converted to the destination's kind on its own, then added or
// multiplied (doubles in IEEE arithmetic, ints with 32-bit wrap-around,
// codes modulo 65536).
struct Sum {
    static E64 combine(E64 a, E64 b) { return a + b; }
    static E32 combine(E32 a, E32 b) { return static_cast<E32>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
    static E16 combine(E16 a, E16 b) { return static_cast<E16>(a + b); }
    // The total of a vector, in double precision from 0.0.
    template <class S> static double vector(const void *p, int64_t n) { return total<S>(p, n); }
    static constexpr double kEmpty = 0.0;
};
struct Product {
    static E64 combine(E64 a, E64 b) { return a * b; }
    static E32 combine(E32 a, E32 b) { return static_cast<E32>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
    static E16 combine(E16 a, E16 b) { return static_cast<E16>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
    // The product of a vector, in double precision from 1.0.
    template <class S> static double vector(const void *p, int64_t n) { return product<S>(p, n); }
    static constexpr double kEmpty = 1.0;
};

// Each column's accumulator starts with its first element and adds the
// others top to bottom.  Four columns are summed side by side, each in its
// own order, so that their additions overlap; their sums are written after
// all four have been read.  Element j of the result lies before column j
// + 1 (m >= 2), so a result written into the source overwrites only columns
// already read.
template <class R, class D, class S> void column_totals(void *dst, const void *src, int64_t m, int64_t n) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const S *c0 = s + j * m;
        const S *c1 = c0 + m;
        const S *c2 = c1 + m;
        const S *c3 = c2 + m;
        D t0 = convert<D, S>(c0[0]);
        D t1 = convert<D, S>(c1[0]);
        D t2 = convert<D, S>(c2[0]);
        D t3 = convert<D, S>(c3[0]);
        for (int64_t i = 1; i < m; ++i) {
            t0 = R::combine(t0, convert<D, S>(c0[i]));
            t1 = R::combine(t1, convert<D, S>(c1[i]));
            t2 = R::combine(t2, convert<D, S>(c2[i]));
            t3 = R::combine(t3, convert<D, S>(c3[i]));
        }
        d[j] = t0;
        d[j + 1] = t1;
        d[j + 2] = t2;
        d[j + 3] = t3;
    }
    for (; j < n; ++j) {
        const S *c = s + j * m;
        D t = convert<D, S>(c[0]);
        for (int64_t i = 1; i < m; ++i) t = R::combine(t, convert<D, S>(c[i]));
        d[j] = t;
    }
}

// sum and prod: one total of a vector, a scalar or an empty matrix, or the
// row of column totals of a matrix.
template <class R> void reduce_matrix(kaArray *dest, kaArray *src) {
    const int m = rows(src);
    const int n = columns(src);

    if (m < 2 || n < 2) {
        // A vector, a scalar or an empty matrix: one total in double
        // precision, stored once by the destination's store rule.
        const int64_t count = static_cast<int64_t>(m) * n;
        double t = R::kEmpty;
        if (count > 0) {
            const void *p = kaGetPr(src);
            with_source_kind(element_size(src->type), [&](auto k) { t = R::template vector<typename decltype(k)::type>(p, count); });
        }
        if (dest != src || count == 0) krtAllocateMatrix(dest, 1, 1);
        const int size = element_size(dest->type);
        store_double(kaGetPr(dest), size, 0, t);
        if (size == 8 && kaGetPi(dest) != nullptr) static_cast<double *>(kaGetPi(dest))[0] = 0.0;
        kaSetM(dest, 1);
        kaSetN(dest, 1);
        set_flag(dest, KA_LOGICAL, false);
        return;
    }

    const int kept = dest == src ? 1 : krtAllocateMatrix(dest, 1, n);
    void *d = kaGetPr(dest);
    const void *s = kaGetPr(src);
    with_kind(element_size(dest->type), [&](auto dk) {
        using D = typename decltype(dk)::type;
        with_source_kind(element_size(src->type), [&](auto sk) {
            column_totals<R, D, typename decltype(sk)::type>(d, s, m, n);
        });
    });
    if (kept != 0 && kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, n);
    kaSetM(dest, 1);
    set_flag(dest, KA_LOGICAL, false);
}

// Running sums over runs of `run` elements: each run starts with its first
// element and adds the next one at a time, in double precision; every sum
// is stored by the destination's store rule as soon as its element has been
// read, so the destination may be the source.
template <class D, class S> void running_sums(D *d, const S *s, int64_t run, int64_t runs) {
    for (int64_t r = 0; r < runs; ++r, d += run, s += run) {
        double t = as_double(s[0]);
        d[0] = from_double<D>(t);
        for (int64_t i = 1; i < run; ++i) {
            t = t + as_double(s[i]);
            d[i] = from_double<D>(t);
        }
    }
}

}  // namespace

extern "C" {

double krtRealVectorSum(kaArray *src) { return real_total(src); }

void krtVectorSum(double *re, double *im, kaArray *src) {
    const double r = real_total(src);
    double i = 0.0;
    const double *pi = static_cast<const double *>(kaGetPi(src));
    const int64_t n = count(src);
    if (pi != nullptr && n > 0) i = total<E64>(pi, n);
    *re = r;
    *im = i;
}

double krtRealVectorProduct(kaArray *src) {
    const int64_t n = count(src);
    const void *p = kaGetPr(src);
    double t = 1.0;
    if (!with_kind(element_size(src->type), [&](auto k) {
            if (n > 0) t = product<typename decltype(k)::type>(p, n);
        }))
        krmError("Illegal type for prod");
    return t;
}

void krtVectorProduct(double *re, double *im, kaArray *src) {
    const double *pi = static_cast<const double *>(kaGetPi(src));
    if (pi == nullptr) {
        const double r = krtRealVectorProduct(src);
        *re = r;
        *im = 0.0;
        return;
    }
    const int64_t n = count(src);
    const void *pr = kaGetPr(src);
    double a = 1.0;
    double b = 0.0;
    if (n > 0)
        with_source_kind(element_size(src->type), [&](auto k) {
            complex_product<typename decltype(k)::type>(&a, &b, pr, pi, n);
        });
    *re = a;
    *im = b;
}

void krtSum(kaArray *dest, kaArray *src) { reduce_matrix<Sum>(dest, src); }

void krtProd(kaArray *dest, kaArray *src) { reduce_matrix<Product>(dest, src); }

void krtCumsum(kaArray *dest, kaArray *src) {
    const int m = rows(src);
    const int n = columns(src);
    // Along a row; down each column of anything else.
    const int64_t run = m == 1 ? n : m;
    const int64_t runs = m == 1 ? 1 : n;
    const double *si = is_never_set(src) ? nullptr : static_cast<const double *>(kaGetPi(src));
    const bool imag = si != nullptr && element_size(src->type) == 8;
    const int fresh = krtAllocateMatrix(dest, m, n);
    const int64_t count = element_count(dest);
    set_flag(dest, KA_LOGICAL, false);
    if (count == 0) return;
    void *d = kaGetPr(dest);
    const void *s = kaGetPr(src);
    with_kind(element_size(dest->type), [&](auto dk) {
        using D = typename decltype(dk)::type;
        with_source_kind(element_size(src->type), [&](auto sk) {
            running_sums(static_cast<D *>(d), static_cast<const typename decltype(sk)::type *>(s), run, runs);
        });
    });
    double *di = static_cast<double *>(kaGetPi(dest));
    if (di == nullptr) return;
    if (imag)
        running_sums(di, static_cast<const double *>(kaGetPi(src)), run, runs);
    else if (fresh != 0)
        krmMemSetDouble(di, 0.0, static_cast<int>(count));
}

}
