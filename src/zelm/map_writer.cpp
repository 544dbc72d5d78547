#include "zelm/map_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory_policy.hpp"
#include "base/task_pool.hpp"
#include "map/errors.hpp"
#include "zelm/code_page.hpp"
#include "zelm/layout.hpp"
#include "zelm/section_directory.hpp"
#include "zelm/walk_ahead.hpp"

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

// The offset of a coordinate from the shape's minimum in millionths of a degree is
// truncMillionths(value - minimum), from the float values in double precision; these are its low 32
// bits, all that the narrow and wide fields keep. Where the product lies within 32 bits, converting it
// truncates toward zero as trunc() does and no saturation applies; only other products take the whole
// way.
std::uint32_t millionthsLowBits(float value, double minimum) {
    const double product = (double(value) - minimum) * 1000000.0;
    if (std::fabs(product) < 2147483648.0) return std::uint32_t(std::int32_t(product));  // false for NaN
    return std::uint32_t(std::uint64_t(truncMillionths(double(value) - minimum)));
}

// The narrowest mode whose vertex fields hold every offset of the shape: both spans must lie in the
// field's range. A shape without vertices has negative spans (its bounds are still 300 and -300) and
// is stored as floats. A span that does not fit 32 bits is never taken modulo 2^32 here: it counts as
// too large for the narrow modes, as it is.
//
// A span is trunc(product), the product (max - min) * 10^6 in double precision, saturated; it lies in
// [0, limit] exactly when the product lies in (-1, limit + 1), which a product that is no number or
// infinite never does, as its saturated span never lies in range either. So the products are compared
// as they are, without truncating them.
GeometryMode chooseMode(const MapShape& shape) {
    const double productLat = (double(shape.maxLat) - double(shape.minLat)) * 1000000.0;
    const double productLon = (double(shape.maxLon) - double(shape.minLon)) * 1000000.0;
    const auto within = [](double product, double limit) { return product > -1.0 && product < limit + 1.0; };
    if (within(productLat, 0xFF) && within(productLon, 0xFF)) return GeometryMode::narrow;
    if (within(productLat, 0xFFFF) && within(productLon, 0xFFFF)) return GeometryMode::wide;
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

#if defined(__SSE2__)
// The offsets of two vertices from the origin, two by two in double precision as millionthsLowBits
// computes each one, in the narrow or wide fields (latitude first), at p. False, with nothing stored,
// when a product does not lie within 32 bits (or is no number): only the whole way gives its bits.
template <GeometryMode mode>
[[gnu::always_inline]] inline bool storeVertexPair(const GeoPoint* v, __m128d origin, std::uint8_t* p) {
    static_assert(sizeof(GeoPoint) == 8 && offsetof(GeoPoint, lon) == 0 && offsetof(GeoPoint, lat) == 4);
    const __m128 both = _mm_loadu_ps(&v->lon);  // lon0 lat0 lon1 lat1
    const __m128d scale = _mm_set1_pd(1000000.0);
    const __m128d first = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(both), origin), scale);
    const __m128d second = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(both, both)), origin), scale);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d limit = _mm_set1_pd(2147483648.0);
    const __m128d within = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(first, magnitude), limit),
                                      _mm_cmplt_pd(_mm_and_pd(second, magnitude), limit));
    if (_mm_movemask_pd(within) != 3) return false;
    // Truncated toward zero as the conversion to 32 bits does: lon0 lat0 lon1 lat1, then latitude first.
    __m128i offsets = _mm_unpacklo_epi64(_mm_cvttpd_epi32(first), _mm_cvttpd_epi32(second));
    offsets = _mm_shuffle_epi32(offsets, _MM_SHUFFLE(2, 3, 0, 1));
    if constexpr (mode == GeometryMode::narrow) {
        offsets = _mm_and_si128(offsets, _mm_set1_epi32(0xFF));
        offsets = _mm_packus_epi16(_mm_packs_epi32(offsets, offsets), offsets);
        const auto bytes = std::uint32_t(_mm_cvtsi128_si32(offsets));
        std::memcpy(p, &bytes, 4);
    } else {
        // The low 16 bits of each: words 0, 2, 4, 6.
        offsets = _mm_shufflelo_epi16(offsets, _MM_SHUFFLE(3, 1, 2, 0));
        offsets = _mm_shufflehi_epi16(offsets, _MM_SHUFFLE(3, 1, 2, 0));
        offsets = _mm_shuffle_epi32(offsets, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), offsets);
    }
    return true;
}
#endif

// The narrow or wide fields of the vertices: two at a time where the processor has the instructions
// for it, else (and for a pair whose products need the whole way) one at a time.
template <GeometryMode mode>
void storeOffsetVertices(const MapShape& shape, std::span<const GeoPoint> vertices, std::uint8_t* p) {
    const double minLat = shape.minLat;
    const double minLon = shape.minLon;
    constexpr std::size_t width = mode == GeometryMode::narrow ? 1 : 2;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d origin = _mm_set_pd(minLat, minLon);  // lanes: lon, lat
    for (; i + 2 <= vertices.size(); i += 2, p += 4 * width) {
        if (storeVertexPair<mode>(vertices.data() + i, origin, p)) continue;
        for (std::size_t k = i; k < i + 2; ++k) {
            const GeoPoint& v = vertices[k];
            std::uint8_t* at = p + 2 * width * (k - i);
            if constexpr (width == 1) {
                at[0] = std::uint8_t(millionthsLowBits(v.lat, minLat));
                at[1] = std::uint8_t(millionthsLowBits(v.lon, minLon));
            } else {
                detail::storeU16(at, std::uint16_t(millionthsLowBits(v.lat, minLat)));
                detail::storeU16(at + 2, std::uint16_t(millionthsLowBits(v.lon, minLon)));
            }
        }
    }
#endif
    for (; i < vertices.size(); ++i, p += 2 * width) {
        const GeoPoint& v = vertices[i];
        if constexpr (width == 1) {
            p[0] = std::uint8_t(millionthsLowBits(v.lat, minLat));
            p[1] = std::uint8_t(millionthsLowBits(v.lon, minLon));
        } else {
            detail::storeU16(p, std::uint16_t(millionthsLowBits(v.lat, minLat)));
            detail::storeU16(p + 2, std::uint16_t(millionthsLowBits(v.lon, minLon)));
        }
    }
}

