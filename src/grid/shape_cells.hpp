#pragma once
// Cell assignment of polylines and polygons: every shape of a level is listed in exactly the cells of
// its bounding-box range that the touch tests (grid/geometry.hpp) accept, found without testing every
// cell of the box against every vertex (but for boxes of a few cells, where that is the quickest).

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "grid/geometry.hpp"
#include "grid/level_grid.hpp"
#include "grid/list_budget.hpp"
#include "grid/radix_sort.hpp"
#include "map/map_data.hpp"

namespace zelm {
class StageContext;
}

namespace zelm::grid {

// The grid of one level as the cell tests see it.
struct LevelGeometry {
    float mapMinLon = 0;  // the map bounds: the grid's west and south edges
    float mapMinLat = 0;
    float cellSizeLon = 0;
    float cellSizeLat = 0;
    std::int64_t lonCells = 0;
    std::int64_t latCells = 0;

    // Column j and row k's rectangle, computed in double precision from the single-precision grid
    // values (not the rectangle a cell might store): south = minLat + k * cellSizeLat, north = south +
    // cellSizeLat, and the same for west and east.
    [[nodiscard]] CellRect rect(std::int64_t j, std::int64_t k) const { return rect(column(j), row(k)); }
    // The west and east edges of column j, the south and north edges of row k, and the rectangle
    // they make: the same as rect(j, k), for a loop that computes each column and row once.
    struct Span {
        double low, high;
    };
    [[nodiscard]] Span column(std::int64_t j) const {
        const double west = double(mapMinLon) + double(j) * double(cellSizeLon);
        return {west, west + double(cellSizeLon)};
    }
    [[nodiscard]] Span row(std::int64_t k) const {
        const double south = double(mapMinLat) + double(k) * double(cellSizeLat);
        return {south, south + double(cellSizeLat)};
    }
    [[nodiscard]] static CellRect rect(Span column, Span row) { return {row.low, column.low, row.high, column.high}; }
};

[[nodiscard]] LevelGeometry levelGeometry(const MapData& map, const MapLevel& level);

// A shape's vertices widened to double precision, as the touch tests read them. Loaded at most once
// per shape (on first need: a shape that its first vertex settles is never loaded), so that the
// finders of several levels searching one shape share one loading. The arrays only grow, so that a
// shape larger than the one before writes each value once.
class ShapeVertices {
public:
    // The next search is of another shape (or of this one changed): load afresh when needed.
    void forget() { m_loaded = nullptr; }
    void need(const MapShape& shape, std::span<const GeoPoint> vertices) {
        if (m_loaded != &shape) load(shape, vertices);
    }
    [[nodiscard]] const double* lats() const { return m_lats.data(); }
    [[nodiscard]] const double* lons() const { return m_lons.data(); }

private:
    void load(const MapShape& shape, std::span<const GeoPoint> vertices);

    const MapShape* m_loaded = nullptr;
    std::vector<double> m_lats;
    std::vector<double> m_lons;
};

// What the search of one shape answers to while it runs. A shape may span a billion cells, so the
// search is polled about every kStepsPerPoll steps of its work (a cell tested, a vertex compared, a
// crossing or a covered cell noted: each well under a microsecond), and what it has found so far is
// held to the budget of the lists before it is listed.
struct SearchWatch {
    std::function<bool()> stop;          // true once the search is to end (the user's abort)
    ListBudget::Share* share = nullptr;  // counts a shape's cells as they are found (reserve())
};
inline constexpr std::uint64_t kStepsPerPoll = std::uint64_t{1} << 16;

// Thrown out of a search that the watch stopped; the shape is then not listed.
struct SearchStopped {};

// Finds the cells of one shape on one level. Holds scratch space that grows with the largest shape
// seen, so that a whole level is assigned without an allocation per shape.
class ShapeCellFinder {
public:
    // compactAt: the size from which the notes of a search are first reduced to what they mean (a
    // test lowers it to see that the reduction changes nothing).
    explicit ShapeCellFinder(const LevelGeometry& grid, std::size_t compactAt = kCompactAt);

    void watch(SearchWatch watch) { m_watch = std::move(watch); }

    // Cell numbers (column * latCells + row), ascending and without repeats, of the cells that
    // PolylineTouchesCell / PolygonTouchesCell accepts among the cells of the shape's box range; the
    // vertices are the shape's (MapData::vertices). Throw SearchStopped when the watch stops the
    // search, and what the budget throws. With `shared`, the vertices are taken from there (loaded
    // into it when first needed: the caller forgets them before each new shape); else from the
    // finder's own.
    void polylineCells(const MapShape& shape, std::span<const GeoPoint> vertices, std::vector<std::uint32_t>& cells,
                       ShapeVertices* shared = nullptr);
    void polygonCells(const MapShape& shape, std::span<const GeoPoint> vertices, std::vector<std::uint32_t>& cells,
                      ShapeVertices* shared = nullptr);

