#pragma once
// Small maps for the writer and reader tests: grids whose cells are given by hand.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "map/cell_lists.hpp"
#include "map/map_data.hpp"
#include "zelm/byte_view.hpp"
#include "zelm/byte_writer.hpp"
#include "zelm/map_writer.hpp"

namespace zelm::test {

// What one cell lists, by kind.
struct CellContent {
    std::uint32_t cell = 0;
    std::vector<std::uint32_t> points;
    std::vector<std::uint32_t> polylines;
    std::vector<std::uint32_t> polygons;
};

inline CellLists listsOf(const std::vector<CellContent>& cells, std::vector<std::uint32_t> CellContent::*kind) {
    std::vector<std::uint64_t> keys;
    for (const CellContent& c : cells)
        for (const std::uint32_t id : c.*kind) keys.push_back(cellKey(c.cell, id));
    return buildCellLists(keys);
}

inline MapLevel makeLevel(std::int32_t scale, std::int32_t latCells, std::int32_t lonCells, float cellSize,
                          const std::vector<CellContent>& cells = {}) {
    MapLevel level;
    level.scale = scale;
    level.latCells = latCells;
    level.lonCells = lonCells;
    level.cellSizeLat = cellSize;
    level.cellSizeLon = cellSize;
    level.pointCells = listsOf(cells, &CellContent::points);
    level.polylineCells = listsOf(cells, &CellContent::polylines);
    level.polygonCells = listsOf(cells, &CellContent::polygons);
    return level;
}

// A point or shape whose label goes to the label store of `map`, the map that is to hold it.
inline MapPoint makePoint(MapData& map, std::string_view label, std::uint16_t type, float lon, float lat) {
    MapPoint p;
    p.label = map.addLabel(label);
    p.type = type;
    p.endLevel = 0;
    p.lon = lon;
    p.lat = lat;
    p.hasPosition = true;
    return p;
}

inline MapShape makeShape(MapData& map, std::uint16_t type, const std::vector<GeoPoint>& points) {
    MapShape s;
    s.type = type;
    s.endLevel = 0;
    for (const GeoPoint& v : points) widenBox(s, v.lon, v.lat);
    s.points = map.addVertices(points);
    return s;
}

inline MapShape makeShape(MapData& map, std::string_view label, std::uint16_t type,
                          const std::vector<GeoPoint>& points) {
    MapShape s = makeShape(map, type, points);
    s.label = map.addLabel(label);
    return s;
}

// The map's file on one thread, and (given written) what writing it gave.
inline std::vector<std::uint8_t> writeMap(const MapData& map, WriteResult* written = nullptr) {
    ByteWriter out;
    WriteResult result = WriteMapFile(map, out);
    if (written != nullptr) *written = std::move(result);
    return std::move(out).finish();
}

inline ByteView viewOf(std::span<const std::uint8_t> bytes) { return {bytes.data(), bytes.size()}; }

}  // namespace zelm::test
