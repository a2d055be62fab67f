// Calls into the host: arguments in host form, results imported or handed
// back, the delegated operators, and the cached host constants.
#include <cfloat>
#include <cmath>

#include "support.h"

namespace {

using krt_test::elements;
using krt_test::fill;
using krt_test::in_call;
using krt_test::LibraryTest;

// Host functions of the tests, recording what they were given.
struct Seen {
    // The counts start at -1, which no call can pass, so a probe that never ran differs from one
    // called with no arguments.
    int nlhs = -1, nrhs = -1, calls = 0;
    std::vector<int> types;
    std::vector<std::vector<double>> values;
    std::vector<bool> temporary;
};

class HostCalls : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // "probe" records its arguments and returns each argument doubled
        // in result slots 0 .. nlhs-1 (slot 0 also when nlhs is 0).
        khost::register_function("probe", [this](int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
            seen.nlhs = nlhs;
            seen.nrhs = nrhs;
            ++seen.calls;
            for (int i = 0; i < nrhs; ++i) {
                seen.types.push_back(prhs[i]->type);
                seen.values.push_back(khost::real_values(prhs[i]));
                seen.temporary.push_back((prhs[i]->flags & KA_TEMPORARY) != 0);
            }
            // The number of results is nlhs, or one when nlhs is 0 and there is an argument to
            // double. The index wraps around the arguments, so three results from two arguments
            // would use the first again. Asking for results therefore needs at least one argument.
            for (int i = 0; i < (nlhs > 0 ? nlhs : (nrhs > 0 ? 1 : 0)); ++i) {
                std::vector<double> v = khost::real_values(prhs[i % nrhs]);
                for (double &x : v) x = 2 * x;
                plhs[i] = khost::make_real(1, static_cast<int>(v.size()), v);
            }
        });
        // Raises an error from inside a host function, to show that it reaches the caller of
        // krtCallKORVAN.
        khost::register_function("fail", [](int, kaArray **, int, kaArray **) { khErrMsgTxt("host says no"); });
    }
    // probe captures this and writes to seen, so it must not stay registered once the fixture is
    // gone.
    void TearDown() override {
        khost::unregister_function("probe");
        khost::unregister_function("fail");
        LibraryTest::TearDown();
    }
    Seen seen;
};

TEST_F(HostCalls, ArgumentsGoAsHostFormCopiesAndResultsAreImported) {
    in_call([&] {
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 1, 2, {3, -4});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 1, 1, {1.5});
        kaArray *prhs[2] = {&i, &r};
        kaArray dest = KRT_MATRIX(INT32, LOCAL);
        // The content of each slot picks how a result comes back: a record receives the converted
        // values, and a null slot receives the host array itself.
        kaArray *plhs[2] = {&dest, nullptr};
        // Counted after both arguments have their storage, so the check at the end covers what the
        // call itself leaves behind.
        const size_t blocks = khost::memory_stats().call_scoped;
        krtCallKORVAN(2, plhs, 2, prhs, "probe", 9);
        EXPECT_EQ(seen.nlhs, 2);
        EXPECT_EQ(seen.nrhs, 2);
        EXPECT_EQ(seen.types, (std::vector<int>{KA_CLASS_ARRAY, KA_CLASS_ARRAY}));
        EXPECT_EQ(seen.values[0], (std::vector<double>{3, -4}));
        EXPECT_EQ(seen.temporary, (std::vector<bool>{true, true})) << "temporary host-form copies";
        // Result 0 into the INT32 destination, result 1 as the host array.
        EXPECT_EQ(elements<int32_t>(&dest), (std::vector<int32_t>{6, -8}));
        ASSERT_NE(plhs[1], nullptr);
        EXPECT_TRUE(khost::is_host_array(plhs[1]));
        EXPECT_EQ(khost::real_values(plhs[1]), (std::vector<double>{3}));
        // A host array handed back through a null slot belongs to the caller, who has to destroy
        // it.
        kaDestroyArray(plhs[1]);
        // The argument copies were released; the caller's records are as they were.
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{3, -4}));
        EXPECT_EQ(khost::memory_stats().call_scoped, blocks + 1) << "only dest's new storage remains";
    });
}

TEST_F(HostCalls, NoResultsAndNoArguments) {
    in_call([&] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 1, 1, {4});
        kaArray *prhs[1] = {&r};
        kaArray *plhs[1] = {nullptr};
        krtCallKORVAN(0, plhs, 1, prhs, "probe", 1);
        ASSERT_NE(plhs[0], nullptr) << "a result given anyway comes back in slot 0";
        EXPECT_EQ(khost::real_values(plhs[0]), (std::vector<double>{8}));
        kaDestroyArray(plhs[0]);

        kaArray *none[1] = {nullptr};
        // With neither arguments nor results, probe fills no slot, and the null in slot 0 must
        // stay null.
        krtCallKORVAN(0, none, 0, nullptr, "probe", 1);
        EXPECT_EQ(seen.nrhs, 0);
        EXPECT_EQ(none[0], nullptr);

        kaArray dest = KRT_MATRIX(REAL, LOCAL);
        kaArray *bad[1] = {&dest};
        // Slot 0 holds a record although no result was asked for. The call refuses this, since
        // with nlhs 0 the slot must be null to take a result given anyway.
        EXPECT_RAISES(krtCallKORVAN(0, bad, 0, nullptr, "probe", 1),
                      "Internal Compiler Runtime Error: Bad initialization of lhs of callback");
    });
}

