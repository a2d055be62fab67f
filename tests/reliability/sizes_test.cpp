// Hostile sizes: every size the library computes that can exceed the int
// arithmetic of a record (m x n, times the element size, rounded up to 8,
// grown to k elements, joined and repeated shapes, range lengths, the
// element counts of host arrays) ends in "Out of memory" at 2^31 - 1, 2^31
// and products just over, before the record changes and before an element
// is read or a block obtained.
//
// Records that claim more elements than they hold (their real part a few
// doubles of the test's own) stand for operands too large to make: the
// library must refuse them by their size alone, and AddressSanitizer (the
// sanitizer build) sees any element it reads.
#include <climits>
#include <cstring>
#include <vector>

#include "support.h"

namespace {

using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;
using krt_test::static_blocks;

const std::string kOutOfMemory = "Runtime Error: Out of memory" + kHint;

class HostileSizes : public LibraryTest {};

// Whether two records hold the same value: name, type, class, allocation
// size, counts and parts (the flags are not compared: an allocation marks a
// record by its type before it looks at the size).
bool same_words(const kaArray &a, const kaArray &b) {
    return std::memcmp(a.name, b.name, sizeof a.name) == 0 && a.type == b.type && a.scope == b.scope &&
           a.alloc == b.alloc && kaGetM(&a) == kaGetM(&b) && kaGetN(&a) == kaGetN(&b) && kaGetPr(&a) == kaGetPr(&b) &&
           kaGetPi(&a) == kaGetPi(&b);
}

// A few doubles that a claimed record points at: far fewer than it claims.
struct Few {
    double re[4] = {1, 2, 3, 4};
    double im[4] = {0, 0, 0, 0};
};

// A record of `type` that claims m x n elements over the few of `few`
// (allocation size 0: borrowed, as an imported argument borrows).
kaArray claimed(int type, int m, int n, Few &few) {
    kaArray r = KRT_MATRIX(type, LOCAL);
    kaSetM(&r, m);
    kaSetN(&r, n);
    kaSetPr(&r, few.re);
    if (type == COMPLEX) kaSetPi(&r, few.im);
    return r;
}

// The largest element counts that still fit, per element size, and the
// first that do not: count x size rounded up to 8 must not exceed INT_MAX.
//   8 bytes: 268435455 fits (2147483640 bytes), 268435456 does not (2^31)
//   4 bytes: 536870910 fits (2147483640), 536870911 does not: 2147483644
//            bytes fit an int, rounded up to 8 they are 2^31
//   2 bytes: 1073741820 fits (2147483640), 1073741821 does not (2147483642,
//            rounded up 2^31)
struct Limit {
    int type;
    int first_over;
};
const Limit kLimits[] = {
    {REAL, 268435456}, {COMPLEX, 268435456}, {INT32, 536870911}, {IX_INT, 536870911},
    {CELL, 536870911}, {LOGICAL, 1073741821}, {CHAR, 1073741821},
};

// ---- Allocation ---------------------------------------------------------------

TEST_F(HostileSizes, AllocationRefusesCountsAndBytesBeyondTheIntArithmetic) {
    struct Shape { int m, n; } shapes[] = {
        {65536, 32768},           // 2^31 elements
        {32768, 65536},
        {46341, 46341},           // 2147488281: the smallest square over
        {INT_MAX, 2},             // products far over
        {2, INT_MAX},
        {INT_MAX, INT_MAX},
        {INT_MIN, -1},            // a product of two negative counts, 2^31
    };
    for (int scope : {LOCAL, STATIC, TEMP, UNSET, GLOBAL, AUTO}) {
        for (const Limit &l : kLimits) {
            for (const Shape &s : shapes) {
                kaArray r = KRT_MATRIX(l.type, scope);
                const kaArray before = r;
                EXPECT_RAISES(krtAllocateMatrix(&r, s.m, s.n), kOutOfMemory) << s.m << "x" << s.n;
                EXPECT_TRUE(same_words(r, before)) << "the record changed, class " << scope;
            }
            // The element count fits; its bytes, rounded up to 8, do not.
            for (const Shape &s : {Shape{l.first_over, 1}, Shape{1, l.first_over}, Shape{INT_MAX, 1}}) {
                kaArray r = KRT_NEVER_SET(l.type, scope);
                EXPECT_RAISES(krtAllocateMatrix(&r, s.m, s.n), kOutOfMemory) << l.type << ": " << s.m << "x" << s.n;
            }
        }
    }
    EXPECT_EQ(static_blocks(), 0) << "a STATIC block was obtained";
}

TEST_F(HostileSizes, ARecordWithStorageKeepsItWhenTheNewSizeIsRefused) {
    in_call([] {
        for (int scope : {LOCAL, STATIC, UNSET}) {
            for (const Limit &l : kLimits) {
                kaArray r = KRT_MATRIX(l.type, scope);
                krtAllocateMatrix(&r, 2, 3);
                const int blocks = static_blocks();
                const kaArray before = r;
                EXPECT_RAISES(krtAllocateMatrix(&r, l.first_over, 1), kOutOfMemory);
                EXPECT_RAISES(krtAllocateMatrix(&r, 65536, 32768), kOutOfMemory);
                EXPECT_TRUE(same_words(r, before)) << "type " << l.type << ", class " << scope;
                EXPECT_EQ(static_blocks(), blocks);
            }
        }
    });
}

// ---- Growth and stores ----------------------------------------------------------

TEST_F(HostileSizes, GrowthToCountsBeyondTheIntArithmetic) {
    in_call([] {
        for (int scope : {LOCAL, STATIC}) {
            for (const Limit &l : kLimits) {
                struct Case { int m, n; int k; int i, j; } cases[] = {
                    {1, 3, l.first_over, 65536, 32768},
                    {3, 1, INT_MAX, 46341, 46341},
                    {0, 0, INT_MAX - 1, 2, 1073741824},
                    {1, 1, l.first_over, INT_MAX, INT_MAX},
                };
                for (const Case &c : cases) {
                    kaArray r = KRT_MATRIX(l.type, scope);
                    krtAllocateMatrix(&r, c.m, c.n);
                    const kaArray before = r;
                    const int blocks = static_blocks();
                    EXPECT_RAISES(krtGrowVector(&r, c.k), kOutOfMemory) << "k = " << c.k;
                    EXPECT_RAISES(krtGrowMatrix(&r, c.i, c.j), kOutOfMemory) << c.i << "x" << c.j;
                    // A matrix grown by one index past the rest: the other
                    // count is kept, so the product is over.
                    EXPECT_RAISES(krtGrowMatrix(&r, 1073741824, 2), kOutOfMemory);
                    EXPECT_TRUE(same_words(r, before)) << "type " << l.type << ", class " << scope;
                    EXPECT_EQ(static_blocks(), blocks);
                }
            }
        }
    });
}

TEST_F(HostileSizes, StoresBeyondTheEndGrowOrRefuse) {
    in_call([] {
        for (int scope : {LOCAL, STATIC}) {
            for (const Limit &l : kLimits) {
                if (l.type == CELL) continue;  // no numeric elements to store
                kaArray r = KRT_MATRIX(l.type, scope);
                krtAllocateMatrix(&r, 1, 2);
                const kaArray before = r;
                EXPECT_RAISES(krtSetRealVectorElement(&r, l.first_over, 1.0), kOutOfMemory);
                EXPECT_RAISES(krtSetIntVectorElement(&r, INT_MAX, 1), kOutOfMemory);
                EXPECT_RAISES(krtSetVectorElement(&r, l.first_over, 1.0, 2.0), kOutOfMemory);
                EXPECT_RAISES(krtSetRealMatrixElement(&r, 65536, 32768, 1.0), kOutOfMemory);
                EXPECT_RAISES(krtSetIntMatrixElement(&r, 1, INT_MAX, 1), kOutOfMemory);
                EXPECT_RAISES(krtSetMatrixElement(&r, 46341, 46341, 1.0, 2.0), kOutOfMemory);
                EXPECT_RAISES(krtSetMatrixElement(&r, l.first_over, 1, 1.0, 0.0), kOutOfMemory);
                EXPECT_TRUE(same_words(r, before)) << "type " << l.type << ", class " << scope;
            }
        }
    });
}

TEST_F(HostileSizes, AssignmentsToEveryElementOfARecordThatIsEmpty) {
    in_call([] {
        for (const Limit &l : kLimits) {
            kaArray r = KRT_MATRIX(l.type, LOCAL);
            EXPECT_RAISES(krtColonOnLhs(&r, l.first_over), kOutOfMemory);
            EXPECT_RAISES(krtColonOnLhs(&r, INT_MAX), kOutOfMemory);
            EXPECT_EQ(r.alloc, 0);
        }
    });
}

// ---- Joined and repeated shapes ---------------------------------------------------

TEST_F(HostileSizes, ConcatenationOfEmptyOperandsWhoseJoinedCountIsOver) {
    in_call([] {
        struct Case { int ma, na, mb, nb; bool rows; } cases[] = {
            {1 << 30, 0, 1 << 30, 0, true},     // [a; b]: 2^31 rows
            {INT_MAX, 0, 1, 0, true},           // INT_MAX + 1 rows
            {0, 1 << 30, 0, 1 << 30, false},    // [a, b]: 2^31 columns
            {0, INT_MAX, 0, INT_MAX, false},
        };
        for (const Case &c : cases) {
            kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL);
            krtAllocateMatrix(&a, c.ma, c.na);
            krtAllocateMatrix(&b, c.mb, c.nb);
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            if (c.rows)
                EXPECT_RAISES(krtCatenateRows(&d, &a, &b), kOutOfMemory);
            else
                EXPECT_RAISES(krtCatenateColumns(&d, &a, &b), kOutOfMemory);
            EXPECT_EQ(d.alloc, 0);
            EXPECT_EQ(kaGetM(&d), 0);
        }
    });
}

