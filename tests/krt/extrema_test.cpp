// Maximum and minimum.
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

// Checks the reductions krtMax and krtMin, along with the real and int vector forms that return
// their result directly. The usual path is to build a source with record or a khost maker, reduce
// it inside in_call into a destination of a chosen type, and let expect_result compare shape and
// element bits. A nonempty source with one row or one column reduces to a single element, while a
// matrix gives a row with one result per column. Maxima and minima are checked on the same data,
// so a change to one direction shows against the other.
class Extrema : public LibraryTest {};

using Fn = void (*)(kaArray *, kaArray *);


// Checks the shape and the bits of every real element.
void expect_result(const kaArray *r, int m, int n, const std::vector<double> &expected, const std::string &what) {
    EXPECT_EQ(kaGetM(r), m) << what;
    EXPECT_EQ(kaGetN(r), n) << what;
    const std::vector<double> got = values(r);
    // The sizes must agree before the loop, which indexes expected by the length of got. ASSERT
    // leaves only this helper, so the calling test goes on with its next case.
    ASSERT_EQ(got.size(), expected.size()) << what;
    // Comparing bits tells -0 from +0 and lets a NaN match itself, neither of which == on doubles
    // would do.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(bits(got[i]), bits(expected[i])) << what << ", element " << i << " is " << got[i];
}

// Record types are numbered from LOGICAL upwards and index krtTYnames from 0; anything below
// LOGICAL is a host class number and is printed as such.
std::string name_of(int type) { return type >= LOGICAL ? krtTYnames[type - LOGICAL] : "host " + std::to_string(type); }

TEST_F(Extrema, NaNsCountOnlyInTheFirstPosition) {
    in_call([] {
        // The running value starts as the first element; a comparison with a
        // NaN is false.  Of equal elements the first stays (-0 and +0).
        struct Case { std::vector<double> xs; double max, min; } cases[] = {
            {{kNaN, 1, 2}, kNaN, kNaN},
            {{1, kNaN, 2}, 2, 1},
            {{1, 2, kNaN}, 2, 1},
            {{kNaN}, kNaN, kNaN},
            {{-0.0, 0.0}, -0.0, -0.0},
            {{0.0, -0.0}, 0.0, 0.0},
            {{-kInf, 3, kInf, -5}, kInf, -kInf},
        };
        // For {1, NaN, 2} the running maximum starts at 1, the NaN fails its comparison and is
        // passed over, and 2 then replaces 1. With the NaN in front, nothing compares greater or
        // less than it, so it is the result of both directions.
        for (const Case &c : cases) {
            const std::string what = "vector of " + std::to_string(c.xs.size()) + " starting " + std::to_string(c.xs[0]);
            kaArray r = record(REAL, 1, static_cast<int>(c.xs.size()), c.xs);
            EXPECT_EQ(bits(krtRealVectorMax(&r)), bits(c.max)) << what;
            EXPECT_EQ(bits(krtRealVectorMin(&r)), bits(c.min)) << what;
            // These two destinations serve twice: the matrix calls further down must reshape them
            // from 1x1 to 1x2.
            kaArray hi = KRT_MATRIX(REAL, LOCAL);
            kaArray lo = KRT_MATRIX(REAL, LOCAL);
            krtMax(&hi, &r);
            krtMin(&lo, &r);
            expect_result(&hi, 1, 1, {c.max}, "max of " + what);
            expect_result(&lo, 1, 1, {c.min}, "min of " + what);

            // The same values as a matrix column, followed by a plain column.
            std::vector<double> ys = c.xs;
            ys.push_back(0);
            // With the 0 already appended, this brings the second column to as many zeros as the
            // first has elements. A case of three values becomes a 3x2 matrix.
            ys.insert(ys.end(), c.xs.size() - 1, 0);
            // A single value would make a 1x2 record here, which is a row vector and reduces to
            // one element instead of one per column.
            if (c.xs.size() < 2) continue;
            kaArray m = record(REAL, static_cast<int>(c.xs.size()), 2, ys);
            krtMax(&hi, &m);
            krtMin(&lo, &m);
            expect_result(&hi, 1, 2, {c.max, 0}, "column max of " + what);
            expect_result(&lo, 1, 2, {c.min, 0}, "column min of " + what);
        }

        // The integer reductions convert first: a NaN is 2147483647.
        kaArray r = record(REAL, 1, 3, {1, kNaN, 2});
        // The elements become 1, 2147483647 and 2 before they are compared, so the NaN wins the
        // maximum although it is not first. krtRealVectorMax would pass over it and give 2.
        EXPECT_EQ(krtIntVectorMax(&r), 2147483647);
        EXPECT_EQ(krtIntVectorMin(&r), 1);
        // A NaN maximum stored into an int is 2147483647 as well.
        kaArray f = record(REAL, 1, 2, {kNaN, 1});
        kaArray n = KRT_MATRIX(INT32, LOCAL);
        // Here the comparison runs on doubles: the NaN stands first, stays the maximum, and is
        // converted only when it is stored.
        krtMax(&n, &f);
        expect_result(&n, 1, 1, {2147483647}, "NaN into INT32");
    });
}

