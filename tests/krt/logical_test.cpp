// Logical reductions and find: any and all of vectors and of each column,
// the positions of the nonzero elements, and find of a scalar truth value.
#include <cmath>
#include <string>
#include <vector>

#include "internal/elements.h"
#include "support.h"

namespace {

using krt_test::record;
using krt_test::values;
using krt_test::kNaN;

using krt_test::bits;
using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

class Logical : public LibraryTest {};


// The name table is indexed from LOGICAL, so a type below LOGICAL would read before its start. The
// name serves only in failure messages.
std::string name_of(int type) { return krtTYnames[type - LOGICAL]; }

// Both checks are EXPECTs, so a wrong shape is reported under the case's label and the caller goes
// on to check the values as well.
void expect_shape(const kaArray *r, int m, int n, const std::string &what) {
    EXPECT_EQ(kaGetM(r), m) << what;
    EXPECT_EQ(kaGetN(r), n) << what;
}

// The destination types that receive truth values and positions: each of
// the three element kinds, and doubles with an imaginary part.
const int kDestinations[] = {LOGICAL, CHAR, INT32, REAL, COMPLEX};

// Each source in the table is reduced into each of the five destination types, since the expected
// truth values do not depend on the type that stores them.
TEST_F(Logical, AnyAndAllOfRowsColumnsAndMatrices) {
    in_call([] {
        struct Case {
            const char *what;
            int type, m, n;
            std::vector<double> src;  // column-major
            // Expected column count of the 1 x n result. A row or column reduces to one value and
            // a matrix to one per column, so 2 x 3 gives 3. The empty shapes 0 x 0 and 1 x 0 still
            // give one value, while 3 x 0 has no column to reduce and gives none.
            int outputs;
            // Expected results in column order. For [0 1 0; 0 0 0] the stored pairs are (0,0),
            // (1,0) and (0,0), so any is 0 1 0 and all is 0 0 0. A run without elements gives 0
            // for any and 1 for all, as the 0 x 3 case shows for three columns.
            std::vector<double> any, all;
        } cases[] = {
            {"row [0 0 3]", REAL, 1, 3, {0, 0, 3}, 1, {1}, {0}},
            {"column [0; 0; 4]", REAL, 3, 1, {0, 0, 4}, 1, {1}, {0}},
            {"column [2; 3]", REAL, 2, 1, {2, 3}, 1, {1}, {1}},
            {"[0 1 0; 0 0 0]", REAL, 2, 3, {0, 0, 1, 0, 0, 0}, 3, {0, 1, 0}, {0, 0, 0}},
            {"[1 1 0; 1 2 0]", REAL, 2, 3, {1, 1, 1, 2, 0, 0}, 3, {1, 1, 0}, {1, 1, 0}},
            // Each output scans its own run: a zero in the next column does
            // not reach back.
            {"[1 0; 1 1]", REAL, 2, 2, {1, 1, 0, 1}, 2, {1, 1}, {1, 0}},
            {"0 x 0", REAL, 0, 0, {}, 1, {0}, {1}},
            {"1 x 0", REAL, 1, 0, {}, 1, {0}, {1}},
            {"0 x 3", REAL, 0, 3, {}, 3, {0, 0, 0}, {1, 1, 1}},
            {"3 x 0", REAL, 3, 0, {}, 0, {}, {}},
            {"NaN is nonzero", REAL, 1, 2, {kNaN, 1}, 1, {1}, {1}},
            {"NaN beside a zero", REAL, 1, 2, {0, kNaN}, 1, {1}, {0}},
            {"-0.0 is zero", REAL, 2, 2, {-0.0, -0.0, -0.0, 5}, 2, {0, 1}, {0, 0}},
            // Read by element size: 4-byte ints, unsigned 16-bit codes.
            {"INT32 [0 0; -5 0]", INT32, 2, 2, {0, -5, 0, 0}, 2, {1, 0}, {0, 0}},
            {"INT32 row", INT32, 1, 3, {-1, 2147483647, -2147483648.0}, 1, {1}, {1}},
            {"CHAR codes", CHAR, 1, 3, {65535, 1, 32768}, 1, {1}, {1}},
            {"LOGICAL column", LOGICAL, 3, 1, {1, 0, 1}, 1, {1}, {0}},
        };
        for (const Case &c : cases) {
            // One source serves all five destination types, so a reduction that changed its source
            // would spoil the passes that follow.
            kaArray src = record(c.type, c.m, c.n, c.src);
            for (int type : kDestinations) {
                const std::string what = std::string(c.what) + " into " + name_of(type);
                // Fresh destinations for each pass, so neither storage nor a logical flag left by
                // an earlier type can make the checks succeed.
                kaArray any = KRT_MATRIX(type, LOCAL);
                kaArray all = KRT_MATRIX(type, LOCAL);
                krtAny(&any, &src);
                krtAll(&all, &src);
                expect_shape(&any, 1, c.outputs, what);
                expect_shape(&all, 1, c.outputs, what);
                EXPECT_EQ(values(&any), c.any) << what;
                EXPECT_EQ(values(&all), c.all) << what;
                // The results are marked logical whatever the element type is: a REAL or INT32
                // destination holding 0 and 1 carries the flag too.
                EXPECT_NE(any.flags & KA_LOGICAL, 0u) << what;
                EXPECT_NE(all.flags & KA_LOGICAL, 0u) << what;
                if (type == COMPLEX) {
                    // A complex destination must have one zero imaginary value per output. With no
                    // outputs, as for 3 x 0, both sides are empty vectors.
                    EXPECT_EQ(imag_elements(&any), std::vector<double>(c.outputs, 0.0)) << what;
                    EXPECT_EQ(imag_elements(&all), std::vector<double>(c.outputs, 0.0)) << what;
                }
            }
        }
    });
}

// An element counts as nonzero when either of its parts is nonzero, so a test of the real part
// alone would fail here for any, all and find.
TEST_F(Logical, ComplexElementsWithZeroRealPartAreNonzero) {
    in_call([] {
        // 0 + 2i and 1 + 0i are nonzero, 0 - 0i is zero.
        kaArray row = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&row, 1, 3, {0, 0, 1});
        fill_imag(&row, {2, -0.0, 0});
        // The same destination takes every result in this test, going from 1 x 1 to 1 x 2, back to
        // 1 x 2 for the matrix and finally to 4 x 1. Each call therefore has to set the shape
        // itself.
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtAny(&d, &row);
        EXPECT_EQ(values(&d), (std::vector<double>{1}));
        krtAll(&d, &row);
        EXPECT_EQ(values(&d), (std::vector<double>{0}));
        // The elements are 0+2i, 0-0i and 1+0i, so the middle one is skipped and positions 1 and 3
        // remain. The source is a row, hence the 1 x 2 shape.
        krtFind(&d, &row);
        expect_shape(&d, 1, 2, "find of a complex row");
        EXPECT_EQ(values(&d), (std::vector<double>{1, 3}));

        // Only the imaginary part is nonzero, in the second element of the
        // first column.
        kaArray m = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&m, 2, 2, {0, 0, 0, 0});
        fill_imag(&m, {0, 3, 0, 0});
        krtAny(&d, &m);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 0}));
        krtAll(&d, &m);
        EXPECT_EQ(values(&d), (std::vector<double>{0, 0}));
        // Every real part is still zero, so all four elements count only through their imaginary
        // parts, NaN and the negative value included.
        fill_imag(&m, {1, 3, kNaN, -4});
        krtAll(&d, &m);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 1}));
        krtFind(&d, &m);
        expect_shape(&d, 4, 1, "find of a complex matrix");
        EXPECT_EQ(values(&d), (std::vector<double>{1, 2, 3, 4}));
    });
}

