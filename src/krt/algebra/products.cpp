// Absolute value, transposes, the matrix product and inner products.
//
// Every sum is formed in the written order: each element of a product
// accumulates its terms for k = 0, 1, ... in turn, with separate
// multiplications and additions.  The product is made fast by the order of
// its loops (a block of rows and columns of the result accumulates together,
// each element still in k order), by packing blocks of the operands into
// buffers that stay in the caches, and by vector registers (AVX2 where the
// machine has it), never by reassociation: every kernel level gives the
// bits of the plain loop.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/elements.h"
#include "internal/import.h"
#include "internal/kernels.h"
#include "internal/records.h"
#include "internal/text.h"

using namespace krt;

namespace {

// ---- Absolute value ------------------------------------------------------

// |re + im i| scaled so that neither the square nor the sum can overflow or
// underflow needlessly.
double complex_magnitude(double re, double im) {
    double a = re, b = im;
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    double r, t;
    if (a > b) {
        r = a;
        t = b / a;
    } else if (b != 0) {
        r = b;
        t = a / b;
    } else {
        r = 0.0;
        t = 0.0;
    }
    if (t > 1e-49) {
        const double g = 1.0 + t * t;
        if (g != 1.0) r = r * std::sqrt(g);
    }
    return r;
}

template <class D, class S> void abs_real(void *dst, const void *src, int64_t n) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    for (int64_t i = 0; i < n; ++i) {
        double x = as_double(s[i]);
        if (x < 0) x = -x;
        d[i] = from_double<D>(x);
    }
}

template <class D, class S> void abs_complex(void *dst, const void *src, const double *im, int64_t n) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    for (int64_t i = 0; i < n; ++i) d[i] = from_double<D>(complex_magnitude(as_double(s[i]), im[i]));
}

// Calls f(Kind<D>, Kind<S>) for a destination of doubles or ints and a
// source read by its size (8, 4, otherwise 16-bit codes); false when the
// destination's elements are neither.
template <class F> bool with_abs_kinds(int dsize, int ssize, F &&f) {
    const auto by_source = [&](auto dk) { with_read_kind(ssize, [&](auto sk) { f(dk, sk); }); };
    switch (dsize) {
    case 8: by_source(Kind<E64>{}); return true;
    case 4: by_source(Kind<E32>{}); return true;
    default: return false;
    }
}

// ---- Transposes -----------------------------------------------------------

// dst (n x m) = src (m x n) transposed, converting each element from kind
// S to kind D; blocked so that both sides stay in the cache.
template <class D, class S, bool Negate>
void transpose(void *dst, const void *src, int64_t m, int64_t n) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    constexpr int64_t B = 32;
    for (int64_t j0 = 0; j0 < n; j0 += B) {
        const int64_t j1 = j0 + B < n ? j0 + B : n;
        for (int64_t i0 = 0; i0 < m; i0 += B) {
            const int64_t i1 = i0 + B < m ? i0 + B : m;
            for (int64_t i = i0; i < i1; ++i)
                for (int64_t j = j0; j < j1; ++j) {
                    const D v = convert<D, S>(s[i + j * m]);
                    d[j + i * n] = Negate ? -v : v;
                }
        }
    }
}

#if KRT_HAVE_AVX2
// The transposes of doubles into doubles.  Blocks of eight source columns
// (j0 .. j0 + 7) are read down their rows four at a time, as eight streams;
// each step writes, for four rows i, the eight elements of destination
// column i that the block makes, 64 contiguous bytes.  When those bytes are
// whole cache lines (the destination's leading dimension a multiple of
// eight and the block aligned to the line) and the matrix is larger than
// the caches, they are stored past the caches.  Moving an element, negated
// or not (a flip of the sign bit, as the portable negation), is exact.
constexpr int64_t kStreamFrom = 1 << 21;  // elements: 16 MiB of doubles

template <bool Stream> KRT_AVX2 inline void store4(double *p, __m256d v) {
    if (Stream)
        _mm256_stream_pd(p, v);
    else
        _mm256_storeu_pd(p, v);
}

