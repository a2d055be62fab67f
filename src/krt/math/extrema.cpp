// Maximum and minimum: the largest or smallest element of a vector, or the
// row of column maxima or minima of a matrix, with or without the positions
// where they occur, and the reductions over all elements behind them.
//
// The running value starts as the first element; a later element replaces
// it only when it is strictly greater (maximum) or strictly smaller
// (minimum).  Doubles compare as ordered IEEE values, so a NaN in the first
// position is the result and a NaN anywhere else is passed over; of equal
// elements the first is kept.  A never-set record holds no value and reads
// as 0 x 0; it is not reset, since a reduction only reads it.  The
// reductions of doubles run eight lanes at a time with AVX2, to the same
// result.
#include <type_traits>

#include "internal/elements.h"
#include "internal/kernels.h"
#include "internal/records.h"

using namespace krt;

namespace {

int rows(const kaArray *r) { return is_never_set(r) ? 0 : kaGetM(r); }
int columns(const kaArray *r) { return is_never_set(r) ? 0 : kaGetN(r); }
int64_t count(const kaArray *r) { return is_never_set(r) ? 0 : element_count(r); }

// The comparison, and the reductions of no elements, of each side.
struct Greater {
    template <class T> static bool replaces(T v, T running) { return v > running; }
    static double real_empty() { return -kaGetInf(); }
    static constexpr int int_empty = INT32_MIN;
    static constexpr int short_empty = 32768;
};
struct Less {
    template <class T> static bool replaces(T v, T running) { return v < running; }
    static double real_empty() { return kaGetInf(); }
    static constexpr int int_empty = INT32_MAX;
    static constexpr int short_empty = 32767;
};

#if KRT_HAVE_AVX2
// The reduction of n >= 1 doubles, eight lanes at a time.  Each lane runs
// the rule on its own: it starts as the first element and takes every
// element of its own that replaces it (vmaxpd and vminpd keep their second
// operand unless the first is strictly greater, or smaller: exactly the
// rule, with a NaN never replacing).  The sequential result is the first
// element that compares equal to the best value (a NaN first element stays:
// then every lane holds it); equal values have the same bits unless they
// are zeros, so only a zero best is looked up again, from the start.
template <class Cmp> KRT_AVX2 double reduce_doubles_avx2(const double *s, int64_t n) {
    __m256d r0 = _mm256_set1_pd(s[0]), r1 = r0;
    int64_t i = 1;
    for (; i + 8 <= n; i += 8) {
        const __m256d v0 = _mm256_loadu_pd(s + i), v1 = _mm256_loadu_pd(s + i + 4);
        if constexpr (std::is_same_v<Cmp, Greater>) {
            r0 = _mm256_max_pd(v0, r0);
            r1 = _mm256_max_pd(v1, r1);
        } else {
            r0 = _mm256_min_pd(v0, r0);
            r1 = _mm256_min_pd(v1, r1);
        }
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, r0);
    _mm256_store_pd(lanes + 4, r1);
    double best = s[0];
    for (double v : lanes)
        if (Cmp::replaces(v, best)) best = v;
    for (; i < n; ++i)
        if (Cmp::replaces(s[i], best)) best = s[i];
    if (best == 0.0)
        for (int64_t j = 0;; ++j)
            if (s[j] == 0.0) return s[j];
    return best;
}
#endif

// The reduction over n >= 1 elements of kind S, compared in kind A.
template <class Cmp, class A, class S> A reduce(const void *p, int64_t n) {
    const S *s = static_cast<const S *>(p);
#if KRT_HAVE_AVX2
    if constexpr (std::is_same_v<A, E64> && std::is_same_v<S, E64>) {
        if (n >= 16 && use_avx2()) return reduce_doubles_avx2<Cmp>(s, n);
    }
#endif
    A running = convert<A, S>(s[0]);
    for (int64_t i = 1; i < n; ++i) {
        const A v = convert<A, S>(s[i]);
        if (Cmp::replaces(v, running)) running = v;
    }
    return running;
}

// Over all n >= 1 elements of r, each read by its element size and
// converted to kind A: doubles compare as IEEE values, ints signed, 16-bit
// values unsigned.
template <class Cmp, class A> A reduce_all(const kaArray *r, int64_t n) {
    const void *p = kaGetPr(r);
    A result{};
    with_read_kind(element_size(r->type), [&](auto k) { result = reduce<Cmp, A, typename decltype(k)::type>(p, n); });
    return result;
}

template <class Cmp> double real_vector(const kaArray *r) {
    const int64_t n = count(r);
    return n <= 0 ? Cmp::real_empty() : reduce_all<Cmp, E64>(r, n);
}
template <class Cmp> int int_vector(const kaArray *r) {
    const int64_t n = count(r);
    return n <= 0 ? Cmp::int_empty : reduce_all<Cmp, E32>(r, n);
}
template <class Cmp> int short_vector(const kaArray *r) {
    const int64_t n = count(r);
    return n <= 0 ? Cmp::short_empty : reduce_all<Cmp, E16>(r, n);
}

// The 16-bit reductions serve only krtMax and krtMin.
int krtShortVectorMax(kaArray *r) { return short_vector<Greater>(r); }
int krtShortVectorMin(kaArray *r) { return short_vector<Less>(r); }

// What sets krtMax and krtMin apart besides the comparison.
struct Side {
    const char *bad_type;             // the error for a source in none of the groups
    double (*real_vector)(kaArray *); // the reduction of each group
    int (*short_vector)(kaArray *);
    int (*int_vector)(kaArray *);
};

// The groups of source types, which fix how elements are compared.
enum class Group { Double, Short, Int, None };

Group group_of(int type) {
    switch (type) {
    case KA_CLASS_ARRAY: case REAL: case COMPLEX: return Group::Double;
    case KA_CLASS_CHAR: case LOGICAL: case CHAR: return Group::Short;
    case INT32: case IX_BOOL: case IX_TEXT: case IX_INT: return Group::Int;
    default: return Group::None;
    }
}

// Column extrema of an m x n source (m >= 2) of kind S, written into
// element k of the destination as kind D.  Four columns run side by side,
// each in its own order; their results are written after all four have been
// read, and element k lies before column k + 1, so a result written into
// the source overwrites only columns already read.
template <class Cmp, class D, class S> void column_extrema(void *dst, const void *src, int64_t m, int64_t n) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    int64_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const S *c0 = s + k * m;
        const S *c1 = c0 + m;
        const S *c2 = c1 + m;
        const S *c3 = c2 + m;
        S r0 = c0[0], r1 = c1[0], r2 = c2[0], r3 = c3[0];
        for (int64_t i = 1; i < m; ++i) {
            if (Cmp::replaces(c0[i], r0)) r0 = c0[i];
            if (Cmp::replaces(c1[i], r1)) r1 = c1[i];
            if (Cmp::replaces(c2[i], r2)) r2 = c2[i];
            if (Cmp::replaces(c3[i], r3)) r3 = c3[i];
        }
        d[k] = convert<D, S>(r0);
        d[k + 1] = convert<D, S>(r1);
        d[k + 2] = convert<D, S>(r2);
        d[k + 3] = convert<D, S>(r3);
    }
    for (; k < n; ++k) d[k] = convert<D, S>(reduce<Cmp, S, S>(s + k * m, m));
}

