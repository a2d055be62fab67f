// Import of host arrays: borrowing, taking over, copying, and the checks.
#include <cmath>

#include "support.h"

namespace {

using krt_test::elements;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::LibraryTest;

// Arrays made inside in_call are left undestroyed here, while tests that make them outside it end
// with kaDestroyArray. In the import calls the third argument tells whether the library is handed
// the array (1) or must leave it to its maker (0), and the fourth is the line reported in an
// error.
class Import : public LibraryTest {};

// Element i holds i + 1, so a lost, shifted or reordered element shows in a comparison. The count
// must not be negative, as it is cast to size_t.
std::vector<double> iota(int count) {
    std::vector<double> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = i + 1;
    return v;
}

TEST_F(Import, BorrowsWhenItMayShare) {
    in_call([] {
        kaArray *h = khost::make_real(3, 4, iota(12));
        kaSetName(h, "x");
        // The flags are set before the import, so the exact comparison of r.flags below shows
        // which ones cross over and fails on any other bit left behind.
        h->flags |= KA_LOGICAL | KA_SCALAR | KA_HOSTFLAG;
        kaArray r = KRT_NEVER_SET(REAL, LOCAL);
        krtImport(&r, h, 0, 5);
        EXPECT_EQ(kaGetPr(&r), kaGetPr(h));
        // A size of 0 marks data the record uses without owning. Owned storage shows its byte
        // count instead, as in the next test.
        EXPECT_EQ(r.alloc, 0);
        EXPECT_STREQ(kaGetName(&r), "x");
        EXPECT_EQ(r.flags, KA_TEMPORARY | KA_LOGICAL) << "logical taken over, scalar and host flags cleared";
        EXPECT_EQ(kaGetM(&r), 3);
        EXPECT_EQ(kaGetN(&r), 4);
        EXPECT_EQ(khost::block_owner(kaGetPr(h)), h) << "the host keeps its data";
        EXPECT_TRUE(khost::is_host_array(h));
    });
}

TEST_F(Import, TakesOverWhenHandedTheArray) {
    in_call([] {
        kaArray *h = khost::make_real(3, 4, iota(12));
        // The address has to be taken now: the import destroys h, and the test then checks that
        // the data block outlived it in the same place.
        void *data = kaGetPr(h);
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtImport(&r, h, 1, 5);
        EXPECT_FALSE(khost::is_host_array(h));
        EXPECT_EQ(kaGetPr(&r), data);
        // Twelve doubles of 8 bytes make 96, so the record now counts the block as its own.
        EXPECT_EQ(r.alloc, 96);
        EXPECT_TRUE(khost::is_live_block(data));
        EXPECT_EQ(khost::block_owner(data), nullptr) << "now on the call's allocation list";
        EXPECT_EQ(elements<double>(&r), iota(12));

        // A zero imaginary part that came along is released.
        const std::vector<double> zeros(2, 0.0);
        // The destination is REAL, yet a host array with an imaginary part is accepted because
        // that part is zero throughout. Its address is saved before the import so that its release
        // can be checked.
        kaArray *z = khost::make_real(1, 2, {7, 8}, &zeros);
        void *zi = kaGetPi(z);
        kaArray s = KRT_MATRIX(REAL, LOCAL);
        krtImport(&s, z, 1, 5);
        EXPECT_EQ(kaGetPi(&s), nullptr);
        EXPECT_FALSE(khost::is_live_block(zi));
        // Two real doubles, 16 bytes: the imaginary part adds nothing to the count.
        EXPECT_EQ(s.alloc, 16);
    });
}

TEST_F(Import, CopiesScalarsStaticRecordsAndOtherElementSizes) {
    // Declared outside in_call because the STATIC record has to keep its value from the first call
    // to the second.
    kaArray st = KRT_NEVER_SET(REAL, STATIC);
    in_call([&] {
        kaArray *one = khost::make_scalar(2.5);
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtImport(&r, one, 0, 1);
        // The third argument is 0 as in the borrowing test, but a 1x1 array is copied all the
        // same, into 8 bytes of its own.
        EXPECT_NE(kaGetPr(&r), kaGetPr(one));
        EXPECT_EQ(r.alloc, 8);

        kaArray *h = khost::make_real(2, 2, {1, 2, 3, 4});
        krtImport(&st, h, 0, 1);
        EXPECT_EQ(st.scope, STATIC);
        EXPECT_FALSE(khost::is_live_block(kaGetPr(&st))) << "STATIC storage is the library's";
        EXPECT_EQ(elements<double>(&st), (std::vector<double>{1, 2, 3, 4}));

        kaArray *text = khost::make_char("hello");
        kaSetName(text, "t");
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtImport(&d, text, 0, 1);
        // The characters arrive as their codes in a REAL record, 'h' as 104, and the string flag
        // stays with them although the destination's type is not CHAR.
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{104, 101, 108, 108, 111}));
        EXPECT_NE(d.flags & KA_STRING, 0u);
        EXPECT_STREQ(kaGetName(&d), "t");

        kaArray *ints = khost::make_int32(1, 2, {-3, 4});
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtImport(&i, ints, 0, 1);  // int32 arrays are always copied
        EXPECT_NE(kaGetPr(&i), kaGetPr(ints));
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{-3, 4}));
    });
    // A second call finds the same four values, so the end of the first one did not release or
    // clear the STATIC storage.
    in_call([&] { EXPECT_EQ(elements<double>(&st), (std::vector<double>{1, 2, 3, 4})); });
}

