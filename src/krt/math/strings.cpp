// The string built-ins: comparison, search, the letter test and the case
// conversions.
//
// A record is a string when its type is CHAR or its string flag is set.  The
// letter test and the case conversions know the Latin-1 alphabet through
// three 256-entry tables; an element whose character code lies outside 0 ..
// 255 has no entry there: it is not a letter, and the case conversions leave
// it as it is.  Every element loop is chosen once per call by the element
// kinds of the records involved.
#include <cstdint>

#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// ---- The Latin-1 tables ------------------------------------------------------

// 1 for the letters: A .. Z, a .. z, 192 .. 214, 216 .. 246 and 248 .. 255
// (215 and 247, the multiplication and division signs, are not letters;
// 223 and 255, which have no other case, are).
constexpr unsigned char kIsLet[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //   0 ..  15
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  16 ..  31
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  32 ..  47
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  48 ..  63
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  64 ..  79
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,  //  80 ..  95
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  96 .. 111
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,  // 112 .. 127
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 128 .. 143
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 144 .. 159
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 160 .. 175
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 176 .. 191
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 192 .. 207
    1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,  // 208 .. 223
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 224 .. 239
    1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,  // 240 .. 255
};

// Each code to itself, except A .. Z, 192 .. 214 and 216 .. 222, which go
// to their small letters (plus 32).
constexpr unsigned char kLow[256] = {
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  15,  //   0 ..  15
     16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  //  16 ..  31
     32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  //  32 ..  47
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  //  48 ..  63
     64,  97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,  //  64 ..  79
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122,  91,  92,  93,  94,  95,  //  80 ..  95
     96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,  //  96 .. 111
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,  // 112 .. 127
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,  // 128 .. 143
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,  // 144 .. 159
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,  // 160 .. 175
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,  // 176 .. 191
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,  // 192 .. 207
    240, 241, 242, 243, 244, 245, 246, 215, 248, 249, 250, 251, 252, 253, 254, 223,  // 208 .. 223
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,  // 224 .. 239
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,  // 240 .. 255
};

// Each code to itself, except a .. z, 224 .. 246 and 248 .. 254, which go
// to their capitals (minus 32).  215, 223, 247 and 255 stay in both tables.
constexpr unsigned char kUp[256] = {
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  15,  //   0 ..  15
     16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  //  16 ..  31
     32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  //  32 ..  47
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  //  48 ..  63
     64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  //  64 ..  79
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  //  80 ..  95
     96,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  //  96 .. 111
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90, 123, 124, 125, 126, 127,  // 112 .. 127
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,  // 128 .. 143
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,  // 144 .. 159
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,  // 160 .. 175
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,  // 176 .. 191
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,  // 192 .. 207
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,  // 208 .. 223
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,  // 224 .. 239
    208, 209, 210, 211, 212, 213, 214, 247, 216, 217, 218, 219, 220, 221, 222, 255,  // 240 .. 255
};

// ---- Element kinds -------------------------------------------------------------

// A compile-time flag carried into a generic lambda.
template <bool B> struct Flag {
    static constexpr bool value = B;
};

template <class F> void with_flags(bool a, bool b, F &&f) {
    if (a) {
        if (b)
            f(Flag<true>{}, Flag<true>{});
        else
            f(Flag<true>{}, Flag<false>{});
    } else {
        if (b)
            f(Flag<false>{}, Flag<true>{});
        else
            f(Flag<false>{}, Flag<false>{});
    }
}

// The character code of an element: the 16-bit code, the int, or the double
// converted to an int (toward zero; NaN and large values saturate).
inline int32_t code_of(E16 v) { return v; }
inline int32_t code_of(E32 v) { return v; }
inline int32_t code_of(E64 v) { return to_int32(v); }

inline bool is_latin1(int32_t c) { return c >= 0 && c <= 255; }

// ---- strcmp --------------------------------------------------------------------

