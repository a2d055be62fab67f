// Fetches and stores by subscript records: the shapes of src(k), bounds
// texts, src(r, c), dest(k) = src and dest(r, c) = src with growth, size
// checks, aliasing, storage classes, conversion, imaginary parts and flags.
#include <cmath>
#include <limits>

#include "support.h"

namespace {

using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::kInf;
using krt_test::kNaN;
using krt_test::in_call;
using krt_test::LibraryTest;
using krt_test::Operand;
using krt_test::record;
using krt_test::static_blocks;
using krt_test::values;
using krt_test::shape;

// The fixture adds nothing to LibraryTest. It gives these tests one suite name and a place for
// setup that only subscript tests would need.
class Subscripts : public LibraryTest {};

// A subscript record of the type, m x n; `logical` sets or clears its
// logical flag.
kaArray subs(int m, int n, const std::vector<double> &v, int type = REAL, bool logical = false) {
    // The flag is forced after the record is built, so type and flag can disagree on purpose. That
    // is how a LOGICAL record without the flag and a REAL record with it reach the fetches below.
    kaArray r = record(type, m, n, v);
    r.flags = logical ? (r.flags | KA_LOGICAL) : (r.flags & ~KA_LOGICAL);
    return r;
}

// 10, 20, 30, ...: element k holds 10 k.
kaArray tens(int m, int n, int type = REAL, int scope = LOCAL) {
    // Values are appended in column order, so tens(2, 3) has the rows 10 30 50 and 20 40 60, and a
    // fetched value divided by 10 is its position. With m or n at 0 the loop does not run and the
    // record has no elements.
    std::vector<double> v;
    for (int k = 1; k <= m * n; ++k) v.push_back(10.0 * k);
    return record(type, m, n, v, scope);
}

// Builds the text expected for a bad single position. k is the position after conversion to int,
// so a request for 1e10 is passed here as 2147483647. The line must equal the last
// krmSetLineNumber of the test.
std::string bounds1(int k, int m, int n, int line) {
    return "Runtime Error: Array bounds exceeded: \n    Reference to element (" + std::to_string(k) +
           ") in array of size " + std::to_string(m) + "x" + std::to_string(n) + ", line " + std::to_string(line);
}
// The same text for a row and column pair. std::to_string prints digits for the lowest int, where
// the library prints -Inf, so that case is spelled out by hand in the bounds test instead of going
// through here.
std::string bounds2(int i, int j, int m, int n, int line) {
    return "Runtime Error: Array bounds exceeded: \n    Reference to element (" + std::to_string(i) + "," +
           std::to_string(j) + ") in array of size " + std::to_string(m) + "x" + std::to_string(n) + ", line " +
           std::to_string(line);
}

// ---- src(k) -------------------------------------------------------------------

TEST_F(Subscripts, FetchShapesFollowTheSourceAndTheSubscript) {
    // A negative km stands for a null subscript, which selects the whole source. A km or kn of 0
    // is a real subscript record without elements, and the two give different shapes.
    struct Case {
        const char *what;
        int sm, sn;                 // the source: tens(sm, sn)
        int km, kn;                 // the subscript (km < 0: null)
        std::vector<double> k;
        bool logical;
        int rm, rn;
        std::vector<double> r;
    };
    // A row or column source keeps its orientation under a vector subscript, while a matrix
    // subscript imposes its own shape. Matrix and scalar sources take the subscript's shape, and
    // null gives one column. A mask acts as the list of its true positions, a row for a row mask
    // and otherwise a column: {0, 1, 0, 1, 1, 0} over 2 x 3 picks 2, 4 and 5, so 20 40 50. The
    // empty cases need separate rows, since a false 2 x 2 mask gives 0 x 0 and not 0 x 1.
    const Case cases[] = {
        {"row by row", 1, 5, 1, 2, {3, 1}, false, 1, 2, {30, 10}},
        {"row by column", 1, 5, 2, 1, {3, 1}, false, 1, 2, {30, 10}},
        {"row by matrix", 1, 5, 2, 2, {1, 3, 2, 4}, false, 2, 2, {10, 30, 20, 40}},
        {"column by row", 5, 1, 1, 2, {2, 5}, false, 2, 1, {20, 50}},
        {"column by column", 5, 1, 2, 1, {2, 5}, false, 2, 1, {20, 50}},
        {"column by matrix", 5, 1, 2, 2, {1, 2, 3, 4}, false, 2, 2, {10, 20, 30, 40}},
        {"matrix by row", 2, 3, 1, 2, {6, 1}, false, 1, 2, {60, 10}},
        {"matrix by column", 2, 3, 2, 1, {6, 1}, false, 2, 1, {60, 10}},
        {"matrix by matrix", 2, 3, 2, 2, {6, 5, 4, 3}, false, 2, 2, {60, 50, 40, 30}},
        {"scalar by row", 1, 1, 1, 3, {1, 1, 1}, false, 1, 3, {10, 10, 10}},
        {"scalar by column", 1, 1, 3, 1, {1, 1, 1}, false, 3, 1, {10, 10, 10}},
        {"matrix by null", 2, 3, -1, -1, {}, false, 6, 1, {10, 20, 30, 40, 50, 60}},
        {"row by null", 1, 3, -1, -1, {}, false, 3, 1, {10, 20, 30}},
        {"empty by null", 0, 0, -1, -1, {}, false, 0, 1, {}},
        {"matrix by a row mask", 2, 3, 1, 6, {0, 1, 0, 1, 1, 0}, true, 1, 3, {20, 40, 50}},
        {"matrix by a column mask", 2, 3, 6, 1, {0, 1, 0, 1, 1, 0}, true, 3, 1, {20, 40, 50}},
        {"matrix by a matrix mask", 2, 3, 2, 3, {1, 0, 0, 1, 1, 1}, true, 4, 1, {10, 40, 50, 60}},
        {"row by a column mask", 1, 4, 4, 1, {1, 0, 1, 1}, true, 1, 3, {10, 30, 40}},
        {"column by a row mask", 4, 1, 1, 4, {1, 0, 1, 1}, true, 3, 1, {10, 30, 40}},
        {"matrix by a false mask", 2, 2, 2, 2, {0, 0, 0, 0}, true, 0, 0, {}},
        {"row by a false mask", 1, 3, 1, 3, {0, 0, 0}, true, 1, 0, {}},
        {"column by a false mask", 3, 1, 3, 1, {0, 0, 0}, true, 0, 1, {}},
        {"matrix by 1 x 0", 2, 3, 1, 0, {}, false, 1, 0, {}},
        {"matrix by 0 x 3", 2, 3, 0, 3, {}, false, 0, 3, {}},
        {"row by 0 x 0", 1, 3, 0, 0, {}, false, 1, 0, {}},
        {"column by 0 x 0", 3, 1, 0, 0, {}, false, 0, 1, {}},
        {"empty by 1 x 0", 0, 0, 1, 0, {}, false, 1, 0, {}},
        {"row of none by 0 x 0", 1, 0, 0, 0, {}, false, 1, 0, {}},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray src = tens(c.sm, c.sn);
            kaArray k = c.km < 0 ? kaArray{} : subs(c.km, c.kn, c.k, c.logical ? LOGICAL : REAL, c.logical);
            // A new never-set destination for each case, so a shape or values left by the case
            // before cannot make a wrong result pass.
            kaArray d = KRT_NEVER_SET(REAL, LOCAL);
            krtIndex(&d, &src, c.km < 0 ? nullptr : &k);
            EXPECT_EQ(shape(&d), (std::vector<int>{c.rm, c.rn})) << c.what;
            EXPECT_EQ(elements<double>(&d), c.r) << c.what;
        }
    });
}

