/*
 * Feeds LineReader the same bytes in blocks of many sizes and compares the lines it returns with
 * fixed expectations, and on random input with a slow model. Both readAll and modelLines render a
 * line as its text plus "$" when its line end was taken, so their results compare directly. The
 * table cases pin down single rules; the random rounds look for mixtures of CR, LF, NUL, limit and
 * block cut that the table does not list.
 */
#include "line_reader.hpp"
#include "memory_io.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace housepick {
namespace {

using test::MemorySource;

// A line as "text" plus "$" when its line end follows, for readable expectations.
std::vector<std::string> readAll(std::string_view input, std::size_t limit,
                                 std::size_t block = std::string_view::npos) {
    // The cap on each read can put a CR and its LF, or the two halves of a part, into different
    // reads. The lines must come out the same wherever the cuts fall.
    MemorySource source(input, block);
    LineReader reader(source, limit, 4);
    std::vector<std::string> lines;
    Line line;
    while (reader.next(line)) lines.push_back(std::string(line.text) + (line.ended ? "$" : ""));
    return lines;
}

// The straightforward model of a text-mode stream read with a fixed line buffer: translate every
// CR LF to LF first, then take up to limit bytes or through the first LF, then stop the string at
// its first NUL.
std::vector<std::string> modelLines(std::string_view input, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Only a CR directly before an LF is dropped, so "\r\r\n" keeps its first CR. As this
        // happens before the limit is applied, "abc\r\n" counts as four bytes.
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
        text += input[i];
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::string part;
        // The LF counts towards the limit. With limit 4, "abcd\n" fills a part before its LF is
        // reached, and the next round takes the LF alone and gives "$".
        while (at < text.size() && part.size() < limit) {
            part += text[at++];
            if (part.back() == '\n') break;
        }
        // The cut comes after the part was taken, so the bytes behind the NUL are used up, an LF
        // among them, and no "$" is added. With limit 4, "\0abcdef\n" gives the parts "\0abc" and
        // "def\n", hence "" and "def$".
        const std::size_t nul = part.find('\0');
        if (nul != std::string::npos) {
            part.resize(nul);
        } else if (!part.empty() && part.back() == '\n') {
            part.back() = '$';
        }
        lines.push_back(part);
    }
    return lines;
}

struct LineCase {
    const char* name;
    // Inputs that hold a NUL need the s suffix on their literal, as conversion from a plain
    // literal would stop at the first NUL.
    std::string input;
    std::size_t limit;
    std::vector<std::string> want;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRules, GiveTheLinesOfAFixedBuffer) {
    const LineCase& c = GetParam();
    // Goes from one byte per read to the whole input in one read. The + 1 makes the loop run once
    // for the empty input too.
    for (std::size_t block = 1; block <= c.input.size() + 1; ++block) {
        SCOPED_TRACE("block size " + std::to_string(block));
        EXPECT_EQ(readAll(c.input, c.limit, block), c.want);
    }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    ::testing::Values(LineCase{"Empty", "", 4, {}}, LineCase{"EmptyLinesStay", "\n\r\n\n", 4, {"$", "$", "$"}},
                      LineCase{"CrLfReadsAsLf", "ab\r\ncd\n", 4, {"ab$", "cd$"}},
                      LineCase{"LoneCrStays", "a\rb\r\rc\n", 8, {"a\rb\r\rc$"}},
                      LineCase{"LastLineWithoutEnd", "ab\ncd", 4, {"ab$", "cd"}},
                      LineCase{"TrailingCrWithoutLf", "ab\r", 4, {"ab\r"}},
                      // limit 4: three bytes and LF fit, four bytes and LF come as four bytes, then an empty line.
                      LineCase{"OneUnderLimit", "abc\n", 4, {"abc$"}}, LineCase{"AtLimit", "abcd\n", 4, {"abcd", "$"}},
                      LineCase{"OverLimit", "abcde\n", 4, {"abcd", "e$"}},
                      LineCase{"CrLfFitsWhereCrAndLfWouldNot", "abc\r\n", 4, {"abc$"}},
                      LineCase{"CrLfAfterFullPart", "abcd\r\n", 4, {"abcd", "$"}},
                      LineCase{"CrEndsPartBeforeCrLf", "abc\r\r\n", 4, {"abc\r", "$"}},
                      LineCase{"LongLineInParts", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
                      LineCase{"NulEndsTheLine", "ab\0cd\nef\n"s, 8, {"ab", "ef$"}},
                      LineCase{"NulCountsTowardsTheLimit", "\0abcdef\n"s, 4, {"", "def$"}},
                      LineCase{"HighBytesUnchanged", "\xC4\xEE\xEC\n", 8, {"\xC4\xEE\xEC$"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The expectations fit a limit of 8191 bytes with the LF included: 8190 bytes and a line end, be
// it LF or CR LF, fill it exactly, while one more text byte pushes the line end into a part of its
// own.
TEST(LineReader, FullBufferTakesLinesOf8190BytesWhole) {
    const std::string a8190(8190, 'a');
    EXPECT_EQ(readAll(a8190 + "\n", kLineLimit), (std::vector<std::string>{a8190 + "$"}));
    EXPECT_EQ(readAll(a8190 + "\r\n", kLineLimit), (std::vector<std::string>{a8190 + "$"}));
    EXPECT_EQ(readAll(a8190 + "b\n", kLineLimit), (std::vector<std::string>{a8190 + "b", "$"}));
    EXPECT_EQ(readAll(a8190 + "bc\n", kLineLimit), (std::vector<std::string>{a8190 + "b", "c$"}));
}

TEST(LineReader, AgreesWithTheModelOnRandomInputs) {
    // The fixed seed gives the same inputs on every run, so the round named in a failure can be
    // repeated.
    std::mt19937 random(20130401);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0'};
    for (int round = 0; round < 3000; ++round) {
        std::string input(random() % 40, ' ');
        // The array is built from single characters and has no hidden terminator, so sizeof gives
        // 5 and the NUL is drawn as often as the others. This holds only while the elements are
        // one byte wide.
        for (char& c : input) c = alphabet[random() % sizeof alphabet];
        const std::size_t limit = 1 + random() % 7;
        const std::size_t block = 1 + random() % 12;
        SCOPED_TRACE("round " + std::to_string(round) + ", limit " + std::to_string(limit) + ", block " +
                     std::to_string(block));
        ASSERT_EQ(readAll(input, limit, block), modelLines(input, limit));
    }
}

}  // namespace
}  // namespace housepick
