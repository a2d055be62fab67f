/* KORVAN source:
 *
 *   1  function [y, z] = steps(a, b, n)
 *   2    h = (b - a) / (n - 1);
 *   3    r = a:h:b;
 *   4    for k = 1:length(r)
 *   5      y(k) = round(r(k) * 10) / 10;
 *   6    end
 *   7    z = round(r);
 *
 * a, b, n and h are plain scalars (C doubles); r is built by the general
 * range, which reaches b exactly; y grows element by element from scalar
 * code (fetch, the rounding kernel, store), z is rounded as a whole.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray r = KRT_NEVER_SET(REAL, LOCAL);
    kaArray y = KRT_NEVER_SET(REAL, LOCAL);
    kaArray z = KRT_NEVER_SET(REAL, LOCAL);
    double a, b, n, h;
    int k, len;
    krmSetLineNumber(1);
    a = krtImportReal(0, 0, nrhs > 0 ? prhs[0] : 0, 0, "a");
    b = krtImportReal(0, 0, nrhs > 1 ? prhs[1] : 0, 0, "b");
    n = krtImportReal(0, 0, nrhs > 2 ? prhs[2] : 0, 0, "n");
    krmSetLineNumber(2);
    h = (b - a) / (n - 1);
    krmSetLineNumber(3);
    krtColon(&r, a, h, b);
    krmSetLineNumber(4);
    len = krtGetLength(&r);
    for (k = 1; k <= len; ++k) {
        krmSetLineNumber(5);
        krtSetRealVectorElement(&y, k, krmRound(krtGetRealVectorElement(&r, k) * 10) / 10);
    }
    krmSetLineNumber(7);
    krtRound(&z, &r);
    krtReturnValue(&plhs[0], &y);
    if (nlhs > 1) krtReturnValue(&plhs[1], &z);
}
