/*
 * Chooses, places and draws the labels of one picture. layoutLabels() has Layout turn points and
 * polylines into candidates, leaving out those that the scale rules out, and place() then tries
 * them from the highest priority down. Each label that finds room is entered in a shared
 * LabelSpace, which later candidates must avoid, so the order of trying decides who wins a crowded
 * spot. drawLabels() paints the finished list and makes no choices of its own. It relies on glyph
 * positions being the left end of the baseline for point names and shields, but the glyph's centre
 * for names along a line.
 */
#include "inspect/labels.hpp"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <unordered_map>

#include "inspect/display_text.hpp"

namespace zelm::inspect {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Pixel coordinates are kept within this range, as the geometry's are.
constexpr double kPixelLimit = 1e6;
// The stroke is centred on the glyph outline, so half of it, 1.5 pixels, shows outside. kBoxPad
// has to stay above that half, or halos could reach beyond their boxes.
constexpr double kHaloWidth = 3.0;
// Around every box: the halo, and a hair of space between neighbouring labels.
constexpr double kBoxPad = 1.8;
// The most a name may turn between neighbouring glyphs, and over its whole length (radians).
constexpr double kMaxBend = 0.42;
constexpr double kMaxTotalBend = 1.3;
// Pixels kept free between repeats of a name along a long line, beyond the name's own length.
constexpr double kRepeatGap = 120;

struct Pixel {
    double x = 0, y = 0;
};

double clampPixel(double v) { return std::clamp(v, -kPixelLimit, kPixelLimit); }

// The characters of a UTF-8 text (a malformed lead byte counts as a character of its own).
std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s[0]);
        // Bytes below 0xC0 count as one character, which covers ASCII and stray continuation
        // bytes. The min() below keeps a sequence cut off at the end of the text from reaching
        // past it.
        std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n = std::min(n, s.size());
        out.push_back(s.substr(0, n));
        s.remove_prefix(n);
    }
    return out;
}

// Used for both measuring and drawing, so that the boxes reserved in the layout belong to the font
// that is painted later.
void selectFont(cairo_t* cr, const LabelFont& font) {
    cairo_select_font_face(cr, "sans-serif", font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.size);
}

// Text widths from the advances of single characters, each measured once per font: names are
// measured far more often than placed, and most share their characters.
class TextMeasure {
public:
    explicit TextMeasure(cairo_t* cr) : m_cr(cr) {}

    // Must run before advance() or width(), which measure in the font selected here. The tag keeps
    // the cached advances of different fonts apart: size 10.5 in bold gives "1050b|", and the
    // character is appended to it.
    void use(const LabelFont& font) {
        selectFont(m_cr, font);
        m_tag = std::to_string(std::lround(font.size * 100)) + (font.bold ? "b" : "") + (font.italic ? "i" : "") + "|";
        cairo_font_extents_t extents;
        cairo_font_extents(m_cr, &extents);
        m_ascent = extents.ascent;
        m_descent = extents.descent;
    }
    [[nodiscard]] double ascent() const { return m_ascent; }
    [[nodiscard]] double descent() const { return m_descent; }

    double advance(std::string_view character) {
        std::string key = m_tag;
        key.append(character);
        const auto it = m_advance.find(key);
        if (it != m_advance.end()) return it->second;
        // cairo needs a string that ends in a null byte, which a view into a longer name does not
        // have.
        const std::string text(character);
        cairo_text_extents_t extents;
        cairo_text_extents(m_cr, text.c_str(), &extents);
        m_advance.emplace(std::move(key), extents.x_advance);
        return extents.x_advance;
    }
    // Adds up single advances without kerning, the same sum that placeAlong() uses to set glyphs
    // one by one.
    double width(std::string_view text) {
        double w = 0;
        for (const std::string_view c : characters(text)) w += advance(c);
        return w;
    }

private:
    cairo_t* m_cr;
    std::string m_tag;
    double m_ascent = 0;
    double m_descent = 0;
    std::unordered_map<std::string, double> m_advance;
};

