#include "zelm/map_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "map/errors.hpp"
#include "map/release.hpp"
#include "zelm/code_page.hpp"
#include "zelm/layout.hpp"

namespace zelm {

namespace {

using Ids = std::span<const std::uint32_t>;

// Counts of the directory are u32. A section holding more entries could not fit in a file below
// 2 GiB anyway.
std::uint32_t countU32(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) throw MapLimitError{MapLimitError::Kind::fileSize, n};
    return std::uint32_t(n);
}

// trunc(d * 1000000) in double precision, saturated instead of overflowing for absurd extents.
std::int64_t truncMillionths(double d) {
    const double t = std::trunc(d * 1000000.0);
    if (!(t > -9.0e18)) return std::numeric_limits<std::int64_t>::min();
    if (!(t < 9.0e18)) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(t);
}

// Offset of a coordinate from the shape's minimum in millionths of a degree, from the float values
// in double precision, truncated toward zero.
std::int64_t millionthsFrom(float value, float minimum) { return truncMillionths(double(value) - double(minimum)); }

// The low 32 bits of millionthsFrom(value, minimum), all that the narrow and wide fields keep. Where
// the product lies within 32 bits, converting it truncates toward zero as trunc() does and no
// saturation applies; only other products take the whole way.
std::uint32_t millionthsLowBits(float value, double minimum) {
    const double product = (double(value) - minimum) * 1000000.0;
    if (product > -2147483648.0 && product < 2147483648.0) return std::uint32_t(std::int32_t(product));
    return std::uint32_t(std::uint64_t(truncMillionths(double(value) - minimum)));
}

// The narrowest mode whose vertex fields hold every offset of the shape: both spans must lie in the
// field's range. A shape without vertices has negative spans (its bounds are still 300 and -300) and
// is stored as floats. A span that does not fit 32 bits is never taken modulo 2^32 here: it counts as
// too large for the narrow modes, as it is.
GeometryMode chooseMode(const MapShape& shape) {
    const std::int64_t spanLat = millionthsFrom(shape.maxLat, shape.minLat);
    const std::int64_t spanLon = millionthsFrom(shape.maxLon, shape.minLon);
    const auto within = [](std::int64_t span, std::int64_t limit) { return span >= 0 && span <= limit; };
    if (within(spanLat, 0xFF) && within(spanLon, 0xFF)) return GeometryMode::narrow;
    if (within(spanLat, 0xFFFF) && within(spanLon, 0xFFFF)) return GeometryMode::wide;
    return GeometryMode::floats;
}

constexpr std::uint64_t kEndOfCells = std::numeric_limits<std::uint64_t>::max();

// Positions in the three lists of a level.
struct CellCursor {
    std::size_t point = 0, polyline = 0, polygon = 0;
};

// Calls f(cell, pointIds, polylineIds, polygonIds) for every cell of the level that lists an object,
// in ascending cell number: the three sparse lists merged by cell, from the given positions up to
// (without) cell number `end`.
template <class F>
void forEachListedCellFrom(const MapLevel& level, CellCursor at, std::uint64_t end, F&& f) {
    const CellLists& points = level.pointCells;
    const CellLists& lines = level.polylineCells;
    const CellLists& areas = level.polygonCells;
    std::size_t p = at.point;
    std::size_t l = at.polyline;
    std::size_t a = at.polygon;
    for (;;) {
        const std::uint64_t cp = p < points.cell.size() ? points.cell[p] : kEndOfCells;
        const std::uint64_t cl = l < lines.cell.size() ? lines.cell[l] : kEndOfCells;
        const std::uint64_t ca = a < areas.cell.size() ? areas.cell[a] : kEndOfCells;
        const std::uint64_t cell = std::min({cp, cl, ca});
        if (cell == kEndOfCells || cell >= end) return;
        const Ids pointIds = cp == cell ? points.idsAt(p++) : Ids{};
        const Ids lineIds = cl == cell ? lines.idsAt(l++) : Ids{};
        const Ids areaIds = ca == cell ? areas.idsAt(a++) : Ids{};
        if (pointIds.empty() && lineIds.empty() && areaIds.empty()) continue;
        assert(cell < level.cellCount());
        f(std::uint32_t(cell), pointIds, lineIds, areaIds);
    }
}

// The same over the whole level.
template <class F>
void forEachListedCell(const MapLevel& level, F&& f) {
    forEachListedCellFrom(level, {}, kEndOfCells, std::forward<F>(f));
}

// The geometry of one shape; returns its size.
std::uint32_t shapeGeometry(const MapShape& shape, ByteWriter& out) {
    const GeometryMode mode = chooseMode(shape);
    out.u8(std::uint8_t(mode));
    out.f32(shape.minLon);
    out.f32(shape.minLat);
    const std::size_t width = vertexBytes(mode);
    std::uint8_t* p = out.room(width * shape.points.size());
    const double minLat = shape.minLat;
    const double minLon = shape.minLon;
    switch (mode) {
        case GeometryMode::floats:
            for (const GeoPoint& v : shape.points) {
                detail::storeU32(p, std::bit_cast<std::uint32_t>(v.lat));
                detail::storeU32(p + 4, std::bit_cast<std::uint32_t>(v.lon));
                p += 8;
            }
            break;
        case GeometryMode::wide:
            for (const GeoPoint& v : shape.points) {
                detail::storeU16(p, std::uint16_t(millionthsLowBits(v.lat, minLat)));
                detail::storeU16(p + 2, std::uint16_t(millionthsLowBits(v.lon, minLon)));
                p += 4;
            }
            break;
        case GeometryMode::narrow:
            for (const GeoPoint& v : shape.points) {
                p[0] = std::uint8_t(millionthsLowBits(v.lat, minLat));
                p[1] = std::uint8_t(millionthsLowBits(v.lon, minLon));
                p += 2;
            }
            break;
    }
    return std::uint32_t(kGeometryFixedBytes + width * shape.points.size());
}

// The cells list objects in an order that memory does not foresee, and a record waits first on its
// object and then on what the object points to (label text, vertices). Both are asked for ahead of
// the writer: what the object points to this many objects ahead, the object itself (and its record
// offset) twice as far.
constexpr std::size_t kFetchAhead = 16;

// A prefetch has no effect that the compiler sees: a helper left out of line would count as a
// function without effects, and its calls would be dropped. Hence always inlined.
#if defined(__GNUC__) || defined(__clang__)
#define ZELM_FETCH_HELPER [[gnu::always_inline]] inline
#else
#define ZELM_FETCH_HELPER inline
#endif

ZELM_FETCH_HELPER void fetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

template <class Object>
ZELM_FETCH_HELPER void fetchObject(const Object& object) {
    fetch(&object);
    fetch(reinterpret_cast<const char*>(&object) + sizeof(Object) - 1);
}

ZELM_FETCH_HELPER void fetchContents(const MapPoint& point) { fetch(point.label.data()); }
// The vertices' first lines; the processor's own prefetch follows a long array from there.
ZELM_FETCH_HELPER void fetchContents(const MapShape& shape) {
    fetch(shape.label.data());
    if (shape.points.empty()) return;
    const auto* first = reinterpret_cast<const char*>(shape.points.data());
    const std::size_t bytes = std::min<std::size_t>(sizeof(GeoPoint) * shape.points.size(), 256);
    for (std::size_t at = 0; at < bytes; at += 64) fetch(first + at);
    fetch(first + bytes - 1);
}

// Lookahead for the writer at position `at` of one kind's listings `all` (which it meets in order).
template <class Object>
ZELM_FETCH_HELPER void fetchAhead(Ids all, std::size_t at, const std::vector<std::uint32_t>& records,
                                  const std::vector<Object>& objects) {
    if (at + 2 * kFetchAhead < all.size()) {
        const std::uint32_t id = all[at + 2 * kFetchAhead];
        fetch(&records[id]);
        fetchObject(objects[id]);
    }
    if (at + kFetchAhead < all.size()) {
        const std::uint32_t id = all[at + kFetchAhead];
        if (records[id] == 0) fetchContents(objects[id]);
    }
}

// Working state of one WriteMapFile call.
struct Writer {
    MapData& map;
    MapStats& stats;  // the map's, or a record writer's own
    ByteWriter& w;
    CodePageConverter text;
    // Record offset of every object by kind; 0 while the object has no record (no record starts at 0,
    // where the magic is).
    std::vector<std::uint32_t> pointRecord;
    std::vector<std::uint32_t> polylineRecord;
    std::vector<std::uint32_t> polygonRecord;
    std::array<char16_t, kTextBytesTaken> units{};

