// Growth on assignment beyond the end of a record: by a linear subscript and
// by a row and column subscript, in place and to new storage, and what each
// storage class becomes when its record moves.
#include <algorithm>

#include "internal/storage.h"
#include "support.h"

namespace {

using krt_test::static_blocks;

using krt_test::fill;
using krt_test::fill_imag;

using krt_test::elements;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::LibraryTest;

// The tests share a reading of alloc: it is the size in bytes of the storage the record knows of,
// 0 for an empty or borrowed record and -1 for one never set. It covers one part of a complex
// record. Elements are listed column by column throughout.
class Growth : public LibraryTest {};

// krtGrowVector takes a record and the element count it must reach. The shape decides the
// direction of growth, the old elements keep their places, and the new ones are zero.
TEST_F(Growth, VectorShapes) {
    in_call([] {
        // Each case gives the starting shape and values, the count k to grow to, and the shape and
        // values expected afterwards. The 0 x 3 case shows that a record without elements becomes
        // a 1 x k row whatever its old dimensions were.
        struct Case {
            int m, n;
            std::vector<double> values;
            int k;
            int new_m, new_n;
            std::vector<double> grown;
        } cases[] = {
            {1, 3, {1, 2, 3}, 5, 1, 5, {1, 2, 3, 0, 0}},   // a row grows along its row
            {3, 1, {1, 2, 3}, 5, 5, 1, {1, 2, 3, 0, 0}},   // a column along its column
            {1, 1, {4}, 3, 1, 3, {4, 0, 0}},               // 1 x 1 becomes a row
            {0, 0, {}, 2, 1, 2, {0, 0}},
            {0, 3, {}, 2, 1, 2, {0, 0}},
        };
        for (const Case &c : cases) {
            kaArray r = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&r, c.m, c.n, c.values);
            // The old block is noted before the growth so that its release can be checked. The
            // test for null below covers the empty cases, which may have no block.
            void *old = kaGetPr(&r);
            krtGrowVector(&r, c.k);
            EXPECT_EQ(kaGetM(&r), c.new_m) << c.m << "x" << c.n;
            EXPECT_EQ(kaGetN(&r), c.new_n) << c.m << "x" << c.n;
            EXPECT_EQ(elements<double>(&r), c.grown) << c.m << "x" << c.n;
            // A double takes 8 bytes, so growing to k = 5 gives 40 bytes. Spare room is left to
            // krtReserve.
            EXPECT_EQ(r.alloc, 8 * c.k) << "exactly the new size, never more";
            EXPECT_EQ(khost::block_size(kaGetPr(&r)), 8u * c.k);
            EXPECT_EQ(kaGetPi(&r), nullptr);
            if (old != nullptr) {
                EXPECT_FALSE(khost::is_live_block(old)) << "the old block is released";
            }
        }

        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        // A record never set grows as an empty one does, into a row of zeros, and its scope goes
        // from LOCAL to UNSET with the new storage.
        krtGrowVector(&never, 5);
        EXPECT_EQ(kaGetM(&never), 1);
        EXPECT_EQ(kaGetN(&never), 5);
        EXPECT_EQ(elements<double>(&never), std::vector<double>(5, 0.0));
        EXPECT_EQ(never.scope, UNSET);

        // Nothing to do when the record already holds k elements.
        kaArray matrix = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&matrix, 2, 2, {1, 2, 3, 4});
        const kaArray before = matrix;
        // With four elements held, k = 4 is the boundary and 1, 0 and -3 lie below it. The record
        // is a 2 x 2 matrix, which could not grow by a linear subscript, so the size has to be
        // checked before the shape.
        for (int k : {4, 1, 0, -3}) krtGrowVector(&matrix, k);
        EXPECT_EQ(std::memcmp(&matrix, &before, sizeof matrix), 0);
    });
}

// A linear subscript does not say whether rows or columns should be added to a matrix, so growth
// past its end is an error. It is raised before the record changes.
TEST_F(Growth, AMatrixCannotGrowByALinearSubscript) {
    // This is the line number that the error text below reports.
    krmSetLineNumber(9);
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 2, 2, {1, 2, 3, 4});
        const kaArray before = r;
        EXPECT_RAISES(krtGrowVector(&r, 7),
                      "Runtime Error: Cannot grow vector reference to 2-d array: \n(element 7 in array of size 2x2), line 9");
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2, 3, 4}));
    });
}

