// Concatenation: [a, b] and [a; b], their shapes and messages, element
// conversion and flags, empty operands, and a destination that is one of
// the operands in every storage class.
#include <cmath>
#include <cstring>
#include <limits>

#include "internal/storage.h"
#include "support.h"

namespace {

using krt_test::static_blocks;

using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;
using krt_test::put;
using krt_test::record;
using krt_test::values;
using krt_test::shape;

// Joins pairs of records with krtCatenateColumns and krtCatenateRows, and checks the shape,
// values, flags and storage of the result. Most tests run a table of cases through join, which
// picks the library call from a Build value. The later tests pass the destination as an operand
// too, once for each group of storage classes, and compare block pointers and counts to see which
// storage was released, reused or left alone. Records are set up inside in_call; the STATIC test
// keeps its record outside to follow it over several calls.
class Concatenation : public LibraryTest {};

enum Build { kRow, kColumn };  // [a, b], [a; b]

// The names cross over: a row build [a, b] puts columns side by side and so calls
// krtCatenateColumns, and a column build calls krtCatenateRows.
void join(Build build, kaArray *dst, kaArray *a, kaArray *b) {
    if (build == kRow)
        krtCatenateColumns(dst, a, b);
    else
        krtCatenateRows(dst, a, b);
}

TEST_F(Concatenation, ShapesAndElementOrder) {
    in_call([] {
        // The value lists are in column-major order, so the 2x2 list {1, 2, 3, 4} has the columns
        // 1, 2 and 3, 4.
        struct Case {
            Build build;
            int ma, na; std::vector<double> a;
            int mb, nb; std::vector<double> b;
            int m, n; std::vector<double> result;
        } cases[] = {
            // [A, B]: B's columns follow A's.
            {kRow, 2, 2, {1, 2, 3, 4}, 2, 1, {5, 6}, 2, 3, {1, 2, 3, 4, 5, 6}},
            {kRow, 1, 1, {7}, 1, 3, {1, 2, 3}, 1, 4, {7, 1, 2, 3}},
            // [A; B]: each column holds A's column, then B's.
            {kColumn, 1, 3, {1, 2, 3}, 2, 3, {4, 5, 6, 7, 8, 9}, 3, 3, {1, 4, 5, 2, 6, 7, 3, 8, 9}},
            {kColumn, 2, 2, {1, 2, 3, 4}, 1, 2, {5, 6}, 3, 2, {1, 2, 5, 3, 4, 6}},
            {kColumn, 1, 1, {1}, 1, 1, {2}, 2, 1, {1, 2}},
        };
        for (const Case &c : cases) {
            kaArray a = record(REAL, c.ma, c.na, c.a);
            kaArray b = record(REAL, c.mb, c.nb, c.b);
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            join(c.build, &d, &a, &b);
            EXPECT_EQ(shape(&d), (std::vector<int>{c.m, c.n}));
            EXPECT_EQ(values(&d), c.result);
            // alloc is in bytes: a 2x3 result of doubles takes 48.
            EXPECT_EQ(d.alloc, 8 * c.m * c.n);
            EXPECT_EQ(d.scope, LOCAL);
            EXPECT_EQ(kaGetPi(&d), nullptr);
            EXPECT_EQ(values(&a), c.a) << "operands are only read";
            EXPECT_EQ(values(&b), c.b);
        }
    });
}

TEST_F(Concatenation, ShapeMismatchMessagesLeaveTheDestinationAlone) {
    in_call([] {
        kaArray d = record(REAL, 1, 1, {9});
        kaArray a22 = record(REAL, 2, 2, {1, 2, 3, 4});
        kaArray b31 = record(REAL, 3, 1, {1, 2, 3});
        kaArray a23 = record(REAL, 2, 3, {1, 2, 3, 4, 5, 6});
        void *block = kaGetPr(&d);
        // Counted after all the operands exist, so a block left behind by any of the failing calls
        // below would show up in the comparison at the end.
        const size_t blocks = khost::memory_stats().live_blocks;
        EXPECT_RAISES(krtCatenateColumns(&d, &a22, &b31),
                      "Runtime Error: Array shape mismatch:\n    [ ... ] row build combines 2x2 with 3x1\n" + kHint);
        EXPECT_RAISES(krtCatenateRows(&d, &a23, &a22),
                      "Runtime Error: Array shape mismatch:\n    [ ... ; ... ] column build  combines 2x3 with 2x2\n" +
                          kHint);
        // In place too: the check comes before the work record gets storage.
        EXPECT_RAISES(krtCatenateColumns(&a22, &a22, &b31),
                      "Runtime Error: Array shape mismatch:\n    [ ... ] row build combines 2x2 with 3x1\n" + kHint);
        // Once a line number is set, the message ends in that line instead of the hint, so this
        // case has to come after the ones that expect kHint.
        krmSetLineNumber(12);
        EXPECT_RAISES(krtCatenateRows(&d, &b31, &a22),
                      "Runtime Error: Array shape mismatch:\n    [ ... ; ... ] column build  combines 3x1 with 2x2\n"
                      ", line 12");
        EXPECT_EQ(kaGetPr(&d), block);
        EXPECT_EQ(shape(&d), (std::vector<int>{1, 1}));
        EXPECT_EQ(values(&d), (std::vector<double>{9}));
        // a22 was both destination and operand in one failing call, so it must keep its values
        // just as d does.
        EXPECT_EQ(values(&a22), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks);
    });
}

// Two empty operands are not checked for matching shapes: [3x0, 2x0] gives 3x0 and 2x0 with 0x3
// gives 0x0. Where the shapes do agree, the joined dimension still adds up, as in 0x3 and 0x2
// giving 0x5 for a row build.
TEST_F(Concatenation, BothOperandsEmpty) {
    in_call([] {
        struct Case {
            Build build;
            int ma, na, mb, nb;  // -1: never set
            int m, n;
        } cases[] = {
            {kRow, 0, 3, 0, 2, 0, 5},     {kRow, 3, 0, 2, 0, 3, 0},    {kRow, 2, 0, 0, 3, 0, 0},
            {kRow, 0, 0, 0, 0, 0, 0},     {kRow, -1, -1, 0, 4, 0, 4},  {kRow, -1, -1, -1, -1, 0, 0},
            {kColumn, 3, 0, 2, 0, 5, 0},  {kColumn, 0, 3, 0, 2, 0, 3}, {kColumn, 2, 0, 0, 3, 0, 0},
            {kColumn, 0, 4, -1, -1, 0, 4}, {kColumn, 4, 0, 0, 0, 4, 0},
        };
        for (const Case &c : cases) {
            kaArray a = KRT_NEVER_SET(REAL, LOCAL);
            kaArray b = KRT_NEVER_SET(REAL, LOCAL);
            // The allocation is skipped for -1, so the record keeps the alloc of -1 that the last
            // check of the loop relies on.
            if (c.ma >= 0) krtAllocateMatrix(&a, c.ma, c.na);
            if (c.mb >= 0) krtAllocateMatrix(&b, c.mb, c.nb);
            // The destination starts with real storage, so the test can tell a release from a
            // destination that never had any.
            kaArray d = record(REAL, 2, 2, {1, 2, 3, 4});
            void *old = kaGetPr(&d);
            join(c.build, &d, &a, &b);
            EXPECT_EQ(shape(&d), (std::vector<int>{c.m, c.n})) << c.ma << "x" << c.na << ", " << c.mb << "x" << c.nb;
            EXPECT_EQ(kaGetPr(&d), nullptr);
            EXPECT_EQ(d.alloc, 0);
            EXPECT_FALSE(khost::is_live_block(old)) << "the destination's storage was released";
            EXPECT_EQ(a.alloc, c.ma >= 0 ? 0 : -1) << "a never-set operand is not reset";
        }
    });
}

TEST_F(Concatenation, OneEmptyOperandIsAConvertingCopy) {
    in_call([] {
        // These values tell the two conversions apart: 2.5 copies as 3 but truncates to 2. The
        // copy takes halves upwards, so -2.5 becomes -2.
        kaArray x = record(REAL, 1, 2, {2.5, -2.5});
        kaArray e = record(REAL, 0, 3, {});
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        // The copy rounds to whole numbers; the joining copy of two
        // non-empty operands truncates.
        for (kaArray *other : {&e, &never}) {
            kaArray d = KRT_MATRIX(INT32, LOCAL);
            krtCatenateColumns(&d, &x, other);
            EXPECT_EQ(values(&d), (std::vector<double>{3, -2}));
            // The empty 0x3 operand has three columns and x has two, yet a column build accepts
            // them: an empty operand is not held to the shape rule.
            krtCatenateRows(&d, other, &x);
            EXPECT_EQ(values(&d), (std::vector<double>{3, -2}));
            EXPECT_EQ(shape(&d), (std::vector<int>{1, 2}));
        }
        kaArray y = record(REAL, 1, 1, {-2.7});
        kaArray d = KRT_MATRIX(INT32, LOCAL);
        krtCatenateColumns(&d, &x, &y);
        // -2.7 becomes -2, where rounding would give -3, and 2.5 now becomes 2.
        EXPECT_EQ(values(&d), (std::vector<double>{2, -2, -2}));

        // The flags come from the copied operand.
        kaArray s = record(CHAR, 1, 2, {104, 105});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtCatenateRows(&r, &e, &s);
        EXPECT_EQ(values(&r), (std::vector<double>{104, 105}));
        EXPECT_NE(r.flags & KA_STRING, 0u);

        // The destination is the non-empty operand: it stays as it is.
        void *block = kaGetPr(&x);
        // The same block afterwards shows that nothing was reallocated or released when the copy's
        // source and destination are one record.
        krtCatenateColumns(&x, &e, &x);
        EXPECT_EQ(kaGetPr(&x), block);
        EXPECT_EQ(values(&x), (std::vector<double>{2.5, -2.5}));
        // The destination is the empty operand: it receives the other.
        krtCatenateColumns(&e, &e, &y);
        EXPECT_EQ(values(&e), (std::vector<double>{-2.7}));
    });
}

TEST_F(Concatenation, CopyErrorsOfOneEmptyOperand) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        put(&z, 1, 2, {1, 2});
        fill_imag(&z, {0, 3});
        kaArray e = record(REAL, 0, 0, {});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        // With an empty partner the join is a plain copy, and copying a nonzero imaginary part
        // into a REAL destination is an error.
        EXPECT_RAISES(krtCatenateColumns(&r, &z, &e),
                      "Runtime Error: Encountered a complex value where a real was expected" + kHint);
        // A host int32 array serves as the operand without an element kind. It is not released by
        // the joins, so the test destroys it at the end.
        kaArray *h = khost::make_int32(1, 2, {1, 2});
        kaArray q = KRT_MATRIX(REAL, LOCAL);
        EXPECT_RAISES(krtCatenateRows(&q, &e, h), "Internal Compiler Runtime Error: bad element size");
        // Both operands non-empty: the imaginary part is dropped without an
        // error, and an operand without an element kind is refused before
        // anything is allocated.
        kaArray x = record(REAL, 1, 1, {5});
        kaArray joined = KRT_MATRIX(REAL, LOCAL);
        krtCatenateColumns(&joined, &z, &x);
        EXPECT_EQ(values(&joined), (std::vector<double>{1, 2, 5}));
        EXPECT_EQ(kaGetPi(&joined), nullptr);
        // A STATIC destination makes an early allocation visible, because it would add a block to
        // the static chain. The count is compared with 0, so the chain has to be empty when the
        // test starts.
        kaArray d = KRT_MATRIX(REAL, STATIC);
        EXPECT_RAISES(krtCatenateColumns(&d, &x, h), "Runtime Error: Bad size for GenMemCpy" + kHint);
        EXPECT_EQ(static_blocks(), 0);
        EXPECT_EQ(d.alloc, 0);
        kaDestroyArray(h);
    });
}

