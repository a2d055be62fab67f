// Elementwise functions of one real argument: dest(i) = f(src(i)).
//
// One loop per pair of element kinds and function, chosen once per call.
// Each element is read before it is written, so dest may be src.  The
// results are real: outside a function's real domain the standard function's
// IEEE result (mostly NaN) is stored by the destination's store rule.
#include <cmath>

#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

extern "C" {
double krmLog10Const = 0.0;
}

namespace {

template <class D, class S, double (*Fn)(double)> void apply(void *dst, const void *src, int64_t count) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    for (int64_t i = 0; i < count; ++i) d[i] = from_double<D>(Fn(as_double(s[i])));
}

template <double (*Fn)(double)> void elementwise(kaArray *dest, kaArray *src) {
    int fresh = 1;
    if (dest != src) fresh = krtAllocateMatrix(dest, kaGetM(src), kaGetN(src));
    const int64_t count = element_count(dest);
    if (count > 0) {
        void *d = kaGetPr(dest);
        const void *s = kaGetPr(src);
        with_kind(element_size(dest->type), [&](auto dk) {
            using D = typename decltype(dk)::type;
            with_read_kind(element_size(src->type), [&](auto sk) {
                using S = typename decltype(sk)::type;
                apply<D, S, Fn>(d, s, count);
            });
        });
    }
    if (fresh != 0 && kaGetPi(dest) != nullptr && count > 0)
        krmMemSetDouble(kaGetPi(dest), 0.0, static_cast<int>(count));
}

double f_sin(double x) { return std::sin(x); }
double f_cos(double x) { return std::cos(x); }
double f_tan(double x) { return std::tan(x); }
double f_asin(double x) { return std::asin(x); }
double f_acos(double x) { return std::acos(x); }
double f_atan(double x) { return std::atan(x); }
double f_log(double x) { return std::log(x); }
// The base-10 logarithm is the quotient of two natural logarithms.
double f_log10(double x) { return std::log(x) / krmLog10Const; }
double f_sqrt(double x) { return std::sqrt(x); }

}  // namespace

extern "C" {

void krtSin(kaArray *dest, kaArray *src) { elementwise<f_sin>(dest, src); }
void krtCos(kaArray *dest, kaArray *src) { elementwise<f_cos>(dest, src); }
void krtTan(kaArray *dest, kaArray *src) { elementwise<f_tan>(dest, src); }
void krtAsin(kaArray *dest, kaArray *src) { elementwise<f_asin>(dest, src); }
void krtAcos(kaArray *dest, kaArray *src) { elementwise<f_acos>(dest, src); }
void krtAtan(kaArray *dest, kaArray *src) { elementwise<f_atan>(dest, src); }
void krtLog(kaArray *dest, kaArray *src) { elementwise<f_log>(dest, src); }
void krtSqrt(kaArray *dest, kaArray *src) { elementwise<f_sqrt>(dest, src); }

void krtLog10(kaArray *dest, kaArray *src) {
    if (krmLog10Const == 0.0) krmLog10Const = std::log(10.0);
    elementwise<f_log10>(dest, src);
}

}
