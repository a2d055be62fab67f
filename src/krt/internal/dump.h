// Diagnostic printers of records, for diagnosing the library itself.
#ifndef KRT_INTERNAL_DUMP_H
#define KRT_INTERNAL_DUMP_H

#include "krt.h"

extern "C" {
// Prints the record's fields and first elements, after the label (may be
// null), on the console.
void krtDUMP(kaArray *r, const char *label);
// Dumps a record that fails the sanity check, then calls krtDIE.
void krtCK(kaArray *r, const char *label);
// Does nothing: a place for a debugger's breakpoint.
void krtDIE(kaArray *r);
}

#endif
