/* A module for the host's tests that puts into result slot 0 something that
 * is no result of its own, by its first argument:
 *
 *   'freed'   a host array it destroyed
 *   'bogus'   the address 0x10, which points at nothing
 *   'record'  a record of the library's kind (type 35, doubles), static
 *   'global'  the global workspace's own record of the global g
 *   'twice'   the same new array in slots 0 and 1
 *   'shared'  in slot 1, an array whose real part is slot 0's block
 *   'retyped' a host array of its own whose type it set to 35, a type of
 *             the library's records that no host array has
 *
 * Slot 1, when asked for, holds the scalar 7 unless the case uses it.  A
 * correct module never does any of this; the host must notice it, and
 * neither show nor touch what such a slot holds.
 */
#include <stdint.h>
#include <string.h>

#include "kh.h"

static double seven = 7.0;
static kaArray record;

static kaArray *scalar(double x) {
    kaArray *r = kaCreateDoubleMatrix(1, 1, 0);
    *(double *)kaGetPr(r) = x;
    return r;
}

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    char word[16] = "";
    if (nrhs > 0) kaGetString(prhs[0], word, (int)sizeof word);
    /* First, so that the freed record's address is not handed out again
     * for it. */
    if (nlhs >= 2 && strcmp(word, "twice") != 0 && strcmp(word, "shared") != 0) plhs[1] = scalar(7.0);

    if (strcmp(word, "freed") == 0) {
        kaArray *r = kaCreateDoubleMatrix(2, 2, 0);
        kaDestroyArray(r);
        plhs[0] = r;
    } else if (strcmp(word, "bogus") == 0) {
        plhs[0] = (kaArray *)(uintptr_t)0x10;
    } else if (strcmp(word, "record") == 0) {
        record.type = 35;
        record.ndims = 2;
        record.m = 1;
        record.n = 1;
        record.host[0] = &seven;
        plhs[0] = &record;
    } else if (strcmp(word, "global") == 0) {
        kaArray *g = scalar(5.0);
        kaSetName(g, "g");
        khPutArray(g, "global");
        plhs[0] = khGetArrayPtr("g", "global");
    } else if (strcmp(word, "twice") == 0) {
        plhs[0] = scalar(1.0);
        if (nlhs >= 2) plhs[1] = plhs[0];
    } else if (strcmp(word, "shared") == 0) {
        plhs[0] = scalar(1.0);
        if (nlhs >= 2) {
            plhs[1] = kaCreateDoubleMatrix(0, 0, 0);
            kaSetM(plhs[1], 1);
            kaSetN(plhs[1], 1);
            kaSetPr(plhs[1], kaGetPr(plhs[0]));
        }
    } else if (strcmp(word, "retyped") == 0) {
        plhs[0] = scalar(1.0);
        plhs[0]->type = 35;
    } else {
        khErrMsgTxt("badresult: unknown case");
    }
}
