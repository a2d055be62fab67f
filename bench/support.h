// Support for the benchmarks: library calls run behind the reference host's
// call boundary, as they do when a compiled module runs; the data and the
// checks that a library figure and its peer did the same work.
//
// Names: every benchmark is "<case>/<who>", <who> being "krt" for the
// library (or "krt-portable" for it at the portable kernel level) and the
// peer's name otherwise; bench/ratios.py pairs them by <case>.
#ifndef KRT_BENCH_SUPPORT_H
#define KRT_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "khost/host.hpp"
#include "krt.h"

namespace kbench {

// Runs body as one call into compiled code; an error it raises ends the
// benchmark with that error.  Storage the library obtains inside the call is
// reclaimed by the host when the call ends.
void in_call(benchmark::State &state, const std::function<void()> &body);

// Ends the benchmark with `what` unless `ok`; returns ok.
bool check(benchmark::State &state, bool ok, const std::string &what);

// n doubles, uniform in [lo, hi), the same for the same seed.
std::vector<double> random_values(size_t n, uint64_t seed, double lo = -1.0, double hi = 1.0);

// A LOCAL record of the type, m x n, allocated by the library (inside a
// call), its real part set to the values (doubles, stored as they are) when
// they are given.
kaArray real_record(int m, int n, const std::vector<double> &values);
kaArray record_of(int type, int m, int n);

// Whether the n doubles at x and y have the same bits.
inline bool same_bits(const double *x, const double *y, size_t n) { return std::memcmp(x, y, n * sizeof(double)) == 0; }

inline double *pr(const kaArray &r) { return static_cast<double *>(kaGetPr(&r)); }

// Bytes moved per iteration, for the bandwidth column of the report.
inline void bytes(benchmark::State &state, int64_t per_iteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * per_iteration);
}

// Runs the library at the given kernel level for the benchmark's duration;
// returns false (and ends the benchmark) when the machine does not have it.
class KernelLevel {
public:
    KernelLevel(benchmark::State &state, int level);
    ~KernelLevel();
    bool ok() const { return ok_; }
private:
    bool ok_;
};

}  // namespace kbench

#endif