// Rows i .. i + 3 of columns j .. j + 3 of s (leading dimension m), at sp,
// into columns i .. i + 3 of rows j .. j + 3 of d (leading dimension n), at
// dp.
template <bool Stream> KRT_AVX2 inline void transpose4x4(double *dp, int64_t n, const double *sp, int64_t m,
                                                         __m256d flip) {
    const __m256d r0 = _mm256_loadu_pd(sp), r1 = _mm256_loadu_pd(sp + m);
    const __m256d r2 = _mm256_loadu_pd(sp + 2 * m), r3 = _mm256_loadu_pd(sp + 3 * m);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    store4<Stream>(dp, _mm256_xor_pd(_mm256_permute2f128_pd(t0, t2, 0x20), flip));
    store4<Stream>(dp + n, _mm256_xor_pd(_mm256_permute2f128_pd(t1, t3, 0x20), flip));
    store4<Stream>(dp + 2 * n, _mm256_xor_pd(_mm256_permute2f128_pd(t0, t2, 0x31), flip));
    store4<Stream>(dp + 3 * n, _mm256_xor_pd(_mm256_permute2f128_pd(t1, t3, 0x31), flip));
}

template <bool Negate, bool Stream>
KRT_AVX2 void transpose_block8(double *d, const double *s, int64_t m, int64_t n, int64_t j0, int64_t m4) {
    const __m256d flip = _mm256_set1_pd(Negate ? -0.0 : 0.0);
    const double *sp = s + j0 * m;
    double *dp = d + j0;
    for (int64_t i = 0; i < m4; i += 4) {
        transpose4x4<Stream>(dp + i * n, n, sp + i, m, flip);
        transpose4x4<Stream>(dp + i * n + 4, n, sp + 4 * m + i, m, flip);
    }
}

template <bool Negate> KRT_AVX2 void transpose_doubles(double *d, const double *s, int64_t m, int64_t n) {
    const int64_t m4 = m / 4 * 4;
    // The columns before the first block whose destination bytes start a
    // cache line, when lines can be had at all.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(d) % 64;
    const bool lines = n % 8 == 0 && offset % 8 == 0;
    const int64_t head = lines ? static_cast<int64_t>((64 - offset) % 64 / 8) : 0;
    const bool stream = lines && m * n >= kStreamFrom;
    const auto scalar = [&](int64_t j_begin, int64_t j_end, int64_t i_begin, int64_t i_end) {
        for (int64_t j = j_begin; j < j_end; ++j)
            for (int64_t i = i_begin; i < i_end; ++i) {
                const double v = s[i + j * m];
                d[j + i * n] = Negate ? -v : v;
            }
    };
    const int64_t first = head < n ? head : n;
    scalar(0, first, 0, m);
    int64_t j = first;
    for (; j + 8 <= n; j += 8) {
        if (stream)
            transpose_block8<Negate, true>(d, s, m, n, j, m4);
        else
            transpose_block8<Negate, false>(d, s, m, n, j, m4);
        scalar(j, j + 8, m4, m);
    }
    scalar(j, n, 0, m);
    if (stream) _mm_sfence();
}
#endif

template <bool Negate> void transpose_part(void *dst, int dsize, const void *src, int ssize, int64_t m, int64_t n) {
#if KRT_HAVE_AVX2
    if (dsize == 8 && ssize == 8 && m >= 8 && n >= 8 && use_avx2()) {
        transpose_doubles<Negate>(static_cast<double *>(dst), static_cast<const double *>(src), m, n);
        return;
    }
#endif
    with_kind(dsize, [&](auto dk) {
        using D = typename decltype(dk)::type;
        with_read_kind(ssize, [&](auto sk) { transpose<D, typename decltype(sk)::type, Negate>(dst, src, m, n); });
    });
}

void transpose_flags(kaArray *t, const kaArray *src) {
    set_flag(t, KA_STRING, is_string_record(src));
    set_flag(t, KA_LOGICAL, has_flag(src, KA_LOGICAL));
}

// The vector case of the transposes: the elements keep their order.
void transpose_vector(kaArray *dest, kaArray *src, int m, int n) {
    krtCopy(dest, src);
    kaSetM(dest, n);
    kaSetN(dest, m);
}

// ---- Matrix product ---------------------------------------------------------

using v2d = double __attribute__((vector_size(16), aligned(8)));

