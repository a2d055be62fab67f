// The kernel level: which vector instructions the library's kernels use.
//
// Level 0 is the portable path (the x86-64 baseline, SSE2, or plain C++
// elsewhere); level 1 adds AVX2, chosen when the processor has it and the
// operating system saves the 256-bit registers.  The level is found once,
// with cpuid and xgetbv (no help from the compiler's run time, which the
// library does not link), and every kernel that has an AVX2 variant reads
// it once per call.  Every level gives bit-identical results: the vector
// kernels keep each element's operations, and their order, exactly as the
// portable loops write them (separate multiplications and additions, never
// fused), so the level changes only the speed.
//
// set_kernel_level is for the tests and the benchmarks, which run every
// kernel at each level the machine has.
#ifndef KRT_INTERNAL_KERNELS_H
#define KRT_INTERNAL_KERNELS_H

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace krt {

constexpr int kPortable = 0;
constexpr int kAvx2 = 1;

// The level in force; -1 until first use.  An int read and written
// atomically (relaxed): two threads that find it unset both store the same
// value.
inline constinit int kernel_level_state = -1;

// The highest level this machine supports.
inline int detected_kernel_level() {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return kPortable;
    __cpuid_count(1, 0, a, b, c, d);
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (!osxsave || !avx) return kPortable;
    // XCR0: the operating system saves the SSE (bit 1) and AVX (bit 2)
    // state.
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    if ((lo & 6u) != 6u) return kPortable;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0 ? kAvx2 : kPortable;
#else
    return kPortable;
#endif
}

// The level the kernels use.
inline int kernel_level() {
    int level = __atomic_load_n(&kernel_level_state, __ATOMIC_RELAXED);
    if (level < 0) {
        level = detected_kernel_level();
        __atomic_store_n(&kernel_level_state, level, __ATOMIC_RELAXED);
    }
    return level;
}

// Forces the kernels to `level` or below (what the machine has caps it); a
// negative level goes back to the detected one.  Returns the level now in
// force.
inline int set_kernel_level(int level) {
    const int detected = detected_kernel_level();
    const int in_force = level < 0 || level > detected ? detected : level;
    __atomic_store_n(&kernel_level_state, in_force, __ATOMIC_RELAXED);
    return in_force;
}

inline bool use_avx2() { return kernel_level() >= kAvx2; }

// Bit counts without the compiler's run time (which __builtin_popcount
// calls on the x86-64 baseline).
inline int popcount64(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}
inline int popcount32(uint32_t x) { return popcount64(x); }
// The bits set in a 4-bit value.
inline int popcount4(unsigned x) { return static_cast<int>((0x4332322132212110ull >> (4 * (x & 15u))) & 15u); }

}  // namespace krt

// A function compiled for AVX2 (no FMA: products and sums stay separate
// instructions).  Only called when use_avx2() says so.
#if defined(__x86_64__)
#define KRT_HAVE_AVX2 1
#define KRT_AVX2 __attribute__((target("avx2")))
#else
#define KRT_HAVE_AVX2 0
#define KRT_AVX2
#endif

#endif
