#include "grid/shape_cells.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>
#include <span>

#include "map/stage_context.hpp"

namespace zelm::grid {

// How the fast search stays exact. A cell is listed when a touch test accepts it, and every test runs
// on the same doubles as in the per-cell definition; the search only decides which cells are worth
// testing. In exact arithmetic a test accepts a cell only where the segment (or vertex) meets the
// cell's closed rectangle. Rounding widens that by very little:
// - a rectangle coordinate is off its ideal value minLat + k * size by at most a few units in the last
//   place of the grid's largest coordinate;
// - a cell edge lies on a parallel or a meridian, so the side of a vertex relative to an edge's line
//   is computed with the right sign (a product of two exact-signed differences). The side of an edge's
//   end relative to the segment's line can come out wrong only when that end lies within
//   ~4u * |AB| * |EA| / |AB x e| of the line (u = 2^-53), which bounds how far from the segment the
//   accepted edge's end can be;
// - a segment along a parallel or a meridian is decided by exact comparisons.
// So the candidates of a segment are the cells whose closed rectangle it meets, widened by these
// bounds (the cells it passes through and, within the bounds of a boundary, the neighbours across
// it), which are tiny for any map; where they are not (a grid whose cells are not much larger than
// the rounding of its coordinates, a segment nearly parallel to an axis with absurd coordinates) the
// whole box range is tested.
// The corner test of a polygon counts, for each column, the crossings of the column's west meridian
// with exactly the arithmetic of PointInPolygon, and lists the rows whose south edge has an odd number
// of crossings below it.
//
// Most candidates are settled without the side tests of the segment's line, by a rule that holds for
// every cell of a well-conditioned grid (west < east and south < north, coordinates multiples of 2^-149
// as sums and products of floats are) and a segment with finite ends: when both ends lie strictly on
// one side of an edge's meridian (parallel), SideOfSegment(edge, a, b) returns 1, so the edge does not
// touch. For the edge from (south, west) to (north, west) the two products are
// d1 = (north - south) * (a.lon - west) - (west - west) * (a.lat - south), the second term exactly zero
// and the first nonzero with the sign of a.lon - west (both factors are at least 2^-149 in magnitude,
// so the product cannot underflow), and d2 likewise for b; nonzero and of one sign, they give 1. The
// south and east edges go the same way. So a cell is accepted exactly when an end lies inside it or a
// straddled edge passes SegmentsTouch (touchesCell below).
// Rectangle coordinates grow with the column (row), rounding being monotonic, so a segment whose ends
// both lie strictly inside one cell C, clear of the east edge of the column west of it, the west edge of
// the column east of it, the north edge of the row south of it and the south edge of the row north of
// it, straddles no edge of any cell and lies inside no other cell: C alone accepts it (oneCellSegment).
// Any larger slack than a segment's own only adds candidates, so the segments of ordinary size and
// direction share one bound computed per grid (ordinarySlackBound). A box of a few cells is searched
// by testing each of them, which is the definition itself.

namespace {

constexpr double kUnit = 0x1p-53;
// A grid is searched by neighbourhoods only when its cells are this much larger than its coordinates'
// rounding (any real map's grid: 2^-40 of 180 degrees is about 1.6e-10 degrees).
constexpr double kConditioning = 0x1p-40;
// Slack (in cells) beyond which a neighbourhood is no cheaper than the box range.
constexpr double kHugeSlack = 1e12;
// An ordinary segment (see ordinarySegment): its ends within this many cells of the grid's origin,
// its shorter extent at least this share of the sum of its extents (unless it is zero), its longer
// extent at most this many of the smaller cell size.
constexpr double kOrdinaryPosition = 0x1p32;
constexpr double kOrdinarySlope = 0x1p-20;
constexpr double kOrdinaryCells = 0x1p10;
// Boxes of up to this many cells are searched by testing each of their cells.
constexpr std::int64_t kFewCells = 8;

bool sameVertex(double lat1, double lon1, double lat2, double lon2) { return lat1 == lat2 && lon1 == lon2; }

// Integer cell positions floor(lo) .. floor(hi), intersected with [min, max]; empty when last < first.
// A NaN bound widens the range to the limit.
void indexRange(double lo, double hi, std::int64_t min, std::int64_t max, std::int64_t& first, std::int64_t& last) {
    first = !(lo > double(min)) ? min : (lo >= double(max) + 1 ? max + 1 : std::int64_t(std::floor(lo)));
    last = !(hi < double(max)) ? max : (hi < double(min) ? min - 1 : std::int64_t(std::floor(hi)));
}

// Integer cell positions i with lo <= i <= hi, intersected with [min, max]; empty when last < first.
// A NaN bound widens the range to the limit.
void indexSpan(double lo, double hi, std::int64_t min, std::int64_t max, std::int64_t& first, std::int64_t& last) {
    first = !(lo > double(min)) ? min : (lo > double(max) ? max + 1 : std::int64_t(std::ceil(lo)));
    last = !(hi < double(max)) ? max : (hi < double(min) ? min - 1 : std::int64_t(std::floor(hi)));
}

// Rounding (in cells) of a vertex position computed as (coordinate - origin) / size.
double positionSlack(double position, double coordinate, double origin, double size) {
    return 8 * kUnit * (std::fabs(position) + 1 + (std::fabs(coordinate) + std::fabs(origin)) / size);
}

// Largest distance (degrees) between a segment and the end of a cell edge that the segment's side
// tests may accept by rounding; `across` is the segment's extent across the edge's direction.
double sideSlack(double across, double l1, double lInf) {
    constexpr double c = 8 * kUnit;  // twice the bound of the two products and the difference
    if (!(across > 2 * c * l1)) return std::numeric_limits<double>::infinity();
    return c * l1 * lInf / (across - c * l1);
}

// Both u and v strictly below x or both strictly above it; false when any is NaN.
bool oneSide(double u, double v, double x) { return (u < x && v < x) || (u > x && v > x); }

// The edge tests of SegmentTouchesCell (the segment touches the west, south or east edge), with the
// side tests of the edges whose line the segment does not straddle left out: they cannot pass (see
// above). For finite ends and a cell of a well-conditioned grid.
bool touchesEdge(LatLon a, LatLon b, const CellRect& cell) {
    const LatLon sw{cell.south, cell.west};
    const LatLon nw{cell.north, cell.west};
    const LatLon se{cell.south, cell.east};
    const LatLon ne{cell.north, cell.east};
    return (!oneSide(a.lon, b.lon, cell.west) && SegmentsTouch(a, b, sw, nw)) ||
           (!oneSide(a.lat, b.lat, cell.south) && SegmentsTouch(a, b, sw, se)) ||
           (!oneSide(a.lon, b.lon, cell.east) && SegmentsTouch(a, b, se, ne));
}

// SegmentTouchesCell, for finite ends and a cell of a well-conditioned grid.
bool touchesCell(LatLon a, LatLon b, const CellRect& cell) {
    return insideCell(a, cell) || insideCell(b, cell) || touchesEdge(a, b, cell);
}

// The edge tests of SegmentTouchesCell alone, for any ends.
bool segmentTouchesEdge(LatLon a, LatLon b, const CellRect& cell) {
    const LatLon sw{cell.south, cell.west};
    const LatLon nw{cell.north, cell.west};
    const LatLon se{cell.south, cell.east};
    const LatLon ne{cell.north, cell.east};
    return SegmentsTouch(a, b, sw, nw) || SegmentsTouch(a, b, sw, se) || SegmentsTouch(a, b, se, ne);
}

}  // namespace

LevelGeometry levelGeometry(const MapData& map, const MapLevel& level) {
    return {map.minLon, map.minLat, level.cellSizeLon, level.cellSizeLat, level.lonCells, level.latCells};
}

ShapeCellFinder::ShapeCellFinder(const LevelGeometry& grid, std::size_t compactAt)
    : m_grid(grid), m_compactAt(std::max<std::size_t>(compactAt, 2)) {
    assert(m_grid.lonCells <= 0 || m_grid.latCells <= 0 ||
           std::uint64_t(m_grid.lonCells) * std::uint64_t(m_grid.latCells) <= (std::uint64_t{1} << 32));
    const auto conditioned = [](double origin, double size, std::int64_t cells, double& slack) {
        if (!(size > 0) || !std::isfinite(size)) return false;
        const double reach = std::fabs(origin) + (double(cells) + 1) * size;  // largest coordinate
        slack = 4 * kUnit * reach / size;
        return size > reach * kConditioning;
    };
    m_wellConditioned = conditioned(m_grid.mapMinLon, m_grid.cellSizeLon, m_grid.lonCells, m_rectSlackLon) &&
                        conditioned(m_grid.mapMinLat, m_grid.cellSizeLat, m_grid.latCells, m_rectSlackLat);
    if (m_wellConditioned) {
        m_guessLon = 1 / double(m_grid.cellSizeLon);
        m_guessLat = 1 / double(m_grid.cellSizeLat);
        m_ordinarySlack = ordinarySlackBound();
        m_ordinaryLength = kOrdinaryCells * std::min(double(m_grid.cellSizeLon), double(m_grid.cellSizeLat));
    }
}

// A bound of segmentSlack over the ordinary segments, twice the sum of bounds of its terms:
// - side / size: with the shorter extent at least 2^-20 of l1, side is at most about
//   8u * 2^20 * lInf, and lInf is at most 2^10 cells, so side / size stays below 2^-19;
// - a position slack, with |position| <= P and so |coordinate| <= |origin| + P * size (1 + 3u):
//   at most 8u * (2P + 1 + 2 |origin| / size) * (1 + 2^-48), taken here at twice that;
// - the interpolation term of the rows: 8u * 4P * (1 + 3u), at most 2^-16 for P = 2^32;
// - the rectangles' slack and the constant of segmentSlack, as they are.
// 0 (no ordinary segments) when the bound is not well below a cell.
double ShapeCellFinder::ordinarySlackBound() const {
    const auto positionBound = [](double origin, double size) {
        return 16 * kUnit * (2 * kOrdinaryPosition + 2 + 2 * std::fabs(origin) / size);
    };
    const double positions = std::max(positionBound(m_grid.mapMinLon, m_grid.cellSizeLon),
                                      positionBound(m_grid.mapMinLat, m_grid.cellSizeLat));
    const double bound = 4 * (0x1p-19 + 0x1p-16 + std::max(m_rectSlackLon, m_rectSlackLat) + 2 * positions) + 2e-9;
    return bound < 0.25 ? bound : 0;
}

ShapeCellFinder::Range ShapeCellFinder::boxRange(const MapShape& shape) const {
    // The candidates of the per-cell definition: columns from the column of the box's west bound to
    // that of its east bound, rows likewise, each limited to the grid.
    const auto axis = [](double lo, double hi, std::int64_t cells, std::int64_t& first, std::int64_t& last) {
        first = 0;
        last = -1;
        const double top = double(cells - 1);
        if (cells <= 0 || !(lo <= hi) || hi < 0 || lo > top) return;
        first = lo < 0 ? 0 : std::int64_t(lo);
        last = hi > top ? cells - 1 : std::int64_t(hi);
    };
    Range r;
    axis(cellCoordinate(shape.minLon, m_grid.mapMinLon, m_grid.cellSizeLon),
         cellCoordinate(shape.maxLon, m_grid.mapMinLon, m_grid.cellSizeLon), m_grid.lonCells, r.j0, r.j1);
    axis(cellCoordinate(shape.minLat, m_grid.mapMinLat, m_grid.cellSizeLat),
         cellCoordinate(shape.maxLat, m_grid.mapMinLat, m_grid.cellSizeLat), m_grid.latCells, r.k0, r.k1);
    return r;
}

void ShapeVertices::load(const MapShape& shape, std::span<const GeoPoint> vertices) {
    const std::size_t n = vertices.size();
    // The arrays only grow, so that a shape larger than the one before writes each value once.
    if (m_lats.size() < n) {
        m_lats.resize(n);
        m_lons.resize(n);
    }
    for (std::size_t v = 0; v < n; ++v) {
        m_lats[v] = vertices[v].lat;
        m_lons[v] = vertices[v].lon;
    }
    m_loaded = &shape;
}

void ShapeCellFinder::everyCellOfBox(const Range& box, bool polygon) {
    // A cell that holds the first vertex is accepted by either test before anything else is looked
    // at, so the vertices are loaded only for a cell that does not.
    const GeoPoint& first = m_shapeVertices[0];
    const LatLon firstVertex{first.lat, first.lon};
    for (std::int64_t j = box.j0; j <= box.j1; ++j) {
        const LevelGeometry::Span column = m_grid.column(j);
        for (std::int64_t k = box.k0; k <= box.k1; ++k) {
            step(m_count + 1);
            const CellRect cell = LevelGeometry::rect(column, m_grid.row(k));
            bool touches = insideCell(firstVertex, cell);
            if (!touches) {
                loadVertices();
                const std::span<const double> lats(m_lats, m_count);
                const std::span<const double> lons(m_lons, m_count);
                if (m_wellConditioned) touches = shapeTouchesCell(cell, polygon);
                else touches = polygon ? PolygonTouchesCell(lats, lons, cell) : PolylineTouchesCell(lats, lons, cell);
            }
            if (touches) touch(cellNumber(j, k));
        }
    }
}

bool ShapeCellFinder::shapeTouchesCell(const CellRect& cell, bool polygon) const {
    const std::size_t n = m_count;
    // Each test of a segment accepts one with an end inside the cell, and every vertex is an end of a
    // segment tested below (one that is not a repeat of the vertex before it) or equal to the first
    // vertex, which is always looked at: so every vertex is looked at once, first, and the segments
    // are tested for their edges only. The first vertex lies outside the cell (the caller has seen it).
    for (std::size_t v = 1; v < n; ++v)
        if (insideCell({m_lats[v], m_lons[v]}, cell)) return true;
    if (n == 0 || (polygon && n == 1)) return false;
    const auto segment = [&](std::size_t a, std::size_t b) {
        const LatLon pa{m_lats[a], m_lons[a]};
        const LatLon pb{m_lats[b], m_lons[b]};
        return std::isfinite(pa.lat + pa.lon + pb.lat + pb.lon) ? touchesEdge(pa, pb, cell)
                                                                : segmentTouchesEdge(pa, pb, cell);
    };
    for (std::size_t v = 1; v < n; ++v)
        if (!sameVertex(m_lats[v], m_lons[v], m_lats[v - 1], m_lons[v - 1]) && segment(v - 1, v)) return true;
    if (!polygon) return false;
    return segment(n - 1, 0) || PointInPolygon({cell.south, cell.west}, {m_lats, n}, {m_lons, n});
}

void ShapeCellFinder::addVertexCells(std::size_t v, const Range& box) {
    const LatLon p{m_lats[v], m_lons[v]};
    if (clearOfCell(p)) {  // inside that cell alone
        touchClearCell(box);
        return;
    }
    const LevelGeometry& g = m_grid;
    const double x = columnPosition(p.lon), y = rowPosition(p.lat);
    const double slackX = 2 * (m_rectSlackLon + positionSlack(x, p.lon, g.mapMinLon, g.cellSizeLon));
    const double slackY = 2 * (m_rectSlackLat + positionSlack(y, p.lat, g.mapMinLat, g.cellSizeLat));
    if (!(slackX < kHugeSlack) || !(slackY < kHugeSlack)) {
        for (std::int64_t j = box.j0; j <= box.j1; ++j) {
            step(std::uint64_t(box.k1 - box.k0 + 1));
            for (std::int64_t k = box.k0; k <= box.k1; ++k)
                if (insideCell(p, m_grid.rect(j, k))) touch(cellNumber(j, k));
        }
        return;
    }
    std::int64_t j0, j1, k0, k1;
    indexRange(x - slackX - 1, x + slackX + 1, box.j0, box.j1, j0, j1);
    indexRange(y - slackY - 1, y + slackY + 1, box.k0, box.k1, k0, k1);
    for (std::int64_t j = j0; j <= j1; ++j)
        for (std::int64_t k = k0; k <= k1; ++k)
            if (insideCell(p, m_grid.rect(j, k))) touch(cellNumber(j, k));
}

bool ShapeCellFinder::clearOfCell(LatLon p) {
    ClearBounds& c = m_clear;
    if (c.holds(p)) return true;
    // p's cell by a cheap guess that the comparisons confirm or refute.
    const double column = (p.lon - double(m_grid.mapMinLon)) * m_guessLon;
    const double row = (p.lat - double(m_grid.mapMinLat)) * m_guessLat;
    if (!(column >= 0 && column < double(m_grid.lonCells) && row >= 0 && row < double(m_grid.latCells))) return false;
    const auto j = std::int64_t(column);
    const auto k = std::int64_t(row);
    if (j == c.j && k == c.k) return false;
    const CellRect r = m_grid.rect(j, k);
    c = {j,
         k,
         std::max(r.west, m_grid.rect(j - 1, k).east),
         std::min(r.east, m_grid.rect(j + 1, k).west),
         r.south,
         m_grid.rect(j, k - 1).north,
         std::min(r.north, m_grid.rect(j, k + 1).south)};
    return c.holds(p);
}

bool ShapeCellFinder::oneCellSegment(LatLon a, LatLon b, const Range& box) {
    // A point clear of one cell's bounds lies inside that cell alone, so once a is clear of a cell's
    // bounds, b must be clear of the same ones.
    if (!clearOfCell(a) || !m_clear.holds(b)) return false;
    touchClearCell(box);
    return true;
}

ShapeCellFinder::Slack ShapeCellFinder::segmentSlack(LatLon a, LatLon b, double xa, double xb, double ya,
                                                     double yb) const {
    const double dLat = std::fabs(b.lat - a.lat);
    const double dLon = std::fabs(b.lon - a.lon);
    double side = 0;  // a segment along a parallel or a meridian is decided exactly
    if (dLat != 0 && dLon != 0) {
        const double l1 = dLat + dLon;
        const double lInf = std::max(dLat, dLon);
        // The larger of the bounds for the two directions: sideSlack falls as `across` grows.
        side = sideSlack(std::min(dLat, dLon), l1, lInf);
    }
    const LevelGeometry& g = m_grid;
    // Slack in cells: the side tests, the rectangles' rounding, that of the positions computed here
    // and, for rows, that of the interpolation along the segment.
    const double x =
        2 * (side / double(g.cellSizeLon) + m_rectSlackLon + positionSlack(xa, a.lon, g.mapMinLon, g.cellSizeLon) +
             positionSlack(xb, b.lon, g.mapMinLon, g.cellSizeLon)) +
        1e-9;
    const double y =
        2 * (side / double(g.cellSizeLat) + m_rectSlackLat + positionSlack(ya, a.lat, g.mapMinLat, g.cellSizeLat) +
             positionSlack(yb, b.lat, g.mapMinLat, g.cellSizeLat) +
             8 * kUnit * (std::fabs(ya) + std::fabs(yb) + std::fabs(yb - ya))) +
        1e-9;
    return {x, y};
}

bool ShapeCellFinder::ordinarySegment(LatLon a, LatLon b, double xa, double xb, double ya, double yb) const {
    if (!(m_ordinarySlack > 0)) return false;
    const auto near = [](double position) { return std::fabs(position) <= kOrdinaryPosition; };  // NaN: false
    if (!near(xa) || !near(xb) || !near(ya) || !near(yb)) return false;
    const double dLat = std::fabs(b.lat - a.lat);
    const double dLon = std::fabs(b.lon - a.lon);
    if (dLat == 0 || dLon == 0) return true;
    return std::min(dLat, dLon) >= (dLat + dLon) * kOrdinarySlope && std::max(dLat, dLon) <= m_ordinaryLength;
}

void ShapeCellFinder::addSegmentCells(std::size_t a, std::size_t b, const Range& box) {
    const LatLon pa{m_lats[a], m_lons[a]};
    const LatLon pb{m_lats[b], m_lons[b]};
    if (oneCellSegment(pa, pb, box)) return;
    const double xa = columnPosition(pa.lon), xb = columnPosition(pb.lon);
    const double ya = rowPosition(pa.lat), yb = rowPosition(pb.lat);
    Slack slack;
    if (ordinarySegment(pa, pb, xa, xb, ya, yb)) {
        slack = {m_ordinarySlack, m_ordinarySlack};
        assert(segmentSlack(pa, pb, xa, xb, ya, yb).x <= slack.x);
        assert(segmentSlack(pa, pb, xa, xb, ya, yb).y <= slack.y);
    } else {
        slack = segmentSlack(pa, pb, xa, xb, ya, yb);
        if (!(slack.x < kHugeSlack) || !(slack.y < kHugeSlack) || !std::isfinite(xa + xb + ya + yb)) {
            for (std::int64_t j = box.j0; j <= box.j1; ++j) {
                step(std::uint64_t(box.k1 - box.k0 + 1));
                for (std::int64_t k = box.k0; k <= box.k1; ++k)
                    if (SegmentTouchesCell(pa, pb, m_grid.rect(j, k))) touch(cellNumber(j, k));
            }
            return;
        }
    }
    // From here on both ends are finite.
    const double slackX = slack.x, slackY = slack.y;
    // When both ends lie strictly between the south edges of one row and of the next, no south edge
    // is straddled (they grow with the row), so a column whose meridians both ends lie strictly west
    // or strictly east of holds no cell that an end lies in or whose edge is straddled: none of its
    // cells is accepted.
    bool betweenRows = false;
    if (ya >= 0 && ya < double(m_grid.latCells)) {
        const auto k = std::int64_t(ya);
        const double south = m_grid.rect(0, k).south;
        const double next = m_grid.rect(0, k + 1).south;
        betweenRows = south < pa.lat && pa.lat < next && south < pb.lat && pb.lat < next;
    }
    // A cell accepted lies within the slack of the segment: column j spans positions [j, j + 1], so
    // the columns j with xLo - 1 - slackX <= j <= xHi + slackX; in each, the part of the segment
    // within slackX of the column, and the rows k with lo - 1 - slackY <= k <= hi + slackY of the
    // rows lo .. hi that part spans (the interpolation's rounding is part of slackY).
    const double xLo = std::min(xa, xb), xHi = std::max(xa, xb);
    const double yLo = std::min(ya, yb), yHi = std::max(ya, yb);
    std::int64_t jFirst, jLast;
    indexSpan(xLo - 1 - slackX, xHi + slackX, box.j0, box.j1, jFirst, jLast);
    for (std::int64_t j = jFirst; j <= jLast; ++j) {
        const LevelGeometry::Span column = m_grid.column(j);
        if (betweenRows &&
            ((pa.lon < column.low && pb.lon < column.low) || (pa.lon > column.high && pb.lon > column.high)))
            continue;
        const double t0 = std::max(xLo, double(j) - slackX);
        const double t1 = std::min(xHi, double(j) + 1 + slackX);
        if (t0 > t1) continue;
        // The whole segment when the column's window holds it: a range no narrower than the
        // interpolation, which stays within [yLo, yHi], would give.
        double lo = yLo, hi = yHi;
        if (xa != xb && (t0 > xLo || t1 < xHi)) {
            const auto rowAt = [&](double t) { return std::clamp(ya + (t - xa) / (xb - xa) * (yb - ya), yLo, yHi); };
            const double r0 = rowAt(t0), r1 = rowAt(t1);
            lo = std::min(r0, r1);
            hi = std::max(r0, r1);
        }
        std::int64_t kFirst, kLast;
        indexSpan(lo - 1 - slackY, hi + slackY, box.k0, box.k1, kFirst, kLast);
        step(std::uint64_t(kLast - kFirst + 2));
        for (std::int64_t k = kFirst; k <= kLast; ++k)
            if (touchesCell(pa, pb, LevelGeometry::rect(column, m_grid.row(k)))) touch(cellNumber(j, k));
    }
}

void ShapeCellFinder::outlineCells(const Range& box, bool closed) {
    const std::size_t n = m_count;
    if (n == 0) return;
    addVertexCells(0, box);
    for (std::size_t v = 1; v < n; ++v)
        if (!sameVertex(m_lats[v], m_lons[v], m_lats[v - 1], m_lons[v - 1])) addSegmentCells(v - 1, v, box);
    // The closing edge of a polygon is tested even when its two ends are equal.
    if (closed && n > 1) addSegmentCells(n - 1, 0, box);
}

std::int64_t ShapeCellFinder::firstRowAbove(const Range& box, std::int64_t from, double lat) const {
    return box.k0 + (std::upper_bound(m_souths.begin() + (from - box.k0), m_souths.end(), lat) - m_souths.begin());
}

void ShapeCellFinder::coveredCorners(const Range& box) {
    m_covered.clear();
    m_crossings.clear();
    m_runs.clear();
    const std::size_t n = m_count;
    // The west edges of the box's columns and the south edges of its rows, computed once.
    m_wests.resize(std::size_t(box.j1 - box.j0 + 1));
    for (std::int64_t j = box.j0; j <= box.j1; ++j) m_wests[std::size_t(j - box.j0)] = m_grid.rect(j, 0).west;
    m_souths.resize(std::size_t(box.k1 - box.k0 + 1));
    for (std::int64_t k = box.k0; k <= box.k1; ++k) m_souths[std::size_t(k - box.k0)] = m_grid.rect(0, k).south;
    // Every (edge, column) pair whose west meridian lies in the edge's longitude span without its
    // lower end: the crossings PointInPolygon counts for the corners of that column. West and south
    // edges grow with the column and row, so the columns (rows) sought form one run.
    const auto firstColumnEast = [&](std::int64_t from, double lon) {
        return box.j0 + (std::upper_bound(m_wests.begin() + (from - box.j0), m_wests.end(), lon) - m_wests.begin());
    };
    std::size_t compactAt = m_compactAt;
    // The row of each crossing is walked to from the row of the one before: the outline passes
    // through the rows between them, so the walks are no longer than its cells.
    std::int64_t row = box.k0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t e = i + 1 == n ? 0 : i + 1;
        const double lo = std::min(m_lons[i], m_lons[e]);
        const double hi = std::max(m_lons[i], m_lons[e]);
        if (!(lo < hi)) continue;
        const std::int64_t first = firstColumnEast(box.j0, lo);
        const std::int64_t end = firstColumnEast(first, hi);
        step(std::uint64_t(end - first + 1));
        for (std::int64_t j = first; j < end; ++j) {
            const double w = m_wests[std::size_t(j - box.j0)];
            const double t = m_lats[i] + (w - m_lons[i]) / (m_lons[e] - m_lons[i]) * (m_lats[e] - m_lats[i]);
            row = std::isnan(t) ? firstRowAbove(box, box.k0, t) : rowNear(box, row, t);
            m_crossings.push_back(crossing(box, j, row));
        }
        if (m_crossings.size() >= compactAt) {
            compactCrossings();
            compactAt = std::max(m_compactAt, 2 * m_crossings.size());
        }
    }
    radixSort(m_crossings, m_crossingScratch);
    // In one column, the corner of row k is covered when an odd number of crossings lies strictly
    // south of it: k lies in [r1, r2), [r3, r4), ... of the column's crossing rows, ascending (a
    // repeated row makes an empty run or ends a run where the next begins). The runs are counted before they are
    // listed, so that a polygon covering more cells than the lists may hold is refused before they are made.
    const auto columnOf = [&](Crossing x) { return box.j0 + std::int64_t(x >> 32); };
    const auto rowOf = [&](Crossing x) { return box.k0 + std::int64_t(x & 0xFFFFFFFF); };
    std::uint64_t covered = 0;
    for (std::size_t c = 0; c < m_crossings.size();) {
        const std::int64_t j = columnOf(m_crossings[c]);
        std::size_t endOfColumn = c;
        while (endOfColumn < m_crossings.size() && columnOf(m_crossings[endOfColumn]) == j) ++endOfColumn;
        for (std::size_t x = c; x < endOfColumn; x += 2) {
            const std::int64_t kFirst = rowOf(m_crossings[x]);
            const std::int64_t kEnd = x + 1 < endOfColumn ? rowOf(m_crossings[x + 1]) : box.k1 + 1;
            if (kEnd == kFirst) continue;
            m_runs.push_back({j, kFirst, kEnd});
            covered += std::uint64_t(kEnd - kFirst);
        }
        c = endOfColumn;
    }
    atLeast(covered);
    m_covered.reserve(std::size_t(covered));
    for (const Run& run : m_runs) {
        step(std::uint64_t(run.end - run.first) / 16 + 1);
        for (std::int64_t k = run.first; k < run.end; ++k) m_covered.push_back(cellNumber(run.column, k));
    }
}

