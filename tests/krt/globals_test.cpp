// Global variables through the reference host's global workspace.
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::LibraryTest;

// Each test starts (and leaves) with an empty workspace.
class Globals : public LibraryTest {
protected:
    // The base fixture is set up before the workspace is emptied, and TearDown takes the same two
    // steps in reverse, so clear_globals runs while the base fixture is in place. Starting empty
    // lets the tests compare global_names() with a complete list.
    void SetUp() override {
        LibraryTest::SetUp();
        khost::clear_globals();
    }
    // Globals outlive the call that set them, so arrays set by a test would still be in the
    // workspace here. They are removed before the base TearDown gets its turn.
    void TearDown() override {
        khost::clear_globals();
        LibraryTest::TearDown();
    }
};

using Names = std::vector<std::string>;

// Follows one value through a set, a get into another type, a change of the copy and a second set.
// The values -2 and 40000 together fit no 16-bit type, signed or unsigned, so a conversion through
// one would show.
TEST_F(Globals, SetThenGetIntoAnotherTypeIsAPrivateCopy) {
    in_call([] {
        kaArray src = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&src, 2, 2, {1, -2, 3, 40000});
        // A snapshot of the record itself, data pointer included. The memcmp below therefore shows
        // that the set neither moved src to other storage nor touched its shape, flags or scope.
        const kaArray before = src;
        krtSetGlobal("g", &src);

        // The host holds a copy in host form; src is untouched.
        const kaArray *g = khost::global("g");
        // ASSERT_NE leaves the lambda at once when the global is missing, since the lines after it
        // read through g.
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->type, KA_CLASS_ARRAY);
        EXPECT_EQ(khost::dims_of(g), (std::vector<int>{2, 2}));
        EXPECT_EQ(khost::real_values(g), (std::vector<double>{1, -2, 3, 40000}));
        EXPECT_EQ(kaGetPi(g), nullptr);
        EXPECT_STREQ(kaGetName(g), "g");
        EXPECT_NE(kaGetPr(g), kaGetPr(&src));
        EXPECT_EQ(std::memcmp(&before, &src, sizeof src), 0);

        kaArray i = KRT_MATRIX(INT32, LOCAL);
        // The destination's type steers the conversion: the host holds doubles, and the INT32
        // record receives int32_t elements.
        krtGetGlobal(&i, "g");
        EXPECT_EQ(i.type, INT32);
        EXPECT_EQ(kaGetM(&i), 2);
        EXPECT_EQ(kaGetN(&i), 2);
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, -2, 3, 40000}));
        EXPECT_NE(kaGetPr(&i), kaGetPr(g)) << "never the host's own data";

        // Changing the copy leaves the global alone until it is set again.
        static_cast<int32_t *>(kaGetPr(&i))[1] = 77;
        EXPECT_EQ(khost::real_values(khost::global("g")), (std::vector<double>{1, -2, 3, 40000}));
        krtSetGlobal("g", &i);
        // The global is looked up again instead of reusing the earlier g, so the test does not
        // rely on the second set keeping the same host array.
        g = khost::global("g");
        EXPECT_EQ(g->type, KA_CLASS_ARRAY);
        EXPECT_EQ(khost::real_values(g), (std::vector<double>{1, 77, 3, 40000}));
        EXPECT_EQ(elements<int32_t>(&i), (std::vector<int32_t>{1, 77, 3, 40000}));
        // Two sets under one name leave one entry, so a set replaces the value and does not add a
        // second global.
        EXPECT_EQ(khost::global_names(), (Names{"g"}));
    });
}

