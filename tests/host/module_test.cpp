// Modules loaded with dlopen, and the khost program run as users run it.
#include <memory>
#include <stdexcept>

#include "support.hpp"

namespace {

class Modules : public host_test::HostTest {};

TEST_F(Modules, AModuleIsCalledBehindTheCallBoundary) {
    khost::Module echo(ECHO_MODULE);
    kaArray *arg = khost::make_complex(1, 2, {1, 2}, {3, 4});
    kaArray *results[2] = {nullptr, nullptr};
    khost::ConsoleCapture console;
    ASSERT_TRUE(echo.call(2, results, 1, &arg).ok);
    EXPECT_EQ(console.text(), "echo: 1 argument(s)\n");
    EXPECT_EQ(khost::real_values(results[0]), (std::vector<double>{1, 2}));
    EXPECT_EQ(khost::imag_values(results[0]), (std::vector<double>{3, 4}));
    EXPECT_EQ(khost::block_owner(kaGetPr(results[0])), results[0]) << "kaSetPr gave the module's block to it";
    EXPECT_EQ(khost::real_values(results[1]), std::vector<double>{1.0});
    for (kaArray *r : results) kaDestroyArray(r);

    // What a call leaves behind is reclaimed; an error comes back as text.
    for (const char *word : {"leak", "fail"}) {
        kaArray *w = kaCreateString(word);
        const khost::Outcome o = echo.call(1, results, 1, &w);
        EXPECT_EQ(o.ok, std::string(word) == "leak");
        if (o.ok) {
            EXPECT_EQ(khost::char_text(results[0]), word);
            kaDestroyArray(results[0]);
        } else {
            EXPECT_EQ(o.error, "echo: failure requested");
            EXPECT_EQ(results[0], nullptr);
        }
        kaDestroyArray(w);
    }
    EXPECT_EQ(console.text().find("not reached"), std::string::npos);
    kaDestroyArray(arg);
}

TEST_F(Modules, UnloadHooksRunWhenTheLastModuleIsReleased) {
    khost::ConsoleCapture console;
    auto first = std::make_unique<khost::Module>(ECHO_MODULE);
    auto second = std::make_unique<khost::Module>(ECHO_MODULE);
    kaArray *w = kaCreateString("atexit");
    kaArray *result = nullptr;
    ASSERT_TRUE(first->call(1, &result, 1, &w).ok);
    kaDestroyArray(result);
    kaDestroyArray(w);
    EXPECT_EQ(khost::at_exit_count(), 1);
    first.reset();
    EXPECT_EQ(khost::at_exit_count(), 1) << "another module is still loaded";
    EXPECT_EQ(console.text().find("released"), std::string::npos);
    second.reset();
    EXPECT_EQ(khost::at_exit_count(), 0);
    EXPECT_NE(console.text().find("echo: released\n"), std::string::npos);
}

TEST_F(Modules, LoadFailuresAreReadable) {
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {"/nonexistent/dir/missing.so", "cannot load module '/nonexistent/dir/missing.so'"},
        {NOFUNCTION_MODULE, "exports no khFunction"},
    };
    for (const auto &c : cases) {
        try {
            khost::Module m(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

using host_test::khost_run;
using host_test::ProgramRun;

TEST(Khost, RunsAModuleAndShowsItsResults) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{ECHO_MODULE, "[1 2; 3 -4.5]"}, "echo: 1 argument(s)\nans =\n    1.0000    2.0000\n    3.0000   -4.5000\n\n"},
        {{ECHO_MODULE}, "echo: 0 argument(s)\nans =\n   42\n\n"},
        {{"-n", "2", ECHO_MODULE, "'it''s'", "3+4i"}, "echo: 2 argument(s)\nans =\nit's\n\nans =\n   2\n\n"},
        {{"-n0", ECHO_MODULE, "[]"}, "echo: 1 argument(s)\nans =\n      []\n\n"},
        {{ECHO_MODULE, "'atexit'"}, "echo: 1 argument(s)\nans =\natexit\n\necho: released\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = khost_run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Khost, FailuresGiveAStatusAndAMessage) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // what stderr begins with
    } cases[] = {
        {{ECHO_MODULE, "'fail'"}, 1, "??? echo: failure requested\n"},
        {{"/nonexistent/missing.so"}, 2, "khost: cannot load module '/nonexistent/missing.so'"},
        {{NOFUNCTION_MODULE}, 2, "khost: module '" NOFUNCTION_MODULE "' exports no khFunction"},
        {{ECHO_MODULE, "1", "[1 2"}, 2, "khost: malformed argument 2: missing ']'\n"},
        {{}, 2, "khost: no module given\n"},
        {{"-n", "x", ECHO_MODULE}, 2, "khost: -n needs a result count"},
        {{"--frobnicate", ECHO_MODULE}, 2, "khost: unknown option '--frobnicate'"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = khost_run(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    const ProgramRun fail = khost_run({ECHO_MODULE, "'fail'"});
    EXPECT_EQ(fail.out, "echo: 1 argument(s)\n") << "no result is shown";
}

TEST(Khost, HelpShowsUsageAndExamples) {
    const ProgramRun r = khost_run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: khost [-n NRESULTS] MODULE.so [ARG ...]\n", 0), 0u);
    EXPECT_NE(r.out.find("Examples:"), std::string::npos);
}

}  // namespace