TEST_F(HostCalls, ErrorsOfTheHostAndOfTheImport) {
    krmSetLineNumber(4);
    kaArray r = KRT_MATRIX(REAL, LOCAL);
    kaArray *prhs[1] = {&r};
    kaArray *plhs[1] = {nullptr};
    EXPECT_RAISES(krtCallKORVAN(1, plhs, 1, prhs, "fail", 4), "host says no");
    // With a count of 0 the argument list is not used, so the same prhs can be passed again.
    EXPECT_RAISES(krtCallKORVAN(1, plhs, 0, prhs, "no such function", 4),
                  "Undefined function or variable 'no such function'.");
    // A result that does not fit the destination's type: the import's error
    // with the line of the call.
    khost::register_function("complex", [](int, kaArray **plhs, int, kaArray **) {
        plhs[0] = khost::make_complex(1, 1, {1}, {2});
    });
    kaArray dest = KRT_MATRIX(REAL, LOCAL);
    kaArray *into[1] = {&dest};
    EXPECT_RAISES(krtCallKORVAN(1, into, 0, prhs, "complex", 12),
                  "Runtime Error: Found a complex value where a real was expected, line 12");
    khost::unregister_function("complex");
    kaArray *many[65];
    // The array of 65 pointers is never filled in, so the count has to be checked before any entry
    // is read.
    EXPECT_RAISES(krtCallKORVAN(1, plhs, 65, many, "probe", 1),
                  "Internal Compiler Runtime Error: too many arguments or results in a call of a host function");
}

TEST_F(HostCalls, OperatorsPassTheirOperandsUnchanged) {
    // Each operator is paired with the host function name it must call. Several Real forms share a
    // name with the general form, so the two differ on the runtime's side and not in what the host
    // sees.
    struct Case { void (*op)(kaArray *, kaArray *, kaArray *); const char *name; } cases[] = {
        {krtRealMatrixMultiply, "*"}, {krtArrayPower, ".^"},        {krtPower, "^"},
        {krtArrayRightDivide, "./"},  {krtRealArrayRightDivide, "./"}, {krtRightDivide, "/"},
        {krtRealRightDivide, "/"},    {krtArrayLeftDivide, ".\\"},  {krtRealArrayLeftDivide, ".\\"},
        {krtLeftDivide, "\\"},        {krtRealLeftDivide, "\\"},
    };
    for (const Case &c : cases) {
        std::string called;
        int nrhs = -1;
        // The function captures locals of this loop by reference, so it is unregistered at the end
        // of each pass, before they go.
        khost::register_function(c.name, [&](int, kaArray **plhs, int n, kaArray **prhs) {
            called = c.name;
            nrhs = n;
            // Returns the first operand plus one: 2 becomes 3, which the INT32 destination must
            // then hold.
            plhs[0] = khost::make_real(1, 1, {khost::real_values(prhs[0])[0] + 1});
        });
        in_call([&] {
            kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL), d = KRT_MATRIX(INT32, LOCAL);
            fill<double>(&a, 1, 1, {2});
            fill<double>(&b, 1, 1, {3});
            c.op(&d, &a, &b);
            EXPECT_EQ(called, c.name);
            EXPECT_EQ(nrhs, 2);
            EXPECT_EQ(elements<int32_t>(&d), (std::vector<int32_t>{3})) << "imported into the destination's type";
            // A null second operand is left out of the call and not passed on, so the host
            // function sees one argument.
            c.op(&d, &a, nullptr);
            EXPECT_EQ(nrhs, 1) << "one operand";
        });
        khost::unregister_function(c.name);
    }
}

TEST_F(HostCalls, HostConstantsAreAskedOnce) {
    int asked = 0;
    khost::register_function("realmax", [&](int, kaArray **plhs, int, kaArray **) {
        ++asked;
        plhs[0] = khost::make_scalar(DBL_MAX);
    });
    khost::register_function("realmin", [&](int, kaArray **plhs, int, kaArray **) {
        ++asked;
        plhs[0] = khost::make_scalar(DBL_MIN);
    });
    in_call([&] {
        EXPECT_EQ(krtRealmax(), DBL_MAX);
        EXPECT_EQ(krtRealmin(), DBL_MIN);
        const int after_first = asked;
        // The bound is at most two and not exactly two, so values already cached earlier in the
        // same process pass as well. What matters is that the count does not rise on the second
        // round.
        EXPECT_LE(after_first, 2);
        EXPECT_EQ(krtRealmax(), DBL_MAX);
        EXPECT_EQ(krtRealmin(), DBL_MIN);
        EXPECT_EQ(asked, after_first) << "cached";
    });
    EXPECT_EQ(khost::memory_stats().live_arrays, 0u) << "the host's answers were destroyed";
    khost::unregister_function("realmax");  // the host's own again
    khost::unregister_function("realmin");
}

// krtEval takes no arguments and raises its error outright, so no call needs to be open around it.
TEST_F(HostCalls, EvalIsRefused) {
    EXPECT_RAISES(krtEval(), "Internal Compiler Runtime Error: Compiled programs cannot call 'eval'");
}

}  // namespace
