// Ranges in loops: krtRangeInit and krtRangeInit2 against the rows that
// krtColon and krtColon2 build, count for count and bit for bit.
#include <cmath>
#include <limits>

#include "support.h"

namespace {

using krt_test::bits;
using krt_test::elements;
using krt_test::in_call;
using krt_test::kInf;
using krt_test::kNaN;
using krt_test::LibraryTest;

class Ranges : public LibraryTest {};

struct Range {
    // Start, step and end. The step is ignored when two is set, and the tables below then write it
    // as 0.
    double a, d, b;
    bool two;  // a:b (krtColon2, krtRangeInit2); a:d:b otherwise
};

// Seventeen significant digits tell any two distinct doubles apart, so 5 and the next double above
// it get different names in a failure message.
std::string name(const Range &r) {
    char buf[160];
    if (r.two)
        std::snprintf(buf, sizeof buf, "%.17g:%.17g", r.a, r.b);
    else
        std::snprintf(buf, sizeof buf, "%.17g:%.17g:%.17g", r.a, r.d, r.b);
    return buf;
}

// The loop's elements against the built row's.
void expect_same_elements(const Range &r) {
    // The row is built in full and the loop computes each element on request from its index. Both
    // take the same operands, so any disagreement between the two routes is a failure.
    in_call([&] {
        kaArray row = KRT_MATRIX(REAL, LOCAL);
        if (r.two)
            krtColon2(&row, r.a, r.b);
        else
            krtColon(&row, r.a, r.d, r.b);
        const std::vector<double> built = elements<double>(&row);
        krtRange loop;
        if (r.two)
            krtRangeInit2(&loop, r.a, r.b);
        else
            krtRangeInit(&loop, r.a, r.d, r.b);
        // The counts are compared first, and a mismatch leaves the lambda, because the loop below
        // indexes the built row by the range's count.
        ASSERT_EQ(krtRangeCount(&loop), static_cast<int>(built.size())) << name(r);
        // Bits are compared so that a -0.0 start and the NaN elements count too; NaN would never
        // equal itself under ==.
        for (int k = 0; k < krtRangeCount(&loop); ++k)
            ASSERT_EQ(bits(krtRangeAt(&loop, k)), bits(built[static_cast<size_t>(k)]))
                << name(r) << ", element " << k << ": " << krtRangeAt(&loop, k) << " for " << built[k];
    });
}

const double kMax = std::numeric_limits<double>::max();

TEST_F(Ranges, ALoopRunsThroughTheElementsOfTheBuiltRow) {
    // The next double above 5, an end that misses a whole number of steps by rounding alone.
    const double hair = std::nextafter(5.0, 6.0);
    // No expected values are listed: the built row is the reference, so a new case needs only its
    // operands. Errors are not caught here, so ranges that raise belong in the next test.
    const Range ranges[] = {
        // Fractional steps whose end is a whole number of steps up to rounding.
        {0, 0.1, 1, false},
        {0, 0.1, 0.3, false},
        {0, 0.1, 0.30000000000000004, false},
        {0, 1.0 / 3, 1, false},
        {-1, 0.2, 1, false},
        {1, 0.2, 2, false},
        {0.1, 0.1, 0.5, false},
        {0, 0.7, 7, false},
        // Negative steps.
        {10, -2.5, 0, false},
        {1, -0.1, 0, false},
        {0, -0.3, -1, false},
        {5, -1, 1, false},
        {-0.5, -0.25, -2, false},
        // Unit steps, whole and fractional starts, ends beside whole numbers.
        {1, 0, 5.5, true},
        {1, 0, 5, true},
        {1.5, 0, 4, true},
        {-2, 0, 0, true},
        {1, 0, hair, true},
        {1, 1, hair, false},
        {5, 0, 5, true},
        {5, 0, hair, true},
        {0.5, 0, 0.5, true},
        {1, 1, 5.5, false},
        {-3.5, 0, 2, true},
        {0, 0, 0.9999999999999999, true},
        // Signed zeros.
        {-0.0, 0, 2, true},
        {-0.0, 1, 2, false},
        {0, -1, -0.0, false},
        {-0.0, -1, -3, false},
        {0.25, 0, -0.0, true},
        // Empty ranges.
        {1, 0, 5, false},
        {5, 1, 1, false},
        {1, -1, 5, false},
        {5, 0, 1, true},
        {2.5, 0, 1, true},
        // Non-finite operands: one NaN.
        {1, 1, kInf, false},
        {kNaN, 1, 3, false},
        {0, kInf, 1, false},
        {0, kNaN, 1, false},
        {-kInf, 1, 0, false},
        {kNaN, 0, 3, true},
        {1, 0, kInf, true},
        {1.5, 0, kInf, true},
        {-kInf, 0, 0, true},
        {0, 0, -kInf, true},
        // Large whole numbers: the int path near its limits, and beyond it.
        {2147483000, 0, 2147483747, true},
        {-2147483648.0, 0, -2147483640, true},
        {2147483646, 0, 2147483650.5, true},
        {1e15, 0, 1e15 + 10, true},
        {9007199254740990.0, 1, 9007199254741000.0, false},
        {9007199254740990.0, 0, 9007199254741000.0, true},
        {-1e16, 3, -1e16 + 40, false},
        // Ends near the largest double: the middle is added in halves.
        {kMax / 2, kMax / 8, kMax, false},
        {-kMax, kMax / 8, -kMax / 2, false},
        {kMax / 2, -kMax / 8, -kMax / 2, false},
        {0, kMax / 3, kMax, false},
        // Long ranges, built from both ends.
        {0, 1e-5, 1, false},
        {-50000.5, 0, 50000, true},
        {1, 1, 100001, false},
    };
    for (const Range &r : ranges) expect_same_elements(r);
}

TEST_F(Ranges, RangesTooLongForAnIntAreRefusedAsTheBuildersRefuseThem) {
    // Each of these but the last has more elements than an int can count, for instance 0:1e-10:1
    // with about 10^10. The last has only 8 steps, but kMax - (-kMax) overflows to infinity, and
    // it is refused all the same.
    const Range ranges[] = {
        {0, 1e-10, 1, false},
        {0, 0, 3e9, true},
        {0.5, 0, 3e9, true},
        {-2147483648.0, 1, 2147483647, false},
        {0, 1, 1e300, false},
        {0, 0, 1e300, true},
        {-kMax, kMax / 4, kMax, false},  // the span itself overflows
    };
    // The line number set here is the one that ends the expected message.
    krmSetLineNumber(6);
    for (const Range &r : ranges) {
        const std::string built = krt_test::error_of([&] {
            kaArray row = KRT_MATRIX(REAL, LOCAL);
            if (r.two)
                krtColon2(&row, r.a, r.b);
            else
                krtColon(&row, r.a, r.d, r.b);
        });
        // The builder's message is pinned to its text first. Comparing only the two messages would
        // also pass if neither call had raised.
        EXPECT_EQ(built, "Runtime Error: Out of memory, line 6") << name(r);
        krtRange loop;
        const std::string looped = krt_test::error_of([&] {
            if (r.two)
                krtRangeInit2(&loop, r.a, r.b);
            else
                krtRangeInit(&loop, r.a, r.d, r.b);
        });
        EXPECT_EQ(looped, built) << name(r);
    }
}

TEST_F(Ranges, CountsOfTheBoundaryCases) {
    krtRange r;
    // Ten steps make eleven elements. The middle one, index 5, is exactly 0.5.
    krtRangeInit(&r, 0, 0.1, 1);
    EXPECT_EQ(krtRangeCount(&r), 11);
    EXPECT_EQ(krtRangeAt(&r, 5), 0.5);
    EXPECT_EQ(krtRangeAt(&r, 10), 1.0);
    // Index 7 is 3 steps before the end. 1 - 3*0.1 is the double nearest 0.7, while 7*0.1 would
    // give 0.7000000000000001.
    EXPECT_EQ(krtRangeAt(&r, 7), 1.0 - 3 * 0.1) << "the upper half counts down from the end";
    // 0.3/0.1 comes out just under 3 in doubles, so cutting it down to a whole number would lose
    // the last element. The tolerance keeps it, and the last element is 0.3 itself, not 3*0.1.
    krtRangeInit(&r, 0, 0.1, 0.3);
    EXPECT_EQ(krtRangeCount(&r), 4);
    EXPECT_EQ(krtRangeAt(&r, 3), 0.3);
    // With an end between whole steps, the range stops at 5.0, the last whole step from the start.
    krtRangeInit2(&r, 1, 5.5);
    EXPECT_EQ(krtRangeCount(&r), 5);
    EXPECT_EQ(krtRangeAt(&r, 4), 5.0);
    krtRangeInit2(&r, 1, std::nextafter(5.0, 6.0));
    EXPECT_EQ(krtRangeAt(&r, 4), std::nextafter(5.0, 6.0)) << "the end within the tolerance is reached";
    // In the two-operand form only the last element takes the end's value; the one before it is
    // still counted from the start.
    EXPECT_EQ(krtRangeAt(&r, 3), 4.0);
    krtRangeInit(&r, 1, 1, std::nextafter(5.0, 6.0));
    // The same range with an explicit step of 1 differs at index 3, which lies in the upper half
    // and is therefore the end minus one step, slightly above 4.
    EXPECT_EQ(krtRangeAt(&r, 3), std::nextafter(5.0, 6.0) - 1) << "a:1:b counts down from the end it reached";
    krtRangeInit(&r, 5, 1, 1);
    EXPECT_EQ(krtRangeCount(&r), 0);
    // An infinite end is not an error: the range has one element, the library's own NaN, bit for
    // bit.
    krtRangeInit(&r, 1, 1, kInf);
    EXPECT_EQ(krtRangeCount(&r), 1);
    EXPECT_EQ(bits(krtRangeAt(&r, 0)), bits(kaGetNaN()));
}

}  // namespace
