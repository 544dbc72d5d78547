#pragma once
// A map file read where the questions lead: the header and the level table at once, the objects of a
// box through the cell tables, and the routing tables and search indexes when they are first needed.
// So a map of any size opens in the time its level table takes, and each question costs what its
// answer holds, not what the file holds.
//
// The answers are maps of their own (MapFile): the objects of a box with the roads of their polylines,
// the routing tables with the polylines of the roads, the indexes without their points. The tools that
// work on a whole file (the renderer, the router, the search) work on them unchanged.
//
// Reads are bounded by the file (a damaged file gives a FormatError, never a read beyond it), but a
// part is checked only as far as it is read: `zelm check` checks the whole file.
//
// All methods may be called from several threads at once; what is built on first use is built once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "inspect/options.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

class RoadGraph;

class MappedMap {
public:
    // The bytes must stay alive and unchanged as long as the map is used.
    explicit MappedMap(ByteView file);
    ~MappedMap();
    MappedMap(const MappedMap&) = delete;
    MappedMap& operator=(const MappedMap&) = delete;

    [[nodiscard]] ByteView file() const { return m_file; }
    [[nodiscard]] const FileHeader& header() const { return m_header; }
    // Entries with their cell tables; no cell records.
    [[nodiscard]] const std::vector<LevelEntry>& levels() const { return m_levels; }

    // The cells of a level that a box meets, as columns and rows of its grid (an empty range when
    // the box misses the grid). level must be below levels().size().
    struct CellRange {
        std::uint32_t column0 = 0, column1 = 0, row0 = 0, row1 = 0;  // inclusive
        bool empty = true;
        [[nodiscard]] std::uint64_t cells() const {
            return empty ? 0 : std::uint64_t(column1 - column0 + 1) * (row1 - row0 + 1);
        }
    };
    [[nodiscard]] CellRange cellsMeeting(std::uint32_t level, const BBox& box) const;
    // The south-west corner of a cell.
    [[nodiscard]] GeoPoint cellCorner(std::uint32_t level, std::uint32_t column, std::uint32_t row) const;

    // A cell's record offset, 0 for a cell that lists nothing.
    [[nodiscard]] std::uint32_t cellOffset(std::uint32_t level, std::uint32_t column, std::uint32_t row) const;

    // The objects that the level's cells in the box list, each once, in file order, with the roads of
    // their polylines: level 0 of the result lists them all in one cell. At most `limit` objects are
    // taken (cells in column order); `complete` says whether that left any out.
    struct Objects {
        MapFile map;
        bool complete = true;
    };
    [[nodiscard]] Objects objectsIn(std::uint32_t level, const BBox& box, std::size_t limit) const;

    // The first road whose polyline record starts at the offset, kNoRecord when none: the road the MP
    // file stated (connector roads reuse the polyline of the road they were made from and come after
    // it). Built on first use.
    [[nodiscard]] std::uint32_t roadOfPolyline(std::uint32_t offset) const;
    [[nodiscard]] const std::vector<RoadEntry>& roads() const;

    // The link and road tables with the polylines of the roads (roads name them by position), and the
    // graph over them. Built on first use.
    [[nodiscard]] const MapFile& routing() const;
    [[nodiscard]] const RoadGraph& graph() const;

    // The street and type indexes; the points they name are not read (positions kNoRecord), the
    // offsets are kept. Built on first use.
    [[nodiscard]] const MapFile& indexes() const;

    [[nodiscard]] PointRecord point(std::uint32_t offset) const;
    [[nodiscard]] ShapeRecord shape(std::uint32_t offset, bool polygon) const;

private:
    [[nodiscard]] bool utf16() const { return m_header.codePage != 0; }

    ByteView m_file;
    FileHeader m_header;
    std::vector<LevelEntry> m_levels;

    mutable std::once_flag m_roadsOnce;
    mutable std::vector<RoadEntry> m_roads;
    // (polyline offset, road) for the first road of each polyline, ascending by offset.
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> m_roadOf;

    mutable std::once_flag m_routingOnce;
    mutable MapFile m_routing;
    mutable std::unique_ptr<RoadGraph> m_graph;

    mutable std::once_flag m_indexesOnce;
    mutable MapFile m_indexes;
};

}  // namespace zelm::inspect
