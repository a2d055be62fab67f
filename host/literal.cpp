// The literal parser of khost (see literal.hpp for the accepted forms).
#include "khost/literal.hpp"

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "khost/host.hpp"
#include "krt.h"

namespace khost {
namespace {

using Value = std::complex<double>;

// A literal's value before it becomes a host array.
struct Parsed {
    int classid = KA_CLASS_ARRAY;  // KA_CLASS_ARRAY, KA_CLASS_INT32 or KA_CLASS_CHAR
    bool logical = false;          // class Array only: elements 0 and 1
    // For class Char, n is the length of text and re stays empty; for the other classes re holds m
    // times n elements.
    int m = 0, n = 0;
    // When im is not empty it has the same size as re.
    std::vector<double> re, im;    // column-major; im empty when real
    std::string text;              // the characters of class Char
};

// The one place where a parsed value turns into a host array, so a failed parse creates no array.
// Char is tested first because its data sits in text, not in re.
kaArray *make_array(const Parsed &v) {
    if (v.classid == KA_CLASS_CHAR) return make_char(v.text);
    if (v.classid == KA_CLASS_INT32) {
        // Converting a double outside the int32 range is undefined in C++, so this relies on
        // converted() having refused such elements before it set the class.
        const std::vector<int32_t> ints(v.re.begin(), v.re.end());  // checked whole and in range
        return make_int32(v.m, v.n, ints);
    }
    kaArray *a = make_real(v.m, v.n, v.re, v.im.empty() ? nullptr : &v.im);
    if (v.logical) a->flags |= KA_LOGICAL;
    return a;
}

// The shortest text that reads back as x ("2.5", "3000000000", "NaN").
std::string number_text(double x) {
    // NaN compares unequal to itself, so without this test the digit loop below would find no
    // match and the text would be the C library's spelling.
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    char buf[40];
    // Whole numbers print in plain digits, where %g would give 3e+09 for 3000000000. The limit of
    // 1e17 keeps the text to 17 digits and a sign, well inside buf.
    if (x == std::floor(x) && std::fabs(x) < 1e17) {
        // Negative zero compares equal to 0.0 and is replaced by it, so it prints as 0 and not -0.
        std::snprintf(buf, sizeof buf, "%.0f", x == 0.0 ? 0.0 : x);
        return buf;
    }
    // Tries one significant digit more each time until the text reads back as x: 0.1 stops at one
    // digit, 2.5 at two. Seventeen digits are enough for an IEEE double, so the last try needs no
    // fallback.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, x);
        if (std::strtod(buf, nullptr) == x) break;
    }
    return buf;
}

bool is_function_name(std::string_view w) { return w == "zeros" || w == "ones" || w == "int32" || w == "logical"; }
bool is_special_word(std::string_view w) { return is_function_name(w) || w == "true" || w == "false"; }

// A recursive descent parser for one text. The methods share the cursor pos_, and each leaves it
// just past what it accepted. A method that fails returns an empty optional, or false from
// open_paren(), with the reason in error_, and its callers pass the failure straight up.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Returns null on failure. The error string is written only then, so after a success it keeps
    // whatever the caller had in it.
    kaArray *parse(std::string *error) {
        std::optional<Parsed> v = literal();
        if (!v) {
            if (error != nullptr) *error = error_;
            return nullptr;
        }
        return make_array(*v);
    }

private:
    // The most elements zeros(m, n) and ones(m, n) make: an argument typed
    // on a command line is small; a larger value belongs in a data file.
    static constexpr int64_t kMaxMadeElements = int64_t{1} << 24;

    // A view, not a copy: the characters must outlive the parser.
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;

    bool at_end() const { return pos_ >= s_.size(); }
    // Reading past the end gives a NUL, so callers can look ahead without a bounds check. A NUL
    // inside the text looks the same, which is why the end itself is tested with at_end().
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
    static bool is_space(char c) { return is_blank(c) || c == '\n'; }
    // The cast matters: passing a negative char to the isalnum family is undefined.
    static bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // Skips blanks (and newlines when `newlines`); true when any were skipped.
    bool skip(bool newlines) {
        const std::size_t start = pos_;
        while (!at_end() && (is_blank(peek()) || (newlines && peek() == '\n'))) ++pos_;
        return pos_ != start;
    }

    // Only the first reason is kept, so the most specific message survives. The nullopt result
    // converts to either optional type, which lets callers write return fail(...) directly.
    std::nullopt_t fail(const std::string &why) {
        if (error_.empty()) error_ = why;
        return std::nullopt;
    }

    // Describes the character at the cursor, so pos_ has to be on the offending character when
    // this is called. Positions are reported counting from 1.
    std::string where() const {
        if (at_end()) return "the end";
        const char c = peek();
        const std::string shown = c == '\n' ? "a newline" : std::isprint(static_cast<unsigned char>(c)) ? "'" + std::string(1, c) + "'" : "a control character";
        return shown + " at character " + std::to_string(pos_ + 1);
    }

