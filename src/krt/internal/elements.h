// The element rules, written once.
//
// Elements are read as doubles by their size (8: the double, 4: the signed
// 32-bit int, 2: the unsigned 16-bit code) and doubles are stored by the
// store rule (8: unchanged, 4: saturating truncation toward zero, 2: the low
// 16 bits of that).  Kernels are templates over the three element kinds; the
// dispatch below picks the instantiation once per call, never per element.
#ifndef KRT_INTERNAL_ELEMENTS_H
#define KRT_INTERNAL_ELEMENTS_H

#include <cstddef>
#include <cstdint>

namespace krt {

// The double-to-int conversion: truncation toward zero; NaN and every value
// at or above 2^31 give 2147483647, every value below -2^31 gives
// -2147483648.  Defined for every double without relying on the native
// conversion of out-of-range values.
inline int32_t to_int32(double x) {
    if (!(x < 2147483648.0)) return INT32_MAX;  // also NaN
    if (x < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// The low 16 bits of the converted integer.
inline uint16_t to_low16(double x) {
    return static_cast<uint16_t>(static_cast<uint32_t>(to_int32(x)));
}

// The three element kinds.
using E16 = uint16_t;
using E32 = int32_t;
using E64 = double;

// Reading an element as a double.
inline double as_double(E16 v) { return static_cast<double>(v); }
inline double as_double(E32 v) { return static_cast<double>(v); }
inline double as_double(E64 v) { return v; }

// Storing a double by the store rule.
template <class T> inline T from_double(double x);
template <> inline E64 from_double<E64>(double x) { return x; }
template <> inline E32 from_double<E32>(double x) { return to_int32(x); }
template <> inline E16 from_double<E16>(double x) { return to_low16(x); }

// Converting between kinds by the same rules: integers widen exactly into
// doubles, 16-bit codes zero-extend into ints, ints keep their low 16 bits.
template <class D, class S> inline D convert(S v);
template <> inline E64 convert<E64, E64>(E64 v) { return v; }
template <> inline E64 convert<E64, E32>(E32 v) { return as_double(v); }
template <> inline E64 convert<E64, E16>(E16 v) { return as_double(v); }
template <> inline E32 convert<E32, E64>(E64 v) { return to_int32(v); }
template <> inline E32 convert<E32, E32>(E32 v) { return v; }
template <> inline E32 convert<E32, E16>(E16 v) { return static_cast<E32>(v); }
template <> inline E16 convert<E16, E64>(E64 v) { return to_low16(v); }
template <> inline E16 convert<E16, E32>(E32 v) { return static_cast<E16>(static_cast<uint32_t>(v)); }
template <> inline E16 convert<E16, E16>(E16 v) { return v; }

// A tag that carries an element kind into a generic lambda.
template <class T> struct Kind { using type = T; };

// Calls f(Kind<T>{}) for the element kind of `size` bytes (2, 4 or 8) and
// returns true; returns false, calling nothing, for any other size.
template <class F> inline bool with_kind(int size, F &&f) {
    switch (size) {
    case 2: f(Kind<E16>{}); return true;
    case 4: f(Kind<E32>{}); return true;
    case 8: f(Kind<E64>{}); return true;
    default: return false;
    }
}

// Calls f(Kind<T>{}) for the kind in which elements of `size` bytes are
// read as doubles: 8 the double, 4 the int, any other size the 16-bit code.
template <class F> inline void with_read_kind(int size, F &&f) {
    if (!with_kind(size, f)) f(Kind<E16>{});
}

// One element at address p + i elements, read as a double by its size; 0.0
// for a size with no element kind.  For single elements only: loops use
// with_kind.
inline double element_as_double(const void *p, int size, std::ptrdiff_t i) {
    switch (size) {
    case 2: return as_double(static_cast<const E16 *>(p)[i]);
    case 4: return as_double(static_cast<const E32 *>(p)[i]);
    case 8: return static_cast<const E64 *>(p)[i];
    default: return 0.0;
    }
}

// One element stored by the store rule; nothing for a size with no kind.
inline void store_double(void *p, int size, std::ptrdiff_t i, double x) {
    switch (size) {
    case 2: static_cast<E16 *>(p)[i] = from_double<E16>(x); break;
    case 4: static_cast<E32 *>(p)[i] = from_double<E32>(x); break;
    case 8: static_cast<E64 *>(p)[i] = x; break;
    default: break;
    }
}

}  // namespace krt

#endif
