/*
 * Turns the bytes of a map file into a MapFile and stops with a FormatError at the first deviation
 * from the layout. readMap drives one Reader through the sections in file order, except that cell
 * records are read before the object records that precede them, because only the cells tell where
 * objects lie and of which kind they are. Each section must begin where the one before it ended,
 * so the sections leave neither gaps nor overlaps. Roads, houses and type index items name objects
 * by file offset and are looked up among the records already read, so they come after the objects.
 * The table and record readers can also be called on their own, with a null map to skip that
 * lookup.
 */
#include "zelm/map_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "zelm/code_page.hpp"

namespace zelm {

// For 4 bytes wanted at 98 of a 100-byte file the message reads "4 bytes at 98 pass the end of the
// data (100)".
FormatError::FormatError(std::size_t at, std::size_t length, std::size_t end)
    : std::runtime_error("map file: " + std::to_string(length) + " bytes at " + std::to_string(at) +
                         " pass the end of the data (" + std::to_string(end) + ")"),
      offset(at) {}

FormatError::FormatError(std::size_t at, const std::string& what)
    : std::runtime_error("map file: " + what + " (offset " + std::to_string(at) + ")"), offset(at) {}

namespace {

// Sequential reads over a view whose base is file offset 0, so positions are file offsets.
class Cursor {
public:
    // The starting position is not checked here, and needEntries() allows for one past the end of
    // the view.
    Cursor(ByteView view, std::size_t at) : m_view(view), m_at(at) {}

    [[nodiscard]] std::size_t pos() const { return m_at; }
    // In each of these reads the value is fetched at the old position before step() moves on,
    // because arguments are evaluated before the call.
    std::uint8_t u8() { return step(m_view.u8(m_at), 1); }
    std::uint16_t u16() { return step(m_view.u16(m_at), 2); }
    std::uint32_t u32() { return step(m_view.u32(m_at), 4); }
    std::int16_t i16() { return step(m_view.i16(m_at), 2); }
    std::int32_t i32() { return step(m_view.i32(m_at), 4); }
    float f32() { return step(m_view.f32(m_at), 4); }
    ByteView sub(std::size_t n) { return step(m_view.sub(m_at, n), n); }
    // Room for count entries of at least entrySize bytes each: checked before a vector of count
    // entries is allocated, so a corrupt count cannot ask for a huge allocation.
    void needEntries(std::uint64_t count, std::size_t entrySize, const char* what) const {
        // Sizes are unsigned, so a position past the end would wrap to a huge remainder; it counts
        // as no room instead.
        const std::size_t left = m_at <= m_view.size() ? m_view.size() - m_at : 0;
        // Dividing the room avoids the overflow that count * entrySize could have. With 10 bytes
        // left and entries of 4, 10 / 4 = 2, so a count of 3 is refused.
        if (count > left / entrySize) {
            throw FormatError{m_at, std::to_string(count) + " " + what + " cannot fit in the " + std::to_string(left) +
                                        " bytes that follow"};
        }
    }
    // A counted text; with a code page its bytes are UTF-16 units, so their count is even.
    std::string_view text(bool utf16) {
        // Kept so that an odd length is reported at the count byte and not behind it.
        const std::size_t at = m_at;
        const std::uint8_t n = u8();
        if (utf16 && n % 2 != 0)
            throw FormatError{at, "counted text of " + std::to_string(n) + " bytes is no UTF-16 text"};
        // The count byte has been passed already, so m_at is the first text byte; a count of 0
        // gives an empty text and moves no further.
        const std::string_view bytes = m_view.chars(m_at, n);
        m_at += n;
        return bytes;
    }

private:
    template <class T>
    T step(T value, std::size_t n) {
        m_at += n;
        return value;
    }
    ByteView m_view;
    std::size_t m_at;
};

// Position of the record that starts exactly at offset, or kNoRecord. The binary search needs
// records in ascending offset order, which holds because resolveObject() appends them as it moves
// forward through the file.
template <class Record>
std::uint32_t findByOffset(const std::vector<Record>& records, std::uint32_t offset) {
    const auto it = std::lower_bound(records.begin(), records.end(), offset,
                                     [](const Record& r, std::uint32_t o) { return r.offset < o; });
    // lower_bound stops at the first record not before offset, so an offset inside a record must
    // be turned down here. With records at 100 and 113, offset 105 lands on 113 and is not found.
    if (it == records.end() || it->offset != offset) return kNoRecord;
    return std::uint32_t(it - records.begin());
}

std::string at(std::uint64_t offset) { return std::to_string(offset); }

// where is the position of the field that holds the offset, not of the thing it points to, so the
// error leads to the wrong entry.
void expectAt(std::uint64_t actual, std::uint64_t expected, std::size_t where, const std::string& what) {
    if (actual != expected) throw FormatError{where, what + " at " + at(actual) + ", expected at " + at(expected)};
}

// Where a directory field lies in the file.
std::size_t fieldOffset(const FileHeader& h, std::uint32_t SectionDirectory::*member) {
    return h.directoryOffset + directoryFieldAt(member);
}

// A section must start where the one before it ends; the error names the directory field.
void expectSection(const FileHeader& h, std::uint32_t SectionDirectory::*member, std::uint64_t expected) {
    expectAt(h.directory.*member, expected, fieldOffset(h, member), std::string(directoryField(member).name));
}

enum class Kind { point, polyline, polygon };
const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::point: return "point";
        case Kind::polyline: return "polyline";
        case Kind::polygon: return "polygon";
    }
    return "";
}

