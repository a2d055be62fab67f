// Shape constructors: ones, zeros and reshape, and the decoding of size
// vectors.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

// Checks that results take the right shape, that the element values are right, and that refused
// sizes raise the exact error text. Each test does its work inside in_call and reuses records from
// one step to the next, so a step often depends on the shape and storage that the previous one
// left. A local record is declared with its element type, and the constructors and krtReshape fill
// it in that type.
class Shapes : public LibraryTest {};


// Expected text of a runtime error raised while no line number is set. Once krmSetLineNumber has
// been called, the message ends in the line instead of kHint, so this helper no longer matches.
std::string runtime(const std::string &msg) { return "Runtime Error: " + msg + kHint; }
const std::string kNotRow = runtime("Size vector must be a row vector with at least 1 element.");
const std::string kNotInteger = runtime("Size vector must be a row vector with integer elements.");
const std::string kTooMany = runtime("Compiled function does not support a result with more than 2 dimensions.");
const std::string kOutOfMemory = runtime("Out of memory");

// Builds a 1 x n REAL record, the one orientation that is accepted as a size vector. An empty list
// would give 1 x 0, which is refused with kNotRow.
kaArray real_row(const std::vector<double> &v) {
    kaArray r = KRT_MATRIX(REAL, LOCAL);
    fill<double>(&r, 1, static_cast<int>(v.size()), v);
    return r;
}

void expect_shape(const kaArray *r, int m, int n) {
    EXPECT_EQ(kaGetM(r), m);
    EXPECT_EQ(kaGetN(r), n);
}

// One element gives a square, so {3} is 3 x 3, and trailing ones are dropped, so {2, 3, 1, 1} is 2
// x 3. The first size is checked more strictly than the second: -1.5 is refused in first place but
// gives an empty dimension in second. A second size of NaN or 1e10 passes the decoding and fails
// in the allocation, which fits krmIntOf turning both into 2147483647.
TEST_F(Shapes, SizeVectorsOfDoubles) {
    struct Case {
        std::vector<double> v;
        int m, n;            // the shape, when no error
        std::string error;   // the error text, or ""
    } cases[] = {
        {{3}, 3, 3, ""},
        {{2, 3}, 2, 3, ""},
        {{2, 3, 1, 1}, 2, 3, ""},
        {{2, 1, 1}, 2, 1, ""},
        {{1, 1, 1}, 1, 1, ""},
        {{0, 5}, 0, 5, ""},
        {{2.5, 3}, 2, 3, ""},
        {{-1, 2}, 0, 2, ""},
        {{-1.5, 2}, 0, 0, kNotInteger},
        {{kNaN, 2}, 0, 0, kNotInteger},
        {{3e9, 2}, 0, 0, kNotInteger},
        {{-kInf, 2}, 0, 0, kNotInteger},
        {{2147483647.0, 0}, 2147483647, 0, ""},
        {{2, 3, 4}, 0, 0, kTooMany},
        {{2, 3, 4, 1}, 0, 0, kTooMany},
        {{2, 3, -1}, 0, 0, kTooMany},
        {{3, 2, 2}, 0, 0, kTooMany},
        {{2, 3, 1.5}, 0, 0, kTooMany},
        {{2, 3, -1.5}, 0, 0, kNotInteger},
        {{2, 3, kNaN, 1}, 0, 0, kNotInteger},
        {{2, 3, 1, -0.5}, 0, 0, kNotInteger},
        // The second size is truncated as it stands.
        {{2, 3.75}, 2, 3, ""},
        {{2, -1.5}, 2, 0, ""},
        {{2, kNaN}, 0, 0, kOutOfMemory},
        {{2, 1e10}, 0, 0, kOutOfMemory},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray v = real_row(c.v);
            kaArray r = KRT_MATRIX(REAL, LOCAL);
            // Both constructors must refuse the vector with the same text. The continue skips the
            // shape checks, so m and n of an error row are not read and just hold 0.
            if (!c.error.empty()) {
                EXPECT_RAISES(krtZeros(&r, &v), c.error) << testing::PrintToString(c.v);
                EXPECT_RAISES(krtOnes(&r, &v), c.error) << testing::PrintToString(c.v);
                continue;
            }
            krtZeros(&r, &v);
            expect_shape(&r, c.m, c.n);
            // An INT32 destination shows that the size vector's type does not decide the result's
            // type: the sizes are doubles, the ones are int32_t.
            kaArray o = KRT_MATRIX(INT32, LOCAL);
            krtOnes(&o, &v);
            expect_shape(&o, c.m, c.n);
            // The product is taken in 64 bits so that the guard itself cannot overflow; only a
            // small count then reaches the int product below. The 2147483647 x 0 row passes with a
            // count of 0 and compares two empty vectors.
            if (static_cast<int64_t>(c.m) * c.n < 100) {
                EXPECT_EQ(elements<int32_t>(&o), std::vector<int32_t>(c.m * c.n, 1)) << testing::PrintToString(c.v);
            }
        }
    });
}

