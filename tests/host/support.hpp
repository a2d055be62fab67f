// Shared by the host's suites: a fixture that checks that every test leaves
// the host's memory as it found it and caused no misuse it did not expect,
// and a runner of the khost program.
#ifndef KHOST_TEST_SUPPORT_HPP
#define KHOST_TEST_SUPPORT_HPP

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "khost/host.hpp"
#include "krt.h"

extern char **environ;

namespace host_test {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        khost::clear_faults();
        khost::clear_globals();
        before_ = khost::memory_stats();
    }
    void TearDown() override {
        khost::clear_globals();
        const khost::MemoryStats now = khost::memory_stats();
        EXPECT_EQ(now.live_blocks, before_.live_blocks) << "blocks leaked";
        EXPECT_EQ(now.call_scoped, before_.call_scoped) << "call-scoped blocks left over";
        EXPECT_EQ(now.live_arrays, before_.live_arrays) << "arrays leaked";
        const std::vector<std::string> f = khost::faults();
        EXPECT_TRUE(f.empty()) << "unexpected fault: " << f.front();
    }
    // The faults seen so far, which the test expected: they are forgotten.
    std::vector<std::string> take_faults() {
        std::vector<std::string> f = khost::faults();
        khost::clear_faults();
        return f;
    }
    khost::MemoryStats before_;
};

// A record as compiled code declares it.
inline kaArray compiled(int type, int scope = LOCAL) {
    kaArray r = KRT_MATRIX(type, scope);
    return r;
}

#ifdef KHOST_PROGRAM
// What a run of the khost program gave.
struct ProgramRun {
    int status;
    std::string out, err;
};

inline std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the khost program with the arguments, its output and errors going to
// files that are read back and removed.
inline ProgramRun khost_run(std::vector<std::string> args) {
    const std::string base = testing::TempDir() + "khost_run_" + std::to_string(getpid());
    const std::string out = base + ".out", err = base + ".err";
    args.insert(args.begin(), KHOST_PROGRAM);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, KHOST_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot run khost");
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}
#endif

}  // namespace host_test

#endif