TEST_F(Growth, InPlaceWithinTheAllocationKeepsNameAndClass) {
    in_call([] {
        kaArray s = KRT_MATRIX(CHAR, LOCAL);
        std::strcpy(s.name, "s");
        fill<uint16_t>(&s, 1, 1, {'a'});
        void *block = kaGetPr(&s);
        // One uint16_t needs 2 bytes but the storage is rounded up to 8, which holds four
        // elements. The steps to 3 and 4 rely on this, so the lambda stops here if the size
        // differs.
        ASSERT_EQ(s.alloc, 8);
        for (int k : {3, 4}) {
            krtGrowVector(&s, k);
            EXPECT_EQ(kaGetPr(&s), block) << k;
            EXPECT_EQ(kaGetN(&s), k);
            EXPECT_EQ(s.alloc, 8);
            EXPECT_STREQ(s.name, "s");
            EXPECT_EQ(s.scope, LOCAL);
        }
        EXPECT_EQ(elements<uint16_t>(&s), (std::vector<uint16_t>{'a', 0, 0, 0}));

        // Five elements outrun the 8 bytes: new storage, unnamed, UNSET.
        krtGrowVector(&s, 5);
        EXPECT_NE(kaGetPr(&s), block);
        EXPECT_FALSE(khost::is_live_block(block));
        EXPECT_EQ(s.alloc, 16);
        EXPECT_EQ(s.name[0], '\0');
        EXPECT_EQ(s.scope, UNSET);
        EXPECT_EQ(s.type, CHAR);
        // The flags are compared as a whole: storage from a move is marked KA_TEMPORARY, and a
        // CHAR record is marked as a string.
        EXPECT_EQ(s.flags, KA_TEMPORARY | KA_STRING);
        EXPECT_EQ(elements<uint16_t>(&s), (std::vector<uint16_t>{'a', 0, 0, 0, 0}));
    });
}

TEST_F(Growth, InPlaceGrowthZeroesWhatTheStorageHeldBefore) {
    // Each record is shrunk to 1 x 1 inside storage of four elements, which
    // still hold old values; growing to 3 in place must zero elements 2 and 3.
    in_call([] {
        for (int type : {LOGICAL, CHAR}) {
            kaArray r = KRT_MATRIX(type, LOCAL);
            fill<uint16_t>(&r, 1, 4, {7, 8, 9, 10});
            // Allocating a smaller shape keeps the block and its contents. The values 8, 9 and 10
            // stay in memory although the record now counts one element.
            krtAllocateMatrix(&r, 1, 1);
            krtGrowVector(&r, 3);
            EXPECT_EQ(elements<uint16_t>(&r), (std::vector<uint16_t>{7, 0, 0})) << type;
            // This reads past the record's three elements but inside its 8-byte block, where the
            // fourth slot still holds 10.
            EXPECT_EQ(static_cast<uint16_t *>(kaGetPr(&r))[3], 10) << "nothing beyond k is touched";
        }
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 4, 1, {-1, -2, -3, -4});
        krtAllocateMatrix(&i, 1, 1);
        // Four int32_t take 16 bytes and three need 12, so this growth stays in place and must
        // zero the slots that held -2 and -3.
        krtGrowVector(&i, 3);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{-1, 0, 0}));
        EXPECT_EQ(static_cast<int32_t *>(kaGetPr(&i))[3], -4);

        kaArray d = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&d, 1, 4, {1, 2, 3, 4});
        krtAllocateMatrix(&d, 1, 1);
        krtGrowVector(&d, 3);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 0, 0}));

        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 1, 4, {1, 2, 3, 4});
        fill_imag(&z, {5, 6, 7, 8});
        void *pr = kaGetPr(&z);
        void *pi = kaGetPi(&z);
        krtAllocateMatrix(&z, 1, 1);
        // Both parts have their own block, and each must be zeroed from the second element to the
        // third. The addresses checked below show that neither part moved.
        krtGrowVector(&z, 3);
        EXPECT_EQ(kaGetPr(&z), pr);
        EXPECT_EQ(kaGetPi(&z), pi);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 0, 0}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{5, 0, 0}));
        EXPECT_EQ(static_cast<double *>(pi)[3], 8.0);
    });
}

