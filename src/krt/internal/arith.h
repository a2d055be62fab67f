// The drivers of the elementwise operations: dest = f(a, b) and dest = f(a)
// element by element, with scalar expansion.
//
// The result's size is found as compiled code finds it: krmCalcResultSize
// from 1 x 1 with the first operand, then the second, so that mismatched
// operands raise its text.  A one-element operand stands for every element;
// its value is read before the destination is given its shape, and the
// loops take it as a constant (an instantiation of its own), so the
// destination may be either operand: an operand of the result's shape is
// read element by element before the element of the same index is
// written.
//
// An operation describes itself (Op):
//   kImag          it reads imaginary parts (and complex operands take the
//                  complex loop);
//   kImagResult    it gives imaginary parts;
//   kImagFromReal  it gives imaginary parts even of real operands, so it
//                  always takes the complex loop;
//   kLogical       its results are truth values (the logical flag is set);
//   kPlainNumbers  its results carry neither string nor logical flag;
//   kVector        it has a vector form vec(x, y) of four doubles (AVX2);
//   re(x[, y])     the element of real operands;
//   cx<IA[, IB]>(xr, xi, [yr, yi,] re, im)
//                  the element of the complex loop, IA and IB telling which
//                  operands have an imaginary part (a missing one is passed
//                  as 0.0 and the operation may ignore it).
// An operand has an imaginary part when its record has one; the elements
// of such a record are doubles.  A destination without an imaginary part
// takes the real parts; one with an imaginary part gets zeros there from
// the loops that give none.
//
// The element loops are chosen once per call by the kinds of destination
// and operands, the expanded operand and the imaginary parts present.  The
// loops of doubles into doubles run four elements at a time with AVX2 for
// the operations that provide a vector form (Op::kVector), to the same bits.
#ifndef KRT_INTERNAL_ARITH_H
#define KRT_INTERNAL_ARITH_H

#include <cstdint>
#include <type_traits>

#include "internal/elements.h"
#include "internal/kernels.h"
#include "internal/records.h"

namespace krt::arith {

// Which operand stands for every element.
enum class Expand { None, A, B };

// An operand: its parts, and the value of a one-element operand.
struct Operand {
    const void *re;
    const double *im;
    double value_re, value_im;
    bool imag;
    bool one;
    int esize;
};

// Reads what the loops need of r before the destination changes: whether
// it has one element (and that element), whether it has an imaginary part.
inline Operand operand_of(kaArray *r) {
    reset_if_never_set(r);
    Operand o{};
    o.esize = element_size(r->type);
    o.imag = kaGetPi(r) != nullptr && o.esize == 8;
    o.one = element_count(r) == 1;
    if (o.one) {
        o.value_re = element_as_double(kaGetPr(r), o.esize, 0);
        o.value_im = o.imag ? static_cast<const double *>(kaGetPi(r))[0] : 0.0;
    }
    return o;
}

// The parts, read again once the destination has its shape (it may be the
// operand).
inline void parts_of(Operand &o, const kaArray *r) {
    o.re = kaGetPr(r);
    o.im = o.imag ? static_cast<const double *>(kaGetPi(r)) : nullptr;
}

// Calls f(Kind<T>) for the kind the loop reads an operand in: doubles for
// one with an imaginary part, and for an expanded one (whose kind the loop
// never looks at); the element rule's kind otherwise.
template <class F> void with_operand_kind(const Operand &o, bool expanded, F &&f) {
    if (o.imag || expanded)
        f(Kind<E64>{});
    else
        with_read_kind(o.esize, f);
}

// ---- Two operands ----------------------------------------------------------------

#if KRT_HAVE_AVX2
template <class Op, Expand E>
KRT_AVX2 void real_loop_avx2(double *d, const double *a, const double *b, double sa, double sb, int64_t n) {
    const __m256d va = _mm256_set1_pd(sa), vb = _mm256_set1_pd(sb);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = E == Expand::A ? va : _mm256_loadu_pd(a + i);
        const __m256d y = E == Expand::B ? vb : _mm256_loadu_pd(b + i);
        _mm256_storeu_pd(d + i, Op::vec(x, y));
    }
    for (; i < n; ++i) d[i] = Op::re(E == Expand::A ? sa : a[i], E == Expand::B ? sb : b[i]);
}
#endif

