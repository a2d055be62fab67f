// Elementwise comparisons and logical operators with scalar expansion:
// ==, ~=, <, <=, >, >=, &, | and ~, each element 1 or 0 by the operation's
// test, the destination flagged logical.
//
// Complex elements are equal when both parts are (a missing imaginary part
// counts as 0); the orderings compare the real parts.  An element is
// nonzero, for &, | and ~, when either part differs from 0.0: a NaN is
// nonzero, as in conditions.  The drivers are those of internal/arith.h.
#include "internal/arith.h"

using namespace krt;
using namespace krt::arith;

namespace {

inline double truth(bool t) { return t ? 1.0 : 0.0; }

// Comparisons that read imaginary parts and give none.
struct Test : Real {
    static constexpr bool kImag = true;
    static constexpr bool kLogical = true;
};
struct Order : Real {
    static constexpr bool kLogical = true;
};

struct Eq : Test {
    static double re(double x, double y) { return truth(x == y); }
    template <bool, bool> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        re = truth(ar == br && ai == bi);
        im = 0.0;
    }
};

struct Ne : Test {
    static double re(double x, double y) { return truth(x != y); }
    template <bool, bool> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        re = truth(ar != br || ai != bi);
        im = 0.0;
    }
};

struct Lt : Order {
    static double re(double x, double y) { return truth(x < y); }
};
struct Le : Order {
    static double re(double x, double y) { return truth(x <= y); }
};
struct Gt : Order {
    static double re(double x, double y) { return truth(x > y); }
};
struct Ge : Order {
    static double re(double x, double y) { return truth(x >= y); }
};

struct And : Test {
    static double re(double x, double y) { return truth(x != 0.0 && y != 0.0); }
    template <bool, bool> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        re = truth((ar != 0.0 || ai != 0.0) && (br != 0.0 || bi != 0.0));
        im = 0.0;
    }
};

struct Or : Test {
    static double re(double x, double y) { return truth(x != 0.0 || y != 0.0); }
    template <bool, bool> static void cx(double ar, double ai, double br, double bi, double &re, double &im) {
        re = truth(ar != 0.0 || ai != 0.0 || br != 0.0 || bi != 0.0);
        im = 0.0;
    }
};

struct Not : Test {
    static double re(double x) { return truth(x == 0.0); }
    template <bool> static void cx(double xr, double xi, double &re, double &im) {
        re = truth(xr == 0.0 && xi == 0.0);
        im = 0.0;
    }
};

}  // namespace

extern "C" {

void krtEq(kaArray *dest, kaArray *a, kaArray *b) { binary<Eq>(dest, a, b); }
void krtNe(kaArray *dest, kaArray *a, kaArray *b) { binary<Ne>(dest, a, b); }
void krtLt(kaArray *dest, kaArray *a, kaArray *b) { binary<Lt>(dest, a, b); }
void krtLe(kaArray *dest, kaArray *a, kaArray *b) { binary<Le>(dest, a, b); }
void krtGt(kaArray *dest, kaArray *a, kaArray *b) { binary<Gt>(dest, a, b); }
void krtGe(kaArray *dest, kaArray *a, kaArray *b) { binary<Ge>(dest, a, b); }
void krtAnd(kaArray *dest, kaArray *a, kaArray *b) { binary<And>(dest, a, b); }
void krtOr(kaArray *dest, kaArray *a, kaArray *b) { binary<Or>(dest, a, b); }
void krtNot(kaArray *dest, kaArray *a) { unary<Not>(dest, a); }

}
