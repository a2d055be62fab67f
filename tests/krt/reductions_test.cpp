// Reductions, searches and constructors: prod and cumsum against sum's
// conventions, max and min with the positions of their results against
// krtMax and krtMin, [r, c] = find, eye, linspace and repmat.
#include <cmath>
#include <limits>
#include <random>

#include "internal/kernels.h"
#include "support.h"

namespace {

using krt_test::bits;
using krt_test::elements;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kInf;
using krt_test::kNaN;
using krt_test::LibraryTest;
using krt_test::record;
using krt_test::values;
using krt_test::shape;

class Reductions : public LibraryTest {};

// ---- prod ------------------------------------------------------------------------

TEST_F(Reductions, ProdFollowsSumsShapesAndArithmetic) {
    in_call([] {
        // The source is m x n with elements v, and the expected result is rm x rn with elements r.
        struct Case {
            int m, n;
            std::vector<double> v;
            int rm, rn;
            std::vector<double> r;
        };
        // A vector of either direction collapses to one product, while a matrix gives one per
        // column: {1, 2}, {3, 4}, {5, 6} become 2, 12, 30. All three empty shapes, 0 x 3 included,
        // give the scalar 1, the product of nothing.
        const Case cases[] = {
            {1, 4, {1, 2, 3, 4}, 1, 1, {24}},
            {4, 1, {1, 2, 3, 4}, 1, 1, {24}},
            {2, 3, {1, 2, 3, 4, 5, 6}, 1, 3, {2, 12, 30}},
            {0, 0, {}, 1, 1, {1}},
            {1, 0, {}, 1, 1, {1}},
            {0, 3, {}, 1, 1, {1}},
            {1, 3, {2, kNaN, 0}, 1, 1, {kNaN}},
            {1, 1, {-0.0}, 1, 1, {-0.0}},
        };
        for (const Case &c : cases) {
            kaArray s = record(REAL, c.m, c.n, c.v);
            kaArray d = KRT_MATRIX(REAL, LOCAL), t = KRT_MATRIX(REAL, LOCAL);
            krtProd(&d, &s);
            // krtSum runs on the same source so that the two shapes are compared directly, and a
            // change to one function's shape rule alone is caught.
            krtSum(&t, &s);
            EXPECT_EQ(shape(&d), shape(&t)) << "the shape of sum's result, " << c.m << "x" << c.n;
            EXPECT_EQ(shape(&d), (std::vector<int>{c.rm, c.rn}));
            const std::vector<double> got = elements<double>(&d);
            ASSERT_EQ(got.size(), c.r.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(std::isnan(c.r[i]) ? std::isnan(got[i]) : bits(got[i]) == bits(c.r[i]))
                    << c.m << "x" << c.n << ": " << got[i];
        }
        // In order: (1e308 x 10) x 0.1 overflows on the way.
        kaArray big = record(REAL, 1, 3, {1e308, 10, 0.1});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // Multiplying 10 by 0.1 first would give a finite 1e308, so an infinite result proves that
        // the factors are taken from left to right.
        krtProd(&d, &big);
        EXPECT_EQ(elements<double>(&d)[0], kInf);
        // In place, a matrix and a vector.
        kaArray m = record(REAL, 2, 2, {1, 2, 3, 4});
        // The first call leaves the 1 x 2 row {2, 12}, which the second call then treats as a
        // vector, giving 24. Source elements must be read before the shrinking result replaces
        // them.
        krtProd(&m, &m);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{2, 12}));
        krtProd(&m, &m);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{24}));
        // The column products in the destination's arithmetic, as sum's
        // column sums: ints wrap, codes are taken modulo 65536.
        kaArray w = record(REAL, 2, 2, {65536, 65536, 3.7, 2});
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        // 65536 x 65536 is 2^32, which wraps to 0. The second column gives 6 because 3.7 is cut to
        // 3 before multiplying; multiplying as doubles would give 7.4 and store 7.
        krtProd(&i, &w);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{0, 6}));
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        kaArray v = record(REAL, 2, 2, {300, 300, 2, 3});
        // 300 x 300 is 90000, and 90000 - 65536 = 24464.
        krtProd(&c, &v);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{24464, 6}));
        // A product is never logical; an imaginary part becomes 0.
        kaArray l = record(LOGICAL, 1, 2, {1, 1});
        kaArray ld = KRT_MATRIX(LOGICAL, LOCAL);
        krtProd(&ld, &l);
        EXPECT_FALSE(ld.flags & KA_LOGICAL);
        kaArray z = record(COMPLEX, 1, 2, {2, 3});
        fill_imag(&z, {5, 5});
        kaArray zd = KRT_MATRIX(COMPLEX, LOCAL);
        // Only the real parts are multiplied, 2 x 3 = 6. A true complex product of 2+5i and 3+5i
        // would have the real part 6 - 25 = -19.
        krtProd(&zd, &z);
        EXPECT_EQ(elements<double>(&zd), (std::vector<double>{6}));
        EXPECT_EQ(imag_elements(&zd), (std::vector<double>{0}));
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        // A source that was never set reads as empty, hence 1, and the infinity left in d from
        // before is replaced.
        krtProd(&d, &never);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1}));
    });
}

