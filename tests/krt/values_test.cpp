// Whole values between records: krtMove hands a temporary's storage over or
// copies it, krtBorrow views a value or copies it; storage classes, types,
// flags and what becomes of the source.
#include "support.h"

namespace {

using krt_test::elements;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::LibraryTest;
using krt_test::Operand;
using krt_test::record;
using krt_test::static_blocks;

class Values : public LibraryTest {};

TEST_F(Values, AMoveHandsCallStorageOver) {
    in_call([] {
        for (int dest_class : {LOCAL, TEMP, UNSET}) {
            for (int src_class : {LOCAL, TEMP, UNSET}) {
                kaArray src = record(CHAR, 1, 3, {'a', 'b', 'c'}, src_class);
                kaArray dest = record(CHAR, 2, 2, {1, 2, 3, 4}, dest_class);
                std::strcpy(dest.name, "d");
                void *taken = kaGetPr(&src);
                void *old = kaGetPr(&dest);
                const int alloc = src.alloc;
                krtMove(&dest, &src);
                EXPECT_EQ(kaGetPr(&dest), taken) << dest_class << " from " << src_class;
                EXPECT_EQ(dest.alloc, alloc);
                EXPECT_EQ(kaGetM(&dest), 1);
                EXPECT_EQ(kaGetN(&dest), 3);
                EXPECT_EQ(dest.scope, dest_class) << "the class and name stay";
                EXPECT_STREQ(dest.name, "d");
                EXPECT_TRUE(dest.flags & KA_STRING);
                EXPECT_FALSE(khost::is_live_block(old)) << "dest's own storage went back";
                EXPECT_TRUE(khost::is_live_block(taken));
                EXPECT_EQ(src.alloc, -1) << "the source is never set";
                EXPECT_EQ(kaGetPr(&src), nullptr);
            }
        }
        // A COMPLEX value takes its imaginary part along.
        kaArray z = record(COMPLEX, 1, 2, {1, 2}, TEMP);
        fill_imag(&z, {3, 4});
        kaArray w = KRT_NEVER_SET(COMPLEX, LOCAL);
        krtMove(&w, &z);
        EXPECT_EQ(elements<double>(&w), (std::vector<double>{1, 2}));
        EXPECT_EQ(imag_elements(&w), (std::vector<double>{3, 4}));
        EXPECT_EQ(kaGetPi(&z), nullptr);
    });
}

TEST_F(Values, AMoveCopiesWhatCannotChangeHands) {
    in_call([] {
        // Another type: the converting copy, and the source is given up.
        kaArray src = record(REAL, 1, 2, {2.5, 7}, TEMP);
        void *block = kaGetPr(&src);
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtMove(&i, &src);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{3, 7})) << "krtCopy rounds";
        EXPECT_EQ(src.alloc, -1);
        EXPECT_FALSE(khost::is_live_block(block));
        // A LOCAL source of another type is released as well.
        kaArray local = record(REAL, 1, 1, {4}, LOCAL);
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        krtMove(&c, &local);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{4}));
        EXPECT_EQ(local.alloc, -1);
        // A borrowed source owns nothing to hand over: copied, then never set.
        Operand o(REAL, 1, 2, {5, 6});
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtMove(&d, &o.r);
        EXPECT_NE(kaGetPr(&d), o.e64.data());
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{5, 6}));
        EXPECT_EQ(o.r.alloc, -1);
        // AUTO, GLOBAL and pool records keep their value.
        double buffer[2] = {8, 9};
        kaArray a = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&a, buffer);
        krtAllocateMatrix(&a, 1, 2);
        krtMove(&d, &a);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{8, 9}));
        EXPECT_EQ(kaGetPr(&a), buffer);
        EXPECT_EQ(a.alloc, 16);
        // A pool record's value slot is the library's: copied, never taken
        // or released.
        kaArray *t = krtTempMatrix(3, 0, REAL, 0);
        void *slot = kaGetPr(t);
        krtMove(&d, t);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{3}));
        EXPECT_NE(kaGetPr(&d), slot);
        EXPECT_EQ(kaGetPr(t), slot);
        EXPECT_EQ(*static_cast<const double *>(kaGetPr(t)), 3.0);
        // A never-set source makes dest never set.
        kaArray never = KRT_NEVER_SET(REAL, TEMP);
        krtMove(&d, &never);
        EXPECT_FALSE(KRT_HAS_VALUE(&d));
        // A record moved into itself keeps its value.
        kaArray x = record(REAL, 1, 1, {1}, TEMP);
        krtMove(&x, &x);
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{1}));
    });
    // A STATIC destination copies into the STATIC chain; the temporary goes.
    static kaArray s = KRT_NEVER_SET(REAL, STATIC);
    in_call([] {
        kaArray t = record(REAL, 1, 3, {1, 2, 3}, TEMP);
        void *block = kaGetPr(&t);
        krtMove(&s, &t);
        EXPECT_EQ(s.scope, STATIC);
        EXPECT_NE(kaGetPr(&s), block);
        EXPECT_EQ(static_blocks(), 1);
        EXPECT_EQ(t.alloc, -1);
        // A STATIC source is copied and keeps its value.
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtMove(&d, &s);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{1, 2, 3}));
    });
    EXPECT_EQ(elements<double>(&s), (std::vector<double>{1, 2, 3}));
}

