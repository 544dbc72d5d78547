#include "inspect/render.hpp"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <cassert>
#include <cctype>
#include <cmath>
#include <memory>

#include "inspect/display_text.hpp"
#include "inspect/level_objects.hpp"

// Drawing labels loads fonts through fontconfig, which keeps its caches until the process ends and
// never frees them. Under LeakSanitizer (the asan builds) that would fail every program and test that
// draws labels; the caches are the library's, so they are left out of the leak report, quietly (the
// tool's stderr carries only its own messages).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace zelm::inspect {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDefaultLongSide = 1024;
// Pixel coordinates are kept within this range: cairo works in fixed point, and a vertex far outside
// the image only has to lie in the right direction.
constexpr double kPixelLimit = 1e6;

struct Rgb {
    double r, g, b;
};

constexpr Rgb rgb(std::uint32_t hex) {
    return {double(hex >> 16 & 0xFF) / 255.0, double(hex >> 8 & 0xFF) / 255.0, double(hex & 0xFF) / 255.0};
}

// Polygon fill by the usual type ranges of MP maps.
Rgb polygonColour(std::uint16_t type) {
    if (type == 0x13) return rgb(0xD9CFC4);                                     // building
    if (type >= 0x28 && type <= 0x49) return rgb(0xA8CBEA);                     // sea, lakes, rivers
    if ((type >= 0x14 && type <= 0x20) || (type >= 0x4E && type <= 0x52)) return rgb(0xC5E0B4);  // parks, woods
    if (type >= 0x01 && type <= 0x12) return rgb(0xE8E2DA);                     // built-up areas
    return rgb(0xDDDDDD);
}

struct LineStyle {
    Rgb colour;
    double width;
    bool dashed;
};

// A road by its class (0 minor .. 4 major); classes above 4 are drawn as 4.
LineStyle roadStyle(std::uint8_t roadClass) {
    static const LineStyle kStyles[] = {
        {rgb(0x9A9A9A), 1.2, false}, {rgb(0x7D7D7D), 1.8, false}, {rgb(0xE0B040), 2.6, false},
        {rgb(0xE08A30), 3.4, false}, {rgb(0xC8502A), 4.2, false},
    };
    return kStyles[std::min<std::uint8_t>(roadClass, 4)];
}

LineStyle lineStyle(std::uint16_t type) {
    if (type == 0x18 || type == 0x1F || type == 0x26) return {rgb(0x5C8FD0), 1.4, false};  // streams, rivers
    if (type == 0x14) return {rgb(0x505050), 1.5, true};                                 // railway
    if (type >= 0x1C && type <= 0x1E) return {rgb(0x9060A0), 1.0, true};                 // boundaries
    return {rgb(0xA0A0A0), 1.0, false};
}

double clampPixel(double v) { return std::clamp(v, -kPixelLimit, kPixelLimit); }

struct Bounds {
    double minLon = HUGE_VAL, minLat = HUGE_VAL, maxLon = -HUGE_VAL, maxLat = -HUGE_VAL;
    void add(double lon, double lat) {
        if (!std::isfinite(lon) || !std::isfinite(lat)) return;
        minLon = std::min(minLon, lon);
        maxLon = std::max(maxLon, lon);
        minLat = std::min(minLat, lat);
        maxLat = std::max(maxLat, lat);
    }
    [[nodiscard]] bool valid() const { return minLon <= maxLon && minLat <= maxLat; }
    [[nodiscard]] bool meets(const BBox& b) const {
        return valid() && minLon <= b.maxLon && maxLon >= b.minLon && minLat <= b.maxLat && maxLat >= b.minLat;
    }
};

Bounds boundsOf(const std::vector<GeoPoint>& points) {
    Bounds b;
    for (const GeoPoint& p : points) b.add(p.lon, p.lat);
    return b;
}

// A box that is a point or a line in either direction gets some extent, so that it can be scaled.
BBox widened(BBox box) {
    constexpr double kMinExtent = 0.001;
    if (box.maxLon - box.minLon < kMinExtent) {
        const double mid = (box.minLon + box.maxLon) / 2;
        box.minLon = mid - kMinExtent / 2;
        box.maxLon = mid + kMinExtent / 2;
    }
    if (box.maxLat - box.minLat < kMinExtent) {
        const double mid = (box.minLat + box.maxLat) / 2;
        box.minLat = mid - kMinExtent / 2;
        box.maxLat = mid + kMinExtent / 2;
    }
    return box;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

Surface surfaceOver(std::uint32_t* pixels, int width, int height) {
    // For ARGB32 cairo's stride is always 4 × width, which is how Image lays its rows out.
    return Surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                       width, height, width * 4));
}

class Painter {
public:
    Painter(cairo_t* cr, const Viewport& view) : m_cr(cr), m_view(view) {}