// A polyline in pixels with the distance along it to each vertex.
class PixelLine {
public:
    // Leaves out points that are not finite and points that repeat the previous pixel position.
    // Pixels (0,0), (3,4), (3,4), (3,10) become three vertices at distances 0, 5 and 11.
    PixelLine(const Viewport& view, const std::vector<GeoPoint>& points) {
        for (const GeoPoint& p : points) {
            if (!std::isfinite(p.lon) || !std::isfinite(p.lat)) continue;
            const Pixel q{clampPixel(view.x(p.lon)), clampPixel(view.y(p.lat))};
            if (!m_points.empty()) {
                const double step = std::hypot(q.x - m_points.back().x, q.y - m_points.back().y);
                if (step == 0) continue;
                m_at.push_back(m_at.back() + step);
            } else {
                m_at.push_back(0);
            }
            m_points.push_back(q);
        }
    }
    [[nodiscard]] double length() const { return m_at.empty() ? 0 : m_at.back(); }
    // The line must have a vertex; callers make sure by testing meets() first. Distances beyond
    // either end give the end point.
    [[nodiscard]] Pixel at(double s) const {
        if (m_points.size() == 1 || s <= 0) return m_points.front();
        if (s >= length()) return m_points.back();
        // Finds the first vertex farther along than s, so the divisor below is above zero. With
        // distances 0, 5, 11 and s = 8, i is 2 and t is 0.5, the middle of the second segment.
        const std::size_t i = std::size_t(std::upper_bound(m_at.begin(), m_at.end(), s) - m_at.begin());  // 1 .. size-1
        const double t = (s - m_at[i - 1]) / (m_at[i] - m_at[i - 1]);
        return {m_points[i - 1].x + t * (m_points[i].x - m_points[i - 1].x),
                m_points[i - 1].y + t * (m_points[i].y - m_points[i - 1].y)};
    }
    // Compares bounding boxes only, so a line that passes round a corner of the picture may still
    // be accepted. A line without vertices keeps its inverted infinite bounds and gives false.
    [[nodiscard]] bool meets(double width, double height) const {
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        for (const Pixel& p : m_points) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        return x0 <= width && x1 >= 0 && y0 <= height && y1 >= 0;
    }

private:
    std::vector<Pixel> m_points;
    std::vector<double> m_at;
};

