// Constants, temporaries and strings: constant matrices shaped by their
// subscripts, the rotating pools of scalar and string temporaries (their
// contents, their rotation, and that nothing they hold dangles after a
// call), the truth test of conditions, string literals, the empty matrix,
// and the error for a variable without a value.
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>

#include "support.h"

namespace {

using krt_test::Operand;

using krt_test::kNaN;

using krt_test::bits;
using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// The five fixtures add nothing to LibraryTest. They give the tests of each group a common first
// name, so that one part of the library can be picked by a test filter and a failure shows which
// part it belongs to.
class Constants : public LibraryTest {};
class Temporaries : public LibraryTest {};
class StringTemporaries : public LibraryTest {};
class Conditions : public LibraryTest {};
class Strings : public LibraryTest {};


// The 16-bit codes a NUL-terminated string becomes: each byte sign-extended.
std::vector<uint16_t> codes_of(const std::string &s) {
    std::vector<uint16_t> out;
    // The cast to signed char comes first because plain char may be unsigned. Widening then copies
    // the sign: 0xE9 becomes -23 and, as 16 bits, 0xFFE9. Without that cast a platform with
    // unsigned char would give 0x00E9, and the expected codes would differ between platforms.
    for (char c : s) out.push_back(static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(c))));
    return out;
}

// A text of `length` characters that runs through every byte from 0x01 to
// 0xFF, so that characters at and above 0x80 appear at every position class.
std::string text_of_length(std::size_t length) {
    std::string s(length, ' ');
    // The remainder lies in 0..254, so the byte lies in 1..255 and never ends the text early when
    // it is passed as a C string. Since 7 and 255 have no common factor, 255 characters in a row
    // are all different: k = 36 gives 253, k = 37 gives 259 % 255 + 1 = 5. Shorter texts hold a
    // part of the range; 0x86 first appears at k = 19.
    for (std::size_t k = 0; k < length; ++k) s[k] = static_cast<char>(1 + (k * 7) % 255);
    return s;
}

// The first 16-bit unit of a record's real part.
uint16_t first_unit(const kaArray *r) { return *static_cast<const uint16_t *>(kaGetPr(r)); }

// ---- Constant matrices ---------------------------------------------------------

TEST_F(Constants, TheShapeComesFromTheSubscripts) {
    in_call([] {
        // The subscripts hold ones because other values are refused, so they can differ in type
        // and shape alone. With one subscript the result takes its shape; with two, the element
        // count of the first gives the rows and that of the second the columns.
        kaArray ones23 = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&ones23, 2, 3, std::vector<double>(6, 1.0));
        kaArray row2 = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&row2, 1, 2, {1, 1});
        kaArray row3 = KRT_MATRIX(LOGICAL, LOCAL);
        fill<uint16_t>(&row3, 1, 3, {1, 1, 1});
        kaArray col2 = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&col2, 2, 1, {1, 1});
        kaArray square2 = KRT_MATRIX(IX_INT, LOCAL);
        fill<int32_t>(&square2, 2, 2, {1, 1, 1, 1});
        kaArray empty10 = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&empty10, 1, 0);
        kaArray empty00 = KRT_MATRIX(REAL, LOCAL);
        // Unlike empty00, this record was never given a value. Both must lead to a 0 x 0 result
        // without an error.
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);  // reads as 0 x 0

        struct Case {
            const char *what;
            // A callable per row lets the four creating functions, whose argument lists differ,
            // run through the same checks below. The subscripts are captured by reference and
            // outlive the table.
            std::function<kaArray *(kaArray *)> make;
            int m, n;
        } cases[] = {
            {"one subscript, 2x3", [&](kaArray *d) { return krtCreateRealConstantMatrix(d, 5.0, &ones23); }, 2, 3},
            {"one subscript, 1x3", [&](kaArray *d) { return krtCreateConstantMatrix(d, 5.0, 0.0, &row3); }, 1, 3},
            {"one subscript, 2x1", [&](kaArray *d) { return krtCreateConstantMatrix(d, 5.0, 0.0, &col2); }, 2, 1},
            {"one subscript, 1x0", [&](kaArray *d) { return krtCreateRealConstantMatrix(d, 5.0, &empty10); }, 1, 0},
            {"one subscript, 0x0", [&](kaArray *d) { return krtCreateRealConstantMatrix(d, 5.0, &empty00); }, 0, 0},
            {"one never-set subscript", [&](kaArray *d) { return krtCreateRealConstantMatrix(d, 5.0, &never); }, 0, 0},
            // numel of each subscript, whatever its shape.
            {"two subscripts, [1 1], [1 1 1]", [&](kaArray *d) { return krtCreateRealConstant2DMatrix(d, 5.0, &row2, &row3); }, 2, 3},
            {"two subscripts, 2x1, 2x2", [&](kaArray *d) { return krtCreateConstant2DMatrix(d, 5.0, 0.0, &col2, &square2); }, 2, 4},
            {"two subscripts, 2x3, 1x2", [&](kaArray *d) { return krtCreateRealConstant2DMatrix(d, 5.0, &ones23, &row2); }, 6, 2},
            {"two subscripts, 1x3, 1x0", [&](kaArray *d) { return krtCreateConstant2DMatrix(d, 5.0, 0.0, &row3, &empty10); }, 3, 0},
            {"two subscripts, 0x0, 2x2", [&](kaArray *d) { return krtCreateRealConstant2DMatrix(d, 5.0, &empty00, &square2); }, 0, 4},
        };
        for (const Case &c : cases) {
            // A new destination for each row keeps storage and counts of the row before from
            // hiding a wrong result.
            kaArray d = KRT_NEVER_SET(REAL, LOCAL);
            EXPECT_EQ(c.make(&d), &d) << c.what;
            EXPECT_EQ(kaGetM(&d), c.m) << c.what;
            EXPECT_EQ(kaGetN(&d), c.n) << c.what;
            // For a shape such as 0 x 4 or 3 x 0 both vectors are empty and this comparison says
            // nothing about the shape, which is why the counts are checked on their own above.
            EXPECT_EQ(elements<double>(&d), std::vector<double>(c.m * c.n, 5.0)) << c.what;
            // The field counts bytes, not elements: a 2 x 3 matrix of doubles gives 8 * 6 = 48,
            // and an empty one gives 0.
            EXPECT_EQ(d.alloc, 8 * c.m * c.n) << c.what;
            EXPECT_EQ(kaGetPi(&d), nullptr) << c.what;
        }
    });
}

