// The message writers and every fixed buffer of the library on arbitrary
// values: the four writers and the bounded appender, the error functions,
// the bounds and size messages, the message of a variable without a value,
// the console, the diagnostic dumps, strings for the host, the language's
// error function, display of empty values, the string pool, global names,
// the messages of load and save, and the formatting built-ins (sprintf,
// fprintf and num2str on arbitrary formats and arguments).
//
// Checked: texts are exactly what the writers compose, cut where their
// buffer ends (255 characters of a message, 1023 of a console text), always
// NUL-terminated; the writers write no byte beyond the text they return
// (their buffers are heap blocks of exactly the size the text needs, so
// AddressSanitizer sees any byte more).  The formatting built-ins: sprintf
// and fprintf end alike and make the same text (the console's without its
// NUL bytes), bounded by what the format and the elements can make, every
// code a byte, a plain format printed as it is; num2str's texts read back
// as their numbers; nothing of an abandoned call is left behind.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/dump.h"
#include "internal/records.h"
#include "internal/text.h"
#include "kdf.h"
#include "support.h"

namespace {

using fuzz::require;

std::string directory;

void remove_directory() {
    for (const char *name : {"/v.kdf", "/saved.kdf"}) std::remove((directory + name).c_str());
    ::rmdir(directory.c_str());
}

// The text as C code sees it: up to its first NUL.
std::string c_text(const std::string &s) { return std::string(s.c_str()); }

std::string cut(const std::string &s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The decimal text of the writers (the one int without a negation prints
// as -Inf).
std::string decimal(int v) { return v == INT_MIN ? "-Inf" : std::to_string(v); }

std::string suffix(int line) {
    return line != 0 ? ", line " + decimal(line)
                     : "\n(to obtain the line number at which this error occurs, recompile with -l and rerun)";
}

std::string hex(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(v));
    return buf;
}

// A heap buffer of exactly n bytes.
std::unique_ptr<char[]> exact(std::size_t n) { return std::unique_ptr<char[]>(new char[n]); }

std::string gconv(double x) {
    char buf[32];
    krmGconv(x, buf);
    return buf;
}

void writers(FuzzedDataProvider &in) {
    const int v = fuzz::any_int(in);
    const double x = fuzz::any_double(in);
    {
        const std::string want = decimal(v);
        auto buf = exact(want.size() + 1);
        char *end = krmDecimal(v, buf.get());
        require(end == buf.get() + want.size() && want == buf.get(), "krmDecimal wrote another text");
    }
    {
        const std::string want = hex(v);
        auto buf = exact(want.size() + 1);
        char *end = krmHex(v, buf.get());
        require(end == buf.get() + want.size() && want == buf.get(), "krmHex wrote another text");
    }
    {
        // The longest short fixed text: a sign, the point, five digits, a
        // blank, the e and a three-digit negative exponent.
        auto buf = exact(14);
        char *end = krmGconv(x, buf.get());
        require(end == buf.get() + std::strlen(buf.get()), "krmGconv returned another end");
    }
    {
        const std::string s = c_text(in.ConsumeRandomLengthString(300));
        auto buf = exact(s.size() + 1);
        char *end = krmStrCpy(s.c_str(), buf.get());
        require(end == buf.get() + s.size() && s == buf.get(), "krmStrCpy wrote another text");
    }
}

// The bounded appender: the text is the concatenation of the pieces cut to
// the buffer's size less its NUL.
void appender(FuzzedDataProvider &in) {
    const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(1, 300);
    auto buf = exact(size);
    krt::Text t(buf.get(), size);
    std::string want;
    const int pieces = in.ConsumeIntegralInRange<int>(0, 8);
    for (int k = 0; k < pieces; ++k) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            const std::string s = c_text(in.ConsumeRandomLengthString(400));
            t.str(s.c_str());
            want += s;
            break;
        }
        case 1: {
            const int v = fuzz::any_int(in);
            t.dec(v);
            want += decimal(v);
            break;
        }
        case 2: {
            const int v = fuzz::any_int(in);
            t.hex(v);
            want += hex(v);
            break;
        }
        default: {
            const double x = fuzz::any_double(in);
            t.gconv(x);
            want += gconv(x);
            break;
        }
        }
    }
    want = cut(want, size - 1);
    require(std::memchr(buf.get(), '\0', size) != nullptr, "a composed text without its NUL");
    require(want == buf.get(), "the appender composed another text");
    require(t.pos() == buf.get() + want.size(), "the appender's position is not at the NUL");
}