// Crossings of one column in the same row count alike for every corner, and two of them cancel:
// keeping one of each group that holds an odd number changes no corner, and bounds the crossings by
// the column and row pairs the outline passes through. Leaves them ascending.
void ShapeCellFinder::compactCrossings() {
    radixSort(m_crossings, m_crossingScratch);
    std::size_t kept = 0;
    for (std::size_t c = 0; c < m_crossings.size();) {
        std::size_t end = c + 1;
        while (end < m_crossings.size() && m_crossings[end] == m_crossings[c]) ++end;
        if ((end - c) % 2 == 1) m_crossings[kept++] = m_crossings[c];
        c = end;
    }
    step(m_crossings.size());
    m_crossings.resize(kept);
}

void ShapeCellFinder::sortTouched() {
    // An outline that runs east or north, as many do, notes its cells in ascending order already.
    if (!std::is_sorted(m_touched.begin(), m_touched.end())) radixSort(m_touched, m_touchedScratch);
    m_touched.erase(std::unique(m_touched.begin(), m_touched.end()), m_touched.end());
}

void ShapeCellFinder::compactTouched() {
    sortTouched();
    atLeast(m_touched.size());
    m_touchedCompactAt = std::max(m_compactAt, 2 * m_touched.size());
}

void ShapeCellFinder::poll() {
    m_steps = 0;
    if (m_watch.stop && m_watch.stop()) throw SearchStopped{};
}

