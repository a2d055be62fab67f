/*
 * Works out a type for each variable and proves which REAL variables can live as plain C doubles.
 * infer drives the passes in a fixed order, and they share their results through the Var records
 * of the Analysis. Kinds grows sets of value kinds over all functions until they are stable and
 * turns them into types; Scalars then starts from the REAL candidates and strikes out those it
 * can't prove, helped by Flow in Scalar mode. Flow in Defined mode next marks uses that may find
 * no value, and Checks rejects builtins that can't take complex arguments. The expression queries
 * expr_kinds, scalar_real and scalar_bool read whatever the passes have established so far, so
 * their answers can change between rounds.
 */
#include "inference.hpp"

#include "builtins.hpp"

namespace korvan {

const char *type_code(Type t) {
    switch (t) {
    case Type::Complex: return "COMPLEX";
    case Type::Char: return "CHAR";
    case Type::Logical: return "LOGICAL";
    default: return "REAL";
    }
}

namespace {

// Arithmetic turns text and logicals into REAL, and COMPLEX wins over everything: KComplex |
// KLogical gives KComplex, KChar gives KReal. An operand with no kind yet also counts as REAL.
unsigned numeric(unsigned k) { return (k & KComplex) ? KComplex : KReal; }

// What a use of a variable gives: the kind of its type, from what has been
// seen assigned to it so far (nothing yet: nothing, so that no guess
// becomes part of the types).
unsigned var_kinds(const Var &v) {
    // The directives come first, in the same order as in settle(), so that the kinds seen while
    // iterating agree with the type assigned at the end. A char directive counts for parameters
    // alone.
    if (v.directive_complex) return KComplex;
    if (v.directive_char && v.param >= 0) return KChar;
    if (v.kinds == KNone) return KNone;
    return kind_of_type(type_of_kinds(v.kinds));
}

const Var &var_of(const FunctionInfo &f, int v) { return f.vars[static_cast<std::size_t>(v)]; }

// Kinds of a builtin's first result. A missing argument reads as KNone through arg(), so short
// argument lists need no separate test here.
unsigned builtin_kinds(const Analysis &a, const FunctionInfo &f, const Expr &e) {
    auto arg = [&](std::size_t i) { return i < e.args.size() ? expr_kinds(a, f, *e.args[i]) : KNone; };
    switch (static_cast<BI>(e.ref.index)) {
    case BI::Size: case BI::Length: case BI::Numel: case BI::Find: case BI::Findstr: case BI::Eye:
    case BI::Linspace: case BI::Zeros: case BI::Ones: case BI::Abs: case BI::Atan2: case BI::Sign:
    case BI::Mod: case BI::Rem: case BI::Real: case BI::Imag: case BI::Log10: case BI::Sin: case BI::Cos:
    case BI::Tan: case BI::Asin: case BI::Acos: case BI::Atan: case BI::Floor: case BI::Ceil:
    case BI::Round: case BI::Fix: case BI::Pi: case BI::Eps: case BI::Inf: case BI::NaN: case BI::Realmax:
    case BI::Realmin: case BI::Nargin: case BI::Nargout: case BI::Load: case BI::Feval:
        return KReal;
    case BI::Isempty: case BI::Any: case BI::All: case BI::Strcmp: case BI::Isletter: case BI::Isreal:
    case BI::Ischar: case BI::Islogical: case BI::Logical: case BI::True: case BI::False:
        return KLogical;
    case BI::Reshape: case BI::Repmat: case BI::Lower: case BI::Upper: {
        const unsigned k = arg(0);
        return k == KNone ? KReal : k;
    }
    case BI::Sqrt: case BI::Exp: case BI::Log: case BI::Conj: case BI::Sum: case BI::Prod: case BI::Cumsum:
    case BI::Double:
        return numeric(arg(0));
    case BI::Max: case BI::Min:
        // With one argument the result keeps a complex kind. The two-argument form can be REAL
        // outright, because Checks refuses it when either argument is complex.
        return e.args.size() == 1 ? numeric(arg(0)) : KReal;
    case BI::Num2str: case BI::Sprintf: case BI::Char:
        return KChar;
    case BI::ImagUnit:
        return KComplex;
    case BI::Disp: case BI::Fprintf: case BI::Error: case BI::Save: case BI::Clear:
        return KNone;
    }
    return KReal;
}

}  // namespace

// Kinds the value of e may have, from the kinds collected so far. KNone means that nothing is
// known yet or that there is no value; add() then leaves the target's kinds as they are.
unsigned expr_kinds(const Analysis &a, const FunctionInfo &f, const Expr &e) {
    switch (e.k) {
    case EK::Number: return e.imag ? KComplex : KReal;
    case EK::String: return KChar;
    case EK::Colon:
    case EK::EndValue: return KReal;
    case EK::Name:
    case EK::Index:
        switch (e.ref.kind) {
        case RefKind::Variable: return var_kinds(var_of(f, e.ref.index));
        case RefKind::Local: {
            const FunctionInfo &callee = a.functions[static_cast<std::size_t>(e.ref.index)];
            if (callee.result_vars.empty()) return KNone;
            // Reads the callee's kinds as they stand now. When the callee's body is walked after
            // the caller's, a new kind reaches the caller in the next round, which is one reason
            // why Kinds repeats.
            return var_kinds(var_of(callee, callee.result_vars[0]));
        }
        case RefKind::Builtin: return builtin_kinds(a, f, e);
        default: return KReal;
        }
    case EK::Unary:
        if (e.op == Op::Not) return KLogical;
        // Transposing keeps text as text and logicals as logicals, while the other unary operators
        // turn them into numbers.
        if (e.op == Op::Transpose || e.op == Op::CTranspose) {
            const unsigned k = expr_kinds(a, f, *e.args[0]);
            return k == KNone ? KReal : k;
        }
        return numeric(expr_kinds(a, f, *e.args[0]));
    case EK::Binary:
        switch (e.op) {
        case Op::Eq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge: case Op::And: case Op::Or:
        case Op::AndAnd: case Op::OrOr:
            return KLogical;
        default:
            return numeric(expr_kinds(a, f, *e.args[0]) | expr_kinds(a, f, *e.args[1]));
        }
    case EK::Range: return KReal;
    case EK::Matrix: {
        unsigned u = KNone;
        for (const auto &row : e.rows)
            for (const auto &x : row) u |= expr_kinds(a, f, *x);
        // No elements, or none with a known kind, gives KNone, so x = [] adds nothing to the kinds
        // of x.
        if (u == KNone) return KNone;
        if (u & KComplex) return KComplex;
        if (u & KChar) return KChar;
        // LOGICAL survives only when no other kind occurs: [true, 2] gives KLogical | KReal, which
        // fails this equality and ends as REAL, while ['a', 2] has already left as CHAR.
        if (u == KLogical) return KLogical;
        return KReal;
    }
    }
    return KReal;
}

namespace {

// One number or one truth value: enough for an operand of arithmetic or comparison, where a
// logical acts as 0 or 1.
bool scalar_numeric(const Analysis &a, const FunctionInfo &f, const Expr &e) {
    return scalar_real(a, f, e) || scalar_bool(a, f, e);
}

}  // namespace

// True when e is proved to give a single REAL number; false means no proof, not the opposite. For
// variables and local calls the proof leans on the current cdouble flags, so it may be withdrawn
// in a later round of Scalars.
bool scalar_real(const Analysis &a, const FunctionInfo &f, const Expr &e) {
    auto arg = [&](std::size_t i) { return i < e.args.size() && scalar_numeric(a, f, *e.args[i]); };
    switch (e.k) {
    case EK::Number: return !e.imag;
    case EK::EndValue: return true;
    case EK::Name:
    case EK::Index:
        switch (e.ref.kind) {
        case RefKind::Variable: {
            const Var &v = var_of(f, e.ref.index);
            if (e.k == EK::Name) return v.cdouble;
            // An empty subscript list means the whole variable, so x() is as scalar as x itself.
            // Elements of variables that are not REAL are left to scalar_bool or stay unproved.
            if (v.type != Type::Real || e.args.empty()) return v.cdouble && e.args.empty();
            // Subscripts must be real numbers, not truth values: x(k) qualifies with k a C double,
            // but x(k > 0) does not, since a logical subscript selects by mask and may pick
            // nothing.
            for (const auto &s : e.args)
                if (!scalar_real(a, f, *s)) return false;
            return true;
        }
        case RefKind::Local: {
            const FunctionInfo &callee = a.functions[static_cast<std::size_t>(e.ref.index)];
            return !callee.result_vars.empty() && var_of(callee, callee.result_vars[0]).cdouble;
        }
        case RefKind::Builtin:
            switch (static_cast<BI>(e.ref.index)) {
            case BI::Pi: case BI::Eps: case BI::Inf: case BI::NaN: case BI::Realmax: case BI::Realmin:
            case BI::Nargin: case BI::Nargout: case BI::Length: case BI::Numel:
                return true;
            // size(x, 1) is one number, whereas size(x) is a row of them.
            case BI::Size: return e.args.size() == 2;
            case BI::Abs: case BI::Sqrt: case BI::Exp: case BI::Log: case BI::Log10: case BI::Sin: case BI::Cos:
            case BI::Tan: case BI::Asin: case BI::Acos: case BI::Atan: case BI::Floor: case BI::Ceil:
            case BI::Round: case BI::Fix: case BI::Sign: case BI::Real: case BI::Imag: case BI::Double:
            case BI::Sum: case BI::Prod: case BI::Cumsum:
                return arg(0);
            case BI::Max: case BI::Min:
                return e.args.size() == 1 ? arg(0) : arg(0) && arg(1);
            case BI::Atan2: case BI::Mod: case BI::Rem:
                return arg(0) && arg(1);
            default: return false;
            }
        default: return false;
        }
    case EK::Unary:
        // Negation and plus turn a truth value into a number, so a logical operand is accepted. A
        // transpose keeps the operand's kind, so there the operand itself must already be REAL.
        return (e.op == Op::Neg || e.op == Op::Plus || e.op == Op::Transpose || e.op == Op::CTranspose) &&
               (e.op == Op::Neg || e.op == Op::Plus ? scalar_numeric(a, f, *e.args[0]) : scalar_real(a, f, *e.args[0]));
    case EK::Binary:
        switch (e.op) {
        case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::LDiv: case Op::Pow: case Op::EMul:
        case Op::EDiv: case Op::ELDiv: case Op::EPow:
            return scalar_numeric(a, f, *e.args[0]) && scalar_numeric(a, f, *e.args[1]);
        default: return false;
        }
    default: return false;
    }
}

// The logical counterpart of scalar_real: true when e is proved to give one truth value. The two
// call each other through scalar_numeric, going down the expression tree.
bool scalar_bool(const Analysis &a, const FunctionInfo &f, const Expr &e) {
    switch (e.k) {
    case EK::Binary:
        switch (e.op) {
        case Op::Eq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge: case Op::And: case Op::Or:
            return scalar_numeric(a, f, *e.args[0]) && scalar_numeric(a, f, *e.args[1]);
        // The short-circuit operators yield one truth value whatever the shape of their operands,
        // so the operands are not examined.
        case Op::AndAnd: case Op::OrOr:
            return true;
        default: return false;
        }
    case EK::Unary: return e.op == Op::Not && scalar_numeric(a, f, *e.args[0]);
    case EK::Name:
    case EK::Index:
        if (e.ref.kind == RefKind::Variable) {
            // An element of a LOGICAL record with scalar subscripts.
            const Var &v = var_of(f, e.ref.index);
            // A bare LOGICAL name is not accepted, because its size is unknown; one or two scalar
            // subscripts pin it to a single element.
            if (e.k != EK::Index || e.args.empty() || e.args.size() > 2 || v.type != Type::Logical || v.cdouble) return false;
            for (const auto &x : e.args)
                if (!scalar_real(a, f, *x)) return false;
            return true;
        }
        if (e.ref.kind != RefKind::Builtin) return false;
        switch (static_cast<BI>(e.ref.index)) {
        case BI::True: case BI::False: case BI::Isempty: case BI::Strcmp: case BI::Isreal: case BI::Ischar:
        case BI::Islogical:
            return true;
        default: return false;
        }
    default: return false;
    }
}

namespace {

// ---- Kinds: the fixed point over the file -------------------------------------

class Kinds {
public:
    explicit Kinds(Analysis &a) : a_(a) {}

