/*
 * Prints a map as text with file offsets, so that a line can be matched to the bytes it came from.
 * The whole map, one level or one cell is printed from the parsed records, through shared helpers
 * that write a line or a group of lines each; the raw byte dump needs only the file's bytes and no
 * parsed map. Cells and index entries refer to objects by their position in the map's vectors,
 * which the helpers turn back into offsets. A level or cell the map does not have is thrown as a
 * SelectionError before anything is printed.
 */
#include "inspect/dump.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "inspect/display_text.hpp"
#include "zelm/layout.hpp"
#include "zelm/section_directory.hpp"

namespace zelm::inspect {

namespace {

// Control characters are escaped after decoding, so a line break inside a label cannot split the
// dump's line. Whether the decoding was exact is not shown here.
std::string quoted(const MapFile& map, std::string_view stored) {
    return "\"" + terminalText(decodeText(map.header.codePage, stored).utf8) + "\"";
}

const char* modeName(GeometryMode mode) {
    switch (mode) {
        case GeometryMode::floats: return "0 (floats)";
        case GeometryMode::wide: return "1 (16-bit offsets)";
        case GeometryMode::narrow: return "2 (8-bit offsets)";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a mode is added without a name.
    return "?";
}

void pointLine(const MapFile& map, const PointRecord& p, std::string_view indent, Output& out) {
    out.print("{}point at {} ({} bytes): type 0x{:04x}, levels {}..{}, lat {}, lon {}, label {}\n", indent, p.offset,
              p.size, p.type, p.dataLevel, p.endLevel, p.lat, p.lon, quoted(map, p.label));
}

void shapeLine(const MapFile& map, const ShapeRecord& s, const char* kind, std::string_view indent, Output& out) {
    out.print("{}{} at {} ({} bytes): type 0x{:04x}, levels {}..{}, {} vertices, mode {}, origin lon {} lat {}", indent,
              kind, s.offset, s.size, s.type, s.dataLevel, s.endLevel, s.points.size(), modeName(s.mode), s.originLon,
              s.originLat);
    // The word printed as the kind also decides whether the label is shown, so callers must pass
    // exactly "polyline" for it. The string_view makes this a comparison of characters, not of
    // pointers.
    if (std::string_view(kind) == "polyline") out.print(", label {}", quoted(map, s.label));
    out.print("\n");
}

void vertexLines(const ShapeRecord& s, std::string_view indent, Output& out) {
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        out.print("{}{:>5}: lat {}, lon {}", indent, i, s.points[i].lat, s.points[i].lon);
        // Vertices in floats mode have no stored offsets to show beside the coordinates.
        if (s.mode != GeometryMode::floats) {
            const StoredVertex v = storedVertex(s, i);
            out.print("  (stored +{}, +{})", v.lat, v.lon);
        }
        out.print("\n");
    }
}

// The positions index one of the map's object vectors, and offsetOf looks up the file offset
// there, so each caller pairs a list with its own vector. Two objects give "[120 164]", none gives
// "[]".
std::string offsetList(const std::vector<std::uint32_t>& positions, auto offsetOf) {
    std::string text = "[";
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i != 0) text += ' ';
        text += std::to_string(offsetOf(positions[i]));
    }
    return text + "]";
}

// Cells are numbered up each column in turn, so the row count is the divisor and must not be 0.
// With 4 rows, cell 9 is column 2 (9 / 4), row 1 (9 % 4).
void cellLine(const MapFile& map, const LevelEntry& level, const CellRecord& cell, Output& out) {
    const std::uint32_t rows = std::uint32_t(level.latCells);
    out.print("  cell {} (column {}, row {}) at {}: points {} polylines {} polygons {}\n", cell.cell, cell.cell / rows,
              cell.cell % rows, cell.offset,
              offsetList(cell.points, [&](std::uint32_t i) { return map.points[i].offset; }),
              offsetList(cell.polylines, [&](std::uint32_t i) { return map.polylines[i].offset; }),
              offsetList(cell.polygons, [&](std::uint32_t i) { return map.polygons[i].offset; }));
}

