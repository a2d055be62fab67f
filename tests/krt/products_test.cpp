// Absolute value, transposes, the matrix product and inner products.
#include <cmath>
#include <random>

#include "internal/kernels.h"
#include "internal/storage.h"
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

class Products : public LibraryTest {};

// Data is laid out by columns, as fill and elements both show, and the exact comparisons on
// doubles are deliberate: each expected value must come out to the last bit.
TEST_F(Products, AbsoluteValue) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
        // -0.0 is in the input because -0.0 < 0 is false, so it must pass through with its sign
        // bit intact. An ordinary == could not tell it from 0.0, which is why its check goes
        // through bits.
        fill<double>(&r, 1, 4, {-3, 4, -0.0, -2.5});
        krtAbs(&d, &r);
        EXPECT_EQ(elements<double>(&d)[0], 3.0);
        EXPECT_EQ(elements<double>(&d)[1], 4.0);
        EXPECT_EQ(bits(elements<double>(&d)[2]), bits(-0.0)) << "only values below zero are negated";
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtAbs(&i, &r);
        // -2.5 arrives as 2, so krtAbs truncates into an integer destination. A vector transpose,
        // by contrast, turns 2.5 into 3 (see Transposes).
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{3, 4, 0, 2}));

        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        // The three elements are 3-4i, a pair of tiny parts, and zero. Squaring 1e-300 gives
        // 1e-600, which underflows to 0, so a plain sqrt(re*re + im*im) would return 0 for the
        // second one.
        fill<double>(&z, 1, 3, {3, 1e-300, 0});
        fill_imag(&z, {-4, 1e-300, 0});
        kaArray m = KRT_MATRIX(COMPLEX, LOCAL);
        krtAbs(&m, &z);
        EXPECT_EQ(elements<double>(&m)[0], 5.0);
        // The expected value factors out the larger part and takes the root of 1 plus the squared
        // ratio. The ratio is 1 here, hence 1.0 + 1.0 * 1.0.
        EXPECT_EQ(elements<double>(&m)[1], 1e-300 * std::sqrt(1.0 + 1.0 * 1.0)) << "scaled, no underflow";
        EXPECT_EQ(elements<double>(&m)[2], 0.0);
        // A COMPLEX destination keeps an imaginary part even though a magnitude is real, and that
        // part must be filled with zeros.
        EXPECT_EQ(imag_elements(&m), (std::vector<double>{0, 0, 0}));

        // 16-bit elements on either side: a converting copy, marks cleared.
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&c, 1, 2, {65, 66});
        kaArray cd = KRT_MATRIX(REAL, LOCAL);
        krtAbs(&cd, &c);
        EXPECT_EQ(elements<double>(&cd), (std::vector<double>{65, 66}));
        EXPECT_EQ(cd.flags & (KA_STRING | KA_LOGICAL), 0u);
    });
}

// With source and destination the same array, the result needs its own block, and the old one must
// be released once it has been read. The array's type, name and scope have to survive the swap of
// storage.
TEST_F(Products, AbsoluteValueInPlace) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 2, 2, {-1, 2, -3, 4});
        std::strcpy(r.name, "x");
        // The address is taken before the call because it is the only way left to ask about the
        // old block afterwards. It is compared and looked up, never dereferenced.
        void *old = kaGetPr(&r);
        krtAbs(&r, &r);
        EXPECT_NE(kaGetPr(&r), old) << "new storage";
        EXPECT_FALSE(khost::is_live_block(old));
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(kaGetM(&r), 2);
        EXPECT_EQ(r.type, REAL);
        EXPECT_STREQ(r.name, "x");
        EXPECT_EQ(r.scope, LOCAL);
    });
}