// A record of the type with the shape, its elements from the input; the
// name field filled with any 32 bytes (a NUL or none).
kaArray record(FuzzedDataProvider &in, int type, int m, int n) {
    kaArray r = KRT_MATRIX(0, LOCAL);
    r.type = type;
    krtAllocateMatrix(&r, m, n);
    const std::size_t bytes = static_cast<std::size_t>(m) * n * krtObjSize[type];
    for (std::size_t k = 0; k < bytes; ++k) static_cast<unsigned char *>(kaGetPr(&r))[k] = in.ConsumeIntegral<unsigned char>();
    if (kaGetPi(&r) != nullptr)
        for (std::size_t k = 0; k < static_cast<std::size_t>(m) * n; ++k)
            static_cast<double *>(kaGetPi(&r))[k] = fuzz::any_double(in);
    if (in.ConsumeBool())
        for (char &c : r.name) c = static_cast<char>(in.ConsumeIntegral<unsigned char>());
    return r;
}

// A CHAR row of any 16-bit codes (a few more than 1024 at most, or many
// with one code repeated).
kaArray text_record(FuzzedDataProvider &in) {
    const int n = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 40)
                                   : in.ConsumeIntegralInRange<int>(1000, 10000);
    kaArray r = KRT_MATRIX(CHAR, LOCAL);
    krtAllocateMatrix(&r, n == 0 ? 0 : 1, n);
    const uint16_t fill = static_cast<uint16_t>('a' + in.ConsumeIntegralInRange<int>(0, 25));
    for (int k = 0; k < n; ++k)
        static_cast<uint16_t *>(kaGetPr(&r))[k] = n > 40 ? fill : in.ConsumeIntegral<uint16_t>();
    return r;
}

// The bytes C code sees of a character record: the low 8 bits of each
// code, up to the first 0.
std::string bytes_of(const kaArray &r) {
    std::string s;
    const int64_t n = static_cast<int64_t>(kaGetM(&r)) * kaGetN(&r);
    for (int64_t k = 0; k < n; ++k) {
        const char c = static_cast<char>(static_cast<const uint16_t *>(kaGetPr(&r))[k] & 0xFF);
        if (c == '\0') break;
        s.push_back(c);
    }
    return s;
}

std::string long_text(FuzzedDataProvider &in) {
    if (in.ConsumeBool()) return c_text(in.ConsumeRandomLengthString(400));
    return std::string(in.ConsumeIntegralInRange<std::size_t>(1000, 10000), static_cast<char>('A' + in.ConsumeIntegralInRange<int>(0, 25)));
}

// The error of one statement inside a call, compared with the text that
// the writers compose.
void expect_error(const std::function<void()> &body, const std::function<std::string()> &want,
                  const fuzz::Baseline &base) {
    const khost::Outcome o = fuzz::call(body, base);
    require(!o.ok, "an error function returned");
    const std::string text = cut(want(), 255);
    require(o.error == text, "the error text differs: \"" + o.error + "\" instead of \"" + text + "\"");
}

void expect_error(const std::function<void()> &body, const std::string &want, const fuzz::Baseline &base) {
    expect_error(body, [&] { return want; }, base);
}

// ---- The formatting built-ins ---------------------------------------------------

