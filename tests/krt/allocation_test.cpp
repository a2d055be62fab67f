// Allocation and release of a record's storage.
#include "internal/records.h"
#include "internal/storage.h"
#include "support.h"

namespace {

using krt_test::elements;
using krt_test::fill;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::LibraryTest;

// Pins down what krtAllocateMatrix, krtFreeMatrix and krtFreeStorage do to a record's data
// pointers, alloc, scope and flags. The tests declare a record as compiled code would, give it
// storage or borrowed data, call one of the functions, and ask the host which blocks are still
// live. krtAllocateMatrix returns 0 when it gives fresh zeroed storage, and 1 when old values or
// storage were kept or the shape is empty. alloc counts the bytes of one part: 0 goes with data
// the record does not own, -1 with a record never set or already freed. The scope decides whether
// storage is released, detached or kept.
class Allocation : public LibraryTest {};

TEST_F(Allocation, NeverSetRecordGetsZeroedStorage) {
    in_call([] {
        kaArray r = KRT_NEVER_SET(REAL, LOCAL);
        // Six doubles of 8 bytes make the 48 bytes checked below.
        EXPECT_EQ(krtAllocateMatrix(&r, 2, 3), 0);
        // The never-set LOCAL record comes out as UNSET, one of the two classes that krtFreeMatrix
        // releases.
        EXPECT_EQ(r.scope, UNSET);
        EXPECT_EQ(r.alloc, 48);
        EXPECT_EQ(khost::block_size(kaGetPr(&r)), 48u);
        EXPECT_EQ(elements<double>(&r), std::vector<double>(6, 0.0));
        EXPECT_EQ(kaGetPi(&r), nullptr);
        EXPECT_EQ(r.flags, KA_TEMPORARY);
    });
}

TEST_F(Allocation, ScalarIsReplicatedAndTheOldBlockReleased) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 1, 1, {5});
        void *old = kaGetPr(&r);
        EXPECT_EQ(r.alloc, 8);
        // Growing from 1 x 1 copies the 5 into all four elements, so the result is 1: a caller
        // that took the storage as zeroed would be wrong.
        EXPECT_EQ(krtAllocateMatrix(&r, 2, 2), 1);
        EXPECT_EQ(elements<double>(&r), std::vector<double>(4, 5.0));
        EXPECT_EQ(r.alloc, 32);
        EXPECT_FALSE(khost::is_live_block(old));
    });
}

TEST_F(Allocation, ComplexScalarIsReplicatedInBothParts) {
    in_call([] {
        kaArray r = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&r, 1, 1, {1});
        static_cast<double *>(kaGetPi(&r))[0] = 2;
        EXPECT_EQ(krtAllocateMatrix(&r, 1, 3), 1);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 1, 1}));
        EXPECT_EQ(imag_elements(&r), (std::vector<double>{2, 2, 2}));
        // Each part has a block of its own, here three doubles or 24 bytes.
        EXPECT_EQ(khost::block_size(kaGetPi(&r)), 24u);
    });
}

TEST_F(Allocation, LargeEnoughStorageIsReused) {
    in_call([] {
        kaArray r = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&r, 2, 3, {1, 2, 3, 4, 5, 6});
        void *p = kaGetPr(&r);
        // 3 x 2 needs the same 24 bytes as 2 x 3, so only the dimensions change. The elements keep
        // their storage order and are not rearranged.
        EXPECT_EQ(krtAllocateMatrix(&r, 3, 2), 1);
        EXPECT_EQ(kaGetPr(&r), p);
        EXPECT_EQ(r.alloc, 24);
        EXPECT_EQ(elements<int32_t>(&r), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(krtAllocateMatrix(&r, 1, 2), 1);  // smaller: kept, size unchanged
        EXPECT_EQ(kaGetPr(&r), p);
        // alloc describes the block and not the shape: 1 x 2 needs only 8 bytes, yet 24 stays.
        EXPECT_EQ(r.alloc, 24);
    });
}

TEST_F(Allocation, EmptyShapeReleasesEverything) {
    in_call([] {
        kaArray r = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&r, 2, 2, {1, 2, 3, 4});
        void *pr = kaGetPr(&r);
        void *pi = kaGetPi(&r);
        // 0 x 5 has no elements, so both parts are released, but the column count is still
        // recorded as 5.
        EXPECT_EQ(krtAllocateMatrix(&r, 0, 5), 1);
        EXPECT_EQ(kaGetM(&r), 0);
        EXPECT_EQ(kaGetN(&r), 5);
        EXPECT_EQ(kaGetPr(&r), nullptr);
        EXPECT_EQ(kaGetPi(&r), nullptr);
        EXPECT_EQ(r.alloc, 0);
        EXPECT_FALSE(khost::is_live_block(pr));
        EXPECT_FALSE(khost::is_live_block(pi));
    });
}

