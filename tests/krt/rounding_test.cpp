// Rounding of matrices.
#include <cmath>
#include <limits>

#include "internal/elements.h"
#include "support.h"

namespace {

using krt_test::bits;
using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// Four functions of the same signature are run through one pointer type, so most tests here are
// tables that apply fix, round, floor and ceil in turn to the same source. What sets one function
// apart, such as its complaint about complex values or its treatment of marks, is checked on its
// own.
class Rounding : public LibraryTest {};

using Fn = void (*)(kaArray *, kaArray *);

TEST_F(Rounding, EachBuiltInIntoEachKindOfDestination) {
    const double inf = std::numeric_limits<double>::infinity();
    // The inputs cover halves of both signs, small negatives that round to zero, and a value too
    // large to have a fraction. 4503599627370497 is 2^52 + 1: adding 0.5 to it gives a tie that
    // goes to the even neighbour ending in 498, so round must not simply add and floor.
    const std::vector<double> xs = {-2.7, 2.7, -2.5, 2.5, -0.5, 0.5, -0.4, -0.0, 65536.2, 4503599627370497.0, inf, std::nan("")};
    // Zeros carry their sign here. All but floor turn -0.4 into -0.0, while an input of -0.0
    // becomes 0.0 under fix and round but stays -0.0 under floor and ceil. round takes halves away
    // from zero, so -2.5 gives -3.
    struct Case { Fn f; const char *name; std::vector<double> real; } cases[] = {
        {krtFix, "fix", {-2, 2, -2, 2, -0.0, 0, -0.0, 0.0, 65536, 4503599627370497.0, inf, std::nan("")}},
        {krtRound, "round", {-3, 3, -3, 3, -1, 1, -0.0, 0.0, 65536, 4503599627370497.0, inf, std::nan("")}},
        {krtFloor, "floor", {-3, 2, -3, 2, -1, 0, -1, -0.0, 65536, 4503599627370497.0, inf, std::nan("")}},
        {krtCeil, "ceil", {-2, 3, -2, 3, -0.0, 1, -0.0, -0.0, 65537, 4503599627370497.0, inf, std::nan("")}},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray src = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&src, 1, static_cast<int>(xs.size()), xs);
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            c.f(&d, &src);
            const std::vector<double> got = elements<double>(&d);
            for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(bits(got[i]), bits(c.real[i])) << c.name << " of " << xs[i];

            // Integer destinations take the rounded value by the store rule.
            kaArray n = KRT_MATRIX(INT32, LOCAL);
            kaArray ch = KRT_MATRIX(CHAR, LOCAL);
            c.f(&n, &src);
            c.f(&ch, &src);
            for (size_t i = 0; i < xs.size(); ++i) {
                // Rounding must come before the conversion: floor of -2.7 is stored as -3, where
                // converting the source directly would give -2. For CHAR the same value becomes
                // 65533, and ceil of 65536.2 becomes 65537 and is stored as 1.
                EXPECT_EQ(elements<int32_t>(&n)[i], krt::to_int32(c.real[i])) << c.name << " of " << xs[i];
                EXPECT_EQ(elements<uint16_t>(&ch)[i], krt::to_low16(c.real[i])) << c.name << " of " << xs[i];
            }
        }
    });
}

// The results are those of floor(x + 0.5), so halves go upward: -2.5 gives -2, where krtRound
// gives -3. In the last case the sum itself rounds to 1.0 before it is floored.
TEST_F(Rounding, Rint) {
    EXPECT_EQ(krtRint(0.5), 1.0);
    EXPECT_EQ(krtRint(-0.5), 0.0);
    EXPECT_EQ(krtRint(2.5), 3.0);
    EXPECT_EQ(krtRint(-2.5), -2.0);
    EXPECT_EQ(krtRint(0.49999999999999994), 1.0) << "the addition is rounded";
}

