// Deletion by empty assignment: elements, rows and columns by numeric and
// logical subscripts, bounds errors, element conversion and flags, the
// destination as the source or the subscript record in every storage class,
// and the allocated mask of large deletions, released on every path.
#include <cmath>
#include <limits>
#include <numeric>

#include "internal/storage.h"
#include "support.h"

namespace {

using krt_test::static_blocks;

using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;
using krt_test::put;
using krt_test::record;
using krt_test::values;
using krt_test::shape;

class Deletion : public LibraryTest {};

// A 1 x N subscript record; `logical` sets its logical flag.
kaArray subs(const std::vector<double> &v, int type = REAL, bool logical = false, int scope = LOCAL) {
    // An empty v gives a 1 x 0 record, which deletes nothing.
    kaArray r = record(type, 1, static_cast<int>(v.size()), v, scope);
    // krtAllocateMatrix sets the flag for the LOGICAL type; here it is
    // exactly as asked.
    r.flags = logical ? (r.flags | KA_LOGICAL) : (r.flags & ~KA_LOGICAL);
    return r;
}

// Returns n values counting up from `first`. With the default, each element equals its own 1-based
// position, so a wrongly deleted or misplaced element can be read off the result; iota(3, 2) is 2,
// 3, 4.
std::vector<double> iota(int n, double first = 1) {
    std::vector<double> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// The message for a bad subscript: k is the value after conversion to an integer (0.5 is reported
// as 0), and m x n is the source's shape when the error is raised, not the destination's.
std::string bounds(int k, int m, int n) {
    return "Runtime Error: Array bounds exceeded: \n    Reference to element (" + std::to_string(k) +
           ") in array of size " + std::to_string(m) + "x" + std::to_string(n) + kHint;
}

// The three ways to delete. Failure labels print the number, so 0 is elements, 1 rows and 2
// columns.
enum Form { kElements, kRows, kColumns };

// Lets one test body run against each of the three entry points, which take the destination, the
// source and the subscript record in the same order.
void zap(Form form, kaArray *dst, kaArray *src, kaArray *s) {
    switch (form) {
    case kElements: krtZapElements(dst, src, s); break;
    case kRows: krtZapRows(dst, src, s); break;
    case kColumns: krtZapColumns(dst, src, s); break;
    }
}

// One row of a test table. The source is m x n with its elements in column order; s, stype and
// logical describe the subscript record; rm, rn and result are the expected shape and elements. rm
// and rn are given separately because an empty result still has a definite shape, such as 1 x 0 or
// 0 x 2.
struct Case {
    Form form;
    int m, n;
    std::vector<double> src;
    std::vector<double> s;
    int stype;
    bool logical;
    int rm, rn;
    std::vector<double> result;
};

// Runs each case with records of its own, since a deletion by elements may reshape its source and
// would disturb a case that shared it.
void check_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        kaArray src = record(REAL, c.m, c.n, c.src);
        kaArray s = subs(c.s, c.stype, c.logical);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        zap(c.form, &d, &src, &s);
        // The cases share these checks, so the label is what tells which table row failed.
        const std::string label = "form " + std::to_string(c.form) + ", " + std::to_string(c.m) + "x" +
                                  std::to_string(c.n) + ", " + std::to_string(c.s.size()) + " subscripts of type " +
                                  std::to_string(c.stype);
        EXPECT_EQ(shape(&d), (std::vector<int>{c.rm, c.rn})) << label;
        EXPECT_EQ(values(&d), c.result) << label;
        // A REAL element takes 8 bytes, so the storage must fit the result exactly: 16 for two
        // elements, 0 for an empty result.
        EXPECT_EQ(d.alloc, 8 * c.rm * c.rn) << label;
        if (c.rm * c.rn == 0) {
            // An empty result keeps its shape but holds no storage at all.
            EXPECT_EQ(kaGetPr(&d), nullptr) << label;
        }
        EXPECT_EQ(kaGetPi(&d), nullptr) << label;
    }
}

