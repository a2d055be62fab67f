// The element store: conversion of the value to the destination's type,
// growth by the subscript, complex values, whole-record scalars, and the
// constant fills with their subscript check.
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>

#include "internal/store.h"
#include "support.h"

namespace {

using krt_test::kNaN;
using krt_test::kInf;

using krt_test::fill;
using krt_test::fill_imag;

using krt_test::bits;
using krt_test::elements;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// Tests the functions that put a value into a record: by row and column, by linear position, as a
// whole 1 x 1 value and as a constant fill, together with check_ones for subscripts of scalars. An
// element store checks its subscripts first, then grows the record if they lie outside it, and
// only then converts the value to the record's type and writes it. The order is visible in what a
// failed call leaves behind, which several tests inspect. Tables of entry points run through
// shared expectations, so functions meant to behave alike are held to the same results.
class Store : public LibraryTest {};


// Element `i` of the real part as raw bits by the record's element size:
// the 16-bit code, the 32 bits of the int, the 64 bits of the double.
uint64_t raw(const kaArray *r, int i) {
    // Selecting by element size lets one reader serve LOGICAL and CHAR, the 32-bit types, and REAL
    // and COMPLEX. The int goes through uint32_t first, so a negative value does not extend its
    // sign into the upper half of the result.
    switch (krtObjSize[r->type]) {
    case 2: return static_cast<const uint16_t *>(kaGetPr(r))[i];
    case 4: return static_cast<uint32_t>(static_cast<const int32_t *>(kaGetPr(r))[i]);
    default: return bits(static_cast<const double *>(kaGetPr(r))[i]);
    }
}

// Gives a 32-bit value in the form raw() returns: i32(-2) is 0xFFFFFFFE with the upper half zero,
// whereas converting -2 straight to 64 bits would set those bits too.
constexpr uint64_t i32(int32_t v) { return static_cast<uint32_t>(v); }

// Every way of storing one real double as element (1, 1) of a record.
struct RealStore {
    const char *name;
    // Lambdas without captures convert to this pointer type, which hides the differing parameter
    // lists: each supplies its own subscripts of 1 and, where the function takes one, an imaginary
    // part of zero.
    void (*store)(kaArray *r, double x);
};
const RealStore kRealStores[] = {
    {"krtSetRealMatrixElement", [](kaArray *r, double x) { krtSetRealMatrixElement(r, 1, 1, x); }},
    {"krtSetRealVectorElement", [](kaArray *r, double x) { krtSetRealVectorElement(r, 1, x); }},
    {"krtSetMatrixElement", [](kaArray *r, double x) { krtSetMatrixElement(r, 1, 1, x, 0.0); }},
    {"krtSetVectorElement", [](kaArray *r, double x) { krtSetVectorElement(r, 1, x, 0.0); }},
    {"krtCreateRealScalar", [](kaArray *r, double x) { krtCreateRealScalar(r, x); }},
    {"krtCreateScalar", [](kaArray *r, double x) { krtCreateScalar(r, x, 0.0); }},
};

TEST_F(Store, DoublesAreConvertedToTheDestinationType) {
    // A NaN with chosen payload bits. A store into a double record must keep them unchanged,
    // unlike krtSign, which replaces such a NaN by the host's.
    const double payload = [] {
        const uint64_t b = 0x7FF8000000000123u;
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    }();
    // The 16-bit results follow from saturating to a 32-bit int and keeping the low half. 70000
    // gives 4464; 1e10 and NaN become INT_MAX, whose low half is 0xFFFF; -1e10 becomes INT_MIN,
    // whose low half is 0. Fractions are cut toward zero, so -0.5 gives 0 in an INT32 record.
    struct Case { int type; double x; uint64_t expected; } cases[] = {
        {LOGICAL, 70000.0, 4464},  {LOGICAL, -1.0, 0xFFFF},    {LOGICAL, kNaN, 0xFFFF},
        {LOGICAL, 2.9, 2},         {LOGICAL, 65536.0, 0},      {LOGICAL, 1e10, 0xFFFF},
        {LOGICAL, -1e10, 0},       {CHAR, 65.7, 65},           {CHAR, -2.9, 0xFFFE},
        {INT32, 2.9, 2},           {INT32, -2.9, i32(-2)},     {INT32, -0.5, 0},
        {INT32, kNaN, i32(INT_MAX)}, {INT32, 3e9, i32(INT_MAX)}, {INT32, kInf, i32(INT_MAX)},
        {INT32, -3e9, i32(INT_MIN)}, {INT32, -kInf, i32(INT_MIN)},
        {IX_BOOL, 7.9, 7},         {IX_TEXT, -7.9, i32(-7)},   {IX_INT, 2147483647.5, i32(INT_MAX)},
        {REAL, -0.0, bits(-0.0)},  {REAL, payload, bits(payload)}, {REAL, 1e300, bits(1e300)},
        {COMPLEX, -2.5, bits(-2.5)},
    };
    in_call([&] {
        for (const RealStore &s : kRealStores) {
            for (const Case &c : cases) {
                // A never-set record in each round makes the store allocate as well, so both shape
                // and value come from the call under test.
                kaArray r = KRT_NEVER_SET(c.type, LOCAL);
                s.store(&r, c.x);
                ASSERT_EQ(kaGetM(&r), 1) << s.name;
                ASSERT_EQ(kaGetN(&r), 1) << s.name;
                EXPECT_EQ(raw(&r, 0), c.expected) << s.name << " of " << c.x << " into type " << c.type;
                EXPECT_EQ(r.type, c.type) << "a store never changes the type";
            }
        }
    });
}

TEST_F(Store, IntsAreConvertedToTheDestinationType) {
    // Ints wrap into 16 bits by their low half: 65601 - 65536 = 65, and INT_MIN leaves 0. Each int
    // is exact as a double, so INT_MIN arrives unchanged in a REAL record.
    struct Case { int type, v; uint64_t expected; } cases[] = {
        {LOGICAL, 70000, 4464},       {LOGICAL, -1, 0xFFFF},          {CHAR, INT_MIN, 0},
        {CHAR, 65601, 65},            {INT32, INT_MIN, i32(INT_MIN)}, {INT32, INT_MAX, i32(INT_MAX)},
        {IX_INT, -5, i32(-5)},        {REAL, INT_MIN, bits(-2147483648.0)},
        {REAL, 7, bits(7.0)},         {COMPLEX, -3, bits(-3.0)},
    };
    in_call([&] {
        for (const Case &c : cases) {
            kaArray a = KRT_NEVER_SET(c.type, LOCAL);
            EXPECT_EQ(krtSetIntMatrixElement(&a, 1, 1, c.v), &a);
            EXPECT_EQ(raw(&a, 0), c.expected) << "matrix store of " << c.v << " into type " << c.type;
            kaArray b = KRT_NEVER_SET(c.type, LOCAL);
            EXPECT_EQ(krtSetIntVectorElement(&b, 1, c.v), &b);
            EXPECT_EQ(raw(&b, 0), c.expected) << "vector store of " << c.v << " into type " << c.type;
        }
    });
}

TEST_F(Store, EveryEntryPointReturnsItsRecord) {
    in_call([] {
        // COMPLEX accepts each of these calls, including those with a nonzero imaginary part, so
        // one record can serve them all.
        kaArray r = KRT_NEVER_SET(COMPLEX, LOCAL);
        EXPECT_EQ(krtSetIntMatrixElement(&r, 1, 1, 1), &r);
        EXPECT_EQ(krtSetRealMatrixElement(&r, 1, 1, 1), &r);
        EXPECT_EQ(krtSetIntVectorElement(&r, 1, 1), &r);
        EXPECT_EQ(krtSetRealVectorElement(&r, 1, 1), &r);
        EXPECT_EQ(krtSetMatrixElement(&r, 1, 1, 1, 2), &r);
        EXPECT_EQ(krtSetVectorElement(&r, 1, 1, 2), &r);
        EXPECT_EQ(krtSetMatrixElement(&r, 1, 1, 1, 0), &r);
        EXPECT_EQ(krtSetVectorElement(&r, 1, 1, 0), &r);
        EXPECT_EQ(krtCreateRealScalar(&r, 1), &r);
        EXPECT_EQ(krtCreateScalar(&r, 1, 2), &r);
        EXPECT_EQ(krtCreateScalar(&r, 1, 0), &r);
        // After the record come the real part, the imaginary part, the rows and the columns: this
        // fills 2 x 2 with 1+2i.
        EXPECT_EQ(krtXpnd(&r, 1, 2, 2, 2), &r);
    });
}

TEST_F(Store, VectorStoresGrowByTheSubscript) {
    in_call([] {
        kaArray row = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&row, 1, 3, {1, 2, 3});
        // A vector grows in its own direction: element 5 makes the 1 x 3 row 1 x 5 and the 3 x 1
        // column below 5 x 1, with the skipped element 4 set to zero.
        krtSetRealVectorElement(&row, 5, 7.0);
        EXPECT_EQ(kaGetM(&row), 1);
        EXPECT_EQ(kaGetN(&row), 5);
        EXPECT_EQ(elements<double>(&row), (std::vector<double>{1, 2, 3, 0, 7}));

        kaArray col = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&col, 3, 1, {1, 2, 3});
        krtSetRealVectorElement(&col, 5, 7.0);
        EXPECT_EQ(kaGetM(&col), 5);
        EXPECT_EQ(kaGetN(&col), 1);
        EXPECT_EQ(elements<double>(&col), (std::vector<double>{1, 2, 3, 0, 7}));

        kaArray never = KRT_NEVER_SET(INT32, LOCAL);
        // A never-set record has no direction to keep and becomes a row.
        krtSetIntVectorElement(&never, 5, 9);
        EXPECT_EQ(kaGetM(&never), 1);
        EXPECT_EQ(kaGetN(&never), 5);
        EXPECT_EQ(elements<int32_t>(&never), (std::vector<int32_t>{0, 0, 0, 0, 9}));

        // Inside the record: stored in place, by linear position.
        kaArray m = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&m, 2, 3, {1, 2, 3, 4, 5, 6});
        void *block = kaGetPr(&m);
        // Storage runs down the columns, so linear position 4 of a 2 x 3 record is row 2, column
        // 2.
        krtSetRealVectorElement(&m, 4, -4);
        krtSetVectorElement(&m, 6, -6, 0);
        EXPECT_EQ(kaGetPr(&m), block);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{1, 2, 3, -4, 5, -6}));
    });
}

