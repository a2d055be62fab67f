// Scans of 10^7 elements against a plain loop with the same semantics:
// maximum, find, any, all, the truth of a condition, the total; and the
// colon range against a plain fill loop.  Each benchmark first checks that
// the library and the loop give the same result.
#include "peers.h"
#include "support.h"

namespace {

using namespace kbench;

// At 8 bytes a double, a row of this length takes 80 MB, and the count still fits the int that
// record dimensions take.
constexpr int kCount = 10000000;

// Random values in [-1, 1) with about `zeros` of them 0.0.
std::vector<double> with_zeros(double zeros, uint64_t seed) {
    std::vector<double> x = random_values(kCount, seed);
    // A draw in [0, 1) falls below zeros with that probability: 0.5 leaves about 5,000,000 nonzero
    // elements, 0.99 about 100,000. The second seed keeps the choice of elements independent of
    // their values; with one seed, both rows would come from the same random sequence.
    const std::vector<double> u = random_values(kCount, seed + 1, 0.0, 1.0);
    for (size_t i = 0; i < x.size(); ++i)
        if (u[i] < zeros) x[i] = 0.0;
    return x;
}

// The records are allocated inside the call, because the host reclaims their storage when it ends.
// One untimed krtMax is compared bit for bit with the loop's maximum, and a mismatch leaves the
// body before the timed loop.
void max_krt(benchmark::State &state) {
    const std::vector<double> x = random_values(kCount, 31);
    const double want = peer::plain_max(x.data(), kCount);
    in_call(state, [&] {
        kaArray s = real_record(1, kCount, x), d = record_of(REAL, 1, 1);
        krtMax(&d, &s);
        if (!check(state, same_bits(pr(d), &want, 1), "maximum differs")) return;
        for (auto _ : state) {
            krtMax(&d, &s);
            benchmark::ClobberMemory();
        }
    });
}

// Seed 31 matches max_krt, so both sides scan identical data; a new seed or range has to go into
// both.
void max_loop(benchmark::State &state) {
    const std::vector<double> x = random_values(kCount, 31);
    for (auto _ : state) benchmark::DoNotOptimize(peer::plain_max(x.data(), kCount));
}

void find_krt(benchmark::State &state, double zeros) {
    const std::vector<double> x = with_zeros(zeros, 32);
    std::vector<double> want(x.size());
    // The buffer has room for a row without zeros; plain_find returns how many positions it wrote,
    // and the shrunk size then sets the width of d.
    want.resize(static_cast<size_t>(peer::plain_find(want.data(), x.data(), kCount)));
    in_call(state, [&] {
        kaArray s = real_record(1, kCount, x), d = record_of(REAL, 1, static_cast<int>(want.size()));
        krtFind(&d, &s);
        // The length is tested first, so && keeps same_bits from reading past the end of a shorter
        // result.
        if (!check(state, kaGetN(&d) == static_cast<int>(want.size()) && same_bits(pr(d), want.data(), want.size()),
                   "positions differ"))
            return;
        for (auto _ : state) {
            krtFind(&d, &s);
            benchmark::ClobberMemory();
        }
    });
}

void find_loop(benchmark::State &state, double zeros) {
    const std::vector<double> x = with_zeros(zeros, 32);
    // Sized for the worst case of no zeros, since the number of positions is known only after the
    // scan.
    std::vector<double> out(x.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer::plain_find(out.data(), x.data(), kCount));
        benchmark::ClobberMemory();
    }
}

// krtAny of zeros and krtAll of nonzeros: the whole row is scanned.
void any_all_krt(benchmark::State &state, bool all) {
    // No element settles the answer early: values in [1, 2) hold no zero that could end krtAll,
    // and a row of zeros holds no nonzero that could end krtAny.
    const std::vector<double> x = all ? random_values(kCount, 33, 1.0, 2.0) : std::vector<double>(kCount, 0.0);
    in_call(state, [&] {
        kaArray s = real_record(1, kCount, x), d = record_of(LOGICAL, 1, 1);
        all ? krtAll(&d, &s) : krtAny(&d, &s);
        const bool want = all ? peer::plain_all(x.data(), kCount) : peer::plain_any(x.data(), kCount);
        // The LOGICAL element is read as 16 bits and reduced to a bool, so only its truth is
        // compared.
        if (!check(state, (*static_cast<uint16_t *>(kaGetPr(&d)) != 0) == want, "truth value differs")) return;
        for (auto _ : state) {
            all ? krtAll(&d, &s) : krtAny(&d, &s);
            benchmark::ClobberMemory();
        }
    });
}