// State shared by the steps of readMap(). Each method relies on what the earlier ones put into
// map, so they must run in the order declared here, with resolveObject() serving readObjects().
// file must begin at file offset 0, since every stored offset counts from there.
struct Reader {
    ByteView file;
    MapFile map;
    // Set from the header's code page before any record is read; it makes Cursor::text() insist on
    // even byte counts.
    bool utf16 = false;

    void readLevels();
    void readCellRecords();
    void readObjects();
    std::uint32_t resolveObject(Kind kind, std::uint32_t offset, std::size_t where, ByteView objects,
                                std::size_t& next);
    // This and the next three return the offset just past their section, which the caller hands to
    // the following one as its required start.
    std::size_t readLinks();
    std::size_t readRoads(std::size_t start);
    std::size_t readStreets(std::size_t start);
    std::size_t readTypes(std::size_t start);
};

// Reads one point record and leaves the cursor just behind it, where the next object record may
// start.
PointRecord pointAt(Cursor& c, bool utf16) {
    PointRecord p;
    p.offset = std::uint32_t(c.pos());
    p.label = c.text(utf16);
    p.type = c.u16();
    p.dataLevel = c.u8();
    p.endLevel = c.u8();
    p.lon = c.f32();
    p.lat = c.f32();
    // Covers the count byte and label too: a label of 5 bytes makes a record of 13 + 5 = 18 bytes.
    p.size = std::uint32_t(c.pos() - p.offset);
    return p;
}