TEST_F(Shapes, SizeVectorsOfOtherKindsAndShapes) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);

        // Only a row with at least one element is a size vector.
        kaArray column = KRT_MATRIX(REAL, LOCAL);
        // The values 2 and 3 would be a valid size as a row, so the orientation alone causes the
        // error.
        fill<double>(&column, 2, 1, {2, 3});
        EXPECT_RAISES(krtOnes(&r, &column), kNotRow);
        kaArray empty = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&empty, 1, 0);
        EXPECT_RAISES(krtZeros(&r, &empty), kNotRow);
        // An alloc of -1 marks a record that has no value yet. Used as a size vector it fails like
        // an empty one, and the call must leave the mark in place.
        kaArray none = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_RAISES(krtZeros(&r, &none), kNotRow);
        EXPECT_EQ(none.alloc, -1) << "read, not reset";

        // Ints, 16-bit codes (never negative) and truth values.
        kaArray ints = KRT_MATRIX(INT32, LOCAL);
        // The -3 becomes an empty dimension and the two trailing ones are dropped, which leaves 2
        // x 0.
        fill<int32_t>(&ints, 1, 4, {2, -3, 1, 1});
        krtZeros(&r, &ints);
        expect_shape(&r, 2, 0);
        kaArray codes = KRT_MATRIX(CHAR, LOCAL);
        // Read as a signed 16-bit number, 65535 would be -1 and give 0 rows; the expected 65535
        // rows show that codes are read unsigned.
        fill<uint16_t>(&codes, 1, 2, {65535, 1});
        krtZeros(&r, &codes);
        expect_shape(&r, 65535, 1);
        kaArray truth = KRT_MATRIX(LOGICAL, LOCAL);
        fill<uint16_t>(&truth, 1, 3, {1, 1, 1});
        krtOnes(&r, &truth);
        expect_shape(&r, 1, 1);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1}));

        // Imaginary parts must be zero, wherever they stand.
        struct Imag { std::vector<double> re, im; std::string error; } imags[] = {
            {{2, 3}, {0, 0}, ""},
            {{2, 3}, {-0.0, 0}, ""},
            {{2, 3}, {1, 0}, kNotInteger},
            {{2, 3}, {0, 1}, kNotInteger},
            {{2, 3}, {0, kNaN}, kNotInteger},
            {{4}, {1}, kNotInteger},
            {{2, 3, 1}, {0, 0, 2}, kNotInteger},
        };
        // A -0.0 passes because it compares equal to zero, while NaN does not. The {2, 3, 1} row
        // fails on its third imaginary part although that dimension would be dropped. Every
        // accepted row has real parts 2 and 3, hence the fixed shape below.
        for (const Imag &c : imags) {
            kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
            fill<double>(&z, 1, static_cast<int>(c.re.size()), c.re);
            fill_imag(&z, c.im);
            if (c.error.empty()) {
                krtOnes(&r, &z);
                expect_shape(&r, 2, 3);
            } else {
                EXPECT_RAISES(krtOnes(&r, &z), c.error) << testing::PrintToString(c.im);
            }
        }

        // Messages carry the current line.
        krmSetLineNumber(12);
        kaArray bad = real_row({2, 3, 4});
        EXPECT_RAISES(krtOnes(&r, &bad),
                      "Runtime Error: Compiled function does not support a result with more than 2 dimensions., "
                      "line 12");
    });
}

