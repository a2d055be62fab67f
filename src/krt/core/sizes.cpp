// Size queries, bounds and size checks, and the size arithmetic of
// elementwise results and assignments.
#include "internal/elements.h"
#include "internal/records.h"
#include "internal/text.h"

using namespace krt;

extern "C" {

int krtGetLength(kaArray *r) {
    reset_if_never_set(r);
    const int m = kaGetM(r), n = kaGetN(r);
    // Without this test a 0 x 5 record would report length 5 instead of 0.
    if (m == 0 || n == 0) return 0;
    return m > n ? m : n;
}

int krtIsEmpty(kaArray *r) {
    reset_if_never_set(r);
    return (kaGetM(r) == 0 || kaGetN(r) == 0) ? 1 : 0;
}

void krtGetMatrixSize(int *m, int *n, kaArray *r) {
    reset_if_never_set(r);
    *m = kaGetM(r);
    *n = kaGetN(r);
}

int krtGetDimensionSize(kaArray *r, int dimension) {
    reset_if_never_set(r);
    if (dimension == 1) return kaGetM(r);
    if (dimension == 2) return kaGetN(r);
    krmError("Second argument of size must be 1 or 2");
}

void krtSize(kaArray *dest, kaArray *src) {
    // Both counts are read before dest is allocated, so that with dest == src the old shape is
    // stored and not the new 1 x 2.
    const int m = kaGetM(src), n = kaGetN(src);
    const int fresh = krtAllocateMatrix(dest, 1, 2);
    switch (dest->type) {
    case INT32:
    case IX_INT: {
        int32_t *p = static_cast<int32_t *>(kaGetPr(dest));
        p[0] = m;
        p[1] = n;
        return;
    }
    case COMPLEX:
        // A zero return from krtAllocateMatrix promises fresh zeroed storage, so the imaginary
        // part needs clearing only after any other return. The real parts are then stored by the
        // REAL case.
        if (kaGetPi(dest) != nullptr && fresh != 0) krmMemSetDouble(kaGetPi(dest), 0.0, 2);
        [[fallthrough]];
    case REAL: {
        double *p = static_cast<double *>(kaGetPr(dest));
        p[0] = m;
        p[1] = n;
        return;
    }
    default:
        krmFatal("bad type for Size");
    }
}

void krtCheckVectorSize(kaArray *r, int k) {
    const int m = kaGetM(r), n = kaGetN(r);
    // The product is formed in 64 bits because 65536 x 65536 would overflow an int. A negative k
    // is refused whatever the size.
    if (static_cast<int64_t>(m) * n >= k && k >= 0) return;
    char buf[kMessageSize];
    Text(buf, sizeof buf)
        .str(m > 1 && n > 1 ? "Cannot grow vector reference to 2-d array: \n" : "Vector bounds exceeded: \n")
        .str("(element ").dec(k).str(" in array of size ").dec(m).str("x").dec(n).str(")");
    krmError(buf);
}

void krtCheckMatrixSize(kaArray *r, int i, int j) {
    const int m = kaGetM(r), n = kaGetN(r);
    if (m >= i && n >= j) return;
    char buf[kMessageSize];
    Text(buf, sizeof buf)
        .str("Array bounds exceeded: \nReference to element (").dec(i).str(",").dec(j)
        .str(") in array of size ").dec(m).str("x").dec(n);
    krmError(buf);
}

// Tests nothing itself: the caller has already found the element invalid. For kind 1 the value of
// j is ignored, so callers pass 0.
void krtBounds(kaArray *r, int kind, int i, int j) {
    char buf[kMessageSize];
    Text t(buf, sizeof buf);
    t.str("Array bounds exceeded: \n    Reference to element (").dec(i);
    if (kind != 1) t.str(",").dec(j);
    t.str(") in array of size ").dec(kaGetM(r)).str("x").dec(kaGetN(r));
    krmError(buf);
}

// The order of the arguments matters for the message: krmCheck(6, 4) reports "4 elements assigned
// to 6".
void krmCheck(int have, int assigned) {
    if (have == assigned) return;
    char buf[kMessageSize];
    Text(buf, sizeof buf).str("Array size mismatch:\n    ").dec(assigned).str(" elements assigned to ").dec(have);
    krmError(buf);
}

int krtGetMaxIndex(kaArray *subs) {
    reset_if_never_set(subs);
    const int64_t count = element_count(subs);
    const void *p = kaGetPr(subs);
    int max = 0;
    // The case is chosen by element width, so types that store alike share a loop.
    switch (element_size(subs->type)) {
    case 2:
        for (int64_t i = 0; i < count; ++i) {
            const int v = static_cast<const E16 *>(p)[i];
            // These codes are unsigned, so 0 is the only value below 1.
            if (v == 0) krtBounds(subs, 1, 0, 0);
            if (v > max) max = v;
        }
        break;
    case 4:
        for (int64_t i = 0; i < count; ++i) {
            const int v = static_cast<const E32 *>(p)[i];
            if (v < 1) krtBounds(subs, 1, v, 0);
            if (v > max) max = v;
        }
        break;
    case 8:
        for (int64_t i = 0; i < count; ++i) {
            // Adding 0.5 before the conversion rounds to the nearest position: 2.6 becomes 3.1 and
            // then 3, while 0.4 becomes 0.9 and then 0, which is refused.
            const int v = to_int32(static_cast<const E64 *>(p)[i] + 0.5);
            if (v > max) max = v;
            if (v < 1) krtBounds(subs, 1, v, 0);
        }
        break;
    default:
        break;
    }
    // Still 0 when subs is empty, since no loop ran.
    return max;
}

void krtColonOnLhs(kaArray *r, int k) {
    reset_if_never_set(r);
    const int m = kaGetM(r), n = kaGetN(r);
    // Any empty shape, 0 x 5 included, is replaced by a k x 1 column. The values are left for the
    // caller to store.
    if (m == 0 || n == 0) {
        krtAllocateMatrix(r, k, 1);
        return;
    }
    // One value may fill a target of any size, so a 3 x 4 record accepts k = 1 or k = 12.
    if (k == 1) return;
    krmCheck(checked_count(m, n), k);
}

int krmCalcResultSize(int rows, int *cols, int r, int c) {
    // Clamping comes before the products below, or a -1 x -1 operand would pass as a scalar. The
    // clamped *cols is also what the caller gets back.
    if (r < 0) r = 0;
    if (c < 0) c = 0;
    if (rows < 0) rows = 0;
    if (*cols < 0) *cols = 0;
    if (static_cast<int64_t>(r) * c == 1) return rows;
    if (static_cast<int64_t>(rows) * *cols == 1) {
        *cols = c;
        return r;
    }
    // A non-empty operand must match the accumulated size.  An empty one
    // gives r rows with the accumulated columns, but never a size with
    // elements that the empty operand lacks (0 x n with n x 0 would give
    // n x n, 2 x 3 with 2 x 0 would give 2 x 3), and two empty sizes that
    // are each other's transposes (3 x 0 with 0 x 3) do not combine either.
    const int64_t operand = static_cast<int64_t>(r) * c;
    // With 2 x 3 accumulated, a 0 x 5 operand passes (0 * 3 is 0) and gives 0 x 3. The test r != c
    // lets 0 x 0 combine with 0 x 0, which is its own transpose.
    const bool mismatch = operand != 0 ? (r != rows || c != *cols)
                                       : static_cast<int64_t>(r) * *cols != 0 ||
                                             (r == *cols && c == rows && r != c);
    if (mismatch) {
        char buf[kMessageSize];
        Text(buf, sizeof buf)
            .str("Array shape mismatch: combining ").dec(r).str("x").dec(c)
            .str(" with ").dec(rows).str("x").dec(*cols);
        krmError(buf);
    }
    return r;
}

int krtCalcSubscriptDimensions(int rows, int *cols, int r, int c, kaArray *q) {
    // Only a vector operand is turned: a 1 x 4 operand with a 6 x 1 q becomes 4 x 1. A q that is 1
    // x 1, empty or a full matrix has no orientation to give, so r and c stay as passed.
    if (r == 1 || c == 1) {
        const int qm = kaGetM(q), qn = kaGetN(q);
        const int count = checked_count(r, c);
        if (qn == 1 && qm > 1) {
            r = count;
            c = 1;
        } else if (qm == 1 && qn > 1) {
            r = 1;
            c = count;
        }
    }
    return krmCalcResultSize(rows, cols, r, c);
}

}
