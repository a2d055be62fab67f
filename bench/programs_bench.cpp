// Whole programs: each KORVAN program of bench/programs/, compiled by
// korvanc, against the same program written in C (compiled -O2
// -ffp-contract=off), in CPython loops, and, for the whole-array programs,
// in NumPy.  Every variant first prints its result, and each must print what
// the KORVAN program prints before anything is timed.
//
// Names: "program/<name>/n=<size>/<who>", <who> one of korvan, c, python,
// numpy.  The KORVAN program runs in-process, through the reference host's
// call boundary as khost runs it; the Python ones in a process of their own,
// timing their computation themselves (manual time).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "programs/peers.h"
#include "support.h"

namespace {

using namespace kbench;

std::string module_path(const std::string &name) { return std::string(KRT_BENCH_PROGRAMS_DIR) + "/" + name + ".so"; }

// One call of the compiled program; its printed result.
std::string run_korvan(khost::Module &m, int n, std::string *error) {
    khost::ConsoleCapture console;
    kaArray *arg = khost::make_scalar(n);
    kaArray *result = nullptr;
    const khost::Outcome o = m.call(1, &result, 1, &arg);
    kaDestroyArray(arg);
    if (result != nullptr) kaDestroyArray(result);
    if (!o.ok) *error = o.error;
    return console.text();
}

// The printed result of the C peer.
using CProgram = void (*)(int n, char *out, int size);

std::string run_c(CProgram f, int n) {
    char out[128];
    f(n, out, sizeof out);
    return out;
}

// A Python program in a process of its own: its printed result and the
// seconds its computation took.
bool run_python(const std::string &who, const std::string &name, int n, std::string *result, double *seconds) {
    const std::string cmd = std::string(KRT_BENCH_PYTHON) + " " + KRT_BENCH_PROGRAMS_SOURCE + "/programs.py " + who + "/" +
                            name + " " + std::to_string(n);
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return false;
    char line[256];
    std::string first, second;
    if (fgets(line, sizeof line, p) != nullptr) first = line;
    if (fgets(line, sizeof line, p) != nullptr) second = line;
    const int status = pclose(p);
    if (status != 0 || second.empty()) return false;
    *result = first;
    *seconds = std::atof(second.c_str());
    return true;
}

struct Program {
    const char *name;
    CProgram c;
    bool numpy;
};

const Program kPrograms[] = {
    {"trig", c_trig, false},   {"escape", c_escape, false}, {"sieve", c_sieve, false},
    {"grow", c_grow, false},   {"wave", c_wave, true},      {"joins", c_joins, true},
};

// The result every variant must print: the KORVAN program's.
std::string expected(const std::string &name, int n) {
    khost::Module m(module_path(name));
    std::string error;
    const std::string out = run_korvan(m, n, &error);
    return error.empty() ? out : "error: " + error;
}

void korvan(benchmark::State &state, const Program &p, int n) {
    khost::Module m(module_path(p.name));
    std::string error;
    const std::string want = run_c(p.c, n);
    if (!check(state, run_korvan(m, n, &error) == want && error.empty(),
               "the KORVAN program prints something else than the C one" + (error.empty() ? "" : ": " + error)))
        return;
    for (auto _ : state) benchmark::DoNotOptimize(run_korvan(m, n, &error));
}

void c_peer(benchmark::State &state, const Program &p, int n) {
    if (!check(state, run_c(p.c, n) == expected(p.name, n), "the C program prints something else than the KORVAN one"))
        return;
    for (auto _ : state) benchmark::DoNotOptimize(run_c(p.c, n));
}

void python(benchmark::State &state, const Program &p, int n, const std::string &who) {
    std::string result;
    double seconds = 0.0;
    if (!check(state, run_python(who, p.name, n, &result, &seconds), "cannot run " + who + "/" + p.name)) return;
    if (!check(state, result == expected(p.name, n), "the " + who + " program prints something else than the KORVAN one"))
        return;
    for (auto _ : state) {
        if (!run_python(who, p.name, n, &result, &seconds)) {
            state.SkipWithError("the Python program failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

int register_programs() {
    struct Size {
        const char *name;
        int n;
    };
    const Size sizes[] = {
        {"trig", 4000000}, {"escape", 400},   {"sieve", 5000000}, {"grow", 100000},
        {"grow", 1000000}, {"wave", 10000000}, {"joins", 4000},
    };
    for (const Size &s : sizes) {
        const Program *p = nullptr;
        for (const Program &q : kPrograms)
            if (std::string(q.name) == s.name) p = &q;
        const std::string base = std::string("program/") + s.name + "/n=" + std::to_string(s.n) + "/";
        const int n = s.n;
        benchmark::RegisterBenchmark((base + "korvan").c_str(), [p, n](benchmark::State &st) { korvan(st, *p, n); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((base + "c").c_str(), [p, n](benchmark::State &st) { c_peer(st, *p, n); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((base + "python").c_str(), [p, n](benchmark::State &st) { python(st, *p, n, "python"); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        if (p->numpy)
            benchmark::RegisterBenchmark((base + "numpy").c_str(), [p, n](benchmark::State &st) { python(st, *p, n, "numpy"); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(3);
    }
    return 0;
}

const int registered = register_programs();

}  // namespace
