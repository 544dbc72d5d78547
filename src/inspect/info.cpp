/*
 * Computes the statistics of a map file and prints them as a report. summarize() counts objects
 * per level, finds the fullest cells and works out the place and size of each section; printInfo()
 * only formats these results together with header and directory values. Its map must be the one
 * that was summarized, because the level summaries are matched to the map's levels by position.
 * Counts come from the records read, except where the report shows those stored in the directory.
 */
#include "inspect/info.hpp"

#include "inspect/display_text.hpp"
#include "inspect/level_objects.hpp"
#include "zelm/layout.hpp"

namespace zelm::inspect {

namespace {

template <class Record>
std::uint64_t recordBytes(const std::vector<Record>& records) {
    std::uint64_t sum = 0;
    for (const Record& r : records) sum += r.size;
    return sum;
}

// Records of a kind are held ascending by offset.
template <class Record>
std::uint32_t firstOffset(const std::vector<Record>& records, std::uint32_t otherwise) {
    // A kind without records has no offset of its own, so its row shows the given one, with 0
    // bytes from recordBytes().
    return records.empty() ? otherwise : records.front().offset;
}

}  // namespace

// fileBytes must be the size of the file that map was read from, since the type index is taken to
// run to its end.
InfoSummary summarize(const MapFile& map, std::uint64_t fileBytes) {
    InfoSummary s;
    s.fileBytes = fileBytes;
    for (std::size_t k = 0; k < map.levels.size(); ++k) {
        const LevelEntry& level = map.levels[k];
        LevelSummary l;
        l.nonEmptyCells = level.cells.size();
        for (const CellRecord& cell : level.cells) {
            const std::uint64_t n = cell.points.size() + cell.polylines.size() + cell.polygons.size();
            // The strict comparison keeps the first of equally full cells: counts of 4, 7 and 7
            // name the second cell.
            if (n > l.fullestCellObjects) {
                l.fullestCellObjects = n;
                l.fullestCell = cell.cell;
            }
        }
        // Collected from the level as a whole, not added up from the cells, whose lists are
        // counted above only to find the fullest.
        const LevelObjects objects = levelObjects(map, k);
        l.points = objects.points.size();
        l.polylines = objects.polylines.size();
        l.polygons = objects.polygons.size();
        s.levels.push_back(l);
    }
    for (const StreetRecord& street : map.streets) s.houses += street.houses.size();
    for (const TypeGroup& group : map.types) s.typeItems += group.items.size();

    const FileHeader& h = map.header;
    const SectionDirectory& d = h.directory;
    std::uint64_t cellTables = 0;
    // The tables of all levels are reported as one section, placed right behind the level table.
    for (const LevelEntry& level : map.levels) cellTables += level.cellTable.size();
    const std::uint32_t objects = map.objectRecordsOffset;
    // Sizes come from three sources: fixed entry sizes for the directory and the level table, sums
    // over what was read for the cell tables and object records, and distances between
    // neighbouring offsets from the cell records on. With the link table at 1000 and the road
    // table at 1600, the link table has 600 bytes. The distances hold only while the sections lie
    // in the file in this order.
    s.sections = {
        {"header", 0, h.directoryOffset},
        {"directory", h.directoryOffset, kDirectoryBytes},
        {"level table", d.levelTableOffset, std::uint64_t{d.levelCount} * kLevelEntryBytes},
        {"cell tables", d.levelTableOffset + d.levelCount * std::uint32_t(kLevelEntryBytes), cellTables},
        {"point records", firstOffset(map.points, objects), recordBytes(map.points)},
        {"polyline records", firstOffset(map.polylines, objects), recordBytes(map.polylines)},
        {"polygon records", firstOffset(map.polygons, objects), recordBytes(map.polygons)},
        {"cell records", map.cellRecordsOffset, d.linkTableOffset - map.cellRecordsOffset},
        {"link table", d.linkTableOffset, d.roadTableOffset - d.linkTableOffset},
        {"road table", d.roadTableOffset, d.streetIndexOffset - d.roadTableOffset},
        {"street index", d.streetIndexOffset, d.typeIndexOffset - d.streetIndexOffset},
        {"type index", d.typeIndexOffset, fileBytes - d.typeIndexOffset},
    };
    return s;
}

void printInfo(const MapFile& map, const InfoSummary& s, Output& out) {
    const FileHeader& h = map.header;
    const SectionDirectory& d = h.directory;
    const DecodedText name = decodeText(h.codePage, h.mapName);
    out.print("name:          {}\n", terminalText(name.utf8));
    // Code page 0 is the one value told apart here; any other is reported as UTF-16.
    out.print("format:        version {}, code page {} ({})\n", h.version, h.codePage,
              h.codePage == 0 ? "texts as stored bytes" : "texts as UTF-16");
    out.print("bounds:        lon {} .. {}, lat {} .. {}\n", h.minLon, h.maxLon, h.minLat, h.maxLat);
    out.print("scales:        first level {}, last level {}\n", h.firstLevelScale, h.lastLevelScale);
    out.print("file size:     {} bytes\n", s.fileBytes);

    out.print("\ndirectory at {}:\n", h.directoryOffset);
    out.print("  level table   at {:>10}  {:>10} levels\n", d.levelTableOffset, d.levelCount);
    out.print("  link table    at {:>10}  {:>10} links\n", d.linkTableOffset, d.linkCount);
    out.print("  road table    at {:>10}  {:>10} roads\n", d.roadTableOffset, d.roadCount);
    out.print("  street index  at {:>10}  {:>10} streets\n", d.streetIndexOffset, d.streetCount);
    out.print("  type index    at {:>10}  {:>10} types\n", d.typeIndexOffset, d.typeCount);
    // The directory's node count has no offset to go with it, so that column is left blank.
    out.print("  routing nodes                {:>10}\n", d.nodeCount);

    out.print("\nlevels:\n");
    for (std::size_t k = 0; k < map.levels.size(); ++k) {
        const LevelEntry& level = map.levels[k];
        const LevelSummary& l = s.levels[k];
        out.print("  {}: scale {}, {} rows x {} columns of {} x {} deg, cell table at {}\n", k, level.scale,
                  level.latCells, level.lonCells, level.cellSizeLat, level.cellSizeLon, level.cellTableOffset);
        out.print("     {} of {} cells listing objects", l.nonEmptyCells, level.cellCount);
        // Without a cell that lists objects there is no fullest one to name, so this part is left
        // out.
        if (l.fullestCellObjects > 0) {
            const std::uint32_t rows = std::uint32_t(level.latCells);
            // Cells are numbered column by column, so division gives the column and the remainder
            // the row: with 40 rows, cell 125 is column 3, row 5. The same number can be given to
            // the dump command's --cell.
            out.print("; fullest: cell {} (column {}, row {}) with {} objects", l.fullestCell, l.fullestCell / rows,
                      l.fullestCell % rows, l.fullestCellObjects);
        }
        // The leading line break ends the cell line, whether or not the fullest cell was added to
        // it.
        out.print("\n     {} points, {} polylines, {} polygons\n", l.points, l.polylines, l.polygons);
    }

    // These are the numbers of records held in memory, to be compared with the directory's counts
    // above; the routing nodes alone are taken from the directory again.
    out.print("\nobjects:\n");
    out.print("  points of interest  {:>10}\n", map.points.size());
    out.print("  polylines           {:>10}\n", map.polylines.size());
    out.print("  polygons            {:>10}\n", map.polygons.size());
    out.print("  roads               {:>10}\n", map.roads.size());
    out.print("  links               {:>10}\n", map.links.size());
    out.print("  routing nodes       {:>10}\n", d.nodeCount);
    out.print("  streets             {:>10}  with {} houses\n", map.streets.size(), s.houses);
    out.print("  type groups         {:>10}  with {} items\n", map.types.size(), s.typeItems);

    out.print("\nbytes per section:\n");
    for (const SectionBytes& section : s.sections) {
        out.print("  {:<17} at {:>10} {:>12} bytes\n", section.name, section.offset, section.bytes);
    }
}

}  // namespace zelm::inspect
