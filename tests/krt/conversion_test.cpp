// Assignment across element kinds, real and imaginary parts.
#include <cmath>
#include <limits>

#include "internal/storage.h"
#include "support.h"

namespace {

using krt_test::bits;
using krt_test::elements;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// Most tests build their sources with holding, which itself goes through krtCopy for INT32, CHAR
// and other converted types. A break in the conversion from doubles can therefore also show up in
// tests that only use such a source, so look at the two Doubles tests first.
class Conversion : public LibraryTest {};

// A record of type t holding the doubles `re` (and `im`) as 1 x N, made
// through the converting copy from a REAL or COMPLEX work record.
kaArray holding(int type, std::vector<double> re, std::vector<double> im = {}) {
    // The work record is COMPLEX only when imaginary values are given, so im must not be longer
    // than re: its block is sized by re.size() and the copy has no check of its own.
    kaArray src = KRT_MATRIX(im.empty() ? REAL : COMPLEX, LOCAL);
    krtAllocateMatrix(&src, 1, static_cast<int>(re.size()));
    std::copy(re.begin(), re.end(), static_cast<double *>(kaGetPr(&src)));
    if (!im.empty()) std::copy(im.begin(), im.end(), static_cast<double *>(kaGetPi(&src)));
    // Without this return a REAL or COMPLEX request would take a same-type copy; here the caller
    // gets the work record itself.
    if (type == src.type) return src;
    kaArray dst = KRT_MATRIX(type, LOCAL);
    kaSetPi(&src, nullptr);  // the converting path ignores it anyway
    krtCopy(&dst, &src);
    return dst;
}

// The expected values match floor(x + 0.5): 2.5 gives 3, -1.5 gives -1, -2.7 gives floor(-2.2) =
// -3 and -0.5 gives 0. Whole negatives such as -6.0 must stay put, which cutting off -5.5 would
// not achieve. Results outside the int32 range stop at its nearer end, and NaN goes to INT32_MAX.
TEST_F(Conversion, DoublesToIntsRoundToTheNearestWithHalvesUp) {
    in_call([] {
        const double inf = std::numeric_limits<double>::infinity();
        kaArray src = holding(REAL, {1.5, 2.5, -1.5, -6.0, -1.0, -2.7, 2.4, -0.7, -0.5, std::nan(""), inf, -inf,
                                     2147483647.0, 2147483647.4, -2147483648.0, -2147483648.6, 1e300});
        kaArray dst = KRT_MATRIX(INT32, LOCAL);
        krtCopy(&dst, &src);
        EXPECT_EQ(elements<int32_t>(&dst),
                  (std::vector<int32_t>{2, 3, -1, -6, -1, -3, 2, -1, 0, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX,
                                        INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}));
        // The 17 four-byte results take 68 bytes; the expected alloc is 72, the next multiple of
        // 8.
        EXPECT_EQ(dst.alloc, 72);
    });
}

// The fraction is dropped rather than rounded (65.7 gives 65) and the result wraps modulo 65536
// instead of stopping at the range's end: 70000 - 65536 = 4464. For -3.7, LOGICAL stores -3 as
// 65533 while CHAR stores -2 as 65534.
TEST_F(Conversion, DoublesToCodes) {
    in_call([] {
        kaArray src = holding(REAL, {65.7, -3.7, 70000.0, -1.0, std::nan("")});
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        krtCopy(&c, &src);
        krtCopy(&l, &src);
        // CHAR takes the half step: negative values move one toward zero.
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{65, 65534, 4464, 0, 65535}));
        EXPECT_EQ(elements<uint16_t>(&l), (std::vector<uint16_t>{65, 65533, 4464, 65535, 65535}));
        EXPECT_EQ(c.flags & (KA_STRING | KA_LOGICAL), 0u) << "flags follow the source, which is no string";
        EXPECT_EQ(l.flags & (KA_STRING | KA_LOGICAL), 0u);
    });
}