// The vertex fields of a shape's geometry in the given mode, at p (vertexBytes(mode) each).
void storeVertices(const MapShape& shape, GeometryMode mode, std::span<const GeoPoint> vertices, std::uint8_t* p) {
    switch (mode) {
        case GeometryMode::floats:
            for (const GeoPoint& v : vertices) {
                detail::storeU32(p, std::bit_cast<std::uint32_t>(v.lat));
                detail::storeU32(p + 4, std::bit_cast<std::uint32_t>(v.lon));
                p += 8;
            }
            break;
        case GeometryMode::wide: storeOffsetVertices<GeometryMode::wide>(shape, vertices, p); break;
        case GeometryMode::narrow: storeOffsetVertices<GeometryMode::narrow>(shape, vertices, p); break;
    }
}

// The fixed fields of a geometry (mode and origin) at p.
void storeGeometryFixed(const MapShape& shape, GeometryMode mode, std::uint8_t* p) {
    p[0] = std::uint8_t(mode);
    detail::storeU32(p + 1, std::bit_cast<std::uint32_t>(shape.minLon));
    detail::storeU32(p + 5, std::bit_cast<std::uint32_t>(shape.minLat));
}

// The geometry of one shape; returns its size.
std::uint32_t shapeGeometry(const MapShape& shape, std::span<const GeoPoint> vertices, ByteWriter& out) {
    const GeometryMode mode = chooseMode(shape);
    const std::size_t size = kGeometryFixedBytes + vertexBytes(mode) * vertices.size();
    std::uint8_t* p = out.room(size);
    storeGeometryFixed(shape, mode, p);
    storeVertices(shape, mode, vertices, p + kGeometryFixedBytes);
    return std::uint32_t(size);
}

using detail::NoFetch;
using detail::walkAhead;

ZELM_FETCH_HELPER void fetchContents(const MapData& map, const MapPoint& point) {
    detail::fetch(map.labelText.data() + point.label.at);
}
// The vertices' first lines; the processor's own prefetch follows a long array from there.
ZELM_FETCH_HELPER void fetchContents(const MapData& map, const MapShape& shape) {
    detail::fetch(map.labelText.data() + shape.label.at);
    if (shape.points.empty()) return;
    const auto* first = reinterpret_cast<const char*>(map.vertices(shape).data());
    const std::size_t bytes = std::min<std::size_t>(sizeof(GeoPoint) * shape.points.size(), 256);
    for (std::size_t at = 0; at < bytes; at += 64) detail::fetch(first + at);
    detail::fetch(first + bytes - 1);
}

// The record offset of an object, named by its index.
struct FetchSlot {
    const std::vector<std::uint32_t>& records;
    ZELM_FETCH_HELPER void operator()(std::uint32_t id) const { detail::fetch(&records[id]); }
};

// Counted texts into one output: the file's own, or the bytes of a run made on a worker.
class TextWriter {
public:
    TextWriter(std::int32_t codePage, ByteWriter& out)
        : m_text(codePage), m_singleByte(m_text.singleByteUnits()), m_w(out) {}

    [[nodiscard]] ByteWriter& out() { return m_w; }

    // A label, street name or house number: its first 80 bytes, converted unless the code page is 0.
    // Returns n, the byte count of the text after the count byte.
    [[gnu::always_inline]] std::uint32_t countedText(std::string_view value) {
        const std::string_view taken = value.substr(0, kTextBytesTaken);
        if (m_text.raw()) {
            m_w.u8(std::uint8_t(taken.size()));
            m_w.bytes(taken.data(), taken.size());
            return std::uint32_t(taken.size());
        }
        if (m_singleByte != nullptr) {  // a unit per byte, stored as it is looked up
            std::uint8_t* p = m_w.room(1 + 2 * taken.size());
            p[0] = std::uint8_t(2 * taken.size());
            for (std::size_t i = 0; i < taken.size(); ++i)
                detail::storeU16(p + 1 + 2 * i, m_singleByte[static_cast<unsigned char>(taken[i])]);
            return std::uint32_t(2 * taken.size());
        }
        const std::size_t n = m_text.toUtf16(taken, std::span<char16_t>(m_units.data(), taken.size()));
        return countedUnits(std::span<const char16_t>(m_units.data(), n));
    }

    // countedText(value), then the u32 v: an item of an index. Room for both is made at once where the
    // text's size is known before it is converted.
    [[gnu::always_inline]] void countedTextThenU32(std::string_view value, std::uint32_t v) {
        const std::string_view taken = value.substr(0, kTextBytesTaken);
        if (m_text.raw()) {
            std::uint8_t* p = m_w.room(1 + taken.size() + 4);
            p[0] = std::uint8_t(taken.size());
            if (!taken.empty()) std::memcpy(p + 1, taken.data(), taken.size());
            detail::storeU32(p + 1 + taken.size(), v);
            return;
        }
        if (m_singleByte != nullptr) {
            std::uint8_t* p = m_w.room(1 + 2 * taken.size() + 4);
            p[0] = std::uint8_t(2 * taken.size());
            for (std::size_t i = 0; i < taken.size(); ++i)
                detail::storeU16(p + 1 + 2 * i, m_singleByte[static_cast<unsigned char>(taken[i])]);
            detail::storeU32(p + 1 + 2 * taken.size(), v);
            return;
        }
        countedText(value);
        m_w.u32(v);
    }