// A format: pieces that matter to the parser (conversions with flags,
// widths, precisions and stars, hostile widths, escapes, %%, a lone % or
// backslash) and arbitrary bytes, NUL included.
std::string any_format(FuzzedDataProvider &in) {
    static const std::string pieces[] = {
        "%d", "%i", "%u", "%o", "%x", "%X", "%f", "%e", "%E", "%g", "%G", "%c", "%s", "%%", "%", "\\", "\\n", "\\t",
        "\\\\", "%-+ 0#12.5d", "%*d", "%.*f", "%*.*g", "%-*s", "%.3s", "%05.1f", "%#x", "%+e", "%ld", "%lls", "%n",
        "%p", "%5$d", "%4096d", "%.4096f", "%4097d", "%99999999999999999999d", "%-4096.4096e", "%y", "x", " ", "''",
        std::string("\0", 1),
    };
    std::string f;
    const int n = in.ConsumeIntegralInRange<int>(0, 12);
    for (int k = 0; k < n; ++k) {
        if (in.ConsumeBool())
            f += fuzz::pick(in, pieces);
        else
            f += in.ConsumeRandomLengthString(12);
    }
    return f;
}

// A string row of any codes: mostly short, now and then long (a long one
// under hostile widths makes texts of megabytes, which slows the fuzzer).
kaArray short_text(FuzzedDataProvider &in) {
    const int n = in.ConsumeIntegralInRange<int>(0, 7) != 0 ? in.ConsumeIntegralInRange<int>(0, 40)
                                                            : in.ConsumeIntegralInRange<int>(1000, 2000);
    kaArray r = KRT_MATRIX(CHAR, LOCAL);
    krtAllocateMatrix(&r, n == 0 ? 0 : 1, n);
    for (int k = 0; k < n; ++k) static_cast<uint16_t *>(kaGetPr(&r))[k] = in.ConsumeIntegral<uint16_t>();
    return r;
}

// A record for the formatting built-ins: a string of any codes (CHAR, or
// doubles with the string mark), or numbers of any kind and small shape,
// or a record without a value.
kaArray format_argument(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return short_text(in);
    case 1: {
        kaArray r = short_text(in);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtCopy(&d, &r);
        return d;
    }
    case 2: {
        kaArray r = KRT_NEVER_SET(in.ConsumeBool() ? REAL : CHAR, LOCAL);
        return r;
    }
    default: {
        static const int types[] = {LOGICAL, CHAR, INT32, REAL, REAL, REAL, COMPLEX};
        const int type = fuzz::pick(in, types);
        const int m = in.ConsumeIntegralInRange<int>(0, 3), n = in.ConsumeIntegralInRange<int>(0, 8);
        kaArray r = KRT_MATRIX(type, LOCAL);
        krtAllocateMatrix(&r, m, n);
        for (int k = 0; k < m * n; ++k) {
            const double x = fuzz::any_double(in);
            krt::store_double(kaGetPr(&r), krtObjSize[type], k, x);
            if (kaGetPi(&r) != nullptr) static_cast<double *>(kaGetPi(&r))[k] = fuzz::any_double(in);
        }
        return r;
    }
    }
}

// The codes of a character result, each checked to be a byte.
std::string result_bytes(const kaArray &r, const std::string &who) {
    require(kaGetM(&r) == 1 && (r.flags & KA_STRING) != 0 && (r.flags & KA_LOGICAL) == 0,
            who + " gave no string row");
    const int n = kaGetN(&r);
    std::string s(static_cast<std::size_t>(n), '\0');
    const uint16_t *codes = static_cast<const uint16_t *>(kaGetPr(&r));
    for (int k = 0; k < n; ++k) {
        if (codes[k] > 255) fuzz::fail(who + " gave a code beyond a byte");
        s[static_cast<std::size_t>(k)] = static_cast<char>(codes[k]);
    }
    return s;
}

// The bytes of a string record (the low 8 bits of each code).
std::string all_bytes(const kaArray &r) {
    std::string s;
    const int64_t n = static_cast<int64_t>(kaGetM(&r)) * kaGetN(&r);
    if (n <= 0) return s;
    s.resize(static_cast<std::size_t>(n));
    krt::string_bytes(&r, 0, n, s.data(), false);
    return s;
}

std::string without_nul(const std::string &s) {
    std::string t;
    for (char c : s)
        if (c != '\0') t.push_back(c);
    return t;
}

