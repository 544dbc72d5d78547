#pragma once
// The touch tests that decide which cells list a polyline or a polygon. Their rules at edges, corners
// and collinear overlaps fix which cells list an object that runs along, ends on or only grazes a cell
// boundary, so they are kept exactly as the map format has always had them, including rules that a
// textbook routine would state differently. Pure functions in double precision.

#include <cstddef>
#include <span>

namespace zelm::grid {

// A point as the tests see it: in every formula x is the latitude and y the longitude.
struct LatLon {
    double lat = 0;
    double lon = 0;
};

// One cell's rectangle. Containment is half-open: the south and west edges belong to the cell, the
// north and east edges to its neighbours.
struct CellRect {
    double south = 0;
    double west = 0;
    double north = 0;
    double east = 0;
};

[[nodiscard]] inline bool insideCell(LatLon p, const CellRect& cell) {
    return cell.south <= p.lat && p.lat < cell.north && cell.west <= p.lon && p.lon < cell.east;
}

// t within the closed interval spanned by a and b, whichever is larger.
[[nodiscard]] bool IsBetween(double a, double b, double t);

// Where p3 and p4 lie relative to the line through p1 and p2: 1 when both lie strictly on one side,
// -1 when strictly on opposite sides. When one of them lies on the line the result is 0, even beyond
// the segment, unless all four points lie on one parallel or one meridian: then it is 0 only when p3
// or p4 lies within p1p2, and 1 otherwise.
[[nodiscard]] int SideOfSegment(LatLon p1, LatLon p2, LatLon p3, LatLon p4);

// Segments p1p2 and p3p4 cross, touch, or overlap as SideOfSegment detects it.
[[nodiscard]] bool SegmentsTouch(LatLon p1, LatLon p2, LatLon p3, LatLon p4);

// Segment ab against a cell: an end inside, or a touch of the west, south or east edge. The north
// edge is not tested: a segment that only meets it between the corners belongs to the cell north.
[[nodiscard]] bool SegmentTouchesCell(LatLon a, LatLon b, const CellRect& cell);

// The open chain of vertices 0 .. n-1 (lats and lons of equal size n); a vertex equal to the one
// before it adds no segment.
[[nodiscard]] bool PolylineTouchesCell(std::span<const double> lats, std::span<const double> lons,
                                       const CellRect& cell);

// Even-odd rule over the ring closed from the last vertex back to the first: counts the edges that
// cross the meridian of p strictly south of p, an edge's span of longitudes taken without its lower
// and with its upper end.
[[nodiscard]] bool PointInPolygon(LatLon p, std::span<const double> lats, std::span<const double> lons);

// The outline (closing edge included, tested even when its two ends are equal) touches the cell, or
// the polygon covers the cell's south-west corner. A polygon of one vertex touches the cell holding it.
[[nodiscard]] bool PolygonTouchesCell(std::span<const double> lats, std::span<const double> lons, const CellRect& cell);

}  // namespace zelm::grid
