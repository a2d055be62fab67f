// Deletion by empty assignment: a(s) = [], a(s,:) = [], a(:,s) = [].
//
// zapvec marks the positions to delete in a bit mask (numeric subscripts in
// any order and with repetitions, or logical subscripts); the survivors are
// then copied, in their old order, as runs of consecutive unmarked
// positions, each run one block copy with conversion to the destination's
// element size.
//
// The mask is the built-in fastvect for up to 1024 positions; a larger one
// is a block from the STATIC chain, rounded up to a multiple of 256
// positions.  It lives for one call: every path out of an entry point,
// returning or raising, releases it first.  Errors that can only be known
// once the mask is built are tested before anything else is allocated, and
// an error after the result's work record got storage releases that storage
// too.
//
// When the destination is the source or the subscript record, the result is
// built in a work record and handed over at the end: a STATIC destination's
// new storage comes from the STATIC chain and it stays STATIC; every other
// destination gets host storage (a GLOBAL or AUTO one continues as UNSET,
// its old storage only detached).
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "internal/compress.h"
#include "internal/elements.h"
#include "internal/kernels.h"
#include "internal/records.h"

using namespace krt;

namespace {

// ---- The deletion mask: one deletion at a time -----------------------------

// Position p is bit (p mod 32) of word p / 32, bit 0 the least significant.
uint32_t fastvect[32];          // built-in storage for up to 1024 positions
uint32_t *maskvect = fastvect;  // the mask in use
int maskvect_size = 0;          // 8-byte units of an allocated mask; 0 with fastvect

constexpr int kFastPositions = 1024;

void release_mask() {
    if (maskvect != fastvect) krmFree(maskvect, STATIC, maskvect_size);
    maskvect = fastvect;
    maskvect_size = 0;
}

// The first position in [p, count) whose mark is `marked`, or count.
int64_t next_position(int64_t p, int64_t count, bool marked) {
    while (p < count) {
        uint32_t word = maskvect[p >> 5];
        if (!marked) word = ~word;
        word &= ~0u << (p & 31);  // the positions from p on
        const int64_t base = p & ~int64_t(31);
        if (word != 0) {
            const int64_t q = base + __builtin_ctz(word);
            return q < count ? q : count;
        }
        p = base + 32;
    }
    return count;
}

// Calls f(first, length) for each maximal run of unmarked positions below
// count, in increasing order.
template <class F> void for_each_survivor_run(int64_t count, F &&f) {
    int64_t p = next_position(0, count, false);
    while (p < count) {
        const int64_t end = next_position(p, count, true);
        f(p, end - p);
        p = next_position(end, count, false);
    }
}

int64_t survivors(int64_t count) {
    int64_t total = 0;
    for_each_survivor_run(count, [&](int64_t, int64_t length) { total += length; });
    return total;
}

// Marks the positions that the numeric subscripts name.  The word of the
// mask that the last subscripts fell into is kept in a register while the
// subscripts stay in it (ascending subscripts mostly do), and written back
// when they leave it.  A double subscript x names position trunc(x), and
// lies within 1 .. count exactly when 1 <= x < count + 1 (a NaN does not).
struct Marker {
    int64_t at = -1;  // the word held, -1 for none
    uint32_t word = 0;

