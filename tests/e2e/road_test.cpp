// Compiled modules in the reference host, end to end: arguments in, results
// out, errors with their lines, and nothing left behind by a call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "khost/host.hpp"
#include "krt.h"

namespace {

// KRT_EXAMPLES_DIR is supplied by the build, so callers give the bare name: "sine" becomes
// KRT_EXAMPLES_DIR/sine.so.
std::string module_path(const char *name) { return std::string(KRT_EXAMPLES_DIR) + "/" + name + ".so"; }

// Runs khost with the arguments; returns its exit status and its output.
int run_khost(const std::string &args, std::string *out) {
    // The shell parses this command, so a caller must quote an argument with spaces or brackets
    // itself, as in '[0 1]'. Standard error is merged into the pipe, which is how error messages
    // reach out.
    const std::string cmd = std::string(KRT_KHOST) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    char buf[4096];
    // Lets one string serve several runs: without this the output of the previous run would stay
    // in front.
    out->clear();
    while (size_t got = fread(buf, 1, sizeof buf, p)) out->append(buf, got);
    // pclose waits for the program and gives its wait status, so it has to follow the loop that
    // drains the pipe to its end.
    const int status = pclose(p);
    // A program ended by a signal has no exit status; -1 cannot equal a real one, which lies
    // between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// After each test the host's own books must balance. A test therefore has to destroy the arguments
// it makes and the results it receives, or it fails here even when its own checks passed.
class Road : public ::testing::Test {
protected:
    void TearDown() override {
        const khost::MemoryStats stats = khost::memory_stats();
        EXPECT_EQ(stats.call_scoped, 0u);
        EXPECT_EQ(stats.live_arrays, 0u) << "stray host arrays";
        // The message after << is evaluated only when the expectation fails, that is, when the
        // list has an entry, so front() is not called on an empty list.
        EXPECT_TRUE(khost::faults().empty()) << khost::faults().front();
    }
};

TEST_F(Road, SineOfAHostArray) {
    khost::Module sine(module_path("sine"));
    kaArray *x = khost::make_real(3, 1, {0.0, 0.5, -2.0});
    kaArray *y = nullptr;
    const khost::Outcome outcome = sine.call(1, &y, 1, &x);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->type, KA_CLASS_ARRAY);
    EXPECT_EQ(kaGetM(y), 3);
    EXPECT_EQ(kaGetN(y), 1);
    // The comparison is exact, without a tolerance: the module has to give the same doubles as
    // std::sin does here.
    EXPECT_EQ(khost::real_values(y), (std::vector<double>{std::sin(0.0), std::sin(0.5), std::sin(-2.0)}));
    EXPECT_EQ(khost::real_values(x), (std::vector<double>{0.0, 0.5, -2.0})) << "the argument is the host's";
    // The data block must be recorded under the result itself and not under the argument, since x
    // and y are destroyed separately.
    EXPECT_EQ(khost::block_owner(kaGetPr(y)), y);
    kaDestroyArray(y);
    kaDestroyArray(x);
}

// Every failing call is followed by a good one on the same loaded module, so state left behind by
// the abandoned call would spoil a result that is checked.
TEST_F(Road, ImportErrorsAbandonTheCallAndTheNextCallRunsClean) {
    khost::Module sine(module_path("sine"));
    kaArray *sparse = khost::make_sparse(2, 2);
    kaArray *cube = khost::make_nd({2, 2, 3}, KA_CLASS_ARRAY);
    // The elements are 1+0i and 2+1i: one nonzero imaginary part among the values.
    kaArray *complex = khost::make_complex(1, 2, {1, 2}, {0, 1});
    struct Case { kaArray *arg; const char *error; } cases[] = {
        {sparse, "Runtime Error: Sparse matrix encountered: illegal in compiled code, line 1"},
        {cube, "Runtime Error: Matrix with more than 2 dimensions encountered: not supported in compiled code, line 1"},
        {complex, "Runtime Error: Encountered a complex value where a real was expected, line 1"},
    };
    for (const Case &c : cases) {
        // c is const, while call takes the address of a modifiable pointer, hence the local copy.
        kaArray *arg = c.arg;
        kaArray *y = nullptr;
        const khost::Outcome failed = sine.call(1, &y, 1, &arg);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.error, c.error);
        EXPECT_EQ(y, nullptr);
        // Checked at once after the failure, because the good call below could otherwise hide or
        // add to what was left.
        EXPECT_EQ(khost::memory_stats().call_scoped, 0u);
        // The three are sparse, cube and complex. The count has to be taken before x is made.
        EXPECT_EQ(khost::memory_stats().live_arrays, 3u) << "only the arguments remain";

        kaArray *x = khost::make_real(1, 2, {1.0, 2.0});
        // y is reused as the slot; the failed call was just seen to leave it null.
        const khost::Outcome ok = sine.call(1, &y, 1, &x);
        ASSERT_TRUE(ok.ok) << ok.error;
        EXPECT_EQ(khost::real_values(y), (std::vector<double>{std::sin(1.0), std::sin(2.0)}));
        kaDestroyArray(y);
        kaDestroyArray(x);
    }
    for (kaArray *a : {sparse, cube, complex}) kaDestroyArray(a);
}