TEST_F(Products, Transposes) {
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL), t = KRT_MATRIX(REAL, LOCAL);
        // Stored by columns, this is the matrix with rows 1 2 3 and 4 5 6, so its transpose holds
        // 1 to 6 in storage order.
        fill<double>(&a, 2, 3, {1, 4, 2, 5, 3, 6});
        krtTrans(&t, &a);
        EXPECT_EQ(kaGetM(&t), 3);
        EXPECT_EQ(kaGetN(&t), 2);
        EXPECT_EQ(elements<double>(&t), (std::vector<double>{1, 2, 3, 4, 5, 6}));
        // A non-square matrix in place: the dimensions must swap along with the elements, and 2x3
        // becomes 3x2.
        krtTrans(&a, &a);
        EXPECT_EQ(kaGetM(&a), 3);
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{1, 2, 3, 4, 5, 6}));

        // For a vector the storage order does not change; only the row and column counts trade
        // places.
        kaArray row = KRT_MATRIX(REAL, LOCAL), col = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&row, 1, 4, {1, 2, 3, 4});
        krtTrans(&col, &row);
        EXPECT_EQ(kaGetM(&col), 4);
        EXPECT_EQ(kaGetN(&col), 1);
        EXPECT_EQ(elements<double>(&col), (std::vector<double>{1, 2, 3, 4}));

        // An empty matrix still has a shape to transpose: 0x3 must become 3x0, not 0x0.
        kaArray e = KRT_MATRIX(REAL, LOCAL), et = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&e, 0, 3);
        krtTrans(&et, &e);
        EXPECT_EQ(kaGetM(&et), 3);
        EXPECT_EQ(kaGetN(&et), 0);

        // Matrices truncate into integer destinations; vectors go through
        // the converting copy, which rounds.
        kaArray m = KRT_MATRIX(REAL, LOCAL), mi = KRT_MATRIX(INT32, LOCAL), ml = KRT_MATRIX(LOGICAL, LOCAL);
        fill<double>(&m, 2, 2, {-2.7, 2.7, 70000.0, -1.0});
        krtTrans(&mi, &m);
        krtTrans(&ml, &m);
        EXPECT_EQ(elements<int32_t>(&mi), (std::vector<int32_t>{-2, 70000, 2, -1}));
        // LOGICAL elements are 16 bits wide, so the truncated integers wrap modulo 65536: -2
        // becomes 65534, 70000 becomes 70000 - 65536 = 4464, and -1 becomes 65535.
        EXPECT_EQ(elements<uint16_t>(&ml), (std::vector<uint16_t>{65534, 4464, 2, 65535}));
        kaArray v = KRT_MATRIX(REAL, LOCAL), vi = KRT_MATRIX(INT32, LOCAL);
        fill<double>(&v, 1, 2, {-2.7, 2.5});
        krtTrans(&vi, &v);
        EXPECT_EQ(elements<int32_t>(&vi), (std::vector<int32_t>{-3, 3}));

        kaArray s = KRT_MATRIX(CHAR, LOCAL), st = KRT_MATRIX(REAL, LOCAL);
        fill<uint16_t>(&s, 2, 2, {65, 66, 67, 68});
        krtTrans(&st, &s);
        // The string mark follows the values into a REAL destination, whereas krtAbs clears it.
        EXPECT_NE(st.flags & KA_STRING, 0u);
        EXPECT_EQ(elements<double>(&st), (std::vector<double>{65, 67, 66, 68}));
    });
}

