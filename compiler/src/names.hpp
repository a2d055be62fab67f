// Names: which names are variables of each function and what every name in
// an expression refers to.
//
//   - A name followed by parentheses is a variable when the function makes
//     it a variable (an argument, a result, an assignment, a loop, a
//     global or persistent declaration) anywhere before that point in the
//     text; otherwise it is a call: of a function of the file, of a
//     built-in, or of the host.
//   - A bare name is a variable when the function makes it one anywhere;
//     otherwise it is a call without arguments (or a constant such as pi).
//     After a statement load(file), a bare name that is nothing else is a
//     variable the file may hold.
//   - 'end' in a subscript refers to the innermost subscripted variable
//     around it, and to the dimension its subscript stands for.
// Calls of functions of the file are checked against their declarations.
#ifndef KORVAN_NAMES_HPP
#define KORVAN_NAMES_HPP

#include "program.hpp"

namespace korvan {

// Builds analysis.functions from analysis.program.  Throws CompileError.
void resolve_names(Analysis &analysis);

}  // namespace korvan

#endif
