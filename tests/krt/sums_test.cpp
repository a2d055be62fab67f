// Sums and products.
#include <cmath>
#include <limits>

#include "internal/elements.h"
#include "support.h"

namespace {

using krt_test::record;
using krt_test::values;
using krt_test::kNaN;
using krt_test::kInf;

using krt_test::bits;
using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

class Sums : public LibraryTest {};


// Checks the shape and the bits of every real element (a NaN expected is
// any NaN: its payload is the arithmetic's).
void expect_result(const kaArray *r, int m, int n, const std::vector<double> &expected, const std::string &what) {
    EXPECT_EQ(kaGetM(r), m) << what;
    EXPECT_EQ(kaGetN(r), n) << what;
    const std::vector<double> got = values(r);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << ", element " << i << " is " << got[i];
        else
            EXPECT_EQ(bits(got[i]), bits(expected[i])) << what << ", element " << i << " is " << got[i];
    }
}

TEST_F(Sums, VectorTotalsAddFromZeroInLinearOrder) {
    in_call([] {
        // In order the 1 is lost against 1e16 and the last 1 survives; a
        // reversed or pairwise order gives 0, an exact sum 2.
        const std::vector<double> xs = {1e16, 1, -1e16, 1};
        for (auto [m, n] : {std::pair{1, 4}, std::pair{4, 1}}) {
            kaArray r = record(REAL, m, n, xs);
            EXPECT_EQ(bits(krtRealVectorSum(&r)), bits(1.0));
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            krtSum(&d, &r);
            expect_result(&d, 1, 1, {1.0}, "sum of a vector");
        }
        // The total starts at +0.0, so negative zeros add up to +0.0.
        kaArray z = record(REAL, 1, 2, {-0.0, -0.0});
        EXPECT_EQ(bits(krtRealVectorSum(&z)), bits(0.0));

        // Both totals of a complex vector, the imaginary one in the same order.
        kaArray c = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&c, 1, 4, xs);
        fill_imag(&c, {-1e16, 1, 1e16, 1});
        double re = 7, im = 7;
        krtVectorSum(&re, &im, &c);
        EXPECT_EQ(bits(re), bits(1.0));
        EXPECT_EQ(bits(im), bits(1.0));
        EXPECT_EQ(bits(krtRealVectorSum(&c)), bits(1.0)) << "the imaginary part is not read";
        fill_imag(&c, {-0.0, -0.0, -0.0, -0.0});
        krtVectorSum(&re, &im, &c);
        EXPECT_EQ(bits(im), bits(0.0));

        // Without an imaginary part the imaginary total is 0; NaN and
        // infinities propagate.
        kaArray w = record(REAL, 1, 3, {kInf, 1, kNaN});
        krtVectorSum(&re, &im, &w);
        EXPECT_TRUE(std::isnan(re));
        EXPECT_EQ(bits(im), bits(0.0));
    });
}

TEST_F(Sums, SourcesAreReadByTheirElementSize) {
    in_call([] {
        // Three 4-byte elements: storage of 12 bytes rounded to 16, which
        // reading 8-byte elements would overrun (AddressSanitizer sees it).
        kaArray n = record(INT32, 1, 3, {-7, 2147483647, 5});
        EXPECT_EQ(n.alloc, 16);
        EXPECT_EQ(khost::block_size(kaGetPr(&n)), 16u);
        struct Case { kaArray r; double total; } cases[] = {
            {n, 2147483645.0},
            {record(CHAR, 3, 1, {65535, 1, 2}), 65538.0},  // codes are unsigned
            {record(LOGICAL, 1, 3, {1, 0, 1}), 2.0},
            {record(IX_INT, 1, 2, {-2147483648.0, -1}), -2147483649.0},
        };
        for (Case &c : cases) {
            const std::string what = krtTYnames[c.r.type - LOGICAL];
            EXPECT_EQ(krtRealVectorSum(&c.r), c.total) << what;
            double re = 0, im = 7;
            krtVectorSum(&re, &im, &c.r);
            EXPECT_EQ(re, c.total) << what;
            EXPECT_EQ(bits(im), bits(0.0)) << what;
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            krtSum(&d, &c.r);
            expect_result(&d, 1, 1, {c.total}, "sum of " + what);
        }
    });
}