    Writer(MapData& m, ByteWriter& out)
        : map(m), stats(m.stats), w(out), text(m.codePage), pointRecord(m.points.size(), 0),
          polylineRecord(m.polylines.size(), 0), polygonRecord(m.polygons.size(), 0) {}
    // A writer of object records only, into its own bytes and statistics (for records written side
    // by side); it numbers nothing.
    Writer(MapData& m, MapStats& st, ByteWriter& out) : map(m), stats(st), w(out), text(m.codePage) {}

    // Writes UTF-16 units as a counted text; returns n.
    std::uint32_t countedUnits(std::span<const char16_t> u) {
        assert(u.size() <= kMaxCountedUnits);
        std::uint8_t* p = w.room(1 + 2 * u.size());
        p[0] = std::uint8_t(2 * u.size());
        if constexpr (std::endian::native == std::endian::little) {
            if (!u.empty()) std::memcpy(p + 1, u.data(), 2 * u.size());
        } else {
            for (std::size_t i = 0; i < u.size(); ++i) detail::storeU16(p + 1 + 2 * i, u[i]);
        }
        return std::uint32_t(2 * u.size());
    }

    // A label, street name or house number: its first 80 bytes, converted unless the code page is 0.
    // Returns n, the byte count of the text after the count byte.
    std::uint32_t countedText(std::string_view value) {
        const std::string_view taken = value.substr(0, kTextBytesTaken);
        if (text.raw()) {
            w.u8(std::uint8_t(taken.size()));
            w.bytes(taken.data(), taken.size());
            return std::uint32_t(taken.size());
        }
        const std::size_t n = text.toUtf16(taken, std::span<char16_t>(units.data(), taken.size()));
        return countedUnits(std::span<const char16_t>(units.data(), n));
    }

