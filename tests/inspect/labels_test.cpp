/*
 * Checks labels from their raw text to their places on a picture. The first group reads label
 * codes into a name, a shield and a height; the second compares LabelSpace, which decides whether
 * boxes are free, with a plain search; the last lays out whole maps at several scales and looks at
 * which labels survive. The layout tests write a changed town map to bytes, read it back and pass
 * it to layoutLabels with a cairo context, and no test looks at pixels.
 */
#include "inspect/labels.hpp"

#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>

#include "fixture_map.hpp"
#include "label_checks.hpp"

namespace zelm::inspect {
namespace {

// One label as stored and what reading it must give. The shield's text is kept apart from shown,
// so a label that is nothing but a shield has an empty shown.
struct LabelCase {
    std::string_view label;
    std::string_view name;
    Shield shield;
    std::string_view shieldRef;
    std::string_view shown;
};

class ReadLabelText : public ::testing::TestWithParam<LabelCase> {};

// For "~[0x05]O2 Kongens Nytorv" the code picks the shield, the text up to the space becomes its
// reference, and the rest is the name.
TEST_P(ReadLabelText, ReadsTheCodesAndDrawsNoneOfThem) {
    const LabelCase& c = GetParam();
    const LabelText t = readLabelText(c.label);
    EXPECT_EQ(t.name, c.name);
    EXPECT_EQ(t.shield, c.shield);
    EXPECT_EQ(t.shieldRef, c.shieldRef);
    EXPECT_EQ(t.shown(), c.shown);
}

// Heights are rounded to whole numbers (2643.6 gives 2644) and dropped when they are missing or
// not a number. A code may also be stored as a single control byte. The literal with \x05 is split
// because a hex escape takes in as many hex digits as follow, and would swallow the E20.
INSTANTIATE_TEST_SUITE_P(
    Examples, ReadLabelText,
    ::testing::Values(
        LabelCase{"Kongens Nytorv", "Kongens Nytorv", Shield::none, "", "Kongens Nytorv"},
        LabelCase{"~[0x05]O2 Kongens Nytorv", "Kongens Nytorv", Shield::major, "O2", "Kongens Nytorv"},
        LabelCase{"~[0x04]A8-E74-E80 La Provencale", "La Provencale", Shield::box, "A8-E74-E80", "La Provencale"},
        LabelCase{"~[0x06]CG1a", "", Shield::minor, "CG1a", ""},
        LabelCase{"~[0x2a]95", "", Shield::motorway, "95", ""},  // the second set of shield codes
        LabelCase{"Pic de Sotllo~[0x1f]3072", "Pic de Sotllo", Shield::none, "", "Pic de Sotllo 3072"},
        LabelCase{"Pic des Rouges~[0x1f]2643.6", "Pic des Rouges", Shield::none, "", "Pic des Rouges 2644"},
        LabelCase{"~[0x1f]2814", "", Shield::none, "", "2814"},
        LabelCase{"Alt del Griu~[0x1f]", "Alt del Griu", Shield::none, "", "Alt del Griu"},  // no height
        LabelCase{"Col~[0x1f]high", "Col", Shield::none, "", "Col"},                         // not a number
        LabelCase{"North~[0x1e]South", "North South", Shield::none, "", "North South"},      // a separator code
        LabelCase{"\x05"
                  "E20  Ring\x1e"
                  "Road",
                  "Ring Road", Shield::major, "E20", "Ring Road"},  // as bytes
        LabelCase{"~[0X1F]12", "", Shield::none, "", "12"},
        LabelCase{"~[0x]x ~[0x12345]y ~[05]z", "~[0x]x ~[0x12345]y ~[05]z", Shield::none, "",
                  "~[0x]x ~[0x12345]y ~[05]z"},  // no codes: kept as text
        LabelCase{"~[0x05]", "", Shield::none, "", ""}));

// The buckets against every pair of boxes, on random boxes of text size.
TEST(LabelSpace, AgreesWithTestingEveryPlacedBox) {
    // The fixed seed repeats the same boxes on each run, so a failing round and label can be found
    // again.
    std::mt19937 random(7);
    // The range reaches past the 400 x 300 space on all sides, so that boxes crossing its edges
    // are tried as well.
    std::uniform_real_distribution<double> at(-20, 420);
    std::uniform_real_distribution<double> size(1, 90);
    for (int round = 0; round < 20; ++round) {
        LabelSpace space(400, 300);
        std::vector<LabelBox> placed;
        for (int n = 0; n < 300; ++n) {
            std::vector<LabelBox> label;
            // Counts down to 0 inclusive, which gives a label one to three boxes.
            for (int k = int(random() % 3); k >= 0; --k) {
                const double x = at(random), y = at(random);
                label.push_back({x, y, x + size(random), y + size(random) / 3});
            }
            // The plain answer: a label fits if each box lies inside the space and clears the
            // boxes placed so far. Boxes of the same label are not held against each other.
            bool fits = true;
            for (const LabelBox& b : label) {
                fits = fits && b.x0 >= 0 && b.y0 >= 0 && b.x1 <= 400 && b.y1 <= 300;
                for (const LabelBox& p : placed) fits = fits && !b.overlaps(p);
            }
            // Stops at the first difference, because from then on the space and the list might
            // hold different boxes.
            ASSERT_EQ(space.fits(label), fits) << "round " << round << ", label " << n;
            if (fits) {
                space.place(label);
                placed.insert(placed.end(), label.begin(), label.end());
            }
        }
        // Without a fair number of placed boxes, agreement would say little about overlaps.
        EXPECT_GT(placed.size(), 20u);
    }
}

// The places tried are 50 and 70 pixels from the first, either side of the limit of 60; another
// name is free even at the same spot.
TEST(LabelSpace, KeepsANameAwayFromItsOtherPlaces) {
    LabelSpace space(1000, 1000);
    space.placeName("Main", 100, 100);
    EXPECT_TRUE(space.nameNear("Main", 150, 100, 60));
    EXPECT_FALSE(space.nameNear("Main", 170, 100, 60));
    EXPECT_FALSE(space.nameNear("Side", 100, 100, 60));
}

// A picture and a context for the layout to work with. The surface is declared first because the
// context is created from it.
struct Measured {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface;
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr;
    explicit Measured(const Viewport& view)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view.width, view.height), &cairo_surface_destroy),
          cr(cairo_create(surface.get()), &cairo_destroy) {}
};

