// Shape constructors: ones, zeros and reshape, with the sizes as two ints or
// as a size vector held in a record; the identity, equally spaced rows and
// repeated copies of a matrix.  Compiled functions produce only
// two-dimensional results, which the decoding of a size vector enforces.
#include <cmath>

#include "internal/elements.h"
#include "internal/records.h"
#include "internal/text.h"

using namespace krt;

namespace {

// The row and column counts of a record that is read, not written: one
// without a value reads as 0 x 0 and is left as it is.
int rows_read(const kaArray *r) { return is_never_set(r) ? 0 : kaGetM(r); }
int cols_read(const kaArray *r) { return is_never_set(r) ? 0 : kaGetN(r); }

// Elements of a size vector are read by its element size: 8 the double,
// 4 the int, any other size the 16-bit code.
int size_vector_element_size(const kaArray *v) {
    const int size = element_size(v->type);
    return size == 8 || size == 4 ? size : 2;
}

// A size is integral when its floor equals its value truncated toward zero
// to an int: a non-negative fraction passes (and is truncated), a negative
// fraction, a value outside the int range and NaN fail.
bool integral_size(double x) { return std::floor(x) == static_cast<double>(to_int32(x)); }

// Decodes the size vector v into m and n; returns how many of its elements
// are significant (1 or 2) once trailing ones are dropped.
int GetSizeMN(kaArray *v, int *m, int *n) {
    const int64_t all = static_cast<int64_t>(rows_read(v)) * cols_read(v);
    if (all < 1 || rows_read(v) != 1) krmError("Size vector must be a row vector with at least 1 element.");
    int count = cols_read(v);
    const void *re = kaGetPr(v);
    const double *im = static_cast<const double *>(kaGetPi(v));
    const int size = size_vector_element_size(v);

    while (count > 2) {
        const double x = element_as_double(re, size, count - 1);
        if ((im != nullptr && im[count - 1] != 0.0) || !integral_size(x))
            krmError("Size vector must be a row vector with integer elements.");
        if (x != 1.0) break;
        --count;
    }
    if (count > 2) krmError("Compiled function does not support a result with more than 2 dimensions.");

    const double first = element_as_double(re, size, 0);
    const int rows = to_int32(first);
    const int cols = count == 2 ? to_int32(element_as_double(re, size, 1)) : 1;
    double imag_check = im != nullptr ? im[0] : 0.0;
    if (count == 2 && imag_check == 0.0 && im != nullptr) imag_check = im[1];
    if (!integral_size(first) || imag_check != 0.0)
        krmError("Size vector must be a row vector with integer elements.");
    *m = rows;
    *n = cols;
    return count;
}

// A negative or zero size gives an empty dimension.
int clamp_size(int k) { return k < 1 ? 0 : k; }

template <class T> void fill_all(void *p, T value, int64_t count) {
    T *d = static_cast<T *>(p);
    for (int64_t i = 0; i < count; ++i) d[i] = value;
}

// Whether the type's elements are numbers the constructors fill (CELL,
// STRUCT and SPARSE elements are not).
bool fillable(int type) { return is_compiler_type(type) && type != CELL && type != STRUCT && type != SPARSE; }

// Every element of the real part = value, in the type's element kind.
void fill_real(kaArray *r, double value, int64_t count) {
    void *p = kaGetPr(r);
    if (p == nullptr || count < 1) return;
    with_kind(element_size(r->type), [&](auto k) {
        using T = typename decltype(k)::type;
        fill_all<T>(p, from_double<T>(value), count);
    });
}

void fill_imag(kaArray *r, int64_t count) {
    void *p = kaGetPi(r);
    if (p != nullptr && count > 0) fill_all<double>(p, 0.0, count);
}

// Writes the elements of repmat: each column of the s source (sm x sn) m
// times down the first sn columns of d (rows = sm x m rows), then that block
// n - 1 times more across.
template <class D, class S> void repeat(D *d, const S *s, int64_t sm, int64_t sn, int64_t m, int64_t n) {
    const int64_t rows = sm * m;
    for (int64_t j = 0; j < sn; ++j) {
        D *column = d + j * rows;
        const S *from = s + j * sm;
        for (int64_t r = 0; r < m; ++r, column += sm)
            for (int64_t i = 0; i < sm; ++i) column[i] = convert<D, S>(from[i]);
    }
    const int64_t block = rows * sn;
    for (int64_t c = 1; c < n; ++c) krmMemCpy(d + c * block, d, static_cast<int>(block), static_cast<int>(sizeof(D)));
}

}  // namespace