TEST_F(Deletion, Elements) {
    in_call([] {
        // Numeric example: {3, 1, 3} marks positions 1 and 3 of 10 20 30 40, and the unmarked 20
        // and 40 are copied. {4.9, 1.2} becomes 4 and 1, leaving 20 and 30. Logical example: in
        // {0, 7, -0.0, NaN} the 7 and the NaN count as true and -0.0 as false, so positions 2 and
        // 4 go and 10 and 30 stay.
        std::vector<Case> cases = {
            // Repeated subscripts delete once, in any order, read by the
            // subscript record's element size.
            {kElements, 1, 4, {10, 20, 30, 40}, {3, 1, 3}, REAL, false, 1, 2, {20, 40}},
            {kElements, 1, 4, {10, 20, 30, 40}, {3, 1, 3}, INT32, false, 1, 2, {20, 40}},
            {kElements, 1, 4, {10, 20, 30, 40}, {3, 1, 3}, CHAR, false, 1, 2, {20, 40}},
            {kElements, 1, 4, {10, 20, 30, 40}, {3, 1, 3}, IX_INT, false, 1, 2, {20, 40}},
            {kElements, 1, 4, {10, 20, 30, 40}, {4.9, 1.2}, REAL, false, 1, 2, {20, 30}},  // truncated
            // A matrix is read as a row in storage order.
            {kElements, 2, 3, {1, 2, 3, 4, 5, 6}, {5}, REAL, false, 1, 5, {1, 2, 3, 4, 6}},
            {kElements, 2, 2, {1, 2, 3, 4}, {4, 1, 2, 3}, REAL, false, 1, 0, {}},
            // A column stays a column.
            {kElements, 3, 1, {7, 8, 9}, {1, 3}, REAL, false, 1, 1, {8}},
            {kElements, 4, 1, {7, 8, 9, 10}, {2}, REAL, false, 3, 1, {7, 9, 10}},
            {kElements, 4, 1, {7, 8, 9, 10}, {4, 3, 2, 1}, REAL, false, 0, 1, {}},
            {kElements, 1, 4, {7, 8, 9, 10}, {1, 2, 3, 4}, REAL, false, 1, 0, {}},
            {kElements, 1, 1, {5}, {1}, REAL, false, 1, 0, {}},
            {kElements, 1, 3, {1, 2, 3}, {}, REAL, false, 1, 3, {1, 2, 3}},
            // Logical subscripts: nonzero elements mark their positions; a
            // shorter mask leaves the rest, a longer one may hold zeros.
            {kElements, 1, 4, {10, 20, 30, 40}, {1, 0, 0, 1}, REAL, true, 1, 2, {20, 30}},
            {kElements, 1, 4, {10, 20, 30, 40}, {0, 1}, LOGICAL, true, 1, 3, {10, 30, 40}},
            {kElements, 1, 4, {10, 20, 30, 40}, {0, 0, 0, 0, 0, 0}, REAL, true, 1, 4, {10, 20, 30, 40}},
            {kElements, 1, 4, {10, 20, 30, 40}, {0, 7, -0.0, std::nan("")}, REAL, true, 1, 2, {10, 30}},
            {kElements, 1, 4, {10, 20, 30, 40}, {2, 0, 2}, INT32, true, 1, 2, {20, 40}},
            // A LOGICAL record without the flag subscripts by number.
            {kElements, 1, 4, {10, 20, 30, 40}, {1, 1}, LOGICAL, false, 1, 3, {20, 30, 40}},
        };
        check_cases(cases);
    });
}

TEST_F(Deletion, RowsAndColumns) {
    in_call([] {
        // The source 1 to 6 as 3 x 2 has the columns 1 2 3 and 4 5 6, so deleting row 2 leaves 1 3
        // 4 6. As 2 x 3 the columns are 1 2, 3 4 and 5 6, so deleting column 2 leaves 1 2 5 6. The
        // other dimension survives even when nothing is left: deleting all three rows gives 0 x 2,
        // and a 3 x 0 source still loses a row.
        std::vector<Case> cases = {
            {kRows, 3, 2, {1, 2, 3, 4, 5, 6}, {2, 2}, REAL, false, 2, 2, {1, 3, 4, 6}},
            {kRows, 3, 2, {1, 2, 3, 4, 5, 6}, {3, 1}, INT32, false, 1, 2, {2, 5}},
            {kRows, 3, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3}, REAL, false, 0, 2, {}},
            {kRows, 3, 2, {1, 2, 3, 4, 5, 6}, {0, 1, 1}, REAL, true, 1, 2, {1, 4}},
            {kRows, 3, 2, {1, 2, 3, 4, 5, 6}, {}, REAL, false, 3, 2, {1, 2, 3, 4, 5, 6}},
            {kRows, 4, 1, {1, 2, 3, 4}, {2, 3}, CHAR, false, 2, 1, {1, 4}},
            {kRows, 3, 0, {}, {2}, REAL, false, 2, 0, {}},
            {kColumns, 2, 3, {1, 2, 3, 4, 5, 6}, {1, 0, 1}, REAL, true, 2, 1, {3, 4}},
            {kColumns, 2, 3, {1, 2, 3, 4, 5, 6}, {0, 1}, LOGICAL, true, 2, 2, {1, 2, 5, 6}},
            {kColumns, 2, 3, {1, 2, 3, 4, 5, 6}, {2}, REAL, false, 2, 2, {1, 2, 5, 6}},
            {kColumns, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 1}, REAL, false, 2, 2, {3, 4, 5, 6}},
            {kColumns, 2, 3, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 2}, REAL, false, 2, 0, {}},
            {kColumns, 0, 3, {}, {1}, REAL, false, 0, 2, {}},
        };
        check_cases(cases);
    });
}

TEST_F(Deletion, SourceMatrixIsLeftAsARow) {
    in_call([] {
        kaArray src = record(REAL, 2, 3, iota(6));
        // Remembered to show that the source is reshaped where it lies and not reallocated.
        void *block = kaGetPr(&src);
        kaArray s = subs({2});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtZapElements(&d, &src, &s);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 3, 4, 5, 6}));
        // A deletion by elements changes its source even when the destination is a different
        // record: 2 x 3 becomes 1 x 6. A caller that needs the old shape afterwards must save it
        // first.
        EXPECT_EQ(shape(&src), (std::vector<int>{1, 6}));
        EXPECT_EQ(kaGetPr(&src), block);
        EXPECT_EQ(values(&src), iota(6)) << "the elements do not move";
        // The same in place.
        kaArray x = record(REAL, 2, 3, iota(6));
        krtZapElements(&x, &x, &s);
        // With source and destination the same record, the reshaping is followed by the deletion,
        // so the final shape is 1 x 5.
        EXPECT_EQ(shape(&x), (std::vector<int>{1, 5}));
        EXPECT_EQ(values(&x), (std::vector<double>{1, 3, 4, 5, 6}));
    });
}

