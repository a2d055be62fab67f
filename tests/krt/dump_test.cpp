// The record dump (krtDUMP) and the sanity check that uses it (krtCK):
// exact console texts.
#include <iomanip>
#include <sstream>

#include "internal/dump.h"
#include "support.h"

namespace {

using krt_test::in_call;
using krt_test::LibraryTest;

// None of the dump tests checks fragments where it can avoid it: the expected string is the whole
// console text, so a changed space, column width or line order in the dump breaks them. Addresses
// differ from run to run and are put in with hex16.
class Dump : public LibraryTest {};

// The console text of one dump.
std::string dump_of(kaArray *r, const char *label) {
    // The capture has to exist before krtDUMP prints, and its text is read while it is still
    // alive: the return value is built before the capture is destroyed at the end of the function.
    khost::ConsoleCapture console;
    krtDUMP(r, label);
    return console.text();
}

// Same pattern as dump_of, but the result may be empty: krtCK prints a dump only for a record it
// objects to, so an empty string means that the record passed.
std::string check_of(kaArray *r, const char *label) {
    khost::ConsoleCapture console;
    krtCK(r, label);
    return console.text();
}

// An address as the dump shows a non-null one: 16 lower-case hex digits.
std::string hex16(const void *p) {
    std::ostringstream s;
    // The pointer is converted to an integer because the standard leaves the printed form of a
    // pointer to the implementation. Width and fill pad on the left, so address 0x1 becomes
    // fifteen zeros and a 1. Null must not be passed here, since the dump shows it as a single 0.
    s << std::hex << std::setw(16) << std::setfill('0') << reinterpret_cast<uintptr_t>(p);
    return s.str();
}

// A record of the given type and class that borrows its parts (owns
// nothing, allocation size 0).
kaArray borrowing(int type, int scope, int m, int n, void *pr, void *pi = nullptr) {
    // Only pointers are stored, so the arrays passed in must outlive the returned record. The
    // allocation size keeps the 0 that KRT_MATRIX gives it, which is why the expected texts built
    // on this helper say alloc=0.
    kaArray r = KRT_MATRIX(type, scope);
    kaSetM(&r, m);
    kaSetN(&r, n);
    kaSetPr(&r, pr);
    kaSetPi(&r, pi);
    return r;
}

// The 25 doubles take 25 * 8 = 200 bytes, the alloc value in the header, but the list stops after
// 20 lines: the last one is 1.5 * 20 = 30, and 31.5 to 37.5 do not appear. Elements 3 to 5 are
// overwritten to show a negative fraction, a small exponent and the rounding to six significant
// digits, where 123456789 prints as 1.23457e+08.
TEST_F(Dump, RealRecordShowsItsFirstTwentyElementsNumberedFromOne) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&r, 5, 5);
        double *p = static_cast<double *>(kaGetPr(&r));
        for (int i = 0; i < 25; ++i) p[i] = 1.5 * (i + 1);
        p[2] = -0.125;
        p[3] = 1e-7;
        p[4] = 123456789.0;
        EXPECT_EQ(dump_of(&r, "x"),
                  "x:\n"
                  "   Unnamed: REAL (sz=8) Local  scalar=0, logical=0, 2 dims\n"
                  "   dimensions: 5 x 5\n"
                  "   Possible pr=" + hex16(p) + ", pi=0, alloc=200\n"
                  "       1:  1.5\n"
                  "       2:  3\n"
                  "       3:  -0.125\n"
                  "       4:  1e-07\n"
                  "       5:  1.23457e+08\n"
                  "       6:  9\n"
                  "       7:  10.5\n"
                  "       8:  12\n"
                  "       9:  13.5\n"
                  "      10:  15\n"
                  "      11:  16.5\n"
                  "      12:  18\n"
                  "      13:  19.5\n"
                  "      14:  21\n"
                  "      15:  22.5\n"
                  "      16:  24\n"
                  "      17:  25.5\n"
                  "      18:  27\n"
                  "      19:  28.5\n"
                  "      20:  30\n");
    });
}

TEST_F(Dump, NullLabelStartsWithTheNameLine) {
    // The smallest 32-bit integer is written as a difference because 2147483648 does not fit in an
    // int. It is also the widest value, 11 characters in a column of 14, so it shows that the
    // right alignment holds at the extreme.
    int32_t data[2] = {-2147483647 - 1, 7};
    kaArray r = borrowing(INT32, TEMP, 1, 2, data);
    kaSetName(&r, "alpha");
    // The flag is set by hand on a 1 x 2 record, and the header still says scalar=1: the dump
    // reports the flag and does not work it out from the dimensions.
    r.flags |= KA_SCALAR;
    EXPECT_EQ(dump_of(&r, nullptr),
              "   Name <alpha>:  INT (sz=4) Temp  scalar=1, logical=0, 2 dims\n"
              "   dimensions: 1 x 2\n"
              "   Possible pr=" + hex16(data) + ", pi=0, alloc=0\n"
              "      1:   -2147483648\n"
              "      2:             7\n");
}

