/*
 * Turns an analysed program into the text of one C file. emit_c gives each function and scalar
 * variant a FunctionEmitter, which walks the statements and appends C lines to out_, while
 * expressions come back as Value objects naming a C expression or a record. Declarations are
 * written last, once the walk has shown which temporaries it took. Two things must keep step with
 * the emitted text: cached_, which tells whose parts are held in C variables at that point, and
 * the scopes that hand temporaries back. The finished functions are then spread over units that
 * can be compiled side by side.
 */
#include "emit.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "builtins.hpp"
#include "inference.hpp"

namespace korvan {

namespace {

constexpr int kMaxCallArgs = 64;     // krtCallKORVAN's table of arguments
constexpr int kMaxCallResults = 32;  // and of results
constexpr int kMaxPoolArgs = 12;     // pool temporaries made for one call, at most

// A C string literal of bytes.
std::string c_string(const std::string &s) {
    std::string out = "\"";
    // Other bytes are written as three octal digits. The fixed width matters: byte 1 followed by
    // the character 9 becomes \0019, which C reads as two characters, whereas a hexadecimal escape
    // would swallow the 9.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03o", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += "\"";
    // A ?? in a string would start a trigraph in some compilers' modes.
    std::size_t q;
    while ((q = out.find("??")) != std::string::npos) out.replace(q, 2, "?\\?");
    return out;
}

// A C expression without the parentheses that enclose all of it, if any:
// `if ((a == b))` is what compilers warn about as a mistyped assignment.
std::string unwrapped(const std::string &c) {
    // Removes one outer pair at most. In (a) + (b) the depth falls to zero at the first closing
    // parenthesis, before the end, so the text comes back unchanged. Parentheses inside string and
    // character literals are skipped, since they would upset the count.
    if (c.size() < 2 || c.front() != '(' || c.back() != ')') return c;
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (quote != 0) {
            if (c[i] == '\\') ++i;
            else if (c[i] == quote) quote = 0;
        } else if (c[i] == '"' || c[i] == '\'') {
            quote = c[i];
        } else if (c[i] == '(') {
            ++depth;
        } else if (c[i] == ')' && --depth == 0 && i + 1 != c.size()) {
            return c;
        }
    }
    return c.substr(1, c.size() - 2);
}

// A C literal of a double, exact.
std::string c_number(double x) {
    // Seventeen digits give back the same double when C reads the literal. The added .0 keeps 3
    // from being an int, so that 1 / 2 is not an integer division, and a negative number is
    // parenthesised so that it can follow any operator.
    if (std::isinf(x)) return x > 0 ? "HUGE_VAL" : "(-HUGE_VAL)";
    if (std::isnan(x)) return "kaGetNaN()";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    std::string s = buf;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    if (s[0] == '-') s = "(" + s + ")";
    return s;
}

// What an expression became in C. A Num or Bool may still be unevaluated text, so its code runs
// where c is pasted, and once for each time it is pasted. A Rec is the text of a pointer. A record
// with neither pool nor temp set belongs to someone else, usually a variable, and must not be
// overwritten.
struct Value {
    enum Form { Num, Bool, Rec } form = Num;
    std::string c;          // Num: a double; Bool: an int 0/1; Rec: a kaArray *
    Type type = Type::Real; // Rec: the record's type
    bool pool = false;      // Rec: a pool temporary made when c is evaluated
    bool temp = false;      // Rec: a statement temporary that may be consumed
    std::string whole;      // Num: an int C expression of the same value, when it is known to be a whole number
    bool scalar() const { return form != Rec; }
};

// These three keep the fields consistent with the form. None of them sets whole, which var_value
// fills in for a loop variable while the emitter is inside a loop over whole numbers.
Value num(std::string c) { return {Value::Num, std::move(c), Type::Real, false, false, ""}; }
Value boolean(std::string c) { return {Value::Bool, std::move(c), Type::Logical, false, false, ""}; }
Value rec(std::string c, Type t, bool temp = false, bool pool = false) {
    return {Value::Rec, std::move(c), t, pool, temp, ""};
}

// The record of a value, as an argument of a library call: scalars become
// pool temporaries, made as the argument is evaluated.
std::string as_rec(const Value &v) {
    // The last two arguments mark the class of the temporary: a Num becomes REAL with 0, a Bool
    // becomes LOGICAL with 1. Since the record is made inside the argument list, the text must go
    // straight into a call and not be kept for later code.
    switch (v.form) {
    case Value::Num: return "krtTempMatrix(" + v.c + ", 0.0, REAL, 0)";
    case Value::Bool: return "krtTempMatrix((double)(" + v.c + "), 0.0, LOGICAL, 1)";
    default: return v.c;
    }
}

}  // namespace

// The C name of function i of the file: its index makes it unique, its
// name (letters, digits and '_' kept) readable in a debugger.
std::string function_cname(const Analysis &a, int i) {
    // Function 2 named area becomes kf2_area. Two names that differ in a replaced character still
    // get different C names through the index.
    std::string n = "kf" + std::to_string(i) + "_";
    for (char c : a.functions[static_cast<std::size_t>(i)].fn->name)
        n += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    return n;
}

namespace {

// The result of a comparison is an int in C. The cast matters in arithmetic, where the quotient of
// two ints would be truncated. For a record this gives the pointer text, so callers use the result
// for scalars.
std::string as_num(const Value &v) {
    if (v.form == Value::Bool) return "((double)(" + v.c + "))";
    return v.c;
}

// Emits one function. The order of emission is the order of execution, so an expression method
// that writes lines has fixed the moment its operand is evaluated. Callers evaluate operands left
// to right and paste the returned text afterwards.
class FunctionEmitter {
public:
    FunctionEmitter(const Analysis &a, const FunctionInfo &f, const EmitOptions &o)
        : a_(a), f_(f), fn_(*f.fn), opt_(o), cached_(f.vars.size(), 0), cache_used_(f.vars.size(), 0) {}

    std::string cname() const { return function_cname(a_, f_.index); }

    // The arguments for which a variant of this function exists (the
    // function first calls the variant when they are real 1 x 1 values).
    void set_dispatch(std::vector<int> scalar_params) { dispatch_ = std::move(scalar_params); }

    // Writes the body into out_ and the signature and declarations into head, then joins them. It
    // runs once per emitter, because it adds to out_ and to the tables of temporaries and a second
    // call would repeat the body. A variant has the suffix _s and one more parameter, the array of
    // its scalar arguments.
    std::string text() {
        std::ostringstream head;
        const int fline = fn_.pos.line;
        const bool variant = a_.variant_of == f_.index;
        const std::string name = function_cname(a_, f_.index) + (variant ? "_s" : "");
        head << "KR_LOCAL void " << name << "(int nargout, int nargin, kaArray **kr_out, kaArray **kr_in"
             << (variant ? ", const double *kr_scalar" : "") << ") {\n";
        // Body first: it decides the temporaries.
        indent_ = 1;
        directive_line(fline);
        if (!dispatch_.empty()) {
            // Real 1 x 1 arguments go to the variant compiled for them.
            int most = 0;
            // For parameters 0 and 2 the test is nargin > 2 && kr_scalar_arg(kr_in[0], &kr_s[0])
            // && the same for 2. The count comes first because kr_in holds no argument beyond
            // nargin. The array has a place for every parameter, so that the variant can index it
            // by parameter number.
            std::string test;
            for (int p : dispatch_) {
                most = std::max(most, p);
                test += " && kr_scalar_arg(kr_in[" + std::to_string(p) + "], &kr_s[" + std::to_string(p) + "])";
            }
            open("");
            line("double kr_s[" + std::to_string(f_.param_vars.size()) + "];");
            open("if (nargin > " + std::to_string(most) + test + ")");
            line(function_cname(a_, f_.index) + "_s(nargout, nargin, kr_out, kr_in, kr_s);");
            line("return;");
            close();
            close();
        }
        // This stands after the dispatch, so a call that is passed on to the variant does the
        // stack check there and sets up no records here.
        line("kr_enter();");
        line("krmSetLineNumber(" + std::to_string(fline) + ");");
        // A parameter kept as a C double is read from kr_scalar, which exists in the variant
        // alone. The others are taken when passed: krtCopy where the function assigns the
        // parameter, krtBorrow where it does not. One that is not passed stays unset.
        for (std::size_t i = 0; i < f_.param_vars.size(); ++i) {
            const Var &v = var(f_.param_vars[i]);
            if (v.cdouble) {
                line(vname(f_.param_vars[i]) + " = kr_scalar[" + std::to_string(i) + "];");
                continue;
            }
            line("if (nargin > " + std::to_string(i) + ") " + std::string(v.assigned ? "krtCopy" : "krtBorrow") + "(&" +
                 vname(f_.param_vars[i]) + ", kr_in[" + std::to_string(i) + "]);");
        }
        // Registration comes before the body, so that the release of the persistent records is
        // arranged before anything is stored in them.
        if (has_persistent()) line("kr_register();");
        block(fn_.body);
        // The pending line must be settled before the label is written, as the label and what
        // follows are not part of the last statement. A return statement jumps to this label, so
        // results and frees are emitted in one place.
        resolve_line();
        out_ += "kr_exit:\n";
        directive_line(fline);
        line("krmSetLineNumber(" + std::to_string(fline) + ");");
        for (std::size_t i = 0; i < f_.result_vars.size(); ++i) {
            const int rv = f_.result_vars[i];
            const Var &v = var(rv);
            const std::string idx = std::to_string(i);
            // The first result goes back whenever it has a value (a caller
            // that asked for none gets it as ans); the others when asked for.
            const std::string wanted = i == 0 ? "1" : "nargout > " + idx;
            // A C double has a value from its declaration on, so it needs no test. For a record
            // the error is raised when the caller asked for that result: with nargout 0 an unset
            // first result passes silently, with nargout 1 it is reported.
            if (v.cdouble) {
                line("if (" + wanted + ") krtCreateRealScalar(kr_out[" + idx + "], " + vname(rv) + ");");
            } else {
                const std::string msg = "Result '" + v.name + "' of '" + fn_.name + "' was never assigned";
                line("if (" + wanted + ") {");
                line("    if (KRT_HAS_VALUE(&" + vname(rv) + ")) krtMove(kr_out[" + idx + "], &" + vname(rv) + ");");
                line("    else if (nargout > " + idx + ") krmErrorWithLine(" + c_string(msg) + ", " +
                     std::to_string(fline) + ");");
                line("}");
            }
        }
        // The frees come after the results have been moved out, or the results would be lost.
        // Persistent records are left out because their values must survive the call, and C
        // doubles own no storage.
        for (std::size_t v = 0; v < f_.vars.size(); ++v) {
            const Var &var = f_.vars[v];
            if (var.cdouble || var.persistent) continue;
            line("krtFreeMatrix(&" + vname(static_cast<int>(v)) + ");");
        }
        for (std::size_t t = 0; t < temps_.size(); ++t) line("krtFreeMatrix(&t" + std::to_string(t) + ");");
        // Declarations.
        for (std::size_t v = 0; v < f_.vars.size(); ++v) {
            const Var &var = f_.vars[v];
            if (var.persistent) continue;
            if (var.cdouble) {
                head << "    double " << vname(static_cast<int>(v)) << " = 0.0;\n";
            } else {
                head << "    kaArray " << vname(static_cast<int>(v)) << " = KRT_NEVER_SET(" << type_code(var.type)
                     << ", UNSET);\n";
            }
            // The flag is 0 until a global statement runs. Code that exchanges the variable with
            // the host tests it, so a global statement in a branch not taken has no effect.
            if (var.global) head << "    int kg_" << var.name << " = 0;\n";
        }
        // Only records whose parts were held at some point get the three variables. They start as
        // 0 and are filled by the line that ensure_cache writes.
        for (std::size_t v = 0; v < f_.vars.size(); ++v) {
            if (!cache_used_[v]) continue;
            const std::string n = f_.vars[v].name;
            head << "    " << cache_type(static_cast<int>(v)) << " *kc_" << n << " = 0;\n    int km_" << n << " = 0, kn_" << n
                 << " = 0;\n";
        }
        // The temporaries start without a value and keep their storage from one statement to the
        // next. They are freed at kr_exit with the variables.
        for (std::size_t t = 0; t < temps_.size(); ++t)
            head << "    kaArray t" << t << " = KRT_NEVER_SET(" << type_code(temps_[t].type) << ", TEMP);\n";
        for (int s = 0; s < nscalars_; ++s) head << "    double s" << s << ";\n";
        for (int s = 0; s < nints_; ++s) head << "    int i" << s << ";\n";
        head << "    (void)nargout;\n    (void)nargin;\n    (void)kr_out;\n    (void)kr_in;\n";
        if (variant) head << "    (void)kr_scalar;\n";
        return head.str() + out_ + "}\n";
    }

    // The persistent records of this function (file-scope statics).
    std::vector<int> persistents() const {
        // These are left out of the declarations in text and are defined by emit_c at file scope
        // instead.
        std::vector<int> p;
        for (std::size_t v = 0; v < f_.vars.size(); ++v)
            if (f_.vars[v].persistent) p.push_back(static_cast<int>(v));
        return p;
    }

private:
    const Analysis &a_;
    const FunctionInfo &f_;
    const Function &fn_;
    const EmitOptions &opt_;
    std::vector<int> dispatch_;
    // cached_ says whether kc_, km_ and kn_ are valid at the current point of the text.
    // cache_used_ says whether they were needed anywhere, and is not cleared again, since it
    // decides their declaration.
    std::vector<char> cached_, cache_used_;  // parts of a record held in C variables, valid here
    std::unordered_map<int, std::string> whole_vars_;  // loop variables known to be whole numbers here: their ints
    std::unordered_set<int> in_bounds_;  // records every subscript by such a loop variable lies inside (owned storage)
    std::string out_;
    std::size_t line_at_ = std::string::npos;  // where the current statement begins (its line may go there)
    int line_indent_ = 0;
    int indent_ = 1;
    int line_ = 0;
    struct Temp {
        Type type;
        bool busy;
    };
    // The index in this table is the number in the C name, t0, t1 and so on. Entries are reused
    // but not removed, because text already emitted refers to them.
    std::vector<Temp> temps_;
    std::vector<int> held_;        // temporaries taken, in order (released by scopes)
    int nscalars_ = 0, nints_ = 0;
    int nlabels_ = 0;  // names of C blocks' own variables
    std::vector<int> free_scalars_, free_ints_;
    std::vector<std::pair<char, int>> held_scalars_;

    const Var &var(int v) const { return f_.vars[static_cast<std::size_t>(v)]; }

    bool has_persistent() const {
        for (const Var &v : f_.vars)
            if (v.persistent) return true;
        return false;
    }

    // A persistent record x of function 2 is kp2_x, a C double is d_x, any other record is v_x.
    // The prefixes keep a variable of the program from meeting a C keyword or one of the emitter's
    // own names.
    std::string vname(int v) const {
        const Var &x = var(v);
        if (x.persistent) return "kp" + std::to_string(f_.index) + "_" + x.name;
        return (x.cdouble ? "d_" : "v_") + x.name;
    }

    // ---- Text -----------------------------------------------------------------

    void line(const std::string &s) {
        for (int i = 0; i < indent_; ++i) out_ += "    ";
        out_ += s;
        out_ += "\n";
    }

    // Must be paired with close, which lowers the indentation again and ends the C block.
    void open(const std::string &s) {
        line(s.empty() ? "{" : s + " {");
        ++indent_;
    }
    // A caller that passes the text of an else branch has opened a new block with it. It must
    // raise indent_ itself, so that the final close balances.
    void close(const std::string &s = "}") {
        --indent_;
        line(s);
    }

    void directive_line(int l) {
        if (opt_.line_directives) out_ += "#line " + std::to_string(l) + " " + c_string(opt_.source_name) + "\n";
    }

    // The current line is set at the start of a statement whose code may
    // raise an error (a call of the library or of other code); a statement
    // of C arithmetic and direct element access (whose helpers set the line
    // themselves before they call the library) leaves it alone.
    void set_line(int l) {
        // The previous statement is settled first, since line_at_ holds one position. The position
        // is taken after the #line directive, so a krmSetLineNumber put in later follows the
        // directive.
        resolve_line();
        line_ = l;
        directive_line(l);
        line_at_ = out_.size();
        line_indent_ = indent_;
    }

    static bool may_raise(const std::string &code) {
        static const char *const kQuiet[] = {
            "krmPi(", "krmRound(", "krmFix(", "krmLog10(", "krmMax(", "krmMin(", "krmIntOf(", "krtRangeAt(",
            "krtRangeCount(", "krmSetLineNumber(", "krtTempMatrix(", "krmRealSign(",
        };
        // Looks at the emitted text instead of the tree. An identifier counts when it starts with
        // krt or krm, is not the tail of a longer one, and is followed by a parenthesis: a
        // declaration such as krtRange kr_rg0; is passed over. The quiet names include their
        // parenthesis, so krmMax( does not cover a longer name beginning the same way.
        for (std::size_t i = code.find("kr"); i != std::string::npos; i = code.find("kr", i + 1)) {
            if (i > 0 && (std::isalnum(static_cast<unsigned char>(code[i - 1])) || code[i - 1] == '_')) continue;
            const bool library = code.compare(i, 3, "krt") == 0 || code.compare(i, 3, "krm") == 0;
            const bool function = code.compare(i, 2, "kf") == 0;
            if (!library && !function) continue;
            std::size_t j = i;
            while (j < code.size() && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '_')) ++j;
            if (j >= code.size() || code[j] != '(') continue;
            bool quiet = false;
            for (const char *q : kQuiet) quiet = quiet || code.compare(i, std::strlen(q), q) == 0;
            if (!quiet) return true;
        }
        return false;
    }

    void resolve_line() {
        // Inserting shifts the text behind line_at_. That is harmless because no other position in
        // out_ is remembered, and it is a rule to keep when adding one. Clearing line_at_ makes a
        // second call do nothing.
        if (line_at_ == std::string::npos) return;
        if (may_raise(out_.substr(line_at_))) {
            std::string set;
            for (int i = 0; i < line_indent_; ++i) set += "    ";
            set += "krmSetLineNumber(" + std::to_string(line_) + ");\n";
            out_.insert(line_at_, set);
        }
        line_at_ = std::string::npos;
    }

    // ---- Temporaries -------------------------------------------------------

    struct Scope {
        std::size_t temps, scalars;
    };
    // A mark of how many temporaries are held. Scopes nest like a stack: releasing one gives back
    // what was taken since its mark and leaves earlier ones alone.
    Scope scope() const { return {held_.size(), held_scalars_.size()}; }
    // Only the compile-time bookkeeping changes here, no C code is written. After this the names
    // may be handed out again, so no Value made inside the scope may be used once it is released.
    void release(const Scope &s) {
        while (held_.size() > s.temps) {
            temps_[static_cast<std::size_t>(held_.back())].busy = false;
            held_.pop_back();
        }
        while (held_scalars_.size() > s.scalars) {
            const auto [kind, n] = held_scalars_.back();
            (kind == 's' ? free_scalars_ : free_ints_).push_back(n);
            held_scalars_.pop_back();
        }
    }

    // Takes the first idle temporary of the same type, else adds one. With t0 REAL busy and t1
    // CHAR idle, a REAL request gives t2. The type has to match because it is fixed in the
    // declaration of the temporary.
    std::string temp(Type t) {
        for (std::size_t i = 0; i < temps_.size(); ++i) {
            if (!temps_[i].busy && temps_[i].type == t) {
                temps_[i].busy = true;
                held_.push_back(static_cast<int>(i));
                return "t" + std::to_string(i);
            }
        }
        temps_.push_back({t, true});
        held_.push_back(static_cast<int>(temps_.size() - 1));
        return "t" + std::to_string(temps_.size() - 1);
    }

    // Scalars are handed out like records, but without a type to match. An sN starts without a
    // value, so whoever takes one must write it before it is read.
    std::string scalar_temp() {
        int n;
        if (!free_scalars_.empty()) {
            n = free_scalars_.back();
            free_scalars_.pop_back();
        } else {
            n = nscalars_++;
        }
        held_scalars_.push_back({'s', n});
        return "s" + std::to_string(n);
    }

    // The kind letter stored with the number tells release which of the two free lists it goes
    // back to.
    std::string int_temp() {
        int n;
        if (!free_ints_.empty()) {
            n = free_ints_.back();
            free_ints_.pop_back();
        } else {
            n = nints_++;
        }
        held_scalars_.push_back({'i', n});
        return "i" + std::to_string(n);
    }

    // A value in a double that no later code can change.
    Value fixed_num(const std::string &c) {
        // Evaluation happens at this line, once, however often the returned name is pasted. Use it
        // when an expression occurs several times in the result or when its errors have to come
        // before those of later operands.
        const std::string s = scalar_temp();
        line(s + " = " + c + ";");
        return num(s);
    }

    Value fixed_bool(const std::string &c) {
        const std::string i = int_temp();
        line(i + " = " + c + ";");
        return boolean(i);
    }

    // A statement temporary of type t holding v.
    Value own(const Value &v, Type t) {
        // A temporary of the right type is returned as it stands, so the caller may overwrite it.
        // Everything else, a variable's record included, is copied into a new temporary, which
        // leaves the source untouched. A real number takes the direct route, and a logical one
        // goes through a pool temporary.
        if (v.form == Value::Rec && v.temp && v.type == t) return v;
        const std::string n = temp(t);
        if (v.form == Value::Num) {
            line("krtCreateRealScalar(&" + n + ", " + v.c + ");");
        } else {
            line("krtCopy(&" + n + ", " + as_rec(v) + ");");
        }
        return rec("&" + n, t, true);
    }

    // A record that stays valid while other code runs (no pool temporary).
    Value stable(const Value &v) {
        // A variable's record is returned without a copy, so it stays valid but not frozen: an
        // assignment to the variable shows through. A caller that needs the old contents uses own.
        if (v.form == Value::Rec && !v.pool) return v;
        return own(v, v.form == Value::Bool ? Type::Logical : v.form == Value::Num ? Type::Real : v.type);
    }

