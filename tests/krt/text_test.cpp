// The message writers and the bounded appender.
#include <climits>
#include <cmath>
#include <limits>

#include "internal/text.h"
#include "support.h"

namespace {

// Runs a writer into a buffer and checks the text and the returned NUL.
template <class Writer> std::string written(Writer w) {
    char buf[64];
    // The fill leaves no NUL by chance, so a writer that stores none is caught.
    std::memset(buf, 'Z', sizeof buf);
    char *end = w(buf);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(static_cast<size_t>(end - buf), std::strlen(buf));
    return buf;
}

TEST(Writers, Decimal) {
    // INT_MIN has no positive counterpart in an int and is expected as -Inf; -2147483647 is the
    // lowest value in digits.
    struct Case { int v; const char *text; } cases[] = {
        {0, "0"}, {7, "7"}, {-45, "-45"}, {1000000, "1000000"}, {INT_MAX, "2147483647"},
        {-2147483647, "-2147483647"}, {INT_MIN, "-Inf"},
    };
    for (const Case &c : cases) EXPECT_EQ(written([&](char *p) { return krmDecimal(c.v, p); }), c.text);
}

TEST(Writers, Hex) {
    // Negative values appear as their 32-bit pattern, so -1 gives eight F digits. Leading zeros
    // go, trailing ones stay.
    struct Case { int v; const char *text; } cases[] = {
        {0, "0"}, {15, "F"}, {16, "10"}, {255, "FF"}, {6699, "1A2B"}, {-1, "FFFFFFFF"}, {INT_MIN, "80000000"},
        {0x00F00000, "F00000"},
    };
    for (const Case &c : cases) EXPECT_EQ(written([&](char *p) { return krmHex(c.v, p); }), c.text);
}

TEST(Writers, ShortFixedFormat) {
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers up to 99999 print plainly behind a sign column; other finite values take five
    // digits after the point and a power of ten, as 2.5 = .25 * 10^1 gives .25000 e1.
    struct Case { double v; const char *text; } cases[] = {
        {42, " 42"}, {-7, "-7"}, {0.0, " 0"}, {-0.0, " 0"}, {99999, " 99999"},
        {2.5, " .25000 e1"}, {-0.5, "-.50000 e0"}, {123456.7, " .12346 e6"}, {100000, " .99999 e5"},
        {1e10, " .99999 e10"}, {0.001, " .10000 e-2"}, {0.1, " .10000 e0"}, {1.0 / 3, " .33333 e0"},
        {std::nan(""), "NaN"}, {-std::nan(""), "NaN"}, {inf, " Inf"}, {-inf, "-Inf"},
        {1e300, " .10000 e301"}, {4.9e-324, " .49407 e-323"}, {1e6, " .99999 e6"}, {1234567.0, " .12346 e7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(written([&](char *p) { return krmGconv(c.v, p); }), c.text) << c.v;
}

TEST(Writers, Chain) {
    char buf[32];
    char *p = krmStrCpy("a", buf);
    // Each writer returns the address of its NUL, which the next one overwrites, so the pieces
    // join.
    p = krmDecimal(12, p);
    p = krmStrCpy(" ", p);
    krmHex(255, p);
    EXPECT_STREQ(buf, "a12 FF");
}

TEST(BoundedText, CutsAtTheEndAndStaysTerminated) {
    char buf[16 + 8];
    std::memset(buf, '#', sizeof buf);
    krt::Text t(buf, 16);
    // Fifteen characters fit before the NUL: ten digits, then -1234 of -12345. The later calls add
    // nothing.
    t.str("0123456789").dec(-12345).hex(-1).gconv(2.5).str("more");
    EXPECT_STREQ(buf, "0123456789-1234");
    EXPECT_EQ(t.pos(), buf + 15);
    for (size_t i = 16; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << "byte " << i << " written";
}

TEST(BoundedText, ComposesLongInputsWithoutOverrun) {
    const std::string huge(10000, 'x');
    char buf[krt::kMessageSize + 1];
    buf[krt::kMessageSize] = '#';
    // The five characters of "name " and 250 of the x run fill the 255 places, so the final 7 is
    // dropped.
    krt::Text(buf, krt::kMessageSize).str("name ").str(huge.c_str()).dec(7);
    EXPECT_EQ(std::strlen(buf), 255u);
    EXPECT_EQ(buf[krt::kMessageSize], '#');
}

}  // namespace
