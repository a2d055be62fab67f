// Host arrays: the record accessors of ka.h (which work on any record, host
// array or compiled matrix), the creation and destruction of host arrays,
// and the C++ builders and readers of host.hpp.
//
// Host words: host[0] is the real part address, host[1] the imaginary part
// address, host[2] is unused (0).  m and n live in the record's own fields.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "kh.h"
#include "krt.h"
#include "state.hpp"

namespace khost::detail {
namespace {

// The row and column counts of a dimension list: m = dims[0], n = the
// product of the others.  False when the product does not fit an int.
bool shape_of(const std::vector<int> &dims, int *m, int *n) {
    // Each factor fits an int and the running product is checked after every step, so it never
    // exceeds 2^62 and cannot overflow int64_t. A list {2, 3, 4} gives m = 2 and n = 12.
    int64_t rest = 1;
    for (std::size_t i = 1; i < dims.size(); ++i) {
        rest *= dims[i];
        if (rest > std::numeric_limits<int>::max()) return false;
    }
    *m = dims[0];
    *n = static_cast<int>(rest);
    return true;
}

// How the elements of a record's real part are stored, by its type code.
int element_bytes_of_type(int type) {
    // Accepts host classes and compiler type codes alike, because real_values reads both kinds of
    // record. Codes without a case of their own are read as 8-byte doubles.
    switch (type) {
    case KA_CLASS_CHAR:
    case LOGICAL:
    case CHAR:
        return 2;
    case KA_CLASS_INT32:
    case INT32:
    case CELL:
    case STRUCT:
    case IX_BOOL:
    case IX_TEXT:
    case IX_INT:
        return 4;
    default:
        return 8;
    }
}

// Negative counts are taken as 0, and the product is formed in 64 bits because m * n may exceed an
// int even when both factors fit.
int64_t count_of(const kaArray *a) {
    return static_cast<int64_t>(std::max(a->m, 0)) * std::max(a->n, 0);
}

bool is_supported_class(int classid) {
    return classid == KA_CLASS_ARRAY || classid == KA_CLASS_SPARSE || classid == KA_CLASS_CHAR ||
           classid == KA_CLASS_INT32 || classid == KA_CLASS_CLEAR;
}

}  // namespace

// Bytes per element of the real part that new_array allocates. A result of 0 means the class gets
// no element storage here, and callers test for it before they allocate, copy or demand a real
// part.
int class_element_size(int classid) {
    switch (classid) {
    case KA_CLASS_ARRAY: return 8;
    case KA_CLASS_CHAR: return 2;
    case KA_CLASS_INT32: return 4;
    default: return 0;
    }
}

// Looks the address up without reading through it, so a pointer that is no host array simply gives
// null. The returned pointer refers to the registry's own entry and is dead once destroy_array
// erases that entry.
ArrayInfo *array_info(const kaArray *a) {
    State &s = state();
    auto it = s.arrays.find(a);
    return it == s.arrays.end() ? nullptr : &it->second;
}

// Makes a zeroed record, enters it in the registry and, unless it is kept, in the current call's
// frame, then gives it blocks. Later failures undo what earlier steps did, so a half-made array is
// never left registered.
kaArray *new_array(int classid, const std::vector<int> &dims_in, bool complex_part, bool kept) {
    std::vector<int> dims;
    try {
        dims = dims_in;
        // A missing dimension list becomes 0 x 0, and a single dimension d becomes d x 1.
        if (dims.size() < 2) dims.resize(2, dims.empty() ? 0 : 1);
    } catch (const std::bad_alloc &) {
        out_of_memory();
    }
    // Negative dimensions count as 0, so {-3, 4} makes an empty 0 x 4 array. This must come before
    // shape_of, which multiplies the values as they are.
    for (int &d : dims) d = std::max(d, 0);
    int m = 0, n = 0;
    if (!shape_of(dims, &m, &n)) out_of_memory();

    State &s = state();
    kaArray *a = new (std::nothrow) kaArray{};
    if (a == nullptr) out_of_memory();
    a->type = classid;
    a->scope = 0;
    a->ndims = static_cast<int32_t>(dims.size());
    a->alloc = 0;
    a->flags = 0;
    a->m = m;
    a->n = n;
    try {
        ArrayInfo &info = s.arrays[a];
        info.dims = std::move(dims);
        info.kept = kept;
        // A kept array has no frame, so the end of a call does not reclaim it; other arrays are
        // destroyed by end_call unless they are handed over as results.
        if (!kept) {
            s.current().arrays.insert(a);
            info.frame = &s.current();
        }
    } catch (const std::bad_alloc &) {
        // If the frame's insertion failed, the registry entry already exists and must go before
        // the record is deleted, or the registry would hold a dead address. Erasing an entry that
        // was never made does nothing.
        s.arrays.erase(a);
        delete a;
        out_of_memory();
    }

    // Only m and n are known to fit an int, not their product: 46341 x 46341 is 2147488281, just
    // past the int range, so the count is 64-bit.
    const int64_t count = static_cast<int64_t>(m) * n;
    const int es = class_element_size(classid);
    if (es > 0 && count > 0) {
        try {
            a->host[0] = new_block(static_cast<std::size_t>(count) * es, a);
            // The imaginary part is made of doubles whatever the class, so its size does not use
            // es.
            if (complex_part) a->host[1] = new_block(static_cast<std::size_t>(count) * sizeof(double), a);
        } catch (...) {  // "Out of memory" leaving the call, or std::bad_alloc
            // The array is already registered, so destroy_array can undo everything, including a
            // real part obtained before the imaginary part failed.
            destroy_array(a);
            throw;
        }
    }
    return a;
}

// Releases the blocks the array owns, unlinks it from its frame and the registry, then frees the
// record. An address that is not registered is ignored, which makes a second call on the same
// address harmless as long as no new array has taken it.
void destroy_array(kaArray *a) {
    State &s = state();
    auto it = s.arrays.find(a);
    if (it == s.arrays.end()) return;
    // Moved out, not copied: releasing needs no memory.
    const std::vector<void *> owned = std::move(it->second.owned);
    // The loop below walks the local list, so nothing release_block does to the entry's own list
    // can disturb it.
    it->second.owned.clear();
    for (void *p : owned) release_block(p);
    // end_call destroys the first array of a frame until the frame's list is empty; without this
    // removal that loop would meet the same dead address again.
    if (it->second.frame != nullptr) it->second.frame->arrays.erase(a);
    s.arrays.erase(it);
    delete a;
}

// Makes an independent copy in host form. A record that cannot be copied gives null with the
// reason in *why, which is left untouched on success; every such refusal comes before new_array,
// so nothing has to be released.
kaArray *copy_record(const kaArray *a, bool kept, std::string *why) {
    if (a == nullptr) {
        *why = "no record";
        return nullptr;
    }
    if (a->type >= KRT_COMPILER_TYPE) {
        *why = "a compiled record (type " + std::to_string(a->type) + ") is not in host form";
        return nullptr;
    }
    if (!is_supported_class(a->type)) {
        *why = "host class " + std::to_string(a->type) + " cannot be stored";
        return nullptr;
    }
    if (a->m < 0 || a->n < 0) {
        *why = "negative row or column count";
        return nullptr;
    }
    const std::vector<int> dims = khost::dims_of(a);
    const int64_t count = count_of(a);
    const int es = class_element_size(a->type);
    // Classes with element size 0 and arrays without elements have nothing to copy, so a null real
    // part is accepted for them.
    if (es > 0 && count > 0 && a->host[0] == nullptr) {
        *why = "elements without a real part";
        return nullptr;
    }
    const bool complex_part = es > 0 && count > 0 && a->host[1] != nullptr;
    kaArray *c = new_array(a->type, dims, complex_part, kept);
    if (es > 0 && count > 0) {
        std::memcpy(c->host[0], a->host[0], static_cast<std::size_t>(count) * es);
        if (complex_part) std::memcpy(c->host[1], a->host[1], static_cast<std::size_t>(count) * sizeof(double));
    }
    // Of the flags, only the logical mark is carried over.
    c->flags = a->flags & KA_LOGICAL;
    std::memcpy(c->name, a->name, sizeof c->name);
    // The source's name field may lack a terminator, so the last byte is forced to zero and a name
    // that fills the field loses its last character.
    c->name[sizeof c->name - 1] = '\0';
    return c;
}

}  // namespace khost::detail

