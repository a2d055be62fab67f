// The lexer: the source as tokens with positions.
//
// Two rules of the language need the lexer's view of spacing:
//   - a quote is the transpose operator when it follows, with no space
//     between, a name, a number, ')', ']', a transpose, or 'end' used as a
//     subscript; otherwise it starts a string;
//   - inside brackets (and the braces of a case list) a space between two
//     elements separates them: [1 -2] has two elements, [1 - 2] one, [f (1)]
//     two, [a' b'] two.  The lexer turns such a space into an element
//     separator token, and a line break into a row separator.
#ifndef KORVAN_LEXER_HPP
#define KORVAN_LEXER_HPP

#include <string>
#include <vector>

#include "source.hpp"

namespace korvan {

enum class T {
    Eof,
    Newline,    // end of a statement line
    Comma,
    Semi,
    ElemSep,    // a space separating elements inside brackets
    Number,
    ImagNumber,
    String,
    Name,
    Directive,  // %#complex NAMES / %#char NAMES
    // keywords
    KwFunction,
    KwEnd,      // 'end' closing a block
    EndValue,   // 'end' inside parentheses or brackets: the last index
    KwIf,
    KwElseif,
    KwElse,
    KwFor,
    KwWhile,
    KwBreak,
    KwContinue,
    KwReturn,
    KwSwitch,
    KwCase,
    KwOtherwise,
    KwGlobal,
    KwPersistent,
    // brackets
    LParen,
    RParen,
    LBracket,
    RBracket,
    LBrace,
    RBrace,
    // operators
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    DotStar,
    DotSlash,
    DotBackslash,
    DotCaret,
    Quote,      // ' as the conjugate transpose
    DotQuote,   // .'
    EqEq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Amp,
    Bar,
    AmpAmp,
    BarBar,
    Tilde,
    Assign,
    Colon,
    Dot,        // a field access: outside the subset
    At,         // a function handle: outside the subset
};

struct Token {
    T t = T::Eof;
    Pos pos;
    std::string text;     // as written (names, numbers, operators, directives)
    double number = 0.0;  // Number, ImagNumber
    std::u16string str;   // String: the character codes
    bool space_before = false;
};

// The whole source as tokens, ending with Eof.  Throws CompileError.
std::vector<Token> lex(const Source &src);

// How a token is named in messages: "unexpected ')'".
std::string describe(const Token &tok);

}  // namespace korvan

#endif
