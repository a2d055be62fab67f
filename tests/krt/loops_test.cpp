// Loop columns, logical subscripts and scalar expansion: the loop variable's
// column, the positions a logical subscript selects, and one value assigned
// to every element, to named rows or to named columns, with growth.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "internal/elements.h"
#include "internal/storage.h"
#include "support.h"

namespace {

using krt_test::record;
using krt_test::values;
using krt_test::static_blocks;
using krt_test::kNaN;

using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// Tests of krtForCol and krtFindIndex, which read a matrix and write a separate destination.
class Loops : public LibraryTest {};
// Tests of krtMatrixExpand, krtRowExpand and krtColExpand, which change the record they are given.
class Expansion : public LibraryTest {};


std::string name_of(int type) { return krtTYnames[type - LOGICAL]; }

void expect_shape(const kaArray *r, int m, int n, const std::string &what) {
    EXPECT_EQ(kaGetM(r), m) << what;
    EXPECT_EQ(kaGetN(r), n) << what;
}

// Builds the complete text of a bounds error. The element is a string because callers need both
// forms: "1,5" for a row and column pair and "0" for a single subscript. With "1,5", 3 and 4 the
// text names element (1,5) in an array of size 3x4.
std::string bounds(const std::string &element, int m, int n) {
    return "Runtime Error: Array bounds exceeded: \n    Reference to element (" + element + ") in array of size " +
           std::to_string(m) + "x" + std::to_string(n) + kHint;
}

// ---- krtForCol ---------------------------------------------------------------

TEST_F(Loops, EveryColumnOfEachKindConvertedToTheLoopVariable) {
    in_call([] {
        // A 3 x 4 source per kind, columns 1 2 3 | 4 5 6 | ..., with values
        // that show each conversion: truncation toward zero and saturation
        // into ints, the low 16 bits into 2-byte elements, exact widening.
        const std::vector<double> reals = {1.5, -2.7, 3, 70000.9, -1, kNaN, 1e10, -1e10, 0.5, 7, 8, 9};
        struct Case {
            int src_type, dst_type;
            // Conversions into 2-byte elements pass through int first. 70000.9 becomes 70000 and
            // keeps 70000 - 65536 = 4464, and -2.7 becomes -2 and then 65534. NaN and 1e10 become
            // 2147483647, whose low 16 bits are 65535, while -1e10 becomes -2147483648, whose low
            // bits are 0.
            std::vector<double> src, expected;  // column-major, 3 x 4
        } cases[] = {
            {REAL, REAL, reals, reals},
            {REAL, INT32, reals, {1, -2, 3, 70000, -1, 2147483647, 2147483647, -2147483648.0, 0, 7, 8, 9}},
            {REAL, CHAR, reals, {1, 65534, 3, 4464, 65535, 65535, 65535, 0, 0, 7, 8, 9}},
            {INT32, INT32, {1, -2, 3, 70000, -1, 2147483647, -2147483648.0, 0, 5, 6, 7, 8},
             {1, -2, 3, 70000, -1, 2147483647, -2147483648.0, 0, 5, 6, 7, 8}},
            {INT32, REAL, {1, -2, 3, 70000, -1, 2147483647, -2147483648.0, 0, 5, 6, 7, 8},
             {1, -2, 3, 70000, -1, 2147483647, -2147483648.0, 0, 5, 6, 7, 8}},
            {INT32, LOGICAL, {1, -2, 3, 70000, -1, 2147483647, -2147483648.0, 0, 5, 6, 7, 8},
             {1, 65534, 3, 4464, 65535, 65535, 0, 0, 5, 6, 7, 8}},
            {CHAR, CHAR, {65, 66, 67, 65535, 0, 1, 2, 3, 4, 5, 6, 7}, {65, 66, 67, 65535, 0, 1, 2, 3, 4, 5, 6, 7}},
            {CHAR, INT32, {65, 66, 67, 65535, 0, 1, 2, 3, 4, 5, 6, 7}, {65, 66, 67, 65535, 0, 1, 2, 3, 4, 5, 6, 7}},
            {LOGICAL, REAL, {1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
            {COMPLEX, REAL, reals, reals},
        };
        for (const Case &c : cases) {
            kaArray src = record(c.src_type, 3, 4, c.src);
            // One loop variable takes all four columns in turn, as in a loop, so the later calls
            // meet a record that already has the 3 x 1 shape.
            kaArray x = KRT_MATRIX(c.dst_type, LOCAL);
            for (int col = 0; col < 4; ++col) {
                const std::string what = name_of(c.src_type) + " into " + name_of(c.dst_type) + ", column " +
                                         std::to_string(col);
                // The column number counts from 0, while the error texts below count from 1.
                krtForCol(&x, &src, col);
                expect_shape(&x, 3, 1, what);
                const std::vector<double> got = values(&x);
                // An ASSERT, because the loop below indexes three elements and would read past a
                // shorter vector.
                ASSERT_EQ(got.size(), 3u) << what;
                for (int i = 0; i < 3; ++i) {
                    // Expected values are column-major with three rows: column 1, row 2 is index
                    // 5, the NaN of the REAL source.
                    const double want = c.expected[col * 3 + i];
                    // NaN compares unequal to itself, so it needs its own check. It survives only
                    // where the destination is REAL.
                    if (std::isnan(want))
                        EXPECT_TRUE(std::isnan(got[i])) << what << ", row " << i;
                    else
                        EXPECT_EQ(got[i], want) << what << ", row " << i;
                }
                // The three elements' bytes are rounded up to a multiple of 8: three 2-byte
                // elements take 6 bytes and get 8, three ints take 12 and get 16.
                EXPECT_EQ(x.alloc, (3 * krtObjSize[c.dst_type] + 7) / 8 * 8) << what;
                // No destination type in the table is COMPLEX, so even the column of a COMPLEX
                // source must leave no imaginary storage.
                EXPECT_EQ(kaGetPi(&x), nullptr) << what;
            }
            // Beyond the last column, and before the first: the bounds error
            // for the column's first element; the loop variable keeps its
            // last value.
            const kaArray before = x;
            EXPECT_RAISES(krtForCol(&x, &src, 4), bounds("1,5", 3, 4));
            EXPECT_RAISES(krtForCol(&x, &src, -1), bounds("1,0", 3, 4));
            // The 1-based number would be 2147483648, which does not fit an int. The expected text
            // holds it at 2147483647 instead of wrapping to a negative column.
            EXPECT_RAISES(krtForCol(&x, &src, 2147483647), bounds("1,2147483647", 3, 4));
            EXPECT_EQ(std::memcmp(&x, &before, sizeof x), 0);
        }
    });
}

TEST_F(Loops, ComplexColumnsAndLoopVariables) {
    in_call([] {
        kaArray src = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&src, 2, 3, {1, 2, 3, 4, 5, 6});
        // Each imaginary part is the negated real part, so a column taken from the wrong place or
        // with swapped parts shows at once. Column 1 gives 3 4 and -3 -4.
        fill_imag(&src, {-1, -2, -3, -4, -5, -6});
        kaArray x = KRT_MATRIX(COMPLEX, LOCAL);
        for (int col = 0; col < 3; ++col) {
            krtForCol(&x, &src, col);
            EXPECT_EQ(elements<double>(&x), (std::vector<double>{2.0 * col + 1, 2.0 * col + 2}));
            EXPECT_EQ(imag_elements(&x), (std::vector<double>{-2.0 * col - 1, -2.0 * col - 2}));
        }

        // A complex loop variable over a real matrix holds real columns: the
        // imaginary values it held before are cleared, whether its storage
        // stays (same shape) or its old 1 x 1 value was replicated.
        kaArray real = record(REAL, 2, 2, {1, 2, 3, 4});
        // The loop variable still holds column 2 of the complex source, with imaginary parts -5
        // and -6 in the same 2 x 1 shape. These are the values that must be cleared.
        krtForCol(&x, &real, 1);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{3, 4}));
        EXPECT_EQ(imag_elements(&x), (std::vector<double>{0, 0}));
        kaArray s = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&s, 1, 1, {9});
        fill_imag(&s, {8});
        krtForCol(&s, &real, 0);
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{1, 2}));
        EXPECT_EQ(imag_elements(&s), (std::vector<double>{0, 0}));

        // A real loop variable over a complex matrix takes the real parts.
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtForCol(&r, &src, 2);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{5, 6}));
        EXPECT_EQ(kaGetPi(&r), nullptr);
    });
}

