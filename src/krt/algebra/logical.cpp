// Logical reductions and find: whether any or all elements of a vector, or
// of each column, are nonzero, and the positions of the nonzero elements.
//
// An element is nonzero when its real part, read as a double by the element
// size of the record's type (8: the double, 4: the signed int, any other
// size: the unsigned 16-bit code), is not 0.0, or when the record has an
// imaginary part whose element is not 0.0.  A NaN compares unequal to 0.0
// and so counts as nonzero; -0.0 is zero.  The element test is fixed once
// per call (element kind, with or without an imaginary part), and every
// loop below runs on it.  Doubles are tested four at a time where the
// machine has AVX2 (internal/scans.h), with the same test.
//
// find reads its source once: the first pass counts the nonzero elements
// and keeps their marks in a bit mask, from which the second pass writes the
// positions into the result, allocated in between with the exact count.
// [r, c] = find(src) writes the rows and the columns from the same mask.
#include <type_traits>

#include "internal/compress.h"
#include "internal/elements.h"
#include "internal/kernels.h"
#include "internal/records.h"
#include "internal/scans.h"

using namespace krt;

namespace {

// The nonzero test over the elements of one source.
template <class T, bool Imag> struct Nonzero {
    const T *re;
    const double *im;
    bool operator()(int64_t j) const { return as_double(re[j]) != 0.0 || (Imag && im[j] != 0.0); }
};

// Calls f with the nonzero test of src: the kind by src's element size (the
// unsigned 16-bit code for a size without a kind), with or without its
// imaginary part.
template <class F> void with_nonzero(const kaArray *src, F &&f) {
    const void *re = kaGetPr(src);
    const double *im = static_cast<const double *>(kaGetPi(src));
    const auto by_kind = [&](auto k) {
        using T = typename decltype(k)::type;
        const T *p = static_cast<const T *>(re);
        if (im != nullptr)
            f(Nonzero<T, true>{p, im});
        else
            f(Nonzero<T, false>{p, nullptr});
    };
    if (!with_kind(element_size(src->type), by_kind)) by_kind(Kind<E16>{});
}

// The first j in [first, end) whose test differs from `want`, or end.
template <class T, bool Imag> int64_t first_differing_in(const Nonzero<T, Imag> &nonzero, int64_t first, int64_t end,
                                                         bool want) {
    if constexpr (std::is_same_v<T, E64>) {
        return first + first_differing<Imag>(nonzero.re + first, Imag ? nonzero.im + first : nullptr, end - first, want);
    } else {
        for (int64_t j = first; j < end; ++j)
            if (nonzero(j) != want) return j;
        return end;
    }
}

// The mask of the nonzero elements among the n of the test (bit j % 64 of
// word j / 64); returns their count.
template <class T, bool Imag> int64_t mask_of(const Nonzero<T, Imag> &nonzero, int64_t n, uint64_t *mask) {
    if constexpr (std::is_same_v<T, E64>) {
        return nonzero_mask<Imag>(nonzero.re, nonzero.im, n, mask);
    } else {
        int64_t count = 0;
        for (int64_t j0 = 0; j0 < n; j0 += 64) {
            const int64_t end = j0 + 64 < n ? j0 + 64 : n;
            uint64_t word = 0;
            for (int64_t j = j0; j < end; ++j) word |= static_cast<uint64_t>(nonzero(j)) << (j - j0);
            mask[j0 >> 6] = word;
            count += popcount64(word);
        }
        return count;
    }
}

// ---- Positions from the mask ---------------------------------------------------

// Writes the position (from 1) of every element marked in words w0 ..
// words - 1, in order, as kind D into d[stored], stored counting up, never
// writing past d[limit - 1].
template <class D>
void positions_portable(D *d, const uint64_t *mask, int64_t w0, int64_t words, int64_t limit, int64_t &stored) {
    for (int64_t w = w0; w < words; ++w) {
        for (uint64_t bits = mask[w]; bits != 0; bits &= bits - 1) {
            const int64_t j = w * 64 + __builtin_ctzll(bits);
            if (stored < limit) d[stored] = from_double<D>(static_cast<double>(j + 1));
            ++stored;
        }
    }
}

#if KRT_HAVE_AVX2
// Four positions at a time: the positions j + 1 .. j + 4 of a group of four
// elements, those of the marked ones moved to the front and stored as one
// vector (the lanes behind them are overwritten by the next group), while
// four lanes fit below the limit; the rest one by one.  The positions are
// whole numbers below 2^31, exact in either kind.
template <class D> KRT_AVX2 void positions_avx2(D *d, const uint64_t *mask, int64_t words, int64_t limit,
                                                int64_t &stored) {
    int64_t w = 0;
    for (; w < words && stored + 64 <= limit; ++w) {
        uint64_t bits = mask[w];
        if (bits == 0) continue;
        const int64_t base = w * 64;
        if (popcount64(bits) <= 8) {
            for (; bits != 0; bits &= bits - 1)
                d[stored++] = from_double<D>(static_cast<double>(base + __builtin_ctzll(bits) + 1));
            continue;
        }
        for (int q = 0; q < 64; q += 4) {
            const unsigned nib = static_cast<unsigned>(bits >> q) & 15u;
            if (nib == 0) continue;
            if constexpr (std::is_same_v<D, E64>) {
                const __m256d pos = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(base + q)),
                                                  _mm256_setr_pd(1.0, 2.0, 3.0, 4.0));
                const __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i *>(kCompress.doubles[nib]));
                _mm256_storeu_pd(d + stored, _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(pos), idx)));
            } else {
                const __m128i pos = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(base + q)), _mm_setr_epi32(1, 2, 3, 4));
                const __m128i idx = _mm_load_si128(reinterpret_cast<const __m128i *>(kCompress.ints[nib]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + stored),
                                 _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(pos), idx)));
            }
            stored += popcount4(nib);
        }
    }
    positions_portable(d, mask, w, words, limit, stored);
}
#endif