    // Kinds only grow, round after round, until none changes; a use of a
    // variable gives the kind of the type its kinds so far make.
    void run() {
        for (FunctionInfo &f : a_.functions)
            for (Var &v : f.vars) v.kinds = base_kinds(f, v);
        // Kinds only gain bits from a small set, so the loop normally ends through the changed_
        // test; the bound is a backstop.
        for (int round = 0; round < 1000; ++round) {
            changed_ = false;
            for (FunctionInfo &f : a_.functions) {
                // The statement walk and kinds() work on f_, so it has to be set before the body
                // is entered.
                f_ = &f;
                block(f.fn->body);
            }
            if (!changed_) break;
        }
        // Types are settled after the loop. Until then var_kinds derives a type from the kinds on
        // each use and does not read Var::type.
        settle();
    }

    // What a variable holds before any assignment is seen: the globals and
    // loaded variables what the host gives (REAL unless a directive says),
    // the arguments of the file's first function REAL.
    static unsigned base_kinds(const FunctionInfo &f, const Var &v) {
        if (v.global || v.loaded) return KReal;
        if (f.index == 0 && v.param >= 0) return KReal;
        return KNone;
    }

private:
    Analysis &a_;
    FunctionInfo *f_ = nullptr;
    bool changed_ = false;

    // Takes the function explicitly because a call adds kinds to the callee's parameters, not to
    // those of the function being walked. Another round is requested only if a bit is new: KReal
    // onto KReal changes nothing, KComplex onto KReal does.
    void add(FunctionInfo &f, int v, unsigned k) {
        Var &var = f.vars[static_cast<std::size_t>(v)];
        if ((var.kinds | k) != var.kinds) {
            var.kinds |= k;
            changed_ = true;
        }
    }

