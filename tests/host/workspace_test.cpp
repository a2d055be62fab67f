// The global workspace, the host function "clear", and the unload hook.
#include <cstring>

#include "support.hpp"

namespace {

using host_test::compiled;
using khost::global;
using khost::run_call;

// Exercises the host's named global workspace through run_call, the call boundary that turns a
// raised error into an outcome with ok and error. Records are made and named outside a call,
// stored with khPutArray inside one, and then inspected through global() and global_names(). The
// workspace keeps copies, so each test destroys the records it made itself and leaves the stored
// ones to the fixture's teardown, which clears the workspace and then compares block and array
// counts. The last tests reach the same workspace through the host function "clear" and check the
// functions registered with khAtExit, which report through the shared counter hook_runs.
class Workspace : public host_test::HostTest {};

// Returns the same pointer, so that a record can be made and named in one expression; ownership
// stays with the caller.
kaArray *named(kaArray *a, const char *name) {
    kaSetName(a, name);
    return a;
}

TEST_F(Workspace, PutStoresACopyAndGetReturnsTheHostsRecord) {
    kaArray *x = named(khost::make_real(1, 2, {1, 2}), "x");
    ASSERT_TRUE(run_call([&] {
                    // A name that is not stored gives a null pointer and no error: the call still
                    // ends ok.
                    EXPECT_EQ(khGetArrayPtr("x", "global"), nullptr);
                    EXPECT_EQ(khPutArray(x, "global"), 0);
                }).ok);
    kaArray *g = global("x");
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g, x);
    static_cast<double *>(kaGetPr(x))[0] = 5;  // the caller's record is its own
    EXPECT_EQ(khost::real_values(g), (std::vector<double>{1, 2}));
    EXPECT_TRUE(khost::is_host_array(g)) << "the call's end does not reclaim the workspace";

    ASSERT_TRUE(run_call([&] {
                    EXPECT_EQ(khGetArrayPtr("x", "global"), g);
                    // Source and stored record are the same object here. A store that released the
                    // old record before copying the new one would lose the values 1, 2 checked
                    // next.
                    EXPECT_EQ(khPutArray(g, "global"), 0) << "storing the host's own record again";
                    EXPECT_EQ(khost::real_values(khGetArrayPtr("x", "global")), (std::vector<double>{1, 2}));
                    khPutArray(x, "global");
                }).ok);
    EXPECT_EQ(khost::real_values(global("x")), (std::vector<double>{5, 2}));
    // The two extra arrays are x itself and one stored copy, although three puts were made under
    // the same name.
    EXPECT_EQ(khost::memory_stats().live_arrays, before_.live_arrays + 2) << "replaced copies are destroyed";
    kaDestroyArray(x);
}

// The library stores records in host form from its own stack (exports) and
// blank records for variables without a value.
TEST_F(Workspace, PutAcceptsAnyRecordInHostForm) {
    // A record on the stack, brought into host form by hand: the type and flags are overwritten
    // and the data is a local array, so the workspace must copy the elements to keep them.
    kaArray view = compiled(REAL, TEMP);
    double data[2] = {1, 0};
    view.type = KA_CLASS_ARRAY;
    view.flags = KA_LOGICAL | KA_TEMPORARY;
    kaSetM(&view, 2);
    kaSetN(&view, 1);
    kaSetPr(&view, data);
    kaSetName(&view, "mask");
    kaArray *blank = named(kaCreateNumericArray(0, nullptr, -1, 0), "unset");
    kaArray *text = named(kaCreateString("abc"), "text");
    ASSERT_TRUE(run_call([&] {
                    for (kaArray *a : {&view, blank, text}) khPutArray(a, "global");
                }).ok);
    // Stored in the order mask, unset, text, but listed alphabetically.
    EXPECT_EQ(khost::global_names(), (std::vector<std::string>{"mask", "text", "unset"}));
    EXPECT_EQ(global("mask")->flags & KA_LOGICAL, KA_LOGICAL);
    EXPECT_EQ(khost::real_values(global("mask")), (std::vector<double>{1, 0}));
    EXPECT_NE(kaGetPr(global("mask")), static_cast<void *>(data));
    EXPECT_EQ(global("unset")->type, KA_CLASS_CLEAR);
    EXPECT_EQ(khost::char_text(global("text")), "abc");
    // Only the two created records are destroyed; view and its data belong to this function's
    // stack.
    kaDestroyArray(blank);
    kaDestroyArray(text);
}

