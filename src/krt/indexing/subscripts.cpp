// Fetches and stores by subscript records: dest = src(k), dest = src(r, c),
// dest(k) = src and dest(r, c) = src, with vectors, ranges, logical masks
// and ':' (a null subscript) as subscripts.
//
// A subscript record is read once, before anything is written, into a list
// of positions (ints from 1): a numeric record by the element rule (a double
// must be a whole number, else "Non-integral subscript" as it is read, and
// names krmSubscript(x)), a logical one (the logical flag, or type LOGICAL)
// by the positions of its nonzero elements.  The list lives in a
// fixed buffer of the frame, or for long subscripts in host storage of the
// call, released before the entry point returns or raises (and reclaimed
// with the call should anything else raise).  Because the positions are
// read first, a subscript may be the destination itself: x(x) = 0.
//
// Fetches check every position before the result is made, so a bounds
// error leaves the destination as it was; a result that replaces its own
// source is built in a work record and handed over.  Stores read a source
// that shares the destination's storage into a copy first (x(k) = x), grow
// the destination as the element stores do (krtGrowVector, krtGrowMatrix,
// with their texts), and never write into storage the destination does not
// own: a destination viewing someone else's elements (allocation size 0)
// gets its own copy first.  Element loops are chosen once per call by the
// kinds of the destination and the source.
#include <climits>
#include <cmath>
#include <cstdint>

#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// ---- Positions ---------------------------------------------------------------

constexpr int kFramePositions = 256;

// The positions of one subscript.
struct Positions {
    const int32_t *at = nullptr;  // positions from 1; null for a null subscript
    int64_t count = 0;            // how many
    int rows = 0, cols = 0;       // the subscript's shape (a mask: find's shape)
    int32_t max = 0;              // the largest position, 0 when there is none
    int64_t first_bad = -1;       // a fetch: the first position outside the limit
    int32_t *block = nullptr;     // host storage of a long list
    int units = 0;
    int32_t frame[kFramePositions];

    bool all() const { return at == nullptr; }
    // Position t, from 0.
    int64_t offset(int64_t t) const { return at == nullptr ? t : static_cast<int64_t>(at[t]) - 1; }
    void release() {
        if (block != nullptr) krmFree(block, LOCAL, units);
        block = nullptr;
    }
};

// A null subscript: every position 1 .. count.
void every_position(Positions &ps, int64_t count) {
    ps.at = nullptr;
    ps.count = count;
    ps.max = static_cast<int32_t>(count);
}

int32_t *room_for(Positions &ps, int64_t n) {
    if (n <= kFramePositions) return ps.frame;
    ps.units = static_cast<int>((n * 4 + 7) / 8);
    ps.block = static_cast<int32_t *>(krmCalloc(LOCAL, ps.units));
    return ps.block;
}

// A double subscript is a whole number, converted by the saturating
// conversion; whether it is whole is asked of floor only outside the int
// range (or for a fraction).
inline bool whole_position(double x, int32_t &v) {
    v = to_int32(x);
    return static_cast<double>(v) == x || std::floor(x) == x;
}

inline bool position_of(E16 e, int32_t &v) {
    v = e;
    return true;
}
inline bool position_of(E32 e, int32_t &v) {
    v = e;
    return true;
}
inline bool position_of(E64 x, int32_t &v) { return whole_position(x, v); }

bool is_logical_subscript(const kaArray *k) { return has_flag(k, KA_LOGICAL) || k->type == LOGICAL; }

// What the positions are checked against.
struct Limit {
    bool store;     // a store: positions below 1 raise "Nonpositive subscript"
    int64_t limit;  // a fetch: positions above it (or below 1) are out of bounds
};

template <class T> void numeric_positions(Positions &ps, int32_t *out, const T *s, int64_t n, Limit lim) {
    int32_t max = 0;
    for (int64_t t = 0; t < n; ++t) {
        int32_t v;
        if (!position_of(s[t], v)) {
            ps.release();
            krmError("Non-integral subscript");
        }
        out[t] = v;
        if (v > max) max = v;
        if (lim.store) {
            if (v < 1) {
                ps.release();
                krmError("Nonpositive subscript");
            }
        } else if ((v < 1 || v > lim.limit) && ps.first_bad < 0) {
            ps.first_bad = t;
        }
    }
    ps.max = max;
}

