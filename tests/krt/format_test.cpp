// Formatted text: sprintf, fprintf and num2str.
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace {

using krt_test::elements;
using krt_test::error_of;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::kInf;
using krt_test::kNaN;
using krt_test::LibraryTest;
using krt_test::Operand;

class Format : public LibraryTest {};

// An argument as compiled code passes it: a record of a type and shape.
struct Arg {
    int type;
    int m, n;
    std::vector<double> values;
    uint32_t flags;
    std::vector<double> imag;
};

// A string row of the bytes of s (1 x 0 for the empty string, as a
// literal is made).
Arg S(const std::string &s, int type = CHAR) {
    std::vector<double> codes;
    for (unsigned char c : s) codes.push_back(c);
    return {type, 1, static_cast<int>(s.size()), codes, KA_STRING, {}};
}
// A real row (0 x 0 when empty).
Arg N(const std::vector<double> &v) {
    const int n = static_cast<int>(v.size());
    return {REAL, n == 0 ? 0 : 1, n, v, 0u, {}};
}
Arg M(int m, int n, const std::vector<double> &v, int type = REAL) { return {type, m, n, v, 0u, {}}; }

// The records of the arguments, borrowed over the values (no call needed).
struct Records {
    std::vector<std::unique_ptr<Operand>> held;
    std::vector<kaArray *> ptrs;
    explicit Records(const std::vector<Arg> &args) {
        for (const Arg &a : args) {
            held.push_back(std::make_unique<Operand>(a.type, a.m, a.n, a.values, a.imag));
            held.back()->r.flags |= a.flags;
            ptrs.push_back(&held.back()->r);
        }
    }
};

// The bytes of a result row, each code checked to be one byte.
std::string text_of(const kaArray *r) {
    std::string s;
    for (double c : krt_test::values(r)) {
        EXPECT_TRUE(c >= 0 && c <= 255) << "code " << c;
        s.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    }
    return s;
}

// sprintf(format, args...) as a CHAR row; checks the shape and the marks.
std::string sprintf_of(const std::string &format, const std::vector<Arg> &args) {
    std::vector<Arg> all{S(format)};
    all.insert(all.end(), args.begin(), args.end());
    Records recs(all);
    std::string text;
    in_call([&] {
        kaArray dest = KRT_NEVER_SET(CHAR, LOCAL);
        krtSprintf(&dest, static_cast<int>(recs.ptrs.size()), recs.ptrs.data());
        EXPECT_EQ(kaGetM(&dest), 1);
        EXPECT_NE(dest.flags & KA_STRING, 0u);
        text = text_of(&dest);
    });
    return text;
}

// The error that sprintf raises (the line is unknown: the hint follows).
std::string sprintf_error(const std::string &format, const std::vector<Arg> &args, const char *who = "sprintf") {
    std::vector<Arg> all{S(format)};
    all.insert(all.end(), args.begin(), args.end());
    Records recs(all);
    return error_of([&] {
        kaArray dest = KRT_NEVER_SET(CHAR, LOCAL);
        if (std::string(who) == "sprintf")
            krtSprintf(&dest, static_cast<int>(recs.ptrs.size()), recs.ptrs.data());
        else
            krtFprintf(static_cast<int>(recs.ptrs.size()), recs.ptrs.data());
    });
}

struct Case {
    const char *format;  // the characters of the KORVAN string
    std::vector<Arg> args;
    std::string want;
};

void check_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) EXPECT_EQ(sprintf_of(c.format, c.args), c.want) << "format \"" << c.format << "\"";
}

const double kPi = 3.14159265358979311600;

// ---- Conversions, flags, widths and precisions -------------------------------------

TEST_F(Format, IntegerConversionsWithFlagsWidthsAndPrecisions) {
    check_cases({
        {"%d", {N({42})}, "42"},
        {"%5d|%-5d|%05d|%+d|% d|%+ d", {N({42, 42, 42, 42, 42, 42})}, "   42|42   |00042|+42| 42|+42"},
        {"%.3d|%6.3d|%-6.3d|", {N({7, -7, 7})}, "007|  -007|007   |"},
        {"%i %i", {N({-3, 0})}, "-3 0"},
        {"%d", {N({-0.0})}, "0"},
        {"%u|%o|%#o|%x|%X|%#x|%#X|%08x", {N({3, 8, 8, 255, 255, 255, 255, 48879})},
         "3|10|010|ff|FF|0xff|0XFF|0000beef"},
        // 2^53 + 2, and the ends of the 64-bit ranges.
        {"%d", {N({9007199254740994.0})}, "9007199254740994"},
        {"%d", {N({-9223372036854775808.0})}, "-9223372036854775808"},
        {"%u %x", {N({18446744073709549568.0, 18446744073709549568.0})}, "18446744073709549568 fffffffffffff800"},
    });
}

