/* KORVAN source:
 *
 *   1  function [y, first] = twice(x)
 *   2    y = x + x;
 *   3    first = x(1);
 *
 * A module built outside the tree against an installed libkrt: a result
 * computed by the compiled code, and a bounds error that leaves through the
 * host's call boundary across this module's frames.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    kaArray y = KRT_NEVER_SET(REAL, LOCAL);
    double *yp;
    int i, m, n;
    krmSetLineNumber(1);
    krtImport(&x, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krmSetLineNumber(2);
    krtGetMatrixSize(&m, &n, &x);
    krtAllocateMatrix(&y, m, n);
    yp = (double *)kaGetPr(&y);
    for (i = 0; i < m * n; ++i) yp[i] = ((const double *)kaGetPr(&x))[i] + ((const double *)kaGetPr(&x))[i];
    krmSetLineNumber(3);
    krtReturnScalar(nlhs > 1 ? &plhs[1] : 0, krtGetRealVectorElement(&x, 1), 0.0, REAL, 0);
    krtReturnValue(&plhs[0], &y);
}