template <class T, bool Imag>
int64_t mask_positions(Positions &ps, int32_t *out, const T *s, const double *im, int64_t n, Limit lim) {
    int64_t c = 0;
    for (int64_t j = 0; j < n; ++j) {
        if (!(as_double(s[j]) != 0.0 || (Imag && im[j] != 0.0))) continue;
        out[c] = static_cast<int32_t>(j + 1);
        if (!lim.store && j + 1 > lim.limit && ps.first_bad < 0) ps.first_bad = c;
        ++c;
    }
    ps.max = c > 0 ? out[c - 1] : 0;
    return c;
}

// Reads the subscript record k into ps.
void read_positions(Positions &ps, kaArray *k, Limit lim) {
    reset_if_never_set(k);
    const int64_t n = element_count(k);
    int32_t *out = room_for(ps, n);
    ps.at = out;
    const void *p = kaGetPr(k);
    const double *im = static_cast<const double *>(kaGetPi(k));
    if (!is_logical_subscript(k)) {
        with_read_kind(element_size(k->type), [&](auto kind) {
            using T = typename decltype(kind)::type;
            numeric_positions(ps, out, static_cast<const T *>(p), n, lim);
        });
        ps.count = n;
        ps.rows = kaGetM(k);
        ps.cols = kaGetN(k);
        return;
    }
    int64_t c = 0;
    with_read_kind(element_size(k->type), [&](auto kind) {
        using T = typename decltype(kind)::type;
        if (im != nullptr)
            c = mask_positions<T, true>(ps, out, static_cast<const T *>(p), im, n, lim);
        else
            c = mask_positions<T, false>(ps, out, static_cast<const T *>(p), nullptr, n, lim);
    });
    // find's shape: a row for a mask of one row, a column otherwise, 0 x 0
    // for no position.
    ps.count = c;
    const int count = static_cast<int>(c);
    ps.rows = c == 0 ? 0 : kaGetM(k) == 1 ? 1 : count;
    ps.cols = c == 0 ? 0 : kaGetM(k) == 1 ? count : 1;
}

// ---- Element loops ------------------------------------------------------------

// Calls f(Kind<D>, Kind<S>) for the destination's kind (nothing for a size
// without one) and the source's read kind.
template <class F> void with_kinds(const kaArray *dest, const kaArray *src, F &&f) {
    with_kind(element_size(dest->type), [&](auto dk) {
        with_read_kind(element_size(src->type), [&](auto sk) { f(dk, sk); });
    });
}

// d[t] = s[offset(t)] for t = 0 .. n - 1.
template <class D, class S> void gather(D *d, const S *s, const Positions &ps, int64_t n) {
    if (ps.all()) {
        for (int64_t t = 0; t < n; ++t) d[t] = convert<D, S>(s[t]);
        return;
    }
    const int32_t *at = ps.at;
    for (int64_t t = 0; t < n; ++t) d[t] = convert<D, S>(s[at[t] - 1]);
}

// d[offset(t)] = s[t] for t = 0 .. n - 1.
template <class D, class S> void scatter(D *d, const S *s, const Positions &ps, int64_t n) {
    if (ps.all()) {
        for (int64_t t = 0; t < n; ++t) d[t] = convert<D, S>(s[t]);
        return;
    }
    const int32_t *at = ps.at;
    for (int64_t t = 0; t < n; ++t) d[at[t] - 1] = convert<D, S>(s[t]);
}

// d[offset(t)] = v for t = 0 .. n - 1.
template <class D> void scatter_value(D *d, D v, const Positions &ps, int64_t n) {
    if (ps.all()) {
        for (int64_t t = 0; t < n; ++t) d[t] = v;
        return;
    }
    const int32_t *at = ps.at;
    for (int64_t t = 0; t < n; ++t) d[at[t] - 1] = v;
}

// ---- Records ------------------------------------------------------------------

// The flags of a value: a fetch's result takes its source's.
struct ValueFlags {
    bool string, logical;
};
ValueFlags flags_of(const kaArray *r) { return {is_string_record(r), has_flag(r, KA_LOGICAL)}; }
void set_value_flags(kaArray *r, ValueFlags f) {
    set_flag(r, KA_STRING, f.string);
    set_flag(r, KA_LOGICAL, f.logical);
}

bool shares_storage(const kaArray *a, const kaArray *b) {
    return a == b || (kaGetPr(a) != nullptr && kaGetPr(a) == kaGetPr(b));
}

// A fetch's result record: dest itself, or a work record when dest is the
// source (or views its storage) and must keep it until the copy is done.
struct Result {
    kaArray work;
    bool handed;
    kaArray *target(kaArray *dest) { return handed ? &work : dest; }
};

