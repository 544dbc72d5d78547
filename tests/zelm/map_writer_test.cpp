#include "zelm/map_writer.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "map/errors.hpp"
#include "test_maps.hpp"
#include "zelm/code_page.hpp"
#include "zelm/map_reader.hpp"

namespace zelm {
namespace {

using test::CellContent;
using test::makeLevel;
using test::makePoint;
using test::makeShape;
using test::writeMap;

// One level of two cells (column 0 and column 1 of one row) holding one point, one polyline that
// crosses both cells and a polygon without vertices; a routing link, a road, a street with two houses
// (one of an unlisted point) and one type group.
MapData smallMap() {
    MapData map;
    map.mapName = "Ab";
    map.minLon = 10.0f;
    map.minLat = 20.0f;
    map.maxLon = 10.5f;
    map.maxLat = 20.25f;
    map.lastLevelScale = 7;
    MapPoint cafe = makePoint(map, "Cafe", 0x2A00, 10.25f, 20.125f);
    cafe.endLevel = 1;
    map.points.push_back(cafe);
    map.points.push_back(makePoint(map, "X", 0x2800, 10.0f, 20.0f));  // listed by no cell: no record
    map.polylines.push_back(makeShape(map, "Rd", 0x0001, {{10.0f, 20.0f}, {10.0f + 0x1p-14f, 20.0f + 0x1p-13f}}));
    map.polygons.push_back(makeShape(map, "ignored", 0x0050, {}));
    map.levels.push_back(makeLevel(5, 1, 2, 0.5f, {CellContent{0, {0}, {0}, {}}, CellContent{1, {}, {0}, {0}}}));
    map.routeNodes.resize(2);
    map.routeLinks.push_back(RouteLink{0, 1, 0, 15, 0, 1});
    map.roads.push_back(RoadRecord{77, 0, 50, 2, 1});
    map.streets.add("Main", "12", 0, 12);
    map.streets.add("Main", "3", 1, 3);
    map.streets.sort();
    TypeIndexEntry group;
    group.type = 0x2A00;
    group.items.add("Cafe", 0, 0);
    group.items.settle();
    map.typeIndex.push_back(group);
    return map;
}

TEST(MapWriter, WritesSmallMapByteForByte) {
    MapData map = smallMap();
    const std::vector<std::uint8_t> want = {
        'Z', 'E', 'L', 'M',      // 0: magic
        25, 0, 0, 0,             // 4: version
        0, 0, 0, 0,              // 8: code page 0: texts are raw bytes
        2, 'A', 'b',             // 12: map name
        0x00, 0x00, 0x20, 0x41,  // 15: minLon 10.0
        0x00, 0x00, 0xA0, 0x41,  // 19: minLat 20.0
        0x00, 0x00, 0x28, 0x41,  // 23: maxLon 10.5
        0x00, 0x00, 0xA2, 0x41,  // 27: maxLat 20.25
        5, 0, 0, 0,              // 31: scale of the first level
        7, 0, 0, 0,              // 35: lastLevelScale
        // 39: directory
        83, 0, 0, 0,   // levelTableOffset = 39 + 44
        1, 0, 0, 0,    // levelCount
        230, 0, 0, 0,  // roadTableOffset
        1, 0, 0, 0,    // roadCount
        210, 0, 0, 0,  // linkTableOffset
        1, 0, 0, 0,    // linkCount
        2, 0, 0, 0,    // nodeCount
        237, 0, 0, 0,  // streetIndexOffset
        1, 0, 0, 0,    // streetCount
        5, 1, 0, 0,    // typeIndexOffset = 261
        1, 0, 0, 0,    // typeCount
        // 83: level table
        1, 0, 0, 0,              // latCells
        2, 0, 0, 0,              // lonCells
        0x00, 0x00, 0x00, 0x3F,  // cellSizeLat 0.5
        0x00, 0x00, 0x00, 0x3F,  // cellSizeLon 0.5
        5, 0, 0, 0,              // scale
        107, 0, 0, 0,            // cellTableOffset
        // 107: cell offset table of level 0
        170, 0, 0, 0,  // cell 0
        190, 0, 0, 0,  // cell 1
        // 115: point 0, first listed by cell 0
        4, 'C', 'a', 'f', 'e',   // label
        0x00, 0x2A,              // type
        0,                       // dataLevel
        1,                       // endLevel
        0x00, 0x00, 0x24, 0x41,  // lon 10.25
        0x00, 0x00, 0xA1, 0x41,  // lat 20.125
        // 132: polyline 0, also listed by cell 0
        2, 'R', 'd',             // label
        0x01, 0x00,              // type
        0,                       // dataLevel
        0,                       // endLevel
        2, 0,                    // V
        2,                       // mode 2: spans 122 and 61 millionths fit a byte
        0x00, 0x00, 0x20, 0x41,  // origin lon 10.0
        0x00, 0x00, 0xA0, 0x41,  // origin lat 20.0
        0, 0,                    // vertex 0: dLat, dLon at the origin
        122, 61,                 // vertex 1: trunc(2^-13 * 1e6) = 122, trunc(2^-14 * 1e6) = 61
        // 154: polygon 0, first listed by cell 1
        0,                       // no label, whatever the polygon holds
        0x50, 0x00,              // type
        0,                       // dataLevel
        0,                       // endLevel
        0, 0,                    // V
        0,                       // mode 0: without vertices the spans are negative
        0x00, 0x00, 0x96, 0x43,  // origin lon 300.0, the empty box
        0x00, 0x00, 0x96, 0x43,  // origin lat 300.0
        // 170: cell 0
        1, 0, 0, 0,    // P
        115, 0, 0, 0,  // point 0
        1, 0, 0, 0,    // L
        132, 0, 0, 0,  // polyline 0
        0, 0, 0, 0,    // A
        // 190: cell 1
        0, 0, 0, 0,    // P
        1, 0, 0, 0,    // L
        132, 0, 0, 0,  // polyline 0 again: one record, two cells
        1, 0, 0, 0,    // A
        154, 0, 0, 0,  // polygon 0
        // 210: link table
        0, 0, 0, 0,   // fromNode
        1, 0, 0, 0,   // toNode
        0, 0, 0, 0,   // road
        15, 0, 0, 0,  // length
        0, 0,         // fromPoint
        1, 0,         // toPoint
        // 230: road table
        132, 0, 0, 0,  // polyline record
        50,            // speed
        2,             // roadClass
        1,             // oneWay
        // 237: street index
        241, 0, 0, 0,           // offset of street 0
        4, 'M', 'a', 'i', 'n',  // 241: name
        2, 0,                   // H
        1, '3',                 // house "3" (value 3 sorts before 12)
        0, 0, 0, 0,             // its point has no record
        2, '1', '2',            // house "12"
        115, 0, 0, 0,           // point 0
        // 261: type index
        11, 1, 0, 0,            // offset of group 0 = 267
        0x00, 0x2A,             // type of group 0
        1, 0, 0, 0,             // 267: I
        4, 'C', 'a', 'f', 'e',  // label
        115, 0, 0, 0,           // point 0
    };
    WriteResult written;
    EXPECT_EQ(writeMap(map, &written), want);

    EXPECT_EQ(written.cellTableOffsets, std::vector<std::uint32_t>{107});
    EXPECT_EQ(written.directory.streetIndexOffset, 237u);
    const MapStats& st = written.stats;
    EXPECT_EQ(st.pointBytes, 17u);
    EXPECT_EQ(st.polylineBytes, 22u);
    EXPECT_EQ(st.polylineLabelBytes, 2u);
    EXPECT_EQ(st.polylineGeometryBytes, 13u);
    EXPECT_EQ(st.polygonBytes, 16u);
    EXPECT_EQ(st.polygonLabelBytes, 0u);
    EXPECT_EQ(st.polygonGeometryBytes, 9u);
    EXPECT_EQ(st.cellBytes, 40u);
    EXPECT_EQ(st.cellTableBytes, 8u);
}

TEST(MapWriter, SameMapTwiceGivesSameBytes) {
    const MapData map = smallMap();
    WriteResult first;
    WriteResult second;
    const std::vector<std::uint8_t> bytes = writeMap(map, &first);
    EXPECT_EQ(writeMap(map, &second), bytes);
    EXPECT_EQ(second.stats, first.stats);
    EXPECT_EQ(second.stats.cellBytes, 40u);
}

// A map without objects: bounds as the reader left them, the level table, no cells (the grid of such
// a map has counts of zero or less), empty tables and indexes.
TEST(MapWriter, WritesMapWithoutObjects) {
    MapData map;
    map.levels.push_back(makeLevel(3, 0, -2, 0.0f));
    const std::vector<std::uint8_t> bytes = writeMap(map);
    ASSERT_EQ(bytes.size(), 81u + 24u);  // header with an empty name, directory, one level entry
    EXPECT_EQ(bytes[12], 0);             // the empty name is the single byte 0
    const MapFile file = readMap(test::viewOf(bytes));
    EXPECT_EQ(file.header.minLon, 300.0f);
    EXPECT_EQ(file.header.maxLat, -300.0f);
    EXPECT_EQ(file.levels[0].lonCells, -2);
    EXPECT_EQ(file.levels[0].cellTableOffset, 105u);  // where the (empty) table would begin
    const SectionDirectory& d = file.header.directory;
    EXPECT_EQ(d.levelTableOffset, 81u);
    for (std::uint32_t offset : {d.linkTableOffset, d.roadTableOffset, d.streetIndexOffset, d.typeIndexOffset})
        EXPECT_EQ(offset, 105u);
}

TEST(MapWriter, MapWithoutLevelsHasFirstScaleZero) {
    MapData map;
    map.lastLevelScale = 9;
    const std::vector<std::uint8_t> bytes = writeMap(map);
    const MapFile file = readMap(test::viewOf(bytes));
    EXPECT_EQ(file.header.firstLevelScale, 0);
    EXPECT_EQ(file.header.lastLevelScale, 9);
    EXPECT_EQ(file.header.directory.levelCount, 0u);
    EXPECT_EQ(bytes.size(), 81u);
}

// Records are written where the cells first list them: level by level, cell by cell, and within a
// cell points before polylines before polygons, whatever the objects' indexes.
TEST(MapWriter, NumbersObjectsByFirstReference) {
    MapData map;
    for (std::uint16_t i = 0; i < 3; ++i) map.points.push_back(makePoint(map, "", std::uint16_t(100 + i), 1, 1));
    for (std::uint16_t i = 0; i < 2; ++i) {
        map.polylines.push_back(makeShape(map, std::uint16_t(200 + i), {{1, 1}}));
        map.polygons.push_back(makeShape(map, std::uint16_t(300 + i), {{1, 1}}));
    }
    map.levels.push_back(makeLevel(1, 2, 2, 1.0f, {CellContent{1, {0}, {1}, {}}, CellContent{3, {2}, {}, {0}}}));
    map.levels.push_back(makeLevel(1, 1, 1, 2.0f, {CellContent{0, {0}, {0, 1}, {1}}}));
    const std::vector<std::uint8_t> bytes = writeMap(map);
    const MapFile file = readMap(test::viewOf(bytes));

    std::vector<std::pair<std::uint32_t, std::uint16_t>> records;  // (offset, type) of every record
    for (const PointRecord& p : file.points) records.emplace_back(p.offset, p.type);
    for (const ShapeRecord& s : file.polylines) records.emplace_back(s.offset, s.type);
    for (const ShapeRecord& s : file.polygons) records.emplace_back(s.offset, s.type);
    std::sort(records.begin(), records.end());
    std::vector<std::uint16_t> order;
    for (const auto& r : records) order.push_back(r.second);
    EXPECT_EQ(order, (std::vector<std::uint16_t>{100, 201, 102, 300, 200, 301}));
    EXPECT_EQ(records.front().first, file.objectRecordsOffset);

    // Level 1's cell names point 0 and polyline 1 by the records written for level 0.
    const CellRecord& shared = file.levels[1].cells.at(0);
    EXPECT_EQ(file.points[shared.points.at(0)].offset, file.points[file.levels[0].cells[0].points[0]].offset);
    EXPECT_EQ(file.polylines[shared.polylines.at(1)].type, 201);
    EXPECT_EQ(file.points.size(), 2u);  // point 1 is listed by no cell
}

// Writes one shape's geometry on its own and returns its bytes.
std::vector<std::uint8_t> geometryOf(const MapData& map, const MapShape& shape,
                                     std::uint32_t* geometryBytes = nullptr) {
    ByteWriter out;
    const std::uint32_t n = WriteShapeGeometry(shape, map.vertices(shape), out);
    if (geometryBytes != nullptr) *geometryBytes = n;
    return std::move(out).finish();
}

// The float at or after base + k millionths whose offset from base computes to exactly k millionths.
float atMillionths(float base, std::int64_t k) {
    float x = std::max(base, float(double(base) + double(k - 2) / 1000000.0));
    while (std::trunc((double(x) - double(base)) * 1000000.0) < double(k)) x = std::nextafter(x, 1000.0f);
    return x;
}

struct ModeCase {
    const char* name;
    std::int64_t spanLat;
    std::int64_t spanLon;
    std::uint8_t mode;
};
class GeometryModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(GeometryModeTest, PicksNarrowestModeThatHoldsBothSpans) {
    const ModeCase& c = GetParam();
    // Near 1 degree a float step is far below a millionth, so every span can be met exactly.
    const float lon0 = 0.75f;
    const float lat0 = 0.5f;
    const float lon1 = atMillionths(lon0, c.spanLon);
    const float lat1 = atMillionths(lat0, c.spanLat);
    ASSERT_EQ(std::trunc((double(lat1) - double(lat0)) * 1000000.0), double(c.spanLat));
    ASSERT_EQ(std::trunc((double(lon1) - double(lon0)) * 1000000.0), double(c.spanLon));
    // Minimum corner, maximum corner, and a vertex between.
    MapData map;
    const MapShape shape = makeShape(map, 1, {{lon0, lat0}, {lon1, lat1}, {lon1, lat0}});
    std::uint32_t geometryBytes = 0;
    const std::vector<std::uint8_t> g = geometryOf(map, shape, &geometryBytes);
    ASSERT_GE(g.size(), 9u);
    EXPECT_EQ(g[0], c.mode);
    const std::size_t width = c.mode == 0 ? 8 : c.mode == 1 ? 4 : 2;
    EXPECT_EQ(g.size(), 9 + 3 * width);
    EXPECT_EQ(geometryBytes, g.size());
    if (c.mode == 0) return;
    const auto field = [&](std::size_t vertex, std::size_t which) -> std::uint32_t {
        const std::size_t at = 9 + vertex * width + which * width / 2;
        return c.mode == 2 ? g[at] : std::uint32_t(g[at] | g[at + 1] << 8);
    };
    EXPECT_EQ(field(0, 0), 0u);  // the minimum corner is offset 0, 0
    EXPECT_EQ(field(0, 1), 0u);
    EXPECT_EQ(field(1, 0), std::uint32_t(c.spanLat));  // the maximum latitude gives dLat = spanLat
    EXPECT_EQ(field(1, 1), std::uint32_t(c.spanLon));  // and the maximum longitude dLon = spanLon
    EXPECT_EQ(field(2, 0), 0u);                        // latitude first in every vertex
    EXPECT_EQ(field(2, 1), std::uint32_t(c.spanLon));
}

INSTANTIATE_TEST_SUITE_P(Thresholds, GeometryModeTest,
                         ::testing::Values(ModeCase{"Both255", 255, 255, 2}, ModeCase{"Lat256", 256, 10, 1},
                                           ModeCase{"Lon256", 10, 256, 1}, ModeCase{"Both65535", 65535, 65535, 1},
                                           ModeCase{"Lat65536", 65536, 0, 0}, ModeCase{"Lon65536", 0, 65536, 0},
                                           ModeCase{"Zero", 0, 0, 2}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WriteShapeGeometry, SingleVertexIsNarrowAtTheOrigin) {
    MapData map;
    const std::vector<std::uint8_t> g = geometryOf(map, makeShape(map, 1, {{37.5f, 55.75f}}));
    ASSERT_EQ(g.size(), 11u);
    EXPECT_EQ(g[0], 2);
    EXPECT_EQ(g[9], 0);
    EXPECT_EQ(g[10], 0);
}

TEST(WriteShapeGeometry, FloatModeStoresLatitudeThenLongitude) {
    MapData map;
    const std::vector<std::uint8_t> g = geometryOf(map, makeShape(map, 1, {{-10.0f, 0.0f}, {20.0f, 1.0f}}));
    ASSERT_EQ(g.size(), 9u + 16u);
    const std::vector<std::uint8_t> want = {
        0,                       // mode 0
        0x00, 0x00, 0x20, 0xC1,  // origin lon -10.0
        0x00, 0x00, 0x00, 0x00,  // origin lat 0.0
        0x00, 0x00, 0x00, 0x00,  // vertex 0 lat 0.0
        0x00, 0x00, 0x20, 0xC1,  // vertex 0 lon -10.0
        0x00, 0x00, 0x80, 0x3F,  // vertex 1 lat 1.0
        0x00, 0x00, 0xA0, 0x41,  // vertex 1 lon 20.0
    };
    EXPECT_EQ(g, want);
}

TEST(WriteShapeGeometry, AbsurdExtentIsStoredAsFloats) {
    // A span of 4295 degrees, 2^32 + 32704 millionths: its low 32 bits would pass for mode 1, but the
    // offsets of its vertices do not fit 16 bits.
    MapData map;
    const MapShape shape = makeShape(map, 1, {{0.0f, 0.0f}, {4295.0f, 0.0f}});
    EXPECT_EQ(geometryOf(map, shape)[0], 0);
}

// The geometry field by field as the format defines it: offsets from the minimum corner in
// millionths, trunc((value - minimum) * 10^6) in double precision (saturated to 64 bits), kept modulo
// the field's width; the mode is the narrowest whose fields hold both spans.
std::vector<std::uint8_t> plainGeometry(const MapData& map, const MapShape& shape) {
    const auto millionths = [](float value, float minimum) -> std::int64_t {
        const double t = std::trunc((double(value) - double(minimum)) * 1000000.0);
        if (!(t > -9.0e18)) return std::numeric_limits<std::int64_t>::min();
        if (!(t < 9.0e18)) return std::numeric_limits<std::int64_t>::max();
        return std::int64_t(t);
    };
    const std::int64_t spanLat = millionths(shape.maxLat, shape.minLat);
    const std::int64_t spanLon = millionths(shape.maxLon, shape.minLon);
    const auto within = [](std::int64_t span, std::int64_t limit) { return span >= 0 && span <= limit; };
    const std::uint8_t mode = within(spanLat, 0xFF) && within(spanLon, 0xFF)       ? 2
                              : within(spanLat, 0xFFFF) && within(spanLon, 0xFFFF) ? 1
                                                                                   : 0;
    std::vector<std::uint8_t> bytes;
    const auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(mode, 1);
    put(std::bit_cast<std::uint32_t>(shape.minLon), 4);
    put(std::bit_cast<std::uint32_t>(shape.minLat), 4);
    for (const GeoPoint& v : map.vertices(shape)) {
        if (mode == 0) {
            put(std::bit_cast<std::uint32_t>(v.lat), 4);
            put(std::bit_cast<std::uint32_t>(v.lon), 4);
        } else {
            put(std::uint64_t(millionths(v.lat, shape.minLat)), mode == 1 ? 2 : 1);
            put(std::uint64_t(millionths(v.lon, shape.minLon)), mode == 1 ? 2 : 1);
        }
    }
    return bytes;
}

// Shapes of every mode, with vertices inside their bounds, outside them (offsets below zero or past
// the field), far outside (products about 2^31 and 2^63 millionths, where the writer's shortcut ends)
// and not numbers at all.
TEST(WriteShapeGeometry, SameAsThePlainEncodingOnRandomShapes) {
    std::uint64_t seed = 2024;
    const auto next = [&] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return std::uint32_t(seed >> 33);
    };
    const auto uniform = [&] { return double(next()) / 2147483648.0; };  // [0, 1)
    const double scales[] = {100e-6, 250e-6, 60000e-6, 70000e-6, 1.0, 100.0};
    const double far[] = {2147.483647, 2147.483648, 2147.483649, 4294.967296, 1e13, 9.3e12, 1e30};
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max()};
    for (int round = 0; round < 20000; ++round) {
        const double lon0 = uniform() * 360.0 - 180.0;
        const double lat0 = uniform() * 180.0 - 90.0;
        const double scale = scales[next() % std::size(scales)];
        std::vector<GeoPoint> vertices(next() % 12);
        for (GeoPoint& v : vertices) v = {float(lon0 + uniform() * scale), float(lat0 + uniform() * scale)};
        MapData map;
        MapShape shape = makeShape(map, 1, vertices);
        switch (next() % 8) {
            case 0:  // bounds inside the vertices: some offsets fall below zero or past the field
                shape.minLon = float(lon0 + uniform() * scale / 2);
                shape.maxLat = float(lat0 + uniform() * scale / 2);
                break;
            case 1:
                if (!vertices.empty()) {
                    GeoPoint& v = map.vertices(shape)[next() % vertices.size()];
                    const double d = far[next() % std::size(far)] * (next() % 2 == 0 ? 1.0 : -1.0);
                    (next() % 2 == 0 ? v.lat : v.lon) = float((next() % 2 == 0 ? shape.minLat : shape.minLon) + d);
                }
                break;
            case 2:
                if (!vertices.empty()) {
                    GeoPoint& v = map.vertices(shape)[next() % vertices.size()];
                    (next() % 2 == 0 ? v.lat : v.lon) = odd[next() % std::size(odd)] * (next() % 2 == 0 ? 1.0f : -1.0f);
                }
                break;
            case 3: {  // a span at an edge of a mode's range, give or take a few float steps
                const double edges[] = {-1e-6, 0.0, 255e-6, 256e-6, 65535e-6, 65536e-6};
                const bool lat = next() % 2 == 0;
                float& max = lat ? shape.maxLat : shape.maxLon;
                max = float(double(lat ? shape.minLat : shape.minLon) + edges[next() % std::size(edges)]);
                for (int k = int(next() % 9) - 4; k != 0; k += k < 0 ? 1 : -1)
                    max = std::nextafter(max, k < 0 ? -1000.0f : 1000.0f);
                break;
            }
            default: break;
        }
        std::uint32_t geometryBytes = 0;
        const std::vector<std::uint8_t> written = geometryOf(map, shape, &geometryBytes);
        ASSERT_EQ(written, plainGeometry(map, shape)) << "round " << round;
        EXPECT_EQ(geometryBytes, written.size());
    }
}

TEST(MapWriter, PolygonLabelIsNeverStored) {
    MapData map;
    map.polygons.push_back(makeShape(map, "Lake", 0x3C, {{1, 1}}));
    map.levels.push_back(makeLevel(1, 1, 1, 1.0f, {CellContent{0, {}, {}, {0}}}));
    WriteResult written;
    const std::vector<std::uint8_t> bytes = writeMap(map, &written);
    const MapFile file = readMap(test::viewOf(bytes));
    ASSERT_EQ(file.polygons.size(), 1u);
    EXPECT_EQ(bytes[file.polygons[0].offset], 0);
    EXPECT_EQ(written.stats.polygonLabelBytes, 0u);
    EXPECT_EQ(written.stats.polygonBytes, 7u + 11u);
}

// Map name and point label of a one-point map written with the given code page, as their counted
// texts' bytes.
struct Texts {
    std::string name;
    std::string label;
};
Texts textsWith(std::int32_t codePage, const std::string& name, const std::string& label) {
    MapData map;
    map.codePage = codePage;
    map.mapName = name;
    map.points.push_back(makePoint(map, label, 1, 1, 1));
    map.levels.push_back(makeLevel(1, 1, 1, 1.0f, {CellContent{0, {0}, {}, {}}}));
    const std::vector<std::uint8_t> bytes = writeMap(map);
    const MapFile file = readMap(test::viewOf(bytes));
    return {std::string(file.header.mapName), std::string(file.points.at(0).label)};
}

std::string utf16le(std::u16string_view units) {
    std::string out;
    for (const char16_t u : units) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

TEST(CountedText, LabelKeepsItsFirst80Bytes) {
    const std::string label(120, 'a');
    EXPECT_EQ(textsWith(0, "", label).label, std::string(80, 'a'));
    const std::string cyrillic(120, '\xC0');  // А in 1251
    EXPECT_EQ(textsWith(1251, "", cyrillic).label, utf16le(std::u16string(80, u'А')));
}

// A single-byte page's texts are converted as they are stored; the converter's own conversion of the
// first 80 bytes says what they must read, for any bytes (NUL included) and any length.
TEST(CountedText, SingleBytePagesStoreWhatTheConverterMakes) {
    std::mt19937 random(18);
    for (const std::int32_t page : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 866, 437}) {
        for (int i = 0; i < 40; ++i) {
            std::string label(random() % 120, '\0');
            for (char& c : label) c = char(random() % 256);
            const std::string expected = utf16le(toUtf16(page, std::string_view(label).substr(0, 80)));
            ASSERT_EQ(textsWith(page, "", label).label, expected) << "page " << page;
        }
    }
}

TEST(CountedText, UnknownCodePageEmptiesEveryText) {
    MapData map = smallMap();
    map.codePage = 12345;
    const std::vector<std::uint8_t> bytes = writeMap(map);
    const MapFile file = readMap(test::viewOf(bytes));  // every offset still leads to its section
    EXPECT_TRUE(file.header.mapName.empty());
    EXPECT_TRUE(file.points[0].label.empty());
    EXPECT_TRUE(file.polylines[0].label.empty());
    EXPECT_TRUE(file.streets[0].name.empty());
    EXPECT_TRUE(file.streets[0].houses[1].text.empty());
    EXPECT_TRUE(file.types[0].items[0].text.empty());
    EXPECT_EQ(bytes.size(), 280u - 2 - 4 - 2 - 4 - 1 - 2 - 4);
}

TEST(CountedText, MapNameIsCutOnlyWhereItWouldPass255Bytes) {
    EXPECT_EQ(textsWith(0, std::string(300, 'n'), "").name, std::string(255, 'n'));
    EXPECT_EQ(textsWith(0, std::string(255, 'n'), "").name.size(), 255u);
    // With a code page the name is converted whole, then cut to 127 UTF-16 units.
    EXPECT_EQ(textsWith(1251, std::string(200, '\xC0'), "").name, utf16le(std::u16string(127, u'А')));
    EXPECT_EQ(textsWith(1251, std::string(127, '\xC0'), "").name.size(), 254u);
    // A pair that would be split by the cut is dropped whole: 126 units remain.
    const std::string smiles = std::string(126, 'a') + "\xF0\x9F\x98\x80" + "b";  // U+1F600 at units 127, 128
    EXPECT_EQ(textsWith(65001, smiles, "").name, utf16le(std::u16string(126, u'a')));
    const std::string pairFits = std::string(125, 'a') + "\xF0\x9F\x98\x80" + "b";
    std::u16string fitted(125, u'a');
    fitted += u"\U0001F600";  // appended, not joined by +: g++ 12 with LTO misreads that join as an overflow
    EXPECT_EQ(textsWith(65001, pairFits, "").name, utf16le(fitted));
}

TEST(CountedText, StreetNameOfTenLettersIn1251IsTwentyBytes) {
    MapData map = smallMap();
    map.codePage = 1251;
    map.streets.clear();
    map.streets.streetOf("\xCF\xF3\xF8\xEA\xE8\xED\xF1\xEA\xE0\xFF");  // "Пушкинская"
    const std::vector<std::uint8_t> bytes = writeMap(map);
    const MapFile file = readMap(test::viewOf(bytes));
    EXPECT_EQ(file.streets.at(0).name.size(), 20u);
    EXPECT_EQ(bytes[file.streets[0].offset], 20);
}

TEST(MapWriter, ReferencesToObjectsWithoutRecordsAreZero) {
    MapData map = smallMap();
    map.roads.push_back(RoadRecord{1, 5, 30, 0, 0});  // names no polyline at all
    map.polylines.push_back(makeShape(map, 2, {{10, 20}}));
    map.roads.push_back(RoadRecord{2, 1, 30, 0, 0});  // polyline 1 exists but no cell lists it
    map.typeIndex[0].items.add("X", 1, 0);
    map.typeIndex[0].items.settle();
    const std::vector<std::uint8_t> bytes = writeMap(map);
    const MapFile file = readMap(test::viewOf(bytes));
    EXPECT_EQ(file.roads.at(1).polylineOffset, 0u);
    EXPECT_EQ(file.roads.at(2).polylineOffset, 0u);
    EXPECT_EQ(file.streets[0].houses[0].pointOffset, 0u);
    EXPECT_EQ(file.types[0].items.at(1).pointOffset, 0u);
    EXPECT_EQ(file.types[0].items.at(1).point, kNoRecord);
}

TEST(MapLimits, MoreThan30LevelsAreRefused) {
    MapData map;
    for (int i = 0; i < 30; ++i) map.levels.push_back(makeLevel(1, 1, 1, 1.0f));
    EXPECT_NO_THROW(writeMap(map));
    map.levels.push_back(makeLevel(1, 1, 1, 1.0f));
    try {
        writeMap(map);
        FAIL() << "31 levels written";
    } catch (const MapLimitError& e) {
        EXPECT_EQ(e.kind, MapLimitError::Kind::levels);
        EXPECT_EQ(e.value, 31u);
    }
}

TEST(MapLimits, ShapeWithMoreThan65535VerticesIsRefusedWithItsLine) {
    MapData map;
    map.polylines.push_back(makeShape(map, 1, std::vector<GeoPoint>(65535, GeoPoint{1, 1})));
    map.polygons.push_back(makeShape(map, 1, std::vector<GeoPoint>(65536, GeoPoint{1, 1})));
    map.polygons[0].sourceLine = 1234;
    // Records of many points before it, so that the shape's run is one of many made side by side.
    CellContent first{0, {}, {0}, {}};
    for (std::uint32_t i = 0; i < 50000; ++i) {
        map.points.push_back(makePoint(map, "p", 1, 1.0f, 1.0f));
        first.points.push_back(i);
    }
    map.levels.push_back(makeLevel(1, 1, 1, 1.0f, {first}));
    EXPECT_NO_THROW(writeMap(map));  // the polygon has no record, so its count is never written
    map.levels.push_back(makeLevel(1, 1, 1, 1.0f, {CellContent{0, {}, {}, {0}}}));
    for (const int threads : {1, 4}) {
        try {
            ByteWriter out;
            WriteMapFile(map, out, base::TaskPool(threads));
            FAIL() << "65536 vertices written with " << threads << " threads";
        } catch (const MapLimitError& e) {
            EXPECT_EQ(e.kind, MapLimitError::Kind::vertices);
            EXPECT_EQ(e.value, 65536u);
            EXPECT_EQ(e.sourceLine, 1234u);
        }
    }
}

TEST(MapLimits, StreetWithMoreThan65535HousesIsRefused) {
    MapData map;
    for (std::int32_t i = 0; i < 65535; ++i) map.streets.add("Long", "", 0, i);
    map.streets.sort();
    EXPECT_NO_THROW(writeMap(map));
    map.streets.add("Long", "", 0, 65535);
    for (std::uint32_t i = 0; i < 5000; ++i) map.streets.streetOf("Street " + std::to_string(i));  // runs before it
    map.streets.sort();
    for (const int threads : {1, 4}) {
        try {
            ByteWriter out;
            WriteMapFile(map, out, base::TaskPool(threads));
            FAIL() << "65536 houses written with " << threads << " threads";
        } catch (const MapLimitError& e) {
            EXPECT_EQ(e.kind, MapLimitError::Kind::houses);
            EXPECT_EQ(e.value, 65536u);
        }
    }
}

TEST(MapLimits, CellTablesThatWouldReach2GiBAreRefusedBeforeTheyAreMade) {
    MapData map;
    map.levels.push_back(makeLevel(1, 1 << 14, 1 << 15, 1.0f));  // 2^29 cells: a table of 2 GiB
    try {
        writeMap(map);
        FAIL() << "a 2 GiB cell table written";
    } catch (const MapLimitError& e) {
        EXPECT_EQ(e.kind, MapLimitError::Kind::fileSize);
        EXPECT_GE(e.value, std::uint64_t{1} << 31);
    }
}

TEST(ByteWriter, RefusesTableThatWouldReach2GiBWithoutTakingTheMemory) {
    ByteWriter w;
    w.u32(0);
    EXPECT_THROW((void)w.reserveTable((std::size_t{1} << 29) - 1), MapLimitError);  // would end at 2 GiB
    EXPECT_EQ(w.size(), 4u);
}

// The bytes a streaming writer hands to its sink, put together at their offsets.
class MemorySink final : public ByteSink {
public:
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size());
        if (!bytes.empty()) std::memcpy(file.data() + offset, bytes.data(), bytes.size());
        ++writes;
        handed += bytes.size();
    }
    std::vector<std::uint8_t> file;  // bytes never handed over are zeros, as in a file's holes
    int writes = 0;
    std::size_t handed = 0;
};