TEST_F(Extrema, ReductionsOfNoElements) {
    in_call([] {
        kaArray e = record(REAL, 0, 3, {});
        kaArray never = KRT_NEVER_SET(INT32, LOCAL);
        kaArray freed = KRT_MATRIX(REAL, TEMP);
        krtAllocateMatrix(&freed, 2, 3);
        krtFreeMatrix(&freed);
        // The loop below relies on a record that had storage and lost it, so the test stops here
        // if the release did not leave alloc at -1.
        ASSERT_EQ(freed.alloc, -1);
        for (kaArray *r : {&e, &never, &freed}) {
            // With nothing to compare, a reduction gives the value that any element could replace:
            // minus infinity for a maximum, plus infinity for a minimum, and the ends of the int
            // range for the int forms.
            EXPECT_EQ(krtRealVectorMax(r), -kInf);
            EXPECT_EQ(krtRealVectorMin(r), kInf);
            // Written as a difference because 2147483648 does not fit an int, so its negation is
            // not an int constant either.
            EXPECT_EQ(krtIntVectorMax(r), -2147483647 - 1);
            EXPECT_EQ(krtIntVectorMin(r), 2147483647);
        }
        // Records without a value read as empty and stay without a value.
        EXPECT_EQ(never.alloc, -1);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // The record was allocated as 2x3 before its release, yet the result is 0x0 and not the
        // 1x3 that a live matrix would give.
        krtMax(&d, &freed);
        expect_result(&d, 0, 0, {}, "max of a released record");
        EXPECT_EQ(freed.alloc, -1);
    });
}

