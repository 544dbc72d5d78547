#pragma once
// What the drawings share between geometry and labels: colours, the ground scale of a picture, and
// the kinds of points of interest by the usual type ranges of MP maps.

#include <cstdint>

namespace zelm::inspect {

struct Viewport;

struct Rgb {
    double r, g, b;
};

constexpr Rgb rgb(std::uint32_t hex) {
    return {double(hex >> 16 & 0xFF) / 255.0, double(hex >> 8 & 0xFF) / 255.0, double(hex & 0xFF) / 255.0};
}

// Metres on the ground per pixel, measured along a meridian.
[[nodiscard]] double metresPerPixel(const Viewport& view);

enum class PointKind : std::uint8_t {
    city,           // 0x0100 to 0x11ff: cities, towns, villages
    region,         // 0x1e00 to 0x1fff: regions and area names
    address,        // 0x2800: an address point, its label a house number
    food,           // 0x2a
    lodging,        // 0x2b
    attraction,     // 0x2c
    entertainment,  // 0x2d
    shopping,       // 0x2e
    service,        // 0x2f
    emergency,      // 0x30: hospitals, police, government
    landmark,       // 0x64: man-made features
    water,          // 0x65: water features
    land,           // 0x66: peaks and other land features
    other,
};

[[nodiscard]] PointKind pointKind(std::uint16_t type);
// The colour of the point's symbol and, a little darker, of its name.
[[nodiscard]] Rgb pointColour(PointKind kind);

}  // namespace zelm::inspect
