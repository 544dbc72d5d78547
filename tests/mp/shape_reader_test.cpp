/*
 * Runs the shape reader over section texts, for polylines and polygons, and checks the shapes,
 * vertices, boxes, map bounds, road data and warnings it leaves. readSection reads one section
 * into a recording driver's map and returns the next unread line, which shows where the reader
 * stopped; sections read into one driver share its map. The random tests compare the reader with
 * slower searches and a reference conversion, or with itself on the same lines shifted by a blank.
 * The driver also counts abort checks and can request an abort at a chosen one.
 */
#include "mp/shape_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../support/recording_driver.hpp"
#include "mp/geodesic.hpp"
#include "mp/values.hpp"
#include "reference_parse_double.hpp"

namespace zelm::mp {
namespace {

using test::ProgressEvent;
using test::RecordingDriver;

// Reads one section of the given kind from text positioned after its head line, as the reading loop
// would, into driver.map(); returns the first line left to the caller ("" at the end of the input).
std::string readSection(RecordingDriver& driver, std::string_view text, int kind = kPolylineSection) {
    // Line numbers start again at 1 with each call, since the call makes its own line source,
    // while the shapes, nodes and roads of earlier calls stay in the map.
    MemorySource source(text);
    LineSource lines(source);
    readShapeSection(lines, driver.map(), driver, kind);
    std::string_view line;
    return lines.next(kShapeLineLimit, line) ? std::string(line) : std::string();
}

// Gives longitude first, the reverse of the text, where (1,2) is latitude 1 and longitude 2 and so
// comes out as the pair 2, 1. Expectations compared with it are written in the same swapped order.
std::vector<std::pair<float, float>> lonLats(const MapData& map, const MapShape& s) {
    std::vector<std::pair<float, float>> out;
    for (const GeoPoint& p : map.vertices(s)) out.emplace_back(p.lon, p.lat);
    return out;
}

// Cut towards zero for each segment, as link lengths are sums of whole metres and not the cut of
// an exact sum.
std::int32_t metres(float lat1, float lon1, float lat2, float lon2) {
    return std::int32_t(geodesicDistance(lat1, lon1, lat2, lon2));
}

TEST(ShapeReader, ReadsAPolylineAndTheSamePolygonWithoutItsLabel) {
    const std::string body = "Type=0x1\nLabel=\xD2\xE2\xE5\xF0\xF1\xEA\xE0\xFF\nEndLevel=2\n"
                             "Data0=(55.5,37.5),(55.6,37.7),(55.7,37.5)\n[END]\n[POI]\n";
    // The same text read as the other kind must differ in three places only: the list it fills,
    // the label, which a polygon does not keep, and the counter that is set.
    for (const int kind : {kPolylineSection, kPolygonSection}) {
        SCOPED_TRACE(kind);
        RecordingDriver d;
        EXPECT_EQ(readSection(d, body, kind), "[POI]\n");
        const MapData& map = d.map();
        const auto& shapes = kind == kPolylineSection ? map.polylines : map.polygons;
        EXPECT_TRUE((kind == kPolylineSection ? map.polygons : map.polylines).empty());
        ASSERT_EQ(shapes.size(), 1u);
        const MapShape& s = shapes[0];
        EXPECT_EQ(map.label(s.label), kind == kPolylineSection ? "\xD2\xE2\xE5\xF0\xF1\xEA\xE0\xFF" : "");
        EXPECT_EQ(s.type, 0x1);
        EXPECT_EQ(s.dataLevel, 0);
        EXPECT_EQ(s.endLevel, 2);
        const std::vector<std::pair<float, float>> want = {{37.5f, 55.5f}, {37.7f, 55.6f}, {37.5f, 55.7f}};
        EXPECT_EQ(lonLats(map, s), want);
        EXPECT_EQ(s.minLon, 37.5f);
        EXPECT_EQ(s.maxLon, 37.7f);
        EXPECT_EQ(s.minLat, 55.5f);
        EXPECT_EQ(s.maxLat, 55.7f);
        EXPECT_EQ(s.sourceLine, 4u);  // the data line, counted from the first line after the head
        EXPECT_EQ(map.minLon, 37.5f);
        EXPECT_EQ(map.maxLat, 55.7f);
        EXPECT_TRUE(map.roads.empty());
        const Counter counter = kind == kPolylineSection ? Counter::line : Counter::polygon;
        EXPECT_EQ(d.counters(counter), std::vector<std::int64_t>{1});
    }
}

TEST(ShapeReader, EachDataLineBeginsAnObjectThatKeepsLabelTypeAndLevels) {
    RecordingDriver d;
    // Three empty shapes stand in the map first, so the new ones get the places 3 and 4 and the
    // counter reports 4 and 5: it follows the size of the list, not the objects of the section.
    d.map().polylines.resize(3);  // earlier sections
    readSection(d, "Type=0x16\nLabel=A\nData0=(1,2),(3,4)\n; comment\nData1=(5,6)\nLabel=B\n[END]\n");
    const auto& lines = d.map().polylines;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(d.map().label(lines[3].label), "A");
    EXPECT_EQ(d.map().label(lines[4].label), "AB");  // the label carries over and grows
    EXPECT_EQ(lines[4].type, 0x16);
    EXPECT_EQ(std::make_pair(lines[3].dataLevel, lines[3].endLevel), std::make_pair(std::uint8_t(0), std::uint8_t(0)));
    EXPECT_EQ(std::make_pair(lines[4].dataLevel, lines[4].endLevel), std::make_pair(std::uint8_t(1), std::uint8_t(1)));
    EXPECT_EQ(lonLats(d.map(), lines[4]), (std::vector<std::pair<float, float>>{{6.0f, 5.0f}}));
    EXPECT_EQ(lines[4].minLon, 6.0f);  // the box starts afresh
    EXPECT_EQ(lines[4].minLat, 5.0f);
    EXPECT_EQ(lines[3].sourceLine, 3u);
    EXPECT_EQ(lines[4].sourceLine, 5u);
    // The counter follows every stored object; only the object that a further "Data" line ends is
    // shown at once.
    const std::vector<ProgressEvent> want = {
        {ProgressEvent::Kind::counter, int(Counter::line), 4},
        {ProgressEvent::Kind::showCounts},
        {ProgressEvent::Kind::counter, int(Counter::line), 5},
    };
    EXPECT_EQ(d.events, want);
}

TEST(ShapeReader, ReadsLevelsAsTheKeysSay) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::pair<int, int>> levels;
    };
    // As long as no end level is stated it follows the data level, and a stated one wins whether
    // it comes before or after the data line. A key without digits leaves the level of the object
    // before it. 257 is 0x101, whose low byte is 1. A blank before the digits is skipped, and a
    // blank or bracket behind them ends the number, so the = need not follow directly.
    const Case cases[] = {
        {"stated end level holds for every object", "EndLevel=3\nData0=(1,1)\nData2=(1,1)\n", {{0, 3}, {2, 3}}},
        {"Levels= is an end level too", "Levels=4\nData1=(1,1)\n", {{1, 4}}},
        {"an end level after the data line", "Data1=(1,1)\nEndLevel=5\n", {{1, 5}}},
        {"Data= keeps the level", "Data2=(1,1)\nData=(1,1)\n", {{2, 2}, {2, 2}}},
        {"a level without digits changes nothing", "Data3=(1,1)\nDatax=(1,1)\n", {{3, 3}, {3, 3}}},
        {"the low byte of the level", "Data257=(1,1)\n", {{1, 1}}},
        {"a level read as a decimal number",
         "Data 1=(1,1)\nData2 =(1,1)\nData3(1,1)\nData-=(1,1)\n",
         {{1, 1}, {2, 2}, {3, 3}, {3, 3}}},
        {"no data line: one object, no vertices", "Type=0x2\n", {{0, 250}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDriver d;
        readSection(d, c.body + "[END]\n");
        std::vector<std::pair<int, int>> got;
        for (const MapShape& s : d.map().polylines) got.emplace_back(s.dataLevel, s.endLevel);
        EXPECT_EQ(got, c.levels);
    }
}

// Type, levels and label of every object of one section, in the order stored.
struct Attributes {
    int type, dataLevel, endLevel;
    std::string label;
    bool operator==(const Attributes&) const = default;
};
// Lets the test library print a failed comparison in readable form. The switch back to decimal is
// needed because std::hex stays set on the stream and would change how the levels are written.
std::ostream& operator<<(std::ostream& out, const Attributes& a) {
    return out << "{0x" << std::hex << a.type << std::dec << ", " << a.dataLevel << "/" << a.endLevel << ", '"
               << a.label << "'}";
}
std::vector<Attributes> attributesOf(const MapData& map, const std::vector<MapShape>& shapes) {
    std::vector<Attributes> out;
    for (const MapShape& s : shapes) out.push_back({s.type, s.dataLevel, s.endLevel, std::string(map.label(s.label))});
    return out;
}

TEST(ShapeReader, GivesObjectsStoredBeforeTheirAttributeLinesTheSectionsFinalValues) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<Attributes> want;
    };
    // In the mixed case the first object is stored when Data1= comes, with type 1 and end level 3
    // but no label, so only L is filled in later; the second has all three and keeps them; the
    // third is still open and takes type 2 and end level 4. An end level merely copied from the
    // data level counts as lacking, so Levels=4 replaces 1 and 2. 250 is the mark for no end
    // level: the first object keeps 1 and only the open one shows the 250.
    const Case cases[] = {
        {"all after the rings, as stock converters write polygons",
         "Data0=(1,1),(1,2),(2,1)\nData0=(5,5),(5,6),(6,5)\nData0=(7,7)\nType=0x13\nEndLevel=2\nLabel=Lake\n[END]\n",
         {{0x13, 0, 2, "Lake"}, {0x13, 0, 2, "Lake"}, {0x13, 0, 2, "Lake"}}},
        {"at the end of the file too",
         "Data0=(1,1)\nData0=(2,2)\nType=0x13\nEndLevel=2\nLabel=Lake\n",
         {{0x13, 0, 2, "Lake"}, {0x13, 0, 2, "Lake"}}},
        {"each attribute only where it lacked",
         "Type=0x1\nData0=(1,1)\nEndLevel=3\nData1=(2,2)\nLabel=L\nData2=(3,3)\nType=0x2\nEndLevel=4\n[END]\n",
         {{0x1, 0, 3, "L"}, {0x1, 1, 3, "L"}, {0x2, 2, 4, "L"}}},
        {"a label given early is kept, and grows for later objects",
         "Label=A\nData0=(1,1)\nData0=(2,2)\nLabel=B\n[END]\n",
         {{0, 0, 0, "A"}, {0, 0, 0, "AB"}}},
        {"the end level read from a data line gives way",
         "Data1=(1,1)\nData2=(2,2)\nLevels=4\n[END]\n",
         {{0, 1, 4, ""}, {0, 2, 4, ""}}},
        {"a stated end level of 250 states none",
         "Data1=(1,1)\nData2=(2,2)\nEndLevel=250\n[END]\n",
         {{0, 1, 1, ""}, {0, 2, 250, ""}}},
        {"the last end level counts",
         "Data1=(1,1)\nEndLevel=3\nData2=(2,2)\nEndLevel=5\n[END]\n",
         {{0, 1, 3, ""}, {0, 2, 5, ""}}},
        {"a label line that holds Nod= is a node line",
         "Data0=(1,1)\nData0=(2,2)\nLabel=Nodine=0\nType=0x5\n[END]\n",
         {{0x5, 0, 0, ""}, {0x5, 0, 0, ""}}},
        {"a type written in a label is no type line",
         "Data0=(1,1)\nData0=(2,2)\nLabel=Type=0x9\n[END]\n",
         {{0, 0, 0, "Type=0x9"}, {0, 0, 0, "Type=0x9"}}},
        {"no attribute lines at all", "Data0=(1,1)\nData3=(2,2)\n[END]\n", {{0, 0, 0, ""}, {0, 3, 3, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int kind : {kPolylineSection, kPolygonSection}) {
            SCOPED_TRACE(kind);
            RecordingDriver d;
            MapData& map = d.map();
            // Objects of earlier sections are none of this section's business.
            map.polylines.resize(2);
            map.polygons.resize(2);
            readSection(d, c.body, kind);
            // Expected first are the two shapes placed above. They are taken from the list this
            // kind of section does not write to, which still holds exactly those two, untouched.
            std::vector<Attributes> want = attributesOf(map, kind == kPolylineSection ? map.polygons : map.polylines);
            for (Attributes a : c.want) {
                if (kind == kPolygonSection) a.label.clear();  // polygons never carry a label
                want.push_back(a);
            }
            const auto& shapes = kind == kPolylineSection ? map.polylines : map.polygons;
            EXPECT_EQ(attributesOf(map, shapes), want);
        }
    }
}

TEST(ShapeReader, LeavesObjectsStoredBeforeAnAbortOrADroppingTypeAsTheyWere) {
    // Lines and checks of the abort flag: Data0 1, Data0 2, EndLevel 3, Label 4, Type 5, [END] 6.
    const std::string body = "Data0=(1,1)\nData0=(2,2)\nEndLevel=2\nLabel=A\nType=0x";
    // Values for objects stored earlier are filled in only when the section finishes normally. The
    // second data line stores the first object; a dropping type, or an abort at the end line, then
    // discards the open second one and leaves the first without the level and label already read.
    for (const char* type : {"4E", "13"}) {
        SCOPED_TRACE(type);
        RecordingDriver d;
        readSection(d, body + type + "\n[END]\n");
        const std::vector<Attributes> first = {{0, 0, 0, ""}};
        if (std::string_view(type) == "4E") EXPECT_EQ(attributesOf(d.map(), d.map().polylines), first);
        else
            EXPECT_EQ(attributesOf(d.map(), d.map().polylines),
                      (std::vector<Attributes>{{0x13, 0, 2, "A"}, {0x13, 0, 2, "A"}}));
        RecordingDriver aborted;
        aborted.abortAtCheck = 6;
        readSection(aborted, body + type + "\n[END]\n");
        EXPECT_EQ(attributesOf(aborted.map(), aborted.map().polylines), first);
    }
}

TEST(ShapeReader, TakesCoordinatePairsAsFarAsTheLineHoldsThem) {
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::pair<float, float>> points;
    };
    // A pair is found by its ( and the next comma, whatever stands between. In (1,2),(3;4),(5,6)
    // the second pair runs to the comma behind the ), so its latitude reads as 3 and its
    // longitude, whose text starts with a (, as 0. The search goes on behind that comma and finds
    // (5,6) as a pair of its own. (1,(2,3) gives two pairs in the same way.
    const Case cases[] = {
        {"no ')' needed", "Data0=(55.1,37.2", {{37.2f, 55.1f}}},
        {"pairs without commas between them", "Data0=(1,2)(3,4)", {{2, 1}, {4, 3}}},
        {"a pair that overflows a float is skipped",
         "Data0=(55.1,37.2),(1e39,37.3),(55.2,-1e39),(55.3,37.4)",
         {{37.2f, 55.1f}, {37.4f, 55.3f}}},
        {"the pair ends at the next ','", "Data0=(1,2),(3;4),(5,6)", {{2, 1}, {0, 3}, {6, 5}}},
        {"a '(' without ',' on the rest of the line", "Data0=(1,2),(3", {{2, 1}}},
        {"a control byte ends the search for '('", "Data0=(1,2)\t(3,4)", {{2, 1}}},
        {"the next '(' is searched after the ','", "Data0=(1,(2,3)", {{0, 1}, {3, 2}}},
        {"values read as decimal conversions do", "Data0=( 1.5e1 , -2x)", {{-2, 15}}},
        {"no pair at all", "Data0=", {}},
        {"a '(' before the key does not count", "(9,9)Data0=(1,2)", {{2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDriver d;
        readSection(d, c.line + "\n[END]\n");
        ASSERT_EQ(d.map().polylines.size(), 1u);
        EXPECT_EQ(lonLats(d.map(), d.map().polylines[0]), c.points);
    }
    RecordingDriver d;
    readSection(d, "Data0=(1e39,2)\n[END]\n");
    EXPECT_EQ(d.map().minLon, kBoundsMinStart);  // a skipped pair widens nothing
    EXPECT_EQ(d.map().polylines[0].maxLat, kBoundsMaxStart);
}

// The pairs of a data line (the line as the reader sees it) read one search at a time, as the rules
// for pairs say: the reader's sixteen-byte searches must find what these find.
struct PairsRead {
    std::vector<std::pair<float, float>> points;             // lon, lat
    // Pairs are counted from 1, the refused ones included; 0 goes with a line that has no pair at
    // all.
    std::vector<std::pair<std::int32_t, std::int32_t>> bad;  // what, pair
};
PairsRead pairsAsTheRulesSay(std::string_view line, std::size_t from) {
    PairsRead out;
    for (std::int32_t pair = 1;; ++pair) {
        // The search for ( stops at a control byte as well as at the end of the line, so the byte
        // found must be checked. The search for the comma below has no such stop and runs over the
        // whole rest of the line.
        const std::size_t open = from + valueUntil(line, from, '(').size();
        if (open >= line.size() || line[open] != '(') {
            // Only a line without a first pair is reported; after that, finding no further ( is
            // the normal end.
            if (pair == 1) out.bad.emplace_back(std::int32_t(BadPair::noPair), 0);
            return out;
        }
        const std::size_t comma = line.find(',', open + 1);
        if (comma == std::string_view::npos) {
            out.bad.emplace_back(std::int32_t(BadPair::noComma), pair);
            return out;
        }
        const std::string_view latText = line.substr(open + 1, comma - open - 1);
        const std::string_view lonText = line.substr(comma + 1);
        const auto lat = static_cast<float>(reference::parseDouble(latText));
        const auto lon = static_cast<float>(reference::parseDouble(lonText));
        // The next search starts behind the comma, not behind the longitude, so a ( inside the
        // longitude text opens another pair. It is moved before the finiteness test, as otherwise
        // a refused pair would be found again without end.
        from = comma + 1;
        if (!std::isfinite(lat) || !std::isfinite(lon)) {
            out.bad.emplace_back(std::int32_t(BadPair::notFinite), pair);
            continue;
        }
        // A coordinate that is 0 only because its text holds no number is reported, but the pair
        // is kept as a vertex.
        if ((lat == 0 && !holdsDecimalLiteral(latText)) || (lon == 0 && !holdsDecimalLiteral(lonText)))
            out.bad.emplace_back(std::int32_t(BadPair::noNumber), pair);
        out.points.emplace_back(lon, lat);
    }
}

TEST(ShapeReader, FindsThePairsThatTheRulesFindOnLinesOfAnyLengthAndEnd) {
    // Lines glued from pieces of pairs and bytes that end searches, of every length around the sixteen
    // bytes the searches take at a time, with and without a line end; a NUL byte ends the line. Bounds
    // are compared bit for bit, as 0 and -0 both widen them.
    const std::string pieces[] = {"(",
                                  ",",
                                  ")",
                                  "),(",
                                  "(55.6385308,12.5689306)",
                                  "0",
                                  "-0",
                                  "1.5",
                                  "-37.25",
                                  "1e39",
                                  "x",
                                  " ",
                                  "\t",
                                  "\r",
                                  ";",
                                  std::string(1, '\0'),
                                  "12345678901234567",
                                  "12.5508958",
                                  "-0.0000001",
                                  "1234567.",
                                  "12345678",
                                  "7.12345678",
                                  "e5",
                                  "E",
                                  "."};
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    std::mt19937 rng(18);
    for (int round = 0; round < 4000; ++round) {
        std::string line = "Data0=";
        // One round in ten may glue up to 699 pieces, the others up to 23, which gives both short
        // lines that end inside one search and long lines with many pairs.
        const int parts = int(rng() % (round % 10 == 0 ? 700 : 24));
        for (int p = 0; p < parts; ++p) line += pieces[rng() % std::size(pieces)];
        // In about one round of four the input ends right behind the pieces, so the last search
        // must stop at the end of the text without a line end to catch it.
        const bool lineEnd = rng() % 4 != 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << line);
        RecordingDriver d;
        d.sink = Warnings(Warnings::Keep::findings, Warnings::Codes{1} << unsigned(Warning::badCoordinates));
        readSection(d, lineEnd ? line + "\n[END]\n" : line);
        std::string seen = lineEnd ? line + "\n" : line;
        seen = seen.substr(0, seen.find('\0'));  // the line as the reader sees it
        // The 6 is the length of Data0=, so the rules start looking for pairs right behind the
        // key.
        const PairsRead want = pairsAsTheRulesSay(seen, 6);
        ASSERT_EQ(d.map().polylines.size(), 1u);
        const MapShape& s = d.map().polylines[0];
        ASSERT_EQ(lonLats(d.map(), s), want.points);
        std::vector<std::pair<std::int32_t, std::int32_t>> bad;
        for (const Finding& f : d.sink.inLineOrder()) {
            EXPECT_EQ(f.line, 1u);
            bad.emplace_back(f.values[0], f.values[1]);
        }
        EXPECT_EQ(bad, want.bad);
        // Box and bounds are built anew from the expected vertices, in their order and with the
        // same widening functions. Refused pairs are missing there, so a reader that widened with
        // one of them would show a difference.
        MapShape box;
        MapData bounds;
        for (const auto& [lon, lat] : want.points) {
            widenBox(box, lon, lat);
            bounds.widenBounds(lon, lat);
        }
        EXPECT_EQ(std::make_tuple(bits(s.minLon), bits(s.minLat), bits(s.maxLon), bits(s.maxLat)),
                  std::make_tuple(bits(box.minLon), bits(box.minLat), bits(box.maxLon), bits(box.maxLat)));
        const MapData& map = d.map();
        EXPECT_EQ(std::make_tuple(bits(map.minLon), bits(map.minLat), bits(map.maxLon), bits(map.maxLat)),
                  std::make_tuple(bits(bounds.minLon), bits(bounds.minLat), bits(bounds.maxLon), bits(bounds.maxLat)));
    }
}

TEST(ShapeReader, ReadsCoordinatesOfEveryCommonShapeAsTheDecimalConversionDoes) {
    // Literals around the forms read in place (up to seven digits before and after the '.'), with the
    // bytes that may follow them, in pairs as maps write them and otherwise.
    std::mt19937 rng(21);
    const auto digits = [&](unsigned count) {
        std::string out;
        for (unsigned i = 0; i < count; ++i) out += char('0' + rng() % 10);
        return out;
    };
    const auto literal = [&] {
        const char* const signs[] = {"", "", "", "-", "+", " "};
        std::string out = signs[rng() % std::size(signs)] + digits(unsigned(rng() % 10));
        if (rng() % 4 != 0) out += "." + digits(unsigned(rng() % 10));
        const char* const tails[] = {"", "", "", "", "e3", "E-2", "e", "x", ".5", "5"};
        return out + tails[rng() % std::size(tails)];
    };
    for (int round = 0; round < 20000; ++round) {
        std::string line = "Data0=";
        // Writes one to four pairs. Between pairs the comma is left out about one time in eight.
        // The last pair is either closed and followed by a comma or left open, so that its
        // longitude runs up to the line end or the end of the input.
        for (int pair = int(rng() % 4); pair >= 0; --pair) {
            line += "(" + literal() + "," + literal();
            if (pair != 0 || rng() % 2 != 0) line += pair != 0 && rng() % 8 == 0 ? ")" : "),";
        }
        const bool lineEnd = rng() % 4 != 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << line);
        RecordingDriver d;
        d.sink = Warnings(Warnings::Keep::findings, Warnings::Codes{1} << unsigned(Warning::badCoordinates));
        readSection(d, lineEnd ? line + "\n[END]\n" : line);
        const PairsRead want = pairsAsTheRulesSay(lineEnd ? line + "\n" : line, 6);
        ASSERT_EQ(d.map().polylines.size(), 1u);
        ASSERT_EQ(lonLats(d.map(), d.map().polylines[0]), want.points);
        // Only the number of findings is compared, as the test before this one compares their
        // kinds and pair numbers.
        EXPECT_EQ(d.sink.inLineOrder().size(), want.bad.size());
    }
}

TEST(ShapeReader, ReadsTheValuesOfTypeAndNodeLinesAsTheRulesSay) {
    // Values of every length around the eight and sixteen bytes the searches take at a time, cut by
    // control bytes, NUL bytes, ',' or the end of the input.
    const std::string pieces[] = {"0", "1",     "2",  "x",         "4E",
                                  ",", " ",     "\t", "\r",        std::string(1, '\0'),
                                  "-", "99999", "+",  "123456789", "2147483648"};
    std::mt19937 rng(16);
    for (int round = 0; round < 4000; ++round) {
        std::string value;
        for (int p = int(rng() % 9); p > 0; --p) value += pieces[rng() % std::size(pieces)];
        const bool lineEnd = rng() % 4 != 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << value);
        const auto seen = [&](const std::string& line) {
            const std::string whole = lineEnd ? line + "\n" : line;
            return whole.substr(0, whole.find('\0'));
        };

        RecordingDriver typed;
        readSection(typed, "Type=" + value + (lineEnd ? "\n" : ""));
        const std::uint16_t type = parseTypeValue(valueAt(seen("Type=" + value), 5));
        // Type 0x4E drops the section, so there is no polyline to look at. In the other case at(0)
        // throws if the polyline is missing, which fails the test instead of reading past the end.
        if (type == 0x4E) EXPECT_TRUE(typed.map().polylines.empty());
        else EXPECT_EQ(typed.map().polylines.at(0).type, type);

        RecordingDriver noded;
        // Three vertices make 0 to 2 the only valid indexes. The data line has to come first, as a
        // node naming a vertex not read yet is ignored.
        readSection(noded, "RoadID=1\nData0=(1,1),(2,2),(3,3)\nNod1=" + value + (lineEnd ? "\n" : ""));
        const std::string node = seen("Nod1=" + value);
        const std::string_view first = valueUntil(node, 5, ',');
        const std::size_t end = 5 + first.size();
        const std::int32_t index = parseDecimal(first);
        // The index ends at a comma or a control byte, and only behind a comma is there an id to
        // read; otherwise the id is 0. The id in turn stops at the next comma.
        const std::int32_t id =
            end < node.size() && node[end] == ',' ? parseDecimal(valueUntil(node, end + 1, ',')) : 0;
        using Nodes = std::vector<std::pair<std::int32_t, std::int32_t>>;
        Nodes nodes;
        for (const RouteNode& n : noded.map().routeNodes) nodes.emplace_back(n.nodeId, n.pointIndex);
        // An index outside the vertices gives no node at all, rather than one moved into range.
        const Nodes want = index >= 0 && index < 3 ? Nodes{{id, index}} : Nodes{};
        EXPECT_EQ(nodes, want);
    }
}

TEST(ShapeReader, ClassifiesEachLineByTheFirstKeyItHolds) {
    RecordingDriver d;
    readSection(d,
                "Label=Nodine Street\n"  // "Nod" without '=' behind it: a label
                "Label=Type=0x4E\n"      // a label, not a type
                "Type=0x2800 \n"         // a trailing blank shifts the digits
                "Label=Data0=(1,2)\n"    // a label, not a data line
                "Data0=(10,20),(11,21)\n"
                "Nod1=1,55,0\n"    // a node line, however the rest looks
                "Data1=(30,40)\n"  // after a node line: ignored
                "[END-RGN80]\n");  // any of the three end lines ends the section
    ASSERT_EQ(d.map().polylines.size(), 1u);
    const MapShape& s = d.map().polylines[0];
    EXPECT_EQ(d.map().label(s.label), "Nodine StreetType=0x4EData0=(1,2)");
    // The blank counts as a zero digit: 0x2800 becomes 0x28000, of which 16 bits keep 0x8000.
    EXPECT_EQ(s.type, 0x8000);
    EXPECT_EQ(s.points.size(), 2u);
    // With Data1= read the maximum would be 30, so the ignored line has not widened the bounds
    // either.
    EXPECT_EQ(d.map().maxLat, 11.0f);
}

// Everything a section read leaves in the map and the warnings, as text.
std::string readingOf(RecordingDriver& d, int kind) {
    // Boxes are written as bit patterns, so that 0 and -0 or a difference in the last place shows
    // in the text. With everything in one string, a single comparison covers all the lists and
    // prints what differs.
    std::ostringstream out;
    MapData& map = d.map();
    for (const auto* shapes : {&map.polylines, &map.polygons})
        for (const MapShape& s : *shapes) {
            out << "shape " << s.type << ' ' << int(s.dataLevel) << ' ' << int(s.endLevel) << ' ' << map.label(s.label)
                << ' ' << s.sourceLine << " [" << std::bit_cast<std::uint32_t>(s.minLon) << ' '
                << std::bit_cast<std::uint32_t>(s.minLat) << ' ' << std::bit_cast<std::uint32_t>(s.maxLon) << ' '
                << std::bit_cast<std::uint32_t>(s.maxLat) << ']';
            for (const auto& [lon, lat] : lonLats(map, s)) out << ' ' << lon << ',' << lat;
            out << '\n';
        }
    for (const RoadRecord& r : map.roads)
        out << "road " << r.roadId << ' ' << r.polyline << ' ' << int(r.speed) << ' ' << int(r.roadClass) << ' '
            << int(r.oneWay) << '\n';
    for (const RouteNode& n : map.routeNodes) out << "node " << n.nodeId << ' ' << n.pointIndex << '\n';
    for (const RouteLink& l : map.routeLinks)
        out << "link " << l.fromNode << ' ' << l.toNode << ' ' << l.length << ' ' << l.fromPoint << ' ' << l.toPoint
            << '\n';
    for (const Finding& f : d.sink.inLineOrder())
        out << "warning " << f.line << ' ' << int(f.code) << ' ' << f.values[0] << ' ' << f.values[1] << ' '
            << f.values[2] << '\n';
    out << "kind " << kind;
    return out.str();
}

TEST(ShapeReader, ClassifiesALineThatBeginsWithItsKeyAsAnyOtherLine) {
    // A key is found anywhere in its line, so a blank in front of every line changes nothing that is
    // read, but keeps every line from the classification by the line's first bytes.
    const std::string heads[] = {"Type=",  "Data0=",      "Data",         "Data3=",        "Nod1=", "Nod",
                                 "Label=", "Levels=",     "EndLevel=",    "RoadID=",       "[END]", "[END-RGN40]",
                                 "X=",     "RouteParam=", "RouteParams=", "DirIndicator=", "Nodine"};
    const std::string tails[] = {"0x1",
                                 "(1.5,2)",
                                 "(3,4),(5,6)",
                                 ",",
                                 "3",
                                 "D",
                                 "R",
                                 "N",
                                 "L",
                                 "E",
                                 "T",
                                 "[",
                                 "=",
                                 "Nod",
                                 "Type=0x4E",
                                 "Label=x",
                                 "[END]",
                                 "Data1=(3,4)",
                                 "RouteParam=2,1",
                                 "RoadID=5",
                                 "EndLevel=2",
                                 "Levels=3",
                                 "DirIndicator=1",
                                 " ",
                                 "abcdefghijklmnop",
                                 "1,7",
                                 "\t"};
    std::mt19937 rng(25);
    for (int round = 0; round < 6000; ++round) {
        std::vector<std::string> lines;
        // Each line is a key with up to four fragments behind it, some of them keys themselves, so
        // one line can hold several keys. End lines are among them, so a section may stop early or
        // run on to the end of the input.
        for (int n = int(rng() % 10); n >= 0; --n) {
            std::string line = heads[rng() % std::size(heads)];
            for (int t = int(rng() % 5); t > 0; --t) line += tails[rng() % std::size(tails)];
            lines.push_back(line);
        }
        const int kind = rng() % 2 != 0 ? kPolylineSection : kPolygonSection;
        std::string plain;
        std::string blanked;
        for (const std::string& line : lines) {
            plain += line + "\n";
            blanked += " " + line + "\n";
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ":\n" << plain);
        RecordingDriver a;
        RecordingDriver b;
        a.sink = Warnings(Warnings::Keep::findings, Warnings::kAllCodes);
        b.sink = Warnings(Warnings::Keep::findings, Warnings::kAllCodes);
        const std::string leftA = readSection(a, plain, kind);
        const std::string leftB = readSection(b, blanked, kind);
        // Only whether something is left is compared, as the remaining line itself differs by its
        // blank.
        EXPECT_EQ(leftA.empty(), leftB.empty());
        ASSERT_EQ(readingOf(a, kind), readingOf(b, kind));
    }
}

TEST(ShapeReader, KeepsAtMost80LabelBytesFromEachLine) {
    RecordingDriver d;
    readSection(d, "Label=" + std::string(100, 'x') + "\nLabel=yz\tw\n[END]\n");
    // The limit counts for each line, so the joined label reaches 82 bytes; the tab ends the
    // second value before w.
    EXPECT_EQ(d.map().label(d.map().polylines[0].label), std::string(80, 'x') + "yz");
}

TEST(ShapeReader, BuildsTheRoadDataOfARoutablePolyline) {
    RecordingDriver d;
    // Two polylines exist already, so the road has to refer to the new one by 2, its place in the
    // map and not in the section.
    d.map().polylines.resize(2);
    // RouteParam gives an index into a speed table first, 3 for 60, then the road class. A node
    // line gives a vertex index and then a node id, so Nod2=4,200,0 puts node 200 on the last of
    // the five vertices.
    readSection(d, "RoadID=7\nRouteParam=3,2,0,0,0,0,0,0,0,0,0,0\nDirIndicator=1\nType=0x1\n"
                   "Data0=(55.5,37.5),(55.6,37.7),(55.7,37.5),(55.8,37.6),(55.9,37.9)\n"
                   "Nod1=0,100,0\nNod2=4,200,0\n[END]\n");
    const MapData& map = d.map();
    ASSERT_EQ(map.roads.size(), 1u);
    const RoadRecord& r = map.roads[0];
    EXPECT_EQ(r.roadId, 7);
    EXPECT_EQ(r.polyline, 2u);
    EXPECT_EQ(r.speed, 60);
    EXPECT_EQ(r.roadClass, 2);
    EXPECT_EQ(r.oneWay, 1);
    ASSERT_EQ(map.routeNodes.size(), 2u);
    EXPECT_EQ(map.routeNodes[0].nodeId, 100);
    EXPECT_EQ(map.routeNodes[0].pointIndex, 0);
    EXPECT_EQ(map.routeNodes[1].nodeId, 200);
    EXPECT_EQ(map.routeNodes[1].pointIndex, 4);
    EXPECT_EQ(map.routeNodes[1].lon, 37.9f);
    EXPECT_EQ(map.routeNodes[1].lat, 55.9f);
    ASSERT_EQ(map.routeLinks.size(), 1u);
    const RouteLink& link = map.routeLinks[0];
    // Each segment is cut to whole metres before the sum.
    const std::int32_t want = metres(55.5f, 37.5f, 55.6f, 37.7f) + metres(55.6f, 37.7f, 55.7f, 37.5f) +
                              metres(55.7f, 37.5f, 55.8f, 37.6f) + metres(55.8f, 37.6f, 55.9f, 37.9f);
    // The sum above is computed with the distance function, so its four parts are also pinned as
    // numbers, which shows a change in that function. They make 68261 metres.
    EXPECT_EQ(want, 16831 + 16807 + 12782 + 21841);
    EXPECT_EQ(link.length, want);
    // Nodes, road and points are given by index: the two nodes in the node list, the road in the
    // road list and the points within the polyline.
    EXPECT_EQ(std::make_tuple(link.fromNode, link.toNode, link.road, link.fromPoint, link.toPoint),
              std::make_tuple(0u, 1u, 0u, std::int16_t(0), std::int16_t(4)));
}

TEST(ShapeReader, SharesNodesBetweenRoadsByTheirIds) {
    RecordingDriver d;
    readSection(d, "RoadID=1\nData0=(1,1),(1,2),(1,3)\nNod1=0,10,0\nNod2=2,20,0\n[END]\n");
    readSection(d, "RoadID=2\nData0=(1,3),(2,3)\nNod1=0,20,0\nNod2=1,30,0\n[END]\n");
    const MapData& map = d.map();
    // Node id 20 ends the first road and begins the second, so the four node lines make three
    // nodes.
    ASSERT_EQ(map.routeNodes.size(), 3u);
    EXPECT_EQ(map.routeNodes[1].nodeId, 20);
    EXPECT_EQ(map.routeNodes[1].pointIndex, 2);  // the first road's position stays
    ASSERT_EQ(map.routeLinks.size(), 2u);
    EXPECT_EQ(std::make_pair(map.routeLinks[1].fromNode, map.routeLinks[1].toNode), std::make_pair(1u, 2u));
    EXPECT_EQ(map.routeLinks[1].road, 1u);
    // The shared node keeps its place on the first road, vertex 2, while on this road it is vertex
    // 0. A link therefore carries vertex positions of its own.
    EXPECT_EQ(map.routeLinks[1].fromPoint, 0);
    EXPECT_EQ(map.roads[1].polyline, 1u);
}

TEST(ShapeReader, StoresRoadDataOnlyWhenTheSectionMakesARoad) {
    struct Case {
        const char* name;
        std::string body;
        std::size_t roads, nodes, links;
        std::int32_t length;  // of the first link, when there is one
    };
    // A road is stored when the section has a RoadID other than -1 and at least one usable node,
    // and a link needs two nodes. Node lines are checked against the vertices read so far, so
    // Nod1=0 before the data line is ignored although vertex 0 comes later; of those four only
    // Nod4=1 is left. Going from a later vertex to an earlier one gives a link of length 0.
    const Case cases[] = {
        {"nodes backwards give length 0", "RoadID=1\nData0=(1,1),(1,2),(1,3)\nNod1=2,1,0\nNod2=0,2,0\n", 1, 2, 1, 0},
        {"a single node: no link", "RoadID=1\nData0=(1,1),(1,2)\nNod1=0,1,0\n", 1, 1, 0, 0},
        {"no RoadID", "Data0=(1,1),(1,2)\nNod1=0,1,0\nNod2=1,2,0\n", 0, 0, 0, 0},
        {"RoadID=-1 is no road", "RoadID=-1\nData0=(1,1),(1,2)\nNod1=0,1,0\nNod2=1,2,0\n", 0, 0, 0, 0},
        {"no node lines", "RoadID=1\nData0=(1,1),(1,2)\n", 0, 0, 0, 0},
        {"nodes naming missing vertices are ignored",
         "RoadID=1\nNod1=0,5,0\nData0=(1,1),(1,2)\nNod2=2,6,0\nNod3=-1,7,0\nNod4=1,8,0\n", 1, 1, 0, 0},
        {"a node line with one value", "RoadID=1\nData0=(1,1),(1,2)\nNod1=1\nNod2=0,3\n", 1, 2, 1, 0},
        {"a link over equal vertices", "RoadID=1\nData0=(1,1),(1,1),(1,1)\nNod1=0,1,0\nNod2=2,2,0\n", 1, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDriver d;
        readSection(d, c.body + "[END]\n");
        EXPECT_EQ(d.map().roads.size(), c.roads);
        EXPECT_EQ(d.map().routeNodes.size(), c.nodes);
        ASSERT_EQ(d.map().routeLinks.size(), c.links);
        if (c.links > 0) {
            EXPECT_EQ(d.map().routeLinks[0].length, c.length);
        }
    }
    RecordingDriver d;
    readSection(d, "RoadID=1\nData0=(1,1),(1,2)\nNod1=1\nNod2=0,3\n[END]\n");
    EXPECT_EQ(d.map().routeNodes[0].nodeId, 0);  // the missing second value reads as 0
    EXPECT_EQ(d.map().routeNodes[0].pointIndex, 1);
}

TEST(ShapeReader, ReadsSpeedAndClassFromRouteParamOrElseRouteParams) {
    struct Case {
        std::string lines;
        int speed;
        int roadClass;
    };
    // A RouteParams= line counts only when the section has no RouteParam= line, wherever that
    // stands; among several RouteParams= lines the last wins. RouteParamss= and RouteParam_ are
    // neither key. 258 is 0x102, whose low byte gives class 2.
    std::vector<Case> cases = {
        {"", 0, 0},  // no such line
        {"RouteParams=3,2,0,0,0,0,0,0,0,0,0,0", 60, 2},
        {"RouteParam=1,1\nRouteParams=3,2", 20, 1},  // a RouteParam= line before or after always wins
        {"RouteParams=3,2\nRouteParams=4,4\nRouteParam=1,1", 20, 1},
        {"RouteParams=3,2\nRouteParams=4,3", 80, 3},              // the last RouteParams= counts
        {"RouteParams=3,2 RouteParam=1,1", 20, 1},                // a line holding both is a RouteParam= line
        {"RouteParamss=1,1 RouteParam_ RouteParams=3,2", 60, 2},  // behind texts that are neither
        {"Label=RouteParamss=1,1\nRouteParams=4,3", 80, 3},
        {"RouteParams=-1,258", 160, 2},
    };
    // The speed table, with the list rules.
    const Case table[] = {
        {"0,4", 5, 4},   {"1,0", 20, 0},  {"2,1", 40, 1},   {"3,2", 60, 2}, {"4,3", 80, 3},   {"5,4", 90, 4},
        {"6,0", 110, 0}, {"7,0", 160, 0}, {"-1,0", 160, 0}, {"3", 60, 0},   {"3\t,2", 60, 0}, {"1,258", 20, 2},
    };
    // The rows leave out the key, which is added here. An index of -1 gives the same speed as 7,
    // and a tab ends the list, so the class behind it stays 0.
    for (const Case& c : table) cases.push_back({"RouteParam=" + c.lines, c.speed, c.roadClass});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        RecordingDriver d;
        // One vertex and one node are enough for a road record, so nothing more is written to
        // check speed and class.
        readSection(d, "RoadID=1\n" + c.lines + "\nData0=(1,1)\nNod0=0,1,0\n[END]\n");
        ASSERT_EQ(d.map().roads.size(), 1u);
        EXPECT_EQ(d.map().roads[0].speed, c.speed);
        EXPECT_EQ(d.map().roads[0].roadClass, c.roadClass);
        EXPECT_EQ(d.map().roads[0].oneWay, 0);
    }
}

TEST(ShapeReader, LinkOverNodePositionsBeyond16BitsSumsOnlyExistingVertices) {
    // Positions are stored in 16 signed bits, so 40000 reads as -25536: the length runs over the
    // vertices that exist, from the first one to position 5.
    std::string data = "Data0=";
    // The 40001 vertices alternate between two points one degree of longitude apart, the even ones
    // at longitude 0. Position 40000 is thus an existing vertex when its node line is read, and
    // wraps only when it is stored: 40000 - 65536 is -25536.
    for (int v = 0; v <= 40000; ++v) data += v % 2 == 0 ? "(0,0)," : "(0,1),";
    RecordingDriver d;
    readSection(d, "RoadID=1\n" + data + "\nNod1=40000,1,0\nNod2=5,2,0\n[END]\n");
    ASSERT_EQ(d.map().polylines[0].points.size(), 40001u);
    ASSERT_EQ(d.map().routeLinks.size(), 1u);
    const RouteLink& link = d.map().routeLinks[0];
    EXPECT_EQ(link.fromPoint, -25536);
    EXPECT_EQ(link.toPoint, 5);
    // From vertex 0 to 5 there are five segments: three lead from an even to an odd vertex, two
    // back.
    EXPECT_EQ(link.length, 3 * metres(0, 0, 0, 1) + 2 * metres(0, 1, 0, 0));
}

TEST(ShapeReader, LinksOfARoadInAnyOrderOfNodesSumTheirSegments) {
    // Nodes forwards, backwards and repeated: each link sums the whole metres of
    // its own segments, however the links before it left the vertices' cosines.
    std::mt19937 rng(40);
    std::uniform_real_distribution<float> step(-0.002f, 0.002f);
    for (int road = 0; road < 300; ++road) {
        const int vertices = 2 + int(rng() % 12);
        std::string text = "RoadID=1\nData0=";
        float lat = 55.6f, lon = 12.5f;
        for (int v = 0; v < vertices; ++v) {
            // About one vertex in five keeps the latitude of the one before, so segments along a
            // parallel occur among the others.
            if (rng() % 5 != 0) lat += step(rng);
            lon += step(rng);
            text += "(" + std::to_string(lat) + "," + std::to_string(lon) + "),";
        }
        std::vector<int> nodes;
        const int nodeCount = 2 + int(rng() % 5);
        // Indexes are drawn with repeats and in no order. Each node line below gets an id of its
        // own, so even a repeated vertex makes a new node, and n lines make n - 1 links.
        for (int n = 0; n < nodeCount; ++n) nodes.push_back(int(rng() % unsigned(vertices)));
        if (road % 4 == 0) std::sort(nodes.begin(), nodes.end());
        text += "\n";
        for (int n = 0; n < nodeCount; ++n)
            text += "Nod" + std::to_string(n + 1) + "=" + std::to_string(nodes[std::size_t(n)]) + "," +
                    std::to_string(n) + ",0\n";
        RecordingDriver d;
        readSection(d, text + "[END]\n");
        const MapData& map = d.map();
        ASSERT_EQ(map.routeLinks.size(), std::size_t(nodeCount - 1));
        // Expected lengths start from the vertices as stored, not from the values drawn above,
        // since the text keeps only six decimals.
        const auto points = lonLats(map, map.polylines[0]);
        for (int l = 0; l + 1 < nodeCount; ++l) {
            std::int32_t want = 0;
            // For a link going backwards or staying at its vertex this loop does not run, so 0 is
            // expected.
            for (int i = nodes[std::size_t(l)]; i < nodes[std::size_t(l + 1)]; ++i) {
                const auto [lon1, lat1] = points[std::size_t(i)];
                const auto [lon2, lat2] = points[std::size_t(i + 1)];
                want += metres(lat1, lon1, lat2, lon2);
            }
            EXPECT_EQ(map.routeLinks[std::size_t(l)].length, want) << "road " << road << " link " << l;
        }
    }
}

TEST(ShapeReader, TypeOf0x4EDropsTheSectionFromThatLineOn) {
    RecordingDriver d;
    // The first object is stored when Data1= comes, so only the second is open when the type drops
    // the section.
    const std::string next = readSection(d, "Data0=(1,1)\nLabel=A\nData1=(2,2)\nType=0x4E\nData2=(3,3)\n[END]\n");
    EXPECT_EQ(next, "Data2=(3,3)\n");         // left to the reading loop
    ASSERT_EQ(d.map().polylines.size(), 1u);  // the object stored before stays
    EXPECT_EQ(d.map().polylines[0].points.size(), 1u);
    EXPECT_EQ(d.map().maxLat, 2.0f);  // the dropped object's vertices widened the bounds already
}

TEST(ShapeReader, EndOfFileEndsTheSectionLikeItsEndLine) {
    RecordingDriver d;
    EXPECT_EQ(readSection(d, "RoadID=3\nData0=(1,1),(1,2)\nNod1=0,1,0\nNod2=1,2,0"), "");
    ASSERT_EQ(d.map().polylines.size(), 1u);
    EXPECT_EQ(d.map().routeLinks.size(), 1u);
    RecordingDriver empty;
    // Even an empty text yields one object, which shows the starting state: no vertices, bounds
    // not yet widened and no end level.
    readSection(empty, "", kPolygonSection);
    ASSERT_EQ(empty.map().polygons.size(), 1u);
    EXPECT_TRUE(empty.map().polygons[0].points.empty());
    EXPECT_EQ(empty.map().polygons[0].minLon, kBoundsMinStart);
    EXPECT_EQ(empty.map().polygons[0].maxLat, kBoundsMaxStart);
    EXPECT_EQ(empty.map().polygons[0].endLevel, kNoEndLevel);
}

TEST(ShapeReader, TestsTheAbortFlagOnEveryLineItReadsAndEvery256PairsOfALine) {
    const std::string body = "; skipped\n\nType=0x1\nData0=(1,1),(2,2)\nData1=(3,3)\n[END]\n[POI]\n";
    // Checks: the line holding only its line end (it is no empty line) 1, Type 2, Data0 3, Data1 4,
    // [END] 5.
    RecordingDriver counted;
    readSection(counted, body);
    // Five lines are checked although the text before [POI] has six: the comment line is passed
    // over without a check.
    EXPECT_EQ(counted.abortChecks, 5u);
    struct Case {
        std::uint64_t check;
        std::size_t stored;
        std::string next;
    };
    // The line at whose check the abort is seen has already been taken from the source, so the
    // caller goes on with the one behind it. At check 5 the first object is stored, as Data1= has
    // ended it, and the second, still open, is lost. Check 6 does not come, so both are stored.
    const Case cases[] = {
        {1, 0, "Type=0x1\n"},    {2, 0, "Data0=(1,1),(2,2)\n"},
        {3, 0, "Data1=(3,3)\n"}, {4, 0, "[END]\n"},
        {5, 1, "[POI]\n"},       {6, 2, "[POI]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        RecordingDriver d;
        d.abortAtCheck = c.check;
        EXPECT_EQ(readSection(d, body), c.next);
        EXPECT_EQ(d.map().polylines.size(), c.stored);
        EXPECT_EQ(d.pumps, 0u);  // the reader never pumps
    }
    // A line of 600 pairs is tested before it and before its pairs 256 and 512; the pairs read before
    // the abort widened the map's bounds.
    std::string line = "Data0=";
    for (int p = 1; p <= 600; ++p) line += "(" + std::to_string(p) + ",1),";
    RecordingDriver whole;
    readSection(whole, line + "\n[END]\n");
    EXPECT_EQ(whole.abortChecks, 4u);
    for (const std::uint64_t check : {2u, 3u}) {
        RecordingDriver d;
        d.abortAtCheck = check;
        // An abort inside a line leaves nothing of that line to the caller; the next call gives
        // the end line.
        EXPECT_EQ(readSection(d, line + "\n[END]\n"), "[END]\n");
        EXPECT_TRUE(d.map().polylines.empty());
        // Latitudes count up from 1 with the pairs, so the maximum is the number of the last pair
        // read: 255 before the check at pair 256, 511 before the one at 512.
        EXPECT_EQ(d.map().maxLat, check == 2 ? 255.0f : 511.0f);
    }
}

TEST(ShapeReader, KeepsItsRecordsConsistentOnGarbledSections) {
    // Lines glued from fragments of keys, numbers and separators: whatever they say, every link names
    // existing nodes and roads, every vertex is finite and lies in its shape's box and the map bounds.
    const char* keys[] = {"Data0=",      "Data1=",        "Data=",  "Data0=",    "Nod1=", "Nod2=", "RoadID=",
                          "RouteParam=", "DirIndicator=", "Label=", "EndLevel=", "Type=", "",      "Nod"};
    // 9e38 and 1e39 are beyond a float, 40000 and -32769 beyond 16 signed bits, and 2147483648 is
    // one past 32 signed bits.
    const char* numbers[] = {"0",    "1",     "2",      "3",          "-1",    "9e38", "1e39", ".5", "91.5",
                             "-180", "40000", "-32769", "2147483648", "32767", "x",    "0x4E", ""};
    const char* separators[] = {"(", ",", ",", ")", "),(", "),(", "\t", " ", "=", ";"};
    std::mt19937 rng(7);
    const auto pick = [&](const auto& list) { return list[rng() % std::size(list)]; };
    // One driver takes all 3000 sections, so indexes have to stay valid while the lists grow, and
    // roads can share nodes with earlier sections.
    RecordingDriver d;
    for (int section = 0; section < 3000; ++section) {
        std::string text;
        const int lines = int(rng() % 12);
        for (int l = 0; l < lines; ++l) {
            text += pick(keys);
            const int parts = int(rng() % 20);
            // Numbers and separators take turns, so that coordinate pairs and value lists can form
            // among the garbage.
            for (int p = 0; p < parts; ++p) text += p % 2 == 0 ? pick(numbers) : pick(separators);
            text += rng() % 5 == 0 ? "\r\n" : "\n";
        }
        text += "[END]\n";
        readSection(d, text, rng() % 2 == 0 ? kPolylineSection : kPolygonSection);
    }
    const MapData& map = d.map();
    for (const auto* shapes : {&map.polylines, &map.polygons})
        for (const MapShape& s : *shapes)
            for (const GeoPoint& p : map.vertices(s)) {
                ASSERT_TRUE(std::isfinite(p.lon) && std::isfinite(p.lat));
                // A vertex outside its box or the map bounds would mean that a pair was stored
                // without widening them, or that the box of another object was used.
                EXPECT_TRUE(s.minLon <= p.lon && p.lon <= s.maxLon && s.minLat <= p.lat && p.lat <= s.maxLat);
                EXPECT_TRUE(map.minLon <= p.lon && p.lon <= map.maxLon && map.minLat <= p.lat && p.lat <= map.maxLat);
            }
    for (const RouteLink& link : map.routeLinks) {
        EXPECT_LT(link.fromNode, map.routeNodes.size());
        EXPECT_LT(link.toNode, map.routeNodes.size());
        EXPECT_LT(link.road, map.roads.size());
        EXPECT_GE(link.length, 0);
    }
    for (const RoadRecord& road : map.roads) EXPECT_LE(road.polyline, map.polylines.size());
}

}  // namespace
}  // namespace zelm::mp
