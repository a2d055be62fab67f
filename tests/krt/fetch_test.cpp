// Element fetch: elements read as doubles and ints by linear and matrix
// subscripts, their imaginary parts, the bounds error (before any type
// error, nonpositive subscripts included), and elements wrapped in pool
// temporaries with rounded subscripts.
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>

#include "support.h"

namespace {

using krt_test::Operand;

using krt_test::kNaN;

using krt_test::bits;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// Checks how single elements are read out of records, both as plain numbers and as pool
// temporaries. The table kForms gives the fetch functions one common signature, so the bounds,
// type order and allocation tests can run the same cases through all of them. Operand supplies the
// records under test, and temp_value turns a returned temporary back into a double for comparison.
// Matrix forms take a row and a column; vector forms take one position that counts down the
// columns. Subscripts start at 1.
class Fetch : public LibraryTest {};
// Groups the tests on what the temporaries themselves hold: class, flags, imaginary part, rounding
// of subscripts and reuse of pool records. Their bounds errors for whole subscripts are covered
// under Fetch, through kForms.
class TempFetch : public LibraryTest {};


// 1 .. 12 in a 3 x 4 matrix: element (i, j) holds 3 (j - 1) + i.
std::vector<double> one_to_twelve() {
    std::vector<double> v;
    for (int k = 1; k <= 12; ++k) v.push_back(k);
    return v;
}

// Every fetch, with its subscripts given as ints (the temporary forms get
// them as doubles); each gives the element as a double.
struct Form {
    const char *name;
    // True when the fetch uses both i and j. Otherwise i is the linear position and j is ignored,
    // and the error text names one subscript only.
    bool matrix;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    double (*fetch)(kaArray *r, int i, int j);
};
double temp_value(const kaArray *t) {
    // A host Char temporary stores a 16-bit code and the others a double, so the class has to be
    // checked before the data is read.
    return t->type == KA_CLASS_CHAR ? *static_cast<const uint16_t *>(kaGetPr(t)) : *static_cast<const double *>(kaGetPr(t));
}
// The names are more than labels: the bounds test looks for "Temp" in them to choose the rounded
// subscripts. Int results are widened to double, which holds every 32-bit int exactly.
const Form kForms[] = {
    {"krtGetRealMatrixElement", true, [](kaArray *r, int i, int j) { return krtGetRealMatrixElement(r, i, j); }},
    {"krtGetIntMatrixElement", true, [](kaArray *r, int i, int j) { return double(krtGetIntMatrixElement(r, i, j)); }},
    {"krtGetImagMatrixElement", true, [](kaArray *r, int i, int j) { return krtGetImagMatrixElement(r, i, j); }},
    {"krtTempMatrixElement", true, [](kaArray *r, int i, int j) { return temp_value(krtTempMatrixElement(r, i, j)); }},
    {"krtGetRealVectorElement", false, [](kaArray *r, int k, int) { return krtGetRealVectorElement(r, k); }},
    {"krtGetIntVectorElement", false, [](kaArray *r, int k, int) { return double(krtGetIntVectorElement(r, k)); }},
    {"krtGetImagVectorElement", false, [](kaArray *r, int k, int) { return krtGetImagVectorElement(r, k); }},
    {"krtTempVectorElement", false, [](kaArray *r, int k, int) { return temp_value(krtTempVectorElement(r, k)); }},
};

// A subscript as the message writes it: the most negative int, whose
// negation does not fit, is written as a minus sign and Inf.
std::string written(int v) { return v == INT_MIN ? "-Inf" : std::to_string(v); }

// The bounds message for element (i) or (i,j) of an m x n record.
std::string bounds_text(bool matrix, int i, int j, int m, int n, const std::string &suffix) {
    std::string s = "Runtime Error: Array bounds exceeded: \n    Reference to element (" + written(i);
    if (matrix) s += "," + written(j);
    return s + ") in array of size " + std::to_string(m) + "x" + std::to_string(n) + suffix;
}

TEST_F(Fetch, ElementsAreReadColumnMajorAndByLinearPosition) {
    Operand a(REAL, 3, 4, one_to_twelve());
    Operand z(COMPLEX, 3, 4, one_to_twelve(), std::vector<double>(12, 0.0));
    // Gives position p the imaginary part -p/2, so a real part returned by mistake differs in both
    // sign and size.
    for (int k = 0; k < 12; ++k) z.im[k] = -(k + 1) * 0.5;
    for (int j = 1; j <= 4; ++j) {
        for (int i = 1; i <= 3; ++i) {
            // Columns are stored one after another, three elements each: (2,3) is 3 * 2 + 2 = 8.
            const double want = 3 * (j - 1) + i;
            EXPECT_EQ(krtGetRealMatrixElement(&a.r, i, j), want) << i << "," << j;
            EXPECT_EQ(krtGetIntMatrixElement(&a.r, i, j), want) << i << "," << j;
            EXPECT_EQ(krtGetImagMatrixElement(&z.r, i, j), -want * 0.5) << i << "," << j;
        }
    }
    for (int k = 1; k <= 12; ++k) {
        EXPECT_EQ(krtGetRealVectorElement(&a.r, k), k);
        EXPECT_EQ(krtGetIntVectorElement(&a.r, k), k);
        EXPECT_EQ(krtGetRealVectorElement(&z.r, k), k) << "the real part of a complex record";
        EXPECT_EQ(krtGetImagVectorElement(&z.r, k), -k * 0.5);
    }
    // Position 12 and subscripts (3,4) are the upper limits of the bounds check, so this catches a
    // limit that is one too low.
    EXPECT_EQ(krtGetRealVectorElement(&a.r, 12), krtGetRealMatrixElement(&a.r, 3, 4)) << "the last element";
}

TEST_F(Fetch, EachTypeIsReadByItsElements) {
    struct Case {
        int type;
        double stored;
        uint64_t as_double;  // bits
        int as_int;
    } cases[] = {
        {LOGICAL, 1, bits(1.0), 1},
        {CHAR, 0xFFFF, bits(65535.0), 65535},  // unsigned: not -1
        {CHAR, 0x8000, bits(32768.0), 32768},
        {INT32, -5, bits(-5.0), -5},
        {INT32, INT_MIN, bits(-2147483648.0), INT_MIN},
        {INT32, INT_MAX, bits(2147483647.0), INT_MAX},
        {IX_BOOL, 1, bits(1.0), 1},
        {IX_TEXT, -70000, bits(-70000.0), -70000},
        {IX_INT, 123456, bits(123456.0), 123456},
        {REAL, -2.7, bits(-2.7), -2},
        {REAL, 2.999, bits(2.999), 2},
        {REAL, -0.0, bits(-0.0), 0},
        {REAL, kNaN, bits(kNaN), INT_MAX},
        {REAL, 3e9, bits(3e9), INT_MAX},
        {REAL, 2147483647.9, bits(2147483647.9), INT_MAX},
        {REAL, -2147483648.9, bits(-2147483648.9), INT_MIN},
        {REAL, -3e9, bits(-3e9), INT_MIN},
        {COMPLEX, -7.5, bits(-7.5), -7},
    };
    for (const Case &c : cases) {
        // The element sits at (2, 2) of a 2 x 2 record, linear position 4.
        Operand op(c.type, 2, 2, {0, 0, 0, c.stored}, c.type == COMPLEX ? std::vector<double>{9, 9, 9, 9} : std::vector<double>{});
        // The three elements before the tested one are 0, so reading the wrong position or with
        // the wrong element size gives a wrong value. For COMPLEX the imaginary parts are 9, which
        // shows if they are read in place of the real part.
        const std::string what = "type " + std::to_string(c.type) + ", element " + std::to_string(c.stored);
        // The bits are compared because the table includes -0.0 and NaN.
        EXPECT_EQ(bits(krtGetRealMatrixElement(&op.r, 2, 2)), c.as_double) << what;
        EXPECT_EQ(bits(krtGetRealVectorElement(&op.r, 4)), c.as_double) << what;
        // Ints come from truncation towards zero, limited to the int range: -2.7 gives -2 and 3e9
        // gives INT_MAX. NaN gives INT_MAX too, and 2147483647.9 truncates to INT_MAX exactly.
        EXPECT_EQ(krtGetIntMatrixElement(&op.r, 2, 2), c.as_int) << what;
        EXPECT_EQ(krtGetIntVectorElement(&op.r, 4), c.as_int) << what;
    }
}

TEST_F(Fetch, ImaginaryPartsOfRecordsThatHaveNone) {
    // Only a COMPLEX record with an imaginary part has one; every other
    // record gives 0.0, whatever its type, once its subscripts are in bounds.
    Operand z(COMPLEX, 1, 2, {1, 2});
    std::vector<double> stray = {5, 6};
    Operand d(REAL, 1, 2, {1, 2});
    kaSetPi(&d.r, stray.data());  // a real record never has one
    Operand i(INT32, 1, 2, {1, 2});
    Operand c(CELL, 1, 2, {1, 2});
    // A host class array with real imaginary data still gives 0.0, because the record type decides
    // and not the presence of a pointer.
    Operand h(KA_CLASS_ARRAY, 1, 2, {1, 2}, {3, 4});
    // CELL and host class records raise no error here, unlike in the real and int fetches, which
    // refuse them. Comparing bits also rules out -0.0 as the answer.
    for (kaArray *r : {&z.r, &d.r, &i.r, &c.r, &h.r}) {
        EXPECT_EQ(bits(krtGetImagVectorElement(r, 2)), bits(0.0)) << r->type;
        EXPECT_EQ(bits(krtGetImagMatrixElement(r, 1, 2)), bits(0.0)) << r->type;
    }
}

TEST_F(Fetch, SubscriptsOutsideTheRecordRaiseTheBoundsError) {
    // With a line number set, the bounds message ends in that line; the tests that set none expect
    // kHint instead.
    krmSetLineNumber(7);
    const std::string line = ", line 7";
    Operand a(REAL, 3, 4, one_to_twelve());
    // Taken before the first failing fetch and compared at the end, so a change made on the way to
    // an error is noticed too.
    const kaArray before = a.r;
    // The subscripts named by the error: the temporary forms name them
    // after adding 0.5 and truncating (-1 becomes 0, INT_MIN one more).
    struct Case { int i, j, temp_i, temp_j; } matrix_cases[] = {
        {0, 1, 0, 1},   {1, 0, 1, 0},   {-1, 1, 0, 1},  {4, 1, 4, 1},
        {1, 5, 1, 5},   {4, 5, 4, 5},   {0, 5, 0, 5},   {INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX},
        {INT_MAX, 1, INT_MAX, 1},       {-2, 2, -1, 2},
    };
    // The temporary forms add 0.5 and truncate towards zero: -2 becomes -1.5 and then -1, and
    // INT_MIN ends one higher. INT_MAX stays, since 2147483647.5 truncates back to it. The two
    // extremes also make sure that the check does not wrap around when it turns a subscript into
    // an offset.
    struct Linear { int k, temp_k; } vector_cases[] = {{13, 13}, {0, 0}, {-1, 0}, {-2, -1}, {INT_MIN, INT_MIN + 1}, {INT_MAX, INT_MAX}};
    for (const Form &f : kForms) {
        // Decides which pair of columns in the case tables applies to this form.
        const bool temp = std::string(f.name).find("Temp") != std::string::npos;
        if (f.matrix) {
            for (const Case &c : matrix_cases)
                EXPECT_RAISES(f.fetch(&a.r, c.i, c.j),
                              bounds_text(true, temp ? c.temp_i : c.i, temp ? c.temp_j : c.j, 3, 4, line))
                    << f.name << " (" << c.i << "," << c.j << ")";
        } else {
            for (const Linear &c : vector_cases)
                EXPECT_RAISES(f.fetch(&a.r, c.k, 0), bounds_text(false, temp ? c.temp_k : c.k, 0, 3, 4, line))
                    << f.name << " (" << c.k << ")";
        }
    }
    // These two messages are spelled out in full, so an error in bounds_text cannot hide a
    // matching error in the library.
    EXPECT_RAISES(krtGetRealVectorElement(&a.r, 13),
                  "Runtime Error: Array bounds exceeded: \n    Reference to element (13) in array of size 3x4, line 7");
    EXPECT_RAISES(krtGetRealMatrixElement(&a.r, 0, 1),
                  "Runtime Error: Array bounds exceeded: \n    Reference to element (0,1) in array of size 3x4, line 7");
    EXPECT_EQ(std::memcmp(&a.r, &before, sizeof before), 0) << "a fetch never changes the record";
}

TEST_F(Fetch, EmptyAndNeverSetRecordsHaveNoElements) {
    Operand empty(REAL, 0, 0, {});
    // One row but no columns: the error must report 1x0, not 0x0.
    Operand row(INT32, 1, 0, {});
    // A never-set record reads as 0 x 0, whatever its counts say, and is
    // not changed.
    double stale[16] = {};
    // Room for the 4 x 4 doubles that the counts claim, so code that believed the counts would
    // quietly return 0 instead of raising the error.
    kaArray never = KRT_NEVER_SET(REAL, LOCAL);
    kaSetM(&never, 4);
    kaSetN(&never, 4);
    kaSetPr(&never, stale);
    // Copied after the misleading counts and pointer are set, because those are what must remain
    // unchanged.
    const kaArray never_before = never;
    struct Case { kaArray *r; int m, n; } cases[] = {{&empty.r, 0, 0}, {&row.r, 1, 0}, {&never, 0, 0}};
    for (const Case &c : cases) {
        for (const Form &f : kForms) {
            // Subscript 1 is the smallest valid one, so it fails here only because there are no
            // elements.
            EXPECT_RAISES(f.fetch(c.r, 1, 1), bounds_text(f.matrix, 1, 1, c.m, c.n, kHint)) << f.name;
        }
    }
    EXPECT_EQ(std::memcmp(&never, &never_before, sizeof never), 0);
}

TEST_F(Fetch, TheBoundsErrorComesBeforeTheTypeError) {
    // The braces turn the enumerators into ints, so that the list has a single element type
    // together with the host class constants.
    for (int type : {int{CELL}, int{STRUCT}, int{SPARSE}, KA_CLASS_ARRAY, KA_CLASS_CHAR}) {
        Operand op(type, 2, 2, {1, 2, 3, 4});
        // 5 is out of range in either reading, as a row of two and as a position among four. Both
        // errors would therefore apply, and only the bounds error may appear.
        for (const Form &f : kForms)
            EXPECT_RAISES(f.fetch(&op.r, 5, 1), bounds_text(f.matrix, 5, 1, 2, 2, kHint)) << f.name << ", type " << type;
    }
}

TEST_F(Fetch, OtherTypesAreRefused) {
    krmSetLineNumber(9);
    // The subscripts used below, (2,2) and 4, name the last element. They pass the bounds check,
    // so the type check is reached.
    for (int type : {int{CELL}, int{STRUCT}, int{SPARSE}, KA_CLASS_ARRAY, KA_CLASS_CHAR, KA_CLASS_INT32}) {
        Operand op(type, 2, 2, {1, 2, 3, 4});
        const std::string matrix = "Internal Compiler Runtime Error: bad type matrix element";
        const std::string vector = "Internal Compiler Runtime Error: bad type vector element";
        EXPECT_RAISES(krtGetRealMatrixElement(&op.r, 2, 2), matrix) << type;
        EXPECT_RAISES(krtGetIntMatrixElement(&op.r, 2, 2), matrix) << type;
        EXPECT_RAISES(krtGetRealVectorElement(&op.r, 4), vector) << type;
        EXPECT_RAISES(krtGetIntVectorElement(&op.r, 4), vector) << type;
        EXPECT_RAISES(krtTempVectorElement(&op.r, 4), "Runtime Error: bad type for TempVectorElement, line 9") << type;
        EXPECT_RAISES(krtTempMatrixElement(&op.r, 2, 2), "Runtime Error: bad type for temp matrix, line 9") << type;
    }
}

TEST_F(Fetch, NothingIsAllocated) {
    in_call([] {
        kaArray a = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&a, 2, 2, {1, 2, 3, 4});
        fill_imag(&a, {5, 6, 7, 8});
        const kaArray before = a;
        // Counted after the fills, so that the storage they allocate is not charged to the
        // fetches.
        const std::size_t blocks = khost::memory_stats().live_blocks;
        // The vector forms read position 2 and the matrix forms (2,2), both in bounds, so no error
        // cuts the run short. The temporaries among them must come from the pool for the count to
        // hold.
        for (const Form &f : kForms) f.fetch(&a, 2, 2);
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks);
        EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
    });
}