TEST_F(Loops, LoopVariableTakesTheLogicalFlagOfTheMatrix) {
    in_call([] {
        kaArray mask = record(LOGICAL, 2, 2, {1, 0, 0, 1});
        kaArray x = KRT_MATRIX(REAL, LOCAL);
        krtForCol(&x, &mask, 1);
        // The flag follows the source and not the loop variable's own type: a REAL variable over a
        // mask is logical.
        EXPECT_NE(x.flags & KA_LOGICAL, 0u);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{0, 1}));

        kaArray numbers = record(REAL, 2, 2, {1, 0, 0, 1});
        kaArray b = KRT_MATRIX(LOGICAL, LOCAL);
        krtForCol(&b, &numbers, 0);
        // The opposite direction: a LOGICAL variable over plain numbers is not marked logical,
        // although its elements are stored in 2 bytes.
        EXPECT_EQ(b.flags & KA_LOGICAL, 0u);
        EXPECT_EQ(elements<uint16_t>(&b), (std::vector<uint16_t>{1, 0}));
    });
}

TEST_F(Loops, ColumnsOfEmptyAndNeverSetMatrices) {
    in_call([] {
        // 0 x 3: each column is a 0 x 1 loop variable.
        kaArray flat = record(REAL, 0, 3, {});
        kaArray x = KRT_MATRIX(REAL, LOCAL);
        // The variable starts as 1 x 1, so taking an empty column must also drop the value it
        // held.
        fill<double>(&x, 1, 1, {5});
        krtForCol(&x, &flat, 2);
        expect_shape(&x, 0, 1, "column of 0 x 3");
        EXPECT_EQ(x.alloc, 0);
        // The column number is checked against the three columns even though the matrix holds no
        // elements: columns 0 to 2 are accepted and 3 is not.
        EXPECT_RAISES(krtForCol(&x, &flat, 3), bounds("1,4", 0, 3));

        // A never-set matrix is reset and has no column at all.
        kaArray never = KRT_NEVER_SET(INT32, STATIC);
        kaSetN(&never, 5);  // counts without meaning
        // The error names a 0x0 array, so the reset happens before the bounds check; the count of
        // 5 set above plays no part.
        EXPECT_RAISES(krtForCol(&x, &never, 0), bounds("1,1", 0, 0));
        EXPECT_EQ(never.alloc, 0);
        // A reset keeps the STATIC class and the element type and changes only the value.
        EXPECT_EQ(never.scope, STATIC);
        EXPECT_EQ(never.type, INT32);
    });
}

