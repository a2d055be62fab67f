// What the import shares with the rest of the library.
#ifndef KRT_INTERNAL_IMPORT_H
#define KRT_INTERNAL_IMPORT_H

#include "krt.h"

extern "C" {
// 1 when r has no imaginary part or all of its m x n imaginary elements
// equal 0.0 (NaN counts as unequal, -0.0 as equal); else 0.
int krtActuallyReal(kaArray *r);
}

#endif
