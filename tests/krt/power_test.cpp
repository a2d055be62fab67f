// Elementwise power and two-argument arctangent with scalar expansion.
#include <cmath>
#include <limits>
#include <string>

#include "internal/storage.h"
#include "support.h"

namespace {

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

// Checks krtRealPower and krtAtan2, which share one signature: destination first, then the two
// operands. The tests build operands with real() or fill, run the function inside in_call and
// compare the stored elements, first for values and conversions, then for shapes, imaginary parts
// and destinations that are also operands. Expected values mostly come from std::pow and
// std::atan2, with important results also written out by hand.
class Power : public LibraryTest {};

using Binary = void (*)(kaArray *, kaArray *, kaArray *);


// The values are given column by column, and there must be m * n of them, so none for an empty
// shape.
kaArray real(int m, int n, const std::vector<double> &v) {
    kaArray r = KRT_MATRIX(REAL, LOCAL);
    fill<double>(&r, m, n, v);
    return r;
}

// Expects r to be m x n holding exactly the doubles v, bit for bit.
void expect_bits(const kaArray *r, int m, int n, const std::vector<double> &v, const std::string &label) {
    EXPECT_EQ(kaGetM(r), m) << label;
    EXPECT_EQ(kaGetN(r), n) << label;
    const std::vector<double> got = elements<double>(r);
    // Stops this helper before the loop could index past a shorter result. It returns only from
    // the helper, so the calling test goes on.
    ASSERT_EQ(got.size(), v.size()) << label;
    // Comparing bit patterns tells -0.0 from 0.0 and lets a NaN match an identical NaN, neither of
    // which == would do.
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(bits(got[i]), bits(v[i])) << label << ", element " << i << ": " << got[i] << " for " << v[i];
}

// ---- Values ---------------------------------------------------------------------

TEST_F(Power, PowerIsTheStandardPowBitForBit) {
    // Bases and exponents pair up by position, and the checks further down use fixed positions:
    // element 2 is -8 with 1/3, element 9 is -2 with -1. New pairs belong at the end, or those
    // positions shift.
    const std::vector<double> xs = {2,    2,   -8,    -8,   0,    -0.0, -0.0, -0.0, 0,    -2,   -2,  kNaN, 1,
                                    kInf, -kInf, -kInf, 0.5, 10,   1e308, 1e-308, 3,   -1,   -1,  7,    -3};
    const std::vector<double> ys = {0.5,  -1,  1.0 / 3, 3,    -1,   -1,   3,    2,    0,    -1,   0.5, 0,    kNaN,
                                    -0.5, 3,   -2,    kInf, -400, 2,     2,      1.0 / 3, kInf, -kInf, 1,  2};
    ASSERT_EQ(xs.size(), ys.size());
    std::vector<double> expected;
    // Computed with the same standard function at run time, so the bitwise comparison does not
    // depend on one math library's rounding.
    for (size_t i = 0; i < xs.size(); ++i) expected.push_back(std::pow(xs[i], ys[i]));
    in_call([&] {
        const int n = static_cast<int>(xs.size());
        kaArray a = real(1, n, xs), b = real(1, n, ys), d = KRT_MATRIX(REAL, LOCAL);
        krtRealPower(&d, &a, &b);
        expect_bits(&d, 1, n, expected, "pow");
        // The IEEE results, spelled out for the cases that matter.
        const std::vector<double> got = elements<double>(&d);
        EXPECT_TRUE(std::isnan(got[2])) << "(-8) .^ (1/3) has no real value";
        EXPECT_EQ(got[3], -512.0);
        EXPECT_EQ(got[4], kInf) << "0 .^ -1";
        EXPECT_EQ(got[5], -kInf) << "(-0) .^ -1";
        EXPECT_EQ(bits(got[6]), bits(-0.0)) << "(-0) .^ 3";
        EXPECT_EQ(bits(got[7]), bits(0.0)) << "(-0) .^ 2";
        EXPECT_EQ(got[8], 1.0) << "0 .^ 0";
        EXPECT_EQ(got[9], -0.5) << "a real result, no imaginary residue";
        EXPECT_EQ(got[11], 1.0) << "NaN .^ 0";
        EXPECT_EQ(got[12], 1.0) << "1 .^ NaN";
    });
}

TEST_F(Power, Atan2IsTheStandardFunctionWithBothZerosGivingPlusZero) {
    // The first list is y and the second x, matching the argument order of atan2.
    const std::vector<double> ys = {1,  0,  -0.0, 0, -0.0, 0,    -0.0, -0.0, 1, -1, kInf, kNaN, 0,    5,    -kInf};
    const std::vector<double> xs = {-1, -1, -1,   0, 0,    -0.0, -0.0, 1,    0, 0,  kInf, 0,    kNaN, -kInf, 2};
    ASSERT_EQ(xs.size(), ys.size());
    std::vector<double> expected;
    for (size_t i = 0; i < xs.size(); ++i) expected.push_back(std::atan2(ys[i], xs[i]));
    // Elements 3 to 6 are the four sign combinations of two zeros. The standard function gives 0,
    // -0, pi and -pi for them, but the library gives plus zero each time.
    expected[3] = expected[4] = expected[5] = expected[6] = 0.0;
    in_call([&] {
        const int n = static_cast<int>(xs.size());
        kaArray y = real(1, n, ys), x = real(1, n, xs), d = KRT_MATRIX(REAL, LOCAL);
        krtAtan2(&d, &y, &x);
        expect_bits(&d, 1, n, expected, "atan2");
        const std::vector<double> got = elements<double>(&d);
        // Compared with a tolerance, because 3 * pi / 4 is rounded in its own steps and may differ
        // in the last bit.
        EXPECT_DOUBLE_EQ(got[0], 3 * krmPi() / 4);
        EXPECT_EQ(got[1], krmPi());
        EXPECT_EQ(got[2], -krmPi()) << "-0 against a negative x";
        EXPECT_EQ(bits(got[7]), bits(-0.0)) << "-0 against a positive x keeps its sign";
        EXPECT_TRUE(std::isnan(got[11]));
        EXPECT_TRUE(std::isnan(got[12]));
    });
}

TEST_F(Power, ResultsAreStoredByTheDestinationsStoreRule) {
    in_call([] {
        kaArray a = real(1, 6, {-8, 2, 2, -2, -2, 3.5});
        kaArray b = real(1, 6, {1.0 / 3, 0.5, 40, 31, 33, 1});
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtRealPower(&i, &a, &b);
        // In order: NaN becomes the largest int, 1.41 truncates to 1, 2^40 saturates at the top,
        // (-2)^31 is exactly the smallest int, (-2)^33 saturates at the bottom and 3.5 truncates
        // to 3. The smallest int is written as a subtraction because 2147483648 does not fit an
        // int literal.
        EXPECT_EQ(elements<int32_t>(&i),
                  (std::vector<int32_t>{2147483647, 1, 2147483647, -2147483647 - 1, -2147483647 - 1, 3}));

        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        // The last pair, 10^0.5 = 3.16, shows truncation; the other three show what happens
        // outside the 16-bit range.
        kaArray a2 = real(1, 4, {2, -8, -1, 10});
        kaArray b2 = real(1, 4, {16, 1.0 / 3, 1, 0.5});
        krtRealPower(&c, &a2, &b2);
        // 65536 keeps its low 16 bits; NaN saturates to 2147483647; -1 is 65535.
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{0, 65535, 65535, 3}));
        EXPECT_TRUE(c.flags & KA_STRING) << "a CHAR result is marked as its type says";

        kaArray t = KRT_MATRIX(INT32, LOCAL);
        kaArray y = real(1, 2, {0, 1}), x = real(1, 2, {-1, 0});
        krtAtan2(&t, &y, &x);
        EXPECT_EQ(elements<int32_t>(&t), (std::vector<int32_t>{3, 1})) << "pi and pi/2 truncated";
    });
}