// Reads one polyline or polygon record and decodes its vertices, leaving the cursor behind the
// last one. A record without label and with 3 narrow vertices takes 7 + 9 + 3 * 2 = 22 bytes, of
// which geometryBytes counts 15.
ShapeRecord shapeAt(Cursor& c, bool utf16, bool polygon) {
    ShapeRecord s;
    s.offset = std::uint32_t(c.pos());
    s.label = c.text(utf16);
    // A polygon still has the count byte of a label, but it must be 0.
    if (polygon && !s.label.empty()) throw FormatError{s.offset, "polygon record with a label"};
    s.type = c.u16();
    s.dataLevel = c.u8();
    s.endLevel = c.u8();
    const std::uint16_t vertices = c.u16();
    // Geometry begins at the mode byte, so the vertex count read just before is not part of
    // geometryBytes.
    const std::size_t geometry = c.pos();
    const std::uint8_t mode = c.u8();
    // Checked before the cast because vertexBytes() gives 0 for any other mode, and the vertices
    // would then be skipped without a word.
    if (mode > std::uint8_t(GeometryMode::narrow)) throw FormatError{geometry, "geometry mode " + std::to_string(mode)};
    s.mode = GeometryMode(mode);
    s.originLon = c.f32();
    s.originLat = c.f32();
    // The vertex bytes are kept as well as the decoded points, so that storedVertex() can return
    // the exact stored numbers later.
    s.vertexData = c.sub(vertexBytes(s.mode) * vertices);
    s.geometryBytes = std::uint32_t(c.pos() - geometry);
    s.size = std::uint32_t(c.pos() - s.offset);
    s.points.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i) {
        const StoredVertex v = storedVertex(s, i);
        // In this mode the stored numbers are the bit patterns of the coordinates themselves, and
        // the origin is not added.
        if (s.mode == GeometryMode::floats) {
            s.points[i] = {std::bit_cast<float>(v.lon), std::bit_cast<float>(v.lat)};
        } else {
            // Offsets are unsigned millionths of a degree, so vertices never lie below the origin.
            // An origin of 10.5 with a stored 62500 gives 10.5625. The sum is made in double and
            // rounded to float once, at the end.
            s.points[i] = {float(double(s.originLon) + double(v.lon) / 1000000.0),
                           float(double(s.originLat) + double(v.lat) / 1000000.0)};
        }
    }
    return s;
}

// A house or a type index item; with a map, its point's position in it (a point record must start at
// the offset).
IndexedPoint indexedPointAt(Cursor& c, bool utf16, const MapFile* resolveIn) {
    IndexedPoint p;
    p.text = c.text(utf16);
    const std::size_t where = c.pos();
    p.pointOffset = c.u32();
    // Offset 0 means that the entry has no point; it is accepted and p.point keeps its initial
    // value. The same happens to every entry when no map is given.
    if (p.pointOffset != 0 && resolveIn != nullptr) {
        p.point = findPoint(*resolveIn, p.pointOffset);
        if (p.point == kNoRecord) throw FormatError{where, "offset " + at(p.pointOffset) + " is no point record"};
    }
    return p;
}

void Reader::readLevels() {
    map.levels = readLevelTable(file, map.header);
    const SectionDirectory& d = map.header.directory;
    // Object records begin right after the last level's cell table. Without levels there are no
    // cell tables and the level table is empty, so they begin where it would; back() may not be
    // called then.
    map.objectRecordsOffset =
        map.levels.empty() ? std::uint32_t(d.levelTableOffset)
                           : std::uint32_t(map.levels.back().cellTableOffset + map.levels.back().cellTable.size());
}

