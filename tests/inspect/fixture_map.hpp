#pragma once
// A small map built by hand and written by the map writer: every kind of record, two levels, a road
// with a link, one street and one type group, at places that the tests can name.
//
//   level 0: 2 rows x 2 columns of 0.01 degree from (37.60, 55.70)
//     cell 0 (column 0, row 0): point "Cafe" (0x2a00), polyline "Main"
//     cell 1 (column 0, row 1): polyline "Main"
//     cell 2 (column 1, row 0): polygon (0x13), polyline "Main"
//     cell 3 (column 1, row 1): point "12" (0x2800), polyline "Main"
//   level 1: 1 x 1 cell listing polyline "Main" only

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "map/cell_lists.hpp"
#include "map/map_data.hpp"
#include "zelm/byte_writer.hpp"
#include "zelm/map_writer.hpp"

namespace zelm::inspect::test {

inline CellLists cellLists(std::vector<std::pair<std::uint32_t, std::uint32_t>> cellAndId) {
    std::vector<std::uint64_t> keys;
    for (const auto& [cell, id] : cellAndId) keys.push_back(cellKey(cell, id));
    return buildCellLists(keys);
}

// A point or shape whose label goes to the label store of `map`, the map that is to hold it.
inline MapPoint point(MapData& map, std::string_view label, std::uint16_t type, float lon, float lat) {
    MapPoint p;
    p.label = map.addLabel(label);
    p.type = type;
    p.dataLevel = 0;
    p.endLevel = 0;
    p.lon = lon;
    p.lat = lat;
    p.hasPosition = true;
    return p;
}

inline MapShape shape(MapData& map, std::string_view label, std::uint16_t type, std::vector<GeoPoint> points,
                      std::uint8_t endLevel = 0) {
    MapShape s;
    s.label = map.addLabel(label);
    s.type = type;
    s.dataLevel = 0;
    s.endLevel = endLevel;
    for (const GeoPoint& v : points) widenBox(s, v.lon, v.lat);
    s.points = map.addVertices(points);
    return s;
}

inline MapLevel level(std::int32_t scale, std::int32_t rows, std::int32_t columns, float cellSize) {
    MapLevel l;
    l.scale = scale;
    l.latCells = rows;
    l.lonCells = columns;
    l.cellSizeLat = cellSize;
    l.cellSizeLon = cellSize;
    return l;
}

inline void fitBounds(MapData& map) {
    for (const MapPoint& p : map.points) map.widenBounds(p.lon, p.lat);
    for (const MapShape& s : map.polylines)
        for (const GeoPoint& v : map.vertices(s)) map.widenBounds(v.lon, v.lat);
    for (const MapShape& s : map.polygons)
        for (const GeoPoint& v : map.vertices(s)) map.widenBounds(v.lon, v.lat);
}

inline MapData townMap(std::int32_t codePage = 0) {
    MapData map;
    map.mapName = "Town";
    map.codePage = codePage;
    map.points.push_back(point(map, "Cafe", 0x2a00, 37.605f, 55.705f));
    map.points.push_back(point(map, "12", 0x2800, 37.615f, 55.715f));
    map.polylines.push_back(shape(map, "Main", 0x06, {{37.601f, 55.701f}, {37.610f, 55.710f}, {37.619f, 55.719f}}, 1));
    map.polygons.push_back(
        shape(map, "", 0x13, {{37.611f, 55.701f}, {37.618f, 55.701f}, {37.618f, 55.708f}, {37.611f, 55.708f}}));
    fitBounds(map);
    map.minLon = 37.60f;
    map.minLat = 55.70f;
    map.lastLevelScale = 20;

    MapLevel l0 = level(24, 2, 2, 0.01f);
    l0.pointCells = cellLists({{0, 0}, {3, 1}});
    l0.polylineCells = cellLists({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    l0.polygonCells = cellLists({{2, 0}});
    MapLevel l1 = level(22, 1, 1, 0.04f);
    l1.polylineCells = cellLists({{0, 0}});
    map.levels = {l0, l1};

    map.roads.push_back({1, 0, 40, 2, 0});
    map.routeNodes.push_back({100, 0, 37.601f, 55.701f});
    map.routeNodes.push_back({200, 2, 37.619f, 55.719f});
    map.routeLinks.push_back({0, 1, 0, 2400, 0, 2});

    map.streets["Lenina"].insert(HouseEntry{"12", 1, 12});
    TypeIndexEntry cafes;
    cafes.type = 0x2a00;
    cafes.items.insert(TypeIndexItem{"Cafe", 0, 0});
    map.typeIndex.push_back(cafes);
    return map;
}

inline std::vector<std::uint8_t> writeFile(MapData map) {
    ByteWriter out;
    WriteMapFile(map, out);
    return std::move(out).finish();
}

}  // namespace zelm::inspect::test