// Sends one value of each kind through the workspace and back: complex, logical, character and
// plain real. Each has something besides its real values that must survive, such as an imaginary
// part, a flag or a class.
TEST_F(Globals, RoundTripsKeepValuesAndFlags) {
    in_call([] {
        // Complex values.
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 1, 2, {1.5, -0.25});
        // fill gives the record its 1 x 2 shape and its real part, so it comes before fill_imag,
        // which takes values but no shape.
        fill_imag(&z, {2, -3});
        krtSetGlobal("z", &z);
        EXPECT_EQ(khost::imag_values(khost::global("z")), (std::vector<double>{2, -3}));
        // A STATIC destination is used so that the scope check below can tell that importing a
        // value does not change the storage class.
        kaArray z2 = KRT_MATRIX(COMPLEX, STATIC);
        krtGetGlobal(&z2, "z");
        EXPECT_EQ(elements<double>(&z2), (std::vector<double>{1.5, -0.25}));
        EXPECT_EQ(imag_elements(&z2), (std::vector<double>{2, -3}));
        EXPECT_EQ(z2.scope, STATIC);

        // Truth values keep the logical flag both ways, into any type.
        kaArray l = KRT_MATRIX(LOGICAL, LOCAL);
        // The record holds truth values as uint16_t, while the host holds them as doubles.
        // KA_LOGICAL is what still tells them from ordinary numbers there.
        fill<uint16_t>(&l, 1, 3, {1, 0, 1});
        krtSetGlobal("flag", &l);
        const kaArray *g = khost::global("flag");
        EXPECT_EQ(g->type, KA_CLASS_ARRAY);
        EXPECT_TRUE(g->flags & KA_LOGICAL);
        EXPECT_EQ(khost::real_values(g), (std::vector<double>{1, 0, 1}));
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // A REAL record takes the flag as well as the values. d is used again below, which is how
        // a flag left over from this get would be noticed.
        krtGetGlobal(&d, "flag");
        EXPECT_TRUE(d.flags & KA_LOGICAL);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 0, 1}));
        kaArray l2 = KRT_MATRIX(LOGICAL, LOCAL);
        krtGetGlobal(&l2, "flag");
        EXPECT_TRUE(l2.flags & KA_LOGICAL);
        EXPECT_EQ(elements<uint16_t>(&l2), (std::vector<uint16_t>{1, 0, 1}));
        // ... and a global without it does not leave the flag behind in d.
        kaArray plain = KRT_MATRIX(REAL, LOCAL);
        // Zeros and ones alone do not make a global logical: the flag follows the flag of the
        // record that was set, not its values.
        fill<double>(&plain, 1, 3, {0, 1, 1});
        krtSetGlobal("plain", &plain);
        EXPECT_FALSE(khost::global("plain")->flags & KA_LOGICAL);
        krtGetGlobal(&d, "plain");
        EXPECT_FALSE(d.flags & KA_LOGICAL);

        // Character codes stay characters.
        kaArray c = KRT_MATRIX(CHAR, LOCAL);
        fill<uint16_t>(&c, 1, 2, {'h', 'i'});
        krtSetGlobal("s", &c);
        EXPECT_EQ(khost::global("s")->type, KA_CLASS_CHAR);
        EXPECT_EQ(khost::char_text(khost::global("s")), "hi");
        kaArray c2 = KRT_MATRIX(CHAR, LOCAL);
        krtGetGlobal(&c2, "s");
        EXPECT_TRUE(c2.flags & KA_STRING);
        EXPECT_EQ(elements<uint16_t>(&c2), (std::vector<uint16_t>{'h', 'i'}));

        // A compiled global variable takes storage of its own as UNSET.
        kaArray gv = KRT_MATRIX(REAL, GLOBAL);
        // The GLOBAL record does not end up pointing at the host's data. It gets a copy, and its
        // scope changes to UNSET to go with the storage it now has.
        krtGetGlobal(&gv, "plain");
        EXPECT_EQ(gv.scope, UNSET);
        EXPECT_EQ(elements<double>(&gv), (std::vector<double>{0, 1, 1}));
        EXPECT_NE(kaGetPr(&gv), kaGetPr(khost::global("plain")));
    });
}

TEST_F(Globals, SettingLeavesNothingBehindInTheCall) {
    in_call([] {
        // The view of an INT32 record holds converted doubles; they go back
        // as soon as the host has its copy.
        kaArray i = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&i, 1, 3, {4, 5, 6});
        // The baseline is taken after fill, so the record's own storage is already counted and a
        // difference can come from the set alone.
        const khost::MemoryStats before = khost::memory_stats();
        krtSetGlobal("i", &i);
        const khost::MemoryStats after = khost::memory_stats();
        EXPECT_EQ(after.call_scoped, before.call_scoped);
        EXPECT_EQ(after.live_arrays, before.live_arrays + 1) << "only the workspace copy";
        EXPECT_EQ(khost::real_values(khost::global("i")), (std::vector<double>{4, 5, 6}));

        // Replacing the global does not add arrays either.
        krtSetGlobal("i", &i);
        EXPECT_EQ(khost::memory_stats().live_arrays, after.live_arrays);
    });
}

