/** @file
 * kh.h: the host services interface: errors, console, host functions, the
 * global workspace and the unload hook. */
#ifndef KH_H
#define KH_H

#include "ka.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
/** Marks a function that never returns. */
#define KH_NORETURN __attribute__((noreturn))
/** Marks a printf-like function: argument f is the format, arguments from a on are formatted. */
#define KH_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define KH_NORETURN
#define KH_PRINTF(f, a)
#endif

/** Shows msg as the error of the current call and abandons that call into the
 * compiled module.  Never returns. */
KH_NORETURN void khErrMsgTxt(const char *msg);

/** Writes formatted text to the host console. */
KH_PRINTF(1, 2) int khPrintf(const char *format, ...);

/** Calls the host function or operator `name`; new host arrays, owned by the
 * caller, land in the first nlhs slots of plhs (with nlhs 0, possibly in
 * slot 0).  Returns 0. */
int   khCallKORVAN(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs, const char *name);

/** The host's own record of a variable of `workspace` ("global"), or null. */
kaArray *khGetArrayPtr(const char *name, const char *workspace);

/** Stores a copy of a, under a's name, in `workspace`; the caller keeps a. */
int   khPutArray(kaArray *a, const char *workspace);

/** Registers fn to run when the host releases the module; registering the
 * same function again does no harm. */
int   khAtExit(void (*fn)(void));

#ifdef __cplusplus
}
#endif

#endif /* KH_H */
