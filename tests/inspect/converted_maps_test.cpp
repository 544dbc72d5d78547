// The zelm tool on files that zelmbuild made: the example map, and small MP texts whose conversion
// runs the whole converter (the routing graph with its turn restrictions included).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

#include "converted.hpp"
#include "inspect/check.hpp"
#include "inspect/display_text.hpp"
#include "inspect/dump.hpp"
#include "inspect/find.hpp"
#include "inspect/geojson.hpp"
#include "inspect/info.hpp"
#include "inspect/level_objects.hpp"
#include "inspect/render.hpp"
#include "inspect/route.hpp"
#include "zelm/layout.hpp"

namespace zelm::inspect {
namespace {

using test::convert;
using test::convertText;
using test::example;
using test::viewOf;

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

TEST(ExampleMap, ChecksAndSummarises) {
    const std::vector<std::uint8_t>& bytes = example();
    ASSERT_FALSE(bytes.empty());
    const CheckResult ok = checkMap(viewOf(bytes));
    EXPECT_TRUE(ok.ok) << ok.problem;
    const MapFile map = readMap(viewOf(bytes));
    const InfoSummary s = summarize(map, bytes.size());
    std::uint64_t total = 0;
    for (const SectionBytes& section : s.sections) total += section.bytes;
    EXPECT_EQ(total, bytes.size());
    EXPECT_GT(s.levels.at(0).points, 100u);
    EXPECT_GT(s.houses, 0u);
    EXPECT_GT(s.typeItems, 0u);
    Output text;
    printInfo(map, s, text);
    EXPECT_NE(text.text().find("name:          Moscow-part\n"), std::string::npos) << text.text();
}

TEST(ExampleMap, CheckFindsCutsAtEverySectionBoundaryAndFlippedOffsets) {
    const std::vector<std::uint8_t>& bytes = example();
    const MapFile map = readMap(viewOf(bytes));
    // Cuts one byte before, at and after each section boundary, and at the start of every record.
    std::vector<std::size_t> cuts;
    for (const SectionBytes& section : summarize(map, bytes.size()).sections) {
        const std::size_t at = section.offset;
        cuts.insert(cuts.end(), {at - 1, at, at + 1});  // at - 1 wraps for offset 0 and is left out below
    }
    for (const LevelEntry& level : map.levels) {
        cuts.push_back(level.cellTableOffset);
        for (const CellRecord& cell : level.cells) cuts.push_back(cell.offset);
    }
    for (const PointRecord& p : map.points) cuts.push_back(p.offset);
    for (const ShapeRecord& s : map.polylines) cuts.push_back(s.offset);
    for (const StreetRecord& s : map.streets) cuts.push_back(s.offset);
    for (const TypeGroup& g : map.types) cuts.push_back(g.offset);
    for (const std::size_t cut : cuts) {
        if (cut >= bytes.size()) continue;
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(checkMap(viewOf(part)).ok) << "cut at " << cut;
    }

    // Every offset field of the directory and every level's cell table offset moved a little and a
    // lot; every non-empty cell's entry and every road's polyline offset moved one way or the other.
    struct Flip {
        std::size_t at;
        std::uint32_t mask;
    };
    std::vector<Flip> flips;
    const std::size_t dir = map.header.directoryOffset;
    std::vector<std::size_t> fields = {dir, dir + 8, dir + 16, dir + 28, dir + 36};
    for (const LevelEntry& level : map.levels) fields.push_back(level.entryOffset + kLevelEntryCellTableField);
    for (const std::size_t at : fields)
        for (const std::uint32_t mask : {0x2u, 0x10000u, 0x80000000u}) flips.push_back({at, mask});
    for (const LevelEntry& level : map.levels) {
        for (const CellRecord& cell : level.cells) {
            flips.push_back({level.cellTableOffset + 4 * std::size_t(cell.cell), flips.size() % 2 ? 0x4u : 0x800000u});
        }
    }
    for (std::size_t r = 0; r < map.roads.size(); ++r) {
        flips.push_back({map.header.directory.roadTableOffset + 7 * r, r % 2 ? 0x1u : 0x40000000u});
    }
    for (const Flip& flip : flips) {
        std::vector<std::uint8_t> damaged = bytes;
        const std::uint32_t v = u32At(damaged, flip.at) ^ flip.mask;
        for (std::size_t i = 0; i < 4; ++i) damaged[flip.at + i] = std::uint8_t(v >> (8 * i));
        EXPECT_FALSE(checkMap(viewOf(damaged)).ok) << "field at " << flip.at << " xor " << flip.mask;
    }
}

TEST(ExampleMap, DumpExportFindAndRender) {
    const std::vector<std::uint8_t>& bytes = example();
    const MapFile map = readMap(viewOf(bytes));
    Progress quiet(nullptr, false);

    Output dump;
    dumpMap(map, dump, quiet);
    for (const PointRecord& p : map.points) {
        EXPECT_NE(dump.text().find("  point at " + std::to_string(p.offset) + " ("), std::string::npos) << p.offset;
    }

    for (std::uint32_t level = 0; level < map.levels.size(); ++level) {
        const LevelObjects objects = levelObjects(map, level);
        Output json;
        writeGeoJson(map, level, json, quiet);
        std::size_t features = 0;
        for (std::size_t at = json.text().find("{\"type\":\"Feature\""); at != std::string::npos;
             at = json.text().find("{\"type\":\"Feature\"", at + 1)) {
            ++features;
        }
        EXPECT_EQ(features, objects.points.size() + objects.polylines.size() + objects.polygons.size()) << level;
    }

    // Every house of every street is found under its street's name.
    for (const StreetRecord& street : map.streets) {
        const std::string name = decodeText(map.header.codePage, street.name).utf8;
        const std::vector<Found> found = findHouses(map, name, std::nullopt).found;
        EXPECT_GE(found.size(), street.houses.size()) << name;
    }
    const TypeGroup& group = map.types.at(0);
    EXPECT_EQ(findNamed(map, group.type, std::nullopt).found.size(), group.items.size());

    // Every point of level 0 leaves a pixel where it is, drawn at a scale that shows every kind of
    // point (about a third of a metre per pixel).
    for (const std::uint32_t i : levelObjects(map, 0).points) {
        const PointRecord& p = map.points[i];
        const BBox around{p.lon - 0.0002, p.lat - 0.0001, p.lon + 0.0002, p.lat + 0.0001};
        const RenderSettings settings{0, PixelSize{64, 64}, around, false};
        const Image image = renderMap(map, settings, quiet);
        const Viewport view = makeViewport(around, settings.size);
        EXPECT_NE(image.at(int(std::floor(view.x(p.lon))), int(std::floor(view.y(p.lat)))), kBackground) << p.offset;
    }
}

TEST(ExampleMap, RoutesAlongTheLinks) {
    const std::vector<std::uint8_t>& bytes = example();
    const MapFile map = readMap(viewOf(bytes));
    const RoadGraph graph(map);
    Progress quiet(nullptr, false);
    // From the start of the first link to its end: at most that link's length.
    const RouteLink& link = map.links.at(0);
    const GeoPoint a = *graph.position(graph.graphNode(link.fromNode));
    const GeoPoint b = *graph.position(graph.graphNode(link.toNode));
    const std::optional<Snap> from = snapToNode(graph, {a.lat, a.lon});
    const std::optional<Snap> to = snapToNode(graph, {b.lat, b.lon});
    ASSERT_TRUE(from && to);
    const std::optional<Route> route = findRoute(map, graph, *from, *to, RouteCost::length, quiet);
    ASSERT_TRUE(route);
    EXPECT_LE(route->metres, std::uint64_t(std::max(0, link.length)));
}

// Three roads between S (55.700, 37.600), the junction J (55.700, 37.610) and N (55.710, 37.610):
// Avenue S - J, Boulevard J - N, and Detour S - W - N by way of W (55.712, 37.600), the long way.
constexpr const char* kTurnsMp = R"([IMG ID]
ID=1
Name=Turns
CodePage=1251
Levels=3
Level0=24
Level1=22
Level2=20
[END-IMG ID]

[POLYLINE]
Type=0x06
Label=Avenue
RoadID=1
RouteParam=3,2,0,0,0,0,0,0,0,0,0,0
Data0=(55.700,37.600),(55.700,37.610)
Nod1=0,1,0
Nod2=1,2,0
[END]

[POLYLINE]
Type=0x06
Label=Boulevard
RoadID=2
RouteParam=3,2,0,0,0,0,0,0,0,0,0,0
Data0=(55.700,37.610),(55.710,37.610)
Nod1=0,2,0
Nod2=1,3,0
[END]

[POLYLINE]
Type=0x06
Label=Detour
RoadID=3
RouteParam=3,2,0,0,0,0,0,0,0,0,0,0
Data0=(55.700,37.600),(55.712,37.600),(55.710,37.610)
Nod1=0,1,0
Nod2=1,4,0
Nod3=2,3,0
[END]
)";

// Coming into J along Avenue from S, one must not leave along Boulevard towards N.
constexpr const char* kNoTurn = R"(
[Restrict]
Nod=2
TraffPoints=1,2,3
TraffRoads=1,2
[END-Restrict]
)";