    // The map name is taken whole (up to a zero byte, where the header's text ends) and cut only where
    // its counted text would pass 255 bytes: to 255 bytes, or to 127 UTF-16 units, 126 when the 127th
    // would leave half of a surrogate pair.
    void mapName(std::string_view name) {
        name = name.substr(0, name.find('\0'));
        if (m_text.raw()) {
            const std::string_view cut = name.substr(0, kMaxCountedBytes);
            m_w.u8(std::uint8_t(cut.size()));
            m_w.bytes(cut.data(), cut.size());
            return;
        }
        std::vector<char16_t> all(name.size());
        std::size_t n = m_text.toUtf16(name, all);
        if (n > kMaxCountedUnits) {
            n = kMaxCountedUnits;
            const char16_t last = all[n - 1];
            const char16_t next = all[n];
            if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) --n;
        }
        countedUnits(std::span<const char16_t>(all.data(), n));
    }

private:
    // Writes UTF-16 units as a counted text; returns n.
    std::uint32_t countedUnits(std::span<const char16_t> u) {
        assert(u.size() <= kMaxCountedUnits);
        std::uint8_t* p = m_w.room(1 + 2 * u.size());
        p[0] = std::uint8_t(2 * u.size());
        if constexpr (std::endian::native == std::endian::little) {
            if (!u.empty()) std::memcpy(p + 1, u.data(), 2 * u.size());
        } else {
            for (std::size_t i = 0; i < u.size(); ++i) detail::storeU16(p + 1 + 2 * i, u[i]);
        }
        return std::uint32_t(2 * u.size());
    }

    CodePageConverter m_text;
    const char16_t* m_singleByte;  // the units of a single-byte page's bytes, else null
    ByteWriter& m_w;
    std::array<char16_t, kTextBytesTaken> m_units{};
};

void writePointRecord(TextWriter& t, const MapData& map, const MapPoint& point, MapStats& stats) {
    const std::uint32_t n = t.countedText(map.label(point.label));
    std::uint8_t* p = t.out().room(kPointRecordFixedBytes - 1);
    detail::storeU16(p, point.type);
    p[2] = point.dataLevel;
    p[3] = point.endLevel;
    detail::storeU32(p + 4, std::bit_cast<std::uint32_t>(point.lon));
    detail::storeU32(p + 8, std::bit_cast<std::uint32_t>(point.lat));
    stats.pointBytes += std::uint32_t(kPointRecordFixedBytes) + n;
}

void writeShapeRecord(TextWriter& t, const MapData& map, const MapShape& shape, bool polygon, MapStats& stats) {
    if (shape.points.size() > kMaxVertices) {
        throw MapLimitError{MapLimitError::Kind::vertices, shape.points.size(), shape.sourceLine};
    }
    // A polygon's label is never stored: its counted text is always empty.
    const std::uint32_t n = polygon ? 0 : t.countedText(map.label(shape.label));
    // The fields after the counted text and the geometry follow one another: room for all at once.
    const std::span<const GeoPoint> vertices = map.vertices(shape);
    const GeometryMode mode = chooseMode(shape);
    const auto g = std::uint32_t(kGeometryFixedBytes + vertexBytes(mode) * vertices.size());
    std::uint8_t* p = t.out().room((polygon ? 1 : 0) + kShapeRecordFixedBytes - 1 + g);
    if (polygon) *p++ = 0;
    detail::storeU16(p, shape.type);
    p[2] = shape.dataLevel;
    p[3] = shape.endLevel;
    detail::storeU16(p + 4, std::uint16_t(shape.points.size()));
    p += kShapeRecordFixedBytes - 1;
    storeGeometryFixed(shape, mode, p);
    storeVertices(shape, mode, vertices, p + kGeometryFixedBytes);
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

// Working state of one map file's writing.
struct Writer {
    const MapData& map;
    ByteWriter& w;
    WriteResult& result;
    // Record offset of every object by kind; 0 while the object has no record (no record starts at 0,
    // where the magic is).
    std::vector<std::uint32_t> pointRecord;
    std::vector<std::uint32_t> polylineRecord;
    std::vector<std::uint32_t> polygonRecord;

    Writer(const MapData& m, ByteWriter& out, WriteResult& r)
        : map(m), w(out), result(r), pointRecord(m.points.size(), 0), polylineRecord(m.polylines.size(), 0),
          polygonRecord(m.polygons.size(), 0) {}
};

void writeHeader(Writer& s) {
    ByteWriter& w = s.w;
    const MapData& map = s.map;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kFormatVersion);
    w.i32(map.codePage);
    TextWriter(map.codePage, w).mapName(map.mapName);
    w.f32(map.minLon);
    w.f32(map.minLat);
    w.f32(map.maxLon);
    w.f32(map.maxLat);
    w.i32(map.levels.empty() ? 0 : map.levels.front().scale);
    w.i32(map.lastLevelScale);
}

// The offsets are known only once their sections are written, and the counts of the routing graph
// and the indexes only once the first step is made (the graph may be built meanwhile).
ByteWriter::Table writeDirectoryPlaceholder(Writer& s) {
    s.result.directory.levelCount = countU32(s.map.levels.size());
    const ByteWriter::Table table = s.w.reserveTable(kDirectoryFields);
    s.result.directory.levelTableOffset = s.w.offset();
    return table;
}

void patchDirectory(Writer& s, ByteWriter::Table table) {
    SectionDirectory& d = s.result.directory;
    d.nodeCount = countU32(s.map.routeNodes.size());
    d.linkCount = countU32(s.map.routeLinks.size());
    d.roadCount = countU32(s.map.roads.size());
    d.streetCount = countU32(s.map.streets.size());
    d.typeCount = countU32(s.map.typeIndex.size());
    for (std::size_t i = 0; i < kDirectoryFieldTable.size(); ++i)
        s.w.patch(table, i, s.result.directory.*kDirectoryFieldTable[i].member);
}