    // The map name is taken whole (up to a zero byte, where the header's text ends) and cut only where
    // its counted text would pass 255 bytes: to 255 bytes, or to 127 UTF-16 units, 126 when the 127th
    // would leave half of a surrogate pair.
    void mapName() {
        std::string_view name = map.mapName;
        name = name.substr(0, name.find('\0'));
        if (text.raw()) {
            const std::string_view cut = name.substr(0, kMaxCountedBytes);
            w.u8(std::uint8_t(cut.size()));
            w.bytes(cut.data(), cut.size());
            return;
        }
        std::vector<char16_t> all(name.size());
        std::size_t n = text.toUtf16(name, all);
        if (n > kMaxCountedUnits) {
            n = kMaxCountedUnits;
            const char16_t last = all[n - 1];
            const char16_t next = all[n];
            if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) --n;
        }
        countedUnits(std::span<const char16_t>(all.data(), n));
    }

    void pointRecordOf(std::uint32_t id);
    void shapeRecordOf(const MapShape& shape, bool polygon);
};

void writeHeader(Writer& s) {
    ByteWriter& w = s.w;
    const MapData& map = s.map;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kFormatVersion);
    w.i32(map.codePage);
    s.mapName();
    w.f32(map.minLon);
    w.f32(map.minLat);
    w.f32(map.maxLon);
    w.f32(map.maxLat);
    w.i32(map.levels.empty() ? 0 : map.levels.front().scale);
    w.i32(map.lastLevelScale);
}

// The counts are known now; the offsets only once their sections are written.
ByteWriter::Table writeDirectoryPlaceholder(Writer& s) {
    SectionDirectory& d = s.map.directory;
    d = SectionDirectory{};
    d.levelCount = countU32(s.map.levels.size());
    d.nodeCount = countU32(s.map.routeNodes.size());
    d.linkCount = countU32(s.map.routeLinks.size());
    d.roadCount = countU32(s.map.roads.size());
    d.streetCount = countU32(s.map.streets.size());
    d.typeCount = countU32(s.map.typeIndex.size());
    const ByteWriter::Table table = s.w.reserveTable(kDirectoryFields);
    d.levelTableOffset = s.w.offset();
    return table;
}

void patchDirectory(Writer& s, ByteWriter::Table table) {
    const SectionDirectory& d = s.map.directory;
    const std::array<std::uint32_t, kDirectoryFields> fields = {
        d.levelTableOffset, d.levelCount,        d.roadTableOffset, d.roadCount,
        d.linkTableOffset,  d.linkCount,         d.nodeCount,       d.streetIndexOffset,
        d.streetCount,      d.typeIndexOffset,   d.typeCount,
    };
    for (std::size_t i = 0; i < fields.size(); ++i) s.w.patch(table, i, fields[i]);
}

// One entry per level; its last field, the offset of the level's cell table, is patched at the end.
std::vector<ByteWriter::Slot> writeLevelTable(Writer& s) {
    std::vector<ByteWriter::Slot> cellTableFields;
    cellTableFields.reserve(s.map.levels.size());
    for (MapLevel& level : s.map.levels) {
        s.w.i32(level.latCells);
        s.w.i32(level.lonCells);
        s.w.f32(level.cellSizeLat);
        s.w.f32(level.cellSizeLon);
        s.w.i32(level.scale);
        level.cellTableOffset = 0;
        cellTableFields.push_back(s.w.reserveU32());
    }
    return cellTableFields;
}

// One u32 per cell, the offset of the cell's record, 0 for a cell that lists nothing. The tables end
// the front of the file; their entries are known only once the object records are written, and they
// are then filled in file order as the cell records are placed (CellTables), so a streaming writer
// never holds them. Returns the stretch of the file they take.
std::size_t placeCellTables(Writer& s) {
    const std::size_t first = s.w.size();
    std::size_t at = first;
    for (MapLevel& level : s.map.levels) {
        const std::uint64_t cells = level.cellCount();
        if (cells > kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, 4 * cells};
        if (at >= kFileSizeLimit || cells > (kFileSizeLimit - 1 - at) / 4) {
            throw MapLimitError{MapLimitError::Kind::fileSize, at + 4 * cells};
        }
        level.cellTableOffset = std::uint32_t(at);
        at += std::size_t(4 * cells);
        s.map.stats.cellTableBytes += std::uint32_t(4 * cells);
    }
    return at - first;
}

// The cell tables of every level, written in file order (level by level, cell by cell) through a
// buffer of one piece: entries in between stay 0.
class CellTables {
public:
    explicit CellTables(Writer& s) : m_w(s.w), m_levels(s.map.levels) {
        m_at = m_levels.empty() ? 0 : m_levels.front().cellTableOffset;
        m_end = m_levels.empty() ? 0 : m_levels.back().cellTableOffset + 4 * std::size_t(m_levels.back().cellCount());
    }
    // The entries must come in ascending file order.
    void set(std::size_t level, std::uint32_t cell, std::uint32_t recordOffset) {
        const std::size_t at = m_levels[level].cellTableOffset + 4 * std::size_t{cell};
        assert(at >= m_at + m_filled && at + 4 <= m_end);
        while (at + 4 > m_at + kPieceBytes) handOver();
        const std::size_t i = at - m_at;
        std::memset(m_piece.data() + m_filled, 0, i - m_filled);
        detail::storeU32(m_piece.data() + i, recordOffset);
        m_filled = i + 4;
    }
    // Hands over the rest of the tables.
    void finish() {
        while (m_at < m_end) handOver();
    }

private:
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    void handOver() {
        const std::size_t n = std::min(kPieceBytes, m_end - m_at);
        std::memset(m_piece.data() + m_filled, 0, n - m_filled);
        m_w.fillCallers(m_at, std::span<const std::uint8_t>(m_piece.data(), n));
        m_at += n;
        m_filled = 0;
    }