Result result_for(kaArray *dest, const kaArray *src) {
    const bool handed = shares_storage(dest, src);
    return {handed ? work_record_for(dest) : krtInitialMatrix, handed};
}

void finish(kaArray *dest, Result &res, ValueFlags flags) {
    if (res.handed) hand_over(dest, &res.work);
    set_value_flags(dest, flags);
}

// The imaginary elements of a result: the source's, gathered like the real
// ones, or zeros where the storage was not fresh.
void gather_imag(kaArray *t, const kaArray *src, int fresh, const Positions &rows, const Positions *cols,
                 int64_t src_rows) {
    double *di = static_cast<double *>(kaGetPi(t));
    if (di == nullptr) return;
    const int64_t n = element_count(t);
    const double *si = static_cast<const double *>(kaGetPi(src));
    if (si == nullptr) {
        if (fresh != 0 && n > 0) krmMemSetDouble(di, 0.0, static_cast<int>(n));
        return;
    }
    if (cols == nullptr) {
        gather(di, si, rows, n);
        return;
    }
    if (n == 0) return;
    for (int64_t jj = 0; jj < cols->count; ++jj)
        gather(di + jj * rows.count, si + cols->offset(jj) * src_rows, rows, rows.count);
}

// Makes sure that dest owns the storage of its elements before they are
// written: a record viewing another's elements (or too small an allocation
// for them) gets storage of its own holding the same values.  The flags
// stay as they were.
void own_storage(kaArray *dest) {
    reset_if_never_set(dest);
    const int64_t count = element_count(dest);
    if (count == 0 || storage_need(count, element_size(dest->type)) <= dest->alloc) return;
    const uint32_t flags = dest->flags;
    krtAllocateMatrix(dest, kaGetM(dest), kaGetN(dest));
    dest->flags = flags;
}

// A store's source, read as it was before the store: a source of one
// element as its value, and a source sharing the destination's storage as
// a copy in host storage of the call.
struct Source {
    const kaArray *rec;
    int64_t count;
    double re, im;  // the value of a one-element source
    bool has_im;
    kaArray copy;   // a view of the copy
    void *re_block, *im_block;
    int units;

    void release() {
        if (re_block != nullptr) krmFree(re_block, LOCAL, units);
        if (im_block != nullptr) krmFree(im_block, LOCAL, units);
        re_block = im_block = nullptr;
    }
};

Source read_source(kaArray *src, const kaArray *dest) {
    reset_if_never_set(src);
    Source s{src, element_count(src), 0.0, 0.0, kaGetPi(src) != nullptr, krtInitialMatrix, nullptr, nullptr, 0};
    if (s.count == 1) {
        s.re = element_as_double(kaGetPr(src), element_size(src->type), 0);
        if (s.has_im) s.im = static_cast<const double *>(kaGetPi(src))[0];
        return s;
    }
    if (s.count == 0 || !shares_storage(src, dest)) return s;
    const int esize = element_size(src->type) > 0 ? element_size(src->type) : 2;
    s.units = static_cast<int>(s.count);  // 8 bytes an element: room for either part
    s.re_block = krmCalloc(LOCAL, s.units);
    krmMemCpy(s.re_block, kaGetPr(src), static_cast<int>(s.count), esize);
    s.copy = *src;
    kaSetPr(&s.copy, s.re_block);
    kaSetPi(&s.copy, nullptr);
    if (s.has_im) {
        s.im_block = krmCalloc(LOCAL, s.units);
        krmMemCpy(s.im_block, kaGetPi(src), static_cast<int>(s.count), 8);
        kaSetPi(&s.copy, s.im_block);
    }
    s.copy.alloc = 0;
    s.rec = &s.copy;
    return s;
}