    std::optional<Parsed> literal() {
        skip(true);
        if (at_end()) return fail("empty argument");
        std::optional<Parsed> v = value();
        if (!v) return std::nullopt;
        skip(true);
        if (!at_end()) return fail("unexpected " + where() + " after the literal");
        return v;
    }

    // The word (letters, digits, underscores) that starts here, if any.
    std::string_view word_here() const {
        // A digit or an underscore here gives an empty view, which matches none of the known
        // words.
        if (!std::isalpha(static_cast<unsigned char>(peek()))) return {};
        std::size_t end = pos_;
        while (end < s_.size() && is_word(s_[end])) ++end;
        return s_.substr(pos_, end - pos_);
    }

    std::optional<Parsed> value() {
        if (peek() == '\'') return string();
        if (peek() == '[') return matrix();
        // The whole word is compared, so trueish does not match true; it falls through to
        // element(), where term() refuses it by name.
        const std::string_view word = word_here();
        if (word == "true" || word == "false") {
            pos_ += word.size();
            Parsed v;
            v.m = v.n = 1;
            v.logical = true;
            v.re = {word == "true" ? 1.0 : 0.0};
            return v;
        }
        if (is_function_name(word)) {
            pos_ += word.size();
            return word == "zeros" || word == "ones" ? filled(word) : converted(word);
        }
        std::optional<Value> e = element(false);
        if (!e) return std::nullopt;
        Parsed v;
        v.m = v.n = 1;
        v.re = {e->real()};
        // A zero imaginary part is dropped, so 3+0i becomes a real value.
        if (e->imag() != 0.0) v.im = {e->imag()};
        return v;
    }

    // The '(' after the name of a function.
    bool open_paren(std::string_view name) {
        skip(true);
        if (peek() != '(') {
            fail("expected '(' after '" + std::string(name) + "', found " + where());
            return false;
        }
        ++pos_;
        skip(true);
        return true;
    }

    // zeros(n), zeros(m, n), ones(n), ones(m, n).
    std::optional<Parsed> filled(std::string_view name) {
        const std::string fn(name);
        if (!open_paren(name)) return std::nullopt;
        std::vector<int> sizes;
        for (;;) {
            // Catches zeros() with nothing inside. In zeros(3,) a size has already been read, so
            // element() reports the missing number instead.
            if (peek() == ')' && sizes.empty()) return fail(fn + " takes one or two sizes");
            std::optional<Value> e = element(false);
            if (!e) return std::nullopt;
            const double x = e->real();
            const std::string nth = fn + ": size " + std::to_string(sizes.size() + 1);
            if (e->imag() != 0.0)
                return fail(nth + " must be a whole number from 0 to 2147483647, not a complex number");
            // Written as a negated range test so that NaN, for which every comparison is false, is
            // refused too.
            if (!(x >= 0.0 && x <= 2147483647.0 && x == std::floor(x)))
                return fail(nth + " must be a whole number from 0 to 2147483647, not " + number_text(x));
            sizes.push_back(static_cast<int>(x));
            skip(true);
            if (peek() == ')') break;
            if (at_end()) return fail("missing ')'");
            if (peek() != ',')
                return fail("expected ',' or ')' after size " + std::to_string(sizes.size()) + " of " + fn +
                            ", found " + where());
            // Refuses the comma after a second size, before a third one is read.
            if (sizes.size() == 2) return fail(fn + " takes one or two sizes");
            ++pos_;
            skip(true);
        }
        ++pos_;  // the closing parenthesis
        Parsed v;
        v.m = sizes[0];
        // A single size makes a square: zeros(3) is 3 by 3.
        v.n = sizes.size() == 2 ? sizes[1] : sizes[0];
        // Widened before multiplying, because 65536 by 65536 already overflows a 32-bit int. The
        // product of two int sizes fits in 64 bits.
        const int64_t count = static_cast<int64_t>(v.m) * v.n;
        if (count > kMaxMadeElements)
            return fail(fn + ": " + std::to_string(v.m) + " x " + std::to_string(v.n) +
                        " is too large for an argument (at most " + std::to_string(kMaxMadeElements) +
                        " elements)");
        v.re.assign(static_cast<std::size_t>(count), name == "ones" ? 1.0 : 0.0);
        return v;
    }