TEST_F(Loops, LoopVariableCannotBeItsMatrix) {
    in_call([] {
        kaArray a = record(REAL, 2, 2, {1, 2, 3, 4});
        const kaArray before = a;
        EXPECT_RAISES(krtForCol(&a, &a, 0), "Internal Compiler Runtime Error: Impossible 'for' column");
        EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
    });
}

// ---- krtFindIndex ----------------------------------------------------------------

TEST_F(Loops, LogicalSubscriptsBecomePositions) {
    in_call([] {
        struct Case {
            const char *what;
            int m, n;
            std::vector<double> mask;  // column-major
            // The shape follows the mask: a row stays a row, a column or matrix gives a column,
            // and a mask without true elements gives 0 x 0.
            int rm, rn;
            // Positions count down the columns. The mask [0 1 1; 1 0 0] is stored as 0 1 1 0 1 0,
            // so positions 2, 3 and 5 are selected.
            std::vector<double> positions;
        } cases[] = {
            {"row [0 1 1 0 1]", 1, 5, {0, 1, 1, 0, 1}, 1, 3, {2, 3, 5}},
            {"column [1; 0; 1]", 3, 1, {1, 0, 1}, 2, 1, {1, 3}},
            {"[1 0; 1 1]", 2, 2, {1, 1, 0, 1}, 3, 1, {1, 2, 4}},
            {"[0 1 1; 1 0 0]", 2, 3, {0, 1, 1, 0, 1, 0}, 3, 1, {2, 3, 5}},
            {"1 x 1 [1]", 1, 1, {1}, 1, 1, {1}},
            {"1 x 1 [0]", 1, 1, {0}, 0, 0, {}},
            {"all zeros", 2, 2, {0, 0, 0, 0}, 0, 0, {}},
            {"0 x 0", 0, 0, {}, 0, 0, {}},
            {"1 x 0", 1, 0, {}, 0, 0, {}},
        };
        for (const Case &c : cases) {
            for (int dst_type : {INT32, REAL, LOGICAL}) {
                const std::string what = std::string(c.what) + " into " + name_of(dst_type);
                kaArray mask = record(LOGICAL, c.m, c.n, c.mask);
                // The flag is what makes the subscript a mask. Without it the elements would be
                // passed on as numbers and the rest of the case would test something else.
                ASSERT_NE(mask.flags & KA_LOGICAL, 0u);
                kaArray d = KRT_MATRIX(dst_type, LOCAL);
                krtFindIndex(&d, &mask);
                expect_shape(&d, c.rm, c.rn, what);
                EXPECT_EQ(values(&d), c.positions) << what;
                // This matters most for the LOGICAL destination: if the flag were set, a later
                // krtFindIndex would take the positions themselves for a mask.
                EXPECT_EQ(d.flags & KA_LOGICAL, 0u) << what << ": positions are numeric subscripts";
                EXPECT_EQ(d.alloc, (static_cast<int>(c.positions.size()) * krtObjSize[dst_type] + 7) / 8 * 8) << what;
            }
        }
    });
}

TEST_F(Loops, LogicalSubscriptsOfOtherTypesSelectTheirNonzeroElements) {
    in_call([] {
        // Doubles with the logical flag: 0.4 and NaN select, -0.0 does not.
        kaArray mask = record(REAL, 1, 5, {0.4, -0.0, kNaN, 0, 1});
        // Without the flag this REAL row would count as numeric subscripts and be copied. The
        // value 0.4 also shows that elements are tested as doubles, since truncation to int would
        // make it 0.
        mask.flags |= KA_LOGICAL;
        kaArray d = KRT_MATRIX(INT32, LOCAL);
        krtFindIndex(&d, &mask);
        expect_shape(&d, 1, 3, "flagged doubles");
        EXPECT_EQ(elements<int32_t>(&d), (std::vector<int32_t>{1, 3, 5}));

        kaArray ints = record(INT32, 3, 1, {0, -7, 2147483647});
        ints.flags |= KA_LOGICAL;
        // The destination changes from 1 x 3 to 2 x 1 here, as the second mask is a column with
        // two nonzero elements.
        krtFindIndex(&d, &ints);
        expect_shape(&d, 2, 1, "flagged ints");
        EXPECT_EQ(elements<int32_t>(&d), (std::vector<int32_t>{2, 3}));
    });
}

