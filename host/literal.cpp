// The literal parser of khost (see literal.hpp for the accepted forms).
#include "khost/literal.hpp"

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "khost/host.hpp"

namespace khost {
namespace {

using Value = std::complex<double>;

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    kaArray *parse(std::string *error) {
        kaArray *a = literal();
        if (a == nullptr && error != nullptr) *error = error_;
        return a;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;

    bool at_end() const { return pos_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
    static bool is_space(char c) { return is_blank(c) || c == '\n'; }
    static bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // Skips blanks (and newlines when `newlines`); true when any were skipped.
    bool skip(bool newlines) {
        const std::size_t start = pos_;
        while (!at_end() && (is_blank(peek()) || (newlines && peek() == '\n'))) ++pos_;
        return pos_ != start;
    }

    std::nullptr_t fail(const std::string &why) {
        if (error_.empty()) error_ = why;
        return nullptr;
    }

    std::string where() const {
        if (at_end()) return "the end";
        const char c = peek();
        const std::string shown = c == '\n' ? "a newline" : std::isprint(static_cast<unsigned char>(c)) ? "'" + std::string(1, c) + "'" : "a control character";
        return shown + " at character " + std::to_string(pos_ + 1);
    }

    kaArray *literal() {
        skip(true);
        if (at_end()) return fail("empty argument");
        kaArray *a = nullptr;
        if (peek() == '\'') {
            a = string();
        } else if (peek() == '[') {
            a = matrix();
        } else {
            std::optional<Value> v = element(false);
            if (!v) return nullptr;
            a = v->imag() != 0.0 ? make_complex(1, 1, {v->real()}, {v->imag()}) : make_scalar(v->real());
        }
        if (a == nullptr) return nullptr;
        skip(true);
        if (!at_end()) {
            kaDestroyArray(a);
            return fail("unexpected " + where() + " after the literal");
        }
        return a;
    }

    kaArray *string() {
        ++pos_;  // the opening quote
        std::string text;
        for (;;) {
            if (at_end()) return fail("unterminated string");
            const char c = s_[pos_++];
            if (c != '\'') {
                text.push_back(c);
            } else if (peek() == '\'') {
                text.push_back('\'');
                ++pos_;
            } else {
                break;
            }
        }
        return make_char(text);
    }

    kaArray *matrix() {
        ++pos_;  // the opening bracket
        std::vector<std::vector<Value>> rows(1);
        for (;;) {
            skip(false);
            if (at_end()) return fail("missing ']'");
            const char c = peek();
            if (c == ']') {
                ++pos_;
                break;
            }
            if (c == ';' || c == '\n') {
                ++pos_;
                rows.emplace_back();
                continue;
            }
            if (c == ',') {
                if (rows.back().empty()) return fail("missing element before " + where());
                ++pos_;
                skip(false);
                if (peek() == ',') return fail("missing element before " + where());
                continue;
            }
            if (c == '\'' || c == '[') return fail("only numbers may stand inside brackets: " + where());
            std::optional<Value> v = element(true);
            if (!v) return nullptr;
            rows.back().push_back(*v);
            // An element ends at a separator, the end of a row or the bracket.
            if (!at_end() && !is_space(peek()) && peek() != ',' && peek() != ';' && peek() != ']')
                return fail("unexpected " + where());
        }

        std::erase_if(rows, [](const std::vector<Value> &r) { return r.empty(); });
        const int m = static_cast<int>(rows.size());
        const int n = m == 0 ? 0 : static_cast<int>(rows[0].size());
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (static_cast<int>(rows[i].size()) != n)
                return fail("rows of different lengths: row 1 has " + std::to_string(n) + " elements, row " +
                            std::to_string(i + 1) + " has " + std::to_string(rows[i].size()));
        }
        std::vector<double> re(static_cast<std::size_t>(m) * n), im(re.size());
        bool complex = false;
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) {
                const Value v = rows[i][j];
                re[static_cast<std::size_t>(j) * m + i] = v.real();
                im[static_cast<std::size_t>(j) * m + i] = v.imag();
                complex = complex || v.imag() != 0.0;
            }
        }
        return make_real(m, n, re, complex ? &im : nullptr);
    }

    // A sum of signed terms.  Inside brackets a sign that follows a blank and
    // is not itself followed by one starts the next element instead.
    std::optional<Value> element(bool in_matrix) {
        std::optional<Value> sum = signed_term();
        if (!sum) return std::nullopt;
        for (;;) {
            const std::size_t before = pos_;
            const bool blank_before = skip(!in_matrix);
            const char c = peek();
            if (c != '+' && c != '-') {
                pos_ = before;
                return sum;
            }
            if (in_matrix && blank_before && !is_blank(peek(1))) {
                pos_ = before;
                return sum;
            }
            ++pos_;
            skip(!in_matrix);
            std::optional<Value> t = signed_term();
            if (!t) return std::nullopt;
            *sum = c == '+' ? *sum + *t : *sum - *t;
        }
    }

    std::optional<Value> signed_term() {
        bool negative = false;
        while (peek() == '+' || peek() == '-') {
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
        if (std::isdigit(static_cast<unsigned char>(peek())) || (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
            if (peek() == '.') {
                ++pos_;
                while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
            }
            if (peek() == 'e' || peek() == 'E') {
                std::size_t k = 1;
                if (peek(k) == '+' || peek(k) == '-') ++k;
                if (!std::isdigit(static_cast<unsigned char>(peek(k)))) {
                    pos_ += k;
                    fail("malformed exponent before " + where());
                    return std::nullopt;
                }
                pos_ += k;
                while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
            }
            const std::string digits(s_.substr(start, pos_ - start));
            x = std::strtod(digits.c_str(), nullptr);
            if (peek() == 'i' || peek() == 'j') {
                ++pos_;
                if (is_word(peek())) {
                    fail("unexpected " + where());
                    return std::nullopt;
                }
                return Value(0.0, x);
            }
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

kaArray *parse_literal(std::string_view text, std::string *error) { return Parser(text).parse(error); }

}  // namespace khost