template <class Cmp, class S> void column_extrema_into(kaArray *dest, const kaArray *src, int m, int n) {
    void *d = kaGetPr(dest);
    const void *s = kaGetPr(src);
    with_kind(element_size(dest->type), [&](auto dk) {
        column_extrema<Cmp, typename decltype(dk)::type, S>(d, s, m, n);
    });
}

template <class Cmp> void extremum(kaArray *dest, kaArray *src, const Side &side) {
    const int m = rows(src);
    const int n = columns(src);

    if (m < 1 || n <= 0) {
        // No elements: the shape of the result, and nothing else.
        krtAllocateMatrix(dest, m > 1 ? 1 : 0, n >= 0 ? n : 0);
        return;
    }

    const Group group = group_of(src->type);
    if (m >= 2 && n >= 2) {
        const int kept = dest == src ? 1 : krtAllocateMatrix(dest, 1, n);
        switch (group) {
        case Group::Double: column_extrema_into<Cmp, E64>(dest, src, m, n); break;
        case Group::Short: column_extrema_into<Cmp, E16>(dest, src, m, n); break;
        case Group::Int: column_extrema_into<Cmp, E32>(dest, src, m, n); break;
        case Group::None: krmError(side.bad_type);
        }
        if (group == Group::Double && kept != 0 && kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, n);
        kaSetM(dest, 1);
        return;
    }

    if (dest != src) krtAllocateMatrix(dest, 1, 1);
    double v = 0.0;
    switch (group) {
    case Group::Double: v = side.real_vector(src); break;
    case Group::Short: v = side.short_vector(src); break;
    case Group::Int: v = side.int_vector(src); break;
    case Group::None: krmError(side.bad_type);
    }
    const int size = element_size(dest->type);
    if (size != 2 && size != 4 && size != 8) krmFatal("Invalid size for matrix base element");
    store_double(kaGetPr(dest), size, 0, v);
    if (kaGetPi(dest) != nullptr) static_cast<double *>(kaGetPi(dest))[0] = 0.0;
    kaSetM(dest, 1);
    kaSetN(dest, 1);
}