// One entry per level; its last field, the offset of the level's cell table, is patched at the end.
std::vector<ByteWriter::Slot> writeLevelTable(Writer& s) {
    std::vector<ByteWriter::Slot> cellTableFields;
    cellTableFields.reserve(s.map.levels.size());
    for (const MapLevel& level : s.map.levels) {
        s.w.i32(level.latCells);
        s.w.i32(level.lonCells);
        s.w.f32(level.cellSizeLat);
        s.w.f32(level.cellSizeLon);
        s.w.i32(level.scale);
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
    std::vector<std::uint32_t>& offsets = s.result.cellTableOffsets;
    offsets.reserve(s.map.levels.size());
    for (const MapLevel& level : s.map.levels) {
        const std::uint64_t cells = level.cellCount();
        if (cells > kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, 4 * cells};
        if (at >= kFileSizeLimit || cells > (kFileSizeLimit - 1 - at) / 4) {
            throw MapLimitError{MapLimitError::Kind::fileSize, at + 4 * cells};
        }
        offsets.push_back(std::uint32_t(at));
        at += std::size_t(4 * cells);
        s.result.stats.cellTableBytes += std::uint32_t(4 * cells);
    }
    return at - first;
}

// The cell tables of every level, written in file order (level by level, cell by cell). Most cells
// list nothing and the listed ones lie together, where the map has objects: only the stretches of
// pages that hold an entry are written, the pages between are left out and read as zeros (holes of
// the file). The last byte of the tables is always written, so that the file reaches past them.
class CellTables {
public:
    explicit CellTables(Writer& s) : m_w(s.w), m_offsets(s.result.cellTableOffsets) {
        const std::vector<MapLevel>& levels = s.map.levels;
        m_written = levels.empty() ? 0 : m_offsets.front();
        m_end = levels.empty() ? 0 : m_offsets.back() + 4 * std::size_t(levels.back().cellCount());
    }
    // The entries must come in ascending file order.
    void set(std::size_t level, std::uint32_t cell, std::uint32_t recordOffset) {
        const std::size_t at = m_offsets[level] + 4 * std::size_t{cell};
        assert(at >= m_spanAt + m_span.size() && at >= m_written && at + 4 <= m_end);
        const std::size_t page = at / kPageBytes * kPageBytes;
        if (!m_span.empty() && page > pageEnd(m_spanAt + m_span.size())) {
            handOver(pageEnd(m_spanAt + m_span.size()));  // a whole page or more of zeros follows
        } else if (!m_span.empty() && at + 4 - m_spanAt > kSpanBytes) {
            // The whole pages before the span's last one go; that page may hold entries already.
            handOverBefore((m_spanAt + m_span.size()) / kPageBytes * kPageBytes);
        }
        if (m_span.empty()) m_spanAt = std::max(page, m_written);
        m_span.resize(at + 4 - m_spanAt);  // the entries in between are zeros
        detail::storeU32(m_span.data() + (at - m_spanAt), recordOffset);
    }
    // Hands over the rest of the tables.
    void finish() {
        if (!m_span.empty()) handOver(pageEnd(m_spanAt + m_span.size()));
        if (m_written < m_end) {
            m_spanAt = m_end - 1;
            handOver(m_end);
        }
    }

private:
    static constexpr std::size_t kPageBytes = 4096;
    // A stretch of pages that hold entries is handed over in pieces of about this size.
    static constexpr std::size_t kSpanBytes = std::size_t{1} << 20;

    [[nodiscard]] std::size_t pageEnd(std::size_t at) const {
        return std::min(m_end, (at + kPageBytes - 1) / kPageBytes * kPageBytes);
    }
    // Hands over the span up to the file offset `to`, zeros after its last entry.
    void handOver(std::size_t to) {
        m_span.resize(to - m_spanAt);
        m_w.fillCallers(m_spanAt, m_span);
        m_written = to;
        m_span.clear();
    }

    // Hands over the span's bytes before the file offset `to` and keeps the rest of it.
    void handOverBefore(std::size_t to) {
        if (to <= m_spanAt) return;
        const std::size_t n = to - m_spanAt;
        m_w.fillCallers(m_spanAt, std::span<const std::uint8_t>(m_span.data(), n));
        m_span.erase(m_span.begin(), m_span.begin() + std::ptrdiff_t(n));
        m_spanAt = to;
        m_written = to;
    }

    ByteWriter& m_w;
    const std::vector<std::uint32_t>& m_offsets;
    std::vector<std::uint8_t> m_span;  // the bytes of the tables from m_spanAt on, up to the last entry set
    std::size_t m_spanAt = 0;
    std::size_t m_written = 0;  // the tables before this file offset are handed over or left as holes
    std::size_t m_end = 0;
};

// Records of a section are made in runs, side by side on the pool's threads (with one thread, in
// turn on the writer's own), and each run is placed after the one before it: the bytes do not depend
// on the threads. This many runs per thread are made ahead of the one placed.
constexpr std::size_t kRunsAheadPerThread = 2;

std::size_t runsAhead(const base::TaskPool& pool) { return std::size_t(pool.threads()) * kRunsAheadPerThread; }

enum class Kind : std::uint8_t { point, polyline, polygon };

// An object of the write order: its kind in the top two bits, its index below.
struct PackedRef {
    static constexpr std::size_t kMaxId = (std::size_t{1} << 30) - 1;
    std::uint32_t bits;
    static PackedRef of(Kind kind, std::uint32_t id) { return {std::uint32_t(kind) << 30 | id}; }
    [[nodiscard]] std::uint32_t id() const { return bits & std::uint32_t(kMaxId); }
    [[nodiscard]] Kind kind() const { return Kind(bits >> 30); }
};
// The same for a map with more objects of one kind than 30 bits can number.
struct WideRef {
    std::uint32_t index;
    Kind k;
    static WideRef of(Kind kind, std::uint32_t id) { return {id, kind}; }
    [[nodiscard]] std::uint32_t id() const { return index; }
    [[nodiscard]] Kind kind() const { return k; }
};

// Objects are numbered in the order in which the cells first list them (level by level, cell by cell,
// points before polylines before polygons within a cell) and their records are written in that order.
// Every object of the order is marked as listed (1, an offset that no record has) until its record is
// placed.
template <class Ref>
std::vector<Ref> recordOrder(Writer& s) {
    // Room for every object at once: a growing order would hold its old and its new room together,
    // and untouched pages of the reservation take no memory.
    std::vector<Ref> order;
    order.reserve(s.map.points.size() + s.map.polylines.size() + s.map.polygons.size());
    constexpr std::uint32_t kListed = 1;
    for (const MapLevel& level : s.map.levels) {
        const auto take = [&](const CellLists& lists, Ids ids, std::vector<std::uint32_t>& records, Kind kind) {
            walkAhead(Ids(lists.ids), ids, FetchSlot{records}, NoFetch{}, [&](std::uint32_t id) {
                assert(id < records.size());
                if (records[id] != 0) return;
                records[id] = kListed;
                order.push_back(Ref::of(kind, id));
            });
        };
        forEachListedCell(level, [&](std::uint32_t, Ids points, Ids lines, Ids areas) {
            take(level.pointCells, points, s.pointRecord, Kind::point);
            take(level.polylineCells, lines, s.polylineRecord, Kind::polyline);
            take(level.polygonCells, areas, s.polygonRecord, Kind::polygon);
        });
    }
    return order;
}

// The lookaheads over the record order: an object, or (contents) what it points to.
template <bool contents>
struct FetchOf {
    const MapData& map;
    template <class Ref>
    ZELM_FETCH_HELPER void operator()(Ref o) const {
        switch (o.kind()) {
            case Kind::point: fetchOne(map.points[o.id()]); break;
            case Kind::polyline: fetchOne(map.polylines[o.id()]); break;
            case Kind::polygon: fetchOne(map.polygons[o.id()]); break;
        }
    }
    template <class Object>
    ZELM_FETCH_HELPER void fetchOne(const Object& object) const {
        if constexpr (contents) fetchContents(map, object);
        else detail::fetchObject(object);
    }
};
// The record offset of an object of the order.
struct FetchRecordOf {
    const std::vector<std::uint32_t>& point;
    const std::vector<std::uint32_t>& polyline;
    const std::vector<std::uint32_t>& polygon;
    template <class Ref>
    ZELM_FETCH_HELPER void operator()(Ref o) const {
        const std::vector<std::uint32_t>& records = o.kind() == Kind::point      ? point
                                                    : o.kind() == Kind::polyline ? polyline
                                                                                 : polygon;
        detail::fetch(&records[o.id()]);
    }
};

// Objects whose records one run holds.
constexpr std::size_t kObjectsPerRun = 4096;

// One run's records: its bytes, where each record begins in them, its statistics, and the exception
// of the record that failed (the records before it are whole). A slot of the runs in flight, made
// afresh for each run it holds, keeps its writer's room.
struct RecordRun {
    ByteWriter out;
    std::vector<std::uint32_t> starts;
    MapStats stats;
    std::exception_ptr failure;
};

// With one thread each run is placed as soon as it is made, so it is made in the file itself and not
// copied there, and each record's offset is known, and set, as the record begins.
struct InPlace {
    ByteWriter& file;
    std::vector<std::uint32_t>& point;
    std::vector<std::uint32_t>& polyline;
    std::vector<std::uint32_t>& polygon;
    [[nodiscard]] std::vector<std::uint32_t>& recordsOf(Kind kind) const {
        return kind == Kind::point ? point : kind == Kind::polyline ? polyline : polygon;
    }
};
// The far lookahead of a run made in place: the object, and where its record offset goes.
struct FetchObjectAndRecord {
    FetchOf<false> object;
    FetchRecordOf record;
    template <class Ref>
    ZELM_FETCH_HELPER void operator()(Ref o) const {
        object(o);
        record(o);
    }
};

template <class Ref>
[[gnu::always_inline]] inline void writeRecord(TextWriter& text, const MapData& map, Ref o, MapStats& stats) {
    switch (o.kind()) {
        case Kind::point: writePointRecord(text, map, map.points[o.id()], stats); break;
        case Kind::polyline: writeShapeRecord(text, map, map.polylines[o.id()], false, stats); break;
        case Kind::polygon: writeShapeRecord(text, map, map.polygons[o.id()], true, stats); break;
    }
}

template <class Ref>
void makeRecordRun(const MapData& map, std::span<const Ref> objects, RecordRun& run, const InPlace* inPlace) {
    ByteWriter& out = inPlace != nullptr ? inPlace->file : run.out;
    run.starts.clear();
    run.stats = {};
    run.failure = nullptr;
    TextWriter text(map.codePage, out);
    try {
        if (inPlace != nullptr) {
            const FetchObjectAndRecord far{{map}, {inPlace->point, inPlace->polyline, inPlace->polygon}};
            walkAhead(objects, FetchOf<true>{map}, far, [&](Ref o) {
                const std::size_t at = out.size();
                if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
                inPlace->recordsOf(o.kind())[o.id()] = std::uint32_t(at);
                writeRecord(text, map, o, run.stats);
            });
        } else {
            out.clear();
            run.starts.reserve(objects.size());
            walkAhead(objects, FetchOf<true>{map}, FetchOf<false>{map}, [&](Ref o) {
                run.starts.push_back(std::uint32_t(out.size()));
                writeRecord(text, map, o, run.stats);
            });
        }
    } catch (...) {
        run.failure = std::current_exception();
    }
}

// The order is found first; the records are then made in runs, and as each run is placed its
// records' offsets are known (made in place, as each record begins).
template <class Ref>
void writeObjectRecordsAs(Writer& s, const base::TaskPool& pool) {
    const std::vector<Ref> order = recordOrder<Ref>(s);
    const auto recordsOf = [&](Kind kind) -> std::vector<std::uint32_t>& {
        return kind == Kind::point ? s.pointRecord : kind == Kind::polyline ? s.polylineRecord : s.polygonRecord;
    };
    const std::size_t count = (order.size() + kObjectsPerRun - 1) / kObjectsPerRun;
    const std::size_t window = runsAhead(pool);
    std::vector<RecordRun> runs(window);
    const auto objectsOf = [&](std::size_t r) {
        const std::size_t from = r * kObjectsPerRun;
        return std::span<const Ref>(order).subspan(from, std::min(kObjectsPerRun, order.size() - from));
    };
    const InPlace file{s.w, s.pointRecord, s.polylineRecord, s.polygonRecord};
    const InPlace* const inPlace = pool.threads() == 1 ? &file : nullptr;
    const auto make = [&](std::size_t r) { makeRecordRun(s.map, objectsOf(r), runs[r % window], inPlace); };
    const auto place = [&](std::size_t r) {
        RecordRun& run = runs[r % window];
        if (inPlace == nullptr) {
            const std::span<const Ref> objects = objectsOf(r);
            const std::size_t base = s.w.size();
            const std::uint32_t* start = run.starts.data();
            walkAhead(objects, objects.first(run.starts.size()),
                      FetchRecordOf{s.pointRecord, s.polylineRecord, s.polygonRecord}, NoFetch{}, [&](Ref o) {
                          const std::size_t at = base + *start++;
                          if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
                          recordsOf(o.kind())[o.id()] = std::uint32_t(at);
                      });
        }
        if (run.failure) std::rethrow_exception(run.failure);
        if (inPlace == nullptr) s.w.append(run.out.view());
        s.result.stats += run.stats;
    };
    pool.inOrder(count, window, make, place);
}

void writeObjectRecords(Writer& s, const base::TaskPool& pool) {
    const std::size_t most = std::max({s.map.points.size(), s.map.polylines.size(), s.map.polygons.size()});
    if (most <= PackedRef::kMaxId + 1) writeObjectRecordsAs<PackedRef>(s, pool);
    else writeObjectRecordsAs<WideRef>(s, pool);
}

// Writes a count and the record offsets of the listed objects ids, a part of one kind's listings all,
// at p; returns the bytes written.
std::size_t storeOffsets(std::uint8_t* p, Ids all, Ids ids, const std::vector<std::uint32_t>& records) {
    detail::storeU32(p, std::uint32_t(ids.size()));
    std::uint8_t* entry = p + 4;
    walkAhead(all, ids, FetchSlot{records}, NoFetch{}, [&](std::uint32_t id) {
        assert(records[id] != 0);
        detail::storeU32(entry, records[id]);
        entry += 4;
    });
    return 4 + 4 * ids.size();
}

// A run of consecutive cell records of one level: cells [from, to) in number.
struct CellRun {
    std::size_t level;
    std::uint64_t from, to;
    std::size_t size;  // bytes of its records
    std::vector<std::uint8_t> bytes;
};

// Cell records of a run at least this long (bytes) before the next run starts.
constexpr std::size_t kCellRunBytes = std::size_t{1} << 18;

// Fills the run's records at p (run.size bytes).
void fillCellRun(const Writer& s, const CellRun& run, std::uint8_t* p) {
    const MapLevel& level = s.map.levels[run.level];
    [[maybe_unused]] const std::uint8_t* const end = p + run.size;
    const auto firstAt = [&](const CellLists& lists) {
        return std::size_t(std::lower_bound(lists.cell.begin(), lists.cell.end(), run.from) - lists.cell.begin());
    };
    forEachListedCellFrom(level, {firstAt(level.pointCells), firstAt(level.polylineCells), firstAt(level.polygonCells)},
                          run.to, [&](std::uint32_t, Ids points, Ids lines, Ids areas) {
                              p += storeOffsets(p, level.pointCells.ids, points, s.pointRecord);
                              p += storeOffsets(p, level.polylineCells.ids, lines, s.polylineRecord);
                              p += storeOffsets(p, level.polygonCells.ids, areas, s.polygonRecord);
                          });
    assert(p == end);
}

// Every record's size follows from its counts alone, so one pass in order places the records
// (filling the cell tables) and cuts them into runs; the runs are then filled and appended in order.
void writeCellRecords(Writer& s, const base::TaskPool& pool) {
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
            s.result.stats.cellBytes += std::uint32_t(bytes);
        });
    }
    tables.finish();
    // With one thread each run is filled in the file itself, as it comes.
    if (pool.threads() == 1) {
        for (const CellRun& run : runs) fillCellRun(s, run, s.w.room(run.size));
        return;
    }
    pool.makeAndPlaceInOrder(
        runs.size(), runsAhead(pool),
        [&](std::size_t r) {
            runs[r].bytes.resize(runs[r].size);
            fillCellRun(s, runs[r], runs[r].bytes.data());
        },
        [&](std::size_t r) {
            s.w.append(runs[r].bytes);
            base::freeAll(runs[r].bytes);
        });
}

