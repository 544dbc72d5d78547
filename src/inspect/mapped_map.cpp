/*
 * Turns questions about a map into reads of the records they lead to. A box becomes a range of
 * grid cells, the cells give record offsets, and objectsIn() copies those records into a MapFile
 * of its own. The road table, the routing tables and the search indexes each have a once_flag;
 * roadOfPolyline() and routing() go through roads(), and graph() through routing(). Each is built
 * in locals and moved into its members last, so a read that throws leaves them unset and the next
 * call tries again.
 */
#include "inspect/mapped_map.hpp"

#include <algorithm>
#include <cmath>

#include "inspect/route.hpp"

namespace zelm::inspect {

namespace {

// The column (or row) of a degree offset from the grid's corner, clamped to the grid.
std::uint32_t clampedCell(double offset, double cellSize, std::int32_t cells) {
    const double at = std::floor(offset / cellSize);
    if (!(at > 0)) return 0;  // NaN too
    // Clamped while still a double, because casting one too large for uint32_t is undefined. An
    // offset of 10.0 on the far edge of 20 cells of 0.5 gives 20 and becomes 19, the last cell.
    return std::uint32_t(std::min(at, double(cells - 1)));
}

// std::unique drops only equal neighbours, so the sort must come first.
template <class Record>
void sortUnique(std::vector<Record>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// m_levels is read with m_header, so m_header must stay declared before it in the class: members
// are initialised in the order of declaration.
MappedMap::MappedMap(ByteView file)
    : m_file(file), m_header(readHeader(file)), m_levels(readLevelTable(file, m_header)) {}

// Defined here because unique_ptr needs the complete RoadGraph to delete it, and the header only
// declares that class.
MappedMap::~MappedMap() = default;

MappedMap::CellRange MappedMap::cellsMeeting(std::uint32_t level, const BBox& box) const {
    const LevelEntry& l = m_levels.at(level);
    CellRange range;
    // Written as !(size > 0) so that a NaN size is refused along with zero and negative ones
    // before clampedCell() divides by it.
    if (l.cellCount == 0 || !(l.cellSizeLon > 0) || !(l.cellSizeLat > 0)) return range;
    const double minLon = m_header.minLon;
    const double minLat = m_header.minLat;
    const double maxLon = minLon + double(l.cellSizeLon) * l.lonCells;
    const double maxLat = minLat + double(l.cellSizeLat) * l.latCells;
    // Touching edges count as meeting, so a box that ends exactly on the grid's border gets the
    // border cells. A NaN in the box fails a comparison and leaves the range empty.
    if (!(box.maxLon >= minLon && box.minLon <= maxLon && box.maxLat >= minLat && box.minLat <= maxLat)) return range;
    range.column0 = clampedCell(box.minLon - minLon, l.cellSizeLon, l.lonCells);
    range.column1 = clampedCell(box.maxLon - minLon, l.cellSizeLon, l.lonCells);
    range.row0 = clampedCell(box.minLat - minLat, l.cellSizeLat, l.latCells);
    range.row1 = clampedCell(box.maxLat - minLat, l.cellSizeLat, l.latCells);
    range.empty = false;
    return range;
}

GeoPoint MappedMap::cellCorner(std::uint32_t level, std::uint32_t column, std::uint32_t row) const {
    const LevelEntry& l = m_levels.at(level);
    return {float(double(m_header.minLon) + double(column) * l.cellSizeLon),
            float(double(m_header.minLat) + double(row) * l.cellSizeLat)};
}

std::uint32_t MappedMap::cellOffset(std::uint32_t level, std::uint32_t column, std::uint32_t row) const {
    const LevelEntry& l = m_levels.at(level);
    // Cells are numbered column by column: with 10 rows, column 3 and row 5 make cell 35. The
    // product is taken in 64 bits so that it cannot wrap.
    return l.cellOffset(std::uint64_t(column) * std::uint32_t(l.latCells) + row);
}

// Collects offsets from the cells first and reads the objects afterwards, so one that several
// cells list is read once.
MappedMap::Objects MappedMap::objectsIn(std::uint32_t level, const BBox& box, std::size_t limit) const {
    Objects out;
    MapFile& map = out.map;
    map.header = m_header;
    const CellRange range = cellsMeeting(level, box);
    std::vector<std::uint32_t> points, polylines, polygons;
    std::size_t listed = 0;
    // An empty range still holds 0 to 0 in its bounds, so without the test of range.empty the loop
    // would read cell 0,0. The break below leaves only the rows; out.complete ends the columns.
    for (std::uint32_t column = range.column0; !range.empty && column <= range.column1 && out.complete; ++column) {
        for (std::uint32_t row = range.row0; row <= range.row1; ++row) {
            const std::uint32_t offset = cellOffset(level, column, row);
            if (offset == 0) continue;
            const CellRecord cell = readCellRecord(m_file, offset, 0);
            points.insert(points.end(), cell.points.begin(), cell.points.end());
            polylines.insert(polylines.end(), cell.polylines.begin(), cell.polylines.end());
            polygons.insert(polygons.end(), cell.polygons.begin(), cell.polygons.end());
            listed += cell.points.size() + cell.polylines.size() + cell.polygons.size();
            if (listed >= limit) {
                out.complete = false;
                break;
            }
        }
    }
    sortUnique(points);
    sortUnique(polylines);
    sortUnique(polygons);
    CellRecord all;
    for (const std::uint32_t offset : points) {
        // The cell lists positions in map.points, not file offsets, so the size is taken before
        // the push.
        all.points.push_back(std::uint32_t(map.points.size()));
        map.points.push_back(point(offset));
    }
    for (const std::uint32_t offset : polylines) {
        const auto position = std::uint32_t(map.polylines.size());
        all.polylines.push_back(position);
        map.polylines.push_back(shape(offset, false));
        const std::uint32_t road = roadOfPolyline(offset);
        if (road == kNoRecord) continue;
        // A copy, because the road table is shared by all threads and this position holds only
        // within this answer. Polylines without a road add no entry, so positions in map.roads are
        // not the road numbers of the file.
        RoadEntry entry = roads()[road];
        entry.polyline = position;
        map.roads.push_back(entry);
    }
    for (const std::uint32_t offset : polygons) {
        all.polygons.push_back(std::uint32_t(map.polygons.size()));
        map.polygons.push_back(shape(offset, true));
    }
    LevelEntry only;
    only.cells.push_back(std::move(all));
    map.levels.push_back(std::move(only));
    return out;
}

const std::vector<RoadEntry>& MappedMap::roads() const {
    std::call_once(m_roadsOnce, [this] {
        std::vector<RoadEntry> roads = readRoadTable(m_file, m_header);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> roadOf;
        roadOf.reserve(roads.size());
        for (std::size_t r = 0; r < roads.size(); ++r) {
            // An offset of 0 means the road has no polyline, so it stays out of the lookup.
            if (roads[r].polylineOffset != 0) roadOf.emplace_back(roads[r].polylineOffset, std::uint32_t(r));
        }
        // Ascending by offset, and for one offset by road, so that the first of each run is the first road.
        std::sort(roadOf.begin(), roadOf.end());
        // std::unique keeps the first of each run: (400, 2) and (400, 7) leave (400, 2).
        roadOf.erase(
            std::unique(roadOf.begin(), roadOf.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            roadOf.end());
        m_roads = std::move(roads);
        m_roadOf = std::move(roadOf);
    });
    return m_roads;
}

// Calls roads() first because that fills m_roadOf together with m_roads.
std::uint32_t MappedMap::roadOfPolyline(std::uint32_t offset) const {
    (void)roads();
    // Road 0 is the lowest second value, so the search for (400, 0) stops at the pair of offset
    // 400 whatever its road is, here (400, 2).
    const auto it =
        std::lower_bound(m_roadOf.begin(), m_roadOf.end(), std::pair<std::uint32_t, std::uint32_t>{offset, 0});
    return it != m_roadOf.end() && it->first == offset ? it->second : kNoRecord;
}

const MapFile& MappedMap::routing() const {
    std::call_once(m_routingOnce, [this] {
        MapFile map;
        map.header = m_header;
        map.links = readLinkTable(m_file, m_header);
        // Runs the once_flag of roads() inside that of routing(), so roads() must not call
        // routing() in turn, or the two would deadlock. The table is copied, and the positions set
        // below leave m_roads as it was.
        map.roads = roads();
        std::vector<std::uint32_t> offsets;
        for (const RoadEntry& road : map.roads)
            if (road.polylineOffset != 0) offsets.push_back(road.polylineOffset);
        // Roads can share a polyline; each is read once, and its roads all get the same position.
        sortUnique(offsets);
        map.polylines.reserve(offsets.size());
        for (const std::uint32_t offset : offsets) map.polylines.push_back(shape(offset, false));
        for (RoadEntry& road : map.roads) {
            if (road.polylineOffset != 0) road.polyline = findPolyline(map, road.polylineOffset);
        }
        // Must come before the move, which takes the tables out of map.
        m_graph = std::make_unique<RoadGraph>(map);
        m_routing = std::move(map);
    });
    return m_routing;
}

const RoadGraph& MappedMap::graph() const {
    (void)routing();
    return *m_graph;
}

const MapFile& MappedMap::indexes() const {
    std::call_once(m_indexesOnce, [this] {
        MapFile map;
        map.header = m_header;
        map.streets = readStreetIndex(m_file, m_header);
        map.types = readTypeIndex(m_file, m_header);
        m_indexes = std::move(map);
    });
    return m_indexes;
}

// Reads the record anew on each call; nothing is cached.
PointRecord MappedMap::point(std::uint32_t offset) const { return readPointRecord(m_file, offset, utf16()); }

ShapeRecord MappedMap::shape(std::uint32_t offset, bool polygon) const {
    return readShapeRecord(m_file, offset, utf16(), polygon);
}

}  // namespace zelm::inspect
