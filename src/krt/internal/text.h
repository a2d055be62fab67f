// Message texts.
//
// Every composed message goes through one bounded appender: a position and
// the end of its buffer.  Each append writes what fits, cuts the rest, and
// always leaves the text NUL-terminated, so no input can write past the
// buffer.  The four writers keep their classic form (position in, address of
// the new NUL out) for the short texts they write themselves.
#ifndef KRT_INTERNAL_TEXT_H
#define KRT_INTERNAL_TEXT_H

#include <cstddef>

namespace krt {

// Size of the buffers in which messages are composed.
constexpr int kMessageSize = 256;

class Text {
public:
    // A text in buf[0 .. size - 1]; starts empty.
    Text(char *buf, std::size_t size) : pos_(buf), end_(buf + size - 1) { *pos_ = '\0'; }

    Text &str(const char *s);     // appends a NUL-terminated string
    Text &dec(int value);         // appends a signed decimal
    Text &hex(int value);         // appends 32 bits in upper-case hexadecimal
    Text &gconv(double value);    // appends a double in the short fixed format

    char *pos() const { return pos_; }

private:
    Text &bytes(const char *s, std::size_t len);
    char *pos_;       // the terminating NUL
    char *end_;       // the last byte of the buffer, kept for the NUL
};

// The formatting itself, into a small local buffer; each returns the length.
int format_decimal(int value, char out[16]);
int format_hex(int value, char out[16]);
int format_gconv(double value, char out[32]);

}  // namespace krt

extern "C" {
// The four writers: each stores its text at the position, terminates it with
// a NUL and returns the address of that NUL.  They do not check the room
// left: callers give them buffers sized for what they write.
char *krmStrCpy(const char *src, char *dst);
char *krmDecimal(int value, char *pos);
char *krmHex(int value, char *pos);
char *krmGconv(double value, char *pos);
}

#endif