TEST_F(Rounding, ComplexValues) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 1, 2, {1.5, -1.5});
        // One nonzero imaginary part among the elements is enough for fix to refuse a real
        // destination.
        fill_imag(&z, {0, 1.7});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        EXPECT_RAISES(krtFix(&r, &z),
                      "Runtime Error: Attempting to assign to a real variable the result of calling 'fix' on a complex value" + kHint);
        // round, floor and ceil drop the imaginary part silently.
        kaArray f = KRT_MATRIX(REAL, LOCAL);
        krtFloor(&f, &z);
        EXPECT_EQ(elements<double>(&f), (std::vector<double>{1, -2}));
        kaArray c = KRT_MATRIX(COMPLEX, LOCAL);
        // Each part is rounded separately, so the imaginary 1.7 becomes 1.
        krtFloor(&c, &z);
        EXPECT_EQ(imag_elements(&c), (std::vector<double>{0, 1}));
        kaArray zero = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&zero, 1, 2, {1.5, -1.5});
        kaArray t = KRT_MATRIX(REAL, LOCAL);
        krtFix(&t, &zero);  // all-zero imaginary part: no complaint
        EXPECT_EQ(elements<double>(&t), (std::vector<double>{1, -1}));
        // A real source into a COMPLEX destination: zeros, also over old values.
        fill_imag(&c, {5, 5});
        krtCeil(&c, &t);
        EXPECT_EQ(imag_elements(&c), (std::vector<double>{0, 0}));
    });
}

TEST_F(Rounding, IntegerSourcesAreCopied) {
    in_call([] {
        kaArray s = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&s, 1, 2, {72, 105});
        // The mark must be present in the source, or the checks on the copies below would prove
        // nothing.
        EXPECT_NE(s.flags & KA_STRING, 0u);
        // krtRound is left out because it treats the marks differently; it is checked after the
        // loop.
        for (Fn f : {krtFix, krtFloor, krtCeil}) {
            kaArray d = KRT_MATRIX(CHAR, LOCAL);
            f(&d, &s);
            EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{72, 105}));
            EXPECT_NE(d.flags & KA_STRING, 0u) << "the copy keeps the marks";
        }
        kaArray d = KRT_MATRIX(CHAR, LOCAL);
        krtRound(&d, &s);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{72, 105}));
        EXPECT_EQ(d.flags & (KA_STRING | KA_LOGICAL), 0u) << "round clears them";
    });
}

TEST_F(Rounding, InPlaceEmptyAndBadDestinations) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 3, 4, {0.4, 0.6, 1.5, -1.5, 2, 3, 4, 5, 6, 7, 8, 9.9});
        void *block = kaGetPr(&r);
        krtRound(&r, &r);
        // Rounding a record into itself has to reuse its storage, so a pointer obtained earlier
        // stays valid.
        EXPECT_EQ(kaGetPr(&r), block);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{0, 1, 2, -2, 2, 3, 4, 5, 6, 7, 8, 10}));

        kaArray e = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&e, 0, 2);
        kaArray c = KRT_MATRIX(COMPLEX, LOCAL);
        // The empty result keeps its 0 x 2 shape, and a COMPLEX destination gets no imaginary
        // block when there are no elements.
        krtFix(&c, &e);
        EXPECT_EQ(kaGetM(&c), 0);
        EXPECT_EQ(kaGetN(&c), 2);
        EXPECT_EQ(kaGetPi(&c), nullptr);

        struct Case { Fn f; const char *text; } cases[] = {
            {krtFix, "Internal Compiler Runtime Error: bad type for Fix"},
            {krtRound, "Internal Compiler Runtime Error: bad type for Round"},
            {krtFloor, "Internal Compiler Runtime Error: bad type for floor"},
            {krtCeil, "Internal Compiler Runtime Error: bad type for ceil"},
        };
        for (const Case &k : cases) {
            kaArray cell = KRT_MATRIX(CELL, LOCAL);
            // The source r is a valid REAL matrix, so the complaint can only be about the CELL
            // destination. The messages are matched to the letter, including the capitals in Fix
            // and Round and the small letters in floor and ceil.
            EXPECT_RAISES(k.f(&cell, &r), k.text);
        }
    });
}

}  // namespace