TEST_F(Concatenation, ElementConversionAndFlags) {
    in_call([] {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Codes are unsigned: 65535 must come out as 65535 and not as -1.
        kaArray c = record(CHAR, 1, 2, {97, 65535});
        kaArray i = record(INT32, 1, 2, {-3, 70000});
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtCatenateColumns(&r, &c, &i);
        EXPECT_EQ(values(&r), (std::vector<double>{97, 65535, -3, 70000}));
        EXPECT_NE(r.flags & KA_STRING, 0u) << "a CHAR operand makes a string";
        EXPECT_EQ(r.flags & KA_LOGICAL, 0u);

        // Doubles truncate into ints (saturating) and into codes (the low 16
        // bits of that).
        kaArray x = record(REAL, 1, 3, {2.7, -2.7, 3e9});
        kaArray y = record(REAL, 1, 2, {nan, 70000});
        kaArray n = KRT_MATRIX(INT32, LOCAL);
        krtCatenateColumns(&n, &x, &y);
        // 3e9 and NaN both become INT32_MAX.
        EXPECT_EQ(elements<int32_t>(&n), (std::vector<int32_t>{2, -2, INT32_MAX, INT32_MAX, 70000}));
        kaArray s = KRT_MATRIX(CHAR, LOCAL);
        krtCatenateColumns(&s, &x, &y);
        // Each code is the int result cut to 16 bits: -2 gives 65534, INT32_MAX gives 65535, and
        // 70000 gives 70000 - 65536 = 4464.
        EXPECT_EQ(elements<uint16_t>(&s), (std::vector<uint16_t>{2, 65534, 65535, 65535, 4464}));
        EXPECT_NE(s.flags & KA_STRING, 0u) << "a CHAR destination stays a string";
        // Five codes need 10 bytes, but alloc holds the rounded-up size of 16.
        EXPECT_EQ(s.alloc, 16);

        // The string flag of a non-CHAR operand counts too.
        kaArray t = record(REAL, 1, 1, {65});
        t.flags |= KA_STRING;
        kaArray u = KRT_MATRIX(INT32, LOCAL);
        krtCatenateRows(&u, &t, &t);
        EXPECT_NE(u.flags & KA_STRING, 0u);

        // Logical only when both operands are logical (flag or type).
        kaArray l = record(LOGICAL, 1, 1, {1});
        kaArray lr = record(REAL, 1, 1, {0});
        lr.flags |= KA_LOGICAL;
        kaArray plain = record(REAL, 1, 1, {1});
        struct Case { kaArray *a, *b; bool logical; } cases[] = {
            {&l, &l, true}, {&l, &lr, true}, {&lr, &lr, true}, {&l, &plain, false}, {&plain, &lr, false},
        };
        for (const Case &k : cases) {
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            // Both flags are set beforehand so that the join has to clear them. A result that
            // merely added flags would keep the stale KA_STRING.
            d.flags |= KA_LOGICAL | KA_STRING;
            krtCatenateColumns(&d, k.a, k.b);
            EXPECT_EQ((d.flags & KA_LOGICAL) != 0, k.logical);
            EXPECT_EQ(d.flags & KA_STRING, 0u);
            kaArray e = KRT_MATRIX(LOGICAL, LOCAL);
            krtCatenateRows(&e, k.a, k.b);
            // The LOGICAL type alone does not set the flag; one plain operand is enough to leave
            // it off.
            EXPECT_EQ((e.flags & KA_LOGICAL) != 0, k.logical) << "also for a LOGICAL destination";
        }
    });
}

