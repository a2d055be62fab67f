// The string built-ins: strcmp, findstr, isletter, lower and upper.
#include <cmath>
#include <string>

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
using krt_test::values;

// Checks the string built-ins by building operand records from lists of numeric codes, running one
// built-in, and comparing the destination's elements, shape, flags, type and storage with values
// written out here. Operands go through set_codes or text, which choose the element width by
// record type and set the string flag apart from the type, so the same codes can stand for a
// string or for plain numbers. Records are used inside in_call; the ones that must outlive a call
// are declared outside it. The first half covers isletter, lower, upper and strcmp, and the rest
// findstr, ending with findstr writing into its own operand for the different storage classes.
class StringBuiltins : public LibraryTest {};

// The Latin-1 alphabet as the library's users know it, written out here
// from its letters and case pairs.
bool latin1_letter(int c) {
    // The gaps at 215 and 247 are the multiplication and division signs, which sit among the
    // accented letters. 223 and 255 count as letters although neither has a case partner within
    // Latin-1.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 192 && c <= 255 && c != 215 && c != 247);
}
// Capitals and small letters lie 32 apart in both halves of the table, so 65 gives 97 and 192
// gives 224. The capitals stop at 222, and 215 is left out because adding 32 would turn one sign
// into another, 247.
int latin1_lower(int c) {
    const bool capital = (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215);
    return capital ? c + 32 : c;
}
int latin1_upper(int c) {
    // The range runs from 224 to 254, not from 223 to 255: taking 32 from 255 would give 223, a
    // different letter, and from 223 would give 191, which is no letter at all.
    const bool small = (c >= 'a' && c <= 'z') || (c >= 224 && c <= 254 && c != 247);
    return small ? c - 32 : c;
}

// r becomes m x n of its own type holding `codes`, written by its element
// size; `string` sets the string flag (a CHAR record has it anyway).
void set_codes(kaArray *r, int m, int n, const std::vector<double> &codes, bool string = false) {
    // The vector constructors convert each double by truncation, and C++ leaves a value that
    // doesn't fit undefined. Negative codes therefore belong in INT32 or REAL records, and NaN or
    // very large ones in REAL records only.
    switch (krtObjSize[r->type]) {
    case 2: fill<uint16_t>(r, m, n, std::vector<uint16_t>(codes.begin(), codes.end())); break;
    case 4: fill<int32_t>(r, m, n, std::vector<int32_t>(codes.begin(), codes.end())); break;
    default: fill<double>(r, m, n, codes); break;
    }
    // The flag is only added here, not cleared. Without it a REAL or INT32 record stays a number,
    // which several tests rely on.
    if (string) r->flags |= KA_STRING;
}

// Reading the bytes as unsigned char keeps those above 127 as 128 to 255; a plain char may be
// signed and would give negative codes.
std::vector<double> codes_of(const std::string &s) {
    std::vector<double> v;
    for (unsigned char c : s) v.push_back(c);
    return v;
}

// A 1 x N record of `type` holding the bytes of s, flagged as a string.
kaArray text(const std::string &s, int type = CHAR) {
    kaArray r = KRT_MATRIX(type, LOCAL);
    // An empty string becomes 0 x 0, not 1 x 0. The strcmp cases show that the two shapes count as
    // different strings.
    set_codes(&r, s.empty() ? 0 : 1, static_cast<int>(s.size()), codes_of(s), true);
    return r;
}

// Code c sits at index c, so a result computed from this list can be looked up by the code itself.
std::vector<double> all_codes() {
    std::vector<double> v;
    for (int c = 0; c < 256; ++c) v.push_back(c);
    return v;
}

// ---- The Latin-1 tables --------------------------------------------------------

TEST_F(StringBuiltins, EveryLatin1CodeIsClassifiedAndConvertedByTheAlphabet) {
    // The expected tables are worked out once from the alphabet functions above and hold for every
    // pair of kinds, since the element type must not change the answer.
    std::vector<double> letters, lows, ups;
    for (int c = 0; c < 256; ++c) {
        letters.push_back(latin1_letter(c) ? 1 : 0);
        lows.push_back(latin1_lower(c));
        ups.push_back(latin1_upper(c));
    }
    // Each source kind (16-bit codes, ints, doubles marked as a string) into
    // destinations of each kind.
    const struct { int src, dest; } kinds[] = {
        {CHAR, CHAR}, {CHAR, LOGICAL}, {CHAR, REAL}, {CHAR, INT32}, {INT32, INT32},
        {INT32, REAL}, {REAL, REAL}, {REAL, CHAR}, {REAL, INT32},
    };
    in_call([&] {
        for (const auto &k : kinds) {
            // The name table starts at type number 32, hence the subtraction before indexing.
            const std::string label = std::string(krtTYnames[k.src - 32]) + " into " + krtTYnames[k.dest - 32];
            kaArray s = KRT_MATRIX(k.src, LOCAL);
            // The string flag matters for the INT32 and REAL sources: without it isletter would
            // give only zeros and the conversions would copy the codes unchanged.
            set_codes(&s, 1, 256, all_codes(), true);

            // Each pair of kinds gets fresh destinations, so no flag, shape or block left by an
            // earlier pair can make a check pass.
            kaArray l = KRT_MATRIX(k.dest, LOCAL), lo = KRT_MATRIX(k.dest, LOCAL), up = KRT_MATRIX(k.dest, LOCAL);
            krtIsLetter(&l, &s);
            krtLower(&lo, &s);
            krtUpper(&up, &s);
            const std::vector<double> got_l = values(&l), got_lo = values(&lo), got_up = values(&up);
            // The sizes are asserted before the loop because a shorter result would be indexed
            // past its end. A failed ASSERT returns from the lambda at once.
            ASSERT_EQ(got_l.size(), 256u) << label;
            ASSERT_EQ(got_lo.size(), 256u) << label;
            ASSERT_EQ(got_up.size(), 256u) << label;
            for (int c = 0; c < 256; ++c) {
                EXPECT_EQ(got_l[c], letters[c]) << label << ", isletter of code " << c;
                EXPECT_EQ(got_lo[c], lows[c]) << label << ", lower of code " << c;
                EXPECT_EQ(got_up[c], ups[c]) << label << ", upper of code " << c;
            }
            // The truth-value mark must be there for each destination type, and the string mark
            // must be gone even when the destination is CHAR.
            EXPECT_TRUE(l.flags & KA_LOGICAL) << label;
            EXPECT_FALSE(l.flags & KA_STRING) << label;
            EXPECT_TRUE(lo.flags & KA_STRING) << label << ": the conversions keep a string a string";
            EXPECT_EQ(l.type, k.dest) << label;
            EXPECT_EQ(lo.type, k.dest) << label;
        }
    });
}