TEST_F(Format, WholeNumbersAnIntegerConversionCannotHoldPrintTheirDigits) {
    // Beyond 64 bits, or negative under an unsigned conversion: the decimal
    // digits with the flags and width (never a wrapped or cut value).
    check_cases({
        {"%d", {N({1e20})}, "100000000000000000000"},
        {"%d", {N({9223372036854775808.0})}, "9223372036854775808"},
        {"%x|%u", {N({18446744073709551616.0, 18446744073709551616.0})}, "18446744073709551616|18446744073709551616"},
        {"%u|%x|%o|%#x|", {N({-3, -1, -8, -255})}, "-3|-1|-8|-255|"},
        {"%8x|%-8u|%+x", {N({-5, -5, -5})}, "      -5|-5      |-5"},
    });
}

TEST_F(Format, RealConversions) {
    check_cases({
        {"%f|%.2f|%10.4f|%-10.2f|%+.0f|%#.0f", {N({kPi, kPi, kPi, kPi, kPi, 3})},
         "3.141593|3.14|    3.1416|3.14      |+3|3."},
        {"%e|%E|%.2e|%012.3e|%+.1e", {N({12345.678, 12345.678, -0.000123, -1.5, 0})},
         "1.234568e+04|1.234568E+04|-1.23e-04|-001.500e+00|+0.0e+00"},
        {"%g|%g|%G|%g|%g|%#g|%.3g|%g", {N({0.0001, 1e-5, 1e-5, 100000, 1e6, 1, kPi, -0.0})},
         "0.0001|1e-05|1E-05|100000|1e+06|1.00000|3.14|-0"},
        {"%-+08.3f|%08.3f", {N({kPi, -kPi})}, "+3.142  |-003.142"},
        {"%.4096f", {N({0.5})}, "0.5" + std::string(4095, '0')},
    });
}

TEST_F(Format, ValuesThatAreNotWholeUnderIntegerConversionsPrintAsG) {
    // The flags and width stay; an integer precision does not carry over.
    check_cases({
        {"%d|%5d|%-6i|%05d|%+d", {N({2.5, 2.5, -0.5, 1.5, 0.25})}, "2.5|  2.5|-0.5  |001.5|+0.25"},
        {"%.3d|%x|%X|%o|%u|%c", {N({kPi, 0.5, 1e-7, 2.75, 1e-3, 65.5})}, "3.14159|0.5|1e-07|2.75|0.001|65.5"},
        {"%08d|%#d", {N({-2.5, 1.5})}, "-00002.5|1.50000"},
        {"%d", {N({123456789.5})}, "1.23457e+08"},
    });
}

TEST_F(Format, NaNAndInfinitiesInEveryConversion) {
    // Only the width and the - flag apply: no sign, no zeros, no precision.
    check_cases({
        {"%d|%i|%u|%x|%o|%c|%s|%f|%e|%g|%E|%G", {N({kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN})},
         "NaN|NaN|NaN|NaN|NaN|NaN|NaN|NaN|NaN|NaN|NaN|NaN"},
        {"%d|%f|%e|%s|%c", {N({kInf, kInf, -kInf, -kInf, kInf})}, "Inf|Inf|-Inf|-Inf|Inf"},
        {"%5g|%-6f|%05d|%+d|%+.2f|% e|%#x", {N({kNaN, -kInf, kInf, kInf, kNaN, kInf, -kInf})},
         "  NaN|-Inf  |  Inf|Inf|NaN|Inf|-Inf"},
        {"%d", {N({-kNaN})}, "NaN"},
    });
}

