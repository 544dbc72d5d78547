/*
 * Checks how fixOutputPath derives the path to write from the input path, the requested output
 * path and a path style. The tables show it putting the input's folder before a path without a
 * root or drive and adding a missing .zelm, while very short paths come back unchanged. A further
 * test feeds results back in to show that absolute paths settle after one pass.
 */
#include "convert/output_path.hpp"

#include <gtest/gtest.h>

namespace zelm::convert {
namespace {

struct PathCase {
    const char* input;
    const char* output;
    const char* fixed;
};

TEST(OutputPath, WindowsFormKeepsTheRulesAsWritten) {
    // An input without a backslash has no folder to add, and the short name out then gets no
    // suffix either. The ending is matched by case, so out.ZELM gains a second one.
    const PathCase cases[] = {
        {"C:\\maps\\a.mp", "out", "C:\\maps\\out.zelm"},
        {"C:\\maps\\a.mp", "D:\\x.mp", "D:\\x.mp.zelm"},
        {"C:\\maps\\a.mp", "D:\\x", "D:\\x"},
        {"C:\\maps\\a.mp", "ab", "ab"},
        {"a.mp", "out", "out"},
        {"C:\\maps\\a.mp", "C:\\out.ZELM", "C:\\out.ZELM.zelm"},
        {"C:\\maps\\a.mp", "C:\\out.zelm", "C:\\out.zelm"},
        {"C:\\maps\\a.mp", "\\\\srv\\share\\m", "C:\\maps\\\\\\srv\\share\\m.zelm"},
        {"C:\\maps\\a.mp", "", ""},
        {"C:/maps/a.mp", "out", "out"},  // only the backslash separates folders
        {"C:\\maps\\a.mp", "sub\\x.zelm", "C:\\maps\\sub\\x.zelm"},
        {"C:\\maps\\a.mp", "\xD0\x96\xD0\x96", "\xD0\x96\xD0\x96"},  // two characters, four bytes
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " | " + c.output);
        EXPECT_EQ(fixOutputPath(c.input, c.output, PathStyle::windows), c.fixed);
    }
}

TEST(OutputPath, FixUpIsStableOnItsOwnResultForAbsolutePaths) {
    for (const char* out : {"D:\\x.mp", "C:\\maps\\roads", "C:\\a"}) {
        const std::string once = fixOutputPath("C:\\in\\a.mp", out, PathStyle::windows);
        EXPECT_EQ(fixOutputPath("C:\\in\\a.mp", once, PathStyle::windows), once);
    }
    // The loop above would also pass if paths came back unchanged, so the first result is pinned
    // here too.
    const std::string once = fixOutputPath("/in/a.mp", "/maps/roads", PathStyle::posix);
    EXPECT_EQ(once, "/maps/roads.zelm");
    EXPECT_EQ(fixOutputPath("/in/a.mp", once, PathStyle::posix), once);
}

TEST(OutputPath, PosixFormTreatsALeadingSlashLikeADriveLetter) {
    // Length counts UTF-16 units, not bytes: /o/ with two Cyrillic letters is 5 units in 7 bytes
    // and stays, while two characters that need surrogate pairs make 3 + 4 = 7 and get the suffix.
    const PathCase cases[] = {
        {"/home/u/maps/a.mp", "out", "/home/u/maps/out.zelm"},
        {"/home/u/maps/a.mp", "/tmp/x.mp", "/tmp/x.mp.zelm"},
        {"/home/u/maps/a.mp", "/tmp", "/tmp"},
        {"/home/u/maps/a.mp", "ab", "ab"},
        {"a.mp", "out", "out"},
        {"/m/a.mp", "/o/x.ZELM", "/o/x.ZELM.zelm"},
        {"/m/a.mp", "", ""},
        {"/m/a.mp", "C:x", "C:x"},  // a drive letter keeps its meaning
        {"/m/a.mp", "C:\\maps\\x", "C:\\maps\\x.zelm"},
        {"/m/a.mp", "ab:c", "/m/ab:c.zelm"},                        // a colon elsewhere means nothing
        {"/m/a.mp", "/o/\xD0\x9A\xD0\xB0", "/o/\xD0\x9A\xD0\xB0"},  // 5 characters: no suffix
        {"/m/a.mp", "/o/\xD0\x9A\xD0\xB0xy", "/o/\xD0\x9A\xD0\xB0xy.zelm"},
        {"/m/a.mp", "/o/\xF0\x9F\x97\xBA\xF0\x9F\x97\xBA", "/o/\xF0\x9F\x97\xBA\xF0\x9F\x97\xBA.zelm"},  // 4 + 3 units
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " | " + c.output);
        EXPECT_EQ(fixOutputPath(c.input, c.output, PathStyle::posix), c.fixed);
    }
}

}  // namespace
}  // namespace zelm::convert
