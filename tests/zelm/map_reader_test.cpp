/*
 * Checks the map reader against the writer. Seeded random maps are written, read back and compared
 * section by section with expectations worked out directly from the MapData, including the order
 * in which records must appear. Further tests cut files short, flip random bits, or damage one
 * chosen field and require a FormatError at a given offset. The last ones cover text of odd
 * length, empty input and printing.
 */
#include "zelm/map_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_maps.hpp"
#include "zelm/code_page.hpp"

namespace zelm {
namespace {

using test::CellContent;
using test::makeLevel;
using test::makePoint;
using test::makeShape;
using test::viewOf;
using test::writeMap;

// ---- A deterministic generator of maps that exercise every section ----

Text randomText(std::mt19937& rng, std::size_t maxBytes) {
    // The length may equal maxBytes. Callers pass limits above the 80 bytes kept of a label and
    // the 255 kept of a map name, so that truncation is exercised too.
    Text t(std::uniform_int_distribution<std::size_t>(0, maxBytes)(rng), ' ');
    for (char& c : t) {
        // Mostly letters, some high bytes (code page specific) and the odd control byte.
        const unsigned r = std::uniform_int_distribution<unsigned>(0, 99)(rng);
        // For example r = 60 gives 0x80 + 420 % 128 = 0xA4, and r = 95 to 99 give the control
        // bytes 3 to 7. A zero byte does not occur.
        c = char(r < 60 ? 'a' + r % 26 : r < 95 ? 0x80 + r * 7 % 128 : 1 + r % 31);
    }
    return t;
}

// A shape near (lon, lat) whose extent is tiny, medium or large, so that all three modes occur.
MapShape randomShape(MapData& map, std::mt19937& rng, float lon, float lat) {
    // Zero and one vertex are possible, so shapes without vertices and without extent are part of
    // the test.
    const int vertices = std::uniform_int_distribution<int>(0, 12)(rng);
    // In millionths of a degree these are 200, 50000 and 3000000: the first fits 8 bits, the
    // second 16 bits, and the third generally needs full floats.
    const double extent = std::array<double, 3>{0.0002, 0.05, 3.0}[rng() % 3];
    std::uniform_real_distribution<double> offset(0.0, extent);
    std::vector<GeoPoint> points;
    for (int i = 0; i < vertices; ++i) points.push_back({float(lon + offset(rng)), float(lat + offset(rng))});
    MapShape s = makeShape(map, randomText(rng, 100), std::uint16_t(rng()), std::move(points));
    s.dataLevel = std::uint8_t(rng() % 3);
    s.endLevel = std::uint8_t(rng() % 4);
    return s;
}

// Builds a map from a seed in order of dependency: objects first, then the levels, roads, links,
// streets and type groups that refer to them by index. Each list but the levels may come out
// empty.
MapData randomMap(std::uint32_t seed, std::int32_t codePage) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. n must not be 0, so callers add to a size that may be zero or test for an
    // empty list first.
    const auto below = [&](std::size_t n) { return std::size_t(rng() % n); };
    MapData map;
    map.codePage = codePage;
    map.mapName = randomText(rng, 300);
    map.minLon = 30;
    map.minLat = 50;
    map.maxLon = 40;
    map.maxLat = 60;
    map.lastLevelScale = std::int32_t(rng());
    // Both ranges stop 3 degrees short of the map's edge at 40 and 60, which is the largest extent
    // randomShape uses.
    std::uniform_real_distribution<float> lon(30, 37);
    std::uniform_real_distribution<float> lat(50, 57);
    for (std::size_t i = 0, n = below(30); i < n; ++i) {
        MapPoint p = makePoint(map, randomText(rng, 120), std::uint16_t(rng()), lon(rng), lat(rng));
        p.dataLevel = std::uint8_t(below(3));
        p.endLevel = std::uint8_t(below(251));
        map.points.push_back(p);
    }
    for (std::size_t i = 0, n = below(20); i < n; ++i)
        map.polylines.push_back(randomShape(map, rng, lon(rng), lat(rng)));
    for (std::size_t i = 0, n = below(20); i < n; ++i) {
        map.polygons.push_back(randomShape(map, rng, lon(rng), lat(rng)));  // its label is never written
    }