    // Marks position v (from 1) of the mask.
    void mark(int v) { mark_word((v - 1) >> 5, 1u << ((v - 1) & 31)); }
    void mark_word(int64_t w, uint32_t bits) {
        if (w != at) {
            if (at >= 0) maskvect[at] = word;
            at = w;
            word = maskvect[w];
        }
        word |= bits;
    }
    void flush() {
        if (at >= 0) maskvect[at] = word;
    }
};

// One subscript: checked (the bounds error raised, the mask released
// first, for one outside 1 .. count), then marked.
template <class T> inline void mark_one(Marker &marker, T x, int count, double limit, kaArray *src) {
    int v;
    if constexpr (std::is_same_v<T, E64>) {
        if (!(x >= 1.0 && x < limit)) {
            release_mask();
            krtBounds(src, 1, convert<E32, T>(x), 0);
        }
        v = static_cast<int>(x);
    } else {
        v = convert<E32, T>(x);
        if (v < 1 || v > count) {
            release_mask();
            krtBounds(src, 1, v, 0);
        }
    }
    marker.mark(v);
}

#if KRT_HAVE_AVX2
// Double subscripts four at a time: when all four are within the bounds
// and name positions of one mask word, their bits are marked together;
// otherwise one by one.  Returns where the scalar rest begins.
KRT_AVX2 int64_t mark_doubles_avx2(Marker &held, const double *s, int64_t n, int count, double limit,
                                   kaArray *src) {
    Marker marker = held;  // in registers for the loop
    const __m256d one = _mm256_set1_pd(1.0), top = _mm256_set1_pd(limit);
    const __m128i ones = _mm_set1_epi32(1), low5 = _mm_set1_epi32(31);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_prefetch(reinterpret_cast<const char *>(s + i + 64), _MM_HINT_T0);
        const __m256d x = _mm256_loadu_pd(s + i);
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(x, one, _CMP_GE_OQ), _mm256_cmp_pd(x, top, _CMP_LT_OQ));
        if (_mm256_movemask_pd(inside) == 15) {
            const __m128i p = _mm_sub_epi32(_mm256_cvttpd_epi32(x), ones);  // positions from 0
            const __m128i w = _mm_srli_epi32(p, 5);
            // The first subscript's word and the next: ascending subscripts
            // fall into one or both.
            const __m128i w0 = _mm_shuffle_epi32(w, 0);
            const __m128i first = _mm_cmpeq_epi32(w, w0);
            const __m128i next = _mm_cmpeq_epi32(w, _mm_add_epi32(w0, ones));
            if (_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(first, next))) == 15) {
                const __m128i bits = _mm_sllv_epi32(ones, _mm_and_si128(p, low5));
                __m128i a = _mm_and_si128(bits, first), b = _mm_andnot_si128(first, bits);
                a = _mm_or_si128(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
                b = _mm_or_si128(b, _mm_shuffle_epi32(b, _MM_SHUFFLE(1, 0, 3, 2)));
                a = _mm_or_si128(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
                b = _mm_or_si128(b, _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 3, 0, 1)));
                const int64_t word = _mm_cvtsi128_si32(w);
                marker.mark_word(word, static_cast<uint32_t>(_mm_cvtsi128_si32(a)));
                const uint32_t later = static_cast<uint32_t>(_mm_cvtsi128_si32(b));
                if (later != 0) marker.mark_word(word + 1, later);
                continue;
            }
        }
        for (int64_t t = i; t < i + 4; ++t) mark_one(marker, s[t], count, limit, src);
    }
    held = marker;
    return i;
}
#endif

template <class T> void mark_numeric(const T *s, int64_t n, int count, kaArray *src) {
    Marker marker;
    const double limit = static_cast<double>(count) + 1.0;
    int64_t i = 0;
#if KRT_HAVE_AVX2
    if constexpr (std::is_same_v<T, E64>) {
        if (use_avx2()) i = mark_doubles_avx2(marker, s, n, count, limit, src);
    }
#endif
    for (; i < n; ++i) mark_one(marker, s[i], count, limit, src);
    marker.flush();
}

// The number of positions marked in a mask of `count` positions.
int marked_positions(int count) {
    int marked = 0;
    for (int64_t w = 0; w < (static_cast<int64_t>(count) + 31) / 32; ++w) marked += popcount32(maskvect[w]);
    return marked;
}

template <class T> int mark_logical(const T *s, int64_t n, int count, kaArray *src) {
    int marked = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (s[i] == T(0)) continue;
        if (i >= count) {
            release_mask();
            krtBounds(src, 1, static_cast<int>(i + 1), 0);
        }
        maskvect[i >> 5] |= 1u << (i & 31);
        ++marked;
    }
    return marked;
}

