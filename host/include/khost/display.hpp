// How the host shows values: the text of the host function "disp" (which
// libkrt calls for every value with at least one row and one column) and of
// khost's results.
//
// Numbers (class Array and int32), one style for the whole value:
//   - whole numbers: the value is int32, logical (shown as 0 and 1), or every
//     finite element is a whole number below 1e9 in magnitude;
//   - otherwise, with M the largest finite magnitude (real and imaginary
//     parts alike):
//       1e-3 <= M < 1e3: fixed, four decimals ("%.4f");
//       else, a single element: "%.4e" (1.2346e+04);
//       else, a common scale factor 10^k, k the exponent of M written as
//         d.dddde+k: a line "  1.0e+03 *" and a blank line, then every
//         element divided by 10^k with four decimals.
//   Inf, -Inf and NaN are written so in every style and never scaled; a
//   negative zero is written as zero.
//
// Layout: every column of the value has the same width, the widest element
// text, right-aligned after three blanks.  A complex element is "a + bi"
// (or "a - bi"), the real and the imaginary texts each right-aligned to
// their own widest.  When the columns do not fit in the console width (80),
// they are shown in blocks of as many columns as fit, each block under a
// header " Columns 1 through 8", " Columns 9 and 10" or " Column 11", a blank
// line, its rows, and a blank line before the next block.
//
// Characters (class Char): the rows of text as they are, without quotes or
// indentation, one line per row (never wrapped); each 16-bit code up to 255
// is written as that byte, codes above 255 (and code 0, which a console line
// cannot carry) as '?'.
//
// Empty values, as libkrt shows them itself: 0 x 0 is "      []" ("      ''"
// for characters), 0 x N "   Empty matrix: 0-by-N", M x 0
// "   Empty matrix: M-by-0" ("Empty string" for characters).  A value
// without one (class clear) is "  <no value>", a sparse array
// "  <sparse MxN>".
#ifndef KHOST_DISPLAY_HPP
#define KHOST_DISPLAY_HPP

#include <string>

#include "ka.h"

namespace khost {

constexpr int kConsoleWidth = 80;

// The text of the record `a` in host form (class Array, Char, int32, clear
// or Sparse; it need not be a registered host array), every line ending in a
// newline.  Throws std::invalid_argument for a record that holds no value
// that can be shown (an unknown class, negative counts, elements without a
// real part).
std::string display_value(const kaArray *a, int width = kConsoleWidth);

// What khost prints for a result: "NAME =", the value's text, a blank line.
// An empty name shows as "ans".
std::string display_named(const std::string &name, const kaArray *a);

// The host function "disp": shows its one argument on the console
// (khPrintf); gives no result.
void disp(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs);

}  // namespace khost

#endif
