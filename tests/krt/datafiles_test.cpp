// Load and save of named variables through the host's data files.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "khost/datafile.hpp"
#include "support.h"

namespace {

using krt_test::elements;
using krt_test::fill;
using krt_test::fill_imag;
using krt_test::imag_elements;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// Each test works in a directory of its own, also the current directory
// (file names without a directory part land there).
class LoadSave : public LibraryTest {
protected:
    // The base SetUp runs first and TearDown undoes the steps in reverse, ending with the base
    // class.
    void SetUp() override {
        LibraryTest::SetUp();
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/krt-datafiles-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The old directory has to be read before the change below, since TearDown returns to it.
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    // Open files are counted before the directory goes away, and the process leaves the directory
    // before it is removed, so that the next test does not start in a deleted one.
    void TearDown() override {
        EXPECT_EQ(khost::open_data_files(), 0u) << "every file closed";
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
        LibraryTest::TearDown();
    }
    std::string dir_;
    std::filesystem::path old_;
};

TEST_F(LoadSave, SavedVariablesLoadBackIntoTheirDestinationsTypes) {
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL), z = KRT_MATRIX(COMPLEX, LOCAL), b = KRT_MATRIX(LOGICAL, LOCAL);
        kaArray s = KRT_MATRIX(CHAR, LOCAL);
        fill<double>(&a, 2, 2, {1, -2, 3.5, 4});
        fill<double>(&z, 1, 2, {1, 2});
        fill_imag(&z, {-1, 0});
        fill<uint16_t>(&b, 1, 3, {1, 0, 1});
        fill<uint16_t>(&s, 1, 2, {'o', 'k'});
        // The arguments after the mode are pairs of name and record, ended by a null pointer. The
        // cast is needed because a bare 0 would be passed as an int in a variable argument list,
        // where a pointer is expected.
        krtSave("results", "w", "a", &a, "z", &z, "b", &b, "s", &s, (const char *)0);
        EXPECT_TRUE(std::filesystem::exists("results.kdf")) << "a name without a dot gets the extension";
        EXPECT_EQ(elements<double>(&a), (std::vector<double>{1, -2, 3.5, 4})) << "the sources are unchanged";

        // The destinations start undefined, so shape and values can only come from the file. Their
        // types are chosen separately from the saved ones: b was saved as LOGICAL but is loaded
        // into a REAL record.
        kaArray a2 = KRT_NEVER_SET(REAL, LOCAL), z2 = KRT_NEVER_SET(COMPLEX, LOCAL), b2 = KRT_NEVER_SET(REAL, LOCAL);
        kaArray s2 = KRT_NEVER_SET(CHAR, LOCAL), i2 = KRT_NEVER_SET(INT32, LOCAL);
        krtLoad("results", "a", &a2, "z", &z2, "b", &b2, "s", &s2, (const char *)0);
        EXPECT_EQ(kaGetM(&a2), 2);
        EXPECT_EQ(elements<double>(&a2), (std::vector<double>{1, -2, 3.5, 4}));
        EXPECT_EQ(imag_elements(&z2), (std::vector<double>{-1, 0}));
        EXPECT_EQ(elements<double>(&b2), (std::vector<double>{1, 0, 1}));
        EXPECT_NE(b2.flags & KA_LOGICAL, 0u) << "the logical flag survives the file";
        EXPECT_EQ(elements<uint16_t>(&s2), (std::vector<uint16_t>{'o', 'k'}));
        EXPECT_NE(s2.flags & KA_STRING, 0u);
        // The saved a contains 3.5, which an INT32 destination cannot take. This message ends in
        // line -1, not in a line set by the caller.
        EXPECT_RAISES(krtLoad("results", "a", &i2, (const char *)0),
                      "Runtime Error: Integral valued argument required., line -1");
    });
}

// The rule looks at the whole path, not just the last part: run.1 has its dot in the name,
// ./results in the prefix and sub.d/plain in a directory. None of them gets the .kdf extension.
TEST_F(LoadSave, NamesWithADotAreUsedUnchanged) {
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&a, 1, 1, {7});
        // The directory must exist before the save; a path through missing directories fails to
        // open, as a later test shows.
        std::filesystem::create_directory("sub.d");
        krtSave("run.1", "w", "a", &a, (const char *)0);
        krtSave("./results", "w", "a", &a, (const char *)0);
        krtSave("sub.d/plain", "w", "a", &a, (const char *)0);
        EXPECT_TRUE(std::filesystem::exists("run.1"));
        EXPECT_TRUE(std::filesystem::exists("results")) << "a dot anywhere, also in the directory part";
        EXPECT_TRUE(std::filesystem::exists("sub.d/plain"));
        EXPECT_FALSE(std::filesystem::exists("results.kdf"));
        kaArray back = KRT_NEVER_SET(REAL, LOCAL);
        // Loading must build the name by the same rule as saving, or it would look for run.1.kdf
        // here.
        krtLoad("run.1", "a", &back, (const char *)0);
        EXPECT_EQ(elements<double>(&back), (std::vector<double>{7}));
    });
}

TEST_F(LoadSave, UpdateReplacesAndAdds) {
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&a, 1, 1, {1});
        fill<double>(&b, 1, 1, {2});
        krtSave("u", "w", "a", &a, (const char *)0);
        // The change is made only in memory after the first save, so reading back 10 proves that
        // the update replaced the stored 1.
        static_cast<double *>(kaGetPr(&a))[0] = 10;
        // The first argument is the file name and the second the mode, which happen to be the same
        // letter. In this mode a is replaced and b, which the file did not have, is added.
        krtSave("u", "u", "a", &a, "b", &b, (const char *)0);
        kaArray a2 = KRT_NEVER_SET(REAL, LOCAL), b2 = KRT_NEVER_SET(REAL, LOCAL);
        krtLoad("u", "a", &a2, "b", &b2, (const char *)0);
        EXPECT_EQ(elements<double>(&a2), (std::vector<double>{10}));
        EXPECT_EQ(elements<double>(&b2), (std::vector<double>{2}));
    });
}