TEST_F(Sums, IntegerTotalsAreTheInOrderDoubleTotals) {
    in_call([] {
        // Long vectors of large codes and ints, at the length up to which
        // every partial sum of ints is exact (2^22 elements) and past it,
        // where the in-order additions round one after the other: the total
        // is the in-order double total either way.
        const int64_t edge = int64_t{1} << 22;
        struct Case { int type; int n; double value; } cases[] = {
            {CHAR, static_cast<int>(edge) + 1000, 65535},
            {LOGICAL, static_cast<int>(edge) + 1000, 1},
            {INT32, static_cast<int>(edge), 2147483647},
            {INT32, static_cast<int>(edge) + 1000, 2147483647},
            {INT32, static_cast<int>(edge) + 1000, -2147483648.0},
        };
        for (const Case &c : cases) {
            std::vector<double> xs(static_cast<size_t>(c.n), c.value);
            xs[1] = c.type == INT32 ? -5 : 0;  // not all alike
            kaArray r = record(c.type, 1, c.n, xs);
            double in_order = 0.0;
            for (double x : xs) in_order += x;
            const std::string what = std::string(krtTYnames[c.type - LOGICAL]) + " x " + std::to_string(c.n);
            EXPECT_EQ(bits(krtRealVectorSum(&r)), bits(in_order)) << what;
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            krtSum(&d, &r);
            expect_result(&d, 1, 1, {in_order}, "sum of " + what);
        }
    });
}

TEST_F(Sums, VectorSumIsStoredOnceByTheDestinationsRule) {
    in_call([] {
        struct Case { int src_type; int m, n; std::vector<double> xs; int dest_type; double expected; } cases[] = {
            {REAL, 1, 4, {1.6, 1.6, 2.6, 2.6}, INT32, 8},  // 8.4, truncated once
            {REAL, 1, 1, {-2.7}, INT32, -2},
            {REAL, 1, 1, {-2.7}, CHAR, 65534},
            {REAL, 3, 1, {1, kNaN, 1}, INT32, 2147483647},
            {REAL, 1, 2, {1e10, 1}, INT32, 2147483647},
            {REAL, 1, 2, {kNaN, 1}, CHAR, 65535},
            {INT32, 1, 2, {65535, 2}, LOGICAL, 1},  // the low 16 bits of 65537
            {CHAR, 1, 2, {65535, 65535}, INT32, 131070},
            {LOGICAL, 2, 1, {1, 1}, REAL, 2},
        };
        for (const Case &c : cases) {
            kaArray s = record(c.src_type, c.m, c.n, c.xs);
            kaArray d = KRT_MATRIX(c.dest_type, LOCAL);
            krtSum(&d, &s);
            const std::string what = std::string(krtTYnames[c.src_type - LOGICAL]) + " into " + krtTYnames[c.dest_type - LOGICAL];
            expect_result(&d, 1, 1, {c.expected}, what);
            EXPECT_EQ(d.flags & KA_LOGICAL, 0u) << what << ": a sum is never logical";
        }
    });
}

TEST_F(Sums, EmptyAndNeverSetSourcesSumToZero) {
    in_call([] {
        for (auto [m, n] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
            const std::string what = std::to_string(m) + "x" + std::to_string(n);
            kaArray s = record(REAL, m, n, {});
            EXPECT_EQ(bits(krtRealVectorSum(&s)), bits(0.0)) << what;
            kaArray d = KRT_MATRIX(INT32, LOCAL);
            krtSum(&d, &s);
            expect_result(&d, 1, 1, {0}, what);
            // In place: the empty record gets storage for its one element.
            krtSum(&s, &s);
            expect_result(&s, 1, 1, {0.0}, what + " in place");
            EXPECT_EQ(s.alloc, 8) << what;
        }

        // A record without a value reads as empty and stays without a value,
        // also one released after it had a shape.
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        kaArray freed = KRT_MATRIX(REAL, TEMP);
        krtAllocateMatrix(&freed, 2, 3);
        krtFreeMatrix(&freed);
        ASSERT_EQ(freed.alloc, -1);
        for (kaArray *r : {&never, &freed}) {
            EXPECT_EQ(bits(krtRealVectorSum(r)), bits(0.0));
            double re = 7, im = 7;
            krtVectorSum(&re, &im, r);
            EXPECT_EQ(bits(re), bits(0.0));
            EXPECT_EQ(bits(im), bits(0.0));
            EXPECT_EQ(krtRealVectorProduct(r), 1.0);
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            krtSum(&d, r);
            expect_result(&d, 1, 1, {0.0}, "never set");
            EXPECT_EQ(r->alloc, -1);
        }
        // Summed into itself, it becomes the 1 x 1 zero.
        krtSum(&never, &never);
        expect_result(&never, 1, 1, {0.0}, "never set, in place");
        EXPECT_EQ(never.scope, UNSET);
    });
}