// Checks how one element becomes a position, both directly through krmSubscript and through
// fetches with subscripts of several types, and then which records are read as masks instead of
// positions.
TEST_F(Subscripts, PositionsAreReadByTheElementRule) {
    in_call([] {
        kaArray src = tens(1, 6);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        kaArray k = subs(1, 3, {3, 1, 5});
        krtIndex(&d, &src, &k);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{30, 10, 50}));
        EXPECT_EQ(krmSubscript(3), 3);
        EXPECT_EQ(krmSubscript(-0.0), 0);
        EXPECT_EQ(krmSubscript(-7), -7);
        // Whole values outside the int range go to the nearest int limit instead of wrapping. This
        // matters for 4294967296, which is 2 to the 32nd: wrapped to 32 bits it would be 0, but it
        // has to stay a position beyond the end. Infinity counts as whole here too.
        EXPECT_EQ(krmSubscript(1e300), 2147483647) << "whole, beyond every record";
        EXPECT_EQ(krmSubscript(-1e300), -2147483647 - 1);
        EXPECT_EQ(krmSubscript(kInf), 2147483647);
        EXPECT_EQ(krmSubscript(4294967296.0), 2147483647);
        kaArray ints = subs(1, 2, {6, 2}, INT32);
        krtIndex(&d, &src, &ints);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{60, 20}));
        // The character codes themselves are the positions: codes 4 and 1 fetch 40 and 10. The
        // digits '4' and '1' would have codes 52 and 49.
        kaArray codes = subs(1, 2, {4, 1}, CHAR);
        krtIndex(&d, &src, &codes);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{40, 10}));
        // A LOGICAL record is a mask even without the flag; a numeric record
        // with the flag is one too; a COMPLEX mask counts imaginary parts.
        kaArray mask = subs(1, 3, {1, 0, 1}, LOGICAL, false);
        krtIndex(&d, &src, &mask);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{10, 30}));
        // Elements 2 and 3 are nonzero, so 20 and 30 come back. Read as positions, the same NaN
        // would raise the non-integral error, so the flag has to be looked at before the elements
        // are converted.
        kaArray flagged = subs(1, 4, {0, 2, kNaN, -0.0}, REAL, true);
        krtIndex(&d, &src, &flagged);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{20, 30})) << "NaN is nonzero, -0 is zero";
        kaArray cmask = subs(1, 3, {0, 0, 1}, COMPLEX, true);
        // Element 2 is true only through its imaginary part 5, and element 3 only through its real
        // part 1. A test of the real parts alone would return just 30.
        fill_imag(&cmask, {0, 5, 0});
        krtIndex(&d, &src, &cmask);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{20, 30}));
    });
}

