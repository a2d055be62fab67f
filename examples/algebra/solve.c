/* KORVAN source:
 *
 *   1  function x = solve(A, b)
 *   2    x = A \ b;
 *   3    r = A * x - b;
 *   4    fprintf('residual norm %g\n', sqrt(sum(r .^ 2)));
 *
 * The host solves the system; the residual is computed by the library's own
 * product and sum, with the elementwise difference and square inlined by the
 * compiler as loops over the elements.  The norm is written by KORVAN's
 * fprintf (krtFprintf), which shows a NaN as NaN whatever the C library's
 * printf would show.
 */
#include <math.h>

#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray A = KRT_NEVER_SET(REAL, LOCAL);
    kaArray b = KRT_NEVER_SET(REAL, LOCAL);
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    kaArray r = KRT_NEVER_SET(REAL, LOCAL);
    kaArray norm = KRT_NEVER_SET(REAL, LOCAL);
    kaArray *args[2];
    double *rp;
    const double *bp;
    int i, n, cols;
    (void)nlhs;
    krmSetLineNumber(1);
    krtImport(&A, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krtImport(&b, nrhs > 1 ? prhs[1] : 0, 0, 1);
    krmSetLineNumber(2);
    krtLeftDivide(&x, &A, &b);
    krmSetLineNumber(3);
    krtMultiply(&r, &A, &x);
    krtGetMatrixSize(&n, &cols, &r);
    n = krmCalcResultSize(n, &cols, kaGetM(&b), kaGetN(&b)) * cols;
    rp = (double *)kaGetPr(&r);
    bp = (const double *)kaGetPr(&b);
    for (i = 0; i < n; ++i) rp[i] = rp[i] - bp[i];
    krmSetLineNumber(4);
    for (i = 0; i < n; ++i) rp[i] = rp[i] * rp[i];
    krtCreateRealScalar(&norm, sqrt(krtRealVectorSum(&r)));
    args[0] = krtTempKDFStr("residual norm %g\n");
    args[1] = &norm;
    krtFprintf(2, args);
    krtReturnValue(&plhs[0], &x);
}
