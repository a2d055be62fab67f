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

/* ---- Size queries, growth and bounds ------------------------------------ */

/* 0 when m or n is 0, else the larger of m and n. */
KRT_API int   krtGetLength(kaArray *r);
/* 1 when m or n is 0. */
KRT_API int   krtIsEmpty(kaArray *r);
/* The row and column counts (a never-set record reads as 0 x 0). */
KRT_API void  krtGetMatrixSize(int *m, int *n, kaArray *r);
/* m for dimension 1, n for dimension 2. */
KRT_API int   krtGetDimensionSize(kaArray *r, int dimension);
/* dest = the row [m n] of src. */
KRT_API void  krtSize(kaArray *dest, kaArray *src);
/* Grows r to hold at least k elements (a linear subscript). */
KRT_API void  krtGrowVector(kaArray *r, int k);
/* Grows r to at least i x j. */
KRT_API void  krtGrowMatrix(kaArray *r, int i, int j);
/* Raises when k is not a valid linear position of r. */
KRT_API void  krtCheckVectorSize(kaArray *r, int k);
/* Raises when (i, j) lies outside r. */
KRT_API void  krtCheckMatrixSize(kaArray *r, int i, int j);
/* Raises the bounds error for element (i) (kind 1) or (i,j) of r. */
KRT_API KRT_NORETURN void krtBounds(kaArray *r, int kind, int i, int j);
/* The largest subscript value, after checking that each is at least 1. */
KRT_API int   krtGetMaxIndex(kaArray *subs);
/* Prepares or checks the assignment of k values to r(:). */
KRT_API void  krtColonOnLhs(kaArray *r, int k);
/* Raises the size mismatch when have differs from assigned. */
KRT_API void  krmCheck(int have, int assigned);
/* Combines rows x *cols with an operand r x c (1 x 1 sides expand); returns
 * the rows and stores the columns. */
KRT_API int   krmCalcResultSize(int rows, int *cols, int r, int c);
/* As krmCalcResultSize, a vector operand taking the orientation of q. */
KRT_API int   krtCalcSubscriptDimensions(int rows, int *cols, int r, int c, kaArray *q);

/* ---- Element store ------------------------------------------------------- */

/* r(i,j) = v, r(k) = v, growing r as needed; each returns r. */
KRT_API kaArray *krtSetIntMatrixElement(kaArray *r, int i, int j, int v);
KRT_API kaArray *krtSetRealMatrixElement(kaArray *r, int i, int j, double x);
KRT_API kaArray *krtSetIntVectorElement(kaArray *r, int k, int v);
KRT_API kaArray *krtSetRealVectorElement(kaArray *r, int k, double x);
KRT_API kaArray *krtSetMatrixElement(kaArray *r, int i, int j, double re, double im);
KRT_API kaArray *krtSetVectorElement(kaArray *r, int k, double re, double im);
/* r = x, r = re + im i, as a 1 x 1 record of r's type; each returns r. */
KRT_API kaArray *krtCreateRealScalar(kaArray *r, double x);
KRT_API kaArray *krtCreateScalar(kaArray *r, double re, double im);

/* ---- Import of host arrays ----------------------------------------------- */

/* Brings host array h into r: borrowed, taken over (take nonzero: h is the
 * caller's to give away and is destroyed) or copied, with the compiler's
 * checks; errors carry `line` (0 keeps the current line). */
KRT_API void  krtImport(kaArray *r, kaArray *h, int take, int line);
/* As krtImport, always copying into r's own type. */
KRT_API void  krtImportCopy(kaArray *r, kaArray *h, int take, int line);
/* A 1 x 1 host value as a double; type and flags out may be null. */
KRT_API double krtImportReal(int *type, int *flags, kaArray *h, int take, const char *name);
/* A 1 x 1 host value as real and imaginary doubles. */
KRT_API double krtImportScalar(double *imag, int *type, int *flags, kaArray *h, int take, const char *name);

/* ---- Conversion and copy -------------------------------------------------- */

