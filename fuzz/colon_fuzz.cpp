// Colon ranges on arbitrary doubles: start:end, start:step:end, the integer
// range, the forms over records, and the scalar count and largest element,
// into records of every type and class; and the scalar kernels that
// compiled code calls on doubles and ints (powers, division, logarithms,
// rounding, signs, extrema), where the sanitizers watch the conversions.
//
// Checked: the record; the shape (a row, the 1 x 1 NaN of a non-finite
// operand, 0 x 0 for an empty operand record); for a double destination and
// finite operands, that the range starts at the start (a single element
// may be the end instead, within its tolerance) and every element lies
// between start and end (up to the end's tolerance), each a finite number.  Ranges whose storage the record's arithmetic cannot hold must
// end in "Out of memory"; ranges of a legitimate size too large to be quick
// are not asked for.
#include <climits>
#include <cmath>

#include "internal/elements.h"
#include "internal/records.h"
#include "support.h"

namespace {

using fuzz::require;

enum class Form { Colon2, Colon, IntColon, MatrixColon2, MatrixColon, Count, Scalars };

// About how many elements the range has (a double: it may be far beyond
// the int range).
double estimate(double a, double d, double b) {
    if (!std::isfinite(a) || !std::isfinite(d) || !std::isfinite(b)) return 1;
    if (d == 0.0) return 0;
    const double q = (b - a) / d;
    return q < 0 ? 0 : std::floor(q) + 1;
}

// Whether a range of about `count` elements is worth asking for: small, or
// so large that every element kind overflows the record's arithmetic.
bool worth(double count) { return count <= 20000.0 || count >= 2147483648.0 * 1.001; }

// An operand record of any type holding x (or nothing).
kaArray operand(FuzzedDataProvider &in, double x) {
    const int type = fuzz::numeric_type(in);
    kaArray r = fuzz::declared(type, LOCAL, in.ConsumeIntegralInRange<int>(0, 7) == 0);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        if (r.alloc >= 0) krtAllocateMatrix(&r, in.ConsumeBool() ? 0 : 1, 0);
        return r;
    }
    krtCreateScalar(&r, x, 0.0);
    return r;
}

// The range in a double destination: a row, starting at a, each element
// finite and within [min(a, b), max(a, b)] widened by the end tolerance.
void check_values(const kaArray *r, double a, double b) {
    const int64_t count = krt::element_count(r);
    if (count == 0) return;
    const double *e = static_cast<const double *>(kaGetPr(r));
    // The last element is the end when it lies within the end's tolerance,
    // also when it is the only one.
    require(e[0] == a || (count == 1 && e[0] == b), "a range that does not start at its start");
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    const double tol = 4 * 2.220446049250313e-16 * std::fmax(std::fabs(a), std::fabs(b));
    for (int64_t k = 0; k < count; ++k) {
        require(std::isfinite(e[k]), "a range element that is not finite");
        require(e[k] >= lo - tol && e[k] <= hi + tol, "a range element beyond the range's ends");
    }
}

// The scalar kernels on the input's numbers, with what is known of their
// results.
void scalar_kernels(double x, double y, double z, int i, int j) {
    double re = 0, im = 0;
    krmPower(&re, &im, x, y, z, x);
    krmPower(&re, &im, x, 0.0, z, 0.0);
    krmDivide(&re, &im, x, y, z, x);
    krmDivideRealpart(x, y, z, 0.0);
    krmDivideImagPart(x, y, 0.0, z);
    krmLog(&re, &im, x, y);
    krmComplexRound(&re, &im, x, y);
    krmRealPowerInt(x, i);
    krmLog10(x);
    const double h = krmHypot(x, y);
    require(std::isnan(h) || h >= 0.0, "a negative hypot");
    const double r = krmRound(x), f = krmFix(x);
    require(!std::isfinite(r) || r == std::floor(r), "a rounded value that is not whole");
    require(std::isnan(x) || std::fabs(f) <= std::fabs(x), "fix moved away from zero");
    require(krmIntMax(i, j) == std::max(i, j) && krmIntMin(i, j) == std::min(i, j), "the extrema of two ints");
    krmMax(x, y);
    krmMin(x, y);
    const int s1 = krmRealSign(x), s2 = krmIntSign(i);
    require(s1 >= -1 && s1 <= 1 && s2 >= -1 && s2 <= 1, "a sign that is not -1, 0 or 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const fuzz::Baseline base = fuzz::baseline();
    const Form form = static_cast<Form>(in.ConsumeIntegralInRange<int>(0, 6));
    const int type = fuzz::any_type(in);
    const int scope = fuzz::any_scope(in);
    const bool never_set = in.ConsumeBool();
    double a = fuzz::any_double(in), d = fuzz::any_double(in), b = fuzz::any_double(in);
    const int ia = fuzz::any_int(in), is = fuzz::any_int(in);

    kaArray r = fuzz::declared(type, scope, never_set);
    fuzz::call(
        [&] {
            switch (form) {
            case Form::Colon2:
                if (!worth(estimate(a, 1, b))) return;
                krtColon2(&r, a, b);
                d = 1;
                break;
            case Form::Colon:
                if (!worth(estimate(a, d, b))) return;
                krtColon(&r, a, d, b);
                break;
            case Form::IntColon:
                if (!worth(estimate(ia, is, b))) return;
                krtIntColon(&r, ia, is, b);
                a = ia;
                d = is;
                break;
            case Form::MatrixColon2:
            case Form::MatrixColon: {
                if (!worth(estimate(a, form == Form::MatrixColon ? d : 1, b))) return;
                kaArray ra = operand(in, a), rd = operand(in, d), rb = operand(in, b);
                // The operands as the range reads them: their first element.
                const auto first = [](kaArray *x, double *v) {
                    if (x->alloc < 0 || krt::element_count(x) == 0) return false;
                    *v = krt::element_as_double(kaGetPr(x), krt::element_size(x->type), 0);
                    return true;
                };
                const bool has_a = first(&ra, &a);
                const bool has_b = first(&rb, &b);
                bool all = has_a && has_b;
                if (form == Form::MatrixColon) {
                    all = first(&rd, &d) && all;
                    if (!worth(estimate(a, d, b))) return;
                    krtMatrixColon(&r, &ra, &rd, &rb);
                } else {
                    d = 1;
                    if (!worth(estimate(a, 1, b))) return;
                    krtMatrixColon2(&r, &ra, &rb);
                }
                fuzz::check_record(&r, "a range over records");
                if (!all) {
                    require(kaGetM(&r) == 0 && kaGetN(&r) == 0, "a range of an empty operand that is not 0 x 0");
                    return;
                }
                break;
            }
            case Form::Count: {
                const int count = krmColonCount(a, d, b);
                const int max = krmColonMax(a, d, b);
                require(count >= 0, "a negative range count");
                (void)max;
                return;
            }
            case Form::Scalars:
                scalar_kernels(a, d, b, ia, is);
                return;
            }
            fuzz::check_record(&r, "a range");
            if (r.alloc < 0 || !krt::is_compiler_type(r.type)) return;
            const bool finite = std::isfinite(a) && std::isfinite(d) && std::isfinite(b);
            require(kaGetM(&r) == 1, "a range that is not a row");
            if (!finite) {
                require(kaGetN(&r) == 1, "a range of a non-finite operand that is not 1 x 1");
                return;
            }
            if (krt::element_size(r.type) == 8 && r.type != CELL) check_values(&r, a, b);
        },
        base);
    if (r.scope == STATIC) fuzz::check_record(&r, "a STATIC range after its call");
    fuzz::finish(base);
    return 0;
}
