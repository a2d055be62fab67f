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

#include "internal/elements.h"
#include "internal/records.h"
#include "internal/text.h"

using namespace krt;

namespace {

// An operand is empty when it is never set or has no rows or no columns.
// A never-set operand counts as 0 x 0: its counts mean nothing.
bool is_empty(const kaArray *r) { return is_never_set(r) || kaGetM(r) == 0 || kaGetN(r) == 0; }
int rows_of(const kaArray *r) { return is_never_set(r) ? 0 : kaGetM(r); }
int cols_of(const kaArray *r) { return is_never_set(r) ? 0 : kaGetN(r); }

bool is_stringy(const kaArray *r) { return has_flag(r, KA_STRING) || r->type == CHAR; }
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

// Copies `count` elements of an operand (converted to the target's element
// size) to element `at` of the target, and the imaginary part with them when
// the target has one: the operand's own, or zeros.  `fresh`: the target's
// storage is new and zero-filled, so zeros need no writing.
void copy_block(kaArray *target, int64_t at, const kaArray *op, int64_t from, int count, bool fresh) {
    const int dsize = element_size(target->type);
    const int ssize = element_size(op->type);
    char *d = static_cast<char *>(kaGetPr(target)) + at * dsize;
    const char *s = static_cast<const char *>(kaGetPr(op)) + from * ssize;
    krmGenMemCpy(d, dsize, s, ssize, 1, count);
    double *dpi = static_cast<double *>(kaGetPi(target));
    if (dpi == nullptr) return;
    const double *spi = static_cast<const double *>(kaGetPi(op));
    if (spi != nullptr)
        krmMemCpy(dpi + at, spi + from, count, 8);
    else if (!fresh)
        krmMemSetDouble(dpi + at, 0.0, count);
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
    if (is_stringy(a) || is_stringy(b)) set_flag(target, KA_STRING, true);
    set_flag(target, KA_LOGICAL, is_logical(a) && is_logical(b));

    if (build == Build::Row) {
        // Column-major storage: A's elements, then B's, as two blocks.
        const int count_a = ma * na;
        copy_block(target, 0, a, 0, count_a, fresh);
        copy_block(target, count_a, b, 0, mb * nb, fresh);
    } else {
        // Column by column: A's column, then B's.
        for (int k = 0; k < na; ++k) {
            const int64_t at = static_cast<int64_t>(k) * rows;
            copy_block(target, at, a, static_cast<int64_t>(k) * ma, ma, fresh);
            copy_block(target, at + ma, b, static_cast<int64_t>(k) * mb, mb, fresh);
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