void ShapeCellFinder::startSearch(const MapShape& shape, std::span<const GeoPoint> vertices, ShapeVertices* shared) {
    m_touched.clear();
    m_touchedCompactAt = m_compactAt;
    m_shape = &shape;
    m_shapeVertices = vertices;
    m_count = shape.points.size();
    m_vertices = shared != nullptr ? shared : &m_ownVertices;
    if (shared == nullptr) m_ownVertices.forget();
}

void ShapeCellFinder::polylineCells(const MapShape& shape, std::span<const GeoPoint> vertices,
                                    std::vector<std::uint32_t>& cells, ShapeVertices* shared) {
    cells.clear();
    startSearch(shape, vertices, shared);
    const Range box = boxRange(shape);
    if (box.empty() || shape.points.empty()) return;
    // A box of a few cells: testing them is the cheapest search (most shapes settle a cell with their
    // first vertex, or with the first that lies inside it).
    const bool fewCells = (box.j1 - box.j0 + 1) * (box.k1 - box.k0 + 1) <= kFewCells;
    if (!m_wellConditioned || fewCells) {
        everyCellOfBox(box, false);  // ascending and without repeats
    } else {
        loadVertices();
        outlineCells(box, false);
        sortTouched();
    }
    cells.swap(m_touched);
}

