/*
 * Renders an expression tree as one line of text by recursion over its nodes. Operators are
 * written in front of their operands inside parentheses, so the grouping the parser chose is
 * visible without knowing any precedence.
 */
#include "dump.hpp"

#include <cstdio>

namespace korvan {

namespace {

// A name that is not resolved gets no suffix, so the same tree prints differently before and after
// name resolution.
std::string ref_suffix(const Ref &r) {
    switch (r.kind) {
    case RefKind::Variable: return "@var";
    case RefKind::Local: return "@local";
    case RefKind::Builtin: return "@builtin";
    case RefKind::Host: return "@host";
    default: return "";
    }
}

}  // namespace

std::string dump(const Expr &e) {
    switch (e.k) {
    case EK::Number: {
        char buf[40];
        // Seventeen significant digits tell any two doubles apart: 0.1 prints as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", e.num);
        return std::string(buf) + (e.imag ? "i" : "");
    }
    case EK::String: {
        std::string s = "'";
        for (char16_t c : e.str) {
            // A quote is doubled, as in the source, and a code unit from 0x80 up prints as a
            // question mark.
            if (c == u'\'') s += "''";
            else if (c < 0x80) s += static_cast<char>(c);
            else s += "?";
        }
        return s + "'";
    }
    case EK::Name: return e.name + ref_suffix(e.ref);
    case EK::Index: {
        std::string s = e.name + ref_suffix(e.ref) + "(";
        for (std::size_t i = 0; i < e.args.size(); ++i) s += (i ? ", " : "") + dump(*e.args[i]);
        return s + ")";
    }
    case EK::Colon: return ":";
    case EK::EndValue: return "end";
    case EK::Unary: return std::string("(") + op_text(e.op) + " " + dump(*e.args[0]) + ")";
    case EK::Binary: return std::string("(") + op_text(e.op) + " " + dump(*e.args[0]) + " " + dump(*e.args[1]) + ")";
    case EK::Range: {
        std::string s = "(:";
        for (const auto &a : e.args) s += " " + dump(*a);
        return s + ")";
    }
    case EK::Matrix: {
        std::string s = "[";
        for (std::size_t r = 0; r < e.rows.size(); ++r) {
            if (r) s += "; ";
            for (std::size_t i = 0; i < e.rows[r].size(); ++i) s += (i ? " " : "") + dump(*e.rows[r][i]);
        }
        return s + "]";
    }
    }
    return "?";
}

}  // namespace korvan