TEST_F(Shapes, OnesMN) {
    in_call([] {
        // Every kind gets ones of its own; flags follow the type.
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtOnesMN(&i, 2, 2);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, 1, 1, 1}));
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        krtOnesMN(&l, 1, 3);
        EXPECT_EQ(elements<uint16_t>(&l), (std::vector<uint16_t>{1, 1, 1}));
        EXPECT_TRUE(l.flags & KA_LOGICAL);
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        krtOnesMN(&c, 2, 1);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{1, 1}));
        EXPECT_TRUE(c.flags & KA_STRING);

        // Sizes below 1 are empty dimensions; an empty result has no parts.
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        // The other dimension survives when one is empty: 0 x 5 stays 0 x 5. An empty result has
        // alloc 0, which tells it apart from a never-set record with -1.
        krtOnesMN(&r, 0, 5);
        expect_shape(&r, 0, 5);
        EXPECT_EQ(kaGetPr(&r), nullptr);
        EXPECT_EQ(r.alloc, 0);
        krtOnesMN(&r, -3, 2);
        expect_shape(&r, 0, 2);
        krtOnesMN(&r, 4, -2147483647 - 1);
        expect_shape(&r, 4, 0);

        // Reused storage is overwritten entirely, a 1 x 1 value included,
        // and a complex record's imaginary part is cleared.
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        // 2 x 3 and 3 x 2 both hold six elements, so the storage can be reused and the block
        // pointer must not change.
        fill<double>(&z, 2, 3, {9, 9, 9, 9, 9, 9});
        fill_imag(&z, {7, 7, 7, 7, 7, 7});
        void *block = kaGetPr(&z);
        krtOnesMN(&z, 3, 2);
        EXPECT_EQ(kaGetPr(&z), block);
        EXPECT_EQ(elements<double>(&z), std::vector<double>(6, 1.0));
        EXPECT_EQ(imag_elements(&z), std::vector<double>(6, 0.0));
        kaArray s = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&s, 1, 1, {5});
        fill_imag(&s, {6});
        // Growing from one element to four must not leave the old 5 or 6 in the first position.
        // The pointer is not compared here, since the larger result may need other storage.
        krtOnesMN(&s, 2, 2);
        EXPECT_EQ(elements<double>(&s), std::vector<double>(4, 1.0));
        EXPECT_EQ(imag_elements(&s), std::vector<double>(4, 0.0));

        // Elements of other types are left as the allocation made them.
        kaArray cell = KRT_MATRIX(CELL, LOCAL);
        krtOnesMN(&cell, 1, 2);
        EXPECT_EQ(elements<int32_t>(&cell), (std::vector<int32_t>{0, 0}));

        // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would pass for an empty result,
        // so the count has to be formed in a wider type.
        EXPECT_RAISES(krtOnesMN(&r, 65536, 65536), kOutOfMemory);
        kaArray host = KRT_MATRIX(KA_CLASS_ARRAY, LOCAL);
        EXPECT_RAISES(krtOnesMN(&host, 1, 1), runtime("Bad type for allocated matrix"));
    });
}

TEST_F(Shapes, ZerosMN) {
    in_call([] {
        // Reused storage is cleared in every part, to +0.0.
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 2, 2, {1, -0.0, kNaN, 4});
        fill_imag(&z, {5, 6, -0.0, 8});
        void *block = kaGetPr(&z);
        krtZerosMN(&z, 2, 2);
        EXPECT_EQ(kaGetPr(&z), block);
        // Comparing bits rather than values catches a leftover -0.0, which would compare equal to
        // 0.
        for (double x : elements<double>(&z)) EXPECT_EQ(bits(x), 0u);
        for (double x : imag_elements(&z)) EXPECT_EQ(bits(x), 0u);

        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 1, 3, {-1, 2, 3});
        krtZerosMN(&i, 3, 1);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{0, 0, 0}));
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        fill<uint16_t>(&l, 1, 1, {1});
        krtZerosMN(&l, 1, 4);
        EXPECT_EQ(elements<uint16_t>(&l), (std::vector<uint16_t>{0, 0, 0, 0}));
        EXPECT_TRUE(l.flags & KA_LOGICAL);

        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtZerosMN(&r, -1, 0);
        expect_shape(&r, 0, 0);
        EXPECT_EQ(kaGetPr(&r), nullptr);

        // New storage needs no fill, whatever the type; a CELL record that
        // reuses its storage cannot be filled.
        kaArray cell = KRT_MATRIX(CELL, LOCAL);
        krtZerosMN(&cell, 2, 1);
        expect_shape(&cell, 2, 1);
        EXPECT_EQ(elements<int32_t>(&cell), (std::vector<int32_t>{0, 0}));
        // The call above gave the record storage for two elements, and 1 x 2 needs the same count,
        // so this one takes the reuse path and raises. Without that earlier call the storage would
        // be new and nothing would be raised.
        EXPECT_RAISES(krtZerosMN(&cell, 1, 2), "Internal Compiler Runtime Error: ZerosMN bad kind");
        EXPECT_RAISES(krtZerosMN(&r, 65536, 65536), kOutOfMemory);
    });
}