// The records of the non-empty cells follow one another in cell order, level by level. They are read
// first, holding record offsets; readObjects() then turns the offsets into record positions.
void Reader::readCellRecords() {
    // Where the next cell record has to start.
    std::size_t next = 0;
    bool first = true;
    for (std::size_t k = 0; k < map.levels.size(); ++k) {
        LevelEntry& level = map.levels[k];
        for (std::uint64_t cell = 0; cell < level.cellCount; ++cell) {
            const std::uint32_t offset = level.cellOffset(cell);
            // A cell without objects has 0 in the cell table and no record.
            if (offset == 0) continue;
            const std::size_t entry = level.cellTableOffset + std::size_t(4 * cell);
            if (first) {
                // The cell records start where the object records end, which only the objects tell.
                if (offset < map.objectRecordsOffset) {
                    throw FormatError{entry, "cell record at " + at(offset) + " lies before the object records (" +
                                                 at(map.objectRecordsOffset) + ")"};
                }
                // The first non-empty cell sets the start of the section, so the check below
                // passes for it trivially; from the second on, it compares with the end of the
                // previous record.
                map.cellRecordsOffset = offset;
                next = offset;
                first = false;
            }
            expectAt(offset, next, entry, "record of cell " + std::to_string(cell) + " of level " + std::to_string(k));
            CellRecord record = readCellRecord(file, offset, std::uint32_t(cell));
            // The three counts take 12 bytes and each entry 4: a cell with 2 points and 1 polyline
            // has a record of 12 + 4 * 3 = 24 bytes.
            next = offset + kCellRecordFixedBytes +
                   4 * (record.points.size() + record.polylines.size() + record.polygons.size());
            level.cells.push_back(std::move(record));
        }
    }
    const std::uint32_t links = map.header.directory.linkTableOffset;
    if (first) {
        // With every cell empty there are no cell records and the section has no length.
        // readObjects() then finds no object either, so it accepts the file only if the link table
        // directly follows the cell tables.
        map.cellRecordsOffset = links;
    } else {
        expectSection(map.header, &SectionDirectory::linkTableOffset, next);
    }
    // Can only be true when all cells are empty, because the first cell record was held to the
    // same bound above.
    if (map.cellRecordsOffset < map.objectRecordsOffset) {
        throw FormatError{fieldOffset(map.header, &SectionDirectory::linkTableOffset),
                          "link table at " + at(links) + " lies before the end of the cell tables (" +
                              at(map.objectRecordsOffset) + ")"};
    }
}

// The record position of the object at offset. The writer puts an object's record where the cells
// first name it, so a new offset must be the next unread record; an offset met before must be a record
// of the same kind.
std::uint32_t Reader::resolveObject(Kind kind, std::uint32_t offset, std::size_t where, ByteView objects,
                                    std::size_t& next) {
    // At the end of the objects view, next is the start of the cell records, which must not be
    // parsed as an object; such an offset goes on to the lookup and fails there.
    if (offset == next && next < objects.size()) {
        // The view starts at file offset 0 and is only cut short at the cell records, so cursor
        // positions remain file offsets.
        Cursor c(objects, next);
        switch (kind) {
            case Kind::point: map.points.push_back(pointAt(c, utf16)); break;
            case Kind::polyline: map.polylines.push_back(shapeAt(c, utf16, false)); break;
            case Kind::polygon: map.polygons.push_back(shapeAt(c, utf16, true)); break;
        }
        next = c.pos();
        // Positions count within one kind: the first polyline gets 0 however many points were read
        // before it.
        const std::size_t count = kind == Kind::point      ? map.points.size()
                                  : kind == Kind::polyline ? map.polylines.size()
                                                           : map.polygons.size();
        return std::uint32_t(count - 1);
    }
    // The lookup searches only the list of the wanted kind, so an offset read earlier as a point
    // is refused when a polyline list names it.
    const std::uint32_t found = kind == Kind::point      ? findPoint(map, offset)
                                : kind == Kind::polyline ? findPolyline(map, offset)
                                                         : findPolygon(map, offset);
    if (found == kNoRecord) {
        throw FormatError{where, "cell names offset " + at(offset) + ", which is no " + kindName(kind) +
                                     " record (next record at " + at(next) + ")"};
    }
    return found;
}