// ---- cumsum ------------------------------------------------------------------------

TEST_F(Reductions, CumsumRunsAlongVectorsAndDownColumns) {
    in_call([] {
        struct Case {
            int m, n;
            std::vector<double> v, r;
        };
        // The sum restarts at each column, so {1, 2}, {3, 4}, {5, 6} give 1, 3, then 3, 7, then 5,
        // 11. The row of zeros shows that a run begins with its first element and not with 0 + x,
        // which would turn the leading -0.0 into 0.0. Once NaN enters a run it stays to the end.
        const Case cases[] = {
            {1, 4, {1, 2, 3, 4}, {1, 3, 6, 10}},
            {4, 1, {1, 2, 3, 4}, {1, 3, 6, 10}},
            {2, 3, {1, 2, 3, 4, 5, 6}, {1, 3, 3, 7, 5, 11}},
            {0, 0, {}, {}},
            {0, 3, {}, {}},
            {3, 0, {}, {}},
            {1, 3, {-0.0, -0.0, 0}, {-0.0, -0.0, 0}},
            {1, 4, {1, kNaN, 2, 3}, {1, kNaN, kNaN, kNaN}},
            {1, 3, {0.1, 0.2, 0.3}, {0.1, 0.1 + 0.2, (0.1 + 0.2) + 0.3}},
        };
        for (const Case &c : cases) {
            kaArray s = record(REAL, c.m, c.n, c.v);
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            // Unlike sum and prod, the result keeps the source's shape, empty shapes included.
            krtCumsum(&d, &s);
            EXPECT_EQ(shape(&d), (std::vector<int>{c.m, c.n}));
            const std::vector<double> got = elements<double>(&d);
            ASSERT_EQ(got.size(), c.r.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(std::isnan(c.r[i]) ? std::isnan(got[i]) : bits(got[i]) == bits(c.r[i]))
                    << c.m << "x" << c.n << ", element " << i << ": " << got[i];
            // In place, the same.
            krtCumsum(&s, &s);
            EXPECT_EQ(values(&s).size(), c.r.size());
            for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(bits(values(&s)[i]), bits(got[i]));
        }
        // The running sums are doubles, each stored by the destination's rule.
        kaArray h = record(REAL, 1, 3, {0.5, 0.5, 0.5});
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        // The sums 0.5, 1, 1.5 are cut to 0, 1, 1. Converting the elements before adding would
        // give 0, 0, 0.
        krtCumsum(&i, &h);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{0, 1, 1}));
        // Imaginary parts run too; a real source gives zeros.
        kaArray z = record(COMPLEX, 2, 1, {1, 2});
        fill_imag(&z, {3, 4});
        kaArray zd = KRT_MATRIX(COMPLEX, LOCAL);
        krtCumsum(&zd, &z);
        EXPECT_EQ(elements<double>(&zd), (std::vector<double>{1, 3}));
        EXPECT_EQ(imag_elements(&zd), (std::vector<double>{3, 7}));
        kaArray r = record(REAL, 2, 1, {5, 6});
        // zd still holds the imaginary parts 3 and 7 from the call before, so they must be cleared
        // and not just left alone.
        krtCumsum(&zd, &r);
        EXPECT_EQ(imag_elements(&zd), (std::vector<double>{0, 0}));
        kaArray l = record(LOGICAL, 1, 3, {1, 1, 1});
        kaArray ld = KRT_MATRIX(REAL, LOCAL);
        // Logical elements are added as numbers, so the result counts the ones and must not carry
        // the logical mark.
        krtCumsum(&ld, &l);
        EXPECT_EQ(elements<double>(&ld), (std::vector<double>{1, 2, 3}));
        EXPECT_FALSE(ld.flags & KA_LOGICAL);
    });
}

