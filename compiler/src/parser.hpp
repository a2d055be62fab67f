// The parser: recursive descent, one short function per rule of the
// grammar, from tokens to the tree of ast.hpp.
//
// Nesting is bounded, so that no input can exhaust the stack of this
// compiler or of the phases after it: at most kMaxNesting parentheses,
// brackets, unary operators and blocks inside one another, and expression
// trees at most kMaxDepth deep (a chain a + b + c + ... of that many terms).
#ifndef KORVAN_PARSER_HPP
#define KORVAN_PARSER_HPP

#include "ast.hpp"
#include "lexer.hpp"

namespace korvan {

constexpr int kMaxNesting = 200;
constexpr int kMaxDepth = 2000;

// Throws CompileError.
Program parse(const Source &src, const std::vector<Token> &tokens);

}  // namespace korvan

#endif
