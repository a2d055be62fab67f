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
//   zeros(m, n)  ones(m, n)         an m x n matrix of zeros or ones (zeros(n)
//   zeros(1, 0)  zeros(n)           is n x n); sizes are whole numbers from
//                                   0 to 2147483647, at most 2^24 elements
//   int32(x)                        class int32: x a number, a matrix or one
//                                   of these forms, each element whole and
//                                   within [-2147483648, 2147483647]
//   true  false  logical(x)         logical: doubles 0 and 1 with the logical
//                                   flag; logical(x) is 1 where x is nonzero
//                                   (NaN is refused)
//
// A value whose imaginary parts are all zero is real.  The forms with a
// name stand alone or as the argument of int32 and logical, never inside
// brackets.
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
