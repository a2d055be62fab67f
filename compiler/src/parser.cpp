/*
 * Turns the token list of one source into a Program by recursive descent, with a method for each
 * statement form and one for each level of operator precedence. program() decides between a script
 * and a list of functions, block() gathers statements, and expr() is the way into the expression
 * levels. They share the cursor p_, which next() alone moves, and the nesting count; lookahead
 * reads tokens without moving the cursor. Nothing is recovered: the first error leaves as a
 * CompileError. Two limits bound the input, one on the parser's own recursion and one on the
 * height of expression trees.
 */
#include "parser.hpp"

#include <algorithm>

namespace korvan {

// Unary and binary operators may share a spelling: Sub and Neg both give "-", Add and Plus both
// give "+". The text alone therefore does not identify the Op.
const char *op_text(Op op) {
    switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::LDiv: return "\\";
    case Op::Pow: return "^";
    case Op::EMul: return ".*";
    case Op::EDiv: return "./";
    case Op::ELDiv: return ".\\";
    case Op::EPow: return ".^";
    case Op::Eq: return "==";
    case Op::Ne: return "~=";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::And: return "&";
    case Op::Or: return "|";
    case Op::AndAnd: return "&&";
    case Op::OrOr: return "||";
    case Op::Neg: return "-";
    case Op::Plus: return "+";
    case Op::Not: return "~";
    case Op::CTranspose: return "'";
    case Op::Transpose: return ".'";
    }
    // The switch has no default, so a compiler can warn when a new Op lacks a case. This return
    // serves a value that matches none of them.
    return "?";
}

namespace {

// An object parses one token list once. The cursor is not set back, and a thrown error leaves the
// state as it was at that point.
class Parser {
public:
    Parser(const Source &src, const std::vector<Token> &toks) : src_(src), t_(toks) {}

    // The first token after the separators decides the kind of file. Anything but 'function' makes
    // it a script, so an empty file becomes one script with an empty body.
    Program program() {
        Program prog;
        skip_separators();
        if (peek().t != T::KwFunction) {
            prog.functions.push_back(script());
            return prog;
        }
        int end_style = -1;  // unknown, 0: functions end at the next 'function', 1: with 'end'
        while (peek().t == T::KwFunction) {
            bool closed = false;
            prog.functions.push_back(function(&closed));
            const Function &f = prog.functions.back();
            // The first function fixes the style for the whole file. If it ends with 'end',
            // end_style is 1, and a later function with closed == false is refused; the reverse
            // case is refused the same way.
            if (end_style < 0) {
                end_style = closed ? 1 : 0;
            } else if ((end_style == 1) != closed) {
                throw CompileError(f.pos, closed ? "this function is closed by 'end' but the functions before it are not"
                                                 : "'function' without 'end': the functions before it are closed by 'end'");
            }
            skip_separators();
            // Only a function closed by 'end' can be followed by stray statements. Without 'end',
            // the statements up to the next 'function' belong to its body.
            if (closed && peek().t != T::KwFunction && peek().t != T::Eof)
                throw CompileError(peek().pos, "statements after the end of a function");
        }
        // Reached with another token when an unclosed function's body stopped at a keyword that
        // belongs to no block, such as a lone 'else'.
        if (peek().t != T::Eof) fail_unexpected(peek());
        return prog;
    }

private:
    const Source &src_;
    const std::vector<Token> &t_;
    std::size_t p_ = 0;
    // Levels open at the moment, over statements, expressions, unary operators and matrices
    // together. In [[1]] each bracket costs two levels, one in expr() and one in matrix().
    int nesting_ = 0;
    // Set when a function or script body starts and cleared by its first statement.
    bool directives_allowed_ = false;
    // The function whose body is being parsed. It points to a local variable of script() or
    // function(), so it may be used only while that method runs.
    Function *current_ = nullptr;

    // Holds one nesting level for the lifetime of a local variable, so the count also falls on
    // early returns. Each method that can recurse without passing through another guarded method
    // needs its own.
    struct Nest {
        Parser &ps;
        Nest(Parser &p, Pos pos) : ps(p) {
            // Counts first and compares afterwards, so exactly kMaxNesting levels are accepted and
            // the next one throws. This keeps deeply nested input from exhausting the call stack.
            if (++ps.nesting_ > kMaxNesting)
                throw CompileError(pos, "nesting too deep (more than " + std::to_string(kMaxNesting) + " levels)");
        }
        ~Nest() { --ps.nesting_; }
    };

