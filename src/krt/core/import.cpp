// Import of host arrays into compiled records, with the checks that the
// compiler's type decisions require.
//
// A record borrows the host's data (allocation size 0) when the element
// sizes agree and it may share it; it takes the data over when the caller
// hands the host array over (the take flag), and copies otherwise.
#include <cmath>

#include "internal/dump.h"
#include "internal/elements.h"
#include "internal/import.h"
#include "internal/records.h"
#include "internal/text.h"

using namespace krt;

namespace {

// Whether the host array was handed over by the host as a temporary: the
// reference host never does, so only the caller's take flag counts.
int krlIsTempArray(kaArray *) { return 0; }

bool is_missing(const kaArray *h) { return h == nullptr || h->type == KA_CLASS_CLEAR; }

// Bytes per element of a host class the import reads; 0 for the others.
int host_element_size(int cls) {
    switch (cls) {
    case KA_CLASS_ARRAY: return 8;
    case KA_CLASS_CHAR: return 2;
    case KA_CLASS_INT32: return 4;
    default: return 0;
    }
}

// The values of an INT32 argument must be real, integral and within range;
// `count` is the host array's element count, already checked to fit an int.
void check_integral(kaArray *h, int count, int line) {
    if (!krtActuallyReal(h)) krmErrorWithLine("Real valued argument required.", line);
    const double *x = static_cast<const double *>(kaGetPr(h));
    for (int i = 0; i < count; ++i) {
        if (std::floor(x[i]) != x[i]) krmErrorWithLine("Integral valued argument required.", line);
        if (static_cast<double>(to_int32(x[i])) != x[i])
            krmErrorWithLine("Integral value larger than maximum encountered", line);
    }
}

// The error of a scalar import: the variable's name, then the text.
[[noreturn]] void scalar_error(kaArray *h, int take, const char *name, const char *text) {
    char buf[kMessageSize];
    Text(buf, sizeof buf).str(name != nullptr ? name : "").str(text);
    if (take) kaDestroyArray(h);
    krmError(buf);
}

// The first real element of a 1 x 1 host array, read by the element size of
// its class; an int32 array (whose class has no size in the table) is read
// as ints, and a class without elements is refused.
double first_element(kaArray *h, int take) {
    const int size = h->type == KA_CLASS_INT32 ? 4 : element_size(h->type);
    const void *p = kaGetPr(h);
    if (size == 0 || p == nullptr) {
        if (take) kaDestroyArray(h);
        krmError("bad korvan5 object where real expected");
    }
    return element_as_double(p, size, 0);
}

// 1 x 1 with a count that fits an int.
bool is_one_by_one(const kaArray *h) { return kaGetM(h) == 1 && kaGetN(h) == 1; }

}  // namespace