// A failing fetch has to leave its destination as it was. The destination is therefore filled
// beforehand, and its shape, block and elements are compared after each error.
TEST_F(Subscripts, FetchBoundsNameTheFirstBadPositionAndWriteNothing) {
    krmSetLineNumber(7);
    struct Case {
        std::vector<double> k;
        bool logical;
        int bad;
    };
    // The source has 6 elements and the subscript is searched from the front: {2, 0, 9} reports 0
    // although 9 is bad as well, and {1, 6, 7, 0} reports 7. 1e10 is reported as the int limit it
    // was converted to, and -0.0 as plain 0.
    const Case cases[] = {
        {{2, 0, 9}, false, 0}, {{7}, false, 7}, {{1, 6, 7, 0}, false, 7}, {{-3}, false, -3},
        {{1e10}, false, 2147483647}, {{-0.0}, false, 0},
        // A mask longer than the source names its first true position beyond it.
        {{0, 0, 0, 0, 0, 0, 0, 1, 1}, true, 8},
    };
    in_call([&] {
        kaArray src = tens(2, 3);
        kaArray d = tens(1, 2);
        // Kept to show that the destination's storage is not even replaced by an equal copy when
        // the fetch fails.
        void *block = kaGetPr(&d);
        for (const Case &c : cases) {
            kaArray k = subs(1, static_cast<int>(c.k.size()), c.k, REAL, c.logical);
            EXPECT_EQ(krt_test::error_of([&] { krtIndex(&d, &src, &k); }), bounds1(c.bad, 2, 3, 7)) << c.bad;
            EXPECT_EQ(shape(&d), (std::vector<int>{1, 2}));
            EXPECT_EQ(kaGetPr(&d), block);
            EXPECT_EQ(elements<double>(&d), (std::vector<double>{10, 20}));
        }
        // A subscript that is no whole number is refused as it is read,
        // before the positions are checked.
        for (double x : {0.4, 2.5, -0.5, kNaN, 1e10 + 0.5}) {
            // Position 9 is already outside the 6 elements, yet the error is about x, the later
            // element. The whole subscript is thus converted before any bound is compared. 1e10 +
            // 0.5 is exact as a double, so it is refused as a fraction and not clamped to the int
            // limit.
            kaArray k = subs(1, 2, {9, x});
            EXPECT_EQ(krt_test::error_of([&] { krtIndex(&d, &src, &k); }),
                      "Runtime Error: Non-integral subscript, line 7")
                << x;
            EXPECT_EQ(krt_test::error_of([&] { krmSubscript(x); }), "Runtime Error: Non-integral subscript, line 7") << x;
        }
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{10, 20}));
        // A never-set source reads as 0 x 0: every position is out of bounds.
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        kaArray one = subs(1, 1, {1});
        EXPECT_EQ(krt_test::error_of([&] { krtIndex(&d, &never, &one); }), bounds1(1, 0, 0, 7));
    });
}

// Element (i, j) of this source is 10 (i + 3 (j - 1)). Rows {3, 1} with columns {2, 4, 2} are
// walked column by column: 60 40 from column 2, 120 100 from column 4, then 60 40 again. A
// repeated column is simply copied twice.
TEST_F(Subscripts, RowAndColumnFetches) {
    in_call([] {
        kaArray src = tens(3, 4);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        kaArray r = subs(1, 2, {3, 1}), c = subs(1, 3, {2, 4, 2});
        krtIndex2(&d, &src, &r, &c);
        EXPECT_EQ(shape(&d), (std::vector<int>{2, 3}));
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{60, 40, 120, 100, 60, 40}));
        krtIndex2(&d, &src, nullptr, &c);
        EXPECT_EQ(shape(&d), (std::vector<int>{3, 3}));
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{40, 50, 60, 100, 110, 120, 40, 50, 60}));
        krtIndex2(&d, &src, &r, nullptr);
        EXPECT_EQ(shape(&d), (std::vector<int>{2, 4}));
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{30, 10, 60, 40, 90, 70, 120, 100}));
        krtIndex2(&d, &src, nullptr, nullptr);
        EXPECT_EQ(shape(&d), (std::vector<int>{3, 4}));
        EXPECT_EQ(elements<double>(&d), values(&src));
        // numel(r) x numel(c), whatever the subscripts' shapes; a mask too.
        kaArray rm = subs(3, 1, {0, 1, 1}, LOGICAL, true);
        // The mask selects rows 2 and 3, and the 2 x 2 column subscript counts as the list 4, 1,
        // 1, 4. The result is therefore 2 x 4, and the subscript's own 2 x 2 shape is lost.
        kaArray cm = subs(2, 2, {4, 1, 1, 4});
        krtIndex2(&d, &src, &rm, &cm);
        EXPECT_EQ(shape(&d), (std::vector<int>{2, 4}));
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{110, 120, 20, 30, 20, 30, 110, 120}));
        kaArray none = subs(1, 0, {});
        // No rows are selected, but the column count must still come through as 0 x 3, not
        // collapse to 0 x 0.
        krtIndex2(&d, &src, &none, &c);
        EXPECT_EQ(shape(&d), (std::vector<int>{0, 3}));
    });
}

TEST_F(Subscripts, RowAndColumnBoundsNameTheFirstPairInColumnOrder) {
    krmSetLineNumber(9);
    // An empty r is passed as a null row subscript, so this table cannot express a row subscript
    // without elements. That case is tested separately at the end.
    struct Case {
        std::vector<double> r, c;  // empty r: null
        int i, j;
    };
    // Pairs are checked with the rows running fastest. For rows {1, 5} and columns {2, 9} of a 2 x
    // 3 source, (1, 2) is fine and (5, 2) fails before (1, 9) is reached. For rows {1, 5} and
    // column {9} the first pair, (1, 9), already fails. A null row subscript starts at row 1,
    // hence (1, 0).
    const Case cases[] = {
        {{1, 3}, {2}, 3, 2},    {{1}, {4, 2}, 1, 4},  {{5}, {9}, 5, 9},   {{1, 5}, {9}, 1, 9},
        {{1, 5}, {2, 9}, 5, 2}, {{2, 0}, {1}, 0, 1},  {{}, {0}, 1, 0},    {{1}, {3, 0}, 1, 0},
    };
    in_call([&] {
        kaArray src = tens(2, 3);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        for (const Case &t : cases) {
            kaArray r = subs(1, static_cast<int>(t.r.size()), t.r), c = subs(1, static_cast<int>(t.c.size()), t.c);
            EXPECT_EQ(krt_test::error_of([&] { krtIndex2(&d, &src, t.r.empty() ? nullptr : &r, &c); }),
                      bounds2(t.i, t.j, 2, 3, 9))
                << t.i << "," << t.j;
            EXPECT_EQ(shape(&d), (std::vector<int>{0, 0})) << "nothing written";
        }
        // The most negative position (which the library's texts print as
        // -Inf) is reported as it is.
        kaArray lowest = subs(1, 1, {-2147483648.0}), one = subs(1, 1, {1}), far = subs(1, 1, {-1e300});
        const std::string prefix = "Runtime Error: Array bounds exceeded: \n    Reference to element (";
        EXPECT_EQ(krt_test::error_of([&] { krtIndex2(&d, &src, &lowest, &one); }),
                  prefix + "-Inf,1) in array of size 2x3, line 9");
        EXPECT_EQ(krt_test::error_of([&] { krtIndex2(&d, &src, &one, &far); }),
                  prefix + "1,-Inf) in array of size 2x3, line 9");
        kaArray half = subs(1, 1, {1.5});
        EXPECT_EQ(krt_test::error_of([&] { krtIndex2(&d, &src, &one, &half); }),
                  "Runtime Error: Non-integral subscript, line 9");
        // Without a pair there is nothing to check: an empty row subscript
        // with a bad column gives 0 x 1.
        kaArray none = subs(1, 0, {}), bad = subs(1, 1, {9});
        krtIndex2(&d, &src, &none, &bad);
        EXPECT_EQ(shape(&d), (std::vector<int>{0, 1}));
    });
}

