#pragma once
// `zelm dump`: the records of a map file as text, each with its file offset, so that the output can
// be held against a hex dump of the same file.

#include <cstdint>
#include <optional>

#include "inspect/options.hpp"
#include "inspect/output.hpp"
#include "inspect/progress.hpp"
#include "zelm/byte_view.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

// Thrown for a level or cell that the map does not have; the text names what exists.
struct SelectionError {
    std::string message;
};

// Everything, in file order: header, directory, level table, cell records per level, object records,
// links, roads, street index, type index.
void dumpMap(const MapFile& map, Output& out, Progress& progress);

// One level: its table entry, then each non-empty cell with a line per object it lists.
void dumpLevel(const MapFile& map, std::uint32_t level, Output& out);

// One cell of a level, with every field and vertex of the objects it lists. An empty cell is reported
// as such.
void dumpCell(const MapFile& map, std::uint32_t level, const CellRef& ref, Output& out);

// length bytes from offset (as many as the file has), 16 per line: offset, hex, printable ASCII.
void dumpBytes(ByteView file, std::uint64_t offset, std::uint64_t length, Output& out);

}  // namespace zelm::inspect