TEST_F(Values, ABorrowViewsWithoutACopy) {
    in_call([] {
        kaArray src = record(LOGICAL, 2, 2, {1, 0, 0, 1});
        kaArray view = record(LOGICAL, 1, 1, {1});
        void *old = kaGetPr(&view);
        krtBorrow(&view, &src);
        EXPECT_EQ(kaGetPr(&view), kaGetPr(&src));
        EXPECT_EQ(view.alloc, 0) << "owning nothing";
        EXPECT_EQ(kaGetM(&view), 2);
        EXPECT_EQ(kaGetN(&view), 2);
        EXPECT_TRUE(view.flags & KA_LOGICAL);
        EXPECT_FALSE(khost::is_live_block(old)) << "its own storage went back";
        krtFreeMatrix(&view);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&src))) << "releasing the view releases nothing";
        // A view read by a fetch, then a store: the store gets its own copy.
        kaArray x = record(REAL, 1, 3, {1, 2, 3});
        kaArray v = KRT_MATRIX(REAL, LOCAL);
        krtBorrow(&v, &x);
        kaArray k = record(REAL, 1, 1, {2}), nine = record(REAL, 1, 1, {9});
        krtAssignIndex(&v, &k, &nine);
        EXPECT_EQ(elements<double>(&v), (std::vector<double>{1, 9, 3}));
        EXPECT_EQ(elements<double>(&x), (std::vector<double>{1, 2, 3}));
        // Imaginary parts are viewed too.
        kaArray z = record(COMPLEX, 1, 1, {1});
        fill_imag(&z, {2});
        kaArray zv = KRT_MATRIX(COMPLEX, UNSET);
        krtBorrow(&zv, &z);
        EXPECT_EQ(kaGetPi(&zv), kaGetPi(&z));
        // A never-set source leaves the view never set.
        kaArray never = KRT_NEVER_SET(COMPLEX, LOCAL);
        krtBorrow(&zv, &never);
        EXPECT_FALSE(KRT_HAS_VALUE(&zv));
        EXPECT_TRUE(KRT_HAS_VALUE(&z));
    });
}

TEST_F(Values, ABorrowCopiesForAnotherTypeAStaticOrAnAutoRecord) {
    in_call([] {
        kaArray src = record(REAL, 1, 2, {1.5, 2});
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtBorrow(&i, &src);
        EXPECT_GT(i.alloc, 0);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{2, 2}));
        double buffer[2] = {0, 0};
        kaArray a = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&a, buffer);
        krtBorrow(&a, &src);
        EXPECT_EQ(kaGetPr(&a), buffer) << "the compiled code's buffer keeps its place";
        EXPECT_EQ(buffer[0], 1.5);
    });
    static kaArray s = KRT_NEVER_SET(REAL, STATIC);
    in_call([] {
        kaArray src = record(REAL, 1, 2, {3, 4});
        krtBorrow(&s, &src);
        EXPECT_NE(kaGetPr(&s), kaGetPr(&src));
        EXPECT_EQ(static_blocks(), 1);
    });
    EXPECT_EQ(elements<double>(&s), (std::vector<double>{3, 4})) << "outlives the call's storage";
}

}  // namespace
