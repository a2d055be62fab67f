/*
 * Turns fuzzer bytes into argument values weighted towards edge cases, and checks that records,
 * host arrays and the host's memory counts are still consistent around library calls. An input
 * takes its baseline() first, runs library work through call(), and ends with finish(), which
 * compares the host's counts with that baseline. call() takes a count of its own for each run, so
 * results kept from earlier calls do not disturb it; they only have to be gone by finish().
 */
#include "support.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "internal/records.h"
#include "internal/storage.h"

namespace fuzz {

void fail(const std::string &what) {
    std::fprintf(stderr, "\n==== invariant broken: %s\n", what.c_str());
    // abort() runs no destructors or exit handlers and need not flush streams, so the message is
    // pushed out first.
    std::fflush(stderr);
    std::abort();
}

// ---- Choices ------------------------------------------------------------------

double any_double(FuzzedDataProvider &in) {
    static const double table[] = {
        0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1.5, 2.5, -2.5, 3.0, 7.0, 10.0, 100.0, 0.1, -0.7,
        65535.0, 65536.0, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
        2147483646.5, 1e10, 1e300, -1e300, 1e308, 1.5e308, -1.5e308, 2.5e307, std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::epsilon(),
        1.0 - std::numeric_limits<double>::epsilon() / 2, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
    };
    // Three draws in four take a table entry; the rest use 64 raw bits, which can also give NaN
    // payloads and denormals that the table lacks.
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0) return pick(in, table);
    const uint64_t bits = in.ConsumeIntegral<uint64_t>();
    double x;
    // Copies the bit pattern; a cast from uint64_t would convert the numeric value instead.
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

int any_int(FuzzedDataProvider &in) {
    // Several entries straddle a limit: 46340 squared is 2147395600 and fits an int, 46341 squared
    // is 2147488281 and does not. Likewise 268435455 * 8 fits, and 268435456 * 8 is exactly 2^31.
    static const int table[] = {
        0, 1, 2, 3, 4, 5, 6, -1, -2, -3, 7, 8, 31, 32, 63, 64, 65, 255, 256, 1023, 1024, 1025,
        46340, 46341, 65535, 65536, 268435455, 268435456, 1 << 30, INT_MAX - 7, INT_MAX - 1, INT_MAX,
        INT_MIN, INT_MIN + 1,
    };
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0) return pick(in, table);
    return in.ConsumeIntegral<int>();
}

int any_size(FuzzedDataProvider &in) {
    static const int hostile[] = {
        46341, 65536, 268435455, 268435456, 536870912, 1 << 30, (1 << 30) + 1, INT_MAX - 7, INT_MAX - 1, INT_MAX,
    };
    // One draw in sixteen is huge; the others stay within 0 to 6, so most shapes are small enough
    // to be allocated and worked on.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return pick(in, hostile);
    return in.ConsumeIntegralInRange<int>(0, 6);
}

int any_type(FuzzedDataProvider &in) {
    static const int odd[] = {0, 2, 4, 12, 17, 31, 43, 63, -1};
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return pick(in, odd);
    // Both ends are inclusive, and the provider aborts if the lower bound is above the upper, so
    // LOGICAL must not be numbered after IX_INT.
    return in.ConsumeIntegralInRange<int>(LOGICAL, IX_INT);
}

int numeric_type(FuzzedDataProvider &in) {
    static const int types[] = {LOGICAL, CHAR, INT32, REAL, COMPLEX, IX_BOOL, IX_TEXT, IX_INT};
    return pick(in, types);
}

int any_scope(FuzzedDataProvider &in) {
    static const int odd[] = {8, -1, 100};
    if (in.ConsumeIntegralInRange<int>(0, 31) == 0) return pick(in, odd);
    return in.ConsumeIntegralInRange<int>(LOCAL, UNSET);
}

// Builds an empty record without validating type or scope, so out-of-range picks from any_type()
// and any_scope() pass straight through. An alloc of -1 marks a record as never set, and
// check_record() skips such a record.
kaArray declared(int type, int scope, bool never_set) {
    kaArray r = KRT_MATRIX(0, 0);
    if (never_set) r.alloc = -1;
    r.type = type;
    r.scope = scope;
    return r;
}