// sprintf and fprintf of one format and argument list: the same outcome,
// the same text (the console's without its NUL bytes), a text bounded by
// what the format and the elements can make, and the exact text where the
// format is plain text or a run of %s over strings.
void formatting(FuzzedDataProvider &in, const fuzz::Baseline &base) {
    const std::string format = any_format(in);
    const int kind = in.ConsumeIntegralInRange<int>(0, 7);
    const int nargs = in.ConsumeIntegralInRange<int>(0, 5);
    std::string made, shown, made_error;
    const bool plain = format.find('%') == std::string::npos && format.find('\\') == std::string::npos;
    bool all_strings = true;
    int64_t elements = 0, string_bytes_total = 0;
    std::string strings;
    const khost::Outcome o = fuzz::call(
        [&] {
            kaArray fmt = KRT_MATRIX(kind == 0 ? REAL : CHAR, LOCAL);
            krtAllocateMatrix(&fmt, 1, static_cast<int>(format.size()));
            for (std::size_t k = 0; k < format.size(); ++k)
                krt::store_double(kaGetPr(&fmt), krtObjSize[fmt.type], static_cast<std::ptrdiff_t>(k),
                                  static_cast<unsigned char>(format[k]) + (kind == 1 ? 256.0 : 0.0));
            if (kind == 0 && in.ConsumeBool()) fmt.flags |= KA_STRING;
            std::vector<kaArray> records(static_cast<std::size_t>(nargs) + 1);
            std::vector<kaArray *> args(static_cast<std::size_t>(nargs) + 1);
            records[0] = fmt;
            for (int k = 1; k <= nargs; ++k) records[static_cast<std::size_t>(k)] = format_argument(in);
            for (int k = 0; k <= nargs; ++k) args[static_cast<std::size_t>(k)] = &records[static_cast<std::size_t>(k)];
            for (int k = 1; k <= nargs; ++k) {
                kaArray &r = records[static_cast<std::size_t>(k)];
                const int64_t count = r.alloc < 0 ? 0 : static_cast<int64_t>(kaGetM(&r)) * kaGetN(&r);
                elements += count;
                if ((r.type == CHAR || (r.flags & KA_STRING) != 0)) {
                    string_bytes_total += count;
                    if (r.alloc >= 0) strings += all_bytes(r);
                } else if (count > 0) {
                    all_strings = false;
                }
            }
            // The result is read inside the call that made it: the host
            // reclaims its storage when that call ends.
            const int dest_type = in.ConsumeBool() ? CHAR : REAL;
            const khost::Outcome inner = khost::run_call([&] {
                kaArray dest = KRT_NEVER_SET(dest_type, LOCAL);
                krtSprintf(&dest, nargs + 1, args.data());
                kaArray codes = KRT_MATRIX(CHAR, LOCAL);
                krtCopy(&codes, &dest);
                made = result_bytes(codes, "sprintf");
            });
            if (!inner.ok) made_error = inner.error;
            khost::ConsoleCapture console;
            const khost::Outcome printed = khost::run_call([&] { krtFprintf(nargs + 1, args.data()); });
            shown = console.text();
            if (inner.ok) {
                require(printed.ok, "fprintf failed where sprintf did not: " + printed.error);
                require(shown == without_nul(made), "fprintf wrote another text than sprintf made");
            } else {
                std::string want = made_error;
                const std::size_t at = want.find("sprintf");
                if (at != std::string::npos) want.replace(at, 7, "fprintf");
                require(!printed.ok && printed.error == want,
                        "fprintf and sprintf failed differently: \"" + printed.error + "\" and \"" + made_error + "\"");
                require(shown.size() <= 8704 * (static_cast<std::size_t>(elements) + 1) * (format.size() + 1),
                        "fprintf wrote beyond any bound before it failed");
            }
        },
        base);
    if (!o.ok) return;  // an argument could not be made (sizes), or the format was refused
    if (!made_error.empty()) {
        require(made_error.rfind("Runtime Error: ", 0) == 0, "a formatting error that is not a run-time error: " + made_error);
        return;
    }
    // Each pass prints at most the format's bytes and, per conversion, one
    // field (8704 bytes at most) or a string's rest; there are at most as
    // many passes as elements, plus one.
    const std::size_t bound = (static_cast<std::size_t>(elements) + 1) * (format.size() + 8704 * format.size()) +
                              static_cast<std::size_t>(string_bytes_total);
    require(made.size() <= bound, "sprintf made a text beyond its bound");
    if (plain) require(made == format, "a plain format was not printed as it is");
    if (format == "%s" && all_strings) require(made == strings, "%s did not print the strings whole");
}