TEST_F(Store, MatrixStoresGrowByTheSubscripts) {
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&a, 2, 2, {1, 3, 2, 4});
        // A new row moves what is already stored: with three rows the second column starts at
        // offset 3 instead of 2, so {1, 3, 2, 4} has to be spread out before the 1 is written at
        // offset 5.
        krtSetRealMatrixElement(&a, 3, 2, 1.0);
        EXPECT_EQ(kaGetM(&a), 3);
        EXPECT_EQ(kaGetN(&a), 2);
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{1, 3, 0, 2, 4, 1}));

        // The offset uses the row count after growth.
        kaArray b = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&b, 1, 2, {5, 6});
        // With two rows after growth, element (2,3) lies at offset (3 - 1) * 2 + 1 = 5; the old
        // row count of 1 would give 3, inside another column.
        krtSetIntMatrixElement(&b, 2, 3, 8);
        EXPECT_EQ(elements<int32_t>(&b), (std::vector<int32_t>{5, 0, 6, 0, 0, 8}));

        kaArray never = KRT_NEVER_SET(CHAR, LOCAL);
        krtSetRealMatrixElement(&never, 2, 3, 'z');
        EXPECT_EQ(kaGetM(&never), 2);
        EXPECT_EQ(kaGetN(&never), 3);
        EXPECT_EQ(elements<uint16_t>(&never), (std::vector<uint16_t>{0, 0, 0, 0, 0, 'z'}));
        // The growth also sets the flags that belong to the type, so a CHAR record becomes text on
        // its first store.
        EXPECT_EQ(never.flags, KA_TEMPORARY | KA_STRING);

        // Inside the record: stored in place, named and of its class still.
        kaArray c = KRT_MATRIX(REAL, LOCAL);
        std::strcpy(c.name, "c");
        fill<double>(&c, 2, 3, {1, 2, 3, 4, 5, 6});
        void *block = kaGetPr(&c);
        krtSetRealMatrixElement(&c, 2, 3, -1);
        // Element (1,2) is at offset (2 - 1) * 2 + 0 = 2.
        krtSetIntMatrixElement(&c, 1, 2, -2);
        EXPECT_EQ(kaGetPr(&c), block);
        EXPECT_STREQ(c.name, "c");
        EXPECT_EQ(c.scope, LOCAL);
        EXPECT_EQ(elements<double>(&c), (std::vector<double>{1, 2, -2, 4, 5, -1}));

        // A matrix grown with a linear subscript fails in the growth.
        krmSetLineNumber(5);
        EXPECT_RAISES(krtSetRealVectorElement(&c, 7, 1),
                      "Runtime Error: Cannot grow vector reference to 2-d array: \n(element 7 in array of size 2x3), line 5");
        EXPECT_EQ(kaGetN(&c), 3);
    });
}