TEST_F(Power, OperandsAreReadByTheirElementSize) {
    in_call([] {
        kaArray c = KRT_MATRIX(CHAR, LOCAL), i = KRT_MATRIX(INT32, LOCAL), l = KRT_MATRIX(LOGICAL, LOCAL);
        // 65535 has all 16 bits set and would be -1 if read as signed. Its exponent is 1, so the
        // result shows directly how the base was read.
        fill<uint16_t>(&c, 1, 3, {65535, 2, 3});
        fill<int32_t>(&i, 1, 3, {1, -1, -2});
        fill<uint16_t>(&l, 1, 3, {1, 0, 1});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtRealPower(&d, &c, &i);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{65535, 0.5, std::pow(3.0, -2.0)})) << "65535, never -1";
        // The logical exponents 1, 0, 1 turn 1, -1, -2 into 1, 1, -2.
        krtRealPower(&d, &i, &l);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 1, -2}));
        krtAtan2(&d, &i, &c);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{std::atan2(1.0, 65535.0), std::atan2(-1.0, 2.0),
                                                            std::atan2(-2.0, 3.0)}));
    });
}

// ---- Shapes -----------------------------------------------------------------------

TEST_F(Power, AOneByOneOperandIsExpandedAgainstTheOther) {
    // Each row gives the shape and values of both operands and of the expected result. Values are
    // listed by column, so [1 2; 3 4] appears as 1, 3, 2, 4 and its square as 1, 9, 4, 16.
    struct Case {
        const char *what;
        Binary f;
        int am, an;
        std::vector<double> a;
        int bm, bn;
        std::vector<double> b;
        int rm, rn;
        std::vector<double> r;
    };
    const Case cases[] = {
        {"2 .^ [1 2 3]", krtRealPower, 1, 1, {2}, 1, 3, {1, 2, 3}, 1, 3, {2, 4, 8}},
        {"[1 2; 3 4] .^ 2", krtRealPower, 2, 2, {1, 3, 2, 4}, 1, 1, {2}, 2, 2, {1, 9, 4, 16}},
        {"[1; 2] .^ [3; 2]", krtRealPower, 2, 1, {1, 2}, 2, 1, {3, 2}, 2, 1, {1, 4}},
        {"3 .^ 2", krtRealPower, 1, 1, {3}, 1, 1, {2}, 1, 1, {9}},
        {"atan2(1, [1 -1])", krtAtan2, 1, 1, {1}, 1, 2, {1, -1}, 1, 2, {std::atan2(1, 1), std::atan2(1, -1)}},
        {"atan2([0 -1]', 0)", krtAtan2, 2, 1, {0, -1}, 1, 1, {0}, 2, 1, {0, std::atan2(-1, 0)}},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray a = real(c.am, c.an, c.a), b = real(c.bm, c.bn, c.b), d = KRT_MATRIX(REAL, LOCAL);
            c.f(&d, &a, &b);
            expect_bits(&d, c.rm, c.rn, c.r, c.what);
        }
    });
}

