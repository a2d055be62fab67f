// A compact text of expression trees, for tests and for reading what the
// parser and the names made of a source:
//   numbers 1.5 and 2i, strings 'ab', names x (x@var, x@local, x@builtin,
//   x@host once resolved), x(a, b), :, end, (- x), (' x), (+ a b),
//   (: a b) or (: a s b), [a b; c d].
#ifndef KORVAN_DUMP_HPP
#define KORVAN_DUMP_HPP

#include <string>

#include "ast.hpp"

namespace korvan {

std::string dump(const Expr &e);

}  // namespace korvan

#endif
