// Colon ranges: building, counting and the largest element.
#include <cmath>
#include <limits>

#include "support.h"

namespace {

using krt_test::kNaN;
using krt_test::kInf;

using krt_test::bits;
using krt_test::elements;
using krt_test::fill;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// Checks the ranges built by krtColon, krtColon2, krtIntColon and the record forms, then the count
// and largest-element helpers that work from the same three numbers. Cases that expect values
// mostly go through range_of, which builds a REAL row inside in_call and hands back a plain
// vector. Cases about INT32 or CHAR storage, empty results or operand records open in_call
// themselves, because they need the record and not just its values.
class Colon : public LibraryTest {};


// Takes a plain function pointer, so the lambdas passed in must not capture anything. The elements
// are copied out while the record still exists, since r ends with the inner lambda.
std::vector<double> range_of(kaArray *(*build)(kaArray *)) {
    std::vector<double> out;
    in_call([&] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        build(&r);
        EXPECT_EQ(kaGetM(&r), 1);
        out = elements<double>(&r);
    });
    return out;
}

TEST_F(Colon, UnitSteps) {
    EXPECT_EQ(range_of([](kaArray *r) { return krtColon2(r, 1, 5); }), (std::vector<double>{1, 2, 3, 4, 5}));
    // The end need not lie on a step: 5.5 is 4.5 steps from 1, so four whole steps are taken and
    // the last element is 5, not 5.5.
    EXPECT_EQ(range_of([](kaArray *r) { return krtColon2(r, 1, 5.5); }), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(range_of([](kaArray *r) { return krtColon2(r, 1.5, 4); }), (std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(range_of([](kaArray *r) { return krtColon2(r, -2, 0); }), (std::vector<double>{-2, -1, 0}));
    // 9.7 / 3 is a little over 3, which gives three whole steps and four elements ending at 10.
    EXPECT_EQ(range_of([](kaArray *r) { return krtIntColon(r, 1, 3, 10.7); }), (std::vector<double>{1, 4, 7, 10}));
    EXPECT_EQ(range_of([](kaArray *r) { return krtIntColon(r, 10, -3, 1); }), (std::vector<double>{10, 7, 4, 1}));
    in_call([] {
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtColon2(&i, 1, 5);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, 2, 3, 4, 5}));
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        // The range runs past the 16-bit limit on purpose: 65536 and 65537 are stored as 0 and 1.
        krtIntColon(&c, 65534, 1, 65537);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{65534, 65535, 0, 1})) << "the low 16 bits";
    });
}

TEST_F(Colon, EndPointsWithinTheToleranceAreReachedExactly) {
    // An end a hair above a whole number of steps: the last element is the
    // end itself; one a little further is not reached.
    const double hair = std::nextafter(5.0, 6.0);
    // The end is computed again inside the lambda, because using hair there would need a capture
    // and range_of takes a function pointer.
    const std::vector<double> snapped = range_of([](kaArray *r) { return krtColon2(r, 1, std::nextafter(5.0, 6.0)); });
    EXPECT_EQ(snapped, (std::vector<double>{1, 2, 3, 4, hair}));
    EXPECT_EQ(range_of([](kaArray *r) { return krtColon2(r, 1, 5.1); }), (std::vector<double>{1, 2, 3, 4, 5}));
    // A negative step mirrors it: an end a hair below the last element.
    const std::vector<double> down = range_of([](kaArray *r) { return krtIntColon(r, 5, -1, 0.9999999999999999); });
    EXPECT_EQ(down, (std::vector<double>{5, 4, 3, 2, 0.9999999999999999}));
    // Only the last element moves, never one a whole step from the end.
    EXPECT_EQ(range_of([](kaArray *r) { return krtIntColon(r, 5, -1, 1.5); }), (std::vector<double>{5, 4, 3, 2}));
    // 0.5 is 4.5 steps below 5, so the range stops at 1 with four whole steps; an end half a step
    // away is not snapped to.
    EXPECT_EQ(range_of([](kaArray *r) { return krtIntColon(r, 5, -1, 0.5); }), (std::vector<double>{5, 4, 3, 2, 1}));
}