TEST_F(Road, GrowthAndConversions) {
    khost::Module squares(module_path("squares"));
    kaArray *n = khost::make_scalar(5);
    kaArray *v = nullptr;
    // The argument 5 asks for five squares, 1 to 25, in a single row.
    ASSERT_TRUE(squares.call(1, &v, 1, &n).ok);
    EXPECT_EQ(kaGetM(v), 1);
    EXPECT_EQ(khost::real_values(v), (std::vector<double>{1, 4, 9, 16, 25}));
    kaDestroyArray(v);
    kaDestroyArray(n);

    khost::Module toint(module_path("toint"));
    // The first array tests rounding and the second the range. Halves go away from zero: 1.5 gives
    // 2 and 2.5 gives 3, where rounding to even would give 2, and -2.7 gives -3. -2147483648 is
    // the smallest 32-bit integer and has to pass unchanged.
    kaArray *args[2] = {khost::make_real(1, 4, {-6, -2.7, 1.5, 2.5}), khost::make_real(1, 2, {-2147483648.0, 7})};
    kaArray *out[2] = {nullptr, nullptr};
    ASSERT_TRUE(toint.call(2, out, 2, args).ok);
    EXPECT_EQ(khost::real_values(out[0]), (std::vector<double>{-6, -3, 2, 3}));
    EXPECT_EQ(khost::real_values(out[1]), (std::vector<double>{-2147483648.0, 7}));
    // args[0] is left out because the failing call below uses it again.
    for (kaArray *a : {out[0], out[1], args[1]}) kaDestroyArray(a);
    // 3e9 lies above 2147483647, the largest 32-bit integer.
    args[1] = khost::make_real(1, 2, {1, 3e9});
    // out still holds the pointers destroyed above, so after this failure only the arguments are
    // destroyed.
    const khost::Outcome failed = toint.call(2, out, 2, args);
    EXPECT_EQ(failed.error, "Runtime Error: Integral value larger than maximum encountered, line 1");
    for (kaArray *a : args) kaDestroyArray(a);
}

TEST_F(Road, ScalarLoopsOverARange) {
    khost::Module steps(module_path("steps"));
    kaArray *args[3] = {khost::make_scalar(0), khost::make_scalar(1), khost::make_scalar(4)};
    kaArray *out[2] = {nullptr, nullptr};
    ASSERT_TRUE(steps.call(2, out, 3, args).ok);
    // The expected values are the thirds 0, 1/3, 2/3 and 1 to one decimal; the second result has
    // the same points as whole numbers, 0, 0, 1 and 1.
    EXPECT_EQ(khost::real_values(out[0]), (std::vector<double>{0, 0.3, 0.7, 1}));
    EXPECT_EQ(khost::real_values(out[1]), (std::vector<double>{0, 0, 1, 1}));
    for (kaArray *a : {out[0], out[1], args[0], args[1], args[2]}) kaDestroyArray(a);

    khost::Module pick(module_path("pick"));
    kaArray *in[2] = {khost::make_real(1, 3, {10, 20, 30}), khost::make_scalar(5)};
    kaArray *x = nullptr;
    // Subscript 5 is beyond the three elements. The message names the subscript and the shape, and
    // the failed call yields no array to destroy.
    EXPECT_EQ(pick.call(1, &x, 2, in).error,
              "Runtime Error: Array bounds exceeded: \n    Reference to element (5) in array of size 1x3, line 2");
    // Only the subscript is replaced; in[0] serves both calls.
    kaDestroyArray(in[1]);
    in[1] = khost::make_scalar(3);
    ASSERT_TRUE(pick.call(1, &x, 2, in).ok);
    // Subscripts count from one, so 3 picks the last of 10, 20, 30.
    EXPECT_EQ(khost::real_values(x), (std::vector<double>{30}));
    for (kaArray *a : {x, in[0], in[1]}) kaDestroyArray(a);
}