    ByteWriter& m_w;
    const std::vector<MapLevel>& m_levels;
    std::vector<std::uint8_t> m_piece = std::vector<std::uint8_t>(kPieceBytes);
    std::size_t m_at = 0;      // file offset of the piece's first byte
    std::size_t m_filled = 0;  // bytes of the piece set so far
    std::size_t m_end = 0;
};

void Writer::pointRecordOf(std::uint32_t id) {
    const MapPoint& point = map.points[id];
    const std::uint32_t n = countedText(point.label);
    std::uint8_t* p = w.room(kPointRecordFixedBytes - 1);
    detail::storeU16(p, point.type);
    p[2] = point.dataLevel;
    p[3] = point.endLevel;
    detail::storeU32(p + 4, std::bit_cast<std::uint32_t>(point.lon));
    detail::storeU32(p + 8, std::bit_cast<std::uint32_t>(point.lat));
    stats.pointBytes += std::uint32_t(kPointRecordFixedBytes) + n;
}

void Writer::shapeRecordOf(const MapShape& shape, bool polygon) {
    if (shape.points.size() > kMaxVertices) {
        throw MapLimitError{MapLimitError::Kind::vertices, shape.points.size(), shape.sourceLine};
    }
    // A polygon's label is never stored: its counted text is always empty.
    std::uint32_t n = 0;
    if (polygon) {
        w.u8(0);
    } else {
        n = countedText(shape.label);
    }
    w.u16(shape.type);
    w.u8(shape.dataLevel);
    w.u8(shape.endLevel);
    w.u16(std::uint16_t(shape.points.size()));
    const std::uint32_t g = shapeGeometry(shape, w);
    stats.lastGeometryBytes = g;
    const std::uint32_t bytes = std::uint32_t(kShapeRecordFixedBytes) + n + g;
    if (polygon) {
        stats.polygonGeometryBytes += g;
        stats.polygonLabelBytes += n;
        stats.polygonBytes += bytes;
    } else {
        stats.polylineGeometryBytes += g;
        stats.polylineLabelBytes += n;
        stats.polylineBytes += bytes;
    }
}

// Objects are numbered in the order in which the cells first list them (level by level, cell by cell,
// points before polylines before polygons within a cell) and their records are written in that order.
// Writing each record as soon as it is numbered gives the same file as numbering all first, without a
// list of the write order.
void writeObjectRecordsInTurn(Writer& s) {
    for (const MapLevel& level : s.map.levels) {
        const Ids allPoints = level.pointCells.ids;
        const Ids allLines = level.polylineCells.ids;
        const Ids allAreas = level.polygonCells.ids;
        forEachListedCell(level, [&](std::uint32_t, Ids points, Ids lines, Ids areas) {
            const auto firstAt = [](Ids all, Ids some) { return std::size_t(some.data() - all.data()); };
            for (std::size_t i = 0, at = firstAt(allPoints, points); i < points.size(); ++i) {
                fetchAhead(allPoints, at + i, s.pointRecord, s.map.points);
                const std::uint32_t id = points[i];
                assert(id < s.pointRecord.size());
                if (s.pointRecord[id] == 0) {
                    s.pointRecord[id] = s.w.offset();
                    s.pointRecordOf(id);
                }
            }
            for (std::size_t i = 0, at = firstAt(allLines, lines); i < lines.size(); ++i) {
                fetchAhead(allLines, at + i, s.polylineRecord, s.map.polylines);
                const std::uint32_t id = lines[i];
                assert(id < s.polylineRecord.size());
                if (s.polylineRecord[id] == 0) {
                    s.polylineRecord[id] = s.w.offset();
                    s.shapeRecordOf(s.map.polylines[id], false);
                }
            }
            for (std::size_t i = 0, at = firstAt(allAreas, areas); i < areas.size(); ++i) {
                fetchAhead(allAreas, at + i, s.polygonRecord, s.map.polygons);
                const std::uint32_t id = areas[i];
                assert(id < s.polygonRecord.size());
                if (s.polygonRecord[id] == 0) {
                    s.polygonRecord[id] = s.w.offset();
                    s.shapeRecordOf(s.map.polygons[id], true);
                }
            }
        });
    }
}

// Runs made ahead of the one placed, per thread.
constexpr std::size_t kRunsAheadPerThread = 2;

// An object of the write order: its kind in the top two bits, its index below.
enum class Kind : std::uint32_t { point, polyline, polygon };
struct ObjectRef {
    std::uint32_t bits;
    [[nodiscard]] std::uint32_t id() const { return bits & kIdMask; }
    [[nodiscard]] Kind kind() const { return Kind(bits >> 30); }
    static constexpr std::uint32_t kIdMask = (std::uint32_t{1} << 30) - 1;
};

// Objects whose records one run holds.
constexpr std::size_t kObjectsPerTask = 4096;

// One task's records: its bytes, where each record begins in them, its statistics, and the
// exception of the record that failed (the records before it are whole).
struct RecordRun {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> starts;
    MapStats stats;
    bool shapeWritten = false;
    std::exception_ptr failure;
};