    static constexpr std::size_t kCompactAt = std::size_t{1} << 20;

private:
    struct Range {
        std::int64_t j0 = 0, j1 = -1, k0 = 0, k1 = -1;  // inclusive; empty when j1 < j0 or k1 < k0
        [[nodiscard]] bool empty() const { return j1 < j0 || k1 < k0; }
    };
    // Where an edge crosses a column's west meridian, as the corners of the column count it: the
    // column (less the box's first) in the high half, and in the low half the first row of the box
    // whose south edge lies north of the crossing (less the box's first row; one past the last row
    // for a crossing north of them all). A corner counts the crossings of its column whose row is at
    // most its own, so the row is all of the latitude that matters.
    using Crossing = std::uint64_t;
    [[nodiscard]] static Crossing crossing(const Range& box, std::int64_t column, std::int64_t row) {
        return std::uint64_t(column - box.j0) << 32 | std::uint64_t(row - box.k0);
    }
    struct Run {  // rows [first, end) of one column, whose corners the polygon covers
        std::int64_t column, first, end;
    };

    [[nodiscard]] Range boxRange(const MapShape& shape) const;
    // Starts the search of a shape: its vertex count, and where its vertices are to come from.
    void startSearch(const MapShape& shape, std::span<const GeoPoint> vertices, ShapeVertices* shared);
    void loadVertices() {  // the vertices in m_lats and m_lons, for every step that follows
        m_vertices->need(*m_shape, m_shapeVertices);
        m_lats = m_vertices->lats();
        m_lons = m_vertices->lons();
    }
    void outlineCells(const Range& box, bool closed);
    void addSegmentCells(std::size_t a, std::size_t b, const Range& box);
    // How far (in cells) beyond the segment ab the touch tests may accept a cell, by rounding; xa .. yb
    // are the ends' positions.
    struct Slack {
        double x = 0, y = 0;
    };
    [[nodiscard]] Slack segmentSlack(LatLon a, LatLon b, double xa, double xb, double ya, double yb) const;
    // A segment near enough to the grid, short enough and far enough from the axes' directions that
    // m_ordinarySlack bounds its slack in both directions.
    [[nodiscard]] bool ordinarySegment(LatLon a, LatLon b, double xa, double xb, double ya, double yb) const;
    [[nodiscard]] double ordinarySlackBound() const;
    // Lists the one cell of a segment that lies well inside a cell (see shape_cells.cpp); false, and
    // nothing listed, when that does not hold.
    bool oneCellSegment(LatLon a, LatLon b, const Range& box);
    // p clear of the bounds of a cell, which m_clear then holds: of the cell m_clear held before, or
    // else of the cell p's position points to.
    bool clearOfCell(LatLon p);
    void touchClearCell(const Range& box) {
        const ClearBounds& c = m_clear;
        if (box.j0 <= c.j && c.j <= box.j1 && box.k0 <= c.k && c.k <= box.k1) touch(cellNumber(c.j, c.k));
    }
    // A vertex position in cells, for the neighbourhood search only.
    [[nodiscard]] double columnPosition(double lon) const {
        return (lon - double(m_grid.mapMinLon)) / double(m_grid.cellSizeLon);
    }
    [[nodiscard]] double rowPosition(double lat) const {
        return (lat - double(m_grid.mapMinLat)) / double(m_grid.cellSizeLat);
    }
    void addVertexCells(std::size_t v, const Range& box);
    void coveredCorners(const Range& box);
    // The first row of the box whose south edge lies north of lat, searched from row `from` on.
    [[nodiscard]] std::int64_t firstRowAbove(const Range& box, std::int64_t from, double lat) const;
    // The same for a latitude that is not NaN, walked to from `row`, a row of the box or the one past it.
    [[nodiscard]] std::int64_t rowNear(const Range& box, std::int64_t row, double lat) const {
        const auto south = [&](std::int64_t k) { return m_souths[std::size_t(k - box.k0)]; };
        while (row > box.k0 && south(row - 1) > lat) --row;
        while (row <= box.k1 && south(row) <= lat) ++row;
        return row;
    }
    void compactCrossings();
    void sortTouched();  // ascending and without repeats
    void compactTouched();
    // Work done, and the watch polled once enough of it has been.
    void step(std::uint64_t n) {
        m_steps += n;
        if (m_steps >= kStepsPerPoll) poll();
    }
    void poll();
    void atLeast(std::uint64_t cells) const {  // the shape has at least this many distinct cells
        if (m_watch.share != nullptr) m_watch.share->reserve(cells);
    }
    void everyCellOfBox(const Range& box, bool polygon);
    // PolygonTouchesCell (PolylineTouchesCell) of the loaded vertices, with the side tests of the
    // edges that a segment does not straddle left out; for a well-conditioned grid and a cell that
    // does not hold the first vertex.
    [[nodiscard]] bool shapeTouchesCell(const CellRect& cell, bool polygon) const;
    // A cell accepted by a test; the same cell accepted again at once is not noted twice. An outline
    // that runs back and forth notes a cell many times, so the notes are reduced to the cells once
    // they grow to twice what they were reduced to last.
    void touch(std::uint32_t cell) {
        if (m_touched.empty() || m_touched.back() != cell) {
            m_touched.push_back(cell);
            if (m_touched.size() >= m_touchedCompactAt) compactTouched();
        }
    }
    [[nodiscard]] std::uint32_t cellNumber(std::int64_t j, std::int64_t k) const {
        return std::uint32_t(j * m_grid.latCells + k);
    }