    void settle() {
        for (FunctionInfo &f : a_.functions) {
            for (Var &v : f.vars) {
                Type t = type_of_kinds(v.kinds);
                if (v.directive_complex) t = Type::Complex;
                else if (v.directive_char && v.param >= 0) t = Type::Char;
                if (t != v.type) {
                    v.type = t;
                    changed_ = true;
                }
            }
        }
    }

    unsigned kinds(const Expr &e) { return expr_kinds(a_, *f_, e); }

    void block(const Block &b) {
        for (const StmtP &s : b) statement(*s);
    }

    void statement(const Stmt &s) {
        switch (s.k) {
        case SK::Expr:
            expr(*s.expr);
            // Naming a variable as a statement leaves ans alone; other expressions store their
            // value there. A negative index means that the function has no ans.
            if (!(s.expr->k == EK::Name && s.expr->ref.kind == RefKind::Variable)) {
                const int ans = f_->var("ans");
                const unsigned k = kinds(*s.expr);
                if (ans >= 0 && k != KNone) add(*f_, ans, k);
            }
            break;
        case SK::Assign: {
            expr(*s.expr);
            const LValue &lv = s.lhs[0];
            for (const auto &sub : lv.subs) expr(*sub);
            // An indexed assignment counts like a whole one and earlier kinds stay, so after x = 1
            // and x(2) = 1i the kinds of x are KReal | KComplex.
            add(*f_, lv.var, kinds(*s.expr));
            break;
        }
        case SK::Delete:
            // Deleting elements brings no new kind, but the subscripts may contain calls whose
            // arguments must still reach their callees.
            for (const auto &sub : s.lhs[0].subs) expr(*sub);
            break;
        case SK::MultiAssign: {
            expr(*s.expr);
            for (std::size_t i = 0; i < s.lhs.size(); ++i) {
                const LValue &lv = s.lhs[i];
                for (const auto &sub : lv.subs) expr(*sub);
                if (lv.tilde) continue;
                add(*f_, lv.var, result_kinds(*s.expr, i));
            }
            break;
        }
        case SK::For: {
            expr(*s.expr);
            add(*f_, s.lhs[0].var, kinds(*s.expr));
            block(s.body);
            break;
        }
        case SK::While:
            expr(*s.expr);
            block(s.body);
            break;
        case SK::If:
        case SK::Switch:
            if (s.expr) expr(*s.expr);
            for (const Clause &c : s.clauses) {
                if (c.cond) expr(*c.cond);
                for (const auto &v : c.values) expr(*v);
                block(c.body);
            }
            break;
        default:
            break;
        }
    }