// Stores the source into dest at the positions; for a store by row and
// column subscripts `cols` names the columns and `rows` the rows within
// each (dest's row count after growth is `ld`).
void store_values(kaArray *dest, const Source &s, const Positions &rows, const Positions *cols) {
    const int64_t ld = kaGetM(dest);
    const int64_t nr = rows.count;
    const int64_t nc = cols == nullptr ? 1 : cols->count;
    // Nothing to store: no loop over the columns (an empty record may have
    // two billion of them).
    if (nr == 0 || nc == 0) return;
    const auto column = [&](int64_t jj) { return cols == nullptr ? 0 : cols->offset(jj) * ld; };
    void *dp = kaGetPr(dest);
    double *di = static_cast<double *>(kaGetPi(dest));
    if (s.count == 1) {
        with_kind(element_size(dest->type), [&](auto dk) {
            using D = typename decltype(dk)::type;
            const D v = from_double<D>(s.re);
            for (int64_t jj = 0; jj < nc; ++jj) scatter_value(static_cast<D *>(dp) + column(jj), v, rows, nr);
        });
        if (di != nullptr)
            for (int64_t jj = 0; jj < nc; ++jj) scatter_value(di + column(jj), s.has_im ? s.im : 0.0, rows, nr);
        return;
    }
    const void *sp = kaGetPr(s.rec);
    with_kinds(dest, s.rec, [&](auto dk, auto sk) {
        using D = typename decltype(dk)::type;
        using S = typename decltype(sk)::type;
        for (int64_t jj = 0; jj < nc; ++jj)
            scatter(static_cast<D *>(dp) + column(jj), static_cast<const S *>(sp) + jj * nr, rows, nr);
    });
    if (di == nullptr) return;
    const double *si = static_cast<const double *>(kaGetPi(s.rec));
    for (int64_t jj = 0; jj < nc; ++jj) {
        if (si != nullptr)
            scatter(di + column(jj), si + jj * nr, rows, nr);
        else
            scatter_value(di + column(jj), 0.0, rows, nr);
    }
}

// The positions of a store's subscript; a null subscript names `every`
// positions.
void store_positions(Positions &ps, kaArray *k, int64_t every) {
    if (k == nullptr)
        every_position(ps, every);
    else
        read_positions(ps, k, {true, 0});
}

// A store's flags: a destination that held no elements takes its source's,
// any other keeps its own.
void finish_store(kaArray *dest, bool was_empty, uint32_t old_flags, ValueFlags src_flags) {
    if (was_empty) {
        set_value_flags(dest, src_flags);
        return;
    }
    constexpr uint32_t kValue = KA_STRING | KA_LOGICAL;
    dest->flags = (dest->flags & ~kValue) | (old_flags & kValue);
}

}  // namespace

