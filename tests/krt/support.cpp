/*
 * Gives the suites one way into the library: error_of and in_call turn the host's outcome into
 * text or an expectation, while the two fixtures reset line, faults and kernel level around each
 * test.
 */
#include "support.h"

#include "internal/kernels.h"

namespace krt_test {

std::string error_of(const std::function<void()> &body) {
    const khost::Outcome outcome = khost::run_call(body);
    return outcome.ok ? std::string() : outcome.error;
}

void in_call(const std::function<void()> &body) {
    const khost::Outcome outcome = khost::run_call(body);
    EXPECT_TRUE(outcome.ok) << outcome.error;
}

void LibraryTest::SetUp() {
    krmSetLineNumber(0);
    khost::clear_faults();
}

void LibraryTest::TearDown() {
    khost::release_library();
    const khost::MemoryStats stats = khost::memory_stats();
    EXPECT_EQ(stats.call_scoped, 0u) << "call-scoped blocks outlived their call";
    // front() is evaluated only when the list has entries, since gtest builds the message on
    // failure alone.
    EXPECT_TRUE(khost::faults().empty()) << khost::faults().front();
}

void LevelTest::SetUp() {
    LibraryTest::SetUp();
    if (krt::set_kernel_level(GetParam()) != GetParam()) GTEST_SKIP() << "this machine has no level " << GetParam();
}

void LevelTest::TearDown() {
    krt::set_kernel_level(-1);
    LibraryTest::TearDown();
}

std::string level_name(const ::testing::TestParamInfo<int> &info) {
    return info.param == krt::kPortable ? "portable" : "avx2";
}

}  // namespace krt_test