TEST_F(Sums, ColumnsAreSummedInTheDestinationsArithmetic) {
    in_call([] {
        struct Case { const char *what; int src_type; int m, n; std::vector<double> xs; int dest_type; std::vector<double> expected; } cases[] = {
            // Each column starts with its first element: negative zeros stay
            // negative, and the 1 lost against 1e16 stays lost.
            {"doubles in order", REAL, 4, 2, {1e16, 1, -1e16, 1, -0.0, -0.0, -0.0, -0.0}, REAL, {1.0, -0.0}},
            {"NaN and infinities", REAL, 2, 3, {kNaN, 1, kInf, -kInf, kInf, 1}, REAL, {kNaN, kNaN, kInf}},
            // Every element is truncated before it is added.
            {"truncated elements", REAL, 2, 2, {1.6, 1.6, 2.6, 2.6}, INT32, {2, 4}},
            {"saturated elements wrap", REAL, 2, 3, {1e10, 1, kNaN, 1, -1e10, -1}, INT32, {-2147483648.0, -2147483648.0, 2147483647}},
            {"ints wrap", INT32, 2, 2, {2147483647, 1, -2147483648.0, -1}, INT32, {-2147483648.0, 2147483647}},
            {"codes widen", CHAR, 2, 2, {65535, 65535, 1, 2}, INT32, {131070, 3}},
            {"codes wrap", CHAR, 2, 2, {65535, 2, 40000, 40000}, CHAR, {1, 14464}},
            {"ints cut to 16 bits", INT32, 2, 2, {-1, 70000, 65536, 65536}, CHAR, {4463, 0}},
            {"doubles cut to 16 bits", REAL, 2, 2, {-1.5, 65537.9, 3.9, 3.9}, LOGICAL, {0, 6}},
            {"truth values counted", LOGICAL, 2, 3, {1, 0, 1, 1, 0, 0}, REAL, {1, 2, 0}},
        };
        for (const Case &c : cases) {
            kaArray s = record(c.src_type, c.m, c.n, c.xs);
            kaArray d = KRT_MATRIX(c.dest_type, LOCAL);
            krtSum(&d, &s);
            expect_result(&d, 1, c.n, c.expected, c.what);
            EXPECT_EQ(d.flags & KA_LOGICAL, 0u) << c.what;
        }
    });
}

TEST_F(Sums, InPlaceKeepsTheStorage) {
    in_call([] {
        // Two rows: the first results are written over columns 0 and 1 only
        // after those are read, across the groups of columns and the rest.
        std::vector<double> xs, sums;
        for (int j = 0; j < 9; ++j) {
            xs.push_back(j + 1);
            xs.push_back(100 * (j + 1));
            sums.push_back(101 * (j + 1));
        }
        for (int type : {REAL, INT32, CHAR}) {
            kaArray r = record(type, 2, 9, xs);
            void *block = kaGetPr(&r);
            const int alloc = r.alloc;
            krtSum(&r, &r);
            expect_result(&r, 1, 9, sums, std::string("in place, ") + krtTYnames[type - LOGICAL]);
            EXPECT_EQ(kaGetPr(&r), block);
            EXPECT_EQ(r.alloc, alloc);
        }

        // A logical vector summed in place: the count, no longer logical.
        kaArray t = record(LOGICAL, 1, 3, {1, 1, 1});
        ASSERT_NE(t.flags & KA_LOGICAL, 0u);
        void *block = kaGetPr(&t);
        krtSum(&t, &t);
        expect_result(&t, 1, 1, {3}, "logical vector in place");
        EXPECT_EQ(kaGetPr(&t), block);
        EXPECT_EQ(t.flags & KA_LOGICAL, 0u);
    });
}

