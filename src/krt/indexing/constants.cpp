// Constants, temporaries and strings: matrices filled with one constant
// (a subscripted scalar constant), the rotating pools of 1 x 1 temporaries
// and of string temporaries, the truth test of a condition, string literals,
// the empty matrix, and the error for a variable used before it has a value.
//
// The pools are statics of the library and outlive every call.  Nothing a
// pool record points at is a call-scoped host block: the scalar pool points
// at its own value slots, the string pool at its static buffers or at
// buffers of the library's own heap that live until the host releases the
// library (its unload hook).  So a
// pool record never dangles when a call ends and the host reclaims its
// memory, and a later call can reuse it.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kh.h"

#include "internal/elements.h"
#include "internal/records.h"
#include "internal/scans.h"
#include "internal/store.h"
#include "internal/text.h"

using namespace krt;

namespace {

// ---- The scalar pool --------------------------------------------------------

constexpr int kTemporaries = 32;

// A pool record as the library loads it: host class Array, AUTO, 1 x 1,
// only the temporary flag.  krtTempMatrix prepares the parts at first use.
struct TempRecords {
    kaArray r[kTemporaries];
};
constexpr TempRecords initial_temporaries() {
    TempRecords t{};
    for (kaArray &r : t.r) {
        r = KRT_MATRIX(KA_CLASS_ARRAY, AUTO);
        r.m = 1;
        r.n = 1;
    }
    return t;
}

constinit TempRecords T = initial_temporaries();
constinit double T_re[kTemporaries] = {};
constinit double T_im[kTemporaries] = {};
constinit int Ix = 0;            // the record the next temporary uses
constinit int prepared = 0;      // set once the parts have been attached

// Gives every pool record its value slot as real part, allocation size 8
// and class TEMP.
void prepare_temporaries() {
    for (int k = 0; k < kTemporaries; ++k) {
        kaSetPr(&T.r[k], &T_re[k]);
        T.r[k].alloc = 8;
        T.r[k].scope = TEMP;
    }
    prepared = 1;
}

// ---- The string pool ----------------------------------------------------------

constexpr int kStrings = 16;
constexpr int kShortChars = 64;  // 16-bit characters in a static buffer (128 bytes)

// A string pool record: a host character array (class Char) of two
// dimensions, class LOCAL, owning nothing, so that it can be passed to the
// host, which reads its characters.  Flags are left as they are.
struct StringRecords {
    kaArray r[kStrings];
};
constexpr StringRecords initial_strings() {
    StringRecords s{};
    for (kaArray &r : s.r) {
        r.type = KA_CLASS_CHAR;
        r.scope = LOCAL;
        r.ndims = 2;
    }
    return s;
}

constinit StringRecords S = initial_strings();
constinit uint16_t krtSs[kStrings * kShortChars] = {};  // buffer k at krtSs + 64 k
constinit int krtStix = 0;       // the record the next string temporary uses

// The buffers of strings of 64 characters or more, one per slot, from the C
// library's heap: kept and grown for the slot while the library is in use,
// since a pool record may point at one in any later call.  Never host
// storage (the host reclaims that when the call ends) nor the STATIC chain
// (whose release at module exit the pool cannot follow).  The first buffer
// obtained registers release_long_strings with the host's unload hook, so
// that they go back when the host releases the module, like STATIC storage.
constinit uint16_t *long_buffer[kStrings] = {};
constinit std::size_t long_capacity[kStrings] = {};  // characters
constinit bool long_release_registered = false;

// Releases every long-string buffer.  A pool record that points at one is
// left an empty string of its short buffer, so that nothing dangles if the
// library stays loaded for another module.
void release_long_strings() {
    for (int i = 0; i < kStrings; ++i) {
        if (long_buffer[i] == nullptr) continue;
        kaArray *r = &S.r[i];
        if (kaGetPr(r) == long_buffer[i]) {
            kaSetM(r, 0);
            kaSetN(r, 0);
            kaSetPr(r, krtSs + i * kShortChars);
        }
        std::free(long_buffer[i]);
        long_buffer[i] = nullptr;
        long_capacity[i] = 0;
    }
    long_release_registered = false;
}

// The buffer of slot i for `length` characters of 64 or more.
uint16_t *long_string_buffer(int i, std::size_t length) {
    if (length > long_capacity[i]) {
        void *p = std::realloc(long_buffer[i], length * sizeof(uint16_t));
        if (p == nullptr) krmError("Out of memory");
        long_buffer[i] = static_cast<uint16_t *>(p);
        long_capacity[i] = length;
        if (!long_release_registered) {
            long_release_registered = true;
            khAtExit(release_long_strings);
        }
    }
    return long_buffer[i];
}

// ---- Characters ---------------------------------------------------------------

// The code of a character of a NUL-terminated string: its byte taken as a
// signed 8-bit value (bytes 0x80 .. 0xFF give -128 .. -1).
inline E32 char_code(char c) { return static_cast<signed char>(c); }

// The characters of s as elements of kind E, by the conversion from ints
// (16-bit elements keep the low 16 bits: 0xFF80 .. 0xFFFF for bytes from
// 0x80).
template <class E> void store_chars(void *dst, const char *s, std::size_t length) {
    E *d = static_cast<E *>(dst);
    for (std::size_t k = 0; k < length; ++k) d[k] = convert<E, E32>(char_code(s[k]));
}

// The length of s as a column count; a string too long for one raises
// "Out of memory".
int string_length(const char *s) {
    const std::size_t length = std::strlen(s);
    if (length > static_cast<std::size_t>(INT_MAX)) krmError("Out of memory");
    return static_cast<int>(length);
}

// ---- Conditions ---------------------------------------------------------------

template <class E> bool all_nonzero(const void *p, int64_t count) {
    const E *e = static_cast<const E *>(p);
    for (int64_t k = 0; k < count; ++k)
        if (e[k] == 0) return false;
    return true;
}

// Doubles by the scan of internal/scans.h: the first zero element, if any.
bool all_nonzero_real(const double *re, int64_t count) { return first_differing<false>(re, nullptr, count, true) == count; }

// Complex elements: an element is zero only when both parts are.
bool all_nonzero_complex(const double *re, const double *im, int64_t count) {
    return first_differing<true>(re, im, count, true) == count;
}

// numel of a subscript record as an int.
int numel(const kaArray *r) { return checked_count(kaGetM(r), kaGetN(r)); }

}  // namespace

