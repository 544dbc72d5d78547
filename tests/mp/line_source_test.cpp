/*
 * Checks how a text is split into lines, with fixed expectations and with random input compared
 * against a byte-by-byte splitter. Each test puts a memory-backed source under a line source, asks
 * for one part after another with a size limit, and looks at the parts, the position or the line
 * counters. Block sizes are varied because the lines must come out the same wherever the reads are
 * cut. A second way to build the line source takes a warnings sink, which receives lines longer
 * than the limit.
 */
#include "mp/line_source.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "map/warnings.hpp"

namespace zelm::mp {
namespace {

// Source and line source get the same block size. Each view is copied at once, so the result does
// not depend on how long a view stays valid.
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
    // Only the CR directly before an LF is dropped: the one after A stays, and of the two behind
    // [END] one stays. The empty line and the unended x are lines too.
    const std::vector<std::string> want = {"[POI]\n", "Type=0x2800\n", "\n", "Label=A\r[END]\r\n", "x"};
    // Sizes from 1 to one past the text put a cut between any two bytes, a CR and its LF included,
    // and finally none at all.
    for (std::size_t block = 1; block <= text.size() + 1; ++block) {
        SCOPED_TRACE("block size " + std::to_string(block));
        EXPECT_EQ(allLines(text, block), want);
    }
}

TEST(LineSource, SplitsLongLinesIntoPartsOfTheLimit) {
    // A limit of N bytes: a line of N-1 bytes plus its end fits, one of N bytes leaves its end to a
    // part of its own (a line holding only a line end), one of N+1 bytes gives N bytes then 1.
    const std::size_t n = 8;
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    // The CR of a CR LF takes no room: 1234567 CR LF is nine raw bytes but fits the limit of 8.
    // With two CRs the first is content, fills the eighth place and pushes the line end into a
    // second part.
    const std::vector<Case> cases = {
        {"1234567\n", {"1234567\n"}},     {"12345678\n", {"12345678", "\n"}},   {"123456789\n", {"12345678", "9\n"}},
        {"1234567\r\n", {"1234567\n"}},   {"12345678\r\n", {"12345678", "\n"}}, {"1234567\r\r\n", {"1234567\r", "\n"}},
        {"123456789", {"12345678", "9"}},
    };
    for (const Case& c : cases) {
        for (std::size_t block = 1; block <= c.text.size() + 1; ++block) {
            SCOPED_TRACE("text '" + c.text + "' block " + std::to_string(block));
            EXPECT_EQ(allLines(c.text, block, n), c.want);
        }
    }
}

TEST(LineSource, ReportsALineHandedOutInPiecesOnceWithItsLength) {
    // Limit 8, as above; the length counts the logical bytes, its line end included.
    struct Case {
        std::string line;
        std::int32_t bytes;
    };  // 0: no finding
    const std::vector<Case> cases = {
        {"1234567\n", 0},    {"12345678\n", 9},    {"123456789\n", 10}, {"1234567\r\n", 0},
        {"12345678\r\n", 9}, {"1234567\r\r\n", 9}, {"123456789", 9},    {std::string(30, 'x') + "\n", 31},
    };
    for (const Case& c : cases) {
        const std::string text = "a\n" + c.line + (c.line.back() == '\n' ? "b\n" : "");
        for (std::size_t block = 1; block <= text.size() + 1; ++block) {
            SCOPED_TRACE("line '" + c.line + "' block " + std::to_string(block));
            Warnings warnings(Warnings::Keep::findings, Warnings::kAllCodes);
            MemorySource source(text, block);
            LineSource lines(source, warnings, block);
            std::string_view line;
            while (lines.next(8, line)) {
            }
            const std::vector<Finding> found = warnings.inLineOrder();
            if (c.bytes == 0) {
                EXPECT_TRUE(found.empty());
                continue;
            }
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].code, Warning::longLine);
            EXPECT_EQ(found[0].line, 2u);
            EXPECT_EQ(found[0].values, (std::array<std::int32_t, 3>{8, c.bytes, 0}));
        }
    }
}