// Replaces the offsets in each cell's lists by positions in map.points, map.polylines and
// map.polygons. The walk must keep the order levels, cells, then points, polylines and polygons,
// because resolveObject() accepts a new record only at next.
void Reader::readObjects() {
    // Object records may not run into the cell records.
    const ByteView objects = file.sub(0, map.cellRecordsOffset);
    std::size_t next = map.objectRecordsOffset;
    for (LevelEntry& level : map.levels) {
        for (CellRecord& cell : level.cells) {
            // Follows the file position of each entry for error messages, stepping 4 bytes over
            // each count and each entry. In a record at 200 with 2 points, the points are at 204
            // and 208, the polyline count at 212 and the first polyline at 216.
            std::size_t where = cell.offset;
            const std::pair<std::vector<std::uint32_t>*, Kind> lists[] = {
                {&cell.points, Kind::point}, {&cell.polylines, Kind::polyline}, {&cell.polygons, Kind::polygon}};
            for (const auto& [list, kind] : lists) {
                where += 4;
                for (std::uint32_t& entry : *list) {
                    entry = resolveObject(kind, entry, where, objects, next);
                    where += 4;
                }
            }
        }
    }
    // Each record moves next forward, so bytes left over were named by no cell.
    if (next != map.cellRecordsOffset) {
        throw FormatError{next, "bytes up to " + at(map.cellRecordsOffset) + " belong to no record that a cell names"};
    }
}

// The start needs no check here: readCellRecords() and readObjects() have already tied the link
// table to the end of the data before it.
std::size_t Reader::readLinks() {
    map.links = readLinkTable(file, map.header);
    return map.header.directory.linkTableOffset + map.links.size() * kLinkEntryBytes;
}

std::size_t Reader::readRoads(std::size_t start) {
    expectSection(map.header, &SectionDirectory::roadTableOffset, start);
    // Passing the map makes each road's offset resolve to a polyline, so readObjects() must have
    // run.
    map.roads = readRoadTable(file, map.header, &map);
    return map.header.directory.roadTableOffset + map.roads.size() * kRoadEntryBytes;
}

std::size_t Reader::readStreets(std::size_t start) {
    expectSection(map.header, &SectionDirectory::streetIndexOffset, start);
    // Street records vary in length, so the end comes from the reader and not from a count times a
    // size.
    std::size_t end = 0;
    map.streets = readStreetIndex(file, map.header, &map, &end);
    return end;
}

std::size_t Reader::readTypes(std::size_t start) {
    expectSection(map.header, &SectionDirectory::typeIndexOffset, start);
    std::size_t end = 0;
    map.types = readTypeIndex(file, map.header, &map, &end);
    return end;
}

}  // namespace

// Returns the numbers as stored, without adding the origin; for floats they are bit patterns. The
// caller keeps i below the vertex count. Narrow vertex 3 is at bytes 6 and 7 of vertexData.
StoredVertex storedVertex(const ShapeRecord& shape, std::size_t i) {
    const ByteView& v = shape.vertexData;
    switch (shape.mode) {
        case GeometryMode::floats: return {v.u32(8 * i), v.u32(8 * i + 4)};
        case GeometryMode::wide: return {v.u16(4 * i), v.u16(4 * i + 2)};
        case GeometryMode::narrow: return {v.u8(2 * i), v.u8(2 * i + 1)};
    }
    return {};
}