// ---- Elements as temporaries ---------------------------------------------------

// Checks a temporary: host class, flags, value and imaginary part (null
// `im` for none).
void expect_temporary(const kaArray *t, int host_type, uint32_t flags, double re, const double *im, const std::string &what) {
    EXPECT_EQ(t->type, host_type) << what;
    // The whole flag word is compared, so an extra flag fails as well as a missing one.
    EXPECT_EQ(t->flags, flags) << what;
    EXPECT_EQ(t->scope, TEMP) << what;
    EXPECT_EQ(kaGetM(t), 1) << what;
    EXPECT_EQ(kaGetN(t), 1) << what;
    EXPECT_EQ(bits(temp_value(t)), bits(re)) << what;
    if (im == nullptr) {
        EXPECT_EQ(kaGetPi(t), nullptr) << what;
    } else {
        // Stops before the pointer is read in the next check.
        ASSERT_NE(kaGetPi(t), nullptr) << what;
        EXPECT_EQ(bits(*static_cast<const double *>(kaGetPi(t))), bits(*im)) << what;
    }
}

TEST_F(TempFetch, TheVectorFormGivesRealTemporaries) {
    // The cases point at these values, because a null pointer has to mean that no imaginary part
    // exists, which is different from one equal to 0.0.
    const double two = 2.0, zero = 0.0;
    struct Case {
        int type;
        double stored;
        std::vector<double> im;
        bool logical;
        int host_type;
        uint32_t flags;
        double re;
        const double *imag;
    } cases[] = {
        {LOGICAL, 1, {}, true, KA_CLASS_ARRAY, KA_TEMPORARY | KA_LOGICAL, 1.0, nullptr},
        {CHAR, 'A', {}, false, KA_CLASS_CHAR, KA_TEMPORARY | KA_STRING, 65.0, nullptr},
        {CHAR, 0xFFFF, {}, false, KA_CLASS_CHAR, KA_TEMPORARY | KA_STRING, 65535.0, nullptr},
        {INT32, 7, {}, false, KA_CLASS_ARRAY, KA_TEMPORARY, 7.0, nullptr},
        {IX_BOOL, 1, {}, true, KA_CLASS_ARRAY, KA_TEMPORARY | KA_LOGICAL, 1.0, nullptr},
        {IX_TEXT, -3, {}, false, KA_CLASS_ARRAY, KA_TEMPORARY, -3.0, nullptr},
        {IX_INT, INT_MIN, {}, false, KA_CLASS_ARRAY, KA_TEMPORARY, -2147483648.0, nullptr},
        {REAL, 2.5, {}, false, KA_CLASS_ARRAY, KA_TEMPORARY, 2.5, nullptr},
        {REAL, -0.0, {}, true, KA_CLASS_ARRAY, KA_TEMPORARY | KA_LOGICAL, -0.0, nullptr},
        {COMPLEX, 1, {0, 2}, false, KA_CLASS_ARRAY, KA_TEMPORARY, 1.0, &two},
        {COMPLEX, 1, {0, 0}, false, KA_CLASS_ARRAY, KA_TEMPORARY, 1.0, &zero},
        {COMPLEX, 1, {}, false, KA_CLASS_ARRAY, KA_TEMPORARY, 1.0, nullptr},  // no imaginary part: real
    };
    for (const Case &c : cases) {
        Operand op(c.type, 1, 2, {0, c.stored}, c.im);
        // The flag comes from the record and not from its type: the REAL case with the flag set
        // gives a logical temporary.
        if (c.logical) op.r.flags |= KA_LOGICAL;
        const std::string what = "type " + std::to_string(c.type) + ", element " + std::to_string(c.stored);
        expect_temporary(krtTempVectorElement(&op.r, 2), c.host_type, c.flags, c.re, c.imag, what);
        // 1.5 + 0.5 = 2, so this reads the same element as the call above.
        expect_temporary(krtTempVectorElement(&op.r, 1.5), c.host_type, c.flags, c.re, c.imag, what + " at 1.5");
    }
}