    for (std::size_t k = 0, levels = 1 + below(3); k < levels; ++k) {
        const auto latCells = std::int32_t(1 + below(5));
        const auto lonCells = std::int32_t(1 + below(5));
        const std::uint32_t cells = std::uint32_t(latCells * lonCells);
        // Sorted by cell number, so the list handed to makeLevel ascends. A cell that no object
        // falls into gets no entry.
        std::map<std::uint32_t, CellContent> contents;
        // Spreads count objects of one kind over the cells of the level. The member pointer
        // selects the list of the cell to fill, so the same code serves points, polylines and
        // polygons.
        const auto place = [&](std::size_t count, std::vector<std::uint32_t> CellContent::*kind) {
            for (std::uint32_t id = 0; id < count; ++id) {
                // About three in ten objects are left out. One that is left out of all levels gets
                // no record in the file, and references to it must then be written as 0.
                if (below(10) < 3) continue;  // not on this level
                for (std::size_t c = 0, n = 1 + below(3); c < n; ++c) {
                    CellContent& content = contents[std::uint32_t(below(cells))];
                    // Ids are placed in ascending order, so a duplicate within a cell can only be
                    // the last entry: if id 4 draws cell 7 twice, the second draw finds 4 at the
                    // back and adds nothing.
                    if ((content.*kind).empty() || (content.*kind).back() != id) (content.*kind).push_back(id);
                }
            }
        };
        place(map.points.size(), &CellContent::points);
        place(map.polylines.size(), &CellContent::polylines);
        place(map.polygons.size(), &CellContent::polygons);
        std::vector<CellContent> list;
        for (auto& [cell, content] : contents) {
            content.cell = cell;
            list.push_back(content);
        }
        map.levels.push_back(makeLevel(std::int32_t(1000 * (k + 1)), latCells, lonCells, 1.5f / float(k + 1), list));
    }

    map.routeNodes.resize(below(6));
    for (std::size_t i = 0, n = below(8); i < n; ++i) {
        // The polyline index may lie up to two past the last one: with 5 polylines, 5 and 6 name
        // none. Such a road must come out with offset 0.
        map.roads.push_back(RoadRecord{std::int32_t(i), std::uint32_t(below(map.polylines.size() + 2)),
                                       std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng() % 2)});
    }
    // A link names two nodes and a road, and below(0) would divide by zero, so links need both
    // lists filled.
    if (!map.routeNodes.empty() && !map.roads.empty()) {
        for (std::size_t i = 0, n = below(10); i < n; ++i) {
            map.routeLinks.push_back(RouteLink{
                std::uint32_t(below(map.routeNodes.size())), std::uint32_t(below(map.routeNodes.size())),
                std::uint32_t(below(map.roads.size())), std::int32_t(rng()), std::int16_t(rng()), std::int16_t(rng())});
        }
    }
    for (std::size_t i = 0, n = below(5); i < n; ++i) {
        // Two equal random names share one entry, so the map may end up with fewer streets than
        // were drawn.
        HouseList& houses = map.streets[randomText(rng, 100)];
        for (std::size_t h = 0, m = below(5); h < m; ++h) {
            const auto value = std::int32_t(below(100));
            // The digits plus up to 90 random bytes can pass the 80 byte limit. The point index
            // may equal the number of points, which names no point and must be written as offset
            // 0.
            houses.insert(HouseEntry{std::to_string(value) + randomText(rng, 90),
                                     std::uint32_t(below(map.points.size() + 1)), value});
        }
    }
    for (std::size_t i = 0, n = below(5); i < n; ++i) {
        TypeIndexEntry group;
        // Types are drawn independently, so groups are neither sorted nor necessarily distinct.
        // The reader must return them in the order of this list.
        group.type = std::uint16_t(rng());
        for (std::size_t k = 0, m = below(5); k < m; ++k)
            group.items.insert(TypeIndexItem{randomText(rng, 100), std::uint32_t(below(map.points.size() + 1)), 0});
        map.typeIndex.push_back(group);
    }
    return map;
}

// ---- Straightforward expectations, independent of the writer's code paths ----

