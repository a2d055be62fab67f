// Host arrays and the record accessors: creation forms, names, strings,
// copies, the IEEE constants.
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "support.hpp"

namespace {

using host_test::compiled;
using khost::dims_of;

// Adds nothing to HostTest, whose helpers, such as take_faults, the tests use; it gives the suite
// its name.
class Arrays : public host_test::HostTest {};

TEST_F(Arrays, TheBlankRecordIsAnEmptyClearArray) {
    // No dimensions, a null dimension list and the class -1 together ask for the blank record.
    kaArray *a = kaCreateNumericArray(0, nullptr, -1, 0);
    ASSERT_TRUE(khost::is_host_array(a));
    EXPECT_EQ(a->type, KA_CLASS_CLEAR);
    EXPECT_EQ(a->scope, 0);
    EXPECT_EQ(a->ndims, 2);
    EXPECT_EQ(a->alloc, 0);
    EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(a->link, 0u);
    EXPECT_EQ(kaGetM(a), 0);
    EXPECT_EQ(kaGetN(a), 0);
    EXPECT_EQ(kaGetPr(a), nullptr);
    EXPECT_EQ(kaGetPi(a), nullptr);
    EXPECT_STREQ(kaGetName(a), "");
    kaDestroyArray(a);
}

// A table of shapes. The byte counts are elements times element size: 2*3*8 = 48 for doubles, 5*2
// = 10 for characters, 4*4 = 16 for 32-bit integers. Extents after the first are multiplied into
// n, so 2x3x4 gives m = 2 and n = 12, and a single extent 3 becomes 3x1.
TEST_F(Arrays, CreatedArraysOwnZeroFilledPartsByClass) {
    const struct {
        int classid;
        std::vector<int> dims;
        int complexity;
        int m, n;
        std::size_t bytes;  // of the real part
    } cases[] = {
        {KA_CLASS_ARRAY, {2, 3}, 1, 2, 3, 48},
        {KA_CLASS_CHAR, {1, 5}, 0, 1, 5, 10},
        {KA_CLASS_INT32, {4, 1}, 0, 4, 1, 16},
        {KA_CLASS_ARRAY, {2, 3, 4}, 0, 2, 12, 192},
        {KA_CLASS_ARRAY, {3}, 0, 3, 1, 24},
        {KA_CLASS_ARRAY, {0, 3}, 1, 0, 3, 0},
    };
    for (const auto &c : cases) {
        kaArray *a = kaCreateNumericArray(static_cast<int>(c.dims.size()), c.dims.data(), c.classid, c.complexity);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, c.classid);
        // An array has at least two dimensions, even when one was asked for.
        EXPECT_EQ(a->ndims, std::max<int>(2, static_cast<int>(c.dims.size())));
        EXPECT_EQ(kaGetM(a), c.m);
        EXPECT_EQ(kaGetN(a), c.n);
        // Empty arrays take a branch of their own, since they have no block whose size or owner
        // could be asked for.
        if (c.bytes == 0) {
            EXPECT_EQ(kaGetPr(a), nullptr) << "an empty array has no parts";
            EXPECT_EQ(kaGetPi(a), nullptr);
        } else {
            EXPECT_EQ(khost::block_size(kaGetPr(a)), c.bytes);
            EXPECT_EQ(khost::block_owner(kaGetPr(a)), a);
            for (double v : khost::real_values(a)) EXPECT_EQ(v, 0.0);
            EXPECT_EQ(kaGetPi(a) != nullptr, c.complexity == 1);
        }
        // The full list is compared only above two dimensions: up to there m and n have settled
        // it, and {3} is stored as 3x1, not as the list given.
        if (c.dims.size() > 2) {
            EXPECT_EQ(dims_of(a), c.dims);
        }
        kaDestroyArray(a);
    }
    // Class 99 gives null, and exactly one fault is recorded for it.
    EXPECT_EQ(kaCreateNumericArray(2, nullptr, 99, 0), nullptr);
    EXPECT_EQ(take_faults().size(), 1u) << "an unsupported class is a misuse";
}