// A negative allocation size marks a record that was never set. For such a record the dump ends
// after the UNINITIALIZED line, so neither the name given here nor the type, dimensions or
// addresses appear; only the label still comes first.
TEST_F(Dump, NeverSetRecordShowsOnlyTheLabelAndUninitialized) {
    kaArray r = KRT_NEVER_SET(REAL, LOCAL);
    kaSetName(&r, "ignored");
    EXPECT_EQ(dump_of(&r, "v"), "v:\n   UNINITIALIZED\n");
    EXPECT_EQ(dump_of(&r, nullptr), "   UNINITIALIZED\n");
    // The dump reads; it does not reset the record.
    EXPECT_EQ(r.alloc, -1);
    EXPECT_EQ(r.scope, LOCAL);
}

TEST_F(Dump, ImaginaryPartStandsBesideTheRealPart) {
    double re[3] = {1, 2.5, -3};
    double im[3] = {-2, 0, 0.25};
    kaArray c = borrowing(COMPLEX, STATIC, 3, 1, re, im);
    EXPECT_EQ(dump_of(&c, "z"),
              "z:\n"
              "   Unnamed: COMPLEX (sz=8) Static  scalar=0, logical=0, 2 dims\n"
              "   dimensions: 3 x 1\n"
              "   Possible pr=" + hex16(re) + ", pi=" + hex16(im) + ", alloc=0\n"
              "       1:  1   -2\n"
              "       2:  2.5   0\n"
              "       3:  -3   0.25\n");
    // The column follows the part, not the type code.
    kaArray r = borrowing(REAL, LOCAL, 1, 1, re, im);
    EXPECT_EQ(dump_of(&r, nullptr),
              "   Unnamed: REAL (sz=8) Local  scalar=0, logical=0, 2 dims\n"
              "   dimensions: 1 x 1\n"
              "   Possible pr=" + hex16(re) + ", pi=" + hex16(im) + ", alloc=0\n"
              "       1:  1   -2\n");
    // The reverse of the case above: a COMPLEX record with no imaginary part gets a single column,
    // so the dump must test the pointer before it reads the second value.
    kaArray no_pi = borrowing(COMPLEX, LOCAL, 1, 1, re);
    EXPECT_EQ(dump_of(&no_pi, nullptr),
              "   Unnamed: COMPLEX (sz=8) Local  scalar=0, logical=0, 2 dims\n"
              "   dimensions: 1 x 1\n"
              "   Possible pr=" + hex16(re) + ", pi=0, alloc=0\n"
              "       1:  1\n");
}

// The value 65535 tells unsigned from signed reading, which would print -1. Three elements of 2
// bytes need 6 bytes, yet the header expects alloc=8: the recorded allocation size may be larger
// than the elements need, so it cannot be used to count them.
TEST_F(Dump, LogicalElementsAreUnsignedSixteenBitCodes) {
    in_call([] {
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        krtAllocateMatrix(&l, 1, 3);
        uint16_t *p = static_cast<uint16_t *>(kaGetPr(&l));
        p[0] = 1;
        p[1] = 0;
        p[2] = 65535;
        EXPECT_EQ(dump_of(&l, "b"),
                  "b:\n"
                  "   Unnamed: BOOL (sz=2) Local  scalar=0, logical=1, 2 dims\n"
                  "   dimensions: 1 x 3\n"
                  "   Possible pr=" + hex16(p) + ", pi=0, alloc=8\n"
                  "      1:             1\n"
                  "      2:             0\n"
                  "      3:         65535\n");
    });
}

