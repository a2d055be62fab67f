// The host's memory model: call-scoped blocks, ownership by host arrays, the
// reclaiming at the end of a call (returned, abandoned, nested).
#include <cstdint>
#include <cstring>

#include "support.hpp"

namespace {

using host_test::compiled;
using khost::block_owner;
using khost::is_live_block;
using khost::run_call;

// Follows blocks and arrays through the host's calls, checking at each stage who owns them and
// whether they are still live. A block starts on the list of the running call, moves to a host
// array through kaSetPr or kaSetPi, and can be put back with kaAddToAllocList. When run_call ends,
// by return or by error, what the call still holds is released, except for the arrays in its
// result slots, which pass to the caller to destroy. The tests compare the host's counts with
// those in `before_`, so whatever a test creates must be gone or accounted for when they are read.
class Memory : public host_test::HostTest {};

TEST_F(Memory, BlocksAreCallScopedAndReleasedWhenTheCallEnds) {
    // Kept outside the lambda so that the addresses can still be looked up once the call has
    // ended.
    void *p = nullptr, *q = nullptr, *z1 = nullptr, *z2 = nullptr;
    const auto outcome = run_call([&] {
        p = kaMalloc(10);
        q = kaCalloc(3, 8);
        z1 = kaMalloc(0);
        z2 = kaCalloc(0, 8);
        for (void *b : {p, q, z1, z2}) {
            EXPECT_TRUE(is_live_block(b));
            EXPECT_EQ(block_owner(b), nullptr);
        }
        EXPECT_NE(z1, z2) << "every 0-byte request is a block of its own";
        EXPECT_EQ(khost::block_size(q), 24u);
        EXPECT_EQ(khost::block_size(z1), 0u);
        const double *d = static_cast<const double *>(q);
        EXPECT_TRUE(d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) << "kaCalloc zero-fills";
        // The two 0-byte blocks count like the others, which makes four.
        EXPECT_EQ(khost::memory_stats().call_scoped, before_.call_scoped + 4);
    });
    EXPECT_TRUE(outcome.ok);
    for (void *b : {p, q, z1, z2}) EXPECT_FALSE(is_live_block(b));
}

TEST_F(Memory, SetPrOnAHostArrayTransfersOwnershipAndAddToAllocListTakesItBack) {
    kaArray *a = nullptr;
    void *re = nullptr, *im = nullptr;
    ASSERT_TRUE(run_call(
                    [&] {
                        a = kaCreateDoubleMatrix(0, 0, 0);
                        re = kaCalloc(2, 8);
                        im = kaCalloc(2, 8);
                        kaSetPr(a, re);
                        kaSetPi(a, im);
                        EXPECT_EQ(block_owner(re), a);
                        EXPECT_EQ(block_owner(im), a);
                        // Both blocks left the call's list when the array took them, so the count
                        // is back where it began.
                        EXPECT_EQ(khost::memory_stats().call_scoped, before_.call_scoped);

                        kaAddToAllocList(im);  // back on the list: reclaimed with the call
                        EXPECT_EQ(block_owner(im), nullptr);
                        // Without this the array would still point at `im` when the call ends and,
                        // being a result, would keep the block; the check below that it was
                        // released would then fail.
                        kaSetPi(a, nullptr);  // (a result keeps what it points at)
                    },
                    1, &a)
                    .ok);
    EXPECT_TRUE(is_live_block(re)) << "owned by the result";
    EXPECT_FALSE(is_live_block(im)) << "call-scoped again, so released";
    kaDestroyArray(a);
    EXPECT_FALSE(is_live_block(re));
}

// Only a live host array whose type is a host class takes blocks; anything
// else has the address stored and nothing more.
TEST_F(Memory, SetPrOnOtherRecordsOnlyStoresTheAddress) {
    ASSERT_TRUE(run_call([&] {
                    // A record on the stack, unknown to the host as an array; the three records
                    // differ in which condition for taking a block they miss.
                    kaArray local = compiled(REAL);
                    kaArray host_form = compiled(REAL);
                    host_form.type = KA_CLASS_ARRAY;  // host form, but not a host array
                    kaArray *retyped = kaCreateDoubleMatrix(0, 0, 0);
                    retyped->type = REAL;  // a host array the library is filling
                    for (kaArray *r : {&local, &host_form, retyped}) {
                        void *p = kaCalloc(1, 8);
                        kaSetPr(r, p);
                        kaSetPi(r, p);
                        EXPECT_EQ(kaGetPr(r), p);
                        EXPECT_EQ(kaGetPi(r), p);
                        // The block therefore stays on the call's list and is released with the
                        // call, although a record still holds its address.
                        EXPECT_EQ(block_owner(p), nullptr);
                    }
                    // Static, so that the address stays valid after the lambda returns, when `h`
                    // is reclaimed while still pointing at it.
                    static double not_a_block[2];
                    kaArray *h = kaCreateDoubleMatrix(0, 0, 0);
                    kaSetPr(h, not_a_block);
                    kaAddToAllocList(not_a_block);
                    kaAddToAllocList(nullptr);
                    EXPECT_EQ(kaGetPr(h), not_a_block);
                    EXPECT_FALSE(is_live_block(not_a_block));
                }).ok);
    // The retyped array was reclaimed as well: changing its type stops it taking blocks but does
    // not remove it from the call's arrays.
    EXPECT_EQ(khost::memory_stats().live_arrays, before_.live_arrays);
}

// The library hands results over by copying whole records: a result may
// point at call-scoped blocks, or at the blocks of another host array that
// the call created (an exact view).  Such blocks become the result's.
TEST_F(Memory, ResultsKeepWhatTheyPointAt) {
    kaArray *results[2] = {nullptr, nullptr};
    void *block = nullptr;
    ASSERT_TRUE(run_call(
                    [&] {
                        kaArray local = compiled(REAL);
                        block = kaCalloc(2, 8);
                        static_cast<double *>(block)[1] = 7.0;
                        // The record is not a host array, so this stores the address and leaves
                        // the block call-scoped; only the end of the call gives it to the result.
                        kaSetPr(&local, block);
                        kaSetM(&local, 1);
                        kaSetN(&local, 2);
                        local.type = KA_CLASS_ARRAY;
                        results[0] = kaCreateNumericArray(0, nullptr, -1, 0);
                        // Overwrites the fresh array's record whole, data pointers included,
                        // without passing through kaSetPr; the host can learn of the block only by
                        // looking at the results when the call ends.
                        std::memcpy(results[0], &local, sizeof local);

                        kaArray *source = khost::make_complex(1, 1, {3.0}, {4.0});
                        results[1] = kaCreateNumericArray(0, nullptr, -1, 0);
                        // Now two host arrays point at the same data. The source is not a result
                        // and goes with the call, so its blocks must change owner first or the
                        // result would point at released memory.
                        std::memcpy(results[1], source, sizeof *source);
                        kaCreateDoubleMatrix(5, 5, 0);  // neither result nor kept
                    },
                    2, results)
                    .ok);
    EXPECT_EQ(block_owner(block), results[0]);
    EXPECT_EQ(khost::real_values(results[0]), (std::vector<double>{0.0, 7.0}));
    EXPECT_EQ(khost::real_values(results[1]), std::vector<double>{3.0});
    EXPECT_EQ(khost::imag_values(results[1]), std::vector<double>{4.0});
    EXPECT_EQ(khost::memory_stats().live_arrays, before_.live_arrays + 2) << "the source and the 5 x 5 are gone";
    kaDestroyArray(results[0]);
    kaDestroyArray(results[1]);
}

// Makes one 8-byte block at each level above zero and then raises the error, so a depth of 5
// leaves five blocks behind five unfinished frames. The guard for negative depths ends the
// recursion should the error call ever return.
void raise_from(int depth) {
    if (depth < 0) return;
    if (depth == 0) khErrMsgTxt("deep failure");
    kaMalloc(8);
    raise_from(depth - 1);
}

TEST_F(Memory, AnAbandonedCallLeaksNothingAndTheNextCallRunsClean) {
    kaArray *result = nullptr;
    const auto outcome = run_call(
        [&] {
            kaCalloc(4, 8);
            kaArray *a = khost::make_real(2, 2, {1, 2, 3, 4});
            kaArray *owner = kaCreateDoubleMatrix(0, 0, 0);
            kaSetPr(owner, kaMalloc(64));
            (void)a;
            // The slot is filled before the error is raised, so the abandoned call still has a
            // result to hand over.
            result = kaCreateString("partial");
            raise_from(5);
        },
        1, &result);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "deep failure");
    kaDestroyArray(result);  // run_call leaves a result to its caller
    EXPECT_EQ(khost::memory_stats().live_blocks, before_.live_blocks);