void headerLines(const MapFile& map, Output& out) {
    const FileHeader& h = map.header;
    out.print("header at 0: ZELM version {}, code page {}\n", h.version, h.codePage);
    out.print("  name ({} bytes at {}): {}\n", h.mapName.size(), kHeaderBytesBeforeName, quoted(map, h.mapName));
    out.print("  bounds: lon {} .. {}, lat {} .. {}\n", h.minLon, h.maxLon, h.minLat, h.maxLat);
    out.print("  scales: first level {}, last level {}\n", h.firstLevelScale, h.lastLevelScale);
}

void levelLine(const LevelEntry& level, std::size_t k, Output& out) {
    out.print("  level {} at {}: {} rows x {} columns, cell {} x {} deg, scale {}, cell table at {} ({} cells)\n", k,
              level.entryOffset, level.latCells, level.lonCells, level.cellSizeLat, level.cellSizeLon, level.scale,
              level.cellTableOffset, level.cellCount);
}

// Levels count from 0, so a map with 3 levels accepts 0 to 2. Callers select before they print,
// which keeps a bad level from leaving half a dump behind. The reference points into the map and
// lives no longer than it.
const LevelEntry& selectLevel(const MapFile& map, std::uint32_t level) {
    if (level >= map.levels.size()) {
        throw SelectionError{"--level " + std::to_string(level) + ": the map has " + std::to_string(map.levels.size()) +
                             " levels"};
    }
    return map.levels[level];
}

// The vertices flag is what separates the two callers: a level's dump lists shapes by their
// summary line alone, a single cell's dump adds the vertices.
void objectLinesOfCell(const MapFile& map, const CellRecord& cell, bool vertices, Output& out) {
    for (const std::uint32_t i : cell.points) pointLine(map, map.points[i], "    ", out);
    for (const std::uint32_t i : cell.polylines) {
        shapeLine(map, map.polylines[i], "polyline", "    ", out);
        if (vertices) vertexLines(map.polylines[i], "      ", out);
    }
    for (const std::uint32_t i : cell.polygons) {
        shapeLine(map, map.polygons[i], "polygon", "    ", out);
        if (vertices) vertexLines(map.polygons[i], "      ", out);
    }
}

// The directory's fields in file order: "level table 85 (2 levels), ..., 0 nodes, ...": an offset
// with the count that follows it in brackets, a count without its offset on its own.
std::string directoryText(const SectionDirectory& d) {
    std::string text;
    bool afterOffset = false;
    for (const DirectoryField& field : kDirectoryFieldTable) {
        const std::uint32_t value = d.*field.member;
        // Only the first count after an offset goes in brackets, as the flag is cleared there.
        // Offset 85, count 2, count 0 give "level table 85", then " (2 levels)", then ", 0 nodes"
        // as an item of its own.
        if (field.kind == DirectoryField::Kind::count && afterOffset) {
            text += fmt::format(" ({} {})", value, field.name);
            afterOffset = false;
            continue;
        }
        if (!text.empty()) text += ", ";
        afterOffset = field.kind == DirectoryField::Kind::offset;
        text += afterOffset ? fmt::format("{} {}", field.name, value) : fmt::format("{} {}", value, field.name);
    }
    return text;
}

void indexedPointLine(const IndexedPoint& p, const MapFile& map, Output& out) {
    out.print("    {} -> ", quoted(map, p.text));
    // This test must come before the lookup: kNoRecord is a marker, not a position in map.points.
    if (p.point == kNoRecord) {
        out.print("no point record (offset 0)\n");
    } else {
        const PointRecord& point = map.points[p.point];
        out.print("point at {} (lat {}, lon {})\n", point.offset, point.lat, point.lon);
    }
}

}  // namespace