TEST(ByteWriter, StreamedFileHasTheBytesOfTheFileInMemory) {
    MapData plainMap = smallMap();
    const std::vector<std::uint8_t> want = writeMap(plainMap);
    for (const std::size_t piece : {1u, 3u, 7u, 64u, 1000000u}) {
        MapData map = smallMap();
        MemorySink sink;
        ByteWriter out(sink, piece);
        WriteMapFile(map, out);
        out.finishStream();
        EXPECT_EQ(sink.file, want) << "pieces of " << piece;
    }
}

// The cell tables are mostly zeros: a streaming writer hands over only the pages that hold an entry
// (an entry may straddle two pages), and the file still reaches its full size where the tables end it
// (a last level that lists nothing, a map without objects) or end in an empty stretch.
TEST(ByteWriter, StreamedCellTablesLeaveTheirEmptyPagesOut) {
    const auto withGrids = [](bool objects) {
        MapData map = objects ? smallMap() : MapData{};
        map.levels.clear();
        std::vector<CellContent> cells;
        if (objects) {
            // Listed at the start, in a cluster in the middle, around the first page boundary past
            // 2 MB and in the level's last cell.
            for (const std::uint32_t cell : {0u, 300000u, 300001u, 300900u, 524000u, 524288u, 999999u})
                cells.push_back(CellContent{cell, {0}, {cell % 2 == 0 ? 0u : 1u}, {}});
            map.polylines.push_back(map.polylines[0]);
        }
        map.levels.push_back(makeLevel(5, 1000, 1000, 0.001f, cells));
        map.levels.push_back(makeLevel(6, 500, 500, 0.002f));
        return map;
    };
    for (const bool objects : {true, false}) {
        const MapData map = withGrids(objects);
        const std::vector<std::uint8_t> want = writeMap(map);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 21}) {
            MemorySink sink;
            ByteWriter out(sink, piece);
            WriteMapFile(map, out);
            out.finishStream();
            EXPECT_EQ(sink.file, want) << "objects " << objects << ", pieces of " << piece;
            // 5 MB of tables, of which at most 8 pages are handed over.
            EXPECT_LT(sink.handed, want.size() - 5000000 + 8 * 4096) << "objects " << objects;
        }
    }
}

