#pragma once
// Sizes and limits of the map file layout, shared by the writer and the reader. The layout itself is
// described in docs/format.md.

#include <cstddef>
#include <cstdint>

namespace zelm {

inline constexpr char kMagic[4] = {'Z', 'E', 'L', 'M'};
inline constexpr std::uint32_t kFormatVersion = 25;

// Header: magic, version, code page (12 bytes), the map name's counted text, four bounds, two scales.
inline constexpr std::size_t kHeaderBytesBeforeName = 12;
inline constexpr std::size_t kHeaderBytesAfterName = 4 * 4 + 2 * 4;

// Section directory: eleven u32 fields.
inline constexpr std::size_t kDirectoryFields = 11;
inline constexpr std::size_t kDirectoryBytes = 4 * kDirectoryFields;

// Level table entry: latCells, lonCells, cellSizeLat, cellSizeLon, scale, cellTableOffset.
inline constexpr std::size_t kLevelEntryBytes = 6 * 4;
inline constexpr std::size_t kLevelEntryCellTableField = 5 * 4;

inline constexpr std::size_t kCellTableEntryBytes = 4;
// Cell record: three counts, each followed by that many u32 record offsets.
inline constexpr std::size_t kCellRecordFixedBytes = 3 * 4;

// Point record without its label text: count byte, type, dataLevel, endLevel, lon, lat.
inline constexpr std::size_t kPointRecordFixedBytes = 1 + 2 + 1 + 1 + 4 + 4;
// Polyline and polygon record without label text and geometry: count byte, type, levels, V.
inline constexpr std::size_t kShapeRecordFixedBytes = 1 + 2 + 1 + 1 + 2;
// Geometry without vertices: mode, origin longitude, origin latitude.
inline constexpr std::size_t kGeometryFixedBytes = 1 + 4 + 4;

inline constexpr std::size_t kLinkEntryBytes = 4 * 4 + 2 * 2;
inline constexpr std::size_t kRoadEntryBytes = 4 + 3;
// A house entry or a type index item: counted text (at least its count byte) and a u32 offset.
inline constexpr std::size_t kMinIndexItemBytes = 1 + 4;

static_assert(kDirectoryBytes == 44);
static_assert(kLevelEntryBytes == 24);
static_assert(kPointRecordFixedBytes == 13);
static_assert(kShapeRecordFixedBytes == 7);
static_assert(kGeometryFixedBytes == 9);
static_assert(kLinkEntryBytes == 20);
static_assert(kRoadEntryBytes == 7);

// Every offset is a u32, and a file must stay below 2 GiB.
inline constexpr std::uint64_t kFileSizeLimit = std::uint64_t{1} << 31;

inline constexpr std::size_t kMaxLevels = 30;
inline constexpr std::size_t kMaxVertices = 0xFFFF;  // 16-bit vertex count
inline constexpr std::size_t kMaxHouses = 0xFFFF;    // 16-bit house count

// Labels, street names and house numbers keep their first 80 bytes before conversion.
inline constexpr std::size_t kTextBytesTaken = 80;
// A counted text holds at most 255 bytes: 255 raw bytes, or 127 UTF-16 units.
inline constexpr std::size_t kMaxCountedBytes = 255;
inline constexpr std::size_t kMaxCountedUnits = kMaxCountedBytes / 2;

// Vertex encodings, chosen per shape from its extent in millionths of a degree.
enum class GeometryMode : std::uint8_t {
    floats = 0,  // lat, lon as float: 8 bytes per vertex
    wide = 1,    // dLat, dLon as u16: 4 bytes
    narrow = 2,  // dLat, dLon as u8: 2 bytes
};

[[nodiscard]] constexpr std::size_t vertexBytes(GeometryMode mode) {
    switch (mode) {
        case GeometryMode::floats: return 8;
        case GeometryMode::wide: return 4;
        case GeometryMode::narrow: return 2;
    }
    return 0;
}

}  // namespace zelm