TEST_F(HostileSizes, ConcatenationRefusesAResultTooLargeBeforeCopyingAnElement) {
    in_call([] {
        for (const Limit &l : kLimits) {
            Few fa, fb;
            const int half = l.first_over / 2 + 1;  // two halves make the first count over
            struct Case { kaArray a, b; bool rows; } cases[] = {
                {claimed(l.type, 1, half, fa), claimed(l.type, 1, half, fb), false},
                {claimed(l.type, half, 1, fa), claimed(l.type, half, 1, fb), true},
                {claimed(l.type, 2, 65536, fa), claimed(l.type, 2, 65536 * 16383, fb), false},
                {claimed(l.type, 1, INT_MAX, fa), claimed(l.type, 1, 1, fb), false},
            };
            for (Case &c : cases) {
                for (int in_place = 0; in_place < 2; ++in_place) {
                    kaArray d = KRT_MATRIX(l.type, LOCAL);
                    kaArray *dest = in_place ? &c.a : &d;
                    const kaArray before = c.a;
                    if (c.rows)
                        EXPECT_RAISES(krtCatenateRows(dest, &c.a, &c.b), kOutOfMemory);
                    else
                        EXPECT_RAISES(krtCatenateColumns(dest, &c.a, &c.b), kOutOfMemory);
                    EXPECT_TRUE(same_words(c.a, before)) << "an operand changed";
                }
            }
        }
    });
}