TEST_F(Concatenation, ImaginaryParts) {
    in_call([] {
        kaArray re = record(REAL, 2, 1, {1, 2});
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        put(&z, 2, 1, {3, 4});
        fill_imag(&z, {5, 6});
        for (Build build : {kRow, kColumn}) {
            // Fresh storage, and storage of the same size reused with stale
            // imaginary values: the real operand's block holds zeros.
            kaArray fresh = KRT_MATRIX(COMPLEX, LOCAL);
            kaArray reused = KRT_MATRIX(COMPLEX, LOCAL);
            // The stale shape is the one the join will produce, 2x2 for a row build and 4x1 for a
            // column build, so the storage can be reused.
            put(&reused, build == kRow ? 2 : 4, build == kRow ? 2 : 1, {9, 9, 9, 9});
            fill_imag(&reused, {9, 9, 9, 9});
            void *block = kaGetPr(&reused);
            for (kaArray *d : {&fresh, &reused}) {
                join(build, d, &re, &z);
                EXPECT_EQ(values(d), (std::vector<double>{1, 2, 3, 4}));
                EXPECT_EQ(imag_elements(d), (std::vector<double>{0, 0, 5, 6}));
                // The swapped join writes into the same record, so the zeros now have to replace
                // the 5 and 6 just written.
                join(build, d, &z, &re);
                EXPECT_EQ(values(d), (std::vector<double>{3, 4, 1, 2}));
                EXPECT_EQ(imag_elements(d), (std::vector<double>{5, 6, 0, 0}));
            }
            // An unchanged block proves the storage really was reused; with new storage the stale
            // nines would have tested nothing.
            EXPECT_EQ(kaGetPr(&reused), block);
        }
        // Rows interleave the imaginary columns as they do the real ones.
        kaArray w = KRT_MATRIX(COMPLEX, LOCAL);
        put(&w, 1, 2, {1, 2});
        fill_imag(&w, {-1, -2});
        kaArray v = record(REAL, 1, 2, {3, 4});
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        krtCatenateRows(&d, &w, &v);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 3, 2, 4}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{-1, 0, -2, 0}));
    });
}

