// The display of values (see display.hpp for the styles and the layout) and
// the host function "disp".
#include "khost/display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kh.h"
#include "krt.h"
#include "state.hpp"

namespace khost {
namespace {

// Whole numbers from this magnitude on are shown as decimals, scaled.
constexpr double kWholeLimit = 1e9;
// The range of the largest magnitude that the fixed style shows unscaled.
constexpr double kFixedLow = 1e-3;
constexpr double kFixedHigh = 1e3;
// Blanks before every column.
constexpr std::size_t kGap = 3;

// One style serves the whole value, so that its elements line up; exponent is reached only by a
// value with a single element.
enum class Style { whole, fixed, scaled, exponent };

// The elements of a numeric value as doubles, read by its class.
struct Numbers {
    // Elements are held column by column: row i, column j (from 0) is at index j * m + i.
    int m = 0, n = 0;
    std::vector<double> re, im;  // im empty: real
    bool whole_class = false;    // int32 or logical: whole by construction
};

std::string shape_text(int m, int n) { return std::to_string(m) + "x" + std::to_string(n); }

// The part at `p` must hold `bytes`: checked when it is a host block (a
// record of the library may point at storage that is not).
void check_part(const void *p, std::size_t bytes, const char *what) {
    if (!detail::block_holds(p, bytes))
        throw std::invalid_argument(std::string("its ") + what + " part is smaller than its elements");
}

// Needs m and n not negative and a real part that is not null; display_value checks both before
// calling. Every int32 is exact as a double, so one formatting path serves all numeric classes.
Numbers read_numbers(const kaArray *a, int m, int n) {
    Numbers v;
    v.m = m;
    v.n = n;
    const std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    const void *pr = kaGetPr(a);
    const void *pi = kaGetPi(a);
    const bool logical = (a->flags & KA_LOGICAL) != 0;
    v.re.resize(count);
    if (a->type == KA_CLASS_INT32) {
        check_part(pr, count * sizeof(int32_t), "real");
        const auto *p = static_cast<const int32_t *>(pr);
        for (std::size_t k = 0; k < count; ++k) v.re[k] = p[k];
        v.whole_class = true;
    } else {
        check_part(pr, count * sizeof(double), "real");
        std::memcpy(v.re.data(), pr, count * sizeof(double));
        // A logical value stays real even when its record has an imaginary part; numbers_text
        // takes an empty im to mean real.
        if (pi != nullptr && !logical) {
            check_part(pi, count * sizeof(double), "imaginary");
            v.im.resize(count);
            std::memcpy(v.im.data(), pi, count * sizeof(double));
        }
    }
    if (logical) {
        // Any nonzero element shows as 1, NaN included, since NaN compares unequal to 0.
        for (double &x : v.re) x = x != 0.0 ? 1.0 : 0.0;
        v.whole_class = true;
    }
    return v;
}

// The style of a value, and the exponent k of its scale factor.
Style choose_style(const Numbers &v, int *k) {
    *k = 0;
    // An int32 may exceed kWholeLimit, up to 2147483647, and is still written out in full, never
    // scaled.
    if (v.whole_class) return Style::whole;
    double largest = 0.0;
    bool whole = true;
    for (const std::vector<double> *part : {&v.re, &v.im}) {
        for (double x : *part) {
            // An infinity would otherwise become the largest magnitude and decide the style for
            // the finite elements. With no finite element at all, largest stays 0 and the whole
            // style is chosen.
            if (!std::isfinite(x)) continue;
            largest = std::max(largest, std::fabs(x));
            if (x != std::floor(x)) whole = false;
        }
    }
    // Zero always ends here, so below this line largest is above 0. Whole numbers that reach the
    // limit go on: a lone 1e9 shows as 1.0000e+09, while in a matrix it gives the scale 1.0e+09.
    if (whole && largest < kWholeLimit) return Style::whole;
    if (largest >= kFixedLow && largest < kFixedHigh) return Style::fixed;
    if (v.re.size() == 1) return Style::exponent;
    // The exponent as "%.4e" writes it, so that the largest element scaled
    // shows as d.dddd even when rounding carries into the next power of ten.
    char buf[32];
    // For 99999.96 this writes 1.0000e+05, so k is 5 and the element shows as 1.0000; a k of 4
    // taken from the unrounded value would show 10.0000.
    std::snprintf(buf, sizeof buf, "%.4e", largest);
    const char *e = std::strchr(buf, 'e');
    *k = e == nullptr ? 0 : std::atoi(e + 1);  // NOLINT(cert-err34-c): the exponent snprintf just wrote
    return Style::scaled;
}

// x / 10^k, without overflowing 10^k for the smallest magnitudes.
double scale_down(double x, int k) {
    if (k >= 0) return x / std::pow(10.0, k);
    // For 4.94e-324 k is -324, and 10^324 is beyond a double. Multiplying by 1e300 and then by
    // 10^24 gives about 4.94 with each factor in range.
    if (-k > 300) return (x * 1e300) * std::pow(10.0, -k - 300);
    return x * std::pow(10.0, -k);
}

std::string number_text(double x, Style style, int k) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    if (x == 0.0) x = 0.0;  // no "-0"
    // The longest "%.4f" text of a double has a sign, 309 digits, a point and four decimals, so it
    // fits.
    char buf[400];
    switch (style) {
    case Style::whole: std::snprintf(buf, sizeof buf, "%.0f", x); break;
    case Style::fixed: std::snprintf(buf, sizeof buf, "%.4f", x); break;
    case Style::scaled: std::snprintf(buf, sizeof buf, "%.4f", scale_down(x, k)); break;
    case Style::exponent: std::snprintf(buf, sizeof buf, "%.4e", x); break;
    }
    return buf;
}

void pad_to(std::string &out, const std::string &text, std::size_t width) {
    // The comparison keeps the unsigned subtraction from wrapping; text wider than the column is
    // appended uncut.
    out.append(width > text.size() ? width - text.size() : 0, ' ');
    out += text;
}

std::string block_header(int first, int last) {
    if (first == last) return " Column " + std::to_string(first) + "\n";
    const char *joint = last == first + 1 ? " and " : " through ";
    return " Columns " + std::to_string(first) + joint + std::to_string(last) + "\n";
}

// Works in two passes: every element is turned into text first to find the widest real and
// imaginary parts, then the rows are laid out with those widths.
std::string numbers_text(const Numbers &v, int width) {
    int k = 0;
    const Style style = choose_style(v, &k);
    const bool complex = !v.im.empty();
    const std::size_t count = v.re.size();

    std::vector<std::string> re(count), im(complex ? count : 0);
    std::vector<char> minus(complex ? count : 0, 0);
    std::size_t wre = 0, wim = 0;
    for (std::size_t i = 0; i < count; ++i) {
        re[i] = number_text(v.re[i], style, k);
        wre = std::max(wre, re[i].size());
        if (complex) {
            const double y = v.im[i];
            // The sign becomes the joint between the two parts, so only the magnitude is
            // formatted: 3-4i gives "3", " - ", "4", "i". A NaN is not below 0 and gets " + ".
            minus[i] = y < 0.0;
            im[i] = number_text(minus[i] ? -y : y, style, k);
            wim = std::max(wim, im[i].size());
        }
    }
    // Besides the gap, a complex cell has three characters for the joint and one for the "i". With
    // one-digit parts that is 3 + 1 + 3 + 1 + 1 = 9, so 8 columns fit in 80.
    const std::size_t cell = kGap + wre + (complex ? 3 + wim + 1 : 0);
    // A column wider than the console still gets a block of its own; a per_block of 0 would keep
    // the loop below from advancing.
    const int per_block = std::max(1, static_cast<int>(static_cast<std::size_t>(std::max(width, 1)) / cell));

    std::string out;
    if (style == Style::scaled) {
        char line[32];
        // The sign and at least two digits are written, as in 1.0e+03 or 1.0e-05.
        std::snprintf(line, sizeof line, "  1.0e%+03d *\n\n", k);
        out += line;
    }
    for (int first = 0; first < v.n; first += per_block) {
        const int last = std::min(v.n, first + per_block);
        if (per_block < v.n) {
            if (first > 0) out += "\n";
            // The range first..last excludes last and counts from 0, so the header's inclusive
            // numbers from 1 are first + 1 and last.
            out += block_header(first + 1, last) + "\n";
        }
        for (int i = 0; i < v.m; ++i) {
            for (int j = first; j < last; ++j) {
                const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(v.m) + i;
                out.append(kGap, ' ');
                pad_to(out, re[at], wre);
                if (complex) {
                    out += minus[at] ? " - " : " + ";
                    pad_to(out, im[at], wim);
                    out += "i";
                }
            }
            out += "\n";
        }
    }
    return out;
}

std::string chars_text(const kaArray *a, int m, int n) {
    const std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    check_part(kaGetPr(a), count * sizeof(uint16_t), "real");
    const auto *codes = static_cast<const uint16_t *>(kaGetPr(a));
    std::string out;
    out.reserve(count + static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            const uint16_t c = codes[static_cast<std::size_t>(j) * static_cast<std::size_t>(m) + i];
            // A zero byte would also cut the text short in disp, which prints it as a C string.
            out += c == 0 || c > 255 ? '?' : static_cast<char>(c);
        }
        out += "\n";
    }
    return out;
}