/* dst = src, converted to dst's type. */
KRT_API void  krtCopy(kaArray *dst, kaArray *src);
/* dst = real(src), dst = imag(src); dst is REAL or COMPLEX. */
KRT_API void  krtReal(kaArray *dst, kaArray *src);
KRT_API void  krtImag(kaArray *dst, kaArray *src);
/* 1 when r is COMPLEX with a nonzero imaginary element. */
KRT_API int   krtIsImag(kaArray *r);

/* ---- Export of results ----------------------------------------------------- */

/* *slot = null. */
KRT_API void  krtInitOutput(kaArray **slot);
/* Hands r to the host as a new host array in *slot (null slot: nothing);
 * r gives up its storage when it can, and is then never set. */
KRT_API void  krtReturnValue(kaArray **slot, kaArray *r);
/* As krtReturnValue for a record that holds a value; null otherwise. */
KRT_API void  krtReturnFirstValue(kaArray **slot, kaArray *r);
/* A 1 x 1 host array holding re + im i of the given type (flags bit 0:
 * logical). */
KRT_API void  krtReturnScalar(kaArray **slot, double re, double im, int type, int flags);
/* Makes h the host form of r: a view or copy that the caller releases with
 * krtFreeMatrix (handover 0), or a record handed to the host (handover 1). */
KRT_API void  krtFixInternalMatrix(kaArray *h, kaArray *r, int handover);
/* work = a REAL copy of src; returns work. */
KRT_API kaArray *krtForceReal(kaArray *src, kaArray *work);

/* ---- Elementwise functions -------------------------------------------------- */

/* dest = f(src) element by element, stored by dest's type; dest may be src. */
KRT_API void  krtSin(kaArray *dest, kaArray *src);
KRT_API void  krtCos(kaArray *dest, kaArray *src);
KRT_API void  krtTan(kaArray *dest, kaArray *src);
KRT_API void  krtAsin(kaArray *dest, kaArray *src);
KRT_API void  krtAcos(kaArray *dest, kaArray *src);
KRT_API void  krtAtan(kaArray *dest, kaArray *src);
KRT_API void  krtLog10(kaArray *dest, kaArray *src);
KRT_API void  krtLog(kaArray *dest, kaArray *src);
KRT_API void  krtSqrt(kaArray *dest, kaArray *src);
/* ln 10, set at the first base-10 logarithm; 0.0 before. */
KRT_API extern double krmLog10Const;

/* ---- Constants, temporaries and strings ------------------------------------- */

/* dest = a matrix of the subscript's shape, every element re (+ im i); each
 * subscript of the scalar constant must be all ones.  Each returns dest. */
KRT_API kaArray *krtCreateConstantMatrix(kaArray *dest, double re, double im, kaArray *subs);
KRT_API kaArray *krtCreateConstant2DMatrix(kaArray *dest, double re, double im, kaArray *subs1, kaArray *subs2);
KRT_API kaArray *krtCreateRealConstantMatrix(kaArray *dest, double re, kaArray *subs);
KRT_API kaArray *krtCreateRealConstant2DMatrix(kaArray *dest, double re, kaArray *subs1, kaArray *subs2);
/* A 1 x 1 temporary of the rotating pool holding re (+ im i); valid until
 * 32 further temporaries have been made; never released by the caller. */
KRT_API kaArray *krtTempMatrix(double re, double im, int type, int logical);
/* A 1 x length character temporary of the string pool (16 in rotation). */
KRT_API kaArray *krtTempKDFStr(const char *s);
/* 1 when every element of r is nonzero (and r is not empty). */
KRT_API int   krtIfCondition(kaArray *r);
/* dest = the 1 x length character row of s; returns dest. */
KRT_API kaArray *krtCreateString(kaArray *dest, const char *s);
/* dest = the empty matrix; returns dest. */
KRT_API kaArray *krtCreateEmpty(kaArray *dest);
/* Raises "Use of nonexistent variable NAME"; the first argument is ignored. */
KRT_API KRT_NORETURN void krtUndefVariable(kaArray *ignored, kaArray *name);
KRT_API KRT_NORETURN void krtUndefVariable1(kaArray *name);

/* ---- Element fetch -------------------------------------------------------- */