TEST_F(Loops, NumericSubscriptsPassThrough) {
    in_call([] {
        kaArray subs = record(REAL, 1, 2, {3, 1});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtFindIndex(&d, &subs);
        expect_shape(&d, 1, 2, "a numeric row");
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{3, 1}));
        // The destination owns separate storage, so changing it later leaves the subscript as it
        // was.
        EXPECT_NE(kaGetPr(&d), kaGetPr(&subs)) << "a copy";
        EXPECT_EQ(d.flags & KA_LOGICAL, 0u);
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        krtFindIndex(&l, &subs);
        EXPECT_EQ(elements<uint16_t>(&l), (std::vector<uint16_t>{3, 1}));
        EXPECT_EQ(l.flags & KA_LOGICAL, 0u) << "positions, not a mask";

        // A LOGICAL record without the flag is numeric too.
        kaArray codes = record(LOGICAL, 2, 1, {0, 2});
        // For a LOGICAL type record() sets the flag, so it is removed by hand to make the elements
        // plain numbers.
        codes.flags &= ~KA_LOGICAL;
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtFindIndex(&i, &codes);
        expect_shape(&i, 2, 1, "an unflagged LOGICAL column");
        // The 0 passes through unchanged: a numeric subscript is copied here without a check that
        // it is at least 1.
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{0, 2}));

        // A never-set subscript is reset: an empty numeric subscript.
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        // The destination still holds 3 1 from the first call and must end up empty.
        krtFindIndex(&d, &never);
        expect_shape(&d, 0, 0, "a never-set subscript");
        EXPECT_EQ(never.alloc, 0);
        EXPECT_EQ(never.scope, UNSET);
    });
}

TEST_F(Loops, FindIndexCannotWriteItsSubscript) {
    in_call([] {
        kaArray mask = record(LOGICAL, 1, 3, {1, 0, 1});
        // A copy of the record's own fields, taken to show that the refused call changed neither
        // its shape nor its data pointer.
        const kaArray before = mask;
        EXPECT_RAISES(krtFindIndex(&mask, &mask), "Internal Compiler Runtime Error: FindIndex self referent");
        EXPECT_EQ(std::memcmp(&mask, &before, sizeof mask), 0);
    });
}

// ---- krtMatrixExpand ---------------------------------------------------------------

TEST_F(Expansion, EveryElementTakesTheValueByTheStoreRule) {
    in_call([] {
        struct Case {
            int type;
            double re;
            // The value after conversion to the element type. For CHAR, 70000.9 truncates to 70000
            // and keeps 4464 in 16 bits; for LOGICAL, -1 keeps 65535. Ints truncate toward zero,
            // so -2.7 gives -2.
            double stored;
        } cases[] = {
            {REAL, 7.0, 7.0},          {REAL, -0.0, -0.0},
            {INT32, 2.7, 2},           {INT32, -2.7, -2},
            {INT32, kNaN, 2147483647}, {INT32, -1e10, -2147483648.0},
            {CHAR, 70000.9, 4464},     {LOGICAL, -1, 65535},
        };
        for (const Case &c : cases) {
            const std::string what = name_of(c.type) + " " + std::to_string(c.re);
            kaArray r = record(c.type, 2, 2, {1, 2, 3, 4});
            // Kept to show that filling a nonempty record reuses its storage.
            void *block = kaGetPr(&r);
            krtMatrixExpand(&r, c.re, 5.0);
            expect_shape(&r, 2, 2, what);
            EXPECT_EQ(kaGetPr(&r), block) << what << ": in place";
            EXPECT_EQ(r.scope, LOCAL) << what;
            // Compared by bits because -0.0 == 0.0 holds: an ordinary comparison would not notice
            // a lost sign in the REAL case.
            for (double v : values(&r)) EXPECT_EQ(krt_test::bits(v), krt_test::bits(c.stored)) << what;
            EXPECT_EQ(kaGetPi(&r), nullptr) << what << ": the imaginary value has nowhere to go";
        }

        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 3, 1, {1, 2, 3});
        fill_imag(&z, {4, 5, 6});
        krtMatrixExpand(&z, 1.5, -2.0);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1.5, 1.5, 1.5}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{-2, -2, -2}));
        // A zero imaginary value is stored like any other; otherwise the -2 from the call before
        // would remain.
        krtMatrixExpand(&z, 8, 0);
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0, 0}));
    });
}

