/*
 * Turns the source text into a flat list of tokens in one pass from left to right. A loop skips
 * blanks, then deals with a comment, a line break or a token, each moving one shared cursor that
 * keeps byte offset, line and column in step. Two pieces of state settle the ambiguous cases: the
 * stack of open brackets decides what a space, a line break or the word end means, and the last
 * token pushed helps decide what a quote means. The first error throws, so no partial list is
 * returned.
 */
#include "lexer.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace korvan {

namespace {

constexpr std::size_t kMaxNameLength = 31;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
// A carriage return counts as blank, so \r\n needs no case beyond the column fix in run(). A line
// feed does not, because it ends statements and rows.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

const std::unordered_map<std::string_view, T> &keywords() {
    static const std::unordered_map<std::string_view, T> k = {
        {"function", T::KwFunction}, {"end", T::KwEnd},         {"if", T::KwIf},
        {"elseif", T::KwElseif},     {"else", T::KwElse},       {"for", T::KwFor},
        {"while", T::KwWhile},       {"break", T::KwBreak},     {"continue", T::KwContinue},
        {"return", T::KwReturn},     {"switch", T::KwSwitch},   {"case", T::KwCase},
        {"otherwise", T::KwOtherwise}, {"global", T::KwGlobal}, {"persistent", T::KwPersistent},
    };
    return k;
}

// Whether a token of this kind can end an operand: a quote right after it
// is a transpose, and a space after it inside brackets may end an element.
bool ends_operand(T t) {
    switch (t) {
    case T::Number:
    case T::ImagNumber:
    case T::String:
    case T::Name:
    case T::EndValue:
    case T::RParen:
    case T::RBracket:
    case T::RBrace:
    case T::Quote:
    case T::DotQuote:
        return true;
    default:
        return false;
    }
}

class Lexer {
public:
    explicit Lexer(const Source &src) : s_(src.text()) {}

    std::vector<Token> run() {
        for (;;) {
            // Whether there was a space must be known before the next token is read: it decides
            // between a separator and an operator, and between a transpose and a string.
            const bool space = skip_blanks();
            if (at_end()) {
                push(T::Eof, here(), "");
                return std::move(out_);
            }
            const char c = s_[i_];
            if (c == '%') {
                comment();
                continue;
            }
            if (c == '\n') {
                // The end of a line ending in \r\n is where the \r stands.
                Pos p = here();
                // In "a\r\n" the \r was skipped as a blank and the line feed stands at column 3;
                // stepping back gives column 2.
                if (i_ > 0 && s_[i_ - 1] == '\r' && p.col > 1) --p.col;
                advance(1);
                push(in_brackets() ? T::Semi : T::Newline, p, "\n");
                continue;
            }
            // The separator goes in ahead of the token it precedes. In [x -1] the name ends an
            // operand and the minus has no blank after it, so ElemSep comes between them; in [x,
            // -1] the last token is a comma and nothing is added.
            if (space && in_brackets() && !out_.empty() && ends_operand(out_.back().t) && starts_element())
                push(T::ElemSep, here(), " ");
            token(space);
        }
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1, col_ = 1;
    std::vector<Token> out_;
    std::string open_;  // the open brackets, innermost last: ( [ {

    bool at_end() const { return i_ >= s_.size(); }
    char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    Pos here() const { return {line_, col_}; }
    // Only the innermost bracket counts: in [f(1 -2) 3] the space before -2 lies in parentheses
    // and separates nothing, while the one before 3 does.
    bool in_brackets() const { return !open_.empty() && (open_.back() == '[' || open_.back() == '{'); }

    // Moves over n bytes of one line, counting characters.
    void advance(std::size_t n) {
        // UTF-8 continuation bytes (10xxxxxx) add no column, so a two-byte character moves the
        // offset by two and the column by one. A line feed starts a new line, so callers may step
        // over one.
        for (std::size_t k = 0; k < n && i_ < s_.size(); ++k, ++i_) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                col_ = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++col_;
            }
        }
    }

    // The returned reference points into out_ and holds only until the next push, so callers fill
    // in the remaining fields at once.
    Token &push(T t, Pos p, std::string text) {
        Token tok;
        tok.t = t;
        tok.pos = p;
        tok.text = std::move(text);
        out_.push_back(std::move(tok));
        return out_.back();
    }

    [[noreturn]] void fail(Pos p, const std::string &msg) { throw CompileError(p, msg); }

    // Blanks and continuations; whether there were any.
    bool skip_blanks() {
        bool any = false;
        for (;;) {
            if (!at_end() && is_blank(peek())) {
                advance(1);
                any = true;
            } else if (peek() == '.' && peek(1) == '.' && peek(2) == '.') {
                // A continuation: the rest of the line is a comment, and the
                // statement goes on at the next line.
                while (!at_end() && peek() != '\n') advance(1);
                if (!at_end()) advance(1);
                any = true;
            } else {
                return any;
            }
        }
    }

