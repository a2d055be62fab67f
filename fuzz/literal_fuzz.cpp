// khost's literal parser on arbitrary text, and the import of what it
// makes into records of every numeric type.
//
// Checked: the parser gives a sound host array (class Array or Char, two
// dimensions, its parts owned and large enough, an imaginary part only
// when some element has a nonzero one) or null with a reason; a Char array
// holds the characters between the quotes; nothing is left behind; the
// import of the array, borrowed or copied, is a sound record.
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
    require(a->type == KA_CLASS_ARRAY || a->type == KA_CLASS_CHAR, "a literal of another class");
    require(a->ndims == 2, "a literal of more than two dimensions");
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
                },
                base);
            if (r.scope == STATIC) fuzz::check_record(&r, "an imported STATIC literal after its call");
        }
    }
    kaDestroyArray(a);
    fuzz::finish(base);
    return 0;
}
