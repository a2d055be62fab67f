// The message writers and every fixed buffer of the library on arbitrary
// values: the four writers and the bounded appender, the error functions,
// the bounds and size messages, the message of a variable without a value,
// the console, the diagnostic dumps, strings for the host, the language's
// error function, display of empty values, the string pool, global names,
// and the messages of load and save.
//
// Checked: texts are exactly what the writers compose, cut where their
// buffer ends (255 characters of a message, 1023 of a console text), always
// NUL-terminated; the writers write no byte beyond the text they return
// (their buffers are heap blocks of exactly the size the text needs, so
// AddressSanitizer sees any byte more).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/dump.h"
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
    const int op = in.ConsumeIntegralInRange<int>(0, 13);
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
