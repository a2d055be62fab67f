/*
 * Validates a source text and indexes its lines in one pass. The constructor steps through the
 * text by the lengths utf8_length reports, noting line starts and throwing at the first bad
 * character. line_text later cuts lines out of that table, and decode_utf8 uses the same length
 * test.
 */
#include "source.hpp"

namespace korvan {

namespace {

// The length of the UTF-8 sequence at text[i], 0 when it is not one (an
// overlong form, a surrogate, a code point beyond U+10FFFF, a cut sequence).
int utf8_length(std::string_view text, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    int n;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which reads up to text[i + n - 1].
    if (i + n > text.size()) return 0;
    for (int k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Smallest code point per length: C0 AF decodes to 0x2F, below 0x80, so it is refused.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

char32_t decode_utf8(std::string_view text, std::size_t i, int *len) {
    const int n = utf8_length(text, i);
    *len = n == 0 ? 1 : n;
    const auto c = static_cast<unsigned char>(text[i]);
    // A malformed byte comes back as itself with length 1, so a caller's scan still advances.
    if (n <= 1) return c;
    char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

Source::Source(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {
    line_starts_.push_back(0);
    int line = 1, col = 1;
    for (std::size_t i = 0; i < text_.size();) {
        const char c = text_[i];
        if (c == '\0') throw CompileError({line, col}, "NUL character in the source");
        const int n = utf8_length(text_, i);
        if (n == 0) throw CompileError({line, col}, "the source is not valid UTF-8");
        i += n;
        ++col;
        if (c == '\n') {
            // i is already past the newline, so "a\n" gives starts 0 and 2: two lines, the last
            // empty.
            line_starts_.push_back(i);
            ++line;
            col = 1;
        }
    }
}

std::string Source::line_text(int line) const {
    if (line < 1 || line > line_count()) return "";
    const std::size_t start = line_starts_[line - 1];
    std::size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    // The end > start test keeps an empty line from looking at the byte before it.
    if (end > start && text_[end - 1] == '\r') --end;
    return text_.substr(start, end - start);
}

}  // namespace korvan