TEST_F(Constants, TheValueIsStoredByTheDestinationType) {
    in_call([] {
        kaArray s = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&s, 1, 2, {1, 1});
        kaArray s3 = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&s3, 1, 3, {1, 1, 1});

        kaArray i = KRT_NEVER_SET(INT32, LOCAL);
        // -2.9 tells truncation toward zero, which gives -2, from rounding and from rounding down,
        // which would both give -3.
        krtCreateRealConstantMatrix(&i, -2.9, &s);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{-2, -2}));

        kaArray c = KRT_NEVER_SET(CHAR, LOCAL);
        // The subscripts have 2 and 3 elements, hence 6 codes. 65.7 is cut to 65, not rounded to
        // 66.
        krtCreateRealConstant2DMatrix(&c, 65.7, &s, &s3);
        EXPECT_EQ(elements<uint16_t>(&c), std::vector<uint16_t>(6, 65));
        EXPECT_EQ(c.flags, KA_TEMPORARY | KA_STRING);

        kaArray l = KRT_NEVER_SET(LOGICAL, LOCAL);
        // A logical element has 16 bits, so 70000 keeps its remainder modulo 65536: 70000 - 65536
        // = 4464. The value is neither limited to the largest code nor turned into 1.
        krtCreateConstantMatrix(&l, 70000.0, 0.0, &s);
        EXPECT_EQ(elements<uint16_t>(&l), (std::vector<uint16_t>{4464, 4464}));
        EXPECT_EQ(l.flags, KA_TEMPORARY | KA_LOGICAL);

        // Complex constants fill both parts; the real forms give 0.0.
        kaArray z = KRT_NEVER_SET(COMPLEX, LOCAL);
        // The same record is used for the four calls that follow, and their order matters. The 2 x
        // 3 constant leaves 4.0 in the imaginary part, so the real form after it must write zeros
        // itself; an old 4.0 left in place would show up.
        krtCreateConstantMatrix(&z, 1.5, -2.0, &s);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1.5, 1.5}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{-2.0, -2.0}));
        krtCreateConstant2DMatrix(&z, 3.0, 4.0, &s, &s3);
        EXPECT_EQ(elements<double>(&z), std::vector<double>(6, 3.0));
        EXPECT_EQ(imag_elements(&z), std::vector<double>(6, 4.0));
        krtCreateRealConstantMatrix(&z, 7.0, &s3);
        EXPECT_EQ(elements<double>(&z), std::vector<double>(3, 7.0));
        EXPECT_EQ(imag_elements(&z), std::vector<double>(3, 0.0));
        krtCreateRealConstant2DMatrix(&z, 8.0, &s, &s);
        EXPECT_EQ(imag_elements(&z), std::vector<double>(4, 0.0));

        // A real destination ignores the imaginary part.
        kaArray d = KRT_NEVER_SET(REAL, LOCAL);
        krtCreateConstantMatrix(&d, -0.0, 5.0, &s);
        // -0.0 == 0.0 holds for doubles, so a lost sign would pass an ordinary comparison. The bit
        // patterns differ.
        EXPECT_EQ(bits(elements<double>(&d)[1]), bits(-0.0));
        EXPECT_EQ(kaGetPi(&d), nullptr);
    });
}

TEST_F(Constants, SubscriptsMustBeAllOnes) {
    // The number has to be set before the calls, since the library puts it at the end of the
    // message when it raises the error.
    krmSetLineNumber(12);
    const std::string text = "Runtime Error: Subscript of scalar must be all ones, line 12";
    in_call([&] {
        kaArray ones = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&ones, 1, 2, {1, 1});
        kaArray two = KRT_MATRIX(REAL, LOCAL);
        // In this record and the next the first element is a proper 1 and the second is wrong, so
        // a check that stopped at the first element would let them pass.
        fill<double>(&two, 1, 2, {1, 2});
        kaArray two_int = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&two_int, 2, 1, {1, 0});
        kaArray complex_one = KRT_MATRIX(COMPLEX, LOCAL);  // 1 + 1i is not 1
        fill<double>(&complex_one, 1, 1, {1});
        fill_imag(&complex_one, {1});

        kaArray d = KRT_NEVER_SET(REAL, LOCAL);
        // The copy is compared after all 18 refused calls, three bad subscripts through six calls
        // each. A change made by a single one of them would show there.
        const kaArray before = d;
        for (kaArray *bad : {&two, &two_int, &complex_one}) {
            EXPECT_RAISES(krtCreateConstantMatrix(&d, 5, 0, bad), text);
            EXPECT_RAISES(krtCreateRealConstantMatrix(&d, 5, bad), text);
            // A bad subscript is tried in both positions next to a good one, because a check of
            // the first subscript would not cover the second.
            EXPECT_RAISES(krtCreateConstant2DMatrix(&d, 5, 0, bad, &ones), text);
            EXPECT_RAISES(krtCreateConstant2DMatrix(&d, 5, 0, &ones, bad), text);
            EXPECT_RAISES(krtCreateRealConstant2DMatrix(&d, 5, bad, &ones), text);
            EXPECT_RAISES(krtCreateRealConstant2DMatrix(&d, 5, &ones, bad), text);
        }
        // The check comes before the destination is touched.
        EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
    });
}

TEST_F(Constants, DestinationsThatCannotHoldTheConstant) {
    krmSetLineNumber(4);
    in_call([] {
        kaArray s = KRT_MATRIX(REAL, LOCAL);
        // The subscript is all ones, so the errors below come from the destination and not from
        // the subscript check.
        fill<double>(&s, 1, 2, {1, 1});
        kaArray i = KRT_NEVER_SET(INT32, LOCAL);
        // An integer destination refuses a nonzero imaginary part, where a REAL one drops it
        // without an error. The character case below uses -1, so the sign of the part does not
        // matter either.
        EXPECT_RAISES(krtCreateConstantMatrix(&i, 1, 5, &s),
                      "Internal Compiler Runtime Error: Nontrivial imaginary part was lost");
        kaArray c = KRT_NEVER_SET(CHAR, LOCAL);
        EXPECT_RAISES(krtCreateConstant2DMatrix(&c, 65, -1, &s, &s),
                      "Internal Compiler Runtime Error: Nontrivial imaginary part was lost");
        // Two kinds of unusable destination are told apart: CELL ends in an internal error about
        // the type, while a record of a host class is refused as a bad type for allocation, with
        // the line number in the text.
        kaArray cell = KRT_NEVER_SET(CELL, LOCAL);
        EXPECT_RAISES(krtCreateRealConstantMatrix(&cell, 1, &s), "Internal Compiler Runtime Error: unknown type in Xpnd");
        kaArray host = KRT_MATRIX(KA_CLASS_ARRAY, LOCAL);
        EXPECT_RAISES(krtCreateRealConstant2DMatrix(&host, 1, &s, &s),
                      "Runtime Error: Bad type for allocated matrix, line 4");
    });
}

// ---- The scalar pool -----------------------------------------------------------