// Whether n elements agree as 16-bit character codes (the low 16 bits of the
// code, unsigned, whatever the element size).
template <class A, class B> bool same_codes(const void *pa, const void *pb, int64_t n) {
    const A *a = static_cast<const A *>(pa);
    const B *b = static_cast<const B *>(pb);
    for (int64_t i = 0; i < n; ++i)
        if (convert<E16, A>(a[i]) != convert<E16, B>(b[i])) return false;
    return true;
}

// ---- findstr -------------------------------------------------------------------

// Stores position `pos` as result element j by the result's element kind.
template <class D> struct StorePosition {
    D *out;
    void operator()(int64_t j, int64_t pos) const { out[j] = from_double<D>(static_cast<double>(pos)); }
};

// A result whose elements have no kind cannot hold a position.
struct RefusePosition {
    void operator()(int64_t, int64_t) const { krmFatal("Unknown size of result in krtFindStr"); }
};

// Tries every start k in 0 .. candidates - 1 of the pattern p (plen
// elements) in the text t, comparing the real parts as doubles by IEEE
// equality and then, when either side has an imaginary part (TI, PI), the
// imaginary parts, a missing one reading as 0.0.  Each match stores k + 1 as
// the next result element; returns the number of matches.
template <class T, class P, bool TI, bool PI, class Store>
int64_t search(const T *t, const double *ti, const P *p, const double *pi, int64_t candidates, int64_t plen,
               Store store) {
    int64_t found = 0;
    for (int64_t k = 0; k < candidates; ++k) {
        int64_t i = 0;
        while (i < plen && as_double(t[k + i]) == as_double(p[i])) ++i;
        if (i < plen) continue;
        if constexpr (TI || PI) {
            int64_t q = 0;
            while (q < plen && (TI ? ti[k + q] : 0.0) == (PI ? pi[q] : 0.0)) ++q;
            if (q < plen) continue;
        }
        store(found++, k + 1);
    }
    return found;
}

template <class Store>
int64_t search_by_kinds(const kaArray *text, const kaArray *pat, int64_t candidates, int64_t plen, Store store) {
    const double *ti = static_cast<const double *>(kaGetPi(text));
    const double *pi = static_cast<const double *>(kaGetPi(pat));
    int64_t found = 0;
    with_read_kind(element_size(text->type), [&](auto tk) {
        using T = typename decltype(tk)::type;
        with_read_kind(element_size(pat->type), [&](auto pk) {
            using P = typename decltype(pk)::type;
            with_flags(ti != nullptr, pi != nullptr, [&](auto tf, auto pf) {
                found = search<T, P, decltype(tf)::value, decltype(pf)::value>(
                    static_cast<const T *>(kaGetPr(text)), ti, static_cast<const P *>(kaGetPr(pat)), pi, candidates,
                    plen, store);
            });
        });
    });
    return found;
}

// ---- Letter test and case conversion -----------------------------------------

template <class T> void classify(void *p, int64_t n) {
    T *e = static_cast<T *>(p);
    for (int64_t i = 0; i < n; ++i) {
        const int32_t c = code_of(e[i]);
        e[i] = static_cast<T>(is_latin1(c) ? kIsLet[c] : 0);
    }
}

template <class T> void map_codes(void *p, int64_t n, const unsigned char (&table)[256]) {
    T *e = static_cast<T *>(p);
    for (int64_t i = 0; i < n; ++i) {
        const int32_t c = code_of(e[i]);
        if (is_latin1(c)) e[i] = static_cast<T>(table[c]);
    }
}

// dest = src with each Latin-1 code of a string mapped through the table; a
// source that is not a string gives a plain copy.
void convert_case(kaArray *dest, kaArray *src, const unsigned char (&table)[256]) {
    reset_if_never_set(src);
    if (dest != src) krtCopy(dest, src);
    if (!is_string_record(src)) return;
    const int64_t n = element_count(dest);
    void *p = kaGetPr(dest);
    // Elements of any other size are left as they are.
    with_kind(element_size(dest->type), [&](auto k) { map_codes<typename decltype(k)::type>(p, n, table); });
}

}  // namespace