TEST_F(LoadSave, FilesThatCannotBeOpenedAndMissingVariables) {
    // The line number set here is what the messages below must end with.
    krmSetLineNumber(6);
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    EXPECT_RAISES(krtLoad("nofile", "x", &x, (const char *)0), "Runtime Error: Can't open file nofile.kdf, line 6");
    EXPECT_RAISES(krtLoad("nofile", (const char *)0), "Runtime Error: Can't open file nofile.kdf, line 6")
        << "also without variables";
    // x is still undefined, yet the message is about the file, so the failure to open is reported
    // before the variable is looked at.
    EXPECT_RAISES(krtSave("no/such/dir/f", "w", "x", &x, (const char *)0),
                  "Runtime Error: Can't open file no/such/dir/f.kdf, line 6");
    in_call([&] {
        // The file gets only a, so that asking it for b further down fails on the variable and not
        // on the file.
        kaArray a = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&a, 1, 1, {1});
        krtSave("have", "w", "a", &a, (const char *)0);
        krtLoad("have", (const char *)0);  // opens and closes
    });
    // The first pair is loaded before the second fails; the host closes the
    // file the abandoned call left open and reclaims the built name.
    kaArray first = KRT_NEVER_SET(REAL, STATIC);
    // The newline before the line number is part of the expected message.
    EXPECT_RAISES(krtLoad("have", "a", &first, "b", &x, (const char *)0),
                  "Runtime Error: File have.kdf does not contain an array named b\n, line 6");
    EXPECT_EQ(khost::open_data_files(), 0u);
    in_call([&] { EXPECT_EQ(elements<double>(&first), (std::vector<double>{1})); });
    // Long names are cut with the message, never past its buffer.
    const std::string long_name(10000, 'f');
    // The message is cut at 255 characters. The fixed text before the name takes 31 of them, so
    // 224 characters of the name remain, and neither the extension nor the line number fits.
    EXPECT_EQ(krt_test::error_of([&] { krtLoad(long_name.c_str(), (const char *)0); }),
              ("Runtime Error: Can't open file " + long_name).substr(0, 255));
}

TEST_F(LoadSave, LoadAvailableSkipsTheVariablesTheFileLacks) {
    krmSetLineNumber(4);
    in_call([] {
        kaArray a = KRT_MATRIX(REAL, LOCAL), b = KRT_MATRIX(CHAR, LOCAL);
        fill<double>(&a, 1, 2, {1, 2});
        krtCreateString(&b, "bee");
        krtSave("some", "w", "a", &a, "b", &b, (const char *)0);

        // A missing variable between two present ones: the others load,
        // its record keeps every word it had (here a value of its own).
        kaArray a2 = KRT_NEVER_SET(REAL, LOCAL), b2 = KRT_NEVER_SET(CHAR, LOCAL);
        kaArray kept = KRT_MATRIX(REAL, LOCAL), unset = KRT_NEVER_SET(REAL, LOCAL);
        fill<double>(&kept, 1, 1, {9});
        // Both kinds of destination are recorded, one with a value and one undefined, because a
        // missing variable must leave either untouched.
        const kaArray kept_before = kept, unset_before = unset;
        // The file has a and b but neither c nor d. Placing b last shows that the pairs after a
        // missing name are still matched to the right records.
        krtLoadAvailable("some", "a", &a2, "c", &kept, "d", &unset, "b", &b2, (const char *)0);
        EXPECT_EQ(elements<double>(&a2), (std::vector<double>{1, 2}));
        EXPECT_EQ(elements<uint16_t>(&b2), (std::vector<uint16_t>{'b', 'e', 'e'}));
        EXPECT_EQ(std::memcmp(&kept, &kept_before, sizeof kept), 0);
        EXPECT_EQ(std::memcmp(&unset, &unset_before, sizeof unset), 0);
        // The byte comparison above covers only the record, so the stored 9 is checked separately.
        EXPECT_EQ(elements<double>(&kept), (std::vector<double>{9}));
        krtLoadAvailable("some", (const char *)0);
        // Finding none of the requested names is no error, and the record stays undefined.
        krtLoadAvailable("some", "none", &unset, (const char *)0);
        EXPECT_LT(unset.alloc, 0);
        // The import's checks still apply to the variables it finds.
        kaArray i = KRT_NEVER_SET(INT32, LOCAL);
        fill<double>(&a, 1, 1, {2.5});
        krtSave("some", "w", "a", &a, (const char *)0);
        // x is skipped without a message, then a is found with the value 2.5 and refused for the
        // INT32 destination, just as krtLoad would refuse it.
        EXPECT_RAISES(krtLoadAvailable("some", "x", &unset, "a", &i, (const char *)0),
                      "Runtime Error: Integral valued argument required., line -1");
    });
    krmSetLineNumber(4);  // the import's error made line -1 current
    kaArray x = KRT_NEVER_SET(REAL, LOCAL);
    // Only missing variables are forgiven; a file that cannot be opened still raises, with or
    // without variables in the list.
    EXPECT_RAISES(krtLoadAvailable("nofile", "x", &x, (const char *)0), "Runtime Error: Can't open file nofile.kdf, line 4");
    EXPECT_RAISES(krtLoadAvailable("nofile.v1", (const char *)0), "Runtime Error: Can't open file nofile.v1, line 4");
}

}  // namespace
