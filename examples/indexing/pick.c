/* KORVAN source:
 *
 *   1  function x = pick(v, k)
 *   2    x = v(k);
 *
 * x and k are plain scalars; reading v beyond its end raises the bounds
 * error of the fetch, with the line, whatever double k holds.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray v = KRT_NEVER_SET(REAL, LOCAL);
    double k, x;
    (void)nlhs;
    krmSetLineNumber(1);
    krtImport(&v, nrhs > 0 ? prhs[0] : 0, 0, 1);
    k = krtImportReal(0, 0, nrhs > 1 ? prhs[1] : 0, 0, "k");
    krmSetLineNumber(2);
    /* The rounded subscript becomes an int by the library's conversion,
     * which saturates (1e300 and NaN name element 2147483647): a C cast
     * would be undefined beyond the int range. */
    x = krtGetRealVectorElement(&v, krmIntOf(krmRound(k)));
    krtReturnScalar(&plhs[0], x, 0.0, REAL, 0);
}