TEST_F(Expansion, EmptyAndNeverSetRecordsBecomeOneElement) {
    in_call([] {
        // The three columns are not kept: an empty record becomes 1 x 1, not 1 x 3.
        kaArray e = record(REAL, 0, 3, {});
        krtMatrixExpand(&e, 7, 0);
        expect_shape(&e, 1, 1, "empty");
        EXPECT_EQ(elements<double>(&e), (std::vector<double>{7}));
        // One double takes exactly 8 bytes.
        EXPECT_EQ(e.alloc, 8);

        kaArray never = KRT_NEVER_SET(COMPLEX, LOCAL);
        krtMatrixExpand(&never, 3, 4);
        expect_shape(&never, 1, 1, "never set");
        EXPECT_EQ(elements<double>(&never), (std::vector<double>{3}));
        EXPECT_EQ(imag_elements(&never), (std::vector<double>{4}));
        // Storage taken for a never-set LOCAL record leaves it UNSET, in contrast to the STATIC
        // record below.
        EXPECT_EQ(never.scope, UNSET);
    });
    // A never-set STATIC record keeps its class and takes chain storage that
    // outlives the call.
    kaArray s = KRT_NEVER_SET(INT32, STATIC);
    // The record is declared outside and captured by reference, because it has to survive into the
    // second in_call.
    in_call([&] {
        krtMatrixExpand(&s, 9.9, 0);
        EXPECT_EQ(s.scope, STATIC);
        // The data begins one list node past the head of the static chain, so the record's block
        // is the one at the head.
        EXPECT_EQ(krt::krmStaticAllocList + 1, kaGetPr(&s));
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&s)));
    });
    // Read in a separate call to show that the storage lasted. The value 9.9 was truncated to 9 on
    // storing.
    in_call([&] { EXPECT_EQ(elements<int32_t>(&s), (std::vector<int32_t>{9})); });
}

// ---- krtRowExpand and krtColExpand ----------------------------------------------------

TEST_F(Expansion, NamedRowsAndColumnsGrowTheRecord) {
    in_call([] {
        // a(s,:) = 5 on a 2 x 3 zero matrix, s = [1 4]: subscripts of each kind.
        for (int subs_type : {REAL, INT32, CHAR}) {
            const std::string what = "rows by " + name_of(subs_type);
            kaArray a = record(REAL, 2, 3, {0, 0, 0, 0, 0, 0});
            // Kept so that the end of the pass can show the outgrown block was released.
            void *old = kaGetPr(&a);
            kaArray s = record(subs_type, 1, 2, {1, 4});
            krtRowExpand(&a, &s, 5.0, 0);
            expect_shape(&a, 4, 3, what);
            // Each column of the grown matrix reads 5 0 0 5. Rows 1 and 4 take the value, row 2
            // keeps its old zero, and row 3, which no subscript names, is filled with zero.
            EXPECT_EQ(elements<double>(&a), (std::vector<double>{5, 0, 0, 5, 5, 0, 0, 5, 5, 0, 0, 5})) << what;
            // 4 x 3 doubles of 8 bytes each.
            EXPECT_EQ(a.alloc, 96) << what;
            EXPECT_EQ(khost::block_size(kaGetPr(&a)), 96u) << what;
            EXPECT_EQ(a.scope, UNSET) << what << ": moved to new storage";
            EXPECT_FALSE(khost::is_live_block(old)) << what;
        }

        // a(:,3) = 9 on a 2 x 2 matrix: a third column.
        kaArray b = record(INT32, 2, 2, {1, 2, 3, 4});
        kaArray s = record(REAL, 1, 1, {3});
        // Column 3 is one past the end, so the record grows to 2 x 3. The value 9.7 is truncated
        // to 9 for the INT32 elements, and six of them take 24 bytes.
        krtColExpand(&b, &s, 9.7, 0);
        expect_shape(&b, 2, 3, "a third column");
        EXPECT_EQ(elements<int32_t>(&b), (std::vector<int32_t>{1, 2, 3, 4, 9, 9}));
        EXPECT_EQ(b.alloc, 24);

        // Inside the record, with repeated subscripts in any order: in place.
        kaArray c = record(CHAR, 3, 2, {1, 2, 3, 4, 5, 6});
        void *block = kaGetPr(&c);
        // The largest subscript is 3 and the record has three rows, so nothing grows. The repeated
        // 3 only stores the same value twice.
        kaArray rows = record(INT32, 1, 3, {3, 1, 3});
        krtRowExpand(&c, &rows, 65, 0);
        EXPECT_EQ(kaGetPr(&c), block);
        EXPECT_EQ(c.scope, LOCAL);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{65, 2, 65, 65, 5, 65}));
        // The subscripts form a column here and a row above; only their values matter. The stored
        // -1 becomes 65535 in 2-byte elements.
        kaArray cols = record(REAL, 2, 1, {2, 2});
        krtColExpand(&c, &cols, -1, 0);
        EXPECT_EQ(kaGetPr(&c), block);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{65, 2, 65, 65535, 65535, 65535}));
    });
}