// Lookahead for a writer of the objects in a known order.
ZELM_FETCH_HELPER void fetchAhead(const MapData& map, std::span<const ObjectRef> objects, std::size_t at) {
    if (at + 2 * kFetchAhead < objects.size()) {
        const ObjectRef o = objects[at + 2 * kFetchAhead];
        switch (o.kind()) {
            case Kind::point: fetchObject(map.points[o.id()]); break;
            case Kind::polyline: fetchObject(map.polylines[o.id()]); break;
            case Kind::polygon: fetchObject(map.polygons[o.id()]); break;
        }
    }
    if (at + kFetchAhead < objects.size()) {
        const ObjectRef o = objects[at + kFetchAhead];
        switch (o.kind()) {
            case Kind::point: fetchContents(map.points[o.id()]); break;
            case Kind::polyline: fetchContents(map.polylines[o.id()]); break;
            case Kind::polygon: fetchContents(map.polygons[o.id()]); break;
        }
    }
}

void writeRun(MapData& map, std::span<const ObjectRef> objects, RecordRun& run) {
    ByteWriter out;
    Writer r(map, run.stats, out);
    run.starts.reserve(objects.size());
    try {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            fetchAhead(map, objects, i);
            const ObjectRef o = objects[i];
            run.starts.push_back(std::uint32_t(out.size()));
            switch (o.kind()) {
                case Kind::point: r.pointRecordOf(o.id()); break;
                case Kind::polyline: r.shapeRecordOf(map.polylines[o.id()], false); break;
                case Kind::polygon: r.shapeRecordOf(map.polygons[o.id()], true); break;
            }
            run.shapeWritten = run.shapeWritten || o.kind() != Kind::point;
        }
    } catch (...) {
        run.failure = std::current_exception();
    }
    run.bytes = std::move(out).finish();
}

// The same file as writeObjectRecordsInTurn: the order is found first, then the records are made in
// runs side by side, and each run is placed after the one before it, in order.
void writeObjectRecordsSideBySide(Writer& s, const base::TaskPool& pool) {
    std::vector<ObjectRef> order;
    constexpr std::uint32_t kListed = 1;  // marks an object as numbered until its offset is known
    for (const MapLevel& level : s.map.levels) {
        const Ids allPoints = level.pointCells.ids;
        const Ids allLines = level.polylineCells.ids;
        const Ids allAreas = level.polygonCells.ids;
        forEachListedCell(level, [&](std::uint32_t, Ids points, Ids lines, Ids areas) {
            const auto take = [&](Ids all, Ids ids, std::vector<std::uint32_t>& records, Kind kind) {
                const auto first = std::size_t(ids.data() - all.data());
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    if (first + i + kFetchAhead < all.size()) fetch(&records[all[first + i + kFetchAhead]]);
                    const std::uint32_t id = ids[i];
                    assert(id < records.size());
                    if (records[id] != 0) continue;
                    records[id] = kListed;
                    order.push_back(ObjectRef{std::uint32_t(kind) << 30 | id});
                }
            };
            take(allPoints, points, s.pointRecord, Kind::point);
            take(allLines, lines, s.polylineRecord, Kind::polyline);
            take(allAreas, areas, s.polygonRecord, Kind::polygon);
        });
    }
    const auto recordsOf = [&](Kind kind) -> std::vector<std::uint32_t>& {
        return kind == Kind::point ? s.pointRecord : kind == Kind::polyline ? s.polylineRecord : s.polygonRecord;
    };
    const std::size_t tasks = (order.size() + kObjectsPerTask - 1) / kObjectsPerTask;
    const std::size_t window = std::size_t(pool.threads()) * kRunsAheadPerThread;
    std::vector<RecordRun> runs(window);
    const auto objectsOf = [&](std::size_t task) {
        const std::size_t from = task * kObjectsPerTask;
        return std::span<const ObjectRef>(order).subspan(from, std::min(kObjectsPerTask, order.size() - from));
    };
    const auto make = [&](std::size_t task) { writeRun(s.map, objectsOf(task), runs[task % window]); };
    const auto place = [&](std::size_t task) {
        RecordRun& run = runs[task % window];
        const std::span<const ObjectRef> objects = objectsOf(task);
        const std::size_t base = s.w.size();
        for (std::size_t k = 0; k < run.starts.size(); ++k) {
            if (k + kFetchAhead < objects.size()) {
                const ObjectRef ahead = objects[k + kFetchAhead];
                fetch(&recordsOf(ahead.kind())[ahead.id()]);
            }
            const std::size_t at = base + run.starts[k];
            if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
            recordsOf(objects[k].kind())[objects[k].id()] = std::uint32_t(at);
        }
        if (run.failure) std::rethrow_exception(run.failure);
        s.w.append(run.bytes);
        MapStats& st = s.map.stats;
        st.pointBytes += run.stats.pointBytes;
        st.polylineBytes += run.stats.polylineBytes;
        st.polygonBytes += run.stats.polygonBytes;
        st.polylineGeometryBytes += run.stats.polylineGeometryBytes;
        st.polygonGeometryBytes += run.stats.polygonGeometryBytes;
        st.polylineLabelBytes += run.stats.polylineLabelBytes;
        st.polygonLabelBytes += run.stats.polygonLabelBytes;
        if (run.shapeWritten) st.lastGeometryBytes = run.stats.lastGeometryBytes;
        run = RecordRun{};
    };
    pool.makeAndPlaceInOrder(tasks, window, make, place);
}