TEST_F(Products, TransposesOfComplexValues) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL), r = KRT_MATRIX(REAL, LOCAL);
        // Rows 1 3 and 2 4, with the one nonzero imaginary part at row 2, column 1. Its move to
        // row 1, column 2 is what the index checks below follow.
        fill<double>(&z, 2, 2, {1, 2, 3, 4});
        fill_imag(&z, {0, 1, 0, 0});
        // Both forms of transpose refuse to drop a nonzero imaginary part, and both report it with
        // the same message.
        EXPECT_RAISES(krtTrans(&r, &z),
                      "Runtime Error: Result of this ' operator must be real, therefore the input must be real" + kHint);
        EXPECT_RAISES(krtConjTrans(&r, &z),
                      "Runtime Error: Result of this ' operator must be real, therefore the input must be real" + kHint);
        kaArray c = KRT_MATRIX(COMPLEX, LOCAL);
        krtConjTrans(&c, &z);
        EXPECT_EQ(elements<double>(&c), (std::vector<double>{1, 3, 2, 4}));
        EXPECT_EQ(imag_elements(&c)[1], 0.0);
        // The 1i from storage index 1 lands at index 2 with its sign turned.
        EXPECT_EQ(imag_elements(&c)[2], -1.0);
        // Conjugation negates zeros too, so +0.0 becomes -0.0. Computing 0 - x would leave +0.0,
        // and == would not notice the difference.
        EXPECT_EQ(bits(imag_elements(&c)[0]), bits(-0.0));
        kaArray t = KRT_MATRIX(COMPLEX, LOCAL);
        krtTrans(&t, &z);
        EXPECT_EQ(imag_elements(&t), (std::vector<double>{0, 0, 1, 0}));

        // Complex vectors are checked apart from matrices: the order stays, but the conjugate must
        // still be taken for each element.
        kaArray row = KRT_MATRIX(COMPLEX, LOCAL), col = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&row, 1, 2, {1, 3});
        fill_imag(&row, {2, -4});
        krtConjTrans(&col, &row);
        EXPECT_EQ(kaGetM(&col), 2);
        EXPECT_EQ(elements<double>(&col), (std::vector<double>{1, 3}));
        EXPECT_EQ(imag_elements(&col), (std::vector<double>{-2, 4}));

        // The refusal above depends on the values and not on the COMPLEX type: with no nonzero
        // imaginary part, a REAL destination is accepted.
        kaArray zero = KRT_MATRIX(COMPLEX, LOCAL), zt = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&zero, 2, 2, {1, 2, 3, 4});
        krtConjTrans(&zt, &zero);  // an all-zero imaginary part: the real parts transposed
        EXPECT_EQ(elements<double>(&zt), (std::vector<double>{1, 3, 2, 4}));
    });
}

// The product written out: each element sums its terms in order.
std::vector<double> naive_product(const std::vector<double> &a, const std::vector<double> &b, int m, int k, int n) {
    // All three matrices are stored by columns: element (i, l) of a is at i + l * m, and (l, j) of
    // b at l + j * k.
    std::vector<double> c(static_cast<size_t>(m * n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            // Starting from +0.0 matters for k = 0, where the loop adds nothing and this value is
            // the result.
            double s = 0.0;
            // The rising l fixes the order of the roundings that the bit comparison relies on. The
            // multiply and the add must stay two rounded steps; fusing them here would change the
            // reference values.
            for (int l = 0; l < k; ++l) s = s + a[static_cast<size_t>(i + l * m)] * b[static_cast<size_t>(l + j * k)];
            c[static_cast<size_t>(i + j * m)] = s;
        }
    return c;
}

TEST_F(Products, EveryElementSumsItsTermsInOrderWithoutFusing) {
    in_call([] {
        // C(1,1): in order (1 + 2^53) - 2^53 is 0; any other order gives 1.
        // C(2,2): fused, -(1 + 2^-29) + (1 + 2^-30)^2 would keep 2^-60.
        const double e = std::ldexp(1.0, -30), big = std::ldexp(1.0, 53);
        kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL), c = KRT_MATRIX(REAL, LOCAL);
        // The first row of a is 1, 2^53, -2^53 and meets a column of ones in b. The second row is
        // -(1 + 2^-29), 1 + 2^-30, 0 and meets 1, 1 + 2^-30, 0.
        fill<double>(&a, 2, 3, {1, -(1 + 2 * e), big, 1 + e, -big, 0});
        fill<double>(&b, 3, 2, {1, 1, 1, 1, 1 + e, 0});
        krtMultiply(&c, &a, &b);
        ASSERT_EQ(elements<double>(&c).size(), 4u);
        EXPECT_EQ(bits(elements<double>(&c)[0]), bits(0.0));
        // Storage index 3 is C(2,2). Rounding (1 + 2^-30)^2 on its own loses the 2^-60, leaving 1
        // + 2^-29, which cancels the first term exactly.
        EXPECT_EQ(bits(elements<double>(&c)[3]), bits(0.0));
    });
}

