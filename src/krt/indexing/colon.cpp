// Colon ranges: start:end and start:step:end as row vectors, and the scalar
// forms that count a range and find its largest element.
//
// End points get a relative tolerance of about 2 eps, so that an end that is
// a whole number of steps from the start up to rounding is counted and
// reached exactly.  Element counts never wrap: a range whose elements do not
// fit an int ends in "Out of memory".
#include <climits>
#include <cmath>

#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// 1 + 2 eps and 1 - 2 eps, with the host's epsilon, set on first use.
double krmEps2[2] = {0.0, 0.0};

void init_eps2() {
    if (krmEps2[0] != 0.0) return;
    krmEps2[0] = kaGetEps() * 2.0 + 1.0;
    krmEps2[1] = 1.0 - kaGetEps() * 2.0;
}

// A range with a non-finite operand is the 1 x 1 NaN, stored by the
// destination's store rule.
void nan_range(kaArray *r) {
    krtAllocateMatrix(r, 1, 1);
    store_double(kaGetPr(r), element_size(r->type), 0, kaGetNaN());
}

void empty_range(kaArray *r) { krtAllocateMatrix(r, 1, 0); }

// The element count n + 1 of a range of n steps, refused when it does not
// fit an int.
int range_length(double steps) {
    if (!(steps < static_cast<double>(INT_MAX))) krmError("Out of memory");
    return static_cast<int>(steps) + 1;
}

// The shape of start:step:end as the general range builds it: the number of
// steps n (in a double: it may exceed the int range) and the last element t.
struct RangeEnd {
    double steps;
    double last;
};

RangeEnd range_end(double a, double d, double b) {
    const double tol = kaGetEps() * 2.0 * std::fmax(std::fabs(a), std::fabs(b));
    const double sign = d > 0 ? 1.0 : -1.0;
    const double q = std::fabs((b - a) / d);
    double n = krtRint(q);
    double t = a + n * d;
    if (sign * (t - b) > tol) {
        n = n - 1;
        t = a + n * d;
    }
    if (sign * (t - b) > -tol) t = b;
    return {n, t};
}

// Stores the values of the general range by the destination's element kind.
template <class T> void fill_range(T *e, int n, double a, double d, double t) {
    const int h = n / 2;
    for (int k = h; k >= 0; --k) {
        e[n - k] = from_double<T>(t - k * d);
        e[k] = from_double<T>(a + k * d);
    }
    if (n > 0 && n % 2 == 0) {
        // The middle of an even number of steps.  Where a + t overflows (both
        // ends near the largest double), the halves are added instead: the
        // middle lies between the ends and is finite.
        const double sum = a + t;
        e[h] = from_double<T>(std::isinf(sum) ? a * 0.5 + t * 0.5 : sum * 0.5);
    }
}

// Stores start + k x step for k = 0 .. count - 1, computed in 64 bits, by
// the destination's element kind (saturating into 4-byte elements, the low
// 16 bits into 2-byte ones).
template <class T> void fill_int_range(T *e, int count, int64_t a, int64_t s) {
    for (int k = 0; k < count; ++k) {
        const int64_t v = a + k * s;
        if constexpr (sizeof(T) == 8) {
            e[k] = static_cast<double>(v);
        } else if constexpr (sizeof(T) == 4) {
            e[k] = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
        } else {
            e[k] = static_cast<T>(static_cast<uint64_t>(v));
        }
    }
}

// The first element of an operand record, as a double.
double first_of(const kaArray *r) { return element_as_double(kaGetPr(r), element_size(r->type), 0); }

bool has_no_element(kaArray *r) {
    reset_if_never_set(r);
    return kaGetM(r) < 1 || kaGetN(r) < 1;
}

}  // namespace