extern "C" {

void krtOnesMN(kaArray *r, int m, int n) {
    m = clamp_size(m);
    n = clamp_size(n);
    const int fresh = krtAllocateMatrix(r, m, n);
    const int64_t count = static_cast<int64_t>(m) * n;
    if (fresh != 0) fill_imag(r, count);
    if (fillable(r->type)) fill_real(r, 1.0, count);
}

void krtZerosMN(kaArray *r, int m, int n) {
    m = clamp_size(m);
    n = clamp_size(n);
    // New storage comes zeroed, whatever the type.
    if (krtAllocateMatrix(r, m, n) == 0) return;
    if (!fillable(r->type)) krmFatal("ZerosMN bad kind");
    const int64_t count = static_cast<int64_t>(m) * n;
    fill_imag(r, count);
    fill_real(r, 0.0, count);
}

void krtOnes(kaArray *r, kaArray *size) {
    int m, n;
    if (GetSizeMN(size, &m, &n) == 1) n = m;
    krtOnesMN(r, m, n);
}

void krtZeros(kaArray *r, kaArray *size) {
    int m, n;
    if (GetSizeMN(size, &m, &n) == 1) n = m;
    krtZerosMN(r, m, n);
}

void krtZerosCopyShape(kaArray *r, kaArray *src) {
    if (is_never_set(src)) krmFatal("Taking 'imag' of an undefined variable");
    krtZerosMN(r, kaGetM(src), kaGetN(src));
}

void krtReshape(kaArray *dest, kaArray *src, int m, int n) {
    const int rows = clamp_size(m), cols = clamp_size(n);
    const int src_rows = rows_read(src), src_cols = cols_read(src);
    // Compared as 64-bit counts: products that wrap an int never match.
    if (static_cast<int64_t>(src_rows) * src_cols != static_cast<int64_t>(rows) * cols) {
        char buf[kMessageSize];
        Text(buf, sizeof buf)
            .str("Can't reshape ").dec(src_rows).str("x").dec(src_cols)
            .str(" array to size ").dec(m).str("x").dec(n);
        krmError(buf);
    }
    if (is_never_set(src)) {
        // A source without a value reads as 0 x 0: the result is an empty
        // matrix of the requested empty shape.
        krtAllocateMatrix(dest, rows, cols);
        return;
    }
    if (dest != src) krtCopy(dest, src);
    kaSetM(dest, rows);
    kaSetN(dest, cols);
}

void krtReshape2(kaArray *dest, kaArray *src, kaArray *size) {
    int m, n;
    if (GetSizeMN(size, &m, &n) < 2) krmError("RESHAPE dimensions must have at least two elements.");
    krtReshape(dest, src, m, n);
}

void krtEye(kaArray *r, int m, int n) {
    m = clamp_size(m);
    n = clamp_size(n);
    krtZerosMN(r, m, n);
    const int diagonal = m < n ? m : n;
    void *p = kaGetPr(r);
    with_kind(element_size(r->type), [&](auto k) {
        using T = typename decltype(k)::type;
        for (int64_t i = 0; i < diagonal; ++i) static_cast<T *>(p)[i * (static_cast<int64_t>(m) + 1)] = from_double<T>(1.0);
    });
}

// Element 0 is a and element n - 1 is b, exactly; element k between them is
// a + k x ((b - a) / (n - 1)).  One element is b.
void krtLinspace(kaArray *r, double a, double b, int n) {
    if (n < 1) {
        krtAllocateMatrix(r, 1, 0);
        return;
    }
    const int fresh = krtAllocateMatrix(r, 1, n);
    void *p = kaGetPr(r);
    const double step = n > 1 ? (b - a) / static_cast<double>(n - 1) : 0.0;
    with_kind(element_size(r->type), [&](auto k) {
        using T = typename decltype(k)::type;
        T *e = static_cast<T *>(p);
        e[0] = from_double<T>(a);
        for (int i = 1; i < n - 1; ++i) e[i] = from_double<T>(a + i * step);
        e[n - 1] = from_double<T>(b);
    });
    if (fresh != 0) fill_imag(r, n);
}

void krtRepmat(kaArray *dest, kaArray *src, int m, int n) {
    m = clamp_size(m);
    n = clamp_size(n);
    reset_if_never_set(src);
    const int sm = kaGetM(src), sn = kaGetN(src);
    const int rows = checked_count(sm, m), cols = checked_count(sn, n);
    const bool string = is_string_record(src), logical = has_flag(src, KA_LOGICAL);
    // A result that replaces its own source (or a view of the source's
    // storage) is built aside and handed over.
    const bool handed = dest == src || (kaGetPr(src) != nullptr && kaGetPr(src) == kaGetPr(dest));
    kaArray work = handed ? work_record_for(dest) : krtInitialMatrix;
    kaArray *t = handed ? &work : dest;
    const int fresh = krtAllocateMatrix(t, rows, cols);
    if (element_count(t) > 0) {
        void *d = kaGetPr(t);
        const void *s = kaGetPr(src);
        with_kind(element_size(t->type), [&](auto dk) {
            with_read_kind(element_size(src->type), [&](auto sk) {
                repeat(static_cast<typename decltype(dk)::type *>(d), static_cast<const typename decltype(sk)::type *>(s),
                       sm, sn, m, n);
            });
        });
        double *di = static_cast<double *>(kaGetPi(t));
        const double *si = static_cast<const double *>(kaGetPi(src));
        if (di != nullptr && si != nullptr)
            repeat(di, si, sm, sn, m, n);
        else if (fresh != 0)
            fill_imag(t, element_count(t));
    }
    if (handed) hand_over(dest, &work);
    set_flag(dest, KA_STRING, string);
    set_flag(dest, KA_LOGICAL, logical);
}

}