std::string routeText(const std::vector<std::uint8_t>& bytes, LatLon from, LatLon to) {
    const CheckResult ok = checkMap(viewOf(bytes));
    EXPECT_TRUE(ok.ok) << ok.problem;
    const MapFile map = readMap(viewOf(bytes));
    const RoadGraph graph(map);
    const std::optional<Snap> a = snapToNode(graph, from);
    const std::optional<Snap> b = snapToNode(graph, to);
    Progress quiet(nullptr, false);
    const std::optional<Route> route = findRoute(map, graph, *a, *b, RouteCost::length, quiet);
    if (!route) return "no route";
    Output out;
    printRoute(map, graph, *route, *a, *b, out);
    return out.text();
}

constexpr LatLon kS{55.700, 37.600};
constexpr LatLon kN{55.710, 37.610};

TEST(ConvertedTurns, TheDirectTurnWithoutTheRestriction) {
    const std::string route = routeText(convertText(kTurnsMp), kS, kN);
    EXPECT_NE(route.find("   1. Avenue  "), std::string::npos) << route;
    EXPECT_NE(route.find("   2. Boulevard  "), std::string::npos) << route;
    EXPECT_EQ(route.find("Detour"), std::string::npos) << route;
}

TEST(ConvertedTurns, TheDetourWhereTheTurnIsForbidden) {
    const std::vector<std::uint8_t> bytes = convertText(std::string(kTurnsMp) + kNoTurn);
    const std::string route = routeText(bytes, kS, kN);
    EXPECT_NE(route.find("   1. Detour  "), std::string::npos) << route;
    EXPECT_EQ(route.find("Boulevard"), std::string::npos) << route;
    // Only that turn is forbidden: from N, Boulevard then Avenue is still the way to S.
    const std::string back = routeText(bytes, kN, kS);
    EXPECT_NE(back.find("   1. Boulevard  "), std::string::npos) << back;
    EXPECT_NE(back.find("   2. Avenue  "), std::string::npos) << back;
}

}  // namespace
}  // namespace zelm::inspect
