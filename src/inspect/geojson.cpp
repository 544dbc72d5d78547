/*
 * Writes the points, polylines and polygons of a level as one FeatureCollection, in that order,
 * straight to the output as it goes. For each object it builds a geometry text and a property
 * text, which FeatureWriter wraps and separates with commas. The helpers return JSON fragments
 * that are joined as they are, so their leading commas and brackets have to fit together.
 */
#include "inspect/geojson.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "inspect/display_text.hpp"
#include "inspect/level_objects.hpp"

namespace zelm::inspect {

namespace {

// JSON has no way to write NaN or infinity, so callers test with this before they print a
// coordinate.
bool finite(float lon, float lat) { return std::isfinite(lon) && std::isfinite(lat); }

std::string position(float lon, float lat) { return "[" + jsonNumber(lon) + "," + jsonNumber(lat) + "]"; }

// points must not be empty, since the first and last are read without a check. With closeRing,
// A,B,C is written as A,B,C,A, while A,B,C,A is already closed and stays as it is.
std::string positions(const std::vector<GeoPoint>& points, bool closeRing) {
    std::string text = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i != 0) text += ',';
        text += position(points[i].lon, points[i].lat);
    }
    const bool closed = points.front().lon == points.back().lon && points.front().lat == points.back().lat;
    if (closeRing && !closed) text += "," + position(points.front().lon, points.front().lat);
    return text + "]";
}

bool allFinite(const std::vector<GeoPoint>& points) {
    return std::ranges::all_of(points, [](const GeoPoint& p) { return finite(p.lon, p.lat); });
}

// Starts with a comma, so it can only follow other properties; without a label it adds nothing at
// all.
std::string labelProperties(const MapFile& map, std::string_view stored) {
    if (stored.empty()) return {};
    const DecodedText label = decodeText(map.header.codePage, stored);
    std::string text = ",\"label\":" + jsonString(label.utf8);
    if (!label.exact) text += ",\"labelBytes\":\"" + hexBytes(stored) + "\"";
    return text;
}

std::string commonProperties(const char* kind, std::uint32_t offset, std::uint16_t type, std::uint8_t dataLevel,
                             std::uint8_t endLevel) {
    return fmt::format("\"kind\":\"{}\",\"offset\":{},\"type\":\"0x{:04x}\",\"dataLevel\":{},\"endLevel\":{}", kind,
                       offset, type, dataLevel, endLevel);
}

// Writes the separator before a feature instead of after it, so the last one is not followed by a
// comma, which JSON forbids.
class FeatureWriter {
public:
    explicit FeatureWriter(Output& out) : m_out(out) {}
    void feature(const std::string& geometry, const std::string& properties) {
        m_out.print("{}{{\"type\":\"Feature\",\"geometry\":{},\"properties\":{{{}}}}}", m_first ? "\n" : ",\n",
                    geometry, properties);
        m_first = false;
    }

private:
    Output& m_out;
    bool m_first = true;
};

}  // namespace

// The value has to stay a float: 0.1f gives 0.1, but widened to double it would give
// 0.10000000149011612.
std::string jsonNumber(float value) { return fmt::format("{}", value); }

void writeGeoJson(const MapFile& map, std::uint32_t level, Output& out, Progress& progress) {
    const LevelObjects objects = levelObjects(map, level);
    const RoadOfPolyline roadOf(map);
    // One step per feature, those with null geometry included, so done reaches total at the end.
    const std::uint64_t total = objects.points.size() + objects.polylines.size() + objects.polygons.size();
    progress.start("exporting", total);
    std::uint64_t done = 0;

    out.print("{{\"type\":\"FeatureCollection\",\"features\":[");
    FeatureWriter features(out);
    for (const std::uint32_t i : objects.points) {
        const PointRecord& p = map.points[i];
        const std::string geometry =
            finite(p.lon, p.lat) ? "{\"type\":\"Point\",\"coordinates\":" + position(p.lon, p.lat) + "}" : "null";
        features.feature(geometry, commonProperties("point", p.offset, p.type, p.dataLevel, p.endLevel) +
                                       labelProperties(map, p.label));
        progress.update(++done);
    }
    for (const std::uint32_t i : objects.polylines) {
        const ShapeRecord& s = map.polylines[i];
        std::string geometry = "null";
        // The test for vertices has to be there because allFinite() is true for an empty list, and
        // positions() could not take one. A LineString needs at least two positions, hence the
        // Point for a single vertex.
        if (!s.points.empty() && allFinite(s.points)) {
            geometry = s.points.size() == 1
                           ? "{\"type\":\"Point\",\"coordinates\":" + position(s.points[0].lon, s.points[0].lat) + "}"
                           : "{\"type\":\"LineString\",\"coordinates\":" + positions(s.points, false) + "}";
        }
        std::string properties =
            commonProperties("polyline", s.offset, s.type, s.dataLevel, s.endLevel) + labelProperties(map, s.label);
        const std::uint32_t road = roadOf(i);
        // A polyline that no road uses gets no road properties, rather than zeros that would look
        // like data.
        if (road != kNoRecord) {
            const RoadEntry& r = map.roads[road];
            properties += fmt::format(",\"road\":{},\"speed\":{},\"roadClass\":{},\"oneWay\":{}", road, r.speed,
                                      r.roadClass, r.oneWay != 0 ? "true" : "false");
        }
        features.feature(geometry, properties);
        progress.update(++done);
    }
    for (const std::uint32_t i : objects.polygons) {
        const ShapeRecord& s = map.polygons[i];
        std::string geometry = "null";
        if (s.points.size() >= 3 && allFinite(s.points)) {
            // The extra brackets are the list of rings that a Polygon takes; here it holds a
            // single ring, which has to end where it began.
            geometry = "{\"type\":\"Polygon\",\"coordinates\":[" + positions(s.points, true) + "]}";
        }
        features.feature(geometry, commonProperties("polygon", s.offset, s.type, s.dataLevel, s.endLevel));
        progress.update(++done);
    }
    // With no features this follows the opening bracket directly, and the empty list is still
    // valid JSON.
    out.print("\n]}}\n");
    progress.finish();
}

}  // namespace zelm::inspect