TEST_F(Deletion, EmptyAndNeverSetRecords) {
    in_call([] {
        kaArray none = subs({});
        // An empty source keeps its shape when nothing is deleted.
        for (int m : {3, 0}) {
            // m = 3 gives a 3 x 0 record and m = 0 a 0 x 3 one, so both kinds of empty shape are
            // covered.
            kaArray e = record(REAL, m, 3 - m, {});
            // The destination starts with an element of its own, so the alloc of 0 below shows
            // that its old storage was given up.
            kaArray d = record(REAL, 1, 1, {1});
            krtZapElements(&d, &e, &none);
            EXPECT_EQ(shape(&d), (std::vector<int>{m, 3 - m}));
            EXPECT_EQ(d.alloc, 0);
        }
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        kaArray d = record(REAL, 1, 1, {1});
        krtZapElements(&d, &never, &none);
        // A source that was never set counts as 0 x 0, and the destination takes that shape.
        EXPECT_EQ(shape(&d), (std::vector<int>{0, 0}));
        EXPECT_EQ(never.alloc, 0) << "the source is reset";
        // Reading a never-set source turns it into a proper empty record, which is a second side
        // effect on the source.
        EXPECT_EQ(never.scope, UNSET);
        // A never-set subscript record deletes nothing.
        kaArray row = record(REAL, 1, 2, {1, 2});
        kaArray no_subs = KRT_NEVER_SET(INT32, LOCAL);
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtZapColumns(&r, &row, &no_subs);
        EXPECT_EQ(values(&r), (std::vector<double>{1, 2}));
        EXPECT_EQ(no_subs.alloc, 0);
        // The subscript record gets the same treatment but keeps its type.
        EXPECT_EQ(no_subs.type, INT32);
        kaArray one = subs({1});
        kaArray never2 = KRT_NEVER_SET(REAL, LOCAL);
        // With a 0 x 0 source even subscript 1 is out of range, and the message shows that size.
        EXPECT_RAISES(krtZapElements(&r, &never2, &one), bounds(1, 0, 0));
    });
}

TEST_F(Deletion, BoundsErrorsLeaveTheDestinationAlone) {
    in_call([] {
        kaArray d = record(REAL, 1, 2, {8, 9});
        // The block address is kept because equal values alone would not reveal a reallocation of
        // the destination.
        void *block = kaGetPr(&d);
        kaArray v = record(REAL, 1, 4, {10, 20, 30, 40});
        kaArray c = record(REAL, 4, 1, {10, 20, 30, 40});
        kaArray m = record(REAL, 3, 2, iota(6));
        // In sneg the valid 2 comes first, so the error is raised after a position has already
        // been marked.
        kaArray s0 = subs({0}), s5 = subs({5}), sneg = subs({2, -1}, INT32), shalf = subs({0.5});
        kaArray sbig = subs({3e9}), s16 = subs({0, 2}, CHAR), s4 = subs({4});
        // A true value beyond the last position is an error, and the message names its position
        // and not its value: l5 fails with 5, l4 with 4. The false values before it do no harm.
        kaArray l5 = subs({0, 0, 0, 0, 1}, REAL, true), l4 = subs({0, 0, 0, 1}, LOGICAL, true);
        EXPECT_RAISES(krtZapElements(&d, &v, &s0), bounds(0, 1, 4));
        EXPECT_RAISES(krtZapElements(&d, &v, &s5), bounds(5, 1, 4));
        EXPECT_RAISES(krtZapElements(&d, &c, &s5), bounds(5, 4, 1));
        EXPECT_RAISES(krtZapElements(&d, &v, &sneg), bounds(-1, 1, 4));
        EXPECT_RAISES(krtZapElements(&d, &v, &shalf), bounds(0, 1, 4)) << "truncated, not rounded";
        // 3e9 is too large for a 32-bit integer and is clamped to the largest one, 2147483647,
        // which is then out of range.
        EXPECT_RAISES(krtZapElements(&d, &v, &sbig), bounds(2147483647, 1, 4));
        EXPECT_RAISES(krtZapElements(&d, &v, &s16), bounds(0, 1, 4));
        EXPECT_RAISES(krtZapElements(&d, &v, &l5), bounds(5, 1, 4));
        // The limit depends on the form: rows are checked against 3 here and columns against 2,
        // while the message gives the full shape in both cases.
        EXPECT_RAISES(krtZapRows(&d, &m, &s4), bounds(4, 3, 2));
        EXPECT_RAISES(krtZapColumns(&d, &m, &l4), bounds(4, 3, 2));
        EXPECT_RAISES(krtZapColumns(&m, &m, &s4), bounds(4, 3, 2)) << "in place";
        // The message names the source as a row once it was reshaped.
        EXPECT_RAISES(krtZapElements(&d, &m, &s0), bounds(0, 1, 6));
        EXPECT_EQ(shape(&m), (std::vector<int>{1, 6}));
        // After twelve failed calls d still has its block, shape and values: subscripts are
        // checked before the destination is touched.
        EXPECT_EQ(kaGetPr(&d), block);
        EXPECT_EQ(shape(&d), (std::vector<int>{1, 2}));
        EXPECT_EQ(values(&d), (std::vector<double>{8, 9}));
    });
}