TEST_F(Allocation, BorrowedDataOfTheSameShapeIsCopiedAndReportedAsNotFresh) {
    in_call([] {
        int32_t borrowed[4] = {7, 8, 9, 10};
        kaArray r = KRT_MATRIX(INT32, LOCAL);
        kaSetM(&r, 2);
        kaSetN(&r, 2);
        // A data pointer with alloc still 0 marks the data as borrowed. The library must neither
        // write through it nor free it, so allocation moves the values to a block of the record's
        // own.
        kaSetPr(&r, borrowed);
        // The storage is new, but holds the old values: callers must not
        // take it as zeroed.
        EXPECT_EQ(krtAllocateMatrix(&r, 2, 2), 1);
        EXPECT_NE(kaGetPr(&r), static_cast<void *>(borrowed));
        EXPECT_EQ(r.alloc, 16);
        EXPECT_EQ(elements<int32_t>(&r), (std::vector<int32_t>{7, 8, 9, 10}));
        EXPECT_EQ(borrowed[0], 7);
    });
}

TEST_F(Allocation, FlagsFollowTheType) {
    in_call([] {
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        // A flag of another type is set beforehand, to show that allocation brings the flags in
        // line with the type and does not just add to them.
        c.flags |= KA_LOGICAL;
        EXPECT_EQ(krtAllocateMatrix(&c, 1, 3), 0);
        EXPECT_EQ(c.alloc, 8) << "three 16-bit elements round up to 8 bytes";
        EXPECT_EQ(c.flags, KA_TEMPORARY | KA_STRING);
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        l.flags |= KA_STRING;
        krtAllocateMatrix(&l, 5, 1);
        EXPECT_EQ(l.flags, KA_TEMPORARY | KA_LOGICAL);
        // Five 16-bit elements are 10 bytes, rounded up to the next multiple of 8.
        EXPECT_EQ(l.alloc, 16);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        d.flags |= KA_LOGICAL | KA_STRING | KA_SCALAR;
        krtAllocateMatrix(&d, 1, 1);
        EXPECT_EQ(d.flags, KA_TEMPORARY | KA_SCALAR);
    });
}

TEST_F(Allocation, GlobalRecordTakesStorageOfItsOwnAsUnset) {
    in_call([] {
        kaArray *g = khost::make_real(1, 3, {4, 5, 6});
        kaArray r = KRT_MATRIX(REAL, GLOBAL);
        kaSetM(&r, 1);
        kaSetN(&r, 3);
        // r now looks into g's block without owning it. Allocation has to copy the values out, or
        // a later write to r would change the host's array.
        kaSetPr(&r, kaGetPr(g));
        EXPECT_EQ(krtAllocateMatrix(&r, 1, 3), 1);
        EXPECT_EQ(r.scope, UNSET);
        EXPECT_NE(kaGetPr(&r), kaGetPr(g));
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{4, 5, 6}));
        EXPECT_EQ(khost::real_values(g), (std::vector<double>{4, 5, 6}));
        EXPECT_EQ(khost::block_owner(kaGetPr(g)), g) << "the host's data stays the host's";
        kaDestroyArray(g);
    });
}

TEST_F(Allocation, AutoRecordKeepsTheStorageItWasGiven) {
    in_call([] {
        double buffer[6] = {1, 2, 3, 4, 5, 6};
        kaArray r = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&r, buffer);
        // Counting the host's live blocks before and after proves that no block was obtained on
        // the way, which the unchanged pointer alone would not.
        const size_t blocks = khost::memory_stats().live_blocks;
        EXPECT_EQ(krtAllocateMatrix(&r, 1, 3), 1) << "nothing fresh was obtained";
        EXPECT_EQ(kaGetPr(&r), static_cast<void *>(buffer));
        EXPECT_EQ(r.alloc, 24);
        EXPECT_EQ(r.scope, AUTO);
        // Growing within the provided storage, shape changed: still kept.
        EXPECT_EQ(krtAllocateMatrix(&r, 2, 3), 1);
        EXPECT_EQ(kaGetPr(&r), static_cast<void *>(buffer));
        // alloc follows the shape asked for, first 24 and then 48 bytes. Nothing in the record
        // tells the buffer's length, so whoever supplies AUTO storage must make it large enough
        // for the largest shape.
        EXPECT_EQ(r.alloc, 48);
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks);
        // Emptied, it has no storage left; it then moves to host storage.
        krtAllocateMatrix(&r, 0, 0);
        EXPECT_EQ(kaGetPr(&r), nullptr);
        // Without a pointer there is nothing left to keep: the record gets a fresh zeroed host
        // block, and its scope becomes UNSET because the storage is no longer compiled code's.
        EXPECT_EQ(krtAllocateMatrix(&r, 2, 1), 0);
        EXPECT_EQ(r.scope, UNSET);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&r)));
        EXPECT_EQ(buffer[0], 1.0);
    });
}