TEST_F(HostileSizes, ConstantMatricesOfTwoSubscriptCounts) {
    in_call([] {
        // Two subscripts of 65536 ones: a 65536 x 65536 constant.
        kaArray s = KRT_MATRIX(REAL, LOCAL);
        krtOnesMN(&s, 1, 65536);
        kaArray t = KRT_MATRIX(REAL, LOCAL);
        krtOnesMN(&t, 32768, 1);
        for (const Limit &l : kLimits) {
            kaArray d = KRT_MATRIX(l.type, LOCAL);
            EXPECT_RAISES(krtCreateConstant2DMatrix(&d, 1.0, 0.0, &s, &s), kOutOfMemory);
            EXPECT_RAISES(krtCreateRealConstant2DMatrix(&d, 1.0, &s, &t), kOutOfMemory) << "2^31 elements";
            EXPECT_EQ(d.alloc, 0);
        }
    });
}

TEST_F(HostileSizes, ExpansionsToNamedRowsOrColumnsBeyondTheRange) {
    in_call([] {
        for (const Limit &l : kLimits) {
            kaArray r = KRT_MATRIX(l.type, LOCAL);
            krtAllocateMatrix(&r, 2, 2);
            const kaArray before = r;
            kaArray s = KRT_MATRIX(INT32, LOCAL);
            krtAllocateMatrix(&s, 1, 1);
            static_cast<int32_t *>(kaGetPr(&s))[0] = l.first_over / 2 + 1;  // times 2 columns: over
            EXPECT_RAISES(krtRowExpand(&r, &s, 1.0, 0.0), kOutOfMemory);
            EXPECT_RAISES(krtColExpand(&r, &s, 1.0, 0.0), kOutOfMemory);
            static_cast<int32_t *>(kaGetPr(&s))[0] = INT_MAX;
            EXPECT_RAISES(krtRowExpand(&r, &s, 1.0, 0.0), kOutOfMemory);
            EXPECT_TRUE(same_words(r, before));
        }
    });
}