// The position (from 0) of the result of the rule over n >= 1 elements: the
// first element, replaced by every later one that replaces it, so the first
// place where the result occurs.
template <class Cmp, class S> int64_t position_of_result(const S *s, int64_t n) {
    S running = s[0];
    int64_t at = 0;
    for (int64_t i = 1; i < n; ++i) {
        if (Cmp::replaces(s[i], running)) {
            running = s[i];
            at = i;
        }
    }
    return at;
}

// The positions (from 1) of the results of krtMax or krtMin of src, of the
// shape of those results, into t.
template <class Cmp> void result_positions(kaArray *t, const kaArray *src, int m, int n, Group group) {
    if (m < 1 || n <= 0) {
        krtAllocateMatrix(t, m > 1 ? 1 : 0, n >= 0 ? n : 0);
        return;
    }
    const bool matrix = m >= 2 && n >= 2;
    const int outputs = matrix ? n : 1;
    const int64_t run = matrix ? m : static_cast<int64_t>(m) * n;
    const int fresh = krtAllocateMatrix(t, 1, outputs);
    void *d = kaGetPr(t);
    const void *p = kaGetPr(src);
    const auto positions = [&](auto sk) {
        using S = typename decltype(sk)::type;
        const S *s = static_cast<const S *>(p);
        with_kind(element_size(t->type), [&](auto dk) {
            using D = typename decltype(dk)::type;
            for (int k = 0; k < outputs; ++k)
                static_cast<D *>(d)[k] = from_double<D>(static_cast<double>(position_of_result<Cmp>(s + k * run, run) + 1));
        });
    };
    switch (group) {
    case Group::Double: positions(Kind<E64>{}); break;
    case Group::Short: positions(Kind<E16>{}); break;
    case Group::Int: positions(Kind<E32>{}); break;
    case Group::None: break;
    }
    if (fresh != 0 && kaGetPi(t) != nullptr) krmMemSetDouble(kaGetPi(t), 0.0, outputs);
}

// [value, index] = max(src) or min(src): the positions first, into index
// itself or, when index is the source or the value's record, into a work
// record handed over at the end; then the value as krtMax or krtMin gives it.
template <class Cmp> void extremum_with_index(kaArray *dest, kaArray *index, kaArray *src, const Side &side) {
    const int m = rows(src);
    const int n = columns(src);
    const Group group = group_of(src->type);
    if (m >= 1 && n >= 1 && group == Group::None) krmError(side.bad_type);
    const bool handed = index == src || index == dest;
    kaArray work = handed ? work_record_for(index) : krtInitialMatrix;
    result_positions<Cmp>(handed ? &work : index, src, m, n, group);
    extremum<Cmp>(dest, src, side);
    if (handed) {
        hand_over(index, &work);
        set_flag(index, KA_LOGICAL, has_flag(&work, KA_LOGICAL));
        set_flag(index, KA_STRING, has_flag(&work, KA_STRING));
    }
}

}  // namespace

extern "C" {

double krtRealVectorMax(kaArray *r) { return real_vector<Greater>(r); }
double krtRealVectorMin(kaArray *r) { return real_vector<Less>(r); }
int krtIntVectorMax(kaArray *r) { return int_vector<Greater>(r); }
int krtIntVectorMin(kaArray *r) { return int_vector<Less>(r); }

void krtMax(kaArray *dest, kaArray *src) {
    extremum<Greater>(dest, src, {"Invalid type for krtMax", krtRealVectorMax, krtShortVectorMax, krtIntVectorMax});
}
void krtMin(kaArray *dest, kaArray *src) {
    extremum<Less>(dest, src, {"Invalid type for krtMin", krtRealVectorMin, krtShortVectorMin, krtIntVectorMin});
}

void krtMaxWithIndex(kaArray *dest, kaArray *index, kaArray *src) {
    extremum_with_index<Greater>(dest, index, src,
                                 {"Invalid type for krtMax", krtRealVectorMax, krtShortVectorMax, krtIntVectorMax});
}

void krtMinWithIndex(kaArray *dest, kaArray *index, kaArray *src) {
    extremum_with_index<Less>(dest, index, src,
                              {"Invalid type for krtMin", krtRealVectorMin, krtShortVectorMin, krtIntVectorMin});
}

}