void any_all_loop(benchmark::State &state, bool all) {
    const std::vector<double> x = all ? random_values(kCount, 33, 1.0, 2.0) : std::vector<double>(kCount, 0.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(all ? peer::plain_all(x.data(), kCount) : peer::plain_any(x.data(), kCount));
}

// The peer is plain_all, as a row counts as true when all its elements are nonzero. Values in [1,
// 2) give 1, and only after the last element has been seen.
void if_condition_krt(benchmark::State &state) {
    const std::vector<double> x = random_values(kCount, 34, 1.0, 2.0);
    in_call(state, [&] {
        kaArray s = real_record(1, kCount, x);
        if (!check(state, krtIfCondition(&s) == 1, "condition differs")) return;
        for (auto _ : state) benchmark::DoNotOptimize(krtIfCondition(&s));
    });
}

void if_condition_loop(benchmark::State &state) {
    const std::vector<double> x = random_values(kCount, 34, 1.0, 2.0);
    for (auto _ : state) benchmark::DoNotOptimize(peer::plain_all(x.data(), kCount));
}

void sum_krt(benchmark::State &state) {
    const std::vector<double> x = random_values(kCount, 35);
    const double want = peer::plain_sum(x.data(), kCount);
    in_call(state, [&] {
        kaArray s = real_record(1, kCount, x);
        const double got = krtRealVectorSum(&s);
        // Equal bits require the same rounding, hence an equivalent order of additions: in doubles
        // (0.1 + 0.2) + 0.3 and 0.1 + (0.2 + 0.3) differ in the last place.
        if (!check(state, same_bits(&got, &want, 1), "total differs")) return;
        for (auto _ : state) benchmark::DoNotOptimize(krtRealVectorSum(&s));
    });
}

void sum_loop(benchmark::State &state) {
    const std::vector<double> x = random_values(kCount, 35);
    for (auto _ : state) benchmark::DoNotOptimize(peer::plain_sum(x.data(), kCount));
}

// 1:1:10^7.
void colon_krt(benchmark::State &state) {
    std::vector<double> want(kCount);
    // Whole numbers up to 10^7 are far below 2^53, so doubles hold each value exactly and the bit
    // comparison is not upset by rounding.
    peer::plain_colon(want.data(), kCount, 1.0, 1.0);
    in_call(state, [&] {
        kaArray r = record_of(REAL, 1, kCount);
        krtColon(&r, 1.0, 1.0, kCount);
        if (!check(state, kaGetN(&r) == kCount && same_bits(pr(r), want.data(), want.size()), "range differs")) return;
        for (auto _ : state) {
            krtColon(&r, 1.0, 1.0, kCount);
            benchmark::ClobberMemory();
        }
    });
}

void colon_loop(benchmark::State &state) {
    std::vector<double> e(kCount);
    for (auto _ : state) {
        peer::plain_colon(e.data(), kCount, 1.0, 1.0);
        benchmark::ClobberMemory();
    }
}

// Registers both sides of a case with the same args, which are passed on after the state, so
// library and loop get the same input. The shared name before the last slash is what pairs them,
// and both are timed by the wall clock.
template <class F, class G, class... Args> void add(const std::string &name, F library, G loop, Args... args) {
    benchmark::RegisterBenchmark((name + "/krt").c_str(), library, args...)->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((name + "/loop").c_str(), loop, args...)->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

// The initializer of this constant does the registration during static initialization, before main
// runs the benchmarks.
const bool registered = [] {
    add("max/n=1e7", max_krt, max_loop);
    add("find-half-zeros/n=1e7", find_krt, find_loop, 0.5);
    add("find-99%-zeros/n=1e7", find_krt, find_loop, 0.99);
    add("any-of-zeros/n=1e7", any_all_krt, any_all_loop, false);
    add("all-of-nonzeros/n=1e7", any_all_krt, any_all_loop, true);
    add("if-condition/n=1e7", if_condition_krt, if_condition_loop);
    add("sum/n=1e7", sum_krt, sum_loop);
    add("colon/n=1e7", colon_krt, colon_loop);
    return true;
}();

}  // namespace
