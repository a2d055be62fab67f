/* The C peers of the whole-program benchmarks. */
#ifndef KRT_BENCH_PEERS_PROGRAMS_H
#define KRT_BENCH_PEERS_PROGRAMS_H
#ifdef __cplusplus
extern "C" {
#endif
/* Each peer computes its program for size n and leaves the result as null-terminated text in out,
   which holds size bytes. */
void c_trig(int n, char *out, int size);
void c_escape(int n, char *out, int size);
void c_sieve(int n, char *out, int size);
void c_grow(int n, char *out, int size);
void c_wave(int n, char *out, int size);
void c_joins(int n, char *out, int size);
#ifdef __cplusplus
}
#endif
#endif