TEST_F(Temporaries, EachTypeBecomesAOneByOneHostRecord) {
    // A NaN with chosen low bits has no literal, so its bits are copied into a double. Comparing
    // them later shows that the temporary takes the double unchanged; a comparison of values would
    // fail, because a NaN is not equal to itself.
    const double payload = [] {
        const uint64_t b = 0x7FF8000000000ABCu;
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    }();
    struct Case {
        double re, im;
        // Bit 0 of the logical argument decides KA_LOGICAL: 1 and 3 set the flag, 0 and 2 do not.
        // This holds whatever the type, so a character or a real temporary can be logical too.
        int type, logical;
        int host_type;
        uint32_t flags;
        uint64_t value;  // the double's bits, or the 16-bit code of a character
    } cases[] = {
        {65.0, 0.0, CHAR, 0, KA_CLASS_CHAR, KA_TEMPORARY | KA_STRING, 65},
        {65.9, 7.0, CHAR, 0, KA_CLASS_CHAR, KA_TEMPORARY | KA_STRING, 65},
        {-1.0, 0.0, CHAR, 1, KA_CLASS_CHAR, KA_TEMPORARY | KA_STRING | KA_LOGICAL, 0xFFFF},
        {70000.0, 0.0, CHAR, 0, KA_CLASS_CHAR, KA_TEMPORARY | KA_STRING, 4464},
        {kNaN, 0.0, CHAR, 0, KA_CLASS_CHAR, KA_TEMPORARY | KA_STRING, 0xFFFF},
        // Every other type keeps the double as it is.
        {2.5, 0.0, INT32, 0, KA_CLASS_ARRAY, KA_TEMPORARY, bits(2.5)},
        {3.0, 0.0, LOGICAL, 1, KA_CLASS_ARRAY, KA_TEMPORARY | KA_LOGICAL, bits(3.0)},
        {1.0, 0.0, LOGICAL, 2, KA_CLASS_ARRAY, KA_TEMPORARY, bits(1.0)},  // bit 0 only
        {1.0, 0.0, REAL, 3, KA_CLASS_ARRAY, KA_TEMPORARY | KA_LOGICAL, bits(1.0)},
        {-0.0, 9.0, REAL, 0, KA_CLASS_ARRAY, KA_TEMPORARY, bits(-0.0)},
        {payload, 0.0, REAL, 0, KA_CLASS_ARRAY, KA_TEMPORARY, bits(payload)},
        {1e300, 0.0, IX_BOOL, 0, KA_CLASS_ARRAY, KA_TEMPORARY, bits(1e300)},
        {-7.25, 0.0, IX_TEXT, 0, KA_CLASS_ARRAY, KA_TEMPORARY, bits(-7.25)},
        {kNaN, 0.0, IX_INT, 0, KA_CLASS_ARRAY, KA_TEMPORARY, bits(kNaN)},
        {1.0, 2.0, COMPLEX, 0, KA_CLASS_ARRAY, KA_TEMPORARY, bits(1.0)},
        {1.0, 0.0, COMPLEX, 1, KA_CLASS_ARRAY, KA_TEMPORARY | KA_LOGICAL, bits(1.0)},
    };
    for (const Case &c : cases) {
        // The 16 rows take 16 records in turn, fewer than the pool's 32, and each record is looked
        // at before the next one is made.
        const kaArray *t = krtTempMatrix(c.re, c.im, c.type, c.logical);
        const std::string what = "type " + std::to_string(c.type) + ", value " + std::to_string(c.re);
        EXPECT_EQ(t->type, c.host_type) << what;
        EXPECT_EQ(t->flags, c.flags) << what;
        EXPECT_EQ(t->scope, TEMP) << what;
        EXPECT_EQ(t->alloc, 8) << what;
        EXPECT_EQ(t->ndims, 2) << what;
        EXPECT_EQ(t->link, 0u) << what;
        EXPECT_EQ(t->name[0], '\0') << what;
        EXPECT_EQ(kaGetM(t), 1) << what;
        EXPECT_EQ(kaGetN(t), 1) << what;
        // ASSERT rather than EXPECT, because the lines below read through this pointer and the
        // test has to stop here when it is null.
        ASSERT_NE(kaGetPr(t), nullptr) << what;
        // A character fills the first 16 bits of its slot and nothing is promised about the rest,
        // so only that unit is compared. Other types are compared as the 64 bits of a double.
        if (c.type == CHAR)
            EXPECT_EQ(first_unit(t), c.value) << what;
        else
            EXPECT_EQ(bits(*static_cast<const double *>(kaGetPr(t))), c.value) << what;
        if (c.type == COMPLEX) {
            ASSERT_NE(kaGetPi(t), nullptr) << what;
            EXPECT_EQ(bits(*static_cast<const double *>(kaGetPi(t))), bits(c.im)) << what;
        } else {
            // Several rows pass a nonzero imaginary value with a type that is not complex, such as
            // 7.0 with CHAR and 9.0 with REAL. The value must be dropped and no imaginary part may
            // appear.
            EXPECT_EQ(kaGetPi(t), nullptr) << what;
        }
    }
}

TEST_F(Temporaries, ACharacterTemporaryIsReadByTheHostAsText) {
    in_call([] {
        kaArray *t = krtTempMatrix(65.0, 0.0, CHAR, 0);
        EXPECT_EQ(khost::char_text(t), "A");
        kaArray *copy = khost::copy_array(t);
        EXPECT_EQ(copy->type, KA_CLASS_CHAR);
        EXPECT_EQ(khost::char_text(copy), "A");
        // The requested type INT32 does not cut the value: the host sees a double matrix holding
        // -3.5.
        kaArray *d = krtTempMatrix(-3.5, 0.0, INT32, 0);
        EXPECT_EQ(khost::real_values(d), (std::vector<double>{-3.5}));
    });
}

TEST_F(Temporaries, OtherTypesAreRefused) {
    // KA_CLASS_ARRAY and KA_CLASS_CHAR are the types a finished temporary carries, but they are no
    // valid requests. The int{...} forms give the list a single element type.
    for (int type : {int{CELL}, int{STRUCT}, int{SPARSE}, KA_CLASS_ARRAY, KA_CLASS_CHAR, 0, 43, -1}) {
        EXPECT_RAISES(krtTempMatrix(1.0, 0.0, type, 0), "Internal Compiler Runtime Error: bad TempMatrix flag") << type;
    }
}

// The real value of a scalar temporary.
double value_of(const kaArray *t) { return *static_cast<const double *>(kaGetPr(t)); }

// Makes n temporaries that nobody looks at: the pool moves on by n.
void make_temporaries(int n) {
    // The value -1.0 occurs in no check of a temporary made by these tests' own REAL calls, so a
    // kept record that was overwritten too early is recognised by it.
    for (int k = 0; k < n; ++k) krtTempMatrix(-1.0, 0.0, REAL, 0);
}

