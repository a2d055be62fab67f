/* krt.h: the interface of libkrt for compiled KORVAN code.
 *
 * Compiled code declares its matrices as kaArray records, initialises each
 * from the template (KRT_MATRIX or KRT_NEVER_SET below) with a type code and
 * a storage class, and passes their addresses to the entry points declared
 * here: destination first, then operands, then sizes and flags.  Errors never
 * return: they leave through the host's error service.
 */
#ifndef KRT_H
#define KRT_H

#include "ka.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KRT_API __attribute__((visibility("default")))
#define KRT_NORETURN __attribute__((noreturn))
#else
#define KRT_API
#define KRT_NORETURN
#endif

/* ---- Codes of the record ------------------------------------------------ */

/* Flag masks of the flags word. */
#define KA_SCALAR    0x80000000u /* host flag; never set by the library     */
#define KA_LOGICAL   0x40000000u /* elements are truth values               */
#define KA_HOSTFLAG  0x20000000u /* cleared on import                       */
#define KA_TEMPORARY 0x00800000u /* set in every template                   */
#define KA_STRING    0x00000001u /* elements are character codes            */

/* The compiler-type bit: set in every compiler type code, clear in every
 * host class code. */
#define KRT_COMPILER_TYPE 0x20

/* Compiler type codes. */
enum krtType {
    LOGICAL = 32, /* unsigned 16-bit truth values         */
    CHAR,         /* unsigned 16-bit character codes      */
    INT32,        /* signed 32-bit                        */
    REAL,         /* double                               */
    COMPLEX,      /* double real and imaginary parts      */
    CELL,         /* 4 bytes; refused almost everywhere   */
    STRUCT,       /* 4 bytes; refused almost everywhere   */
    SPARSE,       /* 8 bytes; refused almost everywhere   */
    IX_BOOL,      /* signed 32-bit, handled like INT32    */
    IX_TEXT,      /* signed 32-bit, handled like INT32    */
    IX_INT        /* signed 32-bit, handled like INT32    */
};

/* Host class codes that the library handles. */
#define KA_CLASS_ARRAY  2
#define KA_CLASS_SPARSE 3
#define KA_CLASS_CHAR   4
#define KA_CLASS_INT32  12
#define KA_CLASS_CLEAR  17

/* Storage classes. */
enum krtScope {
    LOCAL = 0, /* host storage for one call                               */
    STATIC,    /* the library's chain; outlives calls until module release */
    GLOBAL,    /* data of a host global; never released by the library     */
    MEMBER,    /* no storage from the library                              */
    TEMP,      /* host storage; released by krtFreeMatrix                  */
    CONSTANT,  /* no storage from the library                              */
    AUTO,      /* storage provided by compiled code                        */
    UNSET      /* class of the template; host storage                      */
};

/* Record initialisers as compiled code writes them: an unnamed 0 x 0 record
 * of type `t` and class `s` owning nothing, and a record that holds no value
 * yet (allocation size -1: reset, class and all, at its first use). */
#define KRT_MATRIX(t, s)    { {0}, (t), (s), 0u, 2, 0, KA_TEMPORARY, 0, 0, {0, 0, 0} }
#define KRT_NEVER_SET(t, s) { {0}, (t), (s), 0u, 2, -1, KA_TEMPORARY, 0, 0, {0, 0, 0} }

/* ---- Exported tables ---------------------------------------------------- */

/* Bytes per element of the real part, by type code 0..42; 0: not storable. */
KRT_API extern int krtObjSize[43];
/* Names of the compiler types, by code - 32; the twelfth entry is null. */
KRT_API extern const char *krtTYnames[12];
/* Names of the host classes, by code. */
KRT_API extern const char *krtKATYnames[21];
/* Names of the storage classes; the eighth entry (UNSET) is null. */
KRT_API extern const char *krtCLnames[8];

/* ---- Errors and the current line ---------------------------------------- */

/* The current source line becomes `line`. */
KRT_API void krmSetLineNumber(int line);
/* Run-time error the user can cause, with the line suffix.  No return. */
KRT_API KRT_NORETURN void krmError(const char *msg);
/* As krmError; a nonzero `line` first becomes the current line. */
KRT_API KRT_NORETURN void krmErrorWithLine(const char *msg, int line);
/* Internal error of the run time, without a line.  No return. */
KRT_API KRT_NORETURN void krmFatal(const char *msg);
/* Internal error with a numeric code ("IL=code: msg").  No return. */
KRT_API KRT_NORETURN void krmInternal(const char *msg, int code);

/* ---- Storage by class and memory helpers -------------------------------- */

/* A zero-filled block of 8 x units bytes from the source of the class. */
KRT_API void *krmCalloc(int storage_class, int units);
/* Releases a block by its class; a null address is ignored. */
KRT_API void  krmFree(void *p, int storage_class, int units);
/* Releases every STATIC block (registered with the host's unload hook). */
KRT_API void  krmFreeAtExit(void);
/* Store `value` into `count` consecutive doubles, 32-bit words, 16-bit units. */
KRT_API void  krmMemSetDouble(void *p, double value, int count);
KRT_API void  krmMemSet32(void *p, int value, int count);
KRT_API void  krmMemSet16(void *p, int value, int count);
/* Zeroes `count` elements of `size` bytes (2, 4 or 8). */
KRT_API void  krmMemZero(void *p, int size, int count);
/* Copies `count` elements of `size` bytes (1, 2, 4 or 8); overlap is safe. */
KRT_API void  krmMemCpy(void *dst, const void *src, int count, int size);
/* Copies `count` elements with conversion, reading every `stride`-th source. */
KRT_API void  krmGenMemCpy(void *dst, int dsize, const void *src, int ssize, int stride, int count);
/* 1 when any of `count` doubles differs from 0.0 (NaN counts), else 0. */
KRT_API int   krmIsNonzero(const double *p, int count);
/* Set the real / imaginary part address; a non-STATIC record's block goes
 * to the host's allocation list. */
KRT_API void  krmSetPr(kaArray *r, void *p);
KRT_API void  krmSetPi(kaArray *r, void *p);

/* ---- Matrix allocation and release -------------------------------------- */

/* Gives `r` the shape m x n with storage of its type and class.  Returns 0
 * exactly when fresh zeroed storage was obtained and nothing was copied or
 * replicated into it, 1 otherwise. */
KRT_API int   krtAllocateMatrix(kaArray *r, int m, int n);
/* Releases a TEMP or UNSET record's owned storage and marks it never set;
 * every other record (and null) is left alone. */
KRT_API void  krtFreeMatrix(kaArray *r);

#ifdef __cplusplus
}
#endif

#endif /* KRT_H */
