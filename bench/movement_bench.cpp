// Data movement against memcpy of the same bytes: the converting copy,
// concatenation, deletion of every other element, the loop column, the
// copying import, and the transpose.  Each library benchmark first checks
// its result against the elements written out by a plain loop; the peer
// copies the bytes of the operands the library reads (for the loop column
// the column it reads, alternating as it does; for the deletion also the
// bytes of its result, as a second peer).
#include <cmath>

#include "peers.h"
#include "support.h"

namespace {

using namespace kbench;

int32_t to_int32(double x) {
    if (!(x < 2147483648.0)) return INT32_MAX;
    if (x < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

void memcpy_peer(benchmark::State &state, int64_t n_bytes) {
    std::vector<char> src(static_cast<size_t>(n_bytes), 1), dst(static_cast<size_t>(n_bytes), 2);
    for (auto _ : state) {
        peer::copy_bytes(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    bytes(state, n_bytes);
}

// memcpy of one column of an n x 2 source, alternately the first and the
// second, as the loop column takes them.
void memcpy_columns_peer(benchmark::State &state, int64_t n) {
    std::vector<double> src(static_cast<size_t>(2 * n), 1.0), dst(static_cast<size_t>(n), 2.0);
    int c = 0;
    for (auto _ : state) {
        peer::copy_bytes(dst.data(), src.data() + c * n, static_cast<size_t>(n) * sizeof(double));
        c ^= 1;
        benchmark::ClobberMemory();
    }
    bytes(state, 8 * n);
}

// krtCopy REAL to REAL.
void copy_real(benchmark::State &state, int n) {
    const std::vector<double> x = random_values(static_cast<size_t>(n), 1);
    in_call(state, [&] {
        kaArray s = real_record(1, n, x), d = record_of(REAL, 1, n);
        krtCopy(&d, &s);
        if (!check(state, same_bits(pr(d), x.data(), x.size()), "copy differs")) return;
        for (auto _ : state) {
            krtCopy(&d, &s);
            benchmark::ClobberMemory();
        }
    });
    bytes(state, int64_t{8} * n);
}

// krtCopy REAL to INT32: whole numbers rounded half up, saturating.
void copy_int32(benchmark::State &state, int n) {
    std::vector<double> x = random_values(static_cast<size_t>(n), 2, -3e9, 3e9);
    const double specials[] = {NAN, INFINITY, -INFINITY, 2.5, -2.5, -0.5, 0.49999999999999994, -0.0, 2147483647.5};
    for (size_t i = 0; i < sizeof specials / sizeof specials[0]; ++i) x[i * 7] = specials[i];
    std::vector<int32_t> want(x.size());
    for (size_t i = 0; i < x.size(); ++i) want[i] = to_int32(std::floor(x[i] + 0.5));
    in_call(state, [&] {
        kaArray s = real_record(1, n, x), d = record_of(INT32, 1, n);
        krtCopy(&d, &s);
        if (!check(state, std::memcmp(kaGetPr(&d), want.data(), want.size() * 4) == 0, "conversion differs")) return;
        for (auto _ : state) {
            krtCopy(&d, &s);
            benchmark::ClobberMemory();
        }
    });
    bytes(state, int64_t{8} * n);
}

// [a, b] of two m x (n / 2m) blocks.
void catenate_columns(benchmark::State &state, int n) {
    const int m = 1000, cols = n / m / 2;
    const std::vector<double> x = random_values(static_cast<size_t>(m) * cols * 2, 3);
    const std::vector<double> xa(x.begin(), x.begin() + m * cols), xb(x.begin() + m * cols, x.end());
    in_call(state, [&] {
        kaArray a = real_record(m, cols, xa), b = real_record(m, cols, xb), d = record_of(REAL, m, 2 * cols);
        krtCatenateColumns(&d, &a, &b);
        if (!check(state, same_bits(pr(d), x.data(), x.size()), "catenation differs")) return;
        for (auto _ : state) {
            krtCatenateColumns(&d, &a, &b);
            benchmark::ClobberMemory();
        }
    });
    bytes(state, int64_t{8} * n);
}

// [a; b] of two rows x (n / 2 rows) blocks.
void catenate_rows(benchmark::State &state, int n, int rows) {
    const int cols = n / rows / 2;
    const std::vector<double> xa = random_values(static_cast<size_t>(rows) * cols, 4);
    const std::vector<double> xb = random_values(static_cast<size_t>(rows) * cols, 5);
    std::vector<double> want;
    for (int j = 0; j < cols; ++j) {
        want.insert(want.end(), xa.begin() + j * rows, xa.begin() + (j + 1) * rows);
        want.insert(want.end(), xb.begin() + j * rows, xb.begin() + (j + 1) * rows);
    }
    in_call(state, [&] {
        kaArray a = real_record(rows, cols, xa), b = real_record(rows, cols, xb), d = record_of(REAL, 2 * rows, cols);
        krtCatenateRows(&d, &a, &b);
        if (!check(state, same_bits(pr(d), want.data(), want.size()), "catenation differs")) return;
        for (auto _ : state) {
            krtCatenateRows(&d, &a, &b);
            benchmark::ClobberMemory();
        }
    });
    bytes(state, int64_t{8} * n);
}

// x(2:2:n) = [] on a row of n.
void zap_every_other(benchmark::State &state, int n) {
    const std::vector<double> x = random_values(static_cast<size_t>(n), 6);
    std::vector<double> subs(static_cast<size_t>(n / 2)), want;
    for (int i = 0; i < n / 2; ++i) subs[i] = 2.0 * (i + 1);
    for (int i = 0; i < n; i += 2) want.push_back(x[i]);
    in_call(state, [&] {
        kaArray s = real_record(1, n, x), z = real_record(1, n / 2, subs), d = record_of(REAL, 1, n - n / 2);
        krtZapElements(&d, &s, &z);
        if (!check(state, kaGetN(&d) == static_cast<int>(want.size()) && same_bits(pr(d), want.data(), want.size()),
                   "deletion differs"))
            return;
        for (auto _ : state) {
            krtZapElements(&d, &s, &z);
            benchmark::ClobberMemory();
        }
    });
    bytes(state, int64_t{8} * n);
}

// for x = A: column c of an n x 2 source, alternately 0 and 1.
void for_column(benchmark::State &state, int n) {
    const std::vector<double> x = random_values(static_cast<size_t>(n) * 2, 7);
    in_call(state, [&] {
        kaArray s = real_record(n, 2, x), d = record_of(REAL, n, 1);
        krtForCol(&d, &s, 1);
        if (!check(state, same_bits(pr(d), x.data() + n, static_cast<size_t>(n)), "column differs")) return;
        int c = 0;
        for (auto _ : state) {
            krtForCol(&d, &s, c);
            c ^= 1;
            benchmark::ClobberMemory();
        }
    });
    bytes(state, int64_t{8} * n);
}

// A copying import of a host row of n doubles.
void import_copy(benchmark::State &state, int n) {
    const std::vector<double> x = random_values(static_cast<size_t>(n), 8);
    kaArray *h = khost::make_real(1, n, x);
    in_call(state, [&] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtImportCopy(&r, h, 0, 0);
        if (!check(state, same_bits(pr(r), x.data(), x.size()), "import differs")) return;
        for (auto _ : state) {
            krtImportCopy(&r, h, 0, 0);
            benchmark::ClobberMemory();
        }
    });
    kaDestroyArray(h);
    bytes(state, int64_t{8} * n);
}

// krtTrans of an n x n REAL matrix.
void transpose(benchmark::State &state, int n) {
    const std::vector<double> x = random_values(static_cast<size_t>(n) * n, 9);
    in_call(state, [&] {
        kaArray a = real_record(n, n, x), t = record_of(REAL, n, n);
        krtTrans(&t, &a);
        bool same = true;
        const double *p = pr(t);
        for (int64_t j = 0; j < n && same; ++j)
            for (int64_t i = 0; i < n; ++i)
                if (std::memcmp(&p[j + i * n], &x[i + j * n], 8) != 0) same = false;
        if (!check(state, same, "transpose differs")) return;
        for (auto _ : state) {
            krtTrans(&t, &a);
            benchmark::ClobberMemory();
        }
    });
    bytes(state, int64_t{8} * n * n);
}

template <class F, class... Args> void add(const std::string &name, int64_t peer_bytes, F f, Args... args) {
    benchmark::RegisterBenchmark((name + "/krt").c_str(), f, args...)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark((name + "/memcpy").c_str(), memcpy_peer, peer_bytes)->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

const bool registered = [] {
    for (int n : {1000000, 10000000}) {
        const std::string size = n == 1000000 ? "/n=1e6" : "/n=1e7";
        const int64_t b = int64_t{8} * n;
        add("copy-real-real" + size, b, copy_real, n);
        add("copy-real-int32" + size, b, copy_int32, n);
        add("catenate-columns" + size, b, catenate_columns, n);
        add("catenate-rows-500" + size, b, catenate_rows, n, 500);
        add("catenate-rows-1" + size, b, catenate_rows, n, 1);
        add("zap-every-other" + size, b, zap_every_other, n);
        benchmark::RegisterBenchmark(("zap-every-other" + size + "/memcpy-result").c_str(), memcpy_peer, b / 2)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("for-column" + size + "/krt").c_str(), for_column, n)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("for-column" + size + "/memcpy").c_str(), memcpy_columns_peer, int64_t{n})
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
        add("import-copy" + size, b, import_copy, n);
    }
    add("transpose/n=4096", int64_t{8} * 4096 * 4096, transpose, 4096);
    return true;
}();

}  // namespace
