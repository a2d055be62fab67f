/* KORVAN source:
 *
 *   1  function [r, theta] = polar(x, y)
 *   2    r = sqrt(x .^ 2 + y .^ 2);
 *   3    theta = atan2(y, x);
 *
 * Elementwise power with a scalar exponent (a temporary of the pool), the
 * sum inlined by the compiler after its shape check, a square root, and the
 * two-argument arctangent, all with scalar expansion.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    kaArray y = KRT_NEVER_SET(REAL, LOCAL);
    kaArray x2 = KRT_NEVER_SET(REAL, TEMP);
    kaArray y2 = KRT_NEVER_SET(REAL, TEMP);
    kaArray r = KRT_NEVER_SET(REAL, LOCAL);
    kaArray theta = KRT_NEVER_SET(REAL, LOCAL);
    const double *xp, *yp;
    double *rp;
    int i, rows, cols, xs, ys;
    krmSetLineNumber(1);
    krtImport(&x, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krtImport(&y, nrhs > 1 ? prhs[1] : 0, 0, 1);
    krmSetLineNumber(2);
    krtRealPower(&x2, &x, krtTempMatrix(2.0, 0.0, REAL, 0));
    krtRealPower(&y2, &y, krtTempMatrix(2.0, 0.0, REAL, 0));
    krtGetMatrixSize(&rows, &cols, &x2);
    rows = krmCalcResultSize(rows, &cols, kaGetM(&y2), kaGetN(&y2));
    krtAllocateMatrix(&r, rows, cols);
    xs = kaGetM(&x2) * kaGetN(&x2) > 1; /* a 1 x 1 operand is expanded */
    ys = kaGetM(&y2) * kaGetN(&y2) > 1;
    xp = (const double *)kaGetPr(&x2);
    yp = (const double *)kaGetPr(&y2);
    rp = (double *)kaGetPr(&r);
    for (i = 0; i < rows * cols; ++i) rp[i] = xp[xs ? i : 0] + yp[ys ? i : 0];
    krtFreeMatrix(&x2);
    krtFreeMatrix(&y2);
    krtSqrt(&r, &r);
    krmSetLineNumber(3);
    krtAtan2(&theta, &y, &x);
    krtReturnValue(&plhs[0], &r);
    if (nlhs > 1) krtReturnValue(&plhs[1], &theta);
}
