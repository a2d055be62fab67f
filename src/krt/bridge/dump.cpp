// The record dump: an internal printer of a record's fields and first
// elements on the host console, for diagnosing the library itself, and the
// sanity check that uses it.  Every line goes out through krtPrintf.
#include <cstdint>
#include <cstdio>

#include "internal/dump.h"
#include "internal/elements.h"
#include "internal/records.h"

using namespace krt;

namespace {

// The dump's own names of the compiler types (code - 32) and of the storage
// classes 0 .. 6; UNSET (7) and classes outside 0 .. 7 have names of their
// own below.
const char *const kTypeNames[11] = {
    "BOOL", "TEXT", "INT", "REAL", "COMPLEX", "CELL",
    "STRUCT", "SPARSE", "IX/BOOL", "IX/TEXT", "IX/INT",
};
const char *const kClassNames[7] = {
    "Local", "Static", "Global", "Member", "Temp", "Const", "Auto",
};

// At most this many elements are shown.
constexpr int64_t kShownElements = 20;

// The largest row or column count that the sanity check accepts.
constexpr int kLargestDimension = 1000000;

const char *type_name(int type) {
    if ((type & KRT_COMPILER_TYPE) != 0)
        return is_compiler_type(type) ? kTypeNames[type - LOGICAL] : "Type?";
    // A host class: its name in the host-class table; codes past it have none.
    return (type >= 0 && type <= 20) ? krtKATYnames[type] : "Host?";
}

const char *class_name(int scope) {
    if (scope >= LOCAL && scope <= AUTO) return kClassNames[scope];
    return scope == UNSET ? "Unset" : "Class?";
}

// An address in hexadecimal at the full width of an address (16 digits on a
// 64-bit platform), zero-padded, without a prefix; a null address is "0".
// `out` holds at least 2 * sizeof (void *) + 1 characters.
void write_address(char *out, std::size_t size, const void *p) {
    const auto value = reinterpret_cast<uintptr_t>(p);
    if (value == 0) {
        std::snprintf(out, size, "0");
        return;
    }
    constexpr int kDigits = 2 * static_cast<int>(sizeof(uintptr_t));
    std::snprintf(out, size, "%0*llx", kDigits, static_cast<unsigned long long>(value));
}

// The double elements (host class Array, REAL, COMPLEX), with the imaginary
// part beside each when there is one.
void print_doubles(const void *pr, const void *pi, int64_t k) {
    for (int64_t i = 0; i < k; ++i) {
        krtPrintf("      %2d:  %g", static_cast<int>(i + 1), element_as_double(pr, sizeof(E64), i));
        if (pi != nullptr)
            krtPrintf("   %g\n", element_as_double(pi, sizeof(E64), i));
        else
            krtPrintf("\n");
    }
}

// The integer elements of kind T (16-bit codes of LOGICAL, 32-bit ints).
template <class T> void print_integers(const void *pr, int64_t k) {
    const T *p = static_cast<const T *>(pr);
    for (int64_t i = 0; i < k; ++i)
        krtPrintf("     %2d:  %12d\n", static_cast<int>(i + 1), static_cast<int>(p[i]));
}

// The characters (host class Char, CHAR) on one quoted line: the low 8 bits
// of each 16-bit code.
void print_characters(const void *pr, int64_t k) {
    const E16 *p = static_cast<const E16 *>(pr);
    krtPrintf("    \"");
    for (int64_t i = 0; i < k; ++i) krtPrintf("%c", static_cast<unsigned char>(p[i] & 0xFFu));
    krtPrintf("\"\n");
}

}  // namespace

extern "C" {

void krtDUMP(kaArray *r, const char *label) {
    if (label != nullptr) krtPrintf("%s:\n", label);
    if (r->alloc < 0) {
        krtPrintf("   UNINITIALIZED\n");
        return;
    }
    // The name field may lack its NUL when a record was written by hand: no
    // more than the field is read.
    const char *name = kaGetName(r);
    if (name[0] != '\0')
        krtPrintf("   Name <%.*s>:  ", static_cast<int>(sizeof r->name), name);
    else
        krtPrintf("   Unnamed: ");
    krtPrintf("%s ", type_name(r->type));
    krtPrintf("(sz=%d) ", element_size(r->type));
    krtPrintf("%s ", class_name(r->scope));
    krtPrintf(" scalar=%d, logical=%d, %d dims\n", has_flag(r, KA_SCALAR) ? 1 : 0,
              has_flag(r, KA_LOGICAL) ? 1 : 0, r->ndims);
    if (r->link != 0) krtPrintf("   LINKED!\n");
    if (r->ndims > 2)
        krtPrintf("   dimension pointer: %x\n", static_cast<unsigned>(r->ndims));
    else
        krtPrintf("   dimensions: %d x %d\n", kaGetM(r), kaGetN(r));

    const void *pr = kaGetPr(r);
    const void *pi = kaGetPi(r);
    char pr_text[2 * sizeof(void *) + 1];
    char pi_text[2 * sizeof(void *) + 1];
    write_address(pr_text, sizeof pr_text, pr);
    write_address(pi_text, sizeof pi_text, pi);
    krtPrintf("   Possible pr=%s, pi=%s, alloc=%d\n", pr_text, pi_text, r->alloc);

    // Without a real part there are no elements to show (the sanity check
    // dumps exactly such records); a negative count shows none either.
    int64_t k = element_count(r);
    if (k > kShownElements) k = kShownElements;
    if (k < 0 || pr == nullptr) k = 0;

    switch (r->type) {
    case KA_CLASS_ARRAY:
    case REAL:
    case COMPLEX: print_doubles(pr, pi, k); break;
    case LOGICAL: print_integers<E16>(pr, k); break;
    case KA_CLASS_INT32:
    case INT32:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT: print_integers<E32>(pr, k); break;
    case KA_CLASS_CHAR:
    case CHAR: print_characters(pr, k); break;
    default: krtPrintf("   ********* Unknown type %x\n", static_cast<unsigned>(r->type)); break;
    }
}

void krtCK(kaArray *r, const char *label) {
    const int m = kaGetM(r);
    const int n = kaGetN(r);
    const bool sizes_ok = m >= 0 && m <= kLargestDimension && n >= 0 && n <= kLargestDimension;
    const bool parts_ok = static_cast<int64_t>(m) * n <= 0 || kaGetPr(r) != nullptr;
    if (sizes_ok && parts_ok) return;
    krtDUMP(r, label);
    krtDIE(r);
}

// Kept out of line and not folded away, so that a breakpoint on it stops
// at every record that fails the check.
__attribute__((noinline)) void krtDIE(kaArray *r) { asm volatile("" : : "r"(r) : "memory"); }

}
