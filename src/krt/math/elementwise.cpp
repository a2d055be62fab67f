// Elementwise functions of one real argument: dest(i) = f(src(i)).
//
// One loop per pair of element kinds and function, chosen once per call.
// Each element is read before it is written, so dest may be src.  The
// results are real: outside a function's real domain the standard function's
// IEEE result (mostly NaN) is stored by the destination's store rule.  The
// square root of doubles into doubles runs four at a time with AVX2.
#include <cmath>
#include <type_traits>

#include "internal/elements.h"
#include "internal/kernels.h"
#include "internal/records.h"

using namespace krt;

extern "C" {
double krmLog10Const = 0.0;
}

namespace {

double f_sqrt(double x) { return std::sqrt(x); }

#if KRT_HAVE_AVX2
// The square root four at a time: IEEE square roots are correctly rounded,
// and a negative argument gives the same default NaN as the standard
// function, so the vector instruction gives the standard function's bits.
KRT_AVX2 void sqrt_avx2(double *d, const double *s, int64_t count) {
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) _mm256_storeu_pd(d + i, _mm256_sqrt_pd(_mm256_loadu_pd(s + i)));
    for (; i < count; ++i) d[i] = f_sqrt(s[i]);
}
#endif

template <class D, class S, double (*Fn)(double)> void apply(void *dst, const void *src, int64_t count) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
#if KRT_HAVE_AVX2
    if constexpr (Fn == f_sqrt && std::is_same_v<D, E64> && std::is_same_v<S, E64>) {
        if (use_avx2()) {
            sqrt_avx2(d, s, count);
            return;
        }
    }
#endif
    for (int64_t i = 0; i < count; ++i) d[i] = from_double<D>(Fn(as_double(s[i])));
}

template <double (*Fn)(double)> void elementwise(kaArray *dest, kaArray *src) {
    // A source without a value reads as 0 x 0 (its counts mean nothing, and
    // it has no elements to read): the destination becomes empty, and in
    // place nothing changes.
    if (is_never_set(src)) {
        if (dest != src) krtAllocateMatrix(dest, 0, 0);
        return;
    }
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