    // The kinds of result i of a call (a multiple assignment).
    unsigned result_kinds(const Expr &e, std::size_t i) {
        if (i == 0) return kinds(e);
        switch (e.ref.kind) {
        case RefKind::Local: {
            const FunctionInfo &callee = a_.functions[static_cast<std::size_t>(e.ref.index)];
            if (i >= callee.result_vars.size()) return KReal;
            return var_kinds(var_of(callee, callee.result_vars[i]));
        }
        default: return KReal;
        }
    }

    // Arguments of calls of the file's functions take the caller's kinds.
    void expr(const Expr &e) {
        if (e.k == EK::Index && e.ref.kind == RefKind::Local) {
            FunctionInfo &callee = a_.functions[static_cast<std::size_t>(e.ref.index)];
            // Surplus arguments are ignored, and parameters not passed gain nothing. The kinds of
            // all calls are merged: f(1) in one place and f('a') in another give the parameter
            // KReal | KChar.
            for (std::size_t i = 0; i < e.args.size() && i < callee.param_vars.size(); ++i) {
                add(callee, callee.param_vars[i], kinds(*e.args[i]));
            }
        }
        for (const auto &x : e.args) expr(*x);
        for (const auto &row : e.rows)
            for (const auto &x : row) expr(*x);
    }
};

// ---- Definite values: the flow over the structured statements --------------

enum class Mode {
    Defined,  // every variable: which certainly have a value (uses are marked)
    Scalar,   // the C double candidates: which certainly hold their scalar (others demoted)
};

// Walks one function's statements in order with a State holding one flag per variable, 1 meaning
// that it certainly has its value here. Branches work on copies that are merged by meet(). A loop
// body also works on a copy, which is dropped afterwards because the body may not run at all.
class Flow {
public:
    Flow(FunctionInfo &f, Mode mode) : f_(f), mode_(mode) {}
    // Read by Scalars after run(): a demotion here can undo scalar proofs elsewhere, so another
    // round is needed.
    bool demoted = false;