// Builds the mask over `count` positions from the subscripts; returns the
// number of distinct positions marked.  A subscript beyond the positions
// raises the bounds error of `src`, the mask released first.
int zapvec(int count, kaArray *subs, kaArray *src) {
    maskvect_size = 0;
    maskvect = fastvect;
    reset_if_never_set(subs);
    const int n = checked_count(kaGetM(subs), kaGetN(subs));
    const int size = element_size(subs->type);
    if (size != 2 && size != 4 && size != 8) krmFatal("bad element size");

    if (count > kFastPositions) {
        const int64_t bits = (static_cast<int64_t>(count) + 255) / 256 * 256;
        maskvect_size = static_cast<int>(bits / 64);
        maskvect = static_cast<uint32_t *>(krmCalloc(STATIC, maskvect_size));
    }
    std::memset(maskvect, 0, static_cast<size_t>((static_cast<int64_t>(count) + 31) / 32) * sizeof(uint32_t));

    const bool logical = has_flag(subs, KA_LOGICAL);
    const void *p = kaGetPr(subs);
    int marked = 0;
    with_kind(size, [&](auto k) {
        using T = typename decltype(k)::type;
        const T *s = static_cast<const T *>(p);
        if (logical)
            marked = mark_logical(s, n, count, src);
        else {
            mark_numeric(s, n, count, src);
            marked = marked_positions(count);
        }
    });
    return marked;
}

// ---- The result ---------------------------------------------------------------

// Releases what the deletion holds (the mask, and the storage of the work
// record when there is one), then raises the internal error.
[[noreturn]] void abandon(kaArray *work, const char *msg) {
    release_mask();
    if (work != nullptr && work->alloc > 0) krtFreeStorage(work, 3);
    krmFatal(msg);
}

// The record a result of rows x cols is built in: the destination itself,
// or the work record when the destination is an operand.
struct Result {
    kaArray work;
    bool in_place;
    bool fresh;  // new zero-filled storage: imaginary zeros need no writing

    kaArray *target(kaArray *dst) { return in_place ? &work : dst; }
    kaArray *work_or_null() { return in_place ? &work : nullptr; }
};

// What would stop the result from getting its storage, tested while only
// the mask is held: krtAllocateMatrix's refusals (which it raises before it
// obtains anything), a destination that cannot take over the work record's
// storage, and a source without an element kind to copy from.
const char *refusal(const kaArray *dst, bool in_place, int64_t count, const kaArray *src) {
    if (!is_compiler_type(dst->type)) return "Bad type for allocated matrix";
    const int64_t need = count * krtObjSize[dst->type];
    if (round_up8(need) > INT_MAX) return "Out of memory";
    const bool needs_storage = in_place || (dst->alloc >= 0 && need > dst->alloc);
    if (needs_storage && !class_takes_storage(dst->scope)) return "illegal scope";
    const int ssize = element_size(src->type);
    if (ssize != 2 && ssize != 4 && ssize != 8) return "Bad size for GenMemCpy";
    return nullptr;
}

// Gives the result rows x cols (both at least 1) and checks that it can
// hold the source's imaginary part.
Result make_result(kaArray *dst, kaArray *src, kaArray *subs, int rows, int cols) {
    Result r{krtInitialMatrix, dst == src || dst == subs, false};
    if (const char *msg = refusal(dst, r.in_place, static_cast<int64_t>(rows) * cols, src)) {
        release_mask();
        krmError(msg);
    }
    if (r.in_place) r.work = work_record_for(dst);
    kaArray *target = r.target(dst);
    r.fresh = krtAllocateMatrix(target, rows, cols) == 0;
    if (kaGetPi(src) != nullptr && kaGetPi(target) == nullptr)
        abandon(r.work_or_null(), "Inconsistent complexity in [] assignment");
    return r;
}