extern "C" {

int krmSubscript(double x) {
    int32_t v;
    if (!whole_position(x, v)) krmError("Non-integral subscript");
    return v;
}

void krtIndex(kaArray *dest, kaArray *src, kaArray *k) {
    reset_if_never_set(src);
    const int64_t total = element_count(src);
    const int m = kaGetM(src), n = kaGetN(src);
    Positions ps;
    int rows, cols;
    if (k == nullptr) {
        every_position(ps, total);
        rows = static_cast<int>(total);
        cols = 1;
    } else {
        read_positions(ps, k, {false, total});
        if (ps.first_bad >= 0) {
            const int bad = ps.at[ps.first_bad];
            ps.release();
            krtBounds(src, 1, bad, 0);
        }
        const int count = static_cast<int>(ps.count);
        if (ps.rows > 1 && ps.cols > 1) {
            rows = ps.rows;
            cols = ps.cols;
        } else if (m == 1 && n != 1) {
            rows = 1;
            cols = count;
        } else if (n == 1 && m != 1) {
            rows = count;
            cols = 1;
        } else {
            rows = ps.rows;
            cols = ps.cols;
        }
    }

    const ValueFlags flags = flags_of(src);
    Result res = result_for(dest, src);
    kaArray *t = res.target(dest);
    const int fresh = krtAllocateMatrix(t, rows, cols);
    const void *sp = kaGetPr(src);
    void *dp = kaGetPr(t);
    with_kinds(t, src, [&](auto dk, auto sk) {
        using D = typename decltype(dk)::type;
        using S = typename decltype(sk)::type;
        gather(static_cast<D *>(dp), static_cast<const S *>(sp), ps, ps.count);
    });
    gather_imag(t, src, fresh, ps, nullptr, m);
    ps.release();
    finish(dest, res, flags);
}

void krtIndex2(kaArray *dest, kaArray *src, kaArray *r, kaArray *c) {
    reset_if_never_set(src);
    const int m = kaGetM(src), n = kaGetN(src);
    Positions pr, pc;
    if (r == nullptr)
        every_position(pr, m);
    else
        read_positions(pr, r, {false, m});
    if (c == nullptr)
        every_position(pc, n);
    else
        read_positions(pc, c, {false, n});

    // The first pair (i, j) in column order that lies outside: with a bad
    // first column, the first row; otherwise the first bad row in the first
    // column; otherwise the first row with the first bad column.
    if (pr.count > 0 && pc.count > 0 && (pr.first_bad >= 0 || pc.first_bad >= 0)) {
        const int64_t ri = pc.first_bad == 0 || pr.first_bad < 0 ? 0 : pr.first_bad;
        const int64_t cj = pc.first_bad == 0 || pr.first_bad >= 0 ? 0 : pc.first_bad;
        const int i = static_cast<int>(pr.offset(ri) + 1);
        const int j = static_cast<int>(pc.offset(cj) + 1);
        pr.release();
        pc.release();
        krtBounds(src, 2, i, j);
    }

    const ValueFlags flags = flags_of(src);
    Result res = result_for(dest, src);
    kaArray *t = res.target(dest);
    const int fresh = krtAllocateMatrix(t, static_cast<int>(pr.count), static_cast<int>(pc.count));
    const void *sp = kaGetPr(src);
    void *dp = kaGetPr(t);
    // An empty result has no columns to fill (though it may have two
    // billion of them).
    if (element_count(t) > 0) with_kinds(t, src, [&](auto dk, auto sk) {
        using D = typename decltype(dk)::type;
        using S = typename decltype(sk)::type;
        for (int64_t jj = 0; jj < pc.count; ++jj)
            gather(static_cast<D *>(dp) + jj * pr.count, static_cast<const S *>(sp) + pc.offset(jj) * m, pr, pr.count);
    });
    gather_imag(t, src, fresh, pr, &pc, m);
    pr.release();
    pc.release();
    finish(dest, res, flags);
}

void krtAssignIndex(kaArray *dest, kaArray *k, kaArray *src) {
    const bool was_empty = is_never_set(dest) || element_count(dest) == 0;
    const uint32_t old_flags = dest->flags;
    Positions ps;
    if (k == nullptr) {
        // dest(:) = src: one value for every element, or one for each.
        reset_if_never_set(src);
        const ValueFlags src_flags = flags_of(src);
        const int64_t ns = element_count(src);
        // A source that is dest's own value (or a view of it) already holds
        // every element.
        const bool itself = ns != 1 && shares_storage(src, dest) && src->type == dest->type;
        if (itself) {
            krtColonOnLhs(dest, static_cast<int>(ns));
            own_storage(dest);
        } else {
            Source s = read_source(src, dest);
            krtColonOnLhs(dest, static_cast<int>(ns));
            own_storage(dest);
            every_position(ps, element_count(dest));
            store_values(dest, s, ps, nullptr);
            s.release();
        }
        finish_store(dest, was_empty, old_flags, src_flags);
        return;
    }
    read_positions(ps, k, {true, 0});
    reset_if_never_set(src);
    const ValueFlags src_flags = flags_of(src);
    const int64_t ns = element_count(src);
    if (ns != 1 && ps.count != ns) {
        const int have = static_cast<int>(ps.count);
        ps.release();
        krmCheck(have, static_cast<int>(ns));
    }
    Source s = read_source(src, dest);
    if (is_never_set(dest) || ps.max > element_count(dest))
        krtGrowVector(dest, ps.max);
    else
        own_storage(dest);
    store_values(dest, s, ps, nullptr);
    s.release();
    ps.release();
    finish_store(dest, was_empty, old_flags, src_flags);
}

void krtAssignIndex2(kaArray *dest, kaArray *r, kaArray *c, kaArray *src) {
    const bool was_empty = is_never_set(dest) || element_count(dest) == 0;
    const uint32_t old_flags = dest->flags;
    reset_if_never_set(src);
    const ValueFlags src_flags = flags_of(src);
    const int m = is_never_set(dest) ? 0 : kaGetM(dest);
    const int n = is_never_set(dest) ? 0 : kaGetN(dest);
    // A null subscript names every row (column) of dest, or of src when dest
    // has none.
    Positions pr, pc;
    store_positions(pr, r, m > 0 ? m : kaGetM(src));
    store_positions(pc, c, n > 0 ? n : kaGetN(src));
    const int64_t ns = element_count(src);
    if (ns != 1 && pr.count * pc.count != ns) {
        pr.release();
        pc.release();
        krmCheck(checked_count(pr.count, pc.count), static_cast<int>(ns));
    }
    Source s = read_source(src, dest);
    if (pr.count > 0 && pc.count > 0 && (is_never_set(dest) || pr.max > m || pc.max > n))
        krtGrowMatrix(dest, pr.max, pc.max);
    else
        own_storage(dest);
    store_values(dest, s, pr, &pc);
    s.release();
    pr.release();
    pc.release();
    finish_store(dest, was_empty, old_flags, src_flags);
}

}