TEST_F(Extrema, EmptySourcesGiveEmptyShapesOfAnyType) {
    in_call([] {
        // The result shape depends on which count is zero. A 0x4 source keeps its shape, 3x0 gives
        // one row without columns, and 1x0 is treated as a vector and collapses to 0x0.
        struct Case { int m, n; int rm, rn; } shapes[] = {{0, 4, 0, 4}, {3, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
        for (const auto &s : shapes) {
            for (Fn f : {krtMax, krtMin}) {
                // Types that would otherwise be refused are not looked at.
                kaArray cell = record(CELL, s.m, s.n, {});
                kaArray d = KRT_MATRIX(INT32, LOCAL);
                // An empty CELL source passes without an error, so the empty check has to come
                // before the type check. The same type with elements is refused in
                // SourcesOutsideTheGroupsAreRefused.
                f(&d, &cell);
                const std::string what = std::to_string(s.m) + "x" + std::to_string(s.n);
                expect_result(&d, s.rm, s.rn, {}, what);
                EXPECT_EQ(kaGetPr(&d), nullptr) << what;
                kaArray *h = khost::make_int32(s.m, s.n, {});
                kaArray hd = KRT_MATRIX(REAL, LOCAL);
                f(&hd, h);
                expect_result(&hd, s.rm, s.rn, {}, what + " host int32");
                kaArray r = record(REAL, s.m, s.n, {});
                // Source and destination are one record, so the result shape must be worked out
                // before the counts are overwritten.
                f(&r, &r);
                expect_result(&r, s.rm, s.rn, {}, what + " in place");
            }
        }
    });
}

TEST_F(Extrema, SourcesAreReadByTheirElementSize) {
    in_call([] {
        // Three 4-byte elements: 12 bytes of storage rounded to 16, which
        // reading 8-byte elements would overrun (AddressSanitizer sees it).
        kaArray n = record(INT32, 1, 3, {-7, 2147483647, 5});
        EXPECT_EQ(n.alloc, 16);
        EXPECT_EQ(khost::block_size(kaGetPr(&n)), 16u);
        // The IX_BOOL row holds full 32-bit integers, not just 0 and 1. In the CHAR row a signed
        // reading would turn 65535 into -1 and make that the minimum.
        struct Case { kaArray r; double max, min; } cases[] = {
            {n, 2147483647, -7},
            {record(IX_BOOL, 3, 1, {-2147483648.0, 0, -1}), 0, -2147483648.0},
            {record(CHAR, 1, 3, {300, 65535, 1}), 65535, 1},  // codes are unsigned
            {record(LOGICAL, 1, 3, {0, 1, 0}), 1, 0},
        };
        for (Case &c : cases) {
            const std::string what = name_of(c.r.type);
            EXPECT_EQ(krtRealVectorMax(&c.r), c.max) << what;
            EXPECT_EQ(krtRealVectorMin(&c.r), c.min) << what;
            // The expected values of these cases all lie within the int range, which keeps the
            // cast well defined.
            EXPECT_EQ(krtIntVectorMax(&c.r), static_cast<int>(c.max)) << what;
            EXPECT_EQ(krtIntVectorMin(&c.r), static_cast<int>(c.min)) << what;
            kaArray hi = KRT_MATRIX(REAL, LOCAL);
            kaArray lo = KRT_MATRIX(REAL, LOCAL);
            krtMax(&hi, &c.r);
            krtMin(&lo, &c.r);
            expect_result(&hi, 1, 1, {c.max}, "max of " + what);
            expect_result(&lo, 1, 1, {c.min}, "min of " + what);
        }
        // Doubles into the int reductions: truncated with saturation.
        kaArray r = record(REAL, 1, 4, {2.9, -3.9, 3e9, -0.5});
        // The elements convert to 2, -3, 2147483647 and 0. Truncation goes towards zero, so -3.9
        // counts as -3.
        EXPECT_EQ(krtIntVectorMax(&r), 2147483647);
        EXPECT_EQ(krtIntVectorMin(&r), -3);
        kaArray low = record(REAL, 1, 2, {1, -3e9});
        EXPECT_EQ(krtIntVectorMin(&low), -2147483647 - 1);
    });
}

TEST_F(Extrema, VectorResultsByGroupAndDestination) {
    in_call([] {
        // Elements are compared at their source type and narrowed only when stored. The maximum of
        // {-5, 3, -9} into CHAR is 3; narrowing first would make -5 into 65531 and let it win. A
        // stored value keeps its low 16 bits: -9 becomes 65527 and 70000 becomes 4464, even for
        // LOGICAL, which is not reduced to 0 or 1.
        struct Case { int src_type; int m, n; std::vector<double> xs; int dest_type; double max, min; } cases[] = {
            {CHAR, 2, 1, {65535, 1}, CHAR, 65535, 1},
            {CHAR, 2, 1, {65535, 1}, INT32, 65535, 1},
            {CHAR, 1, 2, {65535, 1}, REAL, 65535, 1},
            {INT32, 1, 3, {-5, 3, -9}, CHAR, 3, 65527},
            {INT32, 1, 2, {70000, 65536}, LOGICAL, 4464, 0},
            {REAL, 3, 1, {1.9, -1.9, 0.5}, INT32, 1, -1},
            {REAL, 1, 2, {-1.5, 65537.9}, CHAR, 1, 65535},
            {REAL, 1, 2, {3e9, -3e9}, INT32, 2147483647, -2147483648.0},
            {LOGICAL, 1, 3, {0, 1, 0}, REAL, 1, 0},
        };
        for (const Case &c : cases) {
            const std::string what = name_of(c.src_type) + " into " + name_of(c.dest_type);
            kaArray s = record(c.src_type, c.m, c.n, c.xs);
            kaArray hi = KRT_MATRIX(c.dest_type, LOCAL);
            kaArray lo = KRT_MATRIX(c.dest_type, LOCAL);
            krtMax(&hi, &s);
            krtMin(&lo, &s);
            expect_result(&hi, 1, 1, {c.max}, "max of " + what);
            expect_result(&lo, 1, 1, {c.min}, "min of " + what);
        }

        // Host arrays: class Array is compared as doubles, class Char as
        // unsigned codes.
        kaArray *a = khost::make_real(1, 3, {2, -8, 5});
        kaArray *t = khost::make_char("kaz");
        kaArray hi = KRT_MATRIX(REAL, LOCAL);
        kaArray lo = KRT_MATRIX(CHAR, LOCAL);
        krtMax(&hi, a);
        // The minimum -8 is found among doubles and then cut to 16 bits, 65536 - 8 = 65528.
        krtMin(&lo, a);
        expect_result(&hi, 1, 1, {5}, "max of a host array");
        expect_result(&lo, 1, 1, {65528}, "min of a host array");
        krtMax(&hi, t);
        krtMin(&lo, t);
        expect_result(&hi, 1, 1, {'z'}, "max of a host string");
        expect_result(&lo, 1, 1, {'a'}, "min of a host string");
    });
}

TEST_F(Extrema, ColumnResultsByGroupAndDestination) {
    in_call([] {
        // Values are listed column by column. In the CHAR case made from doubles, the second
        // column {65537.9, 3} has its maximum stored as 1 and its minimum as 3, because the order
        // is decided before the cut to 16 bits. The truncated case likewise picks 1.9 and -1.9
        // first and stores 1 and -1.
        struct Case { const char *what; int src_type; int m, n; std::vector<double> xs; int dest_type; std::vector<double> max, min; } cases[] = {
            {"int columns", INT32, 2, 3, {4, -6, -1, -2, 7, 7}, INT32, {4, -1, 7}, {-6, -2, 7}},
            {"doubles truncated", REAL, 2, 2, {1.9, 0.5, -1.9, -2.5}, INT32, {1, -1}, {0, -2}},
            {"doubles cut to 16 bits", REAL, 2, 2, {-1.5, -2.5, 65537.9, 3}, CHAR, {65535, 1}, {65534, 3}},
            {"codes unsigned into ints", CHAR, 2, 2, {65535, 2, 1, 3}, INT32, {65535, 3}, {2, 1}},
            {"codes into doubles", LOGICAL, 2, 2, {0, 1, 0, 0}, REAL, {1, 0}, {0, 0}},
            {"ints cut to 16 bits", INT32, 2, 2, {70000, 1, -1, -2}, CHAR, {4464, 65535}, {1, 65534}},
            {"ints into doubles", IX_TEXT, 3, 2, {-2147483648.0, 0, 9, -1, -3, -2}, REAL, {9, -1}, {-2147483648.0, -3}},
        };
        for (const Case &c : cases) {
            kaArray s = record(c.src_type, c.m, c.n, c.xs);
            kaArray hi = KRT_MATRIX(c.dest_type, LOCAL);
            kaArray lo = KRT_MATRIX(c.dest_type, LOCAL);
            krtMax(&hi, &s);
            krtMin(&lo, &s);
            expect_result(&hi, 1, c.n, c.max, std::string("max, ") + c.what);
            expect_result(&lo, 1, c.n, c.min, std::string("min, ") + c.what);
        }

        // A host class Array matrix gives its column minima as it gives its maxima.
        kaArray *a = khost::make_real(2, 3, {3, -4, 0.25, 0.5, -kInf, kInf});
        kaArray hi = KRT_MATRIX(REAL, LOCAL);
        kaArray lo = KRT_MATRIX(REAL, LOCAL);
        krtMax(&hi, a);
        krtMin(&lo, a);
        expect_result(&hi, 1, 3, {3, 0.5, kInf}, "max of a host array");
        expect_result(&lo, 1, 3, {-4, 0.25, -kInf}, "min of a host array");
    });
}

TEST_F(Extrema, InPlaceKeepsTheStorage) {
    in_call([] {
        // Two rows: results are written over the first columns only after
        // those are read, across the groups of columns and the rest.
        std::vector<double> xs, hi, lo;
        // Column j holds 10j + 1 and 90 - 10j. The larger one is in the second row up to j = 4 (41
        // and 50) and in the first from j = 5 (51 and 40), so both rows supply results. The maxima
        // all differ, as do the minima, so a result taken from the wrong column shows up.
        for (int j = 0; j < 9; ++j) {
            xs.push_back(10 * j + 1);
            xs.push_back(90 - 10 * j);
            hi.push_back(std::max(10 * j + 1, 90 - 10 * j));
            lo.push_back(std::min(10 * j + 1, 90 - 10 * j));
        }
        // The three types have elements of 8, 4 and 2 bytes, and the values fit each of them
        // exactly.
        for (int type : {REAL, INT32, CHAR}) {
            for (auto [f, expected] : {std::pair<Fn, std::vector<double>>{krtMax, hi}, {krtMin, lo}}) {
                // The reduction destroys its source, so each function needs a fresh record.
                kaArray r = record(type, 2, 9, xs);
                void *block = kaGetPr(&r);
                f(&r, &r);
                expect_result(&r, 1, 9, expected, "in place, " + name_of(type));
                // An unchanged pointer shows that shrinking from 2x9 to 1x9 did not move the data
                // to another block.
                EXPECT_EQ(kaGetPr(&r), block);
            }
        }
        // A vector in place: one element, same storage.
        kaArray v = record(INT32, 1, 3, {-5, 8, 2});
        void *block = kaGetPr(&v);
        krtMax(&v, &v);
        expect_result(&v, 1, 1, {8}, "vector in place");
        EXPECT_EQ(kaGetPr(&v), block);
        // The capacity still covers the three original elements, 12 bytes rounded to 16, though
        // only 4 bytes are in use.
        EXPECT_EQ(v.alloc, 16);
    });
}

TEST_F(Extrema, ImaginaryPartsAndFlagsOfResults) {
    in_call([] {
        // A complex column: only the real parts compare; the destination's
        // imaginary part becomes 0, over a stale value too.
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        // The elements are 1+5i and 2+0i. By magnitude the first would be the larger, so a maximum
        // of 2 proves that the imaginary parts take no part.
        fill<double>(&z, 2, 1, {1, 2});
        fill_imag(&z, {5, 0});
        for (auto [f, expected] : {std::pair<Fn, double>{krtMax, 2.0}, {krtMin, 1.0}}) {
            kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
            // The destination already has the result's 1x1 shape and holds 9 as its imaginary
            // part, so a call that merely left that part alone would be noticed.
            fill<double>(&d, 1, 1, {0});
            fill_imag(&d, {9});
            f(&d, &z);
            EXPECT_EQ(elements<double>(&d), (std::vector<double>{expected}));
            EXPECT_EQ(imag_elements(&d), (std::vector<double>{0}));
        }
        // The vector path clears it for every group ...
        kaArray n = record(INT32, 1, 2, {3, 4});
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&d, 1, 1, {0});
        fill_imag(&d, {9});
        krtMax(&d, &n);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{4}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0}));

        // ... the matrix path only for the double group.
        kaArray zm = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&zm, 2, 2, {1, 2, 4, 3});
        fill_imag(&zm, {7, 7, 7, 7});
        kaArray dm = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&dm, 1, 2, {0, 0});
        fill_imag(&dm, {9, 9});
        krtMax(&dm, &zm);
        EXPECT_EQ(elements<double>(&dm), (std::vector<double>{2, 4}));
        EXPECT_EQ(imag_elements(&dm), (std::vector<double>{0, 0}));
        kaArray nm = record(INT32, 2, 2, {1, 2, 4, 3});
        // The previous call set these to 0; writing 9 again makes an untouched part
        // distinguishable from a cleared one.
        fill_imag(&dm, {9, 9});
        krtMin(&dm, &nm);
        EXPECT_EQ(elements<double>(&dm), (std::vector<double>{1, 3}));
        EXPECT_EQ(imag_elements(&dm), (std::vector<double>{9, 9}));

        // The logical flag follows the destination's type.
        kaArray t = record(LOGICAL, 2, 2, {1, 0, 0, 0});
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtMax(&l, &t);
        krtMax(&r, &t);
        EXPECT_NE(l.flags & KA_LOGICAL, 0u);
        EXPECT_EQ(r.flags & KA_LOGICAL, 0u);
        // The flag has to survive a call in which the destination is also the source.
        krtMin(&t, &t);
        EXPECT_NE(t.flags & KA_LOGICAL, 0u) << "in place, the flag stays";
    });
}