// The destination as either operand, for the classes that keep their class
// and take host storage.
TEST_F(Concatenation, InPlaceHostClassesKeepTheirClass) {
    in_call([] {
        // first says whether the destination is the left or the right operand. It is always x,
        // holding 1 and 2, so the expected values swap with it.
        struct Case { Build build; bool first; int m, n; std::vector<double> result; } cases[] = {
            {kRow, true, 2, 2, {1, 2, 3, 4}},
            {kRow, false, 2, 2, {3, 4, 1, 2}},
            {kColumn, true, 4, 1, {1, 2, 3, 4}},
            {kColumn, false, 4, 1, {3, 4, 1, 2}},
        };
        for (int scope : {LOCAL, TEMP, UNSET}) {
            for (const Case &c : cases) {
                kaArray x = record(REAL, 2, 1, {1, 2}, scope);
                kaSetName(&x, "x");
                // The logical flag on x and the CHAR type of y make the result's flags differ from
                // those x started with, so the checks below can see them being replaced.
                x.flags |= KA_LOGICAL;
                kaArray y = record(CHAR, 2, 1, {3, 4});
                void *old = kaGetPr(&x);
                if (c.first)
                    join(c.build, &x, &x, &y);
                else
                    join(c.build, &x, &y, &x);
                EXPECT_EQ(values(&x), c.result) << "scope " << scope;
                EXPECT_EQ(shape(&x), (std::vector<int>{c.m, c.n}));
                EXPECT_EQ(x.scope, scope);
                EXPECT_EQ(x.type, REAL);
                EXPECT_STREQ(kaGetName(&x), "x");
                // Four doubles take 32 bytes. alloc has to agree with the size of the host block,
                // which is checked below.
                EXPECT_EQ(x.alloc, 32);
                EXPECT_FALSE(khost::is_live_block(old)) << "the old storage was released";
                ASSERT_TRUE(khost::is_live_block(kaGetPr(&x)));
                EXPECT_EQ(khost::block_owner(kaGetPr(&x)), nullptr) << "call-scoped";
                EXPECT_EQ(khost::block_size(kaGetPr(&x)), 32u);
                EXPECT_NE(x.flags & KA_STRING, 0u) << "the result's flags reach the destination";
                EXPECT_EQ(x.flags & KA_LOGICAL, 0u);
            }
        }
        // Both operands are the destination; a COMPLEX one takes both parts.
        kaArray z = KRT_MATRIX(COMPLEX, TEMP);
        put(&z, 1, 2, {1, 2});
        fill_imag(&z, {3, 4});
        void *old_re = kaGetPr(&z), *old_im = kaGetPi(&z);
        // The destination is read twice here, so its old blocks can be released only after both
        // operands have been copied, the imaginary parts included.
        krtCatenateRows(&z, &z, &z);
        EXPECT_EQ(values(&z), (std::vector<double>{1, 1, 2, 2}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{3, 3, 4, 4}));
        EXPECT_FALSE(khost::is_live_block(old_re));
        EXPECT_FALSE(khost::is_live_block(old_im));
        EXPECT_TRUE(khost::is_live_block(kaGetPi(&z)));
        EXPECT_EQ(z.scope, TEMP);
        krtFreeMatrix(&z);
        // krtFreeMatrix puts alloc back to -1, the value a never-set record has.
        EXPECT_EQ(z.alloc, -1) << "a TEMP result is released as TEMP";
    });
}