// Where the listed cells lie together over more than a megabyte of tables, the stretch is handed over
// in pieces: the page where one piece ends keeps the entries set in it before the piece was cut, in
// memory and streamed alike.
TEST(ByteWriter, CellTablesKeepEveryEntryOfALongDenseStretch) {
    MapData map = smallMap();
    map.levels.clear();
    std::vector<CellContent> cells;
    for (std::uint32_t cell = 0; cell < 300000; cell += cell < 200000 ? 1 : 3) cells.push_back({cell, {0}, {}, {}});
    map.levels.push_back(makeLevel(5, 1000, 1000, 0.001f, cells));
    WriteResult written;
    const std::vector<std::uint8_t> want = writeMap(map, &written);
    const ByteView file(want.data(), want.size());
    std::size_t unset = 0;
    for (const CellContent& c : cells) unset += file.u32(written.cellTableOffsets[0] + 4 * std::size_t{c.cell}) == 0;
    EXPECT_EQ(unset, 0u);
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1} << 21}) {
        MemorySink sink;
        ByteWriter out(sink, piece);
        WriteMapFile(map, out);
        out.finishStream();
        EXPECT_TRUE(sink.file == want) << "pieces of " << piece;
    }
}

// Starts the first `allowed` threads and refuses the others, as a system at its limit of processes.
class RefusingStarter final : public base::ThreadStarter {
public:
    explicit RefusingStarter(int allowed) : m_allowed(allowed) {}
    std::optional<std::thread> start(std::function<void()> body) override {
        if (m_allowed-- <= 0) return std::nullopt;
        return base::systemThreads().start(std::move(body));
    }

private:
    int m_allowed;
};

