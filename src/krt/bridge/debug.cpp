// The diagnostic dump that compiled code calls: a record's header, its
// name, its first elements, and a check that the imaginary part agrees with
// the type code.  Every line is composed in a 256-byte buffer (a long label
// is cut there) and printed with krtPuts.
#include "internal/elements.h"
#include "internal/records.h"
#include "internal/text.h"

using namespace krt;

namespace {

const char *type_name(int type) {
    if ((type & KRT_COMPILER_TYPE) != 0) return is_compiler_type(type) ? krtTYnames[type - LOGICAL] : "Type?";
    return (type >= 0 && type <= 20) ? krtKATYnames[type] : "Host?";
}

const char *class_name(int scope) {
    if (scope >= LOCAL && scope <= AUTO) return krtCLnames[scope];
    return scope == UNSET ? "UNSET" : "Class?";
}

// A line of its own for each of the first 16 elements, then "    ....".
template <class T> void element_lines(const kaArray *r, int64_t n) {
    const T *p = static_cast<const T *>(kaGetPr(r));
    const double *im = static_cast<const double *>(kaGetPi(r));
    const int64_t shown = n < 16 ? n : 16;
    char buf[kMessageSize];
    for (int64_t i = 0; i < shown; ++i) {
        Text t(buf, sizeof buf);
        t.str("     ");
        if constexpr (sizeof(T) == 8) {
            t.gconv(p[i]);
            if (im != nullptr) t.str("    ").gconv(im[i]);
        } else {
            t.dec(static_cast<int>(p[i]));
        }
        t.str("\n");
        krtPuts(buf);
    }
    if (n > 16) krtPuts("    ....\n");
}

// Rows of characters, escaped, 60 to a row and 10 rows at most.
void character_lines(const kaArray *r) {
    const int rows = kaGetM(r), cols = kaGetN(r);
    const uint16_t *p = static_cast<const uint16_t *>(kaGetPr(r));
    static const char hex[] = "0123456789ABCDEF";
    char buf[kMessageSize];
    for (int row = 0; row < rows && row < 10; ++row) {
        Text t(buf, sizeof buf);
        t.str("\t\t\"");
        for (int j = 0; j < cols && j < 60; ++j) {
            const unsigned code = p[static_cast<int64_t>(j) * rows + row];
            if (code == 0) {
                t.str("\\0");
            } else if (code < 32) {
                const char esc[5] = {'\\', 'x', hex[code >> 4], hex[code & 0xF], '\0'};
                t.str(esc);
            } else if (code <= 255) {
                const char one[2] = {static_cast<char>(code), '\0'};
                t.str(one);
            } else {
                krmError("Illegal character value in string\n");
            }
        }
        if (cols > 60) t.str("...");
        t.str("\"\n");
        krtPuts(buf);
    }
    if (rows > 10) krtPuts("\t\t. . .\n");
}

}  // namespace

extern "C" {

void krtDEBUG(kaArray *r, const char *label) {
    char buf[kMessageSize];
    Text head(buf, sizeof buf);
    head.str(label != nullptr ? label : "").str(": ").str(type_name(r->type));
    if (r->alloc < 0) {
        head.str(" ( NEVER SET )\n");
        krtPuts(buf);
        return;
    }
    head.str(" (").dec(kaGetM(r)).str(" x ").dec(kaGetN(r)).str("), sz=").dec(r->alloc).str("  ")
        .str(class_name(r->scope)).str("\n");
    krtPuts(buf);

    if (r->name[0] != '\0') {
        // The first characters of the name (up to four) and the codes of the
        // first three, each byte taken as a signed value; a shorter name
        // shows what it has.
        char shown[5] = {0, 0, 0, 0, 0};
        int len = 0;
        while (len < 4 && r->name[len] != '\0') {
            shown[len] = r->name[len];
            ++len;
        }
        Text t(buf, sizeof buf);
        t.str("***MATRIX HAS NAME: ").str(shown).str("... (0x");
        for (int i = 0; i < 3 && i < len; ++i) t.hex(static_cast<signed char>(r->name[i]));
        t.str("...)\n");
        krtPuts(buf);
    }

    const int64_t n = element_count(r);
    if (kaGetPr(r) != nullptr || n == 0) {
        switch (r->type) {
        case LOGICAL: element_lines<E16>(r, n); break;
        case INT32:
        case IX_BOOL:
        case IX_TEXT:
        case IX_INT: element_lines<E32>(r, n); break;
        case REAL:
        case COMPLEX:
        case KA_CLASS_ARRAY: element_lines<E64>(r, n); break;  // the scalar temporaries
        case CHAR:
        case KA_CLASS_CHAR: character_lines(r); break;  // the string temporaries
        default: krmFatal("**** bad matrix type");
        }
    } else if (!is_compiler_type(r->type) || r->type == CELL || r->type == STRUCT || r->type == SPARSE) {
        krmFatal("**** bad matrix type");
    }

    // A record of a host class (a temporary) may have an imaginary part or
    // not, whatever its values; the type code of a compiled record says.
    if (!is_compiler_type(r->type)) return;
    if (r->type == COMPLEX && kaGetPr(r) != nullptr && kaGetPi(r) == nullptr) krmFatal("**** marked complex but no pi");
    if (r->type != COMPLEX && kaGetPr(r) != nullptr && kaGetPi(r) != nullptr) krmFatal("**** real matrix has a complex part");
}

}
