/* KORVAN source:
 *
 *   1  function t = total()
 *   2    global acc
 *   3    t = acc;
 *
 * Reads the global that colsum accumulates: another module sees the same
 * global workspace of the host.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray acc = KRT_NEVER_SET(REAL, LOCAL);
    (void)nlhs; (void)nrhs; (void)prhs;
    krmSetLineNumber(2);
    krtGetGlobal(&acc, "acc");
    krmSetLineNumber(3);
    krtReturnValue(&plhs[0], &acc);
}