    const auto next = run_call([] {
        void *p = kaMalloc(16);
        kaFree(p);
    });
    EXPECT_TRUE(next.ok) << next.error;
}

TEST_F(Memory, NestedCallsReclaimTheirOwn) {
    ASSERT_TRUE(run_call([&] {
                    void *outer_block = kaMalloc(8);
                    kaArray *outer_array = khost::make_scalar(1.0);
                    void *inner_block = nullptr, *taken = nullptr;
                    kaArray *inner_result = nullptr;

                    const auto inner = run_call(
                        [&] {
                            inner_block = kaMalloc(8);
                            inner_result = khost::make_scalar(2.0);
                            taken = kaMalloc(8);
                            kaSetPr(outer_array, taken);
                            // The block goes onto the list of the call now running, not that of
                            // the outer call which made the array, so it is released when the
                            // inner call ends.
                            kaAddToAllocList(taken);  // now on the inner call's list
                            // The outer array outlives the inner call and would otherwise be left
                            // pointing at the released block.
                            kaSetPr(outer_array, nullptr);
                        },
                        1, &inner_result);
                    EXPECT_TRUE(inner.ok);
                    EXPECT_FALSE(is_live_block(inner_block));
                    EXPECT_FALSE(is_live_block(taken));
                    EXPECT_TRUE(is_live_block(outer_block));
                    EXPECT_TRUE(khost::is_host_array(inner_result)) << "a result outlives its call";

                    const auto failed = run_call([] {
                        kaMalloc(8);
                        khErrMsgTxt("inner failure");
                    });
                    EXPECT_EQ(failed.error, "inner failure");
                    EXPECT_TRUE(is_live_block(outer_block)) << "the outer call is untouched";
                    // The two are `outer_array` and `inner_result`; the failed call added none.
                    EXPECT_EQ(khost::memory_stats().live_arrays, before_.live_arrays + 2);
                }).ok);
    // The inner result was not passed on, so it went with the outer call.
    EXPECT_EQ(khost::memory_stats().live_arrays, before_.live_arrays);
}