TEST_F(TempFetch, TheMatrixFormPassesTheTypeThrough) {
    const double two = 2.0, zero = 0.0;
    // The slots the next temporaries take held a nonzero imaginary part.
    for (int k = 0; k < 32; ++k) krtTempMatrix(0.0, 9.0, COMPLEX, 0);
    // Same layout as in the vector test, but the last case differs: a COMPLEX record without an
    // imaginary part gives a temporary that has one. Its 0.0 must be written by the call, since
    // the loop above left 9.0 in the slots.
    struct Case {
        int type;
        double stored;
        std::vector<double> im;
        bool logical;
        int host_type;
        uint32_t flags;
        double re;
        const double *imag;
    } cases[] = {
        {LOGICAL, 1, {}, true, KA_CLASS_ARRAY, KA_TEMPORARY | KA_LOGICAL, 1.0, nullptr},
        {CHAR, 'z', {}, false, KA_CLASS_CHAR, KA_TEMPORARY | KA_STRING, 122.0, nullptr},
        {INT32, -7, {}, false, KA_CLASS_ARRAY, KA_TEMPORARY, -7.0, nullptr},
        {IX_INT, 5, {}, true, KA_CLASS_ARRAY, KA_TEMPORARY | KA_LOGICAL, 5.0, nullptr},
        {REAL, 2.5, {}, false, KA_CLASS_ARRAY, KA_TEMPORARY, 2.5, nullptr},
        {COMPLEX, 1, {0, 0, 0, 2}, false, KA_CLASS_ARRAY, KA_TEMPORARY, 1.0, &two},
        // Without an imaginary part a complex record still gives a complex
        // temporary, whose imaginary part is 0.0.
        {COMPLEX, 1, {}, false, KA_CLASS_ARRAY, KA_TEMPORARY, 1.0, &zero},
    };
    for (const Case &c : cases) {
        Operand op(c.type, 2, 2, {0, 0, 0, c.stored}, c.im);
        if (c.logical) op.r.flags |= KA_LOGICAL;
        const std::string what = "type " + std::to_string(c.type) + ", element " + std::to_string(c.stored);
        expect_temporary(krtTempMatrixElement(&op.r, 2, 2), c.host_type, c.flags, c.re, c.imag, what);
        // 2.49 + 0.5 truncates to 2 and 1.5 + 0.5 is 2, so both calls read (2,2).
        expect_temporary(krtTempMatrixElement(&op.r, 2.49, 1.5), c.host_type, c.flags, c.re, c.imag, what + " at (2.49, 1.5)");
    }
}

