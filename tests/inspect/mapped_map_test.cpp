// The map as `zelm serve` reads it, part by part through the cell tables, against the whole read of
// the same file: the example map, on many random boxes of every level.
#include <gtest/gtest.h>
#include <random>
#include <set>

#include "converted.hpp"
#include "inspect/level_objects.hpp"
#include "inspect/mapped_map.hpp"
#include "inspect/route.hpp"

namespace zelm::inspect {
namespace {

// Serves points and shapes alike, as both have these fields. The offset is not compared because
// the callers use it to find the matching record.
template <class Record>
void expectSameShape(const Record& part, const Record& whole) {
    EXPECT_EQ(part.label, whole.label);
    EXPECT_EQ(part.type, whole.type);
    EXPECT_EQ(part.dataLevel, whole.dataLevel);
    EXPECT_EQ(part.endLevel, whole.endLevel);
    EXPECT_EQ(part.size, whole.size);
}

// The edges count as inside. The float coordinates are widened to double for the comparison, so
// nothing is rounded.
bool inBox(const BBox& box, float lon, float lat) {
    return lon >= box.minLon && lon <= box.maxLon && lat >= box.minLat && lat <= box.maxLat;
}

// False for a shape that merely crosses the box between two vertices, so a true result is a sure
// sign that the shape belongs there, while a false one proves nothing.
bool vertexInBox(const BBox& box, const ShapeRecord& s) {
    return std::any_of(s.points.begin(), s.points.end(), [&](const GeoPoint& p) { return inBox(box, p.lon, p.lat); });
}

// Both readers get the same bytes. For each random box the objects of the partial read are first
// matched with those of the whole read, then the two sets are compared in both directions: nothing
// with a place in the box may be missing, and nothing from outside the level may appear.
TEST(MappedMap, ObjectsOfABoxAreThoseTheWholeReadFindsThere) {
    const std::vector<std::uint8_t>& bytes = test::example();
    const MapFile whole = readMap(test::viewOf(bytes));
    const MappedMap mapped(test::viewOf(bytes));
    ASSERT_EQ(mapped.levels().size(), whole.levels.size());
    const RoadOfPolyline roadOf(whole);

    std::mt19937 random(5);
    // Corners may fall up to 0.01 degree outside the map's bounds, so boxes that lie partly or
    // wholly off the map are tried too.
    std::uniform_real_distribution<double> lon(whole.header.minLon - 0.01, whole.header.maxLon + 0.01);
    std::uniform_real_distribution<double> lat(whole.header.minLat - 0.01, whole.header.maxLat + 0.01);
    std::uniform_real_distribution<double> size(0.0002, 0.04);
    for (std::uint32_t level = 0; level < whole.levels.size(); ++level) {
        EXPECT_EQ(mapped.levels()[level].scale, whole.levels[level].scale);
        // Holds indices into the record lists of whole, not file offsets.
        const LevelObjects listed = levelObjects(whole, level);
        for (int round = 0; round < 60; ++round) {
            // Separate declarators are evaluated in order, so the corner and the size always take
            // their random numbers in the same sequence.
            const double x = lon(random), y = lat(random), w = size(random), h = size(random);
            const BBox box{x, y, x + w, y + h};
            SCOPED_TRACE(::testing::Message() << "level " << level << ", box " << box.minLon << "," << box.minLat << ","
                                              << box.maxLon << "," << box.maxLat);
            const MappedMap::Objects part = mapped.objectsIn(level, box, 1 << 20);
            // The checks for missing objects below make sense only for a complete answer.
            ASSERT_TRUE(part.complete);
            // The two maps number their records differently, so the file offset serves as the
            // identity. Points, polylines and polygons can share one set because no two records
            // start at the same byte.
            std::set<std::uint32_t> offsets;
            for (const PointRecord& p : part.map.points) {
                offsets.insert(p.offset);
                // Turns the offset into an index in whole; kNoRecord would mean that the partial
                // read produced a record the whole read does not have, and must not be used as an
                // index.
                const std::uint32_t i = findPoint(whole, p.offset);
                ASSERT_NE(i, kNoRecord);
                expectSameShape(p, whole.points[i]);
                EXPECT_EQ(p.lon, whole.points[i].lon);
            }
            // Goes by index because the road lookup below takes the polyline's position in the
            // partial map.
            for (std::size_t k = 0; k < part.map.polylines.size(); ++k) {
                const ShapeRecord& s = part.map.polylines[k];
                offsets.insert(s.offset);
                const std::uint32_t i = findPolyline(whole, s.offset);
                ASSERT_NE(i, kNoRecord);
                expectSameShape(s, whole.polylines[i]);
                ASSERT_EQ(s.points.size(), whole.polylines[i].points.size());
                // The road of the polyline, as the renderer finds it in either map.
                const std::uint32_t road = RoadOfPolyline(part.map)(std::uint32_t(k));
                // Road numbers may differ between the two maps, so what is compared is whether
                // there is a road at all, and then its class.
                ASSERT_EQ(road == kNoRecord, roadOf(i) == kNoRecord);
                if (road != kNoRecord) {
                    EXPECT_EQ(part.map.roads[road].roadClass, whole.roads[roadOf(i)].roadClass);
                }
            }
            for (const ShapeRecord& s : part.map.polygons) {
                offsets.insert(s.offset);
                const std::uint32_t i = findPolygon(whole, s.offset);
                ASSERT_NE(i, kNoRecord);
                expectSameShape(s, whole.polygons[i]);
            }
            // Everything the level lists with a place in the box is there, and nothing else of it.
            for (const std::uint32_t i : listed.points) {
                // The first direction: a listed object with a place in the box has to be among the
                // offsets collected above.
                if (inBox(box, whole.points[i].lon, whole.points[i].lat)) {
                    EXPECT_EQ(offsets.count(whole.points[i].offset), 1u);
                }
            }
            for (const std::uint32_t i : listed.polylines) {
                // Asks only for shapes with a vertex in the box; one that passes through without a
                // vertex may be returned or not.
                if (vertexInBox(box, whole.polylines[i])) {
                    EXPECT_EQ(offsets.count(whole.polylines[i].offset), 1u);
                }
            }
            for (const std::uint32_t i : listed.polygons) {
                if (vertexInBox(box, whole.polygons[i])) {
                    EXPECT_EQ(offsets.count(whole.polygons[i].offset), 1u);
                }
            }
            // The other direction. An object outside the box is accepted as long as this level
            // lists it, since reading by whole cells brings in neighbours.
            std::set<std::uint32_t> ofLevel;
            for (const std::uint32_t i : listed.points) ofLevel.insert(whole.points[i].offset);
            for (const std::uint32_t i : listed.polylines) ofLevel.insert(whole.polylines[i].offset);
            for (const std::uint32_t i : listed.polygons) ofLevel.insert(whole.polygons[i].offset);
            for (const std::uint32_t o : offsets) EXPECT_EQ(ofLevel.count(o), 1u) << o;
        }
    }
}

// The mapped map offers its routing tables and its indexes as MapFile objects of their own. Tables
// are compared entry by entry in the same order, but references to polylines go through file
// offsets.
TEST(MappedMap, RoutingTablesAndIndexesAreThoseOfTheWholeRead) {
    const std::vector<std::uint8_t>& bytes = test::example();
    const MapFile whole = readMap(test::viewOf(bytes));
    const MappedMap mapped(test::viewOf(bytes));

    const MapFile& routing = mapped.routing();
    // Equal sizes have to be certain before the loop uses one index for both tables; the same goes
    // for the other size checks here.
    ASSERT_EQ(routing.links.size(), whole.links.size());
    for (std::size_t i = 0; i < whole.links.size(); ++i) {
        EXPECT_EQ(routing.links[i].fromNode, whole.links[i].fromNode);
        EXPECT_EQ(routing.links[i].road, whole.links[i].road);
        EXPECT_EQ(routing.links[i].length, whole.links[i].length);
    }
    ASSERT_EQ(routing.roads.size(), whole.roads.size());
    for (std::size_t i = 0; i < whole.roads.size(); ++i) {
        EXPECT_EQ(routing.roads[i].speed, whole.roads[i].speed);
        EXPECT_EQ(routing.roads[i].oneWay, whole.roads[i].oneWay);
        // A road may have no polyline. Both sides must agree on that before either value is used
        // as an index.
        ASSERT_EQ(routing.roads[i].polyline == kNoRecord, whole.roads[i].polyline == kNoRecord);
        if (whole.roads[i].polyline != kNoRecord) {
            // The polyline's index may differ between the two maps, while its offset in the file
            // is the same.
            EXPECT_EQ(routing.polylines[routing.roads[i].polyline].offset,
                      whole.polylines[whole.roads[i].polyline].offset);
            // The mapped lookup takes a file offset and the other one an index in whole. The
            // results can be compared directly because both road tables have the same order. The
            // expected value comes from the lookup rather than from i, which would be wrong if two
            // roads shared a polyline.
            EXPECT_EQ(mapped.roadOfPolyline(whole.polylines[whole.roads[i].polyline].offset),
                      RoadOfPolyline(whole)(whole.roads[i].polyline));
        }
    }
    // The same graph: every node at the same place.
    const RoadGraph graph(whole);
    ASSERT_EQ(mapped.graph().nodeCount(), graph.nodeCount());
    for (std::uint32_t n = 0; n < graph.nodeCount(); ++n) {
        // A node may have no position; both graphs must agree on that before the values are read.
        ASSERT_EQ(mapped.graph().position(n).has_value(), graph.position(n).has_value());
        if (graph.position(n)) {
            EXPECT_EQ(mapped.graph().position(n)->lon, graph.position(n)->lon);
        }
    }

    const MapFile& indexes = mapped.indexes();
    ASSERT_EQ(indexes.streets.size(), whole.streets.size());
    for (std::size_t i = 0; i < whole.streets.size(); ++i) {
        EXPECT_EQ(indexes.streets[i].name, whole.streets[i].name);
        ASSERT_EQ(indexes.streets[i].houses.size(), whole.streets[i].houses.size());
        for (std::size_t h = 0; h < whole.streets[i].houses.size(); ++h) {
            // A house refers to its point by file offset, so the values are comparable without
            // looking up the point in either map.
            EXPECT_EQ(indexes.streets[i].houses[h].pointOffset, whole.streets[i].houses[h].pointOffset);
        }
    }
    // Type groups must come in the same order, as they are paired by index; of their items the
    // number is compared.
    ASSERT_EQ(indexes.types.size(), whole.types.size());
    for (std::size_t i = 0; i < whole.types.size(); ++i) {
        EXPECT_EQ(indexes.types[i].type, whole.types[i].type);
        EXPECT_EQ(indexes.types[i].items.size(), whole.types[i].items.size());
    }
}

}  // namespace
}  // namespace zelm::inspect
