#pragma once
// Cell assignment of polylines and polygons: every shape of a level is listed in exactly the cells of
// its bounding-box range that the touch tests (grid/geometry.hpp) accept, found without testing every
// cell of the box against every vertex.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "grid/geometry.hpp"
#include "grid/level_grid.hpp"
#include "map/map_data.hpp"

namespace zelm {
class Driver;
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
    [[nodiscard]] CellRect rect(std::int64_t j, std::int64_t k) const {
        const double south = double(mapMinLat) + double(k) * double(cellSizeLat);
        const double west = double(mapMinLon) + double(j) * double(cellSizeLon);
        return {south, west, south + double(cellSizeLat), west + double(cellSizeLon)};
    }
};

[[nodiscard]] LevelGeometry levelGeometry(const MapData& map, const MapLevel& level);

// Finds the cells of one shape on one level. Holds scratch space that grows with the largest shape
// seen, so that a whole level is assigned without an allocation per shape.
class ShapeCellFinder {
public:
    explicit ShapeCellFinder(const LevelGeometry& grid);

    // Cell numbers (column * latCells + row), ascending and without repeats, of the cells that
    // PolylineTouchesCell / PolygonTouchesCell accepts among the cells of the shape's box range.
    void polylineCells(const MapShape& shape, std::vector<std::uint32_t>& cells);
    void polygonCells(const MapShape& shape, std::vector<std::uint32_t>& cells);

private:
    struct Range {
        std::int64_t j0 = 0, j1 = -1, k0 = 0, k1 = -1;  // inclusive; empty when j1 < j0 or k1 < k0
        [[nodiscard]] bool empty() const { return j1 < j0 || k1 < k0; }
    };
    struct Crossing {
        std::int64_t column;
        double lat;  // where the edge crosses the column's west meridian
    };

    [[nodiscard]] Range boxRange(const MapShape& shape) const;
    void loadVertices(const MapShape& shape);
    void outlineCells(const Range& box, bool closed);
    void addSegmentCells(std::size_t a, std::size_t b, const Range& box);
    void addVertexCells(std::size_t v, const Range& box);
    void coveredCorners(const Range& box);
    void everyCellOfBox(const Range& box, bool polygon);
    [[nodiscard]] std::uint32_t cellNumber(std::int64_t j, std::int64_t k) const {
        return std::uint32_t(j * m_grid.latCells + k);
    }

    LevelGeometry m_grid;
    // Cell edges and index positions are exact enough for a neighbourhood search: cell sizes are
    // positive and far above the rounding of the grid's coordinates.
    bool m_wellConditioned = false;
    double m_rectSlackLon = 0;  // rounding of a rectangle coordinate, in cells
    double m_rectSlackLat = 0;

    std::vector<double> m_lats;
    std::vector<double> m_lons;
    std::vector<double> m_cols;  // vertex positions in cells, for the candidate search only
    std::vector<double> m_rows;
    std::vector<std::uint32_t> m_touched;  // cells accepted by an outline test, with repeats
    std::vector<std::uint32_t> m_covered;  // cells whose south-west corner the polygon covers, ascending
    std::vector<Crossing> m_crossings;
};

// Lists every polyline (polygon) of level i in the polylineCells (polygonCells) of the level, each
// cell's ids ascending. Pumps and moves the line (polygon) bar on every shape it examines while the
// number of shapes of the level placed so far is a multiple of 10000 (so on every shape up to the
// first one placed, then once per 10000 placed); tests the abort flag before every shape and returns
// early once it is set, leaving the shapes placed so far listed and the bar at its end.
void AssignPolylinesToCells(Driver& driver, const Extents& extents, std::uint32_t i);
void AssignPolygonsToCells(Driver& driver, const Extents& extents, std::uint32_t i);

// The same work cut into ranges of shape indexes for worker threads: one range's lists, then the
// ranges joined. The lists of shapes [first, last) of one kind on level i, ids as in the whole map;
// no pumping and no bar, and the lists are incomplete once `abort` is set (tested before every
// shape).
enum class ShapeKind : std::uint8_t { polyline, polygon };
[[nodiscard]] CellLists AssignShapeRangeToCells(const MapData& map, std::uint32_t i, ShapeKind kind,
                                                std::uint32_t first, std::uint32_t last,
                                                const std::atomic<bool>& abort);

// The lists of the union of consecutive ranges, given in index order: every id of a range is below
// those of the next, so each cell's ids are its ids of the first range, then of the second, and so
// on, and stay ascending. Equal to the lists the whole range would give at once.
[[nodiscard]] CellLists JoinRangeCells(std::span<const CellLists> ranges);

}  // namespace zelm::grid
