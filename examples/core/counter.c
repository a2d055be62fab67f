/* KORVAN source:
 *
 *   function counter(n)
 *     persistent calls
 *     if isempty(calls), calls = 0; end
 *     calls = calls + 1;
 *     fprintf('call %d of this module\n', calls);
 *
 * `calls` is a STATIC record: its storage lives on the library's STATIC
 * chain and survives from one call of the module to the next, until the host
 * releases the module.
 */
#include "kh.h"
#include "krt.h"

static kaArray calls = KRT_NEVER_SET(REAL, STATIC);

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    (void)nlhs; (void)plhs; (void)nrhs; (void)prhs;
    krmSetLineNumber(3);
    if (!KRT_HAS_VALUE(&calls)) krtAllocateMatrix(&calls, 1, 1); /* zeroed: calls = 0 */
    krmSetLineNumber(4);
    ((double *)kaGetPr(&calls))[0] += 1.0;
    krmSetLineNumber(5);
    khPrintf("call %d of this module\n", (int)((double *)kaGetPr(&calls))[0]);
}
