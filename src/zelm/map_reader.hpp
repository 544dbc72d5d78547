#pragma once
// The map file reader: parses every section of a map file into plain records and checks every offset,
// count and field against the layout (docs/format.md), so that tools can print, check and follow a
// file without reading past the end of a damaged one.
//
// The records keep views (texts, cell tables, vertex data) into the file's bytes: the bytes must stay
// alive and unchanged as long as the records are used.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "map/map_data.hpp"
#include "zelm/byte_view.hpp"
#include "zelm/format_error.hpp"
#include "zelm/layout.hpp"
#include "zelm/section_directory.hpp"

namespace zelm {

// Index value of a reference whose offset is 0: the object has no record.
inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;

// Texts are the counted text's bytes after the count byte: the map's own bytes when the code page is
// 0, otherwise UTF-16 little-endian (an even count).
struct FileHeader {
    std::uint32_t version = 0;
    std::int32_t codePage = 0;
    std::string_view mapName;
    float minLon = 0;
    float minLat = 0;
    float maxLon = 0;
    float maxLat = 0;
    std::int32_t firstLevelScale = 0;
    std::int32_t lastLevelScale = 0;
    std::uint32_t directoryOffset = 0;
    SectionDirectory directory;
};

struct PointRecord {
    std::uint32_t offset = 0;  // where the record starts
    std::uint32_t size = 0;    // record bytes: 13 + the label's byte count
    std::string_view label;
    std::uint16_t type = 0;
    std::uint8_t dataLevel = 0;
    std::uint8_t endLevel = 0;
    float lon = 0;
    float lat = 0;
};

// A polyline or polygon record.
struct ShapeRecord {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;           // 7 + label bytes + geometry bytes
    std::uint32_t geometryBytes = 0;  // 9 + vertices × width of the mode
    std::string_view label;           // always empty for polygons
    std::uint16_t type = 0;
    std::uint8_t dataLevel = 0;
    std::uint8_t endLevel = 0;
    GeometryMode mode = GeometryMode::floats;
    float originLon = 0;  // the shape's minimum corner
    float originLat = 0;
    ByteView vertexData;  // the stored vertices, latitude first
    // The vertices as coordinates: exact in mode 0; in modes 1 and 2 origin + offset / 1000000, rounded
    // to float (the stored offsets were truncated, so this is within a millionth of a degree).
    std::vector<GeoPoint> points;
};

// The stored fields of vertex i: the offsets dLat, dLon in modes 1 and 2, the float bits in mode 0.
struct StoredVertex {
    std::uint32_t lat = 0;
    std::uint32_t lon = 0;
};
[[nodiscard]] StoredVertex storedVertex(const ShapeRecord& shape, std::size_t i);

// A cell that lists at least one object. The lists give positions in MapFile::points, polylines and
// polygons, in the order of the cell record.
struct CellRecord {
    std::uint32_t offset = 0;
    std::uint32_t cell = 0;  // cell number within its level: column × latCells + row
    std::vector<std::uint32_t> points;
    std::vector<std::uint32_t> polylines;
    std::vector<std::uint32_t> polygons;
};

struct LevelEntry {
    std::uint32_t entryOffset = 0;  // of the level table entry
    std::int32_t latCells = 0;
    std::int32_t lonCells = 0;
    float cellSizeLat = 0;
    float cellSizeLon = 0;
    std::int32_t scale = 0;
    std::uint32_t cellTableOffset = 0;
    std::uint64_t cellCount = 0;    // latCells × lonCells, 0 when either is 0 or less
    ByteView cellTable;             // cellCount u32: record offset of each cell, 0 for an empty cell
    std::vector<CellRecord> cells;  // the non-empty cells in cell order

