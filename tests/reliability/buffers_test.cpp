// Fixed buffers driven with inputs of 10 000 characters: every text is cut
// where its buffer ends and never written past it (the sanitizer build
// sees any byte beyond).  The buffers: the 256-byte messages, the 1024-byte
// console and string buffers, the 32-byte names of records and globals.
// What the library's own suites already drive this way (the error
// functions, the bounded appender, the console, the string pool, the
// message of a variable without a value, the language's error function,
// the file names of load and save, a dump's label) is not repeated here.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/dump.h"
#include "kdf.h"
#include "support.h"

namespace {

using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

const std::string k10000(10000, 'w');

std::string cut(const std::string &s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

class FixedBuffers : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        char pattern[] = "/tmp/krt-buffers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const std::string &f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
        LibraryTest::TearDown();
    }
    std::string file(const std::string &name) {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

// ---- 256-byte messages ------------------------------------------------------------

TEST_F(FixedBuffers, ErrorsWithTheirLineCutTheirText) {
    EXPECT_EQ(krt_test::error_of([] { krmErrorWithLine(k10000.c_str(), 9); }), ("Runtime Error: " + k10000).substr(0, 255));
    krmSetLineNumber(0);
    EXPECT_EQ(krt_test::error_of([] { krmErrorWithLine(k10000.c_str(), 0); }), ("Runtime Error: " + k10000).substr(0, 255));
}

TEST_F(FixedBuffers, ScalarImportsCutTheVariablesName) {
    kaArray *row = khost::make_real(1, 2, {1, 2});
    kaArray *sparse = khost::make_sparse(1, 1);
    kaArray *complex = khost::make_complex(1, 1, {1}, {2});
    struct Case { kaArray *h; bool scalar; const char *text; } cases[] = {
        {row, false, " was compiled as scalar, but is not 1x1"},
        {row, true, " was compiled as scalar, but is not 1x1"},
        {sparse, false, " is assigned a sparse matrix"},
        {sparse, true, " is assigned a sparse matrix"},
        {complex, false, " was compiled as real, but has complex part"},
    };
    for (const Case &c : cases) {
        const std::string e = krt_test::error_of([&] {
            double im;
            if (c.scalar)
                krtImportScalar(&im, nullptr, nullptr, c.h, 0, k10000.c_str());
            else
                krtImportReal(nullptr, nullptr, c.h, 0, k10000.c_str());
        });
        EXPECT_EQ(e, ("Runtime Error: " + k10000).substr(0, 255)) << c.text;
        // A name that leaves room keeps the text and the hint.
        const std::string name(200, 'n');
        const std::string fits = krt_test::error_of([&] {
            double im;
            if (c.scalar)
                krtImportScalar(&im, nullptr, nullptr, c.h, 0, name.c_str());
            else
                krtImportReal(nullptr, nullptr, c.h, 0, name.c_str());
        });
        EXPECT_EQ(fits, ("Runtime Error: " + name + c.text + kHint).substr(0, 255));
    }
    for (kaArray *a : {row, sparse, complex}) kaDestroyArray(a);
}

TEST_F(FixedBuffers, LoadOfAVariableTheFileLacksCutsItsName) {
    const std::string path = file("v.kdf");
    in_call([&] {
        kaArray v = KRT_MATRIX(REAL, LOCAL);
        krtCreateRealScalar(&v, 1);
        krtSave(path.c_str(), "w", "v", &v, static_cast<const char *>(nullptr));
    });
    krmSetLineNumber(3);
    kaArray r = KRT_NEVER_SET(REAL, LOCAL);
    const std::string text = cut("File " + path + " does not contain an array named " + k10000 + "\n", 255);
    EXPECT_EQ(krt_test::error_of([&] { krtLoad(path.c_str(), k10000.c_str(), &r, static_cast<const char *>(nullptr)); }),
              cut("Runtime Error: " + text + ", line 3", 255));
    // A file name of 10 000 characters with a dot: used as it is.
    const std::string dotted = "/no/such/" + k10000 + ".x";
    EXPECT_EQ(krt_test::error_of([&] { krtLoad(dotted.c_str(), static_cast<const char *>(nullptr)); }),
              cut("Runtime Error: Can't open file " + dotted, 255));
}

// ---- 32-byte names ------------------------------------------------------------------

TEST_F(FixedBuffers, SaveCutsAVariablesNameToTheRecordsField) {
    const std::string path = file("cut.kdf");
    const std::string held(31, 'w');
    in_call([&] {
        kaArray v = KRT_MATRIX(REAL, LOCAL);
        krtAllocateMatrix(&v, 1, 2);
        krtSave(path.c_str(), "w", k10000.c_str(), &v, static_cast<const char *>(nullptr));
        kdfFile *f = kdfOpen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        kaArray *back = kdfGetArray(f, held.c_str());
        ASSERT_NE(back, nullptr) << "saved under the name's first 31 characters";
        EXPECT_EQ(std::string(kaGetName(back)), held);
        kdfClose(f);
        // And loaded under the long name, cut alike.
        kaArray r = KRT_NEVER_SET(REAL, LOCAL);
        krtLoad(path.c_str(), held.c_str(), &r, static_cast<const char *>(nullptr));
        EXPECT_EQ(kaGetN(&r), 2);
    });
}

TEST_F(FixedBuffers, GlobalNamesOfEveryLengthAreCutAlike) {
    for (std::size_t length : {31u, 32u, 10000u}) {
        const std::string name(length, 'g');
        const std::string held(31, 'g');
        in_call([&] {
            kaArray v = KRT_MATRIX(REAL, LOCAL);
            krtCreateRealScalar(&v, 5);
            krtSetGlobal(name.c_str(), &v);
            EXPECT_EQ(khost::global_names(), std::vector<std::string>{held}) << length;
            kaArray d = KRT_NEVER_SET(REAL, LOCAL);
            krtGetGlobal(&d, name.c_str());
            EXPECT_EQ(krt_test::elements<double>(&d), std::vector<double>{5}) << length;
            krtGlobalClear(name.c_str());
            EXPECT_TRUE(khost::global_names().empty()) << length;
            // A global read before it exists is created under the cut name.
            krtGetGlobal(&d, name.c_str());
            EXPECT_EQ(khost::global_names(), std::vector<std::string>{held}) << length;
            krtAllGlobalClear();
        });
    }
}

TEST_F(FixedBuffers, DumpsOfANameFieldWithoutItsNul) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtCreateRealScalar(&r, 2);
        std::memset(r.name, 'n', sizeof r.name);  // 32 characters, no NUL
        {
            khost::ConsoleCapture console;
            krtDUMP(&r, nullptr);
            const std::string line = "   Name <" + std::string(32, 'n') + ">:  REAL";
            EXPECT_EQ(console.text().substr(0, line.size()), line);
        }
        {
            khost::ConsoleCapture console;
            krtDEBUG(&r, "r");
            EXPECT_EQ(console.text(), "r: REAL (1 x 1), sz=8  LOCAL\n***MATRIX HAS NAME: nnnn... (0x6E6E6E...)\n      2\n");
        }
    });
}

