// korvanc as a library: KORVAN sources to C, C to modules, and the cache of
// modules that khost compiles into.  The korvanc program and khost both use
// it, so that a .k file runs with one command and no PATH set up.
#ifndef KORVAN_COMPILER_HPP
#define KORVAN_COMPILER_HPP

#include <string>
#include <vector>

namespace korvan {

// The compiler's version, as korvanc --version shows it.
const char *version();

// A compile error: where, what, and the source line it is on.
struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    std::string source_line;
};

// "FILE:LINE:COLUMN: error: TEXT", then the source line and a caret under
// the column (each line ending in a newline).
std::string format(const Diagnostic &d);

struct Options {
    bool optimize = true;         // real scalars in C doubles (-O0 turns it off)
    bool line_directives = true;  // #line directives: C messages and debuggers point at the .k source
};

struct Translation {
    bool ok = false;
    std::string c;      // the C text, when ok
    int units = 1;      // the units of the C text, which build_module compiles side by side
    Diagnostic error;   // otherwise
};

// The C text of a KORVAN source; file_name names it in messages and in
// #line directives.
Translation translate(const std::string &text, const std::string &file_name, const Options &options = {});

// What building a module needs: the C compiler and where libkrt and its
// headers are.
struct Toolchain {
    std::string cc;
    std::vector<std::string> include_dirs;
    std::string lib_dir;
};

// The toolchain of a program installed in PREFIX/bin (headers in
// PREFIX/include/krt, libkrt in PREFIX/lib), or of the build tree it was
// built in.  The C compiler is $CC when set, else the one libkrt was built
// with, else cc.  An empty lib_dir when neither layout is found.
Toolchain toolchain_for(const std::string &exe_path);
// The path of the running program (/proc/self/exe).
std::string own_executable();

// The compiler's command line for building out_path from c_path with the
// module flags (the same as krt-module's).
std::vector<std::string> build_command(const Toolchain &tc, const std::string &c_path, const std::string &out_path);

// Runs the C compiler (never through a shell).  Returns true when it built
// out_path; otherwise *log holds its output.  A C text of several units
// (Translation::units) is compiled in parts side by side, as many as the
// process has processors, and the objects linked into out_path.
bool build_module(const Toolchain &tc, const std::string &c_path, const std::string &out_path, std::string *log,
                  int units = 1);

// khost's cache of compiled modules.
struct CacheResult {
    bool ok = false;
    std::string module;   // the module to load, when ok
    std::string message;  // otherwise: what went wrong (a formatted diagnostic, or the C compiler's output)
    int status = 0;       // otherwise: 1 for an error of the source, 2 for anything else
};

// The module compiled from the .k file at k_path, from the cache when it
// holds one built from exactly this C text with this toolchain, else
// compiled now.  The cache is $XDG_CACHE_HOME/korvan (or ~/.cache/korvan);
// when that cannot be written, a folder of this user's own in the
// temporary folder.  display_name names the file in messages.
CacheResult cached_module(const std::string &k_path, const std::string &display_name, const Toolchain &tc,
                          const Options &options = {});

}  // namespace korvan

#endif
