/* KORVAN source:
 *
 *   1  function [G, d] = gram(A)
 *   2    T = A.';
 *   3    G = T * A;
 *   4    d = abs(A - T);
 *
 * The library's own linear algebra: a transpose, the matrix product (each
 * element summed in order, with separate multiplications and additions) and
 * the absolute value in place.  The difference is inlined by the compiler as
 * a loop, after the shape check that refuses a matrix that is not square.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray A = KRT_NEVER_SET(REAL, LOCAL);
    kaArray T = KRT_NEVER_SET(REAL, LOCAL);
    kaArray G = KRT_NEVER_SET(REAL, LOCAL);
    kaArray d = KRT_NEVER_SET(REAL, LOCAL);
    const double *ap, *tp;
    double *dp;
    int i, rows, cols;
    krmSetLineNumber(1);
    krtImport(&A, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krmSetLineNumber(2);
    krtTrans(&T, &A);
    krmSetLineNumber(3);
    krtMultiply(&G, &T, &A);
    krmSetLineNumber(4);
    krtGetMatrixSize(&rows, &cols, &A);
    rows = krmCalcResultSize(rows, &cols, kaGetM(&T), kaGetN(&T));
    krtAllocateMatrix(&d, rows, cols);
    ap = (const double *)kaGetPr(&A);
    tp = (const double *)kaGetPr(&T);
    dp = (double *)kaGetPr(&d);
    for (i = 0; i < rows * cols; ++i) dp[i] = ap[i] - tp[i];
    krtAbs(&d, &d);
    krtReturnValue(&plhs[0], &G);
    if (nlhs > 1) krtReturnValue(&plhs[1], &d);
}