/* r(i,j) and r(k) with bounds checks; COMPLEX records give the real part. */
KRT_API double krtGetRealMatrixElement(kaArray *r, int i, int j);
KRT_API int    krtGetIntMatrixElement(kaArray *r, int i, int j);
KRT_API double krtGetRealVectorElement(kaArray *r, int k);
KRT_API int    krtGetIntVectorElement(kaArray *r, int k);
/* The imaginary part of r(i,j), r(k); 0.0 for records without one. */
KRT_API double krtGetImagMatrixElement(kaArray *r, int i, int j);
KRT_API double krtGetImagVectorElement(kaArray *r, int k);
/* r(i,j), r(k) as a 1 x 1 temporary; double subscripts are rounded. */
KRT_API kaArray *krtTempMatrixElement(kaArray *r, double i, double j);
KRT_API kaArray *krtTempVectorElement(kaArray *r, double k);

/* ---- Scalar kernels --------------------------------------------------------- */

KRT_API double krmPi(void);
/* x^n by binary powering; a negative n gives 1 / x^|n|. */
KRT_API double krmRealPowerInt(double x, int n);
/* The complex natural logarithm, power and quotient. */
KRT_API void   krmLog(double *re_out, double *im_out, double re, double im);
KRT_API void   krmPower(double *re_out, double *im_out, double base_re, double base_im, double exp_re, double exp_im);
KRT_API void   krmDivide(double *re_out, double *im_out, double a_re, double a_im, double b_re, double b_im);
KRT_API double krmDivideRealpart(double a_re, double a_im, double b_re, double b_im);
KRT_API double krmDivideImagPart(double a_re, double a_im, double b_re, double b_im);
/* sqrt(a^2 + b^2) without undue overflow or underflow. */
KRT_API double krmHypot(double a, double b);
/* Nearest whole number, halves away from zero. */
KRT_API double krmRound(double x);
KRT_API void   krmComplexRound(double *re_out, double *im_out, double re, double im);
/* Rounded toward zero. */
KRT_API double krmFix(double x);
/* log(x) / ln 10. */
KRT_API double krmLog10(double x);
KRT_API int    krmIntMax(int a, int b);
KRT_API int    krmIntMin(int a, int b);
/* The larger, smaller of a and b; a NaN is ignored unless both are NaN. */
KRT_API double krmMax(double a, double b);
KRT_API double krmMin(double a, double b);
/* 1, 0 or -1 (NaN gives -1). */
KRT_API int    krmRealSign(double x);
KRT_API int    krmIntSign(int n);

/* ---- Rounding of matrices --------------------------------------------------- */

/* dest = fix, round, floor, ceil of src, element by element; dest may be src. */
KRT_API void   krtFix(kaArray *dest, kaArray *src);
KRT_API void   krtRound(kaArray *dest, kaArray *src);
KRT_API void   krtFloor(kaArray *dest, kaArray *src);
KRT_API void   krtCeil(kaArray *dest, kaArray *src);
/* floor(x + 0.5). */
KRT_API double krtRint(double x);

/* ---- Colon ranges ------------------------------------------------------------ */

/* r = start:end, start:step:end as a row; each returns r. */
KRT_API kaArray *krtColon2(kaArray *r, double start, double end);
KRT_API kaArray *krtIntColon(kaArray *r, int start, int step, double end);
KRT_API kaArray *krtColon(kaArray *r, double start, double step, double end);
/* r = A(1):B(1), A(1):D(1):B(1); empty operands give 0 x 0. */
KRT_API kaArray *krtMatrixColon2(kaArray *r, kaArray *a, kaArray *b);
KRT_API kaArray *krtMatrixColon(kaArray *r, kaArray *a, kaArray *d, kaArray *b);
/* The number of elements, and the largest element rounded, of start:step:end. */
KRT_API int   krmColonCount(double start, double step, double end);
KRT_API int   krmColonMax(double start, double step, double end);

/* ---- Host calls and delegated operators ------------------------------------- */

/* Calls the host function `name` with host-form copies of prhs[0..nrhs-1];
 * each result slot holding a record receives result i imported into it
 * (errors with `line`), a null slot the host array itself (the caller's). */
