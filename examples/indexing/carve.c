/* KORVAN source:
 *
 *   1  function M = carve(n)
 *   2    row = 1:n;
 *   3    M = [row; row * 10; row * 100];
 *   4    M = [M, [7; 8; 9]];
 *   5    M(2, :) = [];
 *   6    M(:, [1 3]) = [];
 *
 * Bracket expressions build the matrix row by row and column by column; the
 * empty assignments delete a row and two columns.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray row = KRT_NEVER_SET(REAL, LOCAL);
    kaArray t10 = KRT_NEVER_SET(REAL, LOCAL);
    kaArray t100 = KRT_NEVER_SET(REAL, LOCAL);
    kaArray col = KRT_NEVER_SET(REAL, LOCAL);
    kaArray subs = KRT_NEVER_SET(REAL, LOCAL);
    kaArray M = KRT_NEVER_SET(REAL, LOCAL);
    double n;
    (void)nlhs;
    krmSetLineNumber(1);
    n = krtImportReal(0, 0, nrhs > 0 ? prhs[0] : 0, 0, "n");
    krmSetLineNumber(2);
    krtColon2(&row, 1, n);
    krmSetLineNumber(3);
    krtMultiply(&t10, &row, krtTempMatrix(10, 0, REAL, 0));
    krtMultiply(&t100, &row, krtTempMatrix(100, 0, REAL, 0));
    krtCatenateRows(&M, &row, &t10);
    krtCatenateRows(&M, &M, &t100);
    krmSetLineNumber(4);
    krtSetRealVectorElement(&col, 1, 7);
    krtSetRealVectorElement(&col, 2, 8);
    krtSetRealVectorElement(&col, 3, 9);
    krtTrans(&col, &col);
    krtCatenateColumns(&M, &M, &col);
    krmSetLineNumber(5);
    krtCreateRealScalar(&subs, 2);
    krtZapRows(&M, &M, &subs);
    krmSetLineNumber(6);
    krtSetRealVectorElement(&subs, 1, 1);
    krtSetRealVectorElement(&subs, 2, 3);
    krtZapColumns(&M, &M, &subs);
    krtReturnValue(&plhs[0], &M);
}
