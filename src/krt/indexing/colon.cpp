// Colon ranges: start:end and start:step:end as row vectors, the scalar
// forms that count a range and find its largest element, and the loop forms
// that give a range's elements one by one without building it.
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

// The middle of an even number of steps from a to t.  Where a + t overflows
// (both ends near the largest double), the halves are added instead: the
// middle lies between the ends and is finite.
double middle_of(double a, double t) {
    const double sum = a + t;
    return std::isinf(sum) ? a * 0.5 + t * 0.5 : sum * 0.5;
}

// Stores the values of the general range by the destination's element kind:
// the first half counts up from a, the second half down from the last
// element t, and the middle of an even number of steps lies between them.
template <class T> void fill_range(T *e, int n, double a, double d, double t) {
    const int h = n / 2;
    for (int k = h; k >= 0; --k) {
        e[n - k] = from_double<T>(t - k * d);
        e[k] = from_double<T>(a + k * d);
    }
    if (n > 0 && n % 2 == 0) e[h] = from_double<T>(middle_of(a, t));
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

// The element count of a:s:b for a whole start and step, on the right side
// of a nonzero step: whole steps from a toward b, neither the difference
// nor the count wrapping in int arithmetic.
int int_range_length(int a, int s, double b) {
    const double span = std::trunc(b - static_cast<double>(a));
    if (!(std::fabs(span) < 4611686018427387904.0)) krmError("Out of memory");  // 2^62
    const int64_t steps = static_cast<int64_t>(span) / s;
    return range_length(static_cast<double>(steps));
}

// The last element of a whole-number range as a double: b itself when the
// element lies within the tolerance of b (below it for a positive step,
// above it for a negative one), else the element.
double int_range_last(double last, int s, double b) {
    init_eps2();
    if (s > 0 ? last > b * krmEps2[1] : last < b * krmEps2[b >= 0 ? 0 : 1]) return b;
    return last;
}

// A range for a loop: no element, or the one NaN of a non-finite range.
void no_elements(krtRange *r) { *r = {0.0, 0.0, 0.0, 0.0, 0, -1, -1}; }
void nan_element(krtRange *r) { *r = {0.0, 0.0, 0.0, kaGetNaN(), 1, -1, 0}; }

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
    const int count = int_range_length(a, s, b);
    krtAllocateMatrix(r, 1, count);
    void *p = kaGetPr(r);
    const int esize = element_size(r->type);
    if (!with_kind(esize, [&](auto k) { fill_int_range(static_cast<typename decltype(k)::type *>(p), count, a, s); }))
        krmFatal("bad type for colon2");
    if (esize == 8) {
        double *e = static_cast<double *>(p);
        e[count - 1] = int_range_last(e[count - 1], s, b);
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

// The loop forms find what the builders above write into a REAL record,
// element for element: the same tests in the same order, the same count,
// and each element by the same operations (krtRangeAt in krt.h).
void krtRangeInit(krtRange *r, double a, double d, double b) {
    if (!kaIsFinite(a) || !kaIsFinite(d) || !kaIsFinite(b)) {
        nan_element(r);
        return;
    }
    if (d == 0.0 || (a < b && d <= 0) || (b < a && d >= 0)) {
        no_elements(r);
        return;
    }
    const RangeEnd end = range_end(a, d, b);
    const int count = range_length(end.steps);
    const int n = count - 1;
    const int h = n / 2;
    const bool middle = n > 0 && n % 2 == 0;
    *r = {a, d, end.last, middle ? middle_of(a, end.last) : 0.0, count, middle ? h - 1 : h, middle ? h : -1};
}

void krtRangeInit2(krtRange *r, double a, double b) {
    init_eps2();
    if (static_cast<double>(to_int32(a)) != a) {
        krtRangeInit(r, a, 1.0, b);
        return;
    }
    // Whole numbers from a, each exact as a double, the last one snapped to b.
    const int start = to_int32(a);
    if (!kaIsFinite(b)) {
        nan_element(r);
        return;
    }
    if (b < start) {
        no_elements(r);
        return;
    }
    const int count = int_range_length(start, 1, b);
    const double last = static_cast<double>(static_cast<int64_t>(start) + (count - 1));
    *r = {static_cast<double>(start), 1.0, 0.0, int_range_last(last, 1, b), count, count - 2, count - 1};
}

int krtRangeCount(const krtRange *r) { return r->count; }

}