TEST(LineSource, LineEndsAtItsFirstNulByte) {
    // The length is given because a plain C string would stop at the first NUL.
    const std::string text("ab\0cd\n\0x\nz", 10);
    // The LF behind a NUL is cut off with the rest, yet still ends the line. The second line is an
    // empty view for which next() returns true, so an empty view must not be taken for the end of
    // the input.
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
    // A small limit splits a line, and the large one after it fetches only the rest of that line
    // and nothing of the next: 2 gives ab, then 100 gives cdef with its end.
    for (std::size_t limit : {std::size_t{2}, std::size_t{100}, std::size_t{4}, std::size_t{100}}) {
        ASSERT_TRUE(lines.next(limit, line));
        got.emplace_back(line);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"ab", "cdef\n", "abcd", "ef\n"}));
}

// What next() hands out, computed one byte at a time: CR LF read as LF, a part ends after its LF or
// at maxBytes bytes, and is seen up to its first NUL.
struct Part {
    std::string text;
    std::uint64_t position;  // raw bytes consumed after it
    std::uint32_t lineNumber;
    std::uint32_t lineEnds;
    bool operator==(const Part&) const = default;
};

std::vector<Part> referenceParts(std::string_view raw, const std::vector<std::size_t>& limits) {
    std::vector<Part> parts;
    std::size_t at = 0;
    std::uint32_t lineEnds = 0;
    for (std::size_t call = 0; at < raw.size(); ++call) {
        // A limit of 0 counts as 1, or the loop would not advance.
        const std::size_t limit = std::max<std::size_t>(limits[call % limits.size()], 1);
        std::string part;
        bool ended = false;
        while (part.size() < limit && at < raw.size() && !ended) {
            // Skipped only while the part has room, so a CR LF met at a full part is left whole
            // for the next one.
            if (raw[at] == '\r' && at + 1 < raw.size() && raw[at + 1] == '\n') ++at;
            part += raw[at];
            ended = raw[at] == '\n';
            ++at;
        }
        const std::uint32_t number = lineEnds + 1;
        if (ended) ++lineEnds;
        parts.push_back({part.substr(0, part.find('\0')), at, number, lineEnds});
    }
    return parts;
}

std::vector<Part> lineSourceParts(std::string_view raw, const std::vector<std::size_t>& limits, std::size_t readBlock,
                                  std::size_t lineBlock, bool reportLongLines) {
    MemorySource source(raw, readBlock);
    Warnings warnings(Warnings::Keep::findings, Warnings::kAllCodes);
    LineSource lines = reportLongLines ? LineSource(source, warnings, lineBlock) : LineSource(source, lineBlock);
    std::vector<Part> parts;
    std::string_view line;
    for (std::size_t call = 0; lines.next(limits[call % limits.size()], line); ++call)
        parts.push_back({std::string(line), lines.position(), lines.lineNumber(), lines.lineEnds()});
    // After next() has failed a further call must fail too, and the position must account for all
    // raw bytes.
    EXPECT_TRUE(lines.exhausted());
    EXPECT_FALSE(lines.next(10, line));
    EXPECT_EQ(lines.position(), raw.size());
    return parts;
}

TEST(LineSource, SameAsSplittingOneByteAtATime) {
    std::mt19937 random(20240607);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::string_view pieces[] = {"\r",          "\n",       "\r\n",   std::string_view("\0", 1), "a",
                                       "Type=0x2f01", "\xE0\xFF", "\r\r\n", "(55.67890,12.56789),"};
    for (int round = 0; round < 3000; ++round) {
        std::string raw;
        for (std::size_t n = below(below(4) == 0 ? 400 : 60); n > 0; --n) {
            if (below(12) == 0) raw.append(below(200), below(2) == 0 ? 'x' : '\r');  // a long run: parts of the limit
            else raw += pieces[below(std::size(pieces))];
        }
        std::vector<std::size_t> limits;
        for (std::size_t n = 1 + below(4); n > 0; --n) {
            // Covers limit 0, limits below and above the length of the pieces, the shape reader's
            // own limit and the largest value, where a sum such as position plus limit would
            // overflow.
            const std::size_t kinds[] = {below(3), 1 + below(40), 1 + below(300), kShapeLineLimit, std::size_t(-1)};
            limits.push_back(kinds[below(std::size(kinds))]);
        }
        const std::size_t readBlock = below(3) == 0 ? std::size_t(-1) : 1 + below(70);
        const std::size_t lineBlock = 1 + below(70);
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(lineSourceParts(raw, limits, readBlock, lineBlock, below(2) == 0), referenceParts(raw, limits));
    }
}

}  // namespace
}  // namespace zelm::mp