TEST_F(Growth, OtherTypesGrowOnlyToNewStorage) {
    in_call([] {
        for (int type : {IX_BOOL, IX_TEXT, IX_INT, CELL, STRUCT}) {
            // In place: refused.
            kaArray r = KRT_MATRIX(type, LOCAL);
            // The elements of these types are handled as 4-byte values here, so two of them fill
            // the 8 bytes that the shrink to 1 x 1 leaves allocated.
            fill<int32_t>(&r, 1, 2, {5, 6});
            krtAllocateMatrix(&r, 1, 1);
            const kaArray before = r;
            // Two elements fit the 8 bytes, so growth would be in place, which is refused for
            // these types. The refusal must come before the dimensions are changed.
            EXPECT_RAISES(krtGrowVector(&r, 2), "Internal Compiler Runtime Error: illegal type to grow") << type;
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "nothing changed";

            // Beyond the allocation: grows like any other.
            krtGrowVector(&r, 4);
            EXPECT_EQ(kaGetN(&r), 4);
            EXPECT_EQ(r.alloc, 16);
            EXPECT_EQ(r.type, type);
            EXPECT_EQ(elements<int32_t>(&r), (std::vector<int32_t>{5, 0, 0, 0})) << type;
        }
    });
}

// Growing a never-set record gives storage for the count alone, rounded up to a multiple of 8.
// Nine LOGICAL elements take 18 bytes and get 24; three INT32 take 12 and get 16, the same as
// four.
TEST_F(Growth, StorageIsExactlyTheNewSizeRoundedToEightBytes) {
    in_call([] {
        struct Case { int type, k, bytes; } cases[] = {
            {CHAR, 5, 16}, {LOGICAL, 9, 24}, {INT32, 3, 16}, {INT32, 4, 16}, {REAL, 7, 56}, {COMPLEX, 3, 24},
        };
        for (const Case &c : cases) {
            kaArray r = KRT_NEVER_SET(c.type, LOCAL);
            krtGrowVector(&r, c.k);
            EXPECT_EQ(r.alloc, c.bytes) << c.type << " to " << c.k;
            EXPECT_EQ(khost::block_size(kaGetPr(&r)), static_cast<size_t>(c.bytes));
            // alloc gives the size of one part. A complex record has a second block of the same
            // size for the imaginary part, and other types have none.
            if (c.type == COMPLEX) {
                EXPECT_EQ(khost::block_size(kaGetPi(&r)), static_cast<size_t>(c.bytes));
            } else {
                EXPECT_EQ(kaGetPi(&r), nullptr);
            }
        }
    });
}

// When a complex column moves, the two parts must move together: each gets a new block with a zero
// at the end, and both old blocks are released.
TEST_F(Growth, ComplexVectorKeepsBothParts) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 2, 1, {1, 2});
        fill_imag(&z, {3, 4});
        void *pr = kaGetPr(&z);
        void *pi = kaGetPi(&z);
        krtGrowVector(&z, 3);
        EXPECT_EQ(kaGetM(&z), 3);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 2, 0}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{3, 4, 0}));
        EXPECT_FALSE(khost::is_live_block(pr));
        EXPECT_FALSE(khost::is_live_block(pi));
    });
}