// ---- isletter ----------------------------------------------------------------

TEST_F(StringBuiltins, IsLetterMarksLettersAndGivesTruthValues) {
    in_call([] {
        kaArray s = KRT_MATRIX(CHAR, LOCAL), d = KRT_MATRIX(LOGICAL, LOCAL);
        // The codes are 'a', 'Z', '9', a space, an accented small e and the multiplication sign,
        // so both halves of the alphabet meet a letter and a non-letter.
        set_codes(&s, 1, 6, {97, 90, 57, 32, 233, 215});
        krtIsLetter(&d, &s);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{1, 1, 0, 0, 1, 0}));
        // Masking with both flags and comparing with one tests two things together: the logical
        // mark is set and the string mark is clear.
        EXPECT_EQ(d.flags & (KA_LOGICAL | KA_STRING), KA_LOGICAL);

        // The source's shape is kept; in place the string becomes its marks.
        kaArray m = KRT_MATRIX(CHAR, LOCAL);
        set_codes(&m, 2, 2, {'a', '1', '_', 223});
        krtIsLetter(&m, &m);
        EXPECT_EQ(kaGetM(&m), 2);
        EXPECT_EQ(kaGetN(&m), 2);
        EXPECT_EQ(elements<uint16_t>(&m), (std::vector<uint16_t>{1, 0, 0, 1}));
        // Only the flags change in place. The record stays CHAR with 16-bit elements, so its type
        // alone no longer tells whether it holds text.
        EXPECT_EQ(m.type, CHAR);
        EXPECT_EQ(m.flags & (KA_LOGICAL | KA_STRING), KA_LOGICAL);
    });
}

TEST_F(StringBuiltins, IsLetterOfANumberGivesZerosOfItsShape) {
    in_call([] {
        kaArray x = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
        set_codes(&x, 2, 3, {65, 97, 233, 1, 2, 3});  // letter codes, but not a string
        // The flag decides, not the values: 65, 97 and 233 would be letters in a string, yet they
        // give 0 here.
        krtIsLetter(&d, &x);
        EXPECT_EQ(kaGetM(&d), 2);
        EXPECT_EQ(kaGetN(&d), 3);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>(6, 0.0)));
        EXPECT_EQ(d.flags & (KA_LOGICAL | KA_STRING), KA_LOGICAL);

        // With source and destination the same record, the numbers themselves are overwritten by
        // zeros and the record becomes logical.
        krtIsLetter(&x, &x);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>(6, 0.0)));
        EXPECT_TRUE(x.flags & KA_LOGICAL);
    });
}

TEST_F(StringBuiltins, CodesOutsideLatin1AreNotLetters) {
    in_call([] {
        // 321 and 353 have the low bytes of 'A' and 'a'; a double code is
        // its value truncated toward zero.
        kaArray c = KRT_MATRIX(CHAR, LOCAL), d = KRT_MATRIX(LOGICAL, LOCAL);
        // 321 is 256 + 65 and 353 is 256 + 97, so a table lookup by the low byte alone would
        // wrongly call them letters.
        set_codes(&c, 1, 4, {321, 353, 65535, 256 + 233});
        krtIsLetter(&d, &c);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{0, 0, 0, 0}));

        kaArray i = KRT_MATRIX(INT32, LOCAL), di = KRT_MATRIX(INT32, LOCAL);
        // -191 is 65 - 256 and has the low byte of 'A'; -1 has low byte 255, also a letter. 65 +
        // 65536 has 65 in its low 16 bits. Only 'q' is really in range, which shows that the
        // lookup still works.
        set_codes(&i, 1, 4, {-191, -1, 65 + 65536, 'q'}, true);
        krtIsLetter(&di, &i);
        EXPECT_EQ(elements<int32_t>(&di), (std::vector<int32_t>{0, 0, 0, 1}));

        kaArray r = KRT_MATRIX(REAL, LOCAL), dr = KRT_MATRIX(REAL, LOCAL);
        // 65.75 truncates to 65 and 255.5 to 255, both letters, while -0.5 truncates to 0, which
        // is none. NaN and 1e10 have no 32-bit int value, so they must give 0 without relying on
        // such a conversion.
        set_codes(&r, 1, 6, {std::nan(""), -1.0, 1e10, 65.75, -0.5, 255.5}, true);
        krtIsLetter(&dr, &r);
        EXPECT_EQ(elements<double>(&dr), (std::vector<double>{0, 0, 0, 1, 0, 1}));
    });
}

