// khost: the command-line KORVAN host.  Loads a compiled module (or compiles
// a KORVAN source into one, through the cache of compiled modules), turns
// its arguments (KORVAN literals, or variables of data files) into host
// arrays, calls the module's function behind the call boundary and shows
// the results; or lists the variables of a data file.  Calls of names the
// host has no function for find NAME.k or NAME.so beside the calling
// module's source, compiled the same way.
//
// Exit status: 0 when the call returned, 1 when it ended in a run-time error
// (shown as "??? message" on stderr; memory that runs out, in the call or
// outside it, is "??? Out of memory") or the source has a compile error
// (shown as FILE:LINE:COLUMN: error: TEXT), 2 for a usage error, a source
// that cannot be compiled into a module (no C compiler, no folder to
// compile into), a module that cannot be loaded, a malformed argument, a
// data file that is missing,
// corrupted or lacks the variable asked for, or a fault the host noticed
// ("khost: fault: ..."; a result slot it emptied is not shown).  With
// --repeat, every call runs and the status is the first failing call's.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "khost/datafile.hpp"
#include "khost/display.hpp"
#include "khost/host.hpp"
#include "khost/literal.hpp"
#include "korvan/compiler.hpp"
#include "krt.h"

namespace {

constexpr int kMaxResults = 1000;
constexpr int kMaxRepeat = 1000000;

const char kUsage[] =
    "Usage: khost [-n NRESULTS] [--repeat N] [--stats] MODULE.so [ARG ...]\n"
    "       khost [-n NRESULTS] [--repeat N] [--stats] [-O0] FILE.k [ARG ...]\n"
    "       khost --list FILE.kdf\n"
    "\n"
    "Loads the compiled KORVAN module MODULE.so, calls its function with the\n"
    "arguments ARG ... and shows the results.  A KORVAN source FILE.k is\n"
    "compiled first, as korvanc compiles it, into a cache of compiled modules\n"
    "($XDG_CACHE_HOME/korvan, else ~/.cache/korvan, else a folder of this\n"
    "user's own in $TMPDIR or /tmp), where it is compiled again only when it\n"
    "changes.  With --list, shows the variables of the data file FILE.kdf\n"
    "(name, class, size, logical, complex) and their values.\n"
    "\n"
    "A call of a name that is no function of the host's own runs NAME.k, or\n"
    "else NAME.so, from the folder of the calling module's source (the .k\n"
    "file it was compiled from, else the module file); each is loaded once.\n"
    "\n"
    "Options:\n"
    "  -n NRESULTS  how many results to ask for (default 1); with 0 the\n"
    "               function is asked for none, and a result it gives anyway\n"
    "               is shown\n"
    "  --repeat N   call the function N times (1 to 1000000) in one process\n"
    "               with the same arguments; each call is shown as a single run\n"
    "               shows it, its output and results or its error\n"
    "  --stats      after each call, once its results are released, show the\n"
    "               host's memory on stderr, as\n"
    "    khost: stats: call K: call-scoped blocks C, owned blocks O, host arrays A\n"
    "               (the same counts after every call: nothing leaks across calls)\n"
    "  -O0          compile KORVAN sources (FILE.k and the NAME.k files its\n"
    "               calls find) without korvanc's optimisations, as korvanc -O0\n"
    "               does: every value in a record, as written\n"
    "  --list FILE  show the variables of a data file\n"
    "  --help       show this text\n"
    "\n"
    "Each ARG is a KORVAN literal (quote it for the shell):\n"
    "  2.5  -1.5e3  Inf  -Inf  NaN    numbers\n"
    "  3+4i  2i  1-0.5j               complex numbers\n"
    "  '[1 2; 3 -4.5]'  '[1+2i, 3]'   matrices: rows end at ';', elements are\n"
    "                                 separated by blanks or commas\n"
    "  '[]'                           the empty matrix\n"
    "  'zeros(1, 0)'  'ones(2, 3)'    matrices of zeros or ones, empty ones too\n"
    "                                 (zeros(n) is n x n; sizes from 0 to\n"
    "                                 2147483647, at most 16777216 elements)\n"
    "  'int32(5)'  'int32([1 2 3])'   int32 values (whole, within the int32 range)\n"
    "  true  false  'logical([1 0])'  logical values\n"
    "  \"'abc'\"  \"'it''s'\"             strings ('' stands for a quote)\n"
    "  @FILE.kdf:NAME                 the variable NAME of the data file FILE.kdf\n"
    "\n"
    "Results are shown one after the other, each under its name (ans when\n"
    "the function left it unnamed); output the function writes comes first.\n"
    "\n"
    "Examples:\n"
    "  khost ./sine.so '[0 0.5 1]'          one result\n"
    "  khost -n 2 ./steps.so 0 1 4          two results\n"
    "  khost ./shout.so \"'loud'\"            a string argument\n"
    "  khost ./sine.so 'zeros(1, 0)'        an empty argument\n"
    "  khost -n 2 ./toint.so 2.5 'int32(7)' an int32 argument\n"
    "  khost ./sine.so @results.kdf:x       the variable x of a data file\n"
    "  khost --list results.kdf             the variables of a data file\n"
    "  khost --repeat 3 ./counter.so        three calls in one process\n"
    "  khost --repeat 100 --stats ./sine.so 1 >/dev/null\n"
    "                                       the host's memory after 100 calls\n"
    "\n"
    "Running a KORVAN source (compiled on the first run, then from the cache):\n"
    "  khost stats.k '[1 2 3]' 2            the function of stats.k\n"
    "  khost -n 2 stats.k '[1 2 3]' 2       two results\n"
    "\n"
    "Building a module from the C code a compiler emits (see krt-module --help):\n"
    "  krt-module sine.c -o sine.so\n"
    "  khost ./sine.so 1\n"
    "\n"
    "Exit status: 0 when the call returned; 1 on a run-time error of the call\n"
    "(\"??? Out of memory\" too, when memory runs out) or a compile error of\n"
    "FILE.k (shown as FILE:LINE:COLUMN: error: TEXT, with the line and a\n"
    "caret); 2 for a usage error, a source that cannot be read or compiled\n"
    "into a module (no C compiler, no folder to compile into), a\n"
    "module that cannot be loaded, a malformed argument, a data file that is\n"
    "missing, corrupted or lacks the variable named, or a fault of the module\n"
    "that the host noticed (shown as \"khost: fault: ...\", such as a result\n"
    "slot holding what is not a host array; such a slot is never shown).  With\n"
    "--repeat, the status of the first call that did not return cleanly.\n";

int usage_error(const std::string &why) {
    std::fprintf(stderr, "khost: %s\nTry 'khost --help'.\n", why.c_str());
    return 2;
}

// A count in [low, high] written in decimal digits.
bool parse_count(const char *text, long low, long high, int *out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// Destroys each distinct live host array of the list once.
void destroy_all(std::vector<kaArray *> &arrays) {
    std::unordered_set<kaArray *> done;
    for (kaArray *&a : arrays) {
        if (a != nullptr && done.insert(a).second && khost::is_host_array(a)) kaDestroyArray(a);
        a = nullptr;
    }
}

const char *class_name(int classid) {
    switch (classid) {
    case KA_CLASS_ARRAY: return "double";
    case KA_CLASS_CHAR: return "char";
    case KA_CLASS_INT32: return "int32";
    default: return "?";
    }
}

std::string pad(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// khost --list FILE: a table of the variables, then each value.
int list_data_file(const std::string &path) {
    std::string out;
    try {
        const khost::DataFileReader file(path);
        const std::vector<khost::StoredVariable> vars = file.variables();
        if (vars.empty()) {
            std::printf("%s holds no variables\n", path.c_str());
            return 0;
        }
        std::size_t wname = 4, wsize = 4;
        for (const auto &v : vars) {
            wname = std::max(wname, v.name.size());
            wsize = std::max(wsize, (std::to_string(v.rows) + "x" + std::to_string(v.cols)).size());
        }
        out += "Variables in " + path + ":\n";
        out += "  " + pad("Name", wname) + "  Class   " + pad("Size", wsize) + "  Logical  Complex\n";
        for (const auto &v : vars)
            out += "  " + pad(v.name, wname) + "  " + pad(class_name(v.classid), 6) + "  " +
                   pad(std::to_string(v.rows) + "x" + std::to_string(v.cols), wsize) + "  " +
                   pad(v.logical ? "yes" : "no", 7) + "  " + (v.complex ? "yes" : "no") + "\n";
        for (const auto &v : vars) {
            kaArray *a = file.read(v.name);
            out += "\n";
            std::string text;
            try {
                text = khost::display_named(v.name, a);
            } catch (...) {
                kaDestroyArray(a);
                throw;
            }
            kaDestroyArray(a);
            text.pop_back();  // the blank line goes between the values
            out += text;
        }
    } catch (const khost::DataFileError &e) {
        std::fprintf(stderr, "khost: %s\n", e.what());
        return 2;
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

// Whether an argument @FILE:NAME names a file and a variable (split at the
// last colon: variable names have none).
bool is_data_file_argument(const std::string &arg) {
    const std::size_t colon = arg.rfind(':');
    return colon != std::string::npos && colon > 1 && colon + 1 < arg.size();
}

// The variable NAME of the data file FILE, for an argument @FILE:NAME; null,
// with *why, when it cannot be read.
kaArray *data_file_argument(const std::string &arg, std::string *why) {
    const std::size_t colon = arg.rfind(':');
    try {
        const khost::DataFileReader file(arg.substr(1, colon - 1));
        return file.read(arg.substr(colon + 1));
    } catch (const khost::DataFileError &e) {
        *why = e.what();
        return nullptr;
    }
}

// Prints the faults the host has noticed since they were last reported (as
// "khost: fault: ..." lines) and forgets them; true when there were any.
bool report_faults() {
    const std::vector<std::string> seen = khost::faults();
    khost::clear_faults();
    for (const std::string &f : seen) std::fprintf(stderr, "khost: fault: %s\n", f.c_str());
    return !seen.empty();
}

// One call of the module: its results shown (or its error), then released.
// The status of the call: 0, 1 for a run-time error, 2 when the host noticed
// a fault (a slot that held no sound result is never shown).
int call_once(khost::Module &module, int nresults, std::vector<kaArray *> &args) {
    std::vector<kaArray *> results(static_cast<std::size_t>(std::max(nresults, 1)), nullptr);
    const khost::Outcome outcome =
        module.call(nresults, results.data(), static_cast<int>(args.size()), args.data());
    int status = 0;
    if (outcome.ok) {
        for (std::size_t k = 0; k < results.size(); ++k) {
            kaArray *r = results[k];
            if (r == nullptr) continue;
            std::string text;
            try {
                text = khost::display_named(std::string(r->name, strnlen(r->name, sizeof r->name)), r);
            } catch (const std::invalid_argument &e) {
                std::fflush(stdout);
                std::fprintf(stderr, "khost: cannot show result %zu: %s\n", k + 1, e.what());
                status = 2;
                continue;
            }
            std::fputs(text.c_str(), stdout);
        }
        std::fflush(stdout);
    } else {
        std::string text = "??? " + outcome.error;
        if (text.back() != '\n') text += '\n';
        std::fflush(stdout);
        std::fputs(text.c_str(), stderr);
        status = 1;
    }
    // An argument handed back as a result stays the next call's argument.
    for (kaArray *&r : results)
        if (std::find(args.begin(), args.end(), r) != args.end()) r = nullptr;
    destroy_all(results);
    if (report_faults()) status = 2;
    return status;
}

// The toolchain of this program: the libkrt and the headers of its own
// prefix or build tree, the C compiler $CC or libkrt's.
const korvan::Toolchain &toolchain() {
    static const korvan::Toolchain tc = korvan::toolchain_for(korvan::own_executable());
    return tc;
}

// A KORVAN source compiled through the cache: the command line's FILE.k,
// and the NAME.k files the calls find beside their callers.
// -O0 on the command line: every source is compiled without optimisation.
korvan::Options source_options;

korvan::CacheResult compile_source(const std::string &path, const std::string &shown) {
    return korvan::cached_module(path, shown, toolchain(), source_options);
}

bool is_source(const std::string &path) { return path.size() >= 2 && path.compare(path.size() - 2, 2, ".k") == 0; }

// The host's memory between calls, for --stats.
void report_stats(int call) {
    const khost::MemoryStats m = khost::memory_stats();
    std::fprintf(stderr, "khost: stats: call %d: call-scoped blocks %zu, owned blocks %zu, host arrays %zu\n", call,
                 m.call_scoped, m.live_blocks - m.call_scoped, m.live_arrays);
}

int run(int argc, char **argv) {
    int nresults = 1;
    int repeat = 1;
    bool stats = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (opt == "--") {
            ++i;
            break;
        }
        if (opt == "--list") {
            if (i + 2 != argc) return usage_error("--list takes one data file");
            return list_data_file(argv[i + 1]);
        }
        if (opt.rfind("-n", 0) == 0) {
            const char *value = opt == "-n" ? (i + 1 < argc ? argv[++i] : nullptr) : argv[i] + 2;
            if (!parse_count(value, 0, kMaxResults, &nresults))
                return usage_error("-n needs a result count from 0 to " + std::to_string(kMaxResults));
            continue;
        }
        if (opt == "--repeat" || opt.rfind("--repeat=", 0) == 0) {
            const char *value = opt == "--repeat" ? (i + 1 < argc ? argv[++i] : nullptr) : argv[i] + 9;
            if (!parse_count(value, 1, kMaxRepeat, &repeat))
                return usage_error("--repeat needs a call count from 1 to " + std::to_string(kMaxRepeat));
            continue;
        }
        if (opt == "--stats") {
            stats = true;
            continue;
        }
        if (opt == "-O0") {
            source_options.optimize = false;
            continue;
        }
        return usage_error("unknown option '" + opt + "'");
    }
    if (i >= argc) return usage_error("no module given");
    const std::string path = argv[i++];

    std::vector<kaArray *> args;
    for (int k = i; k < argc; ++k) {
        std::string why;
        const bool from_file = argv[k][0] == '@';
        if (from_file && !is_data_file_argument(argv[k])) {
            destroy_all(args);
            std::fprintf(stderr, "khost: malformed argument %d: expected @FILE:NAME\n", k - i + 1);
            return 2;
        }
        kaArray *a = from_file ? data_file_argument(argv[k], &why) : khost::parse_literal(argv[k], &why);
        if (a == nullptr) {
            destroy_all(args);
            std::fprintf(stderr, "khost: %s argument %d: %s\n", from_file ? "cannot read" : "malformed", k - i + 1,
                         why.c_str());
            return 2;
        }
        args.push_back(a);
    }

    khost::set_source_compiler([](const std::string &file, const std::string &shown) {
        const korvan::CacheResult r = compile_source(file, shown);
        khost::CompiledSource c;
        c.ok = r.ok;
        c.module = r.module;
        c.message = r.message;
        c.source_error = r.status == 1;
        return c;
    });
    std::string module_file = path, source;
    if (is_source(path)) {
        const korvan::CacheResult r = compile_source(path, path);
        if (!r.ok) {
            destroy_all(args);
            if (r.status == 1)
                std::fputs(r.message.c_str(), stderr);
            else
                std::fprintf(stderr, "khost: %s%s", r.message.c_str(),
                             r.message.empty() || r.message.back() != '\n' ? "\n" : "");
            return r.status == 1 ? 1 : 2;
        }
        module_file = r.module;
        source = path;
    }

    std::unique_ptr<khost::Module> module;
    try {
        module = std::make_unique<khost::Module>(module_file, source);
    } catch (const std::runtime_error &e) {
        destroy_all(args);
        std::fprintf(stderr, "khost: %s\n", e.what());
        return 2;
    }

    // Every call runs, whatever the earlier ones gave; the status is the
    // first failing call's.
    int status = 0;
    for (int call = 1; call <= repeat; ++call) {
        const int s = call_once(*module, nresults, args);
        if (status == 0) status = s;
        if (stats) report_stats(call);
    }

    destroy_all(args);
    module.reset();  // runs the functions registered with khAtExit
    if (report_faults() && status == 0) status = 2;
    return status;
}

}  // namespace

// Blocks up to 32 MB come from the process's heap and go back to it, and
// up to 64 MB of freed heap stay with the process: a value that grows step
// by step (a matrix joined a row at a time) then reuses the memory it gave
// up, where the allocator's default maps fresh pages for every block past
// a threshold that follows the largest block freed so far, and the system
// zeroes each page again.  A short run keeps what it freed until it exits.
static void tune_allocator() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

int main(int argc, char **argv) {
    tune_allocator();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        // Outside any call (the arguments, the display of the results):
        // reported as the run-time error a call would give.
        std::fflush(stdout);
        std::fputs("??? Out of memory\n", stderr);
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "khost: %s\n", e.what());
        return 2;
    }
}