std::string utf16le(std::u16string_view units) {
    // Low byte first: U+20AC becomes the bytes AC 20.
    std::string out;
    for (const char16_t u : units) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

// The cut at 80 comes before the conversion and counts bytes, so it can split a multi-byte
// character, whose remainder is then converted like any other broken sequence. 80 single-byte
// characters become 160 bytes of UTF-16. Code page 0 keeps the bytes as they are.
std::string expectedText(std::int32_t codePage, std::string_view value) {
    value = value.substr(0, 80);
    return codePage == 0 ? std::string(value) : utf16le(toUtf16(codePage, value));
}

// Unlike other texts, a name is converted first and cut afterwards: 127 units make 254 bytes,
// where the raw form of code page 0 may have 255.
std::string expectedName(std::int32_t codePage, std::string_view name) {
    if (codePage == 0) return std::string(name.substr(0, 255));
    std::u16string units = toUtf16(codePage, name);
    if (units.size() > 127) {
        // units[126] would be the last unit kept. If it is a high surrogate its partner would be
        // cut off, so the name then ends one unit earlier, at 126.
        const bool splitsPair = units[126] >= 0xD800 && units[126] <= 0xDBFF;
        units.resize(splitsPair ? 126 : 127);
    }
    return utf16le(units);
}

// The mode as first stated: 64-bit truncated spans taken as unsigned 32-bit values.
std::uint8_t expectedMode(const MapShape& s) {
    // The cast to 32 bits makes a negative span huge: -1 becomes 4294967295, fits neither of the
    // small modes and selects mode 0.
    const auto span = [](float hi, float lo) {
        return std::uint32_t(std::int64_t(std::trunc((double(hi) - double(lo)) * 1000000.0)));
    };
    const std::uint32_t lat = span(s.maxLat, s.minLat);
    const std::uint32_t lon = span(s.maxLon, s.minLon);
    // Both axes share one mode, so the wider one decides: spans of 100 and 300 give mode 1,
    // although 100 alone would fit a byte.
    if (lat <= 255 && lon <= 255) return 2;
    if (lat <= 65535 && lon <= 65535) return 1;
    return 0;
}

// Mode 0 stores the bits of the floats. The other modes store the distance from the shape's
// minimum in whole millionths: 30.015625 above a minimum of 30 gives 15625 in mode 1.
StoredVertex expectedVertex(const MapShape& s, const GeoPoint& v, std::uint8_t mode) {
    if (mode == 0) return {std::bit_cast<std::uint32_t>(v.lat), std::bit_cast<std::uint32_t>(v.lon)};
    const auto d = [](float x, float lo) { return std::int64_t(std::trunc((double(x) - double(lo)) * 1000000.0)); };
    const std::uint32_t mask = mode == 1 ? 0xFFFF : 0xFF;
    return {std::uint32_t(d(v.lat, s.minLat)) & mask, std::uint32_t(d(v.lon, s.minLon)) & mask};
}

// An index that is missing here belongs to an object that no cell holds, so the file has no record
// for it.
struct Order {
    std::vector<std::uint32_t> points, polylines, polygons;  // MapData index of the k-th record
};
// The order of first reference, by scanning every cell of every level.
Order firstReferenceOrder(const MapData& map) {
    Order order;
    std::vector<bool> seenP(map.points.size()), seenL(map.polylines.size()), seenA(map.polygons.size());
    // The seen flags last over all levels, so an object is listed once, at its first appearance.
    // Cells holding 2, 5 and then 0, 2 give the order 2, 5, 0.
    const auto visit = [](std::span<const std::uint32_t> ids, std::vector<bool>& seen,
                          std::vector<std::uint32_t>& out) {
        for (const std::uint32_t id : ids) {
            if (!seen[id]) out.push_back(id);
            seen[id] = true;
        }
    };
    // Levels in map order and cells ascending: this scan fixes the record numbers expected of the
    // reader, so changing the nesting changes what the tests demand.
    for (const MapLevel& level : map.levels) {
        for (std::uint32_t cell = 0; cell < level.cellCount(); ++cell) {
            visit(level.pointCells.idsOfCell(cell), seenP, order.points);
            visit(level.polylineCells.idsOfCell(cell), seenL, order.polylines);
            visit(level.polygonCells.idsOfCell(cell), seenA, order.polygons);
        }
    }
    return order;
}

// Translates MapData indices into record numbers and keeps their sequence: with the order 2, 5, 0,
// the ids 0, 2 become 2, 0. The ids must come from the cells that produced order, otherwise the
// search ends at its size.
std::vector<std::uint32_t> recordsOf(std::span<const std::uint32_t> ids, const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t id : ids) {
        const auto it = std::find(order.begin(), order.end(), id);
        out.push_back(std::uint32_t(it - order.begin()));
    }
    return out;
}

