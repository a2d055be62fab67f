// Shapes and subscripts: allocation, growth, stores and fetches, colon
// assignment and bounds checks, concatenation, deletion, expansion, copies,
// shape constructors, find and the reductions, strings, loops and export,
// the elementwise and scalar-pair functions, real and imaginary parts,
// calls of the host's operators and functions, and globals, with arbitrary
// shapes and subscripts, on four records of any types and storage classes
// that the operations may alias (a = [a, b], a(a) = [], a = a .^ a).  Each
// input also chooses the kernels: those the machine has, or the portable
// ones.
//
// The input is a program: each step names an operation, its records and
// its numbers.  The steps run inside calls; a step may end the call and
// start the next one, as the next call of a compiled function does (every
// record but a STATIC one starts again from its declaration).  An error
// abandons the call and is an expected outcome.
//
// Checked after every step: every record (shape, allocation size, parts,
// storage by class); after every call: the host's memory, and that STATIC
// records, which outlive the call, are still sound.  Sizes that are
// legitimate but large are not asked for, so that a run stays fast; sizes
// that the record's arithmetic cannot hold are, and must be refused.
#include <climits>
#include <cmath>
#include <string>

#include "internal/elements.h"
#include "internal/kernels.h"
#include "internal/records.h"
#include "support.h"

namespace {

using fuzz::require;

constexpr int kRecords = 4;
constexpr int kMaxSteps = 48;

struct Declaration {
    int type;
    int scope;
};

int rows(const kaArray &r) { return r.alloc < 0 ? 0 : kaGetM(&r); }
int cols(const kaArray &r) { return r.alloc < 0 ? 0 : kaGetN(&r); }
int64_t count(const kaArray &r) { return static_cast<int64_t>(rows(r)) * cols(r); }
int esize(const kaArray &r) { return krt::element_size(r.type); }

// A subscript: mostly small, sometimes 0 or negative, sometimes hostile.
int subscript(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return fuzz::any_int(in);
    case 1: return -in.ConsumeIntegralInRange<int>(0, 2);
    default: return in.ConsumeIntegralInRange<int>(1, 8);
    }
}

// The largest position a subscript record names, as the expansions read it.
int64_t max_position(const kaArray &s) {
    int64_t max = 0;
    const int64_t n = count(s);
    krt::with_kind(esize(s), [&](auto k) {
        using T = typename decltype(k)::type;
        const T *p = static_cast<const T *>(kaGetPr(&s));
        for (int64_t i = 0; i < n; ++i) {
            int64_t v;
            if constexpr (sizeof(T) == 8)
                v = krt::to_int32(p[i] + 0.5);
            else
                v = p[i];
            if (v > max) max = v;
        }
    });
    return max;
}

// Whether growing r to at least i x j is cheap or refused by its count.  An
// empty record grows from 0 x 0: its counts do not carry over.
bool growth_affordable(const kaArray &r, int i, int j) {
    const bool empty = count(r) == 0;
    return fuzz::affordable(std::max(i, empty ? 0 : rows(r)), std::max(j, empty ? 0 : cols(r)), esize(r));
}

// Whether the size vector s (as krtOnes, krtZeros and krtReshape2 read it)
// asks for a shape of d that is cheap or refused by its count.
bool affordable_size_vector(const kaArray &s, const kaArray &d) {
    if (rows(s) != 1 || cols(s) < 1 || kaGetPr(&s) == nullptr || esize(s) <= 0) return true;
    const int m = krt::to_int32(krt::element_as_double(kaGetPr(&s), esize(s), 0));
    const int n = cols(s) >= 2 ? krt::to_int32(krt::element_as_double(kaGetPr(&s), esize(s), 1)) : m;
    return fuzz::affordable(std::max(m, 0), std::max(n, 0), esize(d));
}

class Program {
public:
    explicit Program(FuzzedDataProvider &in) : in_(in) {
        for (int i = 0; i < kRecords; ++i) {
            decl_[i] = {fuzz::any_type(in), fuzz::any_scope(in)};
            r_[i] = fuzz::declared(decl_[i].type, decl_[i].scope, in.ConsumeBool());
        }
    }