TEST_F(Expansion, ComplexValuesIntoComplexRecords) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 2, 2, {1, 2, 3, 4});
        fill_imag(&z, {-1, -2, -3, -4});
        kaArray s = record(REAL, 1, 1, {3});
        // Growing from two rows to three moves the second column from index 2 to index 3, in the
        // imaginary part as well as in the real one.
        krtRowExpand(&z, &s, 7, 8);
        expect_shape(&z, 3, 2, "a third row");
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 2, 7, 3, 4, 7}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{-1, -2, 8, -3, -4, 8}));
        kaArray one = record(REAL, 1, 1, {1});
        // Column 1 becomes 5 + 0i, so its old imaginary values -1, -2 and 8 must all turn to zero
        // while column 2 keeps its own.
        krtColExpand(&z, &one, 5, 0);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{5, 5, 5, 3, 4, 7}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0, 0, -3, -4, 8}));
    });
}

TEST_F(Expansion, SubscriptsAreRoundedAsTheirCheck) {
    krmSetLineNumber(0);
    in_call([] {
        // Each double subscript names the position x + 0.5 truncated toward
        // zero, the position that krtGetMaxIndex checks.  Under
        // AddressSanitizer a store with the subscript truncated (0.6 as 0)
        // would be seen writing before the storage.
        struct Case {
            double sub;
            // For example, 0.6 + 0.5 = 1.1 gives 1 and 2.5 + 0.5 = 3.0 gives 3, while 2.49 + 0.5 =
            // 2.99 stays at 2.
            int position;
        } cases[] = {{0.6, 1}, {1.4999, 1}, {1.5, 2}, {2.5, 3}, {2.49, 2}};
        for (const Case &c : cases) {
            const std::string what = "subscript " + std::to_string(c.sub);
            kaArray s = record(REAL, 1, 1, {c.sub});

            kaArray a = record(REAL, 2, 2, {1, 2, 3, 4});
            krtRowExpand(&a, &s, 9, 0);
            // The size after the store: the record grows only for position 3. The same number
            // serves as the column count in the second half.
            const int rows = c.position > 2 ? c.position : 2;
            expect_shape(&a, rows, 2, what);
            std::vector<double> want(rows * 2, 0.0);
            // Old values are placed at their new indexes first, and the next line overwrites the
            // named row. For position 3 the result is 1 2 9 3 4 9, for position 1 it is 9 2 9 4.
            want[0] = 1, want[1] = 2, want[rows] = 3, want[rows + 1] = 4;
            want[c.position - 1] = want[rows + c.position - 1] = 9;
            EXPECT_EQ(elements<double>(&a), want) << what;

            kaArray b = record(REAL, 2, 2, {1, 2, 3, 4});
            krtColExpand(&b, &s, 9, 0);
            expect_shape(&b, 2, rows, what);
            std::vector<double> wantc(2 * rows, 0.0);
            wantc[0] = 1, wantc[1] = 2, wantc[2] = 3, wantc[3] = 4;
            // Column p occupies indexes 2 * (p - 1) and the one after it, so position 3 means
            // indexes 4 and 5.
            wantc[2 * (c.position - 1)] = wantc[2 * (c.position - 1) + 1] = 9;
            EXPECT_EQ(elements<double>(&b), wantc) << what;
        }
    });
}

TEST_F(Expansion, SubscriptsBelowOneRaiseTheBoundsError) {
    in_call([] {
        struct Case {
            int type;
            std::vector<double> subs;
            // The number in the message is the subscript after rounding: -3 + 0.5 = -2.5 truncates
            // to -2, and 0.4 + 0.5 = 0.9 to 0. Integer subscripts are reported as they are, so -4
            // stays -4.
            std::string element;
            // The shape of the subscript array. The error describes the failed subscript within
            // that array, not the record being assigned.
            int m, n;
        } cases[] = {
            {REAL, {0.4}, "0", 1, 1},
            {REAL, {2, 0.49}, "0", 1, 2},
            {REAL, {-0.5}, "0", 1, 1},
            {REAL, {-3}, "-2", 1, 1},
            {INT32, {1, 0}, "0", 2, 1},
            {INT32, {-4}, "-4", 1, 1},
            {CHAR, {0}, "0", 1, 1},
        };
        for (const Case &c : cases) {
            kaArray s = record(c.type, c.m, c.n, c.subs);
            kaArray a = record(REAL, 2, 2, {1, 2, 3, 4});
            const kaArray before = a;
            EXPECT_RAISES(krtRowExpand(&a, &s, 9, 0), bounds(c.element, c.m, c.n));
            EXPECT_RAISES(krtColExpand(&a, &s, 9, 0), bounds(c.element, c.m, c.n));
            EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0) << c.element;
            // In the cases 2, 0.49 and 1, 0 the first subscript is valid. Unchanged elements show
            // that all subscripts are checked before the first store.
            EXPECT_EQ(elements<double>(&a), (std::vector<double>{1, 2, 3, 4})) << c.element;
        }
    });
}

