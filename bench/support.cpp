/*
 * Carries benchmark bodies over the host's call boundary, turns failed calls and checks into
 * skipped benchmarks, and makes repeatable data and the library records that hold it.
 */
#include "support.h"

#include <random>

#include "internal/kernels.h"

namespace kbench {

void in_call(benchmark::State &state, const std::function<void()> &body) {
    const khost::Outcome outcome = khost::run_call(body);
    if (!outcome.ok) state.SkipWithError(outcome.error.c_str());
}

bool check(benchmark::State &state, bool ok, const std::string &what) {
    if (!ok) state.SkipWithError(what.c_str());
    return ok;
}

std::vector<double> random_values(size_t n, uint64_t seed, double lo, double hi) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(n);
    for (double &x : v) x = u(rng);
    return v;
}

kaArray record_of(int type, int m, int n) {
    kaArray r = KRT_MATRIX(type, LOCAL);
    krtAllocateMatrix(&r, m, n);
    return r;
}

kaArray real_record(int m, int n, const std::vector<double> &values) {
    kaArray r = record_of(REAL, m, n);
    // Copies as many doubles as values holds, whatever m and n are, so m * n must be at least
    // that; an empty vector leaves the elements unset here.
    if (!values.empty()) std::memcpy(kaGetPr(&r), values.data(), values.size() * sizeof(double));
    return r;
}

KernelLevel::KernelLevel(benchmark::State &state, int level) {
    ok_ = krt::set_kernel_level(level) == level;
    if (!ok_) state.SkipWithError("kernel level not available on this machine");
}

// Runs even if the constructor did not get its level, so -1 is set in either case.
KernelLevel::~KernelLevel() { krt::set_kernel_level(-1); }

}  // namespace kbench