    void path(const std::vector<GeoPoint>& points) {
        cairo_new_path(m_cr);
        for (const GeoPoint& p : points) {
            if (!std::isfinite(p.lon) || !std::isfinite(p.lat)) continue;
            cairo_line_to(m_cr, clampPixel(m_view.x(p.lon)), clampPixel(m_view.y(p.lat)));
        }
    }
    void fill(const std::vector<GeoPoint>& points, Rgb c) {
        path(points);
        cairo_close_path(m_cr);
        cairo_set_source_rgb(m_cr, c.r, c.g, c.b);
        cairo_fill_preserve(m_cr);
        cairo_set_line_width(m_cr, 0.6);
        cairo_set_source_rgba(m_cr, c.r * 0.8, c.g * 0.8, c.b * 0.8, 1);
        cairo_stroke(m_cr);
    }
    void stroke(const std::vector<GeoPoint>& points, const LineStyle& style) {
        if (points.size() == 1) {
            dot(points[0].lon, points[0].lat, style.width, style.colour);
            return;
        }
        path(points);
        const double dash[] = {4.0, 3.0};
        cairo_set_dash(m_cr, dash, style.dashed ? 2 : 0, 0);
        cairo_set_line_width(m_cr, style.width);
        cairo_set_source_rgb(m_cr, style.colour.r, style.colour.g, style.colour.b);
        cairo_stroke(m_cr);
        cairo_set_dash(m_cr, nullptr, 0, 0);
    }
    void dot(double lon, double lat, double radius, Rgb c) {
        cairo_new_path(m_cr);
        cairo_arc(m_cr, clampPixel(m_view.x(lon)), clampPixel(m_view.y(lat)), radius, 0, 2 * kPi);
        cairo_set_source_rgb(m_cr, c.r, c.g, c.b);
        cairo_fill(m_cr);
    }
    void label(double lon, double lat, const std::string& utf8) {
        if (utf8.empty() || !std::isfinite(lon) || !std::isfinite(lat)) return;
        cairo_move_to(m_cr, clampPixel(m_view.x(lon)) + 4, clampPixel(m_view.y(lat)) - 3);
        cairo_set_source_rgb(m_cr, 0.15, 0.15, 0.15);
        cairo_show_text(m_cr, utf8.c_str());
    }

private:
    cairo_t* m_cr;
    const Viewport& m_view;
};

}  // namespace

BBox defaultBox(const MapFile& map, std::uint32_t level) {
    const FileHeader& h = map.header;
    Bounds b;
    if (std::isfinite(h.minLon) && std::isfinite(h.minLat) && std::isfinite(h.maxLon) && std::isfinite(h.maxLat) &&
        h.minLon <= h.maxLon && h.minLat <= h.maxLat) {
        b.add(h.minLon, h.minLat);
        b.add(h.maxLon, h.maxLat);
    } else {
        const LevelObjects objects = levelObjects(map, level);
        for (const std::uint32_t i : objects.points) b.add(map.points[i].lon, map.points[i].lat);
        for (const std::uint32_t i : objects.polylines)
            for (const GeoPoint& p : map.polylines[i].points) b.add(p.lon, p.lat);
        for (const std::uint32_t i : objects.polygons)
            for (const GeoPoint& p : map.polygons[i].points) b.add(p.lon, p.lat);
    }
    if (!b.valid()) return widened(BBox{0, 0, 0, 0});
    const double marginLon = (b.maxLon - b.minLon) * 0.03;
    const double marginLat = (b.maxLat - b.minLat) * 0.03;
    return widened(BBox{b.minLon - marginLon, b.minLat - marginLat, b.maxLon + marginLon, b.maxLat + marginLat});
}

Viewport makeViewport(const BBox& box, std::optional<PixelSize> size) {
    Viewport v;
    v.box = box;
    const double midLat = (box.minLat + box.maxLat) / 2;
    v.lonFactor = std::max(0.01, std::cos(midLat * kPi / 180));
    const double spanX = (box.maxLon - box.minLon) * v.lonFactor;
    const double spanY = box.maxLat - box.minLat;
    if (size) {
        v.width = size->width;
        v.height = size->height;
    } else if (spanX >= spanY) {
        v.width = kDefaultLongSide;
        v.height = std::max(1, int(std::lround(kDefaultLongSide * spanY / spanX)));
    } else {
        v.height = kDefaultLongSide;
        v.width = std::max(1, int(std::lround(kDefaultLongSide * spanX / spanY)));
    }
    v.pixelsPerDegree = std::min(v.width / spanX, v.height / spanY);
    v.originX = (v.width - spanX * v.pixelsPerDegree) / 2;
    v.originY = (v.height - spanY * v.pixelsPerDegree) / 2;
    return v;
}