namespace krt {

bool is_pool_temporary(const kaArray *r) {
    const auto at = reinterpret_cast<uintptr_t>(r), first = reinterpret_cast<uintptr_t>(&T.r[0]);
    return at >= first && at < first + sizeof T.r;
}

}  // namespace krt

extern "C" {

// ---- Constant matrices --------------------------------------------------------

kaArray *krtCreateConstantMatrix(kaArray *dest, double re, double im, kaArray *subs) {
    check_ones(subs);
    return krtXpnd(dest, re, im, kaGetM(subs), kaGetN(subs));
}

kaArray *krtCreateConstant2DMatrix(kaArray *dest, double re, double im, kaArray *subs1, kaArray *subs2) {
    check_ones(subs1);
    check_ones(subs2);
    return krtXpnd(dest, re, im, numel(subs1), numel(subs2));
}

kaArray *krtCreateRealConstantMatrix(kaArray *dest, double re, kaArray *subs) {
    return krtCreateConstantMatrix(dest, re, 0.0, subs);
}

kaArray *krtCreateRealConstant2DMatrix(kaArray *dest, double re, kaArray *subs1, kaArray *subs2) {
    return krtCreateConstant2DMatrix(dest, re, 0.0, subs1, subs2);
}

// ---- Temporaries --------------------------------------------------------------

kaArray *krtTempMatrix(double re, double im, int type, int logical) {
    const int i = Ix;
    Ix = i + 1 == kTemporaries ? 0 : i + 1;
    if (prepared == 0) prepare_temporaries();
    kaArray *t = &T.r[i];
    switch (type) {
    case COMPLEX:
        T_im[i] = im;
        T_re[i] = re;
        kaSetPi(t, &T_im[i]);
        break;
    case CHAR: {
        // The character code fills the first 16 bits of the slot.
        kaSetPi(t, nullptr);
        const E16 code = from_double<E16>(re);
        std::memcpy(&T_re[i], &code, sizeof code);
        break;
    }
    case LOGICAL:
    case INT32:
    case REAL:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        kaSetPi(t, nullptr);
        T_re[i] = re;
        break;
    default:
        krmFatal("bad TempMatrix flag");
    }
    set_flag(t, KA_LOGICAL, (logical & 1) != 0);
    set_flag(t, KA_STRING, type == CHAR);
    t->type = type == CHAR ? KA_CLASS_CHAR : KA_CLASS_ARRAY;
    return t;
}

kaArray *krtTempKDFStr(const char *s) {
    const int i = krtStix;
    krtStix = i + 1 == kStrings ? 0 : i + 1;
    const int length = string_length(s);
    // The buffer first: if it cannot be had, the record keeps the string it
    // held.
    uint16_t *buffer = length < kShortChars ? krtSs + i * kShortChars : long_string_buffer(i, length);
    kaArray *r = &S.r[i];
    // The record is a host character array owning nothing, whatever was done
    // to it since its last use.
    r->type = KA_CLASS_CHAR;
    r->scope = LOCAL;
    r->ndims = 2;
    r->alloc = 0;
    kaSetM(r, 1);
    kaSetN(r, length);
    kaSetPr(r, buffer);
    store_chars<E16>(buffer, s, length);
    kaSetPi(r, nullptr);
    return r;
}

// ---- Conditions ---------------------------------------------------------------

int krtIfCondition(kaArray *r) {
    reset_if_never_set(r);
    const int64_t count = element_count(r);
    if (count == 0) return 0;
    const void *p = kaGetPr(r);
    switch (r->type) {
    case LOGICAL:
    case CHAR:
        return all_nonzero<E16>(p, count) ? 1 : 0;
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        return all_nonzero<E32>(p, count) ? 1 : 0;
    case REAL:
        return all_nonzero_real(static_cast<const double *>(p), count) ? 1 : 0;  // a NaN is nonzero
    case COMPLEX: {
        const double *im = static_cast<const double *>(kaGetPi(r));
        const double *re = static_cast<const double *>(p);
        if (im == nullptr) return all_nonzero_real(re, count) ? 1 : 0;
        return all_nonzero_complex(re, im, count) ? 1 : 0;
    }
    default:
        krmFatal("bad if condition type");
    }
}

// ---- Strings and the empty matrix ---------------------------------------------

kaArray *krtCreateString(kaArray *dest, const char *s) {
    const int length = string_length(s);
    krtAllocateMatrix(dest, 1, length);
    set_flag(dest, KA_STRING, true);
    // The characters by the element size of the type; a size with no
    // element kind takes nothing.
    const bool stored = with_kind(element_size(dest->type), [&](auto k) {
        store_chars<typename decltype(k)::type>(kaGetPr(dest), s, static_cast<std::size_t>(length));
    });
    // Only 8-byte elements come with an imaginary part (COMPLEX): zero, since
    // an old 1 x 1 value may have been replicated into it.
    if (stored && kaGetPi(dest) != nullptr) krmMemSetDouble(kaGetPi(dest), 0.0, length);
    return dest;
}

kaArray *krtCreateEmpty(kaArray *dest) {
    krtFreeMatrix(dest);
    reset_if_never_set(dest);
    kaSetM(dest, 0);
    kaSetN(dest, 0);
    return dest;
}

// ---- Variables without a value ------------------------------------------------

void krtUndefVariable1(kaArray *name) {
    char buf[kMessageSize];
    Text text(buf, sizeof buf);
    text.str("Use of nonexistent variable ");
    reset_if_never_set(name);
    const int64_t count = kaGetPr(name) != nullptr ? element_count(name) : 0;
    // One byte per character (its low 8 bits), appended in chunks through
    // the bounded appender: a long name is cut at the end of the buffer.  A
    // byte 0 ends the text, as it would end the NUL-terminated name.
    const char *const last = buf + sizeof buf - 1;
    char chunk[64];
    int64_t k = 0;
    while (k < count && text.pos() < last) {
        const int64_t want = count - k < static_cast<int64_t>(sizeof chunk) - 1 ? count - k : sizeof chunk - 1;
        const int64_t used = string_bytes(name, k, want, chunk, true);
        chunk[used] = '\0';
        text.str(chunk);
        if (used < want) break;
        k += used;
    }
    krmError(buf);
}

void krtUndefVariable(kaArray *, kaArray *name) { krtUndefVariable1(name); }

}
