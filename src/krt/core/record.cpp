// The record's tables, its template, and the record helpers.
#include <climits>

#include "internal/records.h"

extern "C" {

// Bytes per element, indexed by type code; 0 marks a code that has no element size here.
int krtObjSize[43] = {
    8, 8, 8, 0, 2, 0, 0, 0, 0, 0,   //  0 ..  9: Scalar, 2D, Array, Sparse, Char, ...
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 10 .. 19
    8, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 20 .. 29: Global, unused codes
    0, 0,                           // 30, 31
    2, 2, 4, 8, 8, 4, 4, 8, 4, 4, 4 // 32 .. 42: LOGICAL .. IX_INT
};

const char *krtTYnames[12] = {
    "LOGICAL", "CHAR", "INT32", "REAL", "COMPLEX", "CELL",
    "STRUCT", "SPARSE", "IX/BOOL", "IX/TEXT", "IX/INT", nullptr,
};

const char *krtKATYnames[21] = {
    "Scalar", "2D",    "Array",  "Sparse", "Char",     "Cell",  "Struct",
    "Float",  "int8",  "uint8",  "int16",  "uint16",   "int32", "uint32",
    "object", "unass", "unassarg", "clear", "RHSunass", "Colon", "Global",
};

const char *krtCLnames[8] = {
    "LOCAL", "STATIC", "GLOBAL", "MEMBER", "TEMP", "CONSTANT", "AUTO", nullptr,
};

}

namespace krt {

const kaArray krtInitialMatrix = KRT_MATRIX(0, UNSET);

// A negative alloc marks a record without a value. Only the type and a STATIC scope survive the
// reset; a GLOBAL or AUTO scope becomes UNSET.
void reset_if_never_set(kaArray *r) {
    if (r->alloc >= 0) return;
    const int32_t type = r->type;
    const int32_t scope = r->scope == STATIC ? STATIC : UNSET;
    *r = krtInitialMatrix;
    r->type = type;
    r->scope = scope;
}

// GLOBAL and AUTO are dropped to UNSET before allocation, so the new storage is not tied to those
// classes.
int class_for_new_storage(kaArray *r) {
    if (!class_takes_storage(r->scope)) krmError("illegal scope");
    if (r->scope == GLOBAL || r->scope == AUTO) r->scope = UNSET;
    return r->scope;
}

void make_never_set(kaArray *r) {
    krtFreeMatrix(r);
    if (r->scope == STATIC && r->alloc > 0) krtFreeStorage(r, 3);
    // This is the mark that reset_if_never_set tests.
    r->alloc = -1;
}

kaArray work_record_for(const kaArray *dest) {
    kaArray work = krtInitialMatrix;
    work.type = dest->type;
    work.scope = dest->scope == STATIC ? STATIC : UNSET;
    return work;
}

// The whole struct is copied, flags included, so callers set those on work first. Afterwards dest
// holds work's storage, and work must not be freed.
void replace_record(kaArray *dest, const kaArray *work) {
    krtFreeStorage(dest, 3);
    *dest = *work;
}

// Unlike replace_record, this leaves dest's flags alone; krtRepmat sets them afterwards.
void hand_over(kaArray *dest, kaArray *work) {
    if (dest->alloc >= 0) krtFreeStorage(dest, 3);
    if (dest->scope == GLOBAL || dest->scope == AUTO) dest->scope = UNSET;
    krmSetPi(dest, kaGetPi(work));
    krmSetPr(dest, kaGetPr(work));
    kaSetM(dest, kaGetM(work));
    kaSetN(dest, kaGetN(work));
    dest->alloc = work->alloc;
    dest->type = work->type;
}

// The 64-bit parameters keep the product from wrapping: 65536 x 65536 gives 4294967296 and is
// refused, where an int product could wrap to 0.
int checked_count(int64_t m, int64_t n) {
    const int64_t count = m * n;
    if (count > INT_MAX || count < INT_MIN) krmError("Out of memory");
    return static_cast<int>(count);
}

// With esize 8 the largest count accepted is 268435455. An esize of 0 skips the division and
// yields 0.
int64_t storage_need(int64_t count, int esize) {
    if (count < 0) return -1;  // negative sizes are the caller's to avoid
    // The rounded-up size must fit the int allocation size of the record.
    if (esize > 0 && count > (INT_MAX - 7) / esize) krmError("Out of memory");
    return count * esize;
}

// Offsets at and from count elements, not bytes. Pass fresh as true only if target's imaginary
// part is already zero; krtAllocateMatrix reports new storage the other way round, as 0.
void copy_elements(kaArray *target, int64_t at, const kaArray *src, int64_t from, int64_t count, bool fresh) {
    const int n = static_cast<int>(count);
    const int dsize = element_size(target->type);
    const int ssize = element_size(src->type);
    char *d = static_cast<char *>(kaGetPr(target)) + at * dsize;
    const char *s = static_cast<const char *>(kaGetPr(src)) + from * ssize;
    krmGenMemCpy(d, dsize, s, ssize, 1, n);
    double *dpi = static_cast<double *>(kaGetPi(target));
    // A target without an imaginary part takes only the real values.
    if (dpi == nullptr) return;
    const double *spi = static_cast<const double *>(kaGetPi(src));
    if (spi != nullptr)
        krmMemCpy(dpi + at, spi + from, n, 8);
    else if (!fresh)
        krmMemSetDouble(dpi + at, 0.0, n);
}

}  // namespace krt