TEST_F(Format, StringsAndCharacters) {
    check_cases({
        {"%s|%5s|%-5s|%.2s|%6.2s|%05s|%.0s|", {S("abc"), S("abc"), S("abc"), S("abc"), S("abcdef"), S("ab"), S("xyz")},
         "abc|  abc|abc  |ab|    ab|   ab||"},
        // A number under %s prints as %g would, with the flags and width.
        {"%s|%s|%s|%6s|%-6s|%.1s", {N({3.5, 65, 1e10, -2, 0.5, kPi})}, "3.5|65|1e+10|    -2|0.5   |3.14159"},
        {"%c%c|%3c|%-3c|", {N({72, 105, 65, 65})}, "Hi|  A|A  |"},
        // Codes beyond a byte keep their low 8 bits.
        {"%c%c", {N({321, -191})}, "AA"},
        // %c takes a string's codes one at a time.
        {"%c.", {S("abc")}, "a.b.c."},
    });
}

TEST_F(Format, StarWidthsAndPrecisionsComeFromTheElements) {
    check_cases({
        {"%*d|%-*d|%*d|", {N({5, 42, 5, 42, -5, 42})}, "   42|42   |42   |"},
        {"%.*f|%*.*f|%.*f", {N({2, kPi, 8, 3, kPi, -1, kPi})}, "3.14|   3.142|3.141593"},
        {"%*.*s|", {N({6, 2}), S("abcdef")}, "    ab|"},
        {"%*d", {N({2.9, 1})}, " 1"},  // the width by the store rule: truncated
        // A star that takes the last element leaves none for the value.
        {"x%*dy", {N({3})}, "x"},
        {"<%*d>", {N({3, 1, 4})}, "<  1><"},
    });
}

// ---- The list of elements ------------------------------------------------------------

TEST_F(Format, ArgumentsFormOneListTakenInOrder) {
    check_cases({
        {"%d,", {S("ab")}, "97,98,"},  // a string met by a number conversion: its codes
        {"%d %s\n", {N({1}), S("xy")}, "1 xy\n"},
        {"%s-%s", {S("ab"), S("cd")}, "ab-cd"},
        {"%d %s", {S("abc")}, "97 bc"},  // %s takes the rest of a string begun
        {"[%d]", {M(2, 2, {1, 3, 2, 4})}, "[1][3][2][4]"},  // column order
        {"%d %s|", {N({1}), S("ab"), N({2}), S("cd")}, "1 ab|2 cd|"},
        {"%d|", {M(1, 2, {7, -8}, INT32), M(1, 2, {1, 0}, LOGICAL)}, "7|-8|1|0|"},
        {"%s", {S("hi", REAL)}, "hi"},  // doubles with the string mark
        {"%d", {S("A", INT32)}, "65"},
    });
}

TEST_F(Format, ComplexArgumentsPrintTheirRealParts) {
    Arg z = M(1, 2, {1.5, -2}, COMPLEX);
    z.imag = {3, 4};
    check_cases({{"%g|", {z}, "1.5|-2|"}});
}

TEST_F(Format, TheFormatIsUsedAgainWhileElementsRemainAndStopsAtTheFirstConversionWithout) {
    check_cases({
        {"%d\n", {N({1, 2, 3})}, "1\n2\n3\n"},
        {"%d, %d\n", {N({1, 2, 3})}, "1, 2\n3, "},
        {"x=%d y=%d\n", {N({5})}, "x=5 y="},
        {"a%db", {}, "a"},
        {"x = %d\\n", {}, "x = "},
        {"%d", {}, ""},
        {"abc", {N({1, 2})}, "abc"},  // no conversion: printed once
        {"", {N({1})}, ""},
        {"%%", {}, "%"},
        {"100%% %d", {N({5})}, "100% 5"},
        {"%s%%", {S("a"), S("b")}, "a%b%"},
        // Empty arguments give no elements.
        {"%d|", {N({}), N({5}), M(0, 3, {})}, "5|"},
        {"%s|", {S("")}, ""},
        {"<%d>", {N({})}, "<"},
    });
}

TEST_F(Format, EscapesOfTheFormat) {
    // The characters of the KORVAN string: a backslash and a letter.  Only
    // the format's escapes are applied, never those of a %s argument.
    check_cases({
        {"a\\nb\\tc\\\\d", {}, "a\nb\tc\\d"},
        {"\\q\\r\\", {}, "\\q\\r\\"},
        {"it's %s", {S("ok")}, "it's ok"},
        {"\\%d", {N({5})}, "\\5"},
        {"%d\\n", {N({1, 2})}, "1\n2\n"},
        {"%s", {S("a\\nb")}, "a\\nb"},
        {"\\\\n", {}, "\\n"},
    });
}