TEST_F(Dump, IntegerTypesShowSignedThirtyTwoBitElements) {
    // Host class int32 (12) has no element size in the size table, yet its
    // elements are shown as 32-bit integers.
    int32_t data[2] = {-1, 2147483647};
    // All five types read the same two integers, so only the header line differs between cases.
    // For the int32 class the step from one element to the next cannot come from the size table: a
    // step of 0 bytes would show -1 on both lines.
    const struct {
        int type;
        const char *header;
    } cases[] = {
        {INT32, "   Unnamed: INT (sz=4) Local  scalar=0, logical=0, 2 dims\n"},
        {IX_BOOL, "   Unnamed: IX/BOOL (sz=4) Local  scalar=0, logical=0, 2 dims\n"},
        {IX_TEXT, "   Unnamed: IX/TEXT (sz=4) Local  scalar=0, logical=0, 2 dims\n"},
        {IX_INT, "   Unnamed: IX/INT (sz=4) Local  scalar=0, logical=0, 2 dims\n"},
        {KA_CLASS_INT32, "   Unnamed: int32 (sz=0) Local  scalar=0, logical=0, 2 dims\n"},
    };
    for (const auto &c : cases) {
        kaArray r = borrowing(c.type, LOCAL, 2, 1, data);
        EXPECT_EQ(dump_of(&r, nullptr), std::string(c.header) +
                                            "   dimensions: 2 x 1\n"
                                            "   Possible pr=" + hex16(data) + ", pi=0, alloc=0\n"
                                            "      1:            -1\n"
                                            "      2:    2147483647\n")
            << "type " << c.type;
    }
}

TEST_F(Dump, CharactersStandOnOneQuotedLine) {
    // The low 8 bits of each code: 0x141 shows as A.  A code whose low 8
    // bits are 0 ends the formatted character and so shows nothing.
    uint16_t text[4] = {'h', 'i', 0x141, 0x100};
    kaArray r = borrowing(CHAR, AUTO, 1, 4, text);
    // The string flag has no field in the header and does not cause the quotes either. The next
    // test leaves it unset and still gets a quoted line, so the type CHAR decides.
    r.flags |= KA_STRING;
    EXPECT_EQ(dump_of(&r, "s"),
              "s:\n"
              "   Unnamed: TEXT (sz=2) Auto  scalar=0, logical=0, 2 dims\n"
              "   dimensions: 1 x 4\n"
              "   Possible pr=" + hex16(text) + ", pi=0, alloc=0\n"
              "    \"hiA\"\n");
}

// A 2 x 13 matrix is shown as one run in storage order, with no break between rows or columns. Of
// the 26 letters the first 20 appear, a to t, the same limit as for numbers.
TEST_F(Dump, CharactersInLinearOrderAndAtMostTwenty) {
    uint16_t text[26];
    for (int i = 0; i < 26; ++i) text[i] = static_cast<uint16_t>('a' + i);
    kaArray r = borrowing(CHAR, LOCAL, 2, 13, text);
    EXPECT_EQ(dump_of(&r, nullptr),
              "   Unnamed: TEXT (sz=2) Local  scalar=0, logical=0, 2 dims\n"
              "   dimensions: 2 x 13\n"
              "   Possible pr=" + hex16(text) + ", pi=0, alloc=0\n"
              "    \"abcdefghijklmnopqrst\"\n");
    // An empty CHAR record has no real part, and the pair of quotes is still printed. This differs
    // from REAL, where a record without elements ends with the address line.
    kaArray empty = KRT_MATRIX(CHAR, LOCAL);
    EXPECT_EQ(dump_of(&empty, nullptr),
              "   Unnamed: TEXT (sz=2) Local  scalar=0, logical=0, 2 dims\n"
              "   dimensions: 0 x 0\n"
              "   Possible pr=0, pi=0, alloc=0\n"
              "    \"\"\n");
}

// Host arrays use class codes of their own, so a double matrix is named Array and not REAL, and
// text is named Char and not TEXT. Their alloc is 0 although they have storage, so a 0 there does
// not mean that there are no elements.
TEST_F(Dump, HostArraysShowTheirHostClassNames) {
    in_call([] {
        kaArray *a = kaCreateDoubleMatrix(2, 1, 1);
        double *re = static_cast<double *>(kaGetPr(a));
        double *im = static_cast<double *>(kaGetPi(a));
        re[0] = 4;
        re[1] = 5;
        // im[0] is left unwritten and expected to print as 0, so the test relies on
        // kaCreateDoubleMatrix giving zeroed parts.
        im[1] = -1;
        EXPECT_EQ(dump_of(a, "h"),
                  "h:\n"
                  "   Unnamed: Array (sz=8) Local  scalar=0, logical=0, 2 dims\n"
                  "   dimensions: 2 x 1\n"
                  "   Possible pr=" + hex16(re) + ", pi=" + hex16(im) + ", alloc=0\n"
                  "       1:  4   0\n"
                  "       2:  5   -1\n");
        kaArray *s = kaCreateString("ok");
        EXPECT_EQ(dump_of(s, nullptr),
                  "   Unnamed: Char (sz=2) Local  scalar=0, logical=0, 2 dims\n"
                  "   dimensions: 1 x 2\n"
                  "   Possible pr=" + hex16(kaGetPr(s)) + ", pi=0, alloc=0\n"
                  "    \"ok\"\n");
    });
}

