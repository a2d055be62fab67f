// The plain display of values that khost prints.
#include "khost/display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "khost/host.hpp"
#include "krt.h"

namespace khost {
namespace {

bool integral(double v) { return !std::isfinite(v) || (v == std::floor(v) && std::fabs(v) < 1e15); }

std::string number(double v, bool integers) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    if (v == 0.0) v = 0.0;  // no "-0"
    char buf[64];
    std::snprintf(buf, sizeof buf, integers ? "%.0f" : "%.4f", v);
    return buf;
}

std::string complex_number(double re, double im, bool integers) {
    std::string s = number(re, integers);
    const bool minus = std::signbit(im) && !std::isnan(im) && im != 0.0;
    s += minus ? "-" : "+";
    s += number(minus ? -im : im, integers);
    return s + "i";
}

std::string shape(const kaArray *a) {
    std::string s;
    for (int d : dims_of(a)) s += (s.empty() ? "" : "x") + std::to_string(d);
    return s;
}

}  // namespace

std::string display_value(const std::string &name, const kaArray *a) {
    std::string out = name + " =\n";
    if (a == nullptr || a->type == KA_CLASS_CLEAR) return out + "  <no value>\n";
    if (a->type == KA_CLASS_SPARSE) return out + "  <sparse " + shape(a) + ">\n";
    const int m = std::max(a->m, 0), n = std::max(a->n, 0);
    if (static_cast<int64_t>(m) * n == 0) return out + "  [](" + shape(a) + ")\n";

    if (a->type == KA_CLASS_CHAR || a->type == CHAR) {
        const std::string text = char_text(a);
        for (int i = 0; i < m; ++i) {
            out += "  '";
            for (int j = 0; j < n; ++j) out += text[static_cast<std::size_t>(j) * m + i];
            out += "'\n";
        }
        return out;
    }

    const std::vector<double> re = real_values(a);
    const std::vector<double> im = imag_values(a);
    const bool integers = std::all_of(re.begin(), re.end(), integral) && std::all_of(im.begin(), im.end(), integral);
    std::vector<std::string> cells(re.size());
    std::size_t width = 0;
    for (std::size_t k = 0; k < re.size(); ++k) {
        cells[k] = im.empty() ? number(re[k], integers) : complex_number(re[k], im[k], integers);
        width = std::max(width, cells[k].size());
    }
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            const std::string &c = cells[static_cast<std::size_t>(j) * m + i];
            out += std::string(2 + width - c.size(), ' ') + c;
        }
        out += "\n";
    }
    return out;
}

}  // namespace khost
