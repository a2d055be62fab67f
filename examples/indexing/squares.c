/* KORVAN source:
 *
 *   1  function v = squares(n)
 *   2    v = [];
 *   3    for k = 1:n
 *   4      v(k) = k^2;
 *   5    end
 *
 * v grows by one element at each assignment beyond its end; n is a plain
 * scalar, which the compiler keeps as a C double.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray v = KRT_NEVER_SET(REAL, LOCAL);
    double n, k;
    (void)nlhs;
    krmSetLineNumber(1);
    n = krtImportReal(0, 0, nrhs > 0 ? prhs[0] : 0, 0, "n");
    krmSetLineNumber(2);
    krtAllocateMatrix(&v, 0, 0);
    krmSetLineNumber(3);
    for (k = 1; k <= n; k += 1) {
        krmSetLineNumber(4);
        krtSetRealVectorElement(&v, (int)k, k * k);
    }
    krtReturnValue(&plhs[0], &v);
}