TEST_F(Allocation, StaticRecordsStayInTheStaticChain) {
    // Declared outside both calls, because the second one must find the storage that the first one
    // left.
    kaArray r = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        EXPECT_EQ(krtAllocateMatrix(&r, 1, 1), 0);
        EXPECT_EQ(r.scope, STATIC);
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&r)));
        static_cast<double *>(kaGetPr(&r))[0] = 3;
    });
    in_call([&] {
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{3})) << "STATIC storage outlives the call";
        EXPECT_EQ(krtAllocateMatrix(&r, 1, 4), 1);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{3, 3, 3, 3}));
        // The data starts right behind its list node, so the head of the static list plus one node
        // is the record's data pointer.
        EXPECT_EQ(krt::krmStaticAllocList + 1, kaGetPr(&r));
        EXPECT_EQ(krt::krmStaticAllocList->next, nullptr) << "the old STATIC block was released";
    });
}

TEST_F(Allocation, TempRecordsReleaseReplacedStorage) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, TEMP);
        fill<double>(&r, 1, 1, {2});
        void *old = kaGetPr(&r);
        krtAllocateMatrix(&r, 3, 1);
        EXPECT_FALSE(khost::is_live_block(old));
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{2, 2, 2}));
    });
}

TEST_F(Allocation, NewShapeReleasesFirstAndGivesZeros) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 1, 2, {8, 9});
        void *old = kaGetPr(&r);
        // The old shape is neither 1 x 1 nor the new one, so 8 and 9 are not carried over and the
        // result is 0, unlike the scalar case above.
        EXPECT_EQ(krtAllocateMatrix(&r, 3, 3), 0);
        EXPECT_FALSE(khost::is_live_block(old));
        EXPECT_EQ(elements<double>(&r), std::vector<double>(9, 0.0));
        EXPECT_EQ(r.alloc, 72);
    });
}

TEST_F(Allocation, Refusals) {
    // Error texts end with the current source line, so it is set to a known value first.
    krmSetLineNumber(4);
    // The first two are types of the host's own records, which allocation refuses just like
    // numbers that are no type at all.
    for (int type : {KA_CLASS_ARRAY, KA_CLASS_CHAR, 0, 43, 50, 63, -1}) {
        kaArray r = KRT_MATRIX(type, LOCAL);
        EXPECT_RAISES(krtAllocateMatrix(&r, 1, 1), "Runtime Error: Bad type for allocated matrix, line 4") << type;
    }
    // The int{} conversions give the braced list a single element type, without which the loop
    // could not deduce it.
    for (int scope : {int{MEMBER}, int{CONSTANT}, 8, -3}) {
        kaArray r = KRT_MATRIX(REAL, scope);
        EXPECT_RAISES(krtAllocateMatrix(&r, 1, 1), "Runtime Error: illegal scope, line 4") << scope;
    }
    // Storage that is large enough needs no class to come from.
    in_call([] {
        double buffer[2];
        kaArray member = KRT_MATRIX(REAL, MEMBER);
        // 16 bytes is exactly what 2 x 1 doubles need. No new storage is sought, so the scope that
        // was refused above does not matter here.
        member.alloc = 16;
        kaSetPr(&member, buffer);
        EXPECT_EQ(krtAllocateMatrix(&member, 2, 1), 1);
    });
}

TEST_F(Allocation, SizesBeyondTheRecordsArithmeticAreOutOfMemory) {
    krmSetLineNumber(5);
    // The byte count has to fit a 32-bit int. 16384 x 16384 is 2^28 elements, and at 8 bytes each
    // that is 2^31, one more than such an int holds. A product that wrapped around would ask for
    // far too small a block.
    struct Case { int type, m, n; } cases[] = {
        {REAL, 70000, 70000},        // m x n overflows an int
        {REAL, 16384, 16384},        // m x n fits, the bytes do not
        {INT32, 46341, 11586},       // just past 2^31 - 8 bytes
        {LOGICAL, 65536, 16384},     // 2^31 bytes
        {COMPLEX, 1, 268435456},     // 2^31 bytes per part
        {CHAR, 2147483647, 2147483647},
    };
    for (const Case &c : cases) {
        kaArray r = KRT_MATRIX(c.type, LOCAL);
        EXPECT_RAISES(krtAllocateMatrix(&r, c.m, c.n), "Runtime Error: Out of memory, line 5") << c.m << "x" << c.n;
        EXPECT_EQ(r.alloc, 0) << "nothing was obtained";
    }
}