// ---- 1024-byte console and string buffers ---------------------------------------------

TEST_F(FixedBuffers, ConsoleLinesOfDumpsAndDisplayAreCut) {
    in_call([] {
        kaArray r = KRT_MATRIX(REAL, LOCAL);
        krtCreateRealScalar(&r, 2);
        {
            // The label's line holds 1023 characters; the next line follows.
            khost::ConsoleCapture console;
            krtDUMP(&r, k10000.c_str());
            EXPECT_EQ(console.text().substr(0, 1023 + 12), std::string(1023, 'w') + "   Unnamed: ");
        }
        {
            kaArray empty = KRT_MATRIX(REAL, LOCAL);
            khost::ConsoleCapture console;
            krtPrint(&empty, k10000.c_str());
            EXPECT_EQ(console.text(), std::string(1023, 'w') + " =\n      []\n");
        }
    });
}

TEST_F(FixedBuffers, DiagnosticDumpOfLongCharacterRowsStaysInItsLines) {
    in_call([] {
        // Three rows of 10 000 control characters: 60 of each row are shown,
        // each as four characters, within the 256-byte line.
        kaArray s = KRT_MATRIX(CHAR, LOCAL);
        krtAllocateMatrix(&s, 3, 10000);
        krmMemSet16(kaGetPr(&s), 1, 30000);
        khost::ConsoleCapture console;
        krtDEBUG(&s, "s");
        std::string row = "\t\t\"";
        for (int k = 0; k < 60; ++k) row += "\\x01";
        row += "...\"\n";
        EXPECT_EQ(console.text(), "s: CHAR (3 x 10000), sz=60000  LOCAL\n" + row + row + row);
    });
}

TEST_F(FixedBuffers, StringsForTheHostFitTheirBufferOrAreRefused) {
    struct Case { int length; bool fits; } cases[] = {{1023, true}, {10000, false}};
    for (const Case &c : cases) {
        std::string got;
        const std::string e = krt_test::error_of([&] {
            kaArray r = KRT_MATRIX(CHAR, LOCAL);
            krtAllocateMatrix(&r, 1, c.length);
            krmMemSet16(kaGetPr(&r), 'z', c.length);
            got = krtGetString(&r);
        });
        if (c.fits) {
            EXPECT_EQ(e, "");
            EXPECT_EQ(got, std::string(1023, 'z'));
        } else {
            EXPECT_EQ(e, "Runtime Error: String too long" + kHint);
        }
    }
}

}  // namespace