    // int32(x), logical(x): x a numeric literal, converted element by
    // element; an element that does not convert exactly is refused.
    std::optional<Parsed> converted(std::string_view name) {
        const std::string fn(name);
        if (!open_paren(name)) return std::nullopt;
        if (at_end()) return fail("missing ')'");
        if (peek() == ')') return fail(fn + " takes a number or a matrix");
        // The argument goes back through value(), so calls nest: int32(zeros(2)) and
        // logical(int32(5)) both parse.
        std::optional<Parsed> v = value();
        if (!v) return std::nullopt;
        skip(true);
        if (at_end()) return fail("missing ')'");
        if (peek() != ')') return fail("expected ')' after the argument of " + fn + ", found " + where());
        ++pos_;
        // Has to be tested by class: a string leaves re empty, so the loop below would find
        // nothing to refuse.
        if (v->classid == KA_CLASS_CHAR) return fail(fn + " takes a number or a matrix, not a string");
        if (!v->im.empty()) return fail(fn + ": a complex value cannot be converted");
        for (std::size_t k = 0; k < v->re.size(); ++k) {
            const double x = v->re[k];
            const std::string nth = fn + ": element " + std::to_string(k + 1) + " (" + number_text(x) + ")";
            if (name == "logical") {
                if (std::isnan(x)) return fail(nth + " cannot be converted");
                // Anything nonzero becomes 1, infinities included; NaN was refused just above.
                v->re[k] = x != 0.0 ? 1.0 : 0.0;
            } else {
                // NaN is refused here, since it differs from its own floor. An infinity equals its
                // floor and is caught by the range test that follows.
                if (x != std::floor(x)) return fail(nth + " is not a whole number");
                if (!(x >= -2147483648.0 && x <= 2147483647.0))
                    return fail(nth + " is out of range (-2147483648 to 2147483647)");
            }
        }
        // Both fields are set afresh because the argument may carry its own: int32(true) loses the
        // logical mark, and logical(int32(2)) goes back to class Array.
        v->classid = name == "logical" ? KA_CLASS_ARRAY : KA_CLASS_INT32;
        v->logical = name == "logical";
        return v;
    }

    // A doubled quote stands for one quote, so 'it''s' gives it's. The character after a quote
    // decides whether the string goes on or ends.
    std::optional<Parsed> string() {
        ++pos_;  // the opening quote
        Parsed v;
        v.classid = KA_CLASS_CHAR;
        for (;;) {
            if (at_end()) return fail("unterminated string");
            const char c = s_[pos_++];
            if (c != '\'') {
                v.text.push_back(c);
            } else if (peek() == '\'') {
                v.text.push_back('\'');
                ++pos_;
            } else {
                break;
            }
        }
        v.n = static_cast<int>(v.text.size());
        // The empty string is 0 by 0; any other is a single row.
        v.m = v.n == 0 ? 0 : 1;
        return v;
    }

