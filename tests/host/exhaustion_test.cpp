// Memory exhaustion: whatever allocation fails, a call ends in the run-time
// error "Out of memory" and leaves the host as it found it; outside any call
// the host's C++ side throws std::bad_alloc.
//
// This file replaces the global operator new of the test program so that a
// chosen allocation fails: inert until a test arms it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>

#include "kdf.h"
#include "khost/datafile.hpp"
#include "khost/display.hpp"
#include "support.hpp"

namespace {

// The number of allocations that still succeed before one fails; negative:
// none fails.  `failed` tells whether one did.
long allocations_left = -1;
bool failed = false;

void arm(long succeed) {
    failed = false;
    allocations_left = succeed;
}

void disarm() { allocations_left = -1; }

}  // namespace

// Every form of new and delete that is not aligned is replaced, so that
// each block is obtained and released by the same pair (the sanitizers
// replace the forms this file leaves alone, and check the pairing).
void *operator new(std::size_t size) {
    if (allocations_left == 0) {
        allocations_left = -1;  // one failure: what handles it may allocate
        failed = true;
        throw std::bad_alloc();
    }
    if (allocations_left > 0) --allocations_left;
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size) { return ::operator new(size); }

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return ::operator new(size, tag); }

// Out of line, so that the compiler pairs no inlined new with free.
[[gnu::noinline]] void operator delete(void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

class Exhaustion : public host_test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        std::string name = testing::TempDir() + "khost_exhaustion.XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        disarm();
        std::filesystem::remove_all(dir_);
        HostTest::TearDown();
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }
    std::string dir_;
};

// What a compiled function does with the host, in one call: data files
// written, updated and read, host arrays and blocks, an operator, disp, a
// global; its result is the product.
void busy_call(const std::string &file, kaArray **result) {
    kaArray *x = khost::make_real(2, 2, {1, 2, 3, 4});
    kaSetName(x, "x");
    kdfFile *f = kdfOpen(file.c_str(), "w");
    if (f == nullptr) khErrMsgTxt(("unexpected: " + khost::data_file_error()).c_str());
    kdfPutArray(f, x);
    kdfClose(f);
    f = kdfOpen(file.c_str(), "u");
    if (f == nullptr) khErrMsgTxt(("unexpected: " + khost::data_file_error()).c_str());
    kaArray *back = kdfGetArray(f, "x");
    kaArray *s = kaCreateString("text");
    kaSetName(s, "s");
    kdfPutArray(f, s);
    kdfClose(f);
    void *p = kaMalloc(64);
    kaAddToAllocList(p);
    kaArray *operands[2] = {x, back};
    khCallKORVAN(1, result, 2, operands, "*");
    khCallKORVAN(0, nullptr, 1, result, "disp");
    khPutArray(x, "global");
    khPrintf("done %d\n", 1);
}

TEST_F(Exhaustion, EveryFailingAllocationInACallIsOutOfMemory) {
    const std::string file = dir_ + "/busy.kdf";
    khost::ConsoleCapture console;
    const khost::MemoryStats base = khost::memory_stats();
    long k = 0;
    for (;; ++k) {
        kaArray *result = nullptr;
        const std::function<void()> body = [&] { busy_call(file, &result); };
        khost::Outcome o;
        bool started = true;
        arm(k);
        try {
            o = khost::run_call(body, 1, &result);
        } catch (const std::bad_alloc &) {
            started = false;  // no memory for the call's own frame: nothing ran
        }
        const bool injected = failed;
        disarm();
        if (!injected) {
            ASSERT_TRUE(o.ok) << o.error;
            EXPECT_EQ(khost::real_values(result), (std::vector<double>{7, 10, 15, 22}));
        } else if (started) {
            EXPECT_EQ(o.error, "Out of memory") << "allocation " << k;
        }
        // run_call hands over what the slot holds, returned or abandoned.
        if (result != nullptr) {
            EXPECT_TRUE(khost::is_host_array(result)) << "allocation " << k;
        }
        kaDestroyArray(result);
        khost::clear_globals();
        const khost::MemoryStats now = khost::memory_stats();
        EXPECT_EQ(now.live_blocks, base.live_blocks) << "allocation " << k;
        EXPECT_EQ(now.live_arrays, base.live_arrays) << "allocation " << k;
        EXPECT_EQ(now.call_scoped, base.call_scoped) << "allocation " << k;
        EXPECT_EQ(khost::open_data_files(), 0u) << "allocation " << k;
        const std::vector<std::string> names = listing();
        EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"busy.kdf"}) << "allocation " << k;
        EXPECT_TRUE(khost::faults().empty()) << "allocation " << k << ": " << khost::faults().front();
        khost::clear_faults();
        if (!injected || HasFailure()) break;
        std::filesystem::remove(file);
    }
    EXPECT_GT(k, 50) << "the call allocates at many places";
}

// Outside any call there is no call to abandon: the host's C++ side throws
// std::bad_alloc (it used to abort the process), and leaves nothing behind.
TEST_F(Exhaustion, OutsideACallTheHostThrowsBadAlloc) {
    EXPECT_THROW(kaMalloc(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(kaCalloc(SIZE_MAX / 2 + 1, 2), std::bad_alloc);
    EXPECT_THROW(kaCreateDoubleMatrix(1 << 20, 1 << 20, 0), std::bad_alloc);
    for (long k = 0; k < 4; ++k) {
        arm(k);
        EXPECT_THROW(kaCreateString("some text"), std::bad_alloc) << "allocation " << k;
        disarm();
    }
    // A variable read from a data file outside a call.
    const std::string file = dir_ + "/one.kdf";
    kdfFile *f = kdfOpen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    kaArray *x = khost::make_real(1, 3, {1, 2, 3});
    kaSetName(x, "x");
    ASSERT_EQ(kdfPutArray(f, x), 0);
    ASSERT_EQ(kdfClose(f), 0);
    kaDestroyArray(x);
    const khost::DataFileReader reader(file);
    arm(0);
    EXPECT_THROW(reader.read("x"), std::bad_alloc);
    disarm();
    // The kdf functions fail as they do for any other reason.
    f = kdfOpen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    arm(0);
    EXPECT_EQ(kdfGetArray(f, "x"), nullptr);
    disarm();
    EXPECT_EQ(khost::data_file_error(), "Out of memory");
    EXPECT_EQ(kdfClose(f), 0);
    arm(0);
    EXPECT_EQ(kdfOpen(file.c_str(), "r"), nullptr);
    disarm();
    EXPECT_EQ(khost::data_file_error(), "Out of memory");
}

}  // namespace
