// Loop columns, logical subscripts and scalar expansion: the value of the
// loop variable of `for x = A` for one pass, the positions that a logical
// subscript selects, and the assignment of one scalar to every element, to
// named rows or to named columns (a(:) = x, a(s,:) = x, a(:,s) = x), growing
// the record where the subscripts reach beyond it.
//
// The expansions store with each subscript converted exactly as
// krtGetMaxIndex converts it for its check (a double x as x + 0.5 truncated
// toward zero, saturating), so every position written has been checked to
// be at least 1 and at most the grown size.
#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// A subscript element as the position it names (from 1).
inline int position(E16 v) { return v; }
inline int position(E32 v) { return v; }
inline int position(E64 x) { return to_int32(x + 0.5); }

template <class D> void fill_run(D *p, int64_t count, D value) {
    for (int64_t i = 0; i < count; ++i) p[i] = value;
}

// The value, stored by the record's element kind, into every element of
// the real part; im into every imaginary element of a record with doubles.
template <class Assign> void assign_value(kaArray *r, double re, double im, Assign &&assign) {
    const int esize = element_size(r->type);
    with_kind(esize, [&](auto k) {
        using D = typename decltype(k)::type;
        assign(static_cast<D *>(kaGetPr(r)), from_double<D>(re));
    });
    if (esize == 8 && kaGetPi(r) != nullptr) assign(static_cast<E64 *>(kaGetPi(r)), im);
}

// Subscripts read by their element kind, once per call.
template <class F> bool with_subscripts(const kaArray *subs, F &&f) {
    const void *p = kaGetPr(subs);
    const int64_t count = element_count(subs);
    return with_kind(element_size(subs->type), [&](auto k) {
        using S = typename decltype(k)::type;
        f(static_cast<const S *>(p), count);
    });
}

// The subscripts of an expansion.  Subscripts that live in the storage of
// the record being assigned would change under growth and under the stores
// themselves; they are read first into a column of ints of their own (host
// storage, released at the end of the expansion, or with the call when the
// growth raises).
struct Subscripts {
    kaArray *subs;
    kaArray own;

    Subscripts(kaArray *record, kaArray *s) : subs(s), own(krtInitialMatrix) {
        if (kaGetPr(s) == nullptr || kaGetPr(s) != kaGetPr(record)) return;
        own.type = INT32;
        const int64_t count = element_count(s);
        krtAllocateMatrix(&own, static_cast<int>(count), 1);
        E32 *d = static_cast<E32 *>(kaGetPr(&own));
        with_subscripts(s, [&](auto p, int64_t n) {
            for (int64_t i = 0; i < n; ++i) d[i] = position(p[i]);
        });
        subs = &own;
    }
    void release() { krtFreeMatrix(&own); }
};

// Reads the subscripts for an expansion of r: resets r when it was never
// set, checks every subscript with krtGetMaxIndex and returns the largest
// (0 when there are none to store with).
int checked_max(kaArray *r, kaArray *subs) {
    reset_if_never_set(r);
    const int max = krtGetMaxIndex(subs);
    return element_count(subs) == 0 ? 0 : max;
}

}  // namespace

extern "C" {

void krtForCol(kaArray *dst, kaArray *src, int c) {
    if (dst == src) krmFatal("Impossible 'for' column");
    reset_if_never_set(src);
    const int m = kaGetM(src), n = kaGetN(src);
    // A column the source does not have is the bounds error for its first
    // element, raised before the loop variable changes.
    if (c < 0 || c >= n) krtBounds(src, 2, 1, c == INT32_MAX ? c : c + 1);

    const int fresh = krtAllocateMatrix(dst, m, 1);
    set_flag(dst, KA_LOGICAL, has_flag(src, KA_LOGICAL));
    if (m == 0) return;
    const int ssize = element_size(src->type);
    const int64_t first = static_cast<int64_t>(m) * c;
    krmGenMemCpy(kaGetPr(dst), element_size(dst->type), static_cast<const char *>(kaGetPr(src)) + first * ssize,
                 ssize, 1, m);
    if (kaGetPi(dst) == nullptr) return;
    if (kaGetPi(src) != nullptr)
        krmMemCpy(kaGetPi(dst), static_cast<const E64 *>(kaGetPi(src)) + first, m, 8);
    else if (fresh != 0)
        krmMemSetDouble(kaGetPi(dst), 0.0, m);  // a real column: no stale imaginary values
}

void krtFindIndex(kaArray *dst, kaArray *subs) {
    if (dst == subs) krmFatal("FindIndex self referent");
    reset_if_never_set(subs);
    if (!has_flag(subs, KA_LOGICAL)) {
        krtCopy(dst, subs);
        return;
    }
    // The positions that find gives: a row for a row of more than one
    // element, a column otherwise, 0 x 0 when nothing is selected.  They
    // are numeric subscripts, whatever the destination's type.
    krtFind(dst, subs);
    set_flag(dst, KA_LOGICAL, false);
}

void krtMatrixExpand(kaArray *r, double re, double im) {
    reset_if_never_set(r);
    if (element_count(r) == 0) krtAllocateMatrix(r, 1, 1);
    const int64_t count = element_count(r);
    assign_value(r, re, im, [&](auto *p, auto v) { fill_run(p, count, v); });
}

void krtRowExpand(kaArray *r, kaArray *subs, double re, double im) {
    const int max = checked_max(r, subs);
    if (max == 0) return;
    Subscripts s(r, subs);
    // An empty record has no columns to keep: it counts as 0 x 0 and gets
    // one column.
    krtGrowMatrix(r, max, element_count(r) == 0 ? 1 : kaGetN(r));
    const int64_t g = kaGetM(r), n = kaGetN(r);
    with_subscripts(s.subs, [&](auto sp, int64_t count) {
        assign_value(r, re, im, [&](auto *p, auto v) {
            for (int64_t col = 0; col < n; ++col) {
                auto *column = p + col * g;
                for (int64_t k = 0; k < count; ++k) column[position(sp[k]) - 1] = v;
            }
        });
    });
    s.release();
}

void krtColExpand(kaArray *r, kaArray *subs, double re, double im) {
    const int max = checked_max(r, subs);
    if (max == 0) return;
    Subscripts s(r, subs);
    // An empty record has no rows to keep: it counts as 0 x 0 and gets one
    // row.
    krtGrowMatrix(r, element_count(r) == 0 ? 1 : kaGetM(r), max);
    const int64_t g = kaGetM(r);
    with_subscripts(s.subs, [&](auto sp, int64_t count) {
        assign_value(r, re, im, [&](auto *p, auto v) {
            for (int64_t k = 0; k < count; ++k) fill_run(p + static_cast<int64_t>(position(sp[k]) - 1) * g, g, v);
        });
    });
    s.release();
}

}
