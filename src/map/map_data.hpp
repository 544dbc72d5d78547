#pragma once
// The map that one conversion builds in memory. Records refer to each other by their position in
// their array (a 32-bit index), never by address, so arrays may grow and be copied freely.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/flat_table.hpp"
#include "map/cell_lists.hpp"
#include "map/street_index.hpp"
#include "map/type_item_list.hpp"

namespace zelm {

// Texts are the MP file's own bytes, in the map's code page; nothing is converted until the writer.
using Text = std::string;

// endLevel value meaning "no end level stated": the object reaches every level above dataLevel.
inline constexpr std::uint8_t kNoEndLevel = 250;

// Start values of every bounding box: the first coordinate read sets all four bounds.
inline constexpr float kBoundsMinStart = 300.0f;
inline constexpr float kBoundsMaxStart = -300.0f;

// Trivial, so that arrays of vertices are copied as blocks of bytes rather than vertex by vertex; a
// GeoPoint{} is 0, 0 as ever, and every vertex is made from the two values it holds.
struct GeoPoint {
    float lon;
    float lat;
};
static_assert(std::is_trivial_v<GeoPoint>);

// A label held in its map's label store (MapData::labelText): where its bytes start there and how
// many they are. Records that share a label may share its bytes.
struct LabelRef {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    [[nodiscard]] bool empty() const { return size == 0; }
};

struct MapPoint {
    LabelRef label;
    std::uint16_t type = 0;
    std::uint8_t dataLevel = 0;
    std::uint8_t endLevel = kNoEndLevel;
    float lon = 0;
    float lat = 0;
    // False for a point whose section held no usable coordinate line: it never widened the map
    // bounds, so no grid lists it and it gets no record in the file.
    bool hasPosition = false;
};

// A shape's vertices in its map's vertex store (MapData::vertexData): where the first one is there and
// how many they are.
struct VertexRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    [[nodiscard]] std::size_t size() const { return count; }
    [[nodiscard]] bool empty() const { return count == 0; }
};

struct MapShape {
    LabelRef label;  // always empty for polygons
    std::uint16_t type = 0;
    std::uint8_t dataLevel = 0;
    std::uint8_t endLevel = kNoEndLevel;
    float minLon = kBoundsMinStart;
    float minLat = kBoundsMinStart;
    float maxLon = kBoundsMaxStart;
    float maxLat = kBoundsMaxStart;
    // MP line of the section that produced the shape, for messages about limits (e.g. too many vertices).
    std::uint32_t sourceLine = 0;
    VertexRange points;  // the vertices themselves: MapData::vertices(shape)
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

// An entry of the look-up of route nodes by id: the id and the node's position in routeNodes.
struct RouteNodeSlot {
    std::int32_t nodeId = 0;
    std::uint32_t positionPlusOne = 0;  // 0: free
    [[nodiscard]] std::uint32_t position() const { return positionPlusOne - 1; }
};
struct RouteNodeSlotTraits {
    // Node ids are often consecutive: the splitmix64 finaliser spreads them over the low bits.
    static std::size_t hash(std::int32_t nodeId) {
        std::uint64_t x = std::uint32_t(nodeId);
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        return std::size_t(x ^ (x >> 31));
    }
    static bool taken(const RouteNodeSlot& s) { return s.positionPlusOne != 0; }
    static std::size_t hash(const RouteNodeSlot& s) { return hash(s.nodeId); }
};
using RouteNodeSlots = base::FlatTable<RouteNodeSlot, RouteNodeSlotTraits>;

// The position in `nodes` of the node with node's id, appending the node when the id has none yet
// (the first node of an id stays).
inline std::uint32_t findOrAppendNode(RouteNodeSlots& table, std::vector<RouteNode>& nodes, const RouteNode& node) {
    const auto [slot, added] = table.findOrAdd(
        RouteNodeSlotTraits::hash(node.nodeId), [&](const RouteNodeSlot& s) { return s.nodeId == node.nodeId; },
        RouteNodeSlot{node.nodeId, std::uint32_t(nodes.size()) + 1});
    if (added) nodes.push_back(node);
    return slot->position();
}

// The look-up of these nodes by id, with room for `expected` nodes; the first node of an id is found.
[[nodiscard]] inline RouteNodeSlots slotsOf(const std::vector<RouteNode>& nodes, std::size_t expected) {
    RouteNodeSlots table(std::max(expected, nodes.size()));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::int32_t id = nodes[i].nodeId;
        table.findOrAdd(
            RouteNodeSlotTraits::hash(id), [&](const RouteNodeSlot& s) { return s.nodeId == id; },
            RouteNodeSlot{id, std::uint32_t(i) + 1});
    }
    return table;
}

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

