// Formatted text: the language's sprintf, fprintf and num2str.
//
// A format is parsed once into pieces: runs of literal text, with the
// escapes \n, \t, \\ and %% already applied, and conversions with their
// flags, width and precision.  The pieces then run over the elements of the
// arguments, taken in order as one list, and the format is used again while
// elements remain; output stops at the first conversion that finds none
// left.  Every number is formatted by the C library's snprintf, one
// conversion at a time, into a bounded buffer of the call's frame, from a
// specification that this file composes out of the parsed flags and its
// own fixed characters, with the width and the precision passed as
// arguments: no text of the user's ever reaches snprintf as a format.
//
// Text is bytes: a character of the format or of a string argument is the
// low 8 bits of its code, as in the library's other texts.  sprintf and
// num2str build their text in host storage of the call (krmCalloc, LOCAL),
// grown geometrically, so a call abandoned by an error leaves nothing
// behind; fprintf writes through krtPuts in chunks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "internal/elements.h"
#include "internal/import.h"
#include "internal/records.h"
#include "internal/text.h"

using namespace krt;

namespace {

// The largest field width and precision a format may ask for, from its text
// or from an element ('*').
constexpr int kFieldLimit = 4096;
// One formatted conversion: a width or precision of kFieldLimit, and the
// 309 digits, sign and point of the largest double beside a precision of
// kFieldLimit, fit with room to spare.
constexpr int kFieldSize = 2 * kFieldLimit + 512;
// The console chunk of fprintf (krtPuts writes at most 1023 characters).
constexpr int kChunkSize = 512;
// The longest text a record can hold: its column count is an int.
constexpr int64_t kTextLimit = INT32_MAX;

// ---- Output ------------------------------------------------------------------

// Where formatted text goes: a block of the call that grows (sprintf,
// num2str) or the console (fprintf), through a chunk.
struct Output {
    bool console;
    char *text;         // the block, or null while nothing was written
    int64_t length;     // bytes in the block, or in the chunk
    int64_t capacity;   // bytes of the block
    char chunk[kChunkSize + 1];
};

Output text_output() {
    Output o;
    o.console = false;
    o.text = nullptr;
    o.length = 0;
    o.capacity = 0;
    o.chunk[0] = '\0';
    return o;
}

Output console_output() {
    Output o = text_output();
    o.console = true;
    return o;
}

// Writes the chunk to the console.  A character whose low 8 bits are 0 ends
// a NUL-terminated text, so the chunk goes out as the texts between them
// and such characters do not reach the console.
void flush(Output &o) {
    o.chunk[o.length] = '\0';
    const char *p = o.chunk;
    const char *const end = o.chunk + o.length;
    while (p < end) {
        if (*p != '\0') krtPuts(p);
        p += std::strlen(p) + 1;
    }
    o.length = 0;
}

// Room for n more bytes in the block: at least twice the old capacity, so
// that a long text is copied a logarithmic number of times.
void reserve(Output &o, int64_t n) {
    const int64_t need = o.length + n;
    if (need <= o.capacity) return;
    if (need > kTextLimit) krmError("Out of memory");
    int64_t capacity = o.capacity * 2 > need ? o.capacity * 2 : need;
    if (capacity < 256) capacity = 256;
    if (capacity > kTextLimit) capacity = kTextLimit;
    const int units = static_cast<int>((capacity + 7) / 8);
    char *block = static_cast<char *>(krmCalloc(LOCAL, units));
    if (o.length > 0) std::memcpy(block, o.text, static_cast<size_t>(o.length));
    krmFree(o.text, LOCAL, static_cast<int>((o.capacity + 7) / 8));
    o.text = block;
    o.capacity = static_cast<int64_t>(units) * 8;
}

void emit(Output &o, const char *s, int64_t n) {
    if (n <= 0) return;
    if (!o.console) {
        reserve(o, n);
        std::memcpy(o.text + o.length, s, static_cast<size_t>(n));
        o.length += n;
        return;
    }
    while (n > 0) {
        const int64_t room = kChunkSize - o.length;
        const int64_t take = n < room ? n : room;
        std::memcpy(o.chunk + o.length, s, static_cast<size_t>(take));
        o.length += take;
        s += take;
        n -= take;
        if (o.length == kChunkSize) flush(o);
    }
}

void emit_repeated(Output &o, char c, int64_t n) {
    char run[64];
    std::memset(run, c, sizeof run);
    while (n > 0) {
        const int64_t take = n < static_cast<int64_t>(sizeof run) ? n : static_cast<int64_t>(sizeof run);
        emit(o, run, take);
        n -= take;
    }
}

// A text in a field of `width` characters, padded with blanks on the left,
// or on the right when `left` is set.
void emit_padded(Output &o, const char *s, int64_t n, int width, bool left) {
    const int64_t pad = width > n ? width - n : 0;
    if (!left) emit_repeated(o, ' ', pad);
    emit(o, s, n);
    if (left) emit_repeated(o, ' ', pad);
}

// Characters [from, from + n) of a string record, one byte each.
void emit_string(Output &o, const kaArray *r, int64_t from, int64_t n) {
    char piece[kChunkSize];
    while (n > 0) {
        const int64_t take = n < kChunkSize ? n : kChunkSize;
        string_bytes(r, from, take, piece, false);
        emit(o, piece, take);
        from += take;
        n -= take;
    }
}

// ---- The arguments' elements ----------------------------------------------------

// An element read as a double by the element rule of its kind: chosen once
// per argument, so no element is read through a choice by kind.
using Reader = double (*)(const void *, int64_t);
template <class T> double read_as_double(const void *p, int64_t i) { return as_double(static_cast<const T *>(p)[i]); }

struct Source {
    const kaArray *r;
    const void *pr;
    Reader read;
    int64_t count;
    bool string;
};

// The list of every element of the arguments, in order: argument `at`,
// element k of it.
struct Elements {
    Source *sources;
    int count;
    int at;
    int64_t k;
};

// Whether an element remains; moves past the arguments already used up.
bool remaining(Elements &e) {
    while (e.at < e.count && e.k >= e.sources[e.at].count) {
        ++e.at;
        e.k = 0;
    }
    return e.at < e.count;
}

// The next element (one remains).
double take(Elements &e) {
    const Source &s = e.sources[e.at];
    return s.read(s.pr, e.k++);
}

Elements elements_of(int nargs, kaArray **args) {
    Elements e;
    e.count = nargs - 1;
    e.at = 0;
    e.k = 0;
    e.sources = nullptr;
    if (e.count <= 0) return e;
    const int units = checked_count(e.count, (sizeof(Source) + 7) / 8);
    e.sources = static_cast<Source *>(krmCalloc(LOCAL, units));
    for (int i = 0; i < e.count; ++i) {
        kaArray *r = args[i + 1];
        if (r == nullptr) krmFatal("Null argument of a formatting built-in");
        reset_if_never_set(r);
        Source &s = e.sources[i];
        s.r = r;
        s.pr = kaGetPr(r);
        s.count = element_count(r);
        s.string = is_string_record(r);
        s.read = nullptr;
        if (s.count <= 0) {
            s.count = 0;
            continue;
        }
        if (s.pr == nullptr || !with_kind(element_size(r->type), [&](auto kind) {
                s.read = &read_as_double<typename decltype(kind)::type>;
            }))
            krmFatal("bad element size");
    }
    return e;
}

// ---- The format -------------------------------------------------------------------

enum : unsigned { kMinus = 1, kPlus = 2, kSpace = 4, kZero = 8, kHash = 16 };
// A width or precision that comes from the next element.
constexpr int kStar = -2;
// No width, no precision.
constexpr int kNone = -1;

// A run of literal text (conv 0) or a conversion.
struct Piece {
    int64_t from;     // literal: bytes [from, from + length) of the text
    int64_t length;
    int width;        // kNone, kStar or 0 .. kFieldLimit
    int precision;    // kNone, kStar or 0 .. kFieldLimit
    unsigned flags;
    char conv;
};

struct Format {
    char *text;       // the literal text, escapes applied
    Piece *pieces;
    int64_t count;
    bool converts;    // some piece is a conversion
};

unsigned flag_bit(char c) {
    switch (c) {
    case '-': return kMinus;
    case '+': return kPlus;
    case ' ': return kSpace;
    case '0': return kZero;
    case '#': return kHash;
    default: return 0;
    }
}

bool is_conversion(char c) { return c != '\0' && std::strchr("diuoxXfeEgGcs", c) != nullptr; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void field_too_large(const char *who) {
    char buf[kMessageSize];
    Text(buf, sizeof buf).str("Field width or precision of ").str(who).str(" above ").dec(kFieldLimit);
    krmError(buf);
}

// Digits at bytes[q ..]: their value, or a value above kFieldLimit once it
// is exceeded (the digits are read to their end either way).
int read_count(const char *bytes, int64_t n, int64_t &q) {
    int value = 0;
    while (q < n && is_digit(bytes[q])) {
        if (value <= kFieldLimit) value = value * 10 + (bytes[q] - '0');
        ++q;
    }
    return value;
}

// Parses the format's characters.  The literal text is written over the
// format's own bytes: it never runs ahead of the reading (every escape and
// %% is two bytes for one, a conversion writes none).  A '%' that does not
// start a conversion is literal text, and reading goes on after it.
Format parse(const kaArray *fmt, const char *who) {
    const int64_t n = element_count(fmt);
    Format f;
    f.count = 0;
    f.converts = false;
    f.text = static_cast<char *>(krmCalloc(LOCAL, checked_count(n + 8, 1) / 8));
    f.pieces = static_cast<Piece *>(krmCalloc(LOCAL, checked_count(n + 1, sizeof(Piece) / 8)));
    char *const bytes = f.text;
    if (n > 0) string_bytes(fmt, 0, n, bytes, false);

    int64_t w = 0;  // where the next literal byte goes
    auto literal = [&](char c) {
        Piece *last = f.count > 0 ? &f.pieces[f.count - 1] : nullptr;
        if (last == nullptr || last->conv != 0) {
            last = &f.pieces[f.count++];
            last->from = w;
            last->length = 0;
            last->conv = 0;
        }
        bytes[w++] = c;
        ++last->length;
    };

    int64_t r = 0;
    while (r < n) {
        const char c = bytes[r];
        if (c == '\\' && r + 1 < n && (bytes[r + 1] == 'n' || bytes[r + 1] == 't' || bytes[r + 1] == '\\')) {
            const char e = bytes[r + 1];
            literal(e == 'n' ? '\n' : e == 't' ? '\t' : '\\');
            r += 2;
            continue;
        }
        if (c != '%') {
            literal(c);
            ++r;
            continue;
        }
        if (r + 1 < n && bytes[r + 1] == '%') {
            literal('%');
            r += 2;
            continue;
        }
        Piece p;
        p.from = 0;
        p.length = 0;
        p.width = kNone;
        p.precision = kNone;
        p.flags = 0;
        p.conv = 0;
        int64_t q = r + 1;
        while (q < n && flag_bit(bytes[q]) != 0) p.flags |= flag_bit(bytes[q++]);
        if (q < n && bytes[q] == '*') {
            p.width = kStar;
            ++q;
        } else if (q < n && is_digit(bytes[q])) {
            p.width = read_count(bytes, n, q);
        }
        if (q < n && bytes[q] == '.') {
            ++q;
            if (q < n && bytes[q] == '*') {
                p.precision = kStar;
                ++q;
            } else {
                p.precision = read_count(bytes, n, q);
            }
        }
        while (q < n && (bytes[q] == 'l' || bytes[q] == 'h' || bytes[q] == 'L')) ++q;
        if (q < n && is_conversion(bytes[q])) {
            if (p.width > kFieldLimit || p.precision > kFieldLimit) field_too_large(who);
            p.conv = bytes[q];
            f.pieces[f.count++] = p;
            f.converts = true;
            r = q + 1;
        } else {
            literal('%');
            ++r;
        }
    }
    return f;
}

// ---- Conversions ----------------------------------------------------------------

// "%" and the flags in a fixed order, then "*.*", the length and the
// conversion: the whole specification is this file's own text.
void make_spec(char spec[16], unsigned flags, const char *length, char conv) {
    int k = 0;
    spec[k++] = '%';
    if (flags & kMinus) spec[k++] = '-';
    if (flags & kPlus) spec[k++] = '+';
    if (flags & kSpace) spec[k++] = ' ';
    if (flags & kZero) spec[k++] = '0';
    if (flags & kHash) spec[k++] = '#';
    spec[k++] = '*';
    spec[k++] = '.';
    spec[k++] = '*';
    for (; *length != '\0'; ++length) spec[k++] = *length;
    spec[k++] = conv;
    spec[k] = '\0';
}

// The length snprintf reports, within the field (it always fits; a
// failure writes nothing).
int field_length(int n) { return n < 0 ? 0 : (n >= kFieldSize ? kFieldSize - 1 : n); }

// width: 0 for none; precision: negative for none (snprintf's own meaning).
int format_real(char *field, double x, char conv, int width, int precision, unsigned flags) {
    char spec[16];
    make_spec(spec, flags, "", conv);
    return field_length(std::snprintf(field, kFieldSize, spec, width, precision, x));
}

// A whole number under an integer conversion: by snprintf's integer
// conversions while it fits 64 bits (unsigned ones for u, o, x, X), else
// (beyond 64 bits, or negative under an unsigned conversion) its decimal
// digits as %.0f gives them, with the flags but #.
int format_whole(char *field, double x, char conv, int width, int precision, unsigned flags) {
    char spec[16];
    const bool is_signed = conv == 'd' || conv == 'i';
    if (is_signed && x >= -9223372036854775808.0 && x < 9223372036854775808.0) {
        make_spec(spec, flags, "ll", 'd');
        return field_length(std::snprintf(field, kFieldSize, spec, width, precision, static_cast<long long>(x)));
    }
    if (!is_signed && x >= 0.0 && x < 18446744073709551616.0) {
        make_spec(spec, flags, "ll", conv);
        return field_length(
            std::snprintf(field, kFieldSize, spec, width, precision, static_cast<unsigned long long>(x)));
    }
    make_spec(spec, flags & ~kHash, "", 'f');
    return field_length(std::snprintf(field, kFieldSize, spec, width, 0, x));
}

bool is_finite(double x) { return x == x && x - x == 0.0; }
bool is_whole(double x) { return is_finite(x) && std::floor(x) == x; }

// NaN, Inf, -Inf in a field of the width, the - flag justifying it left.
void emit_nonfinite(Output &o, double x, int width, unsigned flags) {
    const char *s = x != x ? "NaN" : x > 0 ? "Inf" : "-Inf";
    emit_padded(o, s, static_cast<int64_t>(std::strlen(s)), width, (flags & kMinus) != 0);
}

// A width or precision from an element that is too large: the text before
// this conversion is written out first, so that fprintf has written exactly
// what precedes the failing conversion.
[[noreturn]] void refuse_field(Output &o, const char *who) {
    if (o.console) flush(o);
    field_too_large(who);
}

// One conversion: takes its elements and writes its text; false when it
// finds no element left (output stops there).
bool convert(Output &o, const Piece &p, Elements &e, const char *who) {
    unsigned flags = p.flags;
    int width = p.width;
    int precision = p.precision;
    if (width == kStar) {
        if (!remaining(e)) return false;
        int64_t v = to_int32(take(e));
        if (v < 0) {
            flags |= kMinus;
            v = -v;
        }
        if (v > kFieldLimit) refuse_field(o, who);
        width = static_cast<int>(v);
    }
    if (precision == kStar) {
        if (!remaining(e)) return false;
        const int64_t v = to_int32(take(e));
        if (v > kFieldLimit) refuse_field(o, who);
        precision = v < 0 ? kNone : static_cast<int>(v);
    }
    if (width < 0) width = 0;
    if (!remaining(e)) return false;

    const Source &s = e.sources[e.at];
    if (p.conv == 's' && s.string) {
        // The rest of the string, cut to the precision.
        const int64_t from = e.k;
        const int64_t rest = s.count - from;
        e.k = s.count;
        const int64_t shown = precision >= 0 && precision < rest ? precision : rest;
        const int64_t pad = width > shown ? width - shown : 0;
        if ((flags & kMinus) == 0) emit_repeated(o, ' ', pad);
        emit_string(o, s.r, from, shown);
        if ((flags & kMinus) != 0) emit_repeated(o, ' ', pad);
        return true;
    }

    const double x = take(e);
    if (!is_finite(x)) {
        emit_nonfinite(o, x, width, flags);
        return true;
    }
    char field[kFieldSize];
    int n;
    switch (p.conv) {
    case 'c':
        if (is_whole(x)) {
            const char c = static_cast<char>(to_low16(x) & 0xFFu);
            emit_padded(o, &c, 1, width, (flags & kMinus) != 0);
            return true;
        }
        n = format_real(field, x, 'g', width, kNone, flags);
        break;
    case 's':
        n = format_real(field, x, 'g', width, kNone, flags);
        break;
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        n = format_real(field, x, p.conv, width, precision, flags);
        break;
    default:  // d i u o x X
        n = is_whole(x) ? format_whole(field, x, p.conv, width, precision, flags)
                        : format_real(field, x, 'g', width, kNone, flags);
        break;
    }
    emit(o, field, n);
    return true;
}

// The whole of sprintf and fprintf: args[0] is the format.
void format_into(Output &o, int nargs, kaArray **args, const char *who) {
    if (nargs < 1 || args == nullptr || args[0] == nullptr) krmFatal("Formatting built-in called without a format");
    kaArray *fmt = args[0];
    reset_if_never_set(fmt);
    if (!is_string_record(fmt)) {
        char buf[kMessageSize];
        Text(buf, sizeof buf).str("Format of ").str(who).str(" must be a string");
        krmError(buf);
    }
    if (element_count(fmt) > 0 && (kaGetPr(fmt) == nullptr || element_size(fmt->type) == 0)) krmFatal("bad element size");
    Elements e = elements_of(nargs, args);
    const Format f = parse(fmt, who);
    if (!f.converts) {
        for (int64_t i = 0; i < f.count; ++i) emit(o, f.text + f.pieces[i].from, f.pieces[i].length);
        return;
    }
    // Every pass takes at least one element (its first conversion does), so
    // the passes end.
    for (;;) {
        for (int64_t i = 0; i < f.count; ++i) {
            const Piece &p = f.pieces[i];
            if (p.conv == 0)
                emit(o, f.text + p.from, p.length);
            else if (!convert(o, p, e, who))
                return;
        }
        if (!remaining(e)) return;
    }
}

// ---- Results -------------------------------------------------------------------------

// dest = the text as a 1 x n string: each byte's code (0 .. 255) by the
// store rule of dest's elements, imaginary parts 0, the string mark on.
void store_text(kaArray *dest, const Output &o) {
    const int n = static_cast<int>(o.length);
    krtAllocateMatrix(dest, 1, n);
    void *p = kaGetPr(dest);
    const unsigned char *t = reinterpret_cast<const unsigned char *>(o.text);
    if (!with_kind(element_size(dest->type), [&](auto kind) {
            using T = typename decltype(kind)::type;
            T *d = static_cast<T *>(p);
            for (int i = 0; i < n; ++i) d[i] = from_double<T>(static_cast<double>(t[i]));
        }))
        krmFatal("bad element size");
    if (kaGetPi(dest) != nullptr && n > 0) krmMemSetDouble(kaGetPi(dest), 0.0, n);
    set_flag(dest, KA_STRING, true);
    set_flag(dest, KA_LOGICAL, false);
}

// num2str of one real number: a whole number as %d gives it, another as
// %.Ng with N = max(5, floor(log10(|x|)) + 5).  The exponent is counted
// against exact powers of ten (every power up to 10^22 is a double), so
// values just below a power of ten are not rounded onto it as a computed
// logarithm would be; a number that is not whole is below 2^52, so the
// count stays far below 22.
int num2str_field(char *field, double x) {
    if (!is_finite(x)) {
        const char *s = x != x ? "NaN" : x > 0 ? "Inf" : "-Inf";
        const int n = static_cast<int>(std::strlen(s));
        std::memcpy(field, s, static_cast<size_t>(n));
        return n;
    }
    if (is_whole(x)) return format_whole(field, x, 'd', 0, kNone, 0);
    const double a = x < 0 ? -x : x;
    int e = 0;
    for (double p = 10.0; e < 22 && a >= p; p *= 10.0) ++e;
    return format_real(field, x, 'g', 0, e + 5 > 5 ? e + 5 : 5, 0);
}

template <class T> void num2str_row(Output &o, const T *p, int64_t n) {
    char field[kFieldSize];
    for (int64_t i = 0; i < n; ++i) {
        if (i > 0) emit(o, "  ", 2);
        emit(o, field, num2str_field(field, as_double(p[i])));
    }
}

}  // namespace

extern "C" {

void krtSprintf(kaArray *dest, int nargs, kaArray **args) {
    Output o = text_output();
    format_into(o, nargs, args, "sprintf");
    // Every argument has been read: dest may be one of them.
    store_text(dest, o);
}

void krtFprintf(int nargs, kaArray **args) {
    Output o = console_output();
    format_into(o, nargs, args, "fprintf");
    flush(o);
}

void krtNum2str(kaArray *dest, kaArray *src) {
    reset_if_never_set(src);
    if (is_string_record(src)) {
        // A string is its own text.
        krtCopy(dest, src);
        return;
    }
    Output o = text_output();
    const int64_t n = element_count(src);
    if (n > 0) {
        if (kaGetM(src) != 1) krmError("num2str needs a scalar or a row vector");
        if (!krtActuallyReal(src)) krmError("num2str needs real values");
        const void *p = kaGetPr(src);
        if (p == nullptr || !with_kind(element_size(src->type), [&](auto kind) {
                num2str_row(o, static_cast<const typename decltype(kind)::type *>(p), n);
            }))
            krmFatal("bad element size");
    }
    store_text(dest, o);
}

}