TEST_F(Logical, ComplexDestinationsHoldRealResults) {
    in_call([] {
        // A destination that already holds a complex value of the result's
        // shape keeps its storage: its old imaginary parts must go.
        kaArray src = record(REAL, 1, 4, {0, 5, 0, 7});
        kaArray d = KRT_MATRIX(COMPLEX, LOCAL);
        // The 1 x 2 shape is chosen to match the result: the source 0 5 0 7 has nonzero elements
        // at positions 2 and 4.
        fill<double>(&d, 1, 2, {8, 9});
        fill_imag(&d, {5, 6});
        // Remembered so that the check after the call can prove the imaginary storage was kept and
        // cleared, not replaced by a new block.
        void *pi = kaGetPi(&d);
        krtFind(&d, &src);
        EXPECT_EQ(kaGetPi(&d), pi);
        EXPECT_EQ(values(&d), (std::vector<double>{2, 4}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));

        kaArray m = record(REAL, 2, 2, {1, 1, 0, 1});
        // The previous call left zeros here. Without nonzero values put back before each
        // reduction, the check for zeros would pass even if nothing were cleared.
        fill_imag(&d, {5, 6});
        krtAll(&d, &m);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 0}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));
        fill_imag(&d, {5, 6});
        krtAny(&d, &m);
        EXPECT_EQ(values(&d), (std::vector<double>{1, 1}));
        EXPECT_EQ(imag_elements(&d), (std::vector<double>{0, 0}));

        // A 1 x 1 complex destination is replicated by the allocation before
        // the positions are stored.
        kaArray s = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&s, 1, 1, {3});
        fill_imag(&s, {4});
        krtFind(&s, &src);
        EXPECT_EQ(values(&s), (std::vector<double>{2, 4}));
        EXPECT_EQ(imag_elements(&s), (std::vector<double>{0, 0}));
        // Going from 1 x 2 to 1 x 1 changes the shape again, and the imaginary part must follow it
        // with a single zero.
        krtFindScalar(&s, 1);
        EXPECT_EQ(values(&s), (std::vector<double>{1}));
        EXPECT_EQ(imag_elements(&s), (std::vector<double>{0}));
    });
}

