#pragma once
// `zelm render`: draws one level of a map file into an image: polygons filled by type class, roads
// by type and road class with widths that follow the scale, other polylines by type, points as dots
// by their kind, labels when asked (labels.hpp).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/level_objects.hpp"
#include "inspect/options.hpp"
#include "inspect/progress.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

struct RenderSettings {
    std::uint32_t level = 0;  // must be below map.levels.size()
    std::optional<PixelSize> size;
    std::optional<BBox> bbox;
    bool labels = false;
};

// Degrees to pixels: equirectangular, longitudes shrunk by the cosine of the box's middle latitude so
// that shapes keep their proportions; the box is centred in the image and fills it in one direction.
// Web map tiles set `mercator` instead: latitudes then go through the spherical Mercator projection,
// which the tiles of a browser's map share.
struct Viewport {
    BBox box;
    int width = 0;
    int height = 0;
    double pixelsPerDegree = 1;  // of latitude (with `mercator`: at the middle of the box)
    double lonFactor = 1;        // cos(middle latitude)
    double originX = 0;          // pixel of box.minLon
    double originY = 0;          // pixel of box.maxLat
    double mercator = 0;         // pixels per unit of the Mercator ordinate; 0: equirectangular
    double mercatorTop = 0;      // the Mercator ordinate of box.maxLat

    [[nodiscard]] double x(double lon) const { return originX + (lon - box.minLon) * lonFactor * pixelsPerDegree; }
    [[nodiscard]] double y(double lat) const {
        if (mercator > 0) return originY + (mercatorTop - mercatorOrdinate(lat)) * mercator;
        return originY + (box.maxLat - lat) * pixelsPerDegree;
    }
    // ln(tan(45° + lat / 2)), latitude in degrees.
    [[nodiscard]] static double mercatorOrdinate(double lat) {
        constexpr double kRadians = 3.14159265358979323846 / 180;
        return std::log(std::tan((90 + lat) * kRadians / 2));
    }
};

// The box to draw when none is given: the map's bounds with a margin of 3 % on every side, or, when
// the header holds no usable bounds, those of the level's objects; a box that is a point or a line
// is widened to 0.001 degree.
[[nodiscard]] BBox defaultBox(const MapFile& map, std::uint32_t level);

// size: the image size, or 1024 pixels on the longer side of the box and the other side in
// proportion (at least 1).
[[nodiscard]] Viewport makeViewport(const BBox& box, std::optional<PixelSize> size);

// Pixels as cairo's ARGB32 keeps them: one premultiplied 0xAARRGGBB per pixel, rows top down.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    [[nodiscard]] std::uint32_t at(int px, int py) const {
        return pixels[std::size_t(py) * std::size_t(width) + std::size_t(px)];
    }
};

inline constexpr std::uint32_t kBackground = 0xFFF4F1EA;

[[nodiscard]] Image renderMap(const MapFile& map, const RenderSettings& settings, Progress& progress);

// The given objects of the map, those that meet the viewport's box, drawn into an image of the
// viewport's size; the labels placed so that none overlaps another or leaves the image.
[[nodiscard]] Image renderObjects(const MapFile& map, const LevelObjects& objects, const Viewport& view, bool labels,
                                  Progress& progress);

// Writes the image as PNG to the stream; the error text on failure.
[[nodiscard]] std::optional<std::string> writePng(const Image& image, std::FILE* stream);

enum class ImageFormat { png, svg, pdf };

// The format a file name asks for by its extension (.png, .svg, .pdf, in any case); nothing for any
// other extension and for none.
[[nodiscard]] std::optional<ImageFormat> imageFormatOf(std::string_view path);

// Draws the level as an SVG or PDF document onto the stream: the same drawing as renderMap, in
// vectors, on a page of the image's size with a pixel as a point. The error text on failure.
[[nodiscard]] std::optional<std::string> writeVectorImage(const MapFile& map, const RenderSettings& settings,
                                                          ImageFormat format, std::FILE* stream, Progress& progress);

}  // namespace zelm::inspect
