// Elementwise functions of one real argument.
#include <cmath>
#include <limits>

#include "support.h"

namespace {

using krt_test::bits;
using krt_test::elements;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::LibraryTest;

class Elementwise : public LibraryTest {};

// Builds a 1 x n record with library storage, so it is called inside in_call. The returned record
// carries the pointer to that block, not a second copy of the elements.
kaArray real_row(std::vector<double> v) {
    kaArray r = KRT_MATRIX(REAL, LOCAL);
    krtAllocateMatrix(&r, 1, static_cast<int>(v.size()));
    std::copy(v.begin(), v.end(), static_cast<double *>(kaGetPr(&r)));
    return r;
}

using Fn = void (*)(kaArray *, kaArray *);

TEST_F(Elementwise, EachFunctionIsTheStandardOneBitForBit) {
    // The standard functions are overloaded, so each is wrapped in a lambda that fixes the double
    // version; without a capture it converts to the plain function pointer in the table.
    struct Case { Fn f; double (*ref)(double); } cases[] = {
        {krtSin, [](double x) { return std::sin(x); }},   {krtCos, [](double x) { return std::cos(x); }},
        {krtTan, [](double x) { return std::tan(x); }},   {krtAsin, [](double x) { return std::asin(x); }},
        {krtAcos, [](double x) { return std::acos(x); }}, {krtAtan, [](double x) { return std::atan(x); }},
        {krtLog, [](double x) { return std::log(x); }},   {krtSqrt, [](double x) { return std::sqrt(x); }},
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The inputs go beyond the domains on purpose: the square root of -4, the logarithm of -0.75
    // and the arc sine of 2 are NaN, and the logarithm of 0 is minus infinity. The functions must
    // return these values and raise no error.
    const std::vector<double> xs = {0.0, -0.0, 0.5, -0.75, 1.0, 2.0, 1e-300, 1e10, -4.0, inf, -inf, std::nan("")};
    in_call([&] {
        for (const Case &c : cases) {
            kaArray src = real_row(xs);
            kaArray dst = KRT_MATRIX(REAL, LOCAL);
            c.f(&dst, &src);
            const std::vector<double> got = elements<double>(&dst);
            ASSERT_EQ(got.size(), xs.size());
            for (size_t i = 0; i < xs.size(); ++i) {
                const double want = c.ref(xs[i]);
                // A NaN can have many bit patterns, so only its kind is checked. Other results are
                // compared by bits, because == would accept 0.0 where the sine of -0.0 must give
                // -0.0.
                if (std::isnan(want))
                    EXPECT_TRUE(std::isnan(got[i])) << xs[i];
                else
                    EXPECT_EQ(bits(got[i]), bits(want)) << xs[i];
            }
        }
    });
}

// log(1000) / log(10) comes out one step below 3, at 2.9999999999999996, where std::log10 gives 3.
// The exact constants hold the quotient in place: a change to std::log10 would fail here.
TEST_F(Elementwise, Log10IsAQuotientOfNaturalLogarithms) {
    in_call([] {
        kaArray src = real_row({1000, 0.001, 10, 100, 10000, 0});
        kaArray dst = KRT_MATRIX(REAL, LOCAL);
        krtLog10(&dst, &src);
        EXPECT_EQ(krmLog10Const, std::log(10.0));
        const std::vector<double> got = elements<double>(&dst);
        EXPECT_EQ(got[0], 2.9999999999999996);
        EXPECT_EQ(got[1], -2.9999999999999996);
        EXPECT_EQ(got[2], 1.0);
        EXPECT_EQ(got[3], 2.0);
        EXPECT_EQ(got[4], 4.0);
        EXPECT_EQ(got[5], -std::numeric_limits<double>::infinity());
        // Storing into an integer cuts the fraction off, so the value just below 3 becomes 2.
        // Rounding to nearest would hide the difference.
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtLog10(&i, &src);
        EXPECT_EQ(elements<int32_t>(&i)[0], 2);
    });
}

TEST_F(Elementwise, ResultsAreStoredByTheDestinationsType) {
    in_call([] {
        kaArray src = real_row({10, -4, 2, 0});
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        // The root of 10 is 3.16 and is stored as 3; the root of -4 is NaN and becomes the largest
        // integer. The same record is used again below, where log(0) is minus infinity and becomes
        // the smallest.
        krtSqrt(&i, &src);
        EXPECT_EQ(elements<int32_t>(&i)[0], 3);
        EXPECT_EQ(elements<int32_t>(&i)[1], INT32_MAX) << "NaN";
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        // Element 2 holds the value 2, whose arc sine is NaN. Both 16-bit types store NaN as
        // 65535, their largest code.
        krtAsin(&l, &src);
        krtAsin(&c, &src);
        EXPECT_EQ(elements<uint16_t>(&l)[2], 65535);
        EXPECT_EQ(elements<uint16_t>(&c)[2], 65535);
        krtLog(&i, &src);
        EXPECT_EQ(elements<int32_t>(&i)[3], INT32_MIN) << "-Inf";
    });
}

// Elements of 2 bytes are read as unsigned and those of 4 bytes as signed. Read as signed, the
// code 65535 would be -1 and its root NaN; the integer -1 must stay -1 for the arc tangent.
TEST_F(Elementwise, SourcesAreReadByTheirElementSize) {
    in_call([] {
        kaArray codes = KRT_MATRIX(CHAR, LOCAL);
        krtAllocateMatrix(&codes, 1, 1);
        static_cast<uint16_t *>(kaGetPr(&codes))[0] = 65535;
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtSqrt(&d, &codes);
        EXPECT_EQ(elements<double>(&d)[0], std::sqrt(65535.0)) << "not -1";
        kaArray ints = KRT_MATRIX(INT32, LOCAL);
        krtAllocateMatrix(&ints, 1, 1);
        static_cast<int32_t *>(kaGetPr(&ints))[0] = -1;
        krtAtan(&d, &ints);
        EXPECT_EQ(elements<double>(&d)[0], std::atan(-1.0));
    });
}

TEST_F(Elementwise, InPlaceAndComplexRecords) {
    in_call([] {
        kaArray r = real_row({0.25, 4});
        void *block = kaGetPr(&r);
        krtSqrt(&r, &r);
        EXPECT_EQ(kaGetPr(&r), block) << "no reallocation";
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{0.5, 2}));

        // A COMPLEX source gives only its real parts.
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        // Element 0 is never written and is expected to be 0 in both parts, so the test relies on
        // zeroed storage. The result for 9 + 7i is 3, the root of the real part alone, not a
        // complex root.
        krtAllocateMatrix(&z, 1, 2);
        static_cast<double *>(kaGetPr(&z))[1] = 9;
        static_cast<double *>(kaGetPi(&z))[1] = 7;
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtSqrt(&d, &z);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{0, 3}));
        EXPECT_EQ(kaGetPi(&d), nullptr);

        // The imaginary part of a COMPLEX destination becomes zero, in place
        // and when its storage is reused.
        krtSqrt(&z, &z);
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));
        // A non-zero imaginary value is planted first; otherwise the zeros left by the previous
        // call would hide a missing reset. The source has the same 1 x 2 shape, so the storage can
        // be reused.
        static_cast<double *>(kaGetPi(&z))[0] = 5;
        kaArray src = real_row({4, 16});
        krtSqrt(&z, &src);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{2, 4}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));
    });
}

TEST_F(Elementwise, EmptySource) {
    in_call([] {
        kaArray src = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&src, 0, 3);
        // The destination starts with a block of two elements, so the test also shows that an
        // empty result drops the old storage: the shape becomes 0 x 3 and the real part null.
        kaArray d = real_row({1, 2});
        krtCos(&d, &src);
        EXPECT_EQ(kaGetM(&d), 0);
        EXPECT_EQ(kaGetN(&d), 3);
        EXPECT_EQ(kaGetPr(&d), nullptr);
    });
}

}  // namespace