TEST_F(Workspace, MisuseIsARunTimeError) {
    kaArray *x = named(khost::make_scalar(1), "x");
    kaArray *unnamed = khost::make_scalar(1);
    // Left in compiled form on purpose. It gets a name so that a missing name cannot be the reason
    // for its refusal.
    kaArray local = compiled(REAL);
    kaSetName(&local, "local");
    const struct {
        std::function<void()> body;
        std::string error;
    } cases[] = {
        {[&] { khPutArray(x, "base"); }, "khPutArray: unknown workspace 'base' (the host has only \"global\")"},
        {[&] { khGetArrayPtr("x", "caller"); }, "khGetArrayPtr: unknown workspace 'caller' (the host has only \"global\")"},
        {[&] { khPutArray(unnamed, "global"); }, "khPutArray: the array has no name"},
        {[&] { khPutArray(&local, "global"); },
         "khPutArray: cannot store 'local': a compiled record (type 35) is not in host form"},
    };
    // Each body has a call of its own, so an error in one case does not keep the next from
    // running.
    for (const auto &c : cases) EXPECT_EQ(run_call(c.body).error, c.error);
    EXPECT_TRUE(khost::global_names().empty());
    kaDestroyArray(x);
    kaDestroyArray(unnamed);
}

TEST_F(Workspace, DestroyingAGlobalIsRefused) {
    kaArray *x = named(khost::make_scalar(1), "x");
    ASSERT_TRUE(run_call([&] { khPutArray(x, "global"); }).ok);
    kaDestroyArray(global("x"));
    // The refusal is recorded as a fault, not raised. Taking it here empties the list, which the
    // teardown expects to be empty.
    EXPECT_EQ(take_faults().size(), 1u);
    EXPECT_TRUE(khost::is_host_array(global("x")));
    kaDestroyArray(x);
}

// The host function "clear", called the way the library calls it.
void clear(std::initializer_list<const char *> words) {
    std::vector<kaArray *> args;
    for (const char *w : words) args.push_back(kaCreateString(w));
    kaArray *result = nullptr;
    const auto outcome = run_call([&] {
        khCallKORVAN(0, &result, static_cast<int>(args.size()), args.data(), "clear");
    });
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(result, nullptr);
    // The call does not take over its arguments; they were made before it and are released here.
    for (kaArray *a : args) kaDestroyArray(a);
}

TEST_F(Workspace, ClearRemovesOneGlobalOrAll) {
    for (const char *name : {"a", "b", "c"}) {
        kaArray *v = named(khost::make_scalar(1), name);
        ASSERT_TRUE(run_call([&] { khPutArray(v, "global"); }).ok);
        kaDestroyArray(v);
    }
    clear({"global", "b"});
    EXPECT_EQ(khost::global_names(), (std::vector<std::string>{"a", "c"}));
    // Clearing a name that is not stored is no error, since clear() above expects an ok outcome.
    clear({"global", "nosuch"});
    clear({"x"});  // not the global workspace: the host has nothing else to clear
    EXPECT_EQ(khost::global_names().size(), 2u);
    clear({"global"});
    EXPECT_TRUE(khost::global_names().empty());

    kaArray *number = khost::make_scalar(1);
    // The same variable serves as result slot and argument list. The call fails without touching
    // it, so the array can still be destroyed below.
    EXPECT_EQ(run_call([&] { khCallKORVAN(0, &number, 1, &number, "clear"); }).error,
              "clear: arguments must be names");
    kaDestroyArray(number);
}

// hook adds 1 and other_hook adds 10, so the sum tells which ran: from 0, 11 is one run of each,
// while 12 would mean hook ran twice.
int hook_runs = 0;
void hook() { ++hook_runs; }
void other_hook() { hook_runs += 10; }
void failing_hook() { khErrMsgTxt("cannot release"); }

TEST_F(Workspace, AtExitFunctionsRunOnceWhenTheLibraryIsReleased) {
    hook_runs = 0;
    // This counter runs on over the whole process, so the test compares with its starting value
    // and not with 0.
    const int registrations = khost::at_exit_registrations();
    khAtExit(hook);
    khAtExit(other_hook);
    khAtExit(hook);
    EXPECT_EQ(khost::at_exit_count(), 2) << "the same function once";
    // The repeated hook counts as a third registration even though it adds no third function.
    EXPECT_EQ(khost::at_exit_registrations(), registrations + 3);
    khost::release_library();
    EXPECT_EQ(hook_runs, 11);
    EXPECT_EQ(khost::at_exit_count(), 0);
    khost::release_library();
    EXPECT_EQ(hook_runs, 11) << "forgotten once run";

    khAtExit(failing_hook);
    khAtExit(hook);
    testing::internal::CaptureStderr();
    khost::release_library();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot release"), std::string::npos);
    EXPECT_EQ(hook_runs, 12) << "a failing function does not stop the others";
    // The error from failing_hook is also recorded as a fault, which must be taken before the
    // teardown looks.
    EXPECT_EQ(take_faults().size(), 1u);
}

}  // namespace
