// The call boundary seen from compiled code: call_function, errors leaving
// through khErrMsgTxt, host functions behind khCallKORVAN, the console.
#include <cfloat>
#include <new>
#include <stdexcept>
#include <string>

#include "support.hpp"

namespace {

using khost::call_function;
using khost::run_call;

// The outcome of each call is checked from outside it, through the Outcome returned and the host's
// record of blocks and functions.
class Calls : public host_test::HostTest {};

// A compiled function: results 0 and 1 are scalars; with the argument 13 it
// fails after making them.
void two_results(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    // Slot 0 is filled even when no result is wanted, so a caller that passes nlhs = 0 still has
    // to provide for one array.
    for (int i = 0; i < std::max(nlhs, 1); ++i) {
        if (plhs[i] != nullptr) khErrMsgTxt("result slot not null on entry");
        plhs[i] = khost::make_scalar(10.0 + i);
    }
    // Comes after the loop on purpose: the error then leaves results in the slots that somebody
    // has to release.
    if (nrhs > 0 && khost::real_values(prhs[0]) == std::vector<double>{13.0}) khErrMsgTxt("unlucky");
}

TEST_F(Calls, CallFunctionHandsOverResultsOrReleasesThemOnError) {
    // An address that is not an array. If the slots were passed on as they are, two_results would
    // find them not null and report it.
    kaArray *junk = reinterpret_cast<kaArray *>(0x1);
    kaArray *plhs[2] = {junk, junk};
    kaArray *arg = khost::make_scalar(1.0);
    EXPECT_TRUE(call_function(two_results, 2, plhs, 1, &arg).ok) << "slots are nulled before the call";
    EXPECT_EQ(khost::real_values(plhs[1]), std::vector<double>{11.0});
    kaDestroyArray(plhs[0]);
    kaDestroyArray(plhs[1]);

    kaArray *unlucky = khost::make_scalar(13.0);
    // plhs still holds the two arrays destroyed above; after the failure both slots must read
    // null, so the caller has nothing to release.
    const khost::Outcome failed = call_function(two_results, 2, plhs, 1, &unlucky);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "unlucky");
    EXPECT_EQ(plhs[0], nullptr);
    EXPECT_EQ(plhs[1], nullptr);
    EXPECT_TRUE(khost::is_host_array(unlucky)) << "arguments stay the caller's";

    // With no result wanted the function may still fill slot 0.
    kaArray *slot = nullptr;
    EXPECT_TRUE(call_function(two_results, 0, &slot, 0, nullptr).ok);
    EXPECT_EQ(khost::real_values(slot), std::vector<double>{10.0});
    kaDestroyArray(slot);
    EXPECT_TRUE(call_function(two_results, 0, nullptr, 0, nullptr).ok) << "no slots: the result is dropped";

    kaDestroyArray(arg);
    kaDestroyArray(unlucky);
}