inline v2d load2(const double *p) {
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double *p, v2d v) { std::memcpy(p, &v, sizeof v); }

// C (m x n) = A (m x k) B (k x n), all real.  Each element starts at +0.0
// and adds a(i, l) x b(l, j) for l = 0, 1, ... in order.  A 4 x 4 block of
// C accumulates at once, two rows to a vector register.  The portable path;
// also the one for small products, where packing would not pay.
void product_4x4(double *c, const double *a, const double *b, int64_t m, int64_t n, int64_t k) {
    int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const double *b0 = b + j * k, *b1 = b0 + k, *b2 = b1 + k, *b3 = b2 + k;
        int64_t i = 0;
        for (; i + 4 <= m; i += 4) {
            v2d c00 = {0.0, 0.0}, c01 = c00, c02 = c00, c03 = c00;
            v2d c10 = c00, c11 = c00, c12 = c00, c13 = c00;
            const double *ap = a + i;
            for (int64_t l = 0; l < k; ++l, ap += m) {
                const v2d a0 = load2(ap), a1 = load2(ap + 2);
                const v2d s0 = {b0[l], b0[l]}, s1 = {b1[l], b1[l]}, s2 = {b2[l], b2[l]}, s3 = {b3[l], b3[l]};
                c00 = c00 + a0 * s0;
                c10 = c10 + a1 * s0;
                c01 = c01 + a0 * s1;
                c11 = c11 + a1 * s1;
                c02 = c02 + a0 * s2;
                c12 = c12 + a1 * s2;
                c03 = c03 + a0 * s3;
                c13 = c13 + a1 * s3;
            }
            double *cp = c + i + j * m;
            store2(cp, c00);
            store2(cp + 2, c10);
            store2(cp + m, c01);
            store2(cp + m + 2, c11);
            store2(cp + 2 * m, c02);
            store2(cp + 2 * m + 2, c12);
            store2(cp + 3 * m, c03);
            store2(cp + 3 * m + 2, c13);
        }
        for (; i < m; ++i)
            for (int64_t jj = j; jj < j + 4; ++jj) {
                double s = 0.0;
                for (int64_t l = 0; l < k; ++l) s = s + a[i + l * m] * b[l + jj * k];
                c[i + jj * m] = s;
            }
    }
    for (; j < n; ++j) {
        const double *bj = b + j * k;
        int64_t i = 0;
        for (; i + 2 <= m; i += 2) {
            v2d s = {0.0, 0.0};
            for (int64_t l = 0; l < k; ++l) {
                const v2d bl = {bj[l], bj[l]};
                s = s + load2(a + i + l * m) * bl;
            }
            store2(c + i + j * m, s);
        }
        for (; i < m; ++i) {
            double s = 0.0;
            for (int64_t l = 0; l < k; ++l) s = s + a[i + l * m] * bj[l];
            c[i + j * m] = s;
        }
    }
}

