#include "mp/line_source.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelm::mp {
namespace {

std::vector<std::string> allLines(std::string_view text, std::size_t block, std::size_t limit = 2047) {
    MemorySource source(text, block);
    LineSource lines(source, block);
    std::vector<std::string> out;
    std::string_view line;
    while (lines.next(limit, line)) out.emplace_back(line);
    return out;
}

TEST(LineSource, SameLinesWhateverTheBlockSize) {
    const std::string text = "[POI]\r\nType=0x2800\n\nLabel=A\r[END]\r\r\nx";
    const std::vector<std::string> want = {"[POI]\n", "Type=0x2800\n", "\n", "Label=A\r[END]\r\n", "x"};
    for (std::size_t block = 1; block <= text.size() + 1; ++block) {
        SCOPED_TRACE("block size " + std::to_string(block));
        EXPECT_EQ(allLines(text, block), want);
    }
}

TEST(LineSource, SplitsLongLinesIntoPartsOfTheLimit) {
    // A limit of N bytes: a line of N-1 bytes plus its end fits, one of N bytes leaves its end to a
    // part of its own (a line holding only a line end), one of N+1 bytes gives N bytes then 1.
    const std::size_t n = 8;
    struct Case { std::string text; std::vector<std::string> want; };
    const std::vector<Case> cases = {
        {"1234567\n", {"1234567\n"}},
        {"12345678\n", {"12345678", "\n"}},
        {"123456789\n", {"12345678", "9\n"}},
        {"1234567\r\n", {"1234567\n"}},
        {"12345678\r\n", {"12345678", "\n"}},
        {"1234567\r\r\n", {"1234567\r", "\n"}},
        {"123456789", {"12345678", "9"}},
    };
    for (const Case& c : cases) {
        for (std::size_t block = 1; block <= c.text.size() + 1; ++block) {
            SCOPED_TRACE("text '" + c.text + "' block " + std::to_string(block));
            EXPECT_EQ(allLines(c.text, block, n), c.want);
        }
    }
}

TEST(LineSource, LineEndsAtItsFirstNulByte) {
    const std::string text("ab\0cd\n\0x\nz", 10);
    EXPECT_EQ(allLines(text, 4), (std::vector<std::string>{"ab", "", "z"}));
}

TEST(LineSource, PositionCountsRawBytes) {
    const std::string text = "ab\r\ncd\n";
    MemorySource source(text);
    LineSource lines(source);
    std::string_view line;
    ASSERT_TRUE(lines.next(100, line));
    EXPECT_EQ(lines.position(), 4u);
    ASSERT_TRUE(lines.next(100, line));
    EXPECT_EQ(lines.position(), 7u);
    EXPECT_FALSE(lines.next(100, line));
}

TEST(LineSource, LimitsMayChangeFromLineToLine) {
    const std::string text = "abcdef\nabcdef\n";
    MemorySource source(text, 3);
    LineSource lines(source, 3);
    std::string_view line;
    std::vector<std::string> got;
    for (std::size_t limit : {std::size_t{2}, std::size_t{100}, std::size_t{4}, std::size_t{100}}) {
        ASSERT_TRUE(lines.next(limit, line));
        got.emplace_back(line);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"ab", "cdef\n", "abcd", "ef\n"}));
}

}  // namespace
}  // namespace zelm::mp