void ShapeCellFinder::polygonCells(const MapShape& shape, std::span<const GeoPoint> vertices,
                                   std::vector<std::uint32_t>& cells, ShapeVertices* shared) {
    cells.clear();
    startSearch(shape, vertices, shared);
    const Range box = boxRange(shape);
    if (box.empty() || shape.points.empty()) return;
    const bool fewCells = (box.j1 - box.j0 + 1) * (box.k1 - box.k0 + 1) <= kFewCells;
    if (!m_wellConditioned || fewCells) {
        everyCellOfBox(box, true);
        cells.swap(m_touched);
        return;
    }
    loadVertices();
    outlineCells(box, true);
    sortTouched();
    if (shape.points.size() == 1) {  // a single vertex: its cell only, no corner test
        cells.swap(m_touched);
        return;
    }
    coveredCorners(box);
    cells.reserve(m_touched.size() + m_covered.size());
    std::set_union(m_touched.begin(), m_touched.end(), m_covered.begin(), m_covered.end(), std::back_inserter(cells));
}

namespace {

// The cells of one shape, found by the finder for its kind.
void findCells(ShapeCellFinder& finder, const MapData& map, ShapeKind kind, const MapShape& shape,
               std::vector<std::uint32_t>& cells, ShapeVertices* shared = nullptr) {
    if (kind == ShapeKind::polyline) finder.polylineCells(shape, map.vertices(shape), cells, shared);
    else finder.polygonCells(shape, map.vertices(shape), cells, shared);
}

// The loop shared by both kinds, with the pump and bar cadence of the point stage. A shape whose
// search runs long pumps and tests the abort flag from within (through the finder's watch).
void assignShapes(MapData& map, StageContext& context, std::uint32_t i, ShapeKind kind, ListBudget* budget) {
    MapLevel& level = map.levels.at(i);
    const std::vector<MapShape>& shapes = kind == ShapeKind::polyline ? map.polylines : map.polygons;
    const Bar bar = kind == ShapeKind::polyline ? Bar::line : Bar::polygon;
    ProgressDisplay& progress = context.progress();
    const auto n = std::uint32_t(shapes.size());
    progress.setRange(bar, n / 10);
    ListBudget::Share share(budget, i);
    ShapeCellFinder finder(levelGeometry(map, level));
    finder.watch({[&] {
                      context.pumpMessages();
                      return context.abortRequested();
                  },
                  &share});
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> cells;
    PlacedCadence cadence;
    bool stopped = false;
    for (std::uint32_t p = 0; p < n; ++p) {
        const bool tick = cadence.tick();
        if (!tick) {
            bool aborted = false;
            p = nextOnLevel(shapes.data(), p, n, i, context, aborted);
            if (aborted || p == n) break;
        }
        if (tick) context.pumpMessages();
        if (context.abortRequested()) break;
        const MapShape& shape = shapes[p];
        if (!onLevel(shape, i)) {
            if (tick) progress.setPosition(bar, p / 10);
            continue;
        }
        try {
            findCells(finder, map, kind, shape, cells);
        } catch (const SearchStopped&) {
            stopped = true;
            break;
        }
        share.listed(cells.size());
        for (const std::uint32_t c : cells) keys.push_back(cellKey(c, p));
        if (tick) progress.setPosition(bar, p / 10);
        cadence.placed();
    }
    if (!stopped && !context.abortRequested()) share.flush();
    (kind == ShapeKind::polyline ? level.polylineCells : level.polygonCells) =
        buildCellLists(keys, KeyOrder::idsAscending);
    progress.setPosition(bar, n / 10);
}

}  // namespace

