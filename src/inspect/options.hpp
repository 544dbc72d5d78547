#pragma once
// Values that options of zelm take (positions, boxes, sizes, cells, type codes, counts) and their
// parsers. Each parser reads the whole text or nothing, so a command line never means less than it
// says.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelm::inspect {

struct LatLon {
    double lat = 0;
    double lon = 0;
};

// The order of the two numbers of a position. zelm takes and prints positions as LON,LAT, the order
// of GeoJSON and of a box; the order of MP files, LAT,LON, is taken only when asked for (--lat-lon).
enum class PairOrder { lonLat, latLon };

// A box in degrees, longitude first as in GeoJSON: minLon,minLat,maxLon,maxLat.
struct BBox {
    double minLon = 0;
    double minLat = 0;
    double maxLon = 0;
    double maxLat = 0;
};

// An image size in pixels; each side from 1 to kMaxPixels.
struct PixelSize {
    int width = 0;
    int height = 0;
};
inline constexpr int kMaxPixels = 8192;

// A cell of a level: by its number (column × latCells + row), or by column and row.
struct CellRef {
    std::optional<std::uint32_t> number;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
};

enum class RouteCost { length, time };

// Value parsers of the command line; each returns nothing for text that is not entirely a value.
// A finite decimal number ("55.75", "-1e-3").
[[nodiscard]] std::optional<double> parseDouble(std::string_view text);
// "37.61,55.75" (with latLon "55.75,37.61"): two finite numbers, not yet checked against the ranges of
// degrees, so that the caller can say which one is out of range.
[[nodiscard]] std::optional<LatLon> parsePosition(std::string_view text, PairOrder order);
// "800x600": both at least 1 and at most 8192.
[[nodiscard]] std::optional<PixelSize> parsePixelSize(std::string_view text);
// "37.5,55.7,37.7,55.8": minLon,minLat,maxLon,maxLat (with latLon minLat,minLon,maxLat,maxLon), within
// the ranges of degrees, with min < max.
[[nodiscard]] std::optional<BBox> parseBBox(std::string_view text, PairOrder order = PairOrder::lonLat);
// A type as MP files write it: hexadecimal, with or without "0x", at most 0xFFFF.
[[nodiscard]] std::optional<std::uint16_t> parseTypeCode(std::string_view text);
// "17" (a cell number) or "3,5" (column, row).
[[nodiscard]] std::optional<CellRef> parseCellRef(std::string_view text);
// A decimal or 0x-prefixed hexadecimal byte count or offset.
[[nodiscard]] std::optional<std::uint64_t> parseCount(std::string_view text);

}  // namespace zelm::inspect