    // A destination for a result of type t: one of the operands when it is
    // a temporary of that type (the extension entry points accept it).
    std::string dest_for(Type t, const Value *a = nullptr, const Value *b = nullptr) {
        // For (a + b) .* c the sum is in a temporary, say t0, and the product is written into t0
        // again. The first operand is preferred, then the second. A variable's record has temp
        // unset and is therefore not chosen.
        for (const Value *v : {a, b})
            if (v && v->form == Value::Rec && v->temp && v->type == t) return v->c;
        return "&" + temp(t);
    }

    // ---- Variables ------------------------------------------------------------

    void check_defined(int v) {
        // A C double holds a number from its declaration on, so no test is written for it. For a
        // record the test runs where the value is read, and raises an error with the variable's
        // name.
        const Var &x = var(v);
        if (x.cdouble) return;
        line("if (!KRT_HAS_VALUE(&" + vname(v) + ")) krtUndefVariable1(krtTempKDFStr(" + c_string(x.name) + "));");
    }

    Value var_value(int v, bool maybe_unset) {
        const Var &x = var(v);
        // Gives the C double's name without copying, so the text shows the value the variable has
        // when it is pasted. Inside a loop over whole numbers the loop variable also carries the
        // name of its int.
        if (x.cdouble) {
            Value n = num(vname(v));
            const auto w = whole_vars_.find(v);
            if (w != whole_vars_.end()) n.whole = w->second;
            return n;
        }
        if (maybe_unset) check_defined(v);
        return rec("&" + vname(v), x.type);
    }

    // Has to follow any code that changes a record, since the host keeps its own value of a
    // global. Without it a function called next would see the old one. For variables that are not
    // global it writes nothing.
    void after_store(int v) {
        const Var &x = var(v);
        if (x.global) line("if (kg_" + x.name + ") krtSetGlobal(" + c_string(x.name) + ", &" + vname(v) + ");");
    }

    // After a call that may run other code: the current line again, and the
    // globals as the host now holds them.
    void after_call() {
        // The called code has set line numbers of its own. Without this line, an error later in
        // the same statement would be reported at the callee's last line.
        line("krmSetLineNumber(" + std::to_string(line_) + ");");
        for (std::size_t v = 0; v < f_.vars.size(); ++v) {
            const Var &x = f_.vars[v];
            if (x.global)
                line("if (kg_" + x.name + ") krtGetGlobal(&" + vname(static_cast<int>(v)) + ", " + c_string(x.name) +
                     ");");
            // Other code may have changed a global or (by recursion) a
            // persistent record: its parts are read again when needed.
            if (x.global || x.persistent) cached_[v] = 0;
        }
    }

    // ---- Direct element access -------------------------------------------
    //
    // A REAL or LOGICAL record read or written one element at a time keeps
    // its parts and counts in C variables (kc_, km_, kn_), read again after
    // anything that may change them; the element is then read or written
    // directly when its subscripts are whole numbers inside the record, and
    // through the library's entry point otherwise (its errors, its growth).

    bool cacheable(int v) const {
        // Other types keep the library route: the cached pointer is typed either double or
        // unsigned short, and a C double has no record to look into. Without optimisation nothing
        // is held, and all the direct paths fall away.
        const Var &x = var(v);
        return opt_.optimize && !x.cdouble && (x.type == Type::Real || x.type == Type::Logical);
    }

    std::string cache_type(int v) const { return var(v).type == Type::Real ? "double" : "unsigned short"; }

    void ensure_cache(int v) {
        // Writes the loading line only when the parts are not yet valid, so repeated reads in
        // straight code load once. It must be emitted at a point that the code using kc_ passes
        // through, because cached_ is set for all the text that follows.
        const std::size_t i = static_cast<std::size_t>(v);
        cache_used_[i] = 1;
        if (cached_[i]) return;
        const std::string n = var(v).name;
        line("kc_" + n + " = (" + cache_type(v) + " *)kaGetPr(&" + vname(v) + "); km_" + n + " = kaGetM(&" + vname(v) +
             "); kn_" + n + " = kaGetN(&" + vname(v) + ");");
        cached_[i] = 1;
    }

    // Whether a subscripted fetch is read directly: scalar subscripts of a
    // cacheable record.
    bool cached_fetch(const Expr &e) const {
        // Analyses such as direct_uses ask this before any code exists, and fetch asks it again
        // while emitting. Both must come to the same answer, so it depends on the tree and the
        // inferred types alone.
        if (e.ref.kind != RefKind::Variable || e.args.empty() || e.args.size() > 2 || !cacheable(e.ref.index))
            return false;
        for (const auto &x : e.args)
            if (!scalar_real(a_, f_, *x)) return false;
        return true;
    }

    // Whether x(subs) = rhs is stored directly (its cache then stays valid).
    bool cached_store(const LValue &lv, const Expr &rhs) const {
        // A LOGICAL record takes only a logical scalar directly, as its elements are stored as
        // unsigned short. A real one goes through the library. The answer must agree with the test
        // in store, or writes would treat parts as valid that the store has made stale.
        if (!lv.indexed || lv.tilde || lv.subs.empty() || lv.subs.size() > 2 || !cacheable(lv.var)) return false;
        for (const auto &x : lv.subs)
            if (x->k == EK::Colon || !scalar_real(a_, f_, *x)) return false;
        if (var(lv.var).type == Type::Real) return scalar_real(a_, f_, rhs) || scalar_bool(a_, f_, rhs);
        return scalar_bool(a_, f_, rhs);
    }

    // Functions of the file, host functions, feval and clear count as calls, since they can change
    // globals or persistent records. Other built-ins do not. The search covers arguments and
    // matrix rows, so a call nested in a subscript is found.
    static bool has_call(const Expr &e) {
        if ((e.k == EK::Name || e.k == EK::Index) &&
            (e.ref.kind == RefKind::Local || e.ref.kind == RefKind::Host ||
             (e.ref.kind == RefKind::Builtin &&
              (static_cast<BI>(e.ref.index) == BI::Feval || static_cast<BI>(e.ref.index) == BI::Clear))))
            return true;
        for (const auto &x : e.args)
            if (has_call(*x)) return true;
        for (const auto &r : e.rows)
            for (const auto &x : r)
                if (has_call(*x)) return true;
        return false;
    }

    void mark_calls(const Expr &e, std::vector<char> &w) const {
        if (!has_call(e)) return;
        for (std::size_t v = 0; v < f_.vars.size(); ++v)
            if (f_.vars[v].global || f_.vars[v].persistent) w[v] = 1;
    }

    void mark(int v, std::vector<char> &w) const {
        // A negative index is what a lookup gives for a variable the function does not have, ans
        // for instance, and is ignored.
        if (v >= 0) w[static_cast<std::size_t>(v)] = 1;
    }

    // The variables a statement may change other than by direct stores.
    void writes(const Stmt &s, std::vector<char> &w) const {
        // The result is a superset of what can happen at run time: both branches of an if count,
        // and bodies are searched to any depth. Marking too much costs a reload, while missing a
        // change would leave a pointer to old storage in use.
        if (s.expr) mark_calls(*s.expr, w);
        for (const LValue &lv : s.lhs)
            for (const auto &x : lv.subs) mark_calls(*x, w);
        switch (s.k) {
        case SK::Expr: {
            mark(f_.var("ans"), w);
            const Expr &e = *s.expr;
            if (e.k == EK::Index && e.ref.kind == RefKind::Builtin) {
                const BI id = static_cast<BI>(e.ref.index);
                // A load may replace any record by name, so every variable is marked.
                if (id == BI::Load)
                    for (std::size_t v = 0; v < f_.vars.size(); ++v) w[v] = 1;
                // clear('global') resets the local records of the globals, so their parts are
                // stale afterwards.
                if (id == BI::Clear)
                    for (std::size_t v = 0; v < f_.vars.size(); ++v)
                        if (f_.vars[v].global) w[v] = 1;
            }
            break;
        }
        case SK::Assign:
            // A direct store keeps the C variables up to date itself. For y(i) = 2 with y REAL
            // nothing is marked, whereas y = zeros(3) marks y.
            if (!cached_store(s.lhs[0], *s.expr)) mark(s.lhs[0].var, w);
            break;
        case SK::Delete:
        case SK::MultiAssign:
        case SK::For:
            for (const LValue &lv : s.lhs) mark(lv.var, w);
            break;
        case SK::Global:
        case SK::Persistent:
            for (int v : s.vars) mark(v, w);
            break;
        default:
            break;
        }
        for (const Clause &c : s.clauses) {
            if (c.cond) mark_calls(*c.cond, w);
            for (const auto &v : c.values) mark_calls(*v, w);
            for (const StmtP &b : c.body) writes(*b, w);
        }
        for (const StmtP &b : s.body) writes(*b, w);
    }

    // The cacheable variables a block reads or writes one element at a time.
    void direct_uses(const Expr &e, std::vector<char> &u) const {
        // The name end counts as a use because it reads the counts km_ and kn_. A variable the
        // loop both uses and changes by other means is sorted out in enter_loop, where the mark of
        // writes wins.
        if (e.k == EK::Index && cached_fetch(e)) u[static_cast<std::size_t>(e.ref.index)] = 1;
        if (e.k == EK::EndValue && cacheable(e.end_var)) u[static_cast<std::size_t>(e.end_var)] = 1;
        for (const auto &x : e.args) direct_uses(*x, u);
        for (const auto &r : e.rows)
            for (const auto &x : r) direct_uses(*x, u);
    }
    void direct_uses(const Stmt &s, std::vector<char> &u) const {
        if (s.expr) direct_uses(*s.expr, u);
        for (const LValue &lv : s.lhs) {
            for (const auto &x : lv.subs) direct_uses(*x, u);
            if (s.k == SK::Assign && cached_store(lv, *s.expr)) u[static_cast<std::size_t>(lv.var)] = 1;
        }
        for (const Clause &c : s.clauses) {
            if (c.cond) direct_uses(*c.cond, u);
            for (const auto &v : c.values) direct_uses(*v, u);
            for (const StmtP &b : c.body) direct_uses(*b, u);
        }
        for (const StmtP &b : s.body) direct_uses(*b, u);
    }

    // Before a loop: the parts of what the loop changes are read again in
    // it; those of what it only reads element by element are read once, here.
    void enter_loop(const Stmt &s) {
        // The text of a loop body runs again after its own end, so what is valid at the top must
        // hold on the second pass too. In a loop with s = s + x(i); where s and x are records, s
        // is dropped and loaded inside, while x is loaded once ahead of the loop.
        std::vector<char> w(f_.vars.size(), 0), u(f_.vars.size(), 0);
        writes(s, w);
        direct_uses(s, u);
        for (std::size_t v = 0; v < f_.vars.size(); ++v) {
            if (w[v]) cached_[v] = 0;
            else if (u[v]) ensure_cache(static_cast<int>(v));
        }
    }

    // Emits nothing. The next use of a dropped record writes a new loading line.
    void forget(const std::vector<char> &w) {
        for (std::size_t v = 0; v < f_.vars.size(); ++v)
            if (w[v]) cached_[v] = 0;
    }

    // Shows a value as a statement without ';' does: NAME =, the value, a
    // blank line.
    void display(const std::string &name, const Value &v) {
        line("krtPrint(" + as_rec(v) + ", " + c_string(name) + ");");
        line("krtPuts(\"\\n\");");
    }

    // Stores v into variable x as a whole (x = v).
    void assign(int x, const Value &v) {
        // Picks the cheapest store for the value: a C assignment for a double, a direct scalar for
        // a Num, a move for a temporary and a copy for the rest.
        const Var &xv = var(x);
        const std::string dst = vname(x);
        if (xv.cdouble) {
            // Inference decided that this variable holds real scalars and nothing else. A record
            // here means that inference and emission disagree, which is an error in the compiler
            // and not in the user's program.
            if (v.form == Value::Rec) throw std::logic_error("korvanc: a record assigned to the C double " + xv.name);
            line(dst + " = " + as_num(v) + ";");
            return;
        }
        if (v.form == Value::Num) {
            line("krtCreateRealScalar(&" + dst + ", " + v.c + ");");
        } else if (v.form == Value::Rec && v.temp) {
            // The temporary gives up its value, so v must not be read after this. A caller that
            // shows the result reads the variable instead.
            line("krtMove(&" + dst + ", " + v.c + ");");
        } else if (v.c != "&" + dst) {
            // For x = x the source and the destination are the same record and no copy is written.
            line("krtCopy(&" + dst + ", " + as_rec(v) + ");");
        }
        after_store(x);
    }

    // ---- Expressions ------------------------------------------------------------

    unsigned kinds(const Expr &e) const { return expr_kinds(a_, f_, e); }
    Type type_of(const Expr &e) const {
        // An expression with no known kind, such as a value that is never produced, is given the
        // type REAL.
        const unsigned k = kinds(e);
        return k == KNone ? Type::Real : type_of_kinds(k);
    }

    Value expr(const Expr &e) {
        // Whole trees are tried first. If the operands were visited before this test, each
        // operation would already have become a library call with a temporary of its own.
        if (opt_.optimize && fusion_root(e)) return fused(e);
        switch (e.k) {
        case EK::Number:
            if (e.imag) return complex_constant(c_number(e.num));
            return num(c_number(e.num));
        case EK::String: return string(e.str);
        // A bare colon as a subscript is passed on as a null record pointer. It is no value and
        // must reach nothing but the subscripting entry points.
        case EK::Colon: return rec("0", Type::Real);
        case EK::EndValue: return end_value(e);
        case EK::Name:
        case EK::Index: return reference(e, 1, nullptr);
        case EK::Unary: return unary(e);
        case EK::Binary: return binary(e);
        case EK::Range: return range(e);
        case EK::Matrix: return matrix(e);
        }
        return num("0.0");
    }

    // ---- Whole-array expressions in one loop ------------------------------
    //
    // A tree of elementwise operations on real values (arithmetic with
    // scalar expansion, comparisons, & | ~, and the elementwise functions
    // the C library computes) is computed in one loop over the elements:
    // its operands are evaluated first, in order, then the size of every
    // node is found as the library's entry point for it would find it (so
    // the same shapes give the same errors, in the same order), and each
    // element is computed with the same operations in the same order as the
    // entry points would apply them one after the other.

    bool scalarish(const Expr &e) const { return scalar_real(a_, f_, e) || scalar_bool(a_, f_, e); }

    static bool fusable_function(BI id) {
        switch (id) {
        // Functions missing here, such as log10 or sign, are not lost to a fused tree: their
        // result is computed by the library and becomes a leaf of the loop.
        case BI::Abs: case BI::Sqrt: case BI::Exp: case BI::Log: case BI::Sin: case BI::Cos: case BI::Tan:
        case BI::Asin: case BI::Acos: case BI::Atan: case BI::Floor: case BI::Ceil: case BI::Round: case BI::Fix:
            return true;
        default:
            return false;
        }
    }

    // Whether e is an operation of a fused loop (not a leaf).
    bool fusable_node(const Expr &e) const {
        // Complex values have no single double per element, so a node with a complex operand or
        // result is left to the library. The check looks at the operands as well, since abs of a
        // complex array is real.
        if (expr_kinds(a_, f_, e) & KComplex) return false;
        for (const auto &x : e.args)
            if (expr_kinds(a_, f_, *x) & KComplex) return false;
        switch (e.k) {
        case EK::Unary: return e.op == Op::Neg || e.op == Op::Plus || e.op == Op::Not;
        case EK::Range:
            // A range of numbers: its elements, never built.
            for (const auto &x : e.args)
                if (!scalarish(*x)) return false;
            return true;
        case EK::Binary:
            switch (e.op) {
            case Op::Add: case Op::Sub: case Op::EMul: case Op::EDiv: case Op::ELDiv: case Op::Eq: case Op::Ne:
            case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge: case Op::And: case Op::Or:
                return true;
            // With two arrays this is the matrix product, which is not elementwise. With a scalar
            // on one side it scales each element and can be fused; the two divisions follow the
            // same rule for their divisor.
            case Op::Mul: return scalarish(*e.args[0]) || scalarish(*e.args[1]);
            case Op::Div: return scalarish(*e.args[1]);
            case Op::LDiv: return scalarish(*e.args[0]);
            default: return false;
            }
        case EK::Index: {
            if (e.ref.kind != RefKind::Builtin) return false;
            const BI id = static_cast<BI>(e.ref.index);
            // zeros(n), ones(m, n) of scalar sizes: a constant of that size,
            // never built.
            if ((id == BI::Zeros || id == BI::Ones) && !e.args.empty()) {
                for (const auto &x : e.args)
                    if (!scalarish(*x)) return false;
                return true;
            }
            return e.args.size() == 1 && fusable_function(id);
        }
        default:
            return false;
        }
    }

    int fusable_ops(const Expr &e) const {
        // Counts the operations that would really be in the loop. A scalar subtree adds nothing,
        // as it is computed once ahead of the loop.
        if (!fusable_node(e) || scalarish(e)) return 0;
        int n = 1;
        for (const auto &x : e.args) n += fusable_ops(*x);
        return n;
    }

    // At least two operations are needed for a gain: a + b is one library call without an
    // intermediate record, while a + b .* c would need one for the product.
    bool fusion_root(const Expr &e) const { return fusable_node(e) && !scalarish(e) && fusable_ops(e) >= 2; }

    // One operand of a fused loop. In the emitted code wide is nonzero when the operand has a
    // number of elements other than one, and then it is indexed by kr_i. An operand of one element
    // has wide 0 and lends element 0 to every pass. shorts marks elements kept as unsigned short.
    struct Leaf {
        Value v;
        std::string p;     // the elements (records), the range (ranges)
        std::string wide;  // 1 when the record stands for every element
        bool shorts = false;
        bool range = false;
        int link = -1;     // a variable of a run of fused statements: which statement made it
    };

    // Operands first, left to right, then the sizes bottom-up; returns the
    // C element expression of node e and stores its size in *r, *c.
    std::string fuse_node(const Expr &e, std::vector<Leaf> &leaves, std::string *r, std::string *c) {
        // The returned text holds @n@ where leaf n belongs. The access itself is filled in later
        // by leaf_access, because the same text is used in several loops that reach their elements
        // in different ways.
        if (e.k == EK::Name && e.ref.kind == RefKind::Variable) {
            const auto made = run_vars_.find(e.ref.index);
            if (made != run_vars_.end()) {
                // Made by an earlier statement of the run: its element in
                // the loop of the run, its record in the loops one by one.
                const RunLink &k = run_[static_cast<std::size_t>(made->second)];
                Leaf l;
                l.v = rec("&" + k.dest, Type::Real);
                l.link = made->second;
                l.p = "kr_p" + std::to_string(nlabels_++);
                l.wide = "kr_w" + std::to_string(nlabels_++);
                *r = k.r;
                *c = k.c;
                leaves.push_back(l);
                return "@" + std::to_string(leaves.size() - 1) + "@";
            }
        }
        if (!fusable_node(e) || scalarish(e)) {
            Value v = expr(e);
            // A scalar is computed once into a C variable, ahead of the loop, and counts as 1 x 1.
            // Its name goes straight into the text, so it needs no leaf.
            if (v.scalar()) {
                *r = *c = "1";
                return as_num(fixed_num(as_num(v)));
            }
            // The loop runs several statements later, so a pool temporary would not do as an
            // operand. A type whose elements are neither double nor unsigned short is first
            // converted to a REAL record.
            if (v.pool || !(v.type == Type::Real || v.type == Type::Logical || v.type == Type::Char)) v = stable(v);
            if (!(v.type == Type::Real || v.type == Type::Logical || v.type == Type::Char)) v = own(v, Type::Real);
            Leaf l;
            l.v = v;
            l.shorts = v.type != Type::Real;
            l.p = "kr_p" + std::to_string(nlabels_++);
            l.wide = "kr_w" + std::to_string(nlabels_++);
            *r = int_temp();
            *c = int_temp();
            line("krtGetMatrixSize(&" + *r + ", &" + *c + ", " + v.c + ");");
            leaves.push_back(l);
            return "@" + std::to_string(leaves.size() - 1) + "@";
        }
        if (e.k == EK::Range) {
            // The elements krtColon (krtColon2 for a:b) would build, as a 1 x n row.
            std::vector<std::string> parts;
            // The bounds are fixed in source order before the range is set up, so an error in the
            // second bound cannot come before one in the first.
            for (const auto &x : e.args) parts.push_back(as_num(fixed_num(as_num(expr(*x)))));
            Leaf l;
            l.range = true;
            l.p = "kr_rc" + std::to_string(nlabels_++);
            l.wide = "kr_w" + std::to_string(nlabels_++);
            const std::string init = "kr_rg" + std::to_string(nlabels_++);
            line("krtRange " + init + ";");
            if (parts.size() == 2) line("krtRangeInit2(&" + init + ", " + parts[0] + ", " + parts[1] + ");");
            else line("krtRangeInit(&" + init + ", " + parts[0] + ", " + parts[1] + ", " + parts[2] + ");");
            l.v = rec(init, Type::Real);
            *r = "1";
            *c = int_temp();
            line(*c + " = krtRangeCount(&" + init + ");");
            leaves.push_back(l);
            return "@" + std::to_string(leaves.size() - 1) + "@";
        }
        // With one argument the same count serves for rows and columns: zeros(3) is 3 x 3. The
        // node has a size but no leaf, and its element is a plain constant in the loop.
        if (e.k == EK::Index && (static_cast<BI>(e.ref.index) == BI::Zeros || static_cast<BI>(e.ref.index) == BI::Ones)) {
            // The counts as zeros and ones take them.
            *r = count_of(expr(*e.args[0]));
            *c = e.args.size() == 2 ? count_of(expr(*e.args[1])) : *r;
            return static_cast<BI>(e.ref.index) == BI::Zeros ? "0.0" : "1.0";
        }
        std::vector<std::string> parts, rows, cols;
        // The recursion emits the code of the left operand completely, sizes included, before the
        // right one is touched.
        for (const auto &x : e.args) {
            std::string rr, cc;
            parts.push_back(fuse_node(*x, leaves, &rr, &cc));
            rows.push_back(rr);
            cols.push_back(cc);
        }
        // The size, as the entry point of this node finds it.
        if (parts.size() == 1) {
            *r = rows[0];
            *c = cols[0];
        } else {
            *r = int_temp();
            *c = int_temp();
            // The size starts as 1 x 1 and takes in the operands one after the other. A mismatch
            // is reported here, before a record is allocated and before any element is computed.
            line(*r + " = 1; " + *c + " = 1;");
            line(*r + " = krmCalcResultSize(" + *r + ", &" + *c + ", " + rows[0] + ", " + cols[0] + ");");
            line(*r + " = krmCalcResultSize(" + *r + ", &" + *c + ", " + rows[1] + ", " + cols[1] + ");");
        }
        const std::string &a = parts[0];
        switch (e.k) {
        case EK::Unary:
            // Each result is parenthesised, so the C compiler keeps the order of operations of the
            // tree. Comparisons are turned back into a double 0 or 1, because the next operation
            // expects one.
            if (e.op == Op::Neg) return "(-" + a + ")";
            if (e.op == Op::Not) return "(double)(" + a + " == 0.0)";
            return a;
        case EK::Binary: {
            const std::string &b = parts[1];
            switch (e.op) {
            case Op::Add: return "(" + a + " + " + b + ")";
            case Op::Sub: return "(" + a + " - " + b + ")";
            case Op::Mul: case Op::EMul: return "(" + a + " * " + b + ")";
            case Op::Div: case Op::EDiv: return "(" + a + " / " + b + ")";
            case Op::LDiv: case Op::ELDiv: return "(" + b + " / " + a + ")";
            case Op::Eq: return "(double)(" + a + " == " + b + ")";
            case Op::Ne: return "(double)(" + a + " != " + b + ")";
            case Op::Lt: return "(double)(" + a + " < " + b + ")";
            case Op::Le: return "(double)(" + a + " <= " + b + ")";
            case Op::Gt: return "(double)(" + a + " > " + b + ")";
            case Op::Ge: return "(double)(" + a + " >= " + b + ")";
            // Comparing with 0.0 makes any nonzero value true, NaN included, since NaN != 0.0
            // holds.
            case Op::And: return "(double)(" + a + " != 0.0 && " + b + " != 0.0)";
            case Op::Or: return "(double)(" + a + " != 0.0 || " + b + " != 0.0)";
            default: return a;
            }
        }
        default:
            switch (static_cast<BI>(e.ref.index)) {
            case BI::Abs: return "kr_abs(" + a + ")";
            case BI::Sqrt: return "sqrt(" + a + ")";
            case BI::Exp: return "exp(" + a + ")";
            case BI::Log: return "log(" + a + ")";
            case BI::Sin: return "sin(" + a + ")";
            case BI::Cos: return "cos(" + a + ")";
            case BI::Tan: return "tan(" + a + ")";
            case BI::Asin: return "asin(" + a + ")";
            case BI::Acos: return "acos(" + a + ")";
            case BI::Atan: return "atan(" + a + ")";
            case BI::Floor: return "floor(" + a + ")";
            case BI::Ceil: return "ceil(" + a + ")";
            case BI::Round: return "krmRound(" + a + ")";
            case BI::Fix: return "krmFix(" + a + ")";
            default: return a;
            }
        }
    }