    // Looking beyond the end gives the last token again, so lookahead needs no bounds check. The
    // list must not be empty, because size() - 1 would wrap around.
    const Token &peek(std::size_t k = 0) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    // The cursor stays on the last token once it is there. The result refers into the token list
    // and not to the cursor, so callers may keep using it after further calls.
    const Token &next() {
        const Token &tok = t_[p_];
        if (p_ + 1 < t_.size()) ++p_;
        return tok;
    }
    bool at(T t) const { return peek().t == t; }
    bool accept(T t) {
        if (!at(t)) return false;
        next();
        return true;
    }
    // Marked noreturn so that methods with a result, such as terminator() and primary(), can end
    // in this call without a return statement.
    [[noreturn]] void fail_unexpected(const Token &tok) { throw CompileError(tok.pos, "unexpected " + describe(tok)); }
    const Token &expect(T t) {
        if (!at(t)) fail_unexpected(peek());
        return next();
    }

    void skip_separators() {
        while (at(T::Newline) || at(T::Semi) || at(T::Comma)) next();
    }

    static bool is_terminator(T t) { return t == T::Newline || t == T::Semi || t == T::Comma || t == T::Eof; }

    // Takes the last path component and drops its last extension: "lib/a.b.m" gives "a.b".
    std::string file_stem() const {
        std::string n = src_.name();
        const std::size_t slash = n.find_last_of('/');
        if (slash != std::string::npos) n = n.substr(slash + 1);
        const std::size_t dot = n.find_last_of('.');
        // A dot in first place is kept as part of the name, since cutting there would leave an
        // empty one.
        if (dot != std::string::npos && dot > 0) n = n.substr(0, dot);
        return n;
    }

    // ---- Files and functions ------------------------------------------------

    Function script() {
        Function f;
        f.name = file_stem();
        // A script has no 'function' keyword to point at, so its position is the start of the
        // file.
        f.pos = {1, 1};
        f.script = true;
        current_ = &f;
        directives_allowed_ = true;
        // Without stop tokens, a 'function' in the text goes on to statement(), which refuses it
        // with a message of its own.
        f.body = block({});
        if (at(T::KwEnd)) throw CompileError(peek().pos, "'end' closes no block");
        if (at(T::KwFunction)) throw CompileError(peek().pos, "a script cannot define functions");
        if (!at(T::Eof)) fail_unexpected(peek());
        return f;
    }

    // Parses the header and body of one function. *closed tells program() whether an 'end' was
    // consumed, which it needs to compare the styles of the functions.
    Function function(bool *closed) {
        Function f;
        f.pos = expect(T::KwFunction).pos;
        current_ = &f;
        // function [a, b] = name(p, q) | function a = name(...) | function name(...) | function name
        if (at(T::LBracket)) {
            next();
            // An empty list is accepted and declares no results. Names and positions are pushed in
            // pairs, so results and result_pos keep the same indices.
            while (!at(T::RBracket)) {
                const Token &r = expect(T::Name);
                f.results.push_back(r.text);
                f.result_pos.push_back(r.pos);
                if (!accept(T::Comma)) accept(T::ElemSep);
            }
            next();
            expect(T::Assign);
            f.name = expect(T::Name).text;
        } else {
            // The first name can be the result or the function itself; only a following '=' tells.
            // In "function a = f" it is the result, in "function f" the name.
            const Token &first = expect(T::Name);
            if (accept(T::Assign)) {
                f.results.push_back(first.text);
                f.result_pos.push_back(first.pos);
                f.name = expect(T::Name).text;
            } else {
                f.name = first.text;
            }
        }
        if (accept(T::LParen)) {
            while (!at(T::RParen)) {
                if (at(T::Tilde)) throw CompileError(peek().pos, "the subset has no ignored arguments ('~')");
                const Token &a = expect(T::Name);
                if (a.text == "varargin") throw CompileError(a.pos, "the subset has no 'varargin'");
                f.params.push_back(a.text);
                f.param_pos.push_back(a.pos);
                if (!at(T::RParen)) expect(T::Comma);
            }
            next();
        }
        for (const std::string &r : f.results)
            if (r == "varargout") throw CompileError(f.pos, "the subset has no 'varargout'");
        // Arguments and results are each checked among themselves only, so "function x = f(x)" is
        // accepted.
        check_unique(f);
        // The separator is only looked at here; block() skips it.
        if (!is_terminator(peek().t)) fail_unexpected(peek());
        directives_allowed_ = true;
        // Stopping at 'function' ends the body of a function that has no 'end'. The stop token is
        // left in place for the next line and for program().
        f.body = block({T::KwFunction});
        *closed = accept(T::KwEnd);
        return f;
    }

