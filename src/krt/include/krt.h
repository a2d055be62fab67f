/** @file
 * krt.h: the interface of libkrt for compiled KORVAN code.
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
/** Marks a name of the library's interface: exported from libkrt. */
#define KRT_API __attribute__((visibility("default")))
/** Marks a function that never returns: it leaves through khErrMsgTxt. */
#define KRT_NORETURN __attribute__((noreturn))
#else
#define KRT_API
#define KRT_NORETURN
#endif

/* ---- Codes of the record ------------------------------------------------ */

/* Flag masks of the flags word. */
#define KA_SCALAR    0x80000000u /**< Host flag; never set by the library.  */
#define KA_LOGICAL   0x40000000u /**< Elements are truth values.            */
#define KA_HOSTFLAG  0x20000000u /**< Host flag; cleared on import.         */
#define KA_TEMPORARY 0x00800000u /**< Set in every template.                */
#define KA_STRING    0x00000001u /**< Elements are character codes.         */

/** The compiler-type bit: set in every compiler type code, clear in every
 * host class code. */
#define KRT_COMPILER_TYPE 0x20

/** Compiler type codes. */
enum krtType {
    LOGICAL = 32, /**< Unsigned 16-bit truth values.       */
    CHAR,         /**< Unsigned 16-bit character codes.    */
    INT32,        /**< Signed 32-bit.                      */
    REAL,         /**< Double.                             */
    COMPLEX,      /**< Double real and imaginary parts.    */
    CELL,         /**< 4 bytes; refused almost everywhere. */
    STRUCT,       /**< 4 bytes; refused almost everywhere. */
    SPARSE,       /**< 8 bytes; refused almost everywhere. */
    IX_BOOL,      /**< Signed 32-bit, handled like INT32.  */
    IX_TEXT,      /**< Signed 32-bit, handled like INT32.  */
    IX_INT        /**< Signed 32-bit, handled like INT32.  */
};

/* Host class codes that the library handles. */
#define KA_CLASS_ARRAY  2  /**< Host class Array: doubles, optional imaginary part. */
#define KA_CLASS_SPARSE 3  /**< Host class Sparse: refused by the import.           */
#define KA_CLASS_CHAR   4  /**< Host class Char: 16-bit character codes.            */
#define KA_CLASS_INT32  12 /**< Host class int32.                                   */
#define KA_CLASS_CLEAR  17 /**< Host class clear: a variable without a value.       */

/** Storage classes. */
enum krtScope {
    LOCAL = 0, /**< Host storage for one call.                                */
    STATIC,    /**< The library's chain; outlives calls until module release. */
    GLOBAL,    /**< Data of a host global; never released by the library.     */
    MEMBER,    /**< No storage from the library.                              */
    TEMP,      /**< Host storage; released by krtFreeMatrix.                  */
    CONSTANT,  /**< No storage from the library.                              */
    AUTO,      /**< Storage provided by compiled code.                        */
    UNSET      /**< Class of the template; host storage.                      */
};

/* Record initialisers as compiled code writes them. */
/** An unnamed 0 x 0 record of type `t` and class `s` owning nothing. */
#define KRT_MATRIX(t, s)    { {0}, (t), (s), 0u, 2, 0, KA_TEMPORARY, 0, 0, {0, 0, 0} }
/** A record of type `t` and class `s` that holds no value yet (allocation
 * size -1: reset, class and all, at its first use). */
#define KRT_NEVER_SET(t, s) { {0}, (t), (s), 0u, 2, -1, KA_TEMPORARY, 0, 0, {0, 0, 0} }
/** Whether the record at address `r` holds a value: 1 unless it is never
 * set (a variable not yet assigned, a missing argument, a result already
 * handed over), else 0.  Compiled code tests it before a use that must
 * raise "Use of nonexistent variable" (krtUndefVariable1). */
#define KRT_HAS_VALUE(r) ((r)->alloc >= 0)

/* ---- Exported tables ---------------------------------------------------- */

/** Bytes per element of the real part, by type code 0..42; 0: not storable. */
KRT_API extern int krtObjSize[43];
/** Names of the compiler types, by code - 32; the twelfth entry is null. */
KRT_API extern const char *krtTYnames[12];
/** Names of the host classes, by code. */
KRT_API extern const char *krtKATYnames[21];
/** Names of the storage classes; the eighth entry (UNSET) is null. */
KRT_API extern const char *krtCLnames[8];

/* ---- Errors and the current line ---------------------------------------- */

/** The current source line becomes `line`. */
KRT_API void krmSetLineNumber(int line);
/** Run-time error the user can cause, with the line suffix.  No return. */
KRT_API KRT_NORETURN void krmError(const char *msg);
/** As krmError; a nonzero `line` first becomes the current line. */
KRT_API KRT_NORETURN void krmErrorWithLine(const char *msg, int line);
/** Internal error of the run time, without a line.  No return. */
KRT_API KRT_NORETURN void krmFatal(const char *msg);
/** Internal error with a numeric code ("IL=code: msg").  No return. */
KRT_API KRT_NORETURN void krmInternal(const char *msg, int code);

/* ---- Storage by class and memory helpers -------------------------------- */