TEST_F(Products, BlockedProductEqualsThePlainLoopBitForBit) {
    // The seed is fixed so that a failing element can be reproduced.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // The shapes cover sizes that are not multiples of small powers of two, a single row, an inner
    // count of one, a full 64-cube, and an inner count of zero.
    for (auto [m, k, n] : {std::tuple{37, 53, 29}, std::tuple{4, 4, 4}, std::tuple{1, 7, 9}, std::tuple{9, 1, 2},
                           std::tuple{64, 64, 64}, std::tuple{3, 0, 2}}) {
        std::vector<double> av(static_cast<size_t>(m * k)), bv(static_cast<size_t>(k * n));
        // Each value is scaled by a power of two from 2^-20 to 2^19. With magnitudes this far
        // apart, summing in another order nearly always rounds differently, so a reordered kernel
        // shows up.
        for (double &x : av) x = u(rng) * std::exp2(std::floor(u(rng) * 20));
        for (double &x : bv) x = u(rng) * std::exp2(std::floor(u(rng) * 20));
        // The sizes are copied by name because structured bindings cannot be captured directly
        // before C++20.
        in_call([&, m = m, k = k, n = n] {
            kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL), c = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&a, m, k, av);
            fill<double>(&b, k, n, bv);
            krtMultiply(&c, &a, &b);
            EXPECT_EQ(kaGetM(&c), m);
            EXPECT_EQ(kaGetN(&c), n);
            const std::vector<double> want = naive_product(av, bv, m, k, n);
            const std::vector<double> got = elements<double>(&c);
            // A failed ASSERT leaves only the lambda, so the remaining shapes are still tried. The
            // size check comes first because the loop indexes both vectors.
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(bits(got[i]), bits(want[i])) << m << "x" << k << "x" << n << " at " << i;
        });
    }
}

TEST_F(Products, ComplexProductsReadMissingImaginaryPartsAsZero) {
    in_call([] {
        const double inf = std::numeric_limits<double>::infinity();
        kaArray a = KRT_MATRIX(COMPLEX, LOCAL), b = KRT_MATRIX(REAL, LOCAL), c = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&a, 1, 2, {1, 2});
        fill_imag(&a, {3, -1});
        // The second column begins with infinity, so that a product with an imaginary part read as
        // zero has a visible effect there.
        fill<double>(&b, 2, 2, {5, -7, inf, 1});
        krtMultiply(&c, &a, &b);
        // (1+3i)5 + (2-i)(-7) and (1+3i)inf + (2-i)1, each term as written.
        const double re0 = (0.0 + (1 * 5 - 3 * 0.0)) + (2 * -7 - (-1) * 0.0);
        const double im0 = (0.0 + (1 * 0.0 + 3 * 5)) + (2 * 0.0 + (-1) * -7);
        EXPECT_EQ(elements<double>(&c)[0], re0);
        EXPECT_EQ(imag_elements(&c)[0], im0);
        EXPECT_EQ(elements<double>(&c)[1], inf);
        // Written out, the sum is (1*0 + 3*inf) + (2*0 - 1), which is infinite. The check admits
        // NaN as well.
        EXPECT_TRUE(std::isnan(imag_elements(&c)[1]) || std::isinf(imag_elements(&c)[1]));
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtMultiply(&r, &a, &b);  // a real destination drops the imaginary sums
        EXPECT_EQ(elements<double>(&r)[0], re0);
        // The REAL destination must not acquire imaginary storage just because an operand was
        // complex.
        EXPECT_EQ(kaGetPi(&r), nullptr);
    });
}

