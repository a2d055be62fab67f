/* KORVAN source:
 *
 *   1  function [v, label] = load_back(file)
 *   2    load(file, 'v', 'label');
 *
 * Loads the variables that keep saved: v comes back as doubles, label as
 * text.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray file = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray v = KRT_NEVER_SET(REAL, LOCAL);
    kaArray label = KRT_NEVER_SET(CHAR, LOCAL);
    krmSetLineNumber(1);
    krtImport(&file, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krmSetLineNumber(2);
    krtLoad(krtGetString(&file), "v", &v, "label", &label, (const char *)0);
    krtReturnValue(&plhs[0], &v);
    if (nlhs > 1) krtReturnValue(&plhs[1], &label);
}
