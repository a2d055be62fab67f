/* KORVAN source:
 *
 *   1  function [up, low, at, same] = words(s, w)
 *   2    up = upper(s);
 *   3    low = lower(s);
 *   4    at = findstr(low, lower(w));
 *   5    same = strcmp(up, upper(w));
 *
 * Text passed from the host: case mapping, substring search and comparison.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray s = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray w = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray up = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray low = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray t = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray at = KRT_NEVER_SET(REAL, LOCAL);
    int same;
    krmSetLineNumber(1);
    krtImport(&s, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krtImport(&w, nrhs > 1 ? prhs[1] : 0, 0, 1);
    krmSetLineNumber(2);
    krtUpper(&up, &s);
    krmSetLineNumber(3);
    krtLower(&low, &s);
    krmSetLineNumber(4);
    krtLower(&t, &w);
    krtFindstr(&at, &low, &t);
    krmSetLineNumber(5);
    krtUpper(&t, &w);
    same = krtStrcmp(&up, &t);
    krtReturnValue(&plhs[0], &up);
    if (nlhs > 1) krtReturnValue(&plhs[1], &low);
    if (nlhs > 2) krtReturnValue(&plhs[2], &at);
    if (nlhs > 3) krtReturnScalar(&plhs[3], same, 0.0, LOGICAL, 1);
}