    bool more() const { return steps_ < kMaxSteps && in_.remaining_bytes() > 0; }

    // Runs steps until the input ends or a step ends the call.
    void run_call() {
        while (more()) {
            ++steps_;
            if (!step()) return;
            for (int i = 0; i < kRecords; ++i) fuzz::check_record(&r_[i], "record " + std::to_string(i) + " after " + last_);
        }
    }

    // The next call: STATIC records keep what they hold, every other record
    // starts from its declaration again.
    void next_call() {
        for (int i = 0; i < kRecords; ++i) {
            if (r_[i].scope == STATIC)
                fuzz::check_record(&r_[i], "STATIC record " + std::to_string(i) + " after its call (" + last_ + ")");
            else
                r_[i] = fuzz::declared(decl_[i].type, decl_[i].scope, true);
        }
    }

private:
    FuzzedDataProvider &in_;
    Declaration decl_[kRecords];
    kaArray r_[kRecords];
    int steps_ = 0;
    std::string last_;

    kaArray *rec() { return &r_[in_.ConsumeIntegralInRange<int>(0, kRecords - 1)]; }

    // One step; false when it ends the call.
    bool step() {
        const int op = in_.ConsumeIntegralInRange<int>(0, 24);
        switch (op) {
        case 0: {
            last_ = "krtAllocateMatrix";
            kaArray *r = rec();
            const int m = fuzz::any_size(in_), n = fuzz::any_size(in_);
            if (fuzz::affordable(m, n, esize(*r))) krtAllocateMatrix(r, m, n);
            return true;
        }
        case 1: {
            last_ = "krtGrowVector";
            kaArray *r = rec();
            const int k = in_.ConsumeBool() ? fuzz::any_size(in_) : subscript(in_);
            if (fuzz::affordable(k < 0 ? 0 : k, 1, esize(*r))) krtGrowVector(r, k);
            return true;
        }
        case 2: {
            last_ = "krtGrowMatrix";
            kaArray *r = rec();
            const int i = in_.ConsumeBool() ? fuzz::any_size(in_) : subscript(in_);
            const int j = in_.ConsumeBool() ? fuzz::any_size(in_) : subscript(in_);
            if (growth_affordable(*r, i, j)) krtGrowMatrix(r, i, j);
            return true;
        }
        case 3: store(); return true;
        case 4: fetch(); return true;
        case 5: {
            kaArray *d = rec(), *a = rec(), *b = rec();
            const bool columns = in_.ConsumeBool();
            last_ = columns ? "krtCatenateColumns" : "krtCatenateRows";
            if (!fuzz::affordable(count(*a) + count(*b), 1, esize(*d))) return true;
            if (columns)
                krtCatenateColumns(d, a, b);
            else
                krtCatenateRows(d, a, b);
            return true;
        }
        case 6: {
            kaArray *d = rec(), *s = rec(), *subs = rec();
            if (in_.ConsumeBool()) subs->flags ^= KA_LOGICAL;
            // A deletion marks and scans every position (also the rows of an
            // m x 0 source): keep their number small.
            constexpr int kPositions = 1 << 20;
            switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: last_ = "krtZapElements"; krtZapElements(d, s, subs); break;
            case 1:
                last_ = "krtZapRows";
                if (rows(*s) <= kPositions) krtZapRows(d, s, subs);
                break;
            default:
                last_ = "krtZapColumns";
                if (cols(*s) <= kPositions) krtZapColumns(d, s, subs);
                break;
            }
            return true;
        }
        case 7: {
            last_ = "krtCopy";
            kaArray *d = rec(), *s = rec();
            if (fuzz::affordable(count(*s), 1, esize(*d))) krtCopy(d, s);
            return true;
        }
        case 8: shapes(); return true;
        case 9: expansion(); return true;
        case 10: {
            kaArray *d = rec(), *s = rec();
            // any and all give a row of one value per column, also of an empty source.
            if (!fuzz::affordable(std::max(count(*s), static_cast<int64_t>(cols(*s))), 1, esize(*d))) return true;
            switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: last_ = "krtFind"; krtFind(d, s); break;
            case 1: last_ = "krtFindIndex"; krtFindIndex(d, s); break;
            case 2: last_ = "krtAny"; krtAny(d, s); break;
            default: last_ = "krtAll"; krtAll(d, s); break;
            }
            return true;
        }
        case 11: strings(); return true;
        case 12: checks(); return true;
        case 13: {
            kaArray *r = rec();
            if (in_.ConsumeBool()) {
                last_ = "krtFreeMatrix";
                krtFreeMatrix(r);
            } else {
                last_ = "krtCreateEmpty";
                krtCreateEmpty(r);
            }
            return true;
        }
        case 14: {
            last_ = "krtForCol";
            kaArray *d = rec(), *s = rec();
            const int c = subscript(in_);
            krtForCol(d, s, c == INT_MIN ? c : c - 1);
            return true;
        }
        case 15: {
            kaArray *d = rec(), *s1 = rec(), *s2 = rec();
            const double re = fuzz::any_double(in_), im = in_.ConsumeBool() ? 0.0 : fuzz::any_double(in_);
            if (in_.ConsumeBool()) {
                last_ = "krtCreateConstantMatrix";
                krtCreateConstantMatrix(d, re, im, s1);
            } else {
                last_ = "krtCreateConstant2DMatrix";
                if (fuzz::affordable(count(*s1), count(*s2), esize(*d))) krtCreateConstant2DMatrix(d, re, im, s1, s2);
            }
            return true;
        }
        case 16: reductions(); return true;
        case 17: {
            last_ = "krtCreateString";
            const std::string s = in_.ConsumeRandomLengthString(80);
            krtCreateString(rec(), s.c_str());
            return true;
        }
        case 18: {
            kaArray *d = rec(), *s = rec();
            if (in_.ConsumeBool()) {
                last_ = "krtSize";
                krtSize(d, s);
            } else {
                last_ = "krtIfCondition";
                krtIfCondition(s);
            }
            return true;
        }
        case 19: {
            last_ = "krtMultiply";
            kaArray *d = rec(), *a = rec(), *b = rec();
            // The loops of an m x k by k x n product (also over empty rows or
            // columns), or of a 1 x 1 operand scaling the other.
            const double loops = (rows(*a) + 1.0) * (cols(*a) + 1.0) * (cols(*b) + 1.0);
            const double scaling = (count(*a) + 1.0) * (count(*b) + 1.0);
            if (loops <= 1e6 && scaling <= 1e6 &&
                fuzz::affordable(std::max(rows(*a), rows(*b)), std::max(cols(*a), cols(*b)), esize(*d)))
                krtMultiply(d, a, b);
            return true;
        }
        case 20: {
            last_ = "export";
            kaArray *r = rec();
            if (!krt::is_compiler_type(r->type)) return true;
            if (in_.ConsumeBool()) {
                kaArray view;
                krtFixInternalMatrix(&view, r, 0);
                krtFreeMatrix(&view);
            } else {
                kaArray *h = nullptr;
                krtReturnValue(&h, r);
                if (h != nullptr) {
                    fuzz::check_host_array(h, "an exported record");
                    kaDestroyArray(h);
                }
            }
            return true;
        }
        case 21: math(); return true;
        case 22: host_call(); return true;
        case 23: globals(); return true;
        default:
            last_ = "the end of a call";
            return false;
        }
    }

    void math() {
        kaArray *d = rec(), *a = rec(), *b = rec();
        const int64_t larger = std::max(count(*a), count(*b));
        const int which = in_.ConsumeIntegralInRange<int>(0, 19);
        if (which < 13 && !fuzz::affordable(larger, 1, esize(*d))) return;
        switch (which) {
        case 0: last_ = "krtSin"; krtSin(d, a); break;
        case 1: last_ = "krtCos"; krtCos(d, a); break;
        case 2: last_ = "krtTan"; krtTan(d, a); break;
        case 3: last_ = "krtAsin"; krtAsin(d, a); break;
        case 4: last_ = "krtAcos"; krtAcos(d, a); break;
        case 5: last_ = "krtAtan"; krtAtan(d, a); break;
        case 6: last_ = "krtLog"; krtLog(d, a); break;
        case 7: last_ = "krtLog10"; krtLog10(d, a); break;
        case 8: last_ = "krtSqrt"; krtSqrt(d, a); break;
        case 9: last_ = "krtAtan2"; krtAtan2(d, a, b); break;
        case 10: last_ = "krtRealPower"; krtRealPower(d, a, b); break;
        case 11: last_ = "krtReal"; krtReal(d, a); break;
        case 12: last_ = "krtImag"; krtImag(d, a); break;
        case 13: {
            last_ = "krtVectorSum";
            double re = 0, im = 0;
            krtVectorSum(&re, &im, a);
            break;
        }
        case 14: {
            last_ = "krtVectorProduct";
            double re = 0, im = 0;
            krtVectorProduct(&re, &im, a);
            break;
        }
        case 15: last_ = "krtRealVectorSum"; krtRealVectorSum(a); break;
        case 16: last_ = "krtRealVectorProduct"; krtRealVectorProduct(a); break;
        case 17: {
            last_ = "krtIsImag";
            const int imag = krtIsImag(a);
            require(imag == 0 || imag == 1, "krtIsImag gave neither 0 nor 1");
            break;
        }
        case 18: {
            const bool ones = in_.ConsumeBool();
            last_ = ones ? "krtOnes" : "krtZeros";
            if (!affordable_size_vector(*b, *d)) return;
            (ones ? krtOnes : krtZeros)(d, b);
            break;
        }
        default:
            last_ = "krtReshape2";
            if (fuzz::affordable(count(*a), 1, esize(*d)) && affordable_size_vector(*b, *d)) krtReshape2(d, a, b);
            break;
        }
    }

    // The host's operators through the library's entry points, or a host
    // function by name with up to two arguments and a result.  The host
    // solves and multiplies with LAPACK: keep the operands small.
    void host_call() {
        kaArray *d = rec(), *a = rec(), *b = rec();
        for (const kaArray *r : {a, b})
            if (rows(*r) > 4096 || cols(*r) > 4096 || count(*r) > 4096) return;
        if (in_.ConsumeBool()) {
            switch (in_.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: last_ = "krtRealMatrixMultiply"; krtRealMatrixMultiply(d, a, b); break;
            case 1: last_ = "krtArrayPower"; krtArrayPower(d, a, b); break;
            case 2: last_ = "krtPower"; krtPower(d, a, b); break;
            case 3: last_ = "krtArrayRightDivide"; krtArrayRightDivide(d, a, b); break;
            case 4: last_ = "krtRightDivide"; krtRightDivide(d, a, b); break;
            case 5: last_ = "krtArrayLeftDivide"; krtArrayLeftDivide(d, a, b); break;
            default: last_ = "krtLeftDivide"; krtLeftDivide(d, a, b); break;
            }
            return;
        }
        static const char *const names[] = {"*", "\\", "/", "^", ".^", "realmax", "realmin", "disp", "clear", "nosuch"};
        const char *name = fuzz::pick(in_, names);
        last_ = std::string("krtCallKORVAN ") + name;
        kaArray *args[2] = {a, b};
        const int nrhs = in_.ConsumeIntegralInRange<int>(0, 2);
        if (in_.ConsumeBool()) {
            kaArray *results[1] = {d};
            krtCallKORVAN(1, results, nrhs, args, name, in_.ConsumeIntegralInRange<int>(0, 99));
        } else {
            // No result: the host's result, if any, comes back in the slot.
            kaArray *slot[1] = {nullptr};
            krtCallKORVAN(0, slot, nrhs, args, name, 0);
            if (slot[0] != nullptr) {
                fuzz::check_host_array(slot[0], "the result of " + last_);
                kaDestroyArray(slot[0]);
            }
        }
    }

    void globals() {
        static const char *const names[] = {"g", "h"};
        const char *name = fuzz::pick(in_, names);
        kaArray *r = rec();
        switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            last_ = "krtSetGlobal";
            if (krt::is_compiler_type(r->type)) krtSetGlobal(name, r);
            break;
        case 1:
            last_ = "krtGetGlobal";
            krtGetGlobal(r, name);
            break;
        default: last_ = "krtGlobalClear"; krtGlobalClear(name); break;
        }
    }

    void store() {
        kaArray *r = rec();
        const int kind = in_.ConsumeIntegralInRange<int>(0, 5);
        const int i = subscript(in_), j = subscript(in_);
        const double re = fuzz::any_double(in_), im = in_.ConsumeBool() ? 0.0 : fuzz::any_double(in_);
        const int v = fuzz::any_int(in_);
        const bool matrix = kind % 2 == 0;
        if (matrix ? !growth_affordable(*r, i, j)
                   : !fuzz::affordable(std::max<int64_t>(i, count(*r)), 1, esize(*r)))
            return;
        switch (kind) {
        case 0: last_ = "krtSetIntMatrixElement"; krtSetIntMatrixElement(r, i, j, v); break;
        case 1: last_ = "krtSetIntVectorElement"; krtSetIntVectorElement(r, i, v); break;
        case 2: last_ = "krtSetRealMatrixElement"; krtSetRealMatrixElement(r, i, j, re); break;
        case 3: last_ = "krtSetRealVectorElement"; krtSetRealVectorElement(r, i, re); break;
        case 4: last_ = "krtSetMatrixElement"; krtSetMatrixElement(r, i, j, re, im); break;
        default: last_ = "krtSetVectorElement"; krtSetVectorElement(r, i, re, im); break;
        }
    }

    void fetch() {
        kaArray *r = rec();
        const int i = subscript(in_), j = subscript(in_);
        switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: last_ = "krtGetRealMatrixElement"; krtGetRealMatrixElement(r, i, j); break;
        case 1: last_ = "krtGetIntMatrixElement"; krtGetIntMatrixElement(r, i, j); break;
        case 2: last_ = "krtGetRealVectorElement"; krtGetRealVectorElement(r, i); break;
        case 3: last_ = "krtGetIntVectorElement"; krtGetIntVectorElement(r, i); break;
        case 4: last_ = "krtGetImagMatrixElement"; krtGetImagMatrixElement(r, i, j); break;
        case 5: last_ = "krtGetImagVectorElement"; krtGetImagVectorElement(r, i); break;
        case 6: {
            last_ = "krtTempMatrixElement";
            kaArray *t = krtTempMatrixElement(r, fuzz::any_double(in_), fuzz::any_double(in_));
            require(kaGetM(t) == 1 && kaGetN(t) == 1 && kaGetPr(t) != nullptr, "a temporary that is not 1 x 1");
            break;
        }
        default: {
            last_ = "krtTempVectorElement";
            kaArray *t = krtTempVectorElement(r, fuzz::any_double(in_));
            require(kaGetM(t) == 1 && kaGetN(t) == 1 && kaGetPr(t) != nullptr, "a temporary that is not 1 x 1");
            break;
        }
        }
    }

    void shapes() {
        kaArray *d = rec(), *s = rec();
        const int m = fuzz::any_size(in_), n = fuzz::any_size(in_);
        switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            last_ = "krtOnesMN";
            if (fuzz::affordable(m, n, esize(*d))) krtOnesMN(d, m, n);
            break;
        case 1:
            last_ = "krtZerosMN";
            if (fuzz::affordable(m, n, esize(*d))) krtZerosMN(d, m, n);
            break;
        case 2:
            last_ = "krtReshape";
            if (fuzz::affordable(count(*s), 1, esize(*d))) krtReshape(d, s, m, n);
            break;
        default:
            last_ = "krtZerosCopyShape";
            if (fuzz::affordable(rows(*s), cols(*s), esize(*d))) krtZerosCopyShape(d, s);
            break;
        }
    }

    void expansion() {
        kaArray *r = rec(), *subs = rec();
        const double re = fuzz::any_double(in_), im = in_.ConsumeBool() ? 0.0 : fuzz::any_double(in_);
        const int64_t max = max_position(*subs);
        // Each subscript stores a whole row or column: keep the work small.
        const double stores = (count(*subs) + 1.0) * (std::max(rows(*r), cols(*r)) + 1.0);
        if (stores > 1e6) return;
        switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            last_ = "krtMatrixExpand";
            krtMatrixExpand(r, re, im);
            break;
        case 1:
            last_ = "krtRowExpand";
            if (fuzz::affordable(std::max<int64_t>(max, rows(*r)), std::max(cols(*r), 1), esize(*r)))
                krtRowExpand(r, subs, re, im);
            break;
        default:
            last_ = "krtColExpand";
            if (fuzz::affordable(std::max(rows(*r), 1), std::max<int64_t>(max, cols(*r)), esize(*r)))
                krtColExpand(r, subs, re, im);
            break;
        }
    }

    void strings() {
        kaArray *d = rec(), *a = rec(), *b = rec();
        switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            last_ = "krtFindstr";
            // Every start of the shorter string in the longer: keep it small.
            if ((count(*a) + 1.0) * (count(*b) + 1.0) <= 1e6) krtFindstr(d, a, b);
            break;
        case 1:
            last_ = "krtStrcmp";
            krtStrcmp(a, b);
            break;
        case 2:
            last_ = "krtLower";
            if (fuzz::affordable(count(*a), 1, esize(*d))) krtLower(d, a);
            break;
        case 3:
            last_ = "krtUpper";
            if (fuzz::affordable(count(*a), 1, esize(*d))) krtUpper(d, a);
            break;
        default:
            last_ = "krtIsLetter";
            if (fuzz::affordable(count(*a), 1, esize(*d))) krtIsLetter(d, a);
            break;
        }
    }

    void checks() {
        kaArray *r = rec();
        const int i = subscript(in_), j = subscript(in_);
        switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            last_ = "krtColonOnLhs";
            const int k = in_.ConsumeBool() ? fuzz::any_size(in_) : i;
            if (k >= 0 && fuzz::affordable(k, 1, esize(*r))) krtColonOnLhs(r, k);
            break;
        }
        case 1: last_ = "krtCheckVectorSize"; krtCheckVectorSize(r, i); break;
        case 2: last_ = "krtCheckMatrixSize"; krtCheckMatrixSize(r, i, j); break;
        default: last_ = "krtGetMaxIndex"; krtGetMaxIndex(r); break;
        }
    }

    void reductions() {
        kaArray *d = rec(), *s = rec();
        if (!fuzz::affordable(count(*s), 1, esize(*d))) return;
        switch (in_.ConsumeIntegralInRange<int>(0, 8)) {
        case 0: last_ = "krtSum"; krtSum(d, s); break;
        case 1: last_ = "krtMax"; krtMax(d, s); break;
        case 2: last_ = "krtMin"; krtMin(d, s); break;
        case 3: last_ = "krtAbs"; krtAbs(d, s); break;
        case 4: last_ = "krtTrans"; krtTrans(d, s); break;
        case 5: last_ = "krtConjTrans"; krtConjTrans(d, s); break;
        case 6: last_ = "krtSign"; krtSign(d, s); break;
        case 7: last_ = "krtRound"; krtRound(d, s); break;
        default: last_ = "krtFix"; krtFix(d, s); break;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    krt::set_kernel_level(in.ConsumeBool() ? -1 : krt::kPortable);
    const fuzz::Baseline base = fuzz::baseline();
    Program program(in);
    do {
        fuzz::call([&] { program.run_call(); }, base);
        program.next_call();
    } while (program.more());
    fuzz::finish(base);
    return 0;
}
