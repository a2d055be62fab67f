// krtSin, krtSqrt and krtLog on 10^6 REAL elements against a bare loop
// calling the same standard function on the same array.  Each benchmark
// first checks that the library's results are the loop's, bit for bit.
#include "peers.h"
#include "support.h"

namespace {

using namespace kbench;

constexpr int kCount = 1000000;

using LibraryFn = void (*)(kaArray *, kaArray *);
using PeerFn = void (*)(double *, const double *, int64_t);

// One row of the table below: a library entry point working on records, paired with the bare loop
// that does the same job on raw doubles.
struct Function {
    const char *name;
    LibraryFn library;
    PeerFn bare;
    double lo, hi;  // the arguments' range
};

// The benchmarks are handed pointers into this table, so it must outlive their registration. The
// lower ends 0.0 and 1e-3 keep negative arguments from sqrt and zero from log.
const Function kFunctions[] = {
    {"sin", krtSin, peer::bare_sin, -10.0, 10.0},
    {"sqrt", krtSqrt, peer::bare_sqrt, 0.0, 100.0},
    {"log", krtLog, peer::bare_log, 1e-3, 100.0},
};

// The flag starts false, so the check passes only if the comparison inside in_call was reached and
// succeeded.
bool same_results(benchmark::State &state, const Function &f, const std::vector<double> &x) {
    std::vector<double> want(x.size());
    f.bare(want.data(), x.data(), kCount);
    bool same = false;
    in_call(state, [&] {
        kaArray s = real_record(1, kCount, x), d = record_of(REAL, 1, kCount);
        f.library(&d, &s);
        same = same_bits(pr(d), want.data(), want.size());
    });
    return check(state, same, std::string("results differ from the bare loop's: ") + f.name);
}

void elementwise_krt(benchmark::State &state, const Function *f) {
    const std::vector<double> x = random_values(kCount, 5, f->lo, f->hi);
    if (!same_results(state, *f, x)) return;
    in_call(state, [&] {
        // Both records are built before timing starts, and d already has the result's shape, so
        // their construction is not measured.
        kaArray s = real_record(1, kCount, x), d = record_of(REAL, 1, kCount);
        for (auto _ : state) {
            f->library(&d, &s);
            benchmark::ClobberMemory();
        }
    });
    state.SetItemsProcessed(state.iterations() * kCount);
}

void elementwise_bare(benchmark::State &state, const Function *f) {
    const std::vector<double> x = random_values(kCount, 5, f->lo, f->hi);
    // The loop's timing is also withheld when the results differ, so the pair is compared only on
    // equal work. Seed and range match elementwise_krt's, which gives both the same arguments.
    if (!same_results(state, *f, x)) return;
    std::vector<double> d(x.size());
    for (auto _ : state) {
        f->bare(d.data(), x.data(), kCount);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Initialising this constant registers the benchmarks before main runs them. Since f is a
// reference, &f is the address of the table's element and stays valid after the loop.
const bool registered = [] {
    for (const Function &f : kFunctions) {
        const std::string name = std::string("elementwise/") + f.name + "/n=1e6";
        benchmark::RegisterBenchmark((name + "/krt").c_str(), elementwise_krt, &f)->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "/loop").c_str(), elementwise_bare, &f)->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