// ---- Shape constructors -------------------------------------------------------------

TEST_F(HostileSizes, OnesAndZerosOfShapesJustOver) {
    in_call([] {
        for (const Limit &l : kLimits) {
            struct Shape { int m, n; } shapes[] = {
                {l.first_over, 1}, {1, l.first_over}, {65536, 32768}, {46341, 46341}, {INT_MAX, INT_MAX},
            };
            for (const Shape &s : shapes) {
                kaArray r = KRT_MATRIX(l.type, STATIC);
                EXPECT_RAISES(krtOnesMN(&r, s.m, s.n), kOutOfMemory) << s.m << "x" << s.n;
                EXPECT_RAISES(krtZerosMN(&r, s.m, s.n), kOutOfMemory) << s.m << "x" << s.n;
                EXPECT_EQ(r.alloc, 0);
            }
            // A size vector gives the same shapes.
            kaArray size = KRT_MATRIX(REAL, LOCAL);
            krtAllocateMatrix(&size, 1, 2);
            static_cast<double *>(kaGetPr(&size))[0] = 46341;
            static_cast<double *>(kaGetPr(&size))[1] = 46341;
            kaArray r = KRT_MATRIX(l.type, LOCAL);
            EXPECT_RAISES(krtOnes(&r, &size), kOutOfMemory);
            EXPECT_RAISES(krtZeros(&r, &size), kOutOfMemory);
        }
        EXPECT_EQ(static_blocks(), 0);
    });
}

TEST_F(HostileSizes, ReshapeComparesCountsThatWouldWrapAnInt) {
    in_call([] {
        kaArray src = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&src, 1, 2);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // 6 x 715827883 is 2^32 + 2: 2 in the arithmetic of an int.
        EXPECT_RAISES(krtReshape(&d, &src, 6, 715827883),
                      "Runtime Error: Can't reshape 1x2 array to size 6x715827883" + kHint);
        // 65536 x 65536 is 0 in an int.
        kaArray empty = KRT_MATRIX(REAL, LOCAL);
        EXPECT_RAISES(krtReshape(&d, &empty, 65536, 65536),
                      "Runtime Error: Can't reshape 0x0 array to size 65536x65536" + kHint);
        EXPECT_EQ(d.alloc, 0);
        Few few;
        kaArray big = claimed(REAL, 65536, 32768, few);
        EXPECT_RAISES(krtReshape(&d, &big, 32768, 65536), kOutOfMemory) << "the copy of 2^31 elements";
    });
}

// ---- Range lengths ------------------------------------------------------------------------