extern "C" {

kaArray *krtColon2(kaArray *r, double a, double b) {
    init_eps2();
    if (static_cast<double>(to_int32(a)) == a) return krtIntColon(r, to_int32(a), 1, b);
    return krtColon(r, a, 1.0, b);
}

kaArray *krtIntColon(kaArray *r, int a, int s, double b) {
    if (!kaIsFinite(b)) {
        nan_range(r);
        return r;
    }
    if ((b < a && s > 0) || s == 0 || (b > a && s < 0)) {
        empty_range(r);
        return r;
    }
    // Whole steps from a toward b; neither the difference nor the count may
    // wrap in int arithmetic.
    const double span = std::trunc(b - static_cast<double>(a));
    if (!(std::fabs(span) < 4611686018427387904.0)) krmError("Out of memory");  // 2^62
    const int64_t steps = static_cast<int64_t>(span) / s;
    const int count = range_length(static_cast<double>(steps));
    krtAllocateMatrix(r, 1, count);
    void *p = kaGetPr(r);
    const int esize = element_size(r->type);
    if (!with_kind(esize, [&](auto k) { fill_int_range(static_cast<typename decltype(k)::type *>(p), count, a, s); }))
        krmFatal("bad type for colon2");
    if (esize == 8) {
        double *e = static_cast<double *>(p);
        init_eps2();
        // The last element is b itself when it lies within the tolerance of
        // b: below it for a positive step, above it for a negative one.
        if (s > 0 ? e[count - 1] > b * krmEps2[1] : e[count - 1] < b * krmEps2[b >= 0 ? 0 : 1]) e[count - 1] = b;
    }
    return r;
}

kaArray *krtColon(kaArray *r, double a, double d, double b) {
    if (!kaIsFinite(a) || !kaIsFinite(d) || !kaIsFinite(b)) {
        nan_range(r);
        return r;
    }
    if (d == 0.0 || (a < b && d <= 0) || (b < a && d >= 0)) {
        empty_range(r);
        return r;
    }
    const RangeEnd end = range_end(a, d, b);
    const int count = range_length(end.steps);
    const int n = count - 1;
    krtAllocateMatrix(r, 1, count);
    void *p = kaGetPr(r);
    with_kind(element_size(r->type), [&](auto k) {
        fill_range(static_cast<typename decltype(k)::type *>(p), n, a, d, end.last);
    });
    return r;
}

kaArray *krtMatrixColon2(kaArray *r, kaArray *a, kaArray *b) {
    const bool empty_a = has_no_element(a);
    const bool empty_b = has_no_element(b);
    if (empty_a || empty_b) {
        krtAllocateMatrix(r, 0, 0);
        return r;
    }
    return krtColon2(r, first_of(a), first_of(b));
}

kaArray *krtMatrixColon(kaArray *r, kaArray *a, kaArray *d, kaArray *b) {
    const bool empty_a = has_no_element(a);
    const bool empty_d = has_no_element(d);
    const bool empty_b = has_no_element(b);
    if (empty_a || empty_d || empty_b) {
        krtAllocateMatrix(r, 0, 0);
        return r;
    }
    return krtColon(r, first_of(a), first_of(d), first_of(b));
}

int krmColonCount(double a, double d, double b) {
    if (d == 0.0) return 0;
    init_eps2();
    const double bw = b * krmEps2[(d > 0) != (b > 0)];
    const double aw = a * krmEps2[(d > 0) != (a < 0)];
    const int count = to_int32((bw - aw) / d + 1.0);
    return count >= 0 ? count : 0;
}

int krmColonMax(double a, double d, double b) {
    if (d == 0.0) return 0;
    if (d < 0) {
        if (b > a) return 0;
        // The start is the largest element.
        return a >= 0 ? to_int32(a + 0.5) : to_int32(std::floor(a + 0.5));
    }
    if (b < a) return 0;
    init_eps2();
    if (a >= 0) {
        const double a2 = a * krmEps2[1];
        const int k = to_int32((b * krmEps2[0] - a2) / d);
        return to_int32(a2 + k * d + 0.5);
    }
    // A negative start: the last element of the range as it is built.
    return to_int32(std::floor(range_end(a, d, b).last + 0.5));
}

}
