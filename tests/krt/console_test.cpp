// Console output: krtPrintf formats into a buffer of its own frame and
// hands the text to the host as it is; krtPuts writes a plain text.
#include "support.h"

namespace {

using krt_test::LibraryTest;

class Console : public LibraryTest {};

TEST_F(Console, PutsWritesTheTextAsItIs) {
    // A "%" in the text must not reach the host as a format: the host would
    // read arguments that were never passed.
    const struct {
        const char *text;
    } cases[] = {{"100%"}, {"%d %s %n %%"}, {"tab\tand\nline\n"}, {""}};
    for (const auto &c : cases) {
        khost::ConsoleCapture console;
        krtPuts(c.text);
        EXPECT_EQ(console.text(), c.text);
    }
}

TEST_F(Console, PutsAddsNoLineBreak) {
    khost::ConsoleCapture console;
    krtPuts("a");
    krtPuts("b");
    EXPECT_EQ(console.text(), "ab");
}

TEST_F(Console, PrintfFormatsAndKeepsPercentSignsOfItsArguments) {
    khost::ConsoleCapture console;
    krtPrintf("%d:%5.2f|%-3s|%x|%c\n", -7, 3.14159, "z", 255u, 'Q');
    EXPECT_EQ(console.text(), "-7: 3.14|z  |ff|Q\n");
    console.clear();
    krtPrintf("%s and %d%%", "50%d", 10);
    EXPECT_EQ(console.text(), "50%d and 10%");
}

TEST_F(Console, PrintfCutsTheFormattedTextAt1023Characters) {
    // The cut applies to the whole formatted text, not to one argument.
    const std::string long_argument(10000, 'x');
    struct Case {
        const char *format;
        size_t length;      // of the argument, all 'y' (or the long 'x' one when 0)
        const char *before, *after;
        size_t shown_length;
    };
    const Case cases[] = {
        {"%s", 0, "", "", 1023},     {"<%s>", 0, "<", "", 1022},   {"%s", 1023, "", "", 1023},
        {"%s", 1024, "", "", 1023},  {"%s!", 1022, "", "!", 1022},
    };
    for (const Case &c : cases) {
        const std::string argument = c.length == 0 ? long_argument : std::string(c.length, 'y');
        const std::string shown = c.before + std::string(c.shown_length, argument[0]) + c.after;
        khost::ConsoleCapture console;
        krtPrintf(c.format, argument.c_str());
        EXPECT_EQ(console.text(), shown) << c.format << " with " << argument.size() << " characters";
    }
    khost::ConsoleCapture console;
    krtPuts(long_argument.c_str());
    EXPECT_EQ(console.text(), std::string(1023, 'x'));
}

}  // namespace