TEST_F(Import, ComplexDestinations) {
    in_call([] {
        kaArray *h = khost::make_real(1, 3, {1, 2, 3});
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        krtImport(&z, h, 0, 1);
        EXPECT_EQ(elements<double>(&z), (std::vector<double>{1, 2, 3}));
        // A real host array has no imaginary part to lend, so a COMPLEX destination must be given
        // one filled with zeros.
        EXPECT_EQ(imag_elements(&z), (std::vector<double>{0, 0, 0}));

        kaArray *c = khost::make_complex(1, 2, {1, 2}, {3, 4});
        kaArray w = KRT_MATRIX(COMPLEX, LOCAL);
        krtImport(&w, c, 0, 1);
        EXPECT_EQ(kaGetPi(&w), kaGetPi(c)) << "borrowed, both parts";
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        // krtImport and krtImportCopy word the same refusal differently ("Encountered" and
        // "Found"), and both texts are fixed here. The second call still finds c intact, because
        // an array passed with 0 survives the error.
        EXPECT_RAISES(krtImport(&r, c, 0, 6),
                      "Runtime Error: Encountered a complex value where a real was expected, line 6");
        EXPECT_RAISES(krtImportCopy(&r, c, 0, 7), "Runtime Error: Found a complex value where a real was expected, line 7");
    });
}

TEST_F(Import, IntegralChecks) {
    // NaN counts as not integral, while an infinity counts as too large. 3e9 lies above 2147483647
    // and -2147483649 is one below the smallest int. In {1, 2.5} the bad value comes second, so
    // checking the first element alone would not do.
    struct Case { std::vector<double> values; const char *error; } cases[] = {
        {{1, 2.5}, "Runtime Error: Integral valued argument required., line 3"},
        {{std::nan("")}, "Runtime Error: Integral valued argument required., line 3"},
        {{3e9}, "Runtime Error: Integral value larger than maximum encountered, line 3"},
        {{-2147483649.0}, "Runtime Error: Integral value larger than maximum encountered, line 3"},
        {{std::numeric_limits<double>::infinity()}, "Runtime Error: Integral value larger than maximum encountered, line 3"},
    };
    for (const Case &c : cases) {
        kaArray *h = khost::make_real(1, static_cast<int>(c.values.size()), c.values);
        kaArray r = KRT_MATRIX(INT32, LOCAL);
        EXPECT_RAISES(krtImport(&r, h, 0, 3), c.error);
        // The import raised with third argument 0, so the array still belongs to the test.
        kaDestroyArray(h);
    }
    // The real values 1 and 2 would pass the integral check; the imaginary 1 of the second element
    // is what gets the array refused.
    const std::vector<double> im = {0, 1};
    kaArray *complex = khost::make_real(1, 2, {1, 2}, &im);
    kaArray r = KRT_MATRIX(INT32, LOCAL);
    EXPECT_RAISES(krtImport(&r, complex, 0, 3), "Runtime Error: Real valued argument required., line 3");
    kaDestroyArray(complex);
    in_call([] {
        // Both ends of the int range are accepted, which puts the limits exactly between these
        // values and the refused ones above. Negative zero becomes plain 0.
        kaArray *h = khost::make_real(1, 3, {-2147483648.0, 2147483647.0, -0.0});
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        krtImport(&i, h, 0, 3);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{INT32_MIN, INT32_MAX, 0}));
    });
}