// ---- max and min with positions -----------------------------------------------------

TEST_F(Reductions, PositionsAreThoseOfTheFirstOccurrence) {
    // The positions in at_max and at_min count from 1 within each column, or along the whole
    // vector when the source has one row or one column.
    struct Case {
        int m, n;
        std::vector<double> v;
        std::vector<double> max, at_max, min, at_min;
    };
    // A NaN in first place is kept as the result, with position 1, while a later NaN is skipped:
    // {1, NaN, 5} gives 5 at position 3. Zeros of either sign are equal, so the first one met wins
    // and keeps its sign. In the 3 x 2 case, column {4, 4, -2} has its maximum at 1 and its
    // minimum at 3.
    const Case cases[] = {
        {1, 4, {3, 7, 7, 1}, {7}, {2}, {1}, {4}},
        {4, 1, {3, 7, 7, 1}, {7}, {2}, {1}, {4}},
        {1, 3, {kNaN, 1, 2}, {kNaN}, {1}, {kNaN}, {1}},
        {1, 3, {1, kNaN, 5}, {5}, {3}, {1}, {1}},
        {1, 3, {-0.0, 0.0, -1}, {-0.0}, {1}, {-1}, {3}},
        {1, 3, {-1, 0.0, -0.0}, {0.0}, {2}, {-1}, {1}},
        {3, 2, {1, 9, 9, 4, 4, -2}, {9, 4}, {2, 1}, {1, -2}, {1, 3}},
        {1, 1, {5}, {5}, {1}, {5}, {1}},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray s = record(REAL, c.m, c.n, c.v);
            kaArray d = KRT_MATRIX(REAL, LOCAL), k = KRT_MATRIX(REAL, LOCAL);
            krtMaxWithIndex(&d, &k, &s);
            const std::vector<double> got = elements<double>(&d);
            ASSERT_EQ(got.size(), c.max.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(std::isnan(c.max[i]) ? std::isnan(got[i]) : bits(got[i]) == bits(c.max[i])) << i;
            EXPECT_EQ(elements<double>(&k), c.at_max);
            EXPECT_EQ(shape(&k), shape(&d));
            krtMinWithIndex(&d, &k, &s);
            EXPECT_EQ(elements<double>(&k), c.at_min);
        }
        // Unsigned codes, signed ints; an INT32 record of positions.
        kaArray ch = record(CHAR, 1, 3, {1, 65535, 7});
        kaArray d = KRT_MATRIX(REAL, LOCAL), k = KRT_MATRIX(INT32, LOCAL);
        // Read as a signed number, 65535 would be -1 and lose to the 7 in third place.
        krtMaxWithIndex(&d, &k, &ch);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{65535}));
        EXPECT_EQ(elements<int32_t>(&k), (std::vector<int32_t>{2}));
        kaArray in = record(INT32, 2, 2, {-5, 3, 2, 2});
        // The columns are {-5, 3} and {2, 2}; the tie in the second goes to position 1.
        krtMinWithIndex(&d, &k, &in);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{-5, 2}));
        EXPECT_EQ(elements<int32_t>(&k), (std::vector<int32_t>{1, 1}));
        // Empty sources give krtMax's empty shapes, both of them.
        const int empties[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 1, 0}, {0, 4, 0, 4}};
        // Each entry is the source's rows and columns followed by the result's. A 1 x 0 source
        // gives 0 x 0, but 3 x 0 gives 1 x 0 because it is reduced down its columns.
        for (const auto &e : empties) {
            kaArray s = record(REAL, e[0], e[1], {});
            krtMaxWithIndex(&d, &k, &s);
            EXPECT_EQ(shape(&d), (std::vector<int>{e[2], e[3]})) << e[0] << "x" << e[1];
            EXPECT_EQ(shape(&k), (std::vector<int>{e[2], e[3]})) << e[0] << "x" << e[1];
        }
        krmSetLineNumber(3);
        kaArray cell = KRT_MATRIX(CELL, LOCAL);
        krtAllocateMatrix(&cell, 1, 2);
        kaArray before = k;
        EXPECT_RAISES(krtMaxWithIndex(&d, &k, &cell), "Runtime Error: Invalid type for krtMax, line 3");
        EXPECT_RAISES(krtMinWithIndex(&d, &k, &cell), "Runtime Error: Invalid type for krtMin, line 3");
        EXPECT_EQ(std::memcmp(&k, &before, sizeof k), 0) << "the positions are not written";
    });
}

