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
    const struct {
        const char *format;
        std::string argument;
        std::string shown;
    } cases[] = {
        {"%s", long_argument, std::string(1023, 'x')},
        {"<%s>", long_argument, "<" + std::string(1022, 'x')},
        {"%s", std::string(1023, 'y'), std::string(1023, 'y')},
        {"%s", std::string(1024, 'y'), std::string(1023, 'y')},
        {"%s!", std::string(1022, 'y'), std::string(1022, 'y') + "!"},
    };
    for (const auto &c : cases) {
        khost::ConsoleCapture console;
        krtPrintf(c.format, c.argument.c_str());
        EXPECT_EQ(console.text(), c.shown) << c.format << " with " << c.argument.size() << " characters";
    }
    khost::ConsoleCapture console;
    krtPuts(long_argument.c_str());
    EXPECT_EQ(console.text(), std::string(1023, 'x'));
}

}  // namespace