TEST_F(StringBuiltins, IsLetterIntoAComplexRecordLeavesNoImaginaryPart) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        set_codes(&z, 1, 3, {'a', '!', 'B'});
        // The imaginary parts are filled after set_codes has given the record its shape. Their
        // nonzero values make leftovers visible in the in-place call below.
        fill_imag(&z, {7, 8, 9});
        z.flags |= KA_STRING;
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        krtIsLetter(&d, &z);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 0, 1}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0, 0}));
        // In place, the old 7, 8 and 9 must be cleared; a mark with an imaginary part left over
        // would be a complex number, not a truth value.
        krtIsLetter(&z, &z);
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0, 0}));
    });
}

// ---- lower and upper ---------------------------------------------------------

TEST_F(StringBuiltins, CaseConversionOfStrings) {
    in_call([] {
        kaArray s = KRT_MATRIX(CHAR, LOCAL), d = KRT_MATRIX(CHAR, LOCAL);
        // 192, 66 and 199 each gain 32. 215 is a sign and 223 is already small, so both come
        // through unchanged.
        set_codes(&s, 1, 5, {192, 66, 199, 215, 223});
        krtLower(&d, &s);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{224, 98, 231, 215, 223}));
        // 247 and 255 are the traps on the way up: subtracting 32 would give 215 and 223, so they
        // must stay as they are.
        set_codes(&s, 1, 5, {224, 98, 231, 247, 255});
        krtUpper(&d, &s);
        EXPECT_EQ(elements<uint16_t>(&d), (std::vector<uint16_t>{192, 66, 199, 247, 255}));
        EXPECT_TRUE(d.flags & KA_STRING);

        // In place, with the shape kept.
        kaArray m = KRT_MATRIX(CHAR, LOCAL);
        set_codes(&m, 2, 2, {'a', 'B', 'c', '9'});
        krtUpper(&m, &m);
        EXPECT_EQ(elements<uint16_t>(&m), (std::vector<uint16_t>{'A', 'B', 'C', '9'}));
        EXPECT_EQ(kaGetM(&m), 2);
        // This works on the result of the upper call, so the 'B' that began as a capital ends up
        // small: the first conversion has lost the original case.
        krtLower(&m, &m);
        EXPECT_EQ(elements<uint16_t>(&m), (std::vector<uint16_t>{'a', 'b', 'c', '9'}));
    });
}

TEST_F(StringBuiltins, CaseConversionLeavesCodesOutsideLatin1AsTheyAre) {
    in_call([] {
        // 321 (low byte 'A') and 353 (low byte 'a') are characters of their
        // own; they are not folded onto Latin-1 ones.
        kaArray c = KRT_MATRIX(CHAR, LOCAL), dc = KRT_MATRIX(CHAR, LOCAL);
        // The final 'X' lies within Latin-1 and does change under lower, which proves that the
        // call converted the row and did not merely copy it.
        set_codes(&c, 1, 4, {321, 353, 65535, 'X'});
        krtLower(&dc, &c);
        EXPECT_EQ(elements<uint16_t>(&dc), (std::vector<uint16_t>{321, 353, 65535, 'x'}));
        krtUpper(&dc, &c);
        EXPECT_EQ(elements<uint16_t>(&dc), (std::vector<uint16_t>{321, 353, 65535, 'X'}));

        kaArray i = KRT_MATRIX(INT32, LOCAL);
        // -159 is 97 - 256, so its low byte is 'a'; folding by that byte would change it. Only 'e'
        // may turn into its capital.
        set_codes(&i, 1, 3, {-159, 65 + 65536, 'e'}, true);
        krtUpper(&i, &i);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{-159, 65 + 65536, 'E'}));

        kaArray r = KRT_MATRIX(REAL, LOCAL), dr = KRT_MATRIX(REAL, LOCAL);
        const double nan = std::nan("");
        // Codes outside 0 to 255 keep their value as doubles. 66.5 is in range, so it is truncated
        // to 66 and then lowered to 98, losing its fraction.
        set_codes(&r, 1, 5, {nan, -1.0, 300.0, 1e300, 66.5}, true);
        krtLower(&dr, &r);
        const std::vector<double> got = elements<double>(&dr);
        // The bit patterns are compared because NaN is unequal to itself, so comparing the values
        // would fail even for a perfect copy.
        EXPECT_EQ(bits(got[0]), bits(nan)) << "NaN is no character: unchanged";
        EXPECT_EQ(got[1], -1.0);
        EXPECT_EQ(got[2], 300.0);
        EXPECT_EQ(got[3], 1e300);
        EXPECT_EQ(got[4], 98.0) << "the truncated code 66 is 'B'";
    });
}