void writeObjectRecords(Writer& s, const base::TaskPool& pool) {
    const std::size_t most = std::max({s.map.points.size(), s.map.polylines.size(), s.map.polygons.size()});
    if (pool.threads() <= 1 || most > ObjectRef::kIdMask) writeObjectRecordsInTurn(s);
    else writeObjectRecordsSideBySide(s, pool);
}

// Writes a count and the record offsets of the listed objects ids, a part of one kind's listings all,
// at p; returns the bytes written.
std::size_t storeOffsets(std::uint8_t* p, Ids all, Ids ids, const std::vector<std::uint32_t>& records) {
    detail::storeU32(p, std::uint32_t(ids.size()));
    const auto first = std::size_t(ids.data() - all.data());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (first + i + kFetchAhead < all.size()) fetch(&records[all[first + i + kFetchAhead]]);
        assert(records[ids[i]] != 0);
        detail::storeU32(p + 4 + 4 * i, records[ids[i]]);
    }
    return 4 + 4 * ids.size();
}

// The record of one cell at p.
std::uint8_t* storeCell(std::uint8_t* p, const Writer& s, const MapLevel& level, Ids points, Ids lines, Ids areas) {
    p += storeOffsets(p, level.pointCells.ids, points, s.pointRecord);
    p += storeOffsets(p, level.polylineCells.ids, lines, s.polylineRecord);
    return p + storeOffsets(p, level.polygonCells.ids, areas, s.polygonRecord);
}

void writeCellRecords(Writer& s) {
    CellTables tables(s);
    for (std::size_t k = 0; k < s.map.levels.size(); ++k) {
        forEachListedCell(s.map.levels[k], [&](std::uint32_t cell, Ids points, Ids lines, Ids areas) {
            tables.set(k, cell, s.w.offset());
            const std::size_t bytes = kCellRecordFixedBytes + 4 * (points.size() + lines.size() + areas.size());
            (void)storeCell(s.w.room(bytes), s, s.map.levels[k], points, lines, areas);
            s.map.stats.cellBytes += std::uint32_t(bytes);
        });
    }
    tables.finish();
}

// A run of consecutive cell records of one level, made on a worker: cells [from, to) in number.
struct CellRun {
    std::size_t level;
    std::uint64_t from, to;
    std::size_t size;  // bytes of its records
    std::vector<std::uint8_t> bytes;
};

// Cell records of a run at least this long (bytes) before the next run starts.
constexpr std::size_t kCellRunBytes = std::size_t{1} << 18;

void writeCellRun(const Writer& s, CellRun& run) {
    const MapLevel& level = s.map.levels[run.level];
    run.bytes.resize(run.size);
    std::uint8_t* p = run.bytes.data();
    const auto firstAt = [&](const CellLists& lists) {
        return std::size_t(std::lower_bound(lists.cell.begin(), lists.cell.end(), run.from) - lists.cell.begin());
    };
    forEachListedCellFrom(level, {firstAt(level.pointCells), firstAt(level.polylineCells), firstAt(level.polygonCells)},
                          run.to, [&](std::uint32_t, Ids points, Ids lines, Ids areas) {
                              p = storeCell(p, s, level, points, lines, areas);
                          });
    assert(p == run.bytes.data() + run.size);
}

// The same bytes as writeCellRecords. Every record's size follows from its counts alone, so one pass
// in order places the records (filling the cell tables) and cuts them into runs; the runs are then
// filled side by side and appended in order.
void writeCellRecordsSideBySide(Writer& s, const base::TaskPool& pool) {
    CellTables tables(s);
    std::vector<CellRun> runs;
    std::size_t at = s.w.size();
    for (std::size_t k = 0; k < s.map.levels.size(); ++k) {
        runs.push_back({k, 0, kEndOfCells, 0, {}});
        forEachListedCell(s.map.levels[k], [&](std::uint32_t cell, Ids points, Ids lines, Ids areas) {
            if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
            if (runs.back().size >= kCellRunBytes) {
                runs.back().to = cell;
                runs.push_back({k, cell, kEndOfCells, 0, {}});
            }
            tables.set(k, cell, std::uint32_t(at));
            const std::size_t bytes = kCellRecordFixedBytes + 4 * (points.size() + lines.size() + areas.size());
            runs.back().size += bytes;
            at += bytes;
            s.map.stats.cellBytes += std::uint32_t(bytes);
        });
    }
    tables.finish();
    pool.makeAndPlaceInOrder(runs.size(), std::size_t(pool.threads()) * kRunsAheadPerThread,
                             [&](std::size_t r) { writeCellRun(s, runs[r]); },
                             [&](std::size_t r) {
                                 s.w.append(runs[r].bytes);
                                 release(runs[r].bytes);
                             });
}

void writeLinkTable(Writer& s) {
    s.map.directory.linkTableOffset = s.w.offset();
    std::uint8_t* p = s.w.runRoom(kLinkEntryBytes, s.map.routeLinks.size());
    for (const RouteLink& link : s.map.routeLinks) {
        detail::storeU32(p, link.fromNode);
        detail::storeU32(p + 4, link.toNode);
        detail::storeU32(p + 8, link.road);
        detail::storeU32(p + 12, std::uint32_t(link.length));
        detail::storeU16(p + 16, std::uint16_t(link.fromPoint));
        detail::storeU16(p + 18, std::uint16_t(link.toPoint));
        p += kLinkEntryBytes;
    }
}

