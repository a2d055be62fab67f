// The per-call cost of small entry points against an out-of-line function
// (another translation unit, never inlined) doing the same work through the
// same host calls; and the growth of a vector element by element, whose
// storage is exact-size by design, against storing into a preallocated one.
#include <cmath>

#include "peers.h"
#include "support.h"

namespace {

using namespace kbench;

constexpr int kLength = 1024;  // subscripts cycle through 1 .. kLength

void get_element_krt(benchmark::State &state) {
    in_call(state, [&] {
        kaArray r = real_record(1, kLength, random_values(kLength, 41));
        if (!check(state, krtGetRealVectorElement(&r, 7) == peer::get_real_vector_element(&r, 7), "element differs"))
            return;
        int k = 0;
        for (auto _ : state) {
            k = (k & (kLength - 1)) + 1;
            benchmark::DoNotOptimize(krtGetRealVectorElement(&r, k));
        }
    });
}

void get_element_peer(benchmark::State &state) {
    in_call(state, [&] {
        kaArray r = real_record(1, kLength, random_values(kLength, 41));
        int k = 0;
        for (auto _ : state) {
            k = (k & (kLength - 1)) + 1;
            benchmark::DoNotOptimize(peer::get_real_vector_element(&r, k));
        }
    });
}

void set_element_krt(benchmark::State &state) {
    in_call(state, [&] {
        kaArray r = real_record(1, kLength, {});
        int k = 0;
        double x = 0.0;
        for (auto _ : state) {
            k = (k & (kLength - 1)) + 1;
            x += 1.0;
            benchmark::DoNotOptimize(krtSetRealVectorElement(&r, k, x));
        }
        check(state, kaGetN(&r) == kLength, "the vector grew");
    });
}

void set_element_peer(benchmark::State &state) {
    in_call(state, [&] {
        kaArray r = real_record(1, kLength, {});
        int k = 0;
        double x = 0.0;
        for (auto _ : state) {
            k = (k & (kLength - 1)) + 1;
            x += 1.0;
            benchmark::DoNotOptimize(peer::set_real_vector_element(&r, k, x));
        }
    });
}

void temp_matrix_krt(benchmark::State &state) {
    in_call(state, [&] {
        double x = 0.0;
        for (auto _ : state) {
            x += 1.0;
            benchmark::DoNotOptimize(krtTempMatrix(x, 0.0, REAL, 0));
        }
    });
}

void temp_matrix_peer(benchmark::State &state) {
    in_call(state, [&] {
        double x = 0.0;
        for (auto _ : state) {
            x += 1.0;
            benchmark::DoNotOptimize(peer::temp_matrix(x, 0.0, REAL, 0));
        }
    });
}

// Arguments cycling through values with halves, negative ones among them.
const std::vector<double> &round_arguments() {
    static const std::vector<double> x = [] {
        std::vector<double> v = random_values(kLength, 42, -1e6, 1e6);
        for (size_t i = 0; i < v.size(); i += 3) v[i] = std::floor(v[i]) + 0.5;
        return v;
    }();
    return x;
}

void round_krt(benchmark::State &state) {
    const std::vector<double> &x = round_arguments();
    bool same = true;
    for (double v : x) same = same && krmRound(v) == peer::round_half_away(v);
    if (!check(state, same, "rounding differs")) return;
    in_call(state, [&] {
        int k = 0;
        for (auto _ : state) {
            k = (k + 1) & (kLength - 1);
            benchmark::DoNotOptimize(krmRound(x[k]));
        }
    });
}

void round_peer(benchmark::State &state) {
    const std::vector<double> &x = round_arguments();
    in_call(state, [&] {
        int k = 0;
        for (auto _ : state) {
            k = (k + 1) & (kLength - 1);
            benchmark::DoNotOptimize(peer::round_half_away(x[k]));
        }
    });
}

void colon_count_krt(benchmark::State &state) {
    const std::vector<double> &x = round_arguments();
    bool same = true;
    for (double v : x) same = same && krmColonCount(1.0, 0.5, v) == peer::colon_count(1.0, 0.5, v);
    if (!check(state, same, "count differs")) return;
    in_call(state, [&] {
        int k = 0;
        for (auto _ : state) {
            k = (k + 1) & (kLength - 1);
            benchmark::DoNotOptimize(krmColonCount(1.0, 0.5, x[k]));
        }
    });
}

void colon_count_peer(benchmark::State &state) {
    const std::vector<double> &x = round_arguments();
    in_call(state, [&] {
        int k = 0;
        for (auto _ : state) {
            k = (k + 1) & (kLength - 1);
            benchmark::DoNotOptimize(peer::colon_count(1.0, 0.5, x[k]));
        }
    });
}

// x(k) = k for k = 1 .. n, starting from a never-set record: every store
// grows the vector by one element, to exactly its new size.
void growth(benchmark::State &state, int n) {
    in_call(state, [&] {
        for (auto _ : state) {
            kaArray r = KRT_NEVER_SET(REAL, LOCAL);
            for (int k = 1; k <= n; ++k) krtSetRealVectorElement(&r, k, k);
            benchmark::DoNotOptimize(kaGetPr(&r));
            if (kaGetN(&r) != n) state.SkipWithError("wrong length");
            krtFreeMatrix(&r);  // a reset record is UNSET: its storage goes back
        }
    });
    state.SetItemsProcessed(state.iterations() * n);
}

// The same stores into a vector preallocated with krtAllocateMatrix (zeros).
void preallocated(benchmark::State &state, int n) {
    in_call(state, [&] {
        for (auto _ : state) {
            kaArray r = KRT_NEVER_SET(REAL, LOCAL);
            krtAllocateMatrix(&r, 1, n);
            for (int k = 1; k <= n; ++k) krtSetRealVectorElement(&r, k, k);
            benchmark::DoNotOptimize(kaGetPr(&r));
            krtFreeMatrix(&r);  // a reset record is UNSET: its storage goes back
        }
    });
    state.SetItemsProcessed(state.iterations() * n);
}

template <class F, class G> void add(const std::string &name, F library, G out_of_line) {
    benchmark::RegisterBenchmark((name + "/krt").c_str(), library);
    benchmark::RegisterBenchmark((name + "/out-of-line").c_str(), out_of_line);
}

const bool registered = [] {
    add("call/krtGetRealVectorElement", get_element_krt, get_element_peer);
    add("call/krtSetRealVectorElement", set_element_krt, set_element_peer);
    add("call/krtTempMatrix", temp_matrix_krt, temp_matrix_peer);
    add("call/krmRound", round_krt, round_peer);
    add("call/krmColonCount", colon_count_krt, colon_count_peer);
    for (int n : {10000, 100000}) {
        const std::string name = n == 10000 ? "growth/n=1e4" : "growth/n=1e5";
        // At 1e5 one pass takes seconds: it runs once.
        auto *b = benchmark::RegisterBenchmark((name + "/krt").c_str(), growth, n);
        b->Unit(benchmark::kMicrosecond)->UseRealTime();
        if (n > 10000) b->Iterations(1)->Repetitions(1);
        benchmark::RegisterBenchmark((name + "/preallocated").c_str(), preallocated, n)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    return true;
}();

}  // namespace
