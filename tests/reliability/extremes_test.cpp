// Values at the ends of the double range: a colon range whose ends lie near
// the largest double once gave an infinite middle element (the sum of its
// ends overflowed) and reported success.
#include <cfloat>
#include <cmath>

#include "support.h"

namespace {

using krt_test::elements;
using krt_test::in_call;
using krt_test::LibraryTest;

class Extremes : public LibraryTest {};

TEST_F(Extremes, RangesNearTheLargestDoubleHaveFiniteElements) {
    struct Case { double a, d, b; int count; } cases[] = {
        {1e308, 2.5e307, 1.5e308, 3},
        {1e308, 1e307, 1.4e308, 5},
        {-1.5e308, 2.5e307, -1e308, 3},
        {1.5e308, -2.5e307, 1e308, 3},
        {-1e308, -1e307, -1.4e308, 5},
        {DBL_MAX / 2, DBL_MAX / 4, DBL_MAX, 3},
        {-DBL_MAX, DBL_MAX / 4, -DBL_MAX / 2, 3},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray r = KRT_MATRIX(REAL, LOCAL);
            krtColon(&r, c.a, c.d, c.b);
            const std::vector<double> e = elements<double>(&r);
            ASSERT_EQ(static_cast<int>(e.size()), c.count) << c.a << ":" << c.d << ":" << c.b;
            EXPECT_EQ(e.front(), c.a);
            EXPECT_EQ(e.back(), c.b);
            for (std::size_t k = 0; k < e.size(); ++k) {
                EXPECT_TRUE(std::isfinite(e[k])) << c.a << ":" << c.d << ":" << c.b << " element " << k;
                if (k > 0) {
                    EXPECT_EQ(c.d > 0, e[k] > e[k - 1]) << "element " << k << " out of order";
                }
            }
            // The middle of an even number of steps: the sum of the halves.
            EXPECT_EQ(e[e.size() / 2], c.a * 0.5 + c.b * 0.5);
        }
    });
}

}  // namespace