TEST_F(Concatenation, StaticDestinationStaysInTheStaticChain) {
    // Declared outside in_call because the same record must carry its storage through the three
    // calls below.
    kaArray x = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        put(&x, 1, 2, {1, 2});
        ASSERT_EQ(static_blocks(), 1);
        kaArray y = record(REAL, 1, 1, {3});
        krtCatenateColumns(&x, &x, &y);
        EXPECT_EQ(x.scope, STATIC);
        EXPECT_EQ(x.alloc, 24);
        // The data starts right after the block's header, and the block just obtained is at the
        // head of the chain. Pointer arithmetic on the header type therefore gives the expected
        // address.
        EXPECT_EQ(kaGetPr(&x), static_cast<void *>(krt::krmStaticAllocList + 1));
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&x))) << "not host storage";
        EXPECT_EQ(static_blocks(), 1) << "the old STATIC block was released";
    });
    in_call([&] {
        EXPECT_EQ(values(&x), (std::vector<double>{1, 2, 3})) << "the storage outlived the call";
        krtCatenateRows(&x, &x, &x);
        EXPECT_EQ(shape(&x), (std::vector<int>{2, 3}));
        EXPECT_EQ(values(&x), (std::vector<double>{1, 1, 2, 2, 3, 3}));
        kaArray y = record(REAL, 2, 1, {7, 8});
        // x is the right operand this time, so its six values move behind the 7 and 8 instead of
        // staying at the front.
        krtCatenateColumns(&x, &y, &x);
        EXPECT_EQ(x.scope, STATIC);
        EXPECT_EQ(static_blocks(), 1);
        EXPECT_EQ(kaGetPr(&x), static_cast<void *>(krt::krmStaticAllocList + 1));
    });
    in_call([&] {
        EXPECT_EQ(values(&x), (std::vector<double>{7, 8, 1, 1, 2, 2, 3, 3}));
        // A separate STATIC destination takes its storage from the chain too.
        kaArray s = KRT_MATRIX(REAL, STATIC);
        krtCatenateRows(&s, &x, &x);
        EXPECT_EQ(s.scope, STATIC);
        EXPECT_EQ(static_blocks(), 2);
        // s has the newest block and so the head of the chain; x still holds the other one, which
        // makes the count 2.
        EXPECT_EQ(kaGetPr(&s), static_cast<void *>(krt::krmStaticAllocList + 1));
    });
}