FileHeader readHeader(ByteView file) {
    FileHeader h;
    // Tested first so that a file of fewer than 4 bytes is reported as too short and not as having
    // the wrong magic.
    if (file.size() < sizeof kMagic) throw FormatError{0, sizeof kMagic, file.size()};
    if (file.chars(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) {
        throw FormatError{0, "no map file: the magic is not ZELM"};
    }
    Cursor c(file, sizeof kMagic);
    h.version = c.u32();
    // Nothing behind the version is read unless it matches, since the meaning of those bytes
    // depends on it.
    if (h.version != kFormatVersion) {
        throw FormatError{
            4, "format version " + std::to_string(h.version) + ", expected " + std::to_string(kFormatVersion)};
    }
    h.codePage = c.i32();
    h.mapName = c.text(h.codePage != 0);
    h.minLon = c.f32();
    h.minLat = c.f32();
    h.maxLon = c.f32();
    h.maxLat = c.f32();
    h.firstLevelScale = c.i32();
    h.lastLevelScale = c.i32();
    // Depends on the length of the map name: 12 bytes, the count byte, the name and 24 bytes come
    // first, so an empty name puts the directory at 37.
    h.directoryOffset = std::uint32_t(c.pos());
    SectionDirectory& d = h.directory;
    // The fields are read one after another, so the table must list them in file order.
    for (const DirectoryField& field : kDirectoryFieldTable) d.*field.member = c.u32();
    expectSection(h, &SectionDirectory::levelTableOffset, c.pos());
    return h;
}

// Each step takes the end of the one before as its start, and the last end must be the end of the
// file.
MapFile readMap(ByteView file) {
    Reader r{file, {}, false};
    r.map.header = readHeader(file);
    r.utf16 = r.map.header.codePage != 0;
    r.readLevels();
    r.readCellRecords();
    r.readObjects();
    std::size_t end = r.readLinks();
    end = r.readRoads(end);
    end = r.readStreets(end);
    end = r.readTypes(end);
    if (end < file.size()) {
        throw FormatError{end, std::to_string(file.size() - end) + " bytes after the type index, which ends the file"};
    }
    // r.map is a member and not a local variable, so without std::move the whole map would be
    // copied.
    return std::move(r.map);
}

// Level table entries, and the cell tables that follow it directly, level 0 first.
std::vector<LevelEntry> readLevelTable(ByteView file, const FileHeader& header) {
    const SectionDirectory& d = header.directory;
    const ByteView table = file.sub(d.levelTableOffset, std::size_t{d.levelCount} * kLevelEntryBytes);
    std::vector<LevelEntry> levels(d.levelCount);
    // Kept in 64 bits so that adding up table sizes cannot wrap round to a value that matches a
    // u32 offset.
    std::uint64_t next = std::uint64_t{d.levelTableOffset} + table.size();
    for (std::size_t k = 0; k < levels.size(); ++k) {
        LevelEntry& level = levels[k];
        const std::size_t e = k * kLevelEntryBytes;
        level.entryOffset = std::uint32_t(d.levelTableOffset + e);
        level.latCells = table.i32(e);
        level.lonCells = table.i32(e + 4);
        level.cellSizeLat = table.f32(e + 8);
        level.cellSizeLon = table.f32(e + 12);
        level.scale = table.i32(e + 16);
        level.cellTableOffset = table.u32(e + kLevelEntryCellTableField);
        // A zero or negative dimension gives a level without cells. The product is made in 64
        // bits: 65536 by 65536 cells would come out as 0 in 32.
        level.cellCount = level.latCells > 0 && level.lonCells > 0
                              ? std::uint64_t(std::uint32_t(level.latCells)) * std::uint32_t(level.lonCells)
                              : 0;
        expectAt(level.cellTableOffset, next, level.entryOffset + kLevelEntryCellTableField,
                 "cell table of level " + std::to_string(k));
        // Bounds the count before it is narrowed to size_t and multiplied by 4 below. A file of
        // 1000 bytes can hold at most 250 cell entries.
        if (level.cellCount > file.size() / kCellTableEntryBytes) {
            throw FormatError{level.cellTableOffset, "cell table of level " + std::to_string(k) + " has " +
                                                         std::to_string(level.cellCount) +
                                                         " cells, more than the file holds"};
        }
        level.cellTable = file.sub(level.cellTableOffset, std::size_t(level.cellCount) * kCellTableEntryBytes);
        next += level.cellTable.size();
    }
    return levels;
}

// Reads the three lists in file order, each right behind its own count. The lists hold file
// offsets at this stage; cell is not stored in the record and is passed in to be noted.
CellRecord readCellRecord(ByteView file, std::uint32_t offset, std::uint32_t cell) {
    Cursor c(file, offset);
    CellRecord record;
    record.offset = offset;
    record.cell = cell;
    for (std::vector<std::uint32_t>* list : {&record.points, &record.polylines, &record.polygons}) {
        const std::uint32_t n = c.u32();
        // Must come before the resize, as a count near the u32 maximum would ask for about 16 GiB.
        c.needEntries(n, 4, "offsets of a cell record");
        list->resize(n);
        for (std::uint32_t& o : *list) o = c.u32();
    }
    // An empty cell is to be marked by 0 in the cell table, so a record with three zero counts is
    // a deviation.
    if (record.points.empty() && record.polylines.empty() && record.polygons.empty()) {
        throw FormatError{offset, "record of an empty cell"};
    }
    return record;
}

// offset must be the start of a point record. Nothing here can tell whether it is, as the bytes
// carry no mark of their kind.
PointRecord readPointRecord(ByteView file, std::uint32_t offset, bool utf16) {
    Cursor c(file, offset);
    return pointAt(c, utf16);
}

ShapeRecord readShapeRecord(ByteView file, std::uint32_t offset, bool utf16, bool polygon) {
    Cursor c(file, offset);
    return shapeAt(c, utf16, polygon);
}

std::vector<RouteLink> readLinkTable(ByteView file, const FileHeader& header) {
    const SectionDirectory& d = header.directory;
    const ByteView table = file.sub(d.linkTableOffset, std::size_t{d.linkCount} * kLinkEntryBytes);
    std::vector<RouteLink> links(d.linkCount);
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::size_t e = i * kLinkEntryBytes;
        RouteLink& link = links[i];
        link.fromNode = table.u32(e);
        link.toNode = table.u32(e + 4);
        link.road = table.u32(e + 8);
        link.length = table.i32(e + 12);
        link.fromPoint = table.i16(e + 16);
        link.toPoint = table.i16(e + 18);
        // Nodes are numbered from 0, so with 5 nodes the highest valid one is 4. The error gives
        // the start of the entry because either end may be at fault.
        if (link.fromNode >= d.nodeCount || link.toNode >= d.nodeCount) {
            throw FormatError{d.linkTableOffset + e,
                              "link names a node beyond the " + std::to_string(d.nodeCount) + " nodes"};
        }
        if (link.road >= d.roadCount) {
            throw FormatError{d.linkTableOffset + e + 8,
                              "link names a road beyond the " + std::to_string(d.roadCount) + " roads"};
        }
    }
    return links;
}

