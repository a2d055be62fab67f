// The type built-ins: double, logical, char, the tests ischar and
// islogical, and the match of a switch case.
#include <string>
#include <vector>

#include "support.h"

namespace {

using krt_test::bits;
using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kInf;
using krt_test::kNaN;
using krt_test::LibraryTest;
using krt_test::Operand;
using krt_test::values;

class Types : public LibraryTest {};

// Masks out other flag bits, so the checks compare just the string and logical marks.
constexpr uint32_t kMarks = KA_STRING | KA_LOGICAL;

using Conversion = void (*)(kaArray *, kaArray *);

// One conversion: f reads src, a 1 x n row of src_type with src_flags added, and writes a record
// of dest_type that must then hold want and carry exactly want_marks.
struct ConversionCase {
    const char *name;
    Conversion f;
    int src_type;
    uint32_t src_flags;
    std::vector<double> src;
    int dest_type;
    std::vector<double> want;
    uint32_t want_marks;
};

// Each source of each kind into destinations of each kind: the elements
// by the store rule of the destination, and the marks of the result.
TEST_F(Types, ConversionsStoreByTheDestinationsRuleAndSetTheMarks) {
    const double big = 70000.7;  // 16-bit code 70000 - 65536 = 4464
    // double truncates into INT32 (2.7 to 2, -2.7 to -2) and yields 2147483647 for NaN and 3e9.
    // logical counts NaN and -inf as true and -0.0 as false. char reduces codes modulo 65536 even
    // when the destination could hold more: -1 becomes 65535 in a REAL record, -2 becomes 65534 in
    // INT32.
    const ConversionCase cases[] = {
        {"double", krtDouble, CHAR, 0, {97, 98}, REAL, {97, 98}, 0},
        {"double", krtDouble, LOGICAL, 0, {1, 0}, REAL, {1, 0}, 0},
        {"double", krtDouble, REAL, KA_STRING | KA_LOGICAL, {2.5, -1}, REAL, {2.5, -1}, 0},
        {"double", krtDouble, REAL, 0, {2.7, -2.7, kNaN, 3e9}, INT32, {2, -2, 2147483647, 2147483647}, 0},
        {"double", krtDouble, INT32, 0, {-5, 7}, REAL, {-5, 7}, 0},
        {"logical", krtLogical, REAL, KA_STRING, {0, 2, -0.0, kNaN, 0.5, -kInf}, REAL, {0, 1, 0, 1, 1, 1}, KA_LOGICAL},
        {"logical", krtLogical, CHAR, 0, {0, 'a'}, LOGICAL, {0, 1}, KA_LOGICAL},
        {"logical", krtLogical, INT32, 0, {0, -3}, INT32, {0, 1}, KA_LOGICAL},
        {"char", krtChar, REAL, KA_LOGICAL, {65, 66.7, -1, 65536 + 65, kNaN, big}, CHAR, {65, 66, 65535, 65, 65535, 4464},
         KA_STRING},
        {"char", krtChar, REAL, 0, {72, -1}, REAL, {72, 65535}, KA_STRING},
        {"char", krtChar, INT32, 0, {-2, 66}, INT32, {65534, 66}, KA_STRING},
        {"char", krtChar, LOGICAL, 0, {1, 0}, CHAR, {1, 0}, KA_STRING},
    };
    for (const ConversionCase &c : cases) {
        // The operand owns its elements outside the call, so it can be built before the call
        // starts; the destination must be made inside, where its storage belongs.
        Operand src(c.src_type, 1, static_cast<int>(c.src.size()), c.src);
        src.r.flags |= c.src_flags;
        in_call([&] {
            kaArray dest = KRT_MATRIX(c.dest_type, LOCAL);
            krtZerosMN(&dest, 4, 4);  // an old value of another shape
            c.f(&dest, &src.r);
            EXPECT_EQ(kaGetM(&dest), 1) << c.name;
            EXPECT_EQ(kaGetN(&dest), static_cast<int>(c.src.size())) << c.name;
            // values() widens each element to double, so one comparison serves destinations of
            // every element size.
            EXPECT_EQ(values(&dest), c.want) << c.name << " of type " << c.src_type << " into " << c.dest_type;
            EXPECT_EQ(dest.flags & kMarks, c.want_marks) << c.name << " into " << c.dest_type;
            EXPECT_EQ(dest.type, c.dest_type);
        });
    }
}

TEST_F(Types, ConversionsInPlace) {
    in_call([] {
        kaArray s = KRT_MATRIX(REAL, LOCAL);
        // The string goes into a REAL record, so its codes are doubles already and krtDouble has
        // only the mark to change.
        krtCreateString(&s, "Az");
        krtDouble(&s, &s);
        EXPECT_EQ(values(&s), (std::vector<double>{'A', 'z'}));
        EXPECT_EQ(s.flags & kMarks, 0u);
        krtLogical(&s, &s);
        EXPECT_EQ(values(&s), (std::vector<double>{1, 1}));
        EXPECT_EQ(s.flags & kMarks, KA_LOGICAL);
        // Four codes in a 2 x 2 shape that must survive: 0x263A fits 16 bits and stays, -0.5
        // truncates to 0, 65536 + 64 wraps to 64.
        fill<double>(&s, 2, 2, {66, 0x263A, -0.5, 65536 + 64});
        krtChar(&s, &s);
        EXPECT_EQ(kaGetM(&s), 2);
        EXPECT_EQ(values(&s), (std::vector<double>{66, 0x263A, 0, 64}));
        EXPECT_EQ(s.flags & kMarks, KA_STRING);
        // A borrowed record in place gets storage of its own first: the
        // value it borrowed stays as it was.
        Operand lent(REAL, 1, 2, {3, 0});
        // Copying the record copies its pointer and its allocation size of 0, so view and lent.r
        // share lent.e64 until the conversion.
        kaArray view = lent.r;
        krtLogical(&view, &view);
        EXPECT_EQ(values(&view), (std::vector<double>{1, 0}));
        EXPECT_EQ(lent.e64, (std::vector<double>{3, 0}));
        EXPECT_NE(kaGetPr(&view), static_cast<void *>(lent.e64.data()));
    });
}

TEST_F(Types, ImaginaryParts) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        // The values are 1+2i, 0+3i and 0; the middle one is nonzero in its imaginary part alone.
        // fill must run first, since it allocates the storage that fill_imag writes into.
        fill<double>(&z, 1, 3, {1, 0, 0});
        fill_imag(&z, {2, 3, 0});
        // double keeps the imaginary parts in a COMPLEX destination and
        // drops them in a real one.
        kaArray dz = KRT_MATRIX(COMPLEX, LOCAL);
        krtDouble(&dz, &z);
        EXPECT_EQ(imag_elements(&dz), (std::vector<double>{2, 3, 0}));
        kaArray dr = KRT_MATRIX(REAL, LOCAL);
        krtDouble(&dr, &z);
        EXPECT_EQ(values(&dr), (std::vector<double>{1, 0, 0}));
        // logical: nonzero in either part; char reads the real part.  Both
        // give zero imaginary parts, also over an old complex value.
        kaArray lz = KRT_MATRIX(COMPLEX, LOCAL);
        // Starting from 5+5i makes leftover imaginary parts show up as nonzero.
        krtCreateScalar(&lz, 5, 5);
        krtLogical(&lz, &z);
        EXPECT_EQ(values(&lz), (std::vector<double>{1, 1, 0}));
        EXPECT_EQ(imag_elements(&lz), (std::vector<double>{0, 0, 0}));
        kaArray cz = KRT_MATRIX(COMPLEX, LOCAL);
        krtCreateScalar(&cz, 5, 5);
        krtChar(&cz, &z);
        EXPECT_EQ(values(&cz), (std::vector<double>{1, 0, 0}));
        EXPECT_EQ(imag_elements(&cz), (std::vector<double>{0, 0, 0}));
        // double of a real source into a COMPLEX destination: zeros.
        Operand r(REAL, 1, 2, {4, 5});
        kaArray rz = KRT_MATRIX(COMPLEX, LOCAL);
        // The old imaginary 9 must not survive, although the real source has no imaginary part to
        // copy over it.
        krtCreateScalar(&rz, 1, 9);
        krtDouble(&rz, &r.r);
        EXPECT_EQ(imag_elements(&rz), (std::vector<double>{0, 0}));
        EXPECT_EQ(bits(values(&rz)[0]), bits(4.0));
    });
}