#if KRT_HAVE_AVX2
// The packed product.  C is computed in tiles of kMr x kNr elements, each
// tile in 12 registers of four doubles, from a sliver of A (kMr rows, packed
// so that the rows of one l lie together) and a sliver of B (kNr columns,
// packed likewise); the slivers come from blocks of A (kMc x kKc) and B (kKc
// x kNc) copied into buffers that stay in the caches.  The l range is cut
// into blocks of kKc: a tile's first block starts from +0.0, and every later
// block starts from the partial sums the block before stored in C, so each
// element still adds its terms for l = 0, 1, ... in order, one
// multiplication and one addition each.  Padding rows and columns of the
// slivers are zeros, and their results are never stored.
namespace packed {

constexpr int64_t kMr = 8;     // rows of a tile: two registers
constexpr int64_t kNr = 6;     // columns of a tile
constexpr int64_t kKc = 256;   // l per block: a B sliver (12 KiB) stays in L1
constexpr int64_t kMc = 144;   // rows of an A block (288 KiB, in L2)
constexpr int64_t kNc = 3072;  // columns of a B block (6 MiB at most, in L3)

inline int64_t min64(int64_t x, int64_t y) { return x < y ? x : y; }

// A(0:mc, 0:kc) of a column-major A with leading dimension lda, as slivers
// of kMr rows: sliver r holds, for each l, rows r kMr .. r kMr + 7.
KRT_AVX2 void pack_a(double *dst, const double *a, int64_t lda, int64_t mc, int64_t kc) {
    for (int64_t ir = 0; ir < mc; ir += kMr) {
        const int64_t rows = min64(kMr, mc - ir);
        const double *src = a + ir;
        if (rows == kMr) {
            for (int64_t l = 0; l < kc; ++l, src += lda, dst += kMr) {
                _mm256_store_pd(dst, _mm256_loadu_pd(src));
                _mm256_store_pd(dst + 4, _mm256_loadu_pd(src + 4));
            }
        } else {
            for (int64_t l = 0; l < kc; ++l, src += lda, dst += kMr) {
                int64_t r = 0;
                for (; r < rows; ++r) dst[r] = src[r];
                for (; r < kMr; ++r) dst[r] = 0.0;
            }
        }
    }
}

// B(0:kc, 0:nc) with leading dimension ldb, as slivers of kNr columns:
// sliver s holds, for each l, columns s kNr .. s kNr + 5.
KRT_AVX2 void pack_b(double *dst, const double *b, int64_t ldb, int64_t kc, int64_t nc) {
    for (int64_t jr = 0; jr < nc; jr += kNr, dst += kNr * kc) {
        const int64_t cols = min64(kNr, nc - jr);
        for (int64_t c = 0; c < kNr; ++c) {
            double *d = dst + c;
            if (c < cols) {
                const double *src = b + (jr + c) * ldb;
                for (int64_t l = 0; l < kc; ++l) d[l * kNr] = src[l];
            } else {
                for (int64_t l = 0; l < kc; ++l) d[l * kNr] = 0.0;
            }
        }
    }
}

// One tile: c (leading dimension ldc) = (first ? +0.0 : c) + the kc terms
// of the slivers, in order.
KRT_AVX2 void tile(double *c, int64_t ldc, const double *ap, const double *bp, int64_t kc, bool first) {
    __m256d c00, c10, c01, c11, c02, c12, c03, c13, c04, c14, c05, c15;
    if (first) {
        c00 = c10 = c01 = c11 = c02 = c12 = c03 = c13 = c04 = c14 = c05 = c15 = _mm256_setzero_pd();
    } else {
        c00 = _mm256_loadu_pd(c), c10 = _mm256_loadu_pd(c + 4);
        c01 = _mm256_loadu_pd(c + ldc), c11 = _mm256_loadu_pd(c + ldc + 4);
        c02 = _mm256_loadu_pd(c + 2 * ldc), c12 = _mm256_loadu_pd(c + 2 * ldc + 4);
        c03 = _mm256_loadu_pd(c + 3 * ldc), c13 = _mm256_loadu_pd(c + 3 * ldc + 4);
        c04 = _mm256_loadu_pd(c + 4 * ldc), c14 = _mm256_loadu_pd(c + 4 * ldc + 4);
        c05 = _mm256_loadu_pd(c + 5 * ldc), c15 = _mm256_loadu_pd(c + 5 * ldc + 4);
    }
#pragma GCC unroll 4
    for (int64_t l = 0; l < kc; ++l, ap += kMr, bp += kNr) {
        const __m256d a0 = _mm256_load_pd(ap), a1 = _mm256_load_pd(ap + 4);
        __m256d s = _mm256_broadcast_sd(bp);
        c00 = _mm256_add_pd(c00, _mm256_mul_pd(a0, s));
        c10 = _mm256_add_pd(c10, _mm256_mul_pd(a1, s));
        s = _mm256_broadcast_sd(bp + 1);
        c01 = _mm256_add_pd(c01, _mm256_mul_pd(a0, s));
        c11 = _mm256_add_pd(c11, _mm256_mul_pd(a1, s));
        s = _mm256_broadcast_sd(bp + 2);
        c02 = _mm256_add_pd(c02, _mm256_mul_pd(a0, s));
        c12 = _mm256_add_pd(c12, _mm256_mul_pd(a1, s));
        s = _mm256_broadcast_sd(bp + 3);
        c03 = _mm256_add_pd(c03, _mm256_mul_pd(a0, s));
        c13 = _mm256_add_pd(c13, _mm256_mul_pd(a1, s));
        s = _mm256_broadcast_sd(bp + 4);
        c04 = _mm256_add_pd(c04, _mm256_mul_pd(a0, s));
        c14 = _mm256_add_pd(c14, _mm256_mul_pd(a1, s));
        s = _mm256_broadcast_sd(bp + 5);
        c05 = _mm256_add_pd(c05, _mm256_mul_pd(a0, s));
        c15 = _mm256_add_pd(c15, _mm256_mul_pd(a1, s));
    }
    _mm256_storeu_pd(c, c00), _mm256_storeu_pd(c + 4, c10);
    _mm256_storeu_pd(c + ldc, c01), _mm256_storeu_pd(c + ldc + 4, c11);
    _mm256_storeu_pd(c + 2 * ldc, c02), _mm256_storeu_pd(c + 2 * ldc + 4, c12);
    _mm256_storeu_pd(c + 3 * ldc, c03), _mm256_storeu_pd(c + 3 * ldc + 4, c13);
    _mm256_storeu_pd(c + 4 * ldc, c04), _mm256_storeu_pd(c + 4 * ldc + 4, c14);
    _mm256_storeu_pd(c + 5 * ldc, c05), _mm256_storeu_pd(c + 5 * ldc + 4, c15);
}

// A tile at the edge of C (rows x cols, fewer than kMr x kNr): computed in
// a full tile of its own, of which only the part inside C is read and
// written.
KRT_AVX2 void edge_tile(double *c, int64_t ldc, int64_t rows, int64_t cols, const double *ap, const double *bp,
                        int64_t kc, bool first) {
    alignas(32) double t[kMr * kNr];
    if (!first)
        for (int64_t j = 0; j < cols; ++j)
            for (int64_t i = 0; i < rows; ++i) t[i + j * kMr] = c[i + j * ldc];
    tile(t, kMr, ap, bp, kc, first);
    for (int64_t j = 0; j < cols; ++j)
        for (int64_t i = 0; i < rows; ++i) c[i + j * ldc] = t[i + j * kMr];
}

// C = A B for k >= 1; false when the buffers cannot be had (nothing is
// written then).
KRT_AVX2 bool product(double *c, const double *a, const double *b, int64_t m, int64_t n, int64_t k) {
    const int64_t mc_max = min64(kMc, (m + kMr - 1) / kMr * kMr);
    const int64_t nc_max = min64(kNc, (n + kNr - 1) / kNr * kNr);
    const int64_t kc_max = min64(kKc, k);
    const size_t doubles = static_cast<size_t>(mc_max * kc_max + kc_max * nc_max);
    void *block = std::malloc(doubles * sizeof(double) + 64);
    if (block == nullptr) return false;
    double *apack = reinterpret_cast<double *>((reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t(63));
    double *bpack = apack + mc_max * kc_max;
    for (int64_t jc = 0; jc < n; jc += kNc) {
        const int64_t nc = min64(kNc, n - jc);
        for (int64_t pc = 0; pc < k; pc += kKc) {
            const int64_t kc = min64(kKc, k - pc);
            const bool first = pc == 0;
            pack_b(bpack, b + pc + jc * k, k, kc, nc);
            for (int64_t ic = 0; ic < m; ic += kMc) {
                const int64_t mc = min64(kMc, m - ic);
                pack_a(apack, a + ic + pc * m, m, mc, kc);
                for (int64_t jr = 0; jr < nc; jr += kNr) {
                    const int64_t cols = min64(kNr, nc - jr);
                    const double *bs = bpack + jr * kc;
                    double *cc = c + ic + (jc + jr) * m;
                    for (int64_t ir = 0; ir < mc; ir += kMr) {
                        const int64_t rows = min64(kMr, mc - ir);
                        if (rows == kMr && cols == kNr)
                            tile(cc + ir, m, apack + ir * kc, bs, kc, first);
                        else
                            edge_tile(cc + ir, m, rows, cols, apack + ir * kc, bs, kc, first);
                    }
                }
            }
        }
    }
    std::free(block);
    return true;
}

}  // namespace packed
#endif

// Products with fewer multiplications than this go the unpacked way.
constexpr int64_t kPackedFrom = 48 * 48 * 48;

void real_product(double *c, const double *a, const double *b, int64_t m, int64_t n, int64_t k) {
    if (k == 0) {
        // m x 0 times 0 x n: every element is the empty sum, +0.0.  The
        // blocked loops would move the operands' null parts by rows and
        // columns.  (The complex product indexes only inside its sum.)
        for (int64_t e = 0; e < m * n; ++e) c[e] = 0.0;
        return;
    }
#if KRT_HAVE_AVX2
    if (m * n * k >= kPackedFrom && use_avx2() && packed::product(c, a, b, m, n, k)) return;
#endif
    product_4x4(c, a, b, m, n, k);
}

// The product with imaginary parts: a missing imaginary part reads as 0.0,
// and the imaginary sum is formed only when the result has a place for it.
template <bool AI, bool BI, bool RI>
void complex_product(double *cr, double *ci, const double *ar, const double *ai, const double *br, const double *bi,
                     int64_t m, int64_t n, int64_t k) {
    for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < m; ++i) {
            double re = 0.0, im = 0.0;
            for (int64_t l = 0; l < k; ++l) {
                const double a_re = ar[i + l * m], b_re = br[l + j * k];
                const double a_im = AI ? ai[i + l * m] : 0.0;
                const double b_im = BI ? bi[l + j * k] : 0.0;
                re = re + (a_re * b_re - a_im * b_im);
                if (RI) im = im + (a_re * b_im + a_im * b_re);
            }
            cr[i + j * m] = re;
            if (RI) ci[i + j * m] = im;
        }
}