TEST_F(Logical, AnyAndAllOfRecordsWithoutAValue) {
    in_call([] {
        // A TEMP record released after it had a shape still carries its
        // counts, but no storage: it reads as 0 x 0 and is not reset.
        kaArray released = KRT_MATRIX(REAL, TEMP);
        // Nine ones make a stale read visible: a 3 x 3 source taken at its old counts would give
        // three outputs, with any equal to 1.
        fill<double>(&released, 3, 3, std::vector<double>(9, 1.0));
        krtFreeMatrix(&released);
        // These two conditions are the state under test, so the test stops here if releasing the
        // record does not produce them.
        ASSERT_EQ(released.alloc, -1);
        ASSERT_EQ(kaGetPr(&released), nullptr);
        kaArray never = KRT_NEVER_SET(INT32, LOCAL);
        for (kaArray *src : {&released, &never}) {
            // The two results go to 2-byte and 4-byte elements and are read back below with
            // exactly those types.
            kaArray any = KRT_MATRIX(LOGICAL, LOCAL);
            kaArray all = KRT_MATRIX(INT32, LOCAL);
            krtAny(&any, src);
            krtAll(&all, src);
            expect_shape(&any, 1, 1, "any");
            expect_shape(&all, 1, 1, "all");
            EXPECT_EQ(elements<uint16_t>(&any), (std::vector<uint16_t>{0}));
            EXPECT_EQ(elements<int32_t>(&all), (std::vector<int32_t>{1}));
            // The reductions leave alloc at -1, whereas krtFind sets it to 0 when its source has
            // no value.
            EXPECT_EQ(src->alloc, -1) << "only read";
        }
    });
}

