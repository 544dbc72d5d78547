/*
 * Draws small maps and checks the resulting pixels and image files. A Town turns map data into
 * file bytes and reads them back, so each picture comes from a parsed map; rendered then draws it
 * without progress output. To find an object in the picture, a test builds a Viewport from the
 * same box and size as the render and lets pixelAt turn degrees into a pixel. Tests that only care
 * whether something was drawn count the pixels that differ from kBackground. The file tests write
 * to a temporary stream, rewind it and read the result back.
 */
#include "inspect/render.hpp"

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "fixture_map.hpp"

namespace zelm::inspect {
namespace {

// The order of the members matters: they are initialised as declared, and map is read from bytes,
// so bytes must come first. The buffer also lives as long as the map made from it.
struct Town {
    std::vector<std::uint8_t> bytes;
    MapFile map;
    explicit Town(MapData data = test::townMap())
        : bytes(test::writeFile(std::move(data))), map(readMap({bytes.data(), bytes.size()})) {}
};

Image rendered(const MapFile& map, const RenderSettings& settings) {
    Progress quiet(nullptr, false);
    return renderMap(map, settings, quiet);
}

// Rounds down to the pixel that contains the point. A plain cast would round towards zero and put
// -0.5 in pixel 0 instead of -1.
std::uint32_t pixelAt(const Image& image, const Viewport& view, double lon, double lat) {
    return image.at(int(std::floor(view.x(lon))), int(std::floor(view.y(lat))));
}

std::size_t drawnPixels(const Image& image) {
    std::size_t n = 0;
    for (const std::uint32_t p : image.pixels) n += p != kBackground;
    return n;
}

TEST(Viewport, FitsTheBoxCentredAndKeepsProportions) {
    const BBox box{37.0, 55.0, 38.0, 56.0};
    const Viewport auto_ = makeViewport(box, std::nullopt);
    // A degree of longitude is shorter on the ground than a degree of latitude: the box is taller.
    const double shrink = std::cos(55.5 * 3.14159265358979323846 / 180);
    // The height is the longer side and gets 1024. The cosine of 55.5 degrees is about 0.566, so
    // the width is about 580.
    EXPECT_EQ(auto_.height, 1024);
    EXPECT_EQ(auto_.width, int(std::lround(1024 * shrink)));
    // The width is rounded to whole pixels, so the box may miss the left and right edges by a
    // fraction; the height fits exactly.
    EXPECT_NEAR(auto_.x(37.0), 0, 0.5);
    EXPECT_NEAR(auto_.x(38.0), auto_.width, 0.5);
    EXPECT_NEAR(auto_.y(56.0), 0, 1e-9);
    EXPECT_NEAR(auto_.y(55.0), 1024, 1e-6);

    // In a square picture the height sets the scale, 400 pixels to a degree of latitude. The box
    // is then about 227 pixels wide, which leaves some 87 empty on either side.
    const Viewport fixed = makeViewport(box, PixelSize{400, 400});
    EXPECT_EQ(fixed.width, 400);
    EXPECT_NEAR(fixed.y(56.0), 0, 1e-9);
    EXPECT_NEAR(fixed.y(55.0), 400, 1e-9);
    EXPECT_NEAR(fixed.x(37.5), 200, 1e-9);  // centred across
    EXPECT_NEAR(fixed.x(38.0) - fixed.x(37.0), 400 * shrink, 1e-9);
}

TEST(Render, ObjectsLeavePixelsWhereTheyAre) {
    const Town town;
    // The fields are level, size, box and labels, in this order; without a box the picture covers
    // defaultBox.
    const RenderSettings settings{0, PixelSize{300, 300}, std::nullopt, false};
    const Image image = rendered(town.map, settings);
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 300);
    // Must use the level and size of the render, or the degrees below would lead to other pixels.
    const Viewport view = makeViewport(defaultBox(town.map, 0), settings.size);

    EXPECT_NE(pixelAt(image, view, 37.605, 55.705), kBackground);    // the point "Cafe"
    EXPECT_NE(pixelAt(image, view, 37.615, 55.715), kBackground);    // the address point
    EXPECT_NE(pixelAt(image, view, 37.6145, 55.7045), kBackground);  // inside the polygon
    EXPECT_NE(pixelAt(image, view, 37.6055, 55.7055), kBackground);  // on the road
    EXPECT_EQ(pixelAt(image, view, 37.6020, 55.7170), kBackground);  // nothing in the north-west
    EXPECT_EQ(image.at(0, 0), kBackground);