TEST_F(Products, ScalarsAndShapes) {
    in_call([] {
        kaArray s = KRT_MATRIX(REAL, LOCAL), x = KRT_MATRIX(REAL, LOCAL), c = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&s, 1, 1, {2});
        fill<double>(&x, 2, 3, {1, 2, 3, 4, 5, 6});
        // A 1x1 operand scales the other one from either side, although 1x1 times 2x3 does not
        // agree in its inner dimensions.
        krtMultiply(&c, &s, &x);
        EXPECT_EQ(kaGetM(&c), 2);
        EXPECT_EQ(elements<double>(&c), (std::vector<double>{2, 4, 6, 8, 10, 12}));
        krtMultiply(&c, &x, &s);
        EXPECT_EQ(kaGetN(&c), 3);
        EXPECT_EQ(elements<double>(&c), (std::vector<double>{2, 4, 6, 8, 10, 12}));
        // Neither operand is a scalar and the inner counts are 3 and 2, so this is refused, even
        // though the shapes are equal.
        EXPECT_RAISES(krtMultiply(&c, &x, &x), "Runtime Error: Array shape mismatch:\n    multiply combines 2x3 with 2x3\n" + kHint);
        kaArray e1 = KRT_MATRIX(REAL, LOCAL), e2 = KRT_MATRIX(REAL, LOCAL), z = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&e1, 1, 0);
        krtAllocateMatrix(&e2, 0, 1);
        // 1x0 times 0x1 is a 1x1 result, not an empty one, and its single element is the empty
        // sum.
        krtMultiply(&z, &e1, &e2);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{0.0}));
    });
}

// m x 0 times 0 x n: every element is the empty sum, +0.0, also where the
// destination's reused storage held other values.  The kernels once stepped
// through the operands' absent elements (a null pointer moved by the row).
TEST_F(Products, AnInnerCountOfZeroGivesZeros) {
    in_call([] {
        // Both kernel levels are run, as each has to handle absent elements itself.
        for (int level : {krt::kPortable, krt::kAvx2}) {
            krt::set_kernel_level(level);
            for (int type : {REAL, COMPLEX}) {
                kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(COMPLEX, LOCAL), c = KRT_MATRIX(type, LOCAL);
                krtAllocateMatrix(&a, 9, 0);
                krtAllocateMatrix(&b, 0, 5);
                // The destination already has the result's size and holds 7.0 and -7.0, so a
                // kernel that skips its work leaves values the checks will catch.
                fill<double>(&c, 9, 5, std::vector<double>(45, 7.0));
                if (type == COMPLEX) fill_imag(&c, std::vector<double>(45, -7.0));
                krtMultiply(&c, &a, &b);
                ASSERT_EQ(kaGetM(&c), 9);
                ASSERT_EQ(kaGetN(&c), 5);
                // The bits are compared because -0.0 would pass an ordinary comparison.
                for (double x : elements<double>(&c)) EXPECT_EQ(bits(x), bits(0.0)) << "type " << type;
                if (type == COMPLEX) {
                    for (double x : imag_elements(&c)) EXPECT_EQ(bits(x), bits(0.0));
                }
            }
        }
        // The level outlives this call, so the forced setting is withdrawn here before other tests
        // run.
        krt::set_kernel_level(-1);
    });
}

TEST_F(Products, InPlaceProductUsesTheOldOperand) {
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL);
        // Rows 1 2 and 3 4. Overwriting while reading would use 7 in place of 1, giving 3*7 + 4*3
        // = 33 at row 2, column 1 where 15 is due.
        fill<double>(&a, 2, 2, {1, 3, 2, 4});
        krtMultiply(&a, &a, &a);
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{7, 15, 10, 22}));
    });
}

TEST_F(Products, IntegerOperandsGoThroughReleasedRealTemporaries) {
    in_call([] {
        kaArray a = KRT_MATRIX(INT32, LOCAL), b = KRT_MATRIX(INT32, LOCAL), c = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&a, 2, 2, {1, 3, 2, 4});
        fill<int32_t>(&b, 2, 1, {-1, 1});
        // The destination is allocated before the count is taken, so its own block is not mistaken
        // for a leaked temporary.
        krtAllocateMatrix(&c, 2, 1);
        const size_t blocks = khost::memory_stats().live_blocks;
        krtMultiply(&c, &a, &b);
        EXPECT_EQ(elements<int32_t>(&c), (std::vector<int32_t>{1, 1}));
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks) << "the REAL temporaries were released";
    });
}