TEST_F(StringBuiltins, CaseConversionOfANumberIsAPlainCopy) {
    in_call([] {
        kaArray x = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
        // Without the string flag 97 is a number and stays 97, where a string would give 65. The
        // fraction of 65.5 and the sign of -0.0 must survive as well.
        set_codes(&x, 3, 1, {97, 65.5, -0.0});
        krtUpper(&d, &x);
        EXPECT_EQ(kaGetM(&d), 3);
        EXPECT_EQ(kaGetN(&d), 1);
        const std::vector<double> got = elements<double>(&d);
        EXPECT_EQ(got[0], 97.0);
        EXPECT_EQ(got[1], 65.5);
        // -0.0 == 0.0 is true, so only the bits can show that the sign was kept.
        EXPECT_EQ(bits(got[2]), bits(-0.0));
        EXPECT_FALSE(d.flags & KA_STRING);

        // Into another type, the copy converts.
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        // The copy rounds, so 65.5 becomes 66. This differs from reading a character code, where
        // the fraction is cut off.
        krtLower(&i, &x);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{97, 66, 0}));

        krtLower(&x, &x);
        EXPECT_EQ(elements<double>(&x)[0], 97.0);
    });
}

TEST_F(StringBuiltins, SourcesWithoutAValueReadAsEmptyStrings) {
    in_call([] {
        kaArray s = KRT_NEVER_SET(CHAR, LOCAL);
        kaArray d = KRT_MATRIX(CHAR, LOCAL);
        // The destination starts with three elements so that the test can see it being emptied
        // rather than left alone.
        set_codes(&d, 1, 3, {'a', 'b', 'c'});
        krtUpper(&d, &s);
        // A never-set record can have a negative alloc, so this checks that the destination now
        // counts as set, although it is empty.
        EXPECT_GE(d.alloc, 0);
        EXPECT_EQ(kaGetM(&d), 0);
        EXPECT_EQ(kaGetN(&d), 0);
        // The source is changed too: being read as an operand settles it as an empty record with
        // alloc 0 and moves its scope from LOCAL to UNSET.
        EXPECT_EQ(s.alloc, 0);
        EXPECT_EQ(s.scope, UNSET);

        kaArray s2 = KRT_NEVER_SET(CHAR, LOCAL);
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        krtIsLetter(&l, &s2);
        EXPECT_EQ(kaGetM(&l), 0);
        EXPECT_EQ(kaGetN(&l), 0);
        EXPECT_TRUE(l.flags & KA_LOGICAL);
    });
}

// ---- strcmp -------------------------------------------------------------------

TEST_F(StringBuiltins, StrcmpComparesShapesMarksAndCodes) {
    // The flag is a field apart from the type, so a case can hold text in ints or doubles, or put
    // the number 65 beside the letter with the same code.
    struct Operand {
        int type;
        int m, n;
        std::vector<double> codes;
        bool string;
    };
    const std::vector<double> abc = codes_of("abc");
    // A result of 1 needs both operands marked as strings, equal row and column counts, and equal
    // codes. Two equal numbers therefore give 0, and so do 0 x 0 and 1 x 0 strings.
    const struct Case {
        const char *what;
        Operand a, b;
        int same;
    } cases[] = {
        {"abc and abc", {CHAR, 1, 3, abc, true}, {CHAR, 1, 3, abc, true}, 1},
        {"abc and abd", {CHAR, 1, 3, abc, true}, {CHAR, 1, 3, codes_of("abd"), true}, 0},
        {"abc and ab", {CHAR, 1, 3, abc, true}, {CHAR, 1, 2, codes_of("ab"), true}, 0},
        {"a row and its transpose", {CHAR, 1, 3, abc, true}, {CHAR, 3, 1, abc, true}, 0},
        {"2x2 and 2x2", {CHAR, 2, 2, codes_of("abcd"), true}, {CHAR, 2, 2, codes_of("abcd"), true}, 1},
        {"2x2 and 1x4", {CHAR, 2, 2, codes_of("abcd"), true}, {CHAR, 1, 4, codes_of("abcd"), true}, 0},
        {"A and the number 65", {CHAR, 1, 1, {65}, true}, {REAL, 1, 1, {65}, false}, 0},
        {"the number 65 and A", {REAL, 1, 1, {65}, false}, {CHAR, 1, 1, {65}, true}, 0},
        {"two equal numbers", {REAL, 1, 2, {1, 2}, false}, {REAL, 1, 2, {1, 2}, false}, 0},
        {"a LOGICAL 65 and A", {LOGICAL, 1, 1, {65}, false}, {CHAR, 1, 1, {65}, true}, 0},
        {"abc and abc held as doubles", {CHAR, 1, 3, abc, true}, {REAL, 1, 3, abc, true}, 1},
        {"abc held as ints and as doubles", {INT32, 1, 3, abc, true}, {REAL, 1, 3, abc, true}, 1},
        {"two empty strings", {CHAR, 0, 0, {}, true}, {CHAR, 0, 0, {}, true}, 1},
        {"0x0 and 1x0 strings", {CHAR, 0, 0, {}, true}, {CHAR, 1, 0, {}, true}, 0},
        {"an empty string and an empty number", {CHAR, 0, 0, {}, true}, {REAL, 0, 0, {}, false}, 0},
        // Codes compare by their low 16 bits, unsigned, whatever the kind.
        {"code 65535 as 16 bits and as a double", {CHAR, 1, 1, {65535}, true}, {REAL, 1, 1, {65535}, true}, 1},
        {"code 65535 as 16 bits and as an int", {CHAR, 1, 1, {65535}, true}, {INT32, 1, 1, {65535}, true}, 1},
        {"65536 + 65 as a double and A", {REAL, 1, 1, {65536 + 65}, true}, {CHAR, 1, 1, {65}, true}, 1},
        {"-1 as an int and 65535", {INT32, 1, 1, {-1}, true}, {CHAR, 1, 1, {65535}, true}, 1},
        {"65.9 and A", {REAL, 1, 1, {65.9}, true}, {CHAR, 1, 1, {65}, true}, 1},
        {"NaN and 65535", {REAL, 1, 1, {std::nan("")}, true}, {CHAR, 1, 1, {65535}, true}, 1},
        {"ab and aB", {CHAR, 1, 2, codes_of("ab"), true}, {CHAR, 1, 2, codes_of("aB"), true}, 0},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray a = KRT_MATRIX(c.a.type, LOCAL), b = KRT_MATRIX(c.b.type, LOCAL);
            set_codes(&a, c.a.m, c.a.n, c.a.codes, c.a.string);
            set_codes(&b, c.b.m, c.b.n, c.b.codes, c.b.string);
            // Codes are narrowed before they are compared: 65536 + 65 keeps 65 in its low 16 bits
            // and equals 'A' here, although krtIsLetter turns the same value down.
            EXPECT_EQ(krtStrcmp(&a, &b), c.same) << c.what;
            // Each case is run both ways round, since the two operands may be held in different
            // element kinds and the answer must not depend on their order.
            EXPECT_EQ(krtStrcmp(&b, &a), c.same) << c.what << ", swapped";
        }
        kaArray s = text("xyz");
        EXPECT_EQ(krtStrcmp(&s, &s), 1);

        // Records without a value are empty: two such strings agree.
        kaArray u = KRT_NEVER_SET(CHAR, LOCAL), v = KRT_NEVER_SET(CHAR, STATIC), w = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_EQ(krtStrcmp(&u, &v), 1);
        EXPECT_EQ(u.alloc, 0);
        // A STATIC record keeps its scope when it is read without a value, unlike the LOCAL source
        // in the test above, which becomes UNSET.
        EXPECT_EQ(v.scope, STATIC);
        // Both are empty, but w is REAL and carries no string mark, so they don't agree.
        EXPECT_EQ(krtStrcmp(&u, &w), 0);
    });
}