// num2str of src into a record of dest_type, checked; inside the call.
void check_num2str(kaArray &src, bool string, int dest_type) {
    kaArray dest = KRT_NEVER_SET(dest_type, LOCAL);
    krtNum2str(&dest, &src);
    if (string) {
        if (src.alloc >= 0) require(all_bytes(dest) == all_bytes(src), "num2str changed a string");
        return;
    }
    kaArray codes = KRT_MATRIX(CHAR, LOCAL);
    krtCopy(&codes, &dest);
    const std::string text = result_bytes(codes, "num2str");
    const int64_t n = src.alloc < 0 ? 0 : static_cast<int64_t>(kaGetM(&src)) * kaGetN(&src);
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = text.find("  ", at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 2;
    }
    if (n == 0) {
        require(text.empty(), "num2str of an empty value is not empty");
        return;
    }
    require(static_cast<int64_t>(parts.size()) == n, "num2str gave another number of texts");
    for (int64_t k = 0; k < n; ++k) {
        const double x = krt::element_as_double(kaGetPr(&src), krtObjSize[src.type], k);
        const std::string &t = parts[static_cast<std::size_t>(k)];
        if (x != x) {
            require(t == "NaN", "num2str of NaN");
        } else if (x - x != 0.0) {
            require(t == (x > 0 ? "Inf" : "-Inf"), "num2str of an infinity");
        } else {
            char *end = nullptr;
            const double back = std::strtod(t.c_str(), &end);
            if (end != t.c_str() + t.size() || t.empty()) fuzz::fail("num2str gave a text that is no number: " + t);
            const double tol = std::floor(x) == x ? 0.0 : 5.000001e-5 * (x < 0 ? -x : x);
            const double diff = back - x;
            if ((diff < 0 ? -diff : diff) > tol) fuzz::fail("num2str's text does not read back as the number: " + t);
        }
    }
}