// Records made side by side on several threads (object records; cell records in runs of a quarter of
// a mebibyte, so that a level of many cells spans several; street records in runs of streets; the
// type index beside them) give the bytes of one thread, in memory and streamed.
TEST(WriteMapFile, ThreadsGiveTheBytesOfOneThread) {
    const auto randomMap = [] {
        std::uint32_t seed = 7;
        const auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7fff;
        };
        MapData map;
        map.minLon = 10.0f;
        map.minLat = 50.0f;
        map.maxLon = map.maxLat = 60.0f;
        for (std::uint32_t i = 0; i < 300; ++i)
            map.points.push_back(
                test::makePoint(map, "point " + std::to_string(i % 17), std::uint16_t(next()), 10.5f, 50.5f));
        for (std::uint32_t i = 0; i < 200; ++i) {
            std::vector<GeoPoint> vertices;
            for (std::uint32_t v = 0, n = 1 + next() % 6; v < n; ++v)
                vertices.push_back(
                    GeoPoint{10.0f + float(next() % 1000) * 1e-4f, 50.0f + float(next() % 1000) * 1e-3f});
            map.polylines.push_back(
                test::makeShape(map, "line " + std::to_string(i % 5), std::uint16_t(next()), vertices));
            map.polygons.push_back(test::makeShape(map, std::uint16_t(next()), vertices));
        }
        const auto randomCells = [&](std::uint32_t cellCount, std::uint32_t listed) {
            std::vector<test::CellContent> cells;
            for (std::uint32_t c = 0; c < listed; ++c) {
                test::CellContent content;
                content.cell = (c * 7919u + next()) % cellCount;
                for (std::uint32_t k = next() % 3; k > 0; --k) content.points.push_back(next() % 300);
                for (std::uint32_t k = next() % 3; k > 0; --k) content.polylines.push_back(next() % 200);
                for (std::uint32_t k = next() % 3; k > 0; --k) content.polygons.push_back(next() % 200);
                cells.push_back(std::move(content));
            }
            return cells;
        };
        for (std::uint32_t i = 0; i < 5000; ++i) {
            const std::uint32_t street = map.streets.streetOf("street " + std::to_string(next()));
            for (std::uint32_t k = next() % 4; k > 0; --k) {
                const auto number = std::int32_t(next() % 200);
                map.streets.add(street, std::to_string(number) + "a", next() % 300, number);
            }
        }
        for (std::uint16_t type = 1; type <= 40; ++type) {
            TypeIndexEntry group;
            group.type = type;
            for (std::uint32_t k = next() % 50; k > 0; --k)
                group.items.add("item " + std::to_string(next() % 100), next() % 310, 0);
            map.typeIndex.push_back(std::move(group));
        }
        map.streets.sort();
        for (TypeIndexEntry& group : map.typeIndex) group.items.settle();
        map.levels.push_back(test::makeLevel(24, 600, 600, 0.001f, randomCells(360000, 100000)));
        map.levels.push_back(test::makeLevel(22, 20, 30, 0.02f));
        map.levels.push_back(test::makeLevel(20, 10, 10, 0.1f, randomCells(100, 60)));
        return map;
    };
    const MapData map = randomMap();
    WriteResult one;
    const std::vector<std::uint8_t> want = test::writeMap(map, &one);
    for (const int threads : {3, 8}) {
        ByteWriter inMemory;
        const WriteResult many = WriteMapFile(map, inMemory, base::TaskPool(threads));
        EXPECT_EQ(std::move(inMemory).finish(), want) << threads << " threads";
        EXPECT_EQ(many.stats, one.stats);
        MemorySink sink;
        ByteWriter streamed(sink, 4096);
        WriteMapFile(map, streamed, base::TaskPool(threads));
        streamed.finishStream();
        EXPECT_EQ(sink.file, want) << threads << " threads, streamed";
    }
    // A system that refuses threads leaves the work to those that started, down to the writer's own.
    for (const int allowed : {0, 1}) {
        RefusingStarter starter(allowed);
        ByteWriter out;
        WriteMapFile(map, out, base::TaskPool(8, starter));
        EXPECT_EQ(std::move(out).finish(), want) << allowed << " threads started";
    }
}

