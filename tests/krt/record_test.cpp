// The record: layout, tables, template, reset, and the element rules.
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>

#include "internal/elements.h"
#include "internal/records.h"
#include "support.h"

namespace {


// Offsets 32 to 60 are eight four-byte slots with no gap, and host fills the last 24 bytes up to
// 88. Moving, widening or inserting a field shifts everything after it, so it fails here before it
// breaks code that relies on this layout.
TEST(Record, LayoutIsTheInterface) {
    EXPECT_EQ(sizeof(kaArray), 88u);
    EXPECT_EQ(offsetof(kaArray, type), 32u);
    EXPECT_EQ(offsetof(kaArray, scope), 36u);
    EXPECT_EQ(offsetof(kaArray, link), 40u);
    EXPECT_EQ(offsetof(kaArray, ndims), 44u);
    EXPECT_EQ(offsetof(kaArray, alloc), 48u);
    EXPECT_EQ(offsetof(kaArray, flags), 52u);
    EXPECT_EQ(offsetof(kaArray, m), 56u);
    EXPECT_EQ(offsetof(kaArray, n), 60u);
    EXPECT_EQ(offsetof(kaArray, host), 64u);
}

TEST(Record, CodesHaveTheirValues) {
    EXPECT_EQ(KA_SCALAR, 0x80000000u);
    EXPECT_EQ(KA_LOGICAL, 0x40000000u);
    EXPECT_EQ(KA_HOSTFLAG, 0x20000000u);
    EXPECT_EQ(KA_TEMPORARY, 0x00800000u);
    EXPECT_EQ(KA_STRING, 0x00000001u);
    EXPECT_EQ(LOGICAL, 32);
    EXPECT_EQ(REAL, 35);
    EXPECT_EQ(IX_INT, 42);
    EXPECT_EQ(LOCAL, 0);
    EXPECT_EQ(AUTO, 6);
    EXPECT_EQ(UNSET, 7);
}

TEST(Record, TemplateIsAnUnnamedEmptyUnsetRecord) {
    const kaArray &t = krt::krtInitialMatrix;
    const kaArray fromMacro = KRT_MATRIX(0, UNSET);
    // Comparing raw bytes covers the unused tail of name too, so the template has to be zeroed
    // throughout and not merely have an empty name.
    EXPECT_EQ(std::memcmp(&t, &fromMacro, sizeof t), 0);
    EXPECT_EQ(t.flags, 0x00800000u);
    EXPECT_EQ(t.scope, UNSET);
    EXPECT_EQ(t.ndims, 2);
    EXPECT_EQ(t.alloc, 0);
    EXPECT_EQ(t.name[0], '\0');
    EXPECT_EQ(kaGetM(&t), 0);
    EXPECT_EQ(kaGetPr(&t), nullptr);
    EXPECT_EQ(kaGetPi(&t), nullptr);
}

TEST(Record, ElementSizeTable) {
    // The index is the type code itself: LOGICAL, 32, has 2 bytes, REAL, 35, has 8 and IX_INT, 42,
    // has 4. A 0 marks a code with no element size.
    const int expected[43] = {8, 8, 8, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 4, 8, 8, 4, 4, 8, 4, 4, 4};
    for (int code = 0; code < 43; ++code) EXPECT_EQ(krtObjSize[code], expected[code]) << "code " << code;
}

// krtTYnames is indexed by the type code less 32, so LOGICAL is entry 0 and IX_INT, 42, is entry
// 10. The null after the last name marks the end; in krtCLnames it falls at 7, so UNSET has no
// name.
TEST(Record, NameTables) {
    EXPECT_STREQ(krtTYnames[0], "LOGICAL");
    EXPECT_STREQ(krtTYnames[8], "IX/BOOL");
    EXPECT_STREQ(krtTYnames[10], "IX/INT");
    EXPECT_EQ(krtTYnames[11], nullptr);
    const char *host[21] = {"Scalar", "2D",     "Array",    "Sparse", "Char",     "Cell",  "Struct",
                            "Float",  "int8",   "uint8",    "int16",  "uint16",   "int32", "uint32",
                            "object", "unass",  "unassarg", "clear",  "RHSunass", "Colon", "Global"};
    for (int i = 0; i < 21; ++i) EXPECT_STREQ(krtKATYnames[i], host[i]);
    EXPECT_STREQ(krtCLnames[0], "LOCAL");
    EXPECT_STREQ(krtCLnames[6], "AUTO");
    EXPECT_EQ(krtCLnames[7], nullptr);
}

TEST(Record, ResetOfANeverSetRecordKeepsItsType) {
    kaArray r = KRT_NEVER_SET(REAL, LOCAL);
    std::strcpy(r.name, "stale");
    r.flags = 0xFFFFFFFFu;
    r.m = 9;
    r.n = 9;
    double junk[1];
    // The reset has to drop these pointers without freeing them, since they point at a stack
    // array.
    r.host[0] = junk;
    r.host[1] = junk;
    r.link = 5;
    krt::reset_if_never_set(&r);
    kaArray expected = KRT_MATRIX(REAL, UNSET);
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

TEST(Record, ResetKeepsStaticAndLeavesSetRecordsAlone) {
    kaArray s = KRT_NEVER_SET(INT32, STATIC);
    krt::reset_if_never_set(&s);
    EXPECT_EQ(s.scope, STATIC);
    EXPECT_EQ(s.alloc, 0);
    // STATIC alone keeps its storage class through a reset; the classes listed here all turn into
    // UNSET.
    for (int scope : {LOCAL, GLOBAL, TEMP, AUTO, MEMBER}) {
        kaArray r = KRT_NEVER_SET(CHAR, scope);
        krt::reset_if_never_set(&r);
        EXPECT_EQ(r.scope, UNSET) << "class " << scope;
        EXPECT_EQ(r.type, CHAR);
    }
    kaArray set = KRT_MATRIX(REAL, LOCAL);
    // A nonzero row count would be wiped by a reset, so its survival shows that a record holding a
    // value is not touched.
    set.m = 3;
    krt::reset_if_never_set(&set);
    EXPECT_EQ(set.m, 3);
    EXPECT_EQ(set.scope, LOCAL);
}

// KRT_HAS_VALUE through a variable's life: never set, empty, a value, and
// never set again once the value is handed to the host.
TEST(Record, HasValue) {
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    EXPECT_FALSE(KRT_HAS_VALUE(&x));
    const kaArray empty = KRT_MATRIX(REAL, LOCAL);
    EXPECT_TRUE(KRT_HAS_VALUE(&empty)) << "[] is a value";
    kaArray *out = nullptr;
    const khost::Outcome outcome = khost::run_call(
        [&] {
            // The allocation alone makes the record count as having a value, before any element is
            // written.
            krtAllocateMatrix(&x, 2, 2);
            EXPECT_TRUE(KRT_HAS_VALUE(&x));
            krtReturnValue(&out, &x);
            EXPECT_FALSE(KRT_HAS_VALUE(&x)) << "the storage went to the host";
        },
        1, &out);
    // This has to stop the test on failure, because out may still be null and the checks below use
    // it.
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(khost::is_host_array(out));
    // The returned array now belongs to the test, which destroys it before reading the host's list
    // of faults.
    kaDestroyArray(out);
    EXPECT_TRUE(khost::faults().empty());
}

// The fraction is cut toward zero, values outside the range stick at the nearer limit, and NaN of
// either sign gives INT_MAX. A plain cast would be undefined for NaN and for the values out of
// range.
TEST(ElementRules, SaturatingConversionToInt) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double x; int32_t expected; } cases[] = {
        {2.7, 2}, {-2.7, -2}, {-0.0, 0}, {0.9999, 0},
        {2147483647.0, INT_MAX}, {2147483647.9, INT_MAX}, {2147483648.0, INT_MAX}, {inf, INT_MAX},
        {std::nan(""), INT_MAX}, {-std::nan(""), INT_MAX},
        {-2147483648.0, INT_MIN}, {-2147483648.9, INT_MIN}, {-2147483649.0, INT_MIN}, {-inf, INT_MIN},
    };
    for (const Case &c : cases) EXPECT_EQ(krt::to_int32(c.x), c.expected) << c.x;
}