TEST_F(Store, NonpositiveSubscriptsLeaveTheRecordAsItWas) {
    krmSetLineNumber(7);
    const std::string text = "Runtime Error: Nonpositive subscript, line 7";
    using Call = void (*)(kaArray *);
    // Each call has one subscript that is zero or negative. INT_MIN is among them because
    // subtracting 1 from it before the check would overflow.
    const Call calls[] = {
        [](kaArray *r) { krtSetRealMatrixElement(r, 0, 1, 1); },
        [](kaArray *r) { krtSetRealMatrixElement(r, 1, 0, 1); },
        [](kaArray *r) { krtSetIntMatrixElement(r, -1, 1, 1); },
        [](kaArray *r) { krtSetIntMatrixElement(r, 1, INT_MIN, 1); },
        [](kaArray *r) { krtSetRealVectorElement(r, 0, 1); },
        [](kaArray *r) { krtSetIntVectorElement(r, -5, 1); },
        [](kaArray *r) { krtSetMatrixElement(r, 0, 2, 1, 2); },
        [](kaArray *r) { krtSetMatrixElement(r, 2, 0, 1, 0); },
        [](kaArray *r) { krtSetVectorElement(r, 0, 1, 2); },
        [](kaArray *r) { krtSetVectorElement(r, -1, 1, 0); },
    };
    // The subscript check comes first, whatever the type or state.
    for (int type : {int{REAL}, int{COMPLEX}, int{CELL}, KA_CLASS_ARRAY}) {
        for (size_t c = 0; c < std::size(calls); ++c) {
            kaArray never = KRT_NEVER_SET(type, LOCAL);
            // The byte copy covers name, scope, flags, counts and pointers, so the comparison also
            // shows that a never-set record is not even reset before the error.
            const kaArray before = never;
            EXPECT_RAISES(calls[c](&never), text) << "call " << c << ", type " << type;
            EXPECT_EQ(std::memcmp(&never, &before, sizeof never), 0) << "call " << c << ", type " << type;
        }
    }
    in_call([&] {
        kaArray r = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&r, 2, 2, {1, 2, 3, 4});
        const kaArray before = r;
        for (size_t c = 0; c < std::size(calls); ++c) {
            EXPECT_RAISES(calls[c](&r), text) << "call " << c;
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "call " << c;
        }
        // The record itself only holds a pointer to the data, so the elements need a check of
        // their own.
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{1, 2, 3, 4}));
    });
}

