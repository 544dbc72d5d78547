/*
 * Checks the command line parser by its results: a successful parse carries options, while help,
 * version and errors carry none and are told apart by status and text. Further tests cover how
 * warning switches add up to a bit mask and how the output path and absolute paths are derived.
 * Options are asserted present before they are dereferenced, because reading an empty optional is
 * undefined.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>

namespace zelm::cli {
namespace {

TEST(Options, DefaultsAndEveryOption) {
    const ParseResult plain = parseOptions({"roads.mp"});
    ASSERT_TRUE(plain.options);
    EXPECT_EQ(plain.options->input, "roads.mp");
    EXPECT_FALSE(plain.options->output);
    EXPECT_EQ(plain.options->granularity, 6);
    EXPECT_EQ(plain.options->report, "buildlog.html");
    EXPECT_FALSE(plain.options->quiet);

    const ParseResult all =
        parseOptions({"-o", "x.zelm", "-g", "3", "--report", "r.html", "-q", "-j", "2", "-v", "in.mp"});
    ASSERT_TRUE(all.options);
    EXPECT_EQ(*all.options->output, "x.zelm");
    EXPECT_EQ(all.options->granularity, 3);
    EXPECT_EQ(all.options->report, "r.html");
    EXPECT_TRUE(all.options->quiet);
    EXPECT_EQ(all.options->threads, 2);
    EXPECT_TRUE(all.options->verbose);
}

TEST(Options, HelpVersionAndBadCommandLines) {
    for (const char* flag : {"--help", "-h"}) {
        const ParseResult r = parseOptions({flag});
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Usage"), std::string::npos);
    }
    const ParseResult v = parseOptions({"--version"});
    EXPECT_EQ(v.status, 0);
    // rfind() from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(v.out.rfind("zelmbuild ", 0), 0u);
    // In turn: no input, two inputs, granularity below and above the range, one that is no number,
    // an unknown option, and an option without its value.
    const std::vector<std::vector<std::string>> bad = {
        {},    {"a.mp", "b.mp"}, {"-g", "0", "a.mp"}, {"-g", "7", "a.mp"}, {"-g", "x", "a.mp"}, {"--nope", "a.mp"},
        {"-o"}};
    for (const auto& args : bad) {
        const ParseResult r = parseOptions(args);
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(Options, WarningSwitchesApplyInTheirOrder) {
    // The enumerator's value is the bit's position in the mask.
    const auto bit = [](Warning w) { return Warnings::Codes{1} << unsigned(w); };
    struct Case {
        std::vector<std::string> args;
        Warnings::Codes codes;
    };
    // Switches work from left to right on a mask that starts full. "no-type" is itself a warning's
    // name, so "-W no-type" after "-Wno-all" leaves just that bit, and "-Wno-no-type" clears it.
    // The last case shows that switches may also follow the input.
    const std::vector<Case> cases = {
        {{"in.mp"}, Warnings::kAllCodes},
        {{"-Wno-late-attributes", "in.mp"}, Warnings::kAllCodes & ~bit(Warning::lateAttributes)},
        {{"-Wno-all", "-W", "no-type", "in.mp"}, bit(Warning::noType)},
        {{"-Wno-all", "-Wdegenerate", "-Wno-degenerate", "in.mp"}, 0},
        {{"-Wno-no-type", "in.mp"}, Warnings::kAllCodes & ~bit(Warning::noType)},
        {{"in.mp", "-Wno-all", "-W", "all"}, Warnings::kAllCodes},
    };
    for (const Case& c : cases) {
        const ParseResult r = parseOptions(c.args);
        ASSERT_TRUE(r.options) << r.err;
        EXPECT_EQ(r.options->input, "in.mp");
        EXPECT_EQ(r.options->warningCodes, c.codes) << c.args.front();
    }
    // A lone "-" is taken as the value of --warnings, not as an option.
    const ParseResult file = parseOptions({"--warnings", "-", "in.mp"});
    ASSERT_TRUE(file.options);
    EXPECT_EQ(file.options->warningsPath, "-");
    EXPECT_FALSE(parseOptions({"in.mp"}).options->warningsPath);
    // "-Wlate" shows that the beginning of a name such as late-attributes is not enough. The bare
    // "-W" is followed by in.mp, which names no warning.
    for (const char* bad : {"-Wno-such", "-Wlate", "-W"}) {
        const ParseResult r = parseOptions({bad, "in.mp"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(Options, DefaultOutputReplacesTheFileNamesExtension) {
    // Only the last dot of the file name counts: the one in my.maps stays, roads.v2.mp loses just
    // ".mp", and the leading dot of .hidden starts no extension.
    EXPECT_EQ(defaultOutputPath("roads.mp"), "roads.zelm");
    EXPECT_EQ(defaultOutputPath("/data/my.maps/roads"), "/data/my.maps/roads.zelm");
    EXPECT_EQ(defaultOutputPath("/data/my.maps/roads.v2.mp"), "/data/my.maps/roads.v2.zelm");
    EXPECT_EQ(defaultOutputPath("roads"), "roads.zelm");
    EXPECT_EQ(defaultOutputPath("/data/.hidden"), "/data/.hidden.zelm");
}

TEST(Options, RelativePathsAreTakenFromTheCurrentFolder) {
    EXPECT_EQ(absolutePath("/x/y"), "/x/y");
    // The current folder depends on where the tests are run, so only the two ends of the path are
    // checked.
    const std::string rel = absolutePath("y.zelm");
    EXPECT_EQ(rel.front(), '/');
    EXPECT_TRUE(rel.ends_with("/y.zelm"));
}

}  // namespace
}  // namespace zelm::cli