    void run() {
        State s(f_.vars.size(), 0);
        // Ordinary parameters start at 0 just like locals, so in Defined mode their first use is
        // marked.
        for (std::size_t v = 0; v < f_.vars.size(); ++v) {
            const Var &var = f_.vars[v];
            if (var.persistent) s[v] = 1;  // empty at first
            if (var.scalar_param) s[v] = 1;  // checked when the variant is called
        }
        block(f_.fn->body, s);
        // Falling off the end of the body returns too, so the results are checked here as at a
        // return statement.
        exit(s);
    }

private:
    using State = std::vector<char>;
    FunctionInfo &f_;
    Mode mode_;

    // The two modes split the variables between them: Defined follows the records, Scalar the C
    // doubles. A variable demoted during a Scalar walk drops out of that walk at once.
    bool tracked(int v) const {
        const Var &var = f_.vars[static_cast<std::size_t>(v)];
        return mode_ == Mode::Defined ? !var.cdouble : var.cdouble;
    }

    // A path that has left by break, continue or return is encoded by length: n + 1 flags instead
    // of n. The flag values in it don't matter.
    static State dead(std::size_t n) { return State(n + 1, 1); }
    static bool is_dead(const State &s, std::size_t n) { return s.size() > n; }

    // A variable is certain after a join only if it is certain on both paths. A dead path has no
    // say: after if c, return, else x = 1, end, the result is the else state and x is certain.
    State meet(const State &x, const State &y) const {
        const std::size_t n = f_.vars.size();
        if (is_dead(x, n)) return y;
        if (is_dead(y, n)) return x;
        State r(n);
        for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<char>(x[i] && y[i]);
        return r;
    }

    void demote(int v) {
        Var &var = f_.vars[static_cast<std::size_t>(v)];
        if (var.cdouble) {
            var.cdouble = false;
            demoted = true;
        }
    }

    // Handles a read of v. An uncertain C double loses that status; an uncertain record has its
    // use marked through *mark, which is set but not cleared here.
    void use(int v, State &s, bool *mark) {
        if (v < 0 || !tracked(v)) return;
        if (s[static_cast<std::size_t>(v)]) return;
        if (mode_ == Mode::Scalar) {
            demote(v);
        } else {
            *mark = true;
            s[static_cast<std::size_t>(v)] = 1;  // a use that did not raise leaves it with a value
        }
    }

    // Negative indexes stand for an absent variable and are ignored. A dead state is left as it
    // is.
    void define(int v, State &s) {
        if (v >= 0 && !is_dead(s, f_.vars.size())) s[static_cast<std::size_t>(v)] = 1;
    }

    // A C double can't express that it has no value, so a result that may be unassigned on some
    // return path must go back to being a record.
    void exit(const State &s) {
        if (mode_ != Mode::Scalar || is_dead(s, f_.vars.size())) return;
        for (int v : f_.result_vars)
            if (f_.vars[static_cast<std::size_t>(v)].cdouble && !s[static_cast<std::size_t>(v)]) demote(v);
    }

