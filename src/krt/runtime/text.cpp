// Message writers and the bounded appender.
#include <cstring>

#include "internal/text.h"
#include "ka.h"

namespace krt {

// The result is the length without the closing NUL, so a caller can add it to its position and
// write on from there.
int format_decimal(int value, char out[16]) {
    int len = 0;
    unsigned int magnitude;
    if (value < 0) {
        out[len++] = '-';
        if (value == INT32_MIN) {  // its negation does not fit: printed as Inf
            out[len++] = 'I';
            out[len++] = 'n';
            out[len++] = 'f';
            out[len] = '\0';
            return len;
        }
        magnitude = static_cast<unsigned int>(-value);
    } else {
        magnitude = static_cast<unsigned int>(value);
    }
    char digits[12];
    int k = 0;
    // The digits come out lowest first and are copied back in reverse; testing at the bottom of
    // the loop lets 0 print as "0".
    do {
        digits[k++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (k > 0) out[len++] = digits[--k];
    out[len] = '\0';
    return len;
}

int format_hex(int value, char out[16]) {
    static const char table[] = "0123456789ABCDEF";
    const uint32_t bits = static_cast<uint32_t>(value);
    // Leading zero digits are skipped, but the last digit is kept: 0x1F starts at shift 4 and
    // gives "1F", 0 gives "0", and -1 gives "FFFFFFFF".
    int shift = 28;
    while (shift > 0 && ((bits >> shift) & 0xFu) == 0) shift -= 4;
    int len = 0;
    for (; shift >= 0; shift -= 4) out[len++] = table[(bits >> shift) & 0xFu];
    out[len] = '\0';
    return len;
}

// Except for NaN, the text starts with a sign column, '-' or a space: 42 gives " 42" and -3 gives
// "-3".
int format_gconv(double x, char out[32]) {
    int len = 0;
    if (kaIsNaN(x)) {
        std::memcpy(out, "NaN", 4);
        return 3;
    }
    if (x < 0) {
        out[len++] = '-';
        x = -x;
    } else {
        out[len++] = ' ';
    }
    if (kaIsInf(x)) {
        std::memcpy(out + len, "Inf", 4);
        return len + 3;
    }
    // The range test comes first because the cast to int is defined only for values that fit. Zero
    // leaves here too; the scaling loop below would never end on it.
    if (x < 100000.0 && x == static_cast<double>(static_cast<int>(x))) {
        return len + format_decimal(static_cast<int>(x), out + len);
    }
    // Scales x to a fraction and counts the powers of ten: 123456 becomes 0.123456 with e = 6, d
    // rounds to 12346, and the text is " .12346 e6".
    int e = 0;
    while (x < 0.1) {
        x = x * 10.0;
        e = e - 1;
    }
    while (x > 100000.0) {
        x = x / 10.0;
        e = e + 1;
    }
    while (x > 1.0) {
        x = x / 10.0;
        e = e + 1;
    }
    int d = static_cast<int>(x * 100000.0 + 0.5);  // NOLINT(bugprone-incorrect-roundings): the format rounds so
    // Rounding up can reach 100000, which has six digits; the cap keeps five after the point.
    if (d >= 100000) d = 99999;
    out[len++] = '.';
    len += format_decimal(d, out + len);
    out[len++] = ' ';
    out[len++] = 'e';
    return len + format_decimal(e, out + len);
}

// Text that does not fit is cut without an error. The NUL may land on end_ itself, so that byte
// must belong to the buffer.
Text &Text::bytes(const char *s, std::size_t len) {
    const std::size_t room = static_cast<std::size_t>(end_ - pos_);
    if (len > room) len = room;
    std::memcpy(pos_, s, len);
    pos_ += len;
    *pos_ = '\0';
    return *this;
}

Text &Text::str(const char *s) { return bytes(s, std::strlen(s)); }

Text &Text::dec(int value) {
    char buf[16];
    return bytes(buf, static_cast<std::size_t>(format_decimal(value, buf)));
}

Text &Text::hex(int value) {
    char buf[16];
    return bytes(buf, static_cast<std::size_t>(format_hex(value, buf)));
}

Text &Text::gconv(double value) {
    char buf[32];
    return bytes(buf, static_cast<std::size_t>(format_gconv(value, buf)));
}

}  // namespace krt

extern "C" {

char *krmStrCpy(const char *src, char *dst) {
    // The length is taken before anything moves, so src and dst may overlap. The result points at
    // the copied NUL, where the next writer continues.
    const std::size_t len = std::strlen(src);
    std::memmove(dst, src, len + 1);
    return dst + len;
}

char *krmDecimal(int value, char *pos) { return pos + krt::format_decimal(value, pos); }

char *krmHex(int value, char *pos) { return pos + krt::format_hex(value, pos); }

char *krmGconv(double value, char *pos) {
    // Composed in a local buffer, so that the caller's needs room only for the text and its NUL,
    // not for the 32 bytes format_gconv asks for.
    char buf[32];
    const int len = krt::format_gconv(value, buf);
    std::memcpy(pos, buf, static_cast<std::size_t>(len) + 1);
    return pos + len;
}

}