TEST_F(Import, RefusedArguments) {
    kaArray *sparse = khost::make_sparse(2, 2);
    kaArray *cube = khost::make_nd({2, 2, 2}, KA_CLASS_ARRAY);
    kaArray *cell = khost::make_real(1, 1, {0});
    // Just the type field changes; the array is still built as a 1x1 real one.
    cell->type = 5;  // a host class the library cannot handle (Cell)
    kaArray r = KRT_MATRIX(REAL, LOCAL);
    EXPECT_RAISES(krtImport(&r, sparse, 0, 4), "Runtime Error: Sparse matrix encountered: illegal in compiled code, line 4");
    EXPECT_RAISES(krtImport(&r, cube, 0, 4),
                  "Runtime Error: Matrix with more than 2 dimensions encountered: not supported in compiled code, line 4");
    EXPECT_RAISES(krtImportCopy(&r, sparse, 0, 4), "Runtime Error: Sparse matrix cannot be handled by compiled code, line 4");
    EXPECT_RAISES(krtImportCopy(&r, cube, 0, 4),
                  "Runtime Error: Compiled code cannot handle arrays with more than 2 dimensions, line 4");
    EXPECT_RAISES(krtImportCopy(&r, cell, 0, 4), "Runtime Error: KORVAN 5 object cannot be handled by compiled code, line 4");
    kaArray *h = khost::make_real(1, 2, {1, 2});
    for (int scope : {int{TEMP}, int{MEMBER}, int{CONSTANT}, int{AUTO}}) {
        kaArray bad = KRT_MATRIX(REAL, scope);
        EXPECT_RAISES(krtImport(&bad, h, 0, 4), "Internal Compiler Runtime Error: bad scope on imported variable");
    }
    // A braced list in a range-for needs one element type, so the named types are made int like
    // the plain 50.
    for (int type : {int{IX_INT}, int{SPARSE}, 50}) {
        kaArray bad = KRT_MATRIX(type, LOCAL);
        EXPECT_RAISES(krtImportCopy(&bad, h, 0, 4), "Runtime Error: Fatal internal type error, line 4");
    }
    {
        // The capture must be in place before the import writes its dump, and the block ends it
        // before the later checks.
        khost::ConsoleCapture console;
        kaArray bad = KRT_MATRIX(CELL, LOCAL);
        EXPECT_RAISES(krtImportCopy(&bad, h, 0, 4), "Runtime Error: Fatal internal type error, line 4");
        // rfind from position 0 can match just at the start of the text, so this tests for a
        // prefix.
        EXPECT_EQ(console.text().rfind("bad type:\n", 0), 0u) << "the record is dumped first";
    }
    // Line 0 keeps the current line.
    krmSetLineNumber(11);
    EXPECT_RAISES(krtImport(&r, sparse, 0, 0), "Runtime Error: Sparse matrix encountered: illegal in compiled code, line 11");
    for (kaArray *a : {sparse, cube, cell, h}) kaDestroyArray(a);
}

TEST_F(Import, MissingValues) {
    in_call([] {
        kaArray *h = khost::make_real(1, 2, {1, 2});
        kaArray r = KRT_MATRIX(REAL, UNSET);
        krtImport(&r, h, 0, 1);
        // The record gets a block of its own first, so that the null import below has something to
        // release.
        krtAllocateMatrix(&r, 1, 2);  // a value of its own
        void *own = kaGetPr(&r);
        krtImport(&r, nullptr, 0, 1);
        // A negative size marks a record without a value, as distinct from 0 for an empty or
        // borrowed one.
        EXPECT_LT(r.alloc, 0);
        EXPECT_FALSE(khost::is_live_block(own));

        kaArray *clear = khost::make_clear();
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        // The record first takes h's values, so the 0x0 result below must come from the second
        // import.
        krtImportCopy(&c, h, 0, 1);
        krtImportCopy(&c, clear, 1, 1);  // handed over: destroyed
        EXPECT_FALSE(khost::is_host_array(clear));
        EXPECT_EQ(c.alloc, 0);
        EXPECT_EQ(kaGetM(&c), 0);
        EXPECT_EQ(kaGetN(&c), 0);
        EXPECT_EQ(c.flags & KA_STRING, 0u) << "the string flag follows the host class";
        krtImportCopy(&c, nullptr, 0, 1);
        EXPECT_NE(c.flags & KA_STRING, 0u) << "without a host array it follows the type";

        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        krtImportCopy(&never, nullptr, 0, 1);
        EXPECT_LT(never.alloc, 0);

        // An empty string has no data, but its class still sets the string flag, even on a REAL
        // record.
        kaArray *empty = khost::make_char("");
        kaArray e = KRT_MATRIX(REAL, LOCAL);
        krtImportCopy(&e, empty, 0, 1);
        EXPECT_EQ(e.flags & KA_STRING, KA_STRING);
        EXPECT_EQ(kaGetPr(&e), nullptr);
    });
}