TEST_F(Road, BracketsDeletionAndAHostSolve) {
    khost::Module carve(module_path("carve"));
    kaArray *n = khost::make_scalar(4);
    kaArray *m = nullptr;
    ASSERT_TRUE(carve.call(1, &m, 1, &n).ok);
    EXPECT_EQ(kaGetM(m), 2);
    EXPECT_EQ(kaGetN(m), 3);
    // Values are listed column by column: the 2x3 result has the columns (2, 200), (4, 400) and
    // (7, 9).
    EXPECT_EQ(khost::real_values(m), (std::vector<double>{2, 200, 4, 400, 7, 9}));
    kaDestroyArray(m);
    kaDestroyArray(n);

    khost::Module solve(module_path("solve"));
    // Column by column, the matrix is [4 1; 2 3] and the right side [1; 2]. The determinant is 10,
    // so x is (3*1 - 1*2)/10 = 0.1 and (4*2 - 2*1)/10 = 0.6.
    kaArray *args[2] = {khost::make_real(2, 2, {4, 2, 1, 3}), khost::make_real(2, 1, {1, 2})};
    kaArray *x = nullptr;
    // Must exist before the call, so that what the module prints is caught here instead of going
    // to standard output.
    khost::ConsoleCapture console;
    ASSERT_TRUE(solve.call(1, &x, 2, args).ok);
    const std::vector<double> v = khost::real_values(x);
    // A fatal check, because v[0] and v[1] are read next.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[0], 0.1, 1e-15);
    EXPECT_NEAR(v[1], 0.6, 1e-15);
    // rfind with position 0 can match only at the start, so this tests a prefix; the number
    // printed after it is left open.
    EXPECT_EQ(console.text().rfind("residual norm ", 0), 0u) << console.text();
    for (kaArray *a : {x, args[0], args[1]}) kaDestroyArray(a);
}

TEST_F(Road, ColumnLoopsAccumulateIntoAGlobalSeenByAnotherModule) {
    // The first expected sum, 10, holds only if no earlier test left a value in the global.
    khost::clear_globals();
    khost::Module colsum(module_path("colsum"));
    khost::Module total(module_path("total"));
    kaArray *m = khost::make_real(2, 2, {1, 2, 3, 4});
    // The elements add up to 1+2+3+4 = 10. The second call finds 10 in the global and adds 10
    // more, which shows that the value outlives a call.
    for (double expected : {10.0, 20.0}) {
        kaArray *t = nullptr;
        ASSERT_TRUE(colsum.call(1, &t, 1, &m).ok);
        EXPECT_EQ(khost::real_values(t), (std::vector<double>{expected}));
        kaDestroyArray(t);
    }
    kaArray *seen = nullptr;
    ASSERT_TRUE(total.call(1, &seen, 0, nullptr).ok);
    EXPECT_EQ(khost::real_values(seen), (std::vector<double>{20}));
    // The array is only read here and not destroyed; clear_globals at the end deals with the
    // globals.
    EXPECT_EQ(khost::real_values(khost::global("acc")), (std::vector<double>{20}));
    kaDestroyArray(seen);
    kaDestroyArray(m);
    khost::clear_globals();
}

TEST_F(Road, StringsAndLogicalSubscripts) {
    khost::Module words(module_path("words"));
    kaArray *args[2] = {khost::make_char("Hello World hello"), khost::make_char("HELLO")};
    kaArray *out[4] = {nullptr, nullptr, nullptr, nullptr};
    ASSERT_TRUE(words.call(4, out, 2, args).ok);
    EXPECT_EQ(khost::char_text(out[0]), "HELLO WORLD HELLO");
    EXPECT_EQ(khost::char_text(out[1]), "hello world hello");
    // Positions count from one and ignore case: "Hello " and "World " take 12 characters, so the
    // second match starts at 13.
    EXPECT_EQ(khost::real_values(out[2]), (std::vector<double>{1, 13}));
    EXPECT_EQ(khost::real_values(out[3]), (std::vector<double>{0}));
    // The comparison result must carry the logical flag, since its value 0 alone would look like
    // an ordinary number.
    EXPECT_NE(out[3]->flags & KA_LOGICAL, 0u);
    for (kaArray *a : {out[0], out[1], out[2], out[3], args[0], args[1]}) kaDestroyArray(a);

    khost::Module clip(module_path("clip"));
    kaArray *in[2] = {khost::make_real(2, 3, {1, 7, 5, 3, 2, 9}), khost::make_scalar(4)};
    kaArray *res[2] = {nullptr, nullptr};
    ASSERT_TRUE(clip.call(2, res, 2, in).ok);
    EXPECT_EQ(kaGetN(res[0]), 4);
    // The limit is 4. Column by column, 7, 5 and 9 are cut to 4, and a fourth column of zeros is
    // added to the 2x3 input.
    EXPECT_EQ(khost::real_values(res[0]), (std::vector<double>{1, 4, 4, 3, 2, 4, 0, 0}));
    // The positions of the values above 4, counted down the columns: 7 is second, 5 third and 9
    // sixth.
    EXPECT_EQ(khost::real_values(res[1]), (std::vector<double>{2, 3, 6}));
    EXPECT_EQ(khost::real_values(in[0]), (std::vector<double>{1, 7, 5, 3, 2, 9})) << "the argument is untouched";
    for (kaArray *a : {res[0], res[1], in[0], in[1]}) kaDestroyArray(a);
}

