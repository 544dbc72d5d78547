#include "inspect/render.hpp"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <cassert>
#include <cctype>
#include <cmath>
#include <memory>

#include "inspect/labels.hpp"
#include "inspect/level_objects.hpp"
#include "inspect/map_style.hpp"

// Drawing labels loads fonts through fontconfig, which keeps its caches until the process ends and
// never frees them. Under LeakSanitizer (the asan builds) that would fail every program and test that
// draws labels; the caches are the library's, so they are left out of the leak report, quietly (the
// tool's stderr carries only its own messages).
// NOLINTBEGIN(bugprone-reserved-identifier): the sanitizer runtime looks these names up.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
// NOLINTEND(bugprone-reserved-identifier)

namespace zelm::inspect {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDefaultLongSide = 1024;
// Pixel coordinates are kept within this range: cairo works in fixed point, and a vertex far outside
// the image only has to lie in the right direction.
constexpr double kPixelLimit = 1e6;

// Polygon fill by the usual type ranges of MP maps; nothing for the areas that only say where the map
// is (0x4a, 0x4b), which would hide everything below them.
std::optional<Rgb> polygonColour(std::uint16_t type) {
    if (type == 0x4a || type == 0x4b) return std::nullopt;
    if (type == 0x13) return rgb(0xD9D0C7);                                                      // building
    if ((type >= 0x28 && type <= 0x49) || type == 0x4c) return rgb(0xAAD3DF);                    // sea, lakes, rivers
    if (type == 0x50) return rgb(0xADD19E);                                                      // wood
    if (type == 0x4d) return rgb(0xEEF6FA);                                                      // glacier
    if (type == 0x53) return rgb(0xF2E8C8);                                                      // sand, flats
    if (type == 0x1a) return rgb(0xC8DCC4);                                                      // cemetery
    if (type == 0x19 || type == 0x18) return rgb(0xBDE5C8);                                      // sport, golf
    if ((type >= 0x14 && type <= 0x20) || (type >= 0x4e && type <= 0x52)) return rgb(0xCDEBB0);  // parks, scrub
    if (type == 0x05 || type == 0x06) return rgb(0xE4E0DA);                                      // parking
    if (type == 0x0a) return rgb(0xF2EBC6);                                                      // school, university
    if (type == 0x0b) return rgb(0xF4DCDA);                                                      // hospital
    if (type == 0x0c) return rgb(0xE8DCE4);                                                      // industrial
    if (type == 0x08) return rgb(0xF2DCE0);                                                      // shopping
    if (type == 0x04) return rgb(0xF0D8D0);                                                      // military
    if (type == 0x07 || type == 0x0e) return rgb(0xDCD8E8);                                      // airport, runway
    if (type >= 0x01 && type <= 0x12) return rgb(0xEAE5DE);                                      // built-up areas
    return rgb(0xE2DED6);
}

enum class Stroke : std::uint8_t { solid, dashed, rail };

// A line as drawn at the picture's scale: a casing below it where it is wide enough.
struct LineStyle {
    Rgb colour;
    double width;
    Stroke stroke = Stroke::solid;
    std::optional<Rgb> casing = std::nullopt;
};

// Width in pixels of something `metres` wide on the ground, within what stays legible.
double widthAt(double metres, double scale, double least, double most) {
    return std::clamp(metres / scale, least, most);
}

// A road by its type and its class (0 minor .. 4 major; classes above 4 are drawn as 4); nothing for
// footpaths and tracks where the scale would only make them noise.
std::optional<LineStyle> roadStyle(std::uint16_t type, std::uint8_t roadClass, double scale) {
    constexpr double kPathsUpTo = 5;    // metres per pixel
    constexpr double kCasedFrom = 2.4;  // pixels
    if (type == 0x16) {
        if (scale > kPathsUpTo) return std::nullopt;
        return LineStyle{rgb(0xC08A72), widthAt(2, scale, 0.8, 1.8), Stroke::dashed};
    }
    if (type == 0x0a) {
        if (scale > 3 * kPathsUpTo) return std::nullopt;
        return LineStyle{rgb(0x9C7A48), widthAt(3.5, scale, 0.8, 3), Stroke::dashed};
    }
    struct Look {
        std::uint32_t fill, casing, thin;
        double metres, least, most;
    };
    static const Look kLooks[] = {
        {0xFFFFFF, 0xC4BAAE, 0xA8A098, 7, 0.6, 16},  {0xFFFFFF, 0xB2A89C, 0x9C948A, 9, 0.9, 18},
        {0xF8FAC0, 0xB4B070, 0xB0AC68, 12, 1.3, 20}, {0xFCD6A4, 0xC6925A, 0xD8A060, 14, 1.7, 22},
        {0xE990A0, 0xBE5A6C, 0xD4707E, 18, 2.2, 24},
    };
    const Look& look = kLooks[std::min<std::uint8_t>(roadClass, 4)];
    const double metres = type == 0x07 ? look.metres * 0.6 : look.metres;
    const double width = widthAt(metres, scale, look.least, look.most);
    if (width < kCasedFrom) return LineStyle{rgb(look.thin), width};
    return LineStyle{rgb(look.fill), width, Stroke::solid, rgb(look.casing)};
}

LineStyle lineStyle(std::uint16_t type, double scale) {
    if (type == 0x1f) return {rgb(0x8CBBE0), widthAt(14, scale, 1.4, 14)};                // river
    if (type == 0x18) return {rgb(0x8CBBE0), widthAt(3, scale, 0.9, 3)};                  // stream
    if (type == 0x26) return {rgb(0x8CBBE0), widthAt(3, scale, 0.9, 3), Stroke::dashed};  // intermittent
    if (type == 0x14) return {rgb(0x8C8C8C), widthAt(3, scale, 1.2, 3.4), Stroke::rail};  // railway
    if (type >= 0x1c && type <= 0x1e) return {rgb(0xA07AB8), 1.3, Stroke::dashed};        // boundaries
    if (type == 0x15) return {rgb(0x7FA8C8), 1.0};                                        // coastline
    return {rgb(0xA8A8A8), 0.9};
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
    void fill(const std::vector<GeoPoint>& points, Rgb c, bool outlined) {
        path(points);
        cairo_close_path(m_cr);
        cairo_set_source_rgb(m_cr, c.r, c.g, c.b);
        if (!outlined) {
            cairo_fill(m_cr);
            return;
        }
        cairo_fill_preserve(m_cr);
        cairo_set_line_width(m_cr, 0.7);
        cairo_set_source_rgb(m_cr, c.r * 0.82, c.g * 0.82, c.b * 0.82);
        cairo_stroke(m_cr);
    }
    // The casing of a line: its outline, drawn below the lines so that crossings join.
    void casing(const std::vector<GeoPoint>& points, const LineStyle& style) {
        if (!style.casing || points.size() < 2) return;
        path(points);
        cairo_set_line_width(m_cr, style.width + 2);
        cairo_set_source_rgb(m_cr, style.casing->r, style.casing->g, style.casing->b);
        cairo_stroke(m_cr);
    }
    void stroke(const std::vector<GeoPoint>& points, const LineStyle& style) {
        if (points.size() == 1) {
            dot(points[0].lon, points[0].lat, style.width, style.colour);
            return;
        }
        path(points);
        const double dash[] = {std::max(3.0, 2 * style.width), std::max(2.0, 1.5 * style.width)};
        cairo_set_dash(m_cr, dash, style.stroke == Stroke::dashed ? 2 : 0, 0);
        cairo_set_line_width(m_cr, style.width);
        cairo_set_source_rgb(m_cr, style.colour.r, style.colour.g, style.colour.b);
        if (style.stroke == Stroke::rail) {
            // Railways: white dashes along a grey line.
            cairo_stroke_preserve(m_cr);
            const double ties[] = {3 * style.width, 3 * style.width};
            cairo_set_dash(m_cr, ties, 2, 0);
            cairo_set_line_width(m_cr, style.width * 0.5);
            cairo_set_source_rgb(m_cr, 1, 1, 1);
        }
        cairo_stroke(m_cr);
        cairo_set_dash(m_cr, nullptr, 0, 0);
    }
    void dot(double lon, double lat, double radius, Rgb c, std::optional<Rgb> ring = std::nullopt) {
        cairo_new_path(m_cr);
        cairo_arc(m_cr, clampPixel(m_view.x(lon)), clampPixel(m_view.y(lat)), radius, 0, 2 * kPi);
        cairo_set_source_rgb(m_cr, c.r, c.g, c.b);
        if (!ring) {
            cairo_fill(m_cr);
            return;
        }
        cairo_fill_preserve(m_cr);
        cairo_set_line_width(m_cr, 1);
        cairo_set_source_rgb(m_cr, ring->r, ring->g, ring->b);
        cairo_stroke(m_cr);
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

// Draws the objects onto a surface of the viewport's size whose background is painted already: the
// pixels of a PNG or a tile, or the page of a vector format.
void drawObjects(const Surface& surface, const MapFile& map, const LevelObjects& objects, const Viewport& view,
                 bool labels, Progress& progress) {
    const BBox& box = view.box;
    const double scale = metresPerPixel(view);
    const Context context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Painter paint(cr, view);

    const RoadOfPolyline roadOf(map);
    const std::uint64_t total = objects.points.size() + objects.polylines.size() + objects.polygons.size();
    std::uint64_t done = 0;
    progress.start("rendering", total);

    // Larger polygons first, so that buildings stay visible on the parks and districts around them.
    std::vector<std::pair<double, std::uint32_t>> polygons;
    for (const std::uint32_t i : objects.polygons) {
        const Bounds b = boundsOf(map.polygons[i].points);
        if (b.meets(box)) polygons.emplace_back((b.maxLon - b.minLon) * (b.maxLat - b.minLat), i);
    }
    std::stable_sort(polygons.begin(), polygons.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    constexpr double kOutlinesUpTo = 3;  // metres per pixel: finer outlines would only grey the picture
    for (const auto& [area, i] : polygons) {
        if (const std::optional<Rgb> colour = polygonColour(map.polygons[i].type)) {
            paint.fill(map.polygons[i].points, *colour, scale <= kOutlinesUpTo);
        }
        progress.update(++done);
    }

    // Other lines below the roads, minor roads below major ones, all casings below all roads.
    struct Line {
        int order;  // -1 for lines that are no roads, else the road class
        std::uint32_t polyline;
        LineStyle style;
    };
    std::vector<Line> lines;
    for (const std::uint32_t i : objects.polylines) {
        const ShapeRecord& s = map.polylines[i];
        if (!boundsOf(s.points).meets(box)) continue;
        const std::uint32_t road = roadOf(i);
        if (road == kNoRecord) {
            lines.push_back({-1, i, lineStyle(s.type, scale)});
        } else if (const std::optional<LineStyle> style = roadStyle(s.type, map.roads[road].roadClass, scale)) {
            lines.push_back({int(map.roads[road].roadClass), i, *style});
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.order < b.order; });
    for (const Line& line : lines) paint.casing(map.polylines[line.polyline].points, line.style);
    for (const Line& line : lines) {
        paint.stroke(map.polylines[line.polyline].points, line.style);
        progress.update(++done);
    }

    // Address points only where single houses can be told apart; other points where the picture is
    // not too coarse for them, towns always.
    constexpr double kAddressesUpTo = 1.5;
    constexpr double kPointsUpTo = 8;
    for (const std::uint32_t i : objects.points) {
        const PointRecord& p = map.points[i];
        Bounds b;
        b.add(p.lon, p.lat);
        const PointKind kind = pointKind(p.type);
        if (b.meets(box)) {
            if (kind == PointKind::address) {
                if (scale <= kAddressesUpTo) paint.dot(p.lon, p.lat, 1.3, rgb(0xB4A89C));
            } else if (kind == PointKind::city) {
                paint.dot(p.lon, p.lat, 3.5, rgb(0xFFFFFF), rgb(0x202020));
            } else if (scale <= kPointsUpTo) {
                paint.dot(p.lon, p.lat, scale <= 2 ? 3.2 : 2.6, pointColour(kind), rgb(0xFFFFFF));
            }
        }
        progress.update(++done);
    }

    if (labels) drawLabels(cr, layoutLabels(cr, view, map, objects, roadOf));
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
    return renderObjects(map, levelObjects(map, settings.level), makeViewport(box, settings.size), settings.labels,
                         progress);
}

Image renderObjects(const MapFile& map, const LevelObjects& objects, const Viewport& view, bool labels,
                    Progress& progress) {
    Image image;
    image.width = view.width;
    image.height = view.height;
    image.pixels.assign(std::size_t(view.width) * std::size_t(view.height), kBackground);
    drawObjects(surfaceOver(image.pixels.data(), image.width, image.height), map, objects, view, labels, progress);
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
    drawObjects(surface, map, levelObjects(map, settings.level), view, settings.labels, progress);
    // The document is complete (and its last bytes written) only once the surface is finished.
    cairo_surface_finish(surface.get());
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status));
    return std::nullopt;
}

}  // namespace zelm::inspect