TEST_F(Concatenation, GlobalDestinationLeavesTheHostsData) {
    in_call([] {
        // g owns the data and x merely points at it. The join must therefore move x to new storage
        // without releasing or changing the block of g.
        kaArray *g = khost::make_real(2, 1, {1, 2});
        void *data = kaGetPr(g);
        for (Build build : {kRow, kColumn}) {
            for (bool first : {true, false}) {
                // Built anew for each case, because the join turns the scope into UNSET and gives
                // x storage of its own.
                kaArray x = KRT_MATRIX(REAL, GLOBAL);
                kaSetM(&x, 2);
                kaSetN(&x, 1);
                kaSetPr(&x, data);
                kaArray y = record(REAL, 2, 1, {3, 4});
                join(build, &x, first ? &x : &y, first ? &y : &x);
                EXPECT_EQ(x.scope, UNSET);
                EXPECT_EQ(values(&x), first ? (std::vector<double>{1, 2, 3, 4}) : (std::vector<double>{3, 4, 1, 2}));
                EXPECT_NE(kaGetPr(&x), data);
                EXPECT_TRUE(khost::is_live_block(kaGetPr(&x)));
                // The new block belongs to no host array, unlike the data x pointed at before.
                EXPECT_EQ(khost::block_owner(kaGetPr(&x)), nullptr);
                EXPECT_EQ(x.alloc, 32);
            }
        }
        EXPECT_EQ(kaGetPr(g), data);
        EXPECT_EQ(khost::real_values(g), (std::vector<double>{1, 2}));
        EXPECT_TRUE(khost::is_live_block(data));
        // Checked after all four joins, so a release or a change of owner in any of them would
        // show.
        EXPECT_EQ(khost::block_owner(data), g) << "still owned by its host array";
        kaDestroyArray(g);
    });
}