// Accepts a size that is either small enough to allocate or so large that it must be refused, and
// rejects the costly middle. With 8-byte elements, 256 x 256 is exactly 512 KiB and passes, 257 x
// 256 does not, and 46341 x 46341 passes because its count exceeds INT_MAX.
bool affordable(int64_t m, int64_t n, int esize) {
    if (m < 0 || n < 0) return false;
    // Beyond INT_MAX the count alone refuses the size; m * n may not fit an
    // int64_t then (two counts of records multiplied), so it is not formed.
    if (m != 0 && n > INT_MAX / m) return esize > 0;
    const int64_t count = m * n;
    // Without a positive element size there are no bytes to judge, so only the count is capped, at
    // 1048576.
    if (esize <= 0) return count <= (int64_t{1} << 20);
    if (count > INT_MAX) return true;  // refused by the count alone
    const int64_t bytes = count * esize;
    // The byte total is rounded up to a multiple of 8 before the limit test: 2147483641 bytes
    // become 2147483648 and count as refused, while 2147483640 stay below the limit.
    return bytes <= (int64_t{512} << 10) || (bytes + 7) / 8 * 8 > INT_MAX;
}

// ---- Invariants ---------------------------------------------------------------

namespace {

std::string describe(const kaArray *r) {
    char buf[160];
    std::snprintf(buf, sizeof buf, " [type %d, class %d, %d x %d, alloc %d, pr %p, pi %p]", r->type, r->scope, r->m,
                  r->n, r->alloc, kaGetPr(r), kaGetPi(r));
    return buf;
}

bool on_static_chain(const void *p) {
    // A block's data starts directly after its header, so only a pointer to the very start of the
    // data matches, not one into its middle.
    for (const krt::StaticHeader *h = krt::krmStaticAllocList; h != nullptr; h = h->next)
        if (h + 1 == p) return true;
    return false;
}

bool is_library_text(const std::string &text) {
    // rfind() with position 0 can match only at the start, which makes this a prefix test.
    return text.rfind("Runtime Error: ", 0) == 0 || text.rfind("Internal Compiler Runtime Error: ", 0) == 0;
}

std::size_t arrays_but_globals() {
    // Arrays held by globals are left out because a global made during a call may rightly outlive
    // it; finish() clears them.
    return khost::memory_stats().live_arrays - khost::global_names().size();
}

}  // namespace

void check_record(const kaArray *r, const std::string &where) {
    if (r->alloc < 0) return;                       // never set: the counts mean nothing
    // This must come before krtObjSize is indexed by the type below.
    if (!krt::is_compiler_type(r->type)) return;    // host form: a view, a pool record
    const std::string what = where + describe(r);
    require(r->m >= 0 && r->n >= 0, what + ": negative counts");
    // Widened before multiplying: 65536 x 65536 would overflow an int.
    const int64_t count = static_cast<int64_t>(r->m) * r->n;
    require(count <= INT_MAX, what + ": an element count beyond the int range");
    const int64_t need = count * krtObjSize[r->type];
    const void *pr = kaGetPr(r);
    const void *pi = kaGetPi(r);
    if (count > 0) require(pr != nullptr, what + ": elements without a real part");
    if (r->alloc > 0) require(r->alloc >= need, what + ": allocation size below the elements' bytes");
    if (r->type != COMPLEX)
        require(pi == nullptr, what + ": an imaginary part in a record whose type has none");
    else if (count > 0)
        require(pi != nullptr, what + ": a COMPLEX record without an imaginary part");
    // A block must hold the whole recorded capacity, not just the current elements: alloc 64 with
    // 24 bytes needed demands 64. With alloc 0 the elements' bytes decide.
    const int64_t owned = r->alloc > need ? r->alloc : need;
    const auto part = [&](const void *p, int64_t bytes, const char *name) {
        if (p == nullptr) return;
        if (r->scope == STATIC) {
            require(!khost::is_live_block(p), what + ": a STATIC " + name + " is a host block, reclaimed with the call");
            require(on_static_chain(p), what + ": a STATIC " + name + " is not on the STATIC chain");
        }
        // Only blocks known to the host can be measured, so other pointers pass without a size
        // check.
        if (khost::is_live_block(p))
            require(static_cast<int64_t>(khost::block_size(p)) >= bytes,
                    what + ": the " + name + "'s host block is smaller than its elements");
    };
    part(pr, owned, "real part");
    // Imaginary elements take 8 bytes each, so a 2 x 3 COMPLEX record needs at least 48 here, or
    // alloc if that is larger.
    part(pi, r->type == COMPLEX ? (r->alloc > count * 8 ? r->alloc : count * 8) : 0, "imaginary part");
}