// Record offset of an object, 0 when it has none (no cell lists it) or the index names no object.
std::uint32_t recordOf(const std::vector<std::uint32_t>& records, std::uint32_t index) {
    return index < records.size() ? records[index] : 0;
}

void writeRoadTable(Writer& s) {
    s.map.directory.roadTableOffset = s.w.offset();
    std::uint8_t* p = s.w.runRoom(kRoadEntryBytes, s.map.roads.size());
    for (const RoadRecord& road : s.map.roads) {
        detail::storeU32(p, recordOf(s.polylineRecord, road.polyline));
        p[4] = road.speed;
        p[5] = road.roadClass;
        p[6] = road.oneWay;
        p += kRoadEntryBytes;
    }
}

// What the record of a house or of a type index item reads: its text and its point's record offset.
struct FetchIndexItem {
    const std::vector<std::uint32_t>& pointRecord;
    ZELM_FETCH_HELPER void operator()(const Text& text, std::uint32_t point) const {
        if (point < pointRecord.size()) fetch(&pointRecord[point]);
        fetch(text.data());
    }
    ZELM_FETCH_HELPER void operator()(const HouseEntry& house) const { (*this)(house.number, house.point); }
    ZELM_FETCH_HELPER void operator()(const TypeIndexItem& item) const { (*this)(item.label, item.point); }
};

// Calls f(item) for the items of a tree in order. A second walk runs ahead of the first and asks for
// what f will read: the tree's nodes, and what they point to, lie anywhere in memory.
template <class Tree, class F>
void walkAhead(const Tree& tree, const FetchIndexItem& ask, F&& f) {
    auto ahead = tree.begin();
    for (std::size_t k = 0; k < kFetchAhead && ahead != tree.end(); ++k) ++ahead;
    for (const auto& item : tree) {
        if (ahead != tree.end()) ask(*ahead++);
        f(item);
    }
}

// Street records of the streets [from, to), in order: onStart() is called as each record begins.
template <class OnStart>
void writeStreets(Writer& r, const std::vector<std::uint32_t>& pointRecord, StreetIndex::const_iterator from,
                  StreetIndex::const_iterator to, OnStart&& onStart) {
    for (; from != to; ++from) {
        const auto& [name, houses] = *from;
        if (houses.size() > kMaxHouses) throw MapLimitError{MapLimitError::Kind::houses, houses.size()};
        onStart();
        r.countedText(name);
        r.w.u16(std::uint16_t(houses.size()));
        walkAhead(houses, FetchIndexItem{pointRecord}, [&](const HouseEntry& house) {
            r.countedText(house.number);
            r.w.u32(recordOf(pointRecord, house.point));
        });
    }
}

// Offset table of the streets (patched as each record is written), then one record per street.
void writeStreetIndex(Writer& s) {
    s.map.directory.streetIndexOffset = s.w.offset();
    const ByteWriter::Table table = s.w.reserveTable(s.map.streets.size());
    std::size_t i = 0;
    writeStreets(s, s.pointRecord, s.map.streets.cbegin(), s.map.streets.cend(),
                 [&] { s.w.patch(table, i++, s.w.offset()); });
}

// A run of streets ends once it holds this many streets or houses (a street's records take about as
// long as its houses), and one task's records: its bytes, where each record begins in them, and the
// exception of the street that failed (the records before it are whole).
constexpr std::size_t kStreetsPerRun = 256;
constexpr std::size_t kHousesPerRun = 16384;
struct StreetRun {
    StreetIndex::const_iterator from, to;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> starts;
    std::exception_ptr failure;
};

void writeStreetRun(MapData& map, const std::vector<std::uint32_t>& pointRecord, StreetRun& run) {
    ByteWriter out;
    MapStats stats;
    Writer r(map, stats, out);
    try {
        writeStreets(r, pointRecord, run.from, run.to, [&] { run.starts.push_back(std::uint32_t(out.size())); });
    } catch (...) {
        run.failure = std::current_exception();
    }
    run.bytes = std::move(out).finish();
}

// The same bytes as writeStreetIndex: runs of streets made side by side and placed in order, each
// street's offset patched as its run is placed.
void writeStreetIndexSideBySide(Writer& s, const base::TaskPool& pool) {
    s.map.directory.streetIndexOffset = s.w.offset();
    const ByteWriter::Table table = s.w.reserveTable(s.map.streets.size());
    std::vector<StreetRun> runs;
    std::size_t streets = 0;
    std::size_t houses = 0;
    for (auto it = s.map.streets.cbegin(); it != s.map.streets.cend(); ++it) {
        if (runs.empty() || streets >= kStreetsPerRun || houses >= kHousesPerRun) {
            if (!runs.empty()) runs.back().to = it;
            runs.push_back({it, s.map.streets.cend(), {}, {}, {}});
            streets = 0;
            houses = 0;
        }
        ++streets;
        houses += it->second.size();
    }
    std::size_t i = 0;
    pool.makeAndPlaceInOrder(runs.size(), std::size_t(pool.threads()) * kRunsAheadPerThread,
                             [&](std::size_t r) { writeStreetRun(s.map, s.pointRecord, runs[r]); },
                             [&](std::size_t r) {
                                 StreetRun& run = runs[r];
                                 const std::size_t base = s.w.size();
                                 for (const std::uint32_t start : run.starts) {
                                     const std::size_t at = base + start;
                                     if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
                                     s.w.patch(table, i++, std::uint32_t(at));
                                 }
                                 if (run.failure) std::rethrow_exception(run.failure);
                                 s.w.append(run.bytes);
                                 release(run.bytes);
                                 release(run.starts);
                             });
}