void expectShape(const ShapeRecord& got, const MapData& map, const MapShape& want, bool polygon) {
    // A polygon's label must read back empty even when the map holds one for it.
    EXPECT_EQ(got.label, polygon ? std::string() : expectedText(map.codePage, map.label(want.label)));
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.dataLevel, want.dataLevel);
    EXPECT_EQ(got.endLevel, want.endLevel);
    const std::uint8_t mode = expectedMode(want);
    EXPECT_EQ(std::uint8_t(got.mode), mode);
    // Comparing bits is stricter than comparing floats: it tells 0.0 from -0.0 and lets identical
    // NaN patterns match.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.originLon), std::bit_cast<std::uint32_t>(want.minLon));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.originLat), std::bit_cast<std::uint32_t>(want.minLat));
    // The loop below indexes got.points by the map's vertex count, so a mismatch has to end the
    // function here.
    ASSERT_EQ(got.points.size(), want.points.size());
    const std::span<const GeoPoint> vertices = map.vertices(want);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const StoredVertex v = storedVertex(got, i);
        const StoredVertex e = expectedVertex(want, vertices[i], mode);
        EXPECT_EQ(v.lat, e.lat) << "vertex " << i;
        EXPECT_EQ(v.lon, e.lon) << "vertex " << i;
        // storedVertex checks the stored numbers, and this checks the decoded coordinates.
        // Truncation to whole millionths loses less than 1e-6, so 2e-6 is allowed, while mode 0
        // must match exactly.
        EXPECT_NEAR(got.points[i].lon, vertices[i].lon, mode == 0 ? 0.0 : 2e-6);
        EXPECT_NEAR(got.points[i].lat, vertices[i].lat, mode == 0 ? 0.0 : 2e-6);
    }
}