TEST_F(Store, MatrixStoresRefuseOtherTypes) {
    const std::string text = "Internal Compiler Runtime Error: bad type of 2-D matrix";
    in_call([&] {
        for (int type : {CELL, STRUCT, SPARSE}) {
            // Inside the record: refused, nothing stored.
            kaArray r = KRT_MATRIX(type, LOCAL);
            krtAllocateMatrix(&r, 2, 2);
            EXPECT_RAISES(krtSetRealMatrixElement(&r, 2, 2, 5), text) << type;
            EXPECT_RAISES(krtSetIntMatrixElement(&r, 1, 1, 5), text) << type;
            EXPECT_RAISES(krtSetMatrixElement(&r, 1, 2, 5, 0), text) << type;
            EXPECT_RAISES(krtSetMatrixElement(&r, 1, 2, 5, 3), text) << type;
            // Newly allocated storage is zero, so a block of four elements that is still all zero
            // proves that none of the refused stores wrote to it.
            const std::vector<char> zeros(4 * krtObjSize[type], 0);
            EXPECT_EQ(std::memcmp(kaGetPr(&r), zeros.data(), zeros.size()), 0) << type;

            // Beyond it: the record is grown, then the store refused.
            kaArray g = KRT_NEVER_SET(type, LOCAL);
            // The refusal does not undo the growth: the caller is left with a 2 x 3 record of
            // zeros.
            EXPECT_RAISES(krtSetRealMatrixElement(&g, 2, 3, 5), text) << type;
            EXPECT_EQ(kaGetM(&g), 2);
            EXPECT_EQ(kaGetN(&g), 3);
        }
        // A host class: refused inside; beyond, it cannot even be grown.
        double data[2] = {1, 2};
        kaArray h = KRT_MATRIX(KA_CLASS_ARRAY, LOCAL);
        kaSetM(&h, 1);
        kaSetN(&h, 2);
        kaSetPr(&h, data);
        EXPECT_RAISES(krtSetRealMatrixElement(&h, 1, 2, 5), text);
        krmSetLineNumber(3);
        // Element (1,3) lies outside the 1 x 2 record, so growth is tried first and fails with its
        // own message before the element type is tested.
        EXPECT_RAISES(krtSetRealMatrixElement(&h, 1, 3, 5), "Runtime Error: Bad type for allocated matrix, line 3");
        EXPECT_EQ(data[1], 2.0);
    });
}