TEST_F(TempFetch, SubscriptsAreRoundedByAddingAHalf) {
    krmSetLineNumber(3);
    Operand a(REAL, 3, 4, one_to_twelve());
    // The lowest accepted subscript is 0.5, which becomes 1. At the upper end 12.49 becomes 12.99
    // and still reads element 12, while 12.5 is rejected below.
    struct Vector { double k; int element; } vector_cases[] = {
        {1.0, 1}, {1.49, 1}, {1.5, 2}, {2.5, 3}, {0.5, 1}, {11.5, 12}, {12.49, 12},
    };
    for (const Vector &c : vector_cases)
        EXPECT_EQ(temp_value(krtTempVectorElement(&a.r, c.k)), c.element) << c.k;
    // Row and column are rounded separately: (2.6, 3.4) becomes (3,3), which holds 3 * 2 + 3 = 9.
    struct Matrix { double i, j; int element; } matrix_cases[] = {
        {1.49, 1.0, 1}, {2.5, 1.0, 3}, {1.0, 1.5, 4}, {2.6, 3.4, 9}, {3.49, 4.49, 12},
    };
    for (const Matrix &c : matrix_cases)
        EXPECT_EQ(temp_value(krtTempMatrixElement(&a.r, c.i, c.j)), c.element) << c.i << "," << c.j;

    // The bounds error names the rounded subscripts.
    const std::string line = ", line 3";
    // Truncation towards zero after adding a half makes -0.6 into 0 and -1.6 into -1. NaN and
    // values beyond the int range end at the limits of int, so they fail the bounds check like any
    // other bad subscript.
    struct Bad { double k; int rounded; } bad_vector[] = {
        {0.4, 0}, {0.49, 0}, {-0.6, 0}, {-1.6, -1}, {12.5, 13}, {kNaN, INT_MAX}, {1e10, INT_MAX}, {-1e10, INT_MIN},
    };
    for (const Bad &c : bad_vector)
        EXPECT_RAISES(krtTempVectorElement(&a.r, c.k), bounds_text(false, c.rounded, 0, 3, 4, line)) << c.k;
    EXPECT_RAISES(krtTempMatrixElement(&a.r, 3.5, 1), bounds_text(true, 4, 1, 3, 4, line));
    EXPECT_RAISES(krtTempMatrixElement(&a.r, 1, 0.4), bounds_text(true, 1, 0, 3, 4, line));
    // The column -2.0 becomes -1.5 and is named as -1. The NaN row appears in the same message as
    // INT_MAX.
    EXPECT_RAISES(krtTempMatrixElement(&a.r, kNaN, -2.0), bounds_text(true, INT_MAX, -1, 3, 4, line));
}