// Takes the bytes of a streamed file until its writes fail.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(int failAt) : m_failAt(failAt) {}
    void writeAt(std::uint64_t, std::span<const std::uint8_t>) override {
        if (++writes == m_failAt) throw WriteError("map.zelm", 28);
    }
    int writes = 0;

private:
    int m_failAt;
};

// A write that fails while records are made side by side ends the writing with its error, wherever it
// falls: among the object records, the cell tables, the cell records or the street records.
TEST(WriteMapFile, FailedWriteEndsTheWritingOnAnyNumberOfThreads) {
    MapData map = smallMap();
    CellContent cell{0, {}, {}, {}};
    for (std::uint32_t i = 0; i < 20000; ++i) {
        map.points.push_back(makePoint(map, "point " + std::to_string(i), 1, 10.25f, 20.125f));
        cell.points.push_back(i);
        map.streets.add("street " + std::to_string(i % 3000), std::to_string(i), i, std::int32_t(i));
    }
    map.streets.sort();
    map.levels.push_back(makeLevel(4, 600, 600, 0.001f, {cell, CellContent{359999, {1}, {}, {}}}));
    for (const int threads : {1, 4}) {
        FailingSink counting(0);
        ByteWriter all(counting, 4096);
        WriteMapFile(map, all, base::TaskPool(threads));
        all.finishStream();
        ASSERT_GT(counting.writes, 8);
        for (int failAt = 1; failAt <= counting.writes; failAt += 1 + failAt / 4) {
            FailingSink sink(failAt);
            ByteWriter out(sink, 4096);
            EXPECT_THROW(
                {
                    WriteMapFile(map, out, base::TaskPool(threads));
                    out.finishStream();
                },
                WriteError)
                << "write " << failAt << " failing, " << threads << " threads";
        }
    }
}

