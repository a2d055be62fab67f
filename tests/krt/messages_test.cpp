// Display of named values, the error function, strings for the host, and
// the program-argument interface.
#include "internal/program.h"
#include "support.h"

namespace {

using krt_test::fill;
using krt_test::in_call;
using krt_test::kHint;
using krt_test::LibraryTest;

// Drives the library's display, error and string entry points with records built by hand, then
// compares console text or error text. Most of the work runs inside in_call, while calls that must
// fail go through EXPECT_RAISES with the whole expected message. Some of those messages end in the
// line number last given to krmSetLineNumber, so a test that expects ", line N" sets the number
// first; others end in kHint or in nothing.
class Messages : public LibraryTest {};

// Stores one 16-bit code per character, in storage order, which is column by column. With two
// rows, "acbd" therefore has the rows "ab" and "cd". The number of rows must divide the length,
// because the column count is an integer division.
kaArray text_record(const std::string &s, int rows = 1) {
    kaArray r = KRT_MATRIX(CHAR, LOCAL);
    std::vector<uint16_t> codes(s.begin(), s.end());
    fill<uint16_t>(&r, rows, static_cast<int>(s.size()) / rows, codes);
    return r;
}

TEST_F(Messages, EmptyValuesAreShownByTheLibrary) {
    in_call([] {
        // A 0-by-0 value prints as '' or [], while other empty shapes spell out their size. The
        // last two rows are numeric types that get the string wording only through the flag set
        // below.
        struct Case { int type; int m, n; bool string_flag; const char *name; const char *text; } cases[] = {
            {CHAR, 0, 0, false, "s", "s =\n      ''\n"},
            {REAL, 0, 0, false, "x", "x =\n      []\n"},
            {REAL, 0, 3, false, nullptr, "   Empty matrix: 0-by-3\n"},
            {REAL, 2, 0, true, "t", "t =\n   Empty string: 2-by-0\n"},
            {INT32, 0, 1, true, nullptr, "   Empty string: 0-by-1\n"},
        };
        for (const Case &c : cases) {
            kaArray r = KRT_MATRIX(c.type, LOCAL);
            krtAllocateMatrix(&r, c.m, c.n);
            if (c.string_flag) r.flags |= KA_STRING;
            khost::ConsoleCapture console;
            krtPrint(&r, c.name);
            EXPECT_EQ(console.text(), c.text);
        }
        khost::ConsoleCapture console;
        // Unlike the 0-by-0 records above, this one never received a value. One capture spans both
        // calls, so output from either would fail the check.
        kaArray never = KRT_NEVER_SET(REAL, LOCAL);
        krtPrint(&never, "n");
        krtPrint(nullptr, "n");
        EXPECT_EQ(console.text(), "") << "nothing, not even the name";
    });
}

TEST_F(Messages, OtherValuesAreShownByTheHost) {
    std::vector<double> shown;
    // Stands in for the host's display function. The lambda holds a reference to the local vector,
    // so it must be unregistered before the test returns.
    khost::register_function("disp", [&](int nlhs, kaArray **, int nrhs, kaArray **prhs) {
        EXPECT_EQ(nlhs, 0);
        ASSERT_EQ(nrhs, 1);
        shown = khost::real_values(prhs[0]);
        khPrintf("<shown>\n");
    });
    in_call([&] {
        kaArray r = KRT_MATRIX(INT32, LOCAL);
        fill<int32_t>(&r, 2, 2, {1, 2, 3, 4});
        khost::ConsoleCapture console;
        krtPrint(&r, "a");
        krtPrint(&r, nullptr);
        // The name line comes from the library and the marker from the registered function. A null
        // name drops only the name line, which is why the second call adds just the marker.
        EXPECT_EQ(console.text(), "a =\n<shown>\n<shown>\n");
        EXPECT_EQ(shown, (std::vector<double>{1, 2, 3, 4}));
    });
    // Left registered, the function would write through a reference to a vector that no longer
    // exists.
    khost::unregister_function("disp");
}

TEST_F(Messages, ErrorFunction) {
    krmSetLineNumber(5);
    in_call([] {
        // An empty text raises nothing, so simply getting past the call is the check.
        kaArray empty = KRT_MATRIX(CHAR, LOCAL);
        krtAllocateMatrix(&empty, 0, 0);
        krtError(&empty);  // returns
    });
    kaArray r = KRT_MATRIX(CHAR, LOCAL);
    EXPECT_RAISES(
        {
            r = text_record("bad input");
            krtError(&r);
        },
        "Runtime Error: bad input, line 5");
    // Column-major text, low 8 bits of each code.
    EXPECT_RAISES(
        {
            r = text_record("acbd", 2);
            static_cast<uint16_t *>(kaGetPr(&r))[0] = 0x161;
            krtError(&r);
        },
        "Runtime Error: acbd, line 5");
    // The message is cut at 255 characters: the 15 of "Runtime Error: " and then 240 of the text.
    // The line number would come after the text, so it is lost too.
    const std::string huge(10000, 'e');
    EXPECT_RAISES(
        {
            r = text_record(huge);
            krtError(&r);
        },
        ("Runtime Error: " + huge).substr(0, 255));
    // A number without the string flag is not taken as text, and the resulting message carries no
    // line number.
    EXPECT_RAISES(
        {
            kaArray d = KRT_MATRIX(REAL, LOCAL);
            fill<double>(&d, 1, 1, {1});
            krtError(&d);
        },
        "Internal Compiler Runtime Error: krmError called with non-string argument");
}

// Every record the library makes as a string is a string to every entry
// point that takes one: the string pool, the character temporaries, and
// copies of them into CHAR and REAL records (which carry the string flag).
TEST_F(Messages, EveryStringTheLibraryMakesIsTakenAsAString) {
    krmSetLineNumber(8);
    // The record is made anew for each check, inside the call or raising expression that uses it,
    // so none is carried from one check to the next.
    struct Case {
        const char *what;
        std::function<kaArray *()> make;
        const char *text;
    };
    // These outlive the lambdas below, which return pointers to them.
    kaArray as_char, as_real;
    const Case cases[] = {
        {"the string pool", [] { return krtTempKDFStr("oops"); }, "oops"},
        {"a long pool string", [] { return krtTempKDFStr(std::string(70, 'w').c_str()); }, nullptr},
        {"a character temporary", [] { return krtTempMatrix('q', 0.0, CHAR, 0); }, "q"},
        {"a CHAR copy", [&] {
             as_char = KRT_NEVER_SET(CHAR, LOCAL);  // each call's storage is its own
             krtCopy(&as_char, krtTempKDFStr("abc"));
             return &as_char;
         }, "abc"},
        {"a REAL copy", [&] {
             as_real = KRT_NEVER_SET(REAL, LOCAL);
             krtCopy(&as_real, krtTempKDFStr("xyz"));
             return &as_real;
         }, "xyz"},
    };
    for (const Case &c : cases) {
        // A null text stands for the 70-character string.
        const std::string text = c.text != nullptr ? c.text : std::string(70, 'w');
        in_call([&] {
            kaArray *r = c.make();
            // The REAL copy can pass only through its flag, since its type is neither of the two
            // character types.
            EXPECT_TRUE((r->flags & KA_STRING) != 0 || r->type == CHAR || r->type == KA_CLASS_CHAR) << c.what;
            kaArray same = text_record(text);
            EXPECT_EQ(krtStrcmp(r, &same), 1) << c.what;
            std::string error;
            khost::ConsoleCapture console;
            error = krt_test::error_of([&] { krtDEBUG(r, "s"); });
            EXPECT_EQ(error, "") << c.what;
            if (r->type != REAL) {  // character rows show their text, REAL rows their codes
                EXPECT_NE(console.text().find(text.substr(0, 60)), std::string::npos) << c.what << ": " << console.text();
            }
        });
        EXPECT_RAISES(krtError(c.make()), "Runtime Error: " + text + ", line 8") << c.what;
        EXPECT_RAISES(krtUndefVariable1(c.make()), "Runtime Error: Use of nonexistent variable " + text + ", line 8")
            << c.what;
        in_call([&] {
            kaArray *r = c.make();
            EXPECT_STREQ(krtGetString(r), text.c_str()) << c.what;
        });
    }
}

TEST_F(Messages, StringsForTheHost) {
    in_call([] {
        kaArray a = text_record("hello");
        const char *s = krtGetString(&a);
        EXPECT_STREQ(s, "hello");
        kaArray b = text_record("by");
        // The second call replaces what the first pointer shows, so a caller that needs both texts
        // must copy the first one.
        EXPECT_EQ(krtGetString(&b), s) << "one buffer, overwritten";
        EXPECT_STREQ(s, "by");
        kaArray d = KRT_MATRIX(REAL, LOCAL);
        fill<double>(&d, 1, 2, {72, 105});
        d.flags |= KA_STRING;
        // Counted after all three records have their storage, so only blocks left behind by the
        // export could change it.
        const size_t blocks = khost::memory_stats().live_blocks;
        EXPECT_STREQ(krtGetString(&d), "Hi");
        EXPECT_EQ(khost::memory_stats().live_blocks, blocks) << "the export's copy of the codes was released";
    });
    kaArray r = KRT_MATRIX(CHAR, LOCAL);
    // A length of 1025 is refused as too long, while 1024 below gets past that check and fails
    // with the conversion message instead.
    EXPECT_RAISES(
        {
            r = text_record(std::string(1025, 'x'));
            krtGetString(&r);
        },
        "Runtime Error: String too long" + kHint);
    EXPECT_RAISES(
        {
            r = text_record(std::string(1024, 'x'));
            krtGetString(&r);
        },
        "Runtime Error: Unable to convert to C String" + kHint);
}

TEST_F(Messages, ProgramArguments) {
    EXPECT_RAISES(krtArgv(nullptr), "Runtime Error: krtArgv is supported only for standalone programs" + kHint);
    EXPECT_EQ(krtArgc(), 0);
    // Has no result to compare; it only has to accept null and return.
    krtSetArgs(nullptr);
    EXPECT_RAISES(krtFreeVoboRhs(nullptr), "Internal Compiler Runtime Error: Function not available in kh mode");
}

}  // namespace
