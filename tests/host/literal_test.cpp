// khost's literal parser and its plain display.
#include <cmath>
#include <limits>

#include "khost/display.hpp"
#include "khost/literal.hpp"
#include "support.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

class Literals : public host_test::HostTest {};

struct Good {
    const char *text;
    int classid, m, n;
    std::vector<double> re;  // column-major; codes for strings
    std::vector<double> im;  // empty: no imaginary part
};

TEST_F(Literals, GoodLiteralsGiveTheirValues) {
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
    };
    for (const Good &c : cases) {
        std::string error;
        kaArray *a = khost::parse_literal(c.text, &error);
        ASSERT_NE(a, nullptr) << c.text << ": " << error;
        EXPECT_EQ(a->type, c.classid) << c.text;
        EXPECT_EQ(kaGetM(a), c.m) << c.text;
        EXPECT_EQ(kaGetN(a), c.n) << c.text;
        const std::vector<double> re = khost::real_values(a);
        ASSERT_EQ(re.size(), c.re.size()) << c.text;
        for (std::size_t k = 0; k < re.size(); ++k) {
            if (std::isnan(c.re[k]))
                EXPECT_TRUE(std::isnan(re[k])) << c.text;
            else
                EXPECT_EQ(re[k], c.re[k]) << c.text;
        }
        EXPECT_EQ(khost::imag_values(a), c.im) << c.text;
        kaDestroyArray(a);
    }
}

TEST_F(Literals, MalformedLiteralsAreRefusedWithAReason) {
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
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_EQ(khost::parse_literal(c.text, &error), nullptr) << c.text;
        EXPECT_EQ(error, c.why) << c.text;
    }
    EXPECT_EQ(khost::parse_literal("[", nullptr), nullptr) << "the reason is optional";
}

TEST_F(Literals, TheDisplayShowsValuesInRows) {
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
    };
    for (const auto &c : cases) {
        kaArray *a = khost::parse_literal(c.literal, nullptr);
        ASSERT_NE(a, nullptr) << c.literal;
        EXPECT_EQ(khost::display_named("ans", a), c.shown) << c.literal;
        kaDestroyArray(a);
    }
    kaArray *chars = khost::make_char_codes(2, 2, {'a', 'c', 'b', 'd'});
    kaArray *empty = kaCreateDoubleMatrix(0, 3, 0);
    kaArray *blank = kaCreateNumericArray(0, nullptr, -1, 0);
    EXPECT_EQ(khost::display_named("s", chars), "s =\nab\ncd\n\n");
    EXPECT_EQ(khost::display_named("e", empty), "e =\n   Empty matrix: 0-by-3\n\n");
    EXPECT_EQ(khost::display_named("b", blank), "b =\n  <no value>\n\n");
    for (kaArray *a : {chars, empty, blank}) kaDestroyArray(a);
}

}  // namespace