    LevelGeometry m_grid;
    // Cell edges and index positions are exact enough for a neighbourhood search: cell sizes are
    // positive and far above the rounding of the grid's coordinates.
    bool m_wellConditioned = false;
    double m_rectSlackLon = 0;  // rounding of a rectangle coordinate, in cells
    double m_rectSlackLat = 0;
    double m_ordinarySlack = 0;   // 0: no segment is treated as ordinary
    double m_ordinaryLength = 0;  // degrees
    double m_guessLon = 0;        // reciprocals of the cell sizes, for a first guess of a vertex's cell
    double m_guessLat = 0;

    // What a segment must stay clear of to lie in cell (j, k) alone: west and east, the larger
    // (smaller) of the cell's edge and the neighbouring column's facing edge; south, the cell's south
    // edge (strictly) and the north edge of the row below (not strictly); north, the smaller of the
    // cell's north edge and the south edge of the row above.
    struct ClearBounds {
        std::int64_t j = -1, k = -1;
        double west = 0, east = 0, south = 0, southOfRow = 0, north = 0;  // none holds a point at first

        [[nodiscard]] bool holds(LatLon p) const {  // false for NaN
            return west < p.lon && p.lon < east && south < p.lat && southOfRow <= p.lat && p.lat < north;
        }
    };
    ClearBounds m_clear;

    SearchWatch m_watch;
    std::uint64_t m_steps = 0;  // work since the watch was last polled
    std::size_t m_compactAt;
    std::size_t m_touchedCompactAt = 0;

    const MapShape* m_shape = nullptr;          // the shape being searched
    std::span<const GeoPoint> m_shapeVertices;  // and its vertices
    std::size_t m_count = 0;                    // its vertices; once loaded, the first m_count of m_lats and m_lons
    ShapeVertices m_ownVertices;
    ShapeVertices* m_vertices = &m_ownVertices;  // set by every search: the finder may have moved
    const double* m_lats = nullptr;
    const double* m_lons = nullptr;
    std::vector<std::uint32_t> m_touched;  // cells accepted by an outline test, with repeats
    std::vector<std::uint32_t> m_covered;  // cells whose south-west corner the polygon covers, ascending
    std::vector<Crossing> m_crossings;
    std::vector<Crossing> m_crossingScratch;  // room for their sorting
    std::vector<std::uint32_t> m_touchedScratch;
    std::vector<Run> m_runs;
    std::vector<double> m_wests;   // of the box's columns, for the corner test
    std::vector<double> m_souths;  // of the box's rows
};

// Lists every polyline (polygon) of level i in the polylineCells (polygonCells) of the level, each
// cell's ids ascending. Pumps and moves the line (polygon) bar on every shape it examines while the
// number of shapes of the level placed so far is a multiple of 10000 (so on every shape up to the
// first one placed, then once per 10000 placed); tests the abort flag before every shape and returns
// early once it is set, leaving the shapes placed so far listed and the bar at its end.
// A shape whose search runs long pumps and tests the flag from within as well, and is then not listed.
// With a budget, the lists are held to it (it throws what ends the conversion).
void AssignPolylinesToCells(MapData& map, StageContext& context, const Extents& extents, std::uint32_t i,
                            ListBudget* budget = nullptr);
void AssignPolygonsToCells(MapData& map, StageContext& context, const Extents& extents, std::uint32_t i,
                           ListBudget* budget = nullptr);

// The same work cut into ranges of shape indexes for worker threads, every level at once: each shape
// of [first, last) of one kind is visited once and assigned on each level of its range in turn
// (element i of the result holds level i's lists, ids as in the whole map); the ranges are joined
// afterwards, level by level. No pumping and no bar, and the lists are incomplete once `abort` is set
// (tested before every shape, and from within the search of a shape that runs long). With
// `examined`, the range tells how many of its shapes it has examined (visitRange). With a budget,
// the lists are held to it.
enum class ShapeKind : std::uint8_t { polyline, polygon };
[[nodiscard]] std::vector<CellLists> AssignShapeRangeToCells(const MapData& map, ShapeKind kind, std::uint32_t first,
                                                             std::uint32_t last, const std::atomic<bool>& abort,
                                                             std::atomic<std::uint32_t>* examined = nullptr,
                                                             ListBudget* budget = nullptr);

// The lists of the union of consecutive ranges, given in index order: every id of a range is below
// those of the next, so each cell's ids are its ids of the first range, then of the second, and so
// on, and stay ascending. Equal to the lists the whole range would give at once.
[[nodiscard]] CellLists JoinRangeCells(std::span<const CellLists> ranges);

}  // namespace zelm::grid