TEST_F(TempFetch, ElementTemporariesComeFromThePool) {
    // A temporary of the pool: the 33rd after it takes its record again, and
    // nothing it holds is host storage, in this call or the next.
    const kaArray *t = nullptr;
    in_call([&] {
        kaArray a = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&a, 1, 2, {1, 2});
        fill_imag(&a, {3, 4});
        t = krtTempVectorElement(&a, 2);
        // Neither pointer may be host storage, because t is read again after this call has ended.
        EXPECT_FALSE(khost::is_live_block(kaGetPr(t)));
        EXPECT_FALSE(khost::is_live_block(kaGetPi(t)));
    });
    // A second call, to show that the value outlives the one that made it.
    in_call([&] {
        EXPECT_FALSE(khost::is_live_block(kaGetPr(t)));
        EXPECT_EQ(temp_value(t), 2.0);
        EXPECT_EQ(*static_cast<const double *>(kaGetPi(t)), 4.0);
    });
    // Together with t, these 31 temporaries use each of the 32 pool records once, so the next
    // request comes round to t. Another temporary taken anywhere in between would shift that.
    for (int k = 0; k < 31; ++k) krtTempMatrix(k, 0.0, REAL, 0);
    Operand b(INT32, 1, 1, {42});
    EXPECT_EQ(krtTempMatrixElement(&b.r, 1, 1), t);
    // The old pointer now reads 42: a temporary keeps its value only until the pool hands out its
    // record again.
    EXPECT_EQ(temp_value(t), 42.0);
}

}  // namespace