TEST_F(HostileSizes, RangesOfCountsAtTheEndOfTheIntRange) {
    in_call([] {
        for (int scope : {LOCAL, STATIC}) {
            for (const Limit &l : kLimits) {
                kaArray r = KRT_MATRIX(l.type, scope);
                const double over = l.first_over;
                // 2^31 - 1 steps: a count of 2^31, refused as a count.
                EXPECT_RAISES(krtColon2(&r, 1, 2147483648.0), kOutOfMemory);
                EXPECT_RAISES(krtColon2(&r, -1073741824, 1073741823), kOutOfMemory);
                EXPECT_RAISES(krtColon(&r, 0.5, 1, 2147483647.5), kOutOfMemory);
                EXPECT_RAISES(krtIntColon(&r, INT_MIN, 1, 2147483647.0), kOutOfMemory);
                EXPECT_RAISES(krtIntColon(&r, INT_MAX, -1, -2147483648.0), kOutOfMemory);
                // 2^31 - 1 elements: a count that fits, bytes that do not.
                EXPECT_RAISES(krtColon2(&r, 0, 2147483646), kOutOfMemory);
                EXPECT_RAISES(krtColon(&r, -0.5, 0.5, 1073741822.0), kOutOfMemory);
                // The first count over for the element size.
                EXPECT_RAISES(krtColon2(&r, 1, over), kOutOfMemory) << l.type;
                EXPECT_RAISES(krtIntColon(&r, 0, -1, -(over - 1)), kOutOfMemory) << l.type;
                EXPECT_RAISES(krtColon(&r, 0.25, 1, over - 0.75), kOutOfMemory) << l.type;
                EXPECT_RAISES(krtColon(&r, 0, 0.25, (over - 1) / 4), kOutOfMemory) << l.type;
                // Steps so small or an end so far that the count is far over.
                EXPECT_RAISES(krtColon(&r, 0, 1e-9, 3), kOutOfMemory);
                EXPECT_RAISES(krtColon(&r, -1e300, 1, 1e300), kOutOfMemory);
                EXPECT_RAISES(krtIntColon(&r, 0, 3, 1e19), kOutOfMemory);
                EXPECT_EQ(r.alloc, 0);
            }
        }
        EXPECT_EQ(static_blocks(), 0);
    });
}

TEST_F(HostileSizes, RangesFromRecordsOfCountsOver) {
    in_call([] {
        const auto scalar = [](double x) {
            kaArray r = KRT_MATRIX(REAL, LOCAL);
            krtCreateRealScalar(&r, x);
            return r;
        };
        kaArray a = scalar(1), d = scalar(0.5), b = scalar(1073741824.5);
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        EXPECT_RAISES(krtMatrixColon(&r, &a, &d, &b), kOutOfMemory);
        kaArray far = scalar(2147483648.0);
        EXPECT_RAISES(krtMatrixColon2(&r, &a, &far), kOutOfMemory);
        EXPECT_EQ(r.alloc, 0);
    });
}

// ---- String search ------------------------------------------------------------------------

TEST_F(HostileSizes, FindstrRefusesCandidatesBeyondTheDestinationBeforeSearching) {
    in_call([] {
        for (const Limit &l : kLimits) {
            Few text, pattern;
            // Texts of as many candidates as the first count over, and of
            // 2^31 - 1, searched for a one-character pattern.
            for (int length : {l.first_over, INT_MAX}) {
                kaArray s1 = claimed(CHAR, 1, length, text);
                kaArray s2 = claimed(CHAR, 1, 1, pattern);
                kaArray d = KRT_MATRIX(l.type, LOCAL);
                EXPECT_RAISES(krtFindstr(&d, &s1, &s2), kOutOfMemory) << l.type << ": " << length;
                EXPECT_RAISES(krtFindstr(&d, &s2, &s1), kOutOfMemory) << "the longer string second";
                EXPECT_EQ(d.alloc, 0);
                if (l.type == CHAR) {
                    const kaArray before = s1;
                    EXPECT_RAISES(krtFindstr(&s1, &s1, &s2), kOutOfMemory) << "in place";
                    EXPECT_TRUE(same_words(s1, before));
                }
            }
        }
    });
}

// ---- Import and export ------------------------------------------------------------------------