TEST_F(Dump, TypeNamesAndTheUnknownTypeLine) {
    // Codes without an element section get the unknown-type line, in hex;
    // codes without a name get a placeholder.
    const struct {
        // The type is printed in hex as an unsigned 32-bit value, so 31 gives 1f and -64 gives
        // ffffffc0. The two placeholders agree with bit 0x20 of the code: it is clear in 21, 31
        // and -64, which show Host?, and set in 43 and -1, which show Type?.
        int type;
        const char *name_and_size;
        const char *unknown;
    } cases[] = {
        {CELL, "CELL (sz=4)", "25"},
        {STRUCT, "STRUCT (sz=4)", "26"},
        {SPARSE, "SPARSE (sz=8)", "27"},
        {0, "Scalar (sz=8)", "0"},
        {KA_CLASS_SPARSE, "Sparse (sz=0)", "3"},
        {17, "clear (sz=0)", "11"},
        {20, "Global (sz=8)", "14"},
        {21, "Host? (sz=0)", "15"},
        {31, "Host? (sz=0)", "1f"},
        {43, "Type? (sz=0)", "2b"},
        {-1, "Type? (sz=0)", "ffffffff"},
        {-64, "Host? (sz=0)", "ffffffc0"},
    };
    for (const auto &c : cases) {
        // These records are 0 x 0 with no real part, and the unknown-type line is expected all the
        // same: it depends on the type code alone, not on there being elements to show.
        kaArray r = KRT_MATRIX(c.type, LOCAL);
        EXPECT_EQ(dump_of(&r, nullptr), std::string("   Unnamed: ") + c.name_and_size +
                                            " Local  scalar=0, logical=0, 2 dims\n"
                                            "   dimensions: 0 x 0\n"
                                            "   Possible pr=0, pi=0, alloc=0\n"
                                            "   ********* Unknown type " + c.unknown + "\n")
            << "type " << c.type;
    }
}

TEST_F(Dump, StorageClassNames) {
    const struct {
        // The last two values, 8 and -1, have no name and must give the placeholder Class?. A
        // lookup by index therefore has to check both ends of its range.
        int scope;
        const char *name;
    } cases[] = {
        {LOCAL, "Local"}, {STATIC, "Static"}, {GLOBAL, "Global"}, {MEMBER, "Member"},
        {TEMP, "Temp"},   {CONSTANT, "Const"}, {AUTO, "Auto"},     {UNSET, "Unset"},
        {8, "Class?"},    {-1, "Class?"},
    };
    for (const auto &c : cases) {
        // An empty REAL record adds neither element lines nor an unknown-type line, so the header
        // is the whole text and only the class name varies.
        kaArray r = KRT_MATRIX(REAL, c.scope);
        EXPECT_EQ(dump_of(&r, nullptr), std::string("   Unnamed: REAL (sz=8) ") + c.name +
                                            "  scalar=0, logical=0, 2 dims\n"
                                            "   dimensions: 0 x 0\n"
                                            "   Possible pr=0, pi=0, alloc=0\n")
            << "class " << c.scope;
    }
}

TEST_F(Dump, AddressesAtFullWidthAndNullAsZero) {
    // No element section for CELL: the addresses are never read.
    const struct {
        // Null is a bare 0, while the smallest non-null address is already padded to 16 digits.
        // The last case fills all 64 bits of one address and needs leading zeros in the other;
        // formatting through 32 bits would leave only 76543210 of the first.
        uintptr_t pr, pi;
        const char *line;
    } cases[] = {
        {0, 0, "   Possible pr=0, pi=0, alloc=0\n"},
        {0x1, 0, "   Possible pr=0000000000000001, pi=0, alloc=0\n"},
        {0, 0xdeadbeef, "   Possible pr=0, pi=00000000deadbeef, alloc=0\n"},
        {0xfedcba9876543210u, 0x00007fff0000a000u,
         "   Possible pr=fedcba9876543210, pi=00007fff0000a000, alloc=0\n"},
    };
    for (const auto &c : cases) {
        kaArray r = borrowing(CELL, LOCAL, 1, 1, reinterpret_cast<void *>(c.pr), reinterpret_cast<void *>(c.pi));
        EXPECT_EQ(dump_of(&r, nullptr),
                  std::string("   Unnamed: CELL (sz=4) Local  scalar=0, logical=0, 2 dims\n"
                              "   dimensions: 1 x 1\n") +
                      c.line + "   ********* Unknown type 25\n");
    }
}