    // Whether only blanks come between the start of the current line and i_.
    bool line_start_before() const {
        for (std::size_t k = i_; k > 0; --k) {
            const char c = s_[k - 1];
            if (c == '\n') return true;
            if (!is_blank(c)) return false;
        }
        return true;
    }

    // The rest of the current line from i_, without its line break.
    std::string_view rest_of_line() const {
        std::size_t e = s_.find('\n', i_);
        if (e == std::string_view::npos) e = s_.size();
        return s_.substr(i_, e - i_);
    }

    static std::string_view trim(std::string_view v) {
        while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
        return v;
    }

    void skip_line() {
        while (!at_end() && peek() != '\n') advance(1);
    }

    void comment() {
        const Pos p = here();
        // "%{" opens a block only when it is alone on its line; with other text before or after
        // it, it starts an ordinary comment.
        if (line_start_before() && trim(rest_of_line()) == "%{") {
            // A block comment: lines up to the matching "%}" line, nested.
            int depth = 0;
            for (;;) {
                // The first turn sees the opening line itself and raises depth to 1, so depth
                // returns to 0 only at the matching close.
                const std::string_view line = trim(rest_of_line());
                if (line == "%{") ++depth;
                if (line == "%}") --depth;
                skip_line();
                if (depth == 0) return;  // the line break stays: it ends the statement
                if (at_end()) fail(p, "unterminated block comment");
                advance(1);
            }
        }
        const std::string_view line = rest_of_line();
        for (std::string_view kind : {"%#complex", "%#char"}) {
            // The word must end here: "%#char x" is a directive, "%#chars x" a plain comment. The
            // token text drops the leading "%#", leaving "char x".
            if (line.substr(0, kind.size()) == kind &&
                (line.size() == kind.size() || is_blank(line[kind.size()]))) {
                push(T::Directive, p, std::string(trim(line.substr(2))));
                break;
            }
        }
        skip_line();
    }

    // Inside brackets after a space: whether the next token starts a new
    // element (rather than continuing the current one with an operator).
    bool starts_element() const {
        const char c = peek(), d = peek(1);
        if (is_digit(c) || is_letter(c) || c == '\'' || c == '"' || c == '(' || c == '[' || c == '{' || c == '@')
            return true;
        // A point begins an element only as the start of a number: [a .5] has two elements, [a .*
        // b] one.
        if (c == '.') return is_digit(d);
        if (c == '~') return d != '=';
        if (c == '+' || c == '-') return !(is_blank(d) || d == '\n' || d == '\0');
        return false;
    }