// Random fields, slots and tables patched early and late, in a front and a tail cut into pieces, and
// between them a stretch left to the caller, filled in pieces at any later time.
TEST(ByteWriter, StreamingMatchesMemoryOnRandomWrites) {
    std::uint32_t seed = 99;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 200; ++round) {
        const std::size_t piece = 1 + next() % 40;
        MemorySink sink;
        ByteWriter plain;
        ByteWriter streamed(sink, piece);
        std::vector<std::pair<ByteWriter::Table, ByteWriter::Table>> tables;
        std::vector<std::pair<ByteWriter::Slot, ByteWriter::Slot>> slots;
        std::vector<std::uint8_t> callers(next() % 3 == 0 ? 0 : next() % 30);
        for (std::uint8_t& b : callers) b = std::uint8_t(next());
        std::size_t callersAt = 0;
        std::size_t filled = 0;
        const auto fill = [&](std::size_t n) {
            n = std::min(n, callers.size() - filled);
            const std::span<const std::uint8_t> bytes(callers.data() + filled, n);
            plain.fillCallers(callersAt + filled, bytes);
            streamed.fillCallers(callersAt + filled, bytes);
            filled += n;
        };
        const int steps = int(next() % 60);
        bool held = false;
        for (int step = 0; step < steps; ++step) {
            if (step == steps / 3) {
                callersAt = plain.size();
                plain.holdFront(callers.size());
                streamed.holdFront(callers.size());
                held = true;
            }
            if (held && next() % 4 == 0) fill(next() % 8);
            switch (next() % 6) {
                case 5: {
                    std::vector<std::uint8_t> run(next() % 50);
                    for (std::uint8_t& b : run) b = std::uint8_t(next());
                    plain.append(run);
                    streamed.append(run);
                    break;
                }
                case 0: {
                    const auto v = std::uint8_t(next());
                    plain.u8(v);
                    streamed.u8(v);
                    break;
                }
                case 1: {
                    const std::uint32_t v = next() * 65536u + next();
                    plain.u32(v);
                    streamed.u32(v);
                    break;
                }
                case 2: {
                    const std::size_t n = next() % 5;
                    tables.emplace_back(plain.reserveTable(n), streamed.reserveTable(n));
                    break;
                }
                case 3: slots.emplace_back(plain.reserveU32(), streamed.reserveU32()); break;
                default:
                    if (!tables.empty()) {
                        const auto& [a, b] = tables[next() % tables.size()];
                        if (a.count == 0) break;
                        const std::size_t i = next() % a.count;
                        const std::uint32_t v = next();
                        plain.patch(a, i, v);
                        streamed.patch(b, i, v);
                    }
                    break;
            }
            ASSERT_EQ(plain.size(), streamed.size());
        }
        for (const auto& [a, b] : slots) {
            const std::uint32_t v = next();
            plain.patch(a, v);
            streamed.patch(b, v);
        }
        if (held) fill(callers.size());
        streamed.finishStream();
        EXPECT_EQ(sink.file, std::move(plain).finish()) << "round " << round;
    }
}

}  // namespace
}  // namespace zelm
