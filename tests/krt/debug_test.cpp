// The diagnostic dump of compiled code.
#include "support.h"

namespace {

using krt_test::fill;
using krt_test::fill_imag;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

class Debug : public LibraryTest {};

// What krtDEBUG prints for r; `error` receives the error it raised, if any.
std::string dump(kaArray *r, const char *label, std::string *error = nullptr) {
    // The capture starts before the call, so text printed ahead of an error can still be compared.
    khost::ConsoleCapture console;
    const std::string e = krt_test::error_of([&] { krtDEBUG(r, label); });
    // A caller that passes no `error` expects success, so a raised error fails the test here
    // instead of getting lost.
    if (error != nullptr) *error = e;
    else EXPECT_EQ(e, "");
    return console.text();
}

TEST_F(Debug, HeaderAndElements) {
    in_call([] {
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_EQ(dump(&never, "x"), "x: REAL ( NEVER SET )\n");

        kaArray v = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&v, 2, 3, {1, -2, 3, 4, 5, -2147483647});
        // Elements print one per line in storage order, and sz is in bytes: 2 * 3 * 4 = 24.
        EXPECT_EQ(dump(&v, "v"), "v: INT32 (2 x 3), sz=24  LOCAL\n     1\n     -2\n     3\n     4\n     5\n     -2147483647\n");

        kaArray r = KRT_MATRIX(REAL, UNSET);
        fill<double>(&r, 1, 20, std::vector<double>(20, 2.5));
        std::string want = "r: REAL (1 x 20), sz=160  UNSET\n";
        // Twenty elements are set, but the dump stops after 16 and ends with dots.
        for (int i = 0; i < 16; ++i) want += "      .25000 e1\n";
        want += "    ....\n";
        EXPECT_EQ(dump(&r, "r"), want);

        kaArray z = KRT_MATRIX(COMPLEX, TEMP);
        fill<double>(&z, 1, 1, {-1});
        fill_imag(&z, {100000});
        // sz counts the real part alone. The imaginary value shares the line, and 100000 is
        // expected as .99999 e5.
        EXPECT_EQ(dump(&z, "z"), "z: COMPLEX (1 x 1), sz=8  TEMP\n     -1     .99999 e5\n");

        kaArray b = KRT_MATRIX(LOGICAL, LOCAL);
        fill<uint16_t>(&b, 1, 2, {1, 65535});
        // Two 2-byte elements need 4 bytes; sz shows 8 because sizes are rounded up to a multiple
        // of 8.
        EXPECT_EQ(dump(&b, "b"), "b: LOGICAL (1 x 2), sz=8  LOCAL\n     1\n     65535\n");
    });
}

TEST_F(Debug, NamesAndCharacters) {
    in_call([] {
        kaArray s = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&s, 1, 3, {'A', 9, 0});
        std::strcpy(s.name, "alpha");
        // Four characters of the name are shown, then its first three as hex: a, l, p are 61 6C
        // 70.
        EXPECT_EQ(dump(&s, "s"), "s: CHAR (1 x 3), sz=8  LOCAL\n***MATRIX HAS NAME: alph... (0x616C70...)\n\t\t\"A\\x09\\0\"\n");

        std::strcpy(s.name, "q\xE9");
        // substr(29) skips the header line. E9 prints as FFFFFFE9 because it is widened as a
        // negative char, and what is left of "alpha" behind the terminator does not show.
        EXPECT_EQ(dump(&s, "s").substr(29), "***MATRIX HAS NAME: q\xE9... (0x71FFFFFFE9...)\n\t\t\"A\\x09\\0\"\n");

        kaArray tall = KRT_MATRIX(CHAR, LOCAL);
        std::vector<uint16_t> codes(12 * 70);
        // Storage runs down the columns, so i / 12 is the column and a row reads a to z, then a
        // again.
        for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint16_t>('a' + (i / 12) % 26);
        fill<uint16_t>(&tall, 12, 70, codes);
        const std::string out = dump(&tall, "t");
        std::string row = "\t\t\"";
        for (int j = 0; j < 60; ++j) row += static_cast<char>('a' + j % 26);
        row += "...\"\n";
        std::string want = "t: CHAR (12 x 70), sz=1680  LOCAL\n";
        for (int i = 0; i < 10; ++i) want += row;
        want += "\t\t. . .\n";
        EXPECT_EQ(out, want);

        kaArray wide = KRT_MATRIX(CHAR, LOCAL);
        // 300 does not fit in one byte, so the row is refused after the header has been printed.
        fill<uint16_t>(&wide, 1, 2, {'x', 300});
        std::string error;
        EXPECT_EQ(dump(&wide, "w", &error), "w: CHAR (1 x 2), sz=8  LOCAL\n");
        EXPECT_EQ(error, "Runtime Error: Illegal character value in string\n" + kHint);
    });
}

TEST_F(Debug, Checks) {
    in_call([] {
        std::string error;
        kaArray cell = KRT_MATRIX(CELL, LOCAL);
        fill<int32_t>(&cell, 1, 1, {0});
        EXPECT_EQ(dump(&cell, "c", &error), "c: CELL (1 x 1), sz=8  LOCAL\n");
        EXPECT_EQ(error, "Internal Compiler Runtime Error: **** bad matrix type");

        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 1, 1, {1});
        // Dropping the pointer while the type stays COMPLEX makes the inconsistent record.
        kaSetPi(&z, nullptr);
        dump(&z, "z", &error);
        EXPECT_EQ(error, "Internal Compiler Runtime Error: **** marked complex but no pi");

        double im = 2;
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 1, 1, {1});
        // The reverse case: the element line still shows both parts, besides the error.
        kaSetPi(&r, &im);
        EXPECT_EQ(dump(&r, "r", &error), "r: REAL (1 x 1), sz=8  LOCAL\n      1     2\n");
        EXPECT_EQ(error, "Internal Compiler Runtime Error: **** real matrix has a complex part");

        // A label far beyond the line buffer is cut there.
        const std::string label(10000, 'L');
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        // 255 is the whole output, so the cut also takes the rest of the header and its line end.
        EXPECT_EQ(dump(&never, label.c_str()).size(), 255u);
    });
}

}  // namespace