// krtMax serves as the reference for the values, and the positions are checked against the source
// array itself. The same 2100 numbers are used as 300 columns of 7 and as one long row, which
// gives both short and long runs.
TEST_F(Reductions, ValuesAreKrtMaxsAtEveryKernelLevel) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> u(-20, 20);
    std::vector<double> v(7 * 300);
    // Quarter steps from -5 to 5 allow only 41 different values, so ties are plentiful and picking
    // the first occurrence is really put to the test.
    for (double &x : v) x = u(rng) / 4.0;
    // Index 17 is row 4 of the third column, so this NaN is not first in its run under either
    // shape and must be skipped.
    v[17] = kNaN;
    v[300] = -0.0;
    for (int level : {krt::kPortable, krt::kAvx2}) {
        // set_kernel_level returns the level it actually chose, so a level the machine cannot
        // provide is passed over instead of testing another one twice.
        if (krt::set_kernel_level(level) != level) continue;
        in_call([&] {
            for (const std::vector<int> &dims : {std::vector<int>{7, 300}, std::vector<int>{1, 2100}}) {
                kaArray s = record(REAL, dims[0], dims[1], v);
                kaArray m = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL), k = KRT_MATRIX(REAL, LOCAL);
                krtMax(&m, &s);
                krtMaxWithIndex(&d, &k, &s);
                const std::vector<double> want = elements<double>(&m), got = elements<double>(&d);
                ASSERT_EQ(got.size(), want.size());
                // This is the number of elements behind each result: the whole length for a row,
                // otherwise the height of a column. Result j then covers the elements from j * run
                // onward.
                const int64_t run = dims[0] == 1 ? dims[1] : dims[0];
                for (size_t j = 0; j < got.size(); ++j) {
                    EXPECT_EQ(bits(got[j]), bits(want[j])) << j;
                    // The position holds the value; no earlier one does.
                    const int64_t at = static_cast<int64_t>(elements<double>(&k)[j]) - 1;
                    const double *col = v.data() + j * run;
                    EXPECT_EQ(bits(col[at]), bits(want[j])) << j;
                    // Using == here, not bits, makes an earlier zero of the other sign count as a
                    // tie, and an earlier NaN never matches.
                    for (int64_t i = 0; i < at; ++i) EXPECT_FALSE(col[i] == want[j]) << j << " " << i;
                }
                krtMin(&m, &s);
                krtMinWithIndex(&d, &k, &s);
                for (size_t j = 0; j < elements<double>(&m).size(); ++j)
                    EXPECT_EQ(bits(elements<double>(&d)[j]), bits(elements<double>(&m)[j]));
            }
        });
    }
    // The chosen level would otherwise carry over into later tests.
    krt::set_kernel_level(-1);
}

TEST_F(Reductions, EitherResultMayBeTheSource) {
    in_call([] {
        kaArray s = record(REAL, 1, 3, {4, 9, 2});
        kaArray k = KRT_MATRIX(REAL, LOCAL);
        // The value 9 replaces the source, yet the position has to be that of the 9 in the
        // original {4, 9, 2}.
        krtMaxWithIndex(&s, &k, &s);
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{9}));
        EXPECT_EQ(elements<double>(&k), (std::vector<double>{2}));
        kaArray t = record(REAL, 2, 2, {4, 9, 2, 1});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // Here the positions land on the source instead. Columns {4, 9} and {2, 1} have their
        // minima at 1 and 2.
        krtMinWithIndex(&d, &t, &t);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{4, 1}));
        EXPECT_EQ(elements<double>(&t), (std::vector<double>{1, 2}));
        // One record for both results ends holding the positions.
        kaArray u = record(REAL, 1, 3, {4, 9, 2});
        kaArray both = KRT_MATRIX(REAL, LOCAL);
        // The result is 2 and not 9, so callers can rely on the positions being stored last.
        krtMaxWithIndex(&both, &both, &u);
        EXPECT_EQ(elements<double>(&both), (std::vector<double>{2}));
    });
}

// ---- [r, c] = find ------------------------------------------------------------------

