// Calls into the host: host functions and operators by name, with compiled
// matrices as arguments and results imported back into compiled matrices.
#include "internal/records.h"
#include "kh.h"

namespace {

// The fixed capacities of a call frame.
constexpr int kMaxArguments = 64;
constexpr int kMaxResults = 32;

// dest = a OP b, computed by the host; the result is imported into dest's
// type, with -1 as the line given to the import.
void krtOpKORVAN(kaArray *dest, kaArray *a, kaArray *b, const char *op) {
    kaArray *results[1] = {dest};
    kaArray *args[2] = {a, b};
    krtCallKORVAN(1, results, b != nullptr ? 2 : 1, args, op, -1);
}

// A host constant, asked of the host once (0.0: not asked yet).
double host_constant(double *cache, const char *name) {
    if (*cache == 0.0) {
        kaArray *result = nullptr;
        kaArray *arg = nullptr;
        khCallKORVAN(1, &result, 0, &arg, name);
        const double *value = result != nullptr ? static_cast<const double *>(kaGetPr(result)) : nullptr;
        if (value == nullptr) krmFatal("a host constant has no value");
        *cache = value[0];
        kaDestroyArray(result);
    }
    return *cache;
}

double realmax_cache = 0.0;
double realmin_cache = 0.0;

}  // namespace

extern "C" {

void krtCallKORVAN(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs, const char *name, int line) {
    // Compiled code never passes more than the frame holds; a call that does
    // is refused instead of overrunning it.
    if (nrhs > kMaxArguments || nlhs > kMaxResults || nrhs < 0 || nlhs < 0)
        krmFatal("too many arguments or results in a call of a host function");
    kaArray slots[kMaxArguments];
    kaArray *args[kMaxArguments];
    kaArray *results[kMaxResults];
    for (int i = 0; i < nrhs; ++i) {
        krtFixInternalMatrix(&slots[i], prhs[i], 0);
        args[i] = &slots[i];
    }
    if (nlhs == 0 && plhs[0] != nullptr) krmFatal("Bad initialization of lhs of callback");
    for (int i = 0; i < (nlhs > 0 ? nlhs : 1); ++i) results[i] = nullptr;
    khCallKORVAN(nlhs, results, nrhs, args, name);
    for (int i = 0; i < nrhs; ++i) krtFreeMatrix(args[i]);
    if (nlhs == 0) plhs[0] = results[0];
    for (int i = 0; i < nlhs; ++i) {
        if (plhs[i] != nullptr)
            krtImport(plhs[i], results[i], 1, line);
        else
            plhs[i] = results[i];
    }
}

void krtRealMatrixMultiply(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, "*"); }
void krtArrayPower(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, ".^"); }
void krtPower(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, "^"); }
void krtArrayRightDivide(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, "./"); }
void krtRealArrayRightDivide(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, "./"); }
void krtRightDivide(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, "/"); }
void krtRealRightDivide(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, "/"); }
void krtArrayLeftDivide(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, ".\\"); }
void krtRealArrayLeftDivide(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, ".\\"); }
void krtLeftDivide(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, "\\"); }
void krtRealLeftDivide(kaArray *dest, kaArray *a, kaArray *b) { krtOpKORVAN(dest, a, b, "\\"); }

void krtEval(void) { krmFatal("Compiled programs cannot call 'eval'"); }

double krtRealmax(void) { return host_constant(&realmax_cache, "realmax"); }
double krtRealmin(void) { return host_constant(&realmin_cache, "realmin"); }

}