TEST_F(Power, ShapesThatDisagreeRaiseBeforeAnythingIsAllocated) {
    struct Case {
        int am, an, bm, bn;
    };
    // No operand here is 1 x 1 or empty, since those follow other rules. Equal element counts are
    // not enough: 1 x 3 with 3 x 1 is still refused.
    const Case cases[] = {{1, 3, 3, 1}, {2, 2, 2, 3}, {2, 3, 3, 3}, {3, 1, 1, 2}};
    in_call([&] {
        for (const Case &c : cases) {
            const std::string label = std::to_string(c.am) + "x" + std::to_string(c.an) + " with " +
                                      std::to_string(c.bm) + "x" + std::to_string(c.bn);
            kaArray a = real(c.am, c.an, std::vector<double>(c.am * c.an, 2.0));
            kaArray b = real(c.bm, c.bn, std::vector<double>(c.bm * c.bn, 3.0));
            // Starts with alloc at -1, so finding -1 after both failures shows that the shapes
            // were compared before the destination got storage.
            kaArray d = KRT_NEVER_SET(REAL, LOCAL);
            EXPECT_RAISES(krtRealPower(&d, &a, &b), "Runtime Error: Dimensions of .^ do not agree" + kHint) << label;
            EXPECT_RAISES(krtAtan2(&d, &a, &b), "Runtime Error: Dimensions of ATAN2 do not agree" + kHint) << label;
            EXPECT_EQ(d.alloc, -1) << label << ": nothing allocated";
            // With an operand as destination, a late check could already have damaged its input,
            // so the values are compared afterwards.
            EXPECT_RAISES(krtRealPower(&a, &a, &b), "Runtime Error: Dimensions of .^ do not agree" + kHint) << label;
            EXPECT_EQ(elements<double>(&a), std::vector<double>(c.am * c.an, 2.0)) << label << ": nothing written";
        }
    });
}

