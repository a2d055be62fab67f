// Operands that hold no value: a record never set, and one released after
// it had a shape (a TEMP record after krtFreeMatrix keeps its old counts,
// but its parts are gone).  The counts of such a record mean nothing: the
// built-ins read it as 0 x 0 and never reach for its elements.  The
// elementwise functions and the rounding built-ins once took the stale
// counts and read elements through the null part.
#include "support.h"

namespace {

using krt_test::in_call;
using krt_test::LibraryTest;

class OperandsWithoutAValue : public LibraryTest {};

using Builtin = void (*)(kaArray *, kaArray *);

struct Named {
    const char *name;
    Builtin f;
};

const Named kElementwise[] = {
    {"sin", krtSin}, {"cos", krtCos}, {"tan", krtTan}, {"asin", krtAsin}, {"acos", krtAcos},
    {"atan", krtAtan}, {"log", krtLog}, {"log10", krtLog10}, {"sqrt", krtSqrt},
};
const Named kRounding[] = {{"fix", krtFix}, {"round", krtRound}, {"floor", krtFloor}, {"ceil", krtCeil}};
const int kSourceTypes[] = {LOGICAL, CHAR, INT32, REAL, COMPLEX, IX_INT};

// A source without a value: never set, or released after it was 2 x 3.
kaArray source(int type, bool released) {
    kaArray r = KRT_NEVER_SET(type, TEMP);
    if (released) {
        r.alloc = 0;
        krtAllocateMatrix(&r, 2, 3);
        krtFreeMatrix(&r);
    }
    return r;
}

bool same_words(const kaArray &a, const kaArray &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(OperandsWithoutAValue, ElementwiseFunctionsGiveAnEmptyResult) {
    in_call([] {
        for (const Named &f : kElementwise) {
            for (int type : kSourceTypes) {
                for (bool released : {false, true}) {
                    kaArray src = source(type, released);
                    ASSERT_LT(src.alloc, 0);
                    const kaArray before = src;
                    for (int dest_type : {REAL, COMPLEX, INT32}) {
                        kaArray dest = KRT_MATRIX(dest_type, LOCAL);
                        krtCreateScalar(&dest, 4.0, 1.0);
                        f.f(&dest, &src);
                        EXPECT_EQ(kaGetM(&dest), 0) << f.name << " of type " << type << (released ? ", released" : "");
                        EXPECT_EQ(kaGetN(&dest), 0) << f.name << " of type " << type;
                        EXPECT_TRUE(same_words(src, before)) << f.name << ": the source changed";
                    }
                    // In place nothing changes.
                    f.f(&src, &src);
                    EXPECT_TRUE(same_words(src, before)) << f.name << " in place";
                }
            }
        }
    });
}

TEST_F(OperandsWithoutAValue, RoundingCopiesTheAbsentValue) {
    in_call([] {
        for (const Named &f : kRounding) {
            for (int type : kSourceTypes) {
                for (bool released : {false, true}) {
                    kaArray src = source(type, released);
                    const kaArray before = src;
                    // The destination holds no value afterwards, whatever the
                    // source's type, as a copy of the source would (its LOCAL
                    // storage is left for the host to reclaim).
                    for (int dest_type : {REAL, COMPLEX, INT32}) {
                        kaArray dest = KRT_MATRIX(dest_type, LOCAL);
                        krtCreateScalar(&dest, 4.5, 1.0);
                        f.f(&dest, &src);
                        EXPECT_LT(dest.alloc, 0) << f.name << " of type " << type << (released ? ", released" : "");
                        EXPECT_TRUE(same_words(src, before)) << f.name << ": the source changed";
                    }
                    // In place it stays without a value (round drops the
                    // string and logical marks, as it does for any copy).
                    f.f(&src, &src);
                    EXPECT_LT(src.alloc, 0) << f.name << " in place";
                    EXPECT_EQ(kaGetPr(&src), kaGetPr(&before)) << f.name << " in place";
                }
            }
        }
    });
}

}  // namespace
