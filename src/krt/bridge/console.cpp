// Console output: every text the library writes to the host console goes
// through krtPrintf, which compiled code calls as well.
#include <cstdarg>
#include <cstdio>

#include "kh.h"
#include "krt.h"

namespace {

// The formatted text lives in the call's own frame: at most 1023
// characters and the NUL.  A longer text is cut there (vsnprintf never
// writes past the buffer and always terminates it).
constexpr int kConsoleBufferSize = 1024;

}  // namespace

extern "C" {

void krtPrintf(const char *format, ...) {
    char buffer[kConsoleBufferSize];
    buffer[0] = '\0';
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    // Already formatted: handed over as the argument of "%s", so that a "%"
    // in the text is printed as it is.
    khPrintf("%s", buffer);
}

void krtPuts(const char *text) { krtPrintf("%s", text); }

}
