#pragma once
// The labels of a drawing: which names are shown, and where. Names are tried in order of importance
// (towns, then road numbers and road names from major to minor, then points by their kind, then
// house numbers), each where it fits (label_placement.hpp): a point's name beside its symbol, a
// street's name along its line where the line is long and straight enough, a road number in a
// shield on the road. The scale decides which kinds are tried at all. MP label codes are read
// (label_text.hpp) and never drawn as written.

#include <string>
#include <vector>

#include "inspect/label_placement.hpp"
#include "inspect/label_text.hpp"
#include "inspect/level_objects.hpp"
#include "inspect/map_style.hpp"
#include "inspect/render.hpp"

// The drawing library's own declaration of its context type, repeated so that this header needs not
// include the library's.
typedef struct _cairo cairo_t;  // NOLINT(modernize-use-using,bugprone-reserved-identifier)

namespace zelm::inspect {

enum class LabelKind : std::uint8_t { point, line, shield };

struct LabelFont {
    double size = 10;
    bool bold = false;
    bool italic = false;
};

// A glyph of a name along a line, centred on the line at (x, y) and turned by `angle` (radians,
// clockwise on the picture); or, for point names and shields, the whole text with its baseline
// starting at (x, y).
struct PlacedGlyph {
    std::string text;
    double x = 0;
    double y = 0;
    double angle = 0;
    double advance = 0;
};

struct PlacedLabel {
    LabelKind kind = LabelKind::point;
    std::string text;  // as shown
    LabelFont font;
    Rgb colour{0, 0, 0};
    Shield shield = Shield::none;
    std::vector<PlacedGlyph> glyphs;
    std::vector<LabelBox> boxes;  // what the label covers; a shield's first box is its plate
};

// cr measures the texts (its font settings are changed). The objects are those drawn; roadOf tells
// the roads among the polylines.
[[nodiscard]] std::vector<PlacedLabel> layoutLabels(cairo_t* cr, const Viewport& view, const MapFile& map,
                                                    const LevelObjects& objects, const RoadOfPolyline& roadOf);

void drawLabels(cairo_t* cr, const std::vector<PlacedLabel>& labels);

}  // namespace zelm::inspect