template <bool XI, bool SI, bool RI>
void scale(double *rr, double *ri, const double *xr, const double *xi, double s_re, double s_im, int64_t count) {
    for (int64_t e = 0; e < count; ++e) {
        const double x_re = xr[e];
        const double x_im = XI ? xi[e] : 0.0;
        rr[e] = SI || XI ? x_re * s_re - x_im * s_im : x_re * s_re;
        if (RI) ri[e] = x_re * s_im + x_im * s_re;
    }
}

// Picks the instantiation for the imaginary parts present, once per call.
template <template <bool, bool, bool> class Kernel, class... Args>
void by_parts(bool a, bool b, bool r, Args... args) {
    const int key = (a ? 4 : 0) | (b ? 2 : 0) | (r ? 1 : 0);
    switch (key) {
    case 0: Kernel<false, false, false>::run(args...); break;
    case 1: Kernel<false, false, true>::run(args...); break;
    case 2: Kernel<false, true, false>::run(args...); break;
    case 3: Kernel<false, true, true>::run(args...); break;
    case 4: Kernel<true, false, false>::run(args...); break;
    case 5: Kernel<true, false, true>::run(args...); break;
    case 6: Kernel<true, true, false>::run(args...); break;
    default: Kernel<true, true, true>::run(args...); break;
    }
}