    void block(const Block &b, State &s) {
        for (const StmtP &st : b) statement(*st, s);
    }

    void target(LValue &lv, State &s) {
        if (lv.tilde) return;
        // Subscripts are evaluated before the target gets its value, so x(x) = 1 still counts as a
        // use of x. An indexed assignment makes the variable exist just as a whole one does.
        for (auto &sub : lv.subs) expr(*sub, s);
        define(lv.var, s);
    }

    // Accepts literal bounds alone. 1:10 gives a = 1, b = 10 and step 1, hence true; 5:1 fails a
    // <= b, a step of 0 fails both tests, and 1:n is not literal, so all three give false.
    static bool provably_nonempty(const Expr &e) {
        if (e.k != EK::Range) return false;
        for (const auto &x : e.args)
            if (x->k != EK::Number || x->imag) return false;
        const double a = e.args[0]->num;
        const double b = e.args.back()->num;
        const double step = e.args.size() == 3 ? e.args[1]->num : 1.0;
        return (step > 0 && a <= b) || (step < 0 && a >= b);
    }

    void statement(Stmt &st, State &s) {
        const std::size_t n = f_.vars.size();
        // Statements after a break, continue or return in the same block can't be reached, so
        // nothing in them is marked or demoted.
        if (is_dead(s, n)) return;
        switch (st.k) {
        case SK::Expr:
            expr(*st.expr, s);
            // A call as a statement may leave ans without a value.
            if (!(st.expr->k == EK::Name && st.expr->ref.kind == RefKind::Variable) && !is_statement_call(*st.expr))
                define(f_.var("ans"), s);
            break;
        case SK::Assign:
            // The right side comes before the target: in x = x + 1 the read must see x as it was
            // before this statement.
            expr(*st.expr, s);
            target(st.lhs[0], s);
            break;
        case SK::Delete: {
            LValue &lv = st.lhs[0];
            for (auto &sub : lv.subs) expr(*sub, s);
            // Deleting elements needs an existing variable, so this is a use, with the mark kept
            // on the target itself.
            use(lv.var, s, &lv.maybe_unset);
            break;
        }
        case SK::MultiAssign:
            expr(*st.expr, s);
            for (LValue &lv : st.lhs) target(lv, s);
            break;
        case SK::Global:
        case SK::Persistent:
            for (int v : st.vars) define(v, s);
            break;
        case SK::Break:
        case SK::Continue:
            s = dead(n);
            break;
        case SK::Return:
            // Results must be checked while the state is still live, since exit() ignores dead
            // ones.
            exit(s);
            s = dead(n);
            break;
        case SK::If: {
            // A dead state is the neutral start for meet(), so the first branch that survives sets
            // the result. If all of them leave, the code after the if is dead as well.
            State out = dead(n);
            bool has_else = false;
            for (Clause &c : st.clauses) {
                if (c.cond) {
                    // Conditions run on the shared state, not on a branch copy: a later clause is
                    // reached only after the earlier conditions were evaluated, so what they
                    // established holds there too.
                    cond(*c.cond, s);
                } else {
                    has_else = true;
                }
                State b = s;
                block(c.body, b);
                out = meet(out, b);
            }
            // Without an else, no clause may run. If x is assigned in the single branch, its flag
            // is 1 there and 0 here, so x stays uncertain.
            if (!has_else) out = meet(out, s);
            s = out;
            break;
        }
        case SK::Switch: {
            expr(*st.expr, s);
            State out = dead(n);
            bool has_otherwise = false;
            for (Clause &c : st.clauses) {
                if (c.values.empty()) has_otherwise = true;
                for (auto &v : c.values) expr(*v, s);
                State b = s;
                block(c.body, b);
                out = meet(out, b);
            }
            if (!has_otherwise) out = meet(out, s);
            s = out;
            break;
        }
        case SK::While: {
            // The condition is evaluated at least once, so its effects remain in s, while those of
            // the body are confined to b.
            cond(*st.expr, s);
            State b = s;
            block(st.body, b);
            break;
        }
        case SK::For: {
            expr(*st.expr, s);
            const int v = st.lhs[0].var;
            State b = s;
            define(v, b);
            block(st.body, b);
            // In Scalar mode an empty range may leave the loop variable without a number, even if
            // it had one before. After for k = 1:n the flag of k is cleared and a later read
            // demotes k; after for k = 1:10 it stays a C double.
            const bool assigned_after = mode_ == Mode::Defined || provably_nonempty(*st.expr);
            if (assigned_after) define(v, s);
            else if (v >= 0) s[static_cast<std::size_t>(v)] = 0;
            break;
        }
        }
    }

