// Run-time errors: texts, the line suffix and its hint, the length limit.
#include "internal/errors.h"
#include "support.h"

namespace {

using krt_test::LibraryTest;

using krt_test::kHint;
class Errors : public LibraryTest {};

// The line number is state that outlasts an error. With none set the hint is added. In
// krmErrorWithLine a 0 means that the current line is kept, while any other value, even -1,
// replaces it and is used by later errors too.
TEST_F(Errors, LineSuffixOrHint) {
    EXPECT_RAISES(krmError("x"), "Runtime Error: x" + kHint);
    krmSetLineNumber(7);
    EXPECT_RAISES(krmError("x"), "Runtime Error: x, line 7");
    EXPECT_RAISES(krmError("illegal scope"), "Runtime Error: illegal scope, line 7");
    EXPECT_RAISES(krmErrorWithLine("x", 0), "Runtime Error: x, line 7");
    EXPECT_RAISES(krmErrorWithLine("x", 9), "Runtime Error: x, line 9");
    EXPECT_RAISES(krmError("x"), "Runtime Error: x, line 9");  // the line stays
    EXPECT_RAISES(krmErrorWithLine("x", -1), "Runtime Error: x, line -1");
    EXPECT_EQ(krt::krmLineNumber, -1);
}

TEST_F(Errors, FatalAndInternalHaveNoLine) {
    // A line is set first to show that these two kinds of error ignore it. The IL number is
    // printed as given, 0 included.
    krmSetLineNumber(7);
    EXPECT_RAISES(krmFatal("bad type"), "Internal Compiler Runtime Error: bad type");
    EXPECT_RAISES(krmInternal("illegal MemCpy size", 0), "Internal Compiler Runtime Error: IL=0: illegal MemCpy size");
    EXPECT_RAISES(krmInternal("m", -12), "Internal Compiler Runtime Error: IL=-12: m");
}

TEST_F(Errors, LongTextsAreCutAt255Characters) {
    const std::string m300(300, 'm');
    // The prefix takes 15 characters, so 240 of the 300 remain and there is no room for the hint.
    const std::string e = krt_test::error_of([&] { krmError(m300.c_str()); });
    EXPECT_EQ(e.size(), 255u);
    EXPECT_EQ(e, ("Runtime Error: " + m300).substr(0, 255));

    // The internal text is cut before the prefix is added, then cut again.
    const std::string i = krt_test::error_of([&] { krmInternal(m300.c_str(), 0); });
    EXPECT_EQ(i, ("Internal Compiler Runtime Error: IL=0: " + m300).substr(0, 255));

    // A text that just fits keeps its suffix; one character more loses it.
    krmSetLineNumber(12);
    const std::string fits(255 - std::strlen("Runtime Error: , line 12"), 'f');
    EXPECT_RAISES(krmError(fits.c_str()), "Runtime Error: " + fits + ", line 12");
    const std::string over = fits + "g";
    EXPECT_RAISES(krmError(over.c_str()), ("Runtime Error: " + over + ", line 12").substr(0, 255));
}

TEST_F(Errors, TenThousandCharactersNeverOverrun) {
    const std::string huge(10000, 'h');
    // The unary plus turns each lambda into a function pointer. The three then share one type,
    // which the braced list needs.
    for (auto raise : {+[](const char *s) { krmError(s); }, +[](const char *s) { krmFatal(s); },
                       +[](const char *s) { krmInternal(s, 1); }}) {
        EXPECT_EQ(krt_test::error_of([&] { raise(huge.c_str()); }).size(), 255u);
    }
}

TEST_F(Errors, TheNextCallRunsAfterAnAbandonedOne) {
    EXPECT_RAISES(krmError("first"), "Runtime Error: first" + kHint);
    // The earlier error must not block this call, and the line set in it is still in force when
    // the next error is raised.
    krt_test::in_call([] { krmSetLineNumber(3); });
    EXPECT_RAISES(krmError("second"), "Runtime Error: second, line 3");
}

}  // namespace