TEST_F(Expansion, NaNSubscriptsAskForMoreThanCanBeStored) {
    in_call([] {
        // A NaN converts to 2147483647 like every other conversion to int:
        // the growth to that many rows or columns cannot be stored.
        for (int type : {LOGICAL, REAL}) {
            // The 1 ahead of the NaN is a valid subscript, so the record staying as it was shows
            // that nothing is stored before the growth succeeds.
            kaArray s = record(REAL, 1, 2, {1, kNaN});
            kaArray a = record(type, 2, 2, {1, 0, 0, 1});
            const kaArray before = a;
            // Even with 2-byte LOGICAL elements, 2147483647 rows by 2 columns need about 8.6
            // billion bytes.
            EXPECT_RAISES(krtRowExpand(&a, &s, 9, 0), "Runtime Error: Out of memory" + kHint);
            EXPECT_RAISES(krtColExpand(&a, &s, 9, 0), "Runtime Error: Out of memory" + kHint);
            EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
            EXPECT_EQ(values(&a), (std::vector<double>{1, 0, 0, 1}));
        }
    });
}

TEST_F(Expansion, EmptyRecordsCountAsNoRowsAndNoColumns) {
    in_call([] {
        struct Case {
            const char *what;
            int m, n;
        } cases[] = {{"0 x 0", 0, 0}, {"0 x 3", 0, 3}, {"3 x 0", 3, 0}};
        for (const Case &c : cases) {
            kaArray s = record(REAL, 1, 2, {3, 1});
            kaArray a = record(REAL, c.m, c.n, {});
            // The old counts are ignored: the rows grow to the largest subscript, 3, and the
            // columns become 1, even for 0 x 3. Row 2 is not named and is filled with zero.
            krtRowExpand(&a, &s, 5, 0);
            expect_shape(&a, 3, 1, std::string("rows of ") + c.what);
            EXPECT_EQ(elements<double>(&a), (std::vector<double>{5, 0, 5})) << c.what;

            kaArray b = record(INT32, c.m, c.n, {});
            // The mirror case: one row and three columns, even when the empty record had three
            // rows.
            krtColExpand(&b, &s, 5, 0);
            expect_shape(&b, 1, 3, std::string("columns of ") + c.what);
            EXPECT_EQ(elements<int32_t>(&b), (std::vector<int32_t>{5, 0, 5})) << c.what;
        }
        kaArray s = record(INT32, 1, 1, {2});
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        krtRowExpand(&never, &s, 4, 0);
        expect_shape(&never, 2, 1, "rows of a never-set record");
        // Row 1 is new and not named by the subscript, so it is zero.
        EXPECT_EQ(elements<double>(&never), (std::vector<double>{0, 4}));
    });
}

TEST_F(Expansion, NoSubscriptsAssignNothing) {
    in_call([] {
        kaArray none = record(REAL, 1, 0, {});
        // Two ways of having no subscripts: an empty 1 x 0 record and one that has not been given
        // a value.
        kaArray never_subs = KRT_NEVER_SET(REAL, LOCAL);
        for (kaArray *s : {&none, &never_subs}) {
            kaArray a = record(REAL, 2, 2, {1, 2, 3, 4});
            const kaArray before = a;
            krtRowExpand(&a, s, 9, 0);
            krtColExpand(&a, s, 9, 0);
            // The record's fields are identical afterwards, so its shape, storage pointer and
            // alloc are untouched.
            EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);

            // An empty record stays empty: no element appears from nowhere.
            kaArray e = record(REAL, 0, 0, {});
            krtRowExpand(&e, s, 9, 0);
            krtColExpand(&e, s, 9, 0);
            expect_shape(&e, 0, 0, "empty");
            EXPECT_EQ(e.alloc, 0);

            kaArray never = KRT_NEVER_SET(INT32, LOCAL);
            // Although nothing is assigned, the never-set target itself is still turned into a
            // proper 0 x 0 record.
            krtColExpand(&never, s, 9, 0);
            expect_shape(&never, 0, 0, "never set");
            EXPECT_EQ(never.alloc, 0) << "reset";
        }
    });
}

