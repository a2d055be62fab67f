// How the host shows values: the styles of numbers, the layout of columns
// and blocks, characters, empty values, and the host function "disp".
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "khost/display.hpp"
#include "support.hpp"

namespace {

class Display : public host_test::HostTest {};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the flag on the array it is given and returns the same pointer, so a table row can wrap it
// around a constructor without a second allocation. The stored elements stay as they are: 2.5 is
// still 2.5 in memory and is shown as 1 only because of the flag.
kaArray *logical(kaArray *a) {
    a->flags |= KA_LOGICAL;
    return a;
}

// Each element is computed from its index, not by adding to the one before, so rounding errors do
// not pile up in long rows. For example, range(3, 0.5, 1) gives 0.5, 1.5, 2.5, and a count of 0
// gives an empty vector.
std::vector<double> range(int count, double first, double step) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i * step);
    return v;
}

TEST_F(Display, ValuesInEveryStyle) {
    // Elements are listed column by column, so {1, 3, 2, -40} as 2-by-2 shows the rows 1 2 and 3
    // -40. In the plain real tables a column is three spaces plus the widest text: -40 gives 6,
    // 100.1250 gives 11. A scale factor comes from the largest finite magnitude after rounding:
    // 9999.96 is 9.99996e+03, which would print as 10.0000, so the factor becomes 1.0e+04 and the
    // element 1.0000. The factor 1.0e-324 is itself too small for a double, so it cannot be used
    // as an ordinary divisor.
    const struct {
        const char *what;
        kaArray *value;
        std::string shown;
    } cases[] = {
        {"whole numbers, right-aligned", khost::make_real(2, 2, {1, 3, 2, -40}), "     1     2\n     3   -40\n"},
        {"whole numbers with Inf and NaN", khost::make_real(1, 4, {kInf, -kInf, kNaN, 0}),
         "    Inf   -Inf    NaN      0\n"},
        {"the largest whole number shown whole", khost::make_scalar(999999999), "   999999999\n"},
        {"decimals", khost::make_real(2, 2, {0.5, 10, -1.25, 100.125}),
         "     0.5000    -1.2500\n    10.0000   100.1250\n"},
        {"decimals with Inf, NaN and a negative zero", khost::make_real(1, 5, {kNaN, kInf, -kInf, 0.5, -0.0}),
         "      NaN      Inf     -Inf   0.5000   0.0000\n"},
        {"a tiny element beside 1 stays unscaled", khost::make_real(1, 2, {1e-5, 1}), "   0.0000   1.0000\n"},
        {"a common scale factor for large magnitudes", khost::make_real(2, 2, {2000.25, 12, 3, -45678}),
         "  1.0e+04 *\n\n    0.2000    0.0003\n    0.0012   -4.5678\n"},
        {"a common scale factor for small magnitudes", khost::make_real(1, 3, {0.0001, 0.0002, -0.00005}),
         "  1.0e-04 *\n\n    1.0000    2.0000   -0.5000\n"},
        {"rounding that carries into the next power of ten", khost::make_real(1, 2, {9999.96, 1}),
         "  1.0e+04 *\n\n   1.0000   0.0001\n"},
        {"whole numbers from 1e9 on are scaled", khost::make_real(1, 2, {1e9, 1}),
         "  1.0e+09 *\n\n   1.0000   0.0000\n"},
        {"Inf is never scaled", khost::make_real(1, 3, {kInf, 1500.5, -2}),
         "  1.0e+03 *\n\n       Inf    1.5005   -0.0020\n"},
        {"the smallest magnitudes", khost::make_real(1, 2, {4.9406564584124654e-324, 0}),
         "  1.0e-324 *\n\n   4.9407   0.0000\n"},
        {"a large single element", khost::make_scalar(12345.678), "   1.2346e+04\n"},
        {"a small single element", khost::make_scalar(0.00012345), "   1.2345e-04\n"},
        {"complex whole numbers", khost::make_complex(1, 2, {1, -3}, {2, -40}), "    1 +  2i   -3 - 40i\n"},
        {"complex decimals", khost::make_complex(1, 2, {1, 3}, {2, -0.5}), "   1.0000 + 2.0000i   3.0000 - 0.5000i\n"},
        {"complex, scaled by the larger part", khost::make_complex(1, 2, {1500.5, -3}, {2, -40}),
         "  1.0e+03 *\n\n    1.5005 + 0.0020i   -0.0030 - 0.0400i\n"},
        {"a complex single element", khost::make_complex(1, 1, {12345.5}, {-2}), "   1.2346e+04 - 2.0000e+00i\n"},
        {"an infinite imaginary part", khost::make_complex(1, 1, {0}, {kInf}), "   0 + Infi\n"},
        {"logical values are 0 and 1", logical(khost::make_real(1, 3, {1, 0, 2.5})), "   1   0   1\n"},
        {"int32", khost::make_int32(1, 3, {INT32_MIN, 5, 7}), "   -2147483648             5             7\n"},
        {"character rows, codes above 255 and 0 as '?'", khost::make_char_codes(2, 3, {'a', 'c', 300, 0, 'b', 'e'}),
         "a?b\nc?e\n"},
        {"characters never wrap", khost::make_char(std::string(100, 'x')), std::string(100, 'x') + "\n"},
        {"empty matrix", kaCreateDoubleMatrix(0, 0, 0), "      []\n"},
        {"empty string", khost::make_char(""), "      ''\n"},
        {"no rows", kaCreateDoubleMatrix(0, 3, 0), "   Empty matrix: 0-by-3\n"},
        {"no columns of characters", khost::make_char_codes(2, 0, {}), "   Empty string: 2-by-0\n"},
        {"no value", khost::make_clear(), "  <no value>\n"},
        {"sparse", khost::make_sparse(2, 3), "  <sparse 2x3>\n"},
    };
    // Every row owns the array built for it, so the loop must destroy each one. EXPECT rather than
    // ASSERT lets a failed row still reach its destroy call and the later rows still run.
    for (const auto &c : cases) {
        EXPECT_EQ(khost::display_value(c.value), c.shown) << c.what;
        kaDestroyArray(c.value);
    }
}