TEST_F(Reductions, FindGivesRowsAndColumnsInColumnOrder) {
    in_call([] {
        // The columns are {0, 3}, {4, 0} and {NaN, -0.0}. NaN counts as nonzero and -0.0 as zero,
        // so the hits are (2, 1), (1, 2) and (1, 3).
        kaArray m = record(REAL, 2, 3, {0, 3, 4, 0, kNaN, -0.0});
        kaArray r = KRT_MATRIX(REAL, LOCAL), c = KRT_MATRIX(INT32, LOCAL);
        krtFindRowsCols(&r, &c, &m);
        EXPECT_EQ(shape(&r), (std::vector<int>{3, 1}));
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{2, 1, 1}));
        EXPECT_EQ(elements<int32_t>(&c), (std::vector<int32_t>{1, 2, 3}));
        // krtFind's shapes: a row for a source of one row, 0 x 0 for none.
        kaArray row = record(REAL, 1, 4, {0, 5, 0, 7});
        krtFindRowsCols(&r, &c, &row);
        EXPECT_EQ(shape(&r), (std::vector<int>{1, 2}));
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 1}));
        EXPECT_EQ(elements<int32_t>(&c), (std::vector<int32_t>{2, 4}));
        kaArray f = KRT_MATRIX(REAL, LOCAL);
        // krtFind is called on the same source to tie the two functions' shapes together.
        krtFind(&f, &row);
        EXPECT_EQ(shape(&f), shape(&r));
        kaArray zeros = record(REAL, 2, 2, {0, 0, 0, 0});
        krtFindRowsCols(&r, &c, &zeros);
        EXPECT_EQ(shape(&r), (std::vector<int>{0, 0}));
        EXPECT_EQ(shape(&c), (std::vector<int>{0, 0}));
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        krtFindRowsCols(&r, &c, &never);
        EXPECT_EQ(shape(&r), (std::vector<int>{0, 0}));
        // A complex element is nonzero by either part.
        kaArray z = record(COMPLEX, 2, 1, {0, 0});
        fill_imag(&z, {0, 1});
        krtFindRowsCols(&r, &c, &z);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{2}));
        // Either output may be the source.
        kaArray s = record(REAL, 2, 2, {1, 0, 0, 1});
        // The row numbers overwrite the source, but the column numbers must still describe the
        // original 2 x 2 matrix.
        krtFindRowsCols(&s, &c, &s);
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{1, 2}));
        EXPECT_EQ(elements<int32_t>(&c), (std::vector<int32_t>{1, 2}));
    });
}

TEST_F(Reductions, FindOfALargeSourceAcrossManyColumns) {
    in_call([] {
        const int m = 37, n = 1000;
        std::vector<double> v(m * n, 0.0);
        std::vector<double> rows, cols;
        // Two of every three columns stay empty, and the first hit moves from column to column: j
        // = 0 has rows 1, 12, 23, 34 and j = 3 has rows 22 and 33. Columns form the outer loop, so
        // the expected lists are built in the order in which find must report them.
        for (int j = 0; j < n; j += 3)
            for (int i = (j * 7) % m; i < m; i += 11) {
                v[j * m + i] = 1;
                rows.push_back(i + 1);
                cols.push_back(j + 1);
            }
        kaArray s = record(LOGICAL, m, n, v);
        kaArray r = KRT_MATRIX(REAL, LOCAL), c = KRT_MATRIX(REAL, LOCAL);
        krtFindRowsCols(&r, &c, &s);
        EXPECT_EQ(elements<double>(&r), rows);
        EXPECT_EQ(elements<double>(&c), cols);
    });
}

// ---- Constructors ---------------------------------------------------------------------

TEST_F(Reductions, Eye) {
    in_call([] {
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtEye(&d, 2, 3);
        EXPECT_EQ(shape(&d), (std::vector<int>{2, 3}));
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 0, 0, 1, 0, 0}));
        krtEye(&d, 3, 2);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 0, 0, 0, 1, 0}));
        // A negative dimension counts as 0, and the other one is kept.
        krtEye(&d, -1, 3);
        EXPECT_EQ(shape(&d), (std::vector<int>{0, 3}));
        // The old sevens make any element that is not rewritten show up, and so does the imaginary
        // 4 further down.
        kaArray i = record(INT32, 2, 2, {7, 7, 7, 7});
        krtEye(&i, 2, 2);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, 0, 0, 1})) << "reused storage cleared";
        kaArray z = record(COMPLEX, 1, 1, {3});
        fill_imag(&z, {4});
        krtEye(&z, 1, 1);
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0}));
    });
}