TEST_F(Conversion, IntsAndCodes) {
    in_call([] {
        // Both values lie outside 16 bits, so the copy to CHAR keeps only their low halves: -1
        // becomes 65535 and 70000 becomes 4464.
        kaArray i = holding(INT32, {-1, 70000});
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        krtCopy(&c, &i);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{65535, 4464}));
        EXPECT_EQ(c.flags & KA_STRING, 0u);
        kaArray back = KRT_MATRIX(INT32, LOCAL);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // Codes widen as unsigned numbers, so 65535 does not turn back into -1.
        krtCopy(&back, &c);
        krtCopy(&d, &c);
        EXPECT_EQ(elements<int32_t>(&back), (std::vector<int32_t>{65535, 4464}));
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{65535, 4464}));
        // The KA_STRING flag comes from the source's type and not from its own flag, since c was
        // just shown to have the flag clear. The destination's type does not matter either: it is
        // INT32 here.
        EXPECT_NE(back.flags & KA_STRING, 0u) << "a CHAR source makes a string";
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtCopy(&r, &i);
        // Going straight from INT32 to REAL keeps the sign and the full value, unlike the trip
        // through CHAR above.
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{-1, 70000}));
    });
}

TEST_F(Conversion, ImaginaryParts) {
    in_call([] {
        // The single nonzero imaginary value, 3, is enough to make the copy to REAL raise. It
        // comes second, so a check that stopped at the first element would miss it.
        kaArray z = holding(COMPLEX, {1, 2}, {0, 3});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        EXPECT_RAISES(krtCopy(&r, &z), "Runtime Error: Encountered a complex value where a real was expected" + kHint);

        // (storage r got inside the abandoned call went with that call)
        r = KRT_MATRIX(REAL, LOCAL);
        // Negative zero compares equal to zero, so it must not count as an imaginary value.
        kaArray zero = holding(COMPLEX, {1, 2}, {0, -0.0});
        krtCopy(&r, &zero);  // an all-zero imaginary part is dropped
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2}));
        EXPECT_EQ(kaGetPi(&r), nullptr);

        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtCopy(&i, &z);  // converting: the imaginary part is not looked at
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, 2}));

        kaArray c = KRT_MATRIX(COMPLEX, LOCAL);
        krtCopy(&c, &z);
        EXPECT_EQ(imag_elements(&c), (std::vector<double>{0, 3}));
        krtCopy(&c, &r);  // a real source: zeros, also over the old values
        EXPECT_EQ(imag_elements(&c), (std::vector<double>{0, 0}));
        // The source is INT32 and the destination has no storage yet, so the copy has to convert
        // the real part and also supply an imaginary part of zeros.
        kaArray ci = KRT_MATRIX(COMPLEX, LOCAL);
        kaArray ints = holding(INT32, {4, 5});
        krtCopy(&ci, &ints);
        EXPECT_EQ(elements<double>(&ci), (std::vector<double>{4, 5}));
        EXPECT_EQ(imag_elements(&ci), (std::vector<double>{0, 0}));
    });
}

TEST_F(Conversion, NeverSetSourceAndSelfCopy) {
    // The STATIC record is declared outside the call, because its storage is not tied to that call
    // as a LOCAL record's is.
    kaArray s = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        kaArray d = holding(REAL, {1, 2});
        krtCopy(&d, &never);
        // A negative alloc marks a record as undefined; copying from an undefined source passes
        // that state on, even over a destination that held values.
        EXPECT_LT(d.alloc, 0);

        kaArray t = KRT_MATRIX(REAL, TEMP);
        krtAllocateMatrix(&t, 2, 2);
        void *block = kaGetPr(&t);
        krtCopy(&t, &never);
        EXPECT_LT(t.alloc, 0);
        // The address was saved before the copy because the record no longer leads to its block
        // afterwards; the TEMP block must be freed at the moment the record becomes undefined.
        EXPECT_FALSE(khost::is_live_block(block));

        // A STATIC variable that becomes undefined gives its chain block
        // back: nothing else ever would before the module is released.
        krtAllocateMatrix(&s, 3, 1);
        EXPECT_NE(krt::krmStaticAllocList, nullptr);
        krtCopy(&s, &never);
        EXPECT_LT(s.alloc, 0);
        EXPECT_EQ(krt::krmStaticAllocList, nullptr);

        kaArray self = holding(CHAR, {72, 105});
        self.flags |= KA_LOGICAL;
        // The snapshot covers the record itself, so a self copy may change none of its fields,
        // flags and alloc included. The extra KA_LOGICAL flag must survive too.
        const kaArray before = self;
        krtCopy(&self, &self);
        EXPECT_EQ(std::memcmp(&self, &before, sizeof self), 0);
    });
}