// ---- findstr --------------------------------------------------------------------

TEST_F(StringBuiltins, FindstrReportsEveryStartOfTheShorterString) {
    // Positions count from 1 and matches may overlap. For "abababa" and "aba" there are 7 - 3 + 1
    // = 5 places to try, and those at offsets 0, 2 and 4 match, giving 1, 3 and 5.
    const struct Case {
        const char *s1, *s2;
        std::vector<double> starts;  // empty: a 0 x 0 result
    } cases[] = {
        {"abababa", "aba", {1, 3, 5}},
        {"aba", "abababa", {1, 3, 5}},
        {"aaaa", "aa", {1, 2, 3}},
        {"aa", "aaaa", {1, 2, 3}},
        {"abc", "abc", {1}},
        {"abc", "abd", {}},
        {"abc", "x", {}},
        {"x", "abc", {}},
        {"abc", "", {}},
        {"", "abc", {}},
        {"", "", {}},
        {"abcab", "b", {2, 5}},
        {"ab", "ba", {}},  // equal lengths: s2 is the pattern
    };
    in_call([&] {
        for (const Case &c : cases) {
            const std::string label = std::string("'") + c.s1 + "' and '" + c.s2 + "'";
            kaArray a = text(c.s1), b = text(c.s2), d = KRT_MATRIX(REAL, LOCAL);
            krtFindstr(&d, &a, &b);
            // The shape is checked by itself because a 1 x 0 result would also have no elements,
            // and strcmp shows that such shapes are told apart.
            if (c.starts.empty()) {
                EXPECT_EQ(kaGetM(&d), 0) << label;
                EXPECT_EQ(kaGetN(&d), 0) << label;
            } else {
                EXPECT_EQ(kaGetM(&d), 1) << label;
                EXPECT_EQ(kaGetN(&d), static_cast<int>(c.starts.size())) << label;
                EXPECT_EQ(elements<double>(&d), c.starts) << label;
            }
            EXPECT_EQ(d.type, REAL) << label;
            // The operands are strings, but the positions are plain numbers, so neither mark may
            // carry over into a REAL result.
            EXPECT_EQ(d.flags & (KA_STRING | KA_LOGICAL), 0u) << label;
        }
    });
}

TEST_F(StringBuiltins, FindstrKeepsTheStorageOfAllCandidates) {
    in_call([] {
        kaArray a = text("abababa"), b = text("aba");
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtFindstr(&d, &a, &b);
        // alloc counts bytes and reflects the places tried, not the matches found: 5 doubles take
        // 40 bytes although the three positions fill only 24.
        EXPECT_EQ(d.alloc, 5 * 8) << "five candidate starts";
        EXPECT_EQ(khost::block_size(kaGetPr(&d)), 40u);

        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtFindstr(&i, &a, &b);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, 3, 5}));
        // Five 4-byte ints need 20 bytes, and the next multiple of 8 is 24.
        EXPECT_EQ(i.alloc, 24) << "5 ints, rounded up to whole 8-byte units";

        kaArray x = text("x"), n = KRT_MATRIX(REAL, LOCAL);
        krtFindstr(&n, &a, &x);
        EXPECT_EQ(kaGetM(&n), 0);
        EXPECT_EQ(kaGetN(&n), 0);
        EXPECT_EQ(n.alloc, 7 * 8) << "no match: 0 x 0, the storage is kept";

        kaArray e = text(""), z = KRT_MATRIX(REAL, LOCAL);
        krtFindstr(&z, &a, &e);
        // The usual count, 7 - 0 + 1, would give 8 candidates for an empty pattern. It must be
        // treated as none, leaving no storage at all.
        EXPECT_EQ(z.alloc, 0) << "an empty pattern has no candidate";
        EXPECT_EQ(kaGetPr(&z), nullptr);
    });
}