// Covers the conversion of a fetched value to the destination's type, and the rule that the
// logical and string flags come from the source, whatever the destination held.
TEST_F(Subscripts, FetchesConvertAndTakeTheSourcesFlags) {
    in_call([] {
        kaArray src = record(REAL, 1, 4, {1.7, -2.5, 70000, kNaN});
        kaArray i = KRT_MATRIX(INT32, LOCAL), c = KRT_MATRIX(CHAR, LOCAL);
        krtIndex(&i, &src, nullptr);
        // Fractions are cut toward zero, 1.7 to 1 and -2.5 to -2, and NaN becomes the largest int.
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, -2, 70000, 2147483647})) << "the store rule";
        krtIndex(&c, &src, nullptr);
        // The values equal the low 16 bits of the INT32 results above: -2 gives 65536 - 2 = 65534,
        // 70000 gives 70000 - 65536 = 4464, and 2147483647 gives 65535.
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{1, 65534, 4464, 65535}));
        EXPECT_FALSE(c.flags & KA_STRING) << "a CHAR result of numbers is not a string";

        // A string source makes a string of any type; a logical one a logical.
        kaArray s = record(CHAR, 1, 3, {'a', 'b', 'c'});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // The same destination is used for a string, a logical and a plain source in turn. A fetch
        // that only added flags would leave KA_STRING set after the second and KA_LOGICAL after
        // the third.
        kaArray k = subs(1, 2, {3, 1});
        krtIndex(&d, &s, &k);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{'c', 'a'}));
        EXPECT_TRUE(d.flags & KA_STRING);
        kaArray l = record(LOGICAL, 1, 3, {1, 0, 1});
        krtIndex2(&d, &l, nullptr, &k);
        EXPECT_TRUE(d.flags & KA_LOGICAL);
        EXPECT_FALSE(d.flags & KA_STRING);
        krtIndex(&d, &src, &k);
        EXPECT_FALSE(d.flags & (KA_LOGICAL | KA_STRING));
    });
}

// Real and imaginary parts must be picked by the same positions. The imaginary parts are the
// negated real parts, so a mismatch shows at once: positions 4 and 2 give 4, 2 and -4, -2.
TEST_F(Subscripts, FetchesCarryImaginaryParts) {
    in_call([] {
        kaArray z = record(COMPLEX, 2, 2, {1, 2, 3, 4});
        fill_imag(&z, {-1, -2, -3, -4});
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        kaArray k = subs(1, 2, {4, 2});
        krtIndex(&d, &z, &k);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{4, 2}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{-4, -2}));
        kaArray c = subs(1, 1, {2});
        krtIndex2(&d, &z, nullptr, &c);
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{-3, -4}));
        // A real source into storage that held imaginary parts: zeros.
        kaArray x = tens(1, 2);
        // The destination is still COMPLEX and held -3 and -4. Without clearing, those old values
        // would appear as the imaginary parts of 10 and 20.
        krtIndex(&d, &x, nullptr);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{10, 20}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
        // A real destination keeps the real parts.
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtIndex(&r, &z, &k);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{4, 2}));
        EXPECT_EQ(kaGetPi(&r), nullptr);
    });
}

// Covers a destination that is also the source, the subscript or a view of the source. In each
// case the result has to be complete before old elements are overwritten or their block is given
// up.
TEST_F(Subscripts, AFetchMayReplaceItsSourceOrItsSubscript) {
    in_call([] {
        kaArray x = tens(1, 4);
        std::strcpy(x.name, "x");
        kaArray k = subs(1, 3, {4, 1, 4});
        // Written element by element in place, the first step would put 40 at position 1, and the
        // second would then read 40 there instead of 10.
        krtIndex(&x, &x, &k);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{40, 10, 40}));
        EXPECT_STREQ(x.name, "x") << "handed over in place";
        kaArray columns = subs(1, 3, {3, 1, 3});
        krtIndex2(&x, &x, nullptr, &columns);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{40, 40, 40}));

        kaArray src = tens(1, 5);
        kaArray s = subs(1, 2, {5, 2});
        // The positions 5 and 2 are read from the same record that receives 50 and 20, so they
        // must be used up before the result goes in.
        krtIndex(&s, &src, &s);
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{50, 20}));

        // A view of the source's storage as the destination.
        kaArray y = tens(1, 3);
        kaArray view = KRT_MATRIX(REAL, LOCAL);
        // After the borrow both records refer to the same elements although their addresses
        // differ. Comparing record addresses would miss this overlap, and writing through the view
        // would reverse y as well.
        krtBorrow(&view, &y);
        kaArray back = subs(1, 3, {3, 2, 1});
        krtIndex(&view, &y, &back);
        EXPECT_EQ(elements<double>(&view), (std::vector<double>{30, 20, 10}));
        EXPECT_EQ(elements<double>(&y), (std::vector<double>{10, 20, 30})) << "the source is untouched";
    });
    // A STATIC record replaced by a fetch of itself stays on the STATIC chain.
    static kaArray p = KRT_NEVER_SET(REAL, STATIC);
    in_call([] {
        krtColon2(&p, 1, 6);
        kaArray k = subs(1, 2, {6, 5});
        krtIndex(&p, &p, &k);
        EXPECT_EQ(p.scope, STATIC);
        // One block means that the one filled by krtColon2 was given back when the fetch replaced
        // it. StoresKeepStorageClasses expects the same count, so neither test may start with
        // blocks left by the other.
        EXPECT_EQ(static_blocks(), 1);
        EXPECT_EQ(elements<double>(&p), (std::vector<double>{6, 5}));
    });
    EXPECT_EQ(elements<double>(&p), (std::vector<double>{6, 5})) << "it outlives the call";
}

