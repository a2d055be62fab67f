/* KORVAN source:
 *
 *   1  function shout(word)
 *   2    msg = ['cannot shout ', upper(word), '!'];
 *   3    error(msg);
 *
 * The language's error function with a message built at run time.
 */
#include "krt.h"

void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    kaArray word = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray up = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray head = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray tail = KRT_NEVER_SET(CHAR, LOCAL);
    kaArray msg = KRT_NEVER_SET(CHAR, LOCAL);
    (void)nlhs; (void)plhs;
    krmSetLineNumber(1);
    krtImport(&word, nrhs > 0 ? prhs[0] : 0, 0, 1);
    krmSetLineNumber(2);
    krtCreateString(&head, "cannot shout ");
    krtUpper(&up, &word);
    krtCatenateColumns(&msg, &head, &up);
    krtCreateString(&tail, "!");
    krtCatenateColumns(&msg, &msg, &tail);
    krmSetLineNumber(3);
    krtError(&msg);
}