TEST_F(Format, APercentThatStartsNoConversionIsLiteralText) {
    check_cases({
        {"100%", {}, "100%"},
        {"%y|%5|%-|%.", {}, "%y|%5|%-|%."},
        {"%n%p%5$d", {N({1})}, "%n%p%5$d"},  // no conversion: printed once, nothing read
        {"%5%d", {N({1})}, "%51"},
        {"%ld|%hd|%lld|%Lf", {N({5, 6, 7, 1.5})}, "5|6|7|1.500000"},
        // "% o" is the octal conversion with the blank flag.
        {"50% off", {}, "50"},
        {"50% off", {N({8})}, "5010ff"},  // the blank flag is for signed conversions
    });
}

TEST_F(Format, HostileWidthsAndPrecisionsAreRefused) {
    const std::string refused = "Runtime Error: Field width or precision of sprintf above 4096" + kHint;
    for (const char *format : {"%999999999d", "%.5000f", "%4097d", "%99999999999999999999999d", "%1.99999999999999g"})
        EXPECT_EQ(sprintf_error(format, {N({1})}), refused) << format;
    // Refused while the format is read, before any element is needed.
    EXPECT_EQ(sprintf_error("%4097d", {}), refused);
    for (double w : {5000.0, -5000.0, kNaN, kInf, 1e300})
        EXPECT_EQ(sprintf_error("%*d", {N({w, 1})}), refused) << w;
    EXPECT_EQ(sprintf_error("%.*f", {N({4097, 1})}), refused);
    // The largest fields are written in full.
    EXPECT_EQ(sprintf_of("%4096d", {N({1})}), std::string(4095, ' ') + "1");
    EXPECT_EQ(sprintf_of("%-*d|", {N({-4096, 1})}), "1" + std::string(4095, ' ') + "|");
    const std::string big = sprintf_of("%4096.4096f", {N({1e308})});
    EXPECT_EQ(big.size(), 309u + 1 + 4096);
    EXPECT_EQ(big.substr(0, 4), "1000");
}

TEST_F(Format, FormatsThatAreNotStringsAndMissingFormats) {
    Records recs({N({1, 2})});
    EXPECT_RAISES(krtSprintf(recs.ptrs[0], 1, recs.ptrs.data()),
                  "Runtime Error: Format of sprintf must be a string" + kHint);
    EXPECT_RAISES(krtFprintf(1, recs.ptrs.data()), "Runtime Error: Format of fprintf must be a string" + kHint);
    kaArray dest = KRT_NEVER_SET(CHAR, LOCAL);
    EXPECT_RAISES(krtSprintf(&dest, 0, nullptr), "Internal Compiler Runtime Error: Formatting built-in called without a format");
    kaArray *none[1] = {nullptr};
    EXPECT_RAISES(krtFprintf(1, none), "Internal Compiler Runtime Error: Formatting built-in called without a format");
    Records fmt({S("%d")});
    kaArray *hole[2] = {fmt.ptrs[0], nullptr};
    EXPECT_RAISES(krtSprintf(&dest, 2, hole), "Internal Compiler Runtime Error: Null argument of a formatting built-in");
}

TEST_F(Format, ArgumentsWithoutAValueReadAsEmpty) {
    in_call([] {
        kaArray fmt = KRT_MATRIX(CHAR, LOCAL);
        krtCreateString(&fmt, "<%d>");
        kaArray unset = KRT_NEVER_SET(REAL, LOCAL);
        kaArray released = KRT_MATRIX(REAL, TEMP);
        krtAllocateMatrix(&released, 2, 3);
        krtFreeMatrix(&released);  // keeps its old counts, has no parts
        kaArray five = KRT_MATRIX(REAL, LOCAL);
        krtCreateRealScalar(&five, 5);
        kaArray *args[4] = {&fmt, &unset, &released, &five};
        kaArray dest = KRT_NEVER_SET(CHAR, LOCAL);
        krtSprintf(&dest, 4, args);
        EXPECT_EQ(text_of(&dest), "<5>");
        // A format without a value is the empty string of its type.
        kaArray nofmt = KRT_NEVER_SET(CHAR, LOCAL);
        kaArray *only[2] = {&nofmt, &five};
        krtSprintf(&dest, 2, only);
        EXPECT_EQ(kaGetM(&dest), 1);
        EXPECT_EQ(kaGetN(&dest), 0);
    });
}