void writeLinkTable(Writer& s) {
    s.result.directory.linkTableOffset = s.w.offset();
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
    s.result.directory.roadTableOffset = s.w.offset();
    std::uint8_t* p = s.w.runRoom(kRoadEntryBytes, s.map.roads.size());
    for (const RoadRecord& road : s.map.roads) {
        detail::storeU32(p, recordOf(s.polylineRecord, road.polyline));
        p[4] = road.speed;
        p[5] = road.roadClass;
        p[6] = road.oneWay;
        p += kRoadEntryBytes;
    }
}

// What the record of a house or of a type index item reads: its text in the text of its street or
// type, and its point's record offset.
template <class List>
struct FetchIndexItem {
    const std::vector<std::uint32_t>& pointRecord;
    const List& list;
    template <class Item>
    ZELM_FETCH_HELPER void operator()(const Item& item) const {
        if (item.point < pointRecord.size()) detail::fetch(&pointRecord[item.point]);
        detail::fetch(list.textStart(item));
    }
};

// A run of streets ends once it holds this many streets or houses (a street's records take about as
// long as its houses), and one run's records: its bytes, where each record begins in them, and the
// exception of the street that failed (the records before it are whole).
constexpr std::size_t kStreetsPerRun = 256;
constexpr std::size_t kHousesPerRun = 16384;
// The bytes go to a writer of the slots of the runs in flight, which keeps its room from run to run.
struct StreetRun {
    std::size_t from = 0, to = 0;
    std::vector<std::uint32_t> starts;
    std::exception_ptr failure;
};