TEST_F(Temporaries, ThePoolTurnsAfterThirtyTwo) {
    std::vector<kaArray *> order;
    // The 32 records are taken one after the other, so the test holds wherever earlier tests left
    // the pool's position; order[0] need not be the pool's first record in memory.
    for (int k = 1; k <= 32; ++k) order.push_back(krtTempMatrix(k, 0.0, REAL, 0));
    std::set<const kaArray *> records(order.begin(), order.end());
    std::set<const void *> slots;
    for (const kaArray *t : order) slots.insert(kaGetPr(t));
    EXPECT_EQ(records.size(), 32u) << "32 different records";
    EXPECT_EQ(slots.size(), 32u) << "each with a value slot of its own";
    // The values are read after all 32 were made. Two temporaries sharing a slot would both show
    // the later number here.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(value_of(order[k]), k + 1.0) << "temporary " << k + 1 << " is intact";

    // A pointer to a temporary thus stays good for 31 further temporaries. Code that keeps one
    // longer reads a newer value through it.
    EXPECT_EQ(krtTempMatrix(33.0, 0.0, REAL, 0), order[0]) << "the 33rd is the 1st again";
    EXPECT_EQ(value_of(order[0]), 33.0) << "and the 1st value is overwritten";
    EXPECT_EQ(value_of(order[1]), 2.0) << "the 2nd stays until its turn";
    EXPECT_EQ(krtTempMatrix(34.0, 0.0, REAL, 0), order[1]);
}

// Compiled code may release a temporary when its life ends: a pool record
// is left alone.  Its parts are the library's value slots, which were once
// handed to the host's allocator (a static address freed), and the record
// then came round without its slot.
TEST_F(Temporaries, AReleasedPoolRecordIsLeftAlone) {
    in_call([] {
        kaArray m = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&m, 1, 2, {5, 6});
        // The element (1,2) and the vector element 2 of [5 6] are both 6, and the third temporary
        // is 6 + 1i, so one expected value serves the three ways of making a pool record. All
        // three are made before the first is released.
        for (kaArray *t : {krtTempMatrixElement(&m, 1, 2), krtTempVectorElement(&m, 2), krtTempMatrix(6, 1, COMPLEX, 0)}) {
            const kaArray before = *t;
            krtFreeMatrix(t);
            // The message is built only when the check fails, that is when there is at least one
            // fault, so front() is not called on an empty list.
            EXPECT_TRUE(khost::faults().empty()) << "the host was asked to free " << khost::faults().front();
            EXPECT_EQ(std::memcmp(t, &before, sizeof before), 0) << "the record changed";
            EXPECT_EQ(value_of(t), 6.0);
        }
        kaArray *t = krtTempMatrix(1.0, 0.0, REAL, 0);
        void *const slot = kaGetPr(t);
        krtFreeMatrix(t);
        // One temporary before this call and 31 in it make 32, a full turn, so the next request
        // gets t again. That is the moment when a slot lost by the release would show.
        make_temporaries(31);
        ASSERT_EQ(krtTempMatrix(8.0, 0.0, REAL, 0), t);
        EXPECT_EQ(kaGetPr(t), slot);
        EXPECT_EQ(value_of(t), 8.0);
    });
}

TEST_F(Temporaries, ARecordComingRoundTakesItsNewTypeAndFlags) {
    // A complex temporary comes round as a real one: no imaginary part.
    kaArray *z = krtTempMatrix(1.0, 2.0, COMPLEX, 1);
    // The address is kept because the record loses it when it comes round as a real temporary. It
    // is needed below to show that the complex one gets the same slot back.
    double *const im = static_cast<double *>(kaGetPi(z));
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(*im, 2.0);
    make_temporaries(31);
    kaArray *r = krtTempMatrix(5.0, 0.0, REAL, 0);
    ASSERT_EQ(r, z);
    EXPECT_EQ(kaGetPi(r), nullptr);
    // The first use set KA_LOGICAL. Expecting KA_TEMPORARY alone shows that the flags are assigned
    // anew and not added to the old ones.
    EXPECT_EQ(r->flags, KA_TEMPORARY);
    EXPECT_EQ(r->type, KA_CLASS_ARRAY);

    // ... and as a complex one again: its imaginary slot once more.
    make_temporaries(31);
    kaArray *z2 = krtTempMatrix(3.0, -4.0, COMPLEX, 0);
    ASSERT_EQ(z2, z);
    EXPECT_EQ(kaGetPi(z2), im);
    EXPECT_EQ(*im, -4.0);
    EXPECT_EQ(value_of(z2), 3.0);

    // A character temporary comes round as a number: class Array, no string
    // flag, and the whole double written, not only its first 16 bits.
    kaArray *c = krtTempMatrix(66.0, 0.0, CHAR, 1);
    EXPECT_EQ(c->type, KA_CLASS_CHAR);
    make_temporaries(31);
    kaArray *n = krtTempMatrix(2.5, 0.0, IX_INT, 0);
    ASSERT_EQ(n, c);
    EXPECT_EQ(n->type, KA_CLASS_ARRAY);
    EXPECT_EQ(n->flags, KA_TEMPORARY);
    // 2.5 has the bits 0x4004000000000000, where only the top 16 are not zero. A write of 16 bits,
    // as for a character, could not produce the whole pattern over what the slot held before.
    EXPECT_EQ(bits(value_of(n)), bits(2.5));
}

TEST_F(Temporaries, PoolRecordsOutliveTheCallThatMadeThem) {
    kaArray *r = nullptr, *z = nullptr, *c = nullptr;
    in_call([&] {
        // The count of live host blocks is taken before the first temporary and compared after the
        // last, so a block obtained by any of the three would show as a difference.
        const std::size_t blocks = khost::memory_stats().live_blocks;
        r = krtTempMatrix(4.5, 0.0, REAL, 0);
        z = krtTempMatrix(1.25, -2.5, COMPLEX, 0);
        c = krtTempMatrix(90.0, 0.0, CHAR, 0);
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks) << "temporaries allocate nothing";
        for (const void *p : {kaGetPr(r), kaGetPr(z), kaGetPi(z), kaGetPr(c)})
            EXPECT_FALSE(khost::is_live_block(p)) << "a pool record never points at host storage";
    });
    in_call([&] {
        // This second call makes no temporaries before it reads the old ones. The pool has
        // therefore not moved, and a changed value could come only from the end of the first call.
        for (const void *p : {kaGetPr(r), kaGetPr(z), kaGetPi(z), kaGetPr(c)}) EXPECT_FALSE(khost::is_live_block(p));
        EXPECT_EQ(value_of(r), 4.5);
        EXPECT_EQ(value_of(z), 1.25);
        EXPECT_EQ(*static_cast<const double *>(kaGetPi(z)), -2.5);
        EXPECT_EQ(khost::char_text(c), "Z");
        EXPECT_EQ(r->scope, TEMP);
        EXPECT_EQ(r->alloc, 8);
    });
}

// ---- The string pool -----------------------------------------------------------