KRT_API void  krtCallKORVAN(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs, const char *name, int line);
/* dest = a OP b computed by the host (b may be null for one operand). */
KRT_API void  krtRealMatrixMultiply(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtArrayPower(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtPower(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtArrayRightDivide(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtRealArrayRightDivide(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtRightDivide(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtRealRightDivide(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtArrayLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtRealArrayLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtRealLeftDivide(kaArray *dest, kaArray *a, kaArray *b);
/* Always refuses: compiled programs cannot evaluate text. */
KRT_API KRT_NORETURN void krtEval(void);
/* The host's realmax and realmin, asked once. */
KRT_API double krtRealmax(void);
KRT_API double krtRealmin(void);

/* ---- Absolute value, transposes and products --------------------------------- */

/* dest = abs(src), src.', src', a * b; dest may be an operand. */
KRT_API void  krtAbs(kaArray *dest, kaArray *src);
KRT_API void  krtTrans(kaArray *dest, kaArray *src);
KRT_API void  krtConjTrans(kaArray *dest, kaArray *src);
KRT_API void  krtMultiply(kaArray *dest, kaArray *a, kaArray *b);
/* The real part of the row a times the column b. */
KRT_API double krtRealInnerProduct(kaArray *a, kaArray *b);
/* The row a times the column b, real and imaginary parts. */
KRT_API void  krtInnerProduct(double *re, double *im, kaArray *a, kaArray *b);

/* ---- Sums and products --------------------------------------------------------- */

/* dest = sum(src): of a vector, or of each column; dest may be src. */
KRT_API void  krtSum(kaArray *dest, kaArray *src);
/* The total, and the product, of all elements. */
KRT_API void  krtVectorSum(double *re, double *im, kaArray *src);
KRT_API double krtRealVectorSum(kaArray *src);
KRT_API void  krtVectorProduct(double *re, double *im, kaArray *src);
KRT_API double krtRealVectorProduct(kaArray *src);

/* ---- Concatenation and deletion ------------------------------------------------- */

/* dest = [a, b], [a; b]; dest may be an operand. */
KRT_API void  krtCatenateColumns(kaArray *dest, kaArray *a, kaArray *b);
KRT_API void  krtCatenateRows(kaArray *dest, kaArray *a, kaArray *b);
/* dest = src with the elements, rows, columns at the subscripts removed. */
KRT_API void  krtZapElements(kaArray *dest, kaArray *src, kaArray *subs);
KRT_API void  krtZapRows(kaArray *dest, kaArray *src, kaArray *subs);
KRT_API void  krtZapColumns(kaArray *dest, kaArray *src, kaArray *subs);

/* ---- Maximum and minimum ----------------------------------------------------------- */

/* dest = max(src), min(src): of a vector, or of each column. */
KRT_API void  krtMax(kaArray *dest, kaArray *src);
KRT_API void  krtMin(kaArray *dest, kaArray *src);
/* The largest, smallest element over all elements. */
KRT_API double krtRealVectorMax(kaArray *r);
KRT_API double krtRealVectorMin(kaArray *r);
KRT_API int   krtIntVectorMax(kaArray *r);
KRT_API int   krtIntVectorMin(kaArray *r);

/* ---- Global variables --------------------------------------------------------- */

/* dest = a copy of the global `name` (created empty when missing). */
KRT_API void  krtGetGlobal(kaArray *dest, const char *name);
/* The global `name` = a copy of src. */
KRT_API void  krtSetGlobal(const char *name, kaArray *src);
/* Clears the global `name`; every global. */
KRT_API void  krtGlobalClear(const char *name);
KRT_API void  krtAllGlobalClear(void);

/* ---- Shape constructors ---------------------------------------------------------- */

/* r = ones(m, n), zeros(m, n). */
KRT_API void  krtOnesMN(kaArray *r, int m, int n);
KRT_API void  krtZerosMN(kaArray *r, int m, int n);
/* r = ones(size), zeros(size) from a size vector record. */
KRT_API void  krtOnes(kaArray *r, kaArray *size);
KRT_API void  krtZeros(kaArray *r, kaArray *size);
/* r = zeros of src's shape. */
KRT_API void  krtZerosCopyShape(kaArray *r, kaArray *src);
/* dest = reshape(src, m, n), reshape(src, size). */
KRT_API void  krtReshape(kaArray *dest, kaArray *src, int m, int n);
KRT_API void  krtReshape2(kaArray *dest, kaArray *src, kaArray *size);

/* ---- Logical reductions and find ----------------------------------------------------- */

/* dest = any(src), all(src): of a vector, or of each column. */
KRT_API void  krtAny(kaArray *dest, kaArray *src);
KRT_API void  krtAll(kaArray *dest, kaArray *src);
/* dest = find(src): the positions (from 1) of the nonzero elements. */
KRT_API void  krtFind(kaArray *dest, kaArray *src);
/* dest = find(flag) of a scalar truth value. */
KRT_API void  krtFindScalar(kaArray *dest, int flag);

/* ---- Power and two-argument arctangent ---------------------------------------------- */

/* dest = base .^ exponent, elementwise with scalar expansion. */
KRT_API void  krtRealPower(kaArray *dest, kaArray *base, kaArray *exponent);
/* dest = atan2(y, x), elementwise with scalar expansion. */
KRT_API void  krtAtan2(kaArray *dest, kaArray *y, kaArray *x);

/* ---- Loops, logical subscripts and scalar expansion ------------------------------- */

/* dest = column c of src (c counts from 0). */
KRT_API void  krtForCol(kaArray *dest, kaArray *src, int c);
/* dest = the positions of the nonzero elements of a logical subscript, or a
 * copy of a numeric one. */
KRT_API void  krtFindIndex(kaArray *dest, kaArray *subs);
/* Every element, the named rows, the named columns of r = re (+ im i). */
KRT_API void  krtMatrixExpand(kaArray *r, double re, double im);
KRT_API void  krtRowExpand(kaArray *r, kaArray *subs, double re, double im);
KRT_API void  krtColExpand(kaArray *r, kaArray *subs, double re, double im);

/* ---- String built-ins -------------------------------------------------------------- */

/* 1 when a and b are the same string. */
KRT_API int   krtStrcmp(kaArray *a, kaArray *b);
/* dest = the start positions of the shorter string in the longer one. */
KRT_API void  krtFindstr(kaArray *dest, kaArray *s1, kaArray *s2);
/* dest = 1 for each letter of src, 0 otherwise. */
KRT_API void  krtIsLetter(kaArray *dest, kaArray *src);
/* dest = src in lower case, upper case. */
KRT_API void  krtLower(kaArray *dest, kaArray *src);
KRT_API void  krtUpper(kaArray *dest, kaArray *src);

/* ---- Sign ---------------------------------------------------------------------------- */

/* dest = sign(src) element by element. */
KRT_API void  krtSign(kaArray *dest, kaArray *src);

/* ---- Display, the error function, strings for the host -------------------------- */

/* Shows r under `name` (may be null); empty values are shown by the library,
 * others by the host's "disp". */
KRT_API void  krtPrint(kaArray *r, const char *name);
/* Raises the run-time error whose text is the character matrix r; returns
 * only when r is empty. */
KRT_API void  krtError(kaArray *r);
/* The text of a character matrix as a NUL-terminated string in a buffer of
 * the library, valid until the next call. */
KRT_API const char *krtGetString(kaArray *r);

/* ---- Data files ------------------------------------------------------------------- */

/* Loads variables from a data file: (const char *name, kaArray *dest) pairs,
 * then (const char *)0.  A file name without a dot gets ".kdf". */
KRT_API void  krtLoad(const char *file, ...);
/* Saves variables into a data file opened with `mode`: (const char *name,
 * kaArray *src) pairs, then (const char *)0. */
KRT_API void  krtSave(const char *file, const char *mode, ...);

/* ---- Diagnostic dump --------------------------------------------------------------- */

/* Prints r's header, name and first elements under `label`. */
KRT_API void  krtDEBUG(kaArray *r, const char *label);

/* ---- Console ------------------------------------------------------------- */

/* Formats like printf (at most 1023 characters) and writes to the console. */
KRT_API void  krtPrintf(const char *format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/* Writes text to the console as it is. */
KRT_API void  krtPuts(const char *text);

#ifdef __cplusplus
}
#endif

#endif /* KRT_H */