TEST_F(Power, AnEmptyOperandGivesAnEmptyResult) {
    struct Case {
        int am, an, bm, bn;
    };
    // Emptiness is decided before shapes are compared: 0 x 5 with 3 x 1 would otherwise disagree.
    // The result is 0 x 0 whatever the empty operand's own shape, so 0 x 5 does not give 0 x 5.
    const Case cases[] = {{0, 5, 3, 1}, {2, 2, 1, 0}, {0, 0, 1, 1}, {1, 1, 0, 3}, {0, 5, 0, 2}};
    in_call([&] {
        for (const Case &c : cases) {
            const std::string label = std::to_string(c.am) + "x" + std::to_string(c.an) + " with " +
                                      std::to_string(c.bm) + "x" + std::to_string(c.bn);
            for (Binary f : {krtRealPower, krtAtan2}) {
                kaArray a = real(c.am, c.an, std::vector<double>(c.am * c.an, 2.0));
                kaArray b = real(c.bm, c.bn, std::vector<double>(c.bm * c.bn, 3.0));
                kaArray d = KRT_MATRIX(REAL, LOCAL);
                // Gives the destination two values first, so the null data pointer and zero alloc
                // below must come from the function under test.
                fill<double>(&d, 1, 2, {7, 7});
                f(&d, &a, &b);
                EXPECT_EQ(kaGetM(&d), 0) << label;
                EXPECT_EQ(kaGetN(&d), 0) << label;
                EXPECT_EQ(kaGetPr(&d), nullptr) << label;
                EXPECT_EQ(d.alloc, 0) << label;
                // An operand as destination empties too.
                f(&b, &a, &b);
                EXPECT_EQ(kaGetM(&b), 0) << label;
                EXPECT_EQ(kaGetN(&b), 0) << label;
            }
        }
        // Operands without a value are empty.
        kaArray u = KRT_NEVER_SET(REAL, LOCAL), b = real(2, 2, {1, 2, 3, 4}), d = KRT_MATRIX(REAL, LOCAL);
        krtRealPower(&d, &u, &b);
        EXPECT_EQ(kaGetM(&d), 0);
        // Using a record without a value as an operand changes the record itself: its alloc goes
        // from -1 to 0 and its scope becomes UNSET.
        EXPECT_EQ(u.alloc, 0);
        EXPECT_EQ(u.scope, UNSET);
    });
}

// ---- Imaginary parts -------------------------------------------------------------

TEST_F(Power, ImaginaryPartsAreNeitherReadNorLeftBehind) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        // The values are 3+4i and -1+i. Complex squaring would give -7+24i and -2i, so 9 and 1 can
        // come only from the real parts.
        fill<double>(&z, 1, 2, {3, -1});
        fill_imag(&z, {4, 1});
        kaArray two = real(1, 1, {2});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtRealPower(&d, &z, &two);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{9, 1})) << "real parts only";
        EXPECT_EQ(kaGetPi(&d), nullptr);

        // Storage reused: its old imaginary values are cleared.
        kaArray c = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&c, 1, 2, {5, 5});
        fill_imag(&c, {6, 6});
        // If this address is unchanged after the call, the storage was reused, and the zeros
        // checked below were written over the old 6s.
        const void *kept = kaGetPi(&c);
        krtAtan2(&c, &two, &d);
        EXPECT_EQ(kaGetPi(&c), kept);
        EXPECT_EQ(elements<double>(&c), (std::vector<double>{std::atan2(2.0, 9.0), std::atan2(2.0, 1.0)}));
        EXPECT_EQ(imag_elements(&c), (std::vector<double>{0, 0}));

        // New storage of a 1 x 1 destination that held a value.
        kaArray s = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&s, 1, 1, {1});
        fill_imag(&s, {8});
        // The destination grows from one element to two, 2^9 and 2^1, so its imaginary part must
        // be zero in the added element as well.
        krtRealPower(&s, &two, &d);
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{512, 2}));
        EXPECT_EQ(imag_elements(&s), (std::vector<double>{0, 0}));

        // In place.
        krtRealPower(&z, &z, &two);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{9, 1}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));
    });
}

// ---- In place --------------------------------------------------------------------