TEST_F(Reductions, Linspace) {
    in_call([] {
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtLinspace(&d, 0, 1, 5);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
        // Element k is a + k ((b - a) / (n - 1)); the last is b exactly.
        krtLinspace(&d, 0.1, 0.3, 4);
        // The step is computed with the same operations as the formula, so the inner elements can
        // be compared exactly. The last one is compared with 0.3 itself, since a + 3 * step could
        // differ from it by rounding.
        const double step = (0.3 - 0.1) / 3;
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{0.1, 0.1 + 1 * step, 0.1 + 2 * step, 0.3}));
        // The formula would give -0.0 + 0 x step, which is 0.0 and loses the sign, so the first
        // element has to be stored directly.
        krtLinspace(&d, -0.0, 1, 3);
        EXPECT_EQ(bits(elements<double>(&d)[0]), bits(-0.0)) << "the first is a exactly";
        // With one point the result is b, not a.
        krtLinspace(&d, 3, 7, 1);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{7}));
        krtLinspace(&d, 3, 7, 2);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{3, 7}));
        krtLinspace(&d, 5, 1, 3);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{5, 3, 1}));
        for (int n : {0, -4}) {
            krtLinspace(&d, 0, 1, n);
            EXPECT_EQ(shape(&d), (std::vector<int>{1, 0}));
        }
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        // The middle value 0.5 is cut to 0, not rounded.
        krtLinspace(&i, 0, 1, 3);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{0, 0, 1}));
        kaArray z = record(COMPLEX, 1, 2, {0, 0});
        fill_imag(&z, {1, 1});
        krtLinspace(&z, 1, 2, 2);
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));
    });
}

TEST_F(Reductions, Repmat) {
    in_call([] {
        kaArray s = record(REAL, 2, 2, {1, 2, 3, 4});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtRepmat(&d, &s, 2, 3);
        EXPECT_EQ(shape(&d), (std::vector<int>{4, 6}));
        // These are the first two columns of the result, each source column stacked twice. The
        // loop below repeats the block for the three copies across.
        const std::vector<double> block = {1, 2, 1, 2, 3, 4, 3, 4};
        std::vector<double> want;
        for (int c = 0; c < 3; ++c) want.insert(want.end(), block.begin(), block.end());
        EXPECT_EQ(elements<double>(&d), want);
        kaArray row = record(REAL, 1, 2, {5, 6});
        krtRepmat(&d, &row, 3, 1);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{5, 5, 5, 6, 6, 6}));
        // A count of 0 empties only its own direction, 2 x 2 = 4 columns remaining. The negative
        // count after it acts as 0 in the same way.
        krtRepmat(&d, &row, 0, 2);
        EXPECT_EQ(shape(&d), (std::vector<int>{0, 4}));
        krtRepmat(&d, &row, 2, -1);
        EXPECT_EQ(shape(&d), (std::vector<int>{2, 0}));
        // The source's flags; the destination's type.
        kaArray str = record(CHAR, 1, 2, {'a', 'b'});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        // The string mark follows the source even though the elements become doubles, so the
        // result is a string held in a REAL record.
        krtRepmat(&r, &str, 1, 2);
        EXPECT_TRUE(r.flags & KA_STRING);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{'a', 'b', 'a', 'b'}));
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        kaArray f = record(REAL, 1, 1, {2.7});
        krtRepmat(&i, &f, 1, 2);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{2, 2}));
        // In place, with imaginary parts.
        kaArray z = record(COMPLEX, 1, 2, {1, 2});
        fill_imag(&z, {3, 4});
        // The result is twice the size of its source and both parts must survive, so nothing may
        // be overwritten before it has been copied.
        krtRepmat(&z, &z, 2, 1);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 1, 2, 2}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{3, 3, 4, 4}));
        kaArray zr = record(COMPLEX, 1, 4, {0, 0, 0, 0});
        fill_imag(&zr, {9, 9, 9, 9});
        // row has no imaginary part, so the nines left in the destination have to become zeros.
        krtRepmat(&zr, &row, 1, 2);
        EXPECT_EQ(imag_elements(&zr), (std::vector<double>{0, 0, 0, 0}));
        krmSetLineNumber(2);
        // The result would be 65536 x 131072, or 2^33 elements. In 32 bits that count wraps to 0
        // and would look like an empty result.
        EXPECT_RAISES(krtRepmat(&d, &row, 65536, 65536), "Runtime Error: Out of memory, line 2");
        // The columns alone come to 2^31, one more than an int can hold.
        EXPECT_RAISES(krtRepmat(&d, &s, 1, 1 << 30), "Runtime Error: Out of memory, line 2");
    });
}

}  // namespace
