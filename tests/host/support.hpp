// Shared by the host's suites: a fixture that checks that every test leaves
// the host's memory as it found it and caused no misuse it did not expect.
#ifndef KHOST_TEST_SUPPORT_HPP
#define KHOST_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "khost/host.hpp"
#include "krt.h"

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

}  // namespace host_test

#endif