    static std::string leaf_access(const std::string &body, const std::vector<Leaf> &leaves, bool expanded,
                                   bool in_run = false) {
        // The emitted expressions contain no @ of their own, so a pair of them always encloses a
        // leaf number. With one REAL leaf p, the text (@0@ + s1) becomes (p[kr_i] + s1) in the
        // plain loop and (p[w ? kr_i : 0] + s1) in the other, w being its wide name.
        std::string out;
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] != '@') {
                out += body[i];
                continue;
            }
            const std::size_t end = body.find('@', i + 1);
            const Leaf &l = leaves[std::stoul(body.substr(i + 1, end - i - 1))];
            // In the joint loop of a run the element was computed a few lines above in the same
            // pass, so it is taken from the C variable and not from the record, which may never be
            // filled.
            if (in_run && l.link >= 0) {
                out += "kr_e" + std::to_string(l.link);
                i = end;
                continue;
            }
            if (l.range) {
                // In the loop for ranges of whole numbers, the element is
                // first + i step in ints (exactly the range's element).
                out += expanded ? "krtRangeAt(&" + l.p + ", " + l.wide + " ? kr_i : 0)"
                                : "(double)(" + l.p + "_first + kr_i * " + l.p + "_step)";
                i = end;
                continue;
            }
            const std::string at = expanded ? "[" + l.wide + " ? kr_i : 0]" : "[kr_i]";
            out += l.shorts ? "(double)" + l.p + at : l.p + at;
            i = end;
        }
        return out;
    }

    // The elements of the leaves, for the loops of a fused tree (inside a
    // block of their own).
    void leaf_setup(const std::vector<Leaf> &leaves, const std::string &count) {
        // Must be called inside a block of its own, as the names kr_count, kr_i and kr_all are the
        // same for every fused tree.
        line("const int kr_count = " + count + ";");
        line("int kr_i, kr_all = 1;");
        leaf_decls(leaves, false);
    }

    // The leaves' elements and whether each stands for every element; in
    // the loop of a run, the linked leaves are elements of the loop itself.
    void leaf_decls(const std::vector<Leaf> &leaves, bool in_run) {
        // kr_all ends as 1 when every leaf is indexed by kr_i. For a 1 x 5 plus a 1 x 1 record the
        // second leaf has wide 0, so kr_all is 0 and the loop that tests wide is used.
        for (const Leaf &l : leaves) {
            if (in_run && l.link >= 0) continue;
            if (l.range) {
                const std::string f = l.p + ".first", st = l.p + ".step", n = "krtRangeCount(&" + l.p + ")";
                const std::string last = "krtRangeAt(&" + l.p + ", " + n + " - 1)";
                line("const krtRange " + l.p + " = " + l.v.c + ";");
                // The range is copied into a const local. An empty range has wide 1 as well, but
                // then the loop makes no pass.
                line("const int " + l.wide + " = " + n + " != 1;");
                // Whole numbers that fit an int, each first + k step exactly.
                line("const int " + l.p + "_whole = " + n + " > 0 && " + f + " == floor(" + f + ") && " + st + " == floor(" + st +
                     ") && fabs(" + f + ") < 1e9 && fabs(" + st + ") < 1e9 && fabs(" + last + ") < 1e9 && " + last + " == " + f +
                     " + (" + n + " - 1) * " + st + " && (" + l.p + ".at_middle < 0 || " + l.p + ".middle == " + f + " + " + l.p +
                     ".at_middle * " + st + ");");
                // The limit of 1e9 keeps the int arithmetic in range: kr_i * step is at most the
                // distance from first to last, below 2e9, and the largest int is 2147483647. For
                // 1:2:9 the ints are 1 and 2, and element 3 is 1 + 3 * 2 = 7.
                line("const int " + l.p + "_first = " + l.p + "_whole ? (int)" + f + " : 0, " + l.p + "_step = " + l.p +
                     "_whole ? (int)" + st + " : 0;");
                line("kr_all = kr_all && " + l.p + "_whole;");
            } else {
                line("const " + std::string(l.shorts ? "unsigned short" : "double") + " *" + l.p + " = (const " +
                     (l.shorts ? "unsigned short" : "double") + " *)kaGetPr(" + l.v.c + ");");
                // This is 0 for a 1 x 1 record and 1 for all others, an empty one included.
                line("const int " + l.wide + " = kaGetM(" + l.v.c + ") * kaGetN(" + l.v.c + ") != 1;");
            }
            line("kr_all = kr_all && " + l.wide + ";");
        }
    }

    // The loop over the elements; `each` has @E@ where the element goes.
    void element_loops(const std::string &body, const std::vector<Leaf> &leaves, const std::string &each) {
        // Writes two loops, of which one runs. The first indexes all leaves by kr_i directly, and
        // the second asks for each leaf whether it has more than one element. Each loop is a
        // single C statement, so that the else belongs to the if above it.
        const std::size_t at = each.find("@E@");
        for (int expanded = 0; expanded < 2; ++expanded) {
            line(expanded ? "else" : "if (kr_all)");
            line("    for (kr_i = 0; kr_i < kr_count; ++kr_i) " + each.substr(0, at) + leaf_access(body, leaves, expanded) +
                 each.substr(at + 3));
        }
    }

    Type fused_type(const Expr &e) const {
        // The result is LOGICAL only when no other real kind is possible. If the kinds allow both
        // logical and real values, REAL is chosen, as it can hold either.
        const bool logical = (expr_kinds(a_, f_, e) & KLogical) && !(expr_kinds(a_, f_, e) & (KReal | KChar));
        return logical ? Type::Logical : Type::Real;
    }

    // The fused tree's elements into a record of their own.
    Value fused_into(const std::string &body, const std::vector<Leaf> &leaves, const std::string &r, const std::string &c,
                     Type t) {
        // The destination is taken while the leaves still hold theirs, so it cannot be one of the
        // operands. The allocation stands before the loop because fill asks for the address of the
        // elements.
        const std::string d = temp(t);
        line("krtAllocateMatrix(&" + d + ", " + r + ", " + c + ");");
        fill(d, body, leaves, r, c, t);
        return rec("&" + d, t, true);
    }

    // The elements of a fused tree written into the record d, which has
    // its size.
    void fill(const std::string &d, const std::string &body, const std::vector<Leaf> &leaves, const std::string &r,
              const std::string &c, Type t) {
        open("");
        const std::string elem = t == Type::Real ? "double" : "unsigned short";
        // restrict promises the C compiler that nothing else in the loop reaches these elements.
        // That holds because the destination is a temporary separate from every leaf, and passing
        // an operand as d would break it.
        line(elem + " *restrict kr_d = (" + elem + " *)kaGetPr(&" + d + ");");
        leaf_setup(leaves, r + " * " + c);
        element_loops(body, leaves, std::string("kr_d[kr_i] = ") + (t == Type::Real ? "" : "(unsigned short)") + "@E@;");
        close();
    }

    Value fused(const Expr &e) {
        std::vector<Leaf> leaves;
        std::string r, c;
        const std::string body = fuse_node(e, leaves, &r, &c);
        return fused_into(body, leaves, r, c, fused_type(e));
    }

    // sum of a fused tree: of a vector (or scalar, or empty value) the
    // elements are added in order as they are computed, as krtSum adds a
    // vector's; a matrix is computed, then summed by krtSum.
    Value fused_sum(const Expr &e) {
        // The shape is known only at run time, so both ways are emitted. For a 1 x 4 value kr_sum
        // collects four elements and no array is built. An empty value makes no pass and gives 0.
        // The operands are evaluated before the test, so they are not computed twice.
        std::vector<Leaf> leaves;
        std::string r, c;
        const std::string body = fuse_node(e, leaves, &r, &c);
        const std::string d = temp(Type::Real);
        open("if (" + r + " < 2 || " + c + " < 2)");
        line("double kr_sum = 0.0;");
        leaf_setup(leaves, r + " * " + c);
        element_loops(body, leaves, "kr_sum = kr_sum + @E@;");
        line("krtCreateRealScalar(&" + d + ", kr_sum);");
        close("} else {");
        ++indent_;
        const Value m = fused_into(body, leaves, r, c, fused_type(e));
        line("krtSum(&" + d + ", " + m.c + ");");
        close();
        return rec("&" + d, Type::Real, true);
    }

    // ---- Runs of whole-array statements in one loop ------------------------
    //
    // Consecutive statements `x = E; y = F; ...` whose expressions are fused
    // trees of real elements, each after the first reading a variable an
    // earlier one makes, and reading those only as elements of its tree.
    // Statement by statement, as when each is computed on its own, every
    // operand is evaluated, every size checked and the statement's record
    // obtained (the same errors, on the same lines, in the same order: the
    // trees themselves cannot raise).  Then, when every statement has the
    // same number of elements, one loop computes an element of each in
    // turn, the element of an earlier statement used where a later one reads
    // its variable, and keeps in records only the variables read anywhere
    // else; otherwise the statements' loops run one after the other.  The
    // variables take their records at the end of the run.

    struct RunLink {
        // What one statement of a run leaves behind: the record that receives its elements, the C
        // names of its size, the element text and its operands. dest is a bare name, so an
        // ampersand is added where a pointer is needed.
        const Stmt *stmt = nullptr;
        int var = -1;
        bool live = true;
        std::string dest, r, c, body;
        std::vector<Leaf> leaves;
    };
    std::vector<RunLink> run_;
    std::unordered_map<int, int> run_vars_;  // variable -> the statement of the run that makes it
    // Worked out once, when the emitter is made. It reads fn_, which is declared earlier and
    // therefore bound before this initialiser runs.
    const bool saves_ = saves(fn_.body);     // the function names variables in a save

    // Whether e reads the variables `made` only as leaves of its fused tree
    // (a subscript, a size or a range of one would read its record).
    bool reads_only_as_elements(const Expr &e, const std::unordered_map<int, int> &made) const {
        // The variable itself is a leaf here and may be replaced by the element of the current
        // pass.
        if (e.k == EK::Name && e.ref.kind == RefKind::Variable && made.count(e.ref.index) != 0) return true;
        const bool sized = e.k == EK::Index && e.ref.kind == RefKind::Builtin &&
                           (static_cast<BI>(e.ref.index) == BI::Zeros || static_cast<BI>(e.ref.index) == BI::Ones);
        if (fusable_node(e) && !scalarish(e) && e.k != EK::Range && !sized) {
            for (const auto &x : e.args)
                if (!reads_only_as_elements(*x, made)) return false;
            return true;
        }
        // In any other part of the tree the variable would be needed as a finished record. In y =
        // 2 .* x + sum(x) the sum needs the whole of x, so y cannot share a loop with the
        // statement that makes x.
        for (const auto &m : made)
            if (occurs(e, m.first)) return false;
        return true;
    }

    // Whether e neither calls a function nor writes anything.
    static bool quiet(const Expr &e) {
        // Output, file access or a call inside a joined statement could see the variables of the
        // run, which take their new values only at its end.
        if (has_call(e)) return false;
        if ((e.k == EK::Name || e.k == EK::Index) && e.ref.kind == RefKind::Builtin) {
            switch (static_cast<BI>(e.ref.index)) {
            case BI::Disp: case BI::Fprintf: case BI::Error: case BI::Save: case BI::Load: case BI::Feval: case BI::Clear:
                return false;
            default: break;
            }
        }
        // One such operand anywhere below is enough to keep the statement out.
        for (const auto &x : e.args)
            if (!quiet(*x)) return false;
        for (const auto &row : e.rows)
            for (const auto &x : row)
                if (!quiet(*x)) return false;
        return true;
    }

    bool joins_run(const Stmt &s, const std::unordered_map<int, int> &made) const {
        // A statement that shows its value stays out, since its text has to appear before the next
        // statement computes.
        if (s.k != SK::Assign || s.show || s.lhs.size() != 1) return false;
        const LValue &lv = s.lhs[0];
        // A variable may be made once per run, as run_vars_ keeps one statement for each.
        if (lv.indexed || lv.tilde || lv.var < 0 || made.count(lv.var) != 0) return false;
        const Var &x = var(lv.var);
        // Globals, persistent records and loaded variables can be reached from outside the
        // statement, so their records must be stored at once. A C double has no record at all.
        if (x.cdouble || x.global || x.persistent || x.loaded || x.type != Type::Real) return false;
        const Expr &e = *s.expr;
        if (!fusion_root(e) || fused_type(e) != Type::Real || !quiet(e) || !reads_only_as_elements(e, made)) return false;
        // The first statement needs no link to another. Later ones must read something made
        // before: after y = a .* b + c, the statement z = y .* 2 - a joins, while w = a .* 3 - b
        // does not and ends the run.
        if (made.empty()) return true;
        for (const auto &m : made)
            if (occurs(e, m.first)) return true;
        return false;
    }

    std::size_t run_length(const Block &b, std::size_t i) const {
        // Grows the run one statement at a time, with the variables made so far deciding whether
        // the next may join. A result of 0 or 1 means there is nothing to join, and block then
        // emits the statement the usual way.
        std::unordered_map<int, int> made;
        std::size_t n = 0;
        while (i + n < b.size() && joins_run(*b[i + n], made)) {
            made[b[i + n]->lhs[0].var] = static_cast<int>(n);
            ++n;
        }
        return n;
    }

    // Whether anything in the statements (outside the run) names v.
    bool mentions(const Block &b, int v) const {
        // Searches the whole body and not just what follows the run, because in a loop an earlier
        // statement may read the variable on the next pass. Assignments count too, which keeps a
        // few records more than needed but loses none.
        for (const StmtP &sp : b) {
            const Stmt &s = *sp;
            bool in_run = false;
            for (const RunLink &l : run_) in_run = in_run || l.stmt == &s;
            if (in_run) continue;
            if (s.expr && occurs(*s.expr, v)) return true;
            for (const LValue &lv : s.lhs) {
                if (lv.var == v) return true;
                for (const auto &x : lv.subs)
                    if (occurs(*x, v)) return true;
            }
            for (const Clause &c : s.clauses) {
                if (c.cond && occurs(*c.cond, v)) return true;
                for (const auto &x : c.values)
                    if (occurs(*x, v)) return true;
                if (mentions(c.body, v)) return true;
            }
            if (mentions(s.body, v)) return true;
            for (int x : s.vars)
                if (x == v) return true;
        }
        return false;
    }

    static bool saves(const Expr &e) {
        // Looks for the built-in itself. A save refers to variables by strings, which occurs
        // cannot see, so one save keeps the variables of all runs in the function.
        if ((e.k == EK::Name || e.k == EK::Index) && e.ref.kind == RefKind::Builtin && static_cast<BI>(e.ref.index) == BI::Save)
            return true;
        for (const auto &x : e.args)
            if (saves(*x)) return true;
        return false;
    }
    static bool saves(const Block &b) {
        for (const StmtP &s : b) {
            if (s->expr && saves(*s->expr)) return true;
            for (const Clause &c : s->clauses)
                if (saves(c.body)) return true;
            if (saves(s->body)) return true;
        }
        return false;
    }

    // Whether the variable that statement k of the run makes is read after
    // it: anywhere outside the run, by the statement itself or an earlier one
    // (its old value), by the caller (an argument or a result), or by name
    // (save).
    bool live_after_run(std::size_t k) const {
        const int v = run_[k].var;
        const Var &x = var(v);
        // Scripts, arguments and results are kept without a search, as they can be looked at from
        // outside the body.
        if (fn_.script || x.param >= 0 || x.result >= 0 || saves_) return true;
        // A statement that reads the variable's old value needs the record on the next pass of an
        // enclosing loop. In x = x .* a + b the new x has to be stored, even if nothing else names
        // it.
        for (std::size_t j = 0; j <= k; ++j)
            if (occurs(*run_[j].stmt->expr, v)) return true;
        return mentions(fn_.body, v);
    }

    void run_of_statements(const Block &b, std::size_t first, std::size_t count) {
        const Scope sc = scope();
        run_.clear();
        run_vars_.clear();
        for (std::size_t k = 0; k < count; ++k) {
            const Stmt &s = *b[first + k];
            // Each statement gets its own line, so that a size error in the third statement of a
            // run is reported at the third.
            set_line(s.pos.line);
            RunLink l;
            l.stmt = &s;
            l.var = s.lhs[0].var;
            // The operands, the sizes and the record of this statement are dealt with before the
            // next one is looked at. Variables are still unassigned, so an operand that names a
            // variable sees the value from before the run unless run_vars_ links it.
            l.body = fuse_node(*s.expr, l.leaves, &l.r, &l.c);
            l.dest = temp(Type::Real);
            line("krtAllocateMatrix(&" + l.dest + ", " + l.r + ", " + l.c + ");");
            run_.push_back(std::move(l));
            // Entered after the statement's own expression has been processed, so x = x .* 2 + 1
            // reads the old record and not itself.
            run_vars_[run_.back().var] = static_cast<int>(k);
        }
        for (std::size_t k = 0; k < count; ++k) run_[k].live = live_after_run(k);
        // Sizes are ints held in names or written as numbers.
        auto n_of = [](const RunLink &l) { return l.r + " * " + l.c; };
        // The counts are compared as products. Two statements of 2 x 3 and 1 x 6 elements can
        // share the loop, since elements are visited in storage order.
        std::string same;
        for (std::size_t k = 1; k < count; ++k) same += (k > 1 ? " && " : "") + n_of(run_[k]) + " == " + n_of(run_[0]);
        open("if (" + same + ")");
        line("const int kr_count = " + n_of(run_[0]) + ";");
        line("int kr_i, kr_all = 1;");
        for (std::size_t k = 0; k < count; ++k)
            if (run_[k].live)
                line("double *restrict kr_d" + std::to_string(k) + " = (double *)kaGetPr(&" + run_[k].dest + ");");
        // Declared for the whole run ahead of the loops, with kr_all taking in the leaves of all
        // statements. Linked leaves are skipped, as they are read from kr_eN.
        for (const RunLink &l : run_) leaf_decls(l.leaves, true);
        for (int expanded = 0; expanded < 2; ++expanded) {
            line(expanded ? "else" : "if (kr_all)");
            ++indent_;
            open("for (kr_i = 0; kr_i < kr_count; ++kr_i)");
            // All elements of a pass are computed in statement order, before any is stored. A
            // later statement may name the kr_e of an earlier one, so this order has to stay.
            for (std::size_t k = 0; k < count; ++k)
                line("const double kr_e" + std::to_string(k) + " = " +
                     leaf_access(run_[k].body, run_[k].leaves, expanded != 0, true) + ";");
            for (std::size_t k = 0; k < count; ++k)
                if (run_[k].live) line("kr_d" + std::to_string(k) + "[kr_i] = kr_e" + std::to_string(k) + ";");
            // The element of a variable nobody reads later exists only inside the pass. The cast
            // keeps C compilers from warning about an unused name.
            for (std::size_t k = 0; k < count; ++k)
                if (!run_[k].live) line("(void)kr_e" + std::to_string(k) + ";");
            close();
            --indent_;
        }
        close("} else {");
        ++indent_;
        // With different counts each statement fills its own record, and a linked leaf reads the
        // record that an earlier fill has completed. That is why every statement gets a record,
        // even one that is not live.
        for (const RunLink &l : run_) fill(l.dest, l.body, l.leaves, l.r, l.c, Type::Real);
        close();
        // The variables read after the run take their records.
        for (const RunLink &l : run_) {
            set_line(l.stmt->pos.line);
            // The old records are replaced here at the earliest, after all loops that may still
            // read them. A variable that is not live is simply not assigned.
            if (l.live) assign(l.var, rec("&" + l.dest, Type::Real, true));
            std::vector<char> w(f_.vars.size(), 0);
            writes(*l.stmt, w);
            forget(w);
        }
        resolve_line();
        // Cleared so that later expressions find no links: a name left in run_vars_ would be taken
        // for an element of a loop that has ended.
        run_.clear();
        run_vars_.clear();
        release(sc);
    }

    // An imaginary number: a COMPLEX record of the function's own (a pool
    // temporary would carry a host class, which the library's complex
    // arithmetic does not take for COMPLEX).
    Value complex_constant(const std::string &im) {
        const std::string t = temp(Type::Complex);
        line("krtCreateScalar(&" + t + ", 0.0, " + im + ");");
        return rec("&" + t, Type::Complex, true);
    }

    Value string(const std::u16string &s) {
        // Picks between three forms: an empty string is a 0 x 0 CHAR record, a short one of plain
        // ASCII a pool temporary, and anything longer or wider a table of codes.
        if (s.empty()) {
            const std::string t = temp(Type::Char);
            line("krtAllocateMatrix(&" + t + ", 0, 0);");
            return rec("&" + t, Type::Char, true);
        }
        bool ascii = true;
        for (char16_t c : s) ascii = ascii && c < 0x80;
        if (ascii && s.size() < 64) {
            std::string bytes(s.begin(), s.end());
            return rec("krtTempKDFStr(" + c_string(bytes) + ")", Type::Char, false, true);
        }
        // The codes are written as numbers, one per char16_t, and copied into a row of that
        // length. The table is static, so a string inside a loop is not set up again on each pass.
        // The braces keep its name apart from other strings.
        const std::string t = temp(Type::Char);
        std::string codes;
        for (std::size_t i = 0; i < s.size(); ++i) codes += (i ? ", " : "") + std::to_string(static_cast<unsigned>(s[i]));
        open("");
        line("static const unsigned short kr_codes[] = {" + codes + "};");
        line("krtAllocateMatrix(&" + t + ", 1, " + std::to_string(s.size()) + ");");
        line("memcpy(kaGetPr(&" + t + "), kr_codes, sizeof kr_codes);");
        close();
        return rec("&" + t, Type::Char, true);
    }

    Value end_value(const Expr &e) {
        const Var &x = var(e.end_var);
        // For a 3 x 4 record, end means 12 as the only subscript, 3 as the first of two and 4 as
        // the second. A C double counts as 1 x 1, so its end is 1.
        if (x.cdouble) return num("1.0");
        if (e.maybe_unset) check_defined(e.end_var);
        if (cacheable(e.end_var)) {
            ensure_cache(e.end_var);
            const std::string n = x.name;
            // Both counts are converted before they are multiplied, so the product is formed in
            // double and cannot overflow an int.
            if (e.end_count == 1) return fixed_num("(double)km_" + n + " * (double)kn_" + n);
            // The value is fixed at once, because a store later in the same statement may change
            // km_ and kn_.
            return fixed_num(std::string("(double)") + (e.end_pos == 0 ? "km_" : "kn_") + n);
        }
        const std::string r = "&" + vname(e.end_var);
        if (e.end_count == 1) {
            const std::string m = int_temp(), n = int_temp();
            line("krtGetMatrixSize(&" + m + ", &" + n + ", " + r + ");");
            return fixed_num("(double)" + m + " * (double)" + n);
        }
        return fixed_num(std::string("(double)") + (e.end_pos == 0 ? "kaGetM(" : "kaGetN(") + r + ")");
    }

    // A name or name(args): a variable or a call.  `nout`: results wanted
    // (0 for a statement); further results go to *more.
    Value reference(const Expr &e, int nout, std::vector<Value> *more) {
        // A name that is neither a variable, a function of the file nor a built-in is left to the
        // host, which looks it up at run time.
        switch (e.ref.kind) {
        case RefKind::Variable: return fetch(e);
        case RefKind::Local: return call_local(e, nout, more);
        case RefKind::Builtin: return builtin_call(e, nout, more);
        default: return call_host(e.name, e, 0, nout, more);
        }
    }

    Value fetch(const Expr &e) {
        const int v = e.ref.index;
        const Var &x = var(v);
        // Without subscripts, and for x(), the variable is handed back as it is, without a copy.
        if (e.k == EK::Name || e.args.empty()) return var_value(v, e.maybe_unset);
        if (e.maybe_unset) check_defined(v);
        std::vector<Value> subs;
        bool all_num = true;
        for (const auto &s : e.args) {
            subs.push_back(expr(*s));
            // A logical subscript has form Bool and clears all_num. It selects elements instead of
            // naming a position, so it has to go through krtIndex.
            all_num = all_num && subs.back().form == Value::Num;
        }
        if (all_num && x.cdouble) {
            // A scalar subscripted: its one element, with the bounds error
            // of a 1 x 1 record.
            const std::string one = "krtTempMatrix(" + vname(v) + ", 0.0, REAL, 0)";
            // krmSubscript is called for each subscript before the comparison, so a bad subscript
            // is reported ahead of a bounds error. x(1) and x(1, 1) give the value, while x(2)
            // ends in krtBounds.
            const std::string i = int_temp();
            line(i + " = krmSubscript(" + subs[0].c + ");");
            if (subs.size() == 1) {
                line("if (" + i + " != 1) krtBounds(" + one + ", 1, " + i + ", 0);");
            } else {
                const std::string j = int_temp();
                line(j + " = krmSubscript(" + subs[1].c + ");");
                line("if (" + i + " != 1 || " + j + " != 1) krtBounds(" + one + ", 2, " + i + ", " + j + ");");
            }
            return fixed_num(vname(v));
        }
        if (all_num && cached_fetch(e)) {
            // The subscripts have been emitted by now. A call among them may have dropped the
            // cached parts, so the loading line has to come after them.
            ensure_cache(v);
            const std::string n = x.name;
            const std::string suffix = x.type == Type::Real ? "" : "s";
            // The check was made once ahead of the loop by for_statement, for the smallest and the
            // largest value of the variable. The -1 turns the language's first position, 1, into
            // C's 0.
            if (subs.size() == 1 && !subs[0].whole.empty() && in_bounds_.count(v) != 0) {
                // A loop variable whose every value lies inside the record.
                const std::string c = "kc_" + n + "[" + subs[0].whole + " - 1]";
                return x.type == Type::Real ? fixed_num(c) : fixed_bool(c);
            }
            if (subs.size() == 1 && !subs[0].whole.empty()) {
                // A whole-number subscript: the bounds alone decide.
                const std::string k = subs[0].whole;
                const std::string c = "(" + k + " >= 1 && " + k + " <= km_" + n + " * kn_" + n + " ? kc_" + n + "[" + k +
                                      " - 1] : kr_get1" + suffix + "_slow(&" + vname(v) + ", " + subs[0].c + ", " +
                                      std::to_string(line_) + "))";
                // The element is fixed in a C variable, so that the value read stays the same if a
                // later operand or store changes the record.
                return x.type == Type::Real ? fixed_num(c) : fixed_bool(c);
            }
            if (subs.size() == 1) {
                const std::string c = "kr_get1" + suffix + "(kc_" + n + ", km_" + n + " * kn_" + n + ", &" + vname(v) + ", " +
                                      subs[0].c + ", " + std::to_string(line_) + ")";
                return x.type == Type::Real ? fixed_num(c) : fixed_bool(c);
            }
            // The slow path needs the record itself and the line number besides the cached parts,
            // since the helper reports the error at that line.
            const std::string c = "kr_get2" + suffix + "(kc_" + n + ", km_" + n + ", kn_" + n + ", &" + vname(v) + ", " +
                                  subs[0].c + ", " + subs[1].c + ", " + std::to_string(line_) + ")";
            return x.type == Type::Real ? fixed_num(c) : fixed_bool(c);
        }
        // Reached for a REAL record without optimisation. The library does the bounds check and
        // returns the element as a double.
        if (all_num && x.type == Type::Real) {
            if (subs.size() == 1)
                return fixed_num("krtGetRealVectorElement(&" + vname(v) + ", krmSubscript(" + subs[0].c + "))");
            return fixed_num("krtGetRealMatrixElement(&" + vname(v) + ", krmSubscript(" + subs[0].c +
                             "), krmSubscript(" + subs[1].c + "))");
        }
        // The general case, with record subscripts or a colon. The result has the type of the
        // variable and goes into a temporary, so x itself is unchanged.
        const std::string src = x.cdouble ? "krtTempMatrix(" + vname(v) + ", 0.0, REAL, 0)" : "&" + vname(v);
        const std::string t = temp(x.type);
        if (subs.size() == 1) {
            line("krtIndex(&" + t + ", " + src + ", " + as_rec(subs[0]) + ");");
        } else {
            line("krtIndex2(&" + t + ", " + src + ", " + as_rec(subs[0]) + ", " + as_rec(subs[1]) + ");");
        }
        return rec("&" + t, x.type, true);
    }

    Value unary(const Expr &e) {
        const Value a = expr(*e.args[0]);
        switch (e.op) {
        case Op::Neg:
            // A logical operand becomes a number here: the negative of true is -1 and not a
            // logical value.
            if (a.scalar()) return num("(-" + as_num(a) + ")");
            {
                const Type t = type_of(e);
                const std::string d = dest_for(t, &a);
                line("krtNegate(" + d + ", " + a.c + ");");
                return rec(d, t, true);
            }
        case Op::Plus:
            if (a.scalar()) return num(as_num(a));
            {
                const Type t = type_of(e);
                const std::string d = dest_for(t, &a);
                line("krtUplus(" + d + ", " + a.c + ");");
                return rec(d, t, true);
            }
        case Op::Not:
            if (a.scalar()) return boolean("(!(" + a.c + "))");
            {
                const std::string d = dest_for(Type::Logical, &a);
                line("krtNot(" + d + ", " + a.c + ");");
                return rec(d, Type::Logical, true);
            }
        case Op::Transpose:
        case Op::CTranspose:
            // A 1 x 1 value is its own transpose, and a logical one stays logical. For arrays the
            // destination is a temporary of its own and not an operand, since the elements change
            // places.
            if (a.scalar()) return a;
            {
                const Type t = type_of(e);
                const std::string d = "&" + temp(t);
                line(std::string(e.op == Op::Transpose ? "krtTrans(" : "krtConjTrans(") + d + ", " + as_rec(a) + ");");
                return rec(d, t, true);
            }
        default: return a;
        }
    }

    // The table covers the operators that have one fixed entry point. Op::EPow is not among them:
    // its entry depends on the result type, so binary sets it after the lookup.
    static const char *elementwise_entry(Op op) {
        switch (op) {
        case Op::Add: return "krtPlus";
        case Op::Sub: return "krtMinus";
        case Op::EMul: return "krtTimes";
        case Op::EDiv: return "krtRDivide";
        case Op::ELDiv: return "krtLDivide";
        case Op::Mul: return "krtMultiply";
        case Op::Div: return "krtMatrixRightDivide";
        case Op::LDiv: return "krtMatrixLeftDivide";
        case Op::Pow: return "krtMatrixPower";
        case Op::Eq: return "krtEq";
        case Op::Ne: return "krtNe";
        case Op::Lt: return "krtLt";
        case Op::Le: return "krtLe";
        case Op::Gt: return "krtGt";
        case Op::Ge: return "krtGe";
        case Op::And: return "krtAnd";
        case Op::Or: return "krtOr";
        default: return "krtPlus";
        }
    }

    Value binary(const Expr &e) {
        // These two must be handled before the operands are evaluated, as the right one may have
        // to be skipped altogether.
        if (e.op == Op::AndAnd || e.op == Op::OrOr) return boolean(short_circuit(e));
        const Value a = expr(*e.args[0]);
        const Value b = expr(*e.args[1]);
        // Two scalars stay C text and use no record, so a longer formula nests into one C
        // expression, as in ((a + b) * c). The names x and y are used in that case alone.
        const bool scalars = a.scalar() && b.scalar();
        const std::string x = as_num(a), y = as_num(b);
        switch (e.op) {
        case Op::Add: if (scalars) return num("(" + x + " + " + y + ")"); break;
        case Op::Sub: if (scalars) return num("(" + x + " - " + y + ")"); break;
        case Op::Mul: case Op::EMul: if (scalars) return num("(" + x + " * " + y + ")"); break;
        case Op::Div: case Op::EDiv: if (scalars) return num("(" + x + " / " + y + ")"); break;
        case Op::LDiv: case Op::ELDiv: if (scalars) return num("(" + y + " / " + x + ")"); break;
        case Op::Pow: case Op::EPow: if (scalars) return num("pow(" + x + ", " + y + ")"); break;
        case Op::Eq: if (scalars) return boolean("(" + x + " == " + y + ")"); break;
        case Op::Ne: if (scalars) return boolean("(" + x + " != " + y + ")"); break;
        case Op::Lt: if (scalars) return boolean("(" + x + " < " + y + ")"); break;
        case Op::Le: if (scalars) return boolean("(" + x + " <= " + y + ")"); break;
        case Op::Gt: if (scalars) return boolean("(" + x + " > " + y + ")"); break;
        case Op::Ge: if (scalars) return boolean("(" + x + " >= " + y + ")"); break;
        case Op::And: if (scalars) return boolean("(" + x + " != 0.0 && " + y + " != 0.0)"); break;
        case Op::Or: if (scalars) return boolean("(" + x + " != 0.0 || " + y + " != 0.0)"); break;
        default: break;
        }
        const Type t = type_of(e);
        std::string entry = elementwise_entry(e.op);
        if (e.op == Op::EPow) entry = t == Type::Complex ? "krtComplexPower" : "krtRealPower";
        // krtRealPower writes in place only into an operand of the result's
        // shape: its destination is a record of its own.
        const bool own_dest = e.op == Op::EPow && t != Type::Complex;
        // If an operand is a temporary of the result's type, it is overwritten with the result and
        // its old value is gone, which is fine because nothing else refers to it.
        const std::string d = own_dest ? "&" + temp(t) : dest_for(t, &a, &b);
        line(entry + "(" + d + ", " + as_rec(a) + ", " + as_rec(b) + ");");
        return rec(d, t, true);
    }

    // && and ||: each operand a condition; the right one only when needed.
    std::string short_circuit(const Expr &e) {
        // The int holds the left truth value and is overwritten by the right one if that is
        // needed. For && the block opens with if (i0), for || with if (!i0). Temporaries taken by
        // the right operand are released inside the block, while the int outlives it.
        const std::string r = int_temp();
        line(r + " = " + condition(*e.args[0]) + ";");
        open(std::string("if (") + (e.op == Op::AndAnd ? "" : "!") + r + ")");
        const Scope s = scope();
        line(r + " = " + condition(*e.args[1]) + ";");
        release(s);
        close();
        return r;
    }

    // The truth of a condition: not empty and every element nonzero.
    std::string condition(const Expr &e) {
        // Gives text that fits into a C condition. A single number is tested against 0.0, so NaN
        // counts as true, and a record is left to krtIfCondition.
        const Value v = expr(e);
        switch (v.form) {
        case Value::Bool: return v.c;
        case Value::Num: return "(" + v.c + " != 0.0)";
        default: return "krtIfCondition(" + v.c + ")";
        }
    }

    Value range(const Expr &e) {
        // All bounds are evaluated before the entry point is chosen. One record among them is
        // enough for the version that takes records. The result is a REAL row in a temporary.
        std::vector<Value> parts;
        bool scalars = true;
        for (const auto &x : e.args) {
            parts.push_back(expr(*x));
            scalars = scalars && parts.back().scalar();
        }
        const std::string t = temp(Type::Real);
        if (scalars) {
            if (parts.size() == 2)
                line("krtColon2(&" + t + ", " + as_num(parts[0]) + ", " + as_num(parts[1]) + ");");
            else
                line("krtColon(&" + t + ", " + as_num(parts[0]) + ", " + as_num(parts[1]) + ", " + as_num(parts[2]) + ");");
        } else if (parts.size() == 2) {
            line("krtMatrixColon2(&" + t + ", " + as_rec(parts[0]) + ", " + as_rec(parts[1]) + ");");
        } else {
            line("krtMatrixColon(&" + t + ", " + as_rec(parts[0]) + ", " + as_rec(parts[1]) + ", " + as_rec(parts[2]) + ");");
        }
        return rec("&" + t, Type::Real, true);
    }

    Value matrix(const Expr &e) {
        if (e.rows.empty()) {
            const std::string t = temp(Type::Real);
            line("krtCreateEmpty(&" + t + ");");
            return rec("&" + t, Type::Real, true);
        }
        const Type t = type_of(e);
        // Brackets around one value change nothing, so [x] is x itself, without a copy. A copy is
        // made when the matrix has to be of another type than its element.
        if (e.rows.size() == 1 && e.rows[0].size() == 1) {
            Value v = expr(*e.rows[0][0]);
            if (v.form == Value::Rec && v.type != t) return own(v, t);
            return v;
        }
        // All elements are evaluated first, row by row, and joined afterwards. Errors in the
        // elements therefore come before errors of shape.
        std::vector<std::vector<Value>> vals;
        bool all_num = t == Type::Real;
        std::size_t width = e.rows[0].size();
        for (const auto &row : e.rows) {
            vals.emplace_back();
            if (row.size() != width) all_num = false;
            for (const auto &x : row) {
                vals.back().push_back(expr(*x));
                if (vals.back().back().form != Value::Num) all_num = false;
            }
        }
        if (all_num) {
            // Numbers only: the matrix is filled in place, by columns.
            const std::string n = temp(Type::Real);
            line("krtAllocateMatrix(&" + n + ", " + std::to_string(vals.size()) + ", " + std::to_string(width) + ");");
            open("");
            line("double *kr_p = (double *)kaGetPr(&" + n + ");");
            // Storage runs down the columns: [1 2; 3 4] writes 1, 3, 2, 4. Rows of unequal length
            // do not get here, as they clear all_num.
            std::size_t k = 0;
            for (std::size_t c = 0; c < width; ++c)
                for (std::size_t r = 0; r < vals.size(); ++r) line("kr_p[" + std::to_string(k++) + "] = " + vals[r][c].c + ";");
            close();
            return rec("&" + n, Type::Real, true);
        }
        std::vector<Value> rows;
        for (auto &row : vals) {
            // own gives each row a temporary that may grow. The remaining elements are appended to
            // it on the right, then the finished rows are appended below the first one. Taking a
            // variable's record here instead would change the variable.
            Value acc = own(row[0], t);
            for (std::size_t i = 1; i < row.size(); ++i)
                line("krtCatenateColumns(" + acc.c + ", " + acc.c + ", " + as_rec(row[i]) + ");");
            rows.push_back(acc);
        }
        for (std::size_t i = 1; i < rows.size(); ++i) line("krtCatenateRows(" + rows[0].c + ", " + rows[0].c + ", " + rows[i].c + ");");
        return rows[0];
    }

    // ---- Calls ---------------------------------------------------------------

    // Arguments of a library or host call: pool temporaries are made as the
    // call's arguments are evaluated, so no more than a few per call.
    std::vector<std::string> call_args(std::vector<Value> vals) {
        int pool = 0;
        // Counts what would be made by the pool. With 12 scalars each is made inside the call.
        // With 13, all go into statement temporaries first, whose lines are emitted ahead of the
        // call.
        for (const Value &v : vals) pool += v.scalar() || v.pool;
        std::vector<std::string> out;
        for (Value &v : vals) out.push_back(pool > kMaxPoolArgs ? stable(v).c : as_rec(v));
        return out;
    }

    std::vector<Value> arguments(const Expr &e, std::size_t from = 0) {
        std::vector<Value> vals;
        // Evaluates the arguments from the given index on, in order, and emits their code before
        // the caller writes its own line.
        for (std::size_t i = from; i < e.args.size(); ++i) vals.push_back(expr(*e.args[i]));
        return vals;
    }

    Value call_local(const Expr &e, int nout, std::vector<Value> *more) {
        // The arrays of pointers are filled only after all arguments have been evaluated. A nested
        // call among the arguments is thus complete, with its own block closed, before this one
        // opens.
        const FunctionInfo &callee = a_.functions[static_cast<std::size_t>(e.ref.index)];
        std::vector<std::string> args;
        for (const auto &x : e.args) {
            Value v = expr(*x);
            // The callee may view its arguments for the whole call: records
            // of the caller's own, never pool temporaries or persistent
            // records (which a recursive call could change).
            const bool persistent = v.form == Value::Rec && !v.temp && !v.pool && x->k == EK::Name &&
                                    x->ref.kind == RefKind::Variable && var(x->ref.index).persistent;
            if (v.form != Value::Rec || v.pool || persistent)
                v = own(v, v.form == Value::Bool ? Type::Logical : v.form == Value::Num ? Type::Real : v.type);
            args.push_back(v.c);
        }
        // A call made as a statement has nout 0 but still offers one slot, so that a value given
        // anyway can become ans. No slot is made beyond the results the callee declares.
        const int nres = std::max(nout, 1);
        std::vector<std::string> outs;
        for (int i = 0; i < nres && i < static_cast<int>(callee.result_vars.size()); ++i) {
            const Type t = callee.vars[static_cast<std::size_t>(callee.result_vars[static_cast<std::size_t>(i)])].type;
            // Asked for no result, the callee gives one only when it has it.
            outs.push_back(nout == 0 ? fresh_temp(t) : "&" + temp(t));
        }
        open("");
        line("kaArray *kr_a[" + std::to_string(std::max<std::size_t>(args.size(), 1)) + "], *kr_r[" +
             std::to_string(std::max<std::size_t>(outs.size(), 1)) + "];");
        for (std::size_t i = 0; i < args.size(); ++i) line("kr_a[" + std::to_string(i) + "] = " + args[i] + ";");
        for (std::size_t i = 0; i < outs.size(); ++i) line("kr_r[" + std::to_string(i) + "] = " + outs[i] + ";");
        if (outs.empty()) line("kr_r[0] = 0;");
        // The general version is called even when the arguments are scalars. It passes the call on
        // to the variant itself, so callers need not know whether there is one.
        line(function_cname(a_, callee.index) + "(" + std::to_string(nout) + ", " + std::to_string(args.size()) + ", kr_r, kr_a);");
        close();
        after_call();
        std::vector<Value> results;
        for (std::size_t i = 0; i < outs.size(); ++i) {
            const Var &rv = callee.vars[static_cast<std::size_t>(callee.result_vars[i])];
            // A result the callee keeps as a double is unpacked into a C variable at once and
            // takes part in scalar arithmetic. With nout 0 it stays a record, since the statement
            // still has to test it for a value.
            if (rv.cdouble && nout > 0) results.push_back(fixed_num("krtGetRealVectorElement(" + outs[i] + ", 1)"));
            else results.push_back(rec(outs[i], rv.type, true));
        }
        if (more)
            for (std::size_t i = 1; i < results.size(); ++i) more->push_back(results[i]);
        // A placeholder for a function without results. A statement ignores it.
        if (results.empty()) return num("0.0");
        return results[0];
    }

    // A record that holds no value: a statement temporary reset, for a
    // result whose presence the code tests afterwards.
    std::string fresh_temp(Type t) {
        // The same temporary may have been used by an earlier statement or an earlier pass of a
        // loop. Its old value is dropped, or the KRT_HAS_VALUE test after the call would take it
        // for a result.
        const std::string n = temp(t);
        line("krtFreeMatrix(&" + n + ");");
        line(n + " = (kaArray)KRT_NEVER_SET(" + std::string(type_code(t)) + ", TEMP);");
        return "&" + n;
    }

    // The call of the host with records already evaluated; the results (or,
    // asked for none, the value the host gave anyway) in REAL temporaries.
    std::vector<Value> host_call(const std::string &name_c, const std::vector<std::string> &args, int nout, Pos pos) {
        // The limits are those of the table krtCallKORVAN works with. They are checked at compile
        // time, so a call with 65 arguments is refused with its position in the source.
        if (static_cast<int>(args.size()) > kMaxCallArgs)
            throw CompileError(pos, "a call of the host passes at most 64 arguments");
        if (nout > kMaxCallResults) throw CompileError(pos, "a call of the host gives at most 32 results");
        std::vector<std::string> outs;
        for (int i = 0; i < nout; ++i) outs.push_back("&" + temp(Type::Real));
        // Used only with nout 0, when the host owns what it returns and the value has to be
        // imported into a record of this function.
        const std::string slot = nout == 0 ? fresh_temp(Type::Real) : "";
        open("");
        line("kaArray *kr_a[" + std::to_string(std::max<std::size_t>(args.size(), 1)) + "], *kr_r[" +
             std::to_string(std::max(nout, 1)) + "];");
        for (std::size_t i = 0; i < args.size(); ++i) line("kr_a[" + std::to_string(i) + "] = " + args[i] + ";");
        for (int i = 0; i < nout; ++i) line("kr_r[" + std::to_string(i) + "] = " + outs[static_cast<std::size_t>(i)] + ";");
        // The slot is cleared before the call, because the test after it must see a null pointer
        // when the host gave nothing.
        if (nout == 0) line("kr_r[0] = 0;");
        line("krtCallKORVAN(" + std::to_string(nout) + ", kr_r, " + std::to_string(args.size()) + ", kr_a, " + name_c +
             ", " + std::to_string(line_) + ");");
        // A result given to a call that asked for none (a statement) comes
        // back as a host array: it becomes the value of the call.
        if (nout == 0) line("if (kr_r[0] != 0) krtImport(" + slot + ", kr_r[0], 1, " + std::to_string(line_) + ");");
        close();
        after_call();
        std::vector<Value> results;
        // Callers rely on getting at least one entry back: call_host returns element 0 without a
        // test.
        if (nout == 0) results.push_back(rec(slot, Type::Real, true));
        for (const std::string &o : outs) results.push_back(rec(o, Type::Real, true));
        return results;
    }

    Value call_host(const std::string &name, const Expr &e, std::size_t first_arg, int nout, std::vector<Value> *more) {
        // The name is written as a C literal here. feval passes the name of a char buffer instead,
        // which is why host_call takes the name as C text.
        const std::vector<std::string> args = call_args(arguments(e, first_arg));
        std::vector<Value> results = host_call(c_string(name), args, nout, e.pos);
        if (more)
            for (std::size_t i = 1; i < results.size(); ++i) more->push_back(results[i]);
        return results[0];
    }

    // ---- Built-ins -----------------------------------------------------------

    // A double from a value that should be one number (a record's first element).
    std::string number_of(const Value &v) {
        if (v.scalar()) return as_num(v);
        // The value is fixed, so it may be pasted several times without calling the library again.
        return fixed_num("krtGetRealVectorElement(" + v.c + ", 1)").c;
    }

    // A count argument (of zeros, eye, ...): whole, negative counts 0.
    std::string count_of(const Value &v) {
        // For -2 the int becomes 0, so zeros(-2) is empty. The int is a variable of its own, so
        // the count can be pasted more than once.
        const std::string i = int_temp();
        line(i + " = krmIntOf(" + number_of(v) + ");");
        line("if (" + i + " < 0) " + i + " = 0;");
        return i;
    }

    Value result_rec(const std::string &entry, Type t, const std::vector<Value> &args) {
        // The destination is a new temporary and not an operand, so these entry points need not
        // cope with reading and writing the same record.
        const std::string d = "&" + temp(t);
        std::string call = entry + "(" + d;
        for (const std::string &a : call_args(args)) call += ", " + a;
        line(call + ");");
        return rec(d, t, true);
    }

    // An elementwise function of one argument: a C expression for a real
    // scalar (the same function the library applies to each element), the
    // library's entry point otherwise.
    Value elementwise(const Expr &e, const Value &a, const std::string &scalar_c, const std::string &entry,
                      const std::string &complex_entry = "") {
        // The C form is used when the caller supplies one. The complex entry is chosen from the
        // type known at compile time, so a REAL record goes to the plain one.
        if (a.scalar() && !scalar_c.empty()) return num(scalar_c);
        const bool complex = a.form == Value::Rec && a.type == Type::Complex && !complex_entry.empty();
        const Type t = type_of(e);
        const std::string d = dest_for(t, &a);
        line((complex ? complex_entry : entry) + "(" + d + ", " + as_rec(a) + ");");
        return rec(d, t, true);
    }

    // One case per built-in. The results needed beyond the first go to more. Procedures such as
    // disp return the number 0.0 as a placeholder, which the statement does not use.
    Value builtin_call(const Expr &e, int nout, std::vector<Value> *more) {
        const BI id = static_cast<BI>(e.ref.index);
        const std::size_t n = e.args.size();
        auto arg = [&](std::size_t i) { return expr(*e.args[i]); };
        switch (id) {
        // ---- constants and counts
        case BI::Pi: return num("krmPi()");
        case BI::Eps: return num("kaGetEps()");
        case BI::Inf: return num("kaGetInf()");
        case BI::NaN: return num("kaGetNaN()");
        case BI::Realmax: return fixed_num("krtRealmax()");
        case BI::Realmin: return fixed_num("krtRealmin()");
        case BI::True: return boolean("1");
        case BI::False: return boolean("0");
        // i and j need a COMPLEX record, as a C double has no imaginary part.
        case BI::ImagUnit: return complex_constant("1.0");
        case BI::Nargin: return num("(double)nargin");
        case BI::Nargout: return num("(double)nargout");
        // ---- sizes
        case BI::Size: {
            const Value x = arg(0);
            // Three forms: size(x, d) gives one number, [m, n] = size(x) gives two, and any other
            // use gives a row with both counts.
            if (n == 2) {
                const Value d = arg(1);
                return fixed_num("(double)krtGetDimensionSize(" + as_rec(x) + ", krmIntOf(" + number_of(d) + "))");
            }
            if (nout >= 2) {
                const std::string m = int_temp(), c = int_temp();
                line("krtGetMatrixSize(&" + m + ", &" + c + ", " + as_rec(x) + ");");
                if (more) more->push_back(fixed_num("(double)" + c));
                return fixed_num("(double)" + m);
            }
            return result_rec("krtSize", Type::Real, {x});
        }
        case BI::Length: return fixed_num("(double)krtGetLength(" + as_rec(arg(0)) + ")");
        case BI::Numel: {
            const Value x = arg(0);
            // A scalar has one element, whatever its value, so the answer needs no code. For an
            // array the product is formed in double to stay clear of int overflow.
            if (x.scalar()) return num("1.0");
            const std::string m = int_temp(), c = int_temp();
            line("krtGetMatrixSize(&" + m + ", &" + c + ", " + x.c + ");");
            return fixed_num("(double)" + m + " * (double)" + c);
        }
        case BI::Isempty: {
            const Value x = arg(0);
            if (x.scalar()) return boolean("0");
            const std::string i = int_temp();
            line(i + " = krtIsEmpty(" + x.c + ");");
            return boolean(i);
        }
        // ---- construction
        case BI::Zeros:
        case BI::Ones: {
            const bool zeros = id == BI::Zeros;
            if (n == 0) return num(zeros ? "0.0" : "1.0");
            const std::string d = "&" + temp(Type::Real);
            if (n == 1) {
                const Value x = arg(0);
                if (x.scalar()) {
                    // The count is computed once and used for rows and columns, so ones(3) is 3 x
                    // 3. A record argument is a size vector, which the library takes apart.
                    const std::string c = count_of(x);
                    line(std::string(zeros ? "krtZerosMN(" : "krtOnesMN(") + d + ", " + c + ", " + c + ");");
                } else {
                    line(std::string(zeros ? "krtZeros(" : "krtOnes(") + d + ", " + x.c + ");");
                }
            } else {
                const Value r = arg(0), c = arg(1);
                const std::string rn = count_of(r), cn = count_of(c);
                line(std::string(zeros ? "krtZerosMN(" : "krtOnesMN(") + d + ", " + rn + ", " + cn + ");");
            }
            return rec(d, Type::Real, true);
        }
        case BI::Eye: {
            const std::string d = "&" + temp(Type::Real);
            // Without arguments the result is 1 x 1. A record as the only argument is read as a
            // size vector, element 1 for the rows and element 2 for the columns.
            std::string m = "1", c = "1";
            if (n == 1) {
                const Value x = arg(0);
                if (x.scalar()) {
                    m = c = count_of(x);
                } else {
                    m = count_of(num(fixed_num("krtGetRealVectorElement(" + x.c + ", 1)").c));
                    c = count_of(num(fixed_num("krtGetRealVectorElement(" + x.c + ", 2)").c));
                }
            } else if (n == 2) {
                m = count_of(arg(0));
                c = count_of(arg(1));
            }
            line("krtEye(" + d + ", " + m + ", " + c + ");");
            return rec(d, Type::Real, true);
        }
        case BI::Linspace: {
            const std::string a = number_of(arg(0)), b = number_of(arg(1));
            // Two arguments mean 100 points. The end points are read as single numbers, and the
            // first element counts if a record is given.
            const std::string c = n == 3 ? "krmIntOf(" + number_of(arg(2)) + ")" : "100";
            const std::string d = "&" + temp(Type::Real);
            line("krtLinspace(" + d + ", " + a + ", " + b + ", " + c + ");");
            return rec(d, Type::Real, true);
        }
        case BI::Repmat: {
            // The counts below emit lines of their own, so x must not be left as a pool temporary
            // or a bare expression.
            const Value x = stable(arg(0));
            const Type t = type_of(e);
            std::string m, c;
            if (n == 3) {
                m = count_of(arg(1));
                c = count_of(arg(2));
            } else {
                const Value s = arg(1);
                if (s.scalar()) {
                    m = c = count_of(s);
                } else {
                    m = count_of(num(fixed_num("krtGetRealVectorElement(" + s.c + ", 1)").c));
                    c = count_of(num(fixed_num("krtGetRealVectorElement(" + s.c + ", 2)").c));
                }
            }
            const std::string d = "&" + temp(t);
            line("krtRepmat(" + d + ", " + as_rec(x) + ", " + m + ", " + c + ");");
            return rec(d, t, true);
        }
        case BI::Reshape: {
            const Value x = arg(0);
            const Type t = type_of(e);
            const std::string d = "&" + temp(t);
            // With two separate counts they are made whole here. A size vector is passed on as it
            // is.
            if (n == 3) {
                const std::string m = count_of(arg(1)), c = count_of(arg(2));
                line("krtReshape(" + d + ", " + as_rec(x) + ", " + m + ", " + c + ");");
            } else {
                const Value s = arg(1);
                line("krtReshape2(" + d + ", " + as_rec(x) + ", " + as_rec(s) + ");");
            }
            return rec(d, t, true);
        }
        // ---- elementwise
        case BI::Abs: {
            const Value a = arg(0);
            if (a.scalar()) {
                const std::string x = as_num(a);
                // The test is false for NaN, so NaN passes through unchanged, and -3 gives 3. The
                // inline helper kr_abs of fused loops uses the same comparison.
                return num("(" + x + " < 0.0 ? -" + x + " : " + x + ")");
            }
            return elementwise(e, a, "", "krtAbs");
        }
        case BI::Sqrt: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "sqrt(" + as_num(a) + ")" : "", "krtSqrt", "krtComplexSqrt"); }
        case BI::Exp: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "exp(" + as_num(a) + ")" : "", "krtExp", "krtComplexExp"); }
        case BI::Log: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "log(" + as_num(a) + ")" : "", "krtLog", "krtComplexLog"); }
        case BI::Log10: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "krmLog10(" + as_num(a) + ")" : "", "krtLog10"); }
        case BI::Sin: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "sin(" + as_num(a) + ")" : "", "krtSin"); }
        case BI::Cos: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "cos(" + as_num(a) + ")" : "", "krtCos"); }
        case BI::Tan: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "tan(" + as_num(a) + ")" : "", "krtTan"); }
        case BI::Asin: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "asin(" + as_num(a) + ")" : "", "krtAsin"); }
        case BI::Acos: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "acos(" + as_num(a) + ")" : "", "krtAcos"); }
        case BI::Atan: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "atan(" + as_num(a) + ")" : "", "krtAtan"); }
        case BI::Floor: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "floor(" + as_num(a) + ")" : "", "krtFloor"); }
        case BI::Ceil: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "ceil(" + as_num(a) + ")" : "", "krtCeil"); }
        case BI::Round: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "krmRound(" + as_num(a) + ")" : "", "krtRound"); }
        case BI::Fix: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? "krmFix(" + as_num(a) + ")" : "", "krtFix"); }
        case BI::Sign: {
            const Value a = arg(0);
            if (a.scalar()) {
                // The argument occurs several times in the result, so it is evaluated once
                // beforehand. NaN differs from itself and is caught first, then 4 gives 1, 0 gives
                // 0 and -2.5 gives -1.
                const Value x = fixed_num(as_num(a));
                return num("(" + x.c + " != " + x.c + " ? kaGetNaN() : " + x.c + " > 0.0 ? 1.0 : " + x.c +
                           " == 0.0 ? 0.0 : -1.0)");
            }
            return elementwise(e, a, "", "krtSign");
        }
        case BI::Real: { const Value a = arg(0); return elementwise(e, a, a.scalar() ? as_num(a) : "", "krtReal"); }
        case BI::Imag: {
            const Value a = arg(0);
            if (a.scalar()) return num("0.0");
            return elementwise(e, a, "", "krtImag");
        }
        case BI::Conj: {
            const Value a = arg(0);
            // A real value is its own conjugate. A logical one turns into a number, as the caller
            // expects arithmetic.
            if (a.scalar()) return num(as_num(a));
            if (a.type == Type::Complex) return elementwise(e, a, "", "krtConj");
            return own(a, type_of(e));
        }
        case BI::Double: {
            const Value a = arg(0);
            if (a.scalar()) return num(as_num(a));
            return elementwise(e, a, "", "krtDouble");
        }
        case BI::Logical: {
            const Value a = arg(0);
            if (a.scalar()) return boolean("(" + as_num(a) + " != 0.0)");
            return elementwise(e, a, "", "krtLogical");
        }
        case BI::Char: return result_rec("krtChar", Type::Char, {arg(0)});
        case BI::Atan2: {
            const Value y = arg(0), x = arg(1);
            if (y.scalar() && x.scalar()) {
                const std::string a = as_num(y), b = as_num(x);
                // Both arguments zero gives 0. The test is needed because the C function looks at
                // the sign of zero: atan2(0.0, -0.0) is pi there.
                return num("((" + a + ") == 0.0 && (" + b + ") == 0.0 ? 0.0 : atan2(" + a + ", " + b + "))");
            }
            return result_rec("krtAtan2", Type::Real, {y, x});
        }
        case BI::Mod:
        case BI::Rem: {
            const Value x = arg(0), y = arg(1);
            if (x.scalar() && y.scalar()) {
                const std::string a = as_num(x), b = as_num(y);
                // mod(-7, 3) is -7 - floor(-7 / 3) * 3 = -7 + 9 = 2, and mod(5, 0) gives back 5.
                // Each operand is pasted several times, and text containing a call of user code
                // cannot occur here, because call results are already in variables or records.
                if (id == BI::Mod) return num("(" + b + " == 0.0 ? " + a + " : " + a + " - floor(" + a + " / " + b + ") * " + b + ")");
                return num("(" + a + " - krmFix(" + a + " / " + b + ") * " + b + ")");
            }
            return result_rec(id == BI::Mod ? "krtMod" : "krtRem", Type::Real, {x, y});
        }
        // ---- reductions
        case BI::Sum:
        case BI::Prod:
        case BI::Cumsum: {
            // Decided before the argument is evaluated, because fused_sum emits the operands
            // itself. Evaluating it first would compute the array twice.
            if (id == BI::Sum && opt_.optimize && fusion_root(*e.args[0])) return fused_sum(*e.args[0]);
            const Value a = arg(0);
            if (a.scalar()) return num(as_num(a));
            const char *entry = id == BI::Sum ? "krtSum" : id == BI::Prod ? "krtProd" : "krtCumsum";
            return result_rec(entry, type_of(e), {a});
        }
        case BI::Max:
        case BI::Min: {
            const bool max = id == BI::Max;
            if (n == 2) {
                // The index of the larger element has a meaning for one argument only, so [m, k] =
                // max(a, b) is refused at compile time.
                if (nout > 1) throw CompileError(e.pos, std::string("'") + e.name + "' of two arguments gives one result");
                const Value a = arg(0), b = arg(1);
                if (a.scalar() && b.scalar()) return num(std::string(max ? "krmMax(" : "krmMin(") + as_num(a) + ", " + as_num(b) + ")");
                return result_rec(max ? "krtMaxOf" : "krtMinOf", Type::Real, {a, b});
            }
            const Value a = arg(0);
            if (nout >= 2) {
                const Type t = type_of(e);
                const std::string d = "&" + temp(t), k = "&" + temp(Type::Real);
                // The index record is taken together with the value and handed over through more.
                // A scalar argument goes this way too, as a 1 x 1 record.
                line(std::string(max ? "krtMaxWithIndex(" : "krtMinWithIndex(") + d + ", " + k + ", " + as_rec(a) + ");");
                if (more) more->push_back(rec(k, Type::Real, true));
                return rec(d, t, true);
            }
            if (a.scalar()) return num(as_num(a));
            return result_rec(max ? "krtMax" : "krtMin", type_of(e), {a});
        }
        case BI::Any:
        case BI::All: {
            const Value a = arg(0);
            if (a.scalar()) return boolean("(" + as_num(a) + " != 0.0)");
            return result_rec(id == BI::Any ? "krtAny" : "krtAll", Type::Logical, {a});
        }
        case BI::Find: {
            const Value a = arg(0);
            if (nout >= 2) {
                const std::string r = "&" + temp(Type::Real), c = "&" + temp(Type::Real);
                // Rows and columns come back as two separate records. With one result the
                // positions are counted through the whole array instead.
                line("krtFindRowsCols(" + r + ", " + c + ", " + as_rec(a) + ");");
                if (more) more->push_back(rec(c, Type::Real, true));
                return rec(r, Type::Real, true);
            }
            return result_rec("krtFind", Type::Real, {a});
        }
        // ---- strings
        case BI::Strcmp: {
            const std::vector<std::string> args = call_args({arg(0), arg(1)});
            const std::string i = int_temp();
            // The result goes into an int variable, so the comparison is made at this point and
            // once, even if the value is used in a longer condition.
            line(i + " = krtStrcmp(" + args[0] + ", " + args[1] + ");");
            return boolean(i);
        }
        case BI::Findstr: return result_rec("krtFindstr", Type::Real, {arg(0), arg(1)});
        case BI::Isletter: return result_rec("krtIsLetter", Type::Logical, {arg(0)});
        case BI::Lower:
        case BI::Upper: {
            const Value a = arg(0);
            // A single number has no letters, so its result is typed as a number and not as a
            // string.
            const Type t = a.scalar() ? Type::Real : a.type;
            return result_rec(id == BI::Lower ? "krtLower" : "krtUpper", t, {a});
        }
        case BI::Num2str: return result_rec("krtNum2str", Type::Char, {arg(0)});
        case BI::Sprintf: {
            // The destination is taken before the arguments are evaluated. It stays reserved, so
            // no argument can be placed in it.
            const std::string d = "&" + temp(Type::Char);
            line("krtSprintf(" + d + ", " + pack(arguments(e)) + ");");
            return rec(d, Type::Char, true);
        }
        // ---- types
        case BI::Isreal: return boolean((kinds(*e.args[0]) & KComplex) ? "0" : "1");
        case BI::Ischar:
        case BI::Islogical: {
            const Value a = arg(0);
            // For scalars the answer follows from the form and costs nothing at run time. For a
            // record its class is asked when the program runs.
            if (a.form == Value::Num) return boolean("0");
            if (a.form == Value::Bool) return boolean(id == BI::Islogical ? "1" : "0");
            const std::string i = int_temp();
            line(i + std::string(id == BI::Ischar ? " = krtIsString(" : " = krtIsLogicalValue(") + a.c + ");");
            return boolean(i);
        }
        // ---- output, files, the host
        case BI::Disp: {
            const Value a = arg(0);
            line("krtPrint(" + as_rec(a) + ", 0);");
            return num("0.0");
        }
        case BI::Fprintf:
            line("krtFprintf(" + pack(arguments(e)) + ");");
            return num("0.0");
        case BI::Error: {
            // A single argument is passed on as it is, so percent signs in it are not read as a
            // format. With more arguments the text is formatted into a record first.
            if (n == 1) {
                line("krtError(" + as_rec(arg(0)) + ");");
            } else {
                const std::string d = "&" + temp(Type::Char);
                line("krtSprintf(" + d + ", " + pack(arguments(e)) + ");");
                line("krtError(" + d + ");");
            }
            return num("0.0");
        }
        case BI::Save: return save(e);
        case BI::Load: return load(e, nout);
        case BI::Feval: {
            const Value name = stable(arg(0));
            const std::string buf = "kr_name" + std::to_string(nlabels_++);
            open("");
            line("char " + buf + "[256];");
            // The name is cut to 255 characters. strncpy writes no terminator when it fills the
            // space, so the last byte is set by the next line.
            line("strncpy(" + buf + ", krtGetString(" + name.c + "), sizeof " + buf + " - 1);");
            line(buf + "[sizeof " + buf + " - 1] = 0;");
            Value r = feval(e, nout, more, buf);
            close();
            return r;
        }
        case BI::Clear: {
            // The word is compared while compiling, so it has to be a literal: a variable holding
            // the same text is refused.
            const Expr &x = *e.args[0];
            if (x.k != EK::String || std::string(x.str.begin(), x.str.end()) != "global")
                throw CompileError(x.pos, "the subset clears only the globals: clear('global')");
            line("krtAllGlobalClear();");
            for (std::size_t v = 0; v < f_.vars.size(); ++v) {
                const Var &g = f_.vars[v];
                if (!g.global) continue;
                // Only variables that a global statement has reached are reset. Clearing the flag
                // afterwards stops later stores from creating the global again in the host.
                open("if (kg_" + g.name + ")");
                line("krtFreeMatrix(&" + vname(static_cast<int>(v)) + ");");
                line("v_" + g.name + " = (kaArray)KRT_NEVER_SET(" + std::string(type_code(g.type)) + ", UNSET);");
                line("kg_" + g.name + " = 0;");
                close();
            }
            return num("0.0");
        }
        }
        return num("0.0");
    }

    // nargs, then an array of the arguments' records, for the formatting
    // entry points.
    std::string pack(const std::vector<Value> &vals) {
        // The array must be named in the same block as the call, and the number in its name keeps
        // two such arrays in one block apart. The returned text stands for two arguments, as in 3,
        // kr_f7.
        const std::vector<std::string> args = call_args(vals);
        const std::string arr = "kr_f" + std::to_string(nlabels_++);
        line("kaArray *" + arr + "[" + std::to_string(std::max<std::size_t>(args.size(), 1)) + "];");
        for (std::size_t i = 0; i < args.size(); ++i) line(arr + "[" + std::to_string(i) + "] = " + args[i] + ";");
        return std::to_string(args.size()) + ", " + arr;
    }

    Value feval(const Expr &e, int nout, std::vector<Value> *more, const std::string &buf) {
        // The arguments first, in records that stay valid; then a function
        // of the file by that name is called directly, any other name goes
        // to the host.
        std::vector<std::string> args;
        // Evaluated ahead of the comparison of names, so the arguments are computed once,
        // whichever function is chosen.
        for (std::size_t k = 1; k < e.args.size(); ++k) args.push_back(stable(expr(*e.args[k])).c);
        const int nres = std::max(nout, 1);
        std::vector<std::string> results;
        for (int i = 0; i < nres; ++i) results.push_back(nout == 0 ? fresh_temp(Type::Real) : "&" + temp(Type::Real));
        std::string prefix = "if";
        for (std::size_t li = 0; li < a_.functions.size(); ++li) {
            const FunctionInfo &g = a_.functions[li];
            // Functions that cannot take this many arguments or give this many results are left
            // out of the comparison. The same name then goes to the host.
            if (g.fn->script || args.size() > g.fn->params.size()) continue;
            if (nout > static_cast<int>(g.fn->results.size())) continue;
            // Builds one chain of comparisons over the functions of the file. Each further header
            // starts with the brace that ends the branch before, which is why indent_ is lowered
            // by hand below and close is not used.
            open(prefix + " (strcmp(" + buf + ", " + c_string(g.fn->name) + ") == 0)");
            std::vector<std::string> outs;
            for (int k = 0; k < nres && k < static_cast<int>(g.result_vars.size()); ++k) {
                const Type t = g.vars[static_cast<std::size_t>(g.result_vars[static_cast<std::size_t>(k)])].type;
                outs.push_back(nout == 0 ? fresh_temp(t) : "&" + temp(t));
            }
            line("kaArray *kr_a[" + std::to_string(std::max<std::size_t>(args.size(), 1)) + "], *kr_r[" +
                 std::to_string(std::max<std::size_t>(outs.size(), 1)) + "];");
            for (std::size_t k = 0; k < args.size(); ++k) line("kr_a[" + std::to_string(k) + "] = " + args[k] + ";");
            for (std::size_t k = 0; k < outs.size(); ++k) line("kr_r[" + std::to_string(k) + "] = " + outs[k] + ";");
            if (outs.empty()) line("kr_r[0] = 0;");
            line(function_cname(a_, static_cast<int>(li)) + "(" + std::to_string(nout) + ", " + std::to_string(args.size()) +
                 ", kr_r, kr_a);");
            // Which function runs is not known while compiling, so results of any type are
            // collected in the same REAL temporaries. A result without a value is skipped, since
            // there is nothing to move.
            for (std::size_t k = 0; k < outs.size(); ++k)
                line("if (KRT_HAS_VALUE(" + outs[k] + ")) krtMove(" + results[k] + ", " + outs[k] + ");");
            --indent_;
            prefix = "} else if";
        }
        if (prefix != "if") {
            line("} else {");
            ++indent_;
        }
        const std::vector<Value> host = host_call(buf, args, nout, e.pos);
        for (std::size_t k = 0; k < host.size() && k < results.size(); ++k)
            line("if (KRT_HAS_VALUE(" + host[k].c + ")) krtMove(" + results[k] + ", " + host[k].c + ");");
        // Without a candidate in the file no chain was opened, and there is no brace to close.
        if (prefix != "if") close();
        // Needed after the chain as well, because the branches that call a function of the file do
        // not restore the line and the globals themselves.
        after_call();
        if (more)
            for (std::size_t k = 1; k < results.size(); ++k) more->push_back(rec(results[k], Type::Real, true));
        return rec(results[0], Type::Real, true);
    }

    // The names of the variables of save(file, 'a', 'b') and load(file, 'a').
    std::vector<int> named_vars(const Expr &e) {
        // Argument 0 is the file and is skipped. The names are resolved while compiling, so a
        // misspelt one is reported at its place in the source.
        std::vector<int> vars;
        for (std::size_t i = 1; i < e.args.size(); ++i) {
            const Expr &x = *e.args[i];
            if (x.k != EK::String) throw CompileError(x.pos, "the names of the variables must be written as strings");
            const std::string name(x.str.begin(), x.str.end());
            const int v = f_.var(name);
            if (v < 0) throw CompileError(x.pos, "'" + name + "' is not a variable of this function");
            vars.push_back(v);
        }
        return vars;
    }

    std::string file_name(const Expr &e) {
        const Value f = stable(expr(*e.args[0]));
        const std::string buf = "kr_file" + std::to_string(nlabels_++);
        // Declared in the block the caller has opened, and valid until that block ends. The name
        // is cut to 1023 characters, and the last byte is set to 0 as strncpy may leave it out.
        line("char " + buf + "[1024];");
        line("strncpy(" + buf + ", krtGetString(" + f.c + "), sizeof " + buf + " - 1);");
        line(buf + "[sizeof " + buf + " - 1] = 0;");
        return buf;
    }

    Value save(const Expr &e) {
        if (e.args.size() < 2) throw CompileError(e.pos, "save needs the names of the variables to save");
        const std::vector<int> vars = named_vars(e);
        open("");
        const std::string file = file_name(e);
        std::string call = "krtSave(" + file + ", \"w\"";
        for (int v : vars) {
            // A C double has no record to point at, so it is wrapped in a temporary one. Other
            // variables are tested first, as an unset one has nothing to save.
            if (var(v).cdouble) {
                call += ", " + c_string(var(v).name) + ", krtTempMatrix(" + vname(v) + ", 0.0, REAL, 0)";
            } else {
                check_defined(v);
                call += ", " + c_string(var(v).name) + ", &" + vname(v);
            }
        }
        // The list has no count and ends with a null pointer. The cast is needed in a variable
        // argument list, where a bare 0 would be passed as an int.
        line(call + ", (const char *)0);");
        close();
        return num("0.0");
    }

    Value load(const Expr &e, int nout) {
        open("");
        const std::string file = file_name(e);
        if (e.args.size() == 1) {
            if (nout > 0) throw CompileError(e.pos, "load with a result needs the name of the variable: x = load(file, 'x')");
            // Every variable of the function that the file holds.
            std::string call = "krtLoadAvailable(" + file;
            for (std::size_t v = 0; v < f_.vars.size(); ++v) {
                const Var &x = f_.vars[v];
                // A C double has no address the library could fill as a record, so it is not
                // offered.
                if (x.cdouble) continue;
                call += ", " + c_string(x.name) + ", &" + vname(static_cast<int>(v));
            }
            line(call + ", (const char *)0);");
            for (std::size_t v = 0; v < f_.vars.size(); ++v)
                if (!f_.vars[v].cdouble) after_store(static_cast<int>(v));
            close();
            return num("0.0");
        }
        if (nout > 0) {
            if (e.args.size() != 2) throw CompileError(e.pos, "load with a result reads one variable: x = load(file, 'x')");
            const Expr &x = *e.args[1];
            if (x.k != EK::String) throw CompileError(x.pos, "the name of the variable must be written as a string");
            // The temporary belongs to the function and not to the block, so the value can be used
            // after the block is closed.
            const std::string d = "&" + temp(Type::Real);
            line("krtLoad(" + file + ", " + c_string(std::string(x.str.begin(), x.str.end())) + ", " + d + ", (const char *)0);");
            close();
            return rec(d, Type::Real, true);
        }
        const std::vector<int> vars = named_vars(e);
        std::string call = "krtLoad(" + file;
        for (int v : vars) {
            if (var(v).cdouble) throw CompileError(e.pos, "'" + var(v).name + "' cannot be loaded here");
            call += ", " + c_string(var(v).name) + ", &" + vname(v);
        }
        line(call + ", (const char *)0);");
        // The library wrote to the local records, so a global among them has to be passed on to
        // the host.
        for (int v : vars) after_store(v);
        close();
        return num("0.0");
    }

    // ---- Statements -------------------------------------------------------------

    void block(const Block &b) {
        for (std::size_t i = 0; i < b.size();) {
            // Tries at each statement to start a run as long as possible, and continues behind it.
            // Nested blocks come through here again, so bodies of loops and ifs get runs as well.
            const std::size_t n = opt_.optimize ? run_length(b, i) : 0;
            if (n >= 2) {
                run_of_statements(b, i, n);
                i += n;
            } else {
                statement(*b[i++]);
            }
        }
    }

    void statement(const Stmt &s) {
        // Everything the statement takes is released at its end. For a loop or an if the scope
        // spans the whole body, so a range or a built array held by the loop cannot be reused by a
        // statement inside it.
        const Scope sc = scope();
        set_line(s.pos.line);
        switch (s.k) {
        case SK::Expr: expression_statement(s); break;
        case SK::Assign: assignment(s); break;
        case SK::Delete: deletion(s); break;
        case SK::MultiAssign: multi_assignment(s); break;
        case SK::If: if_statement(s); break;
        case SK::For: for_statement(s); break;
        case SK::While: while_statement(s); break;
        case SK::Switch: switch_statement(s); break;
        // The plain C statement leaves the right loop even inside a switch, because a switch is
        // emitted as a chain of ifs.
        case SK::Break: line("break;"); break;
        case SK::Continue: line("continue;"); break;
        // Leaving by a C return would skip handing over the results and freeing the records.
        case SK::Return: line("goto kr_exit;"); break;
        case SK::Global:
            for (std::size_t i = 0; i < s.vars.size(); ++i) {
                const int v = s.vars[i];
                // The local record takes the host's value first, then the flag makes later stores
                // go back to the host.
                line("krtGetGlobal(&" + vname(v) + ", " + c_string(var(v).name) + ");");
                line("kg_" + var(v).name + " = 1;");
            }
            break;
        // Nothing to do here: the record is a file-scope static, and the function has registered
        // it on entry.
        case SK::Persistent: break;
        }
        // The four compound statements are left out because they drop the cached parts themselves,
        // with regard to their branches and passes.
        if (s.k != SK::If && s.k != SK::For && s.k != SK::While && s.k != SK::Switch) {
            std::vector<char> w(f_.vars.size(), 0);
            writes(s, w);
            forget(w);
        }
        resolve_line();
        release(sc);
    }

    void expression_statement(const Stmt &s) {
        const Expr &e = *s.expr;
        if (e.k == EK::Name && e.ref.kind == RefKind::Variable) {
            // A bare variable is shown; ans does not change.
            const Value v = var_value(e.ref.index, e.maybe_unset);
            // Even when the value is not shown, var_value has emitted the test for an unset
            // variable, so the statement x; can still raise an error.
            if (s.show) display(var(e.ref.index).name, v);
            return;
        }
        const int ans = f_.var("ans");
        const bool call = (e.k == EK::Name || e.k == EK::Index) && e.ref.kind != RefKind::Variable;
        // Such built-ins give no value, so ans keeps the one it had.
        if (call && e.ref.kind == RefKind::Builtin && builtin(static_cast<BI>(e.ref.index)).max_results == 0) {
            reference(e, 0, nullptr);
            return;
        }
        // The table allows load a result, for x = load(...). As a statement it has none, and ans
        // must stay as it is.
        if (call && e.ref.kind == RefKind::Builtin && static_cast<BI>(e.ref.index) == BI::Load) {
            reference(e, 0, nullptr);
            return;
        }
        if (call && (e.ref.kind == RefKind::Local || e.ref.kind == RefKind::Host ||
                     (e.ref.kind == RefKind::Builtin && static_cast<BI>(e.ref.index) == BI::Feval))) {
            // A call as a statement asks for no result; one given anyway
            // becomes ans.
            if (e.ref.kind == RefKind::Local && a_.functions[static_cast<std::size_t>(e.ref.index)].result_vars.empty()) {
                reference(e, 0, nullptr);
                return;
            }
            const Value v = reference(e, 0, nullptr);
            // Whether there is a value is known only at run time, so the assignment to ans and its
            // display sit inside the test.
            open("if (KRT_HAS_VALUE(" + v.c + "))");
            assign(ans, v);
            if (s.show) display("ans", var_value(ans, false));
            close();
            return;
        }
        const Value v = expr(e);
        assign(ans, v);
        if (s.show) display("ans", var_value(ans, false));
    }

    bool occurs(const Expr &e, int v) const {
        if ((e.k == EK::Name || e.k == EK::Index) && e.ref.kind == RefKind::Variable && e.ref.index == v) return true;
        // The word end in a subscript reads the size of the variable without naming it, so it
        // counts as an occurrence.
        if (e.k == EK::EndValue && e.end_var == v) return true;
        for (const auto &x : e.args)
            if (occurs(*x, v)) return true;
        for (const auto &row : e.rows)
            for (const auto &x : row)
                if (occurs(*x, v)) return true;
        return false;
    }

    void assignment(const Stmt &s) {
        const LValue &lv = s.lhs[0];
        const Expr &rhs = *s.expr;
        if (!lv.indexed) {
            // An empty matrix is written straight into the variable, without a temporary and a
            // move.
            if (rhs.k == EK::Matrix && rhs.rows.empty() && !var(lv.var).cdouble) {
                line("krtCreateEmpty(&" + vname(lv.var) + ");");
                after_store(lv.var);
            } else {
                assign(lv.var, expr(rhs));
            }
        } else {
            // The right side is evaluated before the subscripts, so its errors come first. A call
            // in it has also finished before the record is looked at.
            const Value v = expr(rhs);
            store(lv, v);
        }
        // Shows the variable and not the right side: after x(2) = 5 the whole of x is printed.
        if (s.show) display(lv.name, var_value(lv.var, false));
    }

    // x(k) = v or x(i, j) = v written into the record directly: inside it
    // (storage of its own), or right after the end of a vector with room;
    // anywhere else through the library (its errors, its growth, with room
    // made first), after which the cached parts are read again.  The code is
    // written out at the store, so that the cached parts stay C variables
    // whose address nothing takes.
    void direct_store(int x, const std::vector<Value> &subs, const Value &v) {
        const Var &xv = var(x);
        const std::string n = xv.name, r = vname(x);
        const bool real = xv.type == Type::Real;
        // The value is pasted in several branches, of which one runs. A LOGICAL record takes an
        // int 0 or 1, converted to the element type.
        const std::string val = real ? as_num(v) : "(unsigned short)(" + v.c + ")";
        const std::string reload = "kc_" + n + " = (" + cache_type(x) + " *)kaGetPr(&" + r + "); km_" + n + " = kaGetM(&" + r +
                                   "); kn_" + n + " = kaGetN(&" + r + ");";
        const std::string ln = std::to_string(line_);
        if (subs.size() == 1 && !subs[0].whole.empty() && in_bounds_.count(x) != 0) {
            // A loop variable whose every value lies inside storage of the
            // record's own.
            line("kc_" + n + "[" + subs[0].whole + " - 1] = " + val + ";");
            return;
        }
        open("");
        if (subs.size() == 1) {
            // Held in a variable because the tests below mention it several times. The int of a
            // whole-number loop replaces it where there is one, but the append test still uses the
            // double.
            line("const double kr_k = " + subs[0].c + ";");
            line("const int kr_t = km_" + n + " * kn_" + n + ";");
            if (!subs[0].whole.empty()) {
                const std::string k = subs[0].whole;
                // Beyond the bounds, alloc must be positive. A record without storage of its own
                // may be showing someone else's elements, and writing there would change them too.
                open("if (" + k + " >= 1 && " + k + " <= kr_t && " + r + ".alloc > 0)");
                line("kc_" + n + "[" + k + " - 1] = " + val + ";");
            } else {
                // The range is tested before the cast, since converting a double too large for an
                // int is undefined in C. The last comparison rejects fractions: 2.5 becomes 2 and
                // differs.
                open("if (kr_k >= 1.0 && kr_k <= (double)kr_t && (double)(int)kr_k == kr_k && " + r + ".alloc > 0)");
                line("kc_" + n + "[(int)kr_k - 1] = " + val + ";");
            }
            // Takes x(k) = v with k one past the end. For a 1 x 3 REAL row with alloc 64 there is
            // room for 64 / 8 = 8 elements, so x(4) is written at index 3 and the columns become
            // 4. The test against 2147483647 keeps kr_t + 1 inside an int.
            close("} else if (kr_k == (double)kr_t + 1.0 && kr_t < 2147483647 && (km_" + n + " <= 1 || kn_" + n + " <= 1) && " + r +
                  ".alloc / " + (real ? "8" : "2") + " > kr_t) {");
            ++indent_;
            // The element right after the end, in the room the vector has.
            line("kc_" + n + "[kr_t] = " + val + ";");
            // A column of more than one row grows downwards. Everything else grows as a row: a 0 x
            // 0 record becomes 1 x 1. The C variables and the record are changed together, so the
            // cached counts stay true.
            line("if (km_" + n + " > 1) { km_" + n + " = kr_t + 1; kaSetM(&" + r + ", km_" + n + "); }");
            line("else { if (km_" + n + " != 1) { km_" + n + " = 1; kaSetM(&" + r + ", 1); } kn_" + n + " = kr_t + 1; kaSetN(&" + r +
                 ", kn_" + n + "); }");
            close("} else {");
            ++indent_;
            line("kr_store1(&" + r + ", kr_k, (double)(" + val + "), " + ln + ");");
            // The library may have moved the elements to larger storage, so address and counts are
            // read again.
            line(reload);
            close();
        } else {
            line("const double kr_i = " + subs[0].c + ", kr_j = " + subs[1].c + ";");
            open("if (kr_i >= 1.0 && kr_i <= (double)km_" + n + " && kr_j >= 1.0 && kr_j <= (double)kn_" + n +
                 " && (double)(int)kr_i == kr_i && (double)(int)kr_j == kr_j && " + r + ".alloc > 0)");
            // Elements are stored by columns: in a record of 4 rows, element (2, 3) is at (3 - 1)
            // * 4 + (2 - 1) = 9. The cast to ptrdiff_t comes before the product, so that it is not
            // formed in int.
            line("kc_" + n + "[(ptrdiff_t)((int)kr_j - 1) * km_" + n + " + ((int)kr_i - 1)] = " + val + ";");
            close("} else {");
            ++indent_;
            line("krmSetLineNumber(" + ln + ");");
            line("krtSetRealMatrixElement(&" + r + ", krmSubscript(kr_i), krmSubscript(kr_j), (double)(" + val + "));");
            line(reload);
            close();
        }
        close();
    }

    // x(subs) = v.
    void store(const LValue &lv, const Value &v) {
        const int x = lv.var;
        // The subscripts are evaluated here, after the value, and then the shortest route open to
        // them is taken: direct, by single elements through the library, or by records.
        std::vector<Value> subs;
        bool all_num = true;
        for (const auto &s : lv.subs) {
            subs.push_back(expr(*s));
            all_num = all_num && subs.back().form == Value::Num;
        }
        const std::string dst = "&" + vname(x);
        if (subs.empty()) {
            assign(x, v);
            return;
        }
        // The value test mirrors cached_store: a number stored into a LOGICAL record does not go
        // the direct way.
        if (all_num && v.scalar() && cacheable(x) && (var(x).type == Type::Real || v.form == Value::Bool)) {
            ensure_cache(x);
            direct_store(x, subs, v);
            after_store(x);
            return;
        }
        // Single positions in a record that is not cached. krmSubscript turns each double into an
        // int position.
        if (all_num && v.scalar()) {
            if (subs.size() == 1)
                line("krtSetRealVectorElement(" + dst + ", krmSubscript(" + subs[0].c + "), " + as_num(v) + ");");
            else
                line("krtSetRealMatrixElement(" + dst + ", krmSubscript(" + subs[0].c + "), krmSubscript(" + subs[1].c +
                     "), " + as_num(v) + ");");
        } else if (subs.size() == 1) {
            // Takes logical masks, lists of positions, colons and array values. The record may
            // change its size or type here, which statement accounts for by dropping the cached
            // parts.
            line("krtAssignIndex(" + dst + ", " + as_rec(subs[0]) + ", " + as_rec(v) + ");");
        } else {
            line("krtAssignIndex2(" + dst + ", " + as_rec(subs[0]) + ", " + as_rec(subs[1]) + ", " + as_rec(v) + ");");
        }
        after_store(x);
    }

    void deletion(const Stmt &s) {
        const LValue &lv = s.lhs[0];
        // Elements can be removed only from a variable that has a value.
        if (lv.maybe_unset) check_defined(lv.var);
        const std::string x = "&" + vname(lv.var);
        if (lv.subs.size() == 1) {
            if (lv.subs[0]->k == EK::Colon) {
                // x(:) = [] leaves 0 x 0.
                line("krtAllocateMatrix(" + x + ", 0, 0);");
            } else {
                const Value k = expr(*lv.subs[0]);
                line("krtZapElements(" + x + ", " + x + ", " + as_rec(k) + ");");
            }
        } else {
            const bool rows_colon = lv.subs[0]->k == EK::Colon, cols_colon = lv.subs[1]->k == EK::Colon;
            if (!rows_colon && !cols_colon)
                throw CompileError(lv.pos, "a deletion of a block needs ':' as one of its two subscripts");
            if (rows_colon && cols_colon) {
                // With both colons the number of columns is kept: a 3 x 4 record becomes 0 x 4. It
                // is read before the record is allocated anew, as the argument is evaluated first.
                line("krtAllocateMatrix(" + x + ", 0, kaGetN(" + x + "));");
            } else if (cols_colon) {
                const Value k = expr(*lv.subs[0]);
                line("krtZapRows(" + x + ", " + x + ", " + as_rec(k) + ");");
            } else {
                const Value k = expr(*lv.subs[1]);
                line("krtZapColumns(" + x + ", " + x + ", " + as_rec(k) + ");");
            }
        }
        after_store(lv.var);
        if (s.show) display(lv.name, var_value(lv.var, false));
    }

    void multi_assignment(const Stmt &s) {
        // All results are collected before the first store, so [a, b] = f(b, a) passes the old
        // values. The stores then run from left to right.
        const Expr &e = *s.expr;
        const int nout = static_cast<int>(s.lhs.size());
        std::vector<Value> values;
        std::vector<Value> more;
        if ((e.k == EK::Name || e.k == EK::Index) && e.ref.kind == RefKind::Variable) {
            values.push_back(expr(e));
        } else {
            values.push_back(reference(e, nout, &more));
            for (Value &m : more) values.push_back(m);
        }
        for (int i = 0; i < nout; ++i) {
            const LValue &lv = s.lhs[static_cast<std::size_t>(i)];
            if (lv.tilde) continue;
            // A call may give fewer values than there are names on the left, and the names left
            // over are not touched.
            if (static_cast<std::size_t>(i) >= values.size()) break;
            if (lv.indexed) store(lv, values[static_cast<std::size_t>(i)]);
            else assign(lv.var, values[static_cast<std::size_t>(i)]);
        }
        if (s.show)
            for (const LValue &lv : s.lhs)
                if (!lv.tilde) display(lv.name, var_value(lv.var, false));
    }

    void if_statement(const Stmt &s) {
        // Each elseif becomes an if inside the else of the one before, so its condition is
        // evaluated only when the earlier ones failed. For if, elseif, else two blocks are left
        // open and are closed at the end.
        int opened = 0;
        std::vector<char> w(f_.vars.size(), 0);
        writes(s, w);
        std::vector<char> entry;
        for (std::size_t i = 0; i < s.clauses.size(); ++i) {
            const Clause &c = s.clauses[i];
            if (!c.cond) {
                block(c.body);
                break;
            }
            // The first condition is on the line statement has already set. Later ones lie inside
            // an else branch and need their own line.
            if (i > 0) set_line(c.pos.line);
            const std::string cond = condition(*c.cond);
            if (i == 0) entry = cached_;  // the first condition runs on every path
            chain_clause(unwrapped(cond), c.body, i + 1 == s.clauses.size(), &opened);
        }
        for (int k = 0; k < opened; ++k) close();
        // Behind the chain only what was valid on every path may be assumed. That is the state
        // after the first condition, less what some branch changes.
        if (!entry.empty()) cached_ = entry;
        forget(w);
    }

    // One clause of an if/elseif or switch chain: `if (cond) { body }`, then
    // `} else {` for the clauses after it (*opened counts those to close);
    // the body starts and ends with the cached parts of before it.
    void chain_clause(const std::string &cond, const Block &body, bool last, int *opened) {
        // The body may load parts that another branch does not, so what it learns is discarded at
        // its end.
        const std::vector<char> here = cached_;
        open("if (" + cond + ")");
        block(body);
        cached_ = here;
        if (last) {
            close();
        } else {
            close("} else {");
            ++indent_;
            ++*opened;
        }
    }

    void while_statement(const Stmt &s) {
        // The parts the condition and the body only read are loaded here, ahead of the loop, and
        // stay valid on every pass.
        enter_loop(s);
        const std::vector<char> head = cached_;
        // The condition may need statements of its own, which a C while header cannot hold. It is
        // therefore tested at the top of an endless loop, and a continue comes back to that test.
        open("for (;;)");
        const Scope sc = scope();
        // Inside the loop, so that the line is set again for each test after the body has moved it
        // on.
        set_line(s.pos.line);
        line("if (!" + condition(*s.expr) + ") break;");
        release(sc);
        block(s.body);
        close();
        cached_ = head;
    }

    void for_statement(const Stmt &s) {
        const int v = s.lhs[0].var;
        const Var &x = var(v);
        const Expr &range = *s.expr;
        // Nested loops need different names for their counters and ranges, and the number provides
        // that.
        const std::string id = std::to_string(nlabels_++);
        open("");
        bool done = false;
        if (range.k == EK::Range) {
            std::vector<Value> parts;
            bool scalars = true;
            for (const auto &p : range.args) {
                parts.push_back(expr(*p));
                scalars = scalars && parts.back().scalar();
            }
            // With scalar bounds no array is built. The number of passes is computed once from the
            // range, so changing a bound inside the body does not change the loop.
            if (scalars) {
                line("krtRange kr_range" + id + ";");
                line("int kr_k" + id + ", kr_n" + id + ";");
                if (parts.size() == 2)
                    line("krtRangeInit2(&kr_range" + id + ", " + as_num(parts[0]) + ", " + as_num(parts[1]) + ");");
                else
                    line("krtRangeInit(&kr_range" + id + ", " + as_num(parts[0]) + ", " + as_num(parts[1]) + ", " +
                         as_num(parts[2]) + ");");
                line("kr_n" + id + " = krtRangeCount(&kr_range" + id + ");");
                // A copy of the range whose address nothing takes, so that the C
                // compiler keeps it in registers through the loop.
                line("const krtRange kr_r" + id + " = kr_range" + id + ";");
                enter_loop(s);
                const std::vector<char> head = cached_;
                // The loop is then written in up to three copies: without checks, with
                // whole-number subscripts, and with general doubles. The range decides at run time
                // which one is used.
                if (x.cdouble && whole_version(s, v)) {
                    // The range of whole numbers that fit an int (the common
                    // case): its elements are first + k step exactly, so the
                    // loop variable is also an int, and a subscript that is
                    // the loop variable needs only the bounds check.
                    const std::string f = "kr_r" + id + ".first", st = "kr_r" + id + ".step";
                    const std::string last = "krtRangeAt(&kr_r" + id + ", kr_n" + id + " - 1)";
                    // For 1:2:9 there are 5 elements, the last is 9 and 9 == 1 + 4 * 2, so the
                    // test holds. 0:0.1:1 fails at the step and takes the general loop. The limit
                    // of 1e9 keeps the sums within an int.
                    line("const int kr_whole" + id + " = kr_n" + id + " > 0 && " + f + " == floor(" + f + ") && " + st +
                         " == floor(" + st + ") && fabs(" + f + ") < 1e9 && fabs(" + last + ") < 1e9 && fabs(" + st +
                         ") < 1e9 && " + last + " == " + f + " + (kr_n" + id + " - 1) * " + st + " && (kr_r" + id +
                         ".at_middle < 0 || kr_r" + id + ".middle == " + f + " + kr_r" + id + ".at_middle * " + st + ");");
                    open("if (kr_whole" + id + ")");
                    line("const int kr_first" + id + " = (int)" + f + ", kr_step" + id + " = (int)" + st + ";");
                    const auto whole_loop = [&]() {
                        open("for (kr_k" + id + " = 0; kr_k" + id + " < kr_n" + id + "; ++kr_k" + id + ")");
                        line("const int kr_w" + id + " = kr_first" + id + " + kr_k" + id + " * kr_step" + id + ";");
                        line(vname(v) + " = (double)kr_w" + id + ";");
                        // Subscripts by this variable use the int while the body is emitted. The
                        // entry is removed right after it, as the name does not exist outside this
                        // loop.
                        whole_vars_[v] = "kr_w" + id;
                        block(s.body);
                        whole_vars_.erase(v);
                        close();
                    };
                    std::vector<int> fetched, stored;
                    if (in_bounds_version(s, v, &fetched, &stored)) {
                        // Every value of the loop variable inside each record
                        // it subscripts, whose sizes the body cannot change:
                        // the accesses need no check.
                        const std::string lo = "kr_lo" + id, hi = "kr_hi" + id;
                        // The smallest and the largest value. For 1:2:9 they are 1 and 1 + 4 * 2 =
                        // 9. For 10:-1:1 the step is negative, so lo is 10 - 9 = 1 and hi is 10.
                        line("const int " + lo + " = kr_step" + id + " > 0 ? kr_first" + id + " : kr_first" + id + " + (kr_n" +
                             id + " - 1) * kr_step" + id + ";");
                        line("const int " + hi + " = kr_step" + id + " > 0 ? kr_first" + id + " + (kr_n" + id + " - 1) * kr_step" +
                             id + " : kr_first" + id + ";");
                        // One test ahead of the loop replaces a test per access. If a single
                        // record is too short, the checked copy runs, which raises the error or
                        // grows the record at the right pass.
                        std::string inside = lo + " >= 1";
                        for (int r : fetched) {
                            ensure_cache(r);
                            inside += " && " + hi + " <= km_" + var(r).name + " * kn_" + var(r).name;
                        }
                        for (int r : stored) {
                            ensure_cache(r);
                            inside += " && " + hi + " <= km_" + var(r).name + " * kn_" + var(r).name + " && " + vname(r) +
                                      ".alloc > 0";
                        }
                        // Both copies of the body start from the same state, and parts loaded
                        // inside the first do not exist in the second.
                        const std::vector<char> checked = cached_;
                        open("if (" + inside + ")");
                        for (int r : fetched) in_bounds_.insert(r);
                        for (int r : stored) in_bounds_.insert(r);
                        whole_loop();
                        // Removed before the second copy is emitted, or that one would leave out
                        // its checks as well.
                        for (int r : fetched) in_bounds_.erase(r);
                        for (int r : stored) in_bounds_.erase(r);
                        cached_ = checked;
                        close("} else {");
                        ++indent_;
                        whole_loop();
                        close();
                    } else {
                        whole_loop();
                    }
                    // Back to the state ahead of the test, since the general loop in the else
                    // branch has loaded nothing yet.
                    cached_ = head;
                    close("} else {");
                    ++indent_;
                }
                open("for (kr_k" + id + " = 0; kr_k" + id + " < kr_n" + id + "; ++kr_k" + id + ")");
                // The element is computed from the range each time and not by adding the step, so
                // rounding does not build up over the passes.
                const std::string value = "krtRangeAt(&kr_r" + id + ", kr_k" + id + ")";
                if (x.cdouble) line(vname(v) + " = " + value + ";");
                else line("krtCreateRealScalar(&" + vname(v) + ", " + value + ");");
                // Each pass assigns the loop variable, so a global loop variable is passed to the
                // host before the body runs.
                after_store(v);
                block(s.body);
                close();
                cached_ = head;
                // Asks the same question as above to know whether an else branch is open. The
                // answer depends on the tree and the inferred types, so it cannot have changed in
                // between.
                if (x.cdouble && whole_version(s, v)) close();
                // A loop without a pass leaves its variable empty. A C double cannot be empty and
                // keeps its former value.
                if (!x.cdouble) line("if (kr_n" + id + " == 0) krtAllocateMatrix(&" + vname(v) + ", 0, 0);");
                done = true;
            } else {
                // Bounds that are not known to be numbers: the range is built.
                const std::string t = temp(Type::Real);
                if (parts.size() == 2)
                    line("krtMatrixColon2(&" + t + ", " + as_rec(parts[0]) + ", " + as_rec(parts[1]) + ");");
                else
                    line("krtMatrixColon(&" + t + ", " + as_rec(parts[0]) + ", " + as_rec(parts[1]) + ", " + as_rec(parts[2]) + ");");
                column_loop(s, "&" + t, id);
                done = true;
            }
        }
        if (!done) {
            // Any other expression is looped over by columns. The copy into a temporary also
            // covers a variable: for k = x with x assigned in the body still visits the old x.
            Value m = expr(range);
            // The loop runs over the value the expression had: a record of
            // its own, whatever the body assigns.
            if (!(m.form == Value::Rec && m.temp)) m = own(m, m.form == Value::Bool ? Type::Logical : m.form == Value::Num ? Type::Real : m.type);
            column_loop(s, m.c, id);
        }
        close();
    }

    // Whether a range loop gets a version for whole numbers: an innermost
    // loop that does not assign its variable and subscripts a record with
    // it directly.
    bool whole_version(const Stmt &s, int v) const {
        if (!opt_.optimize) return false;
        std::vector<char> w(f_.vars.size(), 0);
        // Collected from the body and not from s, since the for statement itself counts as a write
        // to its variable.
        for (const StmtP &b : s.body) writes(*b, w);
        if (w[static_cast<std::size_t>(v)]) return false;
        bool loops = false, subscript = false;
        // Finds reads such as x(i), where i alone is the only subscript. x(i + 1) does not count,
        // as the int of the loop variable would not help there.
        std::function<void(const Expr &)> in_expr = [&](const Expr &e) {
            if (e.k == EK::Index && e.ref.kind == RefKind::Variable && e.args.size() == 1 && cacheable(e.ref.index) &&
                e.args[0]->k == EK::Name && e.args[0]->ref.kind == RefKind::Variable && e.args[0]->ref.index == v)
                subscript = true;
            for (const auto &x : e.args) in_expr(*x);
            for (const auto &r : e.rows)
                for (const auto &x : r) in_expr(*x);
        };
        std::function<void(const Block &)> in_block = [&](const Block &b) {
            for (const StmtP &st : b) {
                // One loop inside rules the version out. Each level would otherwise double the
                // text of the loops within it.
                if (st->k == SK::For || st->k == SK::While) loops = true;
                if (st->expr) in_expr(*st->expr);
                for (const LValue &lv : st->lhs) {
                    for (const auto &x : lv.subs) in_expr(*x);
                    if (lv.indexed && lv.subs.size() == 1 && cacheable(lv.var) && lv.subs[0]->k == EK::Name &&
                        lv.subs[0]->ref.kind == RefKind::Variable && lv.subs[0]->ref.index == v)
                        subscript = true;
                }
                for (const Clause &c : st->clauses) {
                    if (c.cond) in_expr(*c.cond);
                    for (const auto &x : c.values) in_expr(*x);
                    in_block(c.body);
                }
                in_block(st->body);
            }
        };
        in_block(s.body);
        return subscript && !loops;
    }

    // Whether a whole-number loop gets a version without checks: its body
    // subscripts records (cacheable ones, element by element) with the loop
    // variable alone, and nothing in it can change their sizes or storage:
    // its statements are assignments, expressions, ifs, break and continue;
    // the only stores into those records are element stores at the loop
    // variable, of scalars; none is assigned as a whole; no call (which
    // could clear a variable) anywhere.  The records it fetches from and
    // stores into come back in *fetched and *stored.
    bool in_bounds_version(const Stmt &s, int v, std::vector<int> *fetched, std::vector<int> *stored) const {
        // reads and writes_at_v gather the candidates, changed whatever is stored in another way.
        // One name in both groups is enough to give up.
        std::unordered_set<int> reads, writes_at_v, changed;
        bool ok = true;
        const auto is_v = [&](const Expr &x) {
            return x.k == EK::Name && x.ref.kind == RefKind::Variable && x.ref.index == v;
        };
        std::function<void(const Expr &)> in_expr = [&](const Expr &e) {
            if (has_call(e)) ok = false;
            if (e.k == EK::Index && e.ref.kind == RefKind::Variable && e.args.size() == 1 && is_v(*e.args[0]) &&
                cached_fetch(e))
                reads.insert(e.ref.index);
            for (const auto &x : e.args) in_expr(*x);
            for (const auto &r : e.rows)
                for (const auto &x : r) in_expr(*x);
        };
        std::function<void(const Block &)> in_block = [&](const Block &b) {
            for (const StmtP &st : b) {
                switch (st->k) {
                case SK::Assign: {
                    const LValue &lv = st->lhs[0];
                    // For y(i) = 2 * x(i), y goes to writes_at_v and x to reads. y(i + 1) = 0 or y
                    // = [] puts y into changed, as either may alter its size or storage.
                    if (lv.indexed && lv.subs.size() == 1 && is_v(*lv.subs[0]) && cached_store(lv, *st->expr))
                        writes_at_v.insert(lv.var);
                    else
                        changed.insert(lv.var);
                    for (const auto &x : lv.subs) in_expr(*x);
                    in_expr(*st->expr);
                    break;
                }
                case SK::Expr:
                    in_expr(*st->expr);
                    break;
                case SK::If:
                    for (const Clause &c : st->clauses) {
                        if (c.cond) in_expr(*c.cond);
                        in_block(c.body);
                    }
                    break;
                case SK::Break:
                case SK::Continue:
                    break;
                // Loops, deletions, switch, return and the rest are not examined, and their
                // presence rules this version out.
                default:
                    ok = false;
                }
            }
        };
        in_block(s.body);
        if (!ok || (reads.empty() && writes_at_v.empty())) return false;
        // A record read at i but stored elsewhere may get a new address or size in the middle of
        // the loop, and the test ahead of it would no longer hold.
        for (int r : reads)
            if (changed.count(r) != 0) return false;
        for (int r : writes_at_v)
            if (changed.count(r) != 0) return false;
        fetched->clear();
        stored->clear();
        // A record that is both read and stored is listed once, under stored, where the test also
        // asks for storage of its own.
        for (int r : reads)
            if (writes_at_v.count(r) == 0) fetched->push_back(r);
        for (int r : writes_at_v) stored->push_back(r);
        // The sets have no fixed order. Sorting makes the emitted text the same for the same
        // source.
        std::sort(fetched->begin(), fetched->end());
        std::sort(stored->begin(), stored->end());
        return true;
    }

    void column_loop(const Stmt &s, const std::string &m, const std::string &id) {
        const int v = s.lhs[0].var;
        // m is pasted in several places, so it must be the plain address of a record. The number
        // of columns is read once, and a record without a value gives no pass.
        line("int kr_k" + id + ", kr_n" + id + " = kaGetN(" + m + ");");
        line("if (!KRT_HAS_VALUE(" + m + ")) kr_n" + id + " = 0;");
        enter_loop(s);
        const std::vector<char> head = cached_;
        open("for (kr_k" + id + " = 0; kr_k" + id + " < kr_n" + id + "; ++kr_k" + id + ")");
        if (var(v).cdouble) {
            // A built range: its elements are the loop's values.
            line(vname(v) + " = krtGetRealVectorElement(" + m + ", kr_k" + id + " + 1);");
        } else {
            line("krtForCol(&" + vname(v) + ", " + m + ", kr_k" + id + ");");
        }
        after_store(v);
        block(s.body);
        close();
        cached_ = head;
        // The same rule as for a loop over a range: with no columns to visit, the variable ends up
        // empty.
        if (!var(v).cdouble) line("if (kr_n" + id + " == 0) krtAllocateMatrix(&" + vname(v) + ", 0, 0);");
    }

    void switch_statement(const Stmt &s) {
        // The subject is evaluated once, and all cases compare with that value. A scalar is fixed
        // in a C variable and an array kept in a record that later code does not disturb.
        const Value subject0 = expr(*s.expr);
        const Value subject = subject0.scalar() ? fixed_num(as_num(subject0)) : stable(subject0);
        int opened = 0;
        std::vector<char> w(f_.vars.size(), 0);
        writes(s, w);
        const std::vector<char> entry = cached_;
        for (std::size_t i = 0; i < s.clauses.size(); ++i) {
            const Clause &c = s.clauses[i];
            // A clause without values is the default branch. It lies inside the else of the last
            // case and ends the chain.
            if (c.values.empty()) {
                block(c.body);
                break;
            }
            set_line(c.pos.line);
            const std::string m = int_temp();
            // Collects the matches of one case. For a case with the values 1, 2 and 3, each test
            // runs only while the ones before have failed, so later values are not evaluated after
            // a match.
            line(m + " = 0;");
            for (const auto &cv : c.values) {
                open("if (!" + m + ")");
                const Value v = expr(*cv);
                // Two numbers are compared directly in C. Strings and arrays are compared by the
                // library.
                if (subject.form == Value::Num && v.scalar()) {
                    line(m + " = " + subject.c + " == " + as_num(v) + ";");
                } else {
                    line(m + " = krtSwitchMatch(" + as_rec(subject) + ", " + as_rec(v) + ");");
                }
                close();
            }
            set_line(s.pos.line);
            chain_clause(m, c.body, i + 1 == s.clauses.size(), &opened);
        }
        for (int k = 0; k < opened; ++k) close();
        cached_ = entry;
        forget(w);
    }
};

}  // namespace