// The subscript lists 5000 positions in reverse. As source element i holds i, the fetched values
// equal the subscript's own values, which is why d is compared with k.
TEST_F(Subscripts, LongSubscriptsAreReadAsWell) {
    in_call([] {
        const int n = 5000;
        std::vector<double> v, k;
        for (int i = 1; i <= n; ++i) {
            v.push_back(i);
            k.push_back(n + 1 - i);
        }
        kaArray src = record(REAL, 1, n, v);
        kaArray s = record(REAL, 1, n, k);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtIndex(&d, &src, &s);
        EXPECT_EQ(elements<double>(&d), k);
        // Index 4000 is the 4001st element, and its value 5001 is one past the end. The failed
        // fetch must leave d holding the reversal, because the store below uses d as its source.
        k[4000] = n + 1;
        fill<double>(&s, 1, n, k);
        krmSetLineNumber(2);
        EXPECT_EQ(krt_test::error_of([&] { krtIndex(&d, &src, &s); }), bounds1(n + 1, 1, n, 2));
        // dest(k) = src with a long subscript: the reversal undone.
        kaArray x = KRT_MATRIX(REAL, LOCAL);
        // Puts back the original value: element 4001 was n + 1 - 4001 = 1000. The store then
        // writes the value n + 1 - i to position n + 1 - i, so x ends up as 1 to 5000. Its first
        // position, 5000, is also the largest, so the full size is needed from the start.
        k[4000] = n - 4000;
        fill<double>(&s, 1, n, k);
        krtAssignIndex(&x, &s, &d);
        EXPECT_EQ(elements<double>(&x), v);
    });
}

// ---- dest(k) = src --------------------------------------------------------------

TEST_F(Subscripts, StoresGrowRowsColumnsAndEmptyRecords) {
    in_call([] {
        kaArray row = record(REAL, 1, 3, {1, 2, 3});
        // Storing at 5 into three elements leaves position 4 without a value, and it must read as
        // 0. A row grows to the right, a column grows downward, and an empty record becomes a row.
        kaArray five = subs(1, 1, {5}), nine = record(REAL, 1, 1, {9});
        krtAssignIndex(&row, &five, &nine);
        EXPECT_EQ(shape(&row), (std::vector<int>{1, 5}));
        EXPECT_EQ(elements<double>(&row), (std::vector<double>{1, 2, 3, 0, 9}));

        kaArray col = record(REAL, 3, 1, {1, 2, 3});
        krtAssignIndex(&col, &five, &nine);
        EXPECT_EQ(shape(&col), (std::vector<int>{5, 1}));

        // Values go with positions in the order given, not sorted: 7 goes to position 4 and 8 to
        // position 2, which gives 0 8 0 7. The largest position, not the last or the count, sets
        // the new length.
        kaArray pair = subs(1, 2, {4, 2}), vals = record(REAL, 1, 2, {7, 8});
        kaArray empty = KRT_MATRIX(REAL, LOCAL);
        krtAssignIndex(&empty, &pair, &vals);
        EXPECT_EQ(shape(&empty), (std::vector<int>{1, 4}));
        EXPECT_EQ(elements<double>(&empty), (std::vector<double>{0, 8, 0, 7}));

        kaArray never = KRT_NEVER_SET(INT32, LOCAL);
        krtAssignIndex(&never, &pair, &vals);
        EXPECT_EQ(never.type, INT32);
        EXPECT_EQ(elements<int32_t>(&never), (std::vector<int32_t>{0, 8, 0, 7}));

        // A mask as the subscript, beyond the end too.
        kaArray x = record(REAL, 1, 2, {1, 2});
        kaArray mask = subs(1, 4, {1, 0, 0, 1}, LOGICAL, true);
        // The mask stands for positions 1 and 4, so two values are enough although the mask has
        // four elements. x grows from 2 to 4, position 2 keeps its 2, and the new position 3 is 0.
        krtAssignIndex(&x, &mask, &vals);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{7, 2, 0, 8}));
        // One value for every position, repeated positions included.
        kaArray again = subs(1, 3, {2, 2, 1});
        krtAssignIndex(&x, &again, &nine);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{9, 9, 0, 8}));
        // The last of repeated positions wins.
        kaArray three = record(REAL, 1, 3, {1, 2, 3});
        // Position 2 receives 1 and then 2, and position 1 receives 3, so the start of x becomes 3
        // 2. The stores must therefore run in subscript order.
        krtAssignIndex(&x, &again, &three);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{3, 2, 0, 8}));
    });
}