TEST_F(Growth, FlagsAreCarriedOver) {
    in_call([] {
        // Growth keeps the logical flag as the record had it, and marks a
        // string when the record was one or is CHAR.
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 1, 1, {1});
        // The REAL record is given flags its type would not bring by itself. KA_LOGICAL and
        // KA_STRING survive the move, while KA_HOSTFLAG is dropped.
        r.flags |= KA_LOGICAL | KA_STRING | KA_HOSTFLAG;
        krtGrowVector(&r, 2);
        EXPECT_EQ(r.flags, KA_TEMPORARY | KA_LOGICAL | KA_STRING);

        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        fill<uint16_t>(&l, 1, 1, {1});
        // The type alone does not bring the logical flag back: a LOGICAL record without it grows
        // into one without it. For CHAR below it is the other way round, and the string flag
        // returns.
        l.flags &= ~KA_LOGICAL;
        krtGrowMatrix(&l, 2, 2);
        EXPECT_EQ(l.flags, KA_TEMPORARY);

        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&c, 1, 1, {'x'});
        c.flags &= ~KA_STRING;
        krtGrowMatrix(&c, 1, 2);
        EXPECT_EQ(c.flags, KA_TEMPORARY | KA_STRING);
    });
}

// krtGrowMatrix makes each dimension the larger of the old size and the subscript. With more rows
// the columns move apart: in the first case 2 x 2 becomes 3 x 2, and the value 2, first in the
// second column, goes from index 2 to index 3.
TEST_F(Growth, MatrixPlacesTheOldColumns) {
    in_call([] {
        struct Case {
            int m, n;
            std::vector<double> values;
            int i, j;
            int new_m, new_n;
            std::vector<double> grown;
        } cases[] = {
            {2, 2, {1, 3, 2, 4}, 3, 1, 3, 2, {1, 3, 0, 2, 4, 0}},
            {2, 2, {1, 3, 2, 4}, 1, 4, 2, 4, {1, 3, 2, 4, 0, 0, 0, 0}},
            {2, 2, {1, 3, 2, 4}, 3, 3, 3, 3, {1, 3, 0, 2, 4, 0, 0, 0, 0}},
            {1, 3, {1, 2, 3}, 2, 2, 2, 3, {1, 0, 2, 0, 3, 0}},
            {3, 1, {1, 2, 3}, 1, 2, 3, 2, {1, 2, 3, 0, 0, 0}},
            {0, 5, {}, 2, 2, 2, 2, {0, 0, 0, 0}},          // empty counts as 0 x 0
            {4, 0, {}, 1, 2, 1, 2, {0, 0}},
        };
        for (const Case &c : cases) {
            kaArray r = KRT_MATRIX(REAL, LOCAL);
            // The record gets a name so that the check below can see the move clear it.
            std::strcpy(r.name, "a");
            fill<double>(&r, c.m, c.n, c.values);
            void *old = kaGetPr(&r);
            krtGrowMatrix(&r, c.i, c.j);
            EXPECT_EQ(kaGetM(&r), c.new_m) << c.m << "x" << c.n << " to (" << c.i << "," << c.j << ")";
            EXPECT_EQ(kaGetN(&r), c.new_n) << c.m << "x" << c.n << " to (" << c.i << "," << c.j << ")";
            EXPECT_EQ(elements<double>(&r), c.grown) << c.m << "x" << c.n << " to (" << c.i << "," << c.j << ")";
            EXPECT_EQ(r.alloc, 8 * c.new_m * c.new_n);
            EXPECT_EQ(r.name[0], '\0');
            EXPECT_EQ(r.scope, UNSET);
            if (old != nullptr) {
                EXPECT_FALSE(khost::is_live_block(old));
            }
        }

        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        // Without old elements to place, the subscripts alone give the shape, here 2 x 3, filled
        // with zeros.
        krtGrowMatrix(&never, 2, 3);
        EXPECT_EQ(kaGetM(&never), 2);
        EXPECT_EQ(kaGetN(&never), 3);
        EXPECT_EQ(elements<double>(&never), std::vector<double>(6, 0.0));
    });
}

TEST_F(Growth, MatrixOfEachElementKind) {
    in_call([] {
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&c, 2, 2, {'a', 'b', 'c', 'd'});
        // Nine uint16_t take 18 bytes and get 24. The second column starts at index 2 before the
        // growth and at index 3 after it.
        krtGrowMatrix(&c, 3, 3);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{'a', 'b', 0, 'c', 'd', 0, 0, 0, 0}));
        EXPECT_EQ(c.alloc, 24);

        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 1, 2, {-7, 9});
        // Both dimensions grow at once: the 9 moves from index 1 to index 2, since a column now
        // has two rows.
        krtGrowMatrix(&i, 2, 3);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{-7, 0, 9, 0, 0, 0}));

        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 2, 1, {1, 2});
        fill_imag(&z, {-1, -2});
        krtGrowMatrix(&z, 3, 2);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 2, 0, 0, 0, 0}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{-1, -2, 0, 0, 0, 0}));
        // The imaginary part has a full block of its own, 3 x 2 doubles or 48 bytes.
        EXPECT_EQ(khost::block_size(kaGetPi(&z)), 48u);
    });
}