// ---- Characters and results ---------------------------------------------------------

TEST_F(Format, CharactersAreTheLowBytesOfTheirCodes) {
    // A format code 0x125 is a '%' (its low byte), 0x141 an 'A'; 233 stays
    // 233 in the result (no sign extension); a code 0 is a character of the
    // text like any other.
    Records recs({M(1, 6, {0x141, 0x125, 'd', 0, '%', 's'}, CHAR), M(1, 1, {7}), M(1, 3, {233, 0, 0x263A}, CHAR)});
    in_call([&] {
        kaArray dest = KRT_NEVER_SET(CHAR, LOCAL);
        krtSprintf(&dest, 3, recs.ptrs.data());
        EXPECT_EQ(elements<uint16_t>(&dest), (std::vector<uint16_t>{'A', '7', 0, 233, 0, 0x3A}));
    });
    EXPECT_EQ(sprintf_of("a%cb", {N({0})}), std::string("a\0b", 3));
}

TEST_F(Format, TheResultTakesTheDestinationsTypeAndMayReplaceAnArgument) {
    in_call([] {
        kaArray fmt = KRT_MATRIX(CHAR, LOCAL);
        krtCreateString(&fmt, "%s=%d");
        kaArray name = KRT_MATRIX(REAL, LOCAL);
        krtCreateString(&name, "x");  // doubles with the string mark
        kaArray v = KRT_MATRIX(INT32, LOCAL);
        krtCreateRealScalar(&v, 12);
        kaArray *args[3] = {&fmt, &name, &v};

        const struct {
            int type;
        } types[] = {{CHAR}, {REAL}, {INT32}, {COMPLEX}, {LOGICAL}};
        for (const auto &t : types) {
            kaArray dest = KRT_MATRIX(t.type, LOCAL);
            krtZerosMN(&dest, 3, 3);
            if (t.type == COMPLEX) krtMatrixExpand(&dest, 1, 1);
            krtSprintf(&dest, 3, args);
            EXPECT_EQ(kaGetM(&dest), 1);
            EXPECT_EQ(kaGetN(&dest), 4);
            EXPECT_EQ(krt_test::values(&dest), (std::vector<double>{'x', '=', '1', '2'})) << t.type;
            EXPECT_NE(dest.flags & KA_STRING, 0u);
            EXPECT_EQ(dest.flags & KA_LOGICAL, 0u);
            if (t.type == COMPLEX) {
                EXPECT_EQ(imag_elements(&dest), (std::vector<double>(4, 0.0)));
            }
        }
        // s = sprintf(s, ...): the format is read before it is replaced.
        krtSprintf(&fmt, 3, args);
        EXPECT_EQ(text_of(&fmt), "x=12");
        // Empty text: a 1 x 0 string.
        kaArray none = KRT_MATRIX(CHAR, LOCAL);
        krtCreateString(&none, "");
        kaArray *empty[1] = {&none};
        kaArray dest = KRT_MATRIX(REAL, LOCAL);
        krtSprintf(&dest, 1, empty);
        EXPECT_EQ(kaGetM(&dest), 1);
        EXPECT_EQ(kaGetN(&dest), 0);
        EXPECT_NE(dest.flags & KA_STRING, 0u);
    });
}

TEST_F(Format, PoolTemporariesAsFormatAndArguments) {
    in_call([] {
        kaArray *args[3] = {krtTempKDFStr("%s:%g"), krtTempKDFStr("pi"), krtTempMatrix(kPi, 0, REAL, 0)};
        kaArray dest = KRT_NEVER_SET(CHAR, LOCAL);
        krtSprintf(&dest, 3, args);
        EXPECT_EQ(text_of(&dest), "pi:3.14159");
        kaArray *chars[2] = {krtTempKDFStr("%s"), krtTempMatrix('Q', 0, CHAR, 0)};
        krtSprintf(&dest, 2, chars);
        EXPECT_EQ(text_of(&dest), "Q");
    });
}

