// korvanc: compiles a KORVAN source into a module that khost (or any host
// of compiled modules) loads.
//
// Exit status: 0 when the module was built, 1 for an error in the source
// (shown as FILE:LINE:COLUMN: error: TEXT), 2 for a usage error, a file
// that cannot be read or written, or a C compiler that failed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "korvan/compiler.hpp"

namespace {

const char kUsage[] =
    "Usage: korvanc [OPTIONS] FILE.k\n"
    "\n"
    "Compiles the KORVAN functions of FILE.k into the module FILE.so (beside\n"
    "FILE.k unless -o says otherwise), built with the C compiler and the flags\n"
    "of krt-module.  Run it with khost FILE.so ARGS, or let khost FILE.k ARGS\n"
    "compile it for you.\n"
    "\n"
    "Options:\n"
    "  -o FILE     the module to write\n"
    "  -c          keep the C code beside the module (FILE.c)\n"
    "  --emit-c    print the C code instead of building a module\n"
    "  -O0         no optimisation: every value in a record, as written\n"
    "  --no-lines  no #line directives in the C code\n"
    "  --version   show the compiler's version\n"
    "  --help      show this text\n"
    "\n"
    "Errors in the source are shown as FILE:LINE:COLUMN: error: TEXT, with the\n"
    "line and a caret under the column; no module is written then (an old one\n"
    "is removed).\n"
    "\n"
    "Exit status: 0 when the module was built, 1 for an error in the source,\n"
    "2 for a usage error, a file that cannot be read or written, or a failure\n"
    "of the C compiler.\n";

int usage_error(const std::string &why) {
    std::fprintf(stderr, "korvanc: %s\nTry 'korvanc --help'.\n", why.c_str());
    return 2;
}

// Only a dot in the last path component counts, and not one right after the slash: a/b.k gives
// a/b, while a.d/b and a/.k stay as they are.
std::string without_extension(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return path.substr(0, dot);
    return path;
}

// Returns the exit status. The build goes to a temporary name that is renamed last, so a new
// module appears at the output path only when it is complete.
int run(int argc, char **argv) {
    std::string input, output;
    bool keep_c = false, emit = false;
    korvan::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("korvanc %s\n", korvan::version());
            return 0;
        }
        if (a == "-o") {
            // The next argument is taken as the file name whatever it looks like, even with a
            // leading dash.
            if (i + 1 >= argc) return usage_error("-o needs a file name");
            output = argv[++i];
        } else if (a == "-c") {
            keep_c = true;
        } else if (a == "--emit-c") {
            emit = true;
        } else if (a == "-O0") {
            options.optimize = false;
        } else if (a == "-O" || a == "-O1" || a == "-O2") {
            options.optimize = true;
        } else if (a == "--no-lines") {
            options.line_directives = false;
        } else if (!a.empty() && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else if (input.empty()) {
            input = a;
        } else {
            return usage_error("one source file at a time ('" + a + "' is a second)");
        }
    }
    if (input.empty()) return usage_error("no source file given");
    if (output.empty()) output = without_extension(input) + ".so";

    struct stat st;
    // stat gives a reason to print, and the type test below turns away directories and pipes
    // before a read could fail or wait.
    if (::stat(input.c_str(), &st) != 0) {
        std::fprintf(stderr, "korvanc: cannot read %s: %s\n", input.c_str(), std::strerror(errno));
        return 2;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "korvanc: cannot read %s: not a regular file\n", input.c_str());
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The test is on in, not on text: inserting an empty file sets the failure bit of text alone,
    // so an empty source still goes on to translate.
    if (!in) {
        std::fprintf(stderr, "korvanc: cannot read %s\n", input.c_str());
        return 2;
    }
    const korvan::Translation t = korvan::translate(text.str(), input, options);
    // With --emit-c no module is being made, so an old one stays; otherwise it is removed.
    if (!t.ok) {
        // No module is left looking current.
        if (!emit) ::unlink(output.c_str());
        std::fputs(korvan::format(t.error).c_str(), stderr);
        return 1;
    }
    // Returns before any file is written, so -o and -c have no effect together with --emit-c.
    if (emit) {
        std::fputs(t.c.c_str(), stdout);
        return 0;
    }
    // With -c and -o out/m.so the C code stays as out/m.c. Without -c its name carries the process
    // number, so two compilers running at once do not share the file.
    const std::string c_path = keep_c ? without_extension(output) + ".c" : output + ".tmp" + std::to_string(::getpid()) + ".c";
    {
        std::ofstream c(c_path, std::ios::binary | std::ios::trunc);
        c << t.c;
        // Closing flushes the buffer, so a full disk shows in the test that follows; left to the
        // destructor, the failure would go unseen.
        c.close();
        if (!c) {
            std::fprintf(stderr, "korvanc: cannot write %s\n", c_path.c_str());
            return 2;
        }
    }
    const korvan::Toolchain tc = korvan::toolchain_for(korvan::own_executable());
    // Lies in the same directory as the output, so the rename stays within one file system and
    // replaces the module in one step: a host opening it meets the old module or the new one, not
    // half of one.
    const std::string tmp_out = output + ".tmp" + std::to_string(::getpid());
    std::string log;
    const bool built = korvan::build_module(tc, c_path, tmp_out, &log, t.units);
    // Runs whether or not the build succeeded; with -c the C code survives a failed build and can
    // be read.
    if (!keep_c) ::unlink(c_path.c_str());
    if (!built) {
        ::unlink(tmp_out.c_str());
        ::unlink(output.c_str());
        std::fprintf(stderr, "korvanc: the C compiler failed on the code compiled from %s:\n%s", input.c_str(), log.c_str());
        return 2;
    }
    if (::rename(tmp_out.c_str(), output.c_str()) != 0) {
        ::unlink(tmp_out.c_str());
        std::fprintf(stderr, "korvanc: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 2;
    }
    return 0;
}

}  // namespace

// Source errors come back in the Translation and give status 1; a standard exception that leaves
// run(), such as std::bad_alloc, gives 2.
int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvanc: %s\n", e.what());
        return 2;
    }
}
