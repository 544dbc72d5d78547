/*
 * Runs readHeaderSection() on short texts in memory and checks the map it fills, the state it
 * returns and where it stops reading. Level lines turn into scales, which go to the level list or,
 * for the last level declared, to lastLevelScale. The expected state is body where a Name line was
 * read and beforeHeader where none was.
 */
#include "mp/header_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelm::mp {
namespace {

struct HeaderResult {
    ReadingState state = ReadingState::beforeHeader;
    MapData map;
    std::string rest;  // the next line after the header, to see where reading stopped
};

// The starting map is taken by value, so a test can preset fields and see which of them the reader
// resets. Findings go to Warnings::none() and are not checked here.
HeaderResult readHeader(const std::string& text, MapData start = {}) {
    HeaderResult r;
    r.map = std::move(start);
    MemorySource source(text);
    LineSource lines(source);
    r.state = readHeaderSection(lines, r.map, Warnings::none());
    std::string_view line;
    // Reads on from the same LineSource, so this is the first line the header reader left; rest
    // stays empty when the input is used up.
    if (lines.next(kMainLineLimit, line)) r.rest = std::string(line);
    return r;
}

std::vector<std::int32_t> scales(const MapData& map) {
    std::vector<std::int32_t> out;
    for (const MapLevel& level : map.levels) out.push_back(level.scale);
    return out;
}

TEST(HeaderReader, LastDeclaredLevelOnlySetsItsScale) {
    const auto r = readHeader("Name=Town\nLevels=4\nLevel0=24\nLevel1=22\nLevel2=20\nLevel3=18\n[END-IMG ID]\nnext\n");
    EXPECT_EQ(r.state, ReadingState::body);
    EXPECT_EQ(scales(r.map), (std::vector<std::int32_t>{120, 500, 2000}));
    // With Levels=4 the fourth level line, 18 bits, gives 8000 here and adds no entry to levels.
    EXPECT_EQ(r.map.lastLevelScale, 8000);
    EXPECT_EQ(r.map.mapName, "Town");
    EXPECT_EQ(r.rest, "next\n");
}

TEST(HeaderReader, LevelLinesAreCountedWhenRead) {
    // Levels=3 comes after two stored levels: the third level line goes to lastLevelScale.
    const auto r = readHeader("Level0=24\nLevel1=22\nLevels=3\nLevel2=20\n[END]\n");
    EXPECT_EQ(scales(r.map), (std::vector<std::int32_t>{120, 500}));
    EXPECT_EQ(r.map.lastLevelScale, 2000);
    EXPECT_EQ(r.state, ReadingState::beforeHeader);
}

TEST(HeaderReader, WithoutLevelsLineEveryLevelIsStored) {
    MapData start;
    start.lastLevelScale = 77;
    const auto r = readHeader("Level0=12\nLevel1=13\n[END-IMG ID]\n", start);
    // No line counts as the last one without a Levels line, so both scales are stored and the
    // preset 77 survives.
    EXPECT_EQ(scales(r.map), (std::vector<std::int32_t>{800000, 300000}));
    EXPECT_EQ(r.map.lastLevelScale, 77);
}

TEST(HeaderReader, EndOfFileDropsTheLastStoredLevel) {
    const auto ended = readHeader("Name=A\nLevel0=24\nLevel1=22\n[END]\n");
    const auto cut = readHeader("Name=A\nLevel0=24\nLevel1=22\n");
    EXPECT_EQ(ended.map.levels.size(), 2u);
    // The two texts differ only in the [END] line; without it, one of the two stored levels is
    // removed again.
    EXPECT_EQ(cut.map.levels.size(), 1u);
    EXPECT_EQ(cut.state, ReadingState::body);
}

TEST(HeaderReader, BitsOutsideTheTableClamp) {
    const auto r = readHeader("Level0=11\nLevel1=25\nLevel2=-3\nLevel3=x\n[END]\n");
    // 11 and -3 get the scale of 12 bits, 800000, and 25 gets that of 24 bits, 120. A value that
    // is no number ends up at the 12-bit scale too.
    EXPECT_EQ(scales(r.map), (std::vector<std::int32_t>{800000, 120, 800000, 800000}));
}

TEST(HeaderReader, KeysAndValues) {
    struct Case {
        std::string text;
        std::string name;
        std::int32_t codePage;
        std::size_t levels;
        ReadingState state;
    };
    const std::vector<Case> cases = {
        {"CodePage=1251\n[END]\n", "", 1251, 0, ReadingState::beforeHeader},
        {"Name=\xC0\xFF\xE9 x\tignored\n[END]\n", "\xC0\xFF\xE9 x", 0, 0, ReadingState::body},
        {"Name=First\nName=Second\n[END]\n", "Second", 0, 0, ReadingState::body},
        {"Name=Level crossing\n[END]\n", "Level crossing", 0, 0, ReadingState::body},  // "Level" without '=' after it
        {"Name=Level=22\n[END]\n", "Level=22", 0, 1, ReadingState::body},              // feeds name and level
        {"; Name=Hidden\n\n[END]\n", "", 0, 0, ReadingState::beforeHeader},
        {" Name=Blank\n[END]\n", "Blank", 0, 0, ReadingState::body},
        {"CodePage=\t1251\n[END]\n", "", 0, 0, ReadingState::beforeHeader},  // value ends at the tab
        {"Name=" + std::string(300, 'n') + "\n[END]\n", std::string(255, 'n'), 0, 0, ReadingState::body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = readHeader(c.text);
        EXPECT_EQ(r.map.mapName, c.name);
        EXPECT_EQ(r.map.codePage, c.codePage);
        EXPECT_EQ(r.map.levels.size(), c.levels);
        EXPECT_EQ(r.state, c.state);
    }
}

TEST(HeaderReader, CodePageStartsAtZeroAndNameIsKept) {
    MapData start;
    start.codePage = 1251;
    start.mapName = "Old";
    const auto r = readHeader("Levels=2\n[END]\n", start);
    // The code page is cleared even if the header has no CodePage line, while the old name stays.
    // That kept name does not count as one read, so the state is still beforeHeader.
    EXPECT_EQ(r.map.codePage, 0);
    EXPECT_EQ(r.map.mapName, "Old");
    EXPECT_EQ(r.state, ReadingState::beforeHeader);
}

}  // namespace
}  // namespace zelm::mp