TEST_F(Memory, FreeReleasesAtOnceWhateverTheBlocksState) {
    kaArray *a = khost::make_real(1, 2, {1, 2});
    void *owned = kaGetPr(a);
    kaFree(owned);
    EXPECT_FALSE(is_live_block(owned));
    // The array still holds the address of the freed block, so it is cleared before the array is
    // destroyed.
    kaSetPr(a, nullptr);
    kaDestroyArray(a);  // does not release the freed block again

    void *top = kaMalloc(4);  // outside a call: on the top-level list
    EXPECT_EQ(khost::memory_stats().call_scoped, before_.call_scoped + 1);
    kaFree(top);
    kaFree(nullptr);
    // Freeing a block that an array owns, or a null pointer, is not recorded as a misuse.
    EXPECT_TRUE(khost::faults().empty());
}

TEST_F(Memory, MisusesAreRecordedNotFatal) {
    static double not_a_block;
    kaFree(&not_a_block);
    void *p = kaMalloc(8);
    kaFree(p);
    kaFree(p);
    kaArray stack = compiled(REAL);
    kaDestroyArray(&stack);
    kaArray *a = khost::make_scalar(1.0);
    kaDestroyArray(a);
    kaDestroyArray(a);
    kaDestroyArray(nullptr);  // like free(NULL): nothing

    kaArray local = compiled(REAL);
    // The slot is neither null nor a host array, which is recorded as a fault of result 0 while
    // the call itself still succeeds.
    kaArray *slot = &local;
    ASSERT_TRUE(run_call([] {}, 1, &slot).ok);

    const std::vector<std::string> seen = take_faults();
    // One entry for each misuse, in the order made; destroying a null pointer adds none.
    const std::vector<std::string> expected = {"kaFree", "kaFree", "kaDestroyArray", "kaDestroyArray", "result 0"};
    ASSERT_EQ(seen.size(), expected.size());
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].rfind(expected[i], 0), 0u) << seen[i];
}

TEST_F(Memory, OutOfMemoryIsARunTimeError) {
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // element type. The first product wraps to 0 and the second to SIZE_MAX - 1 in size_t, so
    // kaCalloc has to notice the overflow itself: a plain multiplication would make the first look
    // like a 0-byte request.
    for (auto request : {+[] { kaCalloc(SIZE_MAX / 2 + 1, 2); }, +[] { kaCalloc(2, SIZE_MAX); },
                         +[] { kaMalloc(SIZE_MAX); }}) {
        const auto outcome = run_call(request);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, "Out of memory");
    }
}

}  // namespace