template <bool AI, bool BI, bool RI> struct ProductKernel {
    static void run(double *cr, double *ci, const double *ar, const double *ai, const double *br, const double *bi,
                    int64_t m, int64_t n, int64_t k) {
        if (!AI && !BI && !RI)
            real_product(cr, ar, br, m, n, k);
        else
            complex_product<AI, BI, RI>(cr, ci, ar, ai, br, bi, m, n, k);
    }
};

template <bool XI, bool SI, bool RI> struct ScaleKernel {
    static void run(double *rr, double *ri, const double *xr, const double *xi, double s_re, double s_im,
                    int64_t count) {
        scale<XI, SI, RI>(rr, ri, xr, xi, s_re, s_im, count);
    }
};

bool is_double_type(int type) { return type == REAL || type == COMPLEX; }

// ---- Inner products ----------------------------------------------------------

void check_inner(kaArray *a, kaArray *b) {
    if (kaGetM(a) != 1 || kaGetN(b) != 1 || kaGetM(b) != kaGetN(a)) krmError("Inner product dimensions must agree");
}

// Element i of the real part read as a double by the element size.
double real_at(const kaArray *r, int64_t i) { return element_as_double(kaGetPr(r), element_size(r->type), i); }

}  // namespace

extern "C" {

void krtAbs(kaArray *dest, kaArray *src) {
    reset_if_never_set(src);
    kaArray work = work_record_for(dest);
    kaArray *t = dest == src ? &work : dest;
    if (element_size(t->type) == 2 || element_size(src->type) == 2) {
        krtCopy(t, src);
        set_flag(t, KA_LOGICAL, false);
        set_flag(t, KA_STRING, false);
    } else {
        krtAllocateMatrix(t, kaGetM(src), kaGetN(src));
        const int64_t n = element_count(src);
        const double *im = static_cast<const double *>(kaGetPi(src));
        void *d = kaGetPr(t);
        const void *s = kaGetPr(src);
        const bool ok = with_abs_kinds(element_size(t->type), element_size(src->type), [&](auto dk, auto sk) {
            using D = typename decltype(dk)::type;
            using S = typename decltype(sk)::type;
            if (im != nullptr)
                abs_complex<D, S>(d, s, im, n);
            else
                abs_real<D, S>(d, s, n);
        });
        if (!ok) krmFatal("Invalid abs");
        if (kaGetPi(t) != nullptr) krmMemSetDouble(kaGetPi(t), 0.0, static_cast<int>(n));
    }
    if (dest == src) hand_over(dest, &work);
}

void krtTrans(kaArray *dest, kaArray *src) {
    reset_if_never_set(src);
    const int m = kaGetM(src), n = kaGetN(src);
    if (dest->type != COMPLEX && src->type == COMPLEX && !krtActuallyReal(src))
        krmError("Result of this ' operator must be real, therefore the input must be real");
    if (n == 1 || m == 1) {
        transpose_vector(dest, src, m, n);
        return;
    }
    kaArray work = work_record_for(dest);
    kaArray *t = dest == src ? &work : dest;
    switch (t->type) {
    case LOGICAL:
    case CHAR:
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
    case REAL:
    case COMPLEX:
        break;
    default:
        krtAllocateMatrix(t, n, m);
        krmFatal("bad type for Trans");
    }
    krtAllocateMatrix(t, n, m);
    transpose_flags(t, src);
    if (t->type == COMPLEX && kaGetPi(t) != nullptr) {
        if (kaGetPi(src) != nullptr)
            transpose_part<false>(kaGetPi(t), 8, kaGetPi(src), 8, m, n);
        else
            krmMemSetDouble(kaGetPi(t), 0.0, checked_count(m, n));
    }
    transpose_part<false>(kaGetPr(t), element_size(t->type), kaGetPr(src), element_size(src->type), m, n);
    if (dest == src) hand_over(dest, &work);
}

void krtConjTrans(kaArray *dest, kaArray *src) {
    reset_if_never_set(src);
    if (dest->type != COMPLEX || src->type != COMPLEX) {
        krtTrans(dest, src);
        return;
    }
    const int m = kaGetM(src), n = kaGetN(src);
    if (n == 1 || m == 1) {
        transpose_vector(dest, src, m, n);
        double *im = static_cast<double *>(kaGetPi(dest));
        if (im != nullptr) {
            const int64_t t = static_cast<int64_t>(m) * n;
            for (int64_t i = 0; i < t; ++i) im[i] = -im[i];
        }
        return;
    }
    kaArray work = work_record_for(dest);
    kaArray *t = dest == src ? &work : dest;
    krtAllocateMatrix(t, n, m);
    transpose_flags(t, src);
    if (kaGetPi(t) != nullptr && kaGetPi(src) != nullptr) transpose_part<true>(kaGetPi(t), 8, kaGetPi(src), 8, m, n);
    transpose_part<false>(kaGetPr(t), 8, kaGetPr(src), 8, m, n);
    if (dest == src) hand_over(dest, &work);
}

void krtMultiply(kaArray *dest, kaArray *a, kaArray *b) {
    reset_if_never_set(a);
    reset_if_never_set(b);
    const bool in_place = dest == a || dest == b;
    kaArray work = work_record_for(dest);
    kaArray *t = in_place ? &work : dest;
    const int64_t m = kaGetM(a), n = kaGetN(b);

    // Operands of other types are computed on as REAL copies, in work
    // records of the library's own (host storage, never STATIC).
    kaArray a_real = krtInitialMatrix, b_real = krtInitialMatrix, r_real = krtInitialMatrix;
    kaArray *ap = is_double_type(a->type) ? a : krtForceReal(a, &a_real);
    kaArray *bp = is_double_type(b->type) ? b : krtForceReal(b, &b_real);

    kaArray *r;
    if (kaGetN(a) == kaGetM(b)) {
        const int64_t k = kaGetN(a);
        krtAllocateMatrix(t, static_cast<int>(m), static_cast<int>(n));
        r = is_double_type(t->type) ? t : krtForceReal(t, &r_real);
        by_parts<ProductKernel>(kaGetPi(ap) != nullptr, kaGetPi(bp) != nullptr, kaGetPi(r) != nullptr,
                                static_cast<double *>(kaGetPr(r)), static_cast<double *>(kaGetPi(r)),
                                static_cast<const double *>(kaGetPr(ap)), static_cast<const double *>(kaGetPi(ap)),
                                static_cast<const double *>(kaGetPr(bp)), static_cast<const double *>(kaGetPi(bp)), m, n,
                                k);
    } else {
        kaArray *x;
        kaArray *s;
        if (kaGetM(a) == 1 && kaGetN(a) == 1) {
            s = ap;
            x = bp;
        } else if (kaGetM(b) == 1 && kaGetN(b) == 1) {
            s = bp;
            x = ap;
        } else {
            char buf[kMessageSize];
            Text(buf, sizeof buf)
                .str("Array shape mismatch:\n    multiply combines ").dec(kaGetM(a)).str("x").dec(kaGetN(a))
                .str(" with ").dec(kaGetM(b)).str("x").dec(kaGetN(b)).str("\n");
            krmError(buf);
        }
        const double s_re = static_cast<const double *>(kaGetPr(s))[0];
        const double s_im = kaGetPi(s) != nullptr ? static_cast<const double *>(kaGetPi(s))[0] : 0.0;
        krtAllocateMatrix(t, kaGetM(x), kaGetN(x));
        r = is_double_type(t->type) ? t : krtForceReal(t, &r_real);
        by_parts<ScaleKernel>(kaGetPi(x) != nullptr, kaGetPi(s) != nullptr, kaGetPi(r) != nullptr,
                              static_cast<double *>(kaGetPr(r)), static_cast<double *>(kaGetPi(r)),
                              static_cast<const double *>(kaGetPr(x)), static_cast<const double *>(kaGetPi(x)), s_re,
                              s_im, element_count(x));
    }

    if (ap != a) krtFreeStorage(ap, 3);
    if (bp != b) krtFreeStorage(bp, 3);
    if (r != t) {
        krtCopy(t, r);
        krtFreeStorage(r, 3);
    }
    if (in_place) hand_over(dest, &work);
}

double krtRealInnerProduct(kaArray *a, kaArray *b) {
    check_inner(a, b);
    const int64_t n = kaGetN(a);
    double s = 0.0;
    for (int64_t i = 0; i < n; ++i) s = s + real_at(a, i) * real_at(b, i);
    const double *ai = static_cast<const double *>(kaGetPi(a));
    const double *bi = static_cast<const double *>(kaGetPi(b));
    if (ai != nullptr && bi != nullptr)
        for (int64_t i = 0; i < n; ++i) s = s - ai[i] * bi[i];
    return s;
}

void krtInnerProduct(double *re_out, double *im_out, kaArray *a, kaArray *b) {
    check_inner(a, b);
    const int64_t n = kaGetN(a);
    const double *ai = static_cast<const double *>(kaGetPi(a));
    const double *bi = static_cast<const double *>(kaGetPi(b));
    double re = 0.0, im = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double a_re = real_at(a, i), b_re = real_at(b, i);
        if (ai == nullptr && bi == nullptr) {
            re = re + a_re * b_re;
        } else if (ai == nullptr) {
            re = re + a_re * b_re;
            im = im + a_re * bi[i];
        } else if (bi == nullptr) {
            re = re + b_re * a_re;
            im = im + b_re * ai[i];
        } else {
            re = re + (a_re * b_re - ai[i] * bi[i]);
            im = im + (a_re * bi[i] + ai[i] * b_re);
        }
    }
    *re_out = re;
    *im_out = im;
}

}
