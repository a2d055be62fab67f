/*
 * Maps the names of the language's built-ins to their ids and arity limits, all held in one
 * constant table. Name lookups go through a hash map built from the table on the first call, while
 * lookups by id walk the table itself. Both hand out the address of a table entry, so a result
 * stays valid for the whole run and nobody has to free it.
 */
#include "builtins.hpp"

#include <unordered_map>

namespace korvan {

namespace {

// The numbers are the fewest arguments, the most arguments and the most results: max takes 1 or 2
// arguments and gives up to 2 results. Two spellings may share an id, as Inf and inf do.
const BuiltinInfo kTable[] = {
    {"size", BI::Size, 1, 2, 2},
    {"length", BI::Length, 1, 1, 1},
    {"numel", BI::Numel, 1, 1, 1},
    {"isempty", BI::Isempty, 1, 1, 1},
    {"zeros", BI::Zeros, 0, 2, 1},
    {"ones", BI::Ones, 0, 2, 1},
    {"reshape", BI::Reshape, 2, 3, 1},
    {"eye", BI::Eye, 0, 2, 1},
    {"linspace", BI::Linspace, 2, 3, 1},
    {"repmat", BI::Repmat, 2, 3, 1},
    {"abs", BI::Abs, 1, 1, 1},
    {"sqrt", BI::Sqrt, 1, 1, 1},
    {"exp", BI::Exp, 1, 1, 1},
    {"log", BI::Log, 1, 1, 1},
    {"log10", BI::Log10, 1, 1, 1},
    {"sin", BI::Sin, 1, 1, 1},
    {"cos", BI::Cos, 1, 1, 1},
    {"tan", BI::Tan, 1, 1, 1},
    {"asin", BI::Asin, 1, 1, 1},
    {"acos", BI::Acos, 1, 1, 1},
    {"atan", BI::Atan, 1, 1, 1},
    {"atan2", BI::Atan2, 2, 2, 1},
    {"floor", BI::Floor, 1, 1, 1},
    {"ceil", BI::Ceil, 1, 1, 1},
    {"round", BI::Round, 1, 1, 1},
    {"fix", BI::Fix, 1, 1, 1},
    {"sign", BI::Sign, 1, 1, 1},
    {"mod", BI::Mod, 2, 2, 1},
    {"rem", BI::Rem, 2, 2, 1},
    {"real", BI::Real, 1, 1, 1},
    {"imag", BI::Imag, 1, 1, 1},
    {"conj", BI::Conj, 1, 1, 1},
    {"sum", BI::Sum, 1, 1, 1},
    {"prod", BI::Prod, 1, 1, 1},
    {"max", BI::Max, 1, 2, 2},
    {"min", BI::Min, 1, 2, 2},
    {"any", BI::Any, 1, 1, 1},
    {"all", BI::All, 1, 1, 1},
    {"cumsum", BI::Cumsum, 1, 1, 1},
    {"find", BI::Find, 1, 1, 2},
    {"strcmp", BI::Strcmp, 2, 2, 1},
    {"findstr", BI::Findstr, 2, 2, 1},
    {"isletter", BI::Isletter, 1, 1, 1},
    {"lower", BI::Lower, 1, 1, 1},
    {"upper", BI::Upper, 1, 1, 1},
    {"num2str", BI::Num2str, 1, 1, 1},
    {"sprintf", BI::Sprintf, 1, -1, 1},
    {"pi", BI::Pi, 0, 0, 1},
    {"eps", BI::Eps, 0, 0, 1},
    {"Inf", BI::Inf, 0, 0, 1},
    {"inf", BI::Inf, 0, 0, 1},
    {"NaN", BI::NaN, 0, 0, 1},
    {"nan", BI::NaN, 0, 0, 1},
    {"true", BI::True, 0, 0, 1},
    {"false", BI::False, 0, 0, 1},
    {"realmax", BI::Realmax, 0, 0, 1},
    {"realmin", BI::Realmin, 0, 0, 1},
    {"i", BI::ImagUnit, 0, 0, 1},
    {"j", BI::ImagUnit, 0, 0, 1},
    {"isreal", BI::Isreal, 1, 1, 1},
    {"ischar", BI::Ischar, 1, 1, 1},
    {"islogical", BI::Islogical, 1, 1, 1},
    {"double", BI::Double, 1, 1, 1},
    {"logical", BI::Logical, 1, 1, 1},
    {"char", BI::Char, 1, 1, 1},
    {"disp", BI::Disp, 1, 1, 0},
    {"fprintf", BI::Fprintf, 1, -1, 0},
    {"error", BI::Error, 1, -1, 0},
    {"save", BI::Save, 1, -1, 0},
    {"load", BI::Load, 1, -1, 1},
    {"feval", BI::Feval, 1, -1, 32},
    {"clear", BI::Clear, 1, 1, 0},
    {"nargin", BI::Nargin, 0, 0, 1},
    {"nargout", BI::Nargout, 0, 0, 1},
};

}  // namespace

const BuiltinInfo *find_builtin(const std::string &name) {
    static const std::unordered_map<std::string, const BuiltinInfo *> by_name = [] {
        std::unordered_map<std::string, const BuiltinInfo *> m;
        // The map holds pointers into kTable, which has static storage. emplace keeps the first
        // entry if a name were listed twice.
        for (const BuiltinInfo &b : kTable) m.emplace(b.name, &b);
        return m;
    }();
    const auto it = by_name.find(name);
    // A null result tells the caller that the name is not a built-in.
    return it == by_name.end() ? nullptr : it->second;
}

// Where spellings share an id, the first entry in table order is returned, so BI::ImagUnit gives
// the entry named i.
const BuiltinInfo &builtin(BI id) {
    for (const BuiltinInfo &b : kTable)
        if (b.id == id) return b;
    return kTable[0];
}

}  // namespace korvan