TEST_F(Calls, OtherExceptionsLeaveTheCallAfterItIsReclaimed) {
    // Declared outside the lambda, so that the block can be looked up after the call has ended.
    void *p = nullptr;
    EXPECT_THROW(run_call([&] {
                     p = kaMalloc(8);
                     throw std::runtime_error("not a KORVAN error");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(khost::is_live_block(p));
    // A second call would go wrong if the first were still counted as open. Its block is left for
    // the end of the call to reclaim.
    EXPECT_TRUE(run_call([] { kaMalloc(1); }).ok) << "the call stack is consistent again";
}

// A lack of memory inside a call, wherever it arises (the host's C++ side,
// a host function reached through khCallKORVAN), is the run-time error
// "Out of memory", and the call is reclaimed as for any error.
TEST_F(Calls, BadAllocInsideACallIsOutOfMemory) {
    // Allocates before it throws, so a block of the host function is also left for the clean-up.
    khost::register_function("greedy", [](int, kaArray **, int, kaArray **) {
        kaMalloc(8);
        throw std::bad_alloc();
    });
    void *p = nullptr;
    const khost::Outcome direct = run_call([&] {
        p = kaMalloc(8);
        throw std::bad_alloc();
    });
    EXPECT_FALSE(direct.ok);
    EXPECT_EQ(direct.error, "Out of memory");
    EXPECT_FALSE(khost::is_live_block(p));

    // The host function's error is raised where it was called: the caller's
    // frames are abandoned like those of any error.
    bool after_call = false;
    // Stays false because an error does not come back from khCallKORVAN as a return value; the
    // rest of the caller's body is skipped.
    const khost::Outcome through = run_call([&] {
        khCallKORVAN(0, nullptr, 0, nullptr, "greedy");
        after_call = true;
    });
    EXPECT_EQ(through.error, "Out of memory");
    EXPECT_FALSE(after_call);
    khost::unregister_function("greedy");
}

TEST(CallsDeathTest, AnErrorOutsideAnyCallAborts) {
    // The statement runs in a child process, so the abort does not end the test program.
    EXPECT_DEATH(khErrMsgTxt("nobody catches this"), "khost: error outside a call: nobody catches this");
}

TEST_F(Calls, HostFunctionsAreCalledByName) {
    khost::register_function("twice", [](int, kaArray **plhs, int nrhs, kaArray **prhs) {
        if (nrhs != 1) khErrMsgTxt("twice: one argument");
        const double x = khost::real_values(prhs[0]).at(0);
        plhs[0] = khost::make_scalar(2 * x);
    });
    EXPECT_TRUE(khost::has_function("twice"));
    kaArray *arg = khost::make_scalar(21.0);
    ASSERT_TRUE(run_call([&] {
                    kaArray *result = nullptr;
                    // 0 is the answer for success. The result is destroyed inside the call, so
                    // nothing is handed out of it.
                    EXPECT_EQ(khCallKORVAN(1, &result, 1, &arg, "twice"), 0);
                    EXPECT_EQ(khost::real_values(result), std::vector<double>{42.0});
                    kaDestroyArray(result);
                }).ok);

    // The first case reaches the function and fails on its own check of the argument count; the
    // second finds no function of that name.
    const struct {
        int nrhs;
        const char *name;
        std::string error;
    } failures[] = {
        {0, "twice", "twice: one argument"},
        {1, "nosuch", "Undefined function or variable 'nosuch'."},
    };
    for (const auto &f : failures) {
        const auto outcome = run_call([&] {
            kaArray *result = nullptr;
            khCallKORVAN(1, &result, f.nrhs, &arg, f.name);
        });
        EXPECT_EQ(outcome.error, f.error) << f.name;
    }

    khost::unregister_function("twice");
    EXPECT_FALSE(khost::has_function("twice"));
    EXPECT_EQ(run_call([&] { khCallKORVAN(0, &arg, 1, &arg, "twice"); }).error,
              "Undefined function or variable 'twice'.");
    kaDestroyArray(arg);
}

// A host function may call compiled code: that call has a boundary of its
// own, and its error does not abandon the outer call.
TEST_F(Calls, HostFunctionsMayCallCompiledCode) {
    khost::register_function("apply", [](int, kaArray **plhs, int nrhs, kaArray **prhs) {
        kaArray *inner[2] = {nullptr, nullptr};
        // The inner call returns its error as an Outcome, which the next line turns into an
        // ordinary text result. The outer call therefore succeeds in both cases.
        const khost::Outcome o = call_function(two_results, 1, inner, nrhs, prhs);
        plhs[0] = o.ok ? inner[0] : kaCreateString(o.error.c_str());
    });
    // With 1 the inner function succeeds and gives 10; with 13 it fails with "unlucky".
    for (double x : {1.0, 13.0}) {
        kaArray *arg = khost::make_scalar(x);
        kaArray *result = nullptr;
        // Passing 1 and &result declares the array as a result of this call, so it can be read and
        // destroyed after the call has ended.
        ASSERT_TRUE(run_call([&] { khCallKORVAN(1, &result, 1, &arg, "apply"); }, 1, &result).ok);
        if (x == 13.0)
            EXPECT_EQ(khost::char_text(result), "unlucky");
        else
            EXPECT_EQ(khost::real_values(result), std::vector<double>{10.0});
        kaDestroyArray(result);
        kaDestroyArray(arg);
    }
    khost::unregister_function("apply");
}

TEST_F(Calls, TheConsoleGoesToTheInnermostCapture) {
    khost::ConsoleCapture outer;
    // The return value is the number of characters printed: "one and 2%" has 10, with %% counted
    // once.
    EXPECT_EQ(khPrintf("%s and %d%%", "one", 2), 10);
    {
        khost::ConsoleCapture inner;
        khPrintf("%s", "inner");
        EXPECT_EQ(inner.text(), "inner");
    }
    // Long enough to show that output is not cut at a small fixed buffer; the bar after it makes
    // 10001 characters.
    const std::string long_text(10000, 'x');
    EXPECT_EQ(khPrintf("%s|", long_text.c_str()), 10001);
    // The text "inner" is missing here: an inner capture keeps its output and does not pass it on.
    EXPECT_EQ(outer.text(), "one and 2%" + long_text + "|");
    outer.clear();
    EXPECT_EQ(outer.text(), "");
}

TEST_F(Calls, WithoutACaptureTheConsoleIsStdout) {
    testing::internal::CaptureStdout();
    khPrintf("to stdout %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout 1\n");
}

}  // namespace

namespace {

TEST_F(Calls, UnregisteringAReplacementBringsTheHostsOwnBack) {
    // The replacement returns 1, which cannot be confused with the DBL_MAX expected from the
    // host's own function.
    khost::register_function("realmax", [](int, kaArray **plhs, int, kaArray **) { plhs[0] = khost::make_scalar(1); });
    khost::unregister_function("realmax");
    ASSERT_TRUE(khost::has_function("realmax"));
    kaArray *r = nullptr;
    ASSERT_TRUE(run_call([&] { khCallKORVAN(1, &r, 0, nullptr, "realmax"); }, 1, &r).ok);
    EXPECT_EQ(khost::real_values(r), (std::vector<double>{DBL_MAX}));
    kaDestroyArray(r);
    // The host has no function of this name underneath, so unregistering leaves nothing.
    khost::register_function("mine", [](int, kaArray **, int, kaArray **) {});
    khost::unregister_function("mine");
    EXPECT_FALSE(khost::has_function("mine"));
}

}  // namespace