TEST_F(StringBuiltins, FindstrStoresPositionsByTheResultsElementKind) {
    in_call([] {
        // 65538 candidates in a row of doubles; the two matches at the end.
        std::vector<double> row(65538, 0.0);
        // Offsets 65536 and 65537 are positions 65537 and 65538 counted from 1, the first ones
        // whose low 16 bits start again at 1.
        row[65536] = 7;
        row[65537] = 7;
        kaArray t = KRT_MATRIX(REAL, LOCAL), p = KRT_MATRIX(REAL, LOCAL);
        set_codes(&t, 1, 65538, row);
        set_codes(&p, 1, 1, {7});
        kaArray c = KRT_MATRIX(CHAR, LOCAL), i = KRT_MATRIX(INT32, LOCAL), r = KRT_MATRIX(REAL, LOCAL);
        krtFindstr(&c, &t, &p);
        krtFindstr(&i, &t, &p);
        // The operands are swapped here, which changes nothing: the longer one is searched
        // whichever comes first.
        krtFindstr(&r, &p, &t);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{1, 2})) << "the low 16 bits of 65537, 65538";
        EXPECT_TRUE(c.flags & KA_STRING) << "a CHAR result is marked as its type says";
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{65537, 65538}));
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{65537, 65538}));
    });
}

TEST_F(StringBuiltins, FindstrSearchesNumbersByTheirValues) {
    in_call([] {
        // The types are not checked: the elements are compared as doubles.
        kaArray t = KRT_MATRIX(REAL, LOCAL), p = KRT_MATRIX(INT32, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
        set_codes(&t, 1, 5, {1, 2, 1, 2, 1});
        set_codes(&p, 1, 3, {1, 2, 1});
        // The pattern is held as ints and the text as doubles. 1, 2, 1 is found at 1 and again at
        // 3, sharing the middle element.
        krtFindstr(&d, &t, &p);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 3}));

        // A 16-bit 65535 is 65535, never -1.
        kaArray c = KRT_MATRIX(CHAR, LOCAL), m = KRT_MATRIX(INT32, LOCAL);
        set_codes(&c, 1, 3, {65535, 5, 65535});
        // Reading the 16-bit codes as signed would turn 65535 into -1 and give two false matches.
        set_codes(&m, 1, 1, {-1});
        krtFindstr(&d, &c, &m);
        EXPECT_EQ(kaGetN(&d), 0);
        set_codes(&m, 1, 1, {65535});
        krtFindstr(&d, &c, &m);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 3}));

        // IEEE equality: -0 matches 0, NaN matches nothing.
        const double nan = std::nan("");
        kaArray z = KRT_MATRIX(REAL, LOCAL), q = KRT_MATRIX(REAL, LOCAL);
        // Comparing bytes would fail both ways: it would miss -0.0 when looking for 0.0, and it
        // could match a NaN with itself.
        set_codes(&z, 1, 4, {-0.0, nan, 0.0, nan});
        set_codes(&q, 1, 1, {0.0});
        krtFindstr(&d, &z, &q);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 3}));
        set_codes(&q, 1, 1, {nan});
        krtFindstr(&d, &z, &q);
        EXPECT_EQ(kaGetN(&d), 0);
    });
}

TEST_F(StringBuiltins, FindstrComparesImaginaryPartsWhenEitherSideHasThem) {
    in_call([] {
        kaArray t = KRT_MATRIX(COMPLEX, LOCAL);
        set_codes(&t, 1, 4, {1, 1, 1, 2});
        // The text is now 1+i, 1, 1+i, 2. Comparing only the real parts would report the real
        // pattern 1 at positions 1, 2 and 3 instead of just 2.
        fill_imag(&t, {1, 0, 1, 0});
        kaArray r = KRT_MATRIX(REAL, LOCAL), z = KRT_MATRIX(COMPLEX, LOCAL), d = KRT_MATRIX(REAL, LOCAL);
        set_codes(&r, 1, 1, {1});
        krtFindstr(&d, &t, &r);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{2})) << "a missing imaginary part reads as 0";
        krtFindstr(&d, &r, &t);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{2})) << "the same with the pattern first";

        set_codes(&z, 1, 2, {1, 1});
        // The pattern is 1+i, 1 and fits only at position 1. With the imaginary parts exchanged
        // below it becomes 1, 1+i and fits only at position 2.
        fill_imag(&z, {1, 0});
        krtFindstr(&d, &t, &z);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1}));
        fill_imag(&z, {0, 1});
        krtFindstr(&d, &t, &z);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{2}));

        // A real text with a complex pattern whose imaginary parts are 0.
        kaArray rt = KRT_MATRIX(REAL, LOCAL);
        set_codes(&rt, 1, 3, {1, 1, 5});
        // Having imaginary storage is not itself a difference: parts of 0 equal the missing ones
        // of the real text, so 1, 1 is found at position 1.
        fill_imag(&z, {0, 0});
        krtFindstr(&d, &rt, &z);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1}));
    });
}

