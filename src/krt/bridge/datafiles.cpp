// Load and save of named variables through the host's data files: load
// requires every variable named, the load of optional variables skips those
// the file lacks.
#include <cstdarg>
#include <cstring>

#include "internal/records.h"
#include "internal/text.h"
#include "kdf.h"

using namespace krt;

namespace {

// The name used for a file: the given name, with ".kdf" appended when it
// has no dot anywhere (built in a host block that the caller releases).
const char *file_name(const char *given, bool *built) {
    *built = std::strchr(given, '.') == nullptr;
    if (!*built) return given;
    const size_t len = std::strlen(given);
    char *name = static_cast<char *>(kaMalloc(len + 5));
    std::memcpy(name, given, len);  // NOLINT(bugprone-not-null-terminated-result): the suffix brings the NUL
    std::memcpy(name + len, ".kdf", 5);
    return name;
}

kdfFile *open_or_raise(const char *name, const char *mode) {
    kdfFile *f = kdfOpen(name, mode);
    if (f == nullptr) {
        char buf[kMessageSize];
        Text(buf, sizeof buf).str("Can't open file ").str(name);
        krmError(buf);
    }
    return f;
}

void close_file(kdfFile *f, const char *name, bool built) {
    kdfClose(f);
    if (built) kaFree(const_cast<char *>(name));
}

// Loads each (name, record) pair of the list from the open file, in order.
// A variable the file lacks ends the loading when every one is required
// (its name is returned, for the caller to raise once the list is closed);
// otherwise its record is left as it is.  Null when nothing is missing.
const char *load_pairs(kdfFile *f, va_list ap, bool required) {
    for (const char *var = va_arg(ap, const char *); var != nullptr; var = va_arg(ap, const char *)) {
        kaArray *dest = va_arg(ap, kaArray *);
        kaArray *a = kdfGetArray(f, var);
        if (a == nullptr) {
            if (required) return var;
            continue;
        }
        krtImport(dest, a, 1, -1);
    }
    return nullptr;
}

}  // namespace

extern "C" {

void krtLoad(const char *file, ...) {
    bool built;
    const char *name = file_name(file, &built);
    kdfFile *f = open_or_raise(name, "r");
    va_list ap;
    va_start(ap, file);
    const char *missing = load_pairs(f, ap, true);
    va_end(ap);
    if (missing != nullptr) {
        char buf[kMessageSize];
        Text(buf, sizeof buf).str("File ").str(name).str(" does not contain an array named ").str(missing).str("\n");
        krmError(buf);
    }
    close_file(f, name, built);
}

void krtLoadAvailable(const char *file, ...) {
    bool built;
    const char *name = file_name(file, &built);
    kdfFile *f = open_or_raise(name, "r");
    va_list ap;
    va_start(ap, file);
    load_pairs(f, ap, false);
    va_end(ap);
    close_file(f, name, built);
}

void krtSave(const char *file, const char *mode, ...) {
    bool built;
    const char *name = file_name(file, &built);
    kdfFile *f = open_or_raise(name, mode);
    va_list ap;
    va_start(ap, mode);
    for (const char *var = va_arg(ap, const char *); var != nullptr; var = va_arg(ap, const char *)) {
        kaArray *src = va_arg(ap, kaArray *);
        kaArray h;
        krtFixInternalMatrix(&h, src, 0);
        kaSetName(&h, var);
        kdfPutArray(f, &h);
        krtFreeMatrix(&h);
    }
    va_end(ap);
    close_file(f, name, built);
}

}