// The survivors among positions 0 .. count - 1 of s, in order, into d,
// converted to kind D; returns how many were copied.  Mask words without
// a mark are copied as whole runs, the others survivor by survivor.
template <class D, class S> int64_t copy_survivors_portable(D *d, const S *s, int64_t count) {
    int64_t copied = 0;
    for (int64_t base = 0; base < count; base += 32) {
        const int64_t len = count - base < 32 ? count - base : 32;
        uint32_t keep = ~maskvect[base >> 5];
        if (len < 32) keep &= (1u << len) - 1u;
        if (keep == 0xFFFFFFFFu) {
            for (int64_t t = 0; t < 32; ++t) d[copied + t] = convert<D, S>(s[base + t]);
            copied += 32;
            continue;
        }
        for (; keep != 0; keep &= keep - 1) d[copied++] = convert<D, S>(s[base + __builtin_ctz(keep)]);
    }
    return copied;
}

#if KRT_HAVE_AVX2
// The bits set in each 4-bit selection.
constexpr uint8_t kSelected[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Doubles four positions at a time: the survivors among four positions are
// moved to the front of the vector and stored as one (the lanes behind
// them are overwritten by the next group), while the whole vector fits the
// `room` elements of d; the rest one by one.
KRT_AVX2 int64_t copy_survivors_avx2(double *d, const double *s, int64_t count, int64_t room) {
    int64_t copied = 0;
    int64_t base = 0;
    for (; base + 32 <= count && copied + 32 <= room; base += 32) {
        const uint32_t keep = ~maskvect[base >> 5];
        if (keep == 0) continue;
        for (int t = 0; t < 32; t += 8) _mm_prefetch(reinterpret_cast<const char *>(s + base + 256 + t), _MM_HINT_T0);
        if (keep == 0xFFFFFFFFu) {
            for (int t = 0; t < 32; t += 4) _mm256_storeu_pd(d + copied + t, _mm256_loadu_pd(s + base + t));
            copied += 32;
            continue;
        }
#pragma GCC unroll 8
        for (int q = 0; q < 32; q += 4) {
            const unsigned sel = (keep >> q) & 15u;
            const __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i *>(kCompress.doubles[sel]));
            const __m256d v = _mm256_castsi256_pd(
                _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_loadu_pd(s + base + q)), idx));
            _mm256_storeu_pd(d + copied, v);
            copied += kSelected[sel];
        }
    }
    // The rest, from a word boundary.
    for (; base < count; base += 32) {
        const int64_t len = count - base < 32 ? count - base : 32;
        uint32_t keep = ~maskvect[base >> 5];
        if (len < 32) keep &= (1u << len) - 1u;
        for (; keep != 0; keep &= keep - 1) d[copied++] = s[base + __builtin_ctz(keep)];
    }
    return copied;
}
#endif

template <class D, class S> int64_t copy_survivors(D *d, const S *s, int64_t count, int64_t room) {
#if KRT_HAVE_AVX2
    if constexpr (std::is_same_v<D, E64> && std::is_same_v<S, E64>) {
        if (use_avx2()) return copy_survivors_avx2(d, s, count, room);
    }
#endif
    (void)room;
    return copy_survivors_portable(d, s, count);
}

// Copies the survivors of src into target (as copy_elements does for one run):
// the real part converted to the target's element size, the imaginary part
// when the target has one (the source's, or zeros).
int64_t copy_all_survivors(kaArray *target, const kaArray *src, int64_t count, bool fresh) {
    const int64_t room = element_count(target);
    int64_t copied = 0;
    with_kind(element_size(target->type), [&](auto dk) {
        using D = typename decltype(dk)::type;
        with_kind(element_size(src->type), [&](auto sk) {
            using S = typename decltype(sk)::type;
            copied = copy_survivors(static_cast<D *>(kaGetPr(target)), static_cast<const S *>(kaGetPr(src)), count,
                                    room);
        });
    });
    double *dpi = static_cast<double *>(kaGetPi(target));
    if (dpi != nullptr) {
        const double *spi = static_cast<const double *>(kaGetPi(src));
        if (spi != nullptr)
            copy_survivors(dpi, spi, count, room);
        else if (!fresh)
            krmMemSetDouble(dpi, 0.0, static_cast<int>(copied));
    }
    return copied;
}

