// Logical reductions and find: whether any or all elements of a vector, or
// of each column, are nonzero, and the positions of the nonzero elements.
//
// An element is nonzero when its real part, read as a double by the element
// size of the record's type (8: the double, 4: the signed int, any other
// size: the unsigned 16-bit code), is not 0.0, or when the record has an
// imaginary part whose element is not 0.0.  A NaN compares unequal to 0.0
// and so counts as nonzero; -0.0 is zero.  The element test is fixed once
// per call (element kind, with or without an imaginary part), and every
// loop below runs on it.
#include "internal/elements.h"
#include "internal/records.h"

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
                bool truth = All;
                for (int64_t j = first; j < first + run; ++j) {
                    if (nonzero(j) != All) {
                        truth = !All;
                        break;
                    }
                }
                d[i] = truth ? D(1) : D(0);
            }
        });
    });
    // Truth values are real: a COMPLEX destination's imaginary part is
    // cleared, whatever it held before.
    if (kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, outputs);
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

    int64_t c = 0;
    with_nonzero(src, [&](auto nonzero) {
        for (int64_t j = 0; j < n; ++j) c += nonzero(j) ? 1 : 0;
    });

    // c counts elements of a record that holds them, so it fits an int.
    const int count = static_cast<int>(c);
    const int fresh = m == 1 ? krtAllocateMatrix(dest, 1, count) : krtAllocateMatrix(dest, count, 1);
    void *out = kaGetPr(dest);
    int64_t stored = 0;
    const bool known = with_kind(element_size(dest->type), [&](auto dk) {
        using D = typename decltype(dk)::type;
        D *d = static_cast<D *>(out);
        with_nonzero(src, [&](auto nonzero) {
            // Never more than c positions are written, whatever the second
            // pass finds; a difference is reported below.
            for (int64_t j = 0; j < n; ++j) {
                if (!nonzero(j)) continue;
                if (stored < c) d[stored] = from_double<D>(static_cast<double>(j + 1));
                ++stored;
            }
        });
    });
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

}