std::vector<RoadEntry> readRoadTable(ByteView file, const FileHeader& header, const MapFile* resolveIn) {
    const SectionDirectory& d = header.directory;
    const ByteView table = file.sub(d.roadTableOffset, std::size_t{d.roadCount} * kRoadEntryBytes);
    std::vector<RoadEntry> roads(d.roadCount);
    for (std::size_t i = 0; i < roads.size(); ++i) {
        const std::size_t e = i * kRoadEntryBytes;
        RoadEntry& road = roads[i];
        road.polylineOffset = table.u32(e);
        road.speed = table.u8(e + 4);
        road.roadClass = table.u8(e + 5);
        road.oneWay = table.u8(e + 6);
        // Offset 0 stands for a road without a polyline. Without a map only the offset is kept and
        // road.polyline stays as initialized.
        if (road.polylineOffset != 0 && resolveIn != nullptr) {
            road.polyline = findPolyline(*resolveIn, road.polylineOffset);
            if (road.polyline == kNoRecord) {
                throw FormatError{d.roadTableOffset + e,
                                  "road names offset " + at(road.polylineOffset) + ", which is no polyline record"};
            }
        }
    }
    return roads;
}

std::vector<StreetRecord> readStreetIndex(ByteView file, const FileHeader& header, const MapFile* resolveIn,
                                          std::size_t* end) {
    const SectionDirectory& d = header.directory;
    const bool utf16 = header.codePage != 0;
    const ByteView table = file.sub(d.streetIndexOffset, std::size_t{d.streetCount} * 4);
    std::vector<StreetRecord> streets(d.streetCount);
    // The records follow the offset table directly: with 3 streets they begin 12 bytes into the
    // index.
    Cursor c(file, d.streetIndexOffset + table.size());
    for (std::size_t i = 0; i < streets.size(); ++i) {
        StreetRecord& street = streets[i];
        street.offset = table.u32(4 * i);
        // The offsets are not used for jumping; the records are read in sequence and each offset
        // must agree with the cursor.
        expectAt(street.offset, c.pos(), d.streetIndexOffset + 4 * i, "street " + std::to_string(i));
        street.name = c.text(utf16);
        const std::uint16_t houses = c.u16();
        // A house takes at least 5 bytes, its count byte and its offset, which bounds the reserve
        // by the bytes really there.
        c.needEntries(houses, kMinIndexItemBytes, "houses");
        street.houses.reserve(houses);
        for (std::size_t h = 0; h < houses; ++h) street.houses.push_back(indexedPointAt(c, utf16, resolveIn));
    }
    // On its own a caller may pass null here; readMap() needs the value to check the section that
    // follows.
    if (end != nullptr) *end = c.pos();
    return streets;
}

