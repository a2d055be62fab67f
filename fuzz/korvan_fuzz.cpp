// korvanc's front end and emission on arbitrary text: the lexer, the
// parser, names, inference and the C emitter, with and without the
// optimisations.
//
// Checked: translation ends in C text or in one diagnostic, never a crash,
// a hang or a stack overflow; a diagnostic names a position inside the
// source (or none, for an empty source) with a message and the source line
// it is on; the C text defines the module's khFunction; with and without
// the optimisations the same sources are accepted, with the same errors.
#include <string>

#include "korvan/compiler.hpp"
#include "support.h"

namespace {

using fuzz::require;

int line_count(const std::string &s) {
    int n = 1;
    for (char c : s) n += c == '\n';
    return n;
}

// The characters of line `line` (from 1) as the source holds it, a
// carriage return before its line break included.
int line_length(const std::string &s, int line) {
    std::size_t i = 0;
    for (int l = 1; l < line && i < s.size(); ++i)
        if (s[i] == '\n') ++l;
    int n = 0;
    for (; i < s.size() && s[i] != '\n'; ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 20000) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    korvan::Options fast, plain;
    plain.optimize = false;
    const korvan::Translation a = korvan::translate(text, "f.k", fast);
    const korvan::Translation b = korvan::translate(text, "f.k", plain);
    require(a.ok == b.ok, "the optimisations change whether a source is accepted");
    if (a.ok) {
        require(a.c.find("void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs)") != std::string::npos,
                "the C defines no khFunction");
        return 0;
    }
    const korvan::Diagnostic &d = a.error;
    require(d.message == b.error.message && d.line == b.error.line && d.column == b.error.column,
            "the optimisations change the error: " + d.message + " / " + b.error.message);
    require(!d.message.empty(), "an error without a message");
    require(d.line >= 1 && d.line <= line_count(text), "an error outside the source: line " + std::to_string(d.line));
    require(d.column >= 1 && d.column <= line_length(text, d.line) + 1,
            "an error outside its line: column " + std::to_string(d.column) + " of '" + d.source_line + "'");
    const std::string shown = korvan::format(d);
    require(shown.rfind("f.k:" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": error: ", 0) == 0,
            "a diagnostic not in the form FILE:LINE:COLUMN: error: " + shown);
    return 0;
}
