// What the compiler knows about a program after names and inference: the
// variables of each function, what every name refers to (in the tree), the
// record type of every variable and which variables live in C doubles.
#ifndef KORVAN_PROGRAM_HPP
#define KORVAN_PROGRAM_HPP

#include <string>
#include <unordered_map>
#include <vector>

#include "ast.hpp"

namespace korvan {

// The record type of a variable (the library's type codes).
enum class Type { Real, Complex, Char, Logical };

// The kinds of value an expression or variable may hold, as a set.
enum Kind : unsigned {
    KNone = 0,
    KLogical = 1,
    KChar = 2,
    KReal = 4,
    KComplex = 8,
};

// The record type for a set of kinds: COMPLEX when a complex value is
// possible, CHAR or LOGICAL when it is the only kind, REAL otherwise.
inline Type type_of_kinds(unsigned k) {
    if (k & KComplex) return Type::Complex;
    if (k == KChar) return Type::Char;
    if (k == KLogical) return Type::Logical;
    return Type::Real;
}

inline unsigned kind_of_type(Type t) {
    switch (t) {
    case Type::Complex: return KComplex;
    case Type::Char: return KChar;
    case Type::Logical: return KLogical;
    default: return KReal;
    }
}

const char *type_code(Type t);  // "REAL", "COMPLEX", "CHAR", "LOGICAL"

struct Var {
    std::string name;
    Pos pos;                 // where it first appears
    int param = -1;          // argument index, or -1
    bool scalar_param = false;  // an argument assumed real 1 x 1 (a variant's)
    int result = -1;         // result index, or -1
    bool global = false;
    bool persistent = false;
    bool loaded = false;     // bound by a load(name) statement
    bool assigned = false;   // the function assigns to it (an argument then needs its own copy)
    bool directive_complex = false;
    bool directive_char = false;
    // Inference
    unsigned kinds = KNone;
    Type type = Type::Real;
    bool cdouble = false;    // lives in a C double
};

struct FunctionInfo {
    const Function *fn = nullptr;
    int index = 0;
    std::vector<Var> vars;
    std::unordered_map<std::string, int> by_name;
    std::vector<int> param_vars;   // by argument index
    std::vector<int> result_vars;  // by result index
    bool calls_out = false;        // calls functions of the file or the host
    bool loads_all = false;        // has a statement load(file): any variable may be loaded
    int var(const std::string &n) const {
        const auto it = by_name.find(n);
        return it == by_name.end() ? -1 : it->second;
    }
};

struct Analysis {
    Program program;
    std::vector<FunctionInfo> functions;
    std::unordered_map<std::string, int> function_index;  // local functions by name
    // For the variant of a function compiled for scalar arguments: the
    // function and its arguments assumed to be real 1 x 1 values (checked
    // when it is called); empty for the ordinary analysis.
    int variant_of = -1;
    std::vector<int> scalar_params;
};

}  // namespace korvan

#endif