/** A zero-filled block of 8 x units bytes from the source of the class. */
KRT_API void *krmCalloc(int storage_class, int units);
/** Releases a block by its class; a null address is ignored. */
KRT_API void  krmFree(void *p, int storage_class, int units);
/** Releases every STATIC block (registered with the host's unload hook). */
KRT_API void  krmFreeAtExit(void);
/* Store `value` into `count` consecutive doubles, 32-bit words, 16-bit units. */
/** Stores `value` into `count` consecutive doubles at p. */
KRT_API void  krmMemSetDouble(void *p, double value, int count);
/** Stores `value` into `count` consecutive 32-bit words at p. */
KRT_API void  krmMemSet32(void *p, int value, int count);
/** Stores the low 16 bits of `value` into `count` consecutive 16-bit units at p. */
KRT_API void  krmMemSet16(void *p, int value, int count);
/** Zeroes `count` elements of `size` bytes (2, 4 or 8). */
KRT_API void  krmMemZero(void *p, int size, int count);
/** Copies `count` elements of `size` bytes (1, 2, 4 or 8); overlap is safe. */
KRT_API void  krmMemCpy(void *dst, const void *src, int count, int size);
/** Copies `count` elements with conversion, reading every `stride`-th source. */
KRT_API void  krmGenMemCpy(void *dst, int dsize, const void *src, int ssize, int stride, int count);
/** 1 when any of `count` doubles differs from 0.0 (NaN counts), else 0. */
KRT_API int   krmIsNonzero(const double *p, int count);
/* Set the real / imaginary part address; a non-STATIC record's block goes
 * to the host's allocation list. */
/** Sets r's real part address; a non-STATIC record's block goes to the host's allocation list. */
KRT_API void  krmSetPr(kaArray *r, void *p);
/** Sets r's imaginary part address; a non-STATIC record's block goes to the host's allocation list. */
KRT_API void  krmSetPi(kaArray *r, void *p);

/* ---- Matrix allocation and release -------------------------------------- */

/** Gives `r` the shape m x n with storage of its type and class.  Returns 0
 * exactly when fresh zeroed storage was obtained and nothing was copied or
 * replicated into it, 1 otherwise. */
KRT_API int   krtAllocateMatrix(kaArray *r, int m, int n);
/** Releases a TEMP or UNSET record's owned storage and marks it never set;
 * every other record (and null) is left alone. */
KRT_API void  krtFreeMatrix(kaArray *r);

/* ---- Size queries, growth and bounds ------------------------------------ */

/** 0 when m or n is 0, else the larger of m and n. */
KRT_API int   krtGetLength(kaArray *r);
/** 1 when m or n is 0. */
KRT_API int   krtIsEmpty(kaArray *r);
/** The row and column counts (a never-set record reads as 0 x 0). */
KRT_API void  krtGetMatrixSize(int *m, int *n, kaArray *r);
/** m for dimension 1, n for dimension 2. */
KRT_API int   krtGetDimensionSize(kaArray *r, int dimension);
/** dest = the row [m n] of src. */
KRT_API void  krtSize(kaArray *dest, kaArray *src);
/** Grows r to hold at least k elements (a linear subscript). */
KRT_API void  krtGrowVector(kaArray *r, int k);
/** Makes room for k elements in the vector r without changing its value:
 * its storage, when it owns storage and k elements outrun it, becomes
 * max(k, 2 x its count) elements, so that growth to k is in place. */
KRT_API void  krtReserve(kaArray *r, int k);
/** Grows r to at least i x j. */
KRT_API void  krtGrowMatrix(kaArray *r, int i, int j);
/** Raises when k is not a valid linear position of r. */
KRT_API void  krtCheckVectorSize(kaArray *r, int k);
/** Raises when (i, j) lies outside r. */
KRT_API void  krtCheckMatrixSize(kaArray *r, int i, int j);
/** Raises the bounds error for element (i) (kind 1) or (i,j) of r. */
KRT_API KRT_NORETURN void krtBounds(kaArray *r, int kind, int i, int j);
/** The largest subscript value, after checking that each is at least 1. */
KRT_API int   krtGetMaxIndex(kaArray *subs);
/** Prepares or checks the assignment of k values to r(:). */
KRT_API void  krtColonOnLhs(kaArray *r, int k);
/** Raises the size mismatch when have differs from assigned. */
KRT_API void  krmCheck(int have, int assigned);
/** Combines rows x *cols with an operand r x c (1 x 1 sides expand); returns
 * the rows and stores the columns. */
KRT_API int   krmCalcResultSize(int rows, int *cols, int r, int c);
/** As krmCalcResultSize, a vector operand taking the orientation of q. */
KRT_API int   krtCalcSubscriptDimensions(int rows, int *cols, int r, int c, kaArray *q);

/* ---- Element store ------------------------------------------------------- */

/* r(i,j) = v, r(k) = v, growing r as needed; each returns r. */
/** r(i,j) = v, growing r as needed; returns r. */
KRT_API kaArray *krtSetIntMatrixElement(kaArray *r, int i, int j, int v);
/** r(i,j) = x, growing r as needed; returns r. */
KRT_API kaArray *krtSetRealMatrixElement(kaArray *r, int i, int j, double x);
/** r(k) = v, growing r as needed; returns r. */
KRT_API kaArray *krtSetIntVectorElement(kaArray *r, int k, int v);
/** r(k) = x, growing r as needed; returns r. */
KRT_API kaArray *krtSetRealVectorElement(kaArray *r, int k, double x);
/** r(i,j) = re + im i, growing r as needed; returns r. */
KRT_API kaArray *krtSetMatrixElement(kaArray *r, int i, int j, double re, double im);
/** r(k) = re + im i, growing r as needed; returns r. */
KRT_API kaArray *krtSetVectorElement(kaArray *r, int k, double re, double im);
/** r = x as a 1 x 1 record of r's type; returns r. */
KRT_API kaArray *krtCreateRealScalar(kaArray *r, double x);
/** r = re + im i as a 1 x 1 record of r's type; returns r. */
KRT_API kaArray *krtCreateScalar(kaArray *r, double re, double im);