template <class Op, class D, class A, class B, Expand E>
void real_loop(D *d, const A *a, const B *b, double sa, double sb, int64_t n) {
#if KRT_HAVE_AVX2
    if constexpr (Op::kVector && std::is_same_v<D, E64> && std::is_same_v<A, E64> &&
                  std::is_same_v<B, E64>) {
        if (use_avx2()) {
            real_loop_avx2<Op, E>(d, a, b, sa, sb, n);
            return;
        }
    }
#endif
    for (int64_t i = 0; i < n; ++i) {
        const double x = E == Expand::A ? sa : as_double(a[i]);
        const double y = E == Expand::B ? sb : as_double(b[i]);
        d[i] = from_double<D>(Op::re(x, y));
    }
}

template <class Op, class D, class A, class B, Expand E, bool IA, bool IB, bool ID>
void complex_loop(D *d, double *di, const Operand &a, const Operand &b, int64_t n) {
    const A *ar = static_cast<const A *>(a.re);
    const B *br = static_cast<const B *>(b.re);
    const double *ai = a.im, *bi = b.im;
    const double avr = a.value_re, avi = a.value_im, bvr = b.value_re, bvi = b.value_im;
    for (int64_t i = 0; i < n; ++i) {
        const double xr = E == Expand::A ? avr : as_double(ar[i]);
        const double xi = !IA ? 0.0 : E == Expand::A ? avi : ai[i];
        const double yr = E == Expand::B ? bvr : as_double(br[i]);
        const double yi = !IB ? 0.0 : E == Expand::B ? bvi : bi[i];
        double re, im;
        Op::template cx<IA, IB>(xr, xi, yr, yi, re, im);
        d[i] = from_double<D>(re);
        if constexpr (ID) di[i] = im;
    }
}

template <class Op, class D, Expand E, bool IA, bool IB, bool ID>
void complex_kinds(D *d, double *di, const Operand &a, const Operand &b, int64_t n) {
    with_operand_kind(a, E == Expand::A, [&](auto ak) {
        with_operand_kind(b, E == Expand::B, [&](auto bk) {
            using A = typename decltype(ak)::type;
            using B = typename decltype(bk)::type;
            complex_loop<Op, D, A, B, E, IA, IB, ID>(d, di, a, b, n);
        });
    });
}

template <class Op, class D, Expand E, bool ID>
void complex_parts(D *d, double *di, const Operand &a, const Operand &b, int64_t n) {
    if (a.imag && b.imag)
        complex_kinds<Op, D, E, true, true, ID>(d, di, a, b, n);
    else if (a.imag)
        complex_kinds<Op, D, E, true, false, ID>(d, di, a, b, n);
    else if (b.imag)
        complex_kinds<Op, D, E, false, true, ID>(d, di, a, b, n);
    else if constexpr (Op::kImagFromReal)
        complex_kinds<Op, D, E, false, false, ID>(d, di, a, b, n);
}

template <class Op, class D, Expand E> void real_kinds(D *d, const Operand &a, const Operand &b, int64_t n) {
    with_operand_kind(a, E == Expand::A, [&](auto ak) {
        with_operand_kind(b, E == Expand::B, [&](auto bk) {
            using A = typename decltype(ak)::type;
            using B = typename decltype(bk)::type;
            real_loop<Op, D, A, B, E>(d, static_cast<const A *>(a.re), static_cast<const B *>(b.re), a.value_re,
                                      b.value_re, n);
        });
    });
}

// The flags of a result.
template <class Op> void result_flags(kaArray *dest) {
    if constexpr (Op::kLogical) set_flag(dest, KA_LOGICAL, true);
    if constexpr (Op::kPlainNumbers) {
        set_flag(dest, KA_LOGICAL, false);
        set_flag(dest, KA_STRING, false);
    }
}

// Clears the imaginary part of a destination that got none from the loops,
// unless its storage is fresh.
inline void clear_imag(kaArray *dest, int fresh, int64_t n) {
    if (fresh != 0 && kaGetPi(dest) != nullptr && n > 0)
        krmMemSetDouble(kaGetPi(dest), 0.0, static_cast<int>(n));
}

template <class Op, class D, Expand E>
bool run_binary(kaArray *dest, const Operand &a, const Operand &b, int64_t n) {
    D *d = static_cast<D *>(kaGetPr(dest));
    double *di = static_cast<double *>(kaGetPi(dest));
    if constexpr (!Op::kImagFromReal) {
        if (!Op::kImag || !(a.imag || b.imag)) {
            real_kinds<Op, D, E>(d, a, b, n);
            return false;
        }
    }
    if constexpr (Op::kImag || Op::kImagFromReal) {
        if constexpr (Op::kImagResult && std::is_same_v<D, E64>) {
            if (di != nullptr) {
                complex_parts<Op, D, E, true>(d, di, a, b, n);
                return true;
            }
        }
        complex_parts<Op, D, E, false>(d, di, a, b, n);
    }
    return false;
}