TEST_F(Logical, FindGivesLinearPositionsShapedByTheSource) {
    in_call([] {
        struct Case {
            const char *what;
            int type, m, n;
            std::vector<double> src;  // column-major
            // Expected shape: a row source gives a row, and a column or matrix gives a column.
            // When nothing is found the result is 0 x 0, whatever the source's orientation.
            int rm, rn;
            // Positions are 1-based and count down the columns. The matrix [0 3; 4 0] is stored as
            // 0 4 3 0, so its nonzero elements are at 2 and 3.
            std::vector<double> found;
        } cases[] = {
            {"row [0 5 0 7]", REAL, 1, 4, {0, 5, 0, 7}, 1, 2, {2, 4}},
            {"column [0; 5; 0; 7]", REAL, 4, 1, {0, 5, 0, 7}, 2, 1, {2, 4}},
            {"[0 3; 4 0]", REAL, 2, 2, {0, 4, 3, 0}, 2, 1, {2, 3}},
            {"[1 0; 1 1]", REAL, 2, 2, {1, 1, 0, 1}, 3, 1, {1, 2, 4}},
            {"1 x 1 [5]", REAL, 1, 1, {5}, 1, 1, {1}},
            {"zero row", REAL, 1, 3, {0, 0, 0}, 0, 0, {}},
            {"zero column", REAL, 3, 1, {0, 0, 0}, 0, 0, {}},
            {"zero matrix", REAL, 2, 2, {0, 0, 0, 0}, 0, 0, {}},
            {"1 x 1 [0]", REAL, 1, 1, {0}, 0, 0, {}},
            {"0 x 0", REAL, 0, 0, {}, 0, 0, {}},
            {"1 x 0", REAL, 1, 0, {}, 0, 0, {}},
            {"0 x 3", REAL, 0, 3, {}, 0, 0, {}},
            {"NaN counts, -0.0 does not", REAL, 1, 4, {-0.0, kNaN, 0, -1}, 1, 2, {2, 4}},
            {"INT32 row", INT32, 1, 3, {-2147483648.0, 0, 2147483647}, 1, 2, {1, 3}},
            {"CHAR column", CHAR, 3, 1, {0, 65535, 0}, 1, 1, {2}},
            {"LOGICAL matrix", LOGICAL, 2, 3, {0, 1, 1, 0, 0, 1}, 3, 1, {2, 3, 6}},
        };
        for (const Case &c : cases) {
            kaArray src = record(c.type, c.m, c.n, c.src);
            for (int type : kDestinations) {
                const std::string what = std::string(c.what) + " into " + name_of(type);
                kaArray d = KRT_MATRIX(type, LOCAL);
                krtFind(&d, &src);
                expect_shape(&d, c.rm, c.rn, what);
                EXPECT_EQ(values(&d), c.found) << what;
                // The expected size is the positions' bytes rounded up to a multiple of 8 by
                // integer division. Three 4-byte positions take 12 bytes, and (12 + 7) / 8 * 8
                // gives 16; no positions give 0.
                const int64_t bytes = static_cast<int64_t>(c.found.size()) * krtObjSize[type];
                EXPECT_EQ(d.alloc, (bytes + 7) / 8 * 8) << what;
                // An empty result has no data block at all, so there is a size to compare only in
                // the other branch.
                if (c.found.empty()) {
                    EXPECT_EQ(kaGetPr(&d), nullptr) << what;
                } else {
                    EXPECT_EQ(khost::block_size(kaGetPr(&d)), static_cast<size_t>(d.alloc)) << what;
                }
                if (type == COMPLEX) {
                    EXPECT_EQ(imag_elements(&d), std::vector<double>(c.found.size(), 0.0)) << what;
                }
            }
        }
    });
}