/* ---- Import of host arrays ----------------------------------------------- */

/** Brings host array h into r: borrowed, taken over (take nonzero: h is the
 * caller's to give away and is destroyed) or copied, with the compiler's
 * checks; errors carry `line` (0 keeps the current line). */
KRT_API void  krtImport(kaArray *r, kaArray *h, int take, int line);
/** As krtImport, always copying into r's own type. */
KRT_API void  krtImportCopy(kaArray *r, kaArray *h, int take, int line);
/** A 1 x 1 host value as a double; type and flags out may be null. */
KRT_API double krtImportReal(int *type, int *flags, kaArray *h, int take, const char *name);
/** A 1 x 1 host value as real and imaginary doubles. */
KRT_API double krtImportScalar(double *imag, int *type, int *flags, kaArray *h, int take, const char *name);

/* ---- Conversion and copy -------------------------------------------------- */

/** dst = src, converted to dst's type. */
KRT_API void  krtCopy(kaArray *dst, kaArray *src);
/* dst = real(src), dst = imag(src); dst is REAL or COMPLEX. */
/** dst = real(src); dst is REAL or COMPLEX. */
KRT_API void  krtReal(kaArray *dst, kaArray *src);
/** dst = imag(src); dst is REAL or COMPLEX. */
KRT_API void  krtImag(kaArray *dst, kaArray *src);
/** 1 when r is COMPLEX with a nonzero imaginary element. */
KRT_API int   krtIsImag(kaArray *r);

/* ---- Export of results ----------------------------------------------------- */

/** *slot = null. */
KRT_API void  krtInitOutput(kaArray **slot);
/** Hands r to the host as a new host array in *slot (null slot: nothing);
 * r gives up its storage when it can, and is then never set. */
KRT_API void  krtReturnValue(kaArray **slot, kaArray *r);
/** As krtReturnValue for a record that holds a value; null otherwise. */
KRT_API void  krtReturnFirstValue(kaArray **slot, kaArray *r);
/** A 1 x 1 host array holding re + im i of the given type (flags bit 0:
 * logical). */
KRT_API void  krtReturnScalar(kaArray **slot, double re, double im, int type, int flags);
/** Makes h the host form of r: a view or copy that the caller releases with
 * krtFreeMatrix (handover 0), or a record handed to the host (handover 1). */
KRT_API void  krtFixInternalMatrix(kaArray *h, kaArray *r, int handover);
/** work = a REAL copy of src; returns work. */
KRT_API kaArray *krtForceReal(kaArray *src, kaArray *work);

/* ---- Elementwise functions -------------------------------------------------- */

/* dest = f(src) element by element, stored by dest's type; dest may be src. */
/** dest = sin(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtSin(kaArray *dest, kaArray *src);
/** dest = cos(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtCos(kaArray *dest, kaArray *src);
/** dest = tan(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtTan(kaArray *dest, kaArray *src);
/** dest = asin(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtAsin(kaArray *dest, kaArray *src);
/** dest = acos(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtAcos(kaArray *dest, kaArray *src);
/** dest = atan(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtAtan(kaArray *dest, kaArray *src);
/** dest = log10(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtLog10(kaArray *dest, kaArray *src);
/** dest = log(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtLog(kaArray *dest, kaArray *src);
/** dest = sqrt(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtSqrt(kaArray *dest, kaArray *src);
/** ln 10, set at the first base-10 logarithm; 0.0 before. */
KRT_API extern double krmLog10Const;

/* ---- Constants, temporaries and strings ------------------------------------- */

/* dest = a matrix of the subscript's shape, every element re (+ im i); each
 * subscript of the scalar constant must be all ones.  Each returns dest. */
/** dest = (re + im i)(subs): the shape of subs, every subscript 1; returns dest. */
KRT_API kaArray *krtCreateConstantMatrix(kaArray *dest, double re, double im, kaArray *subs);
/** dest = (re + im i)(subs1, subs2): every subscript 1; returns dest. */
KRT_API kaArray *krtCreateConstant2DMatrix(kaArray *dest, double re, double im, kaArray *subs1, kaArray *subs2);
/** dest = re(subs): the shape of subs, every subscript 1; returns dest. */
KRT_API kaArray *krtCreateRealConstantMatrix(kaArray *dest, double re, kaArray *subs);
/** dest = re(subs1, subs2): every subscript 1; returns dest. */
KRT_API kaArray *krtCreateRealConstant2DMatrix(kaArray *dest, double re, kaArray *subs1, kaArray *subs2);
/** A 1 x 1 temporary of the rotating pool holding re (+ im i); valid until
 * 32 further temporaries have been made; never released by the caller. */
KRT_API kaArray *krtTempMatrix(double re, double im, int type, int logical);
/** A 1 x length character temporary of the string pool (16 in rotation). */
KRT_API kaArray *krtTempKDFStr(const char *s);
/** 1 when every element of r is nonzero (and r is not empty). */
KRT_API int   krtIfCondition(kaArray *r);
/** dest = the 1 x length character row of s; returns dest. */
KRT_API kaArray *krtCreateString(kaArray *dest, const char *s);
/** dest = the empty matrix; returns dest. */
KRT_API kaArray *krtCreateEmpty(kaArray *dest);
/** Raises "Use of nonexistent variable NAME"; the first argument is ignored. */
KRT_API KRT_NORETURN void krtUndefVariable(kaArray *ignored, kaArray *name);
/** Raises "Use of nonexistent variable NAME", NAME the text of `name`. */
KRT_API KRT_NORETURN void krtUndefVariable1(kaArray *name);