extern "C" {

void krtImport(kaArray *rec, kaArray *h, int take, int line) {
    if (is_missing(h)) {
        if (rec->alloc >= 0) make_never_set(rec);
        return;
    }
    if (take == 0) take = krlIsTempArray(h);
    if (h->type == KA_CLASS_SPARSE) krmErrorWithLine("Sparse matrix encountered: illegal in compiled code", line);
    if (h->ndims > 2)
        krmErrorWithLine("Matrix with more than 2 dimensions encountered: not supported in compiled code", line);
    reset_if_never_set(rec);
    if (rec->scope != LOCAL && rec->scope != STATIC && rec->scope != GLOBAL && rec->scope != UNSET)
        krmFatal("bad scope on imported variable");
    const bool copy = rec->scope == STATIC || (rec->type == COMPLEX && kaGetPi(h) == nullptr) || is_one_by_one(h);
    // The size is checked before any element is read: a count that does not
    // fit an int names more elements than any host array holds.
    const int m = kaGetM(h), n = kaGetN(h);
    const int count = checked_count(m, n);
    if (rec->type == INT32 && h->type == KA_CLASS_ARRAY) check_integral(h, count, line);
    if (element_size(h->type) != element_size(rec->type) || copy) {
        krtImportCopy(rec, h, take, line);
        return;
    }

    const int bytes = take ? static_cast<int>(storage_need(count, element_size(rec->type))) : 0;
    if (rec->alloc > 0) krtFreeStorage(rec, 3);
    kaSetM(rec, m);
    kaSetN(rec, n);
    if (take) {
        krmSetPr(rec, kaGetPr(h));
        krmSetPi(rec, kaGetPi(h));
    } else {
        kaSetPr(rec, kaGetPr(h));
        kaSetPi(rec, kaGetPi(h));
    }
    kaSetName(rec, kaGetName(h));
    set_flag(rec, KA_LOGICAL, has_flag(h, KA_LOGICAL));
    set_flag(rec, KA_STRING, h->type == KA_CLASS_CHAR);
    rec->alloc = bytes;
    if (kaGetPi(rec) != nullptr && rec->type != COMPLEX) {
        if (krmIsNonzero(static_cast<const double *>(kaGetPi(rec)), count))
            krmErrorWithLine("Encountered a complex value where a real was expected", line);
        if (take) krmFree(kaGetPi(rec), rec->scope, release_units(rec->alloc));
        kaSetPi(rec, nullptr);
    }
    if (take) {
        kaSetPr(h, nullptr);
        kaSetPi(h, nullptr);
        kaDestroyArray(h);
    }
    set_flag(rec, KA_SCALAR, false);
    set_flag(rec, KA_HOSTFLAG, false);
    rec->ndims = 2;
}

void krtImportCopy(kaArray *rec, kaArray *h, int take, int line) {
    if (is_never_set(rec) && is_missing(h)) return;
    reset_if_never_set(rec);
    if (take == 0 && h != nullptr) take = krlIsTempArray(h);
    switch (rec->type) {
    case LOGICAL:
    case CHAR:
    case INT32:
    case REAL:
    case COMPLEX:
        break;
    case CELL:
    case STRUCT:
        krtDUMP(rec, "bad type");
        krmErrorWithLine("Fatal internal type error", line);
    default:
        krmErrorWithLine("Fatal internal type error", line);
    }

    int m = 0, n = 0;
    if (!is_missing(h)) {
        const int ssize = host_element_size(h->type);
        if (h->type == KA_CLASS_SPARSE) krmErrorWithLine("Sparse matrix cannot be handled by compiled code", line);
        if (ssize == 0) krmErrorWithLine("KORVAN 5 object cannot be handled by compiled code", line);
        if (h->ndims > 2) krmErrorWithLine("Compiled code cannot handle arrays with more than 2 dimensions", line);
        m = kaGetM(h);
        n = kaGetN(h);
        const int count = checked_count(m, n);
        if (count != 0) {
            const int fresh = krtAllocateMatrix(rec, m, n);
            krmGenMemCpy(kaGetPr(rec), element_size(rec->type), kaGetPr(h), ssize, 1, count);
            const double *hi = static_cast<const double *>(kaGetPi(h));
            if (hi != nullptr && rec->type != COMPLEX && krmIsNonzero(hi, count))
                krmErrorWithLine("Found a complex value where a real was expected", line);
            if (hi != nullptr && kaGetPi(rec) != nullptr)
                krmMemCpy(kaGetPi(rec), hi, count, 8);
            else if (kaGetPi(rec) != nullptr && fresh != 0)
                krmMemSetDouble(kaGetPi(rec), 0.0, count);
            set_flag(rec, KA_SCALAR, false);
            set_flag(rec, KA_HOSTFLAG, false);
            rec->ndims = 2;
            set_flag(rec, KA_LOGICAL, has_flag(h, KA_LOGICAL));
            set_flag(rec, KA_STRING, h->type == KA_CLASS_CHAR);
            kaSetName(rec, kaGetName(h));
            if (take) kaDestroyArray(h);
            return;
        }
    }
    // An empty value (or none).
    krtAllocateMatrix(rec, m, n);
    set_flag(rec, KA_LOGICAL, h != nullptr && has_flag(h, KA_LOGICAL));
    set_flag(rec, KA_STRING, h != nullptr ? h->type == KA_CLASS_CHAR : rec->type == CHAR);
    if (take && h != nullptr) kaDestroyArray(h);
}

double krtImportReal(int *type, int *flags, kaArray *h, int take, const char *name) {
    if (type != nullptr) *type = 0;
    if (flags != nullptr) *flags &= ~1;
    if (is_missing(h)) return 0.0;
    if (take == 0) take = krlIsTempArray(h);
    if (type != nullptr) *type = h->type == KA_CLASS_CHAR ? CHAR : COMPLEX;
    if (flags != nullptr && has_flag(h, KA_LOGICAL)) *flags |= 1;
    switch (h->type) {
    case KA_CLASS_ARRAY:
    case KA_CLASS_CHAR: {
        if (!is_one_by_one(h)) scalar_error(h, take, name, " was compiled as scalar, but is not 1x1");
        const double *pi = static_cast<const double *>(kaGetPi(h));
        if (pi != nullptr && pi[0] != 0.0) scalar_error(h, take, name, " was compiled as real, but has complex part");
        const double value = first_element(h, take);
        if (take) kaDestroyArray(h);
        return value;
    }
    case KA_CLASS_SPARSE:
        scalar_error(h, take, name, " is assigned a sparse matrix");
    default:
        if (take) kaDestroyArray(h);
        krmError("bad korvan5 object where real expected");
    }
}

double krtImportScalar(double *imag, int *type, int *flags, kaArray *h, int take, const char *name) {
    if (type != nullptr) *type = 0;
    if (flags != nullptr) *flags &= ~1;
    if (is_missing(h)) {
        *imag = 0.0;
        return 0.0;
    }
    if (take == 0) take = krlIsTempArray(h);
    if (type != nullptr) *type = h->type == KA_CLASS_CHAR ? CHAR : COMPLEX;
    if (flags != nullptr && has_flag(h, KA_LOGICAL)) *flags |= 1;
    if (h->type == KA_CLASS_SPARSE) scalar_error(h, take, name, " is assigned a sparse matrix");
    if (!is_one_by_one(h)) scalar_error(h, take, name, " was compiled as scalar, but is not 1x1");
    const double *pi = static_cast<const double *>(kaGetPi(h));
    *imag = pi != nullptr ? pi[0] : 0.0;
    const double value = first_element(h, take);
    if (take) kaDestroyArray(h);
    return value;
}

}
