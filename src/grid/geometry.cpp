/*
 * Decides whether segments, chains and polygons touch a grid cell. Cross products place two points
 * beside a line, two such placings make the segment test, and that test against three cell edges,
 * after a containment test of both ends, makes the cell test. Comparisons are exact, without
 * tolerance, so even reordering the arithmetic can change a result at a boundary.
 */
#include "grid/geometry.hpp"

#include <cassert>

namespace zelm::grid {

bool IsBetween(double a, double b, double t) {
    if (b > a) return a <= t && t <= b;
    return b <= t && t <= a;
}

int SideOfSegment(LatLon p1, LatLon p2, LatLon p3, LatLon p4) {
    const double x1 = p1.lat, y1 = p1.lon, x2 = p2.lat, y2 = p2.lon;
    const double x3 = p3.lat, y3 = p3.lon, x4 = p4.lat, y4 = p4.lon;
    // d2 is measured from p2, not p1: the same side, and the same arithmetic the format always used.
    const double d1 = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
    const double d2 = (x2 - x1) * (y4 - y2) - (y2 - y1) * (x4 - x2);
    // For p1 (0,0), p2 (0,2), p3 (1,1) and p4 (-1,1), d1 is -2 and d2 is 2, which gives -1.
    if (d1 != 0 && d2 != 0) return (d1 > 0) == (d2 > 0) ? 1 : -1;
    if (x2 == x1 && x3 == x1 && x4 == x2)  // all four on one parallel
        return IsBetween(y1, y2, y3) || IsBetween(y1, y2, y4) ? 0 : 1;
    if (y2 != y1 || y3 != y1 || y4 != y2) return 0;
    // All four on one meridian.
    return IsBetween(x1, x2, x3) || IsBetween(x1, x2, x4) ? 0 : 1;
}

bool SegmentsTouch(LatLon p1, LatLon p2, LatLon p3, LatLon p4) {
    // On one parallel or meridian, each segment must hold an end of the other: longitudes 0..3 and
    // 1..2 do not touch here, because both ends of the longer lie outside the shorter.
    return SideOfSegment(p1, p2, p3, p4) != 1 && SideOfSegment(p3, p4, p1, p2) != 1;
}

bool SegmentTouchesCell(LatLon a, LatLon b, const CellRect& cell) {
    if (insideCell(a, cell) || insideCell(b, cell)) return true;
    const LatLon sw{cell.south, cell.west};
    const LatLon nw{cell.north, cell.west};
    const LatLon se{cell.south, cell.east};
    const LatLon ne{cell.north, cell.east};
    // A segment coming in across the north edge either ends inside, caught above, or leaves
    // through one of these three edges.
    return SegmentsTouch(a, b, sw, nw) || SegmentsTouch(a, b, sw, se) || SegmentsTouch(a, b, se, ne);
}

bool PolylineTouchesCell(std::span<const double> lats, std::span<const double> lons, const CellRect& cell) {
    assert(lats.size() == lons.size());
    const std::size_t n = lats.size();
    if (n == 0) return false;
    // A chain of one vertex, or of equal ones, has no segment for the loop to test.
    if (insideCell({lats[0], lons[0]}, cell)) return true;
    for (std::size_t i = 1; i < n; ++i) {
        if (lats[i] == lats[i - 1] && lons[i] == lons[i - 1]) continue;
        if (SegmentTouchesCell({lats[i - 1], lons[i - 1]}, {lats[i], lons[i]}, cell)) return true;
    }
    return false;
}

bool PointInPolygon(LatLon p, std::span<const double> lats, std::span<const double> lons) {
    assert(lats.size() == lons.size());
    const std::size_t n = lats.size();
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i + 1 == n ? 0 : i + 1;
        // The half-open span counts a vertex shared by two edges once: at longitude 1, an edge 0
        // to 1 counts and the next, 1 to 2, does not. It also passes over edges of equal
        // longitudes, which would divide by zero below.
        if ((lons[i] < p.lon && p.lon <= lons[j]) || (lons[j] < p.lon && p.lon <= lons[i])) {
            const double t = lats[i] + (p.lon - lons[i]) / (lons[j] - lons[i]) * (lats[j] - lats[i]);
            if (t < p.lat) inside = !inside;
        }
    }
    return inside;
}

bool PolygonTouchesCell(std::span<const double> lats, std::span<const double> lons, const CellRect& cell) {
    assert(lats.size() == lons.size());
    const std::size_t n = lats.size();
    if (n == 0) return false;
    if (n == 1) return insideCell({lats[0], lons[0]}, cell);
    // The corner test finds a cell lying wholly within the polygon, where no part of the outline
    // meets it.
    return PolylineTouchesCell(lats, lons, cell) ||
           SegmentTouchesCell({lats[n - 1], lons[n - 1]}, {lats[0], lons[0]}, cell) ||
           PointInPolygon({cell.south, cell.west}, lats, lons);
}

}  // namespace zelm::grid
