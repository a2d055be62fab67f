// Shapes and subscripts: allocation, growth, stores and fetches, colon
// assignment and bounds checks, concatenation, deletion, expansion, copies,
// shape constructors, find and the reductions, strings, loops and export,
// the elementwise and scalar-pair functions, real and imaginary parts,
// calls of the host's operators and functions, globals, and the entry
// points of compiled code beyond the core set (fetches and stores by
// subscript records, elementwise arithmetic, ranges for loops against the
// built rows, prod, cumsum, max and min with positions, [r, c] = find, eye,
// linspace, repmat, moves and views of values), with arbitrary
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
#include <cstring>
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
        const int op = in_.ConsumeIntegralInRange<int>(0, 29);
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
        case 24: fetch_by_subscripts(); return true;
        case 25: store_by_subscripts(); return true;
        case 26: arithmetic(); return true;
        case 27: ranges(); return true;
        case 28: built_ins(); return true;
        default:
            last_ = "the end of a call";
            return false;
        }
    }

    // A subscript record for the steps that take one: a record, or null
    // (':'), its logical flag now and then toggled.
    kaArray *subscript_record() {
        if (in_.ConsumeIntegralInRange<int>(0, 5) == 0) return nullptr;
        kaArray *k = rec();
        if (in_.ConsumeBool()) k->flags ^= KA_LOGICAL;
        return k;
    }

    // How many positions a subscript names, at most: every element of its
    // record (a mask names no more); `every` for a null one.
    static int64_t positions(const kaArray *k, int64_t every) { return k == nullptr ? every : count(*k); }

    static bool is_mask(const kaArray &k) { return (k.flags & KA_LOGICAL) != 0 || k.type == LOGICAL; }

    // Calls f(j) for each element j of a mask that is nonzero.
    template <class F> static void for_each_true(const kaArray &k, F &&f) {
        krt::with_read_kind(esize(k), [&](auto kind) {
            using T = typename decltype(kind)::type;
            const T *p = static_cast<const T *>(kaGetPr(&k));
            const double *im = static_cast<const double *>(kaGetPi(&k));
            for (int64_t i = 0; i < count(k); ++i)
                if (krt::as_double(p[i]) != 0.0 || (im != nullptr && im[i] != 0.0)) f(i);
        });
    }

    // The largest position a subscript names (that a store with it reaches,
    // when it succeeds); `every` for a null one.
    static int64_t largest(const kaArray *k, int64_t every) {
        if (k == nullptr) return every;
        if (!is_mask(*k)) return max_position(*k);
        int64_t top = 0;
        for_each_true(*k, [&](int64_t i) { top = i + 1; });
        return top;
    }

    // The positions a logical subscript names, or every element of a
    // numeric one: the count of src(k).
    static int64_t named(const kaArray &k) {
        if (!is_mask(k)) return count(k);
        int64_t c = 0;
        for_each_true(k, [&](int64_t) { ++c; });
        return c;
    }

    void fetch_by_subscripts() {
        kaArray *d = rec(), *src = rec();
        kaArray *r = subscript_record(), *c = subscript_record();
        if (in_.ConsumeBool()) {
            last_ = "krtIndex";
            if (!fuzz::affordable(positions(r, count(*src)), 1, esize(*d))) return;
            const int64_t want = r == nullptr ? count(*src) : named(*r);
            krtIndex(d, src, r);
            require(count(*d) == want, "krtIndex gave " + std::to_string(count(*d)) + " elements for " +
                                           std::to_string(want) + " positions");
        } else {
            last_ = "krtIndex2";
            const int64_t nr = positions(r, rows(*src)), nc = positions(c, cols(*src));
            if (!fuzz::affordable(nr, nc, esize(*d))) return;
            const int64_t wr = r == nullptr ? rows(*src) : named(*r), wc = c == nullptr ? cols(*src) : named(*c);
            krtIndex2(d, src, r, c);
            require(rows(*d) == wr && cols(*d) == wc, "krtIndex2 gave " + std::to_string(rows(*d)) + " x " +
                                                          std::to_string(cols(*d)) + " for " + std::to_string(wr) +
                                                          " x " + std::to_string(wc) + " positions");
        }
    }

    void store_by_subscripts() {
        kaArray *d = rec(), *src = rec();
        kaArray *r = subscript_record(), *c = subscript_record();
        const bool two = in_.ConsumeBool();
        last_ = two ? "krtAssignIndex2" : "krtAssignIndex";
        const int64_t nd = count(*d);
        if (!two) {
            const int64_t top = largest(r, std::max(nd, count(*src)));
            if (positions(r, nd) > 4000000 || !fuzz::affordable(std::max(top, nd), 1, esize(*d))) return;
            krtAssignIndex(d, r, src);
            require(count(*d) >= top, "krtAssignIndex left " + std::to_string(count(*d)) +
                                          " elements below position " + std::to_string(top));
        } else {
            const int64_t mr = largest(r, std::max(rows(*d), rows(*src))), mc = largest(c, std::max(cols(*d), cols(*src)));
            const int64_t stores = positions(r, std::max(rows(*d), rows(*src))) * positions(c, std::max(cols(*d), cols(*src)));
            if (stores > 4000000 || !fuzz::affordable(std::max<int64_t>(mr, rows(*d)), std::max<int64_t>(mc, cols(*d)), esize(*d)))
                return;
            krtAssignIndex2(d, r, c, src);
        }
    }

    // The elementwise operations: the result's shape is the one
    // krmCalcResultSize finds (it raises where they do), comparisons and
    // logical operators flag the result.
    void arithmetic() {
        kaArray *d = rec(), *a = rec(), *b = rec();
        if (!fuzz::affordable(std::max(count(*a), count(*b)), 1, esize(*d))) return;
        using Binary = void (*)(kaArray *, kaArray *, kaArray *);
        using Unary = void (*)(kaArray *, kaArray *);
        struct Named2 {
            const char *name;
            Binary f;
            bool logical;
        };
        struct Named1 {
            const char *name;
            Unary f;
            bool logical;
        };
        static const Named2 binaries[] = {
            {"krtPlus", krtPlus, false},   {"krtMinus", krtMinus, false},   {"krtTimes", krtTimes, false},
            {"krtRDivide", krtRDivide, false}, {"krtLDivide", krtLDivide, false}, {"krtEq", krtEq, true},
            {"krtNe", krtNe, true},       {"krtLt", krtLt, true},         {"krtLe", krtLe, true},
            {"krtGt", krtGt, true},       {"krtGe", krtGe, true},         {"krtAnd", krtAnd, true},
            {"krtOr", krtOr, true},       {"krtMod", krtMod, false},       {"krtRem", krtRem, false},
            {"krtMaxOf", krtMaxOf, false}, {"krtMinOf", krtMinOf, false},   {"krtComplexPower", krtComplexPower, false},
        };
        static const Named1 unaries[] = {
            {"krtNegate", krtNegate, false}, {"krtNot", krtNot, true},   {"krtUplus", krtUplus, false},
            {"krtExp", krtExp, false},       {"krtComplexExp", krtComplexExp, false},
            {"krtComplexLog", krtComplexLog, false}, {"krtComplexSqrt", krtComplexSqrt, false},
            {"krtConj", krtConj, false},
        };
        const int which = in_.ConsumeIntegralInRange<int>(0, 2);
        if (which == 0) {
            const Named2 &op = fuzz::pick(in_, binaries);
            last_ = op.name;
            int cols_ = 1;
            const int rows_ = krmCalcResultSize(krmCalcResultSize(1, &cols_, rows(*a), cols(*a)), &cols_, rows(*b), cols(*b));
            op.f(d, a, b);
            require(rows(*d) == rows_ && cols(*d) == cols_, std::string(op.name) + " gave a shape other than krmCalcResultSize's");
            if (op.logical) require((d->flags & KA_LOGICAL) != 0, std::string(op.name) + " left the logical flag clear");
        } else if (which == 1) {
            const Named1 &op = fuzz::pick(in_, unaries);
            last_ = op.name;
            const int m = rows(*a), n = cols(*a);
            op.f(d, a);
            require(rows(*d) == m && cols(*d) == n, std::string(op.name) + " changed the shape");
            if (op.logical) require((d->flags & KA_LOGICAL) != 0, std::string(op.name) + " left the logical flag clear");
        } else {
            // The operators that go to the host for matrices: keep those small.
            for (const kaArray *r : {a, b})
                if (rows(*r) > 64 || cols(*r) > 64) return;
            switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: last_ = "krtMatrixRightDivide"; krtMatrixRightDivide(d, a, b); break;
            case 1: last_ = "krtMatrixLeftDivide"; krtMatrixLeftDivide(d, a, b); break;
            default: last_ = "krtMatrixPower"; krtMatrixPower(d, a, b); break;
            }
        }
    }

    // A range for a loop against the row the builders make, element for
    // element, when the row is small enough to build.
    void ranges() {
        const double a = fuzz::any_double(in_), b = fuzz::any_double(in_);
        const bool two = in_.ConsumeBool();
        const double s = two ? 1.0 : fuzz::any_double(in_);
        last_ = two ? "krtRangeInit2" : "krtRangeInit";
        krtRange loop;
        if (two)
            krtRangeInit2(&loop, a, b);
        else
            krtRangeInit(&loop, a, s, b);
        const int n = krtRangeCount(&loop);
        require(n >= 0, "a range of a negative count");
        if (n > 100000) return;
        kaArray row = KRT_MATRIX(REAL, UNSET);
        if (two)
            krtColon2(&row, a, b);
        else
            krtColon(&row, a, s, b);
        require(count(row) == n, "a loop of " + std::to_string(n) + " passes over a row of " + std::to_string(count(row)));
        const double *e = static_cast<const double *>(kaGetPr(&row));
        for (int k = 0; k < n; ++k) {
            const double x = krtRangeAt(&loop, k);
            require(std::memcmp(&x, &e[k], sizeof x) == 0, "element " + std::to_string(k) + " of the loop is not the row's");
        }
        krtFreeMatrix(&row);
    }

    // Reductions, searches, constructors and whole values.
    void built_ins() {
        kaArray *d = rec(), *e = rec(), *s = rec();
        const int m = fuzz::any_size(in_), n = fuzz::any_size(in_);
        switch (in_.ConsumeIntegralInRange<int>(0, 13)) {
        case 8: {
            // The type built-ins: the shape kept, the marks of the result's kind.
            const int which = in_.ConsumeIntegralInRange<int>(0, 2);
            kaArray *t = in_.ConsumeBool() ? s : d;
            if (!fuzz::affordable(count(*s), 1, esize(*t))) return;
            const bool had_value = s->alloc >= 0;
            const int sm = had_value ? rows(*s) : 0, sn = had_value ? cols(*s) : 0;
            static void (*const kinds[3])(kaArray *, kaArray *) = {krtDouble, krtLogical, krtChar};
            static const char *const names[3] = {"krtDouble", "krtLogical", "krtChar"};
            last_ = names[which];
            kinds[which](t, s);
            require(rows(*t) == sm && cols(*t) == sn, std::string(names[which]) + " changed the shape");
            require(((t->flags & KA_LOGICAL) != 0) == (which == 1) && ((t->flags & KA_STRING) != 0) == (which == 2),
                    std::string(names[which]) + " left other marks");
            break;
        }
        case 9: {
            last_ = "krtIsString, krtIsLogicalValue, krtSwitchMatch";
            const int str = krtIsString(s), lg = krtIsLogicalValue(s), match = krtSwitchMatch(s, e);
            require((str == 0 || str == 1) && (lg == 0 || lg == 1) && (match == 0 || match == 1), "a truth value other than 0 or 1");
            break;
        }
        case 10: {
            last_ = "krtReserve";
            const int k = subscript(in_);
            // Room of up to twice the count, or k: small, or refused by k
            // alone ("Out of memory" before anything is obtained).  Room
            // below the record's limit is legitimate however large it is.
            const int64_t es = std::max(esize(*d), 1);
            const bool small = std::max(k, 0) * es <= (int64_t{512} << 10) && count(*d) * 2 * es <= (int64_t{512} << 10);
            const bool refused = esize(*d) > 0 && k > (INT_MAX - 7) / esize(*d);
            if (!small && !refused) return;
            const bool had_value = d->alloc >= 0;
            const int dm = rows(*d), dn = cols(*d);
            krtReserve(d, k);
            if (had_value) require(rows(*d) == dm && cols(*d) == dn, "krtReserve changed the counts");
            break;
        }
        case 11: {
            last_ = "krmIntOf, krmSubscript";
            const double x = fuzz::any_double(in_);
            const int saturated = krmIntOf(x);
            const int k = krmSubscript(x);  // raises for a number that is not whole
            require(std::floor(x) == x && k == saturated, "krmSubscript gave other than the whole number, saturated");
            break;
        }
        case 0:
        case 1: {
            const bool prod = in_.ConsumeBool();
            last_ = prod ? "krtProd" : "krtCumsum";
            if (!fuzz::affordable(count(*s), 1, esize(*d))) return;
            const int sm = rows(*s), sn = cols(*s);
            (prod ? krtProd : krtCumsum)(d, s);
            if (prod)
                require(rows(*d) == 1 && cols(*d) == (sm < 2 || sn < 2 ? 1 : sn), "krtProd gave a shape other than krtSum's");
            else
                require(rows(*d) == sm && cols(*d) == sn, "krtCumsum changed the shape");
            break;
        }
        case 2: {
            const bool max = in_.ConsumeBool();
            last_ = max ? "krtMaxWithIndex" : "krtMinWithIndex";
            if (!fuzz::affordable(count(*s), 1, esize(*d)) || !fuzz::affordable(count(*s), 1, esize(*e))) return;
            (max ? krtMaxWithIndex : krtMinWithIndex)(d, e, s);
            if (d != e) require(rows(*d) == rows(*e) && cols(*d) == cols(*e), "values and positions of other shapes");
            break;
        }
        case 3: {
            last_ = "krtFindRowsCols";
            if (!fuzz::affordable(count(*s), 1, esize(*d)) || !fuzz::affordable(count(*s), 1, esize(*e))) return;
            krtFindRowsCols(d, e, s);
            if (d != e) require(rows(*d) == rows(*e) && cols(*d) == cols(*e), "rows and columns of other shapes");
            break;
        }
        case 4:
            last_ = "krtEye";
            if (fuzz::affordable(std::max(m, 0), std::max(n, 0), esize(*d))) krtEye(d, m, n);
            break;
        case 5: {
            last_ = "krtLinspace";
            const int k = in_.ConsumeBool() ? n : fuzz::any_int(in_);
            if (!fuzz::affordable(std::max(k, 0), 1, esize(*d))) return;
            krtLinspace(d, fuzz::any_double(in_), fuzz::any_double(in_), k);
            require(rows(*d) == 1 && cols(*d) == std::max(k, 0), "linspace of another shape");
            break;
        }
        case 6: {
            last_ = "krtRepmat";
            const int64_t rm = static_cast<int64_t>(rows(*s)) * std::max(m, 0), rn = static_cast<int64_t>(cols(*s)) * std::max(n, 0);
            if (!fuzz::affordable(rm, rn, esize(*d)) || ((rm == 0 || rn == 0) && static_cast<double>(m) * n > 1e7)) return;
            krtRepmat(d, s, m, n);
            require(rows(*d) == rm && cols(*d) == rn, "repmat of another shape");
            break;
        }
        case 7: {
            last_ = "krtMove";
            if (!fuzz::affordable(count(*s), 1, esize(*d))) return;
            const bool gives_up = s != d && (s->scope == LOCAL || s->scope == TEMP || s->scope == UNSET) &&
                                  !krt::is_pool_temporary(s);
            krtMove(d, s);
            if (gives_up) require(s->alloc < 0, "a moved temporary still holds a value");
            break;
        }
        default: {
            // A view, read while its source keeps its value, then dropped.
            last_ = "krtBorrow";
            kaArray view = fuzz::declared(in_.ConsumeBool() ? s->type : fuzz::any_type(in_), fuzz::any_scope(in_),
                                          in_.ConsumeBool());
            if (!fuzz::affordable(count(*s), 1, esize(view)) || !fuzz::affordable(count(*s), 1, esize(*d))) return;
            krtBorrow(&view, s);
            fuzz::check_record(&view, "a view");
            if (view.alloc == 0 && s->alloc >= 0 && count(*s) > 0)
                require(kaGetPr(&view) == kaGetPr(s), "a view of other storage");
            krtIndex(d, &view, nullptr);
            krtFreeMatrix(&view);
            break;
        }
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