TEST_F(Conversion, SourcesWithoutElementsAreRefused) {
    // This source is an array made by the host, not a record set up with KRT_MATRIX, and the test
    // has to destroy it by hand.
    kaArray *h = khost::make_int32(1, 1, {5});
    kaArray d = KRT_MATRIX(REAL, LOCAL);
    EXPECT_RAISES(krtCopy(&d, h), "Internal Compiler Runtime Error: bad element size");
    kaDestroyArray(h);
}

TEST_F(Conversion, RealPart) {
    in_call([] {
        kaArray i = holding(INT32, {1, -2});
        // Both flags are set on the source so that the check below proves krtReal clears them
        // instead of copying them along.
        i.flags |= KA_LOGICAL | KA_STRING;
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtReal(&d, &i);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, -2}));
        EXPECT_EQ(d.flags & (KA_LOGICAL | KA_STRING), 0u);

        kaArray c = holding(CHAR, {65});
        // d still holds the 1 x 2 result from before, so this also checks that a destination is
        // resized to the new source, here a single element.
        krtReal(&d, &c);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{65}));

        // In place on a COMPLEX record: the real part stays where it is and
        // the imaginary part becomes zeros.
        kaArray z = holding(COMPLEX, {1, 2}, {3, 4});
        void *pr = kaGetPr(&z);
        krtReal(&z, &z);
        EXPECT_EQ(kaGetPr(&z), pr);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 2}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));

        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_RAISES(krtReal(&d, &never), "Runtime Error: Taking 'real' of an undefined variable" + kHint);
        kaArray cell = KRT_MATRIX(CELL, LOCAL);
        EXPECT_RAISES(krtReal(&d, &cell), "Internal Compiler Runtime Error: Bad type for real");
        // The destination is refused although it has the same type as the source i.
        kaArray narrow = KRT_MATRIX(INT32, LOCAL);
        EXPECT_RAISES(krtReal(&narrow, &i), "Internal Compiler Runtime Error: bad element size");
    });
}

TEST_F(Conversion, ImaginaryPart) {
    in_call([] {
        kaArray r = holding(REAL, {1, 2, 3, 4});
        // The four values are reshaped to 2 x 2 so that the row check means something: the result
        // must take the source's shape and not just its element count. A REAL source has no
        // imaginary part, so all four results are zero.
        kaSetM(&r, 2);
        kaSetN(&r, 2);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtImag(&d, &r);
        EXPECT_EQ(kaGetM(&d), 2);
        EXPECT_EQ(elements<double>(&d), std::vector<double>(4, 0.0));

        kaArray z = holding(COMPLEX, {1, 2}, {3, -0.0});
        // In place, the imaginary values have to reach the real part before the imaginary part is
        // zeroed, or 3 would be lost.
        krtImag(&z, &z);
        EXPECT_EQ(elements<double>(&z)[0], 3.0);
        // Plain comparison treats -0.0 and 0.0 as equal, so the bits are compared to show that the
        // sign came across.
        EXPECT_EQ(bits(elements<double>(&z)[1]), bits(-0.0));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));

        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_RAISES(krtImag(&d, &never), "Runtime Error: Taking 'imag' of an undefined variable" + kHint);
    });
}

TEST_F(Conversion, IsImag) {
    in_call([] {
        kaArray zero = holding(COMPLEX, {1}, {-0.0});
        // NaN is unequal to zero, so it counts as an imaginary value, while the -0.0 above does
        // not.
        kaArray nan = holding(COMPLEX, {1}, {std::nan("")});
        kaArray real = holding(REAL, {1});
        double leftover = 5;
        // The record's type decides, not its pointer: a check that only followed the imaginary
        // pointer would find the 5 and answer 1.
        kaSetPi(&real, &leftover);
        EXPECT_EQ(krtIsImag(&zero), 0);
        EXPECT_EQ(krtIsImag(&nan), 1);
        EXPECT_EQ(krtIsImag(&real), 0);
    });
}

}  // namespace
