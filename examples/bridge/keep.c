/* KORVAN source:
 *
 *   1  function keep(file, n)
 *   2    v = (1:n) .^ 2;
 *   3    label = 'squares';
 *   4    save(file, 'v', 'label', 'n');
 *
 * Saves its results into a data file (".kdf" is added to a name without a
 * dot); load_back reads them again.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray file = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray n = KRT_NEVER_SET(REAL, LOCAL);
    kaArray range = KRT_NEVER_SET(REAL, LOCAL);
    kaArray v = KRT_NEVER_SET(REAL, LOCAL);
    kaArray label = KRT_NEVER_SET(CHAR, LOCAL);
    (void)nlhs; (void)plhs;
    krmSetLineNumber(1);
    krtImport(&file, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krtImport(&n, nrhs > 1 ? prhs[1] : 0, 0, 1);
    krmSetLineNumber(2);
    krtColon2(&range, 1, krtGetRealVectorElement(&n, 1));
    krtRealPower(&v, &range, krtTempMatrix(2, 0, REAL, 0));
    krmSetLineNumber(3);
    krtCreateString(&label, "squares");
    krmSetLineNumber(4);
    krtSave(krtGetString(&file), "w", "v", &v, "label", &label, "n", &n, (const char *)0);
}
