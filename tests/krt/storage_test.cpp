// The allocator by storage class and the typed memory helpers.
#include <cmath>

#include "internal/storage.h"
#include "support.h"

namespace {

using krt_test::in_call;
using krt_test::LibraryTest;

// Covers allocation and release by storage class, the setters that hand a block to a record, and
// the helpers that fill, zero, copy, convert and test memory. STATIC blocks sit on the library's
// own chain, krmStaticAllocList, and outlive the call until the unload hook runs; LOCAL, TEMP,
// UNSET and GLOBAL use host blocks that are reclaimed when in_call ends. The khost queries tell
// which blocks are live, who owns them and how often the hook was registered.
class Storage : public LibraryTest {};

TEST_F(Storage, StaticBlocksAreChainedAndRegisterTheUnloadHookWhenTheChainWasEmpty) {
    // The tests look at the change from this value, since registrations may already have been
    // counted.
    const int before = khost::at_exit_registrations();
    in_call([&] {
        double *a = static_cast<double *>(krmCalloc(STATIC, 3));
        EXPECT_EQ(khost::at_exit_registrations(), before + 1);
        EXPECT_EQ(khost::at_exit_count(), 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(krt_test::bits(a[i]), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
        EXPECT_FALSE(khost::is_live_block(a)) << "STATIC storage is the library's, not the host's";

        void *b = krmCalloc(STATIC, 1);
        EXPECT_EQ(khost::at_exit_registrations(), before + 1);
        // The chain links headers, and the memory handed out begins right after its header, so
        // head + 1 is the caller's address.
        EXPECT_EQ(krt::krmStaticAllocList + 1, b) << "new blocks go to the front";

        // The block a now lies behind b, so this release must unlink it without moving the head.
        krmFree(a, STATIC, 0);  // the older one: the newest stays at the head
        EXPECT_EQ(krt::krmStaticAllocList + 1, b);
        EXPECT_EQ(krt::krmStaticAllocList->next, nullptr);
        krmFree(b, STATIC, 0);
        EXPECT_EQ(krt::krmStaticAllocList, nullptr);

        // This block is deliberately left allocated, so that the chain is not empty when the call
        // ends.
        krmCalloc(STATIC, 2);
        EXPECT_EQ(khost::at_exit_registrations(), before + 2) << "an emptied chain registers again";
    });
    // STATIC storage outlives the call; the unload hook releases it.
    EXPECT_NE(krt::krmStaticAllocList, nullptr);
    khost::release_library();
    EXPECT_EQ(krt::krmStaticAllocList, nullptr);
}

TEST_F(Storage, HostClassesUseTheHostAllocator) {
    for (int cls : {LOCAL, TEMP, UNSET, GLOBAL}) {
        void *p = nullptr;
        in_call([&] {
            p = krmCalloc(cls, 5);
            EXPECT_TRUE(khost::is_live_block(p));
            // krmCalloc counts in 8-byte units: 5 of them make 40 bytes.
            EXPECT_EQ(khost::block_size(p), 40u);
            EXPECT_EQ(khost::block_owner(p), nullptr) << "call-scoped";
            if (cls == GLOBAL) {
                krmFree(p, GLOBAL, 5);  // GLOBAL storage is the host's: kept
                EXPECT_TRUE(khost::is_live_block(p));
            } else {
                krmFree(p, cls, 5);
                EXPECT_FALSE(khost::is_live_block(p));
            }
        });
        EXPECT_FALSE(khost::is_live_block(p)) << "the host reclaims call-scoped blocks";
    }
}

TEST_F(Storage, ClassesWithoutAnAllocatorAreInternalErrors) {
    for (int cls : {int{MEMBER}, int{CONSTANT}, int{AUTO}, 8, -1}) {
        EXPECT_RAISES(krmCalloc(cls, 1), "Internal Compiler Runtime Error: IL=0: illegal storage class in krmCalloc");
        // &cls serves only as a non-null address; a null one would be ignored before the class is
        // looked at.
        EXPECT_RAISES(krmFree(&cls, cls, 1), "Internal Compiler Runtime Error: IL=0: illegal storage class in krmFree");
    }
    in_call([] {
        krmFree(nullptr, AUTO, 1);  // a null address is ignored, whatever the class
        krmFree(nullptr, 99, 1);
    });
}

TEST_F(Storage, AStrayStaticAddressIsAnInternalError) {
    double stray[4] = {};
    // The address is looked up before and after this test puts a block on the chain; both searches
    // must fail.
    EXPECT_RAISES(krmFree(stray + 2, STATIC, 0),
                  "Internal Compiler Runtime Error: IL=0: failed to find Static variable on allocation chain");
    EXPECT_RAISES(
        {
            krmCalloc(STATIC, 1);
            krmFree(stray + 2, STATIC, 0);
        },
        "Internal Compiler Runtime Error: IL=0: failed to find Static variable on allocation chain");
    EXPECT_NE(krt::krmStaticAllocList, nullptr) << "the chain is intact";
}

TEST_F(Storage, SetPartsHandsNonStaticBlocksToTheAllocationList) {
    in_call([] {
        // A block owned by a host array becomes call-scoped when a compiled
        // record takes it with krmSetPr; a STATIC record's block does not.
        kaArray *h = khost::make_real(1, 2, {1, 2});
        void *p = kaGetPr(h);
        EXPECT_EQ(khost::block_owner(p), h);
        kaArray s = KRT_MATRIX(REAL, STATIC);
        krmSetPr(&s, p);
        EXPECT_EQ(khost::block_owner(p), h);
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krmSetPr(&r, p);
        krmSetPi(&r, nullptr);
        EXPECT_EQ(kaGetPr(&r), p);
        EXPECT_EQ(khost::block_owner(p), nullptr);
        // The host array has to let go of the block before it is destroyed, or the block that r
        // still points to would be freed with it.
        kaSetPr(h, nullptr);
        kaDestroyArray(h);
        EXPECT_TRUE(khost::is_live_block(p));
    });
}

TEST_F(Storage, Fills) {
    double d[3];
    int32_t w[3];
    uint16_t u[4] = {9, 9, 9, 9};
    krmMemSetDouble(d, -0.0, 3);
    krmMemSet32(w, -7, 3);
    // The value does not fit in 16 bits, so only its low half, 0x2345, is stored.
    krmMemSet16(u, 0x12345, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(krt_test::bits(d[i]), krt_test::bits(-0.0));
        EXPECT_EQ(w[i], -7);
        EXPECT_EQ(u[i], 0x2345);
    }
    EXPECT_EQ(u[3], 9);
    // A zero or negative count writes nothing, so u[0] keeps 0x2345.
    krmMemSet16(u, 1, 0);
    krmMemSet16(u, 1, -3);
    EXPECT_EQ(u[0], 0x2345);
}

TEST_F(Storage, Zero) {
    uint16_t u[3] = {1, 2, 3};
    int32_t w[2] = {1, 2};
    double d[2] = {1, 2};
    // The element size comes before the count: two 16-bit values are cleared and the third is
    // left.
    krmMemZero(u, 2, 2);
    krmMemZero(w, 4, 2);
    krmMemZero(d, 8, 1);
    EXPECT_EQ(u[1], 0);
    EXPECT_EQ(u[2], 3);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 2.0);
    krmMemZero(d, 8, -1);
    EXPECT_EQ(d[1], 2.0);
    // Size 1 is refused here, although krmMemCpy does copy single bytes.
    for (int size : {1, 3, 16, 0}) EXPECT_RAISES(krmMemZero(d, size, 1), "Runtime Error: Bad size MemZero" + krt_test::kHint);
}

TEST_F(Storage, CopyIsSafeForEveryOverlap) {
    int32_t up[6] = {1, 2, 3, 4, 5, 6};
    // The ranges overlap by three elements. A plain forward loop would repeat the first 1 all the
    // way up, so the copy must behave as if it read everything first.
    krmMemCpy(up + 1, up, 4, 4);  // to a higher address
    EXPECT_EQ(std::vector<int32_t>(up, up + 6), (std::vector<int32_t>{1, 1, 2, 3, 4, 6}));
    int32_t down[6] = {1, 2, 3, 4, 5, 6};
    krmMemCpy(down, down + 2, 4, 4);  // to a lower address
    EXPECT_EQ(std::vector<int32_t>(down, down + 6), (std::vector<int32_t>{3, 4, 5, 6, 5, 6}));
    char bytes[4] = {'a', 'b', 'c', 'd'};
    krmMemCpy(bytes + 1, bytes, 3, 1);
    EXPECT_EQ(std::string(bytes, 4), "aabc");
    krmMemCpy(bytes, "zz", 0, 1);
    EXPECT_EQ(bytes[0], 'a');
    for (int size : {3, 16, 0})
        EXPECT_RAISES(krmMemCpy(up, down, 1, size), "Internal Compiler Runtime Error: IL=0: illegal MemCpy size");
}

TEST_F(Storage, ConvertingCopy) {
    const double d[3] = {2.7, -2.7, 70000.0};
    uint16_t u[3];
    int32_t w[3];
    // The arguments are the destination and its element size, the source and its element size, the
    // source stride in elements, and the count.
    krmGenMemCpy(u, 2, d, 8, 1, 3);
    krmGenMemCpy(w, 4, d, 8, 1, 3);
    // Values are truncated toward zero and then cut to 16 bits: -2.7 becomes -2, stored as 65534,
    // and 70000 - 65536 = 4464.
    EXPECT_EQ(std::vector<uint16_t>(u, u + 3), (std::vector<uint16_t>{2, 65534, 4464}));
    EXPECT_EQ(std::vector<int32_t>(w, w + 3), (std::vector<int32_t>{2, -2, 70000}));

    const uint16_t big = 65535;
    double x;
    int32_t y;
    krmGenMemCpy(&x, 8, &big, 2, 1, 1);
    krmGenMemCpy(&y, 4, &big, 2, 1, 1);
    EXPECT_EQ(x, 65535.0);
    EXPECT_EQ(y, 65535);

    const int32_t ints[2] = {-1, 70000};
    krmGenMemCpy(u, 2, ints, 4, 1, 2);
    krmGenMemCpy(&x, 8, ints, 4, 1, 1);
    EXPECT_EQ(u[0], 65535);
    EXPECT_EQ(u[1], 4464);
    EXPECT_EQ(x, -1.0);

    const double nine[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    double every_third[3];
    // The stride applies to the source alone: elements 0, 3 and 6 are read and stored next to each
    // other.
    krmGenMemCpy(every_third, 8, nine, 8, 3, 3);
    EXPECT_EQ(std::vector<double>(every_third, every_third + 3), (std::vector<double>{0, 3, 6}));

    const double inf = std::numeric_limits<double>::infinity();
    const double odd[4] = {std::nan(""), inf, -inf, -2147483648.5};
    int32_t sat[4];
    krmGenMemCpy(sat, 4, odd, 8, 1, 4);
    // NaN saturates to the largest int, like positive infinity.
    EXPECT_EQ(std::vector<int32_t>(sat, sat + 4), (std::vector<int32_t>{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
}

TEST_F(Storage, ConvertingCopyRefusesSizesWithoutAnElementKind) {
    char src[8] = "abcdefg";
    char dst[8] = {};
    krmGenMemCpy(dst, 1, src, 1, 1, 3);  // equal sizes, stride 1: a plain copy
    EXPECT_EQ(std::string(dst), "abc");
    const std::string &hint = krt_test::kHint;
    // A stride of 2 rules out the plain copy, and there is no conversion for 1-byte elements.
    EXPECT_RAISES(krmGenMemCpy(dst, 1, src, 1, 2, 3), "Runtime Error: Bad size for GenMemCpy" + hint);
    EXPECT_RAISES(krmGenMemCpy(dst, 8, src, 3, 1, 1), "Runtime Error: Bad size for GenMemCpy" + hint);
    EXPECT_RAISES(krmGenMemCpy(dst, 16, src, 8, 1, 1), "Runtime Error: Bad size for GenMemCpy" + hint);
}

TEST_F(Storage, NonzeroTest) {
    const double zeros[2] = {0.0, -0.0};
    const double with_nan[2] = {0.0, std::nan("")};
    // 4.9e-324 is the smallest positive double; it must count as nonzero, and a count of 2 stops
    // just before it.
    const double tiny[3] = {0.0, 0.0, 4.9e-324};
    EXPECT_EQ(krmIsNonzero(zeros, 2), 0);
    EXPECT_EQ(krmIsNonzero(with_nan, 2), 1);
    EXPECT_EQ(krmIsNonzero(tiny, 3), 1);
    EXPECT_EQ(krmIsNonzero(tiny, 2), 0);
    EXPECT_EQ(krmIsNonzero(with_nan, 0), 0);
    EXPECT_EQ(krmIsNonzero(with_nan, -1), 0);
}

}  // namespace