namespace {

// Draws the level onto a surface of the viewport's size whose background is painted already: the
// pixels of a PNG, or the page of a vector format.
void drawLevel(const Surface& surface, const MapFile& map, const RenderSettings& settings, const BBox& box,
               const Viewport& view, Progress& progress) {
    const Context context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Painter paint(cr, view);

    const LevelObjects objects = levelObjects(map, settings.level);
    const RoadOfPolyline roadOf(map);
    const std::uint64_t total = objects.points.size() + objects.polylines.size() + objects.polygons.size();
    std::uint64_t done = 0;
    progress.start("rendering", total);

    // Larger polygons first, so that buildings stay visible on the parks and districts around them.
    std::vector<std::pair<double, std::uint32_t>> polygons;
    for (const std::uint32_t i : objects.polygons) {
        const Bounds b = boundsOf(map.polygons[i].points);
        if (b.meets(box)) polygons.push_back({(b.maxLon - b.minLon) * (b.maxLat - b.minLat), i});
    }
    std::stable_sort(polygons.begin(), polygons.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [area, i] : polygons) {
        paint.fill(map.polygons[i].points, polygonColour(map.polygons[i].type));
        progress.update(++done);
    }

    // Other lines below the roads, minor roads below major ones.
    std::vector<std::pair<int, std::uint32_t>> lines;
    for (const std::uint32_t i : objects.polylines) {
        if (!boundsOf(map.polylines[i].points).meets(box)) continue;
        const std::uint32_t road = roadOf(i);
        lines.push_back({road == kNoRecord ? -1 : int(map.roads[road].roadClass), i});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [roadClass, i] : lines) {
        const ShapeRecord& s = map.polylines[i];
        paint.stroke(s.points, roadClass < 0 ? lineStyle(s.type) : roadStyle(std::uint8_t(roadClass)));
        progress.update(++done);
    }

    for (const std::uint32_t i : objects.points) {
        const PointRecord& p = map.points[i];
        Bounds b;
        b.add(p.lon, p.lat);
        if (b.meets(box)) {
            const bool address = p.type == 0x2800;
            paint.dot(p.lon, p.lat, address ? 1.5 : 2.5, rgb(address ? 0x8A8A8A : 0xA0302A));
        }
        progress.update(++done);
    }

    if (settings.labels) {
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 10);
        for (const auto& [roadClass, i] : lines) {
            const ShapeRecord& s = map.polylines[i];
            if (s.label.empty()) continue;
            const GeoPoint& mid = s.points[s.points.size() / 2];
            paint.label(mid.lon, mid.lat, decodeText(map.header.codePage, s.label).utf8);
        }
        for (const std::uint32_t i : objects.points) {
            const PointRecord& p = map.points[i];
            if (p.type == 0x2800) continue;
            paint.label(p.lon, p.lat, decodeText(map.header.codePage, p.label).utf8);
        }
    }
    cairo_surface_flush(surface.get());
    progress.finish();
}

// cairo's output function onto a stdio stream.
cairo_status_t writeToStream(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                    : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

Image renderMap(const MapFile& map, const RenderSettings& settings, Progress& progress) {
    const BBox box = settings.bbox ? *settings.bbox : defaultBox(map, settings.level);
    const Viewport view = makeViewport(box, settings.size);
    Image image;
    image.width = view.width;
    image.height = view.height;
    image.pixels.assign(std::size_t(view.width) * std::size_t(view.height), kBackground);
    drawLevel(surfaceOver(image.pixels.data(), image.width, image.height), map, settings, box, view, progress);
    return image;
}

std::optional<std::string> writePng(const Image& image, std::FILE* stream) {
    // Writing only reads the pixels.
    const Surface surface = surfaceOver(const_cast<std::uint32_t*>(image.pixels.data()), image.width, image.height);
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), writeToStream, stream);
    if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status));
    return std::nullopt;
}

std::optional<ImageFormat> imageFormatOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "png") return ImageFormat::png;
    if (extension == "svg") return ImageFormat::svg;
    if (extension == "pdf") return ImageFormat::pdf;
    return std::nullopt;
}

std::optional<std::string> writeVectorImage(const MapFile& map, const RenderSettings& settings, ImageFormat format,
                                            std::FILE* stream, Progress& progress) {
    assert(format != ImageFormat::png);
    const BBox box = settings.bbox ? *settings.bbox : defaultBox(map, settings.level);
    const Viewport view = makeViewport(box, settings.size);
    const Surface surface(format == ImageFormat::svg
                              ? cairo_svg_surface_create_for_stream(writeToStream, stream, view.width, view.height)
                              : cairo_pdf_surface_create_for_stream(writeToStream, stream, view.width, view.height));
    {
        const Context background(cairo_create(surface.get()));
        const Rgb paper = rgb(kBackground & 0xFFFFFF);
        cairo_set_source_rgb(background.get(), paper.r, paper.g, paper.b);
        cairo_paint(background.get());
    }
    drawLevel(surface, map, settings, box, view, progress);
    // The document is complete (and its last bytes written) only once the surface is finished.
    cairo_surface_finish(surface.get());
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status));
    return std::nullopt;
}

}  // namespace zelm::inspect
