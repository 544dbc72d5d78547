#pragma once
// The cell assignment of polylines and polygons by its definition, literally: every cell of the
// shape's box range is tested against every vertex. Slow (box area times vertex count), so it lives
// here, as the reference that the fast assignment must match exactly, and in the benchmark.

#include <cmath>
#include <cstdint>
#include <vector>

#include "grid/geometry.hpp"
#include "grid/level_grid.hpp"
#include "map/cell_lists.hpp"
#include "map/map_data.hpp"

namespace zelm::grid::reference {

enum class Kind { polyline, polygon };

// Cell numbers, ascending, of the cells of level that list the shape.
inline std::vector<std::uint32_t> perCellCells(const MapData& map, const MapLevel& level, const MapShape& shape,
                                               Kind kind) {
    std::vector<double> lats;
    std::vector<double> lons;
    for (const GeoPoint& p : map.vertices(shape)) {
        lats.push_back(p.lat);
        lons.push_back(p.lon);
    }
    const double jLo = cellCoordinate(shape.minLon, map.minLon, level.cellSizeLon);
    const double jHi = cellCoordinate(shape.maxLon, map.minLon, level.cellSizeLon);
    const double kLo = cellCoordinate(shape.minLat, map.minLat, level.cellSizeLat);
    const double kHi = cellCoordinate(shape.maxLat, map.minLat, level.cellSizeLat);
    std::vector<std::uint32_t> cells;
    // The pairs of the box range outside the grid are skipped, so the loops start and stop at the grid.
    for (double j = std::max(jLo, 0.0); j <= jHi && j < double(level.lonCells); ++j) {
        for (double k = std::max(kLo, 0.0); k <= kHi && k < double(level.latCells); ++k) {
            CellRect cell;
            cell.south = double(map.minLat) + k * double(level.cellSizeLat);
            cell.north = cell.south + double(level.cellSizeLat);
            cell.west = double(map.minLon) + j * double(level.cellSizeLon);
            cell.east = cell.west + double(level.cellSizeLon);
            const bool touches =
                kind == Kind::polyline ? PolylineTouchesCell(lats, lons, cell) : PolygonTouchesCell(lats, lons, cell);
            if (touches) cells.push_back(std::uint32_t(j) * std::uint32_t(level.latCells) + std::uint32_t(k));
        }
    }
    return cells;
}

// A whole level's lists of one kind, shapes of level i in index order.
inline CellLists perCellLists(const MapData& map, std::uint32_t i, Kind kind) {
    const MapLevel& level = map.levels.at(i);
    const std::vector<MapShape>& shapes = kind == Kind::polyline ? map.polylines : map.polygons;
    std::vector<std::uint64_t> keys;
    for (std::uint32_t p = 0; p < shapes.size(); ++p) {
        if (!onLevel(shapes[p], i)) continue;
        for (const std::uint32_t c : perCellCells(map, level, shapes[p], kind)) keys.push_back(cellKey(c, p));
    }
    return buildCellLists(keys);
}

}  // namespace zelm::grid::reference
