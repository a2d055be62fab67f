/*
 * Supplies the reference side of the benchmarks: loops over raw arrays, and per-call functions
 * that work on a kaArray through the host's accessors. The loops keep no state and rely on the
 * caller for correct sizes. The element functions deal with the subscript first, then switch on
 * the record's type to pick the width of the stored element. Only temp_matrix keeps state between
 * calls, handing out records from a fixed ring that its first call sets up.
 */
#include "peers.h"

#include <cmath>
#include <cstring>

// The attribute also holds under link-time optimisation, where a separate translation unit alone
// would not prevent inlining.
#define PEER __attribute__((noinline))

namespace peer {

PEER void copy_bytes(void *dst, const void *src, size_t bytes) { std::memcpy(dst, src, bytes); }

// Storage is column by column: a is m x k, b is k x n, c is m x n. Floating-point addition is not
// associative, so reordering the l loop could change the last bits and break the bitwise
// comparison with krtMultiply.
PEER void plain_product(double *c, const double *a, const double *b, int64_t m, int64_t n, int64_t k) {
    for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < m; ++i) {
            double s = 0.0;
            for (int64_t l = 0; l < k; ++l) s = s + a[i + l * m] * b[l + j * k];
            c[i + j * m] = s;
        }
}

PEER void bare_sin(double *d, const double *s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = std::sin(s[i]);
}
PEER void bare_sqrt(double *d, const double *s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = std::sqrt(s[i]);
}
PEER void bare_log(double *d, const double *s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = std::log(s[i]);
}

// Needs n >= 1, since s[0] is read unconditionally. A NaN in first place stays the result, because
// no comparison with it is true; a later NaN is passed over.
PEER double plain_max(const double *s, int64_t n) {
    double r = s[0];
    for (int64_t i = 1; i < n; ++i)
        if (s[i] > r) r = s[i];
    return r;
}

// The caller provides room for up to n positions in out. For {0, 3, NaN} it writes 2 and 3 and
// returns 2.
PEER int64_t plain_find(double *out, const double *s, int64_t n) {
    int64_t c = 0;
    for (int64_t i = 0; i < n; ++i)
        if (s[i] != 0.0) out[c++] = static_cast<double>(i + 1);
    return c;
}

PEER bool plain_any(const double *s, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (s[i] != 0.0) return true;
    return false;
}

// An empty array gives true here and false in plain_any.
PEER bool plain_all(const double *s, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (s[i] == 0.0) return false;
    return true;
}

PEER double plain_sum(const double *s, int64_t n) {
    double t = 0.0;
    for (int64_t i = 0; i < n; ++i) t += s[i];
    return t;
}

// Multiplying afresh for each k, instead of adding d repeatedly, keeps rounding errors from piling
// up along the vector.
PEER void plain_colon(double *e, int64_t count, double a, double d) {
    for (int64_t k = 0; k < count; ++k) e[k] = a + static_cast<double>(k) * d;
}

// ---- Per-call work --------------------------------------------------------

