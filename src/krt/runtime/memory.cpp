// Typed memory helpers: fill, zero, copy, converting copy, nonzero test.
#include <cstring>

#include "internal/elements.h"
#include "krt.h"

namespace {

template <class T> void fill(void *p, T value, int count) {
    T *d = static_cast<T *>(p);
    for (int i = 0; i < count; ++i) d[i] = value;
}

// The converting copy with a source stride, for one pair of element kinds.
template <class D, class S> void convert_copy(void *dst, const void *src, int stride, int count) {
    D *d = static_cast<D *>(dst);
    const S *s = static_cast<const S *>(src);
    // The stride is widened first, so that k * step is formed in pointer width; as an int product
    // it could overflow. A stride of 0 repeats s[0].
    const std::ptrdiff_t step = stride;
    for (int k = 0; k < count; ++k) d[k] = krt::convert<D, S>(s[k * step]);
}

}  // namespace

extern "C" {

void krmMemSetDouble(void *p, double value, int count) { fill<double>(p, value, count); }

void krmMemSet32(void *p, int value, int count) { fill<int32_t>(p, value, count); }

void krmMemSet16(void *p, int value, int count) {
    // The value is reduced modulo 65536: -1 is stored as 65535.
    fill<uint16_t>(p, static_cast<uint16_t>(static_cast<unsigned int>(value)), count);
}

void krmMemZero(void *p, int size, int count) {
    // The size is checked before the count, so a bad size is an error even when there is nothing
    // to clear.
    if (size != 2 && size != 4 && size != 8) krmError("Bad size MemZero");
    if (count <= 0) return;
    std::memset(p, 0, static_cast<size_t>(count) * static_cast<size_t>(size));
}

void krmMemCpy(void *dst, const void *src, int count, int size) {
    if (size != 1 && size != 2 && size != 4 && size != 8) krmInternal("illegal MemCpy size", 0);
    if (count <= 0) return;
    // memmove: any overlap, in either direction, copies the source as it was.
    std::memmove(dst, src, static_cast<size_t>(count) * static_cast<size_t>(size));
}

void krmGenMemCpy(void *dst, int dsize, const void *src, int ssize, int stride, int count) {
    // Equal sizes need no conversion, and krmMemCpy keeps an overlapping copy correct;
    // convert_copy goes forward element by element and gives no such promise.
    if (dsize == ssize && stride == 1) {
        krmMemCpy(dst, src, count, dsize);
        return;
    }
    // Stays false when either size has no element kind: an unknown dsize skips the outer lambda,
    // an unknown ssize makes the inner with_kind return false.
    bool ok = false;
    krt::with_kind(dsize, [&](auto dk) {
        using D = typename decltype(dk)::type;
        ok = krt::with_kind(ssize, [&](auto sk) {
            using S = typename decltype(sk)::type;
            convert_copy<D, S>(dst, src, stride, count);
        });
    });
    if (!ok) krmError("Bad size for GenMemCpy");
}

// A NaN counts as nonzero, since it compares unequal to 0.0; a count of 0 gives 0.
int krmIsNonzero(const double *p, int count) {
    for (int i = 0; i < count; ++i)
        if (p[i] != 0.0) return 1;
    return 0;
}

}