// Brings a difference of two directions into -pi to pi, so that a small turn across the
// left-pointing direction stays small: 3.0 - (-3.0) = 6.0 becomes about -0.28.
double wrapAngle(double a) {
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

// A label to try: what it says and how it looks. Its place is found when its turn comes.
struct Candidate {
    // Higher values are tried first.
    int priority = 0;
    LabelKind kind = LabelKind::point;
    std::uint32_t object = 0;  // position in MapFile::points (point names) or polylines
    std::string text;
    LabelFont font;
    Rgb colour{0, 0, 0};
    Shield shield = Shield::none;
    double spacing = 0;  // pixels between places of the same text
    double gap = 0;      // point names: the radius of the symbol they sit beside
};

// What the scale shows, in metres per pixel: the coarsest scale at which a kind still gets labels.
struct RoadRule {
    double names;
    double shields;
};
// A road of class 2 keeps its name up to 20 metres per pixel and its shield up to 80.
// addPolyline() caps the class at 4, the last entry, so a new row needs a new cap.
constexpr RoadRule kRoadRules[] = {{4, 6}, {9, 40}, {20, 80}, {45, 160}, {90, 320}};  // by road class 0 .. 4
constexpr double kPointNamesUpTo = 3.2;
constexpr double kWaterNamesUpTo = 25;
constexpr double kHouseNumbersUpTo = 0.6;
constexpr double kOtherLineNamesUpTo = 6;

// Used once: add all candidates, then call place(). It keeps references to the view and the map,
// which must outlive it.
class Layout {
public:
    Layout(cairo_t* cr, const Viewport& view, const MapFile& map)
        : m_view(view), m_map(map), m_measure(cr), m_space(view.width, view.height), m_scale(metresPerPixel(view)) {}

    void addPoint(std::uint32_t i);
    void addPolyline(std::uint32_t i, std::uint32_t road);
    std::vector<PlacedLabel> place();

private:
    void placePoint(const Candidate& c);
    void placeAlong(const Candidate& c);
    bool tryAlong(const Candidate& c, const PixelLine& line, double centre, const std::vector<std::string_view>& chars,
                  const std::vector<double>& advances, double width);
    void placeShield(const Candidate& c);
    // Copies only what the label says and how it looks; the caller adds glyphs and boxes once it
    // has found a position.
    static PlacedLabel labelOf(const Candidate& c) {
        PlacedLabel l;
        l.kind = c.kind;
        l.text = c.text;
        l.font = c.font;
        l.colour = c.colour;
        l.shield = c.shield;
        return l;
    }
    // Takes boxes that fits() has already accepted, since place() itself checks nothing. The label
    // is moved last because both calls before it still read from it. The pixel is what nameNear()
    // measures later repeats against.
    void commit(PlacedLabel label, Pixel at) {
        m_space.place(label.boxes);
        m_space.placeName(label.text, at.x, at.y);
        m_placed.push_back(std::move(label));
    }

    const Viewport& m_view;
    const MapFile& m_map;
    TextMeasure m_measure;
    LabelSpace m_space;
    double m_scale;
    std::vector<Candidate> m_candidates;
    std::vector<PlacedLabel> m_placed;
};

Rgb darker(Rgb c, double f) { return {c.r * f, c.g * f, c.b * f}; }

void Layout::addPoint(std::uint32_t i) {
    const PointRecord& p = m_map.points[i];
    const double x = m_view.x(p.lon);
    const double y = m_view.y(p.lat);
    // Written as a negated test so that NaN coordinates are turned away as well.
    if (!(x >= 0 && x <= m_view.width && y >= 0 && y <= m_view.height)) return;
    const std::string shown = readLabelText(decodeText(m_map.header.codePage, p.label).utf8).shown();
    if (shown.empty()) return;
    Candidate c;
    c.kind = LabelKind::point;
    c.object = i;
    c.text = shown;
    const PointKind kind = pointKind(p.type);
    c.colour = darker(pointColour(kind), 0.8);
    c.gap = 4;
    c.spacing = 200;
    switch (kind) {
        case PointKind::city: {
            // Type 0x0400 gives size 4, hence 15 pixels and priority 996; type 0x0900 gives size
            // 9, hence 12 pixels and priority 991. Larger places therefore claim their room first.
            const int size = p.type >> 8;  // the smaller the number, the larger the place
            c.priority = 1000 - size;
            c.font = {size <= 0x04 ? 15.0 : size <= 0x08 ? 13.0 : 12.0, true, false};
            c.colour = pointColour(kind);
            c.spacing = 600;
            break;
        }
        case PointKind::region:
            c.priority = 900;
            c.font = {12, false, true};
            c.spacing = 600;
            break;
        case PointKind::land:
            c.priority = 600;
            c.font = {10, false, true};
            break;
        case PointKind::water:
            if (m_scale > kWaterNamesUpTo) return;
            c.priority = 450;
            c.font = {10, false, true};
            break;
        case PointKind::address:
            if (m_scale > kHouseNumbersUpTo) return;
            c.priority = 100;
            c.font = {8, false, false};
            c.gap = 2;
            // No distance is less than zero, so equal house numbers may stand close together; only
            // their boxes keep them apart.
            c.spacing = 0;
            break;
        default: {
            if (m_scale > kPointNamesUpTo) return;
            static const std::pair<PointKind, int> kOrder[] = {
                {PointKind::attraction, 440}, {PointKind::landmark, 430},      {PointKind::emergency, 420},
                {PointKind::lodging, 410},    {PointKind::entertainment, 400}, {PointKind::food, 390},
                {PointKind::shopping, 380},   {PointKind::service, 370}};
            // Stays in force for a kind that the table does not list, which puts it behind the
            // listed ones.
            c.priority = 360;
            for (const auto& [k, priority] : kOrder)
                if (k == kind) c.priority = priority;
            c.font = {10, false, false};
        }
    }
    m_candidates.push_back(std::move(c));
}

// One polyline can yield two candidates, a shield and a name, which are placed independently of
// each other.
void Layout::addPolyline(std::uint32_t i, std::uint32_t road) {
    const ShapeRecord& s = m_map.polylines[i];
    if (s.label.empty() || s.points.size() < 2) return;
    const LabelText label = readLabelText(decodeText(m_map.header.codePage, s.label).utf8);
    // Only matters for a polyline without a road record, because the road branch is tested first.
    const bool water = s.type == 0x18 || s.type == 0x1f || s.type == 0x26;
    Candidate name;
    name.kind = LabelKind::line;
    name.object = i;
    name.text = label.shown();
    name.spacing = 280;
    if (road != kNoRecord) {
        const int roadClass = std::min<int>(m_map.roads[road].roadClass, 4);
        const RoadRule& rule = kRoadRules[roadClass];
        // Queued before the test of the name's scale below, which returns: each class keeps its
        // shield at coarser scales than its name. Shield priorities run from 800 to 880 and so
        // come before the road names at 700 to 780.
        if (label.shield != Shield::none && m_scale <= rule.shields) {
            Candidate shield;
            shield.kind = LabelKind::shield;
            shield.object = i;
            shield.text = label.shieldRef;
            shield.shield = label.shield;
            shield.priority = 800 + 20 * roadClass;
            shield.font = {9, true, false};
            shield.spacing = 320;
            m_candidates.push_back(std::move(shield));
        }
        if (m_scale > rule.names) return;
        name.priority = 700 + 20 * roadClass;
        name.font = {10 + 0.5 * roadClass, false, false};
        name.colour = rgb(0x2E2E2E);
    } else if (water) {
        if (m_scale > kWaterNamesUpTo) return;
        name.priority = 480;
        name.font = {10, false, true};
        name.colour = rgb(0x2F6FB0);
    } else {
        if (m_scale > kOtherLineNamesUpTo) return;
        name.priority = 300;
        name.font = {9, false, false};
        name.colour = rgb(0x505050);
    }
    if (!name.text.empty()) m_candidates.push_back(std::move(name));
}

std::vector<PlacedLabel> Layout::place() {
    // The sort is stable, so candidates of equal priority keep the order in which they were added,
    // and the same input gives the same layout.
    std::stable_sort(m_candidates.begin(), m_candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
    for (const Candidate& c : m_candidates) {
        m_measure.use(c.font);
        switch (c.kind) {
            case LabelKind::point: placePoint(c); break;
            case LabelKind::line: placeAlong(c); break;
            case LabelKind::shield: placeShield(c); break;
        }
    }
    // Hands over the stored list, so a second call would not return these labels again.
    return std::move(m_placed);
}

// Beside the symbol: right of it, else left, above or below.
void Layout::placePoint(const Candidate& c) {
    const PointRecord& p = m_map.points[c.object];
    const Pixel at{m_view.x(p.lon), m_view.y(p.lat)};
    if (m_space.nameNear(c.text, at.x, at.y, c.spacing)) return;
    const double w = m_measure.width(c.text);
    const double a = m_measure.ascent();
    const double d = m_measure.descent();
    // Baseline that centres the text on the point: with ascent 9 and descent 3 it lies 3 pixels
    // below, and the text reaches from 6 above to 6 below.
    const double middle = at.y + (a - d) / 2;
    const Pixel origins[] = {{at.x + c.gap + 1, middle},
                             {at.x - c.gap - 1 - w, middle},
                             {at.x - w / 2, at.y - c.gap - d},
                             {at.x - w / 2, at.y + c.gap + a}};
    // The first position whose padded box fits is taken. When all four are blocked the name is
    // left out.
    for (const Pixel& o : origins) {
        const LabelBox box{o.x - kBoxPad, o.y - a - kBoxPad, o.x + w + kBoxPad, o.y + d + kBoxPad};
        if (!m_space.fits({&box, 1})) continue;
        PlacedLabel label = labelOf(c);
        label.glyphs.push_back({c.text, o.x, o.y, 0, w});
        label.boxes.push_back(box);
        commit(std::move(label), at);
        return;
    }
}

// Along the line, from the middle of its length outwards, once or, on a long line, again wherever
// the same name is far enough away.
void Layout::placeAlong(const Candidate& c) {
    const PixelLine line(m_view, m_map.polylines[c.object].points);
    if (!line.meets(m_view.width, m_view.height)) return;
    const std::vector<std::string_view> chars = characters(c.text);
    std::vector<double> advances;
    double width = 0;
    for (const std::string_view ch : chars) {
        advances.push_back(m_measure.advance(ch));
        width += advances.back();
    }
    const double length = line.length();
    // Also keeps the reach computed below from going negative, which matters because it is
    // converted to an unsigned count.
    if (length < width + 2 * kBoxPad) return;
    const double step = width + kRepeatGap;
    const double middle = length / 2;
    // Number of repeats on each side of the middle that still fit on the line. For width 80 and
    // length 700 the step is 200 and reach is 1, so the centres are 350, 550 and 150.
    const auto reach = std::size_t((middle - width / 2) / step);
    for (std::size_t k = 0; k <= reach; ++k) {
        // The result is not used: a blocked place does not stop the tries farther out.
        tryAlong(c, line, middle + double(k) * step, chars, advances, width);
        if (k > 0) tryAlong(c, line, middle - double(k) * step, chars, advances, width);
    }
}

// Sets one copy of the name with its middle at distance centre, glyph by glyph. Nothing is entered
// in the shared space until every glyph has passed, so a false return leaves no trace.
bool Layout::tryAlong(const Candidate& c, const PixelLine& line, double centre,
                      const std::vector<std::string_view>& chars, const std::vector<double>& advances, double width) {
    const Pixel mid = line.at(centre);
    if (!(mid.x >= 0 && mid.x <= m_view.width && mid.y >= 0 && mid.y <= m_view.height)) return false;
    if (m_space.nameNear(c.text, mid.x, mid.y, c.spacing)) return false;
    const double start = centre - width / 2;
    // Text reads left to right: along the line, or against it when the line runs leftwards there.
    const bool reversed = line.at(start + width).x < line.at(start).x;
    const double halfHeight = (m_measure.ascent() + m_measure.descent()) / 2 + kBoxPad;
    PlacedLabel label = labelOf(c);
    double offset = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const double a = advances[i];
        // Distance of the glyph's centre along the line. Three glyphs of 10 pixels from start 100
        // sit at 105, 115, 125, or at 125, 115, 105 when reversed.
        const double s = reversed ? start + width - offset - a / 2 : start + offset + a / 2;
        offset += a;
        const Pixel centreOfGlyph = line.at(s);
        // Takes the slope between the two ends of the glyph's advance, which evens out small kinks
        // in the line. Reversing swaps the ends, so the angle follows the reading direction and
        // the text does not stand on its head.
        const Pixel back = line.at(reversed ? s + a / 2 : s - a / 2);
        const Pixel ahead = line.at(reversed ? s - a / 2 : s + a / 2);
        const double angle = std::atan2(ahead.y - back.y, ahead.x - back.x);
        if (!label.glyphs.empty()) {
            // The first test catches a sharp corner, the second a steady curve: with turns of 0.4
            // each, the fifth glyph is 1.6 away from the first and the name is refused.
            if (std::abs(wrapAngle(angle - label.glyphs.back().angle)) > kMaxBend) return false;
            if (std::abs(wrapAngle(angle - label.glyphs.front().angle)) > kMaxTotalBend) return false;
        }
        const double hw = a / 2 + kBoxPad;
        // Half width and half height of the upright box around the turned glyph. At angle 0 they
        // are hw and halfHeight, at a right angle they change places.
        const double ex = std::abs(hw * std::cos(angle)) + std::abs(halfHeight * std::sin(angle));
        const double ey = std::abs(hw * std::sin(angle)) + std::abs(halfHeight * std::cos(angle));
        label.glyphs.push_back({std::string(chars[i]), centreOfGlyph.x, centreOfGlyph.y, angle, a});
        label.boxes.push_back({centreOfGlyph.x - ex, centreOfGlyph.y - ey, centreOfGlyph.x + ex, centreOfGlyph.y + ey});
    }
    // Tests only against labels placed earlier, so the overlapping boxes of neighbouring glyphs in
    // this name do not block each other.
    if (!m_space.fits(label.boxes)) return false;
    commit(std::move(label), mid);
    return true;
}

// On the road, upright: at the middle of its length, else a third of the way from either end.
void Layout::placeShield(const Candidate& c) {
    const PixelLine line(m_view, m_map.polylines[c.object].points);
    if (!line.meets(m_view.width, m_view.height)) return;
    const double w = m_measure.width(c.text);
    const double a = m_measure.ascent();
    const double d = m_measure.descent();
    const double plateW = w + 8;
    const double plateH = a + d + 4;
    const double length = line.length();
    // The last two shares try nearer the ends, at 15 percent of the length. The plate is not
    // compared with the road's length, so a short road can carry a shield wider than itself.
    for (const double share : {0.5, 0.33, 0.67, 0.15, 0.85}) {
        const Pixel at = line.at(length * share);
        if (m_space.nameNear(c.text, at.x, at.y, c.spacing)) continue;
        const LabelBox plate{at.x - plateW / 2, at.y - plateH / 2, at.x + plateW / 2, at.y + plateH / 2};
        // One pixel larger than the plate on each side. drawLabels() takes that pixel off again to
        // find the plate, so the two must change together.
        const LabelBox box{plate.x0 - 1, plate.y0 - 1, plate.x1 + 1, plate.y1 + 1};
        if (!m_space.fits({&box, 1})) continue;
        PlacedLabel label = labelOf(c);
        label.glyphs.push_back({c.text, at.x - w / 2, at.y + (a - d) / 2, 0, w});
        label.boxes.push_back(box);
        commit(std::move(label), at);
        return;
    }
}

struct ShieldLook {
    Rgb plate;
    Rgb border;
    Rgb text;
    // Ends drawn as half circles instead of slightly rounded corners.
    bool round;
};

ShieldLook shieldLook(Shield shield) {
    switch (shield) {
        case Shield::motorway: return {rgb(0xC8323C), rgb(0xFFFFFF), rgb(0xFFFFFF), false};
        case Shield::national: return {rgb(0xFFFFFF), rgb(0x303030), rgb(0x202020), false};
        case Shield::regional: return {rgb(0xFFFFFF), rgb(0x303030), rgb(0x202020), true};
        case Shield::box: return {rgb(0x2E7D40), rgb(0xFFFFFF), rgb(0xFFFFFF), false};
        case Shield::major: return {rgb(0xF6C945), rgb(0x8A6A10), rgb(0x202020), false};
        case Shield::minor:
        case Shield::none: break;
    }
    return {rgb(0xFFFFFF), rgb(0x707070), rgb(0x202020), false};
}

void roundedBox(cairo_t* cr, const LabelBox& b, double radius) {
    // Limits the radius to half the shorter side, so that the corner arcs cannot run into each
    // other.
    const double r = std::min(radius, std::min(b.x1 - b.x0, b.y1 - b.y0) / 2);
    // Without a new sub-path cairo would join the current point to the first arc with a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, b.x1 - r, b.y0 + r, r, -kPi / 2, 0);
    cairo_arc(cr, b.x1 - r, b.y1 - r, r, 0, kPi / 2);
    cairo_arc(cr, b.x0 + r, b.y1 - r, r, kPi / 2, kPi);
    cairo_arc(cr, b.x0 + r, b.y0 + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

}  // namespace

// cr serves only for measuring here, but its selected font is changed and not put back.
std::vector<PlacedLabel> layoutLabels(cairo_t* cr, const Viewport& view, const MapFile& map,
                                      const LevelObjects& objects, const RoadOfPolyline& roadOf) {
    Layout layout(cr, view, map);
    for (const std::uint32_t i : objects.points) layout.addPoint(i);
    for (const std::uint32_t i : objects.polylines) layout.addPolyline(i, roadOf(i));
    return layout.place();
}

// Paints in list order. The caller's font, colour and line settings are restored at the end, but
// its current path is lost, as cairo does not save paths.
void drawLabels(cairo_t* cr, const std::vector<PlacedLabel>& labels) {
    cairo_save(cr);
    // Keeps the wide halo stroke from growing spikes at sharp glyph corners.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const PlacedLabel& label : labels) {
        selectFont(cr, label.font);
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);
        // Drops what is left of the path, such as the current point that cairo_show_text leaves
        // behind a shield.
        cairo_new_path(cr);
        if (label.kind == LabelKind::shield) {
            const ShieldLook look = shieldLook(label.shield);
            // placeShield() gives a shield exactly one box and one glyph entry, which holds the
            // whole road number.
            const LabelBox& b = label.boxes.front();
            const LabelBox plate{b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1};
            roundedBox(cr, plate, look.round ? (plate.y1 - plate.y0) / 2 : 2.5);
            cairo_set_source_rgb(cr, look.plate.r, look.plate.g, look.plate.b);
            // Keeps the outline for the border stroke that follows.
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 1.2);
            cairo_set_source_rgb(cr, look.border.r, look.border.g, look.border.b);
            cairo_stroke(cr);
            const PlacedGlyph& g = label.glyphs.front();
            cairo_move_to(cr, g.x, g.y);
            cairo_set_source_rgb(cr, look.text.r, look.text.g, look.text.b);
            cairo_show_text(cr, g.text.c_str());
            continue;
        }
        for (const PlacedGlyph& g : label.glyphs) {
            if (label.kind == LabelKind::line) {
                cairo_save(cr);
                cairo_translate(cr, g.x, g.y);
                cairo_rotate(cr, g.angle);
                // The origin is now the glyph's centre, so the pen goes back half an advance and
                // down to the baseline. The restore undoes the turn but keeps the path built so
                // far.
                cairo_move_to(cr, -g.advance / 2, (font.ascent - font.descent) / 2);
                cairo_text_path(cr, g.text.c_str());
                cairo_restore(cr);
            } else {
                cairo_move_to(cr, g.x, g.y);
                cairo_text_path(cr, g.text.c_str());
            }
        }
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_set_line_width(cr, kHaloWidth);
        // The halo goes first, so that the fill covers its inner half. All glyphs of a label share
        // one path, which keeps the halo of one letter from painting over the next.
        cairo_stroke_preserve(cr);
        cairo_set_source_rgb(cr, label.colour.r, label.colour.g, label.colour.b);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

}  // namespace zelm::inspect