TEST_F(Store, VectorStoresAndScalarsStoreNothingIntoOtherTypes) {
    in_call([] {
        for (int type : {CELL, STRUCT, SPARSE}) {
            const std::vector<char> zeros(3 * krtObjSize[type], 0);
            // After growth: the grown zeros only.
            kaArray g = KRT_NEVER_SET(type, LOCAL);
            // Matrix stores raise for these types, but linear stores simply return, so a caller
            // gets no sign that the value was dropped.
            krtSetRealVectorElement(&g, 3, 5);
            EXPECT_EQ(kaGetN(&g), 3) << type;
            EXPECT_EQ(std::memcmp(kaGetPr(&g), zeros.data(), zeros.size()), 0) << type;
            // Inside the record.
            krtSetIntVectorElement(&g, 2, 5);
            krtSetVectorElement(&g, 1, 5, 0);
            krtSetVectorElement(&g, 1, 5, 6);
            EXPECT_EQ(std::memcmp(kaGetPr(&g), zeros.data(), zeros.size()), 0) << type;
            // As a whole-record scalar: allocated 1 x 1, nothing stored.
            kaArray s = KRT_NEVER_SET(type, LOCAL);
            krtCreateRealScalar(&s, 5);
            EXPECT_EQ(kaGetM(&s), 1);
            EXPECT_EQ(kaGetN(&s), 1);
            EXPECT_EQ(std::memcmp(kaGetPr(&s), zeros.data(), krtObjSize[type]), 0) << type;
            // A nonzero imaginary part raises nothing here either, because the type is none of
            // those that take a value.
            krtCreateScalar(&s, 5, 6);
            EXPECT_EQ(std::memcmp(kaGetPr(&s), zeros.data(), krtObjSize[type]), 0) << type;
        }
        // Host data behind a host class code is left alone.
        double data[2] = {1, 2};
        kaArray h = KRT_MATRIX(KA_CLASS_ARRAY, LOCAL);
        kaSetM(&h, 1);
        kaSetN(&h, 2);
        kaSetPr(&h, data);
        // Both subscripts lie inside the 1 x 2 record, so no growth is attempted, which this class
        // would not survive.
        krtSetRealVectorElement(&h, 2, 9);
        krtSetIntVectorElement(&h, 1, 9);
        EXPECT_EQ(data[0], 1.0);
        EXPECT_EQ(data[1], 2.0);
    });
}

TEST_F(Store, RealStoresZeroTheImaginaryPartOfAComplexElement) {
    in_call([] {
        using StoreFn = void (*)(kaArray *);
        // In a 3 x 1 record (2,1) and linear position 2 name the same element, so all six stores
        // share one expected result. The neighbours' imaginary parts, 4 and 6, must stay.
        const StoreFn stores[] = {
            [](kaArray *r) { krtSetRealMatrixElement(r, 2, 1, 9); },
            [](kaArray *r) { krtSetIntMatrixElement(r, 2, 1, 9); },
            [](kaArray *r) { krtSetRealVectorElement(r, 2, 9); },
            [](kaArray *r) { krtSetIntVectorElement(r, 2, 9); },
            [](kaArray *r) { krtSetMatrixElement(r, 2, 1, 9, 0.0); },
            [](kaArray *r) { krtSetVectorElement(r, 2, 9, -0.0); },  // -0.0 is zero
        };
        for (size_t s = 0; s < std::size(stores); ++s) {
            kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
            fill<double>(&z, 3, 1, {1, 2, 3});
            fill_imag(&z, {4, 5, 6});
            stores[s](&z);
            EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 9, 3})) << "store " << s;
            EXPECT_EQ(imag_elements(&z), (std::vector<double>{4, 0, 6})) << "store " << s;
            // Comparing values would accept -0.0; the bits show that even the store given -0.0
            // writes +0.0.
            EXPECT_EQ(bits(imag_elements(&z)[1]), bits(0.0)) << "store " << s;
        }
        // The unary plus turns each lambda into a plain function pointer. Without it the two would
        // have different types, and the loop could not deduce one for the list.
        for (auto scalar : {+[](kaArray *r) { krtCreateRealScalar(r, 9); },
                            +[](kaArray *r) { krtCreateScalar(r, 9, 0.0); }}) {
            kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
            fill<double>(&z, 1, 1, {1});
            fill_imag(&z, {4});
            scalar(&z);
            EXPECT_EQ(elements<double>(&z), (std::vector<double>{9}));
            EXPECT_EQ(imag_elements(&z), (std::vector<double>{0}));
        }
    });
}