// num2str of one record: a string row, each number's text reading back as
// the number (within the 5 significant digits at least that it is given),
// texts joined by two blanks; strings come back as they are.
void number_texts(FuzzedDataProvider &in, const fuzz::Baseline &base) {
    fuzz::call(
        [&] {
            kaArray src = format_argument(in);
            const bool string = src.type == CHAR || (src.flags & KA_STRING) != 0;
            const int dest_type = in.ConsumeBool() ? CHAR : REAL;
            const khost::Outcome o = khost::run_call([&] { check_num2str(src, string, dest_type); });
            if (!o.ok) require(o.error.rfind("Runtime Error: num2str needs", 0) == 0, "num2str failed: " + o.error);
        },
        base);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = base + "/krt-fuzz-messages-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fuzz::fail("cannot make a temporary directory in " + base);
    directory = pattern;
    std::atexit(remove_directory);
    // A data file holding v, for the message of a variable it lacks.
    const khost::Outcome o = khost::run_call([] {
        kdfFile *f = kdfOpen((directory + "/v.kdf").c_str(), "w");
        kaArray *v = khost::make_scalar(1);
        kaSetName(v, "v");
        kdfPutArray(f, v);
        kdfClose(f);
    });
    if (!o.ok) fuzz::fail("cannot write the data file: " + o.error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const fuzz::Baseline base = fuzz::baseline();
    const int line = in.ConsumeBool() ? 0 : fuzz::any_int(in);
    const int op = in.ConsumeIntegralInRange<int>(0, 15);
    switch (op) {
    case 0: writers(in); break;
    case 1: appender(in); break;
    case 2: {
        const std::string msg = long_text(in);
        const int code = fuzz::any_int(in);
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            expect_error([&] { krmSetLineNumber(line); krmError(msg.c_str()); }, "Runtime Error: " + msg + suffix(line), base);
            break;
        case 1:
            expect_error([&] { krmSetLineNumber(0); krmErrorWithLine(msg.c_str(), line); }, "Runtime Error: " + msg + suffix(line), base);
            break;
        case 2:
            expect_error([&] { krmFatal(msg.c_str()); }, "Internal Compiler Runtime Error: " + msg, base);
            break;
        default:
            expect_error([&] { krmInternal(msg.c_str(), code); },
                         "Internal Compiler Runtime Error: " + cut("IL=" + decimal(code) + ": " + msg, 255), base);
            break;
        }
        break;
    }
    case 3: {
        const int m = fuzz::any_int(in), n = fuzz::any_int(in), i = fuzz::any_int(in), j = fuzz::any_int(in);
        const int kind = in.ConsumeIntegralInRange<int>(0, 4);
        fuzz::call(
            [&] {
                krmSetLineNumber(line);
                kaArray r = KRT_MATRIX(REAL, LOCAL);
                kaSetM(&r, m);
                kaSetN(&r, n);
                int cols = j;
                switch (kind) {
                case 0: krtBounds(&r, in.ConsumeIntegralInRange<int>(0, 2), i, j);
                case 1: krtCheckVectorSize(&r, i); break;
                case 2: krtCheckMatrixSize(&r, i, j); break;
                case 3: krmCheck(i, j); break;
                default: krmCalcResultSize(m, &cols, i, n); break;
                }
            },
            base);
        break;
    }
    case 4: {
        std::string name;
        expect_error(
            [&] {
                krmSetLineNumber(line);
                kaArray r = text_record(in);
                name = bytes_of(r);
                krtUndefVariable1(&r);
            },
            [&] { return "Runtime Error: " + cut("Use of nonexistent variable " + name, 255) + suffix(line); }, base);
        break;
    }
    case 5: {
        const std::string text = long_text(in);
        khost::ConsoleCapture console;
        if (in.ConsumeBool())
            krtPrintf("%s", text.c_str());
        else
            krtPuts(text.c_str());
        require(console.text() == cut(text, 1023), "the console text differs from the text cut at 1023");
        break;
    }
    case 6: {
        static const int types[] = {LOGICAL, CHAR, INT32, REAL, COMPLEX, IX_INT, CELL};
        const int type = fuzz::pick(in, types);
        const int m = in.ConsumeIntegralInRange<int>(0, 12), n = in.ConsumeIntegralInRange<int>(0, 70);
        const std::string label = long_text(in);
        const bool dump = in.ConsumeBool();
        fuzz::call(
            [&] {
                kaArray r = record(in, type, m, n);
                khost::ConsoleCapture console;
                if (dump)
                    krtDUMP(&r, label.c_str());
                else
                    krtDEBUG(&r, label.c_str());
                require(std::strlen(console.text().c_str()) == console.text().size(), "a dump with a NUL inside");
            },
            base);
        break;
    }
    case 7: {
        fuzz::call(
            [&] {
                kaArray r = text_record(in);
                const char *s = krtGetString(&r);
                require(std::strlen(s) < 1024, "a string for the host beyond its buffer");
                require(s == bytes_of(r), "a string for the host with other characters");
            },
            base);
        break;
    }
    case 8: {
        // The language's error function: its text, unless it is empty.
        std::string text;
        bool empty = false;
        const khost::Outcome o = fuzz::call(
            [&] {
                krmSetLineNumber(line);
                kaArray r = text_record(in);
                text = bytes_of(r);
                empty = kaGetN(&r) == 0;
                krtError(&r);
            },
            base);
        require(o.ok == empty, "the error function returned with a text, or raised without one");
        if (!empty) require(o.error == cut("Runtime Error: " + text + suffix(line), 255), "the error function's text differs");
        break;
    }
    case 9: {
        const std::string name = long_text(in);
        const int m = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<int>(1, 5);
        const int n = m != 0 ? 0 : in.ConsumeIntegralInRange<int>(0, 5);
        fuzz::call(
            [&] {
                kaArray r = KRT_MATRIX(in.ConsumeBool() ? CHAR : REAL, LOCAL);
                krtAllocateMatrix(&r, m, n);
                khost::ConsoleCapture console;
                krtPrint(&r, name.c_str());
                require(console.text().rfind(cut(name, 1023), 0) == 0, "a display that does not start with the name");
            },
            base);
        break;
    }
    case 10: {
        const std::string s = long_text(in);
        fuzz::call(
            [&] {
                kaArray *r = krtTempKDFStr(s.c_str());
                require(kaGetM(r) == 1 && kaGetN(r) == static_cast<int>(s.size()), "a string temporary of another length");
                const uint16_t *codes = static_cast<const uint16_t *>(kaGetPr(r));
                for (std::size_t k = 0; k < s.size(); ++k)
                    require(codes[k] == static_cast<uint16_t>(static_cast<signed char>(s[k])), "a string temporary with other codes");
            },
            base);
        break;
    }
    case 11: {
        const std::string name = long_text(in);
        const std::string held = cut(name, 31);
        fuzz::call(
            [&] {
                kaArray v = KRT_MATRIX(REAL, LOCAL);
                krtAllocateMatrix(&v, 1, 1);
                krtSetGlobal(name.c_str(), &v);
                require(khost::global(held) != nullptr, "a global not stored under its name cut to 31 characters");
                kaArray d = KRT_NEVER_SET(REAL, LOCAL);
                krtGetGlobal(&d, name.c_str());
                require(kaGetM(&d) == 1 && kaGetN(&d) == 1, "a global read back with another shape");
                krtGlobalClear(name.c_str());
                require(khost::global(held) == nullptr, "a global not cleared under its cut name");
            },
            base);
        break;
    }
    case 12: {
        // A file that cannot be opened, and a variable that the file lacks.
        const std::string name = long_text(in);
        const std::string var = long_text(in);
        if (in.ConsumeBool()) {
            const std::string file = "/nonexistent-directory/" + name;
            const std::string used = file.find('.') == std::string::npos ? file + ".kdf" : file;
            expect_error(
                [&] {
                    krmSetLineNumber(line);
                    kaArray r = KRT_NEVER_SET(REAL, LOCAL);
                    krtLoad(file.c_str(), var.c_str(), &r, static_cast<const char *>(nullptr));
                },
                "Runtime Error: " + cut("Can't open file " + used, 255) + suffix(line), base);
        } else {
            const std::string file = directory + "/v.kdf";
            const bool present = var == "v";
            const khost::Outcome o = fuzz::call(
                [&] {
                    krmSetLineNumber(line);
                    kaArray r = KRT_NEVER_SET(REAL, LOCAL);
                    krtLoad(file.c_str(), var.c_str(), &r, static_cast<const char *>(nullptr));
                },
                base);
            if (!present)
                require(o.error == cut("Runtime Error: " +
                                           cut("File " + file + " does not contain an array named " + var + "\n", 255) +
                                           suffix(line),
                                       255),
                        "the message of a missing variable differs: " + o.error);
        }
        break;
    }
    case 14: formatting(in, base); break;
    case 15: number_texts(in, base); break;
    default: {
        // A saved variable's name is cut to the 31 characters of a record's.
        const std::string var = long_text(in);
        fuzz::call(
            [&] {
                kaArray r = KRT_MATRIX(REAL, LOCAL);
                krtAllocateMatrix(&r, 1, 2);
                krtSave((directory + "/saved.kdf").c_str(), "w", var.c_str(), &r, static_cast<const char *>(nullptr));
            },
            base);
        break;
    }
    }
    fuzz::finish(base);
    return 0;
}
