// What every fuzz target shares: reading the input, making records and host
// arrays from it, and the invariants checked after every call.
//
// A target runs library code inside khost::run_call, as a compiled module
// does: an error abandons the call and is an expected outcome.  A finding is
// anything else: a sanitizer report, or an invariant below that does not
// hold (reported on stderr, then abort()).
#ifndef KRT_FUZZ_SUPPORT_H
#define KRT_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "khost/host.hpp"
#include "krt.h"

namespace fuzz {

// Reports a broken invariant and aborts.
[[noreturn]] void fail(const std::string &what);
inline void require(bool ok, const std::string &what) {
    if (!ok) fail(what);
}

// ---- Choices from the input ---------------------------------------------------

// One of the values of a table.
template <class T, std::size_t N> const T &pick(FuzzedDataProvider &in, const T (&table)[N]) {
    return table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

// A double: mostly one of the values that matter at the edges (signed
// zeros, halves, the int range, infinities, NaN, tiny and huge values),
// otherwise any 64-bit pattern.
double any_double(FuzzedDataProvider &in);

// An int: small values, the edges of the int range, and sizes whose
// products just exceed it (46341^2 and 65536^2 do not fit an int), or any.
int any_int(FuzzedDataProvider &in);

// A count for a shape: mostly 0 .. 6, sometimes a hostile size.
int any_size(FuzzedDataProvider &in);

// Any compiler type code (LOGICAL .. IX_INT), now and then a code outside
// the table (a host class or a code past its end).
int any_type(FuzzedDataProvider &in);
// One of the types whose elements are numbers (not CELL, STRUCT, SPARSE).
int numeric_type(FuzzedDataProvider &in);
// Any storage class, now and then one outside the enumeration.
int any_scope(FuzzedDataProvider &in);

// A record as compiled code declares it: the template with the type and
// class, never set (allocation size -1) or 0 x 0.  AUTO records start
// without storage of the compiled code's.
kaArray declared(int type, int scope, bool never_set);

// Whether the library may be asked for storage of m x n elements of `esize`
// bytes: either small (the fuzzer stays fast) or so large that the record's
// int arithmetic cannot hold it (the library must refuse it before it
// obtains anything).  Sizes in between are legitimate and slow; they are
// not asked for.
bool affordable(int64_t m, int64_t n, int esize);

// ---- Invariants ---------------------------------------------------------------

// A compiled record the library made or changed: counts, allocation size,
// parts and storage agree with its type and class.  A STATIC record's
// storage is on the STATIC chain, never a host block that the call's end
// reclaims; host blocks it points at are large enough for its elements.
void check_record(const kaArray *r, const std::string &where);

// A host array handed to the host (a result, a data-file variable, a
// literal): live, of a class with elements or without, its parts owned by
// it and large enough, its name terminated within its field.
void check_host_array(const kaArray *a, const std::string &where);

// A message the library composed: NUL-terminated and shorter than its
// 256-byte buffer.
void check_message(const std::string &text, const std::string &where);

// ---- Calls ----------------------------------------------------------------------

// The host's counts before an input runs.
struct Baseline {
    std::size_t live_arrays;
    std::size_t live_blocks;
};
Baseline baseline();

// Runs body as one call into compiled code.  After it, returned or
// abandoned: no call-scoped block and no host array made in the call is
// left, no misuse was seen, and a library error text is bounded.  The
// console output of the call is captured and dropped (a body that wants it
// starts a capture of its own).  Returns the outcome.
khost::Outcome call(const std::function<void()> &body, const Baseline &base, int nlhs = 0,
                    kaArray **plhs = nullptr);

// The end of an input: the library is released as at module release (the
// STATIC chain empties) and the host holds what it held before.
void finish(const Baseline &base);

}  // namespace fuzz

#endif
