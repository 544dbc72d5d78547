#pragma once
// The map that one conversion builds in memory. Records refer to each other by their position in
// their array (a 32-bit index), never by address, so arrays may grow and be copied freely.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "map/cell_lists.hpp"
#include "map/node_slots.hpp"

namespace zelm {

// Texts are the MP file's own bytes, in the map's code page; nothing is converted until the writer.
using Text = std::string;

// endLevel value meaning "no end level stated": the object reaches every level above dataLevel.
inline constexpr std::uint8_t kNoEndLevel = 250;

// Start values of every bounding box: the first coordinate read sets all four bounds.
inline constexpr float kBoundsMinStart = 300.0f;
inline constexpr float kBoundsMaxStart = -300.0f;

struct GeoPoint {
    float lon = 0;
    float lat = 0;
};

struct MapPoint {
    Text label;
    std::uint16_t type = 0;
    std::uint8_t dataLevel = 0;
    std::uint8_t endLevel = kNoEndLevel;
    float lon = 0;
    float lat = 0;
    // False for a point whose section held no usable coordinate line: it never widened the map
    // bounds, so no grid lists it and it gets no record in the file.
    bool hasPosition = false;
};

struct MapShape {
    Text label;  // always empty for polygons
    std::uint16_t type = 0;
    std::uint8_t dataLevel = 0;
    std::uint8_t endLevel = kNoEndLevel;
    float minLon = kBoundsMinStart;
    float minLat = kBoundsMinStart;
    float maxLon = kBoundsMaxStart;
    float maxLat = kBoundsMaxStart;
    std::vector<GeoPoint> points;
    // MP line of the section that produced the shape, for messages about limits (e.g. too many vertices).
    std::uint32_t sourceLine = 0;
};

// One zoom level and its grid. The cells are longitude-major: the cell in column j and row k is cell
// number j * latCells + k. Each kind's lists are held sparsely (see CellLists), so a level of tens of
// millions of mostly empty cells costs memory in proportion to its listed objects only.
struct MapLevel {
    std::int32_t scale = 0;
    std::int32_t latCells = 0;
    std::int32_t lonCells = 0;
    float cellSizeLat = 0;
    float cellSizeLon = 0;
    CellLists pointCells;
    CellLists polylineCells;
    CellLists polygonCells;

    // Number of cells of the grid; 0 when either count is 0 or less.
    [[nodiscard]] std::uint64_t cellCount() const {
        if (latCells <= 0 || lonCells <= 0) return 0;
        return std::uint64_t(std::uint32_t(latCells)) * std::uint64_t(std::uint32_t(lonCells));
    }
};

struct RouteNode {
    std::int32_t nodeId = 0;
    std::int32_t pointIndex = 0;
    float lon = 0;
    float lat = 0;
};

struct RouteLink {
    std::uint32_t fromNode = 0;
    std::uint32_t toNode = 0;
    std::uint32_t road = 0;
    std::int32_t length = 0;
    std::int16_t fromPoint = 0;
    std::int16_t toPoint = 0;
};

struct RoadRecord {
    std::int32_t roadId = 0;
    std::uint32_t polyline = 0;
    std::uint8_t speed = 0;
    std::uint8_t roadClass = 0;
    std::uint8_t oneWay = 0;
};

struct TurnRestriction {
    std::int32_t nodeId = 0;
    std::array<std::int32_t, 3> trafficPoints{};
    std::array<std::int32_t, 2> trafficRoads{};
    // MP line of the section's head, for the routing stage's findings; 0 for records it makes itself.
    std::uint32_t sourceLine = 0;
};

struct HouseEntry {
    Text number;
    std::uint32_t point = 0;
    // The number's decimal value (its leading digits as a decimal conversion reads them), kept so that
    // ordering never parses the text again.
    std::int32_t value = 0;
};

// Houses of a street in ascending order of decimal value, then of bytes. Equal numbers stand side by
// side, the newest first: a new house is inserted with the hint lower_bound(new), which places it
// right before the first house that is not less than it.
struct HouseOrder {
    bool operator()(const HouseEntry& a, const HouseEntry& b) const {
        if (a.value != b.value) return a.value < b.value;
        return a.number < b.number;  // std::string compares bytes as unsigned values
    }
};
using HouseList = std::multiset<HouseEntry, HouseOrder>;

// Street index: one entry per street name (the name and its houses), names unique, in ascending
// byte order.
using StreetIndex = std::map<Text, HouseList, std::less<>>;

struct TypeIndexItem {
    Text label;
    std::uint32_t point = 0;
    std::int32_t level = 0;  // the point's dataLevel; orders entries, never written
};

struct ByLabel {
    bool operator()(const TypeIndexItem& a, const TypeIndexItem& b) const { return a.label < b.label; }
};
// Items of one type in ascending byte order of label; equal labels side by side, the later-read first.
using TypeItemList = std::multiset<TypeIndexItem, ByLabel>;

struct TypeIndexEntry {
    std::uint16_t type = 0;
    TypeItemList items;
};

struct MapData {
    float maxLon = kBoundsMaxStart;
    float maxLat = kBoundsMaxStart;
    float minLon = kBoundsMinStart;
    float minLat = kBoundsMinStart;
    Text mapName;  // at most 255 bytes
    std::vector<MapPoint> points;
    std::vector<MapShape> polylines;
    std::vector<MapShape> polygons;
    std::vector<MapLevel> levels;
    std::vector<RouteNode> routeNodes;
    std::vector<RouteLink> routeLinks;
    std::vector<RoadRecord> roads;
    std::vector<TurnRestriction> restrictions;
    StreetIndex streets;
    std::vector<TypeIndexEntry> typeIndex;  // in order of first appearance of a type
    // Position in typeIndex of each type's entry, -1 while the type has none (65536 entries once the
    // first name is entered); lets the point reader find a type's entry without a search.
    std::vector<std::int32_t> typeIndexSlot;
    // Position in routeNodes of the node of each node id, kept by the polyline reader so that a road's
    // node lines find their nodes without a search (one node per distinct id while reading).
    NodeSlots routeNodeSlot;
    std::int32_t codePage = 0;
    std::int32_t lastLevelScale = 0;

    // Empties the twelve containers (the eight record arrays, the two indexes and the two look-ups by
    // type and by node id) and sets the bounds to their start values; the other fields keep their
    // values until their own stage sets them.
    void reset();
    // Empties the twelve containers only (abort clean-ups, quit): the bounds keep what reading made of
    // them.
    void clearContainers();

    // Each bound moves only when the value lies strictly outside it.
    void widenBounds(float lon, float lat) {
        if (lon < minLon) minLon = lon;
        if (lon > maxLon) maxLon = lon;
        if (lat < minLat) minLat = lat;
        if (lat > maxLat) maxLat = lat;
    }
};

// Level membership: an object is on level i when dataLevel <= i <= endLevel (unsigned bytes).
template <class Object>
[[nodiscard]] inline bool onLevel(const Object& o, std::uint32_t i) {
    return o.dataLevel <= i && i <= o.endLevel;
}

inline void widenBox(MapShape& s, float lon, float lat) {
    if (lon < s.minLon) s.minLon = lon;
    if (lon > s.maxLon) s.maxLon = lon;
    if (lat < s.minLat) s.minLat = lat;
    if (lat > s.maxLat) s.maxLat = lat;
}

}  // namespace zelm