TEST_F(Colon, GeneralRangesFillFromBothEnds) {
    const std::vector<double> tenth = range_of([](kaArray *r) { return krtColon(r, 0, 0.1, 1); });
    ASSERT_EQ(tenth.size(), 11u);
    EXPECT_EQ(tenth[5], 0.5);
    EXPECT_EQ(tenth[10], 1.0);
    // Ten steps put index 5 in the middle. Index 6 is counted back from the end, 10 - 6 = 4 steps,
    // while index 3 below is counted forward from the start. Bits are compared because 6 * 0.1
    // differs from 1.0 - 4 * 0.1 in the last place.
    EXPECT_EQ(bits(tenth[6]), bits(1.0 - 4 * 0.1));
    EXPECT_EQ(bits(tenth[3]), bits(0 + 3 * 0.1));

    const std::vector<double> third = range_of([](kaArray *r) { return krtColon(r, 0, 0.1, 0.3); });
    ASSERT_EQ(third.size(), 4u);
    EXPECT_EQ(bits(third[1]), bits(0.1));
    // With three steps the second half starts at index 2, so it is 0.3 - 0.1, which is slightly
    // less than 2 * 0.1.
    EXPECT_EQ(bits(third[2]), bits(0.3 - 0.1));
    EXPECT_EQ(bits(third[3]), bits(0.3));

    EXPECT_EQ(range_of([](kaArray *r) { return krtColon(r, 10, -2.5, 0); }), (std::vector<double>{10, 7.5, 5, 2.5, 0}));
    // The middle of an even number of steps is the mean of the two ends.
    const std::vector<double> even = range_of([](kaArray *r) { return krtColon(r, 0.1, 0.7, 2.9); });
    ASSERT_EQ(even.size(), 5u);
    EXPECT_EQ(bits(even[2]), bits((0.1 + 2.9) * 0.5));
}

TEST_F(Colon, EmptyAndNaNRanges) {
    // The unary plus turns each lambda into a function pointer; without it the list would mix
    // closure types and not compile. A zero step and a step away from the end both give a 1x0 row,
    // not an error.
    for (auto build : {+[](kaArray *r) { return krtColon(r, 1, 0, 5); }, +[](kaArray *r) { return krtColon(r, 5, 1, 1); },
                       +[](kaArray *r) { return krtColon(r, 1, -1, 5); }, +[](kaArray *r) { return krtColon2(r, 5, 1); },
                       +[](kaArray *r) { return krtIntColon(r, 1, 0, 5); }}) {
        in_call([&] {
            kaArray r = KRT_MATRIX(REAL, LOCAL);
            build(&r);
            EXPECT_EQ(kaGetM(&r), 1);
            EXPECT_EQ(kaGetN(&r), 0);
        });
    }
    // A NaN or infinite operand gives one NaN element. The last case steps up towards minus
    // infinity and still gives NaN, so this rule wins over the empty range for a wrong direction.
    for (auto build : {+[](kaArray *r) { return krtColon(r, 1, 1, kInf); }, +[](kaArray *r) { return krtColon2(r, kNaN, 3); },
                       +[](kaArray *r) { return krtColon(r, 1, kNaN, 3); }, +[](kaArray *r) { return krtIntColon(r, 1, 1, -kInf); }}) {
        const std::vector<double> v = range_of(build);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_TRUE(std::isnan(v[0]));
    }
    in_call([] {
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtIntColon(&i, 1, 1, kInf);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{INT32_MAX})) << "the NaN by the store rule";
    });
}

TEST_F(Colon, CountsThatDoNotFitAnIntAreOutOfMemory) {
    krmSetLineNumber(3);
    const char *oom = "Runtime Error: Out of memory, line 3";
    kaArray r = KRT_MATRIX(REAL, LOCAL);
    // 3e9 elements are more than an int can count. The one record r is shared by all the failing
    // calls, so the alloc check at the end covers each of them.
    EXPECT_RAISES(krtColon2(&r, 1, 3e9), oom);
    EXPECT_RAISES(krtIntColon(&r, 0, 1, 1e300), oom);
    EXPECT_RAISES(krtIntColon(&r, -2147483647 - 1, 1, 2147483647.0), oom);
    EXPECT_RAISES(krtColon(&r, 0, 1, 2147483647.0), oom) << "2^31 - 1 steps";
    EXPECT_RAISES(krtColon(&r, 0, 1e-300, 1), oom);
    // Here the count, 2^31 - 1, still fits an int; it is the size in bytes, eight times as much,
    // that does not.
    EXPECT_RAISES(krtColon(&r, 0, 1, 2147483646.0), oom) << "2^31 - 1 elements of 8 bytes";
    EXPECT_EQ(r.alloc, 0) << "nothing was obtained";
}