// Checks that r is the host character row of s.
void expect_pool_string(const kaArray *r, const std::string &s) {
    EXPECT_EQ(r->type, KA_CLASS_CHAR);
    // The scope is LOCAL here, while records of the scalar pool carry TEMP. The zero byte count
    // goes with it: code that looked at the scope alone would take the data for storage the record
    // owns.
    EXPECT_EQ(r->scope, LOCAL);
    EXPECT_EQ(r->ndims, 2);
    EXPECT_EQ(r->alloc, 0) << "a pool record owns nothing";
    EXPECT_EQ(r->flags, 0u) << "flags are not touched";
    EXPECT_EQ(kaGetM(r), 1);
    EXPECT_EQ(kaGetN(r), static_cast<int>(s.size()));
    EXPECT_EQ(kaGetPi(r), nullptr);
    EXPECT_FALSE(khost::is_live_block(kaGetPr(r))) << "never host storage";
    // The codes are compared twice: here as the 16-bit units in the record, and below as the text
    // the host makes of them. The string must hold no NUL, since its size is compared with the
    // columns found by the library.
    EXPECT_EQ(elements<uint16_t>(r), codes_of(s));
    EXPECT_EQ(khost::char_text(r), s);
}

// The range of the 16 static buffers of the pool, found by one full turn of
// short strings (which leaves the pool where it was).
struct Range {
    const char *lo, *hi;
    // The range is half open: hi is the first byte behind the last buffer and does not belong to
    // it.
    bool holds(const void *p) const { return static_cast<const char *>(p) >= lo && static_cast<const char *>(p) < hi; }
};
// The full turn overwrites all 16 records, so a test has to call this before it makes the strings
// it wants to keep. The buffers are sorted because their order in memory depends on where the pool
// stood; the last address plus the buffer size of 128 bytes gives the end.
Range static_buffers() {
    std::vector<const char *> buffers;
    for (int k = 0; k < 16; ++k) buffers.push_back(static_cast<const char *>(kaGetPr(krtTempKDFStr("."))));
    std::sort(buffers.begin(), buffers.end());
    return {buffers.front(), buffers.back() + 128};
}

// Makes n string temporaries that nobody looks at.
void make_strings(int n) {
    // A one-character text takes the static buffer, so these calls move the pool on without making
    // or growing a long buffer in the slots they pass.
    for (int k = 0; k < n; ++k) krtTempKDFStr("x");
}

TEST_F(StringTemporaries, AStringBecomesAHostCharacterRow) {
    // The cases cover the empty row, bytes above 0x7F, a "%s" that must stay plain text, and 63
    // characters, the longest text that still goes into a static buffer.
    const std::string cases[] = {"abc", "", "\x80\xE9\xFF", "a%s\x7F", text_of_length(63)};
    in_call([&] {
        for (const std::string &s : cases) {
            const kaArray *r = krtTempKDFStr(s.c_str());
            expect_pool_string(r, s);
            // The host takes it as one of its own character arrays.
            kaArray *copy = khost::copy_array(r);
            EXPECT_EQ(copy->type, KA_CLASS_CHAR);
            EXPECT_EQ(khost::char_text(copy), s);
        }
    });
    // Sign extension: bytes from 0x80 give 0xFF80 and up.
    EXPECT_EQ(elements<uint16_t>(krtTempKDFStr("\x80\xE9\xFF\x7F")), (std::vector<uint16_t>{0xFF80, 0xFFE9, 0xFFFF, 0x7F}));
}

TEST_F(StringTemporaries, ThePoolTurnsAfterSixteen) {
    std::vector<kaArray *> order;
    std::vector<const char *> buffers;
    for (int k = 0; k < 16; ++k) {
        // The std::string built here is gone at the end of the statement. The texts checked after
        // the loop can be right only if the library copied the characters.
        order.push_back(krtTempKDFStr(("s" + std::to_string(k)).c_str()));
        buffers.push_back(static_cast<const char *>(kaGetPr(order.back())));
    }
    EXPECT_EQ(std::set<const kaArray *>(order.begin(), order.end()).size(), 16u);
    // Each record has its own 128-byte static buffer.
    std::vector<const char *> sorted = buffers;
    std::sort(sorted.begin(), sorted.end());
    // Neighbours exactly 128 bytes apart mean that the 16 buffers lie in one run of 2048 bytes.
    // The range test of static_buffers rests on this: with gaps it would also accept addresses
    // between the buffers.
    for (int k = 1; k < 16; ++k) EXPECT_EQ(sorted[k] - sorted[k - 1], 128) << "buffer " << k;
    for (int k = 0; k < 16; ++k) EXPECT_EQ(khost::char_text(order[k]), "s" + std::to_string(k));

    kaArray *again = krtTempKDFStr("again");
    EXPECT_EQ(again, order[0]) << "the 17th is the 1st record again";
    EXPECT_EQ(kaGetPr(again), buffers[0]) << "with the same buffer";
    EXPECT_EQ(khost::char_text(again), "again");
    EXPECT_EQ(khost::char_text(order[1]), "s1") << "the 2nd stays until its turn";
    EXPECT_EQ(krtTempKDFStr("b"), order[1]);
}

TEST_F(StringTemporaries, LongStringsGetBuffersOfTheLibrarysOwn) {
    // 63 and 64 lie on either side of the limit. 64 codes of 2 bytes would fill the 128 bytes
    // exactly, yet such a text must already get a long buffer. The other two lengths lie well
    // beyond it.
    const std::string s63 = text_of_length(63), s64 = text_of_length(64), s200 = text_of_length(200),
                      s10k = text_of_length(10000);
    // This has to come before the strings are made, because finding the range turns the whole pool
    // once.
    const Range statics = static_buffers();
    const kaArray *r63 = nullptr, *r64 = nullptr, *r200 = nullptr, *r10k = nullptr;
    in_call([&] {
        const std::size_t blocks = khost::memory_stats().live_blocks;
        r63 = krtTempKDFStr(s63.c_str());
        r64 = krtTempKDFStr(s64.c_str());
        r200 = krtTempKDFStr(s200.c_str());
        r10k = krtTempKDFStr(s10k.c_str());
        // Long buffers do not come from the host's counted blocks. If they did, the host could
        // reclaim them at the end of the call, and the checks in the second call would read
        // released storage.
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks) << "no host storage";
        EXPECT_TRUE(statics.holds(kaGetPr(r63))) << "63 characters fit the static buffer";
        for (const kaArray *r : {r64, r200, r10k}) EXPECT_FALSE(statics.holds(kaGetPr(r)));
        expect_pool_string(r63, s63);
        expect_pool_string(r64, s64);
        expect_pool_string(r200, s200);
        expect_pool_string(r10k, s10k);
        EXPECT_EQ(khost::char_text(khost::copy_array(r10k)), s10k);
    });
    in_call([&] {
        // Nothing they point at was reclaimed with the call that made them.
        expect_pool_string(r63, s63);
        expect_pool_string(r64, s64);
        expect_pool_string(r200, s200);
        expect_pool_string(r10k, s10k);
    });
}