TEST_F(Import, ScalarValues) {
    in_call([] {
        // The type starts at a value that no check below expects, so a missing write shows. The
        // flags start with bit 0 and one unrelated bit set, to show that the import touches the
        // first and leaves the second.
        int type = -5, flags = 0x10 | 1;
        kaArray *a = khost::make_char("A");
        EXPECT_EQ(krtImportReal(&type, &flags, a, 1, "c"), 65.0);
        EXPECT_EQ(type, CHAR);
        EXPECT_EQ(flags, 0x10) << "only bit 0 is the logical flag";
        EXPECT_FALSE(khost::is_host_array(a));

        kaArray *z = khost::make_complex(1, 1, {2}, {3});
        double im = 0;
        EXPECT_EQ(krtImportScalar(&im, &type, nullptr, z, 0, "z"), 2.0);
        EXPECT_EQ(im, 3.0);
        EXPECT_EQ(type, COMPLEX);

        // -70000 needs a sign and more than 16 bits, so a narrower or unsigned read would give
        // another number.
        kaArray *i = khost::make_int32(1, 1, {-70000});
        EXPECT_EQ(krtImportScalar(&im, nullptr, nullptr, i, 0, "i"), -70000.0) << "int32 values are read as ints";
        EXPECT_EQ(im, 0.0);

        EXPECT_EQ(krtImportReal(&type, &flags, nullptr, 0, "none"), 0.0);
        EXPECT_EQ(type, 0);
        // Set to 9 so that the 0.0 below proves the import wrote the imaginary part, even for an
        // array without elements.
        im = 9;
        EXPECT_EQ(krtImportScalar(&im, nullptr, nullptr, khost::make_clear(), 0, "none"), 0.0);
        EXPECT_EQ(im, 0.0);

        kaArray *logical = khost::make_scalar(1);
        logical->flags |= KA_LOGICAL;
        krtImportReal(nullptr, &flags, logical, 0, "b");
        // Bit 0 is set again by the logical array and the unrelated 0x10 is still there.
        EXPECT_EQ(flags, 0x11);
    });
}

TEST_F(Import, ScalarErrors) {
    // krtImportReal and krtImportScalar take no line argument, so their errors report the current
    // line set here.
    krmSetLineNumber(8);
    kaArray *row = khost::make_real(1, 2, {1, 2});
    kaArray *z = khost::make_complex(1, 1, {1}, {2});
    kaArray *sparse = khost::make_sparse(1, 1);
    kaArray *ints = khost::make_int32(1, 1, {1});
    EXPECT_RAISES(krtImportReal(nullptr, nullptr, row, 0, "x"), "Runtime Error: x was compiled as scalar, but is not 1x1, line 8");
    EXPECT_RAISES(krtImportReal(nullptr, nullptr, z, 0, "x"), "Runtime Error: x was compiled as real, but has complex part, line 8");
    EXPECT_RAISES(krtImportReal(nullptr, nullptr, sparse, 0, "s"), "Runtime Error: s is assigned a sparse matrix, line 8");
    // krtImportReal refuses the int32 array that krtImportScalar reads in the test above.
    EXPECT_RAISES(krtImportReal(nullptr, nullptr, ints, 0, "i"), "Runtime Error: bad korvan5 object where real expected, line 8");
    double im;
    EXPECT_RAISES(krtImportScalar(&im, nullptr, nullptr, row, 0, "y"), "Runtime Error: y was compiled as scalar, but is not 1x1, line 8");
    EXPECT_RAISES(krtImportScalar(&im, nullptr, nullptr, sparse, 0, "y"), "Runtime Error: y is assigned a sparse matrix, line 8");
    // A long name is cut with the message, never past the buffer.
    const std::string name(400, 'n');
    // The prefix takes 15 characters, so 240 of the 400 letters fit into 255 and the rest of the
    // message, line number included, is lost.
    EXPECT_EQ(krt_test::error_of([&] { krtImportReal(nullptr, nullptr, row, 0, name.c_str()); }),
              ("Runtime Error: " + name).substr(0, 255));
    // A handed-over array is destroyed before the error.
    EXPECT_RAISES(krtImportReal(nullptr, nullptr, row, 1, "x"), "Runtime Error: x was compiled as scalar, but is not 1x1, line 8");
    EXPECT_FALSE(khost::is_host_array(row));
    // The row is left out because the import above already destroyed it; naming it here would
    // destroy it twice.
    for (kaArray *a : {z, sparse, ints}) kaDestroyArray(a);
}

}  // namespace