// A get is not a pure read: for an unknown name it adds a 0 x 0 global to the workspace, and the
// destination loses the value it had.
TEST_F(Globals, GetOfAMissingNameCreatesAnEmptyGlobal) {
    in_call([] {
        EXPECT_TRUE(khost::global_names().empty());
        const std::size_t arrays = khost::memory_stats().live_arrays;
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // d starts with three elements so that the checks below can tell an emptied record from
        // one that was left alone.
        fill<double>(&d, 1, 3, {1, 2, 3});
        krtGetGlobal(&d, "fresh");
        EXPECT_EQ(khost::global_names(), (Names{"fresh"}));
        const kaArray *g = khost::global("fresh");
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->type, KA_CLASS_ARRAY);
        EXPECT_EQ(khost::dims_of(g), (std::vector<int>{0, 0}));
        EXPECT_EQ(kaGetPr(g), nullptr);
        EXPECT_EQ(kaGetPi(g), nullptr);
        // The array made to create it is not left over for the call's end.
        EXPECT_EQ(khost::memory_stats().live_arrays, arrays + 1);

        EXPECT_EQ(d.type, REAL);
        EXPECT_EQ(kaGetM(&d), 0);
        EXPECT_EQ(kaGetN(&d), 0);
        EXPECT_EQ(kaGetPr(&d), nullptr);
        // An alloc of 0 marks a record that is empty but has been set. A never-set record has -1
        // instead, as the next test shows for u.
        EXPECT_EQ(d.alloc, 0);

        // A record without a value becomes an empty matrix of its type; the
        // global, now existing, is not created again.
        kaArray n = KRT_NEVER_SET(INT32, LOCAL);
        krtGetGlobal(&n, "fresh");
        EXPECT_EQ(n.type, INT32);
        EXPECT_EQ(n.alloc, 0);
        EXPECT_EQ(kaGetM(&n), 0);
        EXPECT_EQ(kaGetN(&n), 0);
        EXPECT_EQ(khost::global("fresh"), g);
        EXPECT_EQ(khost::memory_stats().live_arrays, arrays + 1);
    });
}

TEST_F(Globals, SetOfANeverSetRecordStoresAGlobalWithoutValue) {
    in_call([] {
        kaArray v = KRT_MATRIX(REAL, LOCAL);
        // The name first gets a real value, 5, so that the next set has something to take away.
        fill<double>(&v, 1, 1, {5});
        krtSetGlobal("u", &v);

        kaArray u = KRT_NEVER_SET(REAL, LOCAL);
        const kaArray before = u;
        krtSetGlobal("u", &u);
        const kaArray *g = khost::global("u");
        ASSERT_NE(g, nullptr);
        // KA_CLASS_CLEAR is how the host marks a global without a value. The global created by a
        // get in the test above is also 0 x 0 but has KA_CLASS_ARRAY, so the class and not the
        // size tells the two apart.
        EXPECT_EQ(g->type, KA_CLASS_CLEAR);
        EXPECT_EQ(khost::dims_of(g), (std::vector<int>{0, 0}));
        EXPECT_EQ(kaGetPr(g), nullptr);
        EXPECT_EQ(std::memcmp(&before, &u, sizeof u), 0) << "still never set";

        // Reading it back: a record with a value becomes empty, one without
        // stays without.
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&d, 1, 2, {1, 2});
        krtGetGlobal(&d, "u");
        EXPECT_EQ(kaGetM(&d), 0);
        EXPECT_EQ(kaGetN(&d), 0);
        EXPECT_EQ(d.alloc, 0);
        // u keeps alloc -1 after the get, because neither the record nor the global has a value.
        krtGetGlobal(&u, "u");
        EXPECT_EQ(u.alloc, -1);
        EXPECT_EQ(khost::global("u")->type, KA_CLASS_CLEAR) << "not replaced by an empty matrix";
    });
}