    static bool is_statement_call(const Expr &e) {
        return (e.k == EK::Name || e.k == EK::Index) &&
               (e.ref.kind == RefKind::Local || e.ref.kind == RefKind::Host ||
                (e.ref.kind == RefKind::Builtin && static_cast<BI>(e.ref.index) == BI::Feval));
    }

    // A condition: the right operand of && and || may not be evaluated.
    void cond(Expr &e, State &s) { expr(e, s); }

    void expr(Expr &e, State &s) {
        switch (e.k) {
        case EK::EndValue:
            // The value of end depends on the variable being indexed, so it counts as a use of
            // that variable.
            use(e.end_var, s, &e.maybe_unset);
            return;
        case EK::Name:
        case EK::Index:
            if (e.ref.kind == RefKind::Variable) {
                // The subscripts are evaluated after the variable is found.
                use(e.ref.index, s, &e.maybe_unset);
            }
            for (auto &x : e.args) expr(*x, s);
            return;
        case EK::Binary:
            if (e.op == Op::AndAnd || e.op == Op::OrOr) {
                expr(*e.args[0], s);
                // The right operand may be skipped, so what it establishes goes into a copy that
                // is dropped. Its uses are still marked or demoted.
                State right = s;
                expr(*e.args[1], right);
                return;
            }
            for (auto &x : e.args) expr(*x, s);
            return;
        default:
            for (auto &x : e.args) expr(*x, s);
            for (auto &row : e.rows)
                for (auto &x : row) expr(*x, s);
            return;
        }
    }
};

// ---- C doubles ----------------------------------------------------------------

class Scalars {
public:
    // Starts from the assumption that all candidates are scalar and withdraws it where a statement
    // disagrees. Starting the other way round could not prove k = k + 1, whose right side is
    // scalar only if k is.
    explicit Scalars(Analysis &a) : a_(a) {}

    void run() {
        for (FunctionInfo &f : a_.functions)
            for (Var &v : f.vars)
                v.cdouble = v.type == Type::Real && (v.param < 0 || v.scalar_param) && !v.global && !v.persistent &&
                            !v.loaded && !f.loads_all;
        // Flags go from true to false and not back, so each repeated round has removed at least
        // one. All functions are walked again because a demoted result can spoil scalar proofs in
        // its callers.
        for (int round = 0; round < 10000; ++round) {
            bool changed = false;
            for (FunctionInfo &f : a_.functions) {
                f_ = &f;
                demoted_ = false;
                block(f.fn->body);
                Flow flow(f, Mode::Scalar);
                flow.run();
                changed = changed || demoted_ || flow.demoted;
            }
            if (!changed) return;
        }
    }

private:
    Analysis &a_;
    FunctionInfo *f_ = nullptr;
    bool demoted_ = false;

    void demote(int v) {
        if (v < 0) return;
        Var &var = f_->vars[static_cast<std::size_t>(v)];
        if (var.cdouble) {
            var.cdouble = false;
            demoted_ = true;
        }
    }

    void block(const Block &b) {
        for (const StmtP &s : b) statement(*s);
    }

    // With [m, n] = size(x) each target gets one number, but a single target would get the whole
    // row, hence the count. For a local function the matching result must itself still be a C
    // double.
    bool scalar_result(const Expr &e, std::size_t i, std::size_t count) {
        if (e.ref.kind == RefKind::Builtin && static_cast<BI>(e.ref.index) == BI::Size) return count >= 2;
        if (e.ref.kind == RefKind::Local) {
            const FunctionInfo &callee = a_.functions[static_cast<std::size_t>(e.ref.index)];
            return i < callee.result_vars.size() && var_of(callee, callee.result_vars[i]).cdouble;
        }
        return false;
    }