// The destination is shared by all the failing stores and examined once at the end. A store that
// wrote or grew before its checks were finished would be caught there.
TEST_F(Subscripts, StoreErrorsUseTheLibrarysTexts) {
    in_call([] {
        krmSetLineNumber(4);
        kaArray m = tens(2, 2);
        // A 2 x 2 matrix has no single way to grow to hold element 7, so this is an error, while
        // rows, columns and empty records just get longer.
        kaArray seven = subs(1, 1, {7}), v = record(REAL, 1, 1, {1});
        EXPECT_RAISES(krtAssignIndex(&m, &seven, &v),
                      "Runtime Error: Cannot grow vector reference to 2-d array: \n(element 7 in array of size 2x2), line 4");
        kaArray zero = subs(1, 2, {1, 0});
        EXPECT_RAISES(krtAssignIndex(&m, &zero, &v), "Runtime Error: Nonpositive subscript, line 4");
        kaArray small = subs(1, 2, {1, 0.4});
        EXPECT_RAISES(krtAssignIndex(&m, &small, &v), "Runtime Error: Non-integral subscript, line 4");
        EXPECT_RAISES(krtAssignIndex2(&m, &v, &small, &v), "Runtime Error: Non-integral subscript, line 4");
        // A store tests each element completely before the next, so the 0 is reported before the
        // 0.4 is looked at. A fetch differs: it converts the whole subscript first and compares
        // the bounds afterwards.
        kaArray first = subs(1, 2, {0, 0.4});
        EXPECT_RAISES(krtAssignIndex(&m, &first, &v), "Runtime Error: Nonpositive subscript, line 4")
            << "each element in turn";
        kaArray three = subs(1, 3, {1, 2, 3}), two = record(REAL, 1, 2, {1, 2});
        EXPECT_RAISES(krtAssignIndex(&m, &three, &two), "Runtime Error: Array size mismatch:\n    2 elements assigned to 3, line 4");
        // The subscripts are checked before the sizes.
        kaArray bad = subs(1, 3, {1, -2, 3});
        EXPECT_RAISES(krtAssignIndex(&m, &bad, &two), "Runtime Error: Nonpositive subscript, line 4");
        EXPECT_RAISES(krtAssignIndex(&m, nullptr, &two), "Runtime Error: Array size mismatch:\n    2 elements assigned to 4, line 4");
        // Two rows by two columns need 4 elements, and three are offered. Column 3 lies outside
        // the 2 x 2 destination, so the size check must also come before the growth, or the shape
        // test below would see 2 x 3.
        kaArray r = subs(1, 2, {1, 2}), c = subs(1, 2, {1, 3});
        EXPECT_RAISES(krtAssignIndex2(&m, &r, &c, &three), "Runtime Error: Array size mismatch:\n    3 elements assigned to 4, line 4");
        EXPECT_RAISES(krtAssignIndex2(&m, &zero, &c, &v), "Runtime Error: Nonpositive subscript, line 4");
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{10, 20, 30, 40})) << "nothing stored";
        EXPECT_EQ(shape(&m), (std::vector<int>{2, 2}));
    });
}

// A null subscript stores into the elements the destination already has, in column order. The
// counts must match unless the source is a single value; the shapes need not, so a 3 x 2 source
// fills a 2 x 3 record. Only an empty destination takes its size from the source.
TEST_F(Subscripts, ColonStores) {
    in_call([] {
        kaArray m = tens(2, 3);
        kaArray five = record(REAL, 1, 1, {5});
        krtAssignIndex(&m, nullptr, &five);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>(6, 5.0)));
        kaArray six = tens(3, 2);
        krtAssignIndex(&m, nullptr, &six);
        EXPECT_EQ(shape(&m), (std::vector<int>{2, 3})) << "the shape stays";
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{10, 20, 30, 40, 50, 60}));
        kaArray empty = KRT_NEVER_SET(REAL, LOCAL);
        kaArray row = tens(1, 3);
        krtAssignIndex(&empty, nullptr, &row);
        EXPECT_EQ(shape(&empty), (std::vector<int>{3, 1})) << "an empty record becomes a column";
        EXPECT_EQ(elements<double>(&empty), (std::vector<double>{10, 20, 30}));
        krtAssignIndex(&m, nullptr, &m);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{10, 20, 30, 40, 50, 60}));
    });
}