TEST_F(Types, ConversionsOfRecordsWithoutAValueAndOfTemporaries) {
    in_call([] {
        kaArray unset = KRT_NEVER_SET(CHAR, LOCAL);
        kaArray dest = KRT_MATRIX(REAL, LOCAL);
        // A 1 x 1 old value makes the expected 0 x 0 shape a change that the conversion made.
        krtCreateRealScalar(&dest, 3);
        krtDouble(&dest, &unset);
        EXPECT_EQ(kaGetM(&dest), 0);
        EXPECT_EQ(kaGetN(&dest), 0);
        EXPECT_GE(unset.alloc, 0) << "read as 0 x 0: reset";
        kaArray released = KRT_MATRIX(REAL, TEMP);
        krtAllocateMatrix(&released, 2, 3);
        // Released after holding a value: the 2 x 3 shape it had must not reach dest.
        krtFreeMatrix(&released);
        krtChar(&dest, &released);
        EXPECT_EQ(kaGetM(&dest), 0);
        EXPECT_EQ(kaGetN(&dest), 0);
        // The pool's records: a double and a host character array.
        krtChar(&dest, krtTempMatrix(66, 0, REAL, 0));
        EXPECT_EQ(values(&dest), (std::vector<double>{66}));
        krtDouble(&dest, krtTempKDFStr("hi"));
        EXPECT_EQ(values(&dest), (std::vector<double>{'h', 'i'}));
        // The krtChar call above left dest marked as a string and the source is one too, so a
        // clear mark here comes from krtDouble.
        EXPECT_EQ(dest.flags & kMarks, 0u);
    });
}

