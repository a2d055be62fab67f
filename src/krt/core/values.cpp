// Whole values between records: a temporary's value moved into a variable
// without a copy where the storage can change hands, and a read-only view
// of a value without a copy.
//
// Storage changes hands only between records whose storage comes from the
// host's allocator for the call and that the library may release (LOCAL,
// TEMP, UNSET): a STATIC record's storage must stay on the STATIC chain,
// GLOBAL storage is the host's and AUTO storage the compiled code's.
#include "internal/records.h"

using namespace krt;

namespace {

// The classes whose owned storage is host storage of the call that the
// library releases: the storage a move may hand from one to the other.
bool call_storage(int scope) { return scope == LOCAL || scope == TEMP || scope == UNSET; }

// The flags that travel with a value.
void take_value_flags(kaArray *dest, const kaArray *src) {
    set_flag(dest, KA_LOGICAL, has_flag(src, KA_LOGICAL));
    set_flag(dest, KA_STRING, is_string_record(src));
}

// Whether r's storage is its own call storage: a record of class LOCAL,
// TEMP or UNSET, but not one of the scalar pool (class TEMP, allocation
// size 8, whose parts are the library's own value slots).
bool owns_call_storage(const kaArray *r) { return call_storage(r->scope) && !is_pool_temporary(r); }

// Makes a record of class LOCAL, TEMP or UNSET never set, releasing what it
// owns (the value is no longer needed: a LOCAL block need not wait for the
// end of the call).  Records of other classes, and pool records, keep their
// value.
void give_up(kaArray *r) {
    if (!owns_call_storage(r) || r->alloc < 0) return;
    krtFreeStorage(r, 3);
    r->alloc = -1;
}

// dest takes the parts of src, with its counts and the flags of its value.
void take_parts(kaArray *dest, const kaArray *src, int alloc) {
    kaSetPr(dest, kaGetPr(src));
    kaSetPi(dest, kaGetPi(src));
    kaSetM(dest, kaGetM(src));
    kaSetN(dest, kaGetN(src));
    dest->ndims = 2;
    dest->alloc = alloc;
    take_value_flags(dest, src);
}

}  // namespace

extern "C" {

void krtMove(kaArray *dest, kaArray *src) {
    if (dest == src) return;
    reset_if_never_set(dest);
    if (src->alloc > 0 && owns_call_storage(src) && call_storage(dest->scope) && src->type == dest->type) {
        // The storage changes hands: both classes release it the same way,
        // and it is already the host's for the call.
        if (dest->alloc > 0) krtFreeStorage(dest, 3);
        take_parts(dest, src, src->alloc);
        kaSetPr(src, nullptr);
        kaSetPi(src, nullptr);
        src->alloc = -1;
        return;
    }
    krtCopy(dest, src);
    give_up(src);
}

void krtBorrow(kaArray *dest, kaArray *src) {
    if (dest == src) return;
    // A STATIC record outlives the call whose storage it would view, and an
    // AUTO record's parts are the compiled code's buffer: both get a copy.
    const bool viewable = dest->scope != STATIC && dest->scope != AUTO;
    if (!viewable || (!is_never_set(src) && src->type != dest->type)) {
        krtCopy(dest, src);
        return;
    }
    reset_if_never_set(dest);
    if (dest->alloc > 0) krtFreeStorage(dest, 3);
    if (is_never_set(src)) {
        kaSetPr(dest, nullptr);
        kaSetPi(dest, nullptr);
        dest->alloc = -1;
        return;
    }
    take_parts(dest, src, 0);
}

}
