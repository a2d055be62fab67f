/* KORVAN source:
 *
 *   1  function [v, label] = load_back(file)
 *   2    load(file, 'v', 'label');
 *
 * Loads the variables that keep saved: v comes back as doubles, label as
 * text.  The records that krtLoad fills carry the names the file gives
 * them; the results are values, handed over unnamed (as korvanc hands over
 * every result), so they move into records of their own first.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray file = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray v = KRT_NEVER_SET(REAL, LOCAL);
    kaArray label = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray out_v = KRT_NEVER_SET(REAL, LOCAL);
    kaArray out_label = KRT_NEVER_SET(CHAR, LOCAL);
    krmSetLineNumber(1);
    krtImport(&file, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krmSetLineNumber(2);
    krtLoad(krtGetString(&file), "v", &v, "label", &label, (const char *)0);
    krtMove(&out_v, &v);
    krtMove(&out_label, &label);
    krtReturnValue(&plhs[0], &out_v);
    if (nlhs > 1) krtReturnValue(&plhs[1], &out_label);
}
