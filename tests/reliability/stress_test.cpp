// Abandoned calls under stress: many calls of the example modules, most of
// them with arguments that make the module raise at some point of its work
// (the import's checks, bounds, growth, shapes, the host's operators, data
// files, sizes beyond the record's arithmetic), the rest returning.
//
// After every call: the host holds no call-scoped block, no host array but
// the global workspace's, no open data file, and saw no misuse; the STATIC
// chain is intact (counter's STATIC record counts on across every
// abandoned call of the other modules, and the unload hook is registered
// once).  At the end the resident memory has not grown beyond a small
// tolerance after a warm-up (in the plain build: the sanitizers keep freed
// memory in quarantine).
//
// The number of calls is 100 000, or KRT_STRESS_CALLS when it is set (the
// CTest registration makes a smaller run).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kdf.h"
#include "khost/datafile.hpp"
#include "khost/host.hpp"
#include "khost/literal.hpp"
#include "krt.h"

namespace {

std::string module_path(const std::string &name) { return std::string(KRT_EXAMPLES_DIR) + "/" + name + ".so"; }

// Resident memory in bytes (/proc/self/statm: size, resident, ... in pages).
long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

int calls_to_make() {
    const char *env = std::getenv("KRT_STRESS_CALLS");
    return env != nullptr && *env != '\0' ? std::atoi(env) : 100000;
}

// One call: the module, its arguments (KORVAN literals, or a few host
// arrays that literals cannot spell), the result slots, and how it ends.
struct Scenario {
    std::string module;
    std::vector<std::string> args;
    int nlhs;
    std::string error;  // empty: returns; otherwise a part of the error text
};

// A host array for an argument.
kaArray *argument(const std::string &text) {
    if (text == "@sparse") return khost::make_sparse(2, 2);
    if (text == "@cube") return khost::make_nd({2, 2, 2}, KA_CLASS_ARRAY);
    if (text == "@two rows of text") return khost::make_char_codes(2, 2, {'a', 'b', 'c', 'd'});
    if (text == "@long text") return khost::make_char(std::string(10000, 'q'));
    std::string why;
    kaArray *a = khost::parse_literal(text, &why);
    if (a == nullptr) ADD_FAILURE() << "argument " << text << ": " << why;
    return a;
}

class AbandonedCalls : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/krt-stress-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        khost::clear_globals();
        khost::clear_faults();
    }
    void TearDown() override {
        for (const char *f : {"/data.kdf", "/partial.kdf"}) std::remove((dir_ + f).c_str());
        rmdir(dir_.c_str());
        khost::clear_globals();
    }
    std::string dir_;
};