TEST_F(StringBuiltins, FindstrIntoAComplexRecordHasRealPositions) {
    in_call([] {
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        // Five elements are exactly the 5 candidates of the search below, so the block is just
        // large enough to be used again. The nines reveal any imaginary part that isn't cleared.
        set_codes(&d, 1, 5, {9, 9, 9, 9, 9});
        fill_imag(&d, {9, 9, 9, 9, 9});
        kaArray a = text("abababa"), b = text("aba");
        const void *kept = kaGetPr(&d);
        krtFindstr(&d, &a, &b);
        EXPECT_EQ(kaGetPr(&d), kept) << "the storage of 5 elements is reused";
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 3, 5}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0, 0}));
    });
}

TEST_F(StringBuiltins, FindstrRefusesStringMatrices) {
    in_call([] {
        const std::string padded = "Runtime Error: Inputs to findstr cannot be padded string matrices" + kHint;
        kaArray m = KRT_MATRIX(CHAR, LOCAL), s = text("ab"), e = KRT_MATRIX(CHAR, LOCAL);
        set_codes(&m, 2, 3, codes_of("abcdef"));
        // This matrix has two rows and no elements, so it is the row count that triggers the
        // error, not the amount of data.
        set_codes(&e, 2, 0, {});
        // The destination starts without a value, so any storage taken before the operands are
        // checked would show in alloc.
        kaArray d = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_RAISES(krtFindstr(&d, &m, &s), padded);
        EXPECT_RAISES(krtFindstr(&d, &s, &m), padded);
        EXPECT_RAISES(krtFindstr(&d, &s, &e), padded) << "an empty matrix of two rows too";
        EXPECT_EQ(d.alloc, -1) << "nothing was allocated";
        // The destination is also an operand here, so the refusal must come before anything is
        // written to it or released.
        EXPECT_RAISES(krtFindstr(&s, &s, &m), padded);
        EXPECT_EQ(values(&s), codes_of("ab")) << "an operand as destination is left alone";
    });
}

// ---- findstr in place, by storage class ----------------------------------------

TEST_F(StringBuiltins, FindstrInPlaceLeavesThePositionsInTheOperand) {
    in_call([] {
        // Into the text, a LOCAL string of doubles: the positions replace it,
        // unmarked, and its old block goes back.
        kaArray t = text("abababa", REAL), p = text("aba");
        std::strcpy(t.name, "s");
        // The block is remembered now because the call gives t a new one, and the old address
        // could not be read from the record afterwards.
        void *old = kaGetPr(&t);
        krtFindstr(&t, &t, &p);
        EXPECT_EQ(elements<double>(&t), (std::vector<double>{1, 3, 5}));
        EXPECT_EQ(kaGetM(&t), 1);
        EXPECT_EQ(t.alloc, 40);
        EXPECT_EQ(t.type, REAL);
        EXPECT_EQ(t.scope, LOCAL);
        EXPECT_STREQ(t.name, "s");
        EXPECT_EQ(t.flags & (KA_STRING | KA_LOGICAL), 0u);
        EXPECT_FALSE(khost::is_live_block(old));
        EXPECT_EQ(values(&p), codes_of("aba"));

        // Into the pattern, whose result is longer than the pattern itself.
        kaArray t2 = text("abababa"), p2 = text("aba", INT32);
        // The pattern's 3 ints take 12 bytes, while the 5 candidates need 20, rounded up to 24.
        // The pattern must also stay readable until the last comparison, so the positions can't be
        // written over it.
        krtFindstr(&p2, &t2, &p2);
        EXPECT_EQ(elements<int32_t>(&p2), (std::vector<int32_t>{1, 3, 5}));
        EXPECT_EQ(p2.alloc, 24);
        EXPECT_EQ(values(&t2), codes_of("abababa"));

        // Into a CHAR operand: positions as codes, marked by the type.
        kaArray c = text("xyxy");
        kaArray y = text("y");
        // c is the second operand as well as the destination, but being longer it is the text: 'y'
        // stands at 2 and 4 in "xyxy".
        krtFindstr(&c, &y, &c);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{2, 4}));
        EXPECT_TRUE(c.flags & KA_STRING);

        // No match: 0 x 0.
        kaArray q = text("abc", REAL), z = text("z");
        krtFindstr(&q, &q, &z);
        EXPECT_EQ(kaGetM(&q), 0);
        EXPECT_EQ(kaGetN(&q), 0);
    });
}

TEST_F(StringBuiltins, FindstrInPlaceIntoAStaticRecordStaysInTheStaticChain) {
    // Declared outside both in_call blocks, so that the second call can find what the first one
    // left in it.
    kaArray st = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        set_codes(&st, 1, 6, codes_of("abcabc"), true);
        // Giving st its elements must have put a block on the static chain; otherwise the later
        // checks of that chain would prove nothing.
        ASSERT_NE(krt::krmStaticAllocList, nullptr);
        kaArray p = text("bc");
        krtFindstr(&st, &st, &p);
        EXPECT_EQ(st.scope, STATIC);
        EXPECT_EQ(elements<double>(&st), (std::vector<double>{2, 5}));
        EXPECT_EQ(st.alloc, 5 * 8);
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&st))) << "STATIC chain storage, not the host's";
        ASSERT_NE(krt::krmStaticAllocList, nullptr);
        // A single entry means the block of the original text was taken off when the one with the
        // positions came in.
        EXPECT_EQ(krt::krmStaticAllocList->next, nullptr) << "the old block went back to the chain";
    });
    in_call([&] {
        EXPECT_EQ(elements<double>(&st), (std::vector<double>{2, 5})) << "the result outlives the call";
        kaArray p = text("b");
        // st now holds the numbers 2 and 5. It is longer than "b", so it is the text, and the code
        // 98 does not occur in it: the result is empty, but the record stays STATIC.
        krtFindstr(&st, &p, &st);
        EXPECT_EQ(elements<double>(&st), (std::vector<double>{}));
        EXPECT_EQ(st.scope, STATIC);
    });
}

