/*
 * Writes the small town map to bytes in memory, reads it back, and compares the summary, the text
 * dump and the hex dump with figures worked out by hand. Town carries a map along that path, and a
 * test that needs a different map changes the MapData before handing it over. The record offsets
 * below follow from the sizes of the parts in front of them, so a change to the fixture or to the
 * file layout shifts them and the expected texts together. Output collects the printed text, which
 * the tests then search.
 */
#include <gtest/gtest.h>

#include "fixture_map.hpp"
#include "inspect/dump.hpp"
#include "inspect/info.hpp"

namespace zelm::inspect {
namespace {

// Record offsets of the town map: header 41 bytes ("Town"), directory 44, level table 2 × 24, cell
// tables 4 + 1 entries; then the records in the order in which the cells first list them.
constexpr std::uint32_t kCafe = 153;                    // 13 + 4
// A record starts where the one before it ends: 153 + 17 = 170. Main comes second because cell 0
// lists it after the point.
constexpr std::uint32_t kMain = 170;                    // 7 + 4 + geometry 9 + 3 × 4 (16-bit offsets)
// 170 + 32 = 202. Cell 1 lists nothing new, so the polygon of cell 2 follows; its empty label adds
// no bytes.
constexpr std::uint32_t kBuilding = 202;                // 7 + geometry 9 + 4 × 4
// 202 + 32 = 234, and 15 bytes more lead to the cell records at 249.
[[maybe_unused]] constexpr std::uint32_t kHouse = 234;  // 13 + 2
constexpr std::uint32_t kCells = 249;

struct Town {
    // Must stay declared before map: members are initialised in this order, and map is read from a
    // view of these bytes.
    std::vector<std::uint8_t> bytes;
    MapFile map;
    explicit Town(MapData data = test::townMap())
        : bytes(test::writeFile(std::move(data))), map(readMap({bytes.data(), bytes.size()})) {}
};

// Main is listed by four cells of level 0 and again by level 1, so the counts tell an object
// counted once per level from one counted per cell.
TEST(Info, SummaryCountsLevelsAndSectionsThatCoverTheFile) {
    const Town town;
    const InfoSummary s = summarize(town.map, town.bytes.size());
    ASSERT_EQ(s.levels.size(), 2u);
    EXPECT_EQ(s.levels[0].nonEmptyCells, 4u);
    EXPECT_EQ(s.levels[0].fullestCell, 0u);  // cells 0, 2 and 3 list two objects; the first wins
    EXPECT_EQ(s.levels[0].fullestCellObjects, 2u);
    EXPECT_EQ(s.levels[0].points, 2u);
    EXPECT_EQ(s.levels[0].polylines, 1u);
    EXPECT_EQ(s.levels[0].polygons, 1u);
    EXPECT_EQ(s.levels[1].nonEmptyCells, 1u);
    EXPECT_EQ(s.levels[1].points, 0u);
    EXPECT_EQ(s.levels[1].polylines, 1u);
    EXPECT_EQ(s.houses, 1u);
    EXPECT_EQ(s.typeItems, 1u);

    // The offset is that of the section's first record and bytes is the sum over its records,
    // which need not be neighbours: the points at 153 and 234 have both shapes between them.
    struct Want {
        const char* name;
        std::uint32_t offset;
        std::uint64_t bytes;
    };
    const Want want[] = {
        {"header", 0, 41},
        {"directory", 41, 44},
        {"level table", 85, 48},
        {"cell tables", 133, 20},
        {"point records", kCafe, 17 + 15},
        {"polyline records", kMain, 32},
        {"polygon records", kBuilding, 32},
        {"cell records", kCells, 20 + 16 + 20 + 20 + 16},
        {"link table", 341, 20},
        {"road table", 361, 7},
        {"street index", 368, 4 + 7 + 2 + 3 + 4},
        {"type index", 388, 4 + 2 + 4 + 5 + 4},
    };
    // The loop indexes want by the section's number, so a different count has to stop the test
    // here.
    ASSERT_EQ(s.sections.size(), std::size(want));
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < s.sections.size(); ++i) {
        EXPECT_EQ(s.sections[i].name, want[i].name);
        EXPECT_EQ(s.sections[i].offset, want[i].offset) << want[i].name;
        EXPECT_EQ(s.sections[i].bytes, want[i].bytes) << want[i].name;
        total += s.sections[i].bytes;
    }
    // The sizes add up to 407, which is also where the type index ends (388 + 19).
    EXPECT_EQ(total, town.bytes.size());
}

TEST(Info, PrintsTheDecodedNameAndTheFigures) {
    MapData data = test::townMap(1251);
    data.mapName = "\xC3\xEE\xF0\xEE\xE4";  // "Город" in Windows-1251
    const Town town(std::move(data));
    Output out;
    printInfo(town.map, summarize(town.map, town.bytes.size()), out);
    const std::string& text = out.text();
    // The stored bytes must come out as UTF-8: 0xC3 is U+0413, printed as D0 93.
    EXPECT_NE(text.find("name:          \xD0\x93\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("code page 1251"), std::string::npos);
    EXPECT_NE(text.find("0: scale 24, 2 rows x 2 columns of 0.01 x 0.01 deg"), std::string::npos) << text;
    EXPECT_NE(text.find("fullest: cell 0 (column 0, row 0) with 2 objects"), std::string::npos);
    EXPECT_NE(text.find("type groups                  1  with 1 items"), std::string::npos) << text;
}

TEST(Dump, WholeFileInFileOrderWithOffsets) {
    const Town town;
    Output out;
    Progress quiet(nullptr, false);
    dumpMap(town.map, out, quiet);
    const std::string& text = out.text();
    // Beginnings or pieces of the expected lines, in file order. The cell offsets come from 12
    // bytes per record plus 4 per listed object: 249 + 20 + 16 + 20 = 305 for cell 3, and 325 for
    // the cell of level 1. The stored vertex offsets are near 18000 millionths of a degree, not
    // exactly that, because the coordinates are floats.
    const std::string lines[] = {
        "header at 0: ZELM version 25, code page 0",
        "  name (4 bytes at 12): \"Town\"",
        "directory at 41: level table 85 (2 levels), road table 361 (1 roads), link table 341 (1 links), 2 nodes, "
        "street index 368 (1 streets), type index 388 (1 types)",
        "  level 0 at 85: 2 rows x 2 columns, cell 0.01 x 0.01 deg, scale 24, cell table at 133 (4 cells)",
        "  level 1 at 109: 1 rows x 1 columns, cell 0.04 x 0.04 deg, scale 22, cell table at 149 (1 cells)",
        "object records at 153 (2 points, 1 polylines, 1 polygons):",
        "  point at 153 (17 bytes): type 0x2a00, levels 0..0, lat 55.705, lon 37.605, label \"Cafe\"",
        "  polyline at 170 (32 bytes): type 0x0006, levels 0..1, 3 vertices, mode 1 (16-bit offsets), origin lon "
        "37.601 lat 55.701, label \"Main\"",
        "        2: lat 55.719, lon 37.619  (stored +18001, +17997)",
        "  polygon at 202 (32 bytes): type 0x0013",
        "  point at 234 (15 bytes): type 0x2800",
        "cell records at 249:",
        "  cell 3 (column 1, row 1) at 305: points [234] polylines [170] polygons []",
        "  cell 0 (column 0, row 0) at 325: points [] polylines [170] polygons []",
        "link table at 341 (1 links):",
        "  link 0 at 341: node 0 -> node 1, road 0, 2400 m, vertices 0 -> 2",
        "  road 0 at 361: polyline at 170, 40 km/h, class 2, two-way",
        "  street 0 at 372: \"Lenina\" (1 houses)",
        "    \"12\" -> point at 234 (lat 55.715, lon 37.615)",
        "  group 0 at 394: type 0x2a00 (1 items)",
        "    \"Cafe\" -> point at 153 (lat 55.705, lon 37.605)",
    };
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = text.find(line, from);
        EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        // A line that is missing leaves the start where it was, so the lines after it are still
        // looked for.
        if (at != std::string::npos) from = at;
    }
}

TEST(Dump, OneLevelAndOneCell) {
    MapData data = test::townMap();
    // The records keep their offsets, since cell 1 was not the first to list any of them.
    data.levels[0].polylineCells = test::cellLists({{0, 0}, {2, 0}, {3, 0}});  // cell 1 left empty
    const Town town(std::move(data));

    Output level;
    dumpLevel(town.map, 0, level);
    EXPECT_NE(level.text().find("  cell 2 (column 1, row 0) at"), std::string::npos) << level.text();
    EXPECT_NE(level.text().find("    polygon at 202"), std::string::npos) << level.text();
    EXPECT_EQ(level.text().find("cell 1 "), std::string::npos) << level.text();
    // This is the polygon's third vertex; a level dump names the objects, and the cell dump below
    // adds their vertices.
    EXPECT_EQ(level.text().find("lat 55.708, lon 37.618"), std::string::npos);  // no vertices

    // The same cell by number and by column and row: cells are numbered column by column, so 1 × 2
    // rows + 0 = 2.
    for (const CellRef ref : {CellRef{2, 0, 0}, CellRef{std::nullopt, 1, 0}}) {
        Output cell;
        dumpCell(town.map, 0, ref, cell);
        EXPECT_NE(cell.text().find("  cell 2 (column 1, row 0) at"), std::string::npos) << cell.text();
        EXPECT_NE(cell.text().find("    polygon at 202"), std::string::npos);
        EXPECT_NE(cell.text().find("    3: lat 55.708, lon 37.611"), std::string::npos) << cell.text();
    }
    Output empty;
    // An entry of 0 marks a cell without a record; the entry of cell 1 lies at 133 + 1 × 4 = 137.
    dumpCell(town.map, 0, CellRef{1, 0, 0}, empty);
    EXPECT_NE(empty.text().find("cell 1 (column 0, row 1): empty (table entry at 137 is 0)"), std::string::npos)
        << empty.text();

    Output unused;
    EXPECT_THROW(dumpLevel(town.map, 2, unused), SelectionError);
    EXPECT_THROW(dumpCell(town.map, 2, CellRef{0, 0, 0}, unused), SelectionError);
    EXPECT_THROW(dumpCell(town.map, 0, CellRef{4, 0, 0}, unused), SelectionError);
    EXPECT_THROW(dumpCell(town.map, 0, CellRef{std::nullopt, 2, 0}, unused), SelectionError);
    // Row 2 of column 0 would work out as cell 2, which exists, so the row has to be checked on
    // its own and not just the resulting number.
    EXPECT_THROW(dumpCell(town.map, 0, CellRef{std::nullopt, 0, 2}, unused), SelectionError);
}

TEST(Dump, RawBytesLikeAHexDump) {
    const Town town;
    const ByteView file{town.bytes.data(), town.bytes.size()};
    Output out;
    dumpBytes(file, 0, 20, out);
    // Sixteen bytes to a line with a gap after the eighth; the short second line is padded to keep
    // the text column in place, and unprintable bytes show as dots.
    EXPECT_EQ(out.text(), "00000000  5a 45 4c 4d 19 00 00 00  00 00 00 00 04 54 6f 77  |ZELM.........Tow|\n"
                          "00000010  6e 66 66 16                                       |nff.|\n");
    Output tail;
    // The length is cut at the end of the file, leaving two bytes on one line that starts at their
    // own offset, not at a multiple of 16.
    dumpBytes(file, town.bytes.size() - 2, 100, tail);
    EXPECT_EQ(tail.text().substr(0, 10), fmt::format("{:08x}  ", town.bytes.size() - 2));
    EXPECT_EQ(tail.text().find('\n'), tail.text().size() - 1);
    Output past;
    dumpBytes(file, town.bytes.size(), 16, past);
    EXPECT_NE(past.text().find("past the end of the file"), std::string::npos);
    Output huge;
    // 1 + (2^64 - 1) wraps round to 0, so an end computed that way would leave nothing to print.
    dumpBytes(file, 1, ~std::uint64_t{0}, huge);  // a length that would overflow offset + length
    EXPECT_FALSE(huge.text().empty());
}

}  // namespace
}  // namespace zelm::inspect
