// Element fetch: single elements read as a double or an int, their
// imaginary parts, and elements wrapped in a 1 x 1 temporary of the pool.
//
// Every fetch checks its subscripts against the record's size first, before
// its type is looked at, and raises the bounds error for a subscript outside
// it (a nonpositive one included).  A fetch reads the record and never
// writes it: a never-set record holds no value, so it reads as 0 x 0 and
// every subscript is out of bounds.
#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

int rows(const kaArray *r) { return is_never_set(r) ? 0 : kaGetM(r); }
int columns(const kaArray *r) { return is_never_set(r) ? 0 : kaGetN(r); }
int64_t count(const kaArray *r) { return is_never_set(r) ? 0 : element_count(r); }

// The bounds error for r; a never-set record is reported by the shape it
// reads as, without resetting it.
[[noreturn]] void out_of_bounds(kaArray *r, int kind, int i, int j) {
    if (is_never_set(r)) {
        kaArray empty = krtInitialMatrix;
        empty.type = r->type;
        krtBounds(&empty, kind, i, j);
    }
    krtBounds(r, kind, i, j);
}

// The offset of (i, j), after the bounds check: i, j, then the row count,
// then the column count, each read only when needed.
int64_t matrix_offset(kaArray *r, int i, int j) {
    if (i < 1 || j < 1 || i > rows(r) || j > columns(r)) out_of_bounds(r, 2, i, j);
    return static_cast<int64_t>(j - 1) * kaGetM(r) + (i - 1);
}

// The offset of the linear subscript k, after the bounds check.
int64_t vector_offset(kaArray *r, int k) {
    if (k < 1 || k > count(r)) out_of_bounds(r, 1, k, 0);
    return static_cast<int64_t>(k) - 1;
}

// A subscript of the temporary forms: rounded by adding 0.5, then converted
// to int (truncation toward zero, saturating; a NaN gives 2147483647).
int rounded(double x) { return to_int32(x + 0.5); }

// The element at `offset` of r's real part read as a double, into *out;
// false for a type without numeric elements (CELL, STRUCT, SPARSE, host
// classes).  A COMPLEX record gives its real part.
bool read_real(const kaArray *r, int64_t offset, double *out) {
    const void *p = kaGetPr(r);
    switch (r->type) {
    case LOGICAL:
    case CHAR:
        *out = as_double(static_cast<const E16 *>(p)[offset]);
        return true;
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        *out = as_double(static_cast<const E32 *>(p)[offset]);
        return true;
    case REAL:
    case COMPLEX:
        *out = static_cast<const E64 *>(p)[offset];
        return true;
    default:
        return false;
    }
}

double real_element(const kaArray *r, int64_t offset, const char *bad_type) {
    double x;
    if (!read_real(r, offset, &x)) krmFatal(bad_type);
    return x;
}

// The imaginary part at `offset`: 0.0 for every record but a COMPLEX one
// that has an imaginary part.
double imag_element(const kaArray *r, int64_t offset) {
    if (r->type != COMPLEX || kaGetPi(r) == nullptr) return 0.0;
    return static_cast<const double *>(kaGetPi(r))[offset];
}

int logical_of(const kaArray *r) { return has_flag(r, KA_LOGICAL) ? 1 : 0; }

}  // namespace

extern "C" {

double krtGetRealMatrixElement(kaArray *r, int i, int j) {
    return real_element(r, matrix_offset(r, i, j), "bad type matrix element");
}

// Integer elements are exact as doubles, so the conversion to int gives them
// back; REAL and COMPLEX elements are truncated toward zero, saturating.
int krtGetIntMatrixElement(kaArray *r, int i, int j) {
    return to_int32(real_element(r, matrix_offset(r, i, j), "bad type matrix element"));
}

double krtGetRealVectorElement(kaArray *r, int k) {
    return real_element(r, vector_offset(r, k), "bad type vector element");
}

int krtGetIntVectorElement(kaArray *r, int k) {
    return to_int32(real_element(r, vector_offset(r, k), "bad type vector element"));
}

double krtGetImagMatrixElement(kaArray *r, int i, int j) { return imag_element(r, matrix_offset(r, i, j)); }

double krtGetImagVectorElement(kaArray *r, int k) { return imag_element(r, vector_offset(r, k)); }

// Every numeric type becomes a real temporary, a character stays a
// character, and a COMPLEX record is complex only when it has an imaginary
// part.
kaArray *krtTempVectorElement(kaArray *r, double k) {
    const int64_t offset = vector_offset(r, rounded(k));
    const int logical = logical_of(r);
    double x = 0.0;
    switch (r->type) {
    case CHAR:
        read_real(r, offset, &x);
        return krtTempMatrix(x, 0.0, CHAR, logical);
    case COMPLEX:
        read_real(r, offset, &x);
        if (kaGetPi(r) != nullptr) return krtTempMatrix(x, imag_element(r, offset), COMPLEX, logical);
        return krtTempMatrix(x, 0.0, REAL, logical);
    default:
        if (!read_real(r, offset, &x)) krmError("bad type for TempVectorElement");
        return krtTempMatrix(x, 0.0, REAL, logical);
    }
}

// The record's own type code goes to the pool, so a COMPLEX record without
// an imaginary part still gives a complex temporary (with a zero imaginary part).
kaArray *krtTempMatrixElement(kaArray *r, double i, double j) {
    const int64_t offset = matrix_offset(r, rounded(i), rounded(j));
    double x = 0.0;
    if (!read_real(r, offset, &x)) krmError("bad type for temp matrix");
    return krtTempMatrix(x, imag_element(r, offset), r->type, logical_of(r));
}

}