template <class D> void positions(D *d, const uint64_t *mask, int64_t words, int64_t limit, int64_t &stored) {
#if KRT_HAVE_AVX2
    if constexpr (std::is_same_v<D, E64> || std::is_same_v<D, E32>) {
        if (use_avx2()) {
            positions_avx2(d, mask, words, limit, stored);
            return;
        }
    }
#endif
    positions_portable(d, mask, 0, words, limit, stored);
}

// A record without a value reads as 0 x 0; any and all only read their
// source, so they do not reset it.
int rows(const kaArray *r) { return is_never_set(r) ? 0 : kaGetM(r); }
int columns(const kaArray *r) { return is_never_set(r) ? 0 : kaGetN(r); }

// any (All false) and all (All true).  Output i scans the run of `run`
// elements starting at i x run: a row (also 1 x 0) is one run of all its
// elements, a 0 x 0 source one run of none, anything else one run per
// column.  The truth value starts as All and flips at the first element
// whose test differs from it.
template <bool All> void any_all(kaArray *dest, kaArray *src, const char *in_place) {
    if (dest == src) krmFatal(in_place);
    const int m = rows(src), n = columns(src);
    int outputs;
    int64_t run;
    if (m == 1) {
        outputs = 1;
        run = n;
    } else if (m == 0 && n == 0) {
        outputs = 1;
        run = 0;
    } else {
        outputs = n;
        run = m;
    }

    krtAllocateMatrix(dest, 1, outputs);
    set_flag(dest, KA_LOGICAL, true);
    void *out = kaGetPr(dest);
    with_nonzero(src, [&](auto nonzero) {
        with_kind(element_size(dest->type), [&](auto dk) {
            using D = typename decltype(dk)::type;
            D *d = static_cast<D *>(out);
            for (int i = 0; i < outputs; ++i) {
                const int64_t first = static_cast<int64_t>(i) * run;
                const bool truth = first_differing_in(nonzero, first, first + run, All) == first + run ? All : !All;
                d[i] = truth ? D(1) : D(0);
            }
        });
    });
    // Truth values are real: a COMPLEX destination's imaginary part is
    // cleared, whatever it held before.
    if (kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, outputs);
}

// Writes, for every element marked in the mask of words words, in order,
// its row (want_rows) or its column (from 1) in a source of m rows, as kind
// D into d.
template <class D> void rows_or_columns(D *d, const uint64_t *mask, int64_t words, int64_t m, bool want_rows) {
    int64_t stored = 0;
    int64_t column = 0, start = 0;  // the column of the last element, and its first position
    for (int64_t w = 0; w < words; ++w) {
        for (uint64_t bits = mask[w]; bits != 0; bits &= bits - 1) {
            const int64_t j = w * 64 + __builtin_ctzll(bits);
            if (j - start >= m) {
                column = j / m;
                start = column * m;
            }
            d[stored++] = from_double<D>(static_cast<double>(want_rows ? j - start + 1 : column + 1));
        }
    }
}

