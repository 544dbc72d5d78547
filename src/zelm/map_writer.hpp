#pragma once
// The map file writer: one forward pass over a complete map (read, gridded, routed), in memory.
// The layout is described in docs/format.md.

#include <cstdint>
#include <memory>
#include <span>

#include "base/task_pool.hpp"
#include "map/map_data.hpp"
#include "zelm/byte_writer.hpp"
#include "zelm/write_result.hpp"

namespace zelm {

// Writes the whole map file into out, which must be empty (a streaming writer keeps in memory only
// the sections before the cell offset tables, and hands the tables over once they are known):
// header, directory, level table, cell offset tables, object records (in the order in which the
// cells first list them), cell records, link and road tables, street index and type index. Returns
// the directory written, the statistics and every level's cell table offset.
//
// A road, house or type index item whose object has no record (no cell lists it) is written with the
// offset 0. A map without levels is written with a first-level scale of 0.
//
// Throws MapLimitError when the file cannot describe the map: more than 30 levels (levels), a
// written shape with more than 65535 vertices (vertices, with the shape's MP line), a street with more
// than 65535 houses (houses), or a file that would reach 2 GiB (fileSize).
//
// The records are made in runs on the pool's threads and placed in order; the bytes are the same
// whatever the threads.
WriteResult WriteMapFile(const MapData& map, ByteWriter& out, const base::TaskPool& pool = base::TaskPool{});

// WriteMapFile in two steps, for a caller that builds the routing graph meanwhile. The first step
// reads only the objects, the levels and the header's fields of the map, never its routing nodes,
// links, roads or restrictions; the second writes the rest. The bytes are those of WriteMapFile.
class MapFileWriter {
public:
    // Writes nothing yet. A writer that holds the whole file in memory takes room for it here, by an
    // upper bound that counts the routing graph as it is now.
    MapFileWriter(const MapData& map, ByteWriter& out, const base::TaskPool& pool);
    ~MapFileWriter();
    MapFileWriter(const MapFileWriter&) = delete;
    MapFileWriter& operator=(const MapFileWriter&) = delete;

    // Header, directory and level table (both patched by finish()), cell tables, object records and
    // cell records.
    void writeObjectsAndCells();
    // Link and road tables, street and type indexes, and the patches of the front; after
    // writeObjectsAndCells(), once. Returns what WriteMapFile returns.
    WriteResult finish();

private:
    struct Steps;
    std::unique_ptr<Steps> m_steps;
};

// What the file holds before its object records, once the level grids are sized (the map name
// counted as empty): header, directory, level table and cell offset tables. A lower bound of the
// file's size, known before any cell lists an object. Throws MapLimitError as WriteMapFile would for
// more than 30 levels, or for a front that alone reaches 2 GiB.
[[nodiscard]] std::uint64_t CheckFileFront(const MapData& map);

// Writes the geometry of one shape (mode, origin, its vertices) and returns its size. The mode is the
// narrowest whose fields hold the shape's extent in millionths of a degree.
std::uint32_t WriteShapeGeometry(const MapShape& shape, std::span<const GeoPoint> vertices, ByteWriter& out);

}  // namespace zelm