// The results are read back as raw elements of the destination's own type, which shows the stored
// width and not just the numeric value.
TEST_F(Logical, FindStoresPositionsByTheDestinationsElementSize) {
    in_call([] {
        kaArray src = record(REAL, 1, 4, {0, 5, 0, 7});
        kaArray real = KRT_MATRIX(REAL, LOCAL);
        krtFind(&real, &src);
        EXPECT_EQ(elements<double>(&real), (std::vector<double>{2.0, 4.0}));
        kaArray ints = KRT_MATRIX(INT32, LOCAL);
        krtFind(&ints, &src);
        EXPECT_EQ(elements<int32_t>(&ints), (std::vector<int32_t>{2, 4}));
        EXPECT_EQ(ints.alloc, 8);

        // A position beyond 16 bits keeps its low 16 bits in a 2-byte
        // destination, as every store does.
        std::vector<double> mask(65537, 0.0);
        // Index 65536 is position 65537, which is 65536 + 1, so its low 16 bits are 1. Index 2 is
        // position 3 and fits unchanged.
        mask[65536] = 1;
        mask[2] = 1;
        kaArray wide = record(LOGICAL, 1, 65537, mask);
        kaArray codes = KRT_MATRIX(CHAR, LOCAL);
        krtFind(&codes, &wide);
        EXPECT_EQ(elements<uint16_t>(&codes), (std::vector<uint16_t>{3, 1}));
        // The same source into 4-byte elements keeps 65537, so the cut belongs to the store and
        // not to the search.
        krtFind(&ints, &wide);
        EXPECT_EQ(elements<int32_t>(&ints), (std::vector<int32_t>{3, 65537}));
    });
}

TEST_F(Logical, FindOfARecordWithoutAValueResetsIt) {
    in_call([] {
        kaArray src = KRT_NEVER_SET(INT32, LOCAL);
        kaSetM(&src, 4);  // counts without meaning
        kaSetN(&src, 4);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // The destination starts with a 1 x 2 value so that the empty result has something to
        // replace.
        fill<double>(&d, 1, 2, {1, 2});
        krtFind(&d, &src);
        expect_shape(&d, 0, 0, "find of a never-set record");
        EXPECT_EQ(d.alloc, 0);
        // The reset moves alloc from -1 to 0 and clears the 4 x 4 counts, but leaves the element
        // type as it was.
        EXPECT_EQ(src.alloc, 0);
        EXPECT_EQ(src.scope, UNSET);
        EXPECT_EQ(src.type, INT32);
        expect_shape(&src, 0, 0, "the source, reset");
    });
}

TEST_F(Logical, FindOfAScalarTruthValue) {
    in_call([] {
        for (int type : kDestinations) {
            const std::string what = name_of(type);
            // Any nonzero flag means true, negative ones included. The low 16 bits of 65536 are
            // zero, so a flag cut to 2 bytes would wrongly read as false.
            for (int flag : {1, -3, 65536}) {
                kaArray d = KRT_MATRIX(type, LOCAL);
                krtFindScalar(&d, flag);
                expect_shape(&d, 1, 1, what);
                // The stored value is the position 1, not the flag: -3 gives 1 as well.
                EXPECT_EQ(values(&d), (std::vector<double>{1})) << what;
            }
            kaArray e = KRT_MATRIX(type, LOCAL);
            // A true result is stored first, so that the false one has to shrink a 1 x 1 record to
            // 0 x 0 and drop its data.
            krtFindScalar(&e, 1);
            krtFindScalar(&e, 0);
            expect_shape(&e, 0, 0, what);
            EXPECT_EQ(e.alloc, 0) << what;
            EXPECT_EQ(kaGetPr(&e), nullptr) << what;
        }
    });
}

TEST_F(Logical, OneRecordAsDestinationAndSourceIsRefused) {
    in_call([] {
        kaArray r = record(REAL, 1, 3, {0, 1, 2});
        // A bytewise copy of the record only; its data pointer refers to the same elements. That
        // is why the values are compared separately after the refused calls.
        const kaArray before = r;
        EXPECT_RAISES(krtAny(&r, &r), "Internal Compiler Runtime Error: Compiler computes any in place");
        EXPECT_RAISES(krtAll(&r, &r), "Internal Compiler Runtime Error: Compiler computes 'all' in place");
        EXPECT_RAISES(krtFind(&r, &r), "Internal Compiler Runtime Error: find function identical args");
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
        EXPECT_EQ(values(&r), (std::vector<double>{0, 1, 2}));
        // Refused before a never-set record is reset.
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        EXPECT_RAISES(krtFind(&never, &never), "Internal Compiler Runtime Error: find function identical args");
        // With a separate destination krtFind sets a never-set source's alloc to 0, so -1 here
        // shows that the identity check comes first.
        EXPECT_EQ(never.alloc, -1);
    });
}

}  // namespace