TEST_F(StringTemporaries, ASlotKeepsItsLongBufferAndGrowsIt) {
    const std::string s200 = text_of_length(200), s100 = text_of_length(100), s10k = text_of_length(10000);
    const Range statics = static_buffers();
    kaArray *r = krtTempKDFStr(s200.c_str());
    const void *b200 = kaGetPr(r);

    // 15 strings in between make the next request the 16th after r was handed out, so it meets the
    // same record. The same step is repeated below before each new use of the slot.
    make_strings(15);
    // "second " and 100 characters make 107: too long for the static buffer, but within the 200
    // the slot's buffer already held.
    const std::string shorter = "second " + s100;
    ASSERT_EQ(krtTempKDFStr(shorter.c_str()), r);
    EXPECT_EQ(kaGetPr(r), b200) << "a long string that fits takes the slot's buffer again";
    expect_pool_string(r, shorter);

    make_strings(15);
    ASSERT_EQ(krtTempKDFStr(s10k.c_str()), r);
    const void *b10k = kaGetPr(r);
    expect_pool_string(r, s10k);

    make_strings(15);
    ASSERT_EQ(krtTempKDFStr("hi"), r);
    // The record now points at the static buffer, but the slot must not forget its long one. The
    // next step depends on this, when a long text returns to b10k.
    EXPECT_TRUE(statics.holds(kaGetPr(r))) << "a short string takes the static buffer";
    expect_pool_string(r, "hi");

    make_strings(15);
    // 5000 characters would not fit the slot's first buffer of 200. Getting the address b10k back
    // shows that the grown buffer survived the short string in between.
    const std::string s5k = s10k.substr(0, 5000);
    ASSERT_EQ(krtTempKDFStr(s5k.c_str()), r);
    EXPECT_EQ(kaGetPr(r), b10k) << "the grown buffer stays with its slot";
    expect_pool_string(r, s5k);
}

TEST_F(StringTemporaries, LongBuffersGoBackWhenTheHostReleasesTheLibrary) {
    const std::string s200 = text_of_length(200);
    const Range statics = static_buffers();
    // This clears long buffers and registrations left by earlier tests. Without it the release
    // might already be registered, and the count below would not rise.
    khost::release_library();
    const int before = khost::at_exit_count();
    kaArray *r = krtTempKDFStr(s200.c_str());
    EXPECT_EQ(khost::at_exit_count(), before + 1) << "the first long buffer registers its release";
    make_strings(3);
    EXPECT_NE(krtTempKDFStr(s200.c_str()), r);  // a second slot's buffer registers nothing more
    EXPECT_EQ(khost::at_exit_count(), before + 1);

    khost::release_library();
    // The record outlives its buffer, so the release has to detach it: a pointer left in place
    // would lead a later reader into freed memory. An empty row in the static buffer can still be
    // read.
    EXPECT_EQ(kaGetM(r) * kaGetN(r), 0) << "a record of a released buffer is left empty";
    EXPECT_TRUE(statics.holds(kaGetPr(r)));
    // The library stays usable: a long string afterwards gets a buffer
    // again, and registers its release again.
    make_strings(11);
    ASSERT_EQ(krtTempKDFStr(s200.c_str()), r);
    expect_pool_string(r, s200);
    // The count is 1 and not before + 2: the release dropped the registrations it had run, and the
    // new long buffer added its own.
    EXPECT_EQ(khost::at_exit_count(), 1);
}

TEST_F(StringTemporaries, ARecordComingRoundIsACharacterRowAgain) {
    // Whatever was done to a pool record meanwhile, it comes round as a host
    // character row that owns nothing (its flags aside).
    kaArray *r = krtTempKDFStr("abc");
    // Type, scope, byte count and imaginary pointer are set to wrong values on purpose. The
    // pointer to the record itself merely serves as an address that is not null.
    r->type = 0;
    r->scope = AUTO;
    r->alloc = -1;
    kaSetPi(r, r);
    make_strings(15);
    ASSERT_EQ(krtTempKDFStr("de"), r);
    expect_pool_string(r, "de");
}

// ---- Conditions ----------------------------------------------------------------

TEST_F(Conditions, EveryElementMustBeNonzero) {
    // The smallest positive double tells a plain comparison with zero from one with a tolerance,
    // or from a conversion to a narrower type, which would turn it into 0.
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double inf = std::numeric_limits<double>::infinity();
    // The expected value is 1 when there is at least one element and none is zero; a complex
    // element is zero when both its parts are. 65536 has 16 zero low bits and 256 has 8, so
    // reading an int32 or a logical in a narrower type would give the wrong answer. An empty im
    // list stands for a record without an imaginary part.
    struct Case {
        const char *what;
        int type, m, n;
        std::vector<double> re, im;
        int expected;
    } cases[] = {
        {"empty 0x0", REAL, 0, 0, {}, {}, 0},
        {"empty 1x0", REAL, 1, 0, {}, {}, 0},
        {"empty 0x3", INT32, 0, 3, {}, {}, 0},
        {"[1 2 3]", REAL, 1, 3, {1, 2, 3}, {}, 1},
        {"[1 0 1]", REAL, 1, 3, {1, 0, 1}, {}, 0},
        {"the last of a 2x2", REAL, 2, 2, {1, 1, 1, 0}, {}, 0},
        {"NaN", REAL, 1, 1, {kNaN}, {}, 1},
        {"-0.0", REAL, 1, 1, {-0.0}, {}, 0},
        {"the smallest subnormal", REAL, 1, 1, {tiny}, {}, 1},
        {"-inf", REAL, 1, 1, {-inf}, {}, 1},
        {"int [1 -1]", INT32, 1, 2, {1, -1}, {}, 1},
        {"int [7 0]", INT32, 2, 1, {7, 0}, {}, 0},
        {"int 65536", INT32, 1, 1, {65536}, {}, 1},
        {"IX_BOOL 0", IX_BOOL, 1, 1, {0}, {}, 0},
        {"IX_TEXT 2", IX_TEXT, 1, 1, {2}, {}, 1},
        {"IX_INT [1 1 0]", IX_INT, 1, 3, {1, 1, 0}, {}, 0},
        {"logical [1 1]", LOGICAL, 1, 2, {1, 1}, {}, 1},
        {"logical [1 0]", LOGICAL, 1, 2, {1, 0}, {}, 0},
        {"logical 256", LOGICAL, 1, 1, {256}, {}, 1},
        {"char a", CHAR, 1, 1, {'a'}, {}, 1},
        {"char 0", CHAR, 1, 2, {'a', 0}, {}, 0},
        {"0 + 1i", COMPLEX, 1, 1, {0}, {1}, 1},
        {"[1 0+0i]", COMPLEX, 1, 2, {1, 0}, {0, 0}, 0},
        {"1 + 0i", COMPLEX, 1, 1, {1}, {0}, 1},
        {"0 + NaN i", COMPLEX, 1, 1, {0}, {kNaN}, 1},
        {"-0 - 0i", COMPLEX, 1, 1, {-0.0}, {-0.0}, 0},
        {"complex without imaginary part, 0", COMPLEX, 1, 1, {0}, {}, 0},
        {"complex without imaginary part, 2", COMPLEX, 1, 1, {2}, {}, 1},
        // An empty record is false before its type is looked at.
        {"empty CELL", CELL, 0, 0, {}, {}, 0},
        {"empty host Array", KA_CLASS_ARRAY, 1, 0, {}, {}, 0},
    };
    for (const Case &c : cases) {
        Operand op(c.type, c.m, c.n, c.re, c.im);
        EXPECT_EQ(krtIfCondition(&op.r), c.expected) << c.what;
    }
}

