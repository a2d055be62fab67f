// A source file as the compiler sees it: its name, its text (checked to be
// UTF-8 without NUL bytes), its lines, and the error every phase raises.
#ifndef KORVAN_SOURCE_HPP
#define KORVAN_SOURCE_HPP

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

// A position in the source: line and column, both counting from 1; columns
// count characters (code points), not bytes.
struct Pos {
    int line = 0;
    int col = 0;
};

// The one error of the front end: a message in words a user understands at
// a position.  The compiler stops at the first one.
class CompileError : public std::runtime_error {
public:
    CompileError(Pos pos, const std::string &message) : std::runtime_error(message), pos_(pos) {}
    Pos pos() const { return pos_; }

private:
    Pos pos_;
};

class Source {
public:
    // Throws CompileError for a NUL byte or bytes that are not UTF-8.
    Source(std::string name, std::string text);

    const std::string &name() const { return name_; }
    const std::string &text() const { return text_; }
    // The text of a line (1-based) without its line break; "" past the end.
    std::string line_text(int line) const;
    int line_count() const { return static_cast<int>(line_starts_.size()); }

private:
    std::string name_;
    std::string text_;
    std::vector<std::size_t> line_starts_;
};

// Decodes the UTF-8 character at text[i]; stores its length in *len.  The
// text must have been checked by Source.
char32_t decode_utf8(std::string_view text, std::size_t i, int *len);

}  // namespace korvan

#endif