// Writes the map, reads the bytes back and compares the result with both the map and the writer's
// own report. Size checks use ASSERT because the loops after them index by those sizes.
void expectRoundTrip(MapData& map) {
    WriteResult written;
    const std::vector<std::uint8_t> bytes = writeMap(map, &written);
    const MapFile file = readMap(viewOf(bytes));
    const std::int32_t cp = map.codePage;

    const FileHeader& h = file.header;
    EXPECT_EQ(h.codePage, cp);
    EXPECT_EQ(h.mapName, expectedName(cp, map.mapName));
    EXPECT_EQ(h.minLon, map.minLon);
    EXPECT_EQ(h.maxLat, map.maxLat);
    EXPECT_EQ(h.firstLevelScale, map.levels.empty() ? 0 : map.levels[0].scale);
    EXPECT_EQ(h.lastLevelScale, map.lastLevelScale);
    const SectionDirectory& d = h.directory;
    const SectionDirectory& md = written.directory;
    // The directory as read must equal the one the writer reports, so an offset that one side gets
    // wrong shows up here before its section is compared.
    EXPECT_EQ(
        std::tie(d.levelTableOffset, d.levelCount, d.roadTableOffset, d.roadCount, d.linkTableOffset, d.linkCount,
                 d.nodeCount, d.streetIndexOffset, d.streetCount, d.typeIndexOffset, d.typeCount),
        std::tie(md.levelTableOffset, md.levelCount, md.roadTableOffset, md.roadCount, md.linkTableOffset, md.linkCount,
                 md.nodeCount, md.streetIndexOffset, md.streetCount, md.typeIndexOffset, md.typeCount));
    EXPECT_EQ(d.nodeCount, map.routeNodes.size());

    // From here on record k of the file stands for map object order[k]: the two numberings differ,
    // and objects without a cell are absent from the file.
    const Order order = firstReferenceOrder(map);
    ASSERT_EQ(file.points.size(), order.points.size());
    ASSERT_EQ(file.polylines.size(), order.polylines.size());
    ASSERT_EQ(file.polygons.size(), order.polygons.size());
    for (std::size_t k = 0; k < order.points.size(); ++k) {
        const MapPoint& want = map.points[order.points[k]];
        const PointRecord& got = file.points[k];
        EXPECT_EQ(got.label, expectedText(cp, map.label(want.label)));
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.dataLevel, want.dataLevel);
        EXPECT_EQ(got.endLevel, want.endLevel);
        EXPECT_EQ(got.lon, want.lon);
        EXPECT_EQ(got.lat, want.lat);
    }
    for (std::size_t k = 0; k < order.polylines.size(); ++k)
        expectShape(file.polylines[k], map, map.polylines[order.polylines[k]], false);
    for (std::size_t k = 0; k < order.polygons.size(); ++k)
        expectShape(file.polygons[k], map, map.polygons[order.polygons[k]], true);

    ASSERT_EQ(file.levels.size(), map.levels.size());
    for (std::size_t k = 0; k < map.levels.size(); ++k) {
        const MapLevel& want = map.levels[k];
        const LevelEntry& got = file.levels[k];
        EXPECT_EQ(got.latCells, want.latCells);
        EXPECT_EQ(got.lonCells, want.lonCells);
        EXPECT_EQ(got.cellSizeLat, want.cellSizeLat);
        EXPECT_EQ(got.scale, want.scale);
        EXPECT_EQ(got.cellTableOffset, written.cellTableOffsets.at(k));
        // Counts the cell records used so far, since empty cells have an offset of 0 and no
        // record. With cells 0 and 3 of four filled, cell 3 is record 1.
        std::size_t next = 0;
        for (std::uint32_t cell = 0; cell < want.cellCount(); ++cell) {
            const auto points = want.pointCells.idsOfCell(cell);
            const auto lines = want.polylineCells.idsOfCell(cell);
            const auto areas = want.polygonCells.idsOfCell(cell);
            if (points.empty() && lines.empty() && areas.empty()) {
                EXPECT_EQ(got.cellOffset(cell), 0u);
                continue;
            }
            ASSERT_LT(next, got.cells.size());
            const CellRecord& record = got.cells[next++];
            EXPECT_EQ(record.cell, cell);
            EXPECT_EQ(got.cellOffset(cell), record.offset);
            EXPECT_EQ(record.points, recordsOf(points, order.points));
            EXPECT_EQ(record.polylines, recordsOf(lines, order.polylines));
            EXPECT_EQ(record.polygons, recordsOf(areas, order.polygons));
        }
        // A record left over would belong to a cell that should have been empty.
        EXPECT_EQ(next, got.cells.size());
    }

    // Turns a point index of the map into the file offset of its record. A point placed in no cell
    // and an index past the last point both give 0, which streets and type groups must then hold.
    const auto pointOffset = [&](std::uint32_t id) -> std::uint32_t {
        const auto it = std::find(order.points.begin(), order.points.end(), id);
        return it == order.points.end() ? 0 : file.points[std::size_t(it - order.points.begin())].offset;
    };
    // Links keep the map's order and their node and road numbers, so they compare directly,
    // without a detour through order.
    ASSERT_EQ(file.links.size(), map.routeLinks.size());
    for (std::size_t i = 0; i < map.routeLinks.size(); ++i) {
        const RouteLink& a = file.links[i];
        const RouteLink& b = map.routeLinks[i];
        EXPECT_EQ(std::tie(a.fromNode, a.toNode, a.road, a.length, a.fromPoint, a.toPoint),
                  std::tie(b.fromNode, b.toNode, b.road, b.length, b.fromPoint, b.toPoint));
    }
    ASSERT_EQ(file.roads.size(), map.roads.size());
    for (std::size_t i = 0; i < map.roads.size(); ++i) {
        const auto it = std::find(order.polylines.begin(), order.polylines.end(), map.roads[i].polyline);
        const std::uint32_t want =
            it == order.polylines.end() ? 0 : file.polylines[std::size_t(it - order.polylines.begin())].offset;
        EXPECT_EQ(file.roads[i].polylineOffset, want);
        EXPECT_EQ(file.roads[i].speed, map.roads[i].speed);
        EXPECT_EQ(file.roads[i].roadClass, map.roads[i].roadClass);
        EXPECT_EQ(file.roads[i].oneWay, map.roads[i].oneWay);
    }
    ASSERT_EQ(file.streets.size(), map.streets.size());
    std::size_t s = 0;
    // Streets and houses have no number to match by, so the file must list them in the iteration
    // order of the map's containers.
    for (const auto& [name, houses] : map.streets) {
        const StreetRecord& got = file.streets[s++];
        EXPECT_EQ(got.name, expectedText(cp, name));
        ASSERT_EQ(got.houses.size(), houses.size());
        std::size_t k = 0;
        for (const HouseEntry& house : houses) {
            EXPECT_EQ(got.houses[k].text, expectedText(cp, house.number));
            EXPECT_EQ(got.houses[k].pointOffset, pointOffset(house.point));
            ++k;
        }
    }
    ASSERT_EQ(file.types.size(), map.typeIndex.size());
    for (std::size_t g = 0; g < map.typeIndex.size(); ++g) {
        EXPECT_EQ(file.types[g].type, map.typeIndex[g].type);
        ASSERT_EQ(file.types[g].items.size(), map.typeIndex[g].items.size());
        std::size_t i = 0;
        for (const TypeIndexItem& item : map.typeIndex[g].items) {
            EXPECT_EQ(file.types[g].items[i].text, expectedText(cp, item.label));
            EXPECT_EQ(file.types[g].items[i].pointOffset, pointOffset(item.point));
            ++i;
        }
    }

    // The statistics count exactly the bytes of the records they name.
    MapStats sums;
    // Summed from what the reader measured, so the writer's statistics are checked against an
    // independent count.
    for (const PointRecord& p : file.points) sums.pointBytes += p.size;
    for (const ShapeRecord& l : file.polylines) {
        sums.polylineBytes += l.size;
        sums.polylineGeometryBytes += l.geometryBytes;
        // Counts the label as stored: two bytes per unit with a code page, and without the length
        // byte in front.
        sums.polylineLabelBytes += std::uint32_t(l.label.size());
    }
    for (const ShapeRecord& a : file.polygons) {
        sums.polygonBytes += a.size;
        sums.polygonGeometryBytes += a.geometryBytes;
    }
    for (const LevelEntry& level : file.levels) sums.cellTableBytes += std::uint32_t(level.cellTable.size());
    // Cell records are taken to run from cellRecordsOffset up to the link table, so their size is
    // the distance between the two.
    sums.cellBytes = file.header.directory.linkTableOffset - file.cellRecordsOffset;
    const MapStats& st = written.stats;
    EXPECT_EQ(st.pointBytes, sums.pointBytes);
    EXPECT_EQ(st.polylineBytes, sums.polylineBytes);
    EXPECT_EQ(st.polylineGeometryBytes, sums.polylineGeometryBytes);
    EXPECT_EQ(st.polylineLabelBytes, sums.polylineLabelBytes);
    EXPECT_EQ(st.polygonBytes, sums.polygonBytes);
    EXPECT_EQ(st.polygonGeometryBytes, sums.polygonGeometryBytes);
    EXPECT_EQ(st.polygonLabelBytes, 0u);
    EXPECT_EQ(st.cellTableBytes, sums.cellTableBytes);
    EXPECT_EQ(st.cellBytes, sums.cellBytes);
    // The three kinds of object record must fill the area before the cell records completely, with
    // no gap and no overlap.
    EXPECT_EQ(st.pointBytes + st.polylineBytes + st.polygonBytes, file.cellRecordsOffset - file.objectRecordsOffset);
}

