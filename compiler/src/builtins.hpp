// The built-in functions and constants of the language, by name: how many
// arguments and results each takes.  Inference gives their result types
// and emission their code; this table is what names and arity checks use.
#ifndef KORVAN_BUILTINS_HPP
#define KORVAN_BUILTINS_HPP

#include <string>

namespace korvan {

enum class BI {
    // sizes
    Size, Length, Numel, Isempty,
    // construction
    Zeros, Ones, Reshape, Eye, Linspace, Repmat,
    // elementwise
    Abs, Sqrt, Exp, Log, Log10, Sin, Cos, Tan, Asin, Acos, Atan, Atan2,
    Floor, Ceil, Round, Fix, Sign, Mod, Rem, Real, Imag, Conj,
    // reductions and search
    Sum, Prod, Max, Min, Any, All, Cumsum, Find,
    // strings
    Strcmp, Findstr, Isletter, Lower, Upper, Num2str, Sprintf,
    // constants
    Pi, Eps, Inf, NaN, True, False, Realmax, Realmin, ImagUnit,
    // types
    Isreal, Ischar, Islogical, Double, Logical, Char,
    // output, files, the host
    Disp, Fprintf, Error, Save, Load, Feval, Clear,
    // the counts of the call
    Nargin, Nargout,
};

struct BuiltinInfo {
    const char *name;
    BI id;
    int min_args;
    int max_args;     // -1: any number
    int max_results;  // 0: gives no value
};

// The built-in of that name, or null.
const BuiltinInfo *find_builtin(const std::string &name);
const BuiltinInfo &builtin(BI id);

}  // namespace korvan

#endif