// Prints the header, directory and levels first, then the objects, cells, routing tables and
// search indexes. Progress counts the object records alone.
void dumpMap(const MapFile& map, Output& out, Progress& progress) {
    const FileHeader& h = map.header;
    const SectionDirectory& d = h.directory;
    headerLines(map, out);
    out.print("directory at {}: {}\n", h.directoryOffset, directoryText(d));
    out.print("level table at {}:\n", d.levelTableOffset);
    for (std::size_t k = 0; k < map.levels.size(); ++k) levelLine(map.levels[k], k, out);

    // The object records of the three kinds, merged into file order.
    struct Ref {
        // Light references are sorted instead of the records, whose positions must stay as they
        // are because cells and index entries refer to them. The kind (0 point, 1 polyline, 2
        // polygon) tells which vector the index belongs to.
        std::uint32_t offset;
        int kind;
        std::uint32_t index;
    };
    std::vector<Ref> records;
    records.reserve(map.points.size() + map.polylines.size() + map.polygons.size());
    for (std::size_t i = 0; i < map.points.size(); ++i) records.push_back({map.points[i].offset, 0, std::uint32_t(i)});
    for (std::size_t i = 0; i < map.polylines.size(); ++i)
        records.push_back({map.polylines[i].offset, 1, std::uint32_t(i)});
    for (std::size_t i = 0; i < map.polygons.size(); ++i)
        records.push_back({map.polygons[i].offset, 2, std::uint32_t(i)});
    std::sort(records.begin(), records.end(), [](const Ref& a, const Ref& b) { return a.offset < b.offset; });
    out.print("object records at {} ({} points, {} polylines, {} polygons):\n", map.objectRecordsOffset,
              map.points.size(), map.polylines.size(), map.polygons.size());
    progress.start("dumping", records.size());
    for (std::size_t n = 0; n < records.size(); ++n) {
        const Ref& r = records[n];
        if (r.kind == 0) {
            pointLine(map, map.points[r.index], "  ", out);
        } else {
            const ShapeRecord& s = r.kind == 1 ? map.polylines[r.index] : map.polygons[r.index];
            shapeLine(map, s, r.kind == 1 ? "polyline" : "polygon", "  ", out);
            vertexLines(s, "    ", out);
        }
        progress.update(n + 1);
    }
    progress.finish();

    out.print("cell records at {}:\n", map.cellRecordsOffset);
    for (std::size_t k = 0; k < map.levels.size(); ++k) {
        out.print(" level {}:\n", k);
        for (const CellRecord& cell : map.levels[k].cells) cellLine(map, map.levels[k], cell, out);
    }

    out.print("link table at {} ({} links):\n", d.linkTableOffset, map.links.size());
    for (std::size_t i = 0; i < map.links.size(); ++i) {
        const RouteLink& l = map.links[i];
        // Links and roads have entries of a fixed size, so their offsets are computed from the
        // table's start; streets and type groups carry their own.
        out.print("  link {} at {}: node {} -> node {}, road {}, {} m, vertices {} -> {}\n", i,
                  d.linkTableOffset + i * kLinkEntryBytes, l.fromNode, l.toNode, l.road, l.length, l.fromPoint,
                  l.toPoint);
    }
    out.print("road table at {} ({} roads):\n", d.roadTableOffset, map.roads.size());
    for (std::size_t i = 0; i < map.roads.size(); ++i) {
        const RoadEntry& r = map.roads[i];
        out.print("  road {} at {}: polyline at {}, {} km/h, class {}, {}\n", i,
                  d.roadTableOffset + i * kRoadEntryBytes, r.polylineOffset, r.speed, r.roadClass,
                  r.oneWay != 0 ? "one-way" : "two-way");
    }
    out.print("street index at {} ({} streets):\n", d.streetIndexOffset, map.streets.size());
    for (std::size_t i = 0; i < map.streets.size(); ++i) {
        const StreetRecord& s = map.streets[i];
        out.print("  street {} at {}: {} ({} houses)\n", i, s.offset, quoted(map, s.name), s.houses.size());
        for (const IndexedPoint& house : s.houses) indexedPointLine(house, map, out);
    }
    out.print("type index at {} ({} groups):\n", d.typeIndexOffset, map.types.size());
    for (std::size_t i = 0; i < map.types.size(); ++i) {
        const TypeGroup& g = map.types[i];
        out.print("  group {} at {}: type 0x{:04x} ({} items)\n", i, g.offset, g.type, g.items.size());
        for (const IndexedPoint& item : g.items) indexedPointLine(item, map, out);
    }
}

