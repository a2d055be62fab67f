// sign of a matrix: every element becomes 1, 0 or -1 by the sign of its real
// value, stored in the destination's own type.
//
// One loop per pair of element kinds, chosen once per call.  Each element is
// read before it is written, so dest may be src.  A NaN has no integer sign:
// it gives the host's NaN in a double destination and an internal error in
// an integer one, raised at the first NaN after the elements before it were
// stored.
#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// The sign of a value that is not NaN, in each element kind (-1 in 16 bits
// is 65535), with the error a NaN raises in that kind.
template <class D> struct Sign;
template <> struct Sign<E64> {
    static E64 of(double x) { return x > 0.0 ? 1.0 : x == 0.0 ? 0.0 : -1.0; }
    static constexpr const char *nan_error = nullptr;
};
template <> struct Sign<E32> {
    static E32 of(double x) { return x > 0.0 ? 1 : x == 0.0 ? 0 : -1; }
    static constexpr const char *nan_error = "sign(NaN) is illegal when the result must be an integer";
};
template <> struct Sign<E16> {
    static E16 of(double x) { return x > 0.0 ? 1 : x == 0.0 ? 0 : 65535; }
    static constexpr const char *nan_error = "sign(NaN) is illegal when the result must be a short integer";
};

template <class D, class S> void sign_elements(void *dst, const void *src, int64_t count, double nan) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    for (int64_t i = 0; i < count; ++i) {
        const double x = as_double(s[i]);
        if (x != x) {  // NaN
            if constexpr (Sign<D>::nan_error == nullptr)
                d[i] = nan;
            else
                krmFatal(Sign<D>::nan_error);
        } else {
            d[i] = Sign<D>::of(x);
        }
    }
}

}  // namespace

extern "C" {

void krtSign(kaArray *dest, kaArray *src) {
    // A source without a value reads as 0 x 0; signed in place it stays as
    // it is.
    if (dest == src && is_never_set(src)) return;
    int kept = 1;
    if (dest != src) {
        const bool undefined = is_never_set(src);
        kept = krtAllocateMatrix(dest, undefined ? 0 : kaGetM(src), undefined ? 0 : kaGetN(src));
    }
    const int64_t count = element_count(dest);
    if (count < 1) return;
    const int dsize = element_size(dest->type);
    void *d = kaGetPr(dest);
    const void *s = kaGetPr(src);
    const double nan = kaGetNaN();
    with_kind(dsize, [&](auto dk) {
        using D = typename decltype(dk)::type;
        with_read_kind(element_size(src->type), [&](auto sk) {
            sign_elements<D, typename decltype(sk)::type>(d, s, count, nan);
        });
    });
    // Signs are real: a double destination's imaginary part is cleared
    // unless it is fresh zeroed storage.
    if (dsize == 8 && kept != 0 && kaGetPi(dest) != nullptr)
        krmMemSetDouble(kaGetPi(dest), 0.0, static_cast<int>(count));
}

}
