// krtMultiply on REAL n x n against OpenBLAS's dgemm on one thread and the
// plain loop in the documented order.  Every benchmark first checks that
// the library's product (at the level it measures) is bit-identical to the
// plain loop's.
#include <cblas.h>

#include <map>
#include <utility>

#include "internal/kernels.h"
#include "peers.h"
#include "support.h"

namespace {

using namespace kbench;

// Two n x n factors, and in plain their product from the plain loop, which serves as the
// reference.
struct Operands {
    std::vector<double> a, b, plain;
};

// Built once per size, because the reference product costs n^3 steps. The returned reference stays
// valid while other sizes are added, as std::map does not move its elements.
const Operands &operands(int n) {
    static std::map<int, Operands> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    Operands &o = cache[n];
    const size_t count = static_cast<size_t>(n) * n;
    o.a = random_values(count, 11 + n);
    o.b = random_values(count, 23 + n);
    o.plain.resize(count);
    peer::plain_product(o.plain.data(), o.a.data(), o.b.data(), n, n, n);
    return o;
}

// Whether the library's product at the level in force is the plain loop's,
// bit for bit (computed once per size and level).
bool library_matches(benchmark::State &state, int n) {
    static std::map<std::pair<int, int>, bool> cache;
    // The level belongs in the key because the portable and the detected kernels run different
    // code; a match at one says nothing about the other.
    const auto key = std::make_pair(n, krt::kernel_level());
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const Operands &o = operands(n);
    bool same = false;
    in_call(state, [&] {
        kaArray a = real_record(n, n, o.a), b = real_record(n, n, o.b), c = record_of(REAL, n, n);
        krtMultiply(&c, &a, &b);
        same = same_bits(pr(c), o.plain.data(), o.plain.size());
    });
    // A mismatch is cached too, so later benchmarks of that size and level fail without
    // multiplying again.
    cache[key] = same;
    return same;
}

void flops(benchmark::State &state, int n) {
    // Counts one multiplication and one addition per inner step: n = 256 gives 33554432 operations
    // a pass. The leading 2.0 keeps the product in double; at n = 1024 it is 2^31, too large for
    // an int. kIsRate divides by the elapsed time.
    state.counters["GFlop/s"] = benchmark::Counter(2.0 * n * n * n * static_cast<double>(state.iterations()) / 1e9,
                                                   benchmark::Counter::kIsRate);
}

void multiply_krt(benchmark::State &state, int n, int level) {
    // Must come before library_matches, which reads the level in force for its key and its
    // product.
    KernelLevel kl(state, level);
    if (!kl.ok()) return;
    if (!check(state, library_matches(state, n), "krtMultiply differs from the plain loop")) return;
    const Operands &o = operands(n);
    in_call(state, [&] {
        kaArray a = real_record(n, n, o.a), b = real_record(n, n, o.b), c = record_of(REAL, n, n);
        for (auto _ : state) {
            krtMultiply(&c, &a, &b);
            benchmark::ClobberMemory();
        }
    });
    flops(state, n);
}

void multiply_openblas(benchmark::State &state, int n) {
    // Checks the library's product, not dgemm's, which may add in another order and differ in the
    // last bits. The call also builds any operands still needed before timing starts.
    if (!check(state, library_matches(state, n), "krtMultiply differs from the plain loop")) return;
    const Operands &o = operands(n);
    std::vector<double> c(o.plain.size());
    for (auto _ : state) {
        // With beta 0.0 each pass overwrites c instead of adding to the previous result.
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, o.a.data(), n, o.b.data(), n, 0.0,
                    c.data(), n);
        benchmark::ClobberMemory();
    }
    flops(state, n);
}

void multiply_plain(benchmark::State &state, int n) {
    if (!check(state, library_matches(state, n), "krtMultiply differs from the plain loop")) return;
    const Operands &o = operands(n);
    std::vector<double> c(o.plain.size());
    for (auto _ : state) {
        peer::plain_product(c.data(), o.a.data(), o.b.data(), n, n, n);
        benchmark::ClobberMemory();
    }
    flops(state, n);
}

// Each size is registered four ways; multiply_krt appears twice, once at the detected level and
// once at the portable one.
const bool registered = [] {
    for (int n : {256, 512, 1024}) {
        const std::string name = "multiply/n=" + std::to_string(n);
        benchmark::RegisterBenchmark((name + "/krt").c_str(), multiply_krt, n, krt::detected_kernel_level())
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/krt-portable").c_str(), multiply_krt, n, krt::kPortable)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/openblas").c_str(), multiply_openblas, n)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        // The plain loop at n = 1024 takes seconds: three repetitions.
        auto *plain = benchmark::RegisterBenchmark((name + "/plain").c_str(), multiply_plain, n);
        plain->Unit(benchmark::kMillisecond)->UseRealTime();
        // One pass already exceeds the 0.01 s minimum, so a repetition need not run more than one.
        if (n >= 1024) plain->MinTime(0.01)->Repetitions(3);
    }
    return true;
}();

}  // namespace