    [[nodiscard]] std::uint32_t cellOffset(std::uint64_t cell) const { return cellTable.u32(std::size_t(4 * cell)); }
};

struct RoadEntry {
    std::uint32_t polylineOffset = 0;    // 0: the road's polyline has no record
    std::uint32_t polyline = kNoRecord;  // position in MapFile::polylines
    std::uint8_t speed = 0;
    std::uint8_t roadClass = 0;
    std::uint8_t oneWay = 0;
};

// A house of a street or an item of a type group: a text and the point record it names.
struct IndexedPoint {
    std::string_view text;
    std::uint32_t pointOffset = 0;    // 0: the point has no record
    std::uint32_t point = kNoRecord;  // position in MapFile::points
};

struct StreetRecord {
    std::uint32_t offset = 0;
    std::string_view name;
    std::vector<IndexedPoint> houses;
};

struct TypeGroup {
    std::uint32_t offset = 0;
    std::uint16_t type = 0;
    std::vector<IndexedPoint> items;
};

struct MapFile {
    FileHeader header;
    std::vector<LevelEntry> levels;
    std::uint32_t objectRecordsOffset = 0;  // first object record (the end of the cell tables)
    std::uint32_t cellRecordsOffset = 0;    // first cell record (the end of the object records)
    // Object records in file order (each kind's records ascending by offset).
    std::vector<PointRecord> points;
    std::vector<ShapeRecord> polylines;
    std::vector<ShapeRecord> polygons;
    std::vector<RouteLink> links;
    std::vector<RoadEntry> roads;
    std::vector<StreetRecord> streets;
    std::vector<TypeGroup> types;
};

// The header and the directory only (the first 81 + name bytes).
[[nodiscard]] FileHeader readHeader(ByteView file);

// The whole file. Every byte belongs to exactly one section or record, in the order the writer lays
// them out; anything else (a bad magic or version, an offset that names no record of its kind, a gap,
// an overlap, trailing bytes, a cut file) throws FormatError.
[[nodiscard]] MapFile readMap(ByteView file);

// Parts of a file, for readers that keep the file mapped and read only what a question needs: the
// same fields and the same checks of each part as readMap, with every read within the file. Offsets
// are resolved to record positions only when a whole map is given to resolve them in (the position
// fields stay kNoRecord otherwise), so that a record offset names a record of its kind is known only
// after a whole read; the parts are read from any offset given.

// The level table with every level's cell table as a view; no cell records.
[[nodiscard]] std::vector<LevelEntry> readLevelTable(ByteView file, const FileHeader& header);
// The record of a cell that lists objects; the lists hold record offsets.
[[nodiscard]] CellRecord readCellRecord(ByteView file, std::uint32_t offset, std::uint32_t cell);
[[nodiscard]] PointRecord readPointRecord(ByteView file, std::uint32_t offset, bool utf16);
[[nodiscard]] ShapeRecord readShapeRecord(ByteView file, std::uint32_t offset, bool utf16, bool polygon);
[[nodiscard]] std::vector<RouteLink> readLinkTable(ByteView file, const FileHeader& header);
[[nodiscard]] std::vector<RoadEntry> readRoadTable(ByteView file, const FileHeader& header,
                                                   const MapFile* resolveIn = nullptr);
// end: where the index ends.
[[nodiscard]] std::vector<StreetRecord> readStreetIndex(ByteView file, const FileHeader& header,
                                                        const MapFile* resolveIn = nullptr, std::size_t* end = nullptr);
[[nodiscard]] std::vector<TypeGroup> readTypeIndex(ByteView file, const FileHeader& header,
                                                   const MapFile* resolveIn = nullptr, std::size_t* end = nullptr);

// The record positions of an object by its offset, kNoRecord when no record of that kind starts there.
[[nodiscard]] std::uint32_t findPoint(const MapFile& map, std::uint32_t offset);
[[nodiscard]] std::uint32_t findPolyline(const MapFile& map, std::uint32_t offset);
[[nodiscard]] std::uint32_t findPolygon(const MapFile& map, std::uint32_t offset);

// A text of the file as UTF-16 units (code page not 0), or as UTF-8 for printing: the UTF-16 form
// converted, or the raw bytes unchanged when the code page is 0.
[[nodiscard]] std::u16string utf16Units(std::string_view utf16le);
[[nodiscard]] std::string printableText(const FileHeader& header, std::string_view text);

}  // namespace zelm