// Offset table of the groups, their types, then one record per group.
void writeTypeIndex(Writer& s) {
    s.map.directory.typeIndexOffset = s.w.offset();
    const ByteWriter::Table table = s.w.reserveTable(s.map.typeIndex.size());
    for (const TypeIndexEntry& group : s.map.typeIndex) s.w.u16(group.type);
    std::size_t i = 0;
    for (const TypeIndexEntry& group : s.map.typeIndex) {
        s.w.patch(table, i++, s.w.offset());
        s.w.u32(countU32(group.items.size()));
        walkAhead(group.items, FetchIndexItem{s.pointRecord}, [&](const TypeIndexItem& item) {
            s.countedText(item.label);
            s.w.u32(recordOf(s.pointRecord, item.point));
        });
    }
}

// An upper bound of the file's size, from every object whether or not a cell lists it. Reserving it
// up front spares the copies of a growing buffer; untouched pages of the reservation take no memory.
std::uint64_t fileSizeBound(const MapData& map) {
    const std::uint64_t perByte = map.codePage == 0 ? 1 : 2;
    const auto text = [&](const Text& t) { return 1 + perByte * std::min<std::uint64_t>(t.size(), kTextBytesTaken); };
    std::uint64_t n = kHeaderBytesBeforeName + 1 + kMaxCountedBytes + kHeaderBytesAfterName + kDirectoryBytes;
    for (const MapLevel& level : map.levels) {
        n += kLevelEntryBytes + kCellTableEntryBytes * level.cellCount();
        for (const CellLists* lists : {&level.pointCells, &level.polylineCells, &level.polygonCells})
            n += kCellRecordFixedBytes * lists->cell.size() + 4 * std::uint64_t{lists->ids.size()};
    }
    for (const MapPoint& p : map.points) n += kPointRecordFixedBytes - 1 + text(p.label);
    for (const std::vector<MapShape>* shapes : {&map.polylines, &map.polygons})
        for (const MapShape& shape : *shapes)
            n += kShapeRecordFixedBytes - 1 + text(shape.label) + kGeometryFixedBytes + 8 * std::uint64_t{shape.points.size()};
    n += kLinkEntryBytes * std::uint64_t{map.routeLinks.size()} + kRoadEntryBytes * std::uint64_t{map.roads.size()};
    for (const auto& [name, houses] : map.streets) {
        n += 4 + text(name) + 2;
        for (const HouseEntry& house : houses) n += text(house.number) + 4;
    }
    for (const TypeIndexEntry& group : map.typeIndex) {
        n += 4 + 2 + 4;
        for (const TypeIndexItem& item : group.items) n += text(item.label) + 4;
    }
    return n;
}

}  // namespace

void WriteShapeGeometry(MapData& map, const MapShape& shape, ByteWriter& out) {
    map.stats.lastGeometryBytes = shapeGeometry(shape, out);
}


void WriteMapFile(MapData& map, ByteWriter& out, const base::TaskPool& pool) {
    assert(out.size() == 0 && "offsets count from the first byte of the file");
    if (map.levels.size() > kMaxLevels) throw MapLimitError{MapLimitError::Kind::levels, map.levels.size()};

    const std::uint32_t lastGeometryBytes = map.stats.lastGeometryBytes;
    map.stats = MapStats{};
    map.stats.lastGeometryBytes = lastGeometryBytes;

    // The bound takes a pass over every object: only worth it where the reservation is made.
    if (out.reservesWhole()) {
        try {
            out.reserve(std::size_t(std::min(fileSizeBound(map), kFileSizeLimit)));
        } catch (const std::bad_alloc&) {
            // Without the reservation the buffer grows as it goes.
        }
    }

    Writer s(map, out);
    writeHeader(s);
    const ByteWriter::Table directory = writeDirectoryPlaceholder(s);
    const std::vector<ByteWriter::Slot> cellTableFields = writeLevelTable(s);
    out.holdFront(placeCellTables(s));  // everything before is patched at the end
    writeObjectRecords(s, pool);
    if (pool.threads() <= 1) writeCellRecords(s);
    else writeCellRecordsSideBySide(s, pool);
    writeLinkTable(s);
    writeRoadTable(s);
    if (pool.threads() <= 1) writeStreetIndex(s);
    else writeStreetIndexSideBySide(s, pool);
    writeTypeIndex(s);
    (void)out.offset();  // the finished file, too, must stay below 2 GiB

    // The street and type tables and the cell tables were filled as their records were written.
    for (std::size_t k = 0; k < map.levels.size(); ++k) out.patch(cellTableFields[k], map.levels[k].cellTableOffset);
    patchDirectory(s, directory);
}

}  // namespace zelm