TEST_F(Format, LongOutputs) {
    // Texts far beyond any fixed buffer, in one call and over many passes.
    const std::string long_string(100000, 'q');
    EXPECT_EQ(sprintf_of("<%s>", {S(long_string)}), "<" + long_string + ">");
    std::vector<double> many;
    std::string want;
    for (int k = 0; k < 20000; ++k) {
        many.push_back(k);
        want += std::to_string(k) + " ";
    }
    EXPECT_EQ(sprintf_of("%d ", {N(many)}), want);
    const std::string wide = sprintf_of("%4096s|", {S("a"), S("b"), S("c")});
    EXPECT_EQ(wide, std::string(4095, ' ') + "a|" + std::string(4095, ' ') + "b|" + std::string(4095, ' ') + "c|");
    const std::string long_format(50000, 'f');
    EXPECT_EQ(sprintf_of(long_format + "%d", {N({1})}), long_format + "1");
}

// ---- fprintf ------------------------------------------------------------------------------

// fprintf(format, args...) as the console shows it.
std::string fprintf_of(const std::string &format, const std::vector<Arg> &args) {
    std::vector<Arg> all{S(format)};
    all.insert(all.end(), args.begin(), args.end());
    Records recs(all);
    std::string shown;
    in_call([&] {
        khost::ConsoleCapture console;
        krtFprintf(static_cast<int>(recs.ptrs.size()), recs.ptrs.data());
        shown = console.text();
    });
    return shown;
}

TEST_F(Format, FprintfWritesWhatSprintfMakes) {
    const std::string long_string(5000, 'z');
    std::vector<double> many;
    for (int k = 0; k < 3000; ++k) many.push_back(k * 0.5);
    const Case cases[] = {
        {"%d\\n", {N({1, 2, 3})}, ""},
        {"x=%d y=%d\\n", {N({5})}, ""},
        {"100%%", {}, ""},
        {"%s|%-4096s|", {S(long_string), S("a")}, ""},
        {"%g;", {N(many)}, ""},
        {"%d %s\\n", {N({1}), S("it's")}, ""},
    };
    for (const Case &c : cases) {
        const std::string made = sprintf_of(c.format, c.args);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(fprintf_of(c.format, c.args), made) << c.format;
    }
    EXPECT_EQ(fprintf_of("%d\\n", {N({1, 2, 3})}), "1\n2\n3\n");
}

TEST_F(Format, FprintfLeavesOutCharactersWhoseLowByteIsZero) {
    // The console takes NUL-terminated texts.
    EXPECT_EQ(fprintf_of("a%cb%cc", {N({0, 256})}), "abc");
    EXPECT_EQ(fprintf_of("%s", {M(1, 3, {0, 'x', 0}, CHAR)}), "x");
}

TEST_F(Format, FprintfThatFailsHasWrittenWhatPrecedesTheFailingConversion) {
    // The second pass fails at its star width.
    Records recs({S("%d;%*d;"), N({1, 3, 2, 4, 5000, 6})});
    khost::ConsoleCapture console;
    EXPECT_RAISES(krtFprintf(2, recs.ptrs.data()), "Runtime Error: Field width or precision of fprintf above 4096" + kHint);
    EXPECT_EQ(console.text(), "1;  2;4;");
    console.clear();
    EXPECT_RAISES(krtFprintf(1, recs.ptrs.data() + 1), "Runtime Error: Format of fprintf must be a string" + kHint);
    EXPECT_EQ(console.text(), "");
}

// ---- num2str ----------------------------------------------------------------------------

std::string num2str_of(const Arg &a, int dest_type = CHAR) {
    Records recs({a});
    std::string text;
    in_call([&] {
        kaArray dest = KRT_NEVER_SET(dest_type, LOCAL);
        krtNum2str(&dest, recs.ptrs[0]);
        EXPECT_EQ(kaGetM(&dest), 1);
        EXPECT_NE(dest.flags & KA_STRING, 0u);
        EXPECT_EQ(dest.flags & KA_LOGICAL, 0u);
        text = text_of(&dest);
    });
    return text;
}