extern "C" {

int krtStrcmp(kaArray *a, kaArray *b) {
    reset_if_never_set(a);
    reset_if_never_set(b);
    if (kaGetM(a) != kaGetM(b) || kaGetN(a) != kaGetN(b)) return 0;
    if (!is_string_record(a) || !is_string_record(b)) return 0;
    const int64_t n = element_count(a);
    if (n <= 0) return 1;
    bool same = false;
    with_read_kind(element_size(a->type), [&](auto ak) {
        with_read_kind(element_size(b->type), [&](auto bk) {
            same = same_codes<typename decltype(ak)::type, typename decltype(bk)::type>(kaGetPr(a), kaGetPr(b), n);
        });
    });
    return same ? 1 : 0;
}

void krtFindstr(kaArray *dest, kaArray *s1, kaArray *s2) {
    reset_if_never_set(s1);
    reset_if_never_set(s2);
    if (kaGetM(s1) > 1 || kaGetM(s2) > 1) krmError("Inputs to findstr cannot be padded string matrices");

    // In place, the positions are built in a work record under the
    // destination's own storage class and handed over at the end, so that
    // the operands stay intact while they are searched.
    const bool in_place = dest == s1 || dest == s2;
    kaArray work = in_place ? work_record_for(dest) : krtInitialMatrix;
    kaArray *r = in_place ? &work : dest;

    // The shorter string is the pattern; on equal lengths it is s2.
    const int64_t l1 = element_count(s1), l2 = element_count(s2);
    const kaArray *text = l1 < l2 ? s2 : s1;
    const kaArray *pat = l1 < l2 ? s1 : s2;
    const int64_t tlen = l1 < l2 ? l2 : l1;
    const int64_t plen = l1 < l2 ? l1 : l2;
    const int64_t candidates = plen != 0 ? tlen - plen + 1 : 0;
    if (candidates > 0)
        krtAllocateMatrix(r, 1, static_cast<int>(candidates));
    else
        krtAllocateMatrix(r, 0, 0);

    int64_t found = 0;
    if (candidates > 0) {
        void *out = kaGetPr(r);
        if (!with_kind(element_size(r->type), [&](auto k) {
                using D = typename decltype(k)::type;
                found = search_by_kinds(text, pat, candidates, plen, StorePosition<D>{static_cast<D *>(out)});
            }))
            found = search_by_kinds(text, pat, candidates, plen, RefusePosition{});
    }

    // The result keeps the storage of all candidates; its shape counts the
    // matches.  Positions are real: an imaginary part that held older values
    // is cleared over the result.
    if (found > 0) {
        kaSetN(r, static_cast<int>(found));
        if (kaGetPi(r) != nullptr) krmMemSetDouble(kaGetPi(r), 0.0, static_cast<int>(found));
    } else {
        kaSetM(r, 0);
        kaSetN(r, 0);
    }

    if (in_place) {
        hand_over(dest, &work);
        // The marks of the result are those of its allocation, as when the
        // destination is a record of its own.
        set_flag(dest, KA_LOGICAL, has_flag(&work, KA_LOGICAL));
        set_flag(dest, KA_STRING, has_flag(&work, KA_STRING));
    }
}

void krtIsLetter(kaArray *dest, kaArray *src) {
    reset_if_never_set(src);
    if (!is_string_record(src)) {
        krtZerosMN(dest, kaGetM(src), kaGetN(src));
        set_flag(dest, KA_LOGICAL, true);
        set_flag(dest, KA_STRING, false);
        return;
    }
    if (dest != src) krtCopy(dest, src);
    set_flag(dest, KA_LOGICAL, true);
    set_flag(dest, KA_STRING, false);
    const int64_t n = element_count(dest);
    void *p = kaGetPr(dest);
    if (!with_kind(element_size(dest->type), [&](auto k) { classify<typename decltype(k)::type>(p, n); }))
        krmFatal("Invalid size for krtIsLetter");
    // Truth values are real.
    if (kaGetPi(dest) != nullptr && n > 0) krmMemSetDouble(kaGetPi(dest), 0.0, static_cast<int>(n));
}

void krtLower(kaArray *dest, kaArray *src) { convert_case(dest, src, kLow); }

void krtUpper(kaArray *dest, kaArray *src) { convert_case(dest, src, kUp); }

}