TEST_F(Deletion, ElementConversionAndFlags) {
    in_call([] {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Each value tests one rule of conversion: a fraction of either sign, too large for int32,
        // not a number, and too large for 16 bits. The 99 at the end is there to be deleted.
        kaArray x = record(REAL, 1, 6, {2.7, -2.7, 3e9, nan, 70000, 99});
        kaArray last = subs({6});
        kaArray i = KRT_MATRIX(INT32, LOCAL), c = KRT_MATRIX(CHAR, LOCAL);
        krtZapElements(&i, &x, &last);
        krtZapElements(&c, &x, &last);
        // Fractions are cut toward zero, and both 3e9 and NaN become INT32_MAX.
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{2, -2, INT32_MAX, INT32_MAX, 70000}));
        // These are the low 16 bits of the int32 results: -2 gives 65534, INT32_MAX gives 65535,
        // and 70000 - 65536 = 4464.
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{2, 65534, 65535, 65535, 4464}));
        EXPECT_EQ(c.flags & KA_STRING, 0u) << "the source is no string";
        // Five 2-byte elements need 10 bytes, rounded up to 16.
        EXPECT_EQ(c.alloc, 16);

        // An integer source goes to 16 bits by the same rule, so -1 becomes 65535; a REAL
        // destination takes the values unchanged.
        kaArray n = record(INT32, 1, 3, {-1, 70000, 5});
        kaArray third = subs({3});
        kaArray c2 = KRT_MATRIX(CHAR, LOCAL), r2 = KRT_MATRIX(REAL, LOCAL);
        krtZapColumns(&c2, &n, &third);
        krtZapColumns(&r2, &n, &third);
        EXPECT_EQ(elements<uint16_t>(&c2), (std::vector<uint16_t>{65535, 4464}));
        EXPECT_EQ(elements<double>(&r2), (std::vector<double>{-1, 70000}));
        EXPECT_NE(c2.flags & KA_STRING, 0u) << "rows and columns: the flags of the destination's type";

        // Elements: the source's string quality and logical flag.
        kaArray s = record(CHAR, 1, 3, {65535, 97, 98});
        kaArray second = subs({2});
        kaArray si = KRT_MATRIX(INT32, LOCAL);
        krtZapElements(&si, &s, &second);
        EXPECT_EQ(elements<int32_t>(&si), (std::vector<int32_t>{65535, 98}));
        // The flag comes from the source although the destination is INT32, so type and string
        // flag can differ after a deletion by elements.
        EXPECT_NE(si.flags & KA_STRING, 0u);
        kaArray all = subs({1, 2, 3});
        kaArray se = KRT_MATRIX(REAL, LOCAL);
        krtZapElements(&se, &s, &all);
        EXPECT_EQ(shape(&se), (std::vector<int>{1, 0}));
        EXPECT_NE(se.flags & KA_STRING, 0u) << "also for an empty result";
        kaArray l = record(REAL, 1, 3, {1, 0, 1});
        l.flags |= KA_LOGICAL;
        kaArray le = KRT_MATRIX(REAL, LOCAL);
        // A string flag is planted here to show that the destination's old flags are replaced and
        // not merged with the source's.
        le.flags |= KA_STRING;
        krtZapElements(&le, &l, &second);
        EXPECT_NE(le.flags & KA_LOGICAL, 0u);
        EXPECT_EQ(le.flags & KA_STRING, 0u);
        kaArray lz = KRT_MATRIX(REAL, LOCAL);
        krtZapElements(&lz, &l, &all);
        EXPECT_NE(lz.flags & KA_LOGICAL, 0u);
        // Rows and columns: not taken from the source.
        kaArray rows = KRT_MATRIX(REAL, LOCAL), lrows = KRT_MATRIX(LOGICAL, LOCAL);
        kaArray first = subs({1});
        krtZapColumns(&rows, &l, &first);
        krtZapRows(&lrows, &s, &first);  // 1 x 3: every row deleted
        EXPECT_EQ(rows.flags & (KA_LOGICAL | KA_STRING), 0u);
        EXPECT_EQ(shape(&lrows), (std::vector<int>{0, 3}));
        // The source is a string, but the LOGICAL destination ends up with just the flag of its
        // own type, even for an empty result.
        EXPECT_EQ(lrows.flags & (KA_LOGICAL | KA_STRING), KA_LOGICAL);
    });
}

// Returns a 2 x 2 matrix whose imaginary parts are the real parts plus 4, so a part copied from
// the wrong position shows. The real part is put first because it gives the record its shape.
kaArray complex22() {
    kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
    put(&z, 2, 2, {1, 2, 3, 4});
    fill_imag(&z, {5, 6, 7, 8});
    return z;
}

TEST_F(Deletion, ImaginaryParts) {
    in_call([] {
        kaArray one = subs({1});
        // With the columns 1 2 and 3 4, deleting element 1 leaves 2 3 4, row 1 leaves 2 4 and
        // column 1 leaves 3 4. The imaginary parts must follow the same pattern.
        struct Result { Form form; std::vector<double> re, im; } results[] = {
            {kElements, {2, 3, 4}, {6, 7, 8}},
            {kRows, {2, 4}, {6, 8}},
            {kColumns, {3, 4}, {7, 8}},
        };
        for (const Result &r : results) {
            // A new source for each call, because the elements form leaves it as a row.
            kaArray z = complex22();
            kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
            zap(r.form, &d, &z, &one);
            EXPECT_EQ(values(&d), r.re) << r.form;
            EXPECT_EQ(imag_elements(&d), r.im) << r.form;
            // A real destination cannot hold them.
            kaArray w = complex22();
            kaArray real = KRT_MATRIX(REAL, LOCAL);
            // The imaginary part is not silently dropped: a REAL destination for a COMPLEX source
            // is an error in each of the three forms.
            EXPECT_RAISES(zap(r.form, &real, &w, &one),
                          "Internal Compiler Runtime Error: Inconsistent complexity in [] assignment");
        }
        // A real source gives zeros, also into reused storage.
        kaArray x = record(REAL, 1, 3, {1, 2, 3});
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        // The destination already holds two elements, the size of the coming result, so its
        // storage can be reused. The nines would show through if the imaginary part were not
        // cleared.
        put(&d, 1, 2, {9, 9});
        fill_imag(&d, {9, 9});
        void *block = kaGetPr(&d);
        krtZapElements(&d, &x, &one);
        // Without this check the zeros below could simply come from a new block.
        EXPECT_EQ(kaGetPr(&d), block);
        EXPECT_EQ(values(&d), (std::vector<double>{2, 3}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
        // The same setup for the row form: a 2 x 1 destination for the two rows that remain.
        put(&d, 2, 1, {9, 9});
        fill_imag(&d, {9, 9});
        kaArray col = record(REAL, 3, 1, {1, 2, 3});
        kaArray mid = subs({2});
        krtZapRows(&d, &col, &mid);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 3}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
        put(&d, 1, 2, {9, 9});
        fill_imag(&d, {9, 9});
        krtZapColumns(&d, &x, &mid);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 3}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
    });
}

