// The abstract syntax tree: every node keeps the position it starts at.
// The parser builds it; name resolution fills in what each name refers to
// and inference the types of variables.
#ifndef KORVAN_AST_HPP
#define KORVAN_AST_HPP

#include <memory>
#include <string>
#include <vector>

#include "source.hpp"

namespace korvan {

enum class Op {
    // binary, elementwise or matrix
    Add, Sub, Mul, Div, LDiv, Pow, EMul, EDiv, ELDiv, EPow,
    Eq, Ne, Lt, Le, Gt, Ge, And, Or,
    // short-circuit
    AndAnd, OrOr,
    // unary
    Neg, Plus, Not,
    // postfix
    CTranspose, Transpose,
};

const char *op_text(Op op);

// What a name in an expression refers to, once names are resolved.
enum class RefKind {
    Unresolved,
    Variable,   // a variable of the function (var: its index)
    Local,      // a function of the file (fn: its index)
    Builtin,    // a built-in function or constant (builtin: its index)
    Host,       // a function of the host, called by name
};

struct Ref {
    RefKind kind = RefKind::Unresolved;
    int index = -1;
};

enum class EK {
    Number,     // num (imag: an imaginary literal)
    String,     // str
    Name,       // a bare name: a variable, or a call without arguments
    Index,      // name(args): a subscripted variable or a call
    Colon,      // ':' as a whole subscript
    EndValue,   // 'end' in a subscript
    Unary,      // op, args[0]
    Binary,     // op, args[0], args[1]
    Range,      // args: start, end or start, step, end
    Matrix,     // rows of elements
};

struct Expr;
using ExprP = std::unique_ptr<Expr>;

struct Expr {
    EK k;
    Pos pos;
    double num = 0.0;
    bool imag = false;
    std::u16string str;
    std::string name;
    Op op = Op::Add;
    std::vector<ExprP> args;
    std::vector<std::vector<ExprP>> rows;
    // Filled by name resolution.
    Ref ref;
    // EndValue: the variable subscripted and which subscript this is
    // (0-based) of how many.
    int end_var = -1;
    int end_pos = 0;
    int end_count = 1;
    // The height of the tree below and including this node (the parser
    // bounds it).
    int depth = 1;
    // Filled by inference: a use of a variable that may have no value here
    // (the compiled code checks it).
    bool maybe_unset = false;

    Expr(EK kind, Pos p) : k(kind), pos(p) {}
};

// The target of an assignment: a variable, a subscripted variable, or '~'
// (a result that is not kept).
struct LValue {
    Pos pos;
    std::string name;
    bool tilde = false;
    bool indexed = false;
    std::vector<ExprP> subs;
    int var = -1;
    bool maybe_unset = false;  // a deletion from a variable that may have no value
};

enum class SK {
    Expr,        // expr; ans = expr (a bare variable: shown only)
    Assign,      // lhs[0] = expr
    MultiAssign, // [lhs...] = call
    Delete,      // lhs[0](subs) = []
    If,
    For,
    While,
    Switch,
    Break,
    Continue,
    Return,
    Global,
    Persistent,
};

struct Stmt;
using StmtP = std::unique_ptr<Stmt>;
using Block = std::vector<StmtP>;

struct Clause {
    Pos pos;
    ExprP cond;              // If: the condition (null for else)
    std::vector<ExprP> values;  // Switch: the case values (empty for otherwise)
    Block body;
};

struct Stmt {
    SK k;
    Pos pos;
    bool show = false;       // no ';' after it: the value is displayed
    ExprP expr;              // Expr, Assign, MultiAssign, Delete (unused), For (the range or matrix), While, Switch
    std::vector<LValue> lhs; // Assign, MultiAssign, Delete, For (the loop variable)
    std::vector<Clause> clauses;  // If: if and elseif clauses, then else; Switch: cases, then otherwise
    Block body;              // For, While
    std::vector<std::string> names;  // Global, Persistent
    std::vector<Pos> name_pos;
    std::vector<int> vars;   // Global, Persistent: the variables named
    Stmt(SK kind, Pos p) : k(kind), pos(p) {}
};

struct Directive {
    Pos pos;
    std::string kind;  // "complex" or "char"
    std::vector<std::string> names;
};

struct Function {
    std::string name;
    Pos pos;                          // of the 'function' keyword (or 1:1 for a script)
    bool script = false;
    std::vector<std::string> params;
    std::vector<Pos> param_pos;
    std::vector<std::string> results;
    std::vector<Pos> result_pos;
    std::vector<Directive> directives;
    Block body;
};

struct Program {
    std::vector<Function> functions;
};

}  // namespace korvan

#endif