TEST(MapReader, ReadsBackWhatTheWriterWrote) {
    // Covers raw bytes (0), single-byte pages, a double-byte page, UTF-8 that is mostly
    // ill-formed, and the unsupported 4242, whose texts come out empty.
    for (const std::int32_t codePage : {0, 1251, 65001, 932, 437, 4242}) {
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE("code page " + std::to_string(codePage) + ", seed " + std::to_string(seed));
            MapData map = randomMap(seed, codePage);
            expectRoundTrip(map);
            // A failed ASSERT leaves the helper but not this loop, so the test stops itself at the
            // first bad seed instead of repeating the failure for the rest.
            if (HasFatalFailure()) return;
        }
    }
}

// Tries each shorter length from 0 to one byte less than the whole, alternating between raw texts
// and code page 1251.
TEST(MapReader, EveryCutOfAFileIsAFormatError) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        MapData map = randomMap(seed, seed % 2 == 0 ? 1251 : 0);
        const std::vector<std::uint8_t> bytes = writeMap(map);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(bytes.size()) + " bytes");
        // Shows that the uncut file reads, so a later error can be put down to the cut.
        ASSERT_NO_THROW((void)readMap(viewOf(bytes)));
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // A copy of exactly n bytes, so that AddressSanitizer sees any read past the cut.
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
            EXPECT_THROW((void)readMap(viewOf(cut)), FormatError) << "cut at " << n;
        }
    }
}