void checkHouses(const Street& street) {
    if (street.houses().size() > kMaxHouses) throw MapLimitError{MapLimitError::Kind::houses, street.houses().size()};
}

// One street's record, into the text writer's output; its houses checked before.
void writeStreetRecord(TextWriter& text, const Street& street, const std::vector<std::uint32_t>& pointRecord) {
    const std::span<const HouseEntry> houses = street.houses();
    text.countedText(street.name());
    text.out().u16(std::uint16_t(houses.size()));
    walkAhead(houses, FetchIndexItem<Street>{pointRecord, street}, NoFetch{}, [&](const HouseEntry& house) {
        text.countedTextThenU32(street.number(house), recordOf(pointRecord, house.point));
    });
}

void makeStreetRun(const MapData& map, const std::vector<std::uint32_t>& pointRecord, StreetRun& run, ByteWriter& out) {
    out.clear();
    TextWriter text(map.codePage, out);
    try {
        for (std::size_t i = run.from; i != run.to; ++i) {
            const Street& street = map.streets[i];
            checkHouses(street);
            run.starts.push_back(std::uint32_t(out.size()));
            writeStreetRecord(text, street, pointRecord);
        }
    } catch (...) {
        run.failure = std::current_exception();
    }
}

// Offset table of the streets, then one record per street: runs of streets made and placed in order,
// each street's offset patched as its run is placed.
void writeStreetIndex(Writer& s, const base::TaskPool& pool) {
    s.result.directory.streetIndexOffset = s.w.offset();
    const ByteWriter::Table table = s.w.reserveTable(s.map.streets.size());
    // With one thread the records are written in the file itself, each street's offset patched as
    // its record begins.
    if (pool.threads() == 1) {
        TextWriter text(s.map.codePage, s.w);
        for (std::size_t i = 0; i < s.map.streets.size(); ++i) {
            const Street& street = s.map.streets[i];
            checkHouses(street);
            const std::size_t at = s.w.size();
            if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
            s.w.patch(table, i, std::uint32_t(at));
            writeStreetRecord(text, street, s.pointRecord);
        }
        return;
    }
    std::vector<StreetRun> runs;
    std::size_t streets = 0;
    std::size_t houses = 0;
    for (std::size_t i = 0; i < s.map.streets.size(); ++i) {
        if (runs.empty() || streets >= kStreetsPerRun || houses >= kHousesPerRun) {
            if (!runs.empty()) runs.back().to = i;
            runs.push_back({i, s.map.streets.size(), {}, {}});
            streets = 0;
            houses = 0;
        }
        ++streets;
        houses += s.map.streets[i].houses().size();
    }
    std::size_t i = 0;
    const std::size_t window = runsAhead(pool);
    std::vector<ByteWriter> slots(window);
    pool.makeAndPlaceInOrder(
        runs.size(), window, [&](std::size_t r) { makeStreetRun(s.map, s.pointRecord, runs[r], slots[r % window]); },
        [&](std::size_t r) {
            StreetRun& run = runs[r];
            const std::size_t base = s.w.size();
            for (const std::uint32_t start : run.starts) {
                const std::size_t at = base + start;
                if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
                s.w.patch(table, i++, std::uint32_t(at));
            }
            if (run.failure) std::rethrow_exception(run.failure);
            s.w.append(slots[r % window].view());
            base::freeAll(run.starts);
        });
}