// One output of [r, c] = find(src): rows x cols, from the mask.
void write_rows_or_columns(kaArray *dest, int rows, int cols, const uint64_t *mask, int64_t words, int64_t m,
                           bool want_rows) {
    const int fresh = krtAllocateMatrix(dest, rows, cols);
    const int64_t count = static_cast<int64_t>(rows) * cols;
    void *out = kaGetPr(dest);
    if (count > 0)
        with_kind(element_size(dest->type), [&](auto dk) {
            rows_or_columns(static_cast<typename decltype(dk)::type *>(out), mask, words, m, want_rows);
        });
    if (fresh != 0 && kaGetPi(dest) != nullptr && count > 0) krmMemSetDouble(kaGetPi(dest), 0.0, static_cast<int>(count));
}

// The mask of a source's nonzero elements, a bit per element: on the stack
// for up to 16384 elements, otherwise host storage of the call (reclaimed
// with the call should an error end it).  Plain data, so that it may live
// in a frame an error leaves.
struct Mask {
    static constexpr int64_t kStackWords = 256;
    uint64_t stack[kStackWords];
    uint64_t *bits;
    int64_t words;
    int64_t count;  // the nonzero elements
};

void make_mask(Mask *mk, kaArray *src, int64_t n) {
    mk->words = (n + 63) / 64;
    mk->bits = mk->words <= Mask::kStackWords ? mk->stack
                                              : static_cast<uint64_t *>(krmCalloc(LOCAL, static_cast<int>(mk->words)));
    mk->count = 0;
    with_nonzero(src, [&](auto nonzero) { mk->count = mask_of(nonzero, n, mk->bits); });
}

void release_mask(Mask *mk) {
    if (mk->bits != mk->stack) krmFree(mk->bits, LOCAL, static_cast<int>(mk->words));
}

}  // namespace

extern "C" {

void krtAny(kaArray *dest, kaArray *src) { any_all<false>(dest, src, "Compiler computes any in place"); }

void krtAll(kaArray *dest, kaArray *src) { any_all<true>(dest, src, "Compiler computes 'all' in place"); }

void krtFind(kaArray *dest, kaArray *src) {
    if (dest == src) krmFatal("find function identical args");
    reset_if_never_set(src);
    const int m = kaGetM(src);
    const int64_t n = element_count(src);

    Mask mk;
    make_mask(&mk, src, n);
    const int64_t c = mk.count;

    // c counts elements of a record that holds them, so it fits an int.
    const int count = static_cast<int>(c);
    const int fresh = m == 1 ? krtAllocateMatrix(dest, 1, count) : krtAllocateMatrix(dest, count, 1);
    void *out = kaGetPr(dest);
    int64_t stored = 0;
    const bool known = with_kind(element_size(dest->type), [&](auto dk) {
        using D = typename decltype(dk)::type;
        positions(static_cast<D *>(out), mk.bits, mk.words, c, stored);
    });
    release_mask(&mk);
    if (!known) krmFatal("unknown type passed to find");

    if (c == 0) {
        if (m == 1)
            kaSetM(dest, 0);
        else
            kaSetN(dest, 0);
    }
    // Positions are real: a COMPLEX destination whose storage was not fresh
    // gets its imaginary part cleared.
    if (fresh != 0 && kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, count);
    if (stored != c) krmError("0-1 subscripting error");
}

void krtFindScalar(kaArray *dest, int flag) {
    if (flag != 0)
        krtOnesMN(dest, 1, 1);
    else
        krtAllocateMatrix(dest, 0, 0);
}

void krtFindRowsCols(kaArray *rows, kaArray *cols, kaArray *src) {
    reset_if_never_set(src);
    const int m = kaGetM(src);
    const int64_t n = element_count(src);
    // The mask, as for find; read before either output is written, so
    // either may be the source.
    Mask mk;
    make_mask(&mk, src, n);
    // find's shape: a row for a source of one row, a column otherwise,
    // 0 x 0 when nothing is found.
    const int count = static_cast<int>(mk.count);
    const int r_rows = count == 0 ? 0 : m == 1 ? 1 : count;
    const int r_cols = count == 0 ? 0 : m == 1 ? count : 1;
    write_rows_or_columns(rows, r_rows, r_cols, mk.bits, mk.words, m, true);
    write_rows_or_columns(cols, r_rows, r_cols, mk.bits, mk.words, m, false);
    release_mask(&mk);
}

}
