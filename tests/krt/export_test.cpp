// Export of results: hand-over against copying, host classes, the
// temporary flag.
#include <cmath>

#include "internal/storage.h"
#include "support.h"

namespace {

using krt_test::elements;
using krt_test::fill;
using krt_test::in_call;
using krt_test::LibraryTest;

class Export : public LibraryTest {};

TEST_F(Export, AnOwningLocalRecordHandsItsVeryBlockToTheHost) {
    kaArray *slot = nullptr;
    // The call is run through run_call with the slot listed as its result, because the array has
    // to be read after the call has ended.
    const khost::Outcome outcome = khost::run_call(
        [&] {
            kaArray r = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&r, 2, 2, {1, 2, 3, 4});
            void *block = kaGetPr(&r);
            // Handing over moves the block: the host array becomes its owner, and the record loses
            // its pointer, its dimensions and its set state. If the record kept the pointer, two
            // owners could free the same block.
            krtReturnValue(&slot, &r);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(kaGetPr(slot), block) << "no copy";
            EXPECT_EQ(slot->type, KA_CLASS_ARRAY);
            EXPECT_EQ(slot->scope, TEMP);
            EXPECT_EQ(slot->alloc, 0);
            EXPECT_EQ(slot->flags & KA_TEMPORARY, 0u);
            EXPECT_EQ(khost::block_owner(block), slot);
            EXPECT_LT(r.alloc, 0) << "the compiled record is never set afterwards";
            EXPECT_EQ(kaGetPr(&r), nullptr);
            EXPECT_EQ(kaGetM(&r), 0);
        },
        1, &slot);
    // The slot is only worth reading if the call succeeded, so a failure stops the test here.
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // The result and its block outlive the call: they are the caller's.
    EXPECT_EQ(khost::real_values(slot), (std::vector<double>{1, 2, 3, 4}));
    kaDestroyArray(slot);
}

TEST_F(Export, RecordsThatDoNotOwnTheirStorageAreCopied) {
    kaArray st = KRT_NEVER_SET(REAL, STATIC);
    std::vector<kaArray *> results;
    in_call([&] {
        fill<double>(&st, 2, 2, {1, 2, 3, 4});
        double provided[2] = {5, 6};
        kaArray au = KRT_MATRIX(REAL, AUTO);
        // An AUTO record is given its storage before krtAllocateMatrix is called, which then sets
        // the shape. The values 5 and 6 reach the result, so the provided array stays in use; it
        // is a local array and must never go to the host.
        kaSetPr(&au, provided);
        krtAllocateMatrix(&au, 1, 2);
        kaArray *host = khost::make_real(1, 2, {7, 8});
        kaArray borrowed = KRT_MATRIX(REAL, LOCAL);
        krtImport(&borrowed, host, 0, 1);
        kaArray gl = KRT_MATRIX(REAL, GLOBAL);
        krtImport(&gl, host, 0, 1);

        // Four reasons not to own storage: static, provided by the caller, borrowed through an
        // import, and global. In each case the host gets a new block and the record keeps both its
        // value and its pointer.
        for (kaArray *r : {&st, &au, &borrowed, &gl}) {
            kaArray *h = nullptr;
            void *before = kaGetPr(r);
            krtReturnValue(&h, r);
            EXPECT_NE(kaGetPr(h), before);
            EXPECT_EQ(khost::block_owner(kaGetPr(h)), h);
            EXPECT_GE(r->alloc, 0) << "the record keeps its value";
            EXPECT_EQ(kaGetPr(r), before);
            results.push_back(h);
        }
        // A copy records its size, 4 * 8 = 32 bytes, whereas a block handed over leaves alloc at
        // 0.
        EXPECT_EQ(results[0]->alloc, 32);
        EXPECT_EQ(khost::real_values(results[1]), (std::vector<double>{5, 6}));
        EXPECT_EQ(khost::real_values(results[2]), (std::vector<double>{7, 8}));
        for (kaArray *h : results) kaDestroyArray(h);
    });
    // The static record is read again in a second call, after the exported arrays were destroyed,
    // to show that its value depends on neither.
    in_call([&] { EXPECT_EQ(elements<double>(&st), (std::vector<double>{1, 2, 3, 4})); });
}