TEST_F(Growth, MatrixAlwaysMovesAndOnlyWhenOutside) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 2, 3, {1, 2, 3, 4, 5, 6});
        const kaArray before = r;
        // The last element (2,3) is still inside the matrix, and so are (1,1) and the subscripts 0
        // and -4, which are below any size. None of these calls may touch the record.
        krtGrowMatrix(&r, 2, 3);
        krtGrowMatrix(&r, 1, 1);
        krtGrowMatrix(&r, 0, -4);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "inside: nothing to do";

        // 1 x 1 inside 48 bytes: growing to 2 x 1 would fit, but moves.
        krtAllocateMatrix(&r, 1, 1);
        void *old = kaGetPr(&r);
        // krtGrowVector would stay in place when the storage is large enough, but krtGrowMatrix
        // takes a new block of exactly 16 bytes and gives up the 48-byte one.
        krtGrowMatrix(&r, 2, 1);
        EXPECT_NE(kaGetPr(&r), old);
        EXPECT_FALSE(khost::is_live_block(old));
        EXPECT_EQ(r.alloc, 16);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 0}));
    });
}

TEST_F(Growth, StaticRecordStaysStaticAcrossCalls) {
    // The record lives outside the calls, as a STATIC one must if its value is to be seen in the
    // next call.
    kaArray r = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        fill<double>(&r, 1, 2, {1, 2});
        ASSERT_EQ(static_blocks(), 1);
        krtGrowVector(&r, 5);
        EXPECT_EQ(r.scope, STATIC);
        EXPECT_EQ(r.alloc, 40);
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&r))) << "not host storage";
        // krmStaticAllocList points at the header of the newest STATIC block, and the data start
        // right behind it. One header further on is therefore the address the record must hold.
        EXPECT_EQ(krt::krmStaticAllocList + 1, kaGetPr(&r));
        EXPECT_EQ(static_blocks(), 1) << "the old STATIC block was released";
    });
    in_call([&] {
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2, 0, 0, 0})) << "the storage outlived the call";
        // From 1 x 5 to 2 x 6 the row is spread over two-row columns, so the 2 moves from index 1
        // to index 2, as the next call checks.
        krtGrowMatrix(&r, 2, 6);
        EXPECT_EQ(r.scope, STATIC);
        EXPECT_EQ(krt::krmStaticAllocList + 1, kaGetPr(&r));
        EXPECT_EQ(static_blocks(), 1);
        // Index 11 is the last of the twelve doubles. Writing it here and reading it in the next
        // call shows that the grown block is kept to its very end.
        static_cast<double *>(kaGetPr(&r))[11] = 9;
    });
    in_call([&] {
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
        // In place within its STATIC block.
        krtAllocateMatrix(&r, 1, 1);
        void *block = kaGetPr(&r);
        // The block has room for twelve doubles, so four fit in place. The old 2 at index 2 lies
        // beyond the single element kept and must be zeroed.
        krtGrowVector(&r, 4);
        EXPECT_EQ(kaGetPr(&r), block);
        EXPECT_EQ(r.scope, STATIC);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 0, 0, 0}));
    });
    // A never-set STATIC record grows in the chain too.
    kaArray s = KRT_NEVER_SET(INT32, STATIC);
    in_call([&] {
        krtGrowMatrix(&s, 2, 2);
        EXPECT_EQ(s.scope, STATIC);
        // The block of r is still on the chain, so the new one for s makes two, and it goes to the
        // head.
        EXPECT_EQ(static_blocks(), 2);
        EXPECT_EQ(krt::krmStaticAllocList + 1, kaGetPr(&s));
    });
}