TEST_F(Store, ComplexValues) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 2, 1, {1, 2});
        fill_imag(&z, {3, 4});
        krtSetMatrixElement(&z, 1, 1, 5, 6);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{5, 2}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{6, 4}));
        krtSetVectorElement(&z, 2, -5, -6);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{5, -5}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{6, -6}));
        krtSetVectorElement(&z, 2, 1, kNaN);  // NaN is not zero: stored
        EXPECT_TRUE(std::isnan(imag_elements(&z)[1]));

        // Growth first, by either subscript.
        kaArray m = KRT_NEVER_SET(COMPLEX, LOCAL);
        krtSetMatrixElement(&m, 2, 2, 5, -1);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{0, 0, 0, 5}));
        EXPECT_EQ(imag_elements(&m), (std::vector<double>{0, 0, 0, -1}));
        // Both parts must be moved alike: going from 2 x 2 to 3 x 2 takes the 5 and its imaginary
        // -1 from offset 3 to offset 4, and the new value lands at offset 2.
        krtSetMatrixElement(&m, 3, 1, 7, 8);
        EXPECT_EQ(kaGetM(&m), 3);
        EXPECT_EQ(elements<double>(&m), (std::vector<double>{0, 0, 7, 0, 5, 0}));
        EXPECT_EQ(imag_elements(&m), (std::vector<double>{0, 0, 8, 0, -1, 0}));
        kaArray v = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&v, 1, 2, {1, 2});
        fill_imag(&v, {3, 4});
        // Growth zeroes the skipped element 3 in the imaginary part as well as in the real one.
        krtSetVectorElement(&v, 4, 7, 8);
        EXPECT_EQ(elements<double>(&v), (std::vector<double>{1, 2, 0, 7}));
        EXPECT_EQ(imag_elements(&v), (std::vector<double>{3, 4, 0, 8}));

        kaArray s = KRT_MATRIX(COMPLEX, LOCAL);
        krtCreateScalar(&s, 1, 2);
        EXPECT_EQ(kaGetM(&s), 1);
        EXPECT_EQ(kaGetN(&s), 1);
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{1}));
        EXPECT_EQ(imag_elements(&s), (std::vector<double>{2}));
    });
}

TEST_F(Store, AnImaginaryPartIsDroppedByOtherTypes) {
    in_call([] {
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // Storing at (1,2) grows the record to 1 x 2, and the linear store at 3 below then extends
        // that row. The imaginary 3 is given up without an error both times.
        krtSetMatrixElement(&d, 1, 2, 2.5, 3);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{0, 2.5}));
        krtSetVectorElement(&d, 3, 4.5, 3);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{0, 2.5, 4.5}));
        EXPECT_EQ(kaGetPi(&d), nullptr);

        kaArray i = KRT_NEVER_SET(INT32, LOCAL);
        krtSetMatrixElement(&i, 1, 1, -2.9, 1);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{-2}));

        kaArray s = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&s, 2, 3, {1, 2, 3, 4, 5, 6});
        void *block = kaGetPr(&s);
        krtCreateScalar(&s, 1.0, 2.0);
        EXPECT_EQ(kaGetM(&s), 1);
        EXPECT_EQ(kaGetN(&s), 1);
        EXPECT_EQ(kaGetPr(&s), block) << "the storage is large enough";
        EXPECT_EQ(elements<double>(&s), (std::vector<double>{1}));
        EXPECT_EQ(kaGetPi(&s), nullptr);
        // Six doubles took 48 bytes, and the figure stays after the shrink to 1 x 1: alloc
        // describes the block's capacity, not the current shape.
        EXPECT_EQ(s.alloc, 48);
    });
}

TEST_F(Store, ScalarOfAComplexRecordWithoutAnImaginaryPart) {
    // Compiled code provided an AUTO COMPLEX record with a real part only:
    // allocation keeps that storage and obtains nothing.
    in_call([] {
        // The array on the stack acts as the storage that an AUTO record is given, so it must
        // outlive the record's use here.
        double re[1] = {0};
        kaArray z = KRT_MATRIX(COMPLEX, AUTO);
        kaSetPr(&z, re);
        EXPECT_RAISES(krtCreateScalar(&z, 1.5, 2.5), "Internal Compiler Runtime Error: Indicated complex part is missing");
        EXPECT_EQ(re[0], 1.5) << "the real part is stored first";
        EXPECT_EQ(kaGetPi(&z), nullptr);

        // The element stores store the real part alone.
        krtSetMatrixElement(&z, 1, 1, 3, 4);
        EXPECT_EQ(re[0], 3.0);
        krtSetRealVectorElement(&z, 1, 5);
        EXPECT_EQ(re[0], 5.0);
        krtCreateRealScalar(&z, 6);
        EXPECT_EQ(re[0], 6.0);
        EXPECT_EQ(kaGetPi(&z), nullptr);
    });
}