struct TypeIndexEntry {
    std::uint16_t type = 0;
    TypeItemList items;
};

static_assert(sizeof(MapPoint) <= 24 && sizeof(MapShape) <= 40, "millions of records: keep them small");

struct MapData {
    float maxLon = kBoundsMaxStart;
    float maxLat = kBoundsMaxStart;
    float minLon = kBoundsMinStart;
    float minLat = kBoundsMinStart;
    Text mapName;  // at most 255 bytes
    // The bytes of the labels of points and polylines, back to back (the records name theirs): one
    // block instead of a string of its own in every record.
    std::string labelText;
    // The vertices of all shapes, back to back, each shape's in the order read: one block instead of an
    // array of its own in every shape.
    std::vector<GeoPoint> vertexData;
    std::vector<MapPoint> points;
    std::vector<MapShape> polylines;
    std::vector<MapShape> polygons;
    std::vector<MapLevel> levels;
    std::vector<RouteNode> routeNodes;
    std::vector<RouteLink> routeLinks;
    std::vector<RoadRecord> roads;
    std::vector<TurnRestriction> restrictions;
    // Sorted once reading is done.
    StreetIndex streets;
    std::vector<TypeIndexEntry> typeIndex;  // in order of first appearance of a type; settled once reading is done
    // Position in typeIndex of each type's entry, -1 while the type has none (65536 entries once the
    // first name is entered); lets the point reader find a type's entry without a search.
    std::vector<std::int32_t> typeIndexSlot;
    // Position in routeNodes of the node of each node id, kept by the polyline reader so that a road's
    // node lines find their nodes without a search (one node per distinct id while reading). Only the
    // reading needs it: it is emptied once the map is read.
    RouteNodeSlots routeNodeSlot = RouteNodeSlots(0);
    std::int32_t codePage = 0;
    std::int32_t lastLevelScale = 0;

    [[nodiscard]] std::string_view label(LabelRef ref) const { return {labelText.data() + ref.at, ref.size}; }
    // The reference of a new label of these bytes. Throws MapLimitError (fileSize) past 4 GiB of labels,
    // which no map file could hold.
    LabelRef addLabel(std::string_view text);
    // The reference of the `size` bytes of the label store from `at` on, a label built in place at its
    // end. Throws as addLabel does.
    [[nodiscard]] LabelRef labelAt(std::size_t at, std::size_t size) const {
        if (size == 0) return {};
        if (at + size > std::numeric_limits<std::uint32_t>::max()) throwLabelLimit(at + size);
        return {std::uint32_t(at), std::uint32_t(size)};
    }
    [[nodiscard]] std::span<const GeoPoint> vertices(const MapShape& s) const {
        return {vertexData.data() + s.points.first, s.points.count};
    }
    [[nodiscard]] std::span<GeoPoint> vertices(const MapShape& s) {
        return {vertexData.data() + s.points.first, s.points.count};
    }
    // The range of new vertices, copies of these. Throws MapLimitError (fileSize) past 2^32 vertices,
    // which no map file could hold.
    VertexRange addVertices(std::span<const GeoPoint> added);
    // Appends a vertex to a shape whose vertices are the last of the store (or that has none yet), as
    // one that is built vertex by vertex.
    void appendVertex(MapShape& s, GeoPoint v) {
        if (s.points.empty()) s.points.first = std::uint32_t(vertexData.size());
        assert(s.points.first + s.points.count == vertexData.size());
        vertexData.push_back(v);
        ++s.points.count;
    }

    // Gives the growing arrays room for what `bytes` of MP text may hold, so that reading fills each
    // once instead of copying it at every doubling. The room is meant generously (about twice what
    // the densest real maps hold): room never touched costs address space, not memory. An estimate
    // that is short only means growing from there. Nothing is reserved where the address space is
    // limited (it would count against the limit) or when a reservation fails.
    void reserveFor(std::uint64_t bytes);

    // Empties the fourteen containers (the eight record arrays, the labels, the vertices, the two
    // indexes and the two look-ups by type and by node id) and sets the bounds to their start values;
    // the other fields keep their values until their own stage sets them.
    void reset();
    // Empties the fourteen containers only (abort clean-ups, quit): the bounds keep what reading made of
    // them.
    void clearContainers();

    // Throws MapLimitError (fileSize) for a label store of this many bytes.
    [[noreturn]] static void throwLabelLimit(std::size_t bytes);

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