// Subscripts that delete 2000 of the 3000 elements of a row: every one not
// a multiple of 3, from the last to the first.
std::vector<double> two_thirds() {
    std::vector<double> v;
    for (int k = 3000; k >= 1; --k)
        if (k % 3 != 0) v.push_back(k);
    return v;
}

TEST_F(Deletion, LargeMaskIsReleasedOnEveryPath) {
    in_call([] {
        // The counting below works only from an empty chain, since a STATIC allocation registers
        // the release just when the chain was empty. A leaked block would also hide later
        // allocations.
        ASSERT_EQ(static_blocks(), 0);
        int registrations = khost::at_exit_registrations();
        // A STATIC allocation on the empty chain registers the release at
        // module exit: that is how a mask allocation shows.
        auto allocated_mask = [&registrations] {
            const int now = khost::at_exit_registrations();
            const bool allocated = now > registrations;
            // Moving the baseline makes each call report on the time since the previous call, so a
            // check must directly follow the deletion it is about.
            registrations = now;
            return allocated;
        };

        kaArray row = record(REAL, 1, 3000, iota(3000));
        kaArray s = subs(two_thirds());
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtZapElements(&d, &row, &s);
        EXPECT_TRUE(allocated_mask());
        EXPECT_EQ(static_blocks(), 0) << "the mask was released";
        ASSERT_EQ(shape(&d), (std::vector<int>{1, 1000}));
        std::vector<double> thirds;
        for (int k = 3; k <= 3000; k += 3) thirds.push_back(k);
        // The subscripts run from high to low, yet the survivors 3, 6, 9 up to 3000 come out in
        // source order, because the copy walks the mask and not the subscripts.
        EXPECT_EQ(values(&d), thirds);
        EXPECT_EQ(d.alloc, 8000);

        // Rows of a column, columns of a row, and every element.
        kaArray col = record(INT32, 3000, 1, iota(3000));
        kaArray ri = KRT_MATRIX(INT32, LOCAL);
        krtZapRows(&ri, &col, &s);
        EXPECT_TRUE(allocated_mask());
        EXPECT_EQ(values(&ri), thirds);
        kaArray rc = KRT_MATRIX(REAL, LOCAL);
        krtZapColumns(&rc, &row, &s);
        EXPECT_TRUE(allocated_mask());
        EXPECT_EQ(values(&rc), thirds);
        // With every position marked there is nothing to copy, and the mask must be released on
        // that path too.
        kaArray every = subs(iota(3000), INT32);
        krtZapElements(&d, &row, &every);
        EXPECT_TRUE(allocated_mask());
        EXPECT_EQ(shape(&d), (std::vector<int>{1, 0}));
        krtZapRows(&ri, &col, &every);
        EXPECT_TRUE(allocated_mask());
        EXPECT_EQ(shape(&ri), (std::vector<int>{0, 1}));
        EXPECT_EQ(static_blocks(), 0);

        // A bounds error after 2000 marks.
        std::vector<double> beyond = two_thirds();
        // The one bad subscript comes last, so the error interrupts a mask that is already in use.
        beyond.push_back(3001);
        kaArray sb = subs(beyond);
        // The logical counterpart: the first 3000 values are in range and the 3001st is not.
        kaArray lb = subs(std::vector<double>(3001, 1.0), LOGICAL, true);
        kaArray other = KRT_MATRIX(REAL, LOCAL);
        EXPECT_RAISES(krtZapElements(&other, &row, &sb), bounds(3001, 1, 3000));
        EXPECT_TRUE(allocated_mask());
        EXPECT_EQ(static_blocks(), 0);
        EXPECT_RAISES(krtZapColumns(&other, &row, &lb), bounds(3001, 1, 3000));
        EXPECT_TRUE(allocated_mask());
        EXPECT_EQ(static_blocks(), 0);

        // Errors after the mask was built.
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        put(&z, 1, 3000, iota(3000));
        EXPECT_RAISES(krtZapElements(&other, &z, &s),
                      "Internal Compiler Runtime Error: Inconsistent complexity in [] assignment");
        // That a mask was allocated shows that this error is raised after the marking, so the
        // error path has to release it.
        EXPECT_TRUE(allocated_mask());
        EXPECT_EQ(static_blocks(), 0);
        // The mask exists by the time the destination gets its storage. This type cannot be
        // allocated, and the MEMBER scope below is refused, so two different allocation errors are
        // covered.
        kaArray host_type = KRT_MATRIX(KA_CLASS_ARRAY, LOCAL);
        EXPECT_RAISES(krtZapElements(&host_type, &row, &s), "Runtime Error: Bad type for allocated matrix" + kHint);
        EXPECT_EQ(static_blocks(), 0);
        kaArray member = KRT_MATRIX(REAL, MEMBER);
        EXPECT_RAISES(krtZapColumns(&member, &row, &s), "Runtime Error: illegal scope" + kHint);
        EXPECT_EQ(static_blocks(), 0);
        kaArray *h = khost::make_int32(1, 3000, std::vector<int32_t>(3000, 1));
        kaArray fresh = KRT_MATRIX(REAL, LOCAL);
        // Here the source is an int32 array made by the host, which ends in a size error instead
        // of a copy.
        EXPECT_RAISES(krtZapElements(&fresh, h, &s), "Runtime Error: Bad size for GenMemCpy" + kHint);
        EXPECT_EQ(static_blocks(), 0);
        // The baseline was last moved after the complexity error, so this covers the three calls
        // since then together: at least one of them allocated a mask.
        EXPECT_TRUE(allocated_mask());
        kaDestroyArray(h);
    });
    // A STATIC destination that is the subscript record: the work record's
    // STATIC storage goes back on the complexity error, with the mask.
    kaArray s = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        put(&s, 1, 2000, two_thirds());
        // The one block is the storage of s itself, so the same count after the error means that
        // nothing extra stayed in the chain.
        ASSERT_EQ(static_blocks(), 1);
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        put(&z, 1, 3000, iota(3000));
        // s is both destination and subscript record, so its values must stay readable until the
        // deletion has succeeded.
        EXPECT_RAISES(krtZapElements(&s, &z, &s),
                      "Internal Compiler Runtime Error: Inconsistent complexity in [] assignment");
        EXPECT_EQ(static_blocks(), 1);
        // 2000 subscripts of 8 bytes each.
        EXPECT_EQ(s.alloc, 16000) << "the destination is unchanged";
        EXPECT_EQ(values(&s), two_thirds());
    });
}