using namespace khost::detail;

extern "C" {

int kaGetM(const kaArray *a) { return a->m; }
int kaGetN(const kaArray *a) { return a->n; }
// Changes the count alone: the storage is not resized and the registry's dimensions stay as they
// were. dims_of notices such a disagreement and falls back to m x n.
void kaSetM(kaArray *a, int m) { a->m = m; }
void kaSetN(kaArray *a, int n) { a->n = n; }

void *kaGetPr(const kaArray *a) { return a->host[0]; }
void *kaGetPi(const kaArray *a) { return a->host[1]; }

// Storing a live block into a live host array (its type a host class) makes
// the array the block's owner.  Any other address, or any other record, only
// has the address stored.  The block the word held before keeps its state.
void kaSetPr(kaArray *a, void *p) {
    a->host[0] = p;
    if (p != nullptr && a->type >= 0 && a->type < KRT_COMPILER_TYPE && array_info(a) != nullptr) give_block(p, a);
}

void kaSetPi(kaArray *a, void *p) {
    a->host[1] = p;
    if (p != nullptr && a->type >= 0 && a->type < KRT_COMPILER_TYPE && array_info(a) != nullptr) give_block(p, a);
}

const char *kaGetName(const kaArray *a) { return a->name; }

void kaSetName(kaArray *a, const char *name) {
    // Clearing the whole field first supplies the terminator and makes a null name an empty one.
    // It also means that name must not point into this record's own field.
    std::memset(a->name, 0, sizeof a->name);
    if (name == nullptr) return;
    // One byte is kept back for the terminator, so a longer name is cut to fit.
    const std::size_t len = strnlen(name, sizeof a->name - 1);
    std::memcpy(a->name, name, len);
}

kaArray *kaCreateNumericArray(int ndim, const int *dims, int classid, int complexity) {
    // The form the library uses: a blank record that it then fills.
    if (ndim == 0 && dims == nullptr && classid == -1) return new_array(KA_CLASS_CLEAR, {0, 0}, false);
    if (!is_supported_class(classid)) {
        fault("kaCreateNumericArray: unsupported class " + std::to_string(classid));
        return nullptr;
    }
    if (ndim > 0 && dims == nullptr) {
        fault("kaCreateNumericArray: " + std::to_string(ndim) + " dimensions without a dimension list");
        return nullptr;
    }
    std::vector<int> d;
    // No dimensions give 0 x 0. Negative values in the list are not refused here, since new_array
    // turns them into 0.
    if (ndim <= 0)
        d = {0, 0};
    else if (ndim == 1)
        d = {dims[0], 1};
    else
        d.assign(dims, dims + ndim);
    return new_array(classid, d, complexity != 0);
}

kaArray *kaCreateDoubleMatrix(int m, int n, int complexity) {
    return new_array(KA_CLASS_ARRAY, {m, n}, complexity != 0);
}

// An empty string gives a 0 x 0 Char array, as the empty string literal is
// 0 x 0; any other gives 1 x strlen(s).
kaArray *kaCreateString(const char *s) {
    const std::size_t len = s == nullptr ? 0 : std::strlen(s);
    // The length is tested before it is narrowed to int, where a larger one would change its
    // value.
    if (len > static_cast<std::size_t>(std::numeric_limits<int>::max())) out_of_memory();
    const int n = static_cast<int>(len);
    kaArray *a = new_array(KA_CLASS_CHAR, {n == 0 ? 0 : 1, n}, false);
    auto *codes = static_cast<uint16_t *>(a->host[0]);
    // Going through unsigned char keeps bytes above 127 positive: byte 0xE9 is stored as 233,
    // where a signed char would give 65513.
    for (int i = 0; i < n; ++i) codes[i] = static_cast<unsigned char>(s[i]);
    return a;
}

// The checked way in for compiled code: unlike destroy_array, it reports an unknown address as a
// fault and refuses to destroy a kept array. Null is accepted and ignored.
void kaDestroyArray(kaArray *a) {
    if (a == nullptr) return;
    ArrayInfo *info = array_info(a);
    if (info == nullptr) {
        fault("kaDestroyArray: " + address_text(a) + " is not a live host array");
        return;
    }
    if (info->kept) {
        fault("kaDestroyArray: " + address_text(a) + " is a variable of the global workspace");
        return;
    }
    destroy_array(a);
}

double kaGetEps(void) { return std::numeric_limits<double>::epsilon(); }
double kaGetInf(void) { return std::numeric_limits<double>::infinity(); }
double kaGetNaN(void) { return std::numeric_limits<double>::quiet_NaN(); }
int kaIsFinite(double x) { return std::isfinite(x) ? 1 : 0; }
int kaIsInf(double x) { return std::isinf(x) ? 1 : 0; }
int kaIsNaN(double x) { return std::isnan(x) ? 1 : 0; }

// Returns 0 on success and 1 on failure. Once the buffer is known to be usable it is made an empty
// string, so a later failure still leaves it terminated.
int kaGetString(const kaArray *a, char *buf, int buflen) {
    if (buf == nullptr || buflen <= 0) return 1;
    buf[0] = '\0';
    if (a == nullptr || (a->type != KA_CLASS_CHAR && a->type != CHAR)) return 1;
    const int64_t count = count_of(a);
    // Text is never cut short: five characters need a buflen of at least 6 for the terminator.
    if (count + 1 > buflen) return 1;
    const auto *codes = static_cast<const uint16_t *>(a->host[0]);
    if (count > 0 && codes == nullptr) return 1;
    // Only the low byte of each code is kept, so 0x20AC becomes 0xAC.
    for (int64_t i = 0; i < count; ++i) buf[i] = static_cast<char>(codes[i] & 0xFF);
    buf[count] = '\0';
    return 0;
}

}  // extern "C"

