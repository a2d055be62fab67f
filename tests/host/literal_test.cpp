// khost's literal parser and its plain display.
#include <cmath>
#include <limits>

#include "khost/display.hpp"
#include "khost/literal.hpp"
#include "support.hpp"

namespace {

// Checks the literal parser and the display from tables, where a row pairs a literal with the
// array, the refusal message or the printed text expected of it. Accepted literals are parsed into
// a host array, compared field by field and destroyed; refused ones must give a null pointer and
// an exact reason. The display test builds most of its arrays with the parser, so a parsing error
// can show up there as well. Arrays belong to the test that asks for them, which destroys them
// after its checks.
constexpr double kInf = std::numeric_limits<double>::infinity();

class Literals : public host_test::HostTest {};

// One accepted literal and the array it must give. The shape is stated apart from the values
// because the values cannot tell it: 1 x 0, 0 x 3 and 0 x 0 all have an empty `re`.
struct Good {
    const char *text;
    int classid, m, n;
    std::vector<double> re;  // column-major; codes for strings
    std::vector<double> im;  // empty: no imaginary part
    bool logical = false;
};

// Names the last member in a row of the table, where a bare `true` after two lists would say
// nothing; rows that leave it out expect the flag to be clear.
constexpr bool kLogical = true;

TEST_F(Literals, GoodLiteralsGiveTheirValues) {
    // Values are listed column by column, so "[1 2; 3 -4.5]" expects 1, 3, 2, -4.5. Inside
    // brackets a blank decides how a sign is read: "[1 -2]" is two elements, while "[1 - 2]" is
    // the single element -1. An imaginary part that is zero throughout is dropped, as in "5+0i",
    // but one nonzero element keeps it for the whole matrix: "[1+2i 3]" expects 2, 0. The -0.0
    // expected of "-i" also matches 0.0, since the two compare equal.
    const Good cases[] = {
        {"2.5", KA_CLASS_ARRAY, 1, 1, {2.5}, {}},
        {"  -1.5e3 ", KA_CLASS_ARRAY, 1, 1, {-1500}, {}},
        {".5E-1", KA_CLASS_ARRAY, 1, 1, {0.05}, {}},
        {"1e999", KA_CLASS_ARRAY, 1, 1, {kInf}, {}},
        {"-Inf", KA_CLASS_ARRAY, 1, 1, {-kInf}, {}},
        {"3+4i", KA_CLASS_ARRAY, 1, 1, {3}, {4}},
        {"3 - 4j", KA_CLASS_ARRAY, 1, 1, {3}, {-4}},
        {"2i", KA_CLASS_ARRAY, 1, 1, {0}, {2}},
        {"-i", KA_CLASS_ARRAY, 1, 1, {-0.0}, {-1}},
        {"5+0i", KA_CLASS_ARRAY, 1, 1, {5}, {}},
        {"[1 2; 3 -4.5]", KA_CLASS_ARRAY, 2, 2, {1, 3, 2, -4.5}, {}},
        {"[1,2\n3,4]", KA_CLASS_ARRAY, 2, 2, {1, 3, 2, 4}, {}},
        {"[1 -2]", KA_CLASS_ARRAY, 1, 2, {1, -2}, {}},
        {"[1 - 2]", KA_CLASS_ARRAY, 1, 1, {-1}, {}},
        {"[1 -2i]", KA_CLASS_ARRAY, 1, 2, {1, 0}, {0, -2}},
        {"[1+2i 3]", KA_CLASS_ARRAY, 1, 2, {1, 3}, {2, 0}},
        {"[ 1, 2, ; 3 4 ;]", KA_CLASS_ARRAY, 2, 2, {1, 3, 2, 4}, {}},
        {"[Inf NaN]", KA_CLASS_ARRAY, 1, 2, {kInf, std::nan("")}, {}},
        {"[]", KA_CLASS_ARRAY, 0, 0, {}, {}},
        {"[ ; ]", KA_CLASS_ARRAY, 0, 0, {}, {}},
        {"'abc'", KA_CLASS_CHAR, 1, 3, {97, 98, 99}, {}},
        {"'it''s'", KA_CLASS_CHAR, 1, 4, {105, 116, 39, 115}, {}},
        {"''", KA_CLASS_CHAR, 0, 0, {}, {}},
        {"'[1 2]'", KA_CLASS_CHAR, 1, 5, {91, 49, 32, 50, 93}, {}},
        // Shapes, empty ones included: zeros(n) is n x n.
        {"zeros(1, 0)", KA_CLASS_ARRAY, 1, 0, {}, {}},
        {"zeros(3,0)", KA_CLASS_ARRAY, 3, 0, {}, {}},
        {"zeros(0, 3)", KA_CLASS_ARRAY, 0, 3, {}, {}},
        {"zeros(0)", KA_CLASS_ARRAY, 0, 0, {}, {}},
        {"zeros(2)", KA_CLASS_ARRAY, 2, 2, {0, 0, 0, 0}, {}},
        {" ones( 1 ,\n2 ) ", KA_CLASS_ARRAY, 1, 2, {1, 1}, {}},
        {"ones(2, 3)", KA_CLASS_ARRAY, 2, 3, {1, 1, 1, 1, 1, 1}, {}},
        {"zeros(2147483647, 0)", KA_CLASS_ARRAY, 2147483647, 0, {}, {}},
        {"ones(1e1, 1)", KA_CLASS_ARRAY, 10, 1, std::vector<double>(10, 1.0), {}},
        // int32: whole values in range, from any numeric literal.
        {"int32(5)", KA_CLASS_INT32, 1, 1, {5}, {}},
        {"int32([1 2 3])", KA_CLASS_INT32, 1, 3, {1, 2, 3}, {}},
        {"int32([-2147483648; 2147483647])", KA_CLASS_INT32, 2, 1, {-2147483648.0, 2147483647}, {}},
        {"int32(-0)", KA_CLASS_INT32, 1, 1, {0}, {}},
        {"int32(5+0i)", KA_CLASS_INT32, 1, 1, {5}, {}},
        {"int32([])", KA_CLASS_INT32, 0, 0, {}, {}},
        {"int32(zeros(2, 0))", KA_CLASS_INT32, 2, 0, {}, {}},
        {"int32(ones(1, 2))", KA_CLASS_INT32, 1, 2, {1, 1}, {}},
        {"int32(true)", KA_CLASS_INT32, 1, 1, {1}, {}},
        // Logical values: doubles 0 and 1 with the logical flag.
        {"true", KA_CLASS_ARRAY, 1, 1, {1}, {}, kLogical},
        {" false ", KA_CLASS_ARRAY, 1, 1, {0}, {}, kLogical},
        {"logical([1 0 -2.5 Inf])", KA_CLASS_ARRAY, 1, 4, {1, 0, 1, 1}, {}, kLogical},
        {"logical(int32([0; 7]))", KA_CLASS_ARRAY, 2, 1, {0, 1}, {}, kLogical},
        {"logical([])", KA_CLASS_ARRAY, 0, 0, {}, {}, kLogical},
        {"logical(zeros(1, 0))", KA_CLASS_ARRAY, 1, 0, {}, {}, kLogical},
    };
    for (const Good &c : cases) {
        std::string error;
        kaArray *a = khost::parse_literal(c.text, &error);
        // Must stop the test on null, because the checks below read through the pointer; the
        // parser's reason goes into the failure message.
        ASSERT_NE(a, nullptr) << c.text << ": " << error;
        EXPECT_EQ(a->type, c.classid) << c.text;
        EXPECT_EQ(kaGetM(a), c.m) << c.text;
        EXPECT_EQ(kaGetN(a), c.n) << c.text;
        const std::vector<double> re = khost::real_values(a);
        // The sizes have to agree before the loop, which indexes both vectors with the same k.
        ASSERT_EQ(re.size(), c.re.size()) << c.text;
        for (std::size_t k = 0; k < re.size(); ++k) {
            // NaN is unequal even to itself, so an expected NaN needs a test of its own;
            // infinities compare equal and take the ordinary path.
            if (std::isnan(c.re[k]))
                EXPECT_TRUE(std::isnan(re[k])) << c.text;
            else
                EXPECT_EQ(re[k], c.re[k]) << c.text;
        }
        // Compared as whole vectors, so an unexpected imaginary part fails even if it holds only
        // zeros: the expected list is then empty and the sizes differ.
        EXPECT_EQ(khost::imag_values(a), c.im) << c.text;
        // Only the logical bit is looked at, so other flags may be set without failing the row.
        EXPECT_EQ((a->flags & KA_LOGICAL) != 0, c.logical) << c.text;
        EXPECT_EQ(khost::dims_of(a), (std::vector<int>{c.m, c.n})) << c.text;
        kaDestroyArray(a);
    }
}

TEST_F(Literals, MalformedLiteralsAreRefusedWithAReason) {
    // Characters, rows, sizes and elements are counted from 1 in the messages: in "[1,,2]" the
    // bracket is character 1 and the second comma character 4. A size is checked against its own
    // range before the element count matters, so "zeros(2147483648, 0)" is refused although it
    // would hold nothing, while the table above accepts 2147483647 x 0. The limit of 16777216
    // elements is 4096 x 4096; 4097 x 4096 makes 16781312 and is just over it.
    const struct {
        const char *text;
        const char *why;
    } cases[] = {
        {"", "empty argument"},
        {"   ", "empty argument"},
        {"[1 2", "missing ']'"},
        {"[1 2; 3]", "rows of different lengths: row 1 has 2 elements, row 2 has 1"},
        {"[1,,2]", "missing element before ',' at character 4"},
        {"[,1]", "missing element before ',' at character 2"},
        {"'abc", "unterminated string"},
        {"1 2", "unexpected '2' at character 3 after the literal"},
        {"[1 2]x", "unexpected 'x' at character 6 after the literal"},
        {"1e", "malformed exponent before the end"},
        {"2ix", "unexpected 'x' at character 3"},
        {"3+", "expected a number, found the end"},
        {"pi", "'pi' is not a number"},
        {"[1 'a']", "only numbers may stand inside brackets: ''' at character 4"},
        {"[[1]]", "only numbers may stand inside brackets: '[' at character 2"},
        {"[1)]", "unexpected ')' at character 3"},
        {"'a' 'b'", "unexpected ''' at character 5 after the literal"},
        {"zeros", "expected '(' after 'zeros', found the end"},
        {"ones 2", "expected '(' after 'ones', found '2' at character 6"},
        {"zeros()", "zeros takes one or two sizes"},
        {"zeros(1, 2, 3)", "zeros takes one or two sizes"},
        {"zeros(1 2)", "expected ',' or ')' after size 1 of zeros, found '2' at character 9"},
        {"zeros(1,2", "missing ')'"},
        {"zeros(1,)", "expected a number, found ')' at character 9"},
        {"zeros([1 2])", "expected a number, found '[' at character 7"},
        {"zeros(-1, 2)", "zeros: size 1 must be a whole number from 0 to 2147483647, not -1"},
        {"ones(2, 1.5)", "ones: size 2 must be a whole number from 0 to 2147483647, not 1.5"},
        {"zeros(2147483648, 0)", "zeros: size 1 must be a whole number from 0 to 2147483647, not 2147483648"},
        {"zeros(NaN)", "zeros: size 1 must be a whole number from 0 to 2147483647, not NaN"},
        {"zeros(1i)", "zeros: size 1 must be a whole number from 0 to 2147483647, not a complex number"},
        {"zeros(4097, 4096)", "zeros: 4097 x 4096 is too large for an argument (at most 16777216 elements)"},
        {"ones(100000)", "ones: 100000 x 100000 is too large for an argument (at most 16777216 elements)"},
        {"ones(2147483647, 2147483647)",
         "ones: 2147483647 x 2147483647 is too large for an argument (at most 16777216 elements)"},
        {"int32(2.5)", "int32: element 1 (2.5) is not a whole number"},
        {"int32(0.1)", "int32: element 1 (0.1) is not a whole number"},
        {"int32([1 2 NaN])", "int32: element 3 (NaN) is not a whole number"},
        {"int32(2147483648)", "int32: element 1 (2147483648) is out of range (-2147483648 to 2147483647)"},
        {"int32([0; -Inf])", "int32: element 2 (-Inf) is out of range (-2147483648 to 2147483647)"},
        {"int32(1+2i)", "int32: a complex value cannot be converted"},
        {"int32('a')", "int32 takes a number or a matrix, not a string"},
        {"int32()", "int32 takes a number or a matrix"},
        {"int32(1, 2)", "expected ')' after the argument of int32, found ',' at character 8"},
        {"int32(1", "missing ')'"},
        {"int32(", "missing ')'"},
        {"int32", "expected '(' after 'int32', found the end"},
        {"int32(int32(3e9))", "int32: element 1 (3000000000) is out of range (-2147483648 to 2147483647)"},
        {"logical(NaN)", "logical: element 1 (NaN) cannot be converted"},
        {"logical([1 2i])", "logical: a complex value cannot be converted"},
        {"logical('yes')", "logical takes a number or a matrix, not a string"},
        {"true(2)", "unexpected '(' at character 5 after the literal"},
        {"true false", "unexpected 'f' at character 6 after the literal"},
        {"truex", "'truex' is not a number"},
        {"[true false]", "only numbers may stand inside brackets: 'true' at character 2"},
        {"[1 zeros(1,2)]", "only numbers may stand inside brackets: 'zeros' at character 4"},
    };
    for (const auto &c : cases) {
        // Declared inside the loop, so that a reason left by an earlier row cannot pass for this
        // one's.
        std::string error;
        EXPECT_EQ(khost::parse_literal(c.text, &error), nullptr) << c.text;
        // The whole text is compared, so a change of wording or of a reported position in the
        // parser has to be made in this table too.
        EXPECT_EQ(error, c.why) << c.text;
    }
    EXPECT_EQ(khost::parse_literal("[", nullptr), nullptr) << "the reason is optional";
}

TEST_F(Literals, TheDisplayShowsValuesInRows) {
    // For whole numbers, infinities and NaN the column width is the longest entry plus three
    // blanks: -40 has three characters, so each column of the first row's matrix is six wide, and
    // -Inf makes them seven. A single fraction switches the entire matrix to four decimals, so 1
    // is shown as 1.0000 beside -4.5. Negative zero appears without its sign. The text ends with
    // an empty line in every row.
    const struct {
        const char *literal;
        const char *shown;
    } cases[] = {
        {"[1 2; 3 -40]", "ans =\n     1     2\n     3   -40\n\n"},
        {"[1 2; 3 -4.5]", "ans =\n    1.0000    2.0000\n    3.0000   -4.5000\n\n"},
        {"[1+2i 3-0.5i]", "ans =\n   1.0000 + 2.0000i   3.0000 - 0.5000i\n\n"},
        {"[Inf -Inf NaN 0]", "ans =\n    Inf   -Inf    NaN      0\n\n"},
        {"-0", "ans =\n   0\n\n"},
        {"'text'", "ans =\ntext\n\n"},
        {"[]", "ans =\n      []\n\n"},
        {"''", "ans =\n      ''\n\n"},
        {"zeros(2, 0)", "ans =\n   Empty matrix: 2-by-0\n\n"},
        {"int32([1 -20])", "ans =\n     1   -20\n\n"},
        {"logical([2 0])", "ans =\n   1   0\n\n"},
    };
    for (const auto &c : cases) {
        // No reason is asked for here; a literal that fails to parse is reported by its text
        // alone.
        kaArray *a = khost::parse_literal(c.literal, nullptr);
        ASSERT_NE(a, nullptr) << c.literal;
        EXPECT_EQ(khost::display_named("ans", a), c.shown) << c.literal;
        kaDestroyArray(a);
    }
    // Codes are given by column, so a, c, b, d form the rows "ab" and "cd"; a display that walked
    // memory in order would print "ac" first.
    kaArray *chars = khost::make_char_codes(2, 2, {'a', 'c', 'b', 'd'});
    kaArray *empty = kaCreateDoubleMatrix(0, 3, 0);
    // An array that is never given a value, which the display must tell apart from an empty matrix
    // such as the 0 x 3 one.
    kaArray *blank = kaCreateNumericArray(0, nullptr, -1, 0);
    EXPECT_EQ(khost::display_named("s", chars), "s =\nab\ncd\n\n");
    EXPECT_EQ(khost::display_named("e", empty), "e =\n   Empty matrix: 0-by-3\n\n");
    EXPECT_EQ(khost::display_named("b", blank), "b =\n  <no value>\n\n");
    for (kaArray *a : {chars, empty, blank}) kaDestroyArray(a);
}

}  // namespace