TEST_F(Export, ElementsBecomeDoublesOrCodes) {
    in_call([] {
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 1, 2, {1, -2});
        kaArray *hi = nullptr;
        // Host numbers are doubles, so two 4-byte integers need a new block of 16 bytes and the
        // original cannot be handed over.
        krtReturnValue(&hi, &i);
        EXPECT_EQ(hi->type, KA_CLASS_ARRAY);
        EXPECT_EQ(khost::real_values(hi), (std::vector<double>{1, -2}));
        EXPECT_EQ(hi->alloc, 16);
        EXPECT_GE(i.alloc, 0) << "a converted record keeps its own storage";

        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        fill<uint16_t>(&l, 1, 2, {1, 0});
        kaArray *hl = nullptr;
        krtReturnValue(&hl, &l);
        EXPECT_EQ(khost::real_values(hl), (std::vector<double>{1, 0}));
        EXPECT_NE(hl->flags & KA_LOGICAL, 0u);

        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        // The code 300 does not fit in 8 bits, but the elements are already 16 bits wide, as in
        // host text, so no conversion is needed and the block itself moves.
        fill<uint16_t>(&c, 1, 3, {104, 105, 300});
        void *cblock = kaGetPr(&c);
        kaArray *hc = nullptr;
        krtReturnValue(&hc, &c);
        EXPECT_EQ(hc->type, KA_CLASS_CHAR);
        EXPECT_EQ(kaGetPr(hc), cblock) << "16-bit codes are handed over as they are";

        kaArray s = KRT_MATRIX(REAL, LOCAL);
        // A REAL record flagged as a string is turned into codes with the fraction cut off: 72 is
        // H and 105.9 becomes 105, i. Two codes take 4 bytes.
        fill<double>(&s, 1, 2, {72, 105.9});
        s.flags |= KA_STRING;
        kaArray *hs = nullptr;
        krtReturnValue(&hs, &s);
        EXPECT_EQ(hs->type, KA_CLASS_CHAR);
        EXPECT_EQ(khost::char_text(hs), "Hi");
        EXPECT_EQ(kaGetPi(hs), nullptr);
        EXPECT_EQ(hs->alloc, 4);
    });
}

TEST_F(Export, ComplexValues) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 1, 2, {1, 2});
        // The imaginary pointer is saved before the export, since afterwards no record refers to
        // that block and its release could not be checked.
        void *zi = kaGetPi(&z);
        kaArray *h = nullptr;
        krtReturnValue(&h, &z);
        EXPECT_EQ(kaGetPi(h), nullptr) << "an all-zero imaginary part is dropped";
        EXPECT_FALSE(khost::is_live_block(zi)) << "and released, since the parts were handed over";

        kaArray w = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&w, 1, 1, {1});
        static_cast<double *>(kaGetPi(&w))[0] = -2;
        kaArray *hw = nullptr;
        krtReturnValue(&hw, &w);
        EXPECT_EQ(khost::imag_values(hw), (std::vector<double>{-2}));
        EXPECT_EQ(khost::block_owner(kaGetPi(hw)), hw);
    });
}

TEST_F(Export, TemporaryViewsAndCopies) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 2, 1, {1, 2});
        kaArray h;
        krtFixInternalMatrix(&h, &r, 0);
        EXPECT_EQ(kaGetPr(&h), kaGetPr(&r)) << "a view shares the data";
        EXPECT_EQ(h.alloc, 0);
        EXPECT_EQ(h.scope, TEMP);
        EXPECT_NE(h.flags & KA_TEMPORARY, 0u);
        EXPECT_EQ(h.type, KA_CLASS_ARRAY);
        // Freeing the view must not touch the shared data. Its allocation size of 0 says that it
        // owns nothing, so the source record still has its live block of 16 bytes.
        krtFreeMatrix(&h);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&r)));
        EXPECT_EQ(r.alloc, 16);

        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 2, 1, {3, 4});
        kaArray hi;
        // An integer source cannot be shared as doubles, so the same call makes a copy with an
        // allocation size of 16. The later krtFreeMatrix does release that block, so callers can
        // free the result in both cases.
        krtFixInternalMatrix(&hi, &i, 0);
        void *copy = kaGetPr(&hi);
        EXPECT_EQ(hi.alloc, 16);
        EXPECT_EQ(khost::real_values(&hi), (std::vector<double>{3, 4}));
        krtFreeMatrix(&hi);
        EXPECT_FALSE(khost::is_live_block(copy));

        kaArray e = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&e, 0, 0);
        kaArray *he = nullptr;
        krtReturnValue(&he, &e);
        EXPECT_EQ(kaGetM(he), 0);
        EXPECT_EQ(kaGetPr(he), nullptr);
        EXPECT_EQ(kaGetPi(he), nullptr);

        kaArray bad = KRT_MATRIX(CELL, LOCAL);
        krtAllocateMatrix(&bad, 1, 1);
        kaArray hb;
        EXPECT_RAISES(krtFixInternalMatrix(&hb, &bad, 0), "Internal Compiler Runtime Error: illegal export type");
    });
}

