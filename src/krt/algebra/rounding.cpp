// Rounding of matrices: fix, round, floor and ceil element by element, and
// the rounding of one double that the colon ranges use.
#include <cmath>

#include "internal/elements.h"
#include "internal/import.h"
#include "internal/records.h"

using namespace krt;

namespace {

double floor_of(double x) { return std::floor(x); }
double ceil_of(double x) { return std::ceil(x); }

bool holds_integers(int type) {
    return type == INT32 || type == IX_BOOL || type == IX_TEXT || type == IX_INT || type == CHAR || type == LOGICAL;
}

// What sets the rounding built-ins apart besides the rounding itself.
struct Rounding {
    const char *bad_type;        // the internal error for an unsupported destination
    bool checks_complex;         // fix refuses a complex value for a real variable
    bool integer_copy_clears;    // round clears the string and logical flags
};

template <class D, class S, double (*Round)(double)> void round_elements(void *dst, const void *src, int64_t count) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    for (int64_t i = 0; i < count; ++i) d[i] = from_double<D>(Round(as_double(s[i])));
}

template <double (*Round)(double)> void round_matrix(kaArray *dest, kaArray *src, const Rounding &how) {
    if (how.checks_complex && src->type == COMPLEX && !krtActuallyReal(src) && dest->type != COMPLEX)
        krmError("Attempting to assign to a real variable the result of calling 'fix' on a complex value");
    // Integers are whole already, and a source without a value has no
    // elements to read (its counts mean nothing): both are copied, which
    // makes the destination of the latter never set, as krtCopy does.
    if (holds_integers(src->type) || is_never_set(src)) {
        krtCopy(dest, src);
        if (how.integer_copy_clears) {
            set_flag(dest, KA_STRING, false);
            set_flag(dest, KA_LOGICAL, false);
        }
        return;
    }
    if (dest != src) krtAllocateMatrix(dest, kaGetM(src), kaGetN(src));
    const int64_t n = element_count(dest);
    if (dest->type == CELL || dest->type == STRUCT || dest->type == SPARSE || !is_compiler_type(dest->type))
        krmFatal(how.bad_type);
    if (dest->type == COMPLEX) {
        double *di = static_cast<double *>(kaGetPi(dest));
        const double *si = static_cast<const double *>(kaGetPi(src));
        if (si != nullptr) {
            round_elements<E64, E64, Round>(di, si, n);
        } else {
            krmMemSetDouble(di, 0.0, static_cast<int>(n));
        }
    }
    void *d = kaGetPr(dest);
    const void *s = kaGetPr(src);
    with_kind(element_size(dest->type), [&](auto dk) {
        using D = typename decltype(dk)::type;
        with_read_kind(element_size(src->type), [&](auto sk) {
            round_elements<D, typename decltype(sk)::type, Round>(d, s, n);
        });
    });
}

}  // namespace

extern "C" {

void krtFix(kaArray *dest, kaArray *src) { round_matrix<krmFix>(dest, src, {"bad type for Fix", true, false}); }
void krtRound(kaArray *dest, kaArray *src) { round_matrix<krmRound>(dest, src, {"bad type for Round", false, true}); }
void krtFloor(kaArray *dest, kaArray *src) { round_matrix<floor_of>(dest, src, {"bad type for floor", false, false}); }
void krtCeil(kaArray *dest, kaArray *src) { round_matrix<ceil_of>(dest, src, {"bad type for ceil", false, false}); }

double krtRint(double x) {
    const double y = x + 0.5;
    return std::floor(y);
}

}
