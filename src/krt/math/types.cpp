// The type built-ins: double, logical and char of a value, the tests of
// what a value holds (ischar, islogical), and the test of one case of a
// switch.
//
// The conversions read each element by the element rule of the source and
// store it by the store rule of the destination, which keeps its type code;
// only the marks (string, logical) say what the result holds.  Each is one
// loop over a pair of element kinds, chosen once per call.
#include <cstdint>

#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// The element operations.  Each maps the real element (and the imaginary
// one, 0.0 without an imaginary part) to the double that is stored.
struct AsNumber {
    static double apply(double re, double) { return re; }
};
// 1 when either part is nonzero (a NaN is nonzero, as in conditions).
struct AsTruth {
    static double apply(double re, double im) { return re != 0.0 || im != 0.0 ? 1.0 : 0.0; }
};
// The character code: the store rule into 16 bits.
struct AsCode {
    static double apply(double re, double) { return as_double(to_low16(re)); }
};

template <class Op, class D, class S, bool Imag>
void map_elements(D *d, const S *s, const double *si, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = from_double<D>(Op::apply(as_double(s[i]), Imag ? si[i] : 0.0));
}

// dest = Op of every element of src, src's shape; dest may be src.  The
// imaginary part of a COMPLEX destination is src's (keep_imag, when src
// has one) or zeros.
template <class Op> void convert_values(kaArray *dest, kaArray *src, bool keep_imag) {
    reset_if_never_set(src);
    const int m = kaGetM(src), n = kaGetN(src);
    const int64_t count = element_count(src);
    const int ssize = element_size(src->type);
    if (count > 0 && (ssize == 0 || kaGetPr(src) == nullptr)) krmFatal("bad element size");
    // In place the allocation keeps the shape and the elements (a borrowed
    // value is copied into storage of the record's own first), and each
    // element is read before it is written.
    krtAllocateMatrix(dest, m, n);
    const void *sp = kaGetPr(src);
    const double *si = static_cast<const double *>(kaGetPi(src));
    void *dp = kaGetPr(dest);
    if (count > 0 &&
        !with_kind(element_size(dest->type), [&](auto dk) {
            using D = typename decltype(dk)::type;
            with_kind(ssize, [&](auto sk) {
                using S = typename decltype(sk)::type;
                if (si != nullptr)
                    map_elements<Op, D, S, true>(static_cast<D *>(dp), static_cast<const S *>(sp), si, count);
                else
                    map_elements<Op, D, S, false>(static_cast<D *>(dp), static_cast<const S *>(sp), si, count);
            });
        }))
        krmFatal("bad element size");
    double *di = static_cast<double *>(kaGetPi(dest));
    if (di != nullptr && count > 0) {
        if (keep_imag && si != nullptr)
            krmMemCpy(di, si, static_cast<int>(count), 8);
        else
            krmMemSetDouble(di, 0.0, static_cast<int>(count));
    }
}

// A 1 x 1 record's value, both parts (the imaginary 0.0 without one).
void scalar_value(const kaArray *r, double *re, double *im) {
    if (kaGetPr(r) == nullptr || element_size(r->type) == 0) krmFatal("bad element size");
    *re = element_as_double(kaGetPr(r), element_size(r->type), 0);
    *im = kaGetPi(r) != nullptr ? static_cast<const double *>(kaGetPi(r))[0] : 0.0;
}

}  // namespace

extern "C" {

void krtDouble(kaArray *dest, kaArray *src) {
    convert_values<AsNumber>(dest, src, true);
    set_flag(dest, KA_STRING, false);
    set_flag(dest, KA_LOGICAL, false);
}

void krtLogical(kaArray *dest, kaArray *src) {
    convert_values<AsTruth>(dest, src, false);
    set_flag(dest, KA_STRING, false);
    set_flag(dest, KA_LOGICAL, true);
}

void krtChar(kaArray *dest, kaArray *src) {
    convert_values<AsCode>(dest, src, false);
    set_flag(dest, KA_STRING, true);
    set_flag(dest, KA_LOGICAL, false);
}

int krtIsString(kaArray *r) {
    reset_if_never_set(r);
    return is_string_record(r) ? 1 : 0;
}

int krtIsLogicalValue(kaArray *r) {
    reset_if_never_set(r);
    return r->type == LOGICAL || has_flag(r, KA_LOGICAL) ? 1 : 0;
}

int krtSwitchMatch(kaArray *value, kaArray *c) {
    reset_if_never_set(value);
    reset_if_never_set(c);
    const bool vs = is_string_record(value), cs = is_string_record(c);
    if (vs || cs) return vs && cs ? krtStrcmp(value, c) : 0;
    if (element_count(value) != 1 || element_count(c) != 1) return 0;
    double vr, vi, cr, ci;
    scalar_value(value, &vr, &vi);
    scalar_value(c, &cr, &ci);
    return vr == cr && vi == ci ? 1 : 0;
}

}