TEST_F(Types, WhatAValueHolds) {
    in_call([] {
        kaArray c = KRT_MATRIX(CHAR, LOCAL), s = KRT_MATRIX(REAL, LOCAL), x = KRT_MATRIX(REAL, LOCAL);
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL), f = KRT_MATRIX(REAL, LOCAL);
        krtCreateString(&c, "a");
        krtCreateString(&s, "a");  // doubles with the string mark
        // 97 is the code of 'a', so x and s hold equal doubles and only the mark tells them apart.
        krtCreateRealScalar(&x, 97);
        krtCreateRealScalar(&l, 1);
        krtCreateRealScalar(&f, 1);
        f.flags |= KA_LOGICAL;
        // With no value stored, the answer has to come from the record's declared type.
        kaArray unset_char = KRT_NEVER_SET(CHAR, LOCAL), unset_logical = KRT_NEVER_SET(LOGICAL, LOCAL);
        kaArray unset_real = KRT_NEVER_SET(REAL, LOCAL);
        // No row expects both answers to be 1. The pool records are taken while the table is built
        // and read in the loop, so each has to keep its value while the others are taken.
        const struct {
            const char *what;
            kaArray *r;
            int is_string, is_logical;
        } cases[] = {
            {"CHAR", &c, 1, 0},
            {"string-marked doubles", &s, 1, 0},
            {"number", &x, 0, 0},
            {"LOGICAL", &l, 0, 1},
            {"logical-marked doubles", &f, 0, 1},
            {"string temporary", krtTempKDFStr("ab"), 1, 0},
            {"character temporary", krtTempMatrix(65, 0, CHAR, 0), 1, 0},
            {"logical temporary", krtTempMatrix(1, 0, REAL, 1), 0, 1},
            {"never-set CHAR", &unset_char, 1, 0},
            {"never-set LOGICAL", &unset_logical, 0, 1},
            {"never-set REAL", &unset_real, 0, 0},
        };
        for (const auto &k : cases) {
            EXPECT_EQ(krtIsString(k.r), k.is_string) << k.what;
            EXPECT_EQ(krtIsLogicalValue(k.r), k.is_logical) << k.what;
        }
    });
}