TEST_F(Format, Num2strOfScalars) {
    // Whole numbers as %d; others with N = max(5, floor(log10|x|) + 5)
    // significant digits.
    const struct {
        double x;
        const char *want;
    } cases[] = {
        {42, "42"},
        {-7, "-7"},
        {0, "0"},
        {-0.0, "0"},
        {1e10, "10000000000"},
        {9007199254740992.0, "9007199254740992"},
        {1e-5, "1e-05"},          // N = 5
        {0.1, "0.1"},             // N = 5
        {1.0 / 3, "0.33333"},     // N = 5
        {kPi, "3.1416"},          // floor(log10) 0: N = 5
        {-kPi, "-3.1416"},
        {9.999999, "10"},         // rounded at 5 digits
        {123.456, "123.456"},     // N = 7
        {-123.456, "-123.456"},
        {2000.0 / 3, "666.6667"}, // N = 7
        {12345.678, "12345.678"}, // N = 9
        {99999.5, "99999.5"},
        {123456789.123, "123456789.123"},   // N = 13
        {1e10 + 0.5, "10000000000.5"},      // N = 15
        {1e15 + 0.25, "1000000000000000.25"},  // N = 20
        {kNaN, "NaN"},
        {kInf, "Inf"},
        {-kInf, "-Inf"},
    };
    for (const auto &c : cases) EXPECT_EQ(num2str_of(N({c.x})), c.want) << c.x;
    // A whole number beyond 64 bits: its exact digits.
    EXPECT_EQ(num2str_of(N({1e22})), "10000000000000000000000");
    EXPECT_EQ(num2str_of(N({-1e300})).size(), 302u);
}

TEST_F(Format, Num2strOfRowsEmptiesAndOtherKinds) {
    EXPECT_EQ(num2str_of(N({1, 2, 3})), "1  2  3");
    EXPECT_EQ(num2str_of(N({1.5, -2, kNaN, 0.001})), "1.5  -2  NaN  0.001");
    EXPECT_EQ(num2str_of(M(1, 2, {5, -6}, INT32)), "5  -6");
    EXPECT_EQ(num2str_of(M(1, 2, {1, 0}, LOGICAL)), "1  0");
    EXPECT_EQ(num2str_of(N({1, 2}), REAL), "1  2");
    EXPECT_EQ(num2str_of(N({})), "");
    EXPECT_EQ(num2str_of(M(0, 3, {})), "");
    EXPECT_EQ(num2str_of(M(3, 0, {})), "") << "an empty value of any shape";
    Arg zero_imag = M(1, 2, {1, 2}, COMPLEX);
    zero_imag.imag = {0, 0};
    EXPECT_EQ(num2str_of(zero_imag), "1  2");
    std::vector<double> row(1000, 0.5);
    std::string want = "0.5";
    for (int k = 1; k < 1000; ++k) want += "  0.5";
    EXPECT_EQ(num2str_of(N(row)), want);
}

TEST_F(Format, Num2strRefusesColumnsMatricesAndComplexValues) {
    const std::string shape = "Runtime Error: num2str needs a scalar or a row vector" + kHint;
    Arg z = M(1, 1, {1}, COMPLEX);
    z.imag = {2};
    const struct {
        Arg a;
        std::string want;
    } cases[] = {
        {M(2, 1, {1, 2}), shape},
        {M(2, 2, {1, 2, 3, 4}), shape},
        {z, "Runtime Error: num2str needs real values" + kHint},
    };
    for (const auto &c : cases) {
        Records recs({c.a});
        kaArray dest = KRT_NEVER_SET(CHAR, LOCAL);
        EXPECT_RAISES(krtNum2str(&dest, recs.ptrs[0]), c.want);
    }
}

TEST_F(Format, Num2strReturnsStringsAsTheyAre) {
    in_call([] {
        kaArray s = KRT_MATRIX(CHAR, LOCAL);
        krt_test::fill<uint16_t>(&s, 2, 2, {'a', 'b', 'c', 0x263A});
        kaArray dest = KRT_NEVER_SET(CHAR, LOCAL);
        krtNum2str(&dest, &s);
        EXPECT_EQ(kaGetM(&dest), 2);
        EXPECT_EQ(elements<uint16_t>(&dest), (std::vector<uint16_t>{'a', 'b', 'c', 0x263A}));
        EXPECT_NE(dest.flags & KA_STRING, 0u);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtCreateString(&d, "7");
        krtNum2str(&d, &d);  // in place: unchanged
        EXPECT_EQ(krt_test::values(&d), (std::vector<double>{'7'}));
        EXPECT_NE(d.flags & KA_STRING, 0u);
        // A number in place becomes its text.
        kaArray x = KRT_MATRIX(REAL, LOCAL);
        krtCreateRealScalar(&x, 2.5);
        krtNum2str(&x, &x);
        EXPECT_EQ(text_of(&x), "2.5");
    });
}

}  // namespace