// Checks the copied count, releases the mask and hands a work record over.
void finish(kaArray *dst, Result &r, int64_t copied, int64_t expected) {
    if (copied != expected) abandon(r.work_or_null(), "Count<->Loop Mismatch");
    release_mask();
    if (!r.in_place) return;
    hand_over(dst, &r.work);
    // The result's flags, which the hand-over leaves to the destination.
    set_flag(dst, KA_LOGICAL, has_flag(&r.work, KA_LOGICAL));
    set_flag(dst, KA_STRING, has_flag(&r.work, KA_STRING));
}

}  // namespace

extern "C" {

void krtZapElements(kaArray *dst, kaArray *src, kaArray *subs) {
    const bool logical = has_flag(src, KA_LOGICAL);
    const bool stringy = is_string_record(src);
    reset_if_never_set(src);
    reset_if_never_set(subs);
    const int total = checked_count(kaGetM(src), kaGetN(src));
    // A matrix becomes a row in place; its elements do not move.
    if (kaGetM(src) > 1 && kaGetN(src) > 1) {
        kaSetM(src, 1);
        kaSetN(src, total);
    }
    const int e = zapvec(total, subs, src);

    // A row, a scalar or an empty source keeps its row count and loses
    // columns; a column loses rows.
    const int m = kaGetM(src), n = kaGetN(src);
    const bool row = m <= 1 || total == 0;
    const int rows = row ? m : m - e;
    const int cols = row ? n - e : 1;
    if (rows < 1 || cols < 1) {
        release_mask();
        krtAllocateMatrix(dst, rows > 0 ? rows : 0, cols > 0 ? cols : 0);
        set_flag(dst, KA_LOGICAL, logical);
        set_flag(dst, KA_STRING, stringy);
        return;
    }

    Result r = make_result(dst, src, subs, rows, cols);
    kaArray *target = r.target(dst);
    set_flag(target, KA_LOGICAL, logical);
    set_flag(target, KA_STRING, stringy);
    const int64_t copied = copy_all_survivors(target, src, total, r.fresh);
    finish(dst, r, copied, row ? cols : rows);
}

void krtZapRows(kaArray *dst, kaArray *src, kaArray *subs) {
    reset_if_never_set(src);
    reset_if_never_set(subs);
    const int m = kaGetM(src), n = kaGetN(src);
    const int rows = m - zapvec(m, subs, src);
    if (rows < 1) {
        release_mask();
        krtAllocateMatrix(dst, 0, n);
        return;
    }

    Result r = make_result(dst, src, subs, rows, n);
    kaArray *target = r.target(dst);
    // Column by column, the runs of surviving rows.
    for (int k = 0; k < n; ++k) {
        int64_t c = 0;
        for_each_survivor_run(m, [&](int64_t first, int64_t length) {
            copy_elements(target, static_cast<int64_t>(k) * rows + c, src, static_cast<int64_t>(k) * m + first, length,
                          r.fresh);
            c += length;
        });
    }
    finish(dst, r, survivors(m), rows);
}

void krtZapColumns(kaArray *dst, kaArray *src, kaArray *subs) {
    reset_if_never_set(src);
    reset_if_never_set(subs);
    const int m = kaGetM(src), n = kaGetN(src);
    const int cols = n - zapvec(n, subs, src);
    if (cols < 1) {
        release_mask();
        krtAllocateMatrix(dst, m, 0);
        return;
    }

    Result r = make_result(dst, src, subs, m, cols);
    kaArray *target = r.target(dst);
    // A run of surviving columns is one block of the source.
    int64_t copied = 0;
    for_each_survivor_run(n, [&](int64_t first, int64_t length) {
        copy_elements(target, copied * m, src, first * m, length * m, r.fresh);
        copied += length;
    });
    finish(dst, r, copied, cols);
}

}