TEST_F(Dump, LinkedRecordAndDimensionPointer) {
    double x = 2;
    kaArray r = borrowing(REAL, LOCAL, 1, 1, &x);
    // Any non-zero link is enough for the LINKED! line. The value 0x10 is no usable address, so
    // the dump must not follow it.
    r.link = 0x10;
    // With more than two dimensions the dump prints ndims twice: in decimal in the header, 26, and
    // in hex as the dimension pointer, 1a. The row and column counts are not shown then, but they
    // still give the one element listed.
    r.ndims = 26;
    // The size is set by hand only to see it in the header. The data is a local variable, so this
    // record must not be given to a function that frees storage.
    r.alloc = 8;
    EXPECT_EQ(dump_of(&r, "n"),
              "n:\n"
              "   Unnamed: REAL (sz=8) Local  scalar=0, logical=0, 26 dims\n"
              "   LINKED!\n"
              "   dimension pointer: 1a\n"
              "   Possible pr=" + hex16(&x) + ", pi=0, alloc=8\n"
              "       1:  2\n");
    // Two or fewer dimensions show the row and column counts instead.
    r.link = 0;
    r.ndims = 2;
    kaSetM(&r, 1);
    // With 1 x 0 there is no element to show, so the list is empty although the real part and the
    // allocation size are still set.
    kaSetN(&r, 0);
    EXPECT_EQ(dump_of(&r, nullptr),
              "   Unnamed: REAL (sz=8) Local  scalar=0, logical=0, 2 dims\n"
              "   dimensions: 1 x 0\n"
              "   Possible pr=" + hex16(&x) + ", pi=0, alloc=8\n");
}

// The record claims 9 elements and has no real part, which is what krtCK objects to. The empty
// record at the end has no real part either, but with 0 elements that is in order and nothing is
// printed.
TEST_F(Dump, CheckDumpsARecordWithElementsButNoRealPart) {
    kaArray r = borrowing(REAL, LOCAL, 3, 3, nullptr);
    // Without a real part no elements are shown.
    EXPECT_EQ(check_of(&r, "c"),
              "c:\n"
              "   Unnamed: REAL (sz=8) Local  scalar=0, logical=0, 2 dims\n"
              "   dimensions: 3 x 3\n"
              "   Possible pr=0, pi=0, alloc=0\n");
    kaArray empty = KRT_MATRIX(REAL, LOCAL);
    EXPECT_EQ(check_of(&empty, "c"), "");
}

TEST_F(Dump, CheckBoundsOfRowsColumnsAndParts) {
    double x = 0;
    // Each count must lie between 0 and 1000000, both ends included; outside that range the record
    // is dumped even if it has a real part. The counts are tested one by one, since -1 x -1 has
    // the product 1 and would look like a valid single element. Inside the range a missing real
    // part matters only when the product is not 0. For the largest case, 10^12 cut to 32 signed
    // bits is -727379968, which a test for more than 0 elements would miss.
    const struct {
        int m, n;
        bool has_pr;
        bool dumps;
    } cases[] = {
        {0, 5, false, false},
        {1, 1, true, false},
        {1, 1, false, true},
        {1000000, 0, false, false},
        {0, 1000000, false, false},
        {1000000, 1000000, true, false},
        // 10^12 elements: a product taken in int would wrap and hide the
        // missing part.
        {1000000, 1000000, false, true},
        {1000001, 0, false, true},
        {0, 1000001, true, true},
        {-1, 0, false, true},
        {0, -1, true, true},
        {-1, -1, true, true},
    };
    for (const auto &c : cases) {
        // The real part is one double whatever the counts say. CELL keeps that within bounds,
        // because the dump has no element section for it and reads nothing through the pointer.
        kaArray r = borrowing(CELL, LOCAL, c.m, c.n, c.has_pr ? &x : nullptr);
        const std::string text = check_of(&r, "k");
        if (c.dumps) {
            std::ostringstream dims;
            dims << "   dimensions: " << c.m << " x " << c.n << "\n";
            // Only the label and the dimension line are compared here, as the full layout is
            // covered by the other tests. The dimensions must appear unchanged, including negative
            // ones.
            EXPECT_EQ(text.substr(0, 3), "k:\n") << c.m << " x " << c.n;
            EXPECT_NE(text.find(dims.str()), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "") << c.m << " x " << c.n << (c.has_pr ? " with" : " without") << " a real part";
        }
    }
}

}  // namespace
