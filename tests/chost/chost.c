/* A minimal host written in C whose error service leaves by longjmp, as a C
 * host does.  It runs the library's error paths and checks that every text
 * is exact, that the library keeps working after an abandoned call, and that
 * the storage an abandoned call held is all accounted for. */
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kdf.h"
#include "kh.h"
#include "krt.h"

/* ---- The host ------------------------------------------------------------ */

#define MAX_BLOCKS 256
/* Slots 0 to nblocks - 1 hold the live blocks, in no particular order, since kaFree fills a gap
   with the last one. */
static void *blocks[MAX_BLOCKS]; /* call-scoped blocks of the current call */
static int nblocks;
/* Set by run_call and usable only while that call's frame is active; in_call tells khErrMsgTxt
   whether it is. */
static jmp_buf boundary;
static int in_call;
static char last_error[1024];
static void (*exit_fns[8])(void);
static int nexit;

int kaGetM(const kaArray *a) { return a->m; }
int kaGetN(const kaArray *a) { return a->n; }
void kaSetM(kaArray *a, int m) { a->m = m; }
void kaSetN(kaArray *a, int n) { a->n = n; }
/* host[0] holds the address of the real part and host[1] that of the imaginary part. */
void *kaGetPr(const kaArray *a) { return a->host[0]; }
void *kaGetPi(const kaArray *a) { return a->host[1]; }
void kaSetPr(kaArray *a, void *p) { a->host[0] = p; }
void kaSetPi(kaArray *a, void *p) { a->host[1] = p; }
const char *kaGetName(const kaArray *a) { return a->name; }
void kaSetName(kaArray *a, const char *name) {
    /* A null name is stored as an empty one. strncpy writes no NUL when the name fills the field,
       so the last byte is set separately. */
    strncpy(a->name, name ? name : "", sizeof a->name - 1);
    a->name[sizeof a->name - 1] = '\0';
}

/* Relies on khErrMsgTxt not returning: a null p must not enter the table, and a full table must
   not be written past its end. */
static void *track(void *p) {
    if (p == NULL) khErrMsgTxt("Out of memory");
    if (nblocks == MAX_BLOCKS) khErrMsgTxt("test host: too many blocks");
    blocks[nblocks++] = p;
    return p;
}
/* Zero counts and sizes are raised to 1, because calloc may answer a request for nothing with
   NULL, which track would report as out of memory. */
void *kaCalloc(size_t n, size_t size) { return track(calloc(n ? n : 1, size ? size : 1)); }
void *kaMalloc(size_t size) { return track(malloc(size ? size : 1)); }
/* An address that is not in the table is ignored. */
void kaFree(void *p) {
    int i;
    for (i = 0; i < nblocks; ++i)
        if (blocks[i] == p) {
            free(p);
            blocks[i] = blocks[--nblocks];
            return;
        }
}
void kaAddToAllocList(void *p) { (void)p; /* every block is call-scoped here */ }

/* The record starts as 0 x 0 without storage, whatever dims says. It is not entered in blocks, so
   the end of a call does not release it; kaDestroyArray does. */
kaArray *kaCreateNumericArray(int ndim, const int *dims, int classid, int complexity) {
    kaArray *a = (kaArray *)calloc(1, sizeof *a);
    (void)ndim; (void)dims; (void)complexity;
    a->type = classid < 0 ? KA_CLASS_CLEAR : classid;
    a->ndims = 2;
    return a;
}
kaArray *kaCreateDoubleMatrix(int m, int n, int complexity) {
    kaArray *a = kaCreateNumericArray(0, NULL, KA_CLASS_ARRAY, complexity);
    a->m = m;
    a->n = n;
    return a;
}
kaArray *kaCreateString(const char *s) { (void)s; return kaCreateNumericArray(0, NULL, KA_CLASS_CHAR, 0); }
void kaDestroyArray(kaArray *a) { free(a); }
double kaGetEps(void) { return 2.220446049250313e-16; }
double kaGetInf(void) { return HUGE_VAL; }
double kaGetNaN(void) { return nan(""); }
int kaIsFinite(double x) { return isfinite(x); }
int kaIsInf(double x) { return isinf(x); }
int kaIsNaN(double x) { return isnan(x); }
int kaGetString(const kaArray *a, char *buf, int buflen) { (void)a; (void)buf; (void)buflen; return 1; }