TEST_F(Arrays, StringsAreCharArraysOfTheBytes) {
    kaArray *s = kaCreateString("A\xe9z");
    EXPECT_EQ(s->type, KA_CLASS_CHAR);
    EXPECT_EQ(kaGetM(s), 1);
    EXPECT_EQ(kaGetN(s), 3);
    // The byte 0xE9 has to become 233. Widened as a signed char it would fill the 16-bit code with
    // ones and give 65513.
    EXPECT_EQ(khost::real_values(s), (std::vector<double>{65, 233, 122})) << "bytes are not sign-extended";
    // An empty string is 0x0, not 1x0.
    kaArray *empty = kaCreateString("");
    EXPECT_EQ(kaGetM(empty), 0);
    EXPECT_EQ(kaGetN(empty), 0);
    EXPECT_EQ(empty->type, KA_CLASS_CHAR);
    kaDestroyArray(s);
    kaDestroyArray(empty);
}

TEST_F(Arrays, SetNameCutsAt31Characters) {
    // 40 characters are more than the name field holds; 31 remain, and the last byte, name[31], is
    // the terminator.
    const std::string s40(40, 'n');
    const struct {
        const char *name;
        std::string stored;
    } cases[] = {
        {"x", "x"},
        {nullptr, ""},
        {"", ""},
        {s40.c_str(), s40.substr(0, 31)},
    };
    for (const auto &c : cases) {
        kaArray r = compiled(REAL);
        // Longer than the short names set next, so a missing terminator would let its tail show
        // through.
        kaSetName(&r, "previous name that is longish");
        kaSetName(&r, c.name);
        EXPECT_EQ(std::string(kaGetName(&r)), c.stored);
        EXPECT_EQ(r.name[31], '\0');
        EXPECT_EQ(r.type, REAL) << "the field after the name is untouched";
    }
}