/* ---- Element fetch -------------------------------------------------------- */

/* r(i,j) and r(k) with bounds checks; COMPLEX records give the real part. */
/** r(i,j) as a double, with bounds checks (the real part of a COMPLEX record). */
KRT_API double krtGetRealMatrixElement(kaArray *r, int i, int j);
/** r(i,j) as an int, with bounds checks (the real part of a COMPLEX record). */
KRT_API int    krtGetIntMatrixElement(kaArray *r, int i, int j);
/** r(k) as a double, with bounds checks (the real part of a COMPLEX record). */
KRT_API double krtGetRealVectorElement(kaArray *r, int k);
/** r(k) as an int, with bounds checks (the real part of a COMPLEX record). */
KRT_API int    krtGetIntVectorElement(kaArray *r, int k);
/** The imaginary part of r(i,j); 0.0 for records without one. */
KRT_API double krtGetImagMatrixElement(kaArray *r, int i, int j);
/** The imaginary part of r(k); 0.0 for records without one. */
KRT_API double krtGetImagVectorElement(kaArray *r, int k);
/** r(i,j) as a 1 x 1 temporary of the pool; double subscripts are rounded. */
KRT_API kaArray *krtTempMatrixElement(kaArray *r, double i, double j);
/** r(k) as a 1 x 1 temporary of the pool; a double subscript is rounded. */
KRT_API kaArray *krtTempVectorElement(kaArray *r, double k);

/* ---- Scalar kernels --------------------------------------------------------- */

/** pi, computed once as 4 atan2(1, 1). */
KRT_API double krmPi(void);
/** x^n by binary powering; a negative n gives 1 / x^|n|. */
KRT_API double krmRealPowerInt(double x, int n);
/* The complex natural logarithm, power and quotient. */
/** The complex natural logarithm of re + im i, into *re_out and *im_out. */
KRT_API void   krmLog(double *re_out, double *im_out, double re, double im);
/** The complex power base ^ exp, into *re_out and *im_out. */
KRT_API void   krmPower(double *re_out, double *im_out, double base_re, double base_im, double exp_re, double exp_im);
/** The complex quotient a / b, into *re_out and *im_out. */
KRT_API void   krmDivide(double *re_out, double *im_out, double a_re, double a_im, double b_re, double b_im);
/** The real part of the complex quotient a / b. */
KRT_API double krmDivideRealpart(double a_re, double a_im, double b_re, double b_im);
/** The imaginary part of the complex quotient a / b. */
KRT_API double krmDivideImagPart(double a_re, double a_im, double b_re, double b_im);
/** sqrt(a^2 + b^2) without undue overflow or underflow. */
KRT_API double krmHypot(double a, double b);
/** Nearest whole number, halves away from zero. */
KRT_API double krmRound(double x);
/** re and im each rounded to the nearest whole number, halves away from zero. */
KRT_API void   krmComplexRound(double *re_out, double *im_out, double re, double im);
/** Rounded toward zero. */
KRT_API double krmFix(double x);
/** log(x) / ln 10. */
KRT_API double krmLog10(double x);
/** The larger of a and b. */
KRT_API int    krmIntMax(int a, int b);
/** The smaller of a and b. */
KRT_API int    krmIntMin(int a, int b);
/** The larger of a and b; a NaN is ignored unless both are NaN. */
KRT_API double krmMax(double a, double b);
/** The smaller of a and b; a NaN is ignored unless both are NaN. */
KRT_API double krmMin(double a, double b);
/** 1, 0 or -1 by the sign of x (NaN gives -1). */
KRT_API int    krmRealSign(double x);
/** 1, 0 or -1 by the sign of n. */
KRT_API int    krmIntSign(int n);
/** x as an int by the library's conversion: truncated toward zero; NaN and
 * values from 2^31 up give 2147483647, values below -2^31 give -2147483648. */
KRT_API int    krmIntOf(double x);

/* ---- Rounding of matrices --------------------------------------------------- */

/* dest = fix, round, floor, ceil of src, element by element; dest may be src. */
/** dest = fix(src) (toward zero) element by element; dest may be src. */
KRT_API void   krtFix(kaArray *dest, kaArray *src);
/** dest = round(src) (halves away from zero) element by element; dest may be src. */
KRT_API void   krtRound(kaArray *dest, kaArray *src);
/** dest = floor(src) element by element; dest may be src. */
KRT_API void   krtFloor(kaArray *dest, kaArray *src);
/** dest = ceil(src) element by element; dest may be src. */
KRT_API void   krtCeil(kaArray *dest, kaArray *src);
/** floor(x + 0.5). */
KRT_API double krtRint(double x);

/* ---- Colon ranges ------------------------------------------------------------ */

/* r = start:end, start:step:end as a row; each returns r. */
/** r = start:end as a row; returns r. */
KRT_API kaArray *krtColon2(kaArray *r, double start, double end);
/** r = start:step:end as a row, with a whole-number start and step; returns r. */
KRT_API kaArray *krtIntColon(kaArray *r, int start, int step, double end);
/** r = start:step:end as a row; returns r. */
KRT_API kaArray *krtColon(kaArray *r, double start, double step, double end);
/* r = A(1):B(1), A(1):D(1):B(1); empty operands give 0 x 0. */
/** r = a(1):b(1) as a row; an empty operand gives 0 x 0; returns r. */
KRT_API kaArray *krtMatrixColon2(kaArray *r, kaArray *a, kaArray *b);
/** r = a(1):d(1):b(1) as a row; an empty operand gives 0 x 0; returns r. */
KRT_API kaArray *krtMatrixColon(kaArray *r, kaArray *a, kaArray *d, kaArray *b);
/** The number of elements of start:step:end. */
KRT_API int   krmColonCount(double start, double step, double end);
/** The largest element of start:step:end, rounded to a whole number. */
KRT_API int   krmColonMax(double start, double step, double end);

