/*
 * Turns the text of option values into numbers, positions, boxes, sizes and cell references. The
 * compound parsers cut the text at commas or at an x and give each piece to parseDouble() or
 * parseInt(), which accept it only when from_chars consumes it to the end. A space, a leading plus
 * or an empty piece therefore fails the whole value. No state is kept between calls.
 */
#include "inspect/options.hpp"

#include <charconv>
#include <cmath>
#include <vector>

namespace zelm::inspect {

std::optional<double> parseDouble(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", so the value itself must be tested. The test of ptr
    // refuses trailing text, as in "12abc".
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

// A value too large for Int fails instead of wrapping, and an unsigned Int refuses a minus sign.
// from_chars knows no "0x", so callers strip it first.
template <class Int>
std::optional<Int> parseInt(std::string_view text, int base = 10) {
    Int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// Keeps empty pieces, so that a stray comma changes the count or fails to parse: "1,,2" gives
// three parts and an empty text gives one.
std::vector<std::string_view> splitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

bool validLat(double lat) { return lat >= -90 && lat <= 90; }
bool validLon(double lon) { return lon >= -180 && lon <= 180; }

}  // namespace

std::optional<LatLon> parsePosition(std::string_view text, PairOrder order) {
    const std::vector<std::string_view> parts = splitCommas(text);
    if (parts.size() != 2) return std::nullopt;
    const std::optional<double> first = parseDouble(parts[0]);
    const std::optional<double> second = parseDouble(parts[1]);
    if (!first || !second) return std::nullopt;
    // LatLon holds the latitude first, so in lonLat order "37.61,55.75" is swapped into lat 55.75,
    // lon 37.61.
    return order == PairOrder::lonLat ? LatLon{*second, *first} : LatLon{*first, *second};
}

std::optional<PixelSize> parsePixelSize(std::string_view text) {
    // Cuts at the first x: "800x600x2" leaves "600x2" as the height, which parseInt() refuses.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const std::optional<int> width = parseInt<int>(text.substr(0, x));
    const std::optional<int> height = parseInt<int>(text.substr(x + 1));
    if (!width || !height || *width < 1 || *height < 1 || *width > kMaxPixels || *height > kMaxPixels) {
        return std::nullopt;
    }
    return PixelSize{*width, *height};
}

std::optional<BBox> parseBBox(std::string_view text, PairOrder order) {
    const std::vector<std::string_view> parts = splitCommas(text);
    if (parts.size() != 4) return std::nullopt;
    double v[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<double> d = parseDouble(parts[i]);
        if (!d) return std::nullopt;
        v[i] = *d;
    }
    // In latLon order "55.7,37.5,55.8,37.7" becomes minLon 37.5, minLat 55.7, maxLon 37.7, maxLat
    // 55.8.
    const BBox box = order == PairOrder::lonLat ? BBox{v[0], v[1], v[2], v[3]} : BBox{v[1], v[0], v[3], v[2]};
    if (!validLon(box.minLon) || !validLon(box.maxLon) || !validLat(box.minLat) || !validLat(box.maxLat)) {
        return std::nullopt;
    }
    // Refuses boxes without area, and also a box across the 180 degree meridian, such as from 170
    // to -170.
    if (!(box.minLon < box.maxLon) || !(box.minLat < box.maxLat)) return std::nullopt;
    return box;
}

std::optional<std::uint16_t> parseTypeCode(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    // Counts digits after the prefix is gone, leading zeros included: "0x2800" passes, "00100"
    // does not.
    if (text.empty() || text.size() > 4) return std::nullopt;
    return parseInt<std::uint16_t>(text, 16);
}

std::optional<CellRef> parseCellRef(std::string_view text) {
    const std::vector<std::string_view> parts = splitCommas(text);
    if (parts.size() == 1) {
        const std::optional<std::uint32_t> number = parseInt<std::uint32_t>(parts[0]);
        if (!number) return std::nullopt;
        return CellRef{*number, 0, 0};
    }
    if (parts.size() != 2) return std::nullopt;
    const std::optional<std::uint32_t> column = parseInt<std::uint32_t>(parts[0]);
    const std::optional<std::uint32_t> row = parseInt<std::uint32_t>(parts[1]);
    if (!column || !row) return std::nullopt;
    // The unset number tells the caller to use column and row. Neither form is checked against a
    // level's grid here.
    return CellRef{std::nullopt, *column, *row};
}

std::optional<std::uint64_t> parseCount(std::string_view text) {
    // Hexadecimal needs its prefix: "0x10" is 16, "10" is 10 and "ff" fails. A bare "0x" leaves an
    // empty text, which parseInt() refuses.
    if (text.starts_with("0x") || text.starts_with("0X")) return parseInt<std::uint64_t>(text.substr(2), 16);
    return parseInt<std::uint64_t>(text);
}

}  // namespace zelm::inspect
