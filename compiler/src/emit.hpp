// Emission: C text that calls libkrt, from the analysed program.
//
// Every function of the file becomes a C function
//     KR_LOCAL void kf_NAME(int nargout, int nargin, kaArray **out, kaArray **in)
// whose arguments are the caller's records (viewed, or copied when the
// function assigns to them) and whose results are handed over into the
// caller's records.  The first function is also the module's khFunction,
// which imports the host's arguments and exports the results.  Variables
// are records initialised from the template (or C doubles, where inference
// proved them real scalars), every statement sets the current line, and
// every record of a call is released when it ends; an abandoned call
// leaves everything to the host.
#ifndef KORVAN_EMIT_HPP
#define KORVAN_EMIT_HPP

#include <string>
#include <vector>

#include "program.hpp"

namespace korvan {

struct EmitOptions {
    std::string source_name;  // for #line directives
    bool line_directives = true;
    bool optimize = true;  // direct element access through cached parts, growth with room
};

// `variants`: analyses of the same file for variants of functions with real
// 1 x 1 arguments (Analysis::variant_of); may be empty.  A long module comes
// out in units, each compiled on its own with -DKR_PART=K and the objects
// linked together (the file compiled without KR_PART is the whole module);
// *units, when given, receives their number (1 for a module built whole).
std::string emit_c(const Analysis &a, const EmitOptions &options, const std::vector<const Analysis *> &variants = {},
                   int *units = nullptr);

}  // namespace korvan

#endif