    void check_unique(const Function &f) {
        // The inner loop looks only at earlier names, so the error points at the repetition: for
        // (a, b, a) it is the position of the third name.
        for (std::size_t i = 0; i < f.params.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (f.params[i] == f.params[j])
                    throw CompileError(f.param_pos[i], "the argument '" + f.params[i] + "' is named twice");
        for (std::size_t i = 0; i < f.results.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (f.results[i] == f.results[j])
                    throw CompileError(f.result_pos[i], "the result '" + f.results[i] + "' is named twice");
    }

    // ---- Statements -----------------------------------------------------------

    // Statements up to (not including) 'end', 'else', 'elseif', 'case',
    // 'otherwise', end of file, or one of `stops`.
    Block block(std::initializer_list<T> stops) {
        Block b;
        for (;;) {
            skip_separators();
            const T t = peek().t;
            if (t == T::Eof || t == T::KwEnd || t == T::KwElse || t == T::KwElseif || t == T::KwCase ||
                t == T::KwOtherwise)
                return b;
            // The caller's own stops are also left unconsumed, so that the caller can see which
            // token ended the block.
            if (std::find(stops.begin(), stops.end(), t) != stops.end()) return b;
            if (t == T::Directive) {
                directive();
                continue;
            }
            // Cleared before the statement is parsed, not after it. A directive inside the body of
            // an 'if' is thus refused even when that 'if' is the function's first statement.
            directives_allowed_ = false;
            b.push_back(statement());
        }
    }

    // Splits the text of the directive into a kind and names and adds them to the current
    // function. From "k a b % note" come the kind k and the names a and b. Whether the kind is a
    // known one is not checked here.
    void directive() {
        const Token &d = next();
        if (!directives_allowed_)
            throw CompileError(d.pos, "a %#" + d.text.substr(0, d.text.find(' ')) +
                                          " directive must come before the first statement of its function");
        Directive dir;
        dir.pos = d.pos;
        std::size_t i = 0;
        // Returns the next word between blanks or tabs and moves i past it. At the end of the text
        // it returns an empty string, which ends the loop over the names.
        auto word = [&]() {
            while (i < d.text.size() && (d.text[i] == ' ' || d.text[i] == '\t')) ++i;
            const std::size_t s = i;
            while (i < d.text.size() && d.text[i] != ' ' && d.text[i] != '\t') ++i;
            return d.text.substr(s, i - s);
        };
        dir.kind = word();
        for (std::string w = word(); !w.empty(); w = word()) {
            if (w[0] == '%') break;  // a comment after the names
            // A name starts with a letter and goes on with letters, digits or underscores. The
            // casts are needed because the character functions are undefined for negative char
            // values.
            const bool ok = std::isalpha(static_cast<unsigned char>(w[0])) &&
                            std::all_of(w.begin(), w.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
            if (!ok) throw CompileError(d.pos, "'" + w + "' in a %#" + dir.kind + " directive is not a name");
            dir.names.push_back(w);
        }
        current_->directives.push_back(std::move(dir));
    }

    // The end of a simple statement: ';' hides its value.
    bool terminator() {
        const Token &tok = peek();
        // The result becomes the show flag of the statement: "x = 1;" gives false, while a comma
        // or a line end gives true.
        if (tok.t == T::Semi) {
            next();
            return false;
        }
        if (tok.t == T::Comma || tok.t == T::Newline) {
            next();
            return true;
        }
        // The end of the file and the block keywords are left in place, because block() and its
        // callers must still see them.
        if (tok.t == T::Eof) return true;
        // A block keyword may follow on the same line: if x, y = 1, end
        if (tok.t == T::KwEnd || tok.t == T::KwElse || tok.t == T::KwElseif || tok.t == T::KwCase ||
            tok.t == T::KwOtherwise)
            return true;
        fail_unexpected(tok);
    }

    StmtP statement() {
        const Token &tok = peek();
        // Blocks nest through this method, so each 'if' or loop inside another one costs a level
        // here.
        Nest nest(*this, tok.pos);
        switch (tok.t) {
        case T::KwIf: return if_statement();
        case T::KwFor: return for_statement();
        case T::KwWhile: return while_statement();
        case T::KwSwitch: return switch_statement();
        case T::KwBreak:
        case T::KwContinue:
        case T::KwReturn: {
            next();
            auto s = std::make_unique<Stmt>(
                tok.t == T::KwBreak ? SK::Break : tok.t == T::KwContinue ? SK::Continue : SK::Return, tok.pos);
            // The result is dropped, as these statements have no value to show. Whether 'break'
            // stands inside a loop is not checked here.
            terminator();
            return s;
        }
        case T::KwGlobal:
        case T::KwPersistent: return declaration();
        case T::KwFunction:
            throw CompileError(tok.pos, "a function cannot be defined inside a block or a script");
        default: break;
        }
        // An assignment and an expression can begin with the same tokens, as in [a, b] = f(x) and
        // [a, b]. The lookahead finds the '=' before anything is consumed, so no method has to
        // back up.
        if (tok.t == T::LBracket && multi_assignment_ahead()) return multi_assignment();
        if (tok.t == T::Name && assignment_ahead()) return assignment();
        auto s = std::make_unique<Stmt>(SK::Expr, tok.pos);
        s->expr = expr();
        s->show = terminator();
        return s;
    }

    // Whether the tokens from the current one form `name = ...` or
    // `name(...) = ...` (and not `name == ...`).
    bool assignment_ahead() const {
        std::size_t k = 1;
        if (peek(k).t == T::LParen) {
            // Converts the absolute index from skip_group() into an offset for peek(). In x(1, 2)
            // = 3 the group starts at offset 1 and the '=' stands at offset 6.
            k = skip_group(p_ + 1) - p_;
        } else if (peek(k).t == T::Dot) {
            // Sends the statement to expr(), where primary() gives the message about structures.
            return false;
        }
        return peek(k).t == T::Assign;
    }

    // skip_group() can return the size of the list, hence the clamp before indexing.
    bool multi_assignment_ahead() const { return t_[std::min(skip_group(p_), t_.size() - 1)].t == T::Assign; }

    // The index after the bracket group that opens at index i.
    std::size_t skip_group(std::size_t i) const {
        // The token at i must open a bracket. One depth serves all three kinds, so mismatched
        // brackets are not noticed here; the methods that really parse the group report them.
        int depth = 0;
        for (; i < t_.size(); ++i) {
            const T t = t_[i].t;
            if (t == T::LParen || t == T::LBracket || t == T::LBrace) ++depth;
            if (t == T::RParen || t == T::RBracket || t == T::RBrace) {
                if (--depth == 0) return i + 1;
            }
            // An unclosed group gives the index of the newline or end of file itself. That token
            // is no '=', so the statement is parsed as an expression. A newline in deeper
            // brackets, or right after '(', does not stop the scan.
            if (t == T::Eof || (t == T::Newline && depth <= 1 && t_[i - 1].t != T::LParen)) return i;
        }
        return i;
    }

    LValue lvalue() {
        LValue lv;
        const Token &n = peek();
        lv.pos = n.pos;
        // Only multi_assignment() can meet '~' here, since assignment_ahead() is asked only when
        // the statement starts with a name. Such a target keeps an empty name.
        if (accept(T::Tilde)) {
            lv.tilde = true;
            return lv;
        }
        lv.name = expect(T::Name).text;
        if (at(T::Dot)) throw CompileError(peek().pos, "the subset has no structures");
        if (at(T::LBrace)) throw CompileError(peek().pos, "the subset has no cell arrays");
        if (at(T::LParen)) {
            // Set even for x(), whose list of subscripts is empty, so that it stays distinct from
            // plain x.
            lv.indexed = true;
            lv.subs = arguments();
        }
        return lv;
    }

    StmtP assignment() {
        const Pos pos = peek().pos;
        LValue lv = lvalue();
        expect(T::Assign);
        ExprP rhs = expr();
        // x(2) = [] deletes elements, while x = [] is an ordinary assignment of an empty matrix.
        // matrix() stores no empty rows, so rows.empty() means that no element was written; [[]]
        // has one row and deletes nothing.
        const bool deletion = lv.indexed && rhs->k == EK::Matrix && rhs->rows.empty();
        auto s = std::make_unique<Stmt>(deletion ? SK::Delete : SK::Assign, pos);
        if (deletion && lv.subs.empty()) throw CompileError(lv.pos, "a deletion needs a subscript");
        if (deletion && lv.subs.size() > 2) throw CompileError(lv.pos, "the subset has no arrays of more than two dimensions");
        s->lhs.push_back(std::move(lv));
        // A Delete statement carries no expression; its kind already says everything about the
        // right side.
        if (!deletion) s->expr = std::move(rhs);
        s->show = terminator();
        return s;
    }

    StmtP multi_assignment() {
        const Pos pos = expect(T::LBracket).pos;
        auto s = std::make_unique<Stmt>(SK::MultiAssign, pos);
        while (!at(T::RBracket)) {
            s->lhs.push_back(lvalue());
            if (!accept(T::Comma)) accept(T::ElemSep);
            // Refuses a doubled comma, as in [a,,b]. A separator just before ']' is accepted.
            if (!at(T::RBracket) && !at(T::Name) && !at(T::Tilde)) fail_unexpected(peek());
        }
        next();
        if (s->lhs.empty()) throw CompileError(pos, "an assignment needs at least one target");
        expect(T::Assign);
        s->expr = expr();
        // Checks only the form f(...) or f. Whether the name is really a function is not known
        // yet. A single target in brackets follows the same rule, so [a] = 1 is refused.
        if (s->expr->k != EK::Index && s->expr->k != EK::Name)
            throw CompileError(s->expr->pos, "only a function call can give several results");
        s->show = terminator();
        return s;
    }

    // The body of a block up to its 'end'; `what` names the block in the
    // error for a missing 'end'.
    Block body_until_end(const char *what, Pos open, std::initializer_list<T> more_stops = {}) {
        // Stopping at 'function' lets a missing 'end' be reported at the keyword that opened the
        // block. On return the current token is 'end' or one of more_stops, and the caller
        // consumes it.
        Block b = block({T::KwFunction});
        const T t = peek().t;
        if (t == T::KwEnd || std::find(more_stops.begin(), more_stops.end(), t) != more_stops.end()) return b;
        if (t == T::Eof || t == T::KwFunction)
            throw CompileError(open, std::string("'") + what + "' without 'end'");
        // Reached for a keyword of another kind of block, such as 'else' inside a 'for'.
        fail_unexpected(peek());
    }

    StmtP if_statement() {
        const Token &kw = next();
        auto s = std::make_unique<Stmt>(SK::If, kw.pos);
        Clause c;
        c.pos = kw.pos;
        c.cond = expr();
        c.body = body_until_end("if", kw.pos, {T::KwElse, T::KwElseif});
        s->clauses.push_back(std::move(c));
        while (at(T::KwElseif)) {
            Clause e;
            e.pos = next().pos;
            e.cond = expr();
            e.body = body_until_end("if", kw.pos, {T::KwElse, T::KwElseif});
            s->clauses.push_back(std::move(e));
        }
        if (at(T::KwElse)) {
            Clause e;
            e.pos = next().pos;
            // No further stops are passed, so a second 'else' or an 'elseif' after 'else' is an
            // error. This clause gets no condition, which sets it apart from the others.
            e.body = body_until_end("if", kw.pos);
            s->clauses.push_back(std::move(e));
            if (!at(T::KwEnd)) fail_unexpected(peek());
        }
        next();  // end
        return s;
    }

    StmtP for_statement() {
        const Token &kw = next();
        auto s = std::make_unique<Stmt>(SK::For, kw.pos);
        // for (i = 1:3) is accepted too. The ')' must then follow the expression, before the body.
        const bool paren = accept(T::LParen);
        LValue v;
        v.pos = peek().pos;
        v.name = expect(T::Name).text;
        if (at(T::LParen)) throw CompileError(peek().pos, "the variable of a 'for' loop cannot be subscripted");
        s->lhs.push_back(std::move(v));
        expect(T::Assign);
        s->expr = expr();
        if (paren) expect(T::RParen);
        s->body = body_until_end("for", kw.pos);
        next();
        return s;
    }

    StmtP while_statement() {
        const Token &kw = next();
        auto s = std::make_unique<Stmt>(SK::While, kw.pos);
        s->expr = expr();
        s->body = body_until_end("while", kw.pos);
        next();
        return s;
    }

    StmtP switch_statement() {
        const Token &kw = next();
        auto s = std::make_unique<Stmt>(SK::Switch, kw.pos);
        s->expr = expr();
        // Allows line breaks before the first 'case'. A statement at this place matches no branch
        // of the loop and is refused.
        skip_separators();
        bool otherwise = false;
        for (;;) {
            if (at(T::KwCase)) {
                if (otherwise) throw CompileError(peek().pos, "'case' after 'otherwise'");
                Clause c;
                c.pos = next().pos;
                // The braces form a list of alternatives here and are read directly, because
                // primary() refuses them as a cell array. {1, 2} and {1; 2} give the same two
                // values.
                if (at(T::LBrace)) {
                    const Pos brace = next().pos;
                    for (;;) {
                        while (accept(T::Semi) || accept(T::ElemSep) || accept(T::Comma)) {
                        }
                        if (accept(T::RBrace)) break;
                        if (at(T::Eof) || at(T::Newline)) throw CompileError(brace, "'{' without '}'");
                        c.values.push_back(expr());
                    }
                    // With this check each 'case' has at least one value, so an empty list of
                    // values marks the 'otherwise' clause.
                    if (c.values.empty()) throw CompileError(brace, "a case list needs at least one value");
                } else {
                    c.values.push_back(expr());
                }
                c.body = body_until_end("switch", kw.pos, {T::KwCase, T::KwOtherwise});
                s->clauses.push_back(std::move(c));
            } else if (at(T::KwOtherwise)) {
                if (otherwise) throw CompileError(peek().pos, "a second 'otherwise'");
                otherwise = true;
                Clause c;
                c.pos = next().pos;
                // 'case' and 'otherwise' still stop this body, so that the loop can report them
                // with their specific messages.
                c.body = body_until_end("switch", kw.pos, {T::KwCase, T::KwOtherwise});
                s->clauses.push_back(std::move(c));
            } else if (at(T::KwEnd)) {
                next();
                return s;
            } else if (at(T::Eof) || at(T::KwFunction)) {
                throw CompileError(kw.pos, "'switch' without 'end'");
            } else {
                fail_unexpected(peek());
            }
        }
    }

    StmtP declaration() {
        const Token &kw = next();
        auto s = std::make_unique<Stmt>(kw.t == T::KwGlobal ? SK::Global : SK::Persistent, kw.pos);
        // Names follow each other without commas. In "global a, b" the comma ends the declaration
        // after a, and b becomes a statement of its own.
        while (at(T::Name)) {
            s->names.push_back(peek().text);
            s->name_pos.push_back(peek().pos);
            next();
        }
        if (s->names.empty()) {
            if (peek().t == T::EndValue || is_terminator(peek().t))
                throw CompileError(kw.pos, std::string("'") + kw.text + "' needs the names of its variables");
            fail_unexpected(peek());
        }
        if (kw.t == T::KwPersistent && current_->script)
            throw CompileError(kw.pos, "a script cannot have persistent variables");
        terminator();
        return s;
    }

    // ---- Expressions ------------------------------------------------------------

    ExprP node(EK k, Pos p) { return std::make_unique<Expr>(k, p); }

    ExprP binary(Op op, Pos p, ExprP a, ExprP b) {
        auto e = node(EK::Binary, p);
        e->op = op;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return sized(std::move(e));
    }

    // Records the height of a new node and refuses trees that are too deep.
    static ExprP sized(ExprP e) {
        // The children's depths must already be recorded, so a node is passed here only after its
        // operands are in place. An empty matrix gets depth 1 and [[]] gets 2.
        int d = 0;
        for (const auto &a : e->args) d = std::max(d, a->depth);
        for (const auto &r : e->rows)
            for (const auto &a : r) d = std::max(d, a->depth);
        e->depth = d + 1;
        // The nesting count does not cover this case: 1+1+1+... is read by a loop without
        // recursion, yet each '+' puts the tree so far one level deeper.
        if (e->depth > kMaxDepth)
            throw CompileError(e->pos, "expression too deep (more than " + std::to_string(kMaxDepth) + " levels)");
        return e;
    }

    ExprP unary(Op op, Pos p, ExprP a) {
        auto e = node(EK::Unary, p);
        e->op = op;
        e->args.push_back(std::move(a));
        return sized(std::move(e));
    }

    // Entered again for each parenthesis, subscript and matrix element, so the guard here counts
    // those levels. The methods called from here run from the loosest binding operator, ||, to the
    // tightest.
    ExprP expr() {
        Nest nest(*this, peek().pos);
        return oror();
    }

    // The tree built so far becomes the left operand of the next operator, so a || b || c groups
    // as (a || b) || c. The other binary levels work the same way.
    ExprP oror() {
        ExprP e = andand();
        while (at(T::BarBar)) {
            const Pos p = next().pos;
            e = binary(Op::OrOr, p, std::move(e), andand());
        }
        return e;
    }

    ExprP andand() {
        ExprP e = elem_or();
        while (at(T::AmpAmp)) {
            const Pos p = next().pos;
            e = binary(Op::AndAnd, p, std::move(e), elem_or());
        }
        return e;
    }

    ExprP elem_or() {
        ExprP e = elem_and();
        while (at(T::Bar)) {
            const Pos p = next().pos;
            e = binary(Op::Or, p, std::move(e), elem_and());
        }
        return e;
    }

    ExprP elem_and() {
        ExprP e = comparison();
        while (at(T::Amp)) {
            const Pos p = next().pos;
            e = binary(Op::And, p, std::move(e), comparison());
        }
        return e;
    }

    // Comparisons can be chained: 1 < x < 5 is read as (1 < x) < 5. Their operands are ranges, so
    // 1:3 == x compares the whole range.
    ExprP comparison() {
        ExprP e = range();
        for (;;) {
            Op op;
            switch (peek().t) {
            case T::EqEq: op = Op::Eq; break;
            case T::Ne: op = Op::Ne; break;
            case T::Lt: op = Op::Lt; break;
            case T::Le: op = Op::Le; break;
            case T::Gt: op = Op::Gt; break;
            case T::Ge: op = Op::Ge; break;
            default: return e;
            }
            const Pos p = next().pos;
            e = binary(op, p, std::move(e), range());
        }
    }

    // Takes two or three parts and keeps them in text order: 1:9 has two args, 1:2:9 has three. A
    // third colon is left for the caller. The node is placed at its first operand, not at the
    // colon.
    ExprP range() {
        ExprP a = additive();
        if (!at(T::Colon)) return a;
        const Pos p = next().pos;
        auto r = node(EK::Range, a->pos);
        (void)p;
        r->args.push_back(std::move(a));
        r->args.push_back(additive());
        if (accept(T::Colon)) r->args.push_back(additive());
        return sized(std::move(r));
    }

    ExprP additive() {
        ExprP e = multiplicative();
        for (;;) {
            Op op;
            if (at(T::Plus)) op = Op::Add;
            else if (at(T::Minus)) op = Op::Sub;
            else return e;
            const Pos p = next().pos;
            e = binary(op, p, std::move(e), multiplicative());
        }
    }

    ExprP multiplicative() {
        ExprP e = prefix();
        for (;;) {
            Op op;
            switch (peek().t) {
            case T::Star: op = Op::Mul; break;
            case T::Slash: op = Op::Div; break;
            case T::Backslash: op = Op::LDiv; break;
            case T::DotStar: op = Op::EMul; break;
            case T::DotSlash: op = Op::EDiv; break;
            case T::DotBackslash: op = Op::ELDiv; break;
            default: return e;
            }
            const Pos p = next().pos;
            e = binary(op, p, std::move(e), prefix());
        }
    }

    // Unary operators bind looser than powers and tighter than products: -2^2 is -(2^2), and ~a ==
    // b is (~a) == b.
    ExprP prefix() {
        const Token &tok = peek();
        Op op;
        if (tok.t == T::Minus) op = Op::Neg;
        else if (tok.t == T::Plus) op = Op::Plus;
        else if (tok.t == T::Tilde) op = Op::Not;
        else return power();
        // The recursion below does not pass through expr(), so a long run of signs needs its own
        // guard.
        Nest nest(*this, tok.pos);
        next();
        return unary(op, tok.pos, prefix());
    }

    // Powers group from the left: 2^3^2 is (2^3)^2, which is 64.
    ExprP power() {
        ExprP e = postfix();
        for (;;) {
            Op op;
            if (at(T::Caret)) op = Op::Pow;
            else if (at(T::DotCaret)) op = Op::EPow;
            else return e;
            const Pos p = next().pos;
            e = binary(op, p, std::move(e), power_operand());
        }
    }

    // The exponent: a unary operator may follow ^ (2^-1).
    ExprP power_operand() {
        // Ends in postfix() and not in power(), so a signed exponent does not take in the next
        // power: 2^-1^2 is (2^-1)^2.
        const Token &tok = peek();
        Op op;
        if (tok.t == T::Minus) op = Op::Neg;
        else if (tok.t == T::Plus) op = Op::Plus;
        else if (tok.t == T::Tilde) op = Op::Not;
        else return postfix();
        Nest nest(*this, tok.pos);
        next();
        return unary(op, tok.pos, power_operand());
    }

    ExprP postfix() {
        ExprP e = primary();
        for (;;) {
            if (at(T::Quote)) {
                e = unary(Op::CTranspose, next().pos, std::move(e));
            } else if (at(T::DotQuote)) {
                e = unary(Op::Transpose, next().pos, std::move(e));
            } else {
                return e;
            }
        }
    }

    std::vector<ExprP> arguments() {
        const Token &open = expect(T::LParen);
        std::vector<ExprP> args;
        if (accept(T::RParen)) return args;
        for (;;) {
            // A colon counts as a whole subscript only when ',' or ')' follows. In x(:, 1:3) the
            // first subscript is a Colon node and the second a Range.
            if (at(T::Colon) && (peek(1).t == T::Comma || peek(1).t == T::RParen)) {
                args.push_back(node(EK::Colon, next().pos));
            } else {
                // Tested before expr() so that an unclosed list is reported at its opening
                // parenthesis.
                if (at(T::Eof) || at(T::Newline)) throw CompileError(open.pos, "'(' without ')'");
                args.push_back(expr());
            }
            if (accept(T::RParen)) return args;
            if (at(T::Eof) || at(T::Newline)) throw CompileError(open.pos, "'(' without ')'");
            expect(T::Comma);
        }
    }

    ExprP primary() {
        const Token &tok = peek();
        switch (tok.t) {
        case T::Number:
        case T::ImagNumber: {
            next();
            auto e = node(EK::Number, tok.pos);
            e->num = tok.number;
            e->imag = tok.t == T::ImagNumber;
            return e;
        }
        case T::String: {
            next();
            auto e = node(EK::String, tok.pos);
            e->str = tok.str;
            return e;
        }
        case T::EndValue: next(); return node(EK::EndValue, tok.pos);
        case T::Name: {
            next();
            if (at(T::Dot)) throw CompileError(peek().pos, "the subset has no structures");
            if (at(T::LBrace)) throw CompileError(peek().pos, "the subset has no cell arrays");
            if (at(T::At)) fail_unexpected(peek());
            // x(2) and f(2) give the same Index node, and x and pi the same Name node, since
            // variables and calls are told apart only after parsing.
            if (!at(T::LParen)) {
                auto e = node(EK::Name, tok.pos);
                e->name = tok.text;
                return e;
            }
            auto e = node(EK::Index, tok.pos);
            e->name = tok.text;
            e->args = arguments();
            if (at(T::LParen)) throw CompileError(peek().pos, "a subscript cannot follow a subscript or call");
            if (at(T::Dot)) throw CompileError(peek().pos, "the subset has no structures");
            return sized(std::move(e));
        }
        case T::LParen: {
            next();
            if (at(T::RParen)) fail_unexpected(peek());
            ExprP e = expr();
            if (at(T::Eof) || at(T::Newline)) throw CompileError(tok.pos, "'(' without ')'");
            expect(T::RParen);
            if (at(T::LParen)) throw CompileError(peek().pos, "a subscript cannot follow a parenthesis");
            // Parentheses leave no node of their own; the grouping survives only in the shape of
            // the tree.
            return e;
        }
        case T::LBracket: return matrix();
        case T::LBrace: throw CompileError(tok.pos, "the subset has no cell arrays");
        case T::At: throw CompileError(tok.pos, "the subset has no function handles");
        case T::Colon: throw CompileError(tok.pos, "':' alone is a subscript, not a value");
        default: fail_unexpected(tok);
        }
    }

    ExprP matrix() {
        // Collects rows of elements. Their lengths are not compared, so [1 2; 3] passes with rows
        // of two and one elements.
        const Token &open = expect(T::LBracket);
        Nest nest(*this, open.pos);
        auto m = node(EK::Matrix, open.pos);
        std::vector<ExprP> row;
        for (;;) {
            const Token &tok = peek();
            if (tok.t == T::RBracket) {
                next();
                break;
            }
            if (tok.t == T::Eof || tok.t == T::Newline) throw CompileError(open.pos, "'[' without ']'");
            if (tok.t == T::Semi) {
                next();
                // Empty rows are dropped: [1;;2] has two rows and [;] has none.
                if (!row.empty()) m->rows.push_back(std::move(row));
                // A vector that was moved from has no guaranteed content, so it is emptied before
                // the next row.
                row.clear();
                continue;
            }
            if (tok.t == T::Comma || tok.t == T::ElemSep) {
                if (row.empty()) fail_unexpected(tok);
                next();
                // A separator token made without a comma may stand before ',', ';' or ']', but a
                // comma must be followed by an element: [1,] is refused.
                if (at(T::Comma) || at(T::RBracket) || at(T::Semi)) {
                    if (tok.t == T::Comma) fail_unexpected(peek());
                }
                continue;
            }
            // Two elements need a separator between them. The '[' is already consumed, so a
            // previous token exists.
            if (!row.empty() && !(t_[p_ - 1].t == T::Comma || t_[p_ - 1].t == T::ElemSep)) fail_unexpected(tok);
            row.push_back(expr());
        }
        // The last row has no ';' after it and is stored here.
        if (!row.empty()) m->rows.push_back(std::move(row));
        return sized(std::move(m));
    }
};

}  // namespace

// The last token must be Eof. next() never moves past the last token, so with a Newline in that
// place skip_separators() would not end. The parser refers to both arguments only during this
// call.
Program parse(const Source &src, const std::vector<Token> &tokens) { return Parser(src, tokens).program(); }

}  // namespace korvan
