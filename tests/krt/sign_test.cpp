// sign of a matrix, stored in the destination's type.
#include <cmath>
#include <limits>
#include <vector>

#include "support.h"

namespace {

using krt_test::kInf;

using krt_test::bits;
using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::LibraryTest;

// Tests krtSign, which takes the sign of each element's real part and stores it in the
// destination's own element type. The tests build records inside in_call, fill them through the
// support helpers, call krtSign and read shape, elements, flags and storage pointers back. Source
// and destination types vary independently, because the outcome for a NaN depends on the
// destination: a double record stores it, while 32-bit and 16-bit records raise. Aliased, empty
// and never-set operands show what happens to shape and storage.
class Sign : public LibraryTest {};

// The text depends on the destination's width: INT32 raises this one, LOGICAL and CHAR share the
// next.
const char *const kIntNaN = "Internal Compiler Runtime Error: sign(NaN) is illegal when the result must be an integer";
const char *const kShortNaN =
    "Internal Compiler Runtime Error: sign(NaN) is illegal when the result must be a short integer";

TEST_F(Sign, DoubleDestinations) {
    in_call([] {
        // A NaN with a sign and a payload gives the host's NaN.
        const double odd_nan = -std::nan("0x123");
        kaArray src = KRT_MATRIX(REAL, LOCAL);
        // 1e-320 lies below the smallest normal double but is still positive, so its sign is 1 and
        // not 0.
        fill<double>(&src, 1, 9, {-2.5, 0.0, 3, -0.0, kInf, -kInf, odd_nan, 1e-320, -1e-320});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtSign(&d, &src);
        EXPECT_EQ(kaGetM(&d), 1);
        EXPECT_EQ(kaGetN(&d), 9);
        const std::vector<double> want = {-1, 0, 1, 0, 1, -1, kaGetNaN(), 1, -1};
        const std::vector<double> got = elements<double>(&d);
        ASSERT_EQ(got.size(), want.size());
        // Bits are compared because values would hide two rules: the sign of -0.0 must be stored
        // as +0.0, which compares equal to -0.0, and a NaN never compares equal to itself.
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(bits(got[i]), bits(want[i])) << i;
        EXPECT_FALSE(d.flags & KA_LOGICAL);

        // In place, on the same storage.
        void *block = kaGetPr(&src);
        // Source and destination are one record here, so an element has to be read before its slot
        // is overwritten, and the block must not be replaced on the way.
        krtSign(&src, &src);
        EXPECT_EQ(kaGetPr(&src), block);
        const std::vector<double> again = elements<double>(&src);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(bits(again[i]), bits(want[i])) << i;
    });
}

TEST_F(Sign, SourcesAndDestinationsOfEveryKind) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 3, 1, {-7.5, 0, 7});
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 3, 1, {-7, 0, 7});
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        // 65535 is the 16-bit pattern of -1, but a CHAR source is read unsigned, so the expected
        // sign is 1.
        fill<uint16_t>(&c, 3, 1, {65535, 0, 65});
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        fill<uint16_t>(&l, 3, 1, {1, 0, 1});
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 3, 1, {-1, 0, 2});
        fill_imag(&z, {5, -5, 0});  // never read

        struct Case {
            kaArray *src;
            std::vector<double> sign;  // as doubles; -1 is 65535 in 16 bits
        } cases[] = {
            {&r, {-1, 0, 1}}, {&i, {-1, 0, 1}}, {&c, {1, 0, 1}}, {&l, {1, 0, 1}}, {&z, {-1, 0, 1}},
        };
        for (const Case &k : cases) {
            kaArray dr = KRT_MATRIX(REAL, LOCAL);
            krtSign(&dr, k.src);
            EXPECT_EQ(elements<double>(&dr), k.sign) << k.src->type;
            EXPECT_EQ(kaGetPi(&dr), nullptr);

            kaArray di = KRT_MATRIX(INT32, LOCAL);
            krtSign(&di, k.src);
            std::vector<int32_t> ints;
            for (double x : k.sign) ints.push_back(static_cast<int32_t>(x));
            EXPECT_EQ(elements<int32_t>(&di), ints) << k.src->type;

            std::vector<uint16_t> shorts;
            // Casting a negative double to an unsigned type is undefined, so -1 is mapped by hand
            // to 65535, its low 16 bits.
            for (double x : k.sign) shorts.push_back(x < 0 ? 65535 : static_cast<uint16_t>(x));
            for (int type : {LOGICAL, CHAR}) {
                kaArray ds = KRT_MATRIX(type, LOCAL);
                krtSign(&ds, k.src);
                EXPECT_EQ(elements<uint16_t>(&ds), shorts) << k.src->type << " into " << type;
                // The flags must follow the destination's type and not the source's: a CHAR source
                // stored into LOGICAL gives a logical record.
                EXPECT_EQ((ds.flags & KA_LOGICAL) != 0, type == LOGICAL);
                EXPECT_EQ((ds.flags & KA_STRING) != 0, type == CHAR);
            }
        }
        // The source's imaginary part is untouched.
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{5, -5, 0}));
    });
}

