// Size queries, bounds and size checks with their messages, the largest
// subscript, r(:) assignment, and the size arithmetic of combined operands.
#include <climits>
#include <cmath>

#include "support.h"

namespace {

using krt_test::elements;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::LibraryTest;

// Checks the functions that report a record's shape and those that enforce or derive one: length,
// emptiness and dimensions, bounds and assignment counts, the largest subscript, and the size of
// combined operands. Many inputs come from borrowed(), which sets counts and perhaps a data
// pointer without allocating, so a shape can be posed without storage. Tests in which the library
// allocates run inside in_call. Where an expected message ends in a line number, the test has set
// that number beforehand with krmSetLineNumber.
class Sizes : public LibraryTest {};

// A record of shape m x n over data it does not own (allocation size 0), as
// an imported argument borrows the host's data.
kaArray borrowed(int type, int m, int n, void *data = nullptr) {
    kaArray r = KRT_MATRIX(type, LOCAL);
    kaSetM(&r, m);
    kaSetN(&r, n);
    // The pointer stays null for checks that read only the counts. A caller that passes an array
    // must keep it alive for as long as the record is used.
    kaSetPr(&r, data);
    return r;
}

TEST_F(Sizes, QueriesOfShapes) {
    // The length is the larger count, but 0 as soon as one count is 0: 2 x 5 and 5 x 2 both give
    // 5, while 0 x 7 gives 0 and not 7.
    struct Case { int m, n, length, empty; } cases[] = {
        {2, 5, 5, 0}, {5, 2, 5, 0}, {1, 1, 1, 0}, {0, 7, 0, 1}, {3, 0, 0, 1}, {0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        kaArray r = borrowed(REAL, c.m, c.n);
        EXPECT_EQ(krtGetLength(&r), c.length) << c.m << "x" << c.n;
        EXPECT_EQ(krtIsEmpty(&r), c.empty) << c.m << "x" << c.n;
        int m = -1, n = -1;
        krtGetMatrixSize(&m, &n, &r);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(krtGetDimensionSize(&r, 1), c.m);
        EXPECT_EQ(krtGetDimensionSize(&r, 2), c.n);
    }
}

TEST_F(Sizes, QueriesResetANeverSetRecord) {
    using Query = int (*)(kaArray *);
    // Each entry reduces its query to one int so that a single loop can compare them. The
    // two-count queries return m * 10 + n, so stale 4 x 4 counts would show up as 44.
    const Query queries[] = {
        krtGetLength,
        krtIsEmpty,
        [](kaArray *r) { int m, n; krtGetMatrixSize(&m, &n, r); return m * 10 + n; },
        [](kaArray *r) { return krtGetDimensionSize(r, 1) * 10 + krtGetDimensionSize(r, 2); },
    };
    const int expected[] = {0, 1, 0, 0};
    for (int q = 0; q < 4; ++q) {
        kaArray r = KRT_NEVER_SET(REAL, LOCAL);
        std::strcpy(r.name, "stale");
        kaSetM(&r, 4);  // counts of a never-set record mean nothing
        kaSetN(&r, 4);
        EXPECT_EQ(queries[q](&r), expected[q]) << "query " << q;
        // A query does more than read: it rewrites the never-set record as an UNSET one, so the
        // LOCAL scope, the name and the counts are all gone afterwards.
        const kaArray reset = KRT_MATRIX(REAL, UNSET);
        EXPECT_EQ(std::memcmp(&r, &reset, sizeof r), 0) << "query " << q;
    }
}

TEST_F(Sizes, DimensionOtherThanOneOrTwo) {
    krmSetLineNumber(3);
    kaArray r = borrowed(REAL, 2, 2);
    for (int d : {0, 3, -1})
        EXPECT_RAISES(krtGetDimensionSize(&r, d), "Runtime Error: Second argument of size must be 1 or 2, line 3") << d;
}

TEST_F(Sizes, SizeOfASourceIntoEachDestinationType) {
    in_call([] {
        // The source has counts but no data, so krtSize must work without touching elements.
        kaArray src = borrowed(CHAR, 2, 5);
        for (int type : {INT32, IX_INT}) {
            kaArray d = KRT_NEVER_SET(type, LOCAL);
            krtSize(&d, &src);
            EXPECT_EQ(kaGetM(&d), 1);
            EXPECT_EQ(kaGetN(&d), 2);
            EXPECT_EQ(elements<int32_t>(&d), (std::vector<int32_t>{2, 5})) << type;
        }
        kaArray real = KRT_NEVER_SET(REAL, LOCAL);
        krtSize(&real, &src);
        EXPECT_EQ(elements<double>(&real), (std::vector<double>{2, 5}));
        EXPECT_EQ(kaGetPi(&real), nullptr);

        // A COMPLEX destination ends with a zero imaginary part whether its
        // storage was fresh, replicated from a 1 x 1 value or reused.
        kaArray fresh = KRT_NEVER_SET(COMPLEX, LOCAL);
        krtSize(&fresh, &src);
        EXPECT_EQ(elements<double>(&fresh), (std::vector<double>{2, 5}));
        EXPECT_EQ(imag_elements(&fresh), (std::vector<double>{0, 0}));
        kaArray scalar = KRT_MATRIX(COMPLEX, LOCAL);
        krtAllocateMatrix(&scalar, 1, 1);
        // Growing from 1 x 1 to 1 x 2 can carry the 7 into both new elements, so a missing clear
        // would show here.
        static_cast<double *>(kaGetPi(&scalar))[0] = 7;
        krtSize(&scalar, &src);
        EXPECT_EQ(imag_elements(&scalar), (std::vector<double>{0, 0}));
        kaArray reused = KRT_MATRIX(COMPLEX, LOCAL);
        // A 2 x 1 block has room for the 1 x 2 result, so it is kept, and the 7 and 8 survive
        // unless krtSize overwrites them.
        krtAllocateMatrix(&reused, 2, 1);
        static_cast<double *>(kaGetPi(&reused))[0] = 7;
        static_cast<double *>(kaGetPi(&reused))[1] = 8;
        void *pi = kaGetPi(&reused);
        krtSize(&reused, &src);
        EXPECT_EQ(kaGetPi(&reused), pi);
        EXPECT_EQ(elements<double>(&reused), (std::vector<double>{2, 5}));
        EXPECT_EQ(imag_elements(&reused), (std::vector<double>{0, 0}));

        // IX_BOOL and IX_TEXT are refused although IX_INT is accepted: the type code decides here,
        // not the element size.
        for (int type : {LOGICAL, CHAR, IX_BOOL, IX_TEXT, CELL, SPARSE}) {
            kaArray bad = KRT_NEVER_SET(type, LOCAL);
            EXPECT_RAISES(krtSize(&bad, &src), "Internal Compiler Runtime Error: bad type for Size") << type;
        }
    });
}

TEST_F(Sizes, CheckAndBoundsMessages) {
    krmSetLineNumber(12);
    const std::string line = ", line 12";
    kaArray matrix = borrowed(REAL, 2, 2);
    kaArray row = borrowed(REAL, 1, 3);
    kaArray col = borrowed(REAL, 3, 1);
    kaArray wide = borrowed(REAL, 2, 3);
    EXPECT_RAISES(krtCheckVectorSize(&matrix, 7),
                  "Runtime Error: Cannot grow vector reference to 2-d array: \n(element 7 in array of size 2x2)" + line);
    EXPECT_RAISES(krtCheckVectorSize(&row, 4),
                  "Runtime Error: Vector bounds exceeded: \n(element 4 in array of size 1x3)" + line);
    EXPECT_RAISES(krtCheckVectorSize(&col, 4),
                  "Runtime Error: Vector bounds exceeded: \n(element 4 in array of size 3x1)" + line);
    EXPECT_RAISES(krtCheckVectorSize(&row, -1),
                  "Runtime Error: Vector bounds exceeded: \n(element -1 in array of size 1x3)" + line);
    // The record's shape picks the message, not the kind of bad subscript: -2 on a 2 x 2 record
    // reports growth, while -1 on the 1 x 3 row above reports bounds.
    EXPECT_RAISES(krtCheckVectorSize(&matrix, -2),
                  "Runtime Error: Cannot grow vector reference to 2-d array: \n(element -2 in array of size 2x2)" + line);
    EXPECT_RAISES(krtCheckMatrixSize(&wide, 3, 1),
                  "Runtime Error: Array bounds exceeded: \nReference to element (3,1) in array of size 2x3" + line);
    EXPECT_RAISES(krtCheckMatrixSize(&wide, 1, 4),
                  "Runtime Error: Array bounds exceeded: \nReference to element (1,4) in array of size 2x3" + line);
    EXPECT_RAISES(krtBounds(&wide, 1, 7, 0),
                  "Runtime Error: Array bounds exceeded: \n    Reference to element (7) in array of size 2x3" + line);
    EXPECT_RAISES(krtBounds(&wide, 2, 3, 4),
                  "Runtime Error: Array bounds exceeded: \n    Reference to element (3,4) in array of size 2x3" + line);
    // The argument after the record picks the printed form: 1 prints a single subscript, while 2
    // and 0 print a pair, so (0, -1, 0) reads as (-1,0).
    EXPECT_RAISES(krtBounds(&row, 0, -1, 0),
                  "Runtime Error: Array bounds exceeded: \n    Reference to element (-1,0) in array of size 1x3" + line);
    // krmCheck takes the destination's count first, while the message names the source's count
    // first.
    EXPECT_RAISES(krmCheck(6, 5), "Runtime Error: Array size mismatch:\n    5 elements assigned to 6" + line);
    EXPECT_RAISES(krmCheck(0, 2), "Runtime Error: Array size mismatch:\n    2 elements assigned to 0" + line);

    // What lies inside passes.
    EXPECT_RAISES(krtCheckVectorSize(&matrix, 4), "");
    // Zero passes although -1 is refused, so a passing check does not prove that the subscript is
    // at least 1.
    EXPECT_RAISES(krtCheckVectorSize(&row, 0), "");
    EXPECT_RAISES(krtCheckMatrixSize(&wide, 2, 3), "");
    // The two-subscript check objects to subscripts that are too large; zero and negative ones get
    // through.
    EXPECT_RAISES(krtCheckMatrixSize(&wide, 0, -5), "");
    EXPECT_RAISES(krmCheck(3, 3), "");
}

TEST_F(Sizes, LargestSubscript) {
    krmSetLineNumber(8);
    const double nan = std::nan("");
    const std::string bounds = "Runtime Error: Array bounds exceeded: \n    Reference to element ";
    struct Case {
        std::vector<double> values;
        int result;
        std::string error;
    } real_cases[] = {
        {{2.4, 7.6, 3}, 8, ""},                 // 2.9, 8.1, 3.5 truncated
        {{0.5}, 1, ""},
        {{1, 0}, 0, bounds + "(0) in array of size 1x2, line 8"},
        {{0.49}, 0, bounds + "(0) in array of size 1x1, line 8"},
        {{3, -2.6}, 0, bounds + "(-2) in array of size 1x2, line 8"},
        {{nan, 2}, INT_MAX, ""},                // NaN saturates, and is no error
        {{1e300}, INT_MAX, ""},
        {{-1e300}, 0, bounds + "(-Inf) in array of size 1x1, line 8"},  // the writer's form of INT_MIN
        {{}, 0, ""},
    };
    // A real subscript has 0.5 added and is then truncated toward zero, which decides the error
    // cases: 0.49 becomes 0.99 and so 0, and -2.6 becomes -2.1 and so -2, the number in the
    // message.
    for (Case &c : real_cases) {
        kaArray subs = borrowed(REAL, 1, static_cast<int>(c.values.size()), c.values.data());
        int got = -1;
        EXPECT_EQ(krt_test::error_of([&] { got = krtGetMaxIndex(&subs); }), c.error) << c.values.size();
        // A raised error skips the assignment and leaves got at -1, so the result is compared only
        // for calls that return.
        if (c.error.empty()) {
            EXPECT_EQ(got, c.result);
        }
    }

    // The records below view different parts of this array: the first three values are valid, the
    // fourth adds a zero, and ints + 4 reaches the negative one.
    int32_t ints[] = {3, 9, 2, 0, -3};
    kaArray i3 = borrowed(INT32, 3, 1, ints);
    EXPECT_EQ(krtGetMaxIndex(&i3), 9);
    kaArray i4 = borrowed(IX_INT, 2, 2, ints);
    // The zero raises even though a larger subscript, 9, comes before it: each element has to be
    // valid, not just the maximum.
    EXPECT_RAISES(krtGetMaxIndex(&i4), bounds + "(0) in array of size 2x2, line 8");
    kaArray ineg = borrowed(INT32, 1, 1, ints + 4);
    EXPECT_RAISES(krtGetMaxIndex(&ineg), bounds + "(-3) in array of size 1x1, line 8");

    uint16_t codes[] = {1, 65535, 2, 0};
    kaArray c3 = borrowed(CHAR, 1, 3, codes);
    EXPECT_EQ(krtGetMaxIndex(&c3), 65535) << "16-bit subscripts read unsigned";
    kaArray l4 = borrowed(LOGICAL, 1, 4, codes);
    EXPECT_RAISES(krtGetMaxIndex(&l4), bounds + "(0) in array of size 1x4, line 8");

    kaArray never = KRT_NEVER_SET(REAL, LOCAL);
    kaSetM(&never, 3);
    kaSetN(&never, 3);
    // The counts claim 3 x 3 but there is no data, so the record must be recognised as never set
    // before an element is read.
    EXPECT_EQ(krtGetMaxIndex(&never), 0);
    EXPECT_EQ(never.alloc, 0);
    EXPECT_EQ(never.scope, UNSET);
}

TEST_F(Sizes, AssignmentToAllElements) {
    krmSetLineNumber(2);
    in_call([] {
        kaArray r = borrowed(REAL, 2, 3);
        EXPECT_RAISES(krtColonOnLhs(&r, 6), "");
        // A count of 1 is accepted for a record of six elements, since one value can be assigned
        // to all of them; otherwise the counts must agree.
        EXPECT_RAISES(krtColonOnLhs(&r, 1), "");
        EXPECT_RAISES(krtColonOnLhs(&r, 5), "Runtime Error: Array size mismatch:\n    5 elements assigned to 6, line 2");
        kaArray one = borrowed(INT32, 1, 1);
        // A 1 x 1 record is not treated like an empty one: it does not grow to take three
        // elements.
        EXPECT_RAISES(krtColonOnLhs(&one, 3), "Runtime Error: Array size mismatch:\n    3 elements assigned to 1, line 2");
        EXPECT_EQ(kaGetM(&r), 2);
        EXPECT_EQ(kaGetN(&r), 3);

        // An empty record (never set, 0 x 0 or 0 x n) becomes a k x 1 column
        // of fresh zeros.
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        krtColonOnLhs(&never, 4);
        EXPECT_EQ(kaGetM(&never), 4);
        EXPECT_EQ(kaGetN(&never), 1);
        // Four doubles of 8 bytes each.
        EXPECT_EQ(never.alloc, 32);
        EXPECT_EQ(never.scope, UNSET);
        EXPECT_EQ(elements<double>(&never), std::vector<double>(4, 0.0));
        kaArray flat = borrowed(CHAR, 0, 3);
        krtColonOnLhs(&flat, 3);
        EXPECT_EQ(kaGetM(&flat), 3);
        EXPECT_EQ(kaGetN(&flat), 1);
        // Three 16-bit codes need 6 bytes, but the recorded allocation is 8.
        EXPECT_EQ(flat.alloc, 8);
        EXPECT_EQ(flat.flags, KA_TEMPORARY | KA_STRING);
    });
}

TEST_F(Sizes, CombinedSizes) {
    krmSetLineNumber(6);
    const std::string mismatch = "Runtime Error: Array shape mismatch: combining ";
    struct Case {
        // rows x cols is the size combined so far and r x c the next operand; the out fields are
        // compared only in cases without an error.
        int rows, cols, r, c;
        int out_rows, out_cols;
        std::string error;
    } cases[] = {
        {1, 1, 2, 3, 2, 3, ""},         // start from 1 x 1
        {2, 3, 1, 1, 2, 3, ""},         // a 1 x 1 operand expands
        {2, 3, 2, 3, 2, 3, ""},
        {2, 3, 0, 0, 0, 3, ""},         // an empty operand: its rows, the columns kept
        {1, 1, 0, 5, 0, 5, ""},
        {3, 4, -2, 5, 0, 4, ""},        // a negative count is 0
        {-1, -4, 1, 1, 0, 0, ""},       // the negative columns are stored back as 0
        {2, 3, 3, 2, 0, 3, mismatch + "3x2 with 2x3, line 6"},
        {2, 3, 1, 3, 0, 3, mismatch + "1x3 with 2x3, line 6"},
        {0, 0, 2, 3, 0, 0, mismatch + "2x3 with 0x0, line 6"},
        {-3, 2, 2, 2, 0, 2, mismatch + "2x2 with 0x2, line 6"},
        // empty operands never give a size with elements
        {0, 3, 0, 5, 0, 3, ""},
        {0, 4, 4, 0, 0, 0, mismatch + "4x0 with 0x4, line 6"},
        {2, 3, 2, 0, 0, 0, mismatch + "2x0 with 2x3, line 6"},
        {3, 0, 0, 3, 0, 0, mismatch + "0x3 with 3x0, line 6"},
        {0, 0, 0, 3, 0, 0, ""},
    };
    // Two empty operands are not compatible in general: 0 x 3 with 0 x 5 gives 0 x 3, but 3 x 0
    // with 0 x 3 is a mismatch.
    for (const Case &c : cases) {
        int cols = c.cols;
        int rows = -1;
        // The column count goes in and comes back through the pointer, while the row count is the
        // return value, so a caller must keep both.
        EXPECT_EQ(krt_test::error_of([&] { rows = krmCalcResultSize(c.rows, &cols, c.r, c.c); }), c.error)
            << c.rows << "x" << c.cols << " with " << c.r << "x" << c.c;
        if (!c.error.empty()) continue;
        EXPECT_EQ(rows, c.out_rows) << c.rows << "x" << c.cols << " with " << c.r << "x" << c.c;
        EXPECT_EQ(cols, c.out_cols) << c.rows << "x" << c.cols << " with " << c.r << "x" << c.c;
    }
}

TEST_F(Sizes, SubscriptDimensionsTakeTheOrientationOfTheRecord) {
    krmSetLineNumber(6);
    kaArray column = borrowed(REAL, 3, 1);
    kaArray row = borrowed(REAL, 1, 3);
    kaArray matrix = borrowed(REAL, 2, 2);
    kaArray scalar = borrowed(REAL, 1, 1);
    struct Case {
        kaArray *q;
        int rows, cols, r, c;
        int out_rows, out_cols;
    } cases[] = {
        {&column, 1, 1, 1, 4, 4, 1},
        {&row, 1, 1, 4, 1, 1, 4},
        {&matrix, 1, 1, 1, 4, 1, 4},     // no orientation of its own
        {&scalar, 1, 1, 4, 1, 4, 1},
        {&column, 1, 1, 2, 3, 2, 3},     // not a vector: unchanged
        {&column, 4, 1, 1, 4, 4, 1},
        {&row, 1, 1, 1, 1, 1, 1},
    };
    // A vector record turns a vector subscript to its own direction: for the 3 x 1 column, 1 x 4
    // counts as 4 x 1. Matrix and scalar records leave it as given.
    for (const Case &c : cases) {
        int cols = c.cols;
        const int rows = krtCalcSubscriptDimensions(c.rows, &cols, c.r, c.c, c.q);
        EXPECT_EQ(rows, c.out_rows) << c.r << "x" << c.c;
        EXPECT_EQ(cols, c.out_cols) << c.r << "x" << c.c;
    }
    int cols = 1;
    // The row record first turns the 4 x 1 subscript into 1 x 4, and that is then combined with
    // the running 4 x 1 size, which is why the message names 1x4.
    EXPECT_RAISES(krtCalcSubscriptDimensions(4, &cols, 4, 1, &row),
                  "Runtime Error: Array shape mismatch: combining 1x4 with 4x1, line 6");
}

}  // namespace