TEST_F(StringBuiltins, FindstrInPlaceIntoAGlobalLeavesTheHostsDataAlone) {
    in_call([] {
        kaArray *h = khost::make_char("abcab");
        kaArray g = KRT_MATRIX(CHAR, GLOBAL);
        krtImport(&g, h, 0, 1);
        // These two assertions fix the starting state: g points at the host's elements while its
        // alloc of 0 says that it owns none of them.
        ASSERT_EQ(kaGetPr(&g), kaGetPr(h)) << "the global borrows the host's data";
        ASSERT_EQ(g.alloc, 0);
        kaArray p = text("ab");
        krtFindstr(&g, &g, &p);
        EXPECT_EQ(elements<uint16_t>(&g), (std::vector<uint16_t>{1, 4}));
        // The record leaves its GLOBAL class along with the borrowed data and now holds a block of
        // its own.
        EXPECT_EQ(g.scope, UNSET);
        EXPECT_NE(kaGetPr(&g), kaGetPr(h));
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&g)));
        EXPECT_EQ(khost::block_owner(kaGetPr(&g)), nullptr) << "host storage of the call";
        EXPECT_EQ(khost::char_text(h), "abcab") << "the host's data is untouched";
        EXPECT_EQ(khost::block_owner(kaGetPr(h)), h) << "and still its array's";
        // The array still owns its data, so the test destroys it itself, after the last check that
        // reads it.
        kaDestroyArray(h);
    });
}

TEST_F(StringBuiltins, FindstrInPlaceIntoAnAutoRecordNeverTouchesItsBuffer) {
    in_call([] {
        // The compiled code's buffer holds "abab" and two guard elements.
        double buffer[6] = {'a', 'b', 'a', 'b', -1.0, -2.0};
        kaArray au = KRT_MATRIX(REAL, AUTO);
        // The buffer has to be in place before krtAllocateMatrix, which then only sets the shape
        // and keeps using it, as the next assertion confirms.
        kaSetPr(&au, buffer);
        krtAllocateMatrix(&au, 1, 4);
        ASSERT_EQ(kaGetPr(&au), buffer);
        kaArray p = text("ab");
        krtFindstr(&au, &au, &p);
        EXPECT_EQ(elements<double>(&au), (std::vector<double>{1, 3}));
        // The positions go to a host block, so the record can no longer be AUTO, whose storage is
        // the caller's buffer.
        EXPECT_EQ(au.scope, UNSET);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&au)));
        const double expected[6] = {'a', 'b', 'a', 'b', -1.0, -2.0};
        // The text is compared as well as the two guards, since writing 1 and 3 over the first
        // elements would stay within bounds and leave the guards intact.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(buffer[i], expected[i]) << "buffer element " << i;
        EXPECT_TRUE(khost::faults().empty()) << "the buffer was never given to the host";
    });
}

TEST_F(StringBuiltins, FindstrInPlaceIntoTempAndUnsetRecords) {
    in_call([] {
        for (int scope : {TEMP, UNSET}) {
            kaArray r = KRT_MATRIX(REAL, scope), p = text("a");
            set_codes(&r, 1, 3, codes_of("aaa"), true);
            void *old = kaGetPr(&r);
            krtFindstr(&r, &r, &p);
            const std::string label = scope == TEMP ? "TEMP" : "UNSET";
            EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2, 3})) << label;
            // Both classes keep their scope, whereas the GLOBAL and AUTO records above turn UNSET.
            EXPECT_EQ(r.scope, scope) << label;
            EXPECT_FALSE(khost::is_live_block(old)) << label << ": the old block was released";
            // The address is saved before the release and is afterwards only looked up in the
            // host's list of live blocks, not read through.
            void *now = kaGetPr(&r);
            EXPECT_TRUE(khost::is_live_block(now)) << label;
            krtFreeMatrix(&r);
            EXPECT_FALSE(khost::is_live_block(now)) << label << ": the result is released like any of its class";
        }
    });
}

TEST_F(StringBuiltins, FindstrInPlaceIntoARecordWithoutAValue) {
    in_call([] {
        kaArray u = KRT_NEVER_SET(CHAR, LOCAL), p = text("");
        // Both operands are empty, so there is no candidate and nothing to allocate. The record
        // ends as a set but empty 0 x 0, its scope changed from LOCAL to UNSET.
        krtFindstr(&u, &u, &p);
        EXPECT_EQ(u.alloc, 0);
        EXPECT_EQ(kaGetM(&u), 0);
        EXPECT_EQ(kaGetN(&u), 0);
        EXPECT_EQ(u.scope, UNSET);
    });
}

}  // namespace