TEST_F(Conditions, ANeverSetRecordIsResetAndFalse) {
    kaArray r = KRT_NEVER_SET(INT32, LOCAL);
    // The old name and the counts are there to be wiped. The comparison with a new record covers
    // them together with the scope, which changes from LOCAL to UNSET while the type INT32 stays.
    std::strcpy(r.name, "stale");
    kaSetM(&r, 3);  // counts of a never-set record mean nothing
    kaSetN(&r, 3);
    EXPECT_EQ(krtIfCondition(&r), 0);
    const kaArray reset = KRT_MATRIX(INT32, UNSET);
    EXPECT_EQ(std::memcmp(&r, &reset, sizeof r), 0);
}

TEST_F(Conditions, OtherTypesAreRefused) {
    for (int type : {int{CELL}, int{STRUCT}, int{SPARSE}, KA_CLASS_ARRAY, KA_CLASS_CHAR}) {
        // The record must have an element. An empty one yields 0 before the type is examined, and
        // no error would be raised.
        Operand op(type, 1, 1, {1});
        EXPECT_RAISES(krtIfCondition(&op.r), "Internal Compiler Runtime Error: bad if condition type") << type;
    }
}

// ---- String literals and the empty matrix --------------------------------------

TEST_F(Strings, CharactersAreStoredByTheElementSize) {
    in_call([] {
        kaArray d = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_EQ(krtCreateString(&d, "ab"), &d);
        EXPECT_EQ(kaGetM(&d), 1);
        EXPECT_EQ(kaGetN(&d), 2);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{97, 98}));
        EXPECT_EQ(d.flags, KA_TEMPORARY | KA_STRING);
        EXPECT_EQ(d.alloc, 16);
        // The record still holds the two characters of the call before and is made shorter here.
        // The byte 0xE9 is stored with its sign, 233 - 256 = -23, also in a double.
        krtCreateString(&d, "\xE9");
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{-23}));

        kaArray i = KRT_NEVER_SET(INT32, LOCAL);
        krtCreateString(&i, "a\xE9\x80");
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{97, -23, -128}));
        // Three elements of 4 bytes need 12, but the byte count is 16, the next multiple of 8. The
        // four 2-byte codes below need 8 and stay at 8.
        EXPECT_EQ(i.alloc, 16);
        EXPECT_EQ(i.flags, KA_TEMPORARY | KA_STRING);
        kaArray x = KRT_NEVER_SET(IX_TEXT, LOCAL);
        krtCreateString(&x, "\xFF");
        EXPECT_EQ(elements<int32_t>(&x), (std::vector<int32_t>{-1}));

        kaArray c = KRT_NEVER_SET(CHAR, LOCAL);
        krtCreateString(&c, "a\xE9\x80\x7F");
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{97, 0xFFE9, 0xFF80, 0x7F}));
        EXPECT_EQ(c.alloc, 8);
        EXPECT_EQ(c.flags, KA_TEMPORARY | KA_STRING);

        kaArray l = KRT_NEVER_SET(LOGICAL, LOCAL);
        krtCreateString(&l, "ab");
        EXPECT_EQ(elements<uint16_t>(&l), (std::vector<uint16_t>{97, 98}));
        // The logical flag that belongs to the destination's type stays beside the string flag;
        // for the other types here only KA_STRING is added to KA_TEMPORARY.
        EXPECT_EQ(l.flags, KA_TEMPORARY | KA_LOGICAL | KA_STRING);

        kaArray z = KRT_NEVER_SET(COMPLEX, LOCAL);
        krtCreateString(&z, "ab");
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{97, 98}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0}));

        // The empty string: a 1 x 0 row, still a string.
        kaArray e = KRT_NEVER_SET(CHAR, LOCAL);
        krtCreateString(&e, "");
        EXPECT_EQ(kaGetM(&e), 1);
        EXPECT_EQ(kaGetN(&e), 0);
        // No storage is obtained for zero characters, so the data pointer is null. Code that
        // handles strings has to go by the counts and the flag, not by the pointer.
        EXPECT_EQ(kaGetPr(&e), nullptr);
        EXPECT_EQ(e.alloc, 0);
        EXPECT_EQ(e.flags, KA_TEMPORARY | KA_STRING);

        // A long literal, character for character.
        const std::string s = text_of_length(1000);
        kaArray t = KRT_NEVER_SET(CHAR, LOCAL);
        krtCreateString(&t, s.c_str());
        EXPECT_EQ(elements<uint16_t>(&t), codes_of(s));
        EXPECT_EQ(t.alloc, 2000);
    });
}

TEST_F(Strings, AnOldComplexValueLeavesNoImaginaryPart) {
    in_call([] {
        // The old 1 x 1 value is replicated by the allocation: the imaginary
        // parts must still come out zero.
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 1, 1, {3});
        fill_imag(&z, {4});
        // If the new elements kept what the replication gave them, the imaginary parts would read
        // 4, 4, 4 here.
        krtCreateString(&z, "abc");
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{97, 98, 99}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0, 0}));
    });
}

TEST_F(Strings, HostClassDestinationsAreRefused) {
    kaArray h = KRT_MATRIX(KA_CLASS_CHAR, LOCAL);
    // No line number is set in this test, and the expected message ends in kHint, where tests that
    // set one expect ", line" and the number.
    EXPECT_RAISES(krtCreateString(&h, "ab"), "Runtime Error: Bad type for allocated matrix" + kHint);
}