TEST_F(Types, SwitchCases) {
    in_call([] {
        // Returning the record hands on its pointers, not new elements; the storage belongs to the
        // call, and the checks all run before it ends.
        auto str = [](const char *s, int type = CHAR) {
            kaArray r = KRT_MATRIX(type, LOCAL);
            krtCreateString(&r, s);
            return r;
        };
        auto num = [](int type, double re, double im = 0) {
            kaArray r = KRT_MATRIX(type, LOCAL);
            krtCreateScalar(&r, re, im);
            return r;
        };
        kaArray abc = str("abc"), abc2 = str("abc"), abd = str("abd"), ab = str("ab"), abc_real = str("abc", REAL);
        kaArray a = str("a"), empty = str(""), empty2 = str("");
        kaArray abc_col = KRT_MATRIX(CHAR, LOCAL);
        // Same codes as abc but 3 x 1 instead of 1 x 3, to show that the shape takes part in the
        // match.
        krtTrans(&abc_col, &abc);
        kaArray three = num(REAL, 3), three_int = num(INT32, 3), ninety_seven = num(REAL, 97);
        kaArray nan = num(REAL, kNaN), zero = num(REAL, 0), minus_zero = num(REAL, -0.0);
        kaArray z = num(COMPLEX, 1, 2), z2 = num(COMPLEX, 1, 2), one = num(REAL, 1), one_c = num(COMPLEX, 1, 0);
        kaArray yes = num(LOGICAL, 1);
        kaArray row = KRT_MATRIX(REAL, LOCAL);
        krtOnesMN(&row, 1, 2);
        krtMatrixExpand(&row, 3, 0);
        kaArray nothing = KRT_MATRIX(REAL, LOCAL), nothing2 = KRT_MATRIX(REAL, LOCAL);
        kaArray unset = KRT_NEVER_SET(CHAR, LOCAL);
        // Two strings match when shape and codes agree, whatever their element types, so
        // string-marked doubles equal CHAR. Two numbers match when both are single values with
        // equal parts: 3 as REAL and as INT32, 1+0i and 1, but not 1+2i and 1, nor NaN with
        // itself. A string does not match a number, even 'a' against its code 97. Two empty
        // strings match, two empty numbers do not.
        const struct {
            const char *what;
            kaArray *value, *c;
            int want;
        } cases[] = {
            {"same string", &abc, &abc2, 1},
            {"other string", &abc, &abd, 0},
            {"shorter string", &abc, &ab, 0},
            {"transposed string", &abc, &abc_col, 0},
            {"string of doubles", &abc_real, &abc, 1},
            {"string temporary", krtTempKDFStr("abc"), &abc, 1},
            {"empty strings", &empty, &empty2, 1},
            {"never-set string (0 x 0) and ''", &unset, &empty, 0},
            {"string and its code", &a, &ninety_seven, 0},
            {"code and the string", &ninety_seven, &a, 0},
            {"equal numbers", &three, &three, 1},
            {"equal numbers of two types", &three, &three_int, 1},
            {"a temporary", krtTempMatrix(3, 0, REAL, 0), &three_int, 1},
            {"a row", &row, &three, 0},
            {"against a row", &three, &row, 0},
            {"NaN", &nan, &nan, 0},
            {"signed zeros", &minus_zero, &zero, 1},
            {"complex", &z, &z2, 1},
            {"complex and its real part", &z, &one, 0},
            {"complex with zero imaginary part", &one_c, &one, 1},
            {"true and 1", &yes, &one, 1},
            {"empty numbers", &nothing, &nothing2, 0},
        };
        for (const auto &k : cases) EXPECT_EQ(krtSwitchMatch(k.value, k.c), k.want) << k.what;
    });
}

}  // namespace