namespace {

// The module's function: the host's arguments imported, the first
// function called, its results exported.
std::string module_function(const Analysis &a, const EmitOptions &options) {
    // Emits khFunction, through which the host enters the module. The first function of the file
    // is the one the host calls, and it gets records of this frame for its arguments and results.
    std::ostringstream out;
    const FunctionInfo &main = a.functions[0];
    const Function &fn = *main.fn;
    const int fline = fn.pos.line;
    const std::size_t np = fn.params.size(), nr = fn.results.size();
    out << "void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {\n";
    for (std::size_t i = 0; i < np; ++i)
        out << "    kaArray in" << i << " = KRT_NEVER_SET("
            << type_code(main.vars[static_cast<std::size_t>(main.param_vars[i])].type) << ", UNSET);\n";
    for (std::size_t i = 0; i < nr; ++i)
        out << "    kaArray out" << i << " = KRT_NEVER_SET("
            << type_code(main.vars[static_cast<std::size_t>(main.result_vars[i])].type) << ", TEMP);\n";
    // Arrays of length 0 are not allowed in standard C, so each has at least one entry. Unused
    // ones are set to null below.
    out << "    kaArray *kr_in[" << std::max<std::size_t>(np, 1) << "], *kr_out[" << std::max<std::size_t>(nr, 1) << "];\n";
    out << "    char kr_anchor;\n    char *kr_saved = kr_stack_base;\n    int kr_i;\n";
    if (options.line_directives) out << "#line " << fline << " " << c_string(options.source_name) << "\n";
    out << "    krmSetLineNumber(" << fline << ");\n";
    // Counts are checked before any argument is imported. A function without results accepts nlhs
    // 1, as the host may ask for a value that a statement would take as ans.
    out << "    if (nrhs > " << np << ") krmError(\"Too many input arguments\");\n";
    if (nr == 0)
        out << "    if (nlhs > 1) krmError(\"Too many output arguments\");\n";
    else
        out << "    if (nlhs > " << nr << ") krmError(\"Too many output arguments\");\n";
    // The base is set by the outermost call and kept by nested ones. It is also replaced when this
    // frame lies higher in memory than the stored base, since depth is measured downwards from
    // there.
    out << "    if (kr_stack_base == 0 || (uintptr_t)&kr_anchor > (uintptr_t)kr_stack_base) kr_stack_base = &kr_anchor;\n";
    for (std::size_t i = 0; i < np; ++i) {
        out << "    kr_in[" << i << "] = &in" << i << ";\n";
        // An argument the caller left out is imported from a null pointer, while nrhs still tells
        // the function how many there were.
        out << "    krtImport(&in" << i << ", nrhs > " << i << " ? prhs[" << i << "] : 0, 0, " << fline << ");\n";
    }
    for (std::size_t i = 0; i < nr; ++i) out << "    kr_out[" << i << "] = &out" << i << ";\n";
    if (nr == 0) out << "    kr_out[0] = 0;\n";
    if (np == 0) out << "    kr_in[0] = 0;\n";
    out << "    " << function_cname(a, 0) << "(nlhs, nrhs, kr_out, kr_in);\n";
    // With nlhs 0 one result is still returned, the one the host may store as ans. No more than
    // the declared results are looked at.
    if (nr > 0)
        out << "    for (kr_i = 0; kr_i < " << nr << " && kr_i < (nlhs > 0 ? nlhs : 1); ++kr_i) krtReturnValue(&plhs[kr_i], kr_out[kr_i]);\n";
    // Puts back the value found on entry, so a call from inside a running module leaves the outer
    // base as it was.
    out << "    kr_stack_base = kr_saved;\n";
    out << "    (void)kr_i;\n    (void)plhs;\n";
    out << "}\n";
    return out.str();
}

// The C lines of a text.
std::size_t lines_of(const std::string &text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Functions to units of about kUnitLines lines of C each: the longest
// function first, each into the unit with the fewest lines so far (the
// first of them on a tie).  Returns the unit of each piece.  Units are
// small, so that a machine with many processors compiles many parts side by
// side; with fewer processors each part takes a run of units.
constexpr std::size_t kUnitLines = 500;
// Together with the size of a unit this bounds the splitting: a very long module gets longer units
// instead of more of them.
constexpr std::size_t kMaxUnits = 64;

// For weights 900, 300, 400, 200 and two units, 900 goes to unit 0. Then 400, 300 and 200 all go
// to unit 1, whose load stays at or below 700 before each step, and both end with 900 lines.
std::vector<std::size_t> partition(const std::vector<std::size_t> &weights, std::size_t units) {
    std::vector<std::size_t> order(weights.size()), unit_of(weights.size(), 0), load(units, 0);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so functions of equal length keep the order of the file and the result is the same
    // on every run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return weights[x] > weights[y]; });
    for (std::size_t i : order) {
        const std::size_t u = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        unit_of[i] = u;
        load[u] += weights[i];
    }
    return unit_of;
}

}  // namespace

std::string emit_c(const Analysis &a, const EmitOptions &options, const std::vector<const Analysis *> &variants,
                   int *units_out) {
    // Emits all functions first and lays out the file afterwards, because the number of units
    // depends on the length of the finished text. The preamble is the same in each case.
    std::ostringstream out;
    out << "/* Compiled by korvanc from " << options.source_name << ". */\n";
    out << "#include <math.h>\n#include <stddef.h>\n#include <stdint.h>\n#include <string.h>\n\n#include \"krt.h\"\n#include \"kh.h\"\n\n";
    // The module's state (the stack base, persistent records) and its
    // functions, whole or in parts; KR_UNIT and the state block below.
    std::ostringstream state, state_decl, helpers;
    // Definitions and extern declarations are collected side by side. A module in one unit needs
    // the first alone, and a divided one gives the definitions to unit 0 and the declarations to
    // the other units.
    state << "KR_LOCAL char *kr_stack_base;\n";
    state_decl << "extern KR_LOCAL char *kr_stack_base;\n";
    // The stack the compiled functions use, from the outermost call of the
    // module: deep recursion ends in an error instead of a crash.
    helpers << "static void kr_enter(void) {\n"
           "    char kr_here;\n"
           "    if (kr_stack_base != 0 && (uintptr_t)kr_stack_base > (uintptr_t)&kr_here &&\n"
           "        (uintptr_t)kr_stack_base - (uintptr_t)&kr_here > ((uintptr_t)4 << 20))\n"
           "        krmError(\"Recursion too deep\");\n"
           "}\n\n";
    // Direct element access: the element when its subscripts are whole
    // numbers inside the record, the library's entry point otherwise (its
    // errors, its growth, with room for more); a store writes directly only
    // into storage the record owns, and reads the record's parts again after
    // the library has stored.
    helpers << "static inline double kr_abs(double x) { return x < 0.0 ? -x : x; }\n";
    // The bounds are tested before the cast to int, which would be undefined for a huge double,
    // and NaN fails the first comparison. A subscript of 2.5 is in range but differs from
    // (double)(int)2.5, so the slow version handles it. The helpers ending in s read unsigned
    // short elements.
    helpers << "static double kr_get1_slow(kaArray *r, double k, int line) {\n"
           "    krmSetLineNumber(line);\n"
           "    return krtGetRealVectorElement(r, krmSubscript(k));\n"
           "}\n"
           "static inline double kr_get1(const double *p, int count, kaArray *r, double k, int line) {\n"
           "    if (k >= 1.0 && k <= (double)count && (double)(int)k == k) return p[(int)k - 1];\n"
           "    return kr_get1_slow(r, k, line);\n"
           "}\n"
           "static int kr_get1s_slow(kaArray *r, double k, int line) {\n"
           "    krmSetLineNumber(line);\n"
           "    return krtGetIntVectorElement(r, krmSubscript(k));\n"
           "}\n"
           "static inline int kr_get1s(const unsigned short *p, int count, kaArray *r, double k, int line) {\n"
           "    if (k >= 1.0 && k <= (double)count && (double)(int)k == k) return p[(int)k - 1];\n"
           "    return kr_get1s_slow(r, k, line);\n"
           "}\n"
           "static inline double kr_get2(const double *p, int m, int n, kaArray *r, double i, double j, int line) {\n"
           "    if (i >= 1.0 && i <= (double)m && j >= 1.0 && j <= (double)n && (double)(int)i == i && (double)(int)j == j)\n"
           "        return p[(ptrdiff_t)((int)j - 1) * m + ((int)i - 1)];\n"
           "    krmSetLineNumber(line);\n"
           "    return krtGetRealMatrixElement(r, krmSubscript(i), krmSubscript(j));\n"
           "}\n"
           "static inline int kr_get2s(const unsigned short *p, int m, int n, kaArray *r, double i, double j, int line) {\n"
           "    if (i >= 1.0 && i <= (double)m && j >= 1.0 && j <= (double)n && (double)(int)i == i && (double)(int)j == j)\n"
           "        return p[(ptrdiff_t)((int)j - 1) * m + ((int)i - 1)];\n"
           "    krmSetLineNumber(line);\n"
           "    return krtGetIntMatrixElement(r, krmSubscript(i), krmSubscript(j));\n"
           "}\n"
           "/* A store beyond the end of a vector, through the library, with room made for\n"
           " * more; the element right after the end of a vector that has room, in place. */\n"
           "static void kr_store1(kaArray *r, double k, double x, int line) {\n"
           "    int i;\n"
           "    krmSetLineNumber(line);\n"
           "    i = krmSubscript(k);\n"
           "    if (i > 0) krtReserve(r, i);\n"
           "    krtSetRealVectorElement(r, i, x);\n"
           "}\n"
           "static inline int kr_append(kaArray *r, int *m, int *n, double k, int size) {\n"
           "    const int count = *m * *n;\n"
           "    if (k != (double)count + 1.0 || (*m > 1 && *n > 1) || r->alloc / size <= count || count >= 2147483647) return 0;\n"
           "    if (*m > 1) { kaSetM(r, count + 1); *m = count + 1; }\n"
           "    else { if (*m != 1) kaSetM(r, 1); kaSetN(r, count + 1); *m = 1; *n = count + 1; }\n"
           "    return 1;\n"
           "}\n"
           "static void kr_set1_slow(kaArray *r, double **p, int *m, int *n, double k, double x, int line) {\n"
           "    if (r->type == REAL && kr_append(r, m, n, k, 8)) {\n"
           "        (*p)[(int)k - 1] = x;\n"
           "        return;\n"
           "    }\n"
           "    kr_store1(r, k, x, line);\n"
           "    *p = (double *)kaGetPr(r); *m = kaGetM(r); *n = kaGetN(r);\n"
           "}\n"
           "static inline void kr_set1(kaArray *r, double **p, int *m, int *n, double k, double x, int line) {\n"
           "    if (k >= 1.0 && k <= (double)*m * (double)*n && (double)(int)k == k && r->alloc > 0) (*p)[(int)k - 1] = x;\n"
           "    else kr_set1_slow(r, p, m, n, k, x, line);\n"
           "}\n"
           "static void kr_set1s_slow(kaArray *r, unsigned short **p, int *m, int *n, double k, int x, int line) {\n"
           "    if (kr_append(r, m, n, k, 2)) {\n"
           "        (*p)[(int)k - 1] = (unsigned short)x;\n"
           "        return;\n"
           "    }\n"
           "    kr_store1(r, k, (double)x, line);\n"
           "    *p = (unsigned short *)kaGetPr(r); *m = kaGetM(r); *n = kaGetN(r);\n"
           "}\n"
           "static inline void kr_set1s(kaArray *r, unsigned short **p, int *m, int *n, double k, int x, int line) {\n"
           "    if (k >= 1.0 && k <= (double)*m * (double)*n && (double)(int)k == k && r->alloc > 0) (*p)[(int)k - 1] = (unsigned short)x;\n"
           "    else kr_set1s_slow(r, p, m, n, k, x, line);\n"
           "}\n"
           "static inline void kr_set2(kaArray *r, double **p, int *m, int *n, double i, double j, double x, int line) {\n"
           "    if (i >= 1.0 && i <= (double)*m && j >= 1.0 && j <= (double)*n && (double)(int)i == i && (double)(int)j == j &&\n"
           "        r->alloc > 0) {\n"
           "        (*p)[(ptrdiff_t)((int)j - 1) * *m + ((int)i - 1)] = x;\n"
           "        return;\n"
           "    }\n"
           "    krmSetLineNumber(line);\n"
           "    krtSetRealMatrixElement(r, krmSubscript(i), krmSubscript(j), x);\n"
           "    *p = (double *)kaGetPr(r); *m = kaGetM(r); *n = kaGetN(r);\n"
           "}\n"
           "static inline void kr_set2s(kaArray *r, unsigned short **p, int *m, int *n, double i, double j, int x, int line) {\n"
           "    if (i >= 1.0 && i <= (double)*m && j >= 1.0 && j <= (double)*n && (double)(int)i == i && (double)(int)j == j &&\n"
           "        r->alloc > 0) {\n"
           "        (*p)[(ptrdiff_t)((int)j - 1) * *m + ((int)i - 1)] = (unsigned short)x;\n"
           "        return;\n"
           "    }\n"
           "    krmSetLineNumber(line);\n"
           "    krtSetRealMatrixElement(r, krmSubscript(i), krmSubscript(j), (double)x);\n"
           "    *p = (unsigned short *)kaGetPr(r); *m = kaGetM(r); *n = kaGetN(r);\n"
           "}\n\n";
    // The emitters keep references to the analysis and to the functions in it, so both have to
    // outlive the calls of text below.
    std::vector<FunctionEmitter> emitters;
    emitters.reserve(a.functions.size() + variants.size());
    for (const FunctionInfo &f : a.functions) emitters.emplace_back(a, f, options);
    // Variants for real 1 x 1 arguments: each is its own analysis of the
    // file, of which one function is emitted.
    std::vector<FunctionEmitter> variant_emitters;
    variant_emitters.reserve(variants.size());
    for (const Analysis *v : variants) {
        const FunctionInfo &f = v->functions[static_cast<std::size_t>(v->variant_of)];
        // Asks which parameters inference has really kept as C doubles. That may be fewer than
        // were proposed, and a variant without any is dropped.
        std::vector<int> scalars;
        for (std::size_t p = 0; p < f.param_vars.size(); ++p)
            if (f.vars[static_cast<std::size_t>(f.param_vars[p])].cdouble) scalars.push_back(static_cast<int>(p));
        if (scalars.empty()) continue;
        // Must be set before text is called on the general version, which writes the test and the
        // jump to the variant at its start.
        emitters[static_cast<std::size_t>(v->variant_of)].set_dispatch(scalars);
        variant_emitters.emplace_back(*v, f, options);
    }
    // Persistent variables: records of the module, released with it.
    std::string reset;
    bool any_persistent = false;
    for (std::size_t i = 0; i < a.functions.size(); ++i) {
        // The names are built as in vname, which the functions use. Both have to stay the same, or
        // the code would refer to records that are not defined.
        for (int v : emitters[i].persistents()) {
            const Var &x = a.functions[i].vars[static_cast<std::size_t>(v)];
            const std::string n = "kp" + std::to_string(i) + "_" + x.name;
            state << "KR_LOCAL kaArray " << n << " = KRT_MATRIX(" << type_code(x.type) << ", STATIC);\n";
            state_decl << "extern KR_LOCAL kaArray " << n << ";\n";
            // The same initial value is written a second time as an assignment, for the moment
            // when the storage is released.
            reset += "    " + n + " = (kaArray)KRT_MATRIX(" + type_code(x.type) + ", STATIC);\n";
            any_persistent = true;
        }
    }
    std::ostringstream protos;
    std::string registration;
    if (any_persistent) {
        // The host releases the STATIC storage of the library with the
        // module; the records forget it then.
        state << "KR_LOCAL int kr_registered;\n";
        state_decl << "extern KR_LOCAL int kr_registered;\n";
        protos << "KR_LOCAL void kr_register(void);\n";
        registration = "static void kr_release(void) {\n" + reset +
                       "    kr_registered = 0;\n"
                       "}\n"
                       "KR_LOCAL void kr_register(void) {\n"
                       "    if (!kr_registered) {\n"
                       "        kr_registered = 1;\n"
                       "        khAtExit(kr_release);\n"
                       "    }\n"
                       "}\n\n";
    }
    for (const FunctionInfo &f : a.functions)
        protos << "KR_LOCAL void " << function_cname(a, f.index) << "(int nargout, int nargin, kaArray **kr_out, kaArray **kr_in);\n";
    for (const FunctionEmitter &e : variant_emitters)
        protos << "KR_LOCAL void " << e.cname() << "_s(int nargout, int nargin, kaArray **kr_out, kaArray **kr_in, const double *kr_scalar);\n";
    // All prototypes precede the functions, so the functions can call one another in any order and
    // across units.
    protos << "\n";
    // Written just when there is a variant to test for. It leaves *x alone when it returns 0, and
    // in that case the general version runs on with the records.
    if (!variant_emitters.empty()) {
        // An argument the variants take: a value of a REAL record, 1 x 1,
        // without a string or logical mark.
        protos << "static int kr_scalar_arg(kaArray *r, double *x) {\n"
                  "    if (r == 0 || !KRT_HAS_VALUE(r) || r->type != REAL || (r->flags & (KA_LOGICAL | KA_STRING)) != 0) return 0;\n"
                  "    if (kaGetM(r) != 1 || kaGetN(r) != 1) return 0;\n"
                  "    *x = *(const double *)kaGetPr(r);\n"
                  "    return 1;\n"
                  "}\n\n";
    }
    // The pieces that go into units: the functions and their variants, and
    // (in unit 0, with the state) the module's function.
    std::vector<std::string> pieces;
    // text does the whole emission of a function, so errors found while emitting are thrown here.
    // Nothing has been laid out at that point.
    for (FunctionEmitter &e : emitters) pieces.push_back(e.text() + "\n");
    for (FunctionEmitter &e : variant_emitters) pieces.push_back(e.text() + "\n");
    // Added last, since the code below treats the final piece as the one that belongs to unit 0.
    pieces.push_back(registration + module_function(a, options));
    std::size_t total = 0;
    std::vector<std::size_t> weights;
    for (const std::string &p : pieces) {
        weights.push_back(lines_of(p));
        total += weights.back();
    }
    // Rounds up: 500 lines give (500 + 499) / 500 = 1 unit, 501 lines give 2, and 40000 lines
    // would give 80 and are held at 64.
    const std::size_t units = std::min(kMaxUnits, std::max<std::size_t>(1, (total + kUnitLines - 1) / kUnitLines));
    // Tells the caller which unit numbers exist, so it can choose the ranges for the parts it
    // compiles.
    if (units_out != nullptr) *units_out = static_cast<int>(units);

    // A short module has no conditional sections. Everything is static in one piece, and the
    // caller must compile it as a whole.
    if (units == 1) {
        out << "#define KR_LOCAL static\n\n" << state.str() << helpers.str() << protos.str();
        for (const std::string &p : pieces) out << p;
        return out.str();
    }
    // A long module is built in parts, compiled side by side: the C file
    // compiled with -DKR_PART_FIRST=F -DKR_PART_LAST=L holds the functions
    // of units F to L (unit 0 also holds the module's state and function),
    // and the parts are linked into one module, where their functions are
    // hidden.  Compiled without them, the file is the whole module.
    out << "#ifdef KR_PART_FIRST\n"
           "#define KR_UNIT(k) (KR_PART_FIRST <= (k) && (k) <= KR_PART_LAST)\n"
           "#define KR_LOCAL __attribute__((visibility(\"hidden\")))\n"
           "#else\n"
           "#define KR_UNIT(k) 1\n"
           "#define KR_LOCAL static\n"
           "#endif\n\n";
    // Exactly one part contains unit 0, so the state is defined once in the linked module. The
    // other parts refer to it by the extern declarations.
    out << "#if KR_UNIT(0)\n" << state.str() << "#else\n" << state_decl.str() << "#endif\n";
    out << helpers.str() << protos.str();
    // The module's function stays in unit 0, with the state.
    std::vector<std::size_t> unit_of = partition(std::vector<std::size_t>(weights.begin(), weights.end() - 1), units);
    // partition was given the weights without the last one, so this entry completes the list and
    // puts the module's function into unit 0.
    unit_of.push_back(0);
    // Within a unit the pieces keep their original order. Each unit is enclosed in its own
    // condition, so a part that is not asked for leaves no code.
    for (std::size_t u = 0; u < units; ++u) {
        out << "#if KR_UNIT(" << u << ")\n\n";
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (unit_of[i] == u) out << pieces[i];
        out << "#endif\n\n";
    }
    return out.str();
}

}  // namespace korvan