    // Level 1 has the road only.
    const Image level1 = rendered(town.map, {1, PixelSize{300, 300}, std::nullopt, false});
    // The view was made for level 0, so this holds only while the default box of level 1 puts
    // these points on the same spots.
    EXPECT_EQ(pixelAt(level1, view, 37.6145, 55.7045), kBackground);
    EXPECT_NE(pixelAt(level1, view, 37.610, 55.710), kBackground);
}

TEST(Render, BoxAndLabelsChangeWhatIsDrawn) {
    const Town town;
    // The town lies near 37.6, 55.7, far outside this box, so not one pixel may change.
    const Image away = rendered(town.map, {0, PixelSize{64, 64}, BBox{10, 10, 11, 11}, false});
    EXPECT_EQ(drawnPixels(away), 0u);
    const std::size_t plain = drawnPixels(rendered(town.map, {0, PixelSize{300, 300}, std::nullopt, false}));
    // Only the label flag differs from the plain picture, so the additional pixels come from the
    // labels.
    const std::size_t labelled = drawnPixels(rendered(town.map, {0, PixelSize{300, 300}, std::nullopt, true}));
    EXPECT_GT(plain, 0u);
    EXPECT_GT(labelled, plain);
    // Without a size the longer side is 1024.
    const Image sized = rendered(town.map, {0, std::nullopt, std::nullopt, false});
    EXPECT_EQ(std::max(sized.width, sized.height), 1024);
}

TEST(Render, MapWithoutObjectsOrUsableBoundsStillDraws) {
    MapData data = test::townMap();
    // NaN corners make the stated bounds unusable, and the box has to be worked out from the
    // objects.
    data.minLon = data.minLat = NAN;
    const Town nanBounds(std::move(data));
    const BBox box = defaultBox(nanBounds.map, 0);  // from the objects instead
    EXPECT_LT(box.minLon, 37.601);
    EXPECT_GT(box.maxLat, 55.719);
    EXPECT_GT(drawnPixels(rendered(nanBounds.map, {0, PixelSize{100, 100}, std::nullopt, true})), 0u);

    // One level and no objects: there is nothing to take a box from, yet rendering must still give
    // a plain background.
    MapData empty;
    empty.levels.push_back(test::level(24, 0, 0, 0.01f));
    const Town nothing(std::move(empty));
    EXPECT_EQ(drawnPixels(rendered(nothing.map, {0, std::nullopt, std::nullopt, true})), 0u);
}

TEST(Render, WritesAPngThatReadsBack) {
    const Town town;
    const Image image = rendered(town.map, {0, PixelSize{120, 80}, std::nullopt, false});
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The result tests false on success, here and for writeVectorImage.
    EXPECT_FALSE(writePng(image, file));
    // The same stream is used for writing and reading, and C requires a reposition between the
    // two.
    std::rewind(file);
    // Has no captures, so it converts to the function pointer cairo expects; the stream travels in
    // closure. A short read counts as an error because cairo needs the full length.
    const auto read = [](void* closure, unsigned char* data, unsigned int length) {
        return std::fread(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                       : CAIRO_STATUS_READ_ERROR;
    };
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(read, file);
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 120);
    EXPECT_EQ(cairo_image_surface_get_height(png), 80);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    std::size_t differing = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) {
            std::uint32_t p = 0;
            // Rows are stride bytes apart, which may be more than 4 * width. Copying the four
            // bytes avoids an unaligned or wrongly typed read.
            std::memcpy(&p, data + y * stride + 4 * x, 4);
            differing += p != image.at(x, y);
        }
    }
    EXPECT_EQ(differing, 0u);
    cairo_surface_destroy(png);
    std::fclose(file);
}

TEST(Render, FormatFollowsTheExtension) {
    struct Case {
        const char* path;
        std::optional<ImageFormat> format;
    };
    // Letter case is ignored and only the last extension of the file name counts: map.png.gz is no
    // PNG, nor is a file without extension in the folder maps.png. An empty {} means no known
    // format.
    for (const Case& c : {Case{"map.png", ImageFormat::png}, Case{"out/MAP.PNG", ImageFormat::png},
                          Case{"map.svg", ImageFormat::svg}, Case{"map.Pdf", ImageFormat::pdf}, Case{"map.jpg", {}},
                          Case{"map", {}}, Case{"maps.png/map", {}}, Case{"map.png.gz", {}}}) {
        EXPECT_EQ(imageFormatOf(c.path), c.format) << c.path;
    }
}

// SVG and PDF are the same drawing in vectors: a page of the image's size on the background colour.
TEST(Render, WritesSvgAndPdfDocumentsOfTheImageSize) {
    const Town town;
    Progress quiet(nullptr, false);
    for (const ImageFormat format : {ImageFormat::svg, ImageFormat::pdf}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(writeVectorImage(town.map, {0, PixelSize{120, 80}, std::nullopt, true}, format, file, quiet));
        std::rewind(file);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
        if (format == ImageFormat::svg) {
            // rfind with position 0 can match only at the start, so this tests the beginning of
            // the text.
            EXPECT_EQ(text.rfind("<?xml", 0), 0u);
            EXPECT_NE(text.find("width=\"120\" height=\"80\""), std::string::npos);
            // The channels are shares of 255: 244, 241 and 234.
            EXPECT_NE(text.find("rgb(95.686275%,94.509804%,91.764706%)"), std::string::npos);  // kBackground
            EXPECT_NE(text.find("<path"), std::string::npos);                                  // the objects, as paths
        } else {
            EXPECT_EQ(text.rfind("%PDF-", 0), 0u);
            // One pixel becomes one unit of the page, so 120 by 80 pixels give a page of 120 by
            // 80.
            EXPECT_NE(text.find("/MediaBox [ 0 0 120 80 ]"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace zelm::inspect