// Room for growth: a vector grown one element at a time after krtReserve
// moves a logarithmic number of times, keeps its value, shape and class, and
// what it cannot hold in place it leaves to the growth itself.
TEST_F(Growth, ReserveMakesRoomForGrowthInPlace) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 1, 3, {1, 2, 3});
        // The record holds 3 elements and is asked for 4. Twice the count is 6, so 48 bytes are
        // reserved, while the shape and the values stay as they were.
        krtReserve(&r, 4);
        EXPECT_EQ(r.alloc, 48) << "twice the count";
        EXPECT_EQ(kaGetM(&r), 1);
        EXPECT_EQ(kaGetN(&r), 3);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2, 3}));
        const void *block = kaGetPr(&r);
        krtGrowVector(&r, 6);
        EXPECT_EQ(kaGetPr(&r), block) << "in place";
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2, 3, 0, 0, 0}));
        krtReserve(&r, 5);
        EXPECT_EQ(kaGetPr(&r), block) << "room already";

        int moves = 0;
        kaArray v = KRT_MATRIX(REAL, UNSET);
        fill<double>(&v, 1, 1, {0});
        // Without the reserve, each step would outgrow its storage and move. With it the room
        // doubles from one element to 2, 4, 8 and so on, and the fourteenth doubling gives 16384,
        // enough for 10000.
        for (int k = 2; k <= 10000; ++k) {
            // The address is taken before both calls, so a move counts whether the reserve or the
            // element assignment causes it.
            const void *before = kaGetPr(&v);
            krtReserve(&v, k);
            krtSetRealVectorElement(&v, k, k);
            moves += kaGetPr(&v) != before;
        }
        EXPECT_LE(moves, 14);
        EXPECT_EQ(kaGetN(&v), 10000);
        EXPECT_EQ(static_cast<double *>(kaGetPr(&v))[9999], 10000.0);

        // A column stays a column; a complex vector keeps both parts.
        kaArray c = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&c, 2, 1, {1, 2});
        fill_imag(&c, {3, 4});
        // Two elements are held, so each part gets room for four doubles, 32 bytes.
        krtReserve(&c, 3);
        EXPECT_EQ(kaGetM(&c), 2);
        EXPECT_EQ(kaGetN(&c), 1);
        EXPECT_EQ(imag_elements(&c), (std::vector<double>{3, 4}));
        EXPECT_EQ(c.alloc, 32);

        // What it leaves alone: a matrix, a borrowed record, a never-set one.
        kaArray m = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&m, 2, 2, {1, 2, 3, 4});
        const int alloc = m.alloc;
        // A 2 x 2 matrix cannot grow by a linear subscript, so there is no growth in place to
        // prepare for and its storage is left alone.
        krtReserve(&m, 9);
        EXPECT_EQ(m.alloc, alloc);
        double data[2] = {5, 6};
        kaArray b = KRT_MATRIX(REAL, LOCAL);
        // The record is pointed by hand at an array on the stack. Its alloc stays 0, which marks
        // storage the record does not own and must neither free nor replace here.
        kaSetM(&b, 1);
        kaSetN(&b, 2);
        kaSetPr(&b, data);
        krtReserve(&b, 5);
        EXPECT_EQ(kaGetPr(&b), data);
        EXPECT_EQ(b.alloc, 0);
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        krtReserve(&never, 5);
        EXPECT_EQ(never.alloc, -1);
    });
    kaArray s = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        fill<double>(&s, 1, 2, {1, 2});
        // The replacement block must come from the STATIC chain as well, or the record's class
        // would no longer match its storage. One block on the chain means that the old one was
        // taken off.
        krtReserve(&s, 3);
        EXPECT_EQ(s.scope, STATIC);
        EXPECT_EQ(krt::krmStaticAllocList + 1, kaGetPr(&s)) << "room on the STATIC chain";
        EXPECT_EQ(static_blocks(), 1);
    });
}