void khErrMsgTxt(const char *msg) {
    /* The text must be copied before the jump, since msg usually points into a buffer of a frame
       that is about to be abandoned. The last byte of last_error is never written and stays NUL. */
    strncpy(last_error, msg, sizeof last_error - 1);
    if (!in_call) {
        fprintf(stderr, "error outside a call: %s\n", msg);
        abort();
    }
    /* Abandons the frames between here and run_call without running any cleanup in them; what they
       obtained from kaCalloc is still listed in blocks. */
    longjmp(boundary, 1);
}
int khPrintf(const char *format, ...) {
    va_list ap;
    int r;
    va_start(ap, format);
    r = vprintf(format, ap);
    va_end(ap);
    return r;
}
int khCallKORVAN(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs, const char *name) {
    (void)nlhs; (void)plhs; (void)nrhs; (void)prhs; (void)name;
    khErrMsgTxt("test host: no host functions");
}
kaArray *khGetArrayPtr(const char *name, const char *workspace) { (void)name; (void)workspace; return NULL; }
int khPutArray(kaArray *a, const char *workspace) { (void)a; (void)workspace; return 0; }
/* krmCalloc registers its function whenever it finds the STATIC chain empty, which can happen
   repeatedly, so a function already listed is not added again. */
int khAtExit(void (*fn)(void)) {
    int i;
    for (i = 0; i < nexit; ++i)
        if (exit_fns[i] == fn) return 0;
    exit_fns[nexit++] = fn;
    return 0;
}
kdfFile *kdfOpen(const char *name, const char *mode) { (void)name; (void)mode; return NULL; }
kaArray *kdfGetArray(kdfFile *f, const char *name) { (void)f; (void)name; return NULL; }
int kdfPutArray(kdfFile *f, kaArray *a) { (void)f; (void)a; return -1; }
int kdfClose(kdfFile *f) { (void)f; return 0; }

/* Runs body as one call; 1 when it was abandoned.  Either way the host then
 * releases what the call left on its allocation list. */
static int run_call(void (*body)(void)) {
    /* volatile because setjmp can return a second time into this frame, and a plain local changed
       in between would then have an indeterminate value. */
    volatile int abandoned = 0;
    last_error[0] = '\0';
    in_call = 1;
    if (setjmp(boundary) == 0)
        body();
    else
        abandoned = 1;
    /* Cleared before anything else, so that an error raised between calls aborts and does not jump
       to a stale boundary. A static record such as work still points at its released block
       afterwards and must be marked before it is used again. */
    in_call = 0;
    while (nblocks > 0) free(blocks[--nblocks]);
    return abandoned;
}

/* The functions run outside a call, so an error in one of them aborts the program. Clearing the
   count lets them be registered anew. */
static void release_module(void) {
    int i;
    for (i = 0; i < nexit; ++i) exit_fns[i]();
    nexit = 0;
}

/* ---- The checks ---------------------------------------------------------- */

static int passed, failed;

/* Both conditions must hold: the body was abandoned and the text matches to the last character. A
   body that returns normally fails and shows an empty text, because run_call clears last_error
   first. */
static void expect_error(const char *what, void (*body)(void), const char *expected) {
    if (run_call(body) && strcmp(last_error, expected) == 0) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED %s\n  expected: \"%s\"\n  got:      \"%s\"\n", what, expected, last_error);
    }
}

static void expect(const char *what, int ok) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED %s\n", what);
    }
}

/* These two have static duration because later checks look at what an earlier, abandoned call left
   in them. */
static kaArray work = KRT_NEVER_SET(REAL, LOCAL);
static kaArray persistent = KRT_NEVER_SET(REAL, STATIC);
/* Storage that came from no allocator: it serves as the elements of an AUTO record and as an
   address the STATIC chain does not hold. */
static double provided[4];

/* Must run before any check that sets a line, since the line number starts at 0 and the library
   keeps it from call to call. */