TEST(MapReader, DamagedFilesGiveFormatErrorsOnly) {
    std::mt19937 rng(7);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        MapData map = randomMap(seed, 0);
        const std::vector<std::uint8_t> good = writeMap(map);
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<std::uint8_t> bad = good;
            for (int flips = 1 + int(rng() % 3); flips > 0; --flips)
                bad[rng() % bad.size()] ^= std::uint8_t(1u << (rng() % 8));
            // A flipped bit may leave a valid file, for instance another letter in a label, so
            // reading without an error is accepted. An exception of another type escapes and fails
            // the test.
            try {
                (void)readMap(viewOf(bad));
            } catch (const FormatError&) {
            }
        }
    }
}

// A small map whose sections all hold something, with the positions of some of its fields.
struct Sample {
    std::vector<std::uint8_t> bytes;
    // Read from bytes before they are damaged, so its offsets tell the tests where to patch.
    MapFile file;
};
// One cell holds the point and the polyline. The polyline spans 500000 by 250000 millionths, more
// than 65535, so it is stored in mode 0.
Sample sample(std::int32_t codePage = 0) {
    MapData map;
    map.codePage = codePage;
    map.mapName = "Sample";
    map.points.push_back(makePoint(map, "P", 1, 1, 1));
    map.polylines.push_back(makeShape(map, "L", 2, {{1, 1}, {1.5f, 1.25f}}));
    map.levels.push_back(makeLevel(1, 1, 1, 1.0f, {CellContent{0, {0}, {0}, {}}}));
    map.routeNodes.resize(2);
    map.roads.push_back(RoadRecord{1, 0, 40, 1, 0});
    map.routeLinks.push_back(RouteLink{0, 1, 0, 100, 0, 1});
    map.streets["S"].insert(HouseEntry{"1", 0, 1});
    TypeIndexEntry group;
    group.type = 1;
    group.items.insert(TypeIndexItem{"P", 0, 0});
    map.typeIndex.push_back(group);
    Sample s;
    s.bytes = writeMap(map);
    s.file = readMap(viewOf(s.bytes));
    return s;
}

// Overwrites four bytes, low byte first, without a range check: at + 3 must lie inside the vector.
void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (8 * i));
}

// apply is a plain function pointer, so the lambdas below cannot capture anything and take what
// they need from the two arguments.
struct Damage {
    const char* name;
    // Changes the bytes; returns the offset at which the reader must report the fault.
    std::size_t (*apply)(std::vector<std::uint8_t>& bytes, const MapFile& file);
};
class DamagedFile : public ::testing::TestWithParam<Damage> {};