std::string empty_text(int m, int n, bool chars) {
    if (m == 0 && n == 0) return chars ? "      ''\n" : "      []\n";
    return std::string("   Empty ") + (chars ? "string" : "matrix") + ": " + std::to_string(m) + "-by-" +
           std::to_string(n) + "\n";
}

}  // namespace

std::string display_value(const kaArray *a, int width) {
    if (a == nullptr || a->type == KA_CLASS_CLEAR) return "  <no value>\n";
    const int m = kaGetM(a), n = kaGetN(a);
    if (m < 0 || n < 0) throw std::invalid_argument("negative row or column count");
    if (a->type == KA_CLASS_SPARSE) return "  <sparse " + shape_text(m, n) + ">\n";
    if (a->type != KA_CLASS_ARRAY && a->type != KA_CLASS_CHAR && a->type != KA_CLASS_INT32)
        throw std::invalid_argument("cannot show a value of class " + std::to_string(a->type));
    const bool chars = a->type == KA_CLASS_CHAR;
    // Comes before the test for a real part, so an empty value may lack one.
    if (m == 0 || n == 0) return empty_text(m, n, chars);
    if (kaGetPr(a) == nullptr) throw std::invalid_argument("elements without a real part");
    if (chars) return chars_text(a, m, n);
    return numbers_text(read_numbers(a, m, n), width);
}

std::string display_named(const std::string &name, const kaArray *a) {
    // The last newline makes the blank line after a value; list_data_file in khost.cpp removes it
    // again with pop_back.
    return (name.empty() ? std::string("ans") : name) + " =\n" + display_value(a) + "\n";
}

void disp(int nlhs, kaArray **, int nrhs, kaArray **prhs) {
    // khErrMsgTxt abandons the call, so nothing after it runs and no return is needed.
    if (nlhs > 0) khErrMsgTxt("disp: too many output arguments");
    if (nrhs != 1 || prhs == nullptr) khErrMsgTxt("disp: one argument expected");
    std::string text, error;
    try {
        text = display_value(prhs[0]);
    } catch (const std::invalid_argument &e) {
        // The message is kept so that the error is raised only after the handler has ended.
        error = std::string("disp: ") + e.what();
    }
    if (!error.empty()) khErrMsgTxt(error.c_str());
    // The text goes through "%s" because a percent sign in a char value must not be read as a
    // format.
    khPrintf("%s", text.c_str());
}

}  // namespace khost