TEST_F(HostileSizes, ImportRefusesHostArraysWhoseCountDoesNotFitBeforeReadingThem) {
    struct Shape { int m, n; } shapes[] = {
        {65536, 32768}, {32768, 65536}, {46341, 46341}, {INT_MAX, 2}, {2, INT_MAX}, {INT_MAX, INT_MAX},
    };
    const int types[] = {LOGICAL, CHAR, INT32, REAL, COMPLEX};
    krmSetLineNumber(4);
    const std::string oom = "Runtime Error: Out of memory, line 4";
    for (const Shape &s : shapes) {
        // The host holds one element and claims m x n.
        kaArray *arrays[] = {
            khost::make_real(1, 1, {2.0}),
            khost::make_complex(1, 1, {2.0}, {1.0}),
            khost::make_char_codes(1, 1, {'x'}),
            khost::make_int32(1, 1, {7}),
            khost::make_real(0, 0, {}),
        };
        for (kaArray *h : arrays) {
            kaSetM(h, s.m);
            kaSetN(h, s.n);
            for (int type : types) {
                for (int scope : {LOCAL, STATIC, UNSET, GLOBAL}) {
                    for (bool never_set : {true, false}) {
                        kaArray r = KRT_MATRIX(type, scope);
                        if (never_set) r.alloc = -1;
                        EXPECT_RAISES(krtImport(&r, h, 0, 4), oom)
                            << s.m << "x" << s.n << " of class " << h->type << " into " << type << "/" << scope;
                        EXPECT_RAISES(krtImportCopy(&r, h, 0, 4), oom)
                            << s.m << "x" << s.n << " of class " << h->type << " into " << type << "/" << scope;
                        EXPECT_LE(r.alloc, 0) << "the record took something";
                        EXPECT_EQ(kaGetPr(&r), nullptr) << "the record took something";
                    }
                }
            }
            // A scalar import reads no element of an array that is not 1 x 1.
            EXPECT_RAISES(krtImportReal(nullptr, nullptr, h, 0, "x"),
                          h->type == KA_CLASS_INT32 ? "Runtime Error: bad korvan5 object where real expected, line 4"
                                                    : "Runtime Error: x was compiled as scalar, but is not 1x1, line 4");
            double im;
            EXPECT_RAISES(krtImportScalar(&im, nullptr, nullptr, h, 0, "x"),
                          "Runtime Error: x was compiled as scalar, but is not 1x1, line 4");
            kaSetM(h, h == arrays[4] ? 0 : 1);
            kaSetN(h, h == arrays[4] ? 0 : 1);
            kaDestroyArray(h);
        }
    }
    EXPECT_EQ(static_blocks(), 0);
}

TEST_F(HostileSizes, ATakenOverArrayWhoseCountDoesNotFitIsRefused) {
    in_call([] {
        for (int type : {REAL, INT32, CHAR}) {
            kaArray *h = khost::make_real(2, 1, {1.0, 2.0});
            kaSetM(h, 65536);
            kaSetN(h, 32768);
            kaArray r = KRT_NEVER_SET(type, LOCAL);
            EXPECT_RAISES(krtImport(&r, h, 1, 2), kOutOfMemory);
            EXPECT_EQ(kaGetPr(&r), nullptr);
            kaSetM(h, 2);
            kaSetN(h, 1);  // the host reclaims it with the call
        }
    });
}

TEST_F(HostileSizes, ExportRefusesCopiesBeyondTheIntArithmetic) {
    in_call([] {
        // Elements that must become doubles, or records that must be copied,
        // of counts whose doubles do not fit.
        struct Case { int type, scope, m, n; } cases[] = {
            {INT32, LOCAL, 1, 268435456},   // 2^31 bytes of doubles
            {LOGICAL, LOCAL, 268435456, 1},
            {CHAR, STATIC, 1, 1073741821},  // a STATIC record is copied: 2^31 bytes of codes
            {REAL, STATIC, 1, 268435456},
            {REAL, LOCAL, 65536, 32768},
        };
        for (const Case &c : cases) {
            Few few;
            kaArray r = claimed(c.type, c.m, c.n, few);
            r.scope = c.scope;
            kaArray *slot = nullptr;
            EXPECT_RAISES(krtReturnValue(&slot, &r), kOutOfMemory) << c.type << ": " << c.m << "x" << c.n;
            EXPECT_EQ(slot, nullptr);
        }
    });
}

}  // namespace