namespace khost {
namespace {

void check_count(int m, int n, std::size_t size, const char *what) {
    // The signs are tested first because two negative counts could match by their product: -2 x -3
    // would pass for 6 values.
    if (m < 0 || n < 0 || static_cast<int64_t>(m) * n != static_cast<int64_t>(size))
        throw std::invalid_argument(std::string(what) + ": " + std::to_string(size) + " values for a " +
                                    std::to_string(m) + " x " + std::to_string(n) + " array");
}

}  // namespace

// Both parts are checked before the array is made, so a mismatch throws with nothing allocated.
// The result belongs to the current frame, as do those of the other builders here.
kaArray *make_real(int m, int n, const std::vector<double> &re, const std::vector<double> *im) {
    check_count(m, n, re.size(), "make_real");
    if (im != nullptr) check_count(m, n, im->size(), "make_real (imaginary part)");
    kaArray *a = new_array(KA_CLASS_ARRAY, {m, n}, im != nullptr);
    // An empty array has no block and its host word is null, so the copy is skipped.
    if (!re.empty()) std::memcpy(a->host[0], re.data(), re.size() * sizeof(double));
    if (im != nullptr && !im->empty()) std::memcpy(a->host[1], im->data(), im->size() * sizeof(double));
    return a;
}

kaArray *make_real(int m, int n, std::initializer_list<double> re) { return make_real(m, n, std::vector<double>(re)); }

kaArray *make_complex(int m, int n, std::initializer_list<double> re, std::initializer_list<double> im) {
    const std::vector<double> imv(im);
    return make_real(m, n, std::vector<double>(re), &imv);
}

kaArray *make_scalar(double re) { return make_real(1, 1, {re}); }

kaArray *make_char(std::string_view s) {
    std::vector<uint16_t> codes;
    for (char c : s) codes.push_back(static_cast<unsigned char>(c));
    const int n = static_cast<int>(codes.size());
    return make_char_codes(n == 0 ? 0 : 1, n, codes);
}

kaArray *make_char_codes(int m, int n, const std::vector<uint16_t> &codes) {
    check_count(m, n, codes.size(), "make_char_codes");
    kaArray *a = new_array(KA_CLASS_CHAR, {m, n}, false);
    if (!codes.empty()) std::memcpy(a->host[0], codes.data(), codes.size() * sizeof(uint16_t));
    return a;
}

kaArray *make_int32(int m, int n, const std::vector<int32_t> &v) {
    check_count(m, n, v.size(), "make_int32");
    kaArray *a = new_array(KA_CLASS_INT32, {m, n}, false);
    if (!v.empty()) std::memcpy(a->host[0], v.data(), v.size() * sizeof(int32_t));
    return a;
}

kaArray *make_sparse(int m, int n) {
    if (m < 0 || n < 0) throw std::invalid_argument("make_sparse: negative size");
    return new_array(KA_CLASS_SPARSE, {m, n}, false);
}

kaArray *make_clear() { return new_array(KA_CLASS_CLEAR, {0, 0}, false); }

// Stricter than new_array: a negative dimension throws instead of becoming 0, and the total number
// of elements, not just the product after the first dimension, must fit an int.
kaArray *make_nd(const std::vector<int> &dims, int classid) {
    if (dims.size() < 2) throw std::invalid_argument("make_nd: fewer than two dimensions");
    if (!is_supported_class(classid)) throw std::invalid_argument("make_nd: unsupported class " + std::to_string(classid));
    int64_t count = 1;
    for (int d : dims) {
        if (d < 0) throw std::invalid_argument("make_nd: negative dimension");
        count *= d;
        if (count > std::numeric_limits<int>::max()) throw std::invalid_argument("make_nd: too many elements");
    }
    return new_array(classid, dims, false);
}

bool is_host_array(const kaArray *a) { return a != nullptr && array_info(a) != nullptr; }

// The registry keeps the dimensions an array was created with; the library
// may since have rewritten the record (a blank record it filled, counts it
// set), so they count only while they still agree with the record.
std::vector<int> dims_of(const kaArray *a) {
    const ArrayInfo *info = array_info(a);
    if (info != nullptr && a->ndims > 2 && info->dims.size() == static_cast<std::size_t>(a->ndims) &&
        info->dims[0] == a->m) {
        // For an array made as {2, 3, 4} the record holds m = 2 and n = 12, and 3 * 4 = 12
        // confirms the list. If n has since been set to 6, the result is {2, 6}.
        int64_t rest = 1;
        for (std::size_t i = 1; i < info->dims.size(); ++i) rest *= info->dims[i];
        if (rest == a->n) return info->dims;
    }
    return {a->m, a->n};
}

// Elements are read by the width that the record's type code gives them, so
// Char and int32 records read as their codes and integers.
std::vector<double> real_values(const kaArray *a) {
    const int64_t count = count_of(a);
    std::vector<double> out;
    // An empty result stands both for an array without elements and for one without a real part.
    if (a->host[0] == nullptr || count == 0) return out;
    out.resize(static_cast<std::size_t>(count));
    switch (element_bytes_of_type(a->type)) {
    case 2: {
        const auto *p = static_cast<const uint16_t *>(a->host[0]);
        for (int64_t i = 0; i < count; ++i) out[i] = p[i];
        break;
    }
    case 4: {
        const auto *p = static_cast<const int32_t *>(a->host[0]);
        for (int64_t i = 0; i < count; ++i) out[i] = p[i];
        break;
    }
    default: {
        const auto *p = static_cast<const double *>(a->host[0]);
        out.assign(p, p + count);
        break;
    }
    }
    return out;
}

// Reads doubles whatever the record's type, matching how new_array and copy_record size the
// imaginary part. The result is empty when there is no such part.
std::vector<double> imag_values(const kaArray *a) {
    const int64_t count = count_of(a);
    if (a->host[1] == nullptr || count == 0) return {};
    const auto *p = static_cast<const double *>(a->host[1]);
    return std::vector<double>(p, p + count);
}

std::string char_text(const kaArray *a) {
    std::string s;
    for (double v : real_values(a)) {
        // Converting NaN, an infinity or a value beyond int64_t to an integer is undefined, so
        // these become code 0. Others lose their fraction and keep the low byte: 321.7 gives 321,
        // then 65.
        const int64_t code = std::isfinite(v) && std::fabs(v) < 9e18 ? static_cast<int64_t>(v) : 0;
        s.push_back(static_cast<char>(code & 0xFF));
    }
    return s;
}

// The copy is not kept, so it belongs to the current frame. A refusal by copy_record becomes an
// exception that carries its reason.
kaArray *copy_array(const kaArray *a) {
    std::string why;
    kaArray *c = copy_record(a, false, &why);
    if (c == nullptr) throw std::invalid_argument("copy_array: " + why);
    return c;
}

}  // namespace khost