TEST_F(Globals, ClearingOneAndAll) {
    in_call([] {
        kaArray v = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&v, 1, 2, {8, 9});
        krtSetGlobal("a", &v);
        krtSetGlobal("b", &v);
        krtSetGlobal("c", &v);
        EXPECT_EQ(khost::global_names(), (Names{"a", "b", "c"}));

        krtGlobalClear("b");
        EXPECT_EQ(khost::global_names(), (Names{"a", "c"}));
        EXPECT_EQ(khost::real_values(khost::global("a")), (std::vector<double>{8, 9}));
        EXPECT_EQ(khost::real_values(khost::global("c")), (std::vector<double>{8, 9}));
        // Clearing an unknown name does nothing. Unlike krtGetGlobal, it does not create the name
        // either.
        krtGlobalClear("nothing");
        EXPECT_EQ(khost::global_names(), (Names{"a", "c"}));

        // A cleared name reads as a new, empty global.
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtGetGlobal(&d, "b");
        EXPECT_EQ(kaGetM(&d), 0);
        // The new b is listed between a and c although it was created last, so the expected list
        // must not be written in order of creation.
        EXPECT_EQ(khost::global_names(), (Names{"a", "b", "c"}));

        krtAllGlobalClear();
        EXPECT_TRUE(khost::global_names().empty());
        // A second clear finds the workspace empty and has to accept that.
        krtAllGlobalClear();
        EXPECT_TRUE(khost::global_names().empty());
    });
}

TEST_F(Globals, AGlobalOutlivesTheCallThatSetIt) {
    // The record is declared outside both calls and captured by reference, so the second call can
    // look at the copy that the first one took.
    kaArray kept = KRT_MATRIX(REAL, STATIC);
    in_call([&] {
        kaArray v = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&v, 3, 1, {1, 2, 3});
        krtSetGlobal("x", &v);
        krtGetGlobal(&kept, "x");
    });
    EXPECT_EQ(khost::real_values(khost::global("x")), (std::vector<double>{1, 2, 3}));
    in_call([&] {
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        krtGetGlobal(&d, "x");
        EXPECT_EQ(kaGetM(&d), 3);
        EXPECT_EQ(kaGetN(&d), 1);
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{1, 2, 3}));
        // A STATIC copy taken in the first call is still its own.
        static_cast<double *>(kaGetPr(&d))[0] = -1;
        krtSetGlobal("x", &d);
        EXPECT_EQ(elements<double>(&kept), (std::vector<double>{1, 2, 3}));
    });
    EXPECT_EQ(khost::real_values(khost::global("x")), (std::vector<double>{-1, 2, 3}));
}

// Set, get and clear must shorten a name the same way. The 40 characters passed in are held as 31.
TEST_F(Globals, LongNamesAreCutAlikeByEveryFunction) {
    const std::string name(40, 'q');
    const std::string held(31, 'q');
    in_call([&] {
        kaArray v = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&v, 1, 1, {6});
        krtSetGlobal(name.c_str(), &v);
        EXPECT_EQ(khost::global_names(), (Names{held}));
        // The value set under the long name is found again, not replaced.
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // A lookup by the uncut name would miss the stored one and create an empty global, and d
        // would come back without its 6.
        krtGetGlobal(&d, name.c_str());
        EXPECT_EQ(elements<double>(&d), (std::vector<double>{6}));
        EXPECT_EQ(khost::real_values(khost::global(held)), (std::vector<double>{6}));
        krtGlobalClear(name.c_str());
        EXPECT_TRUE(khost::global_names().empty());
    });
}

TEST_F(Globals, ErrorsOfTheImportReachTheCaller) {
    in_call([] {
        kaArray z = KRT_MATRIX(COMPLEX, LOCAL);
        fill<double>(&z, 1, 1, {1});
        fill_imag(&z, {2});
        krtSetGlobal("z", &z);
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        // No line number is set in this test and the message ends in kHint. Tests that call
        // krmSetLineNumber expect a line number at the end instead.
        EXPECT_RAISES(krtGetGlobal(&d, "z"),
                      "Runtime Error: Found a complex value where a real was expected" + krt_test::kHint);
        // The failed get leaves the global as it was, imaginary part included.
        EXPECT_EQ(khost::imag_values(khost::global("z")), (std::vector<double>{2}));
    });
}

}  // namespace