TEST_F(Shapes, ZerosCopyShape) {
    in_call([] {
        kaArray src = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&src, 2, 3, {1, 2, 3, 4, 5, 6});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        // The destination starts as 1 x 6 with ones, so both a shape left unchanged and elements
        // left uncleared would show.
        fill<double>(&r, 1, 6, {1, 1, 1, 1, 1, 1});
        krtZerosCopyShape(&r, &src);
        expect_shape(&r, 2, 3);
        EXPECT_EQ(elements<double>(&r), std::vector<double>(6, 0.0));
        // Source and destination are the same record, so its shape must survive until the result
        // has been made.
        krtZerosCopyShape(&src, &src);
        expect_shape(&src, 2, 3);
        EXPECT_EQ(elements<int32_t>(&src), std::vector<int32_t>(6, 0));

        kaArray none = KRT_NEVER_SET(REAL, LOCAL);
        // Unlike krtZeros and krtReshape, which read a never-set record as empty, this call raises
        // an internal error for one.
        EXPECT_RAISES(krtZerosCopyShape(&r, &none),
                      "Internal Compiler Runtime Error: Taking 'imag' of an undefined variable");
    });
}

TEST_F(Shapes, Reshape) {
    in_call([] {
        kaArray src = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&src, 2, 3, {1, 2, 3, 4, 5, 6});

        // Elements keep their column-major order; a copy converts to the
        // destination's type.
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtReshape(&i, &src, 3, 2);
        expect_shape(&i, 3, 2);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
        expect_shape(&src, 2, 3);

        // In place the storage stays.
        void *block = kaGetPr(&src);
        krtReshape(&src, &src, 6, 1);
        expect_shape(&src, 6, 1);
        EXPECT_EQ(kaGetPr(&src), block);
        EXPECT_EQ(elements<double>(&src), (std::vector<double>{1, 2, 3, 4, 5, 6}));
        // Restores 2 x 3, the shape that the error messages below quote.
        krtReshape(&src, &src, 2, 3);

        // Counts must agree; the message gives the sizes as they were asked.
        EXPECT_RAISES(krtReshape(&i, &src, 4, 2), runtime("Can't reshape 2x3 array to size 4x2"));
        // The message keeps the -1 as passed, though a negative size counts as 0 when the elements
        // are compared: 0 * 6 is not 6.
        EXPECT_RAISES(krtReshape(&i, &src, -1, 6), runtime("Can't reshape 2x3 array to size -1x6"));
        kaArray empty = KRT_MATRIX(REAL, LOCAL);
        // In 32 bits the requested count would wrap to 0 and match the empty source.
        EXPECT_RAISES(krtReshape(&i, &empty, 65536, 65536),
                      runtime("Can't reshape 0x0 array to size 65536x65536")) << "no wrapped count";
        krtReshape(&i, &empty, -1, 0);
        expect_shape(&i, 0, 0);
        kaArray wide = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&wide, 0, 5);
        // Both counts are 0, since -2 is taken as 0, so the reshape succeeds and gives 5 x 0.
        krtReshape(&i, &wide, 5, -2);
        expect_shape(&i, 5, 0);

        // A source without a value reads as 0 x 0.
        kaArray none = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_RAISES(krtReshape(&i, &none, 1, 1), runtime("Can't reshape 0x0 array to size 1x1"));
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtReshape(&d, &none, 0, 3);
        expect_shape(&d, 0, 3);
        EXPECT_EQ(none.alloc, -1);
        // As a mere source the record kept its alloc of -1; as the destination too it receives a
        // value, and alloc becomes 0.
        krtReshape(&none, &none, 4, 0);
        expect_shape(&none, 4, 0);
        EXPECT_EQ(none.alloc, 0);
    });
}

TEST_F(Shapes, ReshapeWithASizeVector) {
    in_call([] {
        kaArray src = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&src, 1, 6, {1, 2, 3, 4, 5, 6});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        kaArray v = real_row({3, 2});
        krtReshape2(&d, &src, &v);
        expect_shape(&d, 3, 2);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 2, 3, 4, 5, 6}));
        kaArray trailing = real_row({6, 1, 1});
        krtReshape2(&d, &src, &trailing);
        expect_shape(&d, 6, 1);

        const std::string one = runtime("RESHAPE dimensions must have at least two elements.");
        // krtZeros would read {6} as 6 x 6, but a reshape needs both sizes spelled out.
        kaArray six = real_row({6});
        EXPECT_RAISES(krtReshape2(&d, &src, &six), one);
        // 1 * 2 * 3 equals the six source elements, so the error can come only from the third
        // dimension and not from the count.
        kaArray deep = real_row({1, 2, 3});
        EXPECT_RAISES(krtReshape2(&d, &src, &deep), kTooMany);
        // The vector itself decodes to 4 x 2, and its 8 elements then fail against 6 with the same
        // message form that krtReshape gives.
        kaArray odd = real_row({4, 2});
        EXPECT_RAISES(krtReshape2(&d, &src, &odd), runtime("Can't reshape 1x6 array to size 4x2"));
    });
}

}  // namespace