TEST_F(Strings, TheEmptyMatrix) {
    in_call([] {
        // TEMP and UNSET storage is released; the record is the template.
        for (int scope : {int{TEMP}, int{UNSET}}) {
            kaArray t = KRT_MATRIX(INT32, scope);
            fill<int32_t>(&t, 2, 2, {1, 2, 3, 4});
            // The address is saved first because the record no longer holds it after the call. It
            // is only looked up among the live blocks, never read through.
            void *block = kaGetPr(&t);
            EXPECT_EQ(krtCreateEmpty(&t), &t);
            EXPECT_FALSE(khost::is_live_block(block)) << scope;
            const kaArray reset = KRT_MATRIX(INT32, UNSET);
            EXPECT_EQ(std::memcmp(&t, &reset, sizeof t), 0) << scope;
        }

        // LOCAL and STATIC storage stays with the record, which is 0 x 0.
        for (int scope : {int{LOCAL}, int{STATIC}}) {
            kaArray l = KRT_MATRIX(REAL, scope);
            std::strcpy(l.name, "v");
            fill<double>(&l, 2, 2, {1, 2, 3, 4});
            void *block = kaGetPr(&l);
            krtCreateEmpty(&l);
            EXPECT_EQ(kaGetM(&l), 0) << scope;
            EXPECT_EQ(kaGetN(&l), 0) << scope;
            EXPECT_EQ(kaGetPr(&l), block) << scope;
            // The byte count stays at 4 * 8 = 32 although the matrix is 0 x 0. The pointer, the
            // count and the scope have to stay together, since they describe the storage the
            // record still owns.
            EXPECT_EQ(l.alloc, 32) << scope;
            EXPECT_EQ(l.scope, scope);
            EXPECT_STREQ(l.name, "v");
            EXPECT_EQ(krtIsEmpty(&l), 1);
        }

        // A never-set record is reset.
        for (int scope : {int{LOCAL}, int{STATIC}}) {
            kaArray n = KRT_NEVER_SET(CHAR, scope);
            std::strcpy(n.name, "stale");
            kaSetM(&n, 5);
            kaSetN(&n, 5);
            krtCreateEmpty(&n);
            // A never-set STATIC record keeps its scope, while a LOCAL one goes back to UNSET. The
            // stale name and the counts 5 x 5 must be gone in both cases.
            const kaArray reset = KRT_MATRIX(CHAR, scope == STATIC ? STATIC : UNSET);
            EXPECT_EQ(std::memcmp(&n, &reset, sizeof n), 0) << scope;
        }

        // Borrowed data is left alone.
        double data[2] = {1, 2};
        kaArray g = KRT_MATRIX(REAL, GLOBAL);
        kaSetM(&g, 1);
        kaSetN(&g, 2);
        // The data lies on the test's stack and does not belong to the record. Releasing it would
        // hand the host an address it never gave out; the call may only set the counts to zero.
        kaSetPr(&g, data);
        krtCreateEmpty(&g);
        EXPECT_EQ(kaGetM(&g), 0);
        EXPECT_EQ(kaGetN(&g), 0);
        EXPECT_EQ(g.scope, GLOBAL);
        EXPECT_EQ(data[1], 2.0);
    });
}

// ---- Variables without a value -------------------------------------------------

TEST_F(Strings, UseOfAVariableWithoutAValue) {
    krmSetLineNumber(4);
    in_call([] {
        // The record is not the missing variable itself: its characters spell the name that the
        // message shows.
        kaArray xyz = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&xyz, 1, 3, {'x', 'y', 'z'});
        const std::string text = "Runtime Error: Use of nonexistent variable xyz, line 4";
        EXPECT_RAISES(krtUndefVariable1(&xyz), text);
        // The first argument has no influence on the error: a null pointer here and a real record
        // below give the same text.
        EXPECT_RAISES(krtUndefVariable(nullptr, &xyz), text);
        kaArray other = KRT_MATRIX(REAL, LOCAL);
        EXPECT_RAISES(krtUndefVariable(&other, &xyz), text);

        // Codes are cut to 8 bits before they are used: 0x141 gives 0x41, "A", and 0xFF42 gives
        // "B". The end of the name is also found after the cut, so 0x100, which is not zero
        // itself, ends it and the "c" behind it is lost.
        struct Case {
            const char *what;
            int m, n;
            std::vector<uint16_t> codes;
            std::string shown;
        } cases[] = {
            {"the low 8 bits of each code", 1, 2, {0x141, 0xFF42}, "AB"},
            {"every element of a matrix, by columns", 2, 2, {'a', 'b', 'c', 'd'}, "abcd"},
            {"a code 0 ends the name", 1, 4, {'a', 'b', 0x100, 'c'}, "ab"},
            {"an empty name", 0, 0, {}, ""},
        };
        for (const Case &c : cases) {
            kaArray name = KRT_MATRIX(CHAR, LOCAL);
            fill<uint16_t>(&name, c.m, c.n, c.codes);
            EXPECT_RAISES(krtUndefVariable1(&name), "Runtime Error: Use of nonexistent variable " + c.shown + ", line 4")
                << c.what;
        }

        // A host character array, and a never-set record (no name at all).
        kaArray *host = khost::make_char("var");
        EXPECT_RAISES(krtUndefVariable1(host), "Runtime Error: Use of nonexistent variable var, line 4");
        kaArray never = KRT_NEVER_SET(CHAR, LOCAL);
        // The counts claim 81 characters that do not exist. The name must come out empty, without
        // a read through the record's data.
        kaSetM(&never, 9);
        kaSetN(&never, 9);
        EXPECT_RAISES(krtUndefVariable1(&never), "Runtime Error: Use of nonexistent variable , line 4");
    });
}

TEST_F(Strings, ALongVariableNameIsCutAtTheEndOfTheMessage) {
    auto name_of = [](int length) {
        std::string s(length, ' ');
        for (int k = 0; k < length; ++k) s[k] = static_cast<char>('a' + k % 26);
        return s;
    };
    auto record_of = [](kaArray *r, const std::string &s) {
        // The characters are copied one by one to 16 bits. Names here consist of the letters a to
        // z, so sign extension plays no part.
        fill<uint16_t>(r, 1, static_cast<int>(s.size()), std::vector<uint16_t>(s.begin(), s.end()));
    };
    krmSetLineNumber(4);
    in_call([&] {
        const std::string fits = name_of(200);
        kaArray a = KRT_MATRIX(CHAR, LOCAL);
        record_of(&a, fits);
        EXPECT_RAISES(krtUndefVariable1(&a), "Runtime Error: Use of nonexistent variable " + fits + ", line 4");

        // A code 0 ends the name wherever it lies.
        std::vector<uint16_t> ended(70, 'a');
        ended.push_back(0);
        // The 171 codes would fit into the message as a whole. If the 100 "x" are missing, it is
        // because of the zero in front of them and not because of the length limit.
        ended.insert(ended.end(), 100, 'x');
        kaArray e = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&e, 1, static_cast<int>(ended.size()), ended);
        EXPECT_RAISES(krtUndefVariable1(&e), "Runtime Error: Use of nonexistent variable " + std::string(70, 'a') + ", line 4");

        const std::string huge = name_of(10000);
        kaArray b = KRT_MATRIX(CHAR, LOCAL);
        record_of(&b, huge);
        // The text is fetched once, so that its length and its content can be checked separately.
        // After the 43 leading characters there is room for 212 of the name, and the line number,
        // which would follow it, is cut off completely.
        const std::string text = krt_test::error_of([&] { krtUndefVariable1(&b); });
        EXPECT_EQ(text.size(), 255u);
        EXPECT_EQ(text, ("Runtime Error: Use of nonexistent variable " + huge).substr(0, 255));
    });
}

}  // namespace
