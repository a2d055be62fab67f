/** @file
 * ka.h: the host array interface.
 *
 * The KORVAN host owns these functions; libkrt and compiled modules only call
 * them.  The record type kaArray is defined here because host, compiled code
 * and library all read the same memory: its layout is an external interface.
 */
#ifndef KA_H
#define KA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The array record.  The header (type .. flags) belongs to compiled code and
 * the library; name, m, n and the host words belong to the host and are
 * reached through the accessors below.  The host words hold the addresses of
 * the real and imaginary parts in an arrangement that is the host's own. */
typedef struct kaArray kaArray;
/** A matrix: the record that host, compiled code and library share, 88 bytes. */
struct kaArray {
    char     name[32];  /**<  0: NUL-terminated; first byte 0 means unnamed. */
    int32_t  type;      /**< 32: type code.                                  */
    int32_t  scope;     /**< 36: storage class.                              */
    uint32_t link;      /**< 40: the host's link word.                       */
    int32_t  ndims;     /**< 44: number of dimensions.                       */
    int32_t  alloc;     /**< 48: allocation size.                            */
    uint32_t flags;     /**< 52: the flags word.                             */
    int32_t  m;         /**< 56: rows    (read through kaGetM/kaSetM).       */
    int32_t  n;         /**< 60: columns (read through kaGetN/kaSetN).       */
    void    *host[3];   /**< 64: host words, opaque to compiled code.        */
};

/* Compile-time checks of the layout (C99 has no static assertion). */
#if UINTPTR_MAX > 0xFFFFFFFFu
#define KA_LAYOUT_CHECK_(name, cond) typedef char ka_layout_##name[(cond) ? 1 : -1]
KA_LAYOUT_CHECK_(size, sizeof(kaArray) == 88);
KA_LAYOUT_CHECK_(type, offsetof(kaArray, type) == 32);
KA_LAYOUT_CHECK_(scope, offsetof(kaArray, scope) == 36);
KA_LAYOUT_CHECK_(link, offsetof(kaArray, link) == 40);
KA_LAYOUT_CHECK_(ndims, offsetof(kaArray, ndims) == 44);
KA_LAYOUT_CHECK_(alloc, offsetof(kaArray, alloc) == 48);
KA_LAYOUT_CHECK_(flags, offsetof(kaArray, flags) == 52);
KA_LAYOUT_CHECK_(m, offsetof(kaArray, m) == 56);
KA_LAYOUT_CHECK_(n, offsetof(kaArray, n) == 60);
KA_LAYOUT_CHECK_(host, offsetof(kaArray, host) == 64);
#undef KA_LAYOUT_CHECK_
#endif

/* Row and column counts. */
/** The row count of a. */
int   kaGetM(const kaArray *a);
/** The column count of a. */
int   kaGetN(const kaArray *a);
/** Sets the row count of a. */
void  kaSetM(kaArray *a, int m);
/** Sets the column count of a. */
void  kaSetN(kaArray *a, int n);

/* Real and imaginary part addresses; null when absent.  Setting an address
 * neither releases nor copies the old block. */
/** The address of a's real part; null when absent. */
void *kaGetPr(const kaArray *a);
/** The address of a's imaginary part; null when absent. */
void *kaGetPi(const kaArray *a);
/** Sets the address of a's real part, neither releasing nor copying the old block. */
void  kaSetPr(kaArray *a, void *p);
/** Sets the address of a's imaginary part, neither releasing nor copying the old block. */
void  kaSetPi(kaArray *a, void *p);

/* The name field; a set name longer than 31 characters is cut. */
/** The name of a ("" when unnamed). */
const char *kaGetName(const kaArray *a);
/** Names a; a name longer than 31 characters is cut. */
void  kaSetName(kaArray *a, const char *name);

/* Host arrays.  kaCreateNumericArray(0, NULL, -1, 0) gives a blank record
 * that the caller fills completely. */
/** A new zeroed host array of class `classid` and dimensions dims[0..ndim-1]
 * (complexity 1: with an imaginary part); (0, NULL, -1, 0) gives a blank
 * record that the caller fills completely. */
kaArray *kaCreateNumericArray(int ndim, const int *dims, int classid, int complexity);
/** A new zeroed m x n host array of doubles (complexity 1: with an imaginary part). */
kaArray *kaCreateDoubleMatrix(int m, int n, int complexity);
/** A new host character array holding the text s (0 x 0 for ""). */
kaArray *kaCreateString(const char *s);
/** Releases the host array a and the blocks it owns. */
void  kaDestroyArray(kaArray *a);

/* Host memory.  New blocks are call-scoped: the host reclaims them when the
 * call into the compiled module ends, unless a host array came to own them. */
/** A zeroed call-scoped block of n x size bytes. */
void *kaCalloc(size_t n, size_t size);
/** A call-scoped block of size bytes. */
void *kaMalloc(size_t size);
/** Releases a host block at once. */
void  kaFree(void *p);
/** Makes the host block p call-scoped: reclaimed when the current call ends. */
void  kaAddToAllocList(void *p);

/* IEEE constants and tests. */
/** The distance from 1.0 to the next larger double. */
double kaGetEps(void);
/** Positive infinity. */
double kaGetInf(void);
/** A quiet NaN. */
double kaGetNaN(void);
/** Nonzero when x is neither infinite nor NaN. */
int   kaIsFinite(double x);
/** Nonzero when x is an infinity. */
int   kaIsInf(double x);
/** Nonzero when x is a NaN. */
int   kaIsNaN(double x);

/** Copies a character array into buf as a NUL-terminated string; nonzero
 * when it cannot (not a character array, or buf too small). */
int   kaGetString(const kaArray *a, char *buf, int buflen);

#ifdef __cplusplus
}
#endif

#endif /* KA_H */