std::vector<PlacedLabel> laidOut(const MapFile& map, const Viewport& view) {
    const Measured m(view);
    return layoutLabels(m.cr.get(), view, map, levelObjects(map, 0), RoadOfPolyline(map));
}

// Returns the first match, or nullptr. The pointer leads into the caller's vector, so with a
// temporary vector it may be used only within the same expression.
const PlacedLabel* find(const std::vector<PlacedLabel>& labels, LabelKind kind, std::string_view text) {
    for (const PlacedLabel& l : labels)
        if (l.kind == kind && l.text == text) return &l;
    return nullptr;
}

TEST(Labels, ShieldsHeightsAndNamesAlongTheRoad) {
    MapData data = test::townMap();
    // The new label is added to the map's store and the polyline is pointed at it; this has to
    // happen before the map is written.
    data.polylines[0].label = data.addLabel("~[0x05]O2 Main Street");
    data.points[0].label = data.addLabel("Pic Negre~[0x1f]2618.6");
    data.points[0].type = 0x6616;
    const std::vector<std::uint8_t> bytes = test::writeFile(std::move(data));
    const MapFile map = readMap({bytes.data(), bytes.size()});

    // About 1.4 metres per pixel: street names and house numbers are all shown.
    const Viewport view = makeViewport(BBox{37.600, 55.700, 37.620, 55.720}, PixelSize{1600, 1600});
    const std::vector<PlacedLabel> labels = laidOut(map, view);
    test::expectLegible(labels, view);
    EXPECT_NE(find(labels, LabelKind::shield, "O2"), nullptr);
    EXPECT_NE(find(labels, LabelKind::point, "Pic Negre 2619"), nullptr);
    const PlacedLabel* street = find(labels, LabelKind::line, "Main Street");
    // The glyphs are read through this pointer next, so a missing label must end the test.
    ASSERT_NE(street, nullptr);
    // One glyph per character, turned along the road (north-east: up and to the right on the picture).
    EXPECT_EQ(street->glyphs.size(), std::string("Main Street").size());
    // The road's three vertices lie on one line, so one angle holds for its whole length. Picture
    // y grows downwards, which makes the angle negative for a road that climbs.
    const double along = std::atan2(view.y(55.719) - view.y(55.701), view.x(37.619) - view.x(37.601));
    for (const PlacedGlyph& g : street->glyphs) EXPECT_NEAR(g.angle, along, 1e-3);  // the vertices are floats
    EXPECT_EQ(find(labels, LabelKind::point, "12"), nullptr);                       // no house numbers yet

    // House numbers from about half a metre per pixel.
    const Viewport close = makeViewport(BBox{37.614, 55.714, 37.616, 55.716}, PixelSize{400, 400});
    // The view is centred on the house at (37.615, 55.715).
    EXPECT_NE(find(laidOut(map, close), LabelKind::point, "12"), nullptr);

    // At 55 metres per pixel the street's name is left out, its number and the peak's name are not.
    const Viewport far = makeViewport(BBox{37.2, 55.4, 38.0, 56.0}, PixelSize{900, 1300});
    // The road is about 2.3 km long, which is some 42 pixels here.
    const std::vector<PlacedLabel> coarse = laidOut(map, far);
    test::expectLegible(coarse, far);
    EXPECT_EQ(find(coarse, LabelKind::line, "Main Street"), nullptr);
    EXPECT_NE(find(coarse, LabelKind::shield, "O2"), nullptr);
    EXPECT_NE(find(coarse, LabelKind::point, "Pic Negre 2619"), nullptr);
}

TEST(Labels, NameTooLongForItsLineIsLeftOut) {
    MapData data = test::townMap();
    data.polylines[0].label = data.addLabel("A name far longer than the road it belongs to");
    const std::vector<std::uint8_t> bytes = test::writeFile(std::move(data));
    const MapFile map = readMap({bytes.data(), bytes.size()});
    // At about 11 metres per pixel the road is some 207 pixels long, which leaves under 5 pixels
    // for each of the name's 45 characters.
    const Viewport view = makeViewport(BBox{37.600, 55.700, 37.620, 55.720}, PixelSize{200, 200});
    const std::vector<PlacedLabel> labels = laidOut(map, view);
    EXPECT_EQ(find(labels, LabelKind::line, "A name far longer than the road it belongs to"), nullptr);
}

}  // namespace
}  // namespace zelm::inspect