// The results agree with saturating to int first and then keeping the low half: -2.7 gives -2 and
// so 65534, 70000 gives 70000 - 65536 = 4464, NaN gives INT_MAX and so 65535, and -1e300 gives
// INT_MIN and so 0.
TEST(ElementRules, LowSixteenBits) {
    struct Case { double x; uint16_t expected; } cases[] = {
        {2.7, 2}, {-2.7, 65534}, {70000.0, 4464}, {65535.0, 65535}, {65536.0, 0},
        {std::nan(""), 65535}, {-1e300, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(krt::to_low16(c.x), c.expected) << c.x;
}

// The size alone selects the element kind: 2 is an unsigned code, 4 a signed int, 8 a double.
// Stores into the first two follow the conversions tested above, while a double keeps even the
// sign of zero, which only a comparison of bits can see.
TEST(ElementRules, ReadAndStoreBySize) {
    uint16_t u[1] = {65535};
    int32_t i[1] = {-5};
    double d[1] = {2.5};
    EXPECT_EQ(krt::element_as_double(u, 2, 0), 65535.0);
    EXPECT_EQ(krt::element_as_double(i, 4, 0), -5.0);
    EXPECT_EQ(krt::element_as_double(d, 8, 0), 2.5);
    krt::store_double(u, 2, 0, -2.7);
    krt::store_double(i, 4, 0, 3e9);
    krt::store_double(d, 8, 0, -0.0);
    EXPECT_EQ(u[0], 65534);
    EXPECT_EQ(i[0], INT_MAX);
    EXPECT_EQ(krt_test::bits(d[0]), krt_test::bits(-0.0));
    krt::store_double(d, 1, 0, 7.0);  // no element kind: nothing stored
    EXPECT_EQ(krt_test::bits(d[0]), krt_test::bits(-0.0));
}

}  // namespace
