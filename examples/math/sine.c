/* KORVAN source:
 *
 *   1  function y = sine(x)
 *   2    y = sin(x);
 *
 * The road of a typical call: x comes in as a host array and is imported
 * into a REAL record (borrowing the host's data when it can), the sine is
 * computed into y, and y is handed back to the host without a copy.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    kaArray y = KRT_NEVER_SET(REAL, LOCAL);
    (void)nlhs;
    krmSetLineNumber(1);
    krtImport(&x, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krmSetLineNumber(2);
    krtSin(&y, &x);
    krtReturnValue(&plhs[0], &y);
}
