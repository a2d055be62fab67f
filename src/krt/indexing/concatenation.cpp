// Concatenation: [a, b] joins columns side by side, [a; b] stacks rows.
//
// A longer bracket expression is a chain of two-operand calls whose
// destination is an operand of the next, so the destination may be either
// operand.  The result is then built in a work record and handed over to the
// destination at the end; the operand stays readable until the copy is
// complete.  A STATIC destination gets its new storage from the STATIC chain
// and stays STATIC; every other destination gets host storage (a GLOBAL or
// AUTO one continues as UNSET, its old storage only detached).
//
// The join raises its errors before anything is allocated, so none leaves
// a work record's storage behind.  With one operand empty the result is the
// converting copy of the other, with that copy's checks and rounding.
#include <climits>
#include <cstring>
#include <type_traits>

#include "internal/elements.h"
#include "internal/kernels.h"
#include "internal/records.h"
#include "internal/text.h"

using namespace krt;

namespace {

// An operand is empty when it is never set or has no rows or no columns.
// A never-set operand counts as 0 x 0: its counts mean nothing.
bool is_empty(const kaArray *r) { return is_never_set(r) || kaGetM(r) == 0 || kaGetN(r) == 0; }
int rows_of(const kaArray *r) { return is_never_set(r) ? 0 : kaGetM(r); }
int cols_of(const kaArray *r) { return is_never_set(r) ? 0 : kaGetN(r); }

bool is_logical(const kaArray *r) { return has_flag(r, KA_LOGICAL) || r->type == LOGICAL; }

// A joined count that does not fit the int counts of a record.
int joined(int a, int b) { return checked_count(static_cast<int64_t>(a) + b, 1); }

// An operand must have an element kind to be copied from; tested before
// anything is allocated (the copy would raise the same).
void check_element_kind(const kaArray *r) {
    const int size = element_size(r->type);
    if (size != 2 && size != 4 && size != 8) krmError("Bad size for GenMemCpy");
}

// Row: [a, b], the columns side by side; Column: [a; b], the rows stacked.
enum class Build { Row, Column };

// Both operands empty: the shape of the empty result.
void join_empty(kaArray *dst, const kaArray *a, const kaArray *b, Build build) {
    const int ma = rows_of(a), na = cols_of(a), mb = rows_of(b), nb = cols_of(b);
    const int rows = build == Build::Row ? (ma > mb ? ma : mb) : joined(ma, mb);
    const int cols = build == Build::Row ? joined(na, nb) : (na > nb ? na : nb);
    if (rows == 0)
        krtAllocateMatrix(dst, 0, cols);
    else if (cols == 0)
        krtAllocateMatrix(dst, rows, 0);
    else
        krtAllocateMatrix(dst, 0, 0);
}

[[noreturn]] void shape_mismatch(const kaArray *a, const kaArray *b, Build build) {
    char buf[kMessageSize];
    Text t(buf, sizeof buf);
    t.str(build == Build::Row ? "Array shape mismatch:\n    [ ... ] row build combines "
                              : "Array shape mismatch:\n    [ ... ; ... ] column build  combines ");
    t.dec(kaGetM(a)).str("x").dec(kaGetN(a)).str(" with ").dec(kaGetM(b)).str("x").dec(kaGetN(b)).str("\n");
    krmError(buf);
}

// Copies a run of `count` elements of one kind: short runs element by
// element (a call per run would cost more than the run), long ones as one
// block.  A null source is a run of zeros, written only when `zeros`.
template <class T> inline void copy_run(T *d, const T *s, int64_t count, bool zeros) {
    if (s == nullptr) {
        if (zeros)
            for (int64_t i = 0; i < count; ++i) d[i] = T(0);
    } else if (count <= 16) {
        for (int64_t i = 0; i < count; ++i) d[i] = s[i];
    } else {
        std::memmove(d, s, static_cast<size_t>(count) * sizeof(T));
    }
}

#if KRT_HAVE_AVX2
// [a; b] of two rows of doubles: the elements of a and b interleaved, four
// columns at a time.
KRT_AVX2 void interleave_avx2(double *d, const double *a, const double *b, int64_t n) {
    int64_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d x = _mm256_loadu_pd(a + k), y = _mm256_loadu_pd(b + k);
        const __m256d lo = _mm256_unpacklo_pd(x, y), hi = _mm256_unpackhi_pd(x, y);
        _mm256_storeu_pd(d + 2 * k, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(d + 2 * k + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    for (; k < n; ++k) {
        d[2 * k] = a[k];
        d[2 * k + 1] = b[k];
    }
}
#endif

// [a; b] of elements of one kind: column k of the result is column k of a
// (ma elements), then column k of b (mb elements).
template <class T> void stack_columns(T *d, const T *a, const T *b, int64_t ma, int64_t mb, int64_t n, bool zeros) {
    if (ma == 1 && mb == 1 && a != nullptr && b != nullptr) {
#if KRT_HAVE_AVX2
        if constexpr (std::is_same_v<T, E64>) {
            if (use_avx2()) {
                interleave_avx2(d, a, b, n);
                return;
            }
        }
#endif
        for (int64_t k = 0; k < n; ++k) {
            d[2 * k] = a[k];
            d[2 * k + 1] = b[k];
        }
        return;
    }
    for (int64_t k = 0; k < n; ++k, d += ma + mb) {
        copy_run(d, a == nullptr ? nullptr : a + k * ma, ma, zeros);
        copy_run(d + ma, b == nullptr ? nullptr : b + k * mb, mb, zeros);
    }
}

void concatenate(kaArray *dst, kaArray *a, kaArray *b, Build build) {
    if (is_empty(a)) {
        if (!is_empty(b))
            krtCopy(dst, b);
        else
            join_empty(dst, a, b, build);
        return;
    }
    if (is_empty(b)) {
        krtCopy(dst, a);
        return;
    }

    const int ma = kaGetM(a), na = kaGetN(a), mb = kaGetM(b), nb = kaGetN(b);
    if (build == Build::Row ? ma != mb : na != nb) shape_mismatch(a, b, build);
    check_element_kind(a);
    check_element_kind(b);
    const bool in_place = dst == a || dst == b;
    // The destination takes the work record's storage at the end; a class
    // that cannot hold storage is refused before the work record gets any.
    if (in_place && !class_takes_storage(dst->scope)) krmError("illegal scope");

    kaArray work = in_place ? work_record_for(dst) : krtInitialMatrix;
    kaArray *const target = in_place ? &work : dst;
    const int rows = build == Build::Row ? ma : joined(ma, mb);
    const int cols = build == Build::Row ? joined(na, nb) : na;
    const bool fresh = krtAllocateMatrix(target, rows, cols) == 0;
    // A string operand makes a string; otherwise the string flag stays as
    // the allocation gave it for the type (set for CHAR).  Logical only when
    // both operands are.
    if (is_string_record(a) || is_string_record(b)) set_flag(target, KA_STRING, true);
    set_flag(target, KA_LOGICAL, is_logical(a) && is_logical(b));

    if (build == Build::Row) {
        // Column-major storage: A's elements, then B's, as two blocks.
        const int count_a = ma * na;
        copy_elements(target, 0, a, 0, count_a, fresh);
        copy_elements(target, count_a, b, 0, mb * nb, fresh);
    } else if (element_size(target->type) == element_size(a->type) &&
               element_size(target->type) == element_size(b->type)) {
        // Column by column, A's column then B's, without conversion.
        with_kind(element_size(target->type), [&](auto k) {
            using T = typename decltype(k)::type;
            stack_columns(static_cast<T *>(kaGetPr(target)), static_cast<const T *>(kaGetPr(a)),
                          static_cast<const T *>(kaGetPr(b)), ma, mb, na, true);
        });
        if (kaGetPi(target) != nullptr)
            stack_columns(static_cast<double *>(kaGetPi(target)), static_cast<const double *>(kaGetPi(a)),
                          static_cast<const double *>(kaGetPi(b)), ma, mb, na, !fresh);
    } else {
        // Column by column: A's column, then B's.
        for (int k = 0; k < na; ++k) {
            const int64_t at = static_cast<int64_t>(k) * rows;
            copy_elements(target, at, a, static_cast<int64_t>(k) * ma, ma, fresh);
            copy_elements(target, at + ma, b, static_cast<int64_t>(k) * mb, mb, fresh);
        }
    }

    if (in_place) {
        hand_over(dst, &work);
        set_flag(dst, KA_STRING, has_flag(&work, KA_STRING));
        set_flag(dst, KA_LOGICAL, has_flag(&work, KA_LOGICAL));
    }
}

}  // namespace

extern "C" {

void krtCatenateColumns(kaArray *dst, kaArray *a, kaArray *b) { concatenate(dst, a, b, Build::Row); }

void krtCatenateRows(kaArray *dst, kaArray *a, kaArray *b) { concatenate(dst, a, b, Build::Column); }

}