TEST_F(Arrays, GetStringCopiesCharacterArraysWithinTheBuffer) {
    kaArray *hello = kaCreateString("hello");
    char buf[8];
    // The filler makes every byte that kaGetString writes visible.
    std::memset(buf, '#', sizeof buf);
    // Six is the smallest size that works: five characters and the NUL.
    EXPECT_EQ(kaGetString(hello, buf, 6), 0);
    EXPECT_STREQ(buf, "hello");

    std::memset(buf, '#', sizeof buf);
    EXPECT_NE(kaGetString(hello, buf, 5), 0) << "no room for the NUL";
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(std::string(buf + 1, 7), "#######") << "nothing written beyond the first byte";

    std::memset(buf, '#', sizeof buf);
    // With size 0 there is no room even for a NUL, so the buffer must stay as it was.
    EXPECT_NE(kaGetString(hello, buf, 0), 0);
    EXPECT_EQ(buf[0], '#');

    // A compiled CHAR record: column-major codes, cut to their low 8 bits.
    kaArray chars = compiled(CHAR);
    // Stored order is kept, so the 2x2 record reads "acbd". The third code is 0x162, whose low 8
    // bits are 0x62, the letter b.
    uint16_t codes[4] = {'a', 'c', 0x100 + 'b', 'd'};
    kaSetM(&chars, 2);
    kaSetN(&chars, 2);
    kaSetPr(&chars, codes);
    EXPECT_EQ(kaGetString(&chars, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "acbd");

    kaArray *number = khost::make_scalar(65);
    // A number is refused even though 65 is a character code; the buffer is still made an empty
    // string.
    EXPECT_NE(kaGetString(number, buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\0');
    kaDestroyArray(number);
    kaDestroyArray(hello);
}

TEST_F(Arrays, AccessorsWorkOnAnyRecord) {
    kaArray r = compiled(COMPLEX, STATIC);
    // Left without values: only the addresses are compared.
    double re[2], im[2];
    kaSetM(&r, 1);
    kaSetN(&r, 2);
    kaSetPr(&r, re);
    kaSetPi(&r, im);
    EXPECT_EQ(r.m, 1);
    EXPECT_EQ(r.n, 2);
    // The real part is kept in host[0] and the imaginary part in host[1]; the setters must leave
    // host[2] alone.
    EXPECT_EQ(r.host[0], re);
    EXPECT_EQ(r.host[1], im);
    EXPECT_EQ(r.host[2], nullptr);
    EXPECT_EQ(kaGetPr(&r), re);
    EXPECT_EQ(kaGetPi(&r), im);
}

TEST_F(Arrays, CopiesAreDeepAndKeepShapeNameAndLogicalFlag) {
    kaArray *a = khost::make_complex(1, 2, {1, 2}, {3, 4});
    // Both flags are set on the source, but the copy is expected to have KA_LOGICAL alone: being
    // temporary is not copied.
    a->flags = KA_LOGICAL | KA_TEMPORARY;
    kaSetName(a, "z");
    kaArray *c = khost::copy_array(a);
    // Changes the source after copying. A copy that shared the block would show 99 instead of 1.
    static_cast<double *>(kaGetPr(a))[0] = 99;
    EXPECT_EQ(khost::real_values(c), (std::vector<double>{1, 2}));
    EXPECT_EQ(khost::imag_values(c), (std::vector<double>{3, 4}));
    EXPECT_EQ(c->flags, KA_LOGICAL);
    EXPECT_STREQ(kaGetName(c), "z");
    EXPECT_EQ(khost::block_owner(kaGetPr(c)), c);

    kaArray *ints = khost::make_int32(1, 3, {-1, 0, 7});
    kaArray *nd = khost::make_nd({2, 1, 3}, KA_CLASS_CHAR);
    for (kaArray *src : {ints, nd}) {
        kaArray *copy = khost::copy_array(src);
        EXPECT_EQ(copy->type, src->type);
        EXPECT_EQ(dims_of(copy), dims_of(src));
        EXPECT_EQ(khost::real_values(copy), khost::real_values(src));
        kaDestroyArray(copy);
    }
    EXPECT_EQ(dims_of(nd), (std::vector<int>{2, 1, 3}));

    kaArray r = compiled(REAL);
    EXPECT_THROW(khost::copy_array(&r), std::invalid_argument) << "not in host form";
    for (kaArray *x : {a, c, ints, nd}) kaDestroyArray(x);
}

TEST_F(Arrays, IeeeConstantsAndTests) {
    EXPECT_EQ(kaGetEps(), std::ldexp(1.0, -52));
    EXPECT_EQ(kaGetInf(), std::numeric_limits<double>::infinity());
    const double nan = kaGetNaN();
    uint64_t bits;
    // The bits are inspected because a NaN compares unequal to everything, itself included.
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_TRUE(std::isnan(nan));
    // Bit 51 is the top bit of the fraction of a double; set, it marks a quiet NaN.
    EXPECT_NE(bits & (uint64_t{1} << 51), 0u) << "quiet";
    const struct {
        double x;
        int finite, inf, isnan;
    } cases[] = {
        {0.0, 1, 0, 0}, {-1e308, 1, 0, 0}, {kaGetInf(), 0, 1, 0}, {-kaGetInf(), 0, 1, 0}, {nan, 0, 0, 1},
    };
    for (const auto &c : cases) {
        // Any nonzero answer counts as true, so both sides are reduced to booleans before they are
        // compared.
        EXPECT_EQ(kaIsFinite(c.x) != 0, c.finite == 1) << c.x;
        EXPECT_EQ(kaIsInf(c.x) != 0, c.inf == 1) << c.x;
        EXPECT_EQ(kaIsNaN(c.x) != 0, c.isnan == 1) << c.x;
    }
}

}  // namespace