TEST_F(Subscripts, RowAndColumnStores) {
    in_call([] {
        kaArray m = record(REAL, 2, 2, {1, 2, 3, 4});
        kaArray two = subs(1, 1, {2}), three = subs(1, 1, {3}), five = record(REAL, 1, 1, {5});
        // Only the columns have to grow, so the old elements keep their places and the new column
        // is 0 5.
        krtAssignIndex2(&m, &two, &three, &five);
        EXPECT_EQ(shape(&m), (std::vector<int>{2, 3}));
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{1, 2, 3, 4, 0, 5}));
        kaArray pair = record(REAL, 1, 2, {7, 8});
        // A third row changes where each column starts: 1 2 3 4 0 5 becomes 1 2 5, 3 4 5, 0 5 5.
        // Old elements must be moved to their new places by row and column, not copied as one run.
        krtAssignIndex2(&m, &three, nullptr, &five);
        EXPECT_EQ(shape(&m), (std::vector<int>{3, 3}));
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{1, 2, 5, 3, 4, 5, 0, 5, 5}));
        kaArray cols = subs(1, 2, {3, 1});
        krtAssignIndex2(&m, &two, &cols, &pair);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{1, 8, 5, 3, 4, 5, 0, 7, 5}));
        // A block in column order.
        kaArray rows = subs(1, 2, {3, 1}), block = record(REAL, 2, 2, {-1, -2, -3, -4});
        // The block is read down its columns while the destination follows both subscripts: -1
        // goes to (3, 3), -2 to (1, 3), -3 to (3, 1) and -4 to (1, 1). Row 2 and column 2 are left
        // alone.
        krtAssignIndex2(&m, &rows, &cols, &block);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{-4, 8, -3, 3, 4, 5, -2, 7, -1}));

        // ':' of a record without rows (columns) is 1 .. the source's.
        kaArray e = KRT_NEVER_SET(REAL, LOCAL);
        kaArray column = record(REAL, 2, 1, {7, 8});
        krtAssignIndex2(&e, nullptr, &two, &column);
        EXPECT_EQ(shape(&e), (std::vector<int>{2, 2}));
        EXPECT_EQ(elements<double>(&e), (std::vector<double>{0, 0, 7, 8}));
        kaArray f = KRT_MATRIX(REAL, LOCAL);
        // The destination has no columns, so ':' takes the single column of the source. The 0 x 5
        // record further down does have columns, so there the same call fills five.
        krtAssignIndex2(&f, &two, nullptr, &five);
        EXPECT_EQ(shape(&f), (std::vector<int>{2, 1}));
        kaArray g = KRT_MATRIX(REAL, LOCAL);
        krtAssignIndex2(&g, nullptr, nullptr, &block);
        EXPECT_EQ(elements<double>(&g), (std::vector<double>{-1, -2, -3, -4}));
        // An empty record of no rows grows from 0 x 0, as krtGrowMatrix does.
        kaArray wide = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&wide, 0, 5);
        krtAssignIndex2(&wide, &two, nullptr, &five);
        EXPECT_EQ(shape(&wide), (std::vector<int>{2, 5}));
        EXPECT_EQ(elements<double>(&wide), (std::vector<double>{0, 5, 0, 5, 0, 5, 0, 5, 0, 5}));
        kaArray none = subs(1, 0, {});
        kaArray h = record(REAL, 1, 1, {3});
        krtAssignIndex2(&h, &none, &three, &five);
        EXPECT_EQ(shape(&h), (std::vector<int>{1, 1})) << "no element stored, nothing grown";
    });
}

TEST_F(Subscripts, AStoreMayReadItsOwnDestination) {
    in_call([] {
        kaArray x = tens(1, 3);
        kaArray k = subs(1, 3, {3, 1, 2});
        // Copied in place, 10 would go to position 3 before the old 30 there was read, and the
        // result would be 20 10 10. The source has to be saved first to give 20 30 10.
        krtAssignIndex(&x, &k, &x);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{20, 30, 10}));
        // Growth while the source is the destination.
        kaArray y = tens(1, 3);
        // Shifting by one in place would smear the 10 over all four positions. The store also has
        // to keep the source readable while the record grows from 3 to 4.
        kaArray shifted = subs(1, 3, {2, 3, 4});
        krtAssignIndex(&y, &shifted, &y);
        EXPECT_EQ(elements<double>(&y), (std::vector<double>{10, 10, 20, 30}));
        // The subscript as the destination: positions are read first.
        kaArray z = record(REAL, 1, 3, {2, 3, 1});
        kaArray zero = record(REAL, 1, 1, {0});
        krtAssignIndex(&z, &z, &zero);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{0, 0, 0}));
        // The positions 2 and 4 come from the record being written, and 4 also makes it grow.
        // Position 1 keeps the old 2, and the gap at position 3 becomes 0.
        kaArray w = record(REAL, 1, 2, {2, 4});
        kaArray one = record(REAL, 1, 1, {1});
        krtAssignIndex(&w, &w, &one);
        EXPECT_EQ(elements<double>(&w), (std::vector<double>{2, 1, 0, 1}));
        // Columns swapped in place.
        kaArray m = tens(2, 2);
        kaArray swap = subs(1, 2, {2, 1});
        krtAssignIndex2(&m, nullptr, &swap, &m);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{30, 40, 10, 20}));
        // A view of the destination's storage as the source.
        kaArray v = tens(1, 3);
        kaArray view = KRT_MATRIX(REAL, LOCAL);
        krtBorrow(&view, &v);
        // The source is a different record on the same elements, so the overlap has to be
        // recognised by storage. The result must match the store of x into itself above.
        krtAssignIndex(&v, &k, &view);
        EXPECT_EQ(elements<double>(&v), (std::vector<double>{20, 30, 10}));
    });
}