TEST_F(Deletion, MaskAllocatedOnlyBeyond1024Positions) {
    in_call([] {
        // The two sides of the limit: 1024 positions fit the built-in mask, 1025 need an allocated
        // one.
        for (int count : {1024, 1025}) {
            const int before = khost::at_exit_registrations();
            kaArray row = record(REAL, 1, count, iota(count));
            // Marks the last position and the first, so an error of one at either end of the mask
            // would show.
            kaArray s = subs({static_cast<double>(count), 1});
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            krtZapElements(&d, &row, &s);
            // The registration count tells the two apart because the chain is empty before each
            // round, which the last check in the loop confirms.
            EXPECT_EQ(khost::at_exit_registrations() > before, count > 1024) << count;
            // The first and last elements are gone: for 1024 the values 2 to 1023 remain, for 1025
            // the values 2 to 1024.
            EXPECT_EQ(values(&d), iota(count - 2, 2));
            EXPECT_EQ(static_blocks(), 0);
        }
        // The built-in mask is cleared between deletions.
        kaArray row = record(REAL, 1, 4, {1, 2, 3, 4});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // If the mark for position 1 survived into the second call, the result would be 2 3 and
        // not 1 2 3.
        kaArray a = subs({1}), b = subs({4});
        krtZapElements(&d, &row, &a);
        krtZapElements(&d, &row, &b);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 2, 3}));
    });
}

// The destination as the source and as the subscript record, for the
// classes that keep their class and take host storage.
TEST_F(Deletion, InPlaceHostClassesKeepTheirClass) {
    in_call([] {
        for (int scope : {LOCAL, TEMP, UNSET}) {
            kaArray x = record(REAL, 1, 4, {10, 20, 30, 40}, scope);
            kaSetName(&x, "x");
            x.flags |= KA_STRING;
            // Kept to check below that the old block is freed once the result has taken its place.
            void *old = kaGetPr(&x);
            kaArray s = subs({2});
            krtZapElements(&x, &x, &s);
            EXPECT_EQ(values(&x), (std::vector<double>{10, 30, 40})) << scope;
            EXPECT_EQ(x.scope, scope);
            EXPECT_STREQ(kaGetName(&x), "x");
            EXPECT_EQ(x.alloc, 24);
            EXPECT_NE(x.flags & KA_STRING, 0u) << "the source's string flag";
            EXPECT_FALSE(khost::is_live_block(old));
            // An assertion, because the owner and size of the block are asked for next and need a
            // live one.
            ASSERT_TRUE(khost::is_live_block(kaGetPr(&x)));
            // The storage belongs to the record and not to a host array, so the record remains
            // responsible for freeing it.
            EXPECT_EQ(khost::block_owner(kaGetPr(&x)), nullptr);
            EXPECT_EQ(khost::block_size(kaGetPr(&x)), 24u);

            kaArray m = record(REAL, 2, 3, iota(6), scope);
            // Both flags are planted on a REAL matrix; the column form must clear them even though
            // source and destination are the same record.
            m.flags |= KA_LOGICAL | KA_STRING;
            krtZapColumns(&m, &m, &s);
            EXPECT_EQ(values(&m), (std::vector<double>{1, 2, 5, 6}));
            EXPECT_EQ(m.scope, scope);
            EXPECT_EQ(m.flags & (KA_LOGICAL | KA_STRING), 0u) << "the flags of the destination's type";
            // m is now 2 x 2 with the columns 1 2 and 5 6, so deleting row 2 leaves 1 and 5.
            krtZapRows(&m, &m, &s);
            EXPECT_EQ(shape(&m), (std::vector<int>{1, 2}));
            EXPECT_EQ(values(&m), (std::vector<double>{1, 5}));
            EXPECT_EQ(m.alloc, 16);

            // The subscript record is the destination; the result takes
            // the source's string quality.
            kaArray row = record(CHAR, 1, 4, {10, 20, 30, 40});
            // t holds the subscripts 3 and 1 and also receives the result 20 40, so the subscripts
            // must be read in full before t is overwritten.
            kaArray t = subs({3, 1}, REAL, false, scope);
            void *told = kaGetPr(&t);
            krtZapElements(&t, &row, &t);
            EXPECT_EQ(values(&t), (std::vector<double>{20, 40}));
            EXPECT_EQ(t.scope, scope);
            // The result takes over the storage but not the type of the source, which is CHAR
            // here.
            EXPECT_EQ(t.type, REAL);
            EXPECT_NE(t.flags & KA_STRING, 0u);
            EXPECT_FALSE(khost::is_live_block(told));
            EXPECT_EQ(values(&row), (std::vector<double>{10, 20, 30, 40}));
        }
    });
}

