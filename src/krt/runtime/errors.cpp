// Run-time errors and the current source line.
//
// Each error function composes its text in a 256-byte buffer of its own
// frame and hands it to the host's error service, which abandons the call:
// none of them returns.
#include "internal/errors.h"
#include "internal/text.h"
#include "kh.h"

namespace krt {
int krmLineNumber = 0;
}

extern "C" {

void krmSetLineNumber(int line) { krt::krmLineNumber = line; }

void krmError(const char *msg) {
    char buf[krt::kMessageSize];
    krt::Text t(buf, sizeof buf);
    t.str("Runtime Error: ").str(msg);
    if (krt::krmLineNumber != 0)
        t.str(", line ").dec(krt::krmLineNumber);
    else
        t.str("\n(to obtain the line number at which this error occurs, recompile with -l and rerun)");
    khErrMsgTxt(buf);
}

void krmErrorWithLine(const char *msg, int line) {
    if (line != 0) krt::krmLineNumber = line;
    krmError(msg);
}

void krmFatal(const char *msg) {
    char buf[krt::kMessageSize];
    krt::Text(buf, sizeof buf).str("Internal Compiler Runtime Error: ").str(msg);
    khErrMsgTxt(buf);
}

void krmInternal(const char *msg, int code) {
    char buf[krt::kMessageSize];
    krt::Text(buf, sizeof buf).str("IL=").dec(code).str(": ").str(msg);
    krmFatal(buf);
}

}
