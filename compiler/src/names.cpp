/*
 * Decides for the names in each function whether they are variables, functions of the same file,
 * builtins or left to the host, and writes the answer into the expression tree. All functions are
 * indexed first, so calls may go forward in the file. Each function then gets two passes: one
 * gathers the names its statements make variables, the other walks the body in text order,
 * resolving names, tying each end to its variable and checking argument and result counts. The
 * tree refers to variables by their index in the function's table. Violations throw CompileError.
 */
#include "names.hpp"

#include <set>

#include "builtins.hpp"

namespace korvan {

namespace {

// The subscript being resolved: its variable, its zero-based place and the number of subscripts.
// For the end in x(1, end) that is pos 1 of count 2.
struct EndContext {
    int var;
    int pos;
    int count;
};

class Resolver {
public:
    Resolver(Analysis &a, FunctionInfo &info) : a_(a), info_(info), fn_(*info.fn) {}

    void run() {
        for (std::size_t i = 0; i < fn_.params.size(); ++i) {
            // A name that is both argument and result gets one variable, since add_var returns the
            // existing index; it then carries both positions.
            const int v = add_var(fn_.params[i], fn_.param_pos[i]);
            info_.vars[v].param = static_cast<int>(i);
            info_.param_vars.push_back(v);
        }
        for (std::size_t i = 0; i < fn_.results.size(); ++i) {
            const int v = add_var(fn_.results[i], fn_.result_pos[i]);
            info_.vars[v].result = static_cast<int>(i);
            info_.result_vars.push_back(v);
        }
        collect(fn_.body);
        for (const Directive &d : fn_.directives) {
            for (const std::string &n : d.names) {
                // Looked up after the collecting pass, so a directive may stand before the
                // assignment that makes its variable.
                const int v = info_.var(n);
                if (v < 0) throw CompileError(d.pos, "the %#" + d.kind + " directive names '" + n + "', which the function does not use as a variable");
                if (d.kind == "complex") info_.vars[v].directive_complex = true;
                else info_.vars[v].directive_char = true;
            }
        }
        // Arguments and results count as variables from the first statement on, so r(1) indexes a
        // result r even ahead of its first assignment.
        for (const Var &v : info_.vars)
            if (v.param >= 0 || v.result >= 0) before_.insert(v.name);
        block(fn_.body, 0);
    }

private:
    Analysis &a_;
    FunctionInfo &info_;
    const Function &fn_;
    std::set<std::string> before_;  // names made variables so far, in text order
    // Set once a load of a whole file has been passed in text order, and not cleared again;
    // unknown bare names then become loaded variables.
    bool after_load_ = false;
    std::vector<EndContext> ends_;

    // The index stays valid as the table grows, but a reference to a Var may not survive the next
    // call, since push_back can move the elements. A repeated name keeps its first position.
    int add_var(const std::string &name, Pos pos) {
        const int v = info_.var(name);
        if (v >= 0) return v;
        Var var;
        var.name = name;
        var.pos = pos;
        info_.vars.push_back(var);
        const int idx = static_cast<int>(info_.vars.size() - 1);
        info_.by_name[name] = idx;
        return idx;
    }

    // ---- The first pass: every name the function makes a variable ----------

    void collect(const Block &b) {
        for (const StmtP &s : b) collect(*s);
    }

