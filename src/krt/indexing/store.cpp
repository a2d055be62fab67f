// The element store: single elements stored into a record by the store rule,
// growing the record first when the subscript lies beyond its end, and the
// constant fills that the constant constructors use.
//
// A store never changes the record's type: the value is converted to it.
// Stores of an int go through the double path: every int is exact as a
// double, and the store rule gives it back unchanged (4-byte elements) or
// its low 16 bits (2-byte elements), which is what an int store must give.
#include "internal/elements.h"
#include "internal/records.h"
#include "internal/store.h"

using namespace krt;

namespace {

// Stores x at element `offset` of r, converted to r's type; a COMPLEX
// element's imaginary part becomes 0.0 first (when r has one).  Returns
// false, storing nothing, for a type with no numeric elements (CELL, STRUCT,
// SPARSE, a host class).
bool store_real(kaArray *r, int64_t offset, double x) {
    switch (r->type) {
    case LOGICAL:
    case CHAR:
        static_cast<E16 *>(kaGetPr(r))[offset] = from_double<E16>(x);
        return true;
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        static_cast<E32 *>(kaGetPr(r))[offset] = from_double<E32>(x);
        return true;
    case COMPLEX:
        if (kaGetPi(r) != nullptr) static_cast<E64 *>(kaGetPi(r))[offset] = 0.0;
        [[fallthrough]];
    case REAL:
        static_cast<E64 *>(kaGetPr(r))[offset] = x;
        return true;
    default:
        return false;
    }
}

void check_subscript(int s) {
    if (s < 1) krmError("Nonpositive subscript");
}

// Grows r, when needed, so that (i, j) lies inside it; returns the offset of
// (i, j) by the row count after growth.  A never-set record always goes
// through growth, which resets it.
int64_t matrix_offset(kaArray *r, int i, int j) {
    if (is_never_set(r) || i > kaGetM(r) || j > kaGetN(r)) krtGrowMatrix(r, i, j);
    return static_cast<int64_t>(j - 1) * kaGetM(r) + (i - 1);
}

// As matrix_offset for the linear subscript k.
int64_t vector_offset(kaArray *r, int k) {
    if (is_never_set(r) || k > element_count(r)) krtGrowVector(r, k);
    return static_cast<int64_t>(k) - 1;
}

void set_real_matrix_element(kaArray *r, int i, int j, double x) {
    check_subscript(i);
    check_subscript(j);
    const int64_t offset = matrix_offset(r, i, j);
    if (!store_real(r, offset, x)) krmFatal("bad type of 2-D matrix");
}

// Non-numeric destinations take nothing, without an error, after growth.
void set_real_vector_element(kaArray *r, int k, double x) {
    check_subscript(k);
    const int64_t offset = vector_offset(r, k);
    store_real(r, offset, x);
}

// A complex value into a COMPLEX element: re into the real part, im into the
// imaginary part when r has one.
void store_complex(kaArray *r, int64_t offset, double re, double im) {
    static_cast<E64 *>(kaGetPr(r))[offset] = re;
    if (kaGetPi(r) != nullptr) static_cast<E64 *>(kaGetPi(r))[offset] = im;
}

// Whether every one of `count` elements of p reads as `want`.
template <class T> bool all_equal(const void *p, int64_t count, double want) {
    const T *e = static_cast<const T *>(p);
    for (int64_t i = 0; i < count; ++i)
        if (as_double(e[i]) != want) return false;
    return true;
}

}  // namespace

extern "C" {

kaArray *krtSetIntMatrixElement(kaArray *r, int i, int j, int v) {
    set_real_matrix_element(r, i, j, static_cast<double>(v));
    return r;
}

kaArray *krtSetRealMatrixElement(kaArray *r, int i, int j, double x) {
    set_real_matrix_element(r, i, j, x);
    return r;
}

kaArray *krtSetIntVectorElement(kaArray *r, int k, int v) {
    set_real_vector_element(r, k, static_cast<double>(v));
    return r;
}

kaArray *krtSetRealVectorElement(kaArray *r, int k, double x) {
    set_real_vector_element(r, k, x);
    return r;
}

kaArray *krtSetMatrixElement(kaArray *r, int i, int j, double re, double im) {
    // A zero imaginary part, or a destination that cannot hold one, is a
    // real store: a nonzero im is dropped without an error.
    if (r->type != COMPLEX || im == 0.0) {
        set_real_matrix_element(r, i, j, re);
        return r;
    }
    check_subscript(i);
    check_subscript(j);
    store_complex(r, matrix_offset(r, i, j), re, im);
    return r;
}

kaArray *krtSetVectorElement(kaArray *r, int k, double re, double im) {
    if (r->type != COMPLEX || im == 0.0) {
        set_real_vector_element(r, k, re);
        return r;
    }
    check_subscript(k);
    store_complex(r, vector_offset(r, k), re, im);
    return r;
}

kaArray *krtCreateRealScalar(kaArray *r, double x) {
    krtAllocateMatrix(r, 1, 1);
    store_real(r, 0, x);  // non-numeric destinations take nothing
    return r;
}

kaArray *krtCreateScalar(kaArray *r, double re, double im) {
    if (r->type != COMPLEX || im == 0.0) return krtCreateRealScalar(r, re);
    krtAllocateMatrix(r, 1, 1);
    static_cast<E64 *>(kaGetPr(r))[0] = re;
    // Only an AUTO record whose compiled code provided a real part alone
    // comes out of allocation without an imaginary part.
    if (kaGetPi(r) == nullptr) krmFatal("Indicated complex part is missing");
    static_cast<E64 *>(kaGetPi(r))[0] = im;
    return r;
}

void check_ones(kaArray *subs) {
    reset_if_never_set(subs);
    const int64_t count = element_count(subs);
    const void *p = kaGetPr(subs);
    bool ones = true;
    switch (subs->type) {
    case LOGICAL:
    case CHAR:
        ones = all_equal<E16>(p, count, 1.0);
        break;
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        ones = all_equal<E32>(p, count, 1.0);
        break;
    case REAL:
    case COMPLEX:
        ones = all_equal<E64>(p, count, 1.0);
        if (ones && kaGetPi(subs) != nullptr) ones = all_equal<E64>(kaGetPi(subs), count, 0.0);
        break;
    default:
        break;  // no test
    }
    if (!ones) krmError("Subscript of scalar must be all ones");
}

kaArray *krtXpnd(kaArray *r, double re, double im, int m, int n) {
    krtAllocateMatrix(r, m, n);
    // The allocation has checked that the storage size, and so the count,
    // fits an int.
    const int count = static_cast<int>(element_count(r));
    switch (r->type) {
    case LOGICAL:
    case CHAR:
        krmMemSet16(kaGetPr(r), from_double<E16>(re), count);
        break;
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        krmMemSet32(kaGetPr(r), from_double<E32>(re), count);
        break;
    case COMPLEX:
        if (kaGetPi(r) != nullptr) krmMemSetDouble(kaGetPi(r), im, count);
        krmMemSetDouble(kaGetPr(r), re, count);
        return r;
    case REAL:
        krmMemSetDouble(kaGetPr(r), re, count);
        return r;
    default:
        krmFatal("unknown type in Xpnd");
    }
    // The 16-bit and integer kinds hold no imaginary part: it is lost after
    // the fill.
    if (im != 0.0) krmFatal("Nontrivial imaginary part was lost");
    return r;
}

}