void dumpLevel(const MapFile& map, std::uint32_t level, Output& out) {
    const LevelEntry& entry = selectLevel(map, level);
    headerLines(map, out);
    levelLine(entry, level, out);
    for (const CellRecord& cell : entry.cells) {
        cellLine(map, entry, cell, out);
        objectLinesOfCell(map, cell, false, out);
    }
}

void dumpCell(const MapFile& map, std::uint32_t level, const CellRef& ref, Output& out) {
    const LevelEntry& entry = selectLevel(map, level);
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge limit
    // that any column or row passes.
    const std::uint64_t rows = entry.latCells > 0 ? std::uint64_t(entry.latCells) : 0;
    const std::uint64_t columns = entry.lonCells > 0 ? std::uint64_t(entry.lonCells) : 0;
    std::uint64_t number = 0;
    if (ref.number) {
        number = *ref.number;
    } else {
        // Both parts are checked before they are combined, since a row too large would land in
        // another column: with 4 rows, 1,5 would give 1 * 4 + 5 = 9, which is column 2, row 1.
        if (ref.column >= columns || ref.row >= rows) {
            throw SelectionError{"--cell " + std::to_string(ref.column) + "," + std::to_string(ref.row) + ": level " +
                                 std::to_string(level) + " of the map has " + std::to_string(columns) +
                                 " columns and " + std::to_string(rows) + " rows"};
        }
        number = ref.column * rows + ref.row;
    }
    // Applies to both ways of naming a cell, and is the only range check for one given by number.
    if (number >= entry.cellCount) {
        throw SelectionError{"--cell " + std::to_string(number) + ": level " + std::to_string(level) +
                             " of the map has " + std::to_string(entry.cellCount) + " cells"};
    }
    levelLine(entry, level, out);
    // The search relies on the level's cells being in ascending order of number. It stops at the
    // first cell not below the wanted one, so a hit still has to be confirmed by comparing
    // numbers.
    const auto it = std::lower_bound(entry.cells.begin(), entry.cells.end(), number,
                                     [](const CellRecord& c, std::uint64_t n) { return c.cell < n; });
    if (it == entry.cells.end() || it->cell != number) {
        // Table entries take 4 bytes each: with the table at 200, cell 9 has its entry at 236.
        out.print("  cell {} (column {}, row {}): empty (table entry at {} is 0)\n", number, number / rows,
                  number % rows, entry.cellTableOffset + 4 * number);
        return;
    }
    cellLine(map, entry, *it, out);
    objectLinesOfCell(map, *it, true, out);
}

void dumpBytes(ByteView file, std::uint64_t offset, std::uint64_t length, Output& out) {
    if (offset >= file.size()) {
        out.print("offset {} is at or past the end of the file ({} bytes)\n", offset, file.size());
        return;
    }
    // The length is cut to what is left before it is added, so a huge length cannot wrap the sum
    // around. In a file of 100 bytes, offset 90 and length 50 end at 100; length 0 prints nothing.
    const std::uint64_t end = std::min<std::uint64_t>(file.size(), offset + std::min(length, file.size() - offset));
    for (std::uint64_t line = offset; line < end; line += 16) {
        const std::uint64_t lineEnd = std::min<std::uint64_t>(end, line + 16);
        std::string hex;
        std::string ascii;
        // Runs over all 16 places even on a short last line, where three blanks stand in for each
        // absent byte and keep the text column aligned. Lines start at the given offset, not at a
        // multiple of 16.
        for (std::uint64_t at = line; at < line + 16; ++at) {
            if (at == line + 8) hex += ' ';
            if (at < lineEnd) {
                const std::uint8_t b = file.u8(std::size_t(at));
                hex += fmt::format(" {:02x}", b);
                ascii += b >= 0x20 && b < 0x7F ? char(b) : '.';
            } else {
                hex += "   ";
            }
        }
        out.print("{:08x} {}  |{}|\n", line, hex, ascii);
    }
}

}  // namespace zelm::inspect
