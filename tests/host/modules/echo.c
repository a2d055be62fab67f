/* A module for the host's tests, written against the host interfaces only
 * (no libkrt).  It prints "echo: N argument(s)" and then, by its first
 * argument:
 *
 *   (none)     returns 42
 *   'fail'     raises an error from a few frames down
 *   'atexit'   registers a function (printing "echo: released") with the
 *              unload hook, and returns a copy of the argument
 *   'leak'     leaves a host block and a host array behind, and returns a
 *              copy of the argument
 *   'call'     calls the function named by its second argument with the
 *              others (khCallKORVAN), asking for as many results as it was
 *              asked for, and returns what that call gives
 *   otherwise  returns a copy of its first argument (doubles, logical or
 *              not, characters or int32)
 *
 * A second result, when asked for, is the argument count.  The copies get
 * their parts through kaCalloc and kaSetPr, so that the host's ownership
 * transfer is exercised by a real module.
 */
#include <string.h>

#include "kh.h"

static void released(void) { khPrintf("echo: released\n"); }

static void fail_from(int depth) {
    if (depth < 0) return;
    if (depth == 0) khErrMsgTxt("echo: failure requested");
    fail_from(depth - 1);
    khPrintf("not reached\n");
}

static void *copy_part(const void *src, size_t count, size_t size) {
    void *p = kaCalloc(count, size);
    if (count > 0) memcpy(p, src, count * size);
    return p;
}

static kaArray *copy_of(const kaArray *a) {
    int m = kaGetM(a), n = kaGetN(a);
    size_t count = (size_t)m * (size_t)n;
    int dims[2];
    kaArray *r;
    dims[0] = m;
    dims[1] = n;
    if (a->type == 4 || a->type == 12) {
        size_t size = a->type == 4 ? 2 : 4;
        r = kaCreateNumericArray(2, dims, a->type, 0);
        if (count > 0) memcpy(kaGetPr(r), kaGetPr(a), count * size);
        return r;
    }
    if (a->type != 2) khErrMsgTxt("echo: cannot copy this argument");
    r = kaCreateDoubleMatrix(0, 0, 0);
    r->flags = a->flags & 0x40000000u; /* logical */
    kaSetM(r, m);
    kaSetN(r, n);
    if (count > 0) {
        kaSetPr(r, copy_part(kaGetPr(a), count, sizeof(double)));
        if (kaGetPi(a) != NULL) kaSetPi(r, copy_part(kaGetPi(a), count, sizeof(double)));
    }
    return r;
}

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    char word[16];
    int is_word = nrhs > 0 && kaGetString(prhs[0], word, (int)sizeof word) == 0;

    khPrintf("echo: %d argument(s)\n", nrhs);
    if (is_word && strcmp(word, "call") == 0) {
        char name[256];
        if (nrhs < 2 || kaGetString(prhs[1], name, (int)sizeof name) != 0) khErrMsgTxt("echo: call needs a name");
        khCallKORVAN(nlhs, plhs, nrhs - 2, prhs + 2, name);
        return;
    }
    if (is_word && strcmp(word, "fail") == 0) fail_from(3);
    if (is_word && strcmp(word, "atexit") == 0) khAtExit(released);
    if (is_word && strcmp(word, "leak") == 0) {
        kaMalloc(100);
        kaCreateDoubleMatrix(3, 3, 1);
    }

    if (nrhs == 0) {
        plhs[0] = kaCreateDoubleMatrix(1, 1, 0);
        *(double *)kaGetPr(plhs[0]) = 42.0;
    } else {
        plhs[0] = copy_of(prhs[0]);
    }
    if (nlhs >= 2) {
        plhs[1] = kaCreateDoubleMatrix(1, 1, 0);
        *(double *)kaGetPr(plhs[1]) = (double)nrhs;
    }
}