    void collect(const Stmt &s) {
        switch (s.k) {
        case SK::Assign:
        case SK::Delete:
        case SK::MultiAssign:
            for (const LValue &lv : s.lhs) {
                if (lv.tilde) continue;
                const int v = add_var(lv.name, lv.pos);
                info_.vars[v].assigned = true;
            }
            break;
        case SK::For: {
            const int v = add_var(s.lhs[0].name, s.lhs[0].pos);
            info_.vars[v].assigned = true;
            break;
        }
        case SK::Expr:
            // Any expression statement may give ans a value (a bare name may be
            // a call).
            info_.vars[add_var("ans", s.pos)].assigned = true;
            collect_load(*s.expr);
            break;
        case SK::Global:
        case SK::Persistent:
            for (std::size_t i = 0; i < s.names.size(); ++i) {
                const int v = add_var(s.names[i], s.name_pos[i]);
                Var &var = info_.vars[v];
                const Pos p = s.name_pos[i];
                // Arguments and results are already in the table, so these tests see them. A
                // result may be global but not persistent, and global and persistent exclude each
                // other whichever comes first.
                if (var.param >= 0) throw CompileError(p, "'" + var.name + "' is an argument and cannot be declared " + (s.k == SK::Global ? "global" : "persistent"));
                if (s.k == SK::Global) {
                    if (var.persistent) throw CompileError(p, "'" + var.name + "' is persistent and cannot be global");
                    var.global = true;
                } else {
                    if (var.global) throw CompileError(p, "'" + var.name + "' is global and cannot be persistent");
                    if (var.result >= 0) throw CompileError(p, "'" + var.name + "' is a result and cannot be persistent");
                    var.persistent = true;
                }
            }
            break;
        default:
            break;
        }
        // Reached for every kind of statement, so variables made in nested branches and loops
        // belong to the whole function.
        for (const Clause &c : s.clauses) collect(c.body);
        collect(s.body);
    }

    // A statement load(file, 'x', 'y') makes x and y variables; load(file)
    // may bind any name.
    void collect_load(const Expr &e) {
        // A load defined in the file itself is an ordinary function and binds no variables.
        if (e.k != EK::Index || e.name != "load" || a_.function_index.count("load")) return;
        if (e.args.size() == 1) info_.loads_all = true;
        for (std::size_t i = 1; i < e.args.size(); ++i) {
            const Expr &x = *e.args[i];
            // Only names written as literals can be known here; empty or overlong strings are
            // passed over, as they cannot be variable names.
            if (x.k != EK::String) continue;
            const std::string n(x.str.begin(), x.str.end());
            if (n.empty() || n.size() > 31) continue;
            const int v = add_var(n, x.pos);
            info_.vars[v].loaded = true;
            info_.vars[v].assigned = true;
        }
    }

    // ---- The second pass, in text order ----------------------------------------

    void block(const Block &b, int loops) {
        for (const StmtP &s : b) statement(*s, loops);
    }

    void target(LValue &lv) {
        if (lv.tilde) return;
        lv.var = info_.var(lv.name);
        // Entered before the subscripts are resolved, so in x(x(1)) = 2 the inner x is already a
        // variable.
        before_.insert(lv.name);
        if (lv.indexed) {
            if (lv.subs.size() > 2) throw CompileError(lv.pos, "the subset has no arrays of more than two dimensions");
            for (std::size_t i = 0; i < lv.subs.size(); ++i) {
                // An end in the target's subscript refers to the target itself: in x(end + 1) = 5
                // it is the last index of x.
                ends_.push_back({lv.var, static_cast<int>(i), static_cast<int>(lv.subs.size())});
                expr(*lv.subs[i], true, true);
                ends_.pop_back();
            }
        }
    }