TEST_F(Road, ResultsSavedByOneModuleLoadBackInAnother) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/krt-road-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string file = dir + "/squares";
    khost::Module keep(module_path("keep"));
    khost::Module load_back(module_path("load_back"));
    kaArray *args[2] = {khost::make_char(file), khost::make_scalar(3)};
    ASSERT_TRUE(keep.call(0, nullptr, 2, args).ok);
    kaArray *out[2] = {nullptr, nullptr};
    // The argument count is 1, so just the file name in args[0] is passed, although args has two
    // entries.
    ASSERT_TRUE(load_back.call(2, out, 1, args).ok);
    EXPECT_EQ(khost::real_values(out[0]), (std::vector<double>{1, 4, 9}));
    EXPECT_EQ(khost::char_text(out[1]), "squares");
    for (kaArray *a : {out[0], out[1], args[1]}) kaDestroyArray(a);
    kaDestroyArray(args[0]);
    kaArray *missing = khost::make_char(dir + "/none");
    kaArray *v = nullptr;
    EXPECT_EQ(load_back.call(1, &v, 1, &missing).error, "Runtime Error: Can't open file " + dir + "/none.kdf, line 2");
    kaDestroyArray(missing);
    std::filesystem::remove_all(dir);
}

TEST_F(Road, TheErrorFunctionWithAMessageBuiltAtRunTime) {
    khost::Module shout(module_path("shout"));
    kaArray *word = khost::make_char("loud");
    EXPECT_EQ(shout.call(0, nullptr, 1, &word).error, "Runtime Error: cannot shout LOUD!, line 3");
    kaDestroyArray(word);
}

// Empty arguments of every shape through the modules that size an
// elementwise result: an empty operand gives an empty result, and shapes
// that do not combine (0 x n with its n x 0 transpose) raise the mismatch
// instead of sizing a result larger than either operand.
TEST_F(Road, EmptyOperandsOfElementwiseResults) {
    khost::Module gram(module_path("gram"));
    khost::Module polar(module_path("polar"));
    // An empty error text means success. The transpose of 0x3 is 3x0, which does not match; 0x0 is
    // its own transpose and does.
    struct Case { int m, n; const char *error; } cases[] = {
        {0, 3, "Runtime Error: Array shape mismatch: combining 3x0 with 0x3, line 4"},
        {4, 0, "Runtime Error: Array shape mismatch: combining 0x4 with 4x0, line 4"},
        {0, 0, ""},
    };
    for (const Case &c : cases) {
        kaArray *a = khost::make_real(c.m, c.n, std::vector<double>{});
        kaArray *out[2] = {nullptr, nullptr};
        const khost::Outcome outcome = gram.call(2, out, 1, &a);
        EXPECT_EQ(outcome.error, c.error) << c.m << "x" << c.n;
        if (outcome.ok) {
            // The product is zero if either extent is, so this accepts any empty shape.
            EXPECT_EQ(kaGetM(out[1]) * kaGetN(out[1]), 0);
            for (kaArray *r : out) kaDestroyArray(r);
        }
        kaDestroyArray(a);
    }
    kaArray *args[2] = {khost::make_real(2, 3, {1, 2, 3, 4, 5, 6}), khost::make_real(2, 0, std::vector<double>{})};
    kaArray *out[2] = {nullptr, nullptr};
    const khost::Outcome outcome = polar.call(2, out, 2, args);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // Both extents are compared, because 0x0 would be just as empty but wrong.
    EXPECT_EQ(khost::dims_of(out[0]), (std::vector<int>{0, 3})) << "2 x 3 with the empty square of 2 x 0";
    for (kaArray *r : out) kaDestroyArray(r);
    for (kaArray *a : args) kaDestroyArray(a);
}

// No fixture is needed: khost runs as a separate process, whose arrays the accounting of this one
// cannot see.
TEST(RoadKhost, ShowsResultsAndErrors) {
    std::string out;
    EXPECT_EQ(run_khost(module_path("sine") + " '[0 1]'", &out), 0);
    // sin(1) is 0.84147..., shown with four decimals.
    EXPECT_NE(out.find("0.8415"), std::string::npos) << out;
    // A run-time error in the module gives exit status 1. The whole output is compared below, so
    // nothing may be printed besides the error.
    EXPECT_EQ(run_khost(module_path("squares") + " '[1 2]'", &out), 1);
    EXPECT_EQ(out, "??? Runtime Error: n was compiled as scalar, but is not 1x1, line 1\n");
}

}  // namespace