TEST_F(AbandonedCalls, ExampleModulesRaiseAtEveryPointAndLeaveNothingBehind) {
    const std::string data = "'" + dir_ + "/data.kdf'";
    const std::string partial = "'" + dir_ + "/partial.kdf'";
    const std::string missing = "'" + dir_ + "/missing.kdf'";
    const std::vector<Scenario> scenarios = {
        // The import's checks.
        {"sine", {"[0 0.5 1]"}, 1, ""},
        {"sine", {}, 1, ""},
        {"sine", {"@sparse"}, 1, "Sparse matrix encountered"},
        {"sine", {"[1+2i 3]"}, 1, "Encountered a complex value where a real was expected"},
        {"sine", {"@cube"}, 1, "more than 2 dimensions"},
        {"toint", {"[-6 -2.7 1.5 2.5]", "[1 2 3]"}, 2, ""},
        {"toint", {"1", "2.5"}, 2, "Integral valued argument required."},
        {"toint", {"1", "3e9"}, 2, "Integral value larger than maximum encountered"},
        {"toint", {"1", "[1+2i]"}, 2, "Real valued argument required."},
        {"colsum", {"[1 2; 3 4]"}, 1, ""},
        {"colsum", {"[1+2i]"}, 1, "Found a complex value where a real was expected"},
        {"total", {}, 1, ""},
        // Scalars that are not, and bounds.
        {"pick", {"[10 20 30]", "2"}, 1, ""},
        {"pick", {"[10 20 30]", "5"}, 1, "Array bounds exceeded"},
        {"pick", {"[10 20 30]", "0"}, 1, "Array bounds exceeded"},
        {"pick", {"[10 20 30]", "[1 2]"}, 1, "k was compiled as scalar, but is not 1x1"},
        {"squares", {"6"}, 1, ""},
        {"squares", {"[1 2]"}, 1, "n was compiled as scalar, but is not 1x1"},
        {"carve", {"4"}, 1, ""},
        {"carve", {"1"}, 1, "Array bounds exceeded"},        // a deletion beyond the columns
        {"carve", {"1500"}, 1, ""},                          // a deletion mask from the STATIC chain
        {"carve", {"'ab'"}, 1, "n was compiled as scalar, but is not 1x1"},
        {"clip", {"[1 5 2; 7 3 9]", "4"}, 2, ""},
        {"clip", {"[1 5 2]", "[1 2]"}, 2, "limit was compiled as scalar, but is not 1x1"},
        // The host's operators.
        {"solve", {"[4 1; 2 3]", "[6; 8]"}, 1, ""},
        {"solve", {"[1 2; 2 4]", "[1; 2]"}, 1, ""},
        {"solve", {"[4 1; 2 3]", "[1; 2; 3]"}, 1, "Matrix dimensions must agree."},
        // Strings, and an error text built at run time.
        {"words", {"'Hello World hello'", "'HELLO'"}, 4, ""},
        {"words", {"@two rows of text", "'ab'"}, 4, "Inputs to findstr cannot be padded string matrices"},
        {"shout", {"'loud'"}, 0, "cannot shout LOUD!"},
        {"shout", {"@long text"}, 0, "cannot shout QQQ"},
        // Sizes beyond the record's arithmetic, ranges without a number.
        {"oversize", {}, 1, "Out of memory"},
        {"steps", {"0", "1", "4"}, 2, ""},
        {"steps", {"0", "1", "1"}, 2, ""},
        {"steps", {"0", "1", "1e10"}, 2, "Out of memory"},
        // Data files: written, read, missing, lacking a variable.
        {"keep", {data, "5"}, 0, ""},
        {"keep", {data, "1e10"}, 0, "Out of memory"},
        {"load_back", {data}, 2, ""},
        {"load_back", {missing}, 2, "Can't open file"},
        {"load_back", {partial}, 2, "does not contain an array named label"},
        // A STATIC record that outlives every call.
        {"counter", {}, 0, ""},
    };

    std::map<std::string, std::unique_ptr<khost::Module>> modules;
    for (const Scenario &s : scenarios)
        if (!modules.count(s.module)) modules[s.module] = std::make_unique<khost::Module>(module_path(s.module));

    // A file that holds v and no label.
    {
        khost::Outcome o = khost::run_call([&] {
            kdfFile *f = kdfOpen((dir_ + "/partial.kdf").c_str(), "w");
            kaArray *v = khost::make_scalar(1);
            kaSetName(v, "v");
            kdfPutArray(f, v);
            kdfClose(f);
        });
        ASSERT_TRUE(o.ok) << o.error;
        // data.kdf exists before the first load.
        kaArray *args[2] = {argument(data), argument("3")};
        ASSERT_TRUE(modules["keep"]->call(0, nullptr, 2, args).ok);
        for (kaArray *a : args) kaDestroyArray(a);
    }

    const int calls = calls_to_make();
    const int warm_up = std::min(2000, calls / 10);
    long resident_after_warm_up = 0;
    int counted = 0;  // counter's calls so far
    uint32_t lcg = 12345;
    int failures = 0;
    for (int call = 0; call < calls && failures < 10; ++call) {
        if (call == warm_up) resident_after_warm_up = resident_bytes();
        lcg = lcg * 1664525u + 1013904223u;
        const Scenario &s = scenarios[(lcg >> 8) % scenarios.size()];
        std::vector<kaArray *> args;
        for (const std::string &a : s.args) args.push_back(argument(a));
        std::vector<kaArray *> results(static_cast<std::size_t>(std::max(s.nlhs, 1)), nullptr);
        khost::ConsoleCapture console;
        const khost::Outcome outcome =
            modules[s.module]->call(s.nlhs, s.nlhs > 0 ? results.data() : nullptr, static_cast<int>(args.size()),
                                    args.data());
        const std::string what = "call " + std::to_string(call) + ": " + s.module;
        bool ok = true;
        if (s.error.empty()) {
            ok = outcome.ok;
            EXPECT_TRUE(outcome.ok) << what << ": " << outcome.error;
        } else {
            ok = !outcome.ok && outcome.error.find(s.error) != std::string::npos;
            EXPECT_FALSE(outcome.ok) << what;
            EXPECT_NE(outcome.error.find(s.error), std::string::npos) << what << ": " << outcome.error;
        }
        if (s.module == "counter" && outcome.ok) {
            ++counted;
            const std::string line = "call " + std::to_string(counted) + " of this module\n";
            ok = ok && console.text() == line;
            EXPECT_EQ(console.text(), line) << what << ": the STATIC record lost its count";
        }
        for (kaArray *r : results)
            if (r != nullptr) kaDestroyArray(r);
        for (kaArray *a : args) kaDestroyArray(a);

        const khost::MemoryStats stats = khost::memory_stats();
        const bool clean = stats.call_scoped == 0 && stats.live_arrays == khost::global_names().size() &&
                           khost::faults().empty() && khost::open_data_files() == 0 && khost::at_exit_count() <= 1 &&
                           (counted == 0 || khost::at_exit_count() == 1);
        EXPECT_TRUE(clean) << what << ": " << stats.call_scoped << " call-scoped blocks, " << stats.live_arrays
                           << " host arrays for " << khost::global_names().size() << " globals, "
                           << khost::open_data_files() << " open data files, " << khost::at_exit_count()
                           << " unload hooks, " << (khost::faults().empty() ? "" : khost::faults().front());
        if (!ok || !clean) ++failures;
    }
    EXPECT_GT(counted, 0);

#ifdef KRT_STRESS_RESIDENT
    // Past the warm-up, the host's own tables and the C library's heap have
    // their working size: what the calls abandon must not add up.
    const long growth = resident_bytes() - resident_after_warm_up;
    std::printf("%d calls (%d of counter): resident memory %ld KiB after %d calls, %+ld KiB at the end\n", calls, counted,
                resident_after_warm_up >> 10, warm_up, growth / 1024);
    EXPECT_LT(growth, 8L << 20) << "resident memory grew by " << growth << " bytes over " << calls - warm_up << " calls";
#else
    (void)resident_after_warm_up;
#endif
    modules.clear();
    EXPECT_EQ(khost::at_exit_count(), 0) << "the unload hook ran when the last module was released";
}

}  // namespace