    void token(bool space) {
        const Pos p = here();
        const char c = peek(), d = peek(1);
        if (is_digit(c) || (c == '.' && is_digit(d))) return number(p, space);
        if (is_letter(c)) return name(p, space);
        if (c == '\'') {
            // In a' the quote is a transpose, in [a 'b'] it opens a string because of the space.
            // KwEnd does not end an operand, so a quote right after a block's end opens a string
            // too.
            const bool transpose = !space && !out_.empty() && ends_operand(out_.back().t) &&
                                   out_.back().t != T::String && out_.back().t != T::RBrace;
            if (transpose) {
                advance(1);
                push(T::Quote, p, "'").space_before = space;
                return;
            }
            return string(p, space);
        }
        if (c == '"') fail(p, "the subset has no double-quoted strings");
        struct Op {
            const char *text;
            T t;
        };
        // Tried in order, so the two-character operators must stand before the shorter ones they
        // begin with: with "<" first, "<=" would come out as Lt and Assign.
        static const Op ops[] = {
            {"==", T::EqEq},  {"~=", T::Ne},          {"<=", T::Le},        {">=", T::Ge},      {"&&", T::AmpAmp},
            {"||", T::BarBar}, {".*", T::DotStar},    {"./", T::DotSlash},  {".\\", T::DotBackslash},
            {".^", T::DotCaret}, {".'", T::DotQuote}, {"+", T::Plus},       {"-", T::Minus},    {"*", T::Star},
            {"/", T::Slash},  {"\\", T::Backslash},   {"^", T::Caret},      {"<", T::Lt},       {">", T::Gt},
            {"&", T::Amp},    {"|", T::Bar},          {"~", T::Tilde},      {"=", T::Assign},   {":", T::Colon},
            {",", T::Comma},  {";", T::Semi},         {"(", T::LParen},     {")", T::RParen},   {"[", T::LBracket},
            {"]", T::RBracket}, {"{", T::LBrace},     {"}", T::RBrace},     {".", T::Dot},      {"@", T::At},
        };
        for (const Op &op : ops) {
            const std::string_view text(op.text);
            if (s_.substr(i_, text.size()) != text) continue;
            advance(text.size());
            push(op.t, p, std::string(text)).space_before = space;
            brackets(op.t, p);
            return;
        }
        int len = 1;
        const char32_t cp = decode_utf8(s_, i_, &len);
        std::string shown(s_.substr(i_, len));
        if (cp < 0x20 || cp == 0x7F) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
            shown = buf;
        }
        fail(p, "unexpected character '" + shown + "'");
    }

    void brackets(T t, Pos p) {
        switch (t) {
        case T::LParen: open_.push_back('('); break;
        case T::LBracket: open_.push_back('['); break;
        case T::LBrace: open_.push_back('{'); break;
        case T::RParen:
        case T::RBracket:
        case T::RBrace:
            // A closing bracket that matches nothing is the parser's to report.
            if (!open_.empty()) open_.pop_back();
            break;
        default: break;
        }
        (void)p;
    }

    void number(Pos p, bool space) {
        const std::size_t start = i_;
        while (is_digit(peek())) advance(1);
        if (peek() == '.') {
            const char d = peek(1);
            // 3.*x is 3 .* x, 3.' is the transpose of 3.
            if (!(d == '*' || d == '/' || d == '\\' || d == '^' || d == '\'')) {
                advance(1);
                while (is_digit(peek())) advance(1);
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            // The exponent is taken only when a digit follows its optional sign: 2e-3 is one
            // number, while 2e+x gives 2, the name e, + and x.
            std::size_t k = 1;
            if (peek(k) == '+' || peek(k) == '-') ++k;
            if (is_digit(peek(k))) {
                advance(k);
                while (is_digit(peek())) advance(1);
            }
        }
        const std::string text(s_.substr(start, i_ - start));
        // Converted before the suffix is consumed, so 3i has 3 as its number and "3i" as its text.
        const double value = std::strtod(text.c_str(), nullptr);
        T t = T::Number;
        // The suffix must not run on into a name: 2j is imaginary, 2jk is the number 2 followed by
        // the name jk.
        if ((peek() == 'i' || peek() == 'j') && !is_name_char(peek(1))) {
            advance(1);
            t = T::ImagNumber;
        }
        Token &tok = push(t, p, std::string(s_.substr(start, i_ - start)));
        tok.number = value;
        tok.space_before = space;
    }

    void name(Pos p, bool space) {
        const std::size_t start = i_;
        while (is_name_char(peek())) advance(1);
        const std::string text(s_.substr(start, i_ - start));
        const auto k = keywords().find(text);
        T t = T::Name;
        if (k != keywords().end()) {
            t = k->second;
            // Here parentheses count as well, unlike in in_brackets(): the end in x(end) is a
            // value. The other keywords keep their kind inside brackets.
            if (t == T::KwEnd && !open_.empty()) t = T::EndValue;
        } else if (text.size() > kMaxNameLength) {
            fail(p, "the name '" + text + "' is longer than 31 characters");
        }
        push(t, p, text).space_before = space;
    }

    // The codes are gathered first and the token is pushed only once the closing quote is found. A
    // doubled quote stands for one, so 'it''s' holds four codes.
    void string(Pos p, bool space) {
        advance(1);
        std::u16string codes;
        for (;;) {
            if (at_end() || peek() == '\n') fail(p, "unterminated string");
            if (peek() == '\'') {
                if (peek(1) == '\'') {
                    codes.push_back(u'\'');
                    advance(2);
                    continue;
                }
                advance(1);
                break;
            }
            int len = 1;
            const Pos cpos = here();
            const char32_t cp = decode_utf8(s_, i_, &len);
            // Each character makes exactly one element. A code above 0xFFFF would take two UTF-16
            // units, and the string's length would no longer be its number of characters.
            if (cp > 0xFFFF) fail(cpos, "a string element holds a 16-bit character code; this character does not fit");
            codes.push_back(static_cast<char16_t>(cp));
            advance(static_cast<std::size_t>(len));
        }
        Token &tok = push(T::String, p, "");
        tok.str = std::move(codes);
        tok.space_before = space;
    }
};

}  // namespace

std::vector<Token> lex(const Source &src) { return Lexer(src).run(); }

std::string describe(const Token &tok) {
    switch (tok.t) {
    case T::Eof: return "end of file";
    case T::Newline: return "end of line";
    case T::ElemSep: return "' '";
    case T::String: return "string";
    case T::Directive: return "directive";
    case T::Semi:
        // A line break inside brackets is also a Semi; its text tells the two apart, so the
        // message names what stands in the source.
        if (tok.text == "\n") return "end of line";
        return "';'";
    default: return "'" + tok.text + "'";
    }
}

}  // namespace korvan