static void error_without_line(void) { krmError("x"); }
static void error_at_line_7(void) { krmSetLineNumber(7); krmError("x"); }
static void error_with_line_0(void) { krmErrorWithLine("x", 0); }
static void error_with_line_minus_1(void) { krmErrorWithLine("x", -1); }
static void fatal(void) { krmFatal("bad type"); }
static void internal(void) { krmInternal("illegal MemCpy size", 0); }
static void bad_type(void) {
    kaArray host_class = KRT_MATRIX(KA_CLASS_ARRAY, LOCAL);
    krmSetLineNumber(12);
    krtAllocateMatrix(&host_class, 2, 2);
}
static void illegal_scope(void) {
    kaArray member = KRT_MATRIX(REAL, MEMBER);
    krtAllocateMatrix(&member, 2, 2);
}
static void too_large(void) {
    krtAllocateMatrix(&work, 2, 3);  /* holds storage when the error comes */
    /* 70000 * 70000 is 4900000000 elements, more than a 32-bit int can count. */
    krtAllocateMatrix(&work, 70000, 70000);
}
static void free_never_set(void) {
    kaArray r = KRT_NEVER_SET(REAL, TEMP);
    r.alloc = -1;
    krtFreeMatrix(&r);                 /* nothing: never set */
    krtAllocateMatrix(&r, 1, 1);
    r.scope = TEMP;
    krtFreeMatrix(&r);                 /* releases and marks never set */
    krtAllocateMatrix(&r, 1, 1);
    krmFree(NULL, 99, 0);              /* a null address: nothing */
    /* The address is not null, so krmFree goes on to look at the class; AUTO is none of its cases
       and ends in the internal error. */
    krmFree(kaGetPr(&r), AUTO, 1);
}
static void static_then_stray(void) {
    krtAllocateMatrix(&persistent, 3, 1);
    ((double *)kaGetPr(&persistent))[2] = 42.0;
    /* krmFree only compares this address with the entries of the chain and does not read through
       it, so the search ends in the internal error. */
    krmFree(provided + 1, STATIC, 1);  /* not on the chain */
}
static void static_survives(void) {
    /* STATIC storage is not in blocks, so run_call did not release it: 3 elements of 8 bytes are
       still recorded as 24. Growing to 4 x 1 makes that 32. */
    expect("STATIC storage survives an abandoned call",
           persistent.alloc == 24 && ((double *)kaGetPr(&persistent))[2] == 42.0);
    krtAllocateMatrix(&persistent, 4, 1);
    expect("a grown STATIC record stays STATIC", persistent.scope == STATIC && persistent.alloc == 32);
}
static void auto_keeps_provided(void) {
    kaArray a = KRT_MATRIX(REAL, AUTO);
    kaSetPr(&a, provided);
    /* 2 x 2 doubles take 32 bytes, exactly the size of provided; nblocks == 0 shows that the
       host's allocator was not asked. */
    expect("AUTO storage is recorded, not obtained",
           krtAllocateMatrix(&a, 2, 2) == 1 && kaGetPr(&a) == provided && a.alloc == 32 && nblocks == 0);
}

int main(void) {
    const char *hint = "\n(to obtain the line number at which this error occurs, recompile with -l and rerun)";
    char expected[256];

    snprintf(expected, sizeof expected, "Runtime Error: x%s", hint);
    /* The order of the checks matters: the line number, work and persistent carry over from one to
       the next. */
    expect_error("error without a line", error_without_line, expected);
    expect_error("error at line 7", error_at_line_7, "Runtime Error: x, line 7");
    expect_error("line 0 keeps the line", error_with_line_0, "Runtime Error: x, line 7");
    expect_error("negative line", error_with_line_minus_1, "Runtime Error: x, line -1");
    expect_error("fatal has no line", fatal, "Internal Compiler Runtime Error: bad type");
    expect_error("internal", internal, "Internal Compiler Runtime Error: IL=0: illegal MemCpy size");
    expect_error("bad type", bad_type, "Runtime Error: Bad type for allocated matrix, line 12");
    expect_error("illegal scope", illegal_scope, "Runtime Error: illegal scope, line 12");
    expect_error("impossible size", too_large, "Runtime Error: Out of memory, line 12");
    /* 2 x 3 doubles are 48 bytes: the refused request changed neither the size nor the shape. Only
       the recorded fields are read, since the block itself was released with the call. */
    expect("the record keeps its old storage after the refused size",
           work.alloc == 48 && kaGetM(&work) == 2 && kaGetN(&work) == 3);
    work.alloc = -1; /* the host reclaimed that storage with the call */
    expect_error("AUTO storage is never freed", free_never_set,
                 "Internal Compiler Runtime Error: IL=0: illegal storage class in krmFree");
    expect_error("stray STATIC address", static_then_stray,
                 "Internal Compiler Runtime Error: IL=0: failed to find Static variable on allocation chain");
    expect("a call after abandoned ones runs clean", run_call(static_survives) == 0);
    expect("AUTO call", run_call(auto_keeps_provided) == 0);
    expect("the unload hook was registered once", nexit == 1);
    release_module();
    expect("releasing the module empties the STATIC chain", nexit == 0);

    printf("chost: %d passed, %d failed\n", passed, failed);
    /* A nonzero exit status tells whatever started the program that a check failed. */
    return failed == 0 ? 0 : 1;
}