// Writes the records of the type index, one per group, as they follow its offset table and types,
// into out; returns where each begins, counted from out's size at the call. They read the point
// records' offsets only, so they can be made apart while the sections before them are written.
std::vector<std::uint32_t> writeTypeRecords(const MapData& map, const std::vector<std::uint32_t>& pointRecord,
                                            ByteWriter& out) {
    const std::size_t base = out.size();
    std::vector<std::uint32_t> starts;
    starts.reserve(map.typeIndex.size());
    TextWriter text(map.codePage, out);
    for (const TypeIndexEntry& group : map.typeIndex) {
        const std::size_t at = out.size() - base;
        if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
        starts.push_back(std::uint32_t(at));
        out.u32(countU32(group.items.size()));
        const TypeItemList& items = group.items;
        walkAhead(items.items(), FetchIndexItem<TypeItemList>{pointRecord, items}, NoFetch{},
                  [&](const TypeIndexItem& item) {
                      text.countedTextThenU32(items.label(item), recordOf(pointRecord, item.point));
                  });
    }
    return starts;
}

// The type index's records made apart from the file, and where each begins in them.
struct TypeRecords {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> starts;
};

TypeRecords makeTypeRecords(const MapData& map, const std::vector<std::uint32_t>& pointRecord) {
    ByteWriter out;
    std::vector<std::uint32_t> starts = writeTypeRecords(map, pointRecord, out);
    return {std::move(out).finish(), std::move(starts)};
}

// Offset table of the groups, their types, then the groups' records: those made apart, or else
// written here.
void writeTypeIndex(Writer& s, const TypeRecords* made) {
    s.result.directory.typeIndexOffset = s.w.offset();
    const ByteWriter::Table table = s.w.reserveTable(s.map.typeIndex.size());
    for (const TypeIndexEntry& group : s.map.typeIndex) s.w.u16(group.type);
    const std::size_t base = s.w.size();
    const std::vector<std::uint32_t> starts = made ? made->starts : writeTypeRecords(s.map, s.pointRecord, s.w);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t at = base + starts[i];
        if (at >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, at};
        s.w.patch(table, i, std::uint32_t(at));
    }
    if (made) s.w.append(made->bytes);
}