namespace {

// Truncates toward zero and saturates, because casting an out-of-range double is undefined. The
// negated comparison also catches NaN, which becomes INT32_MAX.
int32_t to_int32(double x) {
    if (!(x < 2147483648.0)) return INT32_MAX;
    if (x < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Each slot has its own real and imaginary storage. A returned record is overwritten when the ring
// comes round, 32 calls later.
constexpr int kPool = 32;
kaArray pool[kPool];
double pool_re[kPool];
double pool_im[kPool];
int pool_next = 0;
bool pool_ready = false;

}  // namespace

PEER double get_real_vector_element(kaArray *r, int k) {
    // A negative alloc counts as no elements whatever m and n say, so every k then goes to
    // krtBounds. The product is formed in 64 bits because it can exceed an int.
    const int64_t count = r->alloc < 0 ? 0 : static_cast<int64_t>(kaGetM(r)) * kaGetN(r);
    if (k < 1 || k > count) krtBounds(r, 1, k, 0);
    const void *p = kaGetPr(r);
    switch (r->type) {
    case LOGICAL:
    case CHAR:
        return static_cast<const uint16_t *>(p)[k - 1];
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        return static_cast<const int32_t *>(p)[k - 1];
    case REAL:
    case COMPLEX:
        return static_cast<const double *>(p)[k - 1];
    default:
        krmFatal("bad type vector element");
    }
}

PEER kaArray *set_real_vector_element(kaArray *r, int k, double x) {
    if (k < 1) krmError("Nonpositive subscript");
    // Growth comes before the data pointer is fetched below, so the store goes to the storage the
    // record has afterwards.
    if (r->alloc < 0 || k > static_cast<int64_t>(kaGetM(r)) * kaGetN(r)) krtGrowVector(r, k);
    const int64_t offset = k - 1;
    switch (r->type) {
    case LOGICAL:
    case CHAR:
        // Keeps the low 16 bits of the converted integer: 70000 stores 4464 and -1 stores 65535.
        static_cast<uint16_t *>(kaGetPr(r))[offset] = static_cast<uint16_t>(static_cast<uint32_t>(to_int32(x)));
        break;
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        static_cast<int32_t *>(kaGetPr(r))[offset] = to_int32(x);
        break;
    case COMPLEX:
        // A real value replaces the whole complex element, so the imaginary part is cleared before
        // falling through to store the real one.
        if (kaGetPi(r) != nullptr) static_cast<double *>(kaGetPi(r))[offset] = 0.0;
        [[fallthrough]];
    case REAL:
        static_cast<double *>(kaGetPr(r))[offset] = x;
        break;
    default:
        break;
    }
    return r;
}

PEER kaArray *temp_matrix(double re, double im, int type, int logical) {
    const int i = pool_next;
    pool_next = i + 1 == kPool ? 0 : i + 1;
    if (!pool_ready) {
        for (int k = 0; k < kPool; ++k) {
            pool[k] = KRT_MATRIX(KA_CLASS_ARRAY, TEMP);
            pool[k].m = 1;
            pool[k].n = 1;
            kaSetPr(&pool[k], &pool_re[k]);
            pool[k].alloc = 8;
        }
        pool_ready = true;
    }
    kaArray *t = &pool[i];
    switch (type) {
    case COMPLEX:
        pool_im[i] = im;
        pool_re[i] = re;
        kaSetPi(t, &pool_im[i]);
        break;
    case CHAR: {
        // The slot may last have held a COMPLEX value, so its imaginary pointer must be dropped.
        kaSetPi(t, nullptr);
        const uint16_t code = static_cast<uint16_t>(static_cast<uint32_t>(to_int32(re)));
        // The code occupies the first two bytes of the slot's double; memcpy writes them without
        // breaking the aliasing rules.
        std::memcpy(&pool_re[i], &code, sizeof code);
        break;
    }
    case LOGICAL:
    case INT32:
    case REAL:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        kaSetPi(t, nullptr);
        pool_re[i] = re;
        break;
    default:
        krmFatal("bad TempMatrix flag");
    }
    // Flags persist in a reused slot, so both bits are set or cleared explicitly on every call.
    t->flags = (logical & 1) != 0 ? (t->flags | KA_LOGICAL) : (t->flags & ~KA_LOGICAL);
    t->flags = type == CHAR ? (t->flags | KA_STRING) : (t->flags & ~KA_STRING);
    t->type = type == CHAR ? KA_CLASS_CHAR : KA_CLASS_ARRAY;
    return t;
}

// Rounds the magnitude and restores the sign, so -2.5 goes through floor(3.0) to -3. Magnitudes
// from 1/eps up, and NaN, come back unchanged.
PEER double round_half_away(double x) {
    const double ax = std::fabs(x);
    if (!(ax < 1.0 / kaGetEps())) return x;
    const double r = std::floor(ax + 0.5);
    return x < 0.0 ? -r : r;
}

PEER int colon_count(double a, double d, double b) {
    if (d == 0.0) return 0;
    const double eps = kaGetEps();
    const double up = eps * 2.0 + 1.0, down = 1.0 - eps * 2.0;
    // Both ends are nudged outward along the direction of d, whatever their signs, so a quotient
    // rounded just below a whole number does not lose the last element. For 1:0.5:3 the value
    // lands slightly above 5 and truncates to 5.
    const double bw = b * ((d > 0) != (b > 0) ? down : up);
    const double aw = a * ((d > 0) != (a < 0) ? down : up);
    const int count = to_int32((bw - aw) / d + 1.0);
    // A range running against its step gives a negative count, which becomes 0: 1:0.5:-4 yields
    // about -9.
    return count >= 0 ? count : 0;
}

}  // namespace peer