TEST_F(Colon, ValuesBeyondTheIntRangeDoNotOverflowTheStepping) {
    // The third element is already above INT32_MAX, so stepping in int arithmetic would overflow
    // although both the step and the count are small.
    EXPECT_EQ(range_of([](kaArray *r) { return krtColon2(r, 2147483646, 2147483650); }),
              (std::vector<double>{2147483646, 2147483647, 2147483648.0, 2147483649.0, 2147483650.0}));
    EXPECT_EQ(range_of([](kaArray *r) { return krtIntColon(r, -2147483647, -2, -2147483652.0); }),
              (std::vector<double>{-2147483647.0, -2147483649.0, -2147483651.0}));
    in_call([] {
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtColon2(&i, 2147483646, 2147483650);
        // Each element saturates by itself when stored; the count of five still comes from the
        // unsaturated end.
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{2147483646, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}));
    });
}

TEST_F(Colon, RangesFromRecords) {
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL);
        // The 99 must have no effect: the first element of an operand supplies its number.
        fill<double>(&a, 1, 2, {2, 99});
        fill<double>(&d, 1, 1, {0.5});
        fill<double>(&b, 1, 1, {3});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtMatrixColon(&r, &a, &d, &b);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{2, 2.5, 3}));
        krtMatrixColon2(&r, &a, &b);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{2, 3}));
        kaArray empty = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&empty, 1, 0);
        // An empty operand gives 0x0, unlike an empty range of numbers, which is 1x0.
        krtMatrixColon2(&r, &a, &empty);
        EXPECT_EQ(kaGetM(&r), 0);
        EXPECT_EQ(kaGetN(&r), 0);
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        krtMatrixColon(&r, &never, &d, &b);
        EXPECT_EQ(kaGetM(&r), 0);
        // The operand started out never set, and the call brought its alloc to 0. Concatenation
        // leaves such operands at -1.
        EXPECT_EQ(never.alloc, 0) << "operands are reset";
    });
}

TEST_F(Colon, Count) {
    // The last case shows that a count too large for an int saturates at INT32_MAX here, while
    // building such a range raises an error.
    struct Case { double a, d, b; int count; } cases[] = {
        {1, 1, 5, 5}, {0, 0.1, 1, 11}, {5, 1, 1, 0}, {1, 0, 5, 0}, {0, 0.1, 0.3, 4}, {10, -2.5, 0, 5},
        {-1, 0.1, -0.7, 4}, {1, 1, 1, 1}, {0, 1, 1e300, INT32_MAX},
    };
    for (const Case &c : cases) EXPECT_EQ(krmColonCount(c.a, c.d, c.b), c.count) << c.a << ":" << c.d << ":" << c.b;
    // What the widening buys: the plain quotient falls short.
    EXPECT_LT((0.3 - 0) / 0.1 + 1, 4.0);
}

TEST_F(Colon, LargestElement) {
    // The result is the largest element rounded to an int, and 0 for an empty range. 0.6:1:3 ends
    // at 2.6 and gives 3, 0:0.1:0.3 gives 0, and -0.5:1:0.6 ends at 0.5 and gives 1.
    struct Case { double a, d, b; int max; } cases[] = {
        {1, 2, 6, 5}, {5, -1, 1, 5}, {1, 1, 0, 0}, {1, 0, 5, 0}, {0, 0.1, 0.3, 0}, {0.6, 1, 3, 3},
        // Negative starts: the largest element as the range is built.
        {-5, 1, 2, 2}, {-3, -1, -5, -3}, {-5, 2, 0, -1}, {-2.6, -1, -5, -3}, {-0.5, 1, 0.6, 1}, {-3, 1, -5, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(krmColonMax(c.a, c.d, c.b), c.max) << c.a << ":" << c.d << ":" << c.b;
}

}  // namespace