// An upper bound of the file's size, from every object whether or not a cell lists it. Reserving it
// up front spares the copies of a growing buffer; untouched pages of the reservation take no memory.
std::uint64_t fileSizeBound(const MapData& map) {
    const std::uint64_t perByte = map.codePage == 0 ? 1 : 2;
    const auto text = [&](std::string_view t) {
        return 1 + perByte * std::min<std::uint64_t>(t.size(), kTextBytesTaken);
    };
    std::uint64_t n = kHeaderBytesBeforeName + 1 + kMaxCountedBytes + kHeaderBytesAfterName + kDirectoryBytes;
    for (const MapLevel& level : map.levels) {
        n += kLevelEntryBytes + kCellTableEntryBytes * level.cellCount();
        for (const CellLists* lists : {&level.pointCells, &level.polylineCells, &level.polygonCells})
            n += kCellRecordFixedBytes * lists->cell.size() + 4 * std::uint64_t{lists->ids.size()};
    }
    for (const MapPoint& p : map.points) n += kPointRecordFixedBytes - 1 + text(map.label(p.label));
    for (const std::vector<MapShape>* shapes : {&map.polylines, &map.polygons})
        for (const MapShape& shape : *shapes)
            n += kShapeRecordFixedBytes - 1 + text(map.label(shape.label)) + kGeometryFixedBytes +
                 8 * std::uint64_t{shape.points.size()};
    n += kLinkEntryBytes * std::uint64_t{map.routeLinks.size()} + kRoadEntryBytes * std::uint64_t{map.roads.size()};
    for (const Street& street : map.streets) {
        n += 4 + text(street.name()) + 2;
        for (const HouseEntry& house : street.houses()) n += text(street.number(house)) + 4;
    }
    for (const TypeIndexEntry& group : map.typeIndex) {
        n += 4 + 2 + 4;
        for (const TypeIndexItem& item : group.items.items()) n += text(group.items.label(item)) + 4;
    }
    return n;
}

}  // namespace

std::uint32_t WriteShapeGeometry(const MapShape& shape, std::span<const GeoPoint> vertices, ByteWriter& out) {
    return shapeGeometry(shape, vertices, out);
}

std::uint64_t CheckFileFront(const MapData& map) {
    if (map.levels.size() > kMaxLevels) throw MapLimitError{MapLimitError::Kind::levels, map.levels.size()};
    std::uint64_t n = kHeaderBytesBeforeName + 1 + kHeaderBytesAfterName + kDirectoryBytes;
    for (const MapLevel& level : map.levels) n += kLevelEntryBytes + kCellTableEntryBytes * level.cellCount();
    if (n >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, n};
    return n;
}

struct MapFileWriter::Steps {
    WriteResult result;
    Writer s;
    const base::TaskPool& pool;
    ByteWriter::Table directory{};
    std::vector<ByteWriter::Slot> cellTableFields;
    Steps(const MapData& map, ByteWriter& out, const base::TaskPool& p) : s(map, out, result), pool(p) {}
};

MapFileWriter::MapFileWriter(const MapData& map, ByteWriter& out, const base::TaskPool& pool) {
    assert(out.size() == 0 && "offsets count from the first byte of the file");
    assert(map.streets.sorted() && "houses in their order");
    assert(std::all_of(map.typeIndex.begin(), map.typeIndex.end(),
                       [](const TypeIndexEntry& e) { return e.items.settled(); }) &&
           "names in their order");
    if (map.levels.size() > kMaxLevels) throw MapLimitError{MapLimitError::Kind::levels, map.levels.size()};

    // The bound takes a pass over every object: only worth it where the reservation is made.
    if (out.reservesWhole()) {
        try {
            out.reserve(std::size_t(std::min(fileSizeBound(map), kFileSizeLimit)));
        } catch (const std::bad_alloc&) {
            // Without the reservation the buffer grows as it goes.
        }
    }
    m_steps = std::make_unique<Steps>(map, out, pool);
}

MapFileWriter::~MapFileWriter() = default;

void MapFileWriter::writeObjectsAndCells() {
    Writer& s = m_steps->s;
    writeHeader(s);
    m_steps->directory = writeDirectoryPlaceholder(s);
    m_steps->cellTableFields = writeLevelTable(s);
    s.w.holdFront(placeCellTables(s));  // everything before is patched at the end
    writeObjectRecords(s, m_steps->pool);
    writeCellRecords(s, m_steps->pool);
}

WriteResult MapFileWriter::finish() {
    Writer& s = m_steps->s;
    // The type index's records are made beside the sections before them, on a thread of their own.
    // With one thread they are written in place, taking no memory of their own.
    std::optional<TypeRecords> types;
    std::optional<base::SideTask> typesMade;
    if (m_steps->pool.threads() > 1) typesMade.emplace([&] { types = makeTypeRecords(s.map, s.pointRecord); });
    writeLinkTable(s);
    writeRoadTable(s);
    writeStreetIndex(s, m_steps->pool);
    if (typesMade) typesMade->join();
    writeTypeIndex(s, types ? &*types : nullptr);
    (void)s.w.offset();  // the finished file, too, must stay below 2 GiB

    // The street and type tables and the cell tables were filled as their records were written.
    for (std::size_t k = 0; k < s.map.levels.size(); ++k)
        s.w.patch(m_steps->cellTableFields[k], m_steps->result.cellTableOffsets[k]);
    patchDirectory(s, m_steps->directory);
    return std::move(m_steps->result);
}

WriteResult WriteMapFile(const MapData& map, ByteWriter& out, const base::TaskPool& pool) {
    MapFileWriter writer(map, out, pool);
    writer.writeObjectsAndCells();
    return writer.finish();
}

}  // namespace zelm