std::vector<TypeGroup> readTypeIndex(ByteView file, const FileHeader& header, const MapFile* resolveIn,
                                     std::size_t* end) {
    const SectionDirectory& d = header.directory;
    const bool utf16 = header.codePage != 0;
    const ByteView table = file.sub(d.typeIndexOffset, std::size_t{d.typeCount} * 4);
    // The types form an array of their own behind all the offsets: with 3 types, 12 bytes of
    // offsets and 6 of types come before the first group.
    const ByteView types = file.sub(d.typeIndexOffset + table.size(), std::size_t{d.typeCount} * 2);
    std::vector<TypeGroup> groups(d.typeCount);
    Cursor c(file, d.typeIndexOffset + table.size() + types.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        TypeGroup& group = groups[i];
        group.offset = table.u32(4 * i);
        group.type = types.u16(2 * i);
        expectAt(group.offset, c.pos(), d.typeIndexOffset + 4 * i, "type group " + std::to_string(i));
        const std::uint32_t items = c.u32();
        // The item count has 32 bits, unlike the 16 of a street's houses, so this check matters
        // more before the reserve.
        c.needEntries(items, kMinIndexItemBytes, "type index items");
        group.items.reserve(items);
        for (std::size_t k = 0; k < items; ++k) group.items.push_back(indexedPointAt(c, utf16, resolveIn));
    }
    if (end != nullptr) *end = c.pos();
    return groups;
}

// In these three the result is a position in the vector of that kind alone and must not be used in
// another.
std::uint32_t findPoint(const MapFile& map, std::uint32_t offset) { return findByOffset(map.points, offset); }
std::uint32_t findPolyline(const MapFile& map, std::uint32_t offset) { return findByOffset(map.polylines, offset); }
std::uint32_t findPolygon(const MapFile& map, std::uint32_t offset) { return findByOffset(map.polygons, offset); }

// Joins byte pairs low byte first whatever the byte order of the machine: 0x41 0x04 becomes
// 0x0441. An odd last byte is dropped, though Cursor::text() refuses such texts beforehand.
std::u16string utf16Units(std::string_view utf16le) {
    std::u16string units(utf16le.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Without the casts a byte such as 0xE9 would be negative where char is signed, and its
        // sign bits would spoil the high byte.
        units[i] =
            char16_t(static_cast<unsigned char>(utf16le[2 * i]) | static_cast<unsigned char>(utf16le[2 * i + 1]) << 8);
    }
    return units;
}

std::string printableText(const FileHeader& header, std::string_view text) {
    // With code page 0 the bytes are returned as they are, in whatever encoding they were written,
    // so the result need not be UTF-8.
    if (header.codePage == 0) return std::string(text);
    return utf16ToUtf8(utf16Units(text));
}

}  // namespace zelm
