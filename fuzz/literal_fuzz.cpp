// khost's literal parser on arbitrary text, and the import of what it
// makes into records of every numeric type.
//
// Checked: the parser gives a sound host array (class Array, Char or int32,
// two dimensions, its parts owned and large enough, an imaginary part only
// when some element has a nonzero one) or null with a reason; a Char array
// holds the characters between the quotes; a logical value (true, false,
// logical(x)) is real doubles 0 and 1 with the logical flag, an int32 value
// real and never logical; nothing is left behind; the import of the array
// into a record of each type, borrowed or copied (an int32 array converted
// by the element sizes as the library converts it), is a sound record, and
// a REAL or COMPLEX record that the import filled holds the literal's
// values, parts and logical flag.
#include <cmath>
#include <cstring>
#include <string>

#include "khost/literal.hpp"
#include "support.h"

namespace {

using fuzz::require;

// The characters of a string literal: the text between the outer quotes,
// each doubled quote standing for one.
bool string_literal(const std::string &text, std::string *chars) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '\'' || last == first || text[last] != '\'') return false;
    chars->clear();
    for (std::size_t k = first + 1; k < last; ++k) {
        if (text[k] == '\'') {
            if (k + 1 >= last || text[k + 1] != '\'') return false;
            ++k;
        }
        chars->push_back(text[k]);
    }
    return true;
}

// The real part of element k of a host array as a double (the code for
// Char, the int for int32).
double real_part(const kaArray *a, std::size_t k) {
    const void *p = kaGetPr(a);
    switch (a->type) {
    case KA_CLASS_CHAR: return static_cast<const uint16_t *>(p)[k];
    case KA_CLASS_INT32: return static_cast<const int32_t *>(p)[k];
    default: return static_cast<const double *>(p)[k];
    }
}

std::size_t count_of(const kaArray *a) {
    return static_cast<std::size_t>(kaGetM(a)) * static_cast<std::size_t>(kaGetN(a));
}

// The same double, NaN for NaN, a zero's sign included.
bool same(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
}

// A REAL or COMPLEX record filled from the literal a holds its values: the
// first and the last 4096 of them, so that a literal of millions of
// elements costs no more than its import.
void check_values(const kaArray *r, const kaArray *a) {
    require(kaGetM(r) == kaGetM(a) && kaGetN(r) == kaGetN(a), "an imported literal of another size");
    const auto *re = static_cast<const double *>(kaGetPr(r));
    const auto *im = static_cast<const double *>(kaGetPi(r));
    const auto *want_im = static_cast<const double *>(kaGetPi(a));
    const std::size_t count = count_of(a);
    bool values = count == 0 || re != nullptr, imag = r->type != COMPLEX || count == 0 || im != nullptr;
    constexpr std::size_t kEnds = 4096;
    for (std::size_t k = 0; k < count && values && imag; ++k) {
        if (k == kEnds && count > 2 * kEnds) k = count - kEnds;
        values = same(re[k], real_part(a, k));
        if (r->type == COMPLEX) imag = same(im[k], want_im != nullptr ? want_im[k] : 0.0);
    }
    require(values, "an imported literal with another value");
    require(imag, "an imported literal with another imaginary part");
    require(((r->flags & KA_LOGICAL) != 0) == ((a->flags & KA_LOGICAL) != 0),
            "an imported literal with another logical flag");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const fuzz::Baseline base = fuzz::baseline();
    std::string error;
    kaArray *a = khost::parse_literal(text, &error);
    if (a == nullptr) {
        require(!error.empty(), "a literal refused without a reason");
        fuzz::finish(base);
        return 0;
    }
    fuzz::check_host_array(a, "a parsed literal");
    require(a->type == KA_CLASS_ARRAY || a->type == KA_CLASS_CHAR || a->type == KA_CLASS_INT32,
            "a literal of another class");
    require(a->ndims == 2, "a literal of more than two dimensions");
    const bool logical = (a->flags & KA_LOGICAL) != 0;
    if (logical) {
        require(a->type == KA_CLASS_ARRAY && kaGetPi(a) == nullptr, "a logical literal that is not real doubles");
        bool truth = true;
        for (std::size_t k = 0; k < count_of(a) && truth; ++k)
            truth = same(real_part(a, k), 0.0) || same(real_part(a, k), 1.0);
        require(truth, "a logical literal not of 0 and 1");
    }
    if (a->type == KA_CLASS_INT32) require(kaGetPi(a) == nullptr, "an int32 literal with an imaginary part");
    std::string chars;
    if (string_literal(text, &chars)) {
        require(a->type == KA_CLASS_CHAR, "a string literal that is not a Char array");
        require(khost::char_text(a) == chars, "a string literal with other characters");
        require(kaGetM(a) == (chars.empty() ? 0 : 1), "a string literal that is not a row");
    }
    if (kaGetPi(a) != nullptr) {
        const std::vector<double> im = khost::imag_values(a);
        bool nonzero = false;
        for (double x : im) nonzero = nonzero || x != 0.0;
        require(nonzero, "a literal with an imaginary part of zeros");
    }

    static const int types[] = {LOGICAL, CHAR, INT32, REAL, COMPLEX, IX_INT};
    for (int type : types) {
        for (int scope : {LOCAL, STATIC}) {
            kaArray r = fuzz::declared(type, scope, true);
            fuzz::call(
                [&] {
                    krtImport(&r, a, 0, 1);
                    fuzz::check_record(&r, "an imported literal");
                    if (type == REAL || type == COMPLEX) check_values(&r, a);
                },
                base);
            if (r.scope == STATIC) fuzz::check_record(&r, "an imported STATIC literal after its call");
        }
    }
    kaDestroyArray(a);
    fuzz::finish(base);
    return 0;
}