TEST_F(Sign, NaNHasNoIntegerSign) {
    in_call([] {
        kaArray src = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&src, 1, 4, {-3, 4, std::nan(""), 5});
        // Destinations of the right shape already, so that the elements
        // stored before the NaN can be seen after the error.
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 1, 4, {9, 9, 9, 9});
        EXPECT_RAISES(krtSign(&i, &src), kIntNaN);
        // Elements are stored in order and not rolled back: -3 and 4 have become -1 and 1 when the
        // third element raises, so the last two keep their 9.
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{-1, 1, 9, 9}));
        for (int type : {LOGICAL, CHAR}) {
            kaArray s = KRT_MATRIX(type, LOCAL);
            fill<uint16_t>(&s, 1, 4, {9, 9, 9, 9});
            EXPECT_RAISES(krtSign(&s, &src), kShortNaN) << type;
            EXPECT_EQ(elements<uint16_t>(&s), (std::vector<uint16_t>{65535, 1, 9, 9})) << type;
        }
        // A NaN first raises before anything is stored.
        kaArray first = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&first, 1, 2, {std::nan(""), 1});
        kaArray j = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&j, 1, 2, {9, 9});
        EXPECT_RAISES(krtSign(&j, &first), kIntNaN);
        EXPECT_EQ(elements<int32_t>(&j), (std::vector<int32_t>{9, 9}));
        // A double destination never fails.
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtSign(&d, &first);
        EXPECT_EQ(bits(elements<double>(&d)[0]), bits(kaGetNaN()));
        EXPECT_EQ(elements<double>(&d)[1], 1.0);
    });
}

TEST_F(Sign, ComplexDestinationsEndReal) {
    in_call([] {
        // In place: the signs of the real parts, the imaginary part cleared.
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 2, 1, {-4, 0.5});
        fill_imag(&z, {3, -3});
        // Only the real parts decide: -4+3i gives -1 and 0.5-3i gives 1.
        krtSign(&z, &z);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{-1, 1}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));

        // Reused storage that held an imaginary part is cleared too.
        kaArray w = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&w, 1, 2, {8, 8});
        fill_imag(&w, {8, 8});
        void *block = kaGetPi(&w);
        kaArray src = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&src, 2, 1, {-2, 0});
        // The shape turns from 1 x 2 to 2 x 1 with the count still 2, so both blocks can stay, and
        // a skipped clear would leave the old 8s visible.
        krtSign(&w, &src);
        EXPECT_EQ(kaGetPi(&w), block);
        EXPECT_EQ(elements<double>(&w), (std::vector<double>{-1, 0}));
        EXPECT_EQ(imag_elements(&w), (std::vector<double>{0, 0}));

        // Fresh storage is zero already.
        kaArray f = KRT_MATRIX(COMPLEX, LOCAL);
        krtSign(&f, &src);
        EXPECT_EQ(imag_elements(&f), (std::vector<double>{0, 0}));
    });
}

TEST_F(Sign, EmptyAndUndefinedSources) {
    in_call([] {
        kaArray empty = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&empty, 0, 3);
        kaArray d = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&d, 1, 2, {1, 2});
        // The destination held two elements, so this shows its shape being replaced by 0 x 3 and
        // its data pointer cleared.
        krtSign(&d, &empty);
        EXPECT_EQ(kaGetM(&d), 0);
        EXPECT_EQ(kaGetN(&d), 3);
        EXPECT_EQ(kaGetPr(&d), nullptr);
        krtSign(&empty, &empty);
        EXPECT_EQ(kaGetN(&empty), 3);

        // A source without a value reads as 0 x 0 and is left as it is.
        kaArray none = KRT_NEVER_SET(REAL, LOCAL);
        kaSetM(&none, 5);  // whatever the counts hold
        kaSetN(&none, 5);
        krtSign(&d, &none);
        EXPECT_EQ(kaGetM(&d), 0);
        EXPECT_EQ(kaGetN(&d), 0);
        EXPECT_EQ(none.alloc, -1);
        // Even as its own destination, a never-set record stays at alloc -1 and gains no storage.
        krtSign(&none, &none);
        EXPECT_EQ(none.alloc, -1);
        EXPECT_EQ(kaGetPr(&none), nullptr);

        kaArray host = KRT_MATRIX(KA_CLASS_ARRAY, LOCAL);
        // The source is 0 x 0 by now, yet the destination's class is still refused, so an empty
        // source does not bypass the type check.
        EXPECT_RAISES(krtSign(&host, &d), "Runtime Error: Bad type for allocated matrix" + krt_test::kHint);
    });
}

}  // namespace