TEST_F(Extrema, SourcesOutsideTheGroupsAreRefused) {
    in_call([] {
        struct Case { Fn f; const char *text; } sides[] = {
            {krtMax, "Runtime Error: Invalid type for krtMax"},
            {krtMin, "Runtime Error: Invalid type for krtMin"},
        };
        for (const Case &side : sides) {
            const std::string text = side.text + kHint;
            // 1x2 takes the vector path and 2x2 the matrix path, so the refusal is checked in
            // both.
            for (auto [m, n] : {std::pair{1, 2}, std::pair{2, 2}}) {
                // Host int32 arrays are refused although INT32 records are accepted. The elements
                // matter: an empty one would pass, as tested above.
                kaArray *h = khost::make_int32(m, n, std::vector<int32_t>(static_cast<size_t>(m * n), 1));
                kaArray *sparse = khost::make_sparse(m, n);
                kaArray cell = record(CELL, m, n, {});
                kaArray sp = record(SPARSE, m, n, {});
                for (kaArray *s : {h, sparse, &cell, &sp}) {
                    kaArray d = KRT_MATRIX(REAL, LOCAL);
                    EXPECT_RAISES(side.f(&d, s), text) << name_of(s->type) << " " << m << "x" << n;
                }
            }
        }
    });
}

}  // namespace