TEST_F(Deletion, StaticDestinationStaysInTheStaticChain) {
    // Both records are declared outside in_call because their STATIC storage must last from one
    // call to the next.
    kaArray x = KRT_NEVER_SET(REAL, STATIC);
    kaArray t = KRT_NEVER_SET(INT32, STATIC);
    in_call([&] {
        put(&x, 2, 3, iota(6));
        ASSERT_EQ(static_blocks(), 1);
        kaArray s = subs({2});
        krtZapColumns(&x, &x, &s);
        EXPECT_EQ(x.scope, STATIC);
        EXPECT_EQ(x.alloc, 32);
        // A STATIC block starts with a chain header and its data follows directly, so
        // `krmStaticAllocList + 1` is the data of the block at the head of the chain. The result
        // was allocated last and is therefore found there.
        EXPECT_EQ(kaGetPr(&x), static_cast<void *>(krt::krmStaticAllocList + 1));
        // The data lies inside the chain block, so its address is not the start of a host block
        // and must not be freed as one.
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&x)));
        EXPECT_EQ(static_blocks(), 1) << "the old STATIC block was released";
    });
    in_call([&] {
        EXPECT_EQ(values(&x), (std::vector<double>{1, 2, 5, 6})) << "the storage outlived the call";
        kaArray s = subs({1});
        // x is 2 x 2 with the columns 1 2 and 5 6: deleting row 1 leaves 2 6, and deleting element
        // 1 of that leaves 6.
        krtZapRows(&x, &x, &s);
        EXPECT_EQ(values(&x), (std::vector<double>{2, 6}));
        krtZapElements(&x, &x, &s);
        EXPECT_EQ(values(&x), (std::vector<double>{6}));
        EXPECT_EQ(x.scope, STATIC);
        EXPECT_EQ(static_blocks(), 1);
        EXPECT_EQ(kaGetPr(&x), static_cast<void *>(krt::krmStaticAllocList + 1));
        // The subscript record is the destination.
        put(&t, 1, 2, {3, 1});
        ASSERT_EQ(static_blocks(), 2);
        kaArray row = record(REAL, 1, 4, {10, 20, 30, 40});
        krtZapElements(&t, &row, &t);
        EXPECT_EQ(t.scope, STATIC);
        // One block for x and one for t: the block with the old subscripts was replaced and not
        // added to.
        EXPECT_EQ(static_blocks(), 2);
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&t)));
    });
    in_call([&] {
        EXPECT_EQ(values(&t), (std::vector<double>{20, 40}));
        // Deleting everything empties the record straight away: its STATIC
        // block goes back and it stays STATIC.
        kaArray s = subs({1});
        krtZapElements(&x, &x, &s);
        EXPECT_EQ(shape(&x), (std::vector<int>{1, 0}));
        EXPECT_EQ(x.scope, STATIC);
        EXPECT_EQ(x.alloc, 0);
        EXPECT_EQ(kaGetPr(&x), nullptr);
        // The remaining block belongs to t, whose values are still used below.
        EXPECT_EQ(static_blocks(), 1);
        // A separate STATIC destination takes its storage from the chain.
        kaArray d = KRT_MATRIX(REAL, STATIC);
        krtZapElements(&d, &t, &s);
        EXPECT_EQ(d.scope, STATIC);
        // The blocks are now those of t and d, with d's at the head of the chain as the newest.
        EXPECT_EQ(static_blocks(), 2);
        EXPECT_EQ(kaGetPr(&d), static_cast<void *>(krt::krmStaticAllocList + 1));
    });
}