    std::optional<Parsed> matrix() {
        ++pos_;  // the opening bracket
        std::vector<std::vector<Value>> rows(1);
        for (;;) {
            // Newlines are left in place because inside brackets they end a row.
            skip(false);
            if (at_end()) return fail("missing ']'");
            const char c = peek();
            if (c == ']') {
                ++pos_;
                break;
            }
            if (c == ';' || c == '\n') {
                ++pos_;
                // This may open a row that stays empty, as when a semicolon is followed by a
                // newline; such rows are removed after the loop.
                rows.emplace_back();
                continue;
            }
            if (c == ',') {
                if (rows.back().empty()) return fail("missing element before " + where());
                ++pos_;
                skip(false);
                // Refuses [1,,2], while a comma just before a semicolon, a newline or the closing
                // bracket is accepted.
                if (peek() == ',') return fail("missing element before " + where());
                continue;
            }
            if (c == '\'' || c == '[') return fail("only numbers may stand inside brackets: " + where());
            // Gives these words a message of their own. Inf, NaN, i and j are not among them and
            // go on to element().
            if (const std::string_view w = word_here(); is_special_word(w))
                return fail("only numbers may stand inside brackets: '" + std::string(w) + "' at character " +
                            std::to_string(pos_ + 1));
            std::optional<Value> v = element(true);
            if (!v) return std::nullopt;
            rows.back().push_back(*v);
            // An element ends at a separator, the end of a row or the bracket.
            if (!at_end() && !is_space(peek()) && peek() != ',' && peek() != ';' && peek() != ']')
                return fail("unexpected " + where());
        }

        // Must come before the rows are measured, or an empty row would count as one of a
        // different length. It also makes [] and [;] 0 by 0. Row numbers in the message below
        // count the remaining rows.
        std::erase_if(rows, [](const std::vector<Value> &r) { return r.empty(); });
        const int m = static_cast<int>(rows.size());
        const int n = m == 0 ? 0 : static_cast<int>(rows[0].size());
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (static_cast<int>(rows[i].size()) != n)
                return fail("rows of different lengths: row 1 has " + std::to_string(n) + " elements, row " +
                            std::to_string(i + 1) + " has " + std::to_string(rows[i].size()));
        }
        Parsed v;
        v.m = m;
        v.n = n;
        v.re.resize(static_cast<std::size_t>(m) * n);
        v.im.resize(v.re.size());
        bool complex = false;
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) {
                const Value e = rows[i][j];
                // For [1 2; 3 4], m is 2 and the element 2 has i = 0 and j = 1, so it lands at
                // index 2; re ends up as 1, 3, 2, 4.
                v.re[static_cast<std::size_t>(j) * m + i] = e.real();
                v.im[static_cast<std::size_t>(j) * m + i] = e.imag();
                complex = complex || e.imag() != 0.0;
            }
        }
        // An empty im is what marks the matrix as real for converted() and make_array().
        if (!complex) v.im.clear();
        return v;
    }

    // A sum of signed terms.  Inside brackets a sign that follows a blank and
    // is not itself followed by one starts the next element instead.
    std::optional<Value> element(bool in_matrix) {
        std::optional<Value> sum = signed_term();
        if (!sum) return std::nullopt;
        for (;;) {
            // Remembered so that blanks not followed by another term are given back. matrix()
            // needs to see them there, as they separate elements.
            const std::size_t before = pos_;
            const bool blank_before = skip(!in_matrix);
            const char c = peek();
            if (c != '+' && c != '-') {
                pos_ = before;
                return sum;
            }
            // So [1 -2] has two elements, while [1 - 2] and [1-2] each have one, -1.
            if (in_matrix && blank_before && !is_blank(peek(1))) {
                pos_ = before;
                return sum;
            }
            ++pos_;
            // Inside brackets a newline is not skipped here, so a sum cannot continue on the next
            // row after its sign.
            skip(!in_matrix);
            std::optional<Value> t = signed_term();
            if (!t) return std::nullopt;
            *sum = c == '+' ? *sum + *t : *sum - *t;
        }
    }

    std::optional<Value> signed_term() {
        bool negative = false;
        while (peek() == '+' || peek() == '-') {
            // Each minus flips the sign, so --3 is 3 and -+3 is -3. No blanks are allowed between
            // the signs.
            negative = negative != (peek() == '-');
            ++pos_;
        }
        std::optional<Value> t = term();
        if (t && negative) *t = -*t;
        return t;
    }

    // A number, a number with the suffix i or j, Inf, NaN, or i or j alone.
    std::optional<Value> term() {
        const std::size_t start = pos_;
        double x = 0.0;
        // A digit is needed first or right after the point: 5. and .5 are numbers, a point alone
        // is not.
        if (std::isdigit(static_cast<unsigned char>(peek())) || (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
            if (peek() == '.') {
                ++pos_;
                while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
            }
            if (peek() == 'e' || peek() == 'E') {
                // Looks past the e and an optional sign before moving the cursor, because an
                // exponent needs at least one digit.
                std::size_t k = 1;
                if (peek(k) == '+' || peek(k) == '-') ++k;
                if (!std::isdigit(static_cast<unsigned char>(peek(k)))) {
                    // Moves to the character that should have been a digit, so for 1e+x the
                    // message names 'x' at character 4.
                    pos_ += k;
                    fail("malformed exponent before " + where());
                    return std::nullopt;
                }
                pos_ += k;
                while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
            }
            // strtod needs a terminated string, which a view does not promise, so the digits are
            // copied. The suffix is still outside this range.
            const std::string digits(s_.substr(start, pos_ - start));
            x = std::strtod(digits.c_str(), nullptr);
            if (peek() == 'i' || peek() == 'j') {
                ++pos_;
                // Refuses a suffix that runs on into a longer word, such as 2if.
                if (is_word(peek())) {
                    fail("unexpected " + where());
                    return std::nullopt;
                }
                return Value(0.0, x);
            }
            // Also refuses hexadecimal forms: 0x10 stops at the x.
            if (is_word(peek())) {
                fail("unexpected " + where());
                return std::nullopt;
            }
            return Value(x, 0.0);
        }
        if (std::isalpha(static_cast<unsigned char>(peek()))) {
            while (is_word(peek())) ++pos_;
            const std::string_view word = s_.substr(start, pos_ - start);
            if (word == "Inf" || word == "inf") return Value(std::numeric_limits<double>::infinity(), 0.0);
            if (word == "NaN" || word == "nan") return Value(std::numeric_limits<double>::quiet_NaN(), 0.0);
            if (word == "i" || word == "j") return Value(0.0, 1.0);
            fail("'" + std::string(word) + "' is not a number");
            return std::nullopt;
        }
        fail("expected a number, found " + where());
        return std::nullopt;
    }
};

}  // namespace

// The parser lives only for this call, so the text need not outlast it.
kaArray *parse_literal(std::string_view text, std::string *error) { return Parser(text).parse(error); }

}  // namespace khost