std::vector<CellLists> AssignShapeRangeToCells(const MapData& map, ShapeKind kind, std::uint32_t first,
                                               std::uint32_t last, const std::atomic<bool>& abort,
                                               std::atomic<std::uint32_t>* examined, ListBudget* budget) {
    // The keys of the shapes on each level, found as the loop above finds them, by a finder per level.
    const std::vector<MapShape>& shapes = kind == ShapeKind::polyline ? map.polylines : map.polygons;
    const std::size_t levels = map.levels.size();
    RangeKeys keys(levels, budget);
    std::vector<ShapeCellFinder> finders;
    finders.reserve(levels);
    for (std::uint32_t i = 0; i < levels; ++i)
        finders.emplace_back(levelGeometry(map, map.levels[i]))
            .watch({[&] { return abort.load(std::memory_order_relaxed); }, &keys.share(i)});
    std::vector<std::uint32_t> cells;
    ShapeVertices vertices;  // loaded once per shape for all its levels
    last = std::min(last, std::uint32_t(shapes.size()));
    visitRange(first, last, kShapeStride, abort, examined, [&](std::uint32_t p) {
        const MapShape& shape = shapes[p];
        const LevelSpan span = levelSpan(shape, levels);
        vertices.forget();
        for (std::uint32_t i = span.first; i < span.end; ++i) {
            try {
                findCells(finders[i], map, kind, shape, cells, &vertices);
            } catch (const SearchStopped&) {
                return;  // stopped by the abort flag, which ends the range before the next shape
            }
            keys.listed(i, p, cells);
        }
    });
    return keys.finish(abort.load());
}