    void statement(const Stmt &s) {
        switch (s.k) {
        case SK::Expr: {
            // A call as a statement may give ans a value or none.
            const Expr &e = *s.expr;
            const bool call = (e.k == EK::Name || e.k == EK::Index) &&
                              (e.ref.kind == RefKind::Local || e.ref.kind == RefKind::Host ||
                               (e.ref.kind == RefKind::Builtin && static_cast<BI>(e.ref.index) == BI::Feval));
            if (call || (!(e.k == EK::Name && e.ref.kind == RefKind::Variable) && !scalar_real(a_, *f_, e)))
                demote(f_->var("ans"));
            break;
        }
        case SK::Assign:
            // An indexed target needs array storage, so it demotes the variable even when the
            // assigned value is scalar.
            if (s.lhs[0].indexed || !scalar_real(a_, *f_, *s.expr)) demote(s.lhs[0].var);
            break;
        case SK::Delete:
            demote(s.lhs[0].var);
            break;
        case SK::MultiAssign:
            for (std::size_t i = 0; i < s.lhs.size(); ++i) {
                const LValue &lv = s.lhs[i];
                if (lv.tilde) continue;
                if (lv.indexed || !scalar_result(*s.expr, i, s.lhs.size())) demote(lv.var);
            }
            break;
        case SK::For:
            // A range hands out one number per pass; for another expression nothing proves that.
            if (s.expr->k != EK::Range) demote(s.lhs[0].var);
            break;
        default:
            break;
        }
        for (const Clause &c : s.clauses) block(c.body);
        block(s.body);
    }
};

// ---- Checks that need the final types -------------------------------------------

class Checks {
public:
    Checks(const Analysis &a, const FunctionInfo &f) : a_(a), f_(f) {}

    void block(const Block &b) {
        for (const StmtP &s : b) statement(*s);
    }

private:
    const Analysis &a_;
    const FunctionInfo &f_;

    void statement(const Stmt &s) {
        if (s.expr) expr(*s.expr);
        for (const LValue &lv : s.lhs)
            for (const auto &x : lv.subs) expr(*x);
        for (const Clause &c : s.clauses) {
            if (c.cond) expr(*c.cond);
            for (const auto &v : c.values) expr(*v);
            block(c.body);
        }
        block(s.body);
    }

    void expr(const Expr &e) {
        // Arguments are visited first, so with nested calls the innermost offending one is
        // reported.
        for (const auto &x : e.args) expr(*x);
        for (const auto &row : e.rows)
            for (const auto &x : row) expr(*x);
        if (e.k != EK::Index || e.ref.kind != RefKind::Builtin) return;
        const BI id = static_cast<BI>(e.ref.index);
        bool complex_arg = false;
        for (const auto &x : e.args) complex_arg = complex_arg || (expr_kinds(a_, f_, *x) & KComplex);
        if (!complex_arg) return;
        switch (id) {
        case BI::Log10: case BI::Sin: case BI::Cos: case BI::Tan: case BI::Asin: case BI::Acos: case BI::Atan:
        case BI::Atan2: case BI::Floor: case BI::Ceil: case BI::Round: case BI::Fix: case BI::Sign: case BI::Mod:
        case BI::Rem:
            throw CompileError(e.pos, std::string("'") + e.name +
                                          "' of a complex value is outside the subset (its complex functions are abs, real, imag, conj, sqrt, exp and log)");
        case BI::Max: case BI::Min:
            // One complex argument out of two is enough to be refused. The one-argument form
            // passes, and builtin_kinds keeps its complex kind.
            if (e.args.size() == 2)
                throw CompileError(e.pos, std::string("'") + e.name + "' of two complex values is outside the subset");
            return;
        default: return;
        }
    }
};

}  // namespace

void infer(Analysis &a, const InferOptions &options) {
    // scalar_params holds positions in the parameter list, which param_vars maps to variable
    // indexes. The flags must be set before Scalars and Flow read them.
    if (a.variant_of >= 0)
        for (int p : a.scalar_params) {
            FunctionInfo &f = a.functions[static_cast<std::size_t>(a.variant_of)];
            f.vars[static_cast<std::size_t>(f.param_vars[static_cast<std::size_t>(p)])].scalar_param = true;
        }
    // Must come before Scalars, which picks its candidates by the types settled here.
    Kinds(a).run();
    if (options.scalars) {
        Scalars(a).run();
    } else {
        // Flow in Defined mode skips variables flagged as C doubles, so the flags have to be false
        // for its marks to cover all variables.
        for (FunctionInfo &f : a.functions)
            for (Var &v : f.vars) v.cdouble = false;
    }
    // Runs once the C doubles are final: a variable demoted after this walk would be a record
    // whose uncertain uses carry no marks.
    for (FunctionInfo &f : a.functions) {
        Flow(f, Mode::Defined).run();
        Checks(a, f).block(f.fn->body);
    }
}

}  // namespace korvan
