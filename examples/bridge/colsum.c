/* KORVAN source:
 *
 *   1  function total = colsum(M)
 *   2    global acc
 *   3    if isempty(acc), acc = 0; end
 *   4    for c = M
 *   5      acc = acc + sum(c);
 *   6    end
 *   7    total = acc;
 *
 * The loop runs over the columns of M; acc lives in the host's global
 * workspace, so every call (of this module or of another) sees the total so
 * far.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray M = KRT_NEVER_SET(REAL, LOCAL);
    kaArray acc = KRT_NEVER_SET(REAL, LOCAL);
    kaArray c = KRT_NEVER_SET(REAL, LOCAL);
    int k, columns;
    (void)nlhs;
    krmSetLineNumber(1);
    krtImport(&M, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krmSetLineNumber(2);
    krtGetGlobal(&acc, "acc");
    krmSetLineNumber(3);
    if (krtIsEmpty(&acc)) {
        krtCreateRealScalar(&acc, 0);
        krtSetGlobal("acc", &acc);
    }
    krmSetLineNumber(4);
    columns = krtGetDimensionSize(&M, 2);
    for (k = 0; k < columns; ++k) {
        krtForCol(&c, &M, k);
        krmSetLineNumber(5);
        krtCreateRealScalar(&acc, krtGetRealVectorElement(&acc, 1) + krtRealVectorSum(&c));
        krtSetGlobal("acc", &acc);
    }
    krmSetLineNumber(7);
    krtReturnValue(&plhs[0], &acc);
}