template <class Op> void binary(kaArray *dest, kaArray *pa, kaArray *pb) {
    Operand a = operand_of(pa);
    Operand b = operand_of(pb);
    int cols = 1;
    int rows = krmCalcResultSize(1, &cols, kaGetM(pa), kaGetN(pa));
    rows = krmCalcResultSize(rows, &cols, kaGetM(pb), kaGetN(pb));
    const int fresh = krtAllocateMatrix(dest, rows, cols);
    result_flags<Op>(dest);
    const int64_t n = element_count(dest);
    bool imag_written = false;
    if (n > 0) {
        parts_of(a, pa);
        parts_of(b, pb);
        const Expand e = a.one ? Expand::A : b.one ? Expand::B : Expand::None;
        with_kind(element_size(dest->type), [&](auto dk) {
            using D = typename decltype(dk)::type;
            switch (e) {
            case Expand::A: imag_written = run_binary<Op, D, Expand::A>(dest, a, b, n); break;
            case Expand::B: imag_written = run_binary<Op, D, Expand::B>(dest, a, b, n); break;
            case Expand::None: imag_written = run_binary<Op, D, Expand::None>(dest, a, b, n); break;
            }
        });
    }
    if (!imag_written) clear_imag(dest, fresh, n);
}

// ---- One operand -------------------------------------------------------------------

template <class Op, class D, class S> void real_unary_loop(D *d, const S *s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = from_double<D>(Op::re(as_double(s[i])));
}

template <class Op, class D, class S, bool IA, bool ID>
void complex_unary_loop(D *d, double *di, const S *s, const double *si, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        double re, im;
        Op::template cx<IA>(as_double(s[i]), IA ? si[i] : 0.0, re, im);
        d[i] = from_double<D>(re);
        if constexpr (ID) di[i] = im;
    }
}

template <class Op, class D, bool ID> void complex_unary(D *d, double *di, const Operand &a, int64_t n) {
    if (a.imag) {
        complex_unary_loop<Op, D, E64, true, ID>(d, di, static_cast<const E64 *>(a.re), a.im, n);
    } else if constexpr (Op::kImagFromReal) {
        with_read_kind(a.esize, [&](auto sk) {
            using S = typename decltype(sk)::type;
            complex_unary_loop<Op, D, S, false, ID>(d, di, static_cast<const S *>(a.re), nullptr, n);
        });
    }
}

template <class Op, class D> bool run_unary(kaArray *dest, const Operand &a, int64_t n) {
    D *d = static_cast<D *>(kaGetPr(dest));
    double *di = static_cast<double *>(kaGetPi(dest));
    if constexpr (!Op::kImagFromReal) {
        if (!Op::kImag || !a.imag) {
            with_read_kind(a.esize, [&](auto sk) {
                using S = typename decltype(sk)::type;
                real_unary_loop<Op, D>(d, static_cast<const S *>(a.re), n);
            });
            return false;
        }
    }
    if constexpr (Op::kImag || Op::kImagFromReal) {
        if constexpr (Op::kImagResult && std::is_same_v<D, E64>) {
            if (di != nullptr) {
                complex_unary<Op, D, true>(d, di, a, n);
                return true;
            }
        }
        complex_unary<Op, D, false>(d, di, a, n);
    }
    return false;
}

template <class Op> void unary(kaArray *dest, kaArray *pa) {
    Operand a = operand_of(pa);
    const int fresh = krtAllocateMatrix(dest, kaGetM(pa), kaGetN(pa));
    result_flags<Op>(dest);
    const int64_t n = element_count(dest);
    bool imag_written = false;
    if (n > 0) {
        parts_of(a, pa);
        with_kind(element_size(dest->type), [&](auto dk) {
            imag_written = run_unary<Op, typename decltype(dk)::type>(dest, a, n);
        });
    }
    if (!imag_written) clear_imag(dest, fresh, n);
}

// The defaults of an operation's description.
struct Real {
    static constexpr bool kImag = false;
    static constexpr bool kImagResult = false;
    static constexpr bool kImagFromReal = false;
    static constexpr bool kLogical = false;
    static constexpr bool kPlainNumbers = false;
    static constexpr bool kVector = false;
};
struct Complex : Real {
    static constexpr bool kImag = true;
    static constexpr bool kImagResult = true;
};

}  // namespace krt::arith

#endif
