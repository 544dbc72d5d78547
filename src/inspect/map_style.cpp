/*
 * Supplies drawings with the ground length of a pixel and with a symbol colour for a 16-bit point
 * type, which pointKind() first sorts into a kind and pointColour() then gives its colour.
 */
#include "inspect/map_style.hpp"

#include "inspect/render.hpp"

namespace zelm::inspect {

double metresPerPixel(const Viewport& view) {
    // Taken as the same at every latitude, so only the zoom matters: 110574 pixels per degree give
    // 1 metre per pixel.
    constexpr double kMetresPerDegreeLat = 110574;
    return kMetresPerDegreeLat / view.pixelsPerDegree;
}

PointKind pointKind(std::uint16_t type) {
    // The high byte is the group and the low byte is dropped: 0x2a05 gives 0x2a, food.
    const unsigned group = type >> 8;
    if (group >= 0x01 && group <= 0x11) return PointKind::city;
    if (group == 0x1e || group == 0x1f) return PointKind::region;
    // Compares the whole code, not the group, so 0x2801 ends up as other.
    if (type == 0x2800) return PointKind::address;
    switch (group) {
        case 0x2a: return PointKind::food;
        case 0x2b: return PointKind::lodging;
        case 0x2c: return PointKind::attraction;
        case 0x2d: return PointKind::entertainment;
        case 0x2e: return PointKind::shopping;
        case 0x2f: return PointKind::service;
        case 0x30: return PointKind::emergency;
        case 0x64: return PointKind::landmark;
        case 0x65: return PointKind::water;
        case 0x66: return PointKind::land;
        default: return PointKind::other;
    }
}

Rgb pointColour(PointKind kind) {
    switch (kind) {
        case PointKind::city: return rgb(0x202020);
        case PointKind::region: return rgb(0x6A5A7A);
        case PointKind::address: return rgb(0x8C8078);
        case PointKind::food: return rgb(0xC0602A);
        case PointKind::lodging: return rgb(0x1E64A8);
        case PointKind::attraction: return rgb(0x8A5A20);
        case PointKind::entertainment: return rgb(0xA0408A);
        case PointKind::shopping: return rgb(0x8A44B0);
        case PointKind::service: return rgb(0x3C6E9A);
        case PointKind::emergency: return rgb(0xC03030);
        case PointKind::landmark: return rgb(0x6A5440);
        case PointKind::water: return rgb(0x2F6FB0);
        case PointKind::land: return rgb(0x7A5230);
        case PointKind::other: return rgb(0x5A5A5A);
    }
    // Reached only by a value outside the enumerators. As the switch has no default, compilers can
    // warn when a new kind lacks a colour.
    return rgb(0x5A5A5A);
}

}  // namespace zelm::inspect