void check_host_array(const kaArray *a, const std::string &where) {
    // Comes first because describe() reads through the pointer.
    require(a != nullptr && khost::is_host_array(a), where + ": not a live host array");
    const std::string what = where + describe(a);
    int esize = 0;
    switch (a->type) {
    case KA_CLASS_ARRAY: esize = 8; break;
    case KA_CLASS_CHAR: esize = 2; break;
    case KA_CLASS_INT32: esize = 4; break;
    case KA_CLASS_SPARSE:
    case KA_CLASS_CLEAR: break;
    default: fail(what + ": a host array of a class the host does not make");
    }
    require(a->m >= 0 && a->n >= 0, what + ": negative counts");
    require(std::memchr(a->name, '\0', sizeof a->name) != nullptr, what + ": a name without its NUL");
    const int64_t count = static_cast<int64_t>(a->m) * a->n;
    // Sparse and cleared arrays keep esize 0 and leave here, with only their counts and name
    // checked.
    if (esize == 0 || count == 0) return;
    const void *parts[2] = {kaGetPr(a), kaGetPi(a)};
    require(parts[0] != nullptr, what + ": elements without a real part");
    for (int i = 0; i < 2; ++i) {
        const void *p = parts[i];
        if (p == nullptr) continue;
        // The imaginary part is measured at 8 bytes per element whatever the class: a 2 x 3
        // KA_CLASS_CHAR array needs 12 bytes for its real part, but 48 for an imaginary one.
        const int64_t bytes = count * (i == 0 ? esize : 8);
        require(khost::is_live_block(p), what + ": a part that is not a host block");
        require(khost::block_owner(p) == a, what + ": a part that the array does not own");
        require(static_cast<int64_t>(khost::block_size(p)) >= bytes, what + ": a part smaller than its elements");
    }
}

void check_message(const std::string &text, const std::string &where) {
    // Errors without one of the library's prefixes are not held to these limits.
    if (!is_library_text(text)) return;
    require(text.size() < 256, where + ": a message of " + std::to_string(text.size()) + " characters");
    require(std::strlen(text.c_str()) == text.size(), where + ": a message with a NUL inside");
}

// ---- Calls ----------------------------------------------------------------------

Baseline baseline() {
    // Take this before the input creates anything and while no globals exist: finish() clears the
    // globals and then demands exactly these counts.
    const khost::MemoryStats s = khost::memory_stats();
    return {s.live_arrays, s.live_blocks};
}

khost::Outcome call(const std::function<void()> &body, const Baseline &, int nlhs, kaArray **plhs) {
    const std::size_t before = arrays_but_globals();
    khost::Outcome outcome;
    {
        // The console of the call (diagnostic dumps, display) is not shown.
        const khost::ConsoleCapture quiet;
        outcome = khost::run_call(body, nlhs, plhs);
    }
    const khost::MemoryStats s = khost::memory_stats();
    require(s.call_scoped == 0, "call-scoped blocks outlived the call");
    require(khost::faults().empty(), "the host saw a misuse: " + (khost::faults().empty() ? "" : khost::faults().front()));
    std::size_t results = 0;
    // When plhs is given, slot 0 is examined even for nlhs 0, so the caller must provide at least
    // one entry.
    const int slots = plhs == nullptr ? 0 : (nlhs > 1 ? nlhs : 1);
    for (int i = 0; i < slots; ++i) {
        bool repeated = false;
        // An array returned in two slots is one live array, so {A, A, B} adds two results, not
        // three.
        for (int j = 0; j < i; ++j) repeated = repeated || plhs[j] == plhs[i];
        if (plhs[i] != nullptr && !repeated && khost::is_host_array(plhs[i])) ++results;
    }
    // With 5 arrays before and 2 distinct results, exactly 7 must be live; a surplus is a leak,
    // and a shortfall means an earlier array vanished.
    require(arrays_but_globals() == before + results, "host arrays made in the call outlived it");
    if (!outcome.ok) check_message(outcome.error, "the error of the call");
    return outcome;
}

// The order matters: library storage and globals are released before the counts are compared, and
// faults are read last so that misuse during the release shows too. The caller must already have
// destroyed the results it got from call().
void finish(const Baseline &base) {
    khost::release_library();
    require(krt::krmStaticAllocList == nullptr, "the STATIC chain is not empty after the library's release");
    khost::clear_globals();
    const khost::MemoryStats s = khost::memory_stats();
    require(s.call_scoped == 0, "call-scoped blocks outside any call");
    require(s.live_arrays == base.live_arrays, "host arrays left behind by the input");
    require(s.live_blocks == base.live_blocks, "host blocks left behind by the input");
    require(khost::faults().empty(), "the host saw a misuse");
}

}  // namespace fuzz