TEST_F(Export, RecordsInHostFormAreCopiedWhenHandedOver) {
    in_call([] {
        // A pool temporary points at the library's own slots: the host gets
        // blocks of its own, never addresses it cannot own.
        kaArray *t = krtTempMatrix(3.5, 0.0, REAL, 0);
        // Unlike an owning LOCAL record, the source keeps its pointer, and the result loses the
        // temporary flag because it is now an array in its own right.
        kaArray *h = nullptr;
        krtReturnValue(&h, t);
        EXPECT_NE(kaGetPr(h), kaGetPr(t));
        EXPECT_EQ(khost::block_owner(kaGetPr(h)), h);
        EXPECT_EQ(khost::real_values(h), (std::vector<double>{3.5}));
        EXPECT_EQ(h->scope, TEMP);
        EXPECT_EQ(h->flags & KA_TEMPORARY, 0u);
        kaArray *s = nullptr;
        krtReturnValue(&s, krtTempKDFStr("abc"));
        EXPECT_EQ(s->type, KA_CLASS_CHAR);
        EXPECT_EQ(khost::char_text(s), "abc");
        EXPECT_EQ(khost::block_owner(kaGetPr(s)), s);
        // A temporary view still shares them.
        kaArray v;
        krtFixInternalMatrix(&v, t, 0);
        EXPECT_EQ(kaGetPr(&v), kaGetPr(t));
        EXPECT_EQ(v.alloc, 0);
    });
}

TEST_F(Export, ResultSlots) {
    in_call([] {
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        kaArray *slot = khost::make_clear();
        // The old array is remembered because krtReturnValue overwrites the slot with null and
        // does not destroy what it pointed to. The test reuses it and destroys it itself at the
        // end.
        kaArray *keep = slot;
        krtReturnValue(&slot, &never);
        EXPECT_EQ(slot, nullptr);
        // A null slot is allowed and means that no result is wanted.
        krtReturnValue(nullptr, &never);
        slot = keep;
        krtReturnFirstValue(&slot, &never);
        EXPECT_EQ(slot, nullptr);
        krtInitOutput(&slot);
        EXPECT_EQ(slot, nullptr);
        kaDestroyArray(keep);
    });
}

TEST_F(Export, Scalars) {
    in_call([] {
        // An imaginary part appears only for type COMPLEX with a non-zero value: 3 + 0i becomes
        // real, and the 9 given with REAL is ignored. The flag value 1 marks the result as
        // logical, and CHAR turns 65 into the text A.
        struct Case { double re, im; int type, flags; bool complex; bool logical; int cls; } cases[] = {
            {3.0, 0.0, COMPLEX, 0, false, false, KA_CLASS_ARRAY},
            {3.0, 4.0, COMPLEX, 0, true, false, KA_CLASS_ARRAY},
            {1.0, 0.0, INT32, 1, false, true, KA_CLASS_ARRAY},
            {2.5, 9.0, REAL, 0, false, false, KA_CLASS_ARRAY},
            {65.0, 0.0, CHAR, 0, false, false, KA_CLASS_CHAR},
        };
        for (const Case &c : cases) {
            kaArray *h = nullptr;
            krtReturnScalar(&h, c.re, c.im, c.type, c.flags);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->type, c.cls);
            EXPECT_EQ(h->scope, TEMP);
            EXPECT_EQ(kaGetM(h), 1);
            EXPECT_EQ(kaGetN(h), 1);
            EXPECT_EQ(khost::block_owner(kaGetPr(h)), h);
            EXPECT_EQ(kaGetPi(h) != nullptr, c.complex);
            EXPECT_EQ((h->flags & KA_LOGICAL) != 0, c.logical);
            if (c.cls == KA_CLASS_ARRAY) {
                EXPECT_EQ(khost::real_values(h)[0], c.re);
            } else {
                EXPECT_EQ(khost::char_text(h), "A");
            }
            if (c.complex) {
                EXPECT_EQ(khost::imag_values(h)[0], c.im);
            }
            kaDestroyArray(h);
        }
        kaArray *none = nullptr;
        // Type 0 produces no array, so the slot is still null. The call after it shows that a null
        // slot is accepted here as well.
        krtReturnScalar(&none, 1.0, 0.0, 0, 0);
        EXPECT_EQ(none, nullptr);
        krtReturnScalar(nullptr, 1.0, 0.0, REAL, 0);
    });
}

TEST_F(Export, ForceReal) {
    in_call([] {
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 1, 2, {5, -6});
        kaArray work;
        // The converted value goes into the caller's work record, and its address is returned. The
        // work record owns a new block, so the caller has to free it.
        EXPECT_EQ(krtForceReal(&i, &work), &work);
        EXPECT_EQ(work.type, REAL);
        EXPECT_EQ(work.scope, UNSET);
        EXPECT_EQ(elements<double>(&work), (std::vector<double>{5, -6}));
        void *block = kaGetPr(&work);
        krtFreeMatrix(&work);
        EXPECT_FALSE(khost::is_live_block(block));
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        // A record that was never set is passed on as never set, with a negative allocation size,
        // and raises no error. The work record can be used again because it was freed above.
        krtForceReal(&never, &work);
        EXPECT_LT(work.alloc, 0);
    });
}

}  // namespace
