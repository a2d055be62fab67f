/* KORVAN source:
 *
 *   1  function [n, w] = toint(x, k)
 *   2    n = x;
 *   3    w = k;
 *
 * The compiler chose INT32 for n and for the argument k: x is rounded to
 * the nearest whole numbers when it is assigned to n, while k must already
 * hold whole numbers within the int range, which its import checks.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    kaArray k = KRT_NEVER_SET(INT32, LOCAL);
    kaArray n = KRT_NEVER_SET(INT32, LOCAL);
    kaArray w = KRT_NEVER_SET(INT32, LOCAL);
    krmSetLineNumber(1);
    krtImport(&x, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krtImport(&k, nrhs > 1 ? prhs[1] : 0, 0, 1);
    krmSetLineNumber(2);
    krtCopy(&n, &x);
    krmSetLineNumber(3);
    krtCopy(&w, &k);
    krtReturnValue(&plhs[0], &n);
    if (nlhs > 1) krtReturnValue(&plhs[1], &w);
}
