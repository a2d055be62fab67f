// khost: the command-line KORVAN host.  Loads a compiled module, turns its
// arguments (KORVAN literals) into host arrays, calls the module's function
// behind the call boundary and shows the results.
//
// Exit status: 0 when the call returned, 1 when it ended in a run-time error
// (shown as "??? message" on stderr), 2 for a usage error, a module that
// cannot be loaded, or a malformed argument.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "khost/display.hpp"
#include "khost/host.hpp"
#include "khost/literal.hpp"

namespace {

constexpr int kMaxResults = 1000;

const char kUsage[] =
    "Usage: khost [-n NRESULTS] MODULE.so [ARG ...]\n"
    "\n"
    "Loads the compiled KORVAN module MODULE.so, calls its function with the\n"
    "arguments ARG ... and shows the results.\n"
    "\n"
    "Options:\n"
    "  -n NRESULTS  how many results to ask for (default 1); with 0 the\n"
    "               function is asked for none, and a result it gives anyway\n"
    "               is shown\n"
    "  --help       show this text\n"
    "\n"
    "Each ARG is a KORVAN literal (quote it for the shell):\n"
    "  2.5  -1.5e3  Inf  -Inf  NaN    numbers\n"
    "  3+4i  2i  1-0.5j               complex numbers\n"
    "  '[1 2; 3 -4.5]'  '[1+2i, 3]'   matrices: rows end at ';', elements are\n"
    "                                 separated by blanks or commas\n"
    "  '[]'                           the empty matrix\n"
    "  \"'abc'\"  \"'it''s'\"             strings ('' stands for a quote)\n"
    "\n"
    "Examples:\n"
    "  khost ./sine.so '[0 0.5 1]'\n"
    "  khost -n 2 ./sizes.so '[1 2 3; 4 5 6]'\n"
    "  khost ./greet.so \"'world'\"\n"
    "\n"
    "Exit status: 0 when the call returned, 1 on a run-time error of the call,\n"
    "2 for a usage error, a module that cannot be loaded or a malformed argument.\n";

int usage_error(const std::string &why) {
    std::fprintf(stderr, "khost: %s\nTry 'khost --help'.\n", why.c_str());
    return 2;
}

bool parse_count(const char *text, int *out) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 0 || v > kMaxResults) return false;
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

void report_faults() {
    for (const std::string &f : khost::faults()) std::fprintf(stderr, "khost: fault: %s\n", f.c_str());
}

int run(int argc, char **argv) {
    int nresults = 1;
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
        if (opt.rfind("-n", 0) == 0) {
            const char *value = opt == "-n" ? (i + 1 < argc ? argv[++i] : nullptr) : argv[i] + 2;
            if (!parse_count(value, &nresults))
                return usage_error("-n needs a result count from 0 to " + std::to_string(kMaxResults));
            continue;
        }
        return usage_error("unknown option '" + opt + "'");
    }
    if (i >= argc) return usage_error("no module given");
    const std::string path = argv[i++];

    std::vector<kaArray *> args;
    for (int k = i; k < argc; ++k) {
        std::string why;
        kaArray *a = khost::parse_literal(argv[k], &why);
        if (a == nullptr) {
            destroy_all(args);
            std::fprintf(stderr, "khost: malformed argument %d: %s\n", k - i + 1, why.c_str());
            return 2;
        }
        args.push_back(a);
    }

    std::unique_ptr<khost::Module> module;
    try {
        module = std::make_unique<khost::Module>(path);
    } catch (const std::runtime_error &e) {
        destroy_all(args);
        std::fprintf(stderr, "khost: %s\n", e.what());
        return 2;
    }

    std::vector<kaArray *> results(static_cast<std::size_t>(std::max(nresults, 1)), nullptr);
    const khost::Outcome outcome =
        module->call(nresults, results.data(), static_cast<int>(args.size()), args.data());
    int status = 0;
    if (outcome.ok) {
        for (kaArray *r : results)
            if (r != nullptr) std::fputs(khost::display_value("ans", r).c_str(), stdout);
        std::fflush(stdout);
    } else {
        std::string text = "??? " + outcome.error;
        if (text.empty() || text.back() != '\n') text += '\n';
        std::fflush(stdout);
        std::fputs(text.c_str(), stderr);
        status = 1;
    }

    destroy_all(results);
    destroy_all(args);
    module.reset();  // runs the functions registered with khAtExit
    report_faults();
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "khost: %s\n", e.what());
        return 2;
    }
}