TEST_F(Subscripts, StoresKeepStorageClasses) {
    // A STATIC record stays STATIC, in place and through growth.
    static kaArray s = KRT_NEVER_SET(REAL, STATIC);
    in_call([] {
        // Creates the block as 1 x 3 with 0 0 4. The row and column store that follows makes it 2
        // x 3, which needs a larger block, so the release of the old one can be counted.
        kaArray k = subs(1, 1, {3}), v = record(REAL, 1, 1, {4});
        krtAssignIndex(&s, &k, &v);
        EXPECT_EQ(s.scope, STATIC);
        kaArray r = subs(1, 1, {2});
        krtAssignIndex2(&s, &r, &k, &v);
        EXPECT_EQ(s.scope, STATIC);
        EXPECT_EQ(static_blocks(), 1) << "the old block went back";
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{0, 0, 0, 0, 4, 4}));
    });
    EXPECT_EQ(elements<double>(&s), (std::vector<double>{0, 0, 0, 0, 4, 4}));
    in_call([] {
        // AUTO storage is written in place and never released; a store
        // beyond it moves the record to host storage.
        double buffer[4] = {1, 2, 3, 4};
        kaArray a = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&a, buffer);
        krtAllocateMatrix(&a, 1, 4);
        kaArray k = subs(1, 1, {2}), v = record(REAL, 1, 1, {9});
        krtAssignIndex(&a, &k, &v);
        EXPECT_EQ(kaGetPr(&a), buffer);
        EXPECT_EQ(buffer[1], 9.0);
        kaArray far = subs(1, 1, {6});
        // Position 6 does not fit in the caller's four doubles. The elements, including the 9 just
        // stored, are copied out, and the scope becomes UNSET because the record no longer uses
        // AUTO storage. The buffer itself keeps its contents.
        krtAssignIndex(&a, &far, &v);
        EXPECT_NE(kaGetPr(&a), buffer);
        EXPECT_EQ(a.scope, UNSET);
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{1, 9, 3, 4, 0, 9}));
        EXPECT_EQ(buffer[3], 4.0);

        // Borrowed elements are never written: the record gets its own copy.
        Operand o(REAL, 1, 3, {1, 2, 3});
        krtAssignIndex(&o.r, &k, &v);
        EXPECT_EQ(elements<double>(&o.r), (std::vector<double>{1, 9, 3}));
        EXPECT_EQ(o.e64, (std::vector<double>{1, 2, 3}));
        EXPECT_GT(o.r.alloc, 0);
        // The single-subscript, row and column, and null stores are each tried on borrowed
        // elements, so the copy before writing is checked for all three forms.
        Operand p(REAL, 2, 2, {1, 2, 3, 4});
        krtAssignIndex2(&p.r, &k, &k, &v);
        EXPECT_EQ(elements<double>(&p.r), (std::vector<double>{1, 2, 3, 9}));
        EXPECT_EQ(p.e64, (std::vector<double>{1, 2, 3, 4}));
        Operand q(REAL, 1, 2, {1, 2});
        krtAssignIndex(&q.r, nullptr, &v);
        EXPECT_EQ(q.e64, (std::vector<double>{1, 2}));
        EXPECT_EQ(elements<double>(&q.r), (std::vector<double>{9, 9}));
    });
}

TEST_F(Subscripts, StoresConvertAndKeepFlags) {
    in_call([] {
        kaArray i = record(INT32, 1, 2, {0, 0});
        kaArray k = subs(1, 2, {1, 2}), v = record(REAL, 1, 2, {2.9, -2.9});
        krtAssignIndex(&i, &k, &v);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{2, -2}));
        kaArray c = record(CHAR, 1, 1, {'a'});
        kaArray big = record(REAL, 1, 1, {70000});
        // One value fills both positions, and the record grows from one element to two. The value
        // wraps as in a fetch: 70000 - 65536 = 4464.
        krtAssignIndex(&c, &k, &big);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{4464, 4464}));

        // A record that held no elements takes the source's flags; one that
        // held some keeps its own.
        kaArray e = KRT_NEVER_SET(REAL, LOCAL);
        kaArray s = record(CHAR, 1, 2, {'h', 'i'});
        krtAssignIndex(&e, &k, &s);
        EXPECT_TRUE(e.flags & KA_STRING);
        kaArray x = record(REAL, 1, 2, {1, 2});
        krtAssignIndex(&x, &k, &s);
        EXPECT_FALSE(x.flags & KA_STRING);
        kaArray l = record(LOGICAL, 1, 2, {1, 0});
        kaArray e2 = KRT_MATRIX(REAL, LOCAL);
        // The destination is empty, so ':' means the source's one row, and the store creates a 1 x
        // 2 record. Having held no elements before, it takes the logical flag from l.
        krtAssignIndex2(&e2, nullptr, &k, &l);
        EXPECT_TRUE(e2.flags & KA_LOGICAL);
        kaArray three = subs(1, 1, {3}), one = record(REAL, 1, 1, {1});
        krtAssignIndex(&e2, &three, &one);
        EXPECT_TRUE(e2.flags & KA_LOGICAL) << "kept through growth";
        kaArray str = record(CHAR, 1, 2, {'a', 'b'});
        // The number 1 is stored as character code 1, not as the digit '1', and the plain source
        // does not remove the string flag.
        krtAssignIndex(&str, &three, &one);
        EXPECT_TRUE(str.flags & KA_STRING);
        EXPECT_EQ(elements<uint16_t>(&str), (std::vector<uint16_t>{'a', 'b', 1}));
    });
}

TEST_F(Subscripts, StoresOfImaginaryParts) {
    in_call([] {
        kaArray z = record(COMPLEX, 1, 3, {1, 2, 3});
        fill_imag(&z, {-1, -2, -3});
        kaArray k = subs(1, 1, {2});
        kaArray w = record(COMPLEX, 1, 1, {5});
        fill_imag(&w, {6});
        krtAssignIndex(&z, &k, &w);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 5, 3}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{-1, 6, -3}));
        // A real value clears the imaginary part where it goes.
        kaArray r = record(REAL, 1, 1, {7});
        kaArray both = subs(1, 2, {3, 5});
        // Position 3 loses its old imaginary part -3, and growth to position 5 must clear both
        // parts of the new position 4. Left alone, the -3 would attach itself to the stored 7.
        krtAssignIndex(&z, &both, &r);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 5, 7, 0, 7}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{-1, 6, 0, 0, 0}));
        kaArray pair = record(COMPLEX, 2, 1, {8, 9});
        fill_imag(&pair, {10, 11});
        kaArray one = subs(1, 1, {1});
        // A 2 x 1 source goes into one row and two columns, since only the number of elements has
        // to agree. The imaginary parts 10 and 11 land at positions 3 and 5 with their real parts.
        krtAssignIndex2(&z, &one, &both, &pair);
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{-1, 6, 10, 0, 11}));
        // A real destination takes the real parts.
        kaArray x = record(REAL, 1, 2, {0, 0});
        krtAssignIndex(&x, &k, &w);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{0, 5}));
        EXPECT_EQ(kaGetPi(&x), nullptr);
    });
}

}  // namespace