TEST_F(Store, WholeRecordScalars) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&r, 2, 3, {1, 2, 3, 4, 5, 6});
        void *block = kaGetPr(&r);
        // Shrinking from 2 x 3 to 1 x 1 keeps the block, so pointers to the data stay valid across
        // the call.
        krtCreateRealScalar(&r, -7.5);
        EXPECT_EQ(kaGetPr(&r), block);
        EXPECT_EQ(kaGetM(&r), 1);
        EXPECT_EQ(kaGetN(&r), 1);
        EXPECT_EQ(elements<double>(&r), (std::vector<double>{-7.5}));

        kaArray c = KRT_NEVER_SET(CHAR, STATIC);
        krtCreateRealScalar(&c, 'q');
        EXPECT_EQ(c.scope, STATIC);
        // One 16-bit code needs 2 bytes, yet the recorded allocation is 8.
        EXPECT_EQ(c.alloc, 8);
        EXPECT_EQ(c.flags, KA_TEMPORARY | KA_STRING);
        EXPECT_EQ(elements<uint16_t>(&c), (std::vector<uint16_t>{'q'}));

        kaArray l = KRT_NEVER_SET(LOGICAL, LOCAL);
        krtCreateScalar(&l, 70000, 3);
        // Wraps as in the element stores, 70000 - 65536 = 4464, and the imaginary 3 is dropped.
        EXPECT_EQ(elements<uint16_t>(&l), (std::vector<uint16_t>{4464}));
        EXPECT_EQ(l.flags, KA_TEMPORARY | KA_LOGICAL);
    });
}

TEST_F(Store, SubscriptsOfAScalarMustBeAllOnes) {
    krmSetLineNumber(4);
    const std::string fails = "Runtime Error: Subscript of scalar must be all ones, line 4";
    double real_ones[] = {1, 1, 1};
    double real_two[] = {1, 2};
    // The next double above 1. The test is exact equality, without the rounding that
    // krtGetMaxIndex applies to its subscripts.
    double real_near[] = {1.0000000000000002};
    double real_nan[] = {kNaN};
    int32_t int_ones[] = {1, 1};
    int32_t int_zero[] = {1, 0};
    // The low 16 bits of 65537 are 1, so a comparison that looked at only half of the int would
    // wrongly accept it.
    int32_t int_big[] = {65537};
    uint16_t codes_ones[] = {1, 1};
    uint16_t codes_two[] = {1, 2};
    // Both zeros count as a zero imaginary part, so this one is accepted.
    double imag_zeros[] = {0, -0.0};
    double imag_one[] = {0, 1};
    // The pointers refer to the arrays above, which must hold at least m * n values. The type
    // tells check_ones how to read them; types it does not test, such as CELL, pass with whatever
    // values they hold.
    struct Case {
        int type, m, n;
        void *re, *im;
        std::string error;
    } cases[] = {
        {REAL, 1, 3, real_ones, nullptr, ""},
        {REAL, 3, 1, real_ones, nullptr, ""},
        {REAL, 1, 2, real_two, nullptr, fails},
        {REAL, 1, 1, real_near, nullptr, fails},
        {REAL, 1, 1, real_nan, nullptr, fails},
        {REAL, 0, 0, nullptr, nullptr, ""},
        {REAL, 0, 3, nullptr, nullptr, ""},
        {COMPLEX, 1, 2, real_ones, imag_zeros, ""},
        {COMPLEX, 1, 2, real_ones, imag_one, fails},
        {COMPLEX, 1, 2, real_ones, nullptr, ""},
        {REAL, 1, 2, real_ones, imag_one, fails},      // an imaginary part is looked at
        {INT32, 2, 1, int_ones, nullptr, ""},
        {INT32, 1, 2, int_zero, nullptr, fails},
        {IX_BOOL, 1, 1, int_zero + 1, nullptr, fails},
        {IX_TEXT, 1, 1, int_ones, nullptr, ""},
        {IX_INT, 1, 1, int_big, nullptr, fails},
        {LOGICAL, 1, 2, codes_ones, nullptr, ""},
        {LOGICAL, 1, 2, codes_two, nullptr, fails},
        {CHAR, 2, 1, codes_two, nullptr, fails},
        {CHAR, 1, 1, codes_two, nullptr, ""},
        {CELL, 1, 1, int_big, nullptr, ""},            // no test
        {SPARSE, 1, 2, real_two, nullptr, ""},
        {KA_CLASS_ARRAY, 1, 2, real_two, nullptr, ""},
    };
    for (const Case &c : cases) {
        kaArray subs = KRT_MATRIX(c.type, LOCAL);
        kaSetM(&subs, c.m);
        kaSetN(&subs, c.n);
        kaSetPr(&subs, c.re);
        kaSetPi(&subs, c.im);
        EXPECT_RAISES(check_ones(&subs), c.error) << "type " << c.type << ", " << c.m << "x" << c.n;
    }
    kaArray never = KRT_NEVER_SET(REAL, LOCAL);
    // The counts claim four elements but there is no data behind them, so the never-set state has
    // to be noticed before an element is read.
    kaSetM(&never, 2);
    kaSetN(&never, 2);
    EXPECT_RAISES(check_ones(&never), "") << "a never-set subscript is empty";
}

