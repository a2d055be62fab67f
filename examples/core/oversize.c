/* KORVAN source:
 *
 *   function y = oversize()
 *     y = zeros(70000, 70000);
 *
 * 70000 x 70000 doubles do not fit the size arithmetic of a record: the
 * library raises "Out of memory" with the line, and the host abandons the
 * call.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray y = KRT_NEVER_SET(REAL, LOCAL);
    (void)nlhs; (void)plhs; (void)nrhs; (void)prhs;
    krmSetLineNumber(2);
    krtAllocateMatrix(&y, 70000, 70000);
}
