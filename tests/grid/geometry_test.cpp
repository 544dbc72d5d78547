/*
 * Pins down which contacts count as touching a grid cell, mostly with tables of named cases
 * against one cell from (0, 0) to (1, 1). The checks go from comparing numbers and the side of a
 * line up to segments, open polylines and closed polygons. The cell is half open: its south and
 * west edges belong to it, while the north and east edges count only in the cases listed, so a
 * changed comparison operator shows up as a named case.
 */
#include "grid/geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelm::grid {
namespace {

// Points are written (lat, lon) throughout, as the tests read them.
constexpr CellRect kUnitCell{0, 0, 1, 1};  // south 0, west 0, north 1, east 1

TEST(IsBetween, TakesTheClosedIntervalWhicheverEndIsLarger) {
    EXPECT_TRUE(IsBetween(1, 3, 2));
    EXPECT_TRUE(IsBetween(3, 1, 2));
    EXPECT_TRUE(IsBetween(1, 3, 3));
    EXPECT_TRUE(IsBetween(3, 1, 1));
    // Equal ends still leave an interval of one value.
    EXPECT_TRUE(IsBetween(2, 2, 2));
    EXPECT_FALSE(IsBetween(1, 3, 3.5));
    EXPECT_FALSE(IsBetween(3, 1, 0.5));
}

TEST(SideOfSegment, KeepsItsRulesForPointsOnTheLine) {
    struct Case {
        const char* name;
        LatLon p1, p2, p3, p4;
        int side;
    };
    // The side is that of p3 and p4 seen from the line through p1 and p2. For the line (0, 0) to
    // (1, 1), lon - lat is 1 at (0, 1) and -1 at (1, 0), so the second case gives -1; at (2, 2) it
    // is 0, which gives 0 although the point lies past p2. When both points lie on a parallel or
    // meridian with p1 and p2, only an end within p1p2 gives 0, so a p1p2 strictly inside p3p4
    // gives 1.
    const Case cases[] = {
        {"both strictly on one side", {0, 0}, {1, 1}, {0, 1}, {0, 2}, 1},
        {"strictly on opposite sides", {0, 0}, {1, 1}, {0, 1}, {1, 0}, -1},
        {"parallel to the segment", {0, 0}, {0, 1}, {1, 0}, {1, 1}, 1},
        {"a slanted line: on its extension beyond the segment still counts", {0, 0}, {1, 1}, {2, 2}, {3, 0}, 0},
        {"one parallel, an end within", {0, 0}, {0, 1}, {0, 0.5}, {0, 3}, 0},
        {"one parallel, both ends beyond", {0, 0}, {0, 1}, {0, 2}, {0, 3}, 1},
        {"one parallel, p1p2 strictly inside p3p4", {0, 0.2}, {0, 0.8}, {0, -1}, {0, 2}, 1},
        {"one meridian, an end on p2", {0, 0}, {1, 0}, {1, 0}, {3, 0}, 0},
        {"one meridian, p1p2 strictly inside p3p4", {0.2, 0}, {0.8, 0}, {-1, 0}, {2, 0}, 1},
        {"a meridian segment, a point on its line off the segment", {0, 0}, {1, 0}, {3, 0}, {3, 1}, 0},
        {"a parallel segment, one point on its line", {0, 0}, {0, 1}, {0, 5}, {1, 5}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SideOfSegment(c.p1, c.p2, c.p3, c.p4), c.side) << c.name;
}

TEST(SegmentTouchesCell, TestsThreeEdgesOfAHalfOpenCell) {
    struct Case {
        const char* name;
        LatLon a, b;
        bool touches;
    };
    // The north and east edges differ: a segment that ends on the east edge from outside touches,
    // one that ends on the north edge does not. A segment lying along either of them touches only
    // if it runs past the corners.
    const Case cases[] = {
        {"crossing west to east", {0.5, -1}, {0.5, 2}, true},
        {"on the south edge", {0, 0.2}, {0, 0.8}, true},
        {"on the west edge", {0.2, 0}, {0.8, 0}, true},
        {"on the north edge between the corners", {1, 0.2}, {1, 0.8}, false},
        {"on the east edge between the corners", {0.2, 1}, {0.8, 1}, false},
        {"along the north edge's line beyond both corners", {1, -1}, {1, 2}, true},
        {"along the east edge's line beyond both corners", {-1, 1}, {2, 1}, true},
        {"ending on the north edge from the north", {2, 0.5}, {1, 0.5}, false},
        {"ending on the east edge from the east", {0.5, 2}, {0.5, 1}, true},
        {"touching NE from outside", {1, 1}, {2, 2}, true},
        {"touching SW from outside", {0, 0}, {-1, -1}, true},
        {"touching NW from outside", {1, 0}, {2, -1}, true},
        {"touching SE from outside", {0, 1}, {-1, 2}, true},
        {"through the NE corner only", {0.5, 1.5}, {1.5, 0.5}, true},
        {"inside", {0.2, 0.2}, {0.7, 0.6}, true},
        {"passing by", {1.5, -1}, {2, 2}, false},
        {"ending on the west edge's line below the cell", {-2, 0}, {-1, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentTouchesCell(c.a, c.b, kUnitCell), c.touches) << c.name;
        // The answer must not depend on the direction in which a segment is drawn.
        EXPECT_EQ(SegmentTouchesCell(c.b, c.a, kUnitCell), c.touches) << c.name << ", reversed";
    }
}

// Splits points into the separate latitude and longitude arrays the functions take. No closing
// point is added, so whether the last vertex joins the first is up to the function called.
struct Ring {
    std::vector<double> lats, lons;
    Ring(std::initializer_list<LatLon> points) {
        for (const LatLon& p : points) {
            lats.push_back(p.lat);
            lons.push_back(p.lon);
        }
    }
};

TEST(PolylineTouchesCell, TestsTheFirstVertexAndEveryProperSegment) {
    EXPECT_TRUE(PolylineTouchesCell(Ring{{0.5, 0.5}}.lats, Ring{{0.5, 0.5}}.lons, kUnitCell));
    // Two equal points make no proper segment, so the first vertex alone has to decide.
    const Ring twice{{0.5, 0.5}, {0.5, 0.5}};
    EXPECT_TRUE(PolylineTouchesCell(twice.lats, twice.lons, kUnitCell));
    EXPECT_FALSE(PolylineTouchesCell({}, {}, kUnitCell));
    const Ring outside{{2, 2}};
    EXPECT_FALSE(PolylineTouchesCell(outside.lats, outside.lons, kUnitCell));
    // A repeated vertex adds no segment: the chain below touches through its last segment only.
    const Ring chain{{2, 2}, {2, 2}, {2, 3}, {0.5, -1}, {0.5, 2}};
    EXPECT_TRUE(PolylineTouchesCell(chain.lats, chain.lons, kUnitCell));
    // The edge from (3, 3) to (0.5, -1) passes longitude 0 at latitude 1.125, just above the
    // north-west corner, so the open chain misses the cell.
    const Ring open{{0.5, 2}, {3, 3}, {0.5, -1}};  // only a closing edge would cross the cell
    EXPECT_FALSE(PolylineTouchesCell(open.lats, open.lons, kUnitCell));
}

TEST(PolygonTouchesCell, CountsTheClosingEdgeAndTheSouthWestCorner) {
    struct Case {
        const char* name;
        Ring ring;
        bool touches;
    };
    // For the enclosing ring no edge meets the cell, so only the south-west corner lying inside
    // the polygon can give true. The single vertex (1, 1) is false because the north-east corner
    // is not part of the half-open cell.
    const Case cases[] = {
        {"enclosing the cell, edges outside", {{-1, -1}, {-1, 2}, {2, 2}, {2, -1}}, true},
        {"only the closing edge crosses", {{0.5, 2}, {3, 3}, {0.5, -1}}, true},
        {"sharing the west edge", {{0, -1}, {1, -1}, {1, 0}, {0, 0}}, true},
        {"sharing the south edge", {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}}, true},
        {"sharing the east edge", {{0, 1}, {1, 1}, {1, 2}, {0, 2}}, true},
        {"sharing the north edge", {{1, 0}, {1, 1}, {2, 1}, {2, 0}}, true},
        {"a vertex inside", {{0.5, 0.5}}, true},
        {"a vertex outside", {{1, 1}}, false},
        {"no vertices", {}, false},
        {"around but not over the cell", {{-1, -1}, {-1, 3}, {-0.5, 3}, {-0.5, -1}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PolygonTouchesCell(c.ring.lats, c.ring.lons, kUnitCell), c.touches) << c.name;
}

TEST(PointInPolygon, CountsCrossingsStrictlySouthWithHalfOpenLongitudeSpans) {
    const Ring square{{-1, -1}, {-1, 2}, {2, 2}, {2, -1}};
    // Only the south edge, at latitude -1, lies south of (0, 0) and spans its longitude: one
    // crossing, odd, so inside. From (3, 0) the north edge at latitude 2 counts too, which makes
    // two, so outside.
    EXPECT_TRUE(PointInPolygon({0, 0}, square.lats, square.lons));
    EXPECT_FALSE(PointInPolygon({3, 0}, square.lats, square.lons));
    EXPECT_FALSE(PointInPolygon({-1, 0}, square.lats, square.lons));  // on the south edge: not strictly north of it
    EXPECT_TRUE(PointInPolygon({0, 2}, square.lats, square.lons));    // east edge: upper end of the span counts
    EXPECT_FALSE(PointInPolygon({0, -1}, square.lats, square.lons));  // west edge: lower end does not
    EXPECT_FALSE(PointInPolygon({0, 0}, {}, {}));
}

}  // namespace
}  // namespace zelm::grid
