/* KORVAN source:
 *
 *   1  function [r, f, c, x] = rounds(v)
 *   2    r = round(v);
 *   3    f = floor(v);
 *   4    c = ceil(v);
 *   5    x = fix(v);
 *
 * The rounding family over a matrix: to the nearest whole number with
 * halves away from zero, down, up, and toward zero.  r is an INT32 record:
 * the library converts every value into the destination's type.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray v = KRT_NEVER_SET(REAL, LOCAL);
    kaArray r = KRT_NEVER_SET(INT32, LOCAL);
    kaArray f = KRT_NEVER_SET(REAL, LOCAL);
    kaArray c = KRT_NEVER_SET(REAL, LOCAL);
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    krmSetLineNumber(1);
    krtImport(&v, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krmSetLineNumber(2);
    krtRound(&r, &v);
    krmSetLineNumber(3);
    krtFloor(&f, &v);
    krmSetLineNumber(4);
    krtCeil(&c, &v);
    krmSetLineNumber(5);
    krtFix(&x, &v);
    krtReturnValue(&plhs[0], &r);
    if (nlhs > 1) krtReturnValue(&plhs[1], &f);
    if (nlhs > 2) krtReturnValue(&plhs[2], &c);
    if (nlhs > 3) krtReturnValue(&plhs[3], &x);
}
