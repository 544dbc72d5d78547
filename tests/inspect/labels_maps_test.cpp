// Labels of real maps, at their full extent and at the scale of a city block: inside the picture,
// none over another, no MP code drawn. The example map always; the maps of SHARED_DATA (the
// project's folder of real maps beside the source tree) when that folder is there.
#include <cairo.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "converted.hpp"
#include "inspect/labels.hpp"
#include "label_checks.hpp"

namespace zelm::inspect {
namespace {

namespace fs = std::filesystem;

// The labels `zelm render --labels` places for the view.
std::vector<PlacedLabel> laidOut(const MapFile& map, const Viewport& view) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view.width, view.height), &cairo_surface_destroy);
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    return layoutLabels(cr.get(), view, map, levelObjects(map, 0), RoadOfPolyline(map));
}

// Around the middle of the map, 1.1 km by 1 km in 1024 pixels.
Viewport blockView(const MapFile& map) {
    const BBox all = defaultBox(map, 0);
    const double lon = (all.minLon + all.maxLon) / 2;
    const double lat = (all.minLat + all.maxLat) / 2;
    return makeViewport(BBox{lon - 0.008, lat - 0.0045, lon + 0.008, lat + 0.0045}, std::nullopt);
}

std::size_t expectLegibleViews(const std::vector<std::uint8_t>& bytes) {
    const MapFile map = readMap(test::viewOf(bytes));
    std::size_t placed = 0;
    for (const Viewport& view : {makeViewport(defaultBox(map, 0), std::nullopt), blockView(map)}) {
        const std::vector<PlacedLabel> labels = laidOut(map, view);
        test::expectLegible(labels, view);
        placed += labels.size();
    }
    return placed;
}

TEST(MapLabels, ExampleMapAtFullExtentAndCloseUp) { EXPECT_GT(expectLegibleViews(test::example()), 5u); }

TEST(MapLabels, RealMapsAtFullExtentAndCloseUp) {
    if (!fs::is_directory(SHARED_DATA)) GTEST_SKIP() << "no folder " << SHARED_DATA;
    std::size_t maps = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(SHARED_DATA)) {
        if (entry.path().extension() != ".mp") continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_GT(expectLegibleViews(test::convert(entry.path())), 5u);
        ++maps;
    }
    EXPECT_GT(maps, 0u);
}

}  // namespace
}  // namespace zelm::inspect