TEST_F(Store, ConstantFill) {
    const std::string lost = "Internal Compiler Runtime Error: Nontrivial imaginary part was lost";
    in_call([&] {
        kaArray r = KRT_NEVER_SET(REAL, LOCAL);
        krtXpnd(&r, 2.5, 5.0, 2, 3);  // REAL ignores the imaginary part
        EXPECT_EQ(kaGetM(&r), 2);
        EXPECT_EQ(kaGetN(&r), 3);
        EXPECT_EQ(elements<double>(&r), std::vector<double>(6, 2.5));
        EXPECT_EQ(kaGetPi(&r), nullptr);

        struct Case { int type; double re; uint64_t expected; } cases[] = {
            {LOGICAL, 70000, 4464}, {LOGICAL, -1, 0xFFFF}, {CHAR, kNaN, 0xFFFF}, {CHAR, 66.9, 66},
            {INT32, 2.9, 2},        {IX_BOOL, -2.9, i32(-2)}, {IX_TEXT, 1e10, i32(INT_MAX)},
            {IX_INT, -kInf, i32(INT_MIN)},
        };
        for (const Case &c : cases) {
            kaArray k = KRT_NEVER_SET(c.type, LOCAL);
            // The fill converts by the same rules as an element store, for example 70000 to 4464
            // in a LOGICAL record, and repeats the result in all three elements.
            krtXpnd(&k, c.re, 0.0, 3, 1);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(raw(&k, i), c.expected) << "type " << c.type << " of " << c.re;

            // With an imaginary part: filled, then refused.  The storage is
            // made in this call, so the fill can be seen after the refusal.
            kaArray f = KRT_MATRIX(c.type, LOCAL);
            // Room for four elements is made first; the 1 x 3 fill reuses it and leaves the fourth
            // as a marker that must stay zero.
            krtAllocateMatrix(&f, 2, 2);
            EXPECT_RAISES(krtXpnd(&f, c.re, 5.0, 1, 3), lost) << "type " << c.type;
            EXPECT_EQ(kaGetN(&f), 3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(raw(&f, i), c.expected) << "type " << c.type << " of " << c.re;
            EXPECT_EQ(raw(&f, 3), 0u) << "nothing past the fill";
        }
        kaArray n = KRT_NEVER_SET(INT32, LOCAL);
        // NaN does not compare equal to zero, so it counts as an imaginary part that would be
        // lost.
        EXPECT_RAISES(krtXpnd(&n, 1, kNaN, 1, 1), lost);
        kaArray e = KRT_NEVER_SET(CHAR, LOCAL);
        EXPECT_RAISES(krtXpnd(&e, 1, 1, 0, 3), lost) << "even when empty";

        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 2, 2, {9, 9, 9, 9});
        fill_imag(&z, {9, 9, 9, 9});
        // The three elements fit in the block made for 2 x 2, so the old 9s are still there in
        // both parts until the fill overwrites them.
        krtXpnd(&z, 1, -2, 1, 3);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 1, 1}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{-2, -2, -2}));
        // A zero imaginary part must be written and not skipped, or the -2s of the previous fill
        // would remain.
        krtXpnd(&z, 3, 0, 2, 1);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{3, 3}));
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0})) << "the old imaginary parts are overwritten";

        kaArray empty = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&empty, 1, 2, {1, 2});
        // An empty shape drops the storage, leaving a null pointer and alloc 0, whereas shrinking
        // to a shape with elements keeps the block.
        krtXpnd(&empty, 4, 0, 0, 3);
        EXPECT_EQ(kaGetM(&empty), 0);
        EXPECT_EQ(kaGetN(&empty), 3);
        EXPECT_EQ(kaGetPr(&empty), nullptr);
        EXPECT_EQ(empty.alloc, 0);

        for (int type : {CELL, STRUCT, SPARSE}) {
            kaArray u = KRT_NEVER_SET(type, LOCAL);
            // These types can be allocated, so the error comes from the fill itself and carries
            // its text.
            EXPECT_RAISES(krtXpnd(&u, 1, 0, 1, 1), "Internal Compiler Runtime Error: unknown type in Xpnd") << type;
        }
        kaArray h = KRT_NEVER_SET(KA_CLASS_CHAR, LOCAL);
        // A host class fails earlier, in the allocation, which is why the message differs from the
        // one above.
        EXPECT_RAISES(krtXpnd(&h, 1, 0, 1, 1), "Runtime Error: Bad type for allocated matrix" + kHint);
    });
}

}  // namespace