TEST_F(Sums, ImaginaryPartsOfResultsAreCleared) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 2, 2, {1, 2, 3, 4});
        fill_imag(&z, {5, 6, 7, 8});

        // A destination whose storage is kept: stale imaginary parts go.
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&d, 1, 2, {0, 0});
        fill_imag(&d, {9, 9});
        krtSum(&d, &z);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{3, 7}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));

        kaArray v = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&v, 1, 1, {0});
        fill_imag(&v, {9});
        kaArray row = record(REAL, 1, 2, {1, 2});
        krtSum(&v, &row);
        EXPECT_EQ(elements<double>(&v), (std::vector<double>{3}));
        EXPECT_EQ(imag_elements(&v), (std::vector<double>{0}));

        // In place: the row of sums of the real parts, with zero imaginary parts.
        krtSum(&z, &z);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{3, 7}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));
    });
}

TEST_F(Sums, RealProductsInLinearOrder) {
    in_call([] {
        // In order 1e308 x 10 overflows before the 0.1 could bring it back.
        kaArray big = record(REAL, 1, 3, {1e308, 10, 0.1});
        EXPECT_EQ(krtRealVectorProduct(&big), kInf);
        kaArray n = record(INT32, 3, 1, {-3, 5, 7});  // 16 bytes of storage
        EXPECT_EQ(krtRealVectorProduct(&n), -105.0);
        kaArray c = record(CHAR, 1, 2, {65535, 2});
        EXPECT_EQ(krtRealVectorProduct(&c), 131070.0) << "codes are unsigned";
        kaArray l = record(LOGICAL, 1, 3, {1, 1, 0});
        EXPECT_EQ(krtRealVectorProduct(&l), 0.0);
        kaArray e = record(REAL, 0, 3, {});
        EXPECT_EQ(krtRealVectorProduct(&e), 1.0);

        // Without an imaginary part the complex form gives the real product.
        double re = 0, im = 7;
        krtVectorProduct(&re, &im, &n);
        EXPECT_EQ(re, -105.0);
        EXPECT_EQ(bits(im), bits(0.0));
        krtVectorProduct(&re, &im, &e);
        EXPECT_EQ(re, 1.0);
        EXPECT_EQ(bits(im), bits(0.0));
    });
}

TEST_F(Sums, ComplexProducts) {
    in_call([] {
        // (1+2i)(3+4i) = -5+10i: the imaginary part uses the old real part
        // (with the new one it would be -14).
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 1, 2, {1, 3});
        fill_imag(&z, {2, 4});
        double re = 0, im = 0;
        krtVectorProduct(&re, &im, &z);
        EXPECT_EQ(re, -5.0);
        EXPECT_EQ(im, 10.0);

        // No scaling: (1e200+1e200i)^2 gives inf - inf and inf + inf.
        kaArray big = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&big, 2, 1, {1e200, 1e200});
        fill_imag(&big, {1e200, 1e200});
        krtVectorProduct(&re, &im, &big);
        EXPECT_TRUE(std::isnan(re));
        EXPECT_EQ(im, kInf);

        // i * i * i through a host complex array: the last step gives
        // -1 x 0 - 0 x 1 = -0 - 0, a negative zero.
        kaArray *h = khost::make_complex(1, 3, {0, 0, 0}, {1, 1, 1});
        krtVectorProduct(&re, &im, h);
        EXPECT_EQ(bits(re), bits(-0.0));
        EXPECT_EQ(im, -1.0);
    });
}

TEST_F(Sums, ProductsRefuseElementsTheyCannotRead) {
    in_call([] {
        // A host int32 array has no element size in the table.
        kaArray *h = khost::make_int32(1, 2, {3, 4});
        kaArray *empty = khost::make_int32(0, 0, {});
        const std::string text = "Runtime Error: Illegal type for prod" + kHint;
        EXPECT_RAISES(krtRealVectorProduct(h), text);
        EXPECT_RAISES(krtRealVectorProduct(empty), text);
        double re = 0, im = 0;
        EXPECT_RAISES(krtVectorProduct(&re, &im, h), text);
        // Sums never refuse.
        EXPECT_EQ(bits(krtRealVectorSum(empty)), bits(0.0));
    });
}

}  // namespace