CellLists JoinRangeCells(std::span<const CellLists> ranges) {
    CellLists joined;
    std::size_t cellBound = 0, idCount = 0;
    for (const CellLists& r : ranges) {
        cellBound += r.cell.size();
        idCount += r.ids.size();
    }
    joined.cell.reserve(cellBound);
    joined.start.reserve(cellBound + 1);
    joined.ids.reserve(idCount);
    // A cursor per range into its cells; each step takes the smallest cell any cursor shows and the
    // ids of that cell from every range holding it, in range order. The ranges are few (about one
    // per thread), so the smallest is found by looking at every cursor.
    std::vector<std::size_t> at(ranges.size(), 0);
    for (;;) {
        bool any = false;
        std::uint32_t next = 0;
        for (std::size_t r = 0; r < ranges.size(); ++r)
            if (at[r] < ranges[r].cell.size() && (!any || ranges[r].cell[at[r]] < next)) {
                next = ranges[r].cell[at[r]];
                any = true;
            }
        if (!any) break;
        joined.cell.push_back(next);
        joined.start.push_back(std::uint32_t(joined.ids.size()));
        for (std::size_t r = 0; r < ranges.size(); ++r)
            if (at[r] < ranges[r].cell.size() && ranges[r].cell[at[r]] == next) {
                const std::span<const std::uint32_t> ids = ranges[r].idsAt(at[r]++);
                joined.ids.insert(joined.ids.end(), ids.begin(), ids.end());
            }
    }
    joined.start.push_back(std::uint32_t(joined.ids.size()));
    return joined;
}

void AssignPolylinesToCells(MapData& map, StageContext& context, const Extents&, std::uint32_t i, ListBudget* budget) {
    assignShapes(map, context, i, ShapeKind::polyline, budget);
}

void AssignPolygonsToCells(MapData& map, StageContext& context, const Extents&, std::uint32_t i, ListBudget* budget) {
    assignShapes(map, context, i, ShapeKind::polygon, budget);
}

}  // namespace zelm::grid