TEST_F(Allocation, FreeMatrixReleasesOnlyTemporaryClasses) {
    in_call([] {
        for (int scope : {TEMP, UNSET}) {
            kaArray r = KRT_MATRIX(COMPLEX, scope);
            krtAllocateMatrix(&r, 2, 1);
            void *pr = kaGetPr(&r);
            void *pi = kaGetPi(&r);
            krtFreeMatrix(&r);
            // The record is back in the never-set state, with alloc -1 and both pointers null, so
            // nothing refers to the released blocks.
            EXPECT_EQ(r.alloc, -1);
            EXPECT_EQ(kaGetPr(&r), nullptr);
            EXPECT_EQ(kaGetPi(&r), nullptr);
            EXPECT_FALSE(khost::is_live_block(pr));
            EXPECT_FALSE(khost::is_live_block(pi));
        }
        // For these two classes the call changes nothing, even though the library allocated the
        // storage.
        for (int scope : {LOCAL, STATIC}) {
            kaArray r = KRT_MATRIX(REAL, scope);
            krtAllocateMatrix(&r, 2, 1);
            krtFreeMatrix(&r);
            EXPECT_EQ(r.alloc, 16);
            EXPECT_NE(kaGetPr(&r), nullptr);
        }
        kaArray never = KRT_NEVER_SET(REAL, TEMP);
        // A never-set record and a null pointer are both accepted and ignored.
        krtFreeMatrix(&never);
        krtFreeMatrix(nullptr);
        EXPECT_EQ(never.alloc, -1);
        double data[1];
        kaArray borrowed = KRT_MATRIX(REAL, TEMP);
        kaSetPr(&borrowed, data);
        krtFreeMatrix(&borrowed);
        EXPECT_EQ(kaGetPr(&borrowed), static_cast<void *>(data)) << "allocation size 0: nothing owned";
    });
}

TEST_F(Allocation, FreeStorageDetachesWhatIsNotTheLibrarys) {
    in_call([] {
        // Unlike krtFreeMatrix, krtFreeStorage treats a never-set record as an error; a null
        // pointer is still ignored.
        EXPECT_RAISES(
            {
                kaArray r = KRT_NEVER_SET(REAL, LOCAL);
                krtFreeStorage(&r, 3);
            },
            "Runtime Error: Freeing uninitialized matrix" + krt_test::kHint);
        krtFreeStorage(nullptr, 3);

        double host_data[2];
        kaArray g = KRT_MATRIX(REAL, GLOBAL);
        // Here alloc is positive although the data is an array on the stack. The scope alone must
        // keep the library from freeing it.
        g.alloc = 16;
        kaSetPr(&g, host_data);
        // The second argument selects the parts: 1 the real part, 2 the imaginary part, 3 both.
        krtFreeStorage(&g, 3);
        EXPECT_EQ(kaGetPr(&g), nullptr);
        EXPECT_EQ(g.alloc, -1);
        EXPECT_EQ(g.scope, UNSET);

        kaArray a = KRT_MATRIX(REAL, AUTO);
        a.alloc = 16;
        kaSetPr(&a, host_data);
        krtFreeStorage(&a, 3);  // compiled code's storage: detached, never freed
        EXPECT_EQ(kaGetPr(&a), nullptr);
        EXPECT_EQ(a.alloc, -1);

        kaArray b = KRT_MATRIX(COMPLEX, LOCAL);
        kaSetPr(&b, host_data);
        kaSetPi(&b, host_data + 1);
        // Only the imaginary pointer is dropped. It points into the middle of a stack array, so
        // passing it to the host to be freed would be a fault. The real part stays borrowed, hence
        // alloc stays 0.
        krtFreeStorage(&b, 2);
        EXPECT_EQ(kaGetPr(&b), static_cast<void *>(host_data));
        EXPECT_EQ(kaGetPi(&b), nullptr);
        EXPECT_EQ(b.alloc, 0);

        kaArray o = KRT_MATRIX(COMPLEX, LOCAL);
        krtAllocateMatrix(&o, 1, 1);
        void *pi = kaGetPi(&o);
        krtFreeStorage(&o, 1);
        // alloc goes to -1 with the real part, although the imaginary block is still attached and
        // live.
        EXPECT_EQ(o.alloc, -1);
        EXPECT_EQ(kaGetPi(&o), pi);
        EXPECT_TRUE(khost::is_live_block(pi));
    });
}

}  // namespace