// The offset is compared as well as the exception type, so a fault noticed late, in some later
// section, fails the test. s.file still describes the undamaged bytes while s.bytes changes.
TEST_P(DamagedFile, IsReportedWhereTheFaultLies) {
    Sample s = sample();
    const std::size_t where = GetParam().apply(s.bytes, s.file);
    try {
        (void)readMap(viewOf(s.bytes));
        FAIL() << "read without complaint";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.offset, where) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(Damage{"Magic",
                             [](auto& b, const auto&) -> std::size_t {
                                 // The reader reports the start of the magic, not the byte that
                                 // differs.
                                 b[3] = 'X';
                                 return 0;
                             }},
                      Damage{"Version",
                             [](auto& b, const auto&) -> std::size_t {
                                 b[4] = 26;
                                 return 4;
                             }},
                      Damage{"LevelTableNotAfterDirectory",
                             [](auto& b, const auto& f) -> std::size_t {
                                 putU32(b, f.header.directoryOffset, f.header.directory.levelTableOffset + 4);
                                 return f.header.directoryOffset;
                             }},
                      Damage{"CellTableElsewhere",
                             [](auto& b, const auto& f) -> std::size_t {
                                 // The cell table's offset is stored 20 bytes into the level
                                 // entry. One byte off must be refused, even if the table it would
                                 // point to could be read.
                                 putU32(b, f.levels[0].entryOffset + 20, f.levels[0].cellTableOffset + 1);
                                 return f.levels[0].entryOffset + 20;
                             }},
                      Damage{"CellNamesPolylineAsPoint",
                             [](auto& b, const auto& f) -> std::size_t {
                                 // The cell record starts with a four-byte count, so the first
                                 // point entry follows at + 4. It now names a record that exists
                                 // but is of the wrong kind.
                                 const std::size_t entry = f.levels[0].cells[0].offset + 4;
                                 putU32(b, entry, f.polylines[0].offset);
                                 return entry;
                             }},
                      Damage{"HugeCountInCell",
                             [](auto& b, const auto& f) -> std::size_t {
                                 // The damaged count sits at the record's start, but the fault is
                                 // expected 4 bytes on, where the entries would begin and too few
                                 // bytes remain for them.
                                 putU32(b, f.levels[0].cells[0].offset, 0xFFFFFFFF);
                                 return f.levels[0].cells[0].offset + 4;
                             }},
                      Damage{"GeometryMode",
                             [](auto& b, const auto& f) -> std::size_t {
                                 // The label "L" takes 2 bytes, length and letter, and the mode
                                 // follows 6 bytes after it. Modes run from 0 to 2, so 3 is the
                                 // first invalid one.
                                 const std::size_t mode = f.polylines[0].offset + 2 + 6;
                                 b[mode] = 3;
                                 return mode;
                             }},
                      Damage{"LinkToMissingNode",
                             [](auto& b, const auto& f) -> std::size_t {
                                 // With two nodes, 0 and 1 are valid and 2 is the first that is
                                 // not. The second field is damaged, but the reader reports the
                                 // start of the link.
                                 putU32(b, f.header.directory.linkTableOffset + 4, 2);
                                 return f.header.directory.linkTableOffset;
                             }},
                      Damage{"RoadNamesPoint",
                             [](auto& b, const auto& f) -> std::size_t {
                                 // The polyline offset is the road entry's first field. It now
                                 // names a real record of the wrong kind.
                                 putU32(b, f.header.directory.roadTableOffset, f.points[0].offset);
                                 return f.header.directory.roadTableOffset;
                             }},
                      Damage{"StreetOffset",
                             [](auto& b, const auto& f) -> std::size_t {
                                 putU32(b, f.header.directory.streetIndexOffset, f.streets[0].offset + 1);
                                 return f.header.directory.streetIndexOffset;
                             }},
                      Damage{"HouseNamesNoRecord",
                             [](auto& b, const auto& f) -> std::size_t {
                                 const std::size_t at = f.streets[0].offset + 2 + 2 + 2;  // name "S", H, number "1"
                                 // One byte into the point's record is inside the file but not the
                                 // start of a record.
                                 putU32(b, at, f.points[0].offset + 1);
                                 return at;
                             }},
                      Damage{"TrailingByte",
                             [](auto& b, const auto&) -> std::
                                                          size_t {
                                                              // The file must end with its last section. The fault
                                                              // lies at the extra byte, whose index is the new
                                                              // size less one.
                                                              b.push_back(0);
                                                              return b.size() - 1;
                                                          }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MapReader, OddTextWithACodePageIsAFormatError) {
    Sample s = sample(1251);
    const std::size_t label = s.file.points[0].offset;
    ASSERT_EQ(s.bytes[label], 2);  // "P" as one UTF-16 unit
    // Length 1 would be fine without a code page, but UTF-16 units take two bytes each. The error
    // must point at the length byte, where the label starts.
    s.bytes[label] = 1;
    try {
        (void)readMap(viewOf(s.bytes));
        FAIL() << "odd text read";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.offset, label) << e.what();
    }
}

TEST(MapReader, EmptyInputIsAFormatError) {
    // Both entry points must refuse a view without bytes, and not just the full reader.
    EXPECT_THROW((void)readMap(ByteView{}), FormatError);
    EXPECT_THROW((void)readHeader(ByteView{}), FormatError);
}

TEST(MapReader, PrintsTextsAsUtf8) {
    // With a code page the reader returns texts as stored, "1" being the bytes 31 00, so
    // printableText needs the header to know how to decode them.
    const Sample s = sample(1251);
    EXPECT_EQ(printableText(s.file.header, s.file.header.mapName), "Sample");
    EXPECT_EQ(printableText(s.file.header, s.file.streets[0].houses[0].text), "1");
}

}  // namespace
}  // namespace zelm
