/*
 * Feeds bodies of point sections to the point reader and checks the points, the type and street
 * indexes, the map bounds and the warnings that result. readPoints wraps a text in a line source
 * and reads it into the map owned by a recording driver, which also counts pumps and can request
 * an abort at a chosen one. readOne does this for a fresh map and sorts the indexes afterwards.
 * The coordinate test derives its expectations from a plain reference conversion.
 */
#include "mp/point_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../support/recording_driver.hpp"
#include "mp/indexes.hpp"
#include "mp/values.hpp"
#include "reference_parse_double.hpp"

namespace zelm::mp {
namespace {

// Reads one point section body (the lines after "[POI]") into the driver's map.
void readPoints(test::RecordingDriver& driver, const std::string& body) {
    MemorySource source(body);
    // A new line source for each call starts the line count again at 1, while points and indexes
    // add up in the driver's map.
    LineSource lines(source);
    readPointSection(lines, driver.map(), driver);
}

MapData readOne(const std::string& body) {
    test::RecordingDriver driver;
    driver.map().reset();
    readPoints(driver, body);
    sortIndexes(driver.map());
    // The map belongs to the local driver and map() returns a reference, so without the move the
    // whole map would be copied.
    return std::move(driver.map());
}

// Gives each house as its number, an @ and the index of its point, in the order of the index, so
// that order and target show in one comparison. An unknown street gives an empty list.
std::vector<std::string> houseNumbers(const MapData& map, const std::string& street) {
    std::vector<std::string> out;
    const Street* s = map.streets.find(street);
    if (s == nullptr) return out;
    for (const HouseEntry& h : s->houses()) out.push_back(std::string(s->number(h)) + "@" + std::to_string(h.point));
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
    EXPECT_EQ(map.typeIndex[0].items.label(map.typeIndex[0].items.items()[0]), "\xCA\xE0\xF4\xE5");
    EXPECT_EQ(map.minLon, 37.5f);
    EXPECT_EQ(map.maxLat, 55.5f);
}

TEST(PointReader, LevelsAndCoordinateLines) {
    struct Case {
        std::string body;
        std::vector<std::pair<int, int>> levels;  // dataLevel/endLevel per stored point
    };
    // A level in the key sets both levels, but a stated EndLevel decides the end level whether it
    // comes before or after. Without either, a point keeps the starting values 0 and 250. 300 is
    // 0x12C, whose low byte 0x2C is 44. A refused line between two good ones stores no point.
    const std::vector<Case> cases = {
        {"EndLevel=3\nData0=(1,2)\n", {{0, 3}}},
        {"Data0=(1,2)\nEndLevel=3\n", {{0, 3}}},
        {"Data0=(1,2)\nData1=(3,4)\n", {{0, 0}, {1, 1}}},
        {"Origin2=(1,2)\n", {{2, 2}}},
        {"Data=(1,2)\n", {{0, 250}}},  // no digits: levels stay as they were
        {"DataX=(1,2)\n", {{0, 250}}},
        {"Data0=1,2\n", {{0, 250}}},       // no '(': the line is ignored, the point has no position
        {"Data0=(1 2)\n", {{0, 250}}},     // no ',': ignored
        {"Data0=(1e39,2)\n", {{0, 250}}},  // not finite as a float: ignored
        {"Data3=(1,2\n", {{3, 3}}},        // no ')' needed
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

TEST(PointReader, ReadsTheCoordinatePairAsTheDecimalConversionDoes) {
    // Literals around the forms read in place (up to seven digits before and after the '.'), with the
    // bytes that may follow them, on lines of every length around the 40 bytes behind the '(' that are
    // read without tests, with and without a line end. Values are compared bit for bit (0 and -0).
    std::mt19937 rng(31);
    const auto digits = [&](unsigned count) {
        std::string out;
        for (unsigned i = 0; i < count; ++i) out += char('0' + rng() % 10);
        return out;
    };
    // Up to nine digits on either side of the point lie around the seven read in place, and either
    // side may be empty, so a lone point or a sign alone can occur too.
    const auto literal = [&] {
        const char* const signs[] = {"", "", "", "-", "+", " "};
        std::string out = signs[rng() % std::size(signs)] + digits(unsigned(rng() % 10));
        if (rng() % 4 != 0) out += "." + digits(unsigned(rng() % 10));
        const char* const tails[] = {"", "", "", "", "e3", "E-2", "e", "x", ".5", "5", "1e39"};
        return out + tails[rng() % std::size(tails)];
    };
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (int round = 0; round < 20000; ++round) {
        std::string line = rng() % 8 == 0 ? "Data1=" : "Data0=";
        line += rng() % 16 == 0 ? "x" : "(";
        line += literal();
        if (rng() % 16 != 0) line += "," + literal();
        if (rng() % 4 != 0) line += ")";
        // Commas in the padding can supply the separator left out above, so the expected outcome
        // is worked out from the finished line and not from the choices made here.
        line += std::string(rng() % 4 == 0 ? rng() % 40 : 0, rng() % 2 == 0 ? ' ' : ',');
        const bool lineEnd = rng() % 4 != 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << line);
        test::RecordingDriver d;
        // The codes are a set with one bit for each warning. Only bad coordinates are kept, so
        // that other findings cannot upset the comparison.
        d.sink = Warnings(Warnings::Keep::findings, Warnings::Codes{1} << unsigned(Warning::badCoordinates));
        readPoints(d, "Type=0x2f01\n" + line + (lineEnd ? "\n[END]\n" : ""));
        // The pair as the rules read it, from the line as the reader sees it.
        const std::string seen = lineEnd ? line + "\n" : line;
        const std::size_t open = seen.find('(');
        const std::size_t comma = open == std::string::npos ? open : seen.find(',', open + 1);
        std::vector<std::int32_t> bad;
        bool taken = false;
        float lat = 0;
        float lon = 0;
        if (open == std::string::npos) bad.push_back(std::int32_t(BadPair::noPair));
        else if (comma == std::string::npos) bad.push_back(std::int32_t(BadPair::noComma));
        else {
            const std::string_view latText = std::string_view(seen).substr(open + 1, comma - open - 1);
            const std::string_view lonText = std::string_view(seen).substr(comma + 1);
            // Converted to a double first and then narrowed: 1e39 is a finite double but becomes
            // infinite as a float, which makes the pair unusable.
            lat = static_cast<float>(reference::parseDouble(latText));
            lon = static_cast<float>(reference::parseDouble(lonText));
            if (!std::isfinite(lat) || !std::isfinite(lon)) bad.push_back(std::int32_t(BadPair::notFinite));
            else {
                taken = true;
                // Text such as x converts to 0 without holding a number. The pair is still taken
                // but reported, while a written 0 is not reported.
                if ((lat == 0 && !holdsDecimalLiteral(latText)) || (lon == 0 && !holdsDecimalLiteral(lonText)))
                    bad.push_back(std::int32_t(BadPair::noNumber));
            }
        }
        std::vector<std::int32_t> got;
        for (const Finding& f : d.sink.inLineOrder()) {
            EXPECT_EQ(f.line, 2u);
            got.push_back(f.values[0]);
        }
        EXPECT_EQ(got, bad);
        // A refused pair still leaves one stored point, only without a position.
        ASSERT_EQ(d.map().points.size(), 1u);
        const MapPoint& p = d.map().points[0];
        ASSERT_EQ(p.hasPosition, taken);
        if (taken) {
            EXPECT_EQ(std::make_pair(bits(p.lon), bits(p.lat)), std::make_pair(bits(lon), bits(lat)));
        }
    }
}

TEST(PointReader, PointWithoutCoordinateHasNoPositionAndKeepsBounds) {
    const MapData map = readOne("Type=0x2f01\nLabel=A\n[END]\n");
    ASSERT_EQ(map.points.size(), 1u);
    EXPECT_FALSE(map.points[0].hasPosition);
    // Bounds start inverted, the minimum above and the maximum below any longitude, so the first
    // coordinate read replaces both.
    EXPECT_EQ(map.minLon, 300.0f);
    EXPECT_EQ(map.maxLon, -300.0f);
}

TEST(PointReader, LabelsJoinAndKeepEightyBytesEach) {
    const std::string hundred(100, 'a');
    const MapData map = readOne("Label=" + hundred + "\nLabel=b\tc\n[END]\n");
    EXPECT_EQ(map.label(map.points[0].label), std::string(80, 'a') + "b");
}

TEST(PointReader, ClassificationOrderAndSectionEnd) {
    // "Label=" is tested before "Type=", so a label holding "Type=" is a label; "[END-RGN10]" ends.
    const MapData map = readOne("Label=Type=0x5\nType=0x2f01 \nData0=(1,2)\n[END-RGN10]\nLabel=after\n");
    EXPECT_EQ(map.label(map.points[0].label), "Type=0x5");
    // The blank counts as a zero digit: 0x2f01 becomes 0x2f010, of which 16 bits keep 0xf010.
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
    EXPECT_EQ(two.typeIndex[0].items.items()[0].point, 1u);
    EXPECT_EQ(two.typeIndex[0].items.items()[0].level, 1);
}

TEST(PointReader, StreetIndexOrdersHousesByValueThenBytes) {
    test::RecordingDriver driver;
    driver.map().reset();
    // Each text becomes one point, so its place here is the number behind the @ below: the two
    // plain 12s are points 0 and 3. The 12 with a further byte has the same value but sorts behind
    // both by its bytes.
    const char* houses[] = {"12", "12\xC0", "9", "12", "x", "0"};
    for (const char* h : houses)
        readPoints(driver,
                   std::string("Type=0x2800\nStreetDesc=\xCB\xE5\xED\nHouseNumber=") + h + "\nData0=(1,2)\n[END]\n");
    readPoints(driver, "Type=0x2800\nStreetDesc=B\nData0=(1,2)\n[END]\n");   // no house number
    readPoints(driver, "Type=0x2800\nHouseNumber=5\nData0=(1,2)\n[END]\n");  // no street
    readPoints(driver, "Type=0x2800\nStreetDesc=A\nHouseNumber=1\nData0=(1,2)\n[END]\n");
    readPoints(driver, "Type=0x2800\nStreetDesc=A\nData0=(1,2)\nHouseNumber=");  // no house number, no line end
    MapData& map = driver.map();
    sortIndexes(map);
    // Street B is missing, as a street without a house number is not entered, and A comes first
    // although it was read after the other one.
    ASSERT_EQ(map.streets.size(), 2u);
    EXPECT_EQ(map.streets.begin()->name(), "A");
    // Equal numbers side by side, the newest first; text without digits counts 0.
    EXPECT_EQ(houseNumbers(map, "\xCB\xE5\xED"),
              (std::vector<std::string>{"0@5", "x@4", "9@2", "12@3", "12@0", "12\xC0@1"}));
}

TEST(PointReader, KeepsStreetsAndHouseNumbersOfEveryLengthUpToEightyBytes) {
    for (std::size_t size = 1; size <= 90; ++size) {
        std::string street, house;
        // Changing letters and digits make a shifted, lost or repeated byte visible. The digits
        // step by 7, which visits all ten before repeating, and their start depends on the size.
        for (std::size_t i = 0; i < size; ++i) {
            street += char('A' + i % 26);
            house += char('0' + (i * 7 + size) % 10);
        }
        SCOPED_TRACE(size);
        const MapData map =
            readOne("Type=0x2800\nStreetDesc=" + street + "\nHouseNumber=" + house + "\nData0=(1,2)\n[END]\n");
        // From 81 bytes on the excess is cut off, and the street must be found under its shortened
        // name.
        const std::size_t kept = std::min<std::size_t>(size, 80);
        ASSERT_EQ(map.streets.size(), 1u);
        EXPECT_EQ(map.streets.begin()->name(), street.substr(0, kept));
        EXPECT_EQ(houseNumbers(map, street.substr(0, kept)), (std::vector<std::string>{house.substr(0, kept) + "@0"}));
    }
}

TEST(PointReader, AbortDropsTheSectionAndPumpsEvery32ndLine) {
    // 68 lines: the pumps come on lines 1, 33 and 65, the last two comments and empty lines.
    std::string section = "Type=0x2f01\nLabel=A\n";
    for (int i = 0; i < 64; ++i) section += i % 2 == 0 ? ";c\n" : "\n";
    section += "Data0=(1,2)\n[END]\n";
    test::RecordingDriver driver;
    driver.map().reset();
    driver.abortAtPump = 3;
    readPoints(driver, section);
    EXPECT_TRUE(driver.map().points.empty());
    EXPECT_TRUE(driver.map().typeIndex.empty());
    EXPECT_EQ(driver.pumps, 3u);

    test::RecordingDriver counted;
    counted.map().reset();
    readPoints(counted, section);
    EXPECT_EQ(counted.pumps, 3u);
    EXPECT_EQ(counted.counters(Counter::point), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(counted.values(test::ProgressEvent::Kind::showCounts, 0).empty());

    // An abort already requested drops a section of one line.
    test::RecordingDriver early;
    early.map().reset();
    early.abortAtPump = 1;
    readPoints(early, "Data0=(1,2)\n[END]\n");
    EXPECT_TRUE(early.map().points.empty());
    EXPECT_EQ(early.pumps, 1u);
}

TEST(PointReader, EndOfFileFinishesTheSection) {
    const MapData map = readOne("Type=0x2f01\nLabel=A\nData0=(1,2)");
    ASSERT_EQ(map.points.size(), 1u);
    // Neither an end line nor a line end is needed for the point to be stored and indexed.
    EXPECT_EQ(map.typeIndex.size(), 1u);
}

}  // namespace
}  // namespace zelm::mp