    void statement(Stmt &s, int loops) {
        switch (s.k) {
        case SK::Expr:
            expr(*s.expr, false, false);
            // Has to follow expr(), which sets the ref that is tested here.
            if (is_load_statement(*s.expr)) after_load_ = true;
            if (s.expr->k == EK::Index && s.expr->ref.kind == RefKind::Builtin &&
                s.expr->ref.index == static_cast<int>(BI::Load))
                for (std::size_t i = 1; i < s.expr->args.size(); ++i)
                    if (s.expr->args[i]->k == EK::String)
                        before_.insert(std::string(s.expr->args[i]->str.begin(), s.expr->args[i]->str.end()));
            break;
        case SK::Assign:
            // The right side goes first: in f = f(2), with f new, f(2) is still a call, while in
            // the next statement f(2) is an index.
            expr(*s.expr, true, false);
            target(s.lhs[0]);
            break;
        case SK::Delete:
            target(s.lhs[0]);
            break;
        case SK::MultiAssign: {
            // Resolved without asking for a value, so the number of results is judged by
            // check_results() alone. A ~ on the left counts as a wanted result.
            expr(*s.expr, false, false);
            check_results(*s.expr, static_cast<int>(s.lhs.size()));
            for (LValue &lv : s.lhs) target(lv);
            break;
        }
        case SK::If:
            for (Clause &c : s.clauses) {
                if (c.cond) expr(*c.cond, true, false);
                // Branches share before_: a name assigned in one counts as a variable in those
                // after it, since text order decides and not control flow.
                block(c.body, loops);
            }
            break;
        case SK::Switch:
            expr(*s.expr, true, false);
            for (Clause &c : s.clauses) {
                for (ExprP &v : c.values) expr(*v, true, false);
                block(c.body, loops);
            }
            break;
        case SK::For:
            expr(*s.expr, true, false);
            target(s.lhs[0]);
            block(s.body, loops + 1);
            break;
        case SK::While:
            expr(*s.expr, true, false);
            block(s.body, loops + 1);
            break;
        case SK::Break:
        case SK::Continue:
            if (loops == 0) throw CompileError(s.pos, std::string("'") + (s.k == SK::Break ? "break" : "continue") + "' outside a loop");
            break;
        case SK::Return:
            break;
        case SK::Global:
        case SK::Persistent:
            for (const std::string &n : s.names) {
                s.vars.push_back(info_.var(n));
                before_.insert(n);
            }
            break;
        }
    }

    static bool is_load_statement(const Expr &e) {
        return e.k == EK::Index && e.ref.kind == RefKind::Builtin && e.ref.index == static_cast<int>(BI::Load) &&
               e.args.size() == 1;
    }

    // The number of results a call of e can give, checked against `wanted`.
    void check_results(const Expr &e, int wanted) {
        if (e.ref.kind == RefKind::Variable) {
            if (wanted > 1) throw CompileError(e.pos, "only a function call can give several results");
            return;
        }
        // Remains the limit for a host function, whose own number of results is not known at this
        // point.
        int most = 32;
        std::string what = "'" + e.name + "'";
        if (e.ref.kind == RefKind::Local) most = static_cast<int>(a_.program.functions[e.ref.index].results.size());
        if (e.ref.kind == RefKind::Builtin) most = builtin(static_cast<BI>(e.ref.index)).max_results;
        if (wanted > most) {
            if (most == 0) throw CompileError(e.pos, what + " gives no result");
            throw CompileError(e.pos, what + " gives at most " + std::to_string(most) + (most == 1 ? " result" : " results"));
        }
    }

