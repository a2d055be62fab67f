// Elementwise functions of two real operands with scalar expansion: the
// power with real results and the four-quadrant arctangent.
//
// A 1 x 1 operand is expanded against the other one; otherwise the shapes
// must agree.  Only the real parts are read and the results are real: a
// power without a real value is the standard function's NaN, stored by the
// destination's store rule.  One loop per triple of element kinds and
// function, chosen once per call.
#include <cmath>
#include <cstdint>

#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// d[j] = fn(a[j * sa], b[j * sb]) for j = 0 .. n - 1 in order; a step of 0
// expands a 1 x 1 operand.  Each element is read before it is written, so
// dest may be an operand of the result's shape.
template <class D, class A, class B, double (*Fn)(double, double)>
void apply(void *dst, const void *pa, int64_t sa, const void *pb, int64_t sb, int64_t n) {
    D *d = static_cast<D *>(dst);
    const A *a = static_cast<const A *>(pa);
    const B *b = static_cast<const B *>(pb);
    for (int64_t j = 0; j < n; ++j) d[j] = from_double<D>(Fn(as_double(a[j * sa]), as_double(b[j * sb])));
}

template <double (*Fn)(double, double)> void binary(kaArray *dest, kaArray *a, kaArray *b, const char *mismatch) {
    reset_if_never_set(a);
    reset_if_never_set(b);
    const int am = kaGetM(a), an = kaGetN(a), bm = kaGetM(b), bn = kaGetN(b);
    // An empty operand gives an empty result, whatever the other's shape.
    if (am == 0 || an == 0 || bm == 0 || bn == 0) {
        krtAllocateMatrix(dest, 0, 0);
        return;
    }

    int rm, rn;
    int64_t sa = 1, sb = 1;
    if (am == 1 && an == 1) {
        rm = bm;
        rn = bn;
        sa = 0;
    } else {
        rm = am;
        rn = an;
        if (bm == 1 && bn == 1)
            sb = 0;
        else if (bm != am || bn != an)
            krmError(mismatch);
    }

    // An operand of the result's shape is computed in place.  One of another
    // shape (a 1 x 1 operand expanded against a larger one) cannot hold the
    // result: it is built in a work record under the destination's class and
    // handed over, the operands staying intact while they are read.
    const bool operand = dest == a || dest == b;
    const bool in_place = operand && kaGetM(dest) == rm && kaGetN(dest) == rn;
    const bool handed = operand && !in_place;
    kaArray work = handed ? work_record_for(dest) : krtInitialMatrix;
    kaArray *t = handed ? &work : dest;
    const int kept = in_place ? 1 : krtAllocateMatrix(t, rm, rn);

    const int64_t n = element_count(t);
    if (n > 0) {
        void *d = kaGetPr(t);
        const void *pa = kaGetPr(a);
        const void *pb = kaGetPr(b);
        // A destination whose elements have no kind gets nothing stored.
        with_kind(element_size(t->type), [&](auto dk) {
            using D = typename decltype(dk)::type;
            with_read_kind(element_size(a->type), [&](auto ak) {
                using A = typename decltype(ak)::type;
                with_read_kind(element_size(b->type), [&](auto bk) {
                    using B = typename decltype(bk)::type;
                    apply<D, A, B, Fn>(d, pa, sa, pb, sb, n);
                });
            });
        });
    }
    if (kept != 0 && kaGetPi(t) != nullptr && n > 0) krmMemSetDouble(kaGetPi(t), 0.0, static_cast<int>(n));
    if (handed) hand_over(dest, &work);
}

double f_pow(double x, double y) { return std::pow(x, y); }

// Both zeros, of either sign, give +0.0 without an arctangent.
double f_atan2(double y, double x) {
    if (y == 0.0 && x == 0.0) return 0.0;
    return std::atan2(y, x);
}

}  // namespace

extern "C" {

void krtRealPower(kaArray *dest, kaArray *base, kaArray *exponent) {
    binary<f_pow>(dest, base, exponent, "Dimensions of .^ do not agree");
}

void krtAtan2(kaArray *dest, kaArray *y, kaArray *x) { binary<f_atan2>(dest, y, x, "Dimensions of ATAN2 do not agree"); }

}