/* ---- Host calls and delegated operators ------------------------------------- */

/** Calls the host function `name` with host-form copies of prhs[0..nrhs-1];
 * each result slot holding a record receives result i imported into it
 * (errors with `line`), a null slot the host array itself (the caller's). */
KRT_API void  krtCallKORVAN(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs, const char *name, int line);
/* dest = a OP b computed by the host (b may be null for one operand). */
/** dest = a * b (real operands), computed by the host's "*". */
KRT_API void  krtRealMatrixMultiply(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a .^ b, computed by the host's ".^". */
KRT_API void  krtArrayPower(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a ^ b, computed by the host's "^". */
KRT_API void  krtPower(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a ./ b, computed by the host's "./". */
KRT_API void  krtArrayRightDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a ./ b (real operands), computed by the host's "./". */
KRT_API void  krtRealArrayRightDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a / b, computed by the host's "/". */
KRT_API void  krtRightDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a / b (real operands), computed by the host's "/". */
KRT_API void  krtRealRightDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a .\ b, computed by the host's ".\". */
KRT_API void  krtArrayLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a .\ b (real operands), computed by the host's ".\". */
KRT_API void  krtRealArrayLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a \ b, computed by the host's "\". */
KRT_API void  krtLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a \ b (real operands), computed by the host's "\". */
KRT_API void  krtRealLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
/** Always refuses: compiled programs cannot evaluate text. */
KRT_API KRT_NORETURN void krtEval(void);
/** The host's realmax, asked once. */
KRT_API double krtRealmax(void);
/** The host's realmin, asked once. */
KRT_API double krtRealmin(void);

/* ---- Absolute value, transposes and products --------------------------------- */

/* dest = abs(src), src.', src', a * b; dest may be an operand. */
/** dest = abs(src) element by element; dest may be src. */
KRT_API void  krtAbs(kaArray *dest, kaArray *src);
/** dest = src.' (the transpose); dest may be src. */
KRT_API void  krtTrans(kaArray *dest, kaArray *src);
/** dest = src' (the conjugate transpose); dest may be src. */
KRT_API void  krtConjTrans(kaArray *dest, kaArray *src);
/** dest = a * b, each element summed in order; dest may be an operand. */
KRT_API void  krtMultiply(kaArray *dest, kaArray *a, kaArray *b);
/** The real part of the row a times the column b. */
KRT_API double krtRealInnerProduct(kaArray *a, kaArray *b);
/** The row a times the column b, real and imaginary parts. */
KRT_API void  krtInnerProduct(double *re, double *im, kaArray *a, kaArray *b);

/* ---- Sums and products --------------------------------------------------------- */

/** dest = sum(src): of a vector, or of each column; dest may be src. */
KRT_API void  krtSum(kaArray *dest, kaArray *src);
/* The total, and the product, of all elements. */
/** The total of all elements of src, into *re and *im. */
KRT_API void  krtVectorSum(double *re, double *im, kaArray *src);
/** The total of the real parts of all elements of src. */
KRT_API double krtRealVectorSum(kaArray *src);
/** The product of all elements of src, into *re and *im. */
KRT_API void  krtVectorProduct(double *re, double *im, kaArray *src);
/** The product of the real parts of all elements of src. */
KRT_API double krtRealVectorProduct(kaArray *src);

/* ---- Concatenation and deletion ------------------------------------------------- */

/* dest = [a, b], [a; b]; dest may be an operand. */
/** dest = [a, b]; dest may be an operand. */
KRT_API void  krtCatenateColumns(kaArray *dest, kaArray *a, kaArray *b);
/** dest = [a; b]; dest may be an operand. */
KRT_API void  krtCatenateRows(kaArray *dest, kaArray *a, kaArray *b);
/* dest = src with the elements, rows, columns at the subscripts removed. */
/** dest = src with the elements at the subscripts removed (src(subs) = []). */
KRT_API void  krtZapElements(kaArray *dest, kaArray *src, kaArray *subs);
/** dest = src with the rows at the subscripts removed (src(subs, :) = []). */
KRT_API void  krtZapRows(kaArray *dest, kaArray *src, kaArray *subs);
/** dest = src with the columns at the subscripts removed (src(:, subs) = []). */
KRT_API void  krtZapColumns(kaArray *dest, kaArray *src, kaArray *subs);

/* ---- Maximum and minimum ----------------------------------------------------------- */

/* dest = max(src), min(src): of a vector, or of each column. */
/** dest = max(src): of a vector, or of each column. */
KRT_API void  krtMax(kaArray *dest, kaArray *src);
/** dest = min(src): of a vector, or of each column. */
KRT_API void  krtMin(kaArray *dest, kaArray *src);
/* The largest, smallest element over all elements. */
/** The largest element of r, as a double. */
KRT_API double krtRealVectorMax(kaArray *r);
/** The smallest element of r, as a double. */
KRT_API double krtRealVectorMin(kaArray *r);
/** The largest element of r, as an int. */
KRT_API int   krtIntVectorMax(kaArray *r);
/** The smallest element of r, as an int. */
KRT_API int   krtIntVectorMin(kaArray *r);

/* ---- Global variables --------------------------------------------------------- */

/** dest = a copy of the global `name` (created empty when missing). */
KRT_API void  krtGetGlobal(kaArray *dest, const char *name);
/** The global `name` = a copy of src. */
KRT_API void  krtSetGlobal(const char *name, kaArray *src);
/** Clears the global `name`. */
KRT_API void  krtGlobalClear(const char *name);
/** Clears every global. */
KRT_API void  krtAllGlobalClear(void);

/* ---- Shape constructors ---------------------------------------------------------- */

/** r = ones(m, n). */
KRT_API void  krtOnesMN(kaArray *r, int m, int n);
/** r = zeros(m, n). */
KRT_API void  krtZerosMN(kaArray *r, int m, int n);
/** r = ones(size), from a size vector record. */
KRT_API void  krtOnes(kaArray *r, kaArray *size);
/** r = zeros(size), from a size vector record. */
KRT_API void  krtZeros(kaArray *r, kaArray *size);
/** r = zeros of src's shape. */
KRT_API void  krtZerosCopyShape(kaArray *r, kaArray *src);
/** dest = reshape(src, m, n). */
KRT_API void  krtReshape(kaArray *dest, kaArray *src, int m, int n);
/** dest = reshape(src, size), from a size vector record. */
KRT_API void  krtReshape2(kaArray *dest, kaArray *src, kaArray *size);

/* ---- Logical reductions and find ----------------------------------------------------- */

/* dest = any(src), all(src): of a vector, or of each column. */
/** dest = any(src): of a vector, or of each column. */
KRT_API void  krtAny(kaArray *dest, kaArray *src);
/** dest = all(src): of a vector, or of each column. */
KRT_API void  krtAll(kaArray *dest, kaArray *src);
/** dest = find(src): the positions (from 1) of the nonzero elements. */
KRT_API void  krtFind(kaArray *dest, kaArray *src);
/** dest = find(flag) of a scalar truth value. */
KRT_API void  krtFindScalar(kaArray *dest, int flag);

/* ---- Power and two-argument arctangent ---------------------------------------------- */

/** dest = base .^ exponent, elementwise with scalar expansion. */
KRT_API void  krtRealPower(kaArray *dest, kaArray *base, kaArray *exponent);
/** dest = atan2(y, x), elementwise with scalar expansion. */
KRT_API void  krtAtan2(kaArray *dest, kaArray *y, kaArray *x);

/* ---- Loops, logical subscripts and scalar expansion ------------------------------- */

/** dest = column c of src (c counts from 0). */
KRT_API void  krtForCol(kaArray *dest, kaArray *src, int c);
/** dest = the positions of the nonzero elements of a logical subscript, or a
 * copy of a numeric one. */
KRT_API void  krtFindIndex(kaArray *dest, kaArray *subs);
/* Every element, the named rows, the named columns of r = re (+ im i). */
/** r(:) = re + im i: every element of r. */
KRT_API void  krtMatrixExpand(kaArray *r, double re, double im);
/** r(subs, :) = re + im i, growing r to the rows named. */
KRT_API void  krtRowExpand(kaArray *r, kaArray *subs, double re, double im);
/** r(:, subs) = re + im i, growing r to the columns named. */
KRT_API void  krtColExpand(kaArray *r, kaArray *subs, double re, double im);

/* ---- String built-ins -------------------------------------------------------------- */

/** 1 when a and b are the same string. */
KRT_API int   krtStrcmp(kaArray *a, kaArray *b);
/** dest = the start positions of the shorter string in the longer one. */
KRT_API void  krtFindstr(kaArray *dest, kaArray *s1, kaArray *s2);
/** dest = 1 for each letter of src, 0 otherwise. */
KRT_API void  krtIsLetter(kaArray *dest, kaArray *src);
/** dest = src in lower case (Latin-1 letters). */
KRT_API void  krtLower(kaArray *dest, kaArray *src);
/** dest = src in upper case (Latin-1 letters). */
KRT_API void  krtUpper(kaArray *dest, kaArray *src);

/* ---- Sign ---------------------------------------------------------------------------- */

/** dest = sign(src) element by element. */
KRT_API void  krtSign(kaArray *dest, kaArray *src);

/* ---- Display, the error function, strings for the host -------------------------- */

/** Shows r under `name` (may be null); empty values are shown by the library,
 * others by the host's "disp". */
KRT_API void  krtPrint(kaArray *r, const char *name);
/** Raises the run-time error whose text is the character matrix r; returns
 * only when r is empty. */
KRT_API void  krtError(kaArray *r);
/** The text of a character matrix as a NUL-terminated string in a buffer of
 * the library, valid until the next call of krtGetString. */
KRT_API const char *krtGetString(kaArray *r);

/* ---- Data files ------------------------------------------------------------------- */

/** Loads variables from a data file: (const char *name, kaArray *dest) pairs,
 * then (const char *)0.  A file name without a dot gets ".kdf". */
KRT_API void  krtLoad(const char *file, ...);
/** Saves variables into a data file opened with `mode`: (const char *name,
 * kaArray *src) pairs, then (const char *)0. */
KRT_API void  krtSave(const char *file, const char *mode, ...);

/* ---- Diagnostic dump --------------------------------------------------------------- */

/** Prints r's header, name and first elements under `label`. */
KRT_API void  krtDEBUG(kaArray *r, const char *label);

/* ---- Console ------------------------------------------------------------- */

/** Formats like printf (at most 1023 characters) and writes to the console. */
KRT_API void  krtPrintf(const char *format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/** Writes text to the console as it is. */
KRT_API void  krtPuts(const char *text);

/* ==== Entry points for compiled code beyond the core set ===================
 * Fetches and stores by vectors, ranges and masks, elementwise arithmetic,
 * range loops and further built-ins (docs/extensions.md). */

/* ---- Records (extension) -------------------------------------------------- */
/** dest = src, where src is a temporary: its storage changes hands when both
 * records hold call storage (LOCAL, TEMP, UNSET) of one type, else dest =
 * krtCopy(src); src is then never set (unless of another class). */
KRT_API void  krtMove(kaArray *dest, kaArray *src);
/** dest views src's value without a copy (allocation size 0) when the types
 * agree and dest is neither STATIC nor AUTO, else dest = krtCopy(src). */
KRT_API void  krtBorrow(kaArray *dest, kaArray *src);

/* ---- Subscripts (extension) ----------------------------------------------- */
/** The position a double subscript names: x converted to int (saturating); "Non-integral subscript" unless x is whole. */
KRT_API int   krmSubscript(double x);
/** dest = src(k): k numeric, logical or null (':'); every position checked before anything is written. */
KRT_API void  krtIndex(kaArray *dest, kaArray *src, kaArray *k);
/** dest = src(r, c), numel(r) x numel(c); a null subscript is ':'. */
KRT_API void  krtIndex2(kaArray *dest, kaArray *src, kaArray *r, kaArray *c);
/** dest(k) = src, growing dest as krtGrowVector does; a null k is ':'; src may be dest. */
KRT_API void  krtAssignIndex(kaArray *dest, kaArray *k, kaArray *src);
/** dest(r, c) = src, growing dest as krtGrowMatrix does; a null subscript is ':'; src may be dest. */
KRT_API void  krtAssignIndex2(kaArray *dest, kaArray *r, kaArray *c, kaArray *src);

/* ---- Ranges in loops (extension) ------------------------------------------ */
/** The elements of a range, for a loop that runs through it without building
 * it.  The fields are the library's, set by krtRangeInit or krtRangeInit2;
 * compiled code reads the range through krtRangeCount and krtRangeAt. */
typedef struct krtRange {
    double first;     /**< Element k for k <= up_to: first + k x step.             */
    double step;      /**< The step between elements.                              */
    double last;      /**< Element k beyond: last - (count - 1 - k) x step.        */
    double middle;    /**< Element at_middle, held as it is.                       */
    int    count;     /**< The number of elements.                                 */
    int    up_to;     /**< The last element counted from first; -1 for none.       */
    int    at_middle; /**< The element held in middle; -1 for none.                */
} krtRange;
/** r = the elements of start:step:end as krtColon builds them (into a REAL record). */
KRT_API void  krtRangeInit(krtRange *r, double start, double step, double end);
/** r = the elements of start:end as krtColon2 builds them (into a REAL record). */
KRT_API void  krtRangeInit2(krtRange *r, double start, double end);
/** The number of elements of the range. */
KRT_API int   krtRangeCount(const krtRange *r);
/** Element k (from 0, below the count) of the range, bit for bit the built
 * row's (with floating point as written, -ffp-contract=off). */
static inline double krtRangeAt(const krtRange *r, int k) {
    if (k <= r->up_to) return r->first + k * r->step;
    if (k == r->at_middle) return r->middle;
    return r->last - (r->count - 1 - k) * r->step;
}

/* ---- Elementwise arithmetic (extension) ----------------------------------- */
/* dest = a OP b element by element: a 1 x 1 operand stands for every element,
 * other shapes must agree (krmCalcResultSize); dest may be an operand. */
/** dest = a + b, elementwise with scalar expansion; dest may be an operand. */
KRT_API void  krtPlus(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a - b, elementwise with scalar expansion; dest may be an operand. */
KRT_API void  krtMinus(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a .* b (complex: (ac - bd) + (ad + bc)i), elementwise with scalar expansion. */
KRT_API void  krtTimes(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a ./ b (complex: krmDivide), elementwise with scalar expansion. */
KRT_API void  krtRDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a .\ b = b ./ a, elementwise with scalar expansion. */
KRT_API void  krtLDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = (a == b) as 1 or 0 (complex: both parts), logical; with scalar expansion. */
KRT_API void  krtEq(kaArray *dest, kaArray *a, kaArray *b);
/** dest = (a ~= b) as 1 or 0 (complex: either part), logical; with scalar expansion. */
KRT_API void  krtNe(kaArray *dest, kaArray *a, kaArray *b);
/** dest = (a < b) of the real parts as 1 or 0, logical; with scalar expansion. */
KRT_API void  krtLt(kaArray *dest, kaArray *a, kaArray *b);
/** dest = (a <= b) of the real parts as 1 or 0, logical; with scalar expansion. */
KRT_API void  krtLe(kaArray *dest, kaArray *a, kaArray *b);
/** dest = (a > b) of the real parts as 1 or 0, logical; with scalar expansion. */
KRT_API void  krtGt(kaArray *dest, kaArray *a, kaArray *b);
/** dest = (a >= b) of the real parts as 1 or 0, logical; with scalar expansion. */
KRT_API void  krtGe(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a & b: 1 where both are nonzero (NaN is nonzero), logical; with scalar expansion. */
KRT_API void  krtAnd(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a | b: 1 where either is nonzero (NaN is nonzero), logical; with scalar expansion. */
KRT_API void  krtOr(kaArray *dest, kaArray *a, kaArray *b);
/** dest = -a element by element; dest may be a. */
KRT_API void  krtNegate(kaArray *dest, kaArray *a);
/** dest = ~a: 1 where a is zero, logical; dest may be a. */
KRT_API void  krtNot(kaArray *dest, kaArray *a);
/** dest = +a: the values as numbers, without string or logical flag; dest may be a. */
KRT_API void  krtUplus(kaArray *dest, kaArray *a);
/** dest = mod(a, b): x - floor(x/y) y, x where y is 0; with scalar expansion. */
KRT_API void  krtMod(kaArray *dest, kaArray *a, kaArray *b);
/** dest = rem(a, b): x - fix(x/y) y (NaN where y is 0); with scalar expansion. */
KRT_API void  krtRem(kaArray *dest, kaArray *a, kaArray *b);
/** dest = max(a, b): krmMax of each pair (a NaN is passed over); with scalar expansion. */
KRT_API void  krtMaxOf(kaArray *dest, kaArray *a, kaArray *b);
/** dest = min(a, b): krmMin of each pair (a NaN is passed over); with scalar expansion. */
KRT_API void  krtMinOf(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a .^ b by krmPower for each pair (complex results); with scalar expansion. */
KRT_API void  krtComplexPower(kaArray *dest, kaArray *a, kaArray *b);
/** dest = exp(a) of the real parts; dest may be a. */
KRT_API void  krtExp(kaArray *dest, kaArray *a);
/** dest = exp(a), the complex exponential; dest may be a. */
KRT_API void  krtComplexExp(kaArray *dest, kaArray *a);
/** dest = log(a), the principal complex logarithm (krmLog); dest may be a. */
KRT_API void  krtComplexLog(kaArray *dest, kaArray *a);
/** dest = sqrt(a), the principal complex square root; dest may be a. */
KRT_API void  krtComplexSqrt(kaArray *dest, kaArray *a);
/** dest = conj(a); dest may be a. */
KRT_API void  krtConj(kaArray *dest, kaArray *a);
/** dest = a / b: krtRDivide when b is 1 x 1, else the host's "/". */
KRT_API void  krtMatrixRightDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a \ b: krtLDivide when a is 1 x 1, else the host's "\". */
KRT_API void  krtMatrixLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
/** dest = a ^ b: the elementwise power of two 1 x 1 operands (krtComplexPower into
 * a COMPLEX destination, else krtRealPower), else the host's "^". */
KRT_API void  krtMatrixPower(kaArray *dest, kaArray *a, kaArray *b);

/* ---- Reductions, searches and constructors (extension) -------------------- */
/** dest = prod(src): as krtSum, with products (1 for an empty source); dest may be src. */
KRT_API void  krtProd(kaArray *dest, kaArray *src);
/** dest = cumsum(src): running sums along a vector, down each column of a matrix; dest may be src. */
KRT_API void  krtCumsum(kaArray *dest, kaArray *src);
/** [dest, index] = max(src): dest as krtMax gives it, index the first position of each maximum. */
KRT_API void  krtMaxWithIndex(kaArray *dest, kaArray *index, kaArray *src);
/** [dest, index] = min(src): dest as krtMin gives it, index the first position of each minimum. */
KRT_API void  krtMinWithIndex(kaArray *dest, kaArray *index, kaArray *src);
/** [rows, cols] = find(src): row and column of each nonzero element, shaped as krtFind shapes its positions. */
KRT_API void  krtFindRowsCols(kaArray *rows, kaArray *cols, kaArray *src);
/** dest = eye(m, n): the m x n identity (negative counts are 0). */
KRT_API void  krtEye(kaArray *dest, int m, int n);
/** dest = linspace(a, b, n): 1 x n from a to exactly b in n - 1 equal steps. */
KRT_API void  krtLinspace(kaArray *dest, double a, double b, int n);
/** dest = repmat(src, m, n): src repeated m times down and n times across; dest may be src. */
KRT_API void  krtRepmat(kaArray *dest, kaArray *src, int m, int n);

/* ---- Strings, types, output and files (extension) ------------------------- */
/** dest = sprintf(args[0], args[1..nargs-1]) as a 1 x n string (docs/extensions.md). */
KRT_API void  krtSprintf(kaArray *dest, int nargs, kaArray **args);
/** Writes fprintf(args[0], args[1..nargs-1]) to the console (docs/extensions.md). */
KRT_API void  krtFprintf(int nargs, kaArray **args);
/** dest = num2str(src): a real scalar or row as text; a string as it is. */
KRT_API void  krtNum2str(kaArray *dest, kaArray *src);
/** dest = double(src): the values as numbers, without string or logical mark; dest may be src. */
KRT_API void  krtDouble(kaArray *dest, kaArray *src);
/** dest = logical(src): 1 where src is nonzero (NaN included), else 0; logical; dest may be src. */
KRT_API void  krtLogical(kaArray *dest, kaArray *src);
/** dest = char(src): the values as 16-bit character codes (the store rule); a string; dest may be src. */
KRT_API void  krtChar(kaArray *dest, kaArray *src);
/** 1 when r holds a string (a CHAR record, a host character array, the string mark), else 0. */
KRT_API int   krtIsString(kaArray *r);
/** 1 when r holds logical values (type LOGICAL or the logical mark), else 0. */
KRT_API int   krtIsLogicalValue(kaArray *r);
/** 1 when the switch value matches the case c: strings by krtStrcmp, 1 x 1 numbers by both parts. */
KRT_API int   krtSwitchMatch(kaArray *value, kaArray *c);
/** As krtLoad, but a variable the file does not hold leaves its record as it is. */
KRT_API void  krtLoadAvailable(const char *file, ...);

#ifdef __cplusplus
}
#endif

#endif /* KRT_H */