TEST_F(Products, InPlaceResultsKeepTheirStorageClass) {
    // Declared outside in_call because its storage has to last from the first call to the second.
    kaArray st = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        fill<double>(&st, 2, 2, {1, 0, 0, 1});
        krtMultiply(&st, &st, &st);
        EXPECT_EQ(st.scope, STATIC);
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&st))) << "STATIC chain storage";
        // With nothing linked after the head of the list, the block that held the old operand is
        // no longer on it.
        EXPECT_EQ(krt::krmStaticAllocList->next, nullptr) << "the old block went back";

        double buffer[4] = {1, 2, 3, 4};
        // The array is laid over a buffer on the stack, which must never reach the allocator's
        // free. The transpose therefore moves to a block of its own, and the scope changes from
        // AUTO to UNSET.
        kaArray au = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&au, buffer);
        krtAllocateMatrix(&au, 2, 2);
        krtTrans(&au, &au);
        EXPECT_EQ(au.scope, UNSET);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&au)));
        EXPECT_EQ(elements<double>(&au), (std::vector<double>{1, 3, 2, 4}));
        // Writing the transpose in place would have put 3 here.
        EXPECT_EQ(buffer[1], 2.0) << "the compiled code's buffer is never written or freed";

        kaArray *h = khost::make_real(2, 2, {-1, 2, -3, 4});
        kaArray g = KRT_MATRIX(REAL, GLOBAL);
        // The imported array reads the host array's values, so an in-place krtAbs must give g new
        // storage and leave h with its negative numbers and its ownership.
        krtImport(&g, h, 0, 1);
        krtAbs(&g, &g);
        EXPECT_EQ(g.scope, UNSET);
        EXPECT_EQ(khost::real_values(h), (std::vector<double>{-1, 2, -3, 4}));
        EXPECT_EQ(khost::block_owner(kaGetPr(h)), h);
        kaDestroyArray(h);
    });
    // A second call shows that the STATIC result survived the end of the first. The identity times
    // itself is still the identity.
    in_call([&] { EXPECT_EQ(elements<double>(&st), (std::vector<double>{1, 0, 0, 1})); });
}

TEST_F(Products, InnerProducts) {
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&a, 1, 2, {1, 2});
        fill<double>(&b, 2, 1, {3, 4});
        // 1*3 + 2*4 = 11.
        EXPECT_EQ(krtRealInnerProduct(&a, &b), 11.0);
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL), w = KRT_MATRIX(COMPLEX, LOCAL), one = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&z, 1, 1, {1});
        fill_imag(&z, {1});
        fill<double>(&w, 1, 1, {1});
        fill_imag(&w, {1});
        fill<double>(&one, 1, 1, {1});
        // (1+i)(1+i) is 2i, with real part 0. Conjugating one side would give 2.
        EXPECT_EQ(krtRealInnerProduct(&z, &w), 0.0) << "no conjugation";
        EXPECT_EQ(krtRealInnerProduct(&z, &one), 1.0);
        // Both outputs start at -1, so a zero result has to be written and cannot be left over.
        double re = -1, im = -1;
        krtInnerProduct(&re, &im, &z, &w);
        EXPECT_EQ(re, 0.0);
        EXPECT_EQ(im, 2.0);
        krtInnerProduct(&re, &im, &a, &b);
        EXPECT_EQ(re, 11.0);
        EXPECT_EQ(im, 0.0);
        kaArray ints = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&ints, 2, 1, {-1, 5});
        // The INT32 operand is used directly: 1*(-1) + 2*5 = 9.
        EXPECT_EQ(krtRealInnerProduct(&a, &ints), 9.0) << "read by element size";
        // Two 2x1 columns have equal lengths but inner counts 1 and 2; the dimensions must agree
        // as in a matrix product.
        EXPECT_RAISES(krtRealInnerProduct(&b, &b), "Runtime Error: Inner product dimensions must agree" + kHint);
        EXPECT_RAISES(krtInnerProduct(&re, &im, &a, &a), "Runtime Error: Inner product dimensions must agree" + kHint);
    });
}

}  // namespace