TEST_F(Deletion, GlobalDestinationLeavesTheHostsData) {
    in_call([] {
        kaArray *g = khost::make_real(1, 4, {10, 20, 30, 40});
        kaArray *gs = khost::make_real(1, 2, {1, 3});
        void *data = kaGetPr(g), *sdata = kaGetPr(gs);
        // Makes a GLOBAL record that points at the host array's data without owning it, so a
        // deletion must neither free nor change that data.
        auto borrow = [](kaArray *host) {
            kaArray r = KRT_MATRIX(REAL, GLOBAL);
            kaSetM(&r, kaGetM(host));
            kaSetN(&r, kaGetN(host));
            kaSetPr(&r, kaGetPr(host));
            return r;
        };
        kaArray s = subs({2});
        kaArray x = borrow(g);
        krtZapElements(&x, &x, &s);
        // The result lives in storage of its own, so the record can no longer be GLOBAL and
        // becomes UNSET.
        EXPECT_EQ(x.scope, UNSET);
        EXPECT_EQ(values(&x), (std::vector<double>{10, 30, 40}));
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&x)));
        EXPECT_EQ(khost::block_owner(kaGetPr(&x)), nullptr);
        // Borrowed anew, because x no longer points at the host's data after its deletion.
        kaArray y = borrow(g);
        krtZapColumns(&y, &y, &s);
        EXPECT_EQ(y.scope, UNSET);
        EXPECT_EQ(values(&y), (std::vector<double>{10, 30, 40}));
        // The subscript record is a GLOBAL destination.
        kaArray row = record(REAL, 1, 4, {10, 20, 30, 40});
        // gs holds 1 and 3, so t deletes 10 and 30 from the row while being replaced by the
        // result.
        kaArray t = borrow(gs);
        krtZapElements(&t, &row, &t);
        EXPECT_EQ(t.scope, UNSET);
        EXPECT_EQ(values(&t), (std::vector<double>{20, 40}));

        // The host arrays must come through with the same address, values and owner, although
        // records sharing their data were deleted from in place.
        EXPECT_EQ(kaGetPr(g), data);
        EXPECT_EQ(khost::real_values(g), (std::vector<double>{10, 20, 30, 40}));
        EXPECT_EQ(khost::block_owner(data), g) << "still owned by its host array";
        EXPECT_EQ(khost::real_values(gs), (std::vector<double>{1, 3}));
        EXPECT_EQ(khost::block_owner(sdata), gs);
        kaDestroyArray(g);
        kaDestroyArray(gs);
    });
}

TEST_F(Deletion, AutoBufferIsNeitherFreedNorWrittenPast) {
    in_call([] {
        // The row form is left out here, since deleting the single row of a 1 x 4 record would
        // empty it; that case follows below.
        for (Form form : {kElements, kColumns}) {
            // Compiled code provides six doubles, of which the record uses
            // four; the other two are guards.
            double buffer[6] = {10, 20, 30, 40, -1, -1};
            kaArray x = KRT_MATRIX(REAL, AUTO);
            // The buffer must be attached before krtAllocateMatrix, which then keeps it instead of
            // allocating.
            kaSetPr(&x, buffer);
            krtAllocateMatrix(&x, 1, 4);
            ASSERT_EQ(kaGetPr(&x), static_cast<void *>(buffer));
            kaArray s = subs({1});
            zap(form, &x, &x, &s);
            // The result moves to allocated storage even though three doubles would fit the
            // buffer, so the scope changes from AUTO to UNSET.
            EXPECT_EQ(x.scope, UNSET);
            EXPECT_TRUE(khost::is_live_block(kaGetPr(&x)));
            EXPECT_EQ(x.alloc, 24);
            EXPECT_EQ(values(&x), (std::vector<double>{20, 30, 40}));
            // Besides the guards, the four old elements are unchanged as well: the result was not
            // built in the buffer.
            EXPECT_EQ(std::vector<double>(buffer, buffer + 6), (std::vector<double>{10, 20, 30, 40, -1, -1}));
        }
        // Deleting every row empties an AUTO record at once: its storage
        // is only detached.
        double buffer[3] = {1, 2, -1};
        kaArray x = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&x, buffer);
        krtAllocateMatrix(&x, 2, 1);
        kaArray both = subs({2, 1});
        krtZapRows(&x, &x, &both);
        EXPECT_EQ(shape(&x), (std::vector<int>{0, 1}));
        // No new storage is needed for 0 x 1, so the pointer is simply cleared and the buffer
        // keeps its contents.
        EXPECT_EQ(kaGetPr(&x), nullptr);
        EXPECT_EQ(x.alloc, 0);
        EXPECT_EQ(std::vector<double>(buffer, buffer + 3), (std::vector<double>{1, 2, -1}));
        // An AUTO subscript record as the destination.
        double sbuf[3] = {2, 3, -1};
        kaArray t = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&t, sbuf);
        krtAllocateMatrix(&t, 1, 2);
        kaArray row = record(REAL, 1, 4, {10, 20, 30, 40});
        krtZapElements(&t, &row, &t);
        EXPECT_EQ(t.scope, UNSET);
        // The subscripts 2 and 3 were read from the buffer before t was given its new storage.
        EXPECT_EQ(values(&t), (std::vector<double>{10, 40}));
        EXPECT_EQ(std::vector<double>(sbuf, sbuf + 3), (std::vector<double>{2, 3, -1}));
    });
    // kaFree of a buffer would have been recorded as a fault, which the
    // fixture checks.
}

TEST_F(Deletion, UnreadableSubscriptsAndDestinationsWithoutStorage) {
    in_call([] {
        kaArray row = record(REAL, 1, 4, {10, 20, 30, 40});
        kaArray *h = khost::make_int32(1, 1, {1});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // The same kind of host array as in the mask test, now as subscript record: its elements
        // cannot be read, and the error comes before any deletion.
        EXPECT_RAISES(krtZapElements(&d, &row, h), "Internal Compiler Runtime Error: bad element size");
        kaDestroyArray(h);
        // A MEMBER subscript record cannot take over the result.
        double buffer[1] = {2};
        // The record is filled in by hand, with shape and pointer set directly, because a MEMBER
        // record is refused when storage is requested for it.
        kaArray t = KRT_MATRIX(REAL, MEMBER);
        kaSetM(&t, 1);
        kaSetN(&t, 1);
        kaSetPr(&t, buffer);
        EXPECT_RAISES(krtZapElements(&t, &row, &t), "Runtime Error: illegal scope" + kHint);
        // The error leaves t attached to its buffer, so the failed call has not half replaced the
        // record.
        EXPECT_EQ(kaGetPr(&t), static_cast<void *>(buffer));
        EXPECT_EQ(values(&row), (std::vector<double>{10, 20, 30, 40}));
    });
}

}  // namespace
