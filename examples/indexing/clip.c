/* KORVAN source:
 *
 *   1  function [v, where] = clip(v, limit)
 *   2    big = v > limit;
 *   3    where = find(big);
 *   4    v(big) = limit;
 *   5    v(:, end + 1) = 0;
 *
 * A logical subscript: the positions of the elements above the limit are
 * found, those elements are set to the limit, and a column of zeros is
 * appended by expanding a scalar into new columns.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray v = KRT_NEVER_SET(REAL, LOCAL);
    kaArray big = KRT_NEVER_SET(LOGICAL, LOCAL);
    kaArray where = KRT_NEVER_SET(REAL, LOCAL);
    kaArray at = KRT_NEVER_SET(REAL, LOCAL);
    kaArray col = KRT_NEVER_SET(REAL, LOCAL);
    double limit;
    int i, n, cols;
    krmSetLineNumber(1);
    /* v is assigned to: a copy of its own, never the host's data. */
    krtImportCopy(&v, nrhs > 0 ? prhs[0] : 0, 0, 1);
    limit = krtImportReal(0, 0, nrhs > 1 ? prhs[1] : 0, 0, "limit");
    krmSetLineNumber(2);
    /* Elementwise comparison, inlined by the compiler. */
    krtGetMatrixSize(&n, &cols, &v);
    krtAllocateMatrix(&big, n, cols);
    for (i = 0; i < n * cols; ++i)
        ((unsigned short *)kaGetPr(&big))[i] = ((const double *)kaGetPr(&v))[i] > limit;
    krmSetLineNumber(3);
    krtFind(&where, &big);
    krmSetLineNumber(4);
    krtFindIndex(&at, &big);
    for (i = 1; i <= krtGetLength(&at); ++i)
        krtSetRealVectorElement(&v, (int)krtGetRealVectorElement(&at, i), limit);
    krmSetLineNumber(5);
    /* end + 1 is a double: cols + 1 in int arithmetic would overflow for a
     * matrix of 2147483647 columns. */
    krtCreateRealScalar(&col, (double)cols + 1.0);
    krtColExpand(&v, &col, 0.0, 0.0);
    krtReturnValue(&plhs[0], &v);
    if (nlhs > 1) krtReturnValue(&plhs[1], &where);
}
