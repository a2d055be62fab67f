// Scans over doubles by the nonzero test, shared by any, all, find and the
// truth of a condition.
//
// An element is nonzero when its real part is not 0.0, or (with an
// imaginary part) its imaginary element is not 0.0: a NaN is nonzero, -0.0
// is zero.  The AVX2 variants compare four elements at a time with the
// unordered not-equal predicate, which is exactly that test, so every level
// finds the same elements.
#ifndef KRT_INTERNAL_SCANS_H
#define KRT_INTERNAL_SCANS_H

#include <cstdint>

#include "internal/kernels.h"

namespace krt {

template <bool Imag> inline bool nonzero_at(const double *re, const double *im, int64_t j) {
    return re[j] != 0.0 || (Imag && im[j] != 0.0);
}

#if KRT_HAVE_AVX2
// Bit t of the result: element t of the 16 at re (and im) is nonzero.
template <bool Imag> KRT_AVX2 inline unsigned nonzero_bits16(const double *re, const double *im) {
    const __m256d zero = _mm256_setzero_pd();
    unsigned bits = 0;
    for (int t = 0; t < 16; t += 4) {
        __m256d m = _mm256_cmp_pd(_mm256_loadu_pd(re + t), zero, _CMP_NEQ_UQ);
        if (Imag) m = _mm256_or_pd(m, _mm256_cmp_pd(_mm256_loadu_pd(im + t), zero, _CMP_NEQ_UQ));
        bits |= static_cast<unsigned>(_mm256_movemask_pd(m)) << t;
    }
    return bits;
}

template <bool Imag> KRT_AVX2 int64_t first_differing_avx2(const double *re, const double *im, int64_t n, bool want) {
    int64_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const unsigned bits = nonzero_bits16<Imag>(re + j, Imag ? im + j : nullptr);
        const unsigned differ = want ? ~bits & 0xFFFFu : bits;
        if (differ != 0) return j + __builtin_ctz(differ);
    }
    for (; j < n; ++j)
        if (nonzero_at<Imag>(re, im, j) != want) return j;
    return n;
}

template <bool Imag> KRT_AVX2 int64_t nonzero_mask_avx2(const double *re, const double *im, int64_t n, uint64_t *mask) {
    int64_t count = 0;
    int64_t j = 0;
    for (; j + 64 <= n; j += 64) {
        uint64_t word = 0;
        for (int q = 0; q < 64; q += 16)
            word |= static_cast<uint64_t>(nonzero_bits16<Imag>(re + j + q, Imag ? im + j + q : nullptr)) << q;
        mask[j >> 6] = word;
        count += popcount64(word);
    }
    if (j < n) {
        uint64_t word = 0;
        for (int64_t t = j; t < n; ++t) word |= static_cast<uint64_t>(nonzero_at<Imag>(re, im, t)) << (t - j);
        mask[j >> 6] = word;
        count += popcount64(word);
    }
    return count;
}
#endif

// The first j in [0, n) whose nonzero test differs from `want` (the first
// nonzero element for want false, the first zero one for want true), or n.
template <bool Imag> inline int64_t first_differing(const double *re, const double *im, int64_t n, bool want) {
#if KRT_HAVE_AVX2
    if (use_avx2()) return first_differing_avx2<Imag>(re, im, n, want);
#endif
    for (int64_t j = 0; j < n; ++j)
        if (nonzero_at<Imag>(re, im, j) != want) return j;
    return n;
}

// Bit j % 64 of mask[j / 64]: element j is nonzero, for j < n (the bits of
// the last word past n are 0).  Returns the number of nonzero elements.
template <bool Imag> inline int64_t nonzero_mask(const double *re, const double *im, int64_t n, uint64_t *mask) {
#if KRT_HAVE_AVX2
    if (use_avx2()) return nonzero_mask_avx2<Imag>(re, im, n, mask);
#endif
    int64_t count = 0;
    for (int64_t j0 = 0; j0 < n; j0 += 64) {
        const int64_t end = j0 + 64 < n ? j0 + 64 : n;
        uint64_t word = 0;
        for (int64_t j = j0; j < end; ++j) word |= static_cast<uint64_t>(nonzero_at<Imag>(re, im, j)) << (j - j0);
        mask[j0 >> 6] = word;
        count += popcount64(word);
    }
    return count;
}

}  // namespace krt

#endif