// The number of columns in a block is the console width divided by the column width, rounded down.
// Decimals of width 9 give 8 columns in 80, and the complex ones of width 19 give 4, using 76
// characters.
TEST_F(Display, ColumnsWrapInBlocksAtTheConsoleWidth) {
    // The scale factor belongs to the whole matrix and is printed once, above the first block
    // header. In the 17-column row the last element, 20444.25, sets it to 1.0e+04, although the
    // first block alone reaches only 9338.25. The header wording depends on how many columns the
    // block holds: one, two or more.
    const struct {
        const char *what;
        kaArray *value;
        std::string shown;
    } cases[] = {
        {"16 whole columns of width 5 fit in 80", khost::make_real(1, 22, range(22, 1, 1)),
         " Columns 1 through 16\n\n"
         "    1    2    3    4    5    6    7    8    9   10   11   12   13   14   15   16\n"
         "\n Columns 17 through 22\n\n"
         "   17   18   19   20   21   22\n"},
        {"columns that fit need no block headers", khost::make_real(2, 5, range(10, 0.5, 1)),
         "   0.5000   2.5000   4.5000   6.5000   8.5000\n"
         "   1.5000   3.5000   5.5000   7.5000   9.5000\n"},
        {"a last block of two columns", khost::make_real(1, 10, range(10, 0.5, 1)),
         " Columns 1 through 8\n\n"
         "   0.5000   1.5000   2.5000   3.5000   4.5000   5.5000   6.5000   7.5000\n"
         "\n Columns 9 and 10\n\n"
         "   8.5000   9.5000\n"},
        {"a last block of one column, under the scale factor", khost::make_real(1, 17, range(17, 700.25, 1234)),
         "  1.0e+04 *\n\n"
         " Columns 1 through 8\n\n"
         "   0.0700   0.1934   0.3168   0.4402   0.5636   0.6870   0.8104   0.9338\n"
         "\n Columns 9 through 16\n\n"
         "   1.0572   1.1806   1.3040   1.4274   1.5508   1.6742   1.7976   1.9210\n"
         "\n Column 17\n\n"
         "   2.0444\n"},
        {"complex columns are wider", khost::make_complex(1, 5, {1, 2, 3, 4, 5}, {0.5, 0.5, 0.5, 0.5, 0.5}),
         " Columns 1 through 4\n\n"
         "   1.0000 + 0.5000i   2.0000 + 0.5000i   3.0000 + 0.5000i   4.0000 + 0.5000i\n"
         "\n Column 5\n\n"
         "   5.0000 + 0.5000i\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(khost::display_value(c.value), c.shown) << c.what;
        kaDestroyArray(c.value);
    }
    // No line is longer than the console.
    kaArray *wide = khost::make_real(3, 40, range(120, -1000.5, 17.25));
    const std::string text = khost::display_value(wide);
    // Steps from newline to newline and measures the text between, without the newline itself. The
    // limit is inclusive: here -1000.5 is shown as -1.0005, so columns are 10 wide and eight of
    // them fill 80 exactly.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, static_cast<std::size_t>(khost::kConsoleWidth)) << text.substr(at, end - at);
    kaDestroyArray(wide);
}

TEST_F(Display, NamedValuesAsKhostShowsThem) {
    kaArray *a = khost::make_real(1, 2, {1, 2});
    // An empty name falls back to "ans". Showing does not use up the array, which serves both
    // calls and is destroyed here afterwards.
    EXPECT_EQ(khost::display_named("x", a), "x =\n   1   2\n\n");
    EXPECT_EQ(khost::display_named("", a), "ans =\n   1   2\n\n");
    kaDestroyArray(a);
}

// The library calls "disp" with a host-form record on its own stack: not a
// registered host array, its parts wherever the library keeps them.
TEST_F(Display, DispShowsARecordOfTheLibraryOnTheConsole) {
    // These buffers and the records that point to them live on the stack, so they must outlast the
    // calls below and are not passed to kaDestroyArray. Characters are held as 16-bit codes.
    double re[2] = {1, 0};
    uint16_t codes[2] = {'o', 'k'};
    kaArray flags = host_test::compiled(KA_CLASS_ARRAY);
    kaArray text = host_test::compiled(KA_CLASS_CHAR);
    // The 1-by-2 size must agree with the two elements in each buffer.
    for (kaArray *r : {&flags, &text}) {
        kaSetM(r, 1);
        kaSetN(r, 2);
    }
    kaSetPr(&flags, re);
    flags.flags |= KA_LOGICAL;
    kaSetPr(&text, codes);
    // The capture has to exist before the calls so that it receives what they print.
    khost::ConsoleCapture console;
    ASSERT_TRUE(khost::run_call([&] {
                    for (kaArray *r : {&flags, &text}) {
                        kaArray *slot = nullptr;
                        // One argument is passed, so the address of the loop variable serves as
                        // the argument list. No results are requested, and the slot must still be
                        // null afterwards.
                        khCallKORVAN(0, &slot, 1, &r, "disp");
                        EXPECT_EQ(slot, nullptr) << "disp gives no result";
                    }
                }).ok);
    EXPECT_EQ(console.text(), "   1   0\nok\n");
}

TEST_F(Display, DispRefusesWhatItCannotShow) {
    double one = 1;
    kaArray good = host_test::compiled(KA_CLASS_ARRAY);
    kaSetM(&good, 1);
    kaSetN(&good, 1);
    kaSetPr(&good, &one);
    // The copies are taken while the record is still valid, and each is then spoiled in one way
    // only, so that every refusal has a single cause. The setters change the copy, not the
    // original.
    kaArray unknown = good, negative = good, no_part = good, short_part = good;
    unknown.type = 99;
    kaSetM(&negative, -1);
    kaSetPr(&no_part, nullptr);
    kaSetM(&short_part, 2);
    kaSetN(&short_part, 2);

    const struct {
        int nlhs, nrhs;
        kaArray *arg;
        const char *error;
    } cases[] = {
        {0, 0, &good, "disp: one argument expected"},
        {0, 2, &good, "disp: one argument expected"},
        {1, 1, &good, "disp: too many output arguments"},
        {0, 1, &unknown, "disp: cannot show a value of class 99"},
        {0, 1, &negative, "disp: negative row or column count"},
        {0, 1, &no_part, "disp: elements without a real part"},
        {0, 1, &short_part, "disp: its real part is smaller than its elements"},
    };
    khost::ConsoleCapture console;
    for (const auto &c : cases) {
        // Each case gets its own run_call, so an error ends only that call and its message can be
        // compared before the next case starts.
        const khost::Outcome o = khost::run_call([&] {
            // Two entries are needed because one case passes two arguments; the others read only
            // the first.
            kaArray *args[2] = {c.arg, c.arg};
            kaArray *slot = nullptr;
            // Until this point the copy still points to the single double shared with the valid
            // record. The new block holds 8 bytes, while a 2-by-2 real matrix needs 32.
            if (c.arg == &short_part) kaSetPr(&short_part, kaMalloc(sizeof(double)));  // 1 of 4 elements
            khCallKORVAN(c.nlhs, &slot, c.nrhs, args, "disp");
        });
        EXPECT_EQ(o.error, c.error);
    }
    // One capture spans the whole loop, so partial output from any of the cases would show up
    // here.
    EXPECT_EQ(console.text(), "") << "nothing is shown of a refused value";
}

}  // namespace