TEST_F(Expansion, SubscriptsThatAreTheRecordItself) {
    in_call([] {
        // a(a,:) = 7 with a = [1 2; 2 1]: rows 1 and 2 of every column.  Read
        // while storing, the subscripts would turn into 7s and name row 7.
        kaArray a = record(REAL, 2, 2, {1, 2, 2, 1});
        // Counted after the record exists and before the call. The assignment works in place, so
        // any extra block afterwards would be a leftover copy.
        const size_t blocks = khost::memory_stats().live_blocks;
        krtRowExpand(&a, &a, 7, 0);
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{7, 7, 7, 7}));
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks) << "the copy of the subscripts is released";

        // a(:,a) = 9 with a = [2 1]: both columns.
        kaArray b = record(INT32, 1, 2, {2, 1});
        krtColExpand(&b, &b, 9, 0);
        EXPECT_EQ(elements<int32_t>(&b), (std::vector<int32_t>{9, 9}));

        // a(a,:) = 8 with a = [3 1]: the subscripts reach beyond the record,
        // and after growth the record holds zeros where they were.
        kaArray c = record(REAL, 1, 2, {3, 1});
        // Rows 3 and 1 are named, so the 1 x 2 record becomes 3 x 2 and each column reads 8 0 8.
        // The old 3 and 1 lay in row 1 and are overwritten.
        krtRowExpand(&c, &c, 8, 0);
        expect_shape(&c, 3, 2, "grown by its own subscripts");
        EXPECT_EQ(elements<double>(&c), (std::vector<double>{8, 0, 8, 8, 0, 8}));
        kaArray d = record(CHAR, 1, 2, {3, 1});
        // Columns 3 and 1 take the value, and column 2 keeps its old element 1.
        krtColExpand(&d, &d, 2, 0);
        expect_shape(&d, 1, 3, "grown by its own subscripts");
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{2, 1, 2}));
    });
}

TEST_F(Expansion, StorageClassesAcrossGrowth) {
    // A STATIC record grows in the chain and stays STATIC across calls.
    kaArray r = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        // Gives the STATIC record a first block in the chain, so the growth below has an old one
        // to replace.
        fill<double>(&r, 1, 2, {1, 2});
        kaArray s = record(INT32, 1, 1, {3});
        krtRowExpand(&r, &s, 4, 0);
        EXPECT_EQ(r.scope, STATIC);
        // The record is now 3 x 2, and six doubles take 48 bytes.
        EXPECT_EQ(r.alloc, 48);
        EXPECT_EQ(krt::krmStaticAllocList + 1, kaGetPr(&r));
        EXPECT_EQ(static_blocks(), 1) << "the old chain block is released";
    });
    in_call([&] {
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 0, 4, 2, 0, 4}));
        kaArray s = record(REAL, 1, 1, {3});
        // A second growth, this time from a later call, to 3 x 3. Again just one chain block may
        // remain.
        krtColExpand(&r, &s, 6, 0);
        EXPECT_EQ(r.scope, STATIC);
        EXPECT_EQ(static_blocks(), 1);
    });
    in_call([&] { EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 0, 4, 2, 0, 4, 6, 6, 6})); });

    in_call([] {
        // AUTO storage of compiled code: written in place while the record
        // fits, only read when it grows beyond it.
        double buffer[6] = {1, 2, 3, 4, 50, 60};
        kaArray a = KRT_MATRIX(REAL, AUTO);
        // The record borrows the test's array as its data. It holds six doubles, but the record is
        // 2 x 2, so 50 and 60 lie beyond its elements and reveal any store past the end.
        kaSetPr(&a, buffer);
        krtAllocateMatrix(&a, 2, 2);
        kaArray one = record(REAL, 1, 1, {1});
        krtRowExpand(&a, &one, 8, 0);
        EXPECT_EQ(kaGetPr(&a), static_cast<void *>(buffer));
        EXPECT_EQ(a.scope, AUTO);
        EXPECT_EQ(std::vector<double>(buffer, buffer + 6), (std::vector<double>{8, 2, 8, 4, 50, 60}));
        kaArray three = record(REAL, 1, 1, {3});
        // The 2 x 3 result would fit into the array's six doubles, yet the record moves to new
        // storage, because its own size was only 2 x 2.
        krtColExpand(&a, &three, 5, 0);
        EXPECT_EQ(a.scope, UNSET);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&a)));
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{8, 2, 8, 4, 5, 5}));
        EXPECT_EQ(std::vector<double>(buffer, buffer + 6), (std::vector<double>{8, 2, 8, 4, 50, 60}));

        // GLOBAL data is the host's: growth leaves it untouched.
        kaArray *g = khost::make_real(1, 2, {4, 5});
        kaArray v = KRT_MATRIX(REAL, GLOBAL);
        kaSetM(&v, 1);
        kaSetN(&v, 2);
        // The record and the host array now share one block, so a store before the move would show
        // in the host's values.
        kaSetPr(&v, kaGetPr(g));
        kaArray two = record(REAL, 1, 1, {2});
        krtRowExpand(&v, &two, 1, 0);
        EXPECT_EQ(v.scope, UNSET);
        // Row 2 is new: each old value is followed by the assigned 1 in its column.
        EXPECT_EQ(elements<double>(&v), (std::vector<double>{4, 1, 5, 1}));
        EXPECT_EQ(khost::real_values(g), (std::vector<double>{4, 5}));
        // After the growth the record has its own storage, so the host array can be destroyed
        // without leaving the record a stale pointer.
        kaDestroyArray(g);
    });
}

}  // namespace
