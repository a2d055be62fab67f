// The peers: plain loops over the same data, memcpy of the same bytes, and
// out-of-line functions doing the work of the per-call entry points through
// the same host calls.  They live in a translation unit of their own and are
// never inlined into the benchmarks.
#ifndef KRT_BENCH_PEERS_H
#define KRT_BENCH_PEERS_H

#include <cstddef>
#include <cstdint>

#include "krt.h"

namespace peer {

// memcpy of `bytes` bytes.
void copy_bytes(void *dst, const void *src, size_t bytes);

// The product in its documented order: for each column j, each row i, the
// element starts at +0.0 and adds a(i, l) x b(l, j) for l = 0, 1, ...
void plain_product(double *c, const double *a, const double *b, int64_t m, int64_t n, int64_t k);

// d[i] = f(s[i]) with the standard function.
void bare_sin(double *d, const double *s, int64_t n);
void bare_sqrt(double *d, const double *s, int64_t n);
void bare_log(double *d, const double *s, int64_t n);

// The scans, each with the library's semantics: the first element replaced
// by every strictly greater one; the 1-based positions of the elements
// that are not 0.0 (a NaN is not), written to out; whether any element, or
// every element, is not 0.0; the total added in order from +0.0.
double plain_max(const double *s, int64_t n);
int64_t plain_find(double *out, const double *s, int64_t n);
bool plain_any(const double *s, int64_t n);
bool plain_all(const double *s, int64_t n);
double plain_sum(const double *s, int64_t n);
// e[k] = a + k d for k = 0 .. count - 1.
void plain_colon(double *e, int64_t count, double a, double d);

// The per-call entry points' work through the host's calls.
double get_real_vector_element(kaArray *r, int k);
kaArray *set_real_vector_element(kaArray *r, int k, double x);
kaArray *temp_matrix(double re, double im, int type, int logical);
double round_half_away(double x);
int colon_count(double a, double d, double b);

}  // namespace peer

#endif
