// Record helpers shared by every family of the library: the template and the
// reset of a never-set record, type and flag tests, sizes, and the one
// decision about which storage a record gets when it must get new storage.
#ifndef KRT_INTERNAL_RECORDS_H
#define KRT_INTERNAL_RECORDS_H

#include <cstdint>

#include "internal/elements.h"
#include "krt.h"

namespace krt {

// The template: unnamed, 0 x 0, class UNSET, two dimensions, allocation
// size 0, no parts, only the temporary flag.
extern const kaArray krtInitialMatrix;

// Resets a never-set record (negative allocation size) from the template,
// keeping its type code.  A STATIC record keeps its class, so that it never
// ends up with storage the host reclaims when the call ends; every other
// class becomes UNSET.
void reset_if_never_set(kaArray *r);

inline bool is_never_set(const kaArray *r) { return r->alloc < 0; }

// Whether r is one of the records of the scalar temporary pool, whose parts
// are the library's own value slots: never released, never the host's.
bool is_pool_temporary(const kaArray *r);

// A code of the compiler types LOGICAL .. IX_INT.
inline bool is_compiler_type(int type) { return type >= LOGICAL && type <= IX_INT; }

// Bytes per element of the real part; 0 for a code outside the table.
inline int element_size(int type) {
    return (type >= 0 && type <= IX_INT) ? krtObjSize[type] : 0;
}

inline bool has_flag(const kaArray *r, uint32_t mask) { return (r->flags & mask) != 0; }
inline void set_flag(kaArray *r, uint32_t mask, bool on) {
    r->flags = on ? (r->flags | mask) : (r->flags & ~mask);
}

// Whether r holds text in a form the library makes: a CHAR record, a host
// character array (the string pool, the character temporaries, exported
// strings), or a record of another type that carries the string flag.
inline bool is_string_record(const kaArray *r) {
    return r->type == CHAR || r->type == KA_CLASS_CHAR || has_flag(r, KA_STRING);
}

// The low 8 bits of the character codes of elements [from, from + n) of a
// string record, read by the element rule of its type, into out (no NUL is
// added).  Stops early at a code whose low 8 bits are 0 when stop_at_nul is
// set; returns the number of bytes written.
inline int64_t string_bytes(const kaArray *r, int64_t from, int64_t n, char *out, bool stop_at_nul) {
    int64_t written = 0;
    with_read_kind(element_size(r->type), [&](auto kind) {
        using T = typename decltype(kind)::type;
        const T *p = static_cast<const T *>(kaGetPr(r)) + from;
        for (; written < n; ++written) {
            const char c = static_cast<char>(convert<E16>(p[written]) & 0xFFu);
            if (stop_at_nul && c == '\0') break;
            out[written] = c;
        }
    });
    return written;
}

// The number of elements as a 64-bit count (no int overflow).
inline int64_t element_count(const kaArray *r) {
    return static_cast<int64_t>(kaGetM(r)) * kaGetN(r);
}

// m x n as an int element count; a count that does not fit an int is an
// impossible size and raises "Out of memory".
int checked_count(int64_t m, int64_t n);

// The 8-byte units in which owned storage of `alloc` bytes is released.
inline int release_units(int alloc) { return static_cast<int>((static_cast<int64_t>(alloc) + 7) / 8); }

// Whether storage owned under this class is the library's to release
// (GLOBAL storage is the host's, AUTO storage the compiled code's).
inline bool class_releases(int scope) {
    return scope == LOCAL || scope == STATIC || scope == TEMP || scope == UNSET;
}

// The classes that can be given new storage (GLOBAL and AUTO records then
// continue as UNSET with it); MEMBER, CONSTANT and unknown classes cannot.
inline bool class_takes_storage(int scope) {
    return scope == LOCAL || scope == STATIC || scope == GLOBAL || scope == TEMP || scope == AUTO || scope == UNSET;
}

// The storage class under which a record gets new storage of its own, after
// moving the record to it: LOCAL, STATIC, TEMP and UNSET keep their class; a
// GLOBAL or AUTO record continues as UNSET with host storage (their old
// storage is never the library's); MEMBER, CONSTANT and unknown classes
// raise "illegal scope".
int class_for_new_storage(kaArray *r);

// Bytes of `count` elements of `esize` bytes, checked against the int
// arithmetic of the record: a size that, rounded up to a multiple of 8, does
// not fit an int raises "Out of memory".  A negative count gives -1.
int64_t storage_need(int64_t count, int esize);

// `bytes` rounded up to a multiple of 8.
inline int64_t round_up8(int64_t bytes) { return (bytes + 7) / 8 * 8; }

// Makes r never set (allocation size -1), releasing what it owns where
// nothing else would: TEMP and UNSET storage as krtFreeMatrix does, and
// STATIC storage, which the host never reclaims.  LOCAL storage stays for the
// host to reclaim at the end of the call.
void make_never_set(kaArray *r);

// A work record for a result that will replace `dest`: the template with
// dest's type code, in the class under which dest gets new storage (a STATIC
// record's result stays in the STATIC chain; every other result takes host
// storage as UNSET).
kaArray work_record_for(const kaArray *dest);

// Replaces `dest` by `work` as a whole (all 22 words): releases what dest
// owns first (GLOBAL and AUTO storage is only detached).
void replace_record(kaArray *dest, const kaArray *work);

// The in-place hand-over: dest takes the storage, counts, allocation size
// and type code of `work` (made with work_record_for(dest)), keeping its
// name, class and flags.  What dest owned is released first; the storage of
// a GLOBAL destination (the host's) and of an AUTO one (the compiled code's)
// is only detached, and such a destination continues as UNSET.
void hand_over(kaArray *dest, kaArray *work);

// Copies `count` elements of src from element `from` to element `at` of
// target, converted to target's element size, and the imaginary elements
// with them when target has an imaginary part: src's own, or zeros.
// `fresh`: target's storage is new and zero-filled, so zeros need no
// writing.  count fits an int (it is part of a record's elements).  The
// blocks of concatenation and the runs of deletion.
void copy_elements(kaArray *target, int64_t at, const kaArray *src, int64_t from, int64_t count, bool fresh);

}  // namespace krt

extern "C" {
// Releases what a record owns (parts: 1 real, 2 imaginary, 3 both) and marks
// it never set; a null record is ignored.  GLOBAL and AUTO parts are only
// detached.  Internal to the library.
void krtFreeStorage(kaArray *r, int parts);
}

#endif