    // Resolves a name (bare or with arguments).  `value`: the expression's
    // value is used (a call as a statement asks for none).
    void name(Expr &e, bool value, bool subscript_context) {
        const bool indexed = e.k == EK::Index;
        const int v = info_.var(e.name);
        // A bare name is a variable if the function makes it one anywhere, even further down. With
        // arguments it must have become one earlier in the text; otherwise it is a call.
        const bool variable = v >= 0 && (indexed ? before_.count(e.name) > 0 : true);
        if (variable) {
            e.ref = {RefKind::Variable, v};
            if (indexed && e.args.size() > 2)
                throw CompileError(e.pos, "the subset has no arrays of more than two dimensions");
            for (std::size_t i = 0; i < e.args.size(); ++i) {
                ends_.push_back({v, static_cast<int>(i), static_cast<int>(e.args.size())});
                expr(*e.args[i], true, true);
                ends_.pop_back();
            }
            return;
        }
        (void)subscript_context;
        const auto local = a_.function_index.find(e.name);
        const int nargs = static_cast<int>(e.args.size());
        // Functions of the file are searched before builtins, and the host comes last, so a file's
        // own function hides a builtin of the same name.
        if (local != a_.function_index.end()) {
            e.ref = {RefKind::Local, local->second};
            const Function &callee = a_.program.functions[local->second];
            if (nargs > static_cast<int>(callee.params.size()))
                throw CompileError(e.pos, "too many arguments for '" + e.name + "' (it takes " +
                                              std::to_string(callee.params.size()) + ")");
            if (value && callee.results.empty()) throw CompileError(e.pos, "'" + e.name + "' gives no result");
            info_.calls_out = true;
        } else if (const BuiltinInfo *b = find_builtin(e.name)) {
            e.ref = {RefKind::Builtin, static_cast<int>(b->id)};
            if (nargs < b->min_args)
                throw CompileError(e.pos, "'" + e.name + "' needs " + (b->min_args == b->max_args ? "" : "at least ") +
                                              std::to_string(b->min_args) + (b->min_args == 1 ? " argument" : " arguments"));
            // A negative max_args means there is no upper limit.
            if (b->max_args >= 0 && nargs > b->max_args)
                throw CompileError(e.pos, "too many arguments for '" + e.name + "' (it takes " +
                                              (b->max_args == 0 ? std::string("none") : "at most " + std::to_string(b->max_args)) + ")");
            if (value && b->max_results == 0) throw CompileError(e.pos, "'" + e.name + "' gives no result");
            if (b->id == BI::Feval || b->id == BI::Clear) info_.calls_out = true;
        } else if (!indexed && after_load_) {
            // Only bare names get here: after load(file), x(1) with an otherwise unknown x becomes
            // a host call instead.
            const int nv = add_var(e.name, e.pos);
            info_.vars[nv].loaded = true;
            e.ref = {RefKind::Variable, nv};
            return;
        } else {
            e.ref = {RefKind::Host, -1};
            info_.calls_out = true;
        }
        for (ExprP &arg : e.args) {
            if (arg->k == EK::Colon) throw CompileError(arg->pos, "':' is a subscript; '" + e.name + "' is not a variable here");
            // The ends_ stack is left as it is, so in x(min(end, 3)), where min is a builtin, the
            // end belongs to x. With no variable subscript around the call, expr() throws.
            expr(*arg, true, false);
        }
    }

    void expr(Expr &e, bool value, bool subscript_context) {
        switch (e.k) {
        case EK::Number:
        case EK::String:
            return;
        case EK::Colon:
            if (!subscript_context) throw CompileError(e.pos, "':' alone is a subscript, not a value");
            return;
        case EK::EndValue:
            if (ends_.empty()) throw CompileError(e.pos, "'end' is used outside a subscript of a variable");
            // The innermost variable wins: in x(y(end)), with both names variables, the end is
            // that of y.
            e.end_var = ends_.back().var;
            e.end_pos = ends_.back().pos;
            e.end_count = ends_.back().count;
            return;
        case EK::Name:
        case EK::Index:
            name(e, value, subscript_context);
            return;
        case EK::Unary:
        case EK::Binary:
        case EK::Range:
            for (ExprP &a : e.args) expr(*a, true, false);
            return;
        case EK::Matrix:
            for (auto &row : e.rows)
                for (ExprP &a : row) expr(*a, true, false);
            return;
        }
    }
};

}  // namespace

void resolve_names(Analysis &a) {
    for (std::size_t i = 0; i < a.program.functions.size(); ++i) {
        const Function &f = a.program.functions[i];
        if (a.function_index.count(f.name) && i > 0)
            throw CompileError(f.pos, "the file defines '" + f.name + "' twice");
        a.function_index.emplace(f.name, static_cast<int>(i));
    }
    a.functions.resize(a.program.functions.size());
    for (std::size_t i = 0; i < a.program.functions.size(); ++i) {
        FunctionInfo &info = a.functions[i];
        // Points into program.functions, so that vector must not grow or be moved from while the
        // FunctionInfo is in use.
        info.fn = &a.program.functions[i];
        info.index = static_cast<int>(i);
        Resolver(a, info).run();
    }
}

}  // namespace korvan