TEST_F(Concatenation, AutoBufferIsNeitherFreedNorWrittenPast) {
    in_call([] {
        for (Build build : {kRow, kColumn}) {
            for (bool first : {true, false}) {
                // Compiled code provides four doubles, of which the record
                // uses two; the other two are guards.
                double buffer[4] = {1, 2, -1, -1};
                kaArray x = KRT_MATRIX(REAL, AUTO);
                kaSetPr(&x, buffer);
                // For an AUTO record that already has a pointer, the allocation keeps the buffer,
                // as the next check confirms. A 1x2 shape uses its first two doubles.
                krtAllocateMatrix(&x, 1, 2);
                ASSERT_EQ(kaGetPr(&x), static_cast<void *>(buffer));
                kaArray y = record(REAL, 1, 2, {3, 4});
                join(build, &x, first ? &x : &y, first ? &y : &x);
                // The result has moved to host storage, so the record can no longer be AUTO; it
                // becomes UNSET as a GLOBAL one does.
                EXPECT_EQ(x.scope, UNSET);
                EXPECT_TRUE(khost::is_live_block(kaGetPr(&x)));
                EXPECT_EQ(x.alloc, 32);
                const std::vector<double> expect =
                    build == kRow ? (first ? std::vector<double>{1, 2, 3, 4} : std::vector<double>{3, 4, 1, 2})
                                  : (first ? std::vector<double>{1, 3, 2, 4} : std::vector<double>{3, 1, 4, 2});
                EXPECT_EQ(values(&x), expect);
                // The first two values are compared as well as the guards, so the old operand must
                // also be left as it was.
                EXPECT_EQ(std::vector<double>(buffer, buffer + 4), (std::vector<double>{1, 2, -1, -1}));
            }
        }
    });
    // kaFree of the buffer would have been recorded as a fault, which the
    // fixture checks.
}

TEST_F(Concatenation, DestinationWithoutStorageOfItsOwn) {
    in_call([] {
        double buffer[2] = {1, 2};
        kaArray y = record(REAL, 1, 1, {3});
        // Neither scope can be given new storage, so the join raises an error. The block count and
        // the pointer show that no block is left over and that x still refers to the buffer.
        for (int scope : {MEMBER, CONSTANT}) {
            kaArray x = KRT_MATRIX(REAL, scope);
            kaSetM(&x, 1);
            kaSetN(&x, 2);
            kaSetPr(&x, buffer);
            const size_t blocks = khost::memory_stats().live_blocks;
            EXPECT_RAISES(krtCatenateColumns(&x, &x, &y), "Runtime Error: illegal scope" + kHint);
            EXPECT_EQ(khost::memory_stats().live_blocks, blocks);
            EXPECT_EQ(kaGetPr(&x), static_cast<void *>(buffer));
            EXPECT_EQ(shape(&x), (std::vector<int>{1, 2}));
            // A separate destination of the same scope fails in the same way, even with no storage
            // yet, so the error does not depend on joining in place.
            kaArray d = KRT_MATRIX(REAL, scope);
            EXPECT_RAISES(krtCatenateColumns(&d, &x, &y), "Runtime Error: illegal scope" + kHint);
        }
    });
}

}  // namespace