TEST_F(Growth, AutoStorageIsNeverFreedNorWrittenPast) {
    in_call([] {
        // Compiled code provides six doubles; the record uses four of them,
        // shrinks to 2, and the rest carry guard values.
        double buffer[6] = {1, 2, 3, 4, 5, 6};
        kaArray r = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&r, buffer);
        // This records four doubles, or 32 bytes, as the size of the buffer. The shrink to two
        // elements below changes the shape but not alloc.
        krtAllocateMatrix(&r, 1, 4);
        krtAllocateMatrix(&r, 1, 2);
        ASSERT_EQ(r.alloc, 32);
        // Growing to three zeroes index 2 alone. The 4 is inside the recorded size but beyond the
        // count, and 5 and 6 lie outside both, so all three must survive.
        krtGrowVector(&r, 3);  // in place, inside what was recorded
        EXPECT_EQ(kaGetPr(&r), static_cast<void *>(buffer));
        EXPECT_EQ(r.scope, AUTO);
        EXPECT_EQ(std::vector<double>(buffer, buffer + 6), (std::vector<double>{1, 2, 0, 4, 5, 6}));

        // Past the recorded size: the record moves to host storage as UNSET;
        // the buffer is only read.
        const size_t blocks = khost::memory_stats().live_blocks;
        // Five doubles need 40 bytes. The buffer really has 48, but the record knows of 32, so it
        // must move. The 4 left in the buffer is not copied, and the new fourth element is 0.
        krtGrowVector(&r, 5);
        EXPECT_EQ(r.scope, UNSET);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&r)));
        EXPECT_EQ(khost::block_owner(kaGetPr(&r)), nullptr) << "call-scoped";
        EXPECT_EQ(r.alloc, 40);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2, 0, 0, 0}));
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks + 1);
        EXPECT_EQ(std::vector<double>(buffer, buffer + 6), (std::vector<double>{1, 2, 0, 4, 5, 6}));

        double grid[4] = {1, 2, 3, 4};
        kaArray m = KRT_MATRIX(REAL, AUTO);
        kaSetPr(&m, grid);
        krtAllocateMatrix(&m, 2, 2);
        // The same rule holds for the row and column form: the columns are copied apart into host
        // storage, and grid keeps its values.
        krtGrowMatrix(&m, 3, 2);
        EXPECT_EQ(m.scope, UNSET);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&m)));
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{1, 2, 0, 3, 4, 0}));
        EXPECT_EQ(std::vector<double>(grid, grid + 4), (std::vector<double>{1, 2, 3, 4}));
    });
    // kaFree or krmFree of the buffers would have been recorded as faults,
    // which the fixture checks.
}

TEST_F(Growth, GlobalDataStaysTheHosts) {
    in_call([] {
        // The host array owns the data, and both records below borrow the same pointer. Growing
        // either one may read the data but must not free or rewrite them.
        kaArray *g = khost::make_real(1, 3, {4, 5, 6});
        void *data = kaGetPr(g);
        kaArray v = KRT_MATRIX(REAL, GLOBAL);
        kaSetM(&v, 1);
        kaSetN(&v, 3);
        kaSetPr(&v, data);
        krtGrowVector(&v, 5);
        EXPECT_EQ(v.scope, UNSET);
        EXPECT_TRUE(khost::is_live_block(kaGetPr(&v)));
        EXPECT_NE(kaGetPr(&v), data);
        EXPECT_EQ(elements<double>(&v), (std::vector<double>{4, 5, 6, 0, 0}));

        kaArray m = KRT_MATRIX(REAL, GLOBAL);
        kaSetM(&m, 1);
        kaSetN(&m, 3);
        kaSetPr(&m, data);
        // The second row puts a zero after each old element. The data still read 4, 5, 6 here
        // because growing v copied them and left them in place.
        krtGrowMatrix(&m, 2, 3);
        EXPECT_EQ(m.scope, UNSET);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{4, 0, 5, 0, 6, 0}));

        EXPECT_EQ(kaGetPr(g), data);
        EXPECT_EQ(khost::real_values(g), (std::vector<double>{4, 5, 6}));
        EXPECT_TRUE(khost::is_live_block(data));
        EXPECT_EQ(khost::block_owner(data), g) << "still owned by its host array";
        // The array was made by the test and not by a record, so the test destroys it.
        kaDestroyArray(g);
    });
}

}  // namespace
