#include "mp/point_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../support/recording_driver.hpp"
#include "mp/values.hpp"

namespace zelm::mp {
namespace {

// Reads one point section body (the lines after "[POI]") into the driver's map.
void readPoints(test::RecordingDriver& driver, const std::string& body) {
    MemorySource source(body);
    LineSource lines(source);
    readPointSection(lines, driver.map(), driver);
}

MapData readOne(const std::string& body) {
    test::RecordingDriver driver;
    driver.map().reset();
    readPoints(driver, body);
    return std::move(driver.map());
}

std::vector<std::string> houseNumbers(const MapData& map, const std::string& street) {
    std::vector<std::string> out;
    for (const HouseEntry& h : map.streets.at(street)) out.push_back(h.number + "@" + std::to_string(h.point));
    return out;
}

TEST(PointReader, StoresOnePointAndItsName) {
    const MapData map = readOne("Type=0x100\nLabel=\xCA\xE0\xF4\xE5\nData0=(55.5,37.5)\n[END]\n");
    ASSERT_EQ(map.points.size(), 1u);
    const MapPoint& p = map.points[0];
    EXPECT_EQ(p.type, 0x100);
    EXPECT_EQ(p.dataLevel, 0);
    EXPECT_EQ(p.endLevel, 0);
    EXPECT_EQ(p.lat, 55.5f);
    EXPECT_EQ(p.lon, 37.5f);
    EXPECT_TRUE(p.hasPosition);
    ASSERT_EQ(map.typeIndex.size(), 1u);
    EXPECT_EQ(map.typeIndex[0].type, 0x100);
    ASSERT_EQ(map.typeIndex[0].items.size(), 1u);
    EXPECT_EQ(map.typeIndex[0].items.begin()->label, "\xCA\xE0\xF4\xE5");
    EXPECT_EQ(map.minLon, 37.5f);
    EXPECT_EQ(map.maxLat, 55.5f);
}

TEST(PointReader, LevelsAndCoordinateLines) {
    struct Case {
        std::string body;
        std::vector<std::pair<int, int>> levels;  // dataLevel/endLevel per stored point
    };
    const std::vector<Case> cases = {
        {"EndLevel=3\nData0=(1,2)\n", {{0, 3}}},
        {"Data0=(1,2)\nEndLevel=3\n", {{0, 3}}},
        {"Data0=(1,2)\nData1=(3,4)\n", {{0, 0}, {1, 1}}},
        {"Origin2=(1,2)\n", {{2, 2}}},
        {"Data=(1,2)\n", {{0, 250}}},         // no digits: levels stay as they were
        {"DataX=(1,2)\n", {{0, 250}}},
        {"Data0=1,2\n", {{0, 250}}},          // no '(': the line is ignored, the point has no position
        {"Data0=(1 2)\n", {{0, 250}}},        // no ',': ignored
        {"Data0=(1e39,2)\n", {{0, 250}}},     // not finite as a float: ignored
        {"Data3=(1,2\n", {{3, 3}}},           // no ')' needed
        {"Data1=(1,2)\nData0=x\nData2=(3,4)\n", {{1, 1}, {2, 2}}},
        {"EndLevel=300\nData1=(1,2)\n", {{1, 44}}},  // low byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const MapData map = readOne(c.body + "[END]\n");
        std::vector<std::pair<int, int>> got;
        for (const MapPoint& p : map.points) got.emplace_back(p.dataLevel, p.endLevel);
        EXPECT_EQ(got, c.levels);
    }
}

TEST(PointReader, PointWithoutCoordinateHasNoPositionAndKeepsBounds) {
    const MapData map = readOne("Type=0x2f01\nLabel=A\n[END]\n");
    ASSERT_EQ(map.points.size(), 1u);
    EXPECT_FALSE(map.points[0].hasPosition);
    EXPECT_EQ(map.minLon, 300.0f);
    EXPECT_EQ(map.maxLon, -300.0f);
}

TEST(PointReader, LabelsJoinAndKeepEightyBytesEach) {
    const std::string hundred(100, 'a');
    const MapData map = readOne("Label=" + hundred + "\nLabel=b\tc\n[END]\n");
    EXPECT_EQ(map.points[0].label, std::string(80, 'a') + "b");
}

TEST(PointReader, ClassificationOrderAndSectionEnd) {
    // "Label=" is tested before "Type=", so a label holding "Type=" is a label; "[END-RGN10]" ends.
    const MapData map = readOne("Label=Type=0x5\nType=0x2f01 \nData0=(1,2)\n[END-RGN10]\nLabel=after\n");
    EXPECT_EQ(map.points[0].label, "Type=0x5");
    EXPECT_EQ(map.points[0].type, 0xf010);  // the trailing blank takes a digit position
}

TEST(PointReader, NameIndexLeavesOutAddressAndUnnamedTypes) {
    for (const char* type : {"0", "0x2800", "0x640A", "0x640a"}) {
        SCOPED_TRACE(type);
        const MapData map = readOne(std::string("Type=") + type + "\nLabel=X\nData0=(1,2)\n[END]\n");
        EXPECT_TRUE(map.typeIndex.empty());
    }
    EXPECT_TRUE(readOne("Type=0x2f01\nData0=(1,2)\n[END]\n").typeIndex.empty());
    // The index takes the position of the section's last point.
    const MapData two = readOne("Type=0x2f01\nLabel=X\nData0=(1,2)\nData1=(3,4)\n[END]\n");
    EXPECT_EQ(two.typeIndex[0].items.begin()->point, 1u);
    EXPECT_EQ(two.typeIndex[0].items.begin()->level, 1);
}

TEST(PointReader, StreetIndexOrdersHousesByValueThenBytes) {
    test::RecordingDriver driver;
    driver.map().reset();
    const char* houses[] = {"12", "12\xC0", "9", "12", "x", "0"};
    for (const char* h : houses)
        readPoints(driver, std::string("Type=0x2800\nStreetDesc=\xCB\xE5\xED\nHouseNumber=") + h +
                               "\nData0=(1,2)\n[END]\n");
    readPoints(driver, "Type=0x2800\nStreetDesc=B\nData0=(1,2)\n[END]\n");   // no house number
    readPoints(driver, "Type=0x2800\nHouseNumber=5\nData0=(1,2)\n[END]\n");  // no street
    readPoints(driver, "Type=0x2800\nStreetDesc=A\nHouseNumber=1\nData0=(1,2)\n[END]\n");
    const MapData& map = driver.map();
    ASSERT_EQ(map.streets.size(), 2u);
    EXPECT_EQ(map.streets.begin()->first, "A");
    // Equal numbers side by side, the newest first; text without digits counts 0.
    EXPECT_EQ(houseNumbers(map, "\xCB\xE5\xED"),
              (std::vector<std::string>{"0@5", "x@4", "9@2", "12@3", "12@0", "12\xC0@1"}));
}

TEST(PointReader, NameIndexOrderAndLevelRule) {
    MapData map;
    // Same level: sorted by bytes, equal labels newest first.
    enterName(map, 7, "b", 0, 0);
    enterName(map, 7, "a", 1, 0);
    enterName(map, 7, "b", 2, 0);
    enterName(map, 7, "\xE0", 3, 0);  // bytes compare unsigned: after ASCII
    enterName(map, 7, "ab", 4, 0);
    // Higher level than the first item not less than it: not entered.
    enterName(map, 7, "aa", 5, 1);
    // Lower level: replaces that item (label, point and level).
    enterName(map, 7, "az", 6, -1);
    enterName(map, 9, "z", 7, 0);
    ASSERT_EQ(map.typeIndex.size(), 2u);
    EXPECT_EQ(map.typeIndex[1].type, 9);
    std::vector<std::string> got;
    for (const TypeIndexItem& i : map.typeIndex[0].items)
        got.push_back(i.label + "@" + std::to_string(i.point) + "/" + std::to_string(i.level));
    EXPECT_EQ(got, (std::vector<std::string>{"a@1/0", "ab@4/0", "az@6/-1", "b@0/0", "\xE0@3/0"}));
}

TEST(PointReader, AbortDropsTheSectionAndPumpsEveryLine) {
    test::RecordingDriver driver;
    driver.map().reset();
    driver.abortAtPump = 3;
    readPoints(driver, "Type=0x2f01\n;c\nLabel=A\nData0=(1,2)\n[END]\n");
    EXPECT_TRUE(driver.map().points.empty());
    EXPECT_TRUE(driver.map().typeIndex.empty());
    EXPECT_EQ(driver.pumps, 3u);

    test::RecordingDriver counted;
    counted.map().reset();
    readPoints(counted, "Type=0x2f01\n;c\n\nData0=(1,2)\n[END]\n");
    EXPECT_EQ(counted.pumps, 5u);  // comment and empty lines are pumped too
    EXPECT_EQ(counted.counters(Counter::point), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(counted.values(test::ProgressEvent::Kind::showCounts, 0).empty());
}

TEST(PointReader, EndOfFileFinishesTheSection) {
    const MapData map = readOne("Type=0x2f01\nLabel=A\nData0=(1,2)");
    ASSERT_EQ(map.points.size(), 1u);
    EXPECT_EQ(map.typeIndex.size(), 1u);
}

}  // namespace
}  // namespace zelm::mp

namespace zelm::mp {
namespace {

// The indexes as plain arrays with the insertion steps written out literally, to check the ordered
// containers against on random input.
struct LiteralItem { std::string label; std::uint32_t point; std::int32_t level; };
struct LiteralHouse { std::string number; std::uint32_t point; };

void literalEnterName(std::vector<LiteralItem>& items, const LiteralItem& item) {
    std::size_t i = 0;
    while (i < items.size() && items[i].label < item.label) ++i;
    if (i == items.size()) {
        items.push_back(item);
    } else if (item.level < items[i].level) {
        items[i] = item;
    } else if (item.level == items[i].level) {
        items.insert(items.begin() + std::ptrdiff_t(i), item);
    }
}

bool houseLess(const std::string& a, const std::string& b) {
    const std::int32_t va = parseDecimal(a);
    const std::int32_t vb = parseDecimal(b);
    return va != vb ? va < vb : a < b;
}

void literalEnterHouse(std::vector<LiteralHouse>& houses, const LiteralHouse& house) {
    std::size_t i = 0;
    while (i < houses.size() && houseLess(houses[i].number, house.number)) ++i;
    houses.insert(houses.begin() + std::ptrdiff_t(i), house);
}

TEST(PointReader, IndexesMatchTheLiteralInsertionOnRandomInput) {
    std::uint32_t seed = 12345;
    const auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    const std::vector<std::string> texts = {"", "1", "2", "10", "1a", "1b", "a", "b", "ab", "\xE0", "-3", " 4", "01"};
    for (int round = 0; round < 200; ++round) {
        MapData map;
        std::vector<LiteralItem> literalItems;
        std::vector<LiteralHouse> literalHouses;
        const std::uint32_t count = next() % 60;
        for (std::uint32_t p = 0; p < count; ++p) {
            const std::string& label = texts[next() % texts.size()];
            if (label.empty()) continue;
            const auto level = std::int32_t(next() % 3);
            enterName(map, 1, label, p, level);
            literalEnterName(literalItems, {label, p, level});
            enterAddress(map, "S", label, p);
            literalEnterHouse(literalHouses, {label, p});
        }
        std::vector<std::string> got, want;
        if (!map.typeIndex.empty())
            for (const TypeIndexItem& i : map.typeIndex[0].items)
                got.push_back(i.label + "@" + std::to_string(i.point) + "/" + std::to_string(i.level));
        for (const LiteralItem& i : literalItems)
            want.push_back(i.label + "@" + std::to_string(i.point) + "/" + std::to_string(i.level));
        ASSERT_EQ(got, want) << "round " << round;
        got.clear();
        want.clear();
        if (!map.streets.empty())
            for (const HouseEntry& h : map.streets.at("S")) got.push_back(h.number + "@" + std::to_string(h.point));
        for (const LiteralHouse& h : literalHouses) want.push_back(h.number + "@" + std::to_string(h.point));
        ASSERT_EQ(got, want) << "round " << round;
    }
}

// Held-back insertions, split into parts anywhere, give the indexes of the insertions one by one.
// The texts come from a small pool per round, so that equal texts, equal values with other bytes,
// texts that are prefixes of each other and long texts that agree on their first bytes are common;
// a street name and a number may join to the same bytes as another street's ("S" "ab", "Sa" "b").
TEST(PointReader, PendingInsertionsMatchTheInsertionsOneByOne) {
    std::uint32_t seed = 777;
    const auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    const std::vector<std::string> texts = {"1", "2", "10", "1a", "1b", "a", "b", "ab", "\xE0", "-3", " 4", "01", "2"};
    const std::vector<std::string> streets = {"S", "T", "\xE0", "Sa", "s"};
    const std::string alphabet = "1201a\xE0\xFF ";
    const auto randomText = [&] {
        const std::uint32_t start = next() % 3;  // none, or a long common start
        std::string t = start == 0 ? "" : start == 1 ? "1234567" : "1234567890 abcdef";
        for (std::uint32_t n = 1 + next() % 10; n > 0; --n) t += alphabet[next() % alphabet.size()];
        return t;
    };
    const auto dump = [](const MapData& map) {
        std::string out;
        for (const TypeIndexEntry& e : map.typeIndex) {
            out += "type " + std::to_string(e.type) + ":";
            for (const TypeIndexItem& i : e.items)
                out += " " + i.label + "@" + std::to_string(i.point) + "/" + std::to_string(i.level);
            out += "\n";
        }
        for (const auto& [street, houses] : map.streets) {
            out += street + ":";
            for (const HouseEntry& h : houses)
                out += " " + h.number + "@" + std::to_string(h.point) + "=" + std::to_string(h.value);
            out += "\n";
        }
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        // Now and then many distinct houses, more than the first size of a table of them holds.
        const bool large = round % 40 == 0;
        std::vector<std::string> pool = texts;
        if (round % 2 == 1 || large) {
            pool.clear();
            for (std::uint32_t n = large ? 1500 : 2 + next() % 12; n-- > 0;) {
                pool.push_back(randomText());
                // A text and its extension; a text with other bytes after the same first 7.
                if (next() % 3 == 0) pool.push_back(pool.back() + alphabet[next() % alphabet.size()]);
                if (next() % 3 == 0 && pool.back().size() > 7) pool.push_back(pool.back().substr(0, 7) + randomText());
            }
        }
        MapData oneByOne;
        MapData batched;
        // Now and then a street index or a type's list that is not empty: the insertions are then
        // made one by one.
        if (next() % 8 == 0) {
            enterAddress(oneByOne, "T", "7", 1000000);
            enterAddress(batched, "T", "7", 1000000);
        }
        if (next() % 8 == 0) {
            enterName(oneByOne, 1, "b", 1000000, 1);
            enterName(batched, 1, "b", 1000000, 1);
        }
        // Levels of the names: any, one for all, or one per type.
        const std::uint32_t levels = next() % 3;
        std::vector<PendingIndex> parts(1 + next() % 5);
        const std::uint32_t count = large ? 4000 : next() % 300;
        // Ends of the parts anywhere, so that some are empty.
        std::vector<std::uint32_t> ends;
        for (std::size_t i = 1; i < parts.size(); ++i) ends.push_back(next() % (count + 1));
        std::sort(ends.begin(), ends.end());
        ends.push_back(count);
        // Mostly growing points, as the reader makes them; now and then any points.
        const bool anyPoints = next() % 4 == 0;
        std::uint32_t point = 0;
        std::size_t at = 0;
        for (std::uint32_t p = 0; p < count; ++p) {
            while (p >= ends[at]) ++at;
            point = anyPoints ? next() % 100 : point + 1 + next() % 3;
            const auto type = std::uint16_t(next() % 3);
            const std::string& label = pool[next() % pool.size()];
            const auto level = std::int32_t(levels == 0 ? next() % 3 : levels == 1 ? 1 : type);
            enterName(oneByOne, type, label, point, level);
            parts[at].addName(type, label, point, level);
            const std::string& street = streets[next() % streets.size()];
            const std::string& house = pool[next() % pool.size()];
            enterAddress(oneByOne, street, house, point);
            parts[at].addAddress(street, house, point);
        }
        std::vector<PendingIndex*> refs;
        for (PendingIndex& part : parts) refs.push_back(&part);
        // Tasks in reverse order: the result must not depend on it.
        enterPending(batched, refs, [](std::size_t n, const std::function<void(std::size_t)>& task) {
            for (std::size_t i = n; i-- > 0;) task(i);
        });
        ASSERT_EQ(dump(batched), dump(oneByOne)) << "round " << round;
        for (const PendingIndex& part : parts) {
            EXPECT_TRUE(part.names.empty() && part.addresses.empty() && part.text.empty());
        }
    }
}

}  // namespace
}  // namespace zelm::mp