TEST_F(Power, AnOperandOfTheResultsShapeIsComputedInPlace) {
    in_call([] {
        kaArray a = real(1, 3, {1, 2, 3}), two = real(1, 1, {2});
        // Finding the same address after the call shows that the result was written into the
        // operand's own block.
        const void *storage = kaGetPr(&a);
        krtRealPower(&a, &a, &two);
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{1, 4, 9}));
        EXPECT_EQ(kaGetPr(&a), storage);

        kaArray b = real(2, 1, {3, -1});
        // Here the exponent is the destination and the 1 x 1 base is expanded, so the result takes
        // the exponent's 2 x 1 shape.
        krtRealPower(&b, &two, &b);
        EXPECT_EQ(elements<double>(&b), (std::vector<double>{8, 0.5}));
        EXPECT_EQ(kaGetM(&b), 2);

        kaArray x = real(1, 3, {1, 2, 3});
        // All three arguments are one record, so both operand values of an element must be read
        // before its result is stored.
        krtRealPower(&x, &x, &x);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{1, 4, 27}));

        kaArray y = real(1, 2, {1, -1}), w = real(1, 2, {-1, -1});
        krtAtan2(&w, &y, &w);
        EXPECT_EQ(elements<double>(&w), (std::vector<double>{std::atan2(1, -1), std::atan2(-1, -1)}));
    });
}

TEST_F(Power, AOneByOneOperandAsDestinationTakesTheWholeResult) {
    // Declared outside the first call so that the second one, at the end, can read it again.
    kaArray st = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        kaArray e = real(1, 3, {1, 2, 3});

        kaArray a = real(1, 1, {2});
        // Room for one element cannot hold three, so the result needs a new block. The old address
        // is kept to check that its block is released.
        void *old = kaGetPr(&a);
        krtRealPower(&a, &a, &e);
        EXPECT_EQ(kaGetM(&a), 1);
        EXPECT_EQ(kaGetN(&a), 3);
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{2, 4, 8}));
        EXPECT_EQ(a.scope, LOCAL);
        EXPECT_FALSE(khost::is_live_block(old)) << "the old block went back";
        EXPECT_EQ(elements<double>(&e), (std::vector<double>{1, 2, 3}));

        // The exponent as destination, against a matrix base.
        kaArray m = real(2, 2, {1, 2, 3, 4}), p = real(1, 1, {2});
        // The exponent must survive until the last element is computed. Storing the first result,
        // 1^2 = 1, over it too early would turn the next one into 2^1 = 2 instead of 4.
        krtRealPower(&p, &m, &p);
        EXPECT_EQ(kaGetM(&p), 2);
        EXPECT_EQ(elements<double>(&p), (std::vector<double>{1, 4, 9, 16}));
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{1, 2, 3, 4}));

        kaArray x = real(1, 1, {-1}), ys = real(1, 2, {1, 0});
        // The same hazard for x: once overwritten with 3 * pi / 4, the second element would be
        // atan2(0, 2.36) = 0 instead of pi.
        krtAtan2(&x, &ys, &x);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{std::atan2(1, -1), std::atan2(0, -1)}));

        // STATIC: the result stays in the STATIC chain.
        fill<double>(&st, 1, 1, {3});
        krtRealPower(&st, &st, &e);
        EXPECT_EQ(st.scope, STATIC);
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&st)));
        // A null next means that the chain holds a single block, the new one. This relies on no
        // other STATIC storage being in the chain at this point.
        EXPECT_EQ(krt::krmStaticAllocList->next, nullptr) << "the old block went back to the chain";

        // AUTO: the compiled code's one-element buffer is never written past.
        double buffer[3] = {2, -1, -2};
        kaArray au = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&au, buffer);
        // Only the first element of the buffer belongs to the record. The other two are guards:
        // writing the three results in place would replace them with 4 and 8.
        krtAllocateMatrix(&au, 1, 1);
        krtRealPower(&au, &au, &e);
        EXPECT_EQ(elements<double>(&au), (std::vector<double>{2, 4, 8}));
        // The record no longer refers to the buffer: its data is now in a live host block, and its
        // scope has changed from AUTO to match.
        EXPECT_EQ(au.scope, UNSET);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&au)));
        EXPECT_EQ(buffer[0], 2.0);
        EXPECT_EQ(buffer[1], -1.0);
        EXPECT_EQ(buffer[2], -2.0);

    });
    // Read in a separate call, to show that the STATIC result outlives the call that computed it.
    in_call([&] { EXPECT_EQ(elements<double>(&st), (std::vector<double>{3, 9, 27})); });
}

}  // namespace
