/*
 * Builds small maps from fixture data, writes them to bytes, reads them back, and checks the
 * GeoJSON export and the searches on the result. Tests change the MapData first and then hand it
 * to Town, which does the writing and reading; a later change to the data would not reach the map.
 * Stored names are given as bytes in the map's code page, whereas queries and results are UTF-8.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "fixture_map.hpp"
#include "inspect/find.hpp"
#include "inspect/geojson.hpp"

namespace zelm::inspect {
namespace {

struct Town {
    // bytes must be declared before map: members are initialised in the order of declaration, and
    // map is read from bytes.
    std::vector<std::uint8_t> bytes;
    MapFile map;
    explicit Town(MapData data = test::townMap())
        : bytes(test::writeFile(std::move(data))), map(readMap({bytes.data(), bytes.size()})) {}
};

std::string exported(const MapFile& map, std::uint32_t level) {
    Output out;
    Progress quiet(nullptr, false);
    writeGeoJson(map, level, out, quiet);
    return out.text();
}

// The search resumes one character after the start of each match, so overlapping matches count
// too: "aa" occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ExportGeoJson, ObjectsOfALevelWithTheirProperties) {
    const Town town;
    const std::string level0 = exported(town.map, 0);
    EXPECT_EQ(level0.rfind("{\"type\":\"FeatureCollection\",\"features\":[\n", 0), 0u);
    EXPECT_TRUE(level0.ends_with("\n]}\n"));
    // The quote that closes "Feature" keeps the enclosing "FeatureCollection" out of the count.
    EXPECT_EQ(count(level0, "{\"type\":\"Feature\""), 4u);
    // The offset is the record's place in the written file, so a change to the fixture or to the
    // file layout moves this number and the 170 below.
    EXPECT_NE(level0.find("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[37.605,55.705]},"
                          "\"properties\":{\"kind\":\"point\",\"offset\":153,\"type\":\"0x2a00\",\"dataLevel\":0,"
                          "\"endLevel\":0,\"label\":\"Cafe\"}}"),
              std::string::npos)
        << level0;
    EXPECT_NE(level0.find("\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[37.601,55.701],"),
              std::string::npos);
    EXPECT_NE(level0.find("\"kind\":\"polyline\",\"offset\":170,\"type\":\"0x0006\",\"dataLevel\":0,\"endLevel\":1,"
                          "\"label\":\"Main\",\"road\":0,\"speed\":40,\"roadClass\":2,\"oneWay\":false}"),
              std::string::npos)
        << level0;
    // Polygon rings are closed: the first position again at the end.
    EXPECT_NE(level0.find("{\"type\":\"Polygon\",\"coordinates\":[[[37.611,55.701],"), std::string::npos) << level0;
    EXPECT_NE(level0.find(",[37.611,55.701]]]},\"properties\":{\"kind\":\"polygon\""), std::string::npos) << level0;

    // Main has endLevel 1 and so is exported here as well, alone among the four objects of level
    // 0.
    const std::string level1 = exported(town.map, 1);
    EXPECT_EQ(count(level1, "{\"type\":\"Feature\""), 1u);
    EXPECT_NE(level1.find("\"label\":\"Main\""), std::string::npos);
}

TEST(ExportGeoJson, LabelsDecodedOrEscapedAndDegenerateGeometryNull) {
    MapData data = test::townMap(0);
    data.points[0].label = data.addLabel("Caf\xE9");  // a Windows-1252 byte, no UTF-8
    // JSON has no NaN, so this point must come out with a null geometry.
    data.points[1].lon = NAN;
    data.polylines[0].points.count = 1;  // its first vertex only
    // The box shrinks to a single position along with the line, to agree with the one vertex left.
    data.polylines[0].maxLon = data.polylines[0].minLon;
    data.polylines[0].maxLat = data.polylines[0].minLat;
    // Two vertices enclose no area, so the polygon is exported with a null geometry, unlike the
    // one-vertex line, which becomes a Point.
    data.polygons[0].points.count = 2;
    const Town town(std::move(data));
    const std::string json = exported(town.map, 0);
    // The byte E9 is first shown as \xE9, and JSON then doubles the backslash. As that text is not
    // the stored label, labelBytes adds the raw bytes in hex.
    EXPECT_NE(json.find("\"label\":\"Caf\\\\xE9\",\"labelBytes\":\"436166e9\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"type\":\"Feature\",\"geometry\":null,\"properties\":{\"kind\":\"point\",\"offset\":"),
              std::string::npos)
        << json;
    EXPECT_NE(
        json.find(
            "\"geometry\":{\"type\":\"Point\",\"coordinates\":[37.601,55.701]},\"properties\":{\"kind\":\"polyline\""),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"geometry\":null,\"properties\":{\"kind\":\"polygon\""), std::string::npos) << json;

    MapData cyrillic = test::townMap(1251);
    cyrillic.points[0].label = cyrillic.addLabel("\xCA\xE0\xF4\xE5");  // "Кафе" in Windows-1251
    const Town cafe(std::move(cyrillic));
    // The brace right after the label shows that no labelBytes follows when the label decodes
    // exactly.
    EXPECT_NE(exported(cafe.map, 0).find("\"label\":\"\xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5\"}"), std::string::npos);
}

TEST(ExportGeoJson, NumbersReadBackAsTheSameFloats) {
    for (const float v : {37.605f, 55.70001f, -0.1f, 1e-7f, 179.99998f}) {
        // The comparison has no tolerance: the text needs enough digits to lead back to the very
        // same float, both near 180 and at 1e-7.
        EXPECT_EQ(std::strtof(jsonNumber(v).c_str(), nullptr), v) << jsonNumber(v);
    }
}

TEST(Find, StreetsAndHouses) {
    MapData data = test::townMap(1251);
    // The 0 in the entry is an index into the map's points, which is why the printed line below
    // names the offset of points[0].
    data.streets["\xCB\xE5\xED\xE8\xED\xE0"].insert(HouseEntry{"7", 0, 7});  // Ленина
    data.streets["\xCB\xE5\xED\xE8\xED\xE0 \xEF\xF0\xEE\xF1\xEF\xE5\xEA\xF2"].insert(
        HouseEntry{"7", 1, 7});  // Ленина проспект
    const Town town(std::move(data));
    const std::string lenina = "\xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0";

    // The exact name wins over the longer one that contains it; positions are LON,LAT.
    const Findings exact = findHouses(town.map, lenina, std::nullopt);
    ASSERT_EQ(exact.found.size(), 1u);
    EXPECT_EQ(exact.name, Match::exact);
    Output out;
    printHouses(town.map, exact.found, out);
    EXPECT_EQ(out.text(), lenina + "\t7\t37.605,55.705\tpoint at " + std::to_string(town.map.points[0].offset) + "\n");

    // A part of a name matches every street that contains it.
    const Findings part = findHouses(town.map, "\xD0\xBD\xD0\xB0", std::nullopt);  // "на"
    EXPECT_EQ(part.found.size(), 2u);
    EXPECT_EQ(part.name, Match::part);
    EXPECT_EQ(findHouses(town.map, "Lenina", std::string("12")).found.size(), 1u);
    // No house is numbered "1", so the search falls back to numbers that contain it and finds
    // "12".
    const Findings partHouse = findHouses(town.map, "Lenina", std::string("1"));
    EXPECT_EQ(partHouse.found.size(), 1u);
    EXPECT_EQ(partHouse.house, Match::part);
    EXPECT_TRUE(findHouses(town.map, "Lenina", std::string("3")).found.empty());
    EXPECT_TRUE(findHouses(town.map, "Pushkina", std::nullopt).found.empty());
}

TEST(Find, HouseNumbersOfAllMatchingStreetsMatchTogether) {
    MapData data = test::townMap();
    // The fixture's Lenina already has a house 12, so the two streets together offer "12", "12A"
    // and "12a".
    data.streets["Lenina"].insert(HouseEntry{"12A", 0, 12});
    data.streets["Lenina lane"].insert(HouseEntry{"12a", 0, 12});
    const Town town(std::move(data));
    // "12" is exact on one street: the "12A" and "12a" of the two streets are then no match.
    const Findings twelve = findHouses(town.map, "Lenina", std::string("12"));
    EXPECT_EQ(twelve.found.size(), 1u);
    EXPECT_EQ(twelve.house, Match::exact);
    // "lenin" is part of both street names, so the houses of both are graded as one set and only
    // the best grade is kept.
    const Findings folded = findHouses(town.map, "lenin", std::string("12a"));
    EXPECT_EQ(folded.name, Match::part);
    EXPECT_EQ(folded.house, Match::exact);  // "12a" of the lane is equal; "12A" is only folded
    EXPECT_EQ(folded.found.size(), 1u);
    // The full name leaves only the lane, whose "12a" equals "12A" once case is folded.
    EXPECT_EQ(findHouses(town.map, "LENINA LANE", std::string("12A")).house, Match::folded);
}

// Folding: Unicode case folding, ё as е and й as и, composed first so that a letter written with a
// combining mark is the same letter.
TEST(Find, FoldedNamesAndHowTheyMatched) {
    struct Case {
        const char* query;
        Match how;  // of "улица Королёва" or "Майская"; nothing found for no
        bool found;
    };
    MapData data = test::townMap(1251);
    data.streets["\xF3\xEB\xE8\xF6\xE0 \xCA\xEE\xF0\xEE\xEB\xB8\xE2\xE0"].insert(
        HouseEntry{"1", 0, 1});                                                  // улица Королёва
    data.streets["\xCC\xE0\xE9\xF1\xEA\xE0\xFF"].insert(HouseEntry{"2", 0, 2});  // Майская
    const Town town(std::move(data));
    // Partial matching works on folded text as well: "Королева" with a plain е is found inside
    // "улица Королёва". A whole name that differs only by folding ranks as folded, above part.
    for (const Case& c : {
             Case{"улица Королёва", Match::exact, true},
             Case{"УЛИЦА КОРОЛЁВА", Match::folded, true},
             Case{"улица Корол\xD0\xB5\xCC\x88ва", Match::folded, true},  // е and a combining diaeresis
             Case{"улица королева", Match::folded, true},                 // ё typed as е
             Case{"королёва", Match::part, true},
             Case{"Королева", Match::part, true},
             Case{"майская", Match::folded, true},
             Case{"Маиская", Match::folded, true},  // й typed as и
             Case{"королёв проспект", Match::exact, false},
         }) {
        SCOPED_TRACE(c.query);
        const Findings f = findHouses(town.map, c.query, std::nullopt);
        EXPECT_EQ(!f.found.empty(), c.found);
        // The grade is compared only when something was found, so the one in the last row is a
        // filler.
        if (c.found) {
            EXPECT_EQ(f.name, c.how);
        }
    }
    // This is full case folding and not mere lower-casing: ß becomes ss, which makes the text
    // longer.
    EXPECT_EQ(foldedText("ЁЖИК Йод Straße"), "ежик иод strasse");
}

TEST(Find, TypeGroupsAndNames) {
    MapData data = test::townMap();
    data.points.push_back(test::point(data, "Cafe Two", 0x2a00, 37.61f, 55.71f));
    data.typeIndex[0].items.insert(TypeIndexItem{"Cafe Two", 2, 0});  // no cell lists it: no record
    const Town town(std::move(data));
    EXPECT_EQ(findNamed(town.map, 0x2a00, std::nullopt).found.size(), 2u);
    // "Cafe" is also part of "Cafe Two", but the equal name wins and the longer one is dropped.
    const Findings exact = findNamed(town.map, 0x2a00, std::string("Cafe"));
    ASSERT_EQ(exact.found.size(), 1u);
    EXPECT_EQ(exact.name, Match::exact);
    EXPECT_EQ(findNamed(town.map, 0x2a00, std::string("CAFE")).found.size(), 1u);
    Output out;
    // "Two" matches only the entry without a point record, so a note is printed where the position
    // would be.
    printNamed(town.map, findNamed(town.map, 0x2a00, std::string("Two")).found, out);
    EXPECT_EQ(out.text(), "0x2a00\tCafe Two\t(no point record)\n");
    // A type that the map lacks gives an empty result, just as an unknown name does.
    EXPECT_TRUE(findNamed(town.map, 0x2b00, std::nullopt).found.empty());
    EXPECT_TRUE(findNamed(town.map, 0x2a00, std::string("Bar")).found.empty());
}

}  // namespace
}  // namespace zelm::inspect
