// KORVAN literals as host arrays: what khost makes of its arguments.
//
//   2.5  -1.5e3  Inf  -Inf  NaN      real numbers
//   3+4i  2i  1-2.5j  i             complex numbers (an element is a sum of
//                                   signed terms, each a number or a number
//                                   with the suffix i or j)
//   [1 2; 3 -4.5]  [1+2i, 3]  []    matrices: rows end at ';' or a newline,
//                                   elements are separated by blanks or
//                                   commas; inside brackets "1 -2" is two
//                                   elements and "1 - 2" and "1-2" are one
//   'abc'  'it''s'  ''              strings ('' inside stands for a quote;
//                                   the empty string is 0 x 0)
//
// A value whose imaginary parts are all zero is real.
#ifndef KHOST_LITERAL_HPP
#define KHOST_LITERAL_HPP

#include <string>
#include <string_view>

#include "ka.h"

namespace khost {

// A new host array (owned by the caller) holding the literal, or null when
// the text is not a literal; then *error (when given) says why.
kaArray *parse_literal(std::string_view text, std::string *error);

}  // namespace khost

#endif
