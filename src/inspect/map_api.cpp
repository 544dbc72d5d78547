/*
 * Makes the body and status of each answer from one opened map. Every request runs as a lambda
 * inside answered(): Query first checks the parameters' names, its getters then check their
 * values, and a thrown Refusal anywhere on the way becomes the error answer. What passes is looked
 * up in the shared MappedMap, which is only read here, and is written out through jsonAnswer;
 * tiles alone come from the tile renderer as PNG. Limits on objects, vertices, cells and results
 * keep the size of an answer bounded whatever is asked.
 */
#include "inspect/map_api.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <set>

#include "inspect/display_text.hpp"
#include "inspect/find.hpp"
#include "inspect/label_text.hpp"
#include "inspect/route.hpp"

namespace zelm::inspect {

namespace {

using Json = nlohmann::json;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegreeLat = 110574;
// Holds at the equator. Users multiply it by the cosine of the latitude: at 60 degrees a degree of
// longitude counts 111320 * 0.5 = 55660 metres.
constexpr double kMetresPerDegreeLon = 111320;
// How near a click counts as on an object, in pixels of the zoom it was made at.
constexpr double kIdentifyPixels = 6;
// Counted in bytes after the blanks at the ends are cut, so a text of two-byte letters reaches it
// at 100 letters.
constexpr std::size_t kMaxQueryBytes = 200;
// Bounds what is fetched for the box around a click; kMaxIdentified separately bounds what is
// listed after the distance tests.
constexpr std::size_t kIdentifyObjectLimit = 100000;

// A request that cannot be answered as asked: the status and what was wrong.
struct Refusal {
    int status;
    std::string message;
};

// The query parameters of one request: only the names the request knows, each at most once.
class Query {
public:
    // Throws Refusal, so a Query has to be made inside answered(). Checking every name up front
    // means that a misspelt optional parameter is refused instead of being silently replaced by
    // its default.
    Query(const Params& params, std::initializer_list<std::string_view> known) : m_params(params) {
        for (const auto& [name, value] : params) {
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                throw Refusal{400, "unknown parameter '" + name + "'"};
            }
            // Params is a multimap and keeps repeats; once they are refused here, find() has a
            // single value to return.
            if (params.count(name) > 1) throw Refusal{400, "parameter '" + name + "' given more than once"};
        }
    }

    // Null when the parameter was not given, which is how optional parameters are told. The
    // pointer leads into the request's parameters and lasts no longer than they do.
    [[nodiscard]] const std::string* find(const std::string& name) const {
        const auto it = m_params.find(name);
        return it == m_params.end() ? nullptr : &it->second;
    }
    [[nodiscard]] const std::string& text(const std::string& name) const {
        const std::string* value = find(name);
        if (value == nullptr) throw Refusal{400, "parameter '" + name + "' is missing"};
        return *value;
    }
    // For required parameters; both ends of the range are accepted.
    [[nodiscard]] double number(const std::string& name, double least, double most) const {
        const std::optional<double> value = parseDouble(text(name));
        if (!value || *value < least || *value > most) {
            throw Refusal{
                400, fmt::format("parameter '{}' is not a number from {} to {}: '{}'", name, least, most, text(name))};
        }
        return *value;
    }
    // The whole text must be digits: from_chars stops at the first other character, so "12a"
    // leaves end short of the text's end and is refused, and a sign or a leading blank fails at
    // once. A number too large for 32 bits comes back as an error, not wrapped round.
    [[nodiscard]] std::uint32_t whole(const std::string& name, std::uint32_t most) const {
        const std::string& value = text(name);
        std::uint32_t n = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || n > most) {
            throw Refusal{400,
                          fmt::format("parameter '{}' is not a whole number from 0 to {}: '{}'", name, most, value)};
        }
        return n;
    }

private:
    // Kept by reference: a Query must not outlive the parameters it was made from.
    const Params& m_params;
};

Answer jsonAnswer(const Json& json) {
    // Texts the map could not decode are already escaped; replace stands guard for the rest.
    return {200, "application/json", json.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// The answer of `make`, or the error answer of what stopped it.
template <class Make>
Answer answered(Make make) {
    // Only these two kinds of exception are turned into answers here. Others, such as a failed
    // allocation, pass through to the caller; the HTTP server has a handler of its own for them.
    try {
        return make();
    } catch (const Refusal& r) {
        return errorAnswer(r.status, r.message);
    } catch (const FormatError& e) {
        return errorAnswer(500, std::string("the map file is damaged here: ") + e.what());
    }
}

// Lets any 32-bit number through whole(), so that a well-formed level the map does not have is
// refused with 404 here and not with 400 there. The level returned is a valid index into
// map.levels().
std::uint32_t levelParameter(const Query& query, const MappedMap& map) {
    const std::uint32_t level = query.whole("level", 0xFFFFFFFF);
    if (level >= map.levels().size()) {
        throw Refusal{404, fmt::format("no level {}: the map has {} levels", level, map.levels().size())};
    }
    return level;
}

// Stored texts are in the code page that the map's header names, while JSON needs UTF-8, so names
// go through here before they enter an answer.
std::string text(const MappedMap& map, std::string_view stored) {
    return decodeText(map.header().codePage, stored).utf8;
}

// Padded to four hexadecimal digits: type 11 gives "0x000b".
std::string typeText(std::uint16_t type) { return fmt::format("0x{:04x}", type); }

// A position as zelm gives positions: [lon, lat], the order of GeoJSON.
Json lonLat(double lon, double lat) { return Json::array({lon, lat}); }

// Metres east and north of an origin, on the plane that touches the earth there.
struct Plane {
    // The cosine is taken once, at the origin's latitude, so the plane is good for distances near
    // the origin and drifts further away from it.
    double lat0, lon0, cosLat;
    Plane(double lat, double lon) : lat0(lat), lon0(lon), cosLat(std::cos(lat * kPi / 180)) {}
    [[nodiscard]] double east(double lon) const { return (lon - lon0) * cosLat * kMetresPerDegreeLon; }
    [[nodiscard]] double north(double lat) const { return (lat - lat0) * kMetresPerDegreeLat; }
};

// t is where the foot of the perpendicular falls along a-b, held to 0..1 so that beyond an end the
// distance is to that end. With a = (3, 4) and b = (3, 10), t = -24/36 is raised to 0 and the
// result is hypot(3, 4) = 5. Two equal vertices have length zero; t = 0 then avoids dividing by it
// and gives the distance to a.
double segmentDistance(double ax, double ay, double bx, double by) {
    // From the origin to the segment a-b.
    const double dx = bx - ax, dy = by - ay;
    const double lengthSquared = dx * dx + dy * dy;
    const double t = lengthSquared == 0 ? 0 : std::clamp(-(ax * dx + ay * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(ax + t * dx, ay + t * dy);
}

// Distance in metres from the plane's origin, which is the place asked about. A closed line has
// one segment more, from the last vertex back to the first, which the remainder in the index
// supplies. With no points the result is HUGE_VAL, farther than any reach.
double lineDistance(const Plane& at, const std::vector<GeoPoint>& points, bool closed) {
    double best = HUGE_VAL;
    const std::size_t n = points.size();
    // The 1 is added to i and not taken from n, since n is unsigned and n - 1 would wrap round for
    // an empty list.
    for (std::size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
        const GeoPoint& a = points[i];
        const GeoPoint& b = points[(i + 1) % n];
        best = std::min(best, segmentDistance(at.east(a.lon), at.north(a.lat), at.east(b.lon), at.north(b.lat)));
    }
    // An open line of one point has no segment, so the loop leaves best at HUGE_VAL and the point
    // is measured by itself.
    if (n == 1) best = std::hypot(at.east(points[0].lon), at.north(points[0].lat));
    return best;
}

// Even-odd over all vertices: the rings of a polygon with holes are one list.
bool inside(const std::vector<GeoPoint>& points, double lon, double lat) {
    bool in = false;
    // j trails i by one vertex and starts at the last, so the first edge tested is the closing
    // one. For an empty list j wraps round but the loop does not run.
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const GeoPoint& a = points[i];
        const GeoPoint& b = points[j];
        // Counts the edges crossed going east from the point. An edge counts if exactly one of its
        // ends is above lat, so a vertex at that very latitude is not counted twice, and a level
        // edge is passed over before the division by its zero height. For the edge from lon 0, lat
        // 0 to lon 4, lat 2 and a point at lat 1, the crossing is at 4 * 1 / 2 + 0 = 2, so a point
        // at lon 1 flips the result and one at lon 3 does not.
        if ((a.lat > lat) != (b.lat > lat) && lon < (b.lon - a.lon) * (lat - a.lat) / (b.lat - a.lat) + a.lon) in = !in;
    }
    return in;
}

// Stops after kMaxVertices. identify() gives the full count beside the list, from which a client
// can tell that the coordinates were cut.
Json vertices(const std::vector<GeoPoint>& points) {
    Json out = Json::array();
    for (std::size_t i = 0; i < points.size() && i < MapApi::kMaxVertices; ++i)
        out.push_back(lonLat(points[i].lon, points[i].lat));
    return out;
}

// Gives the label twice: "label" as stored, made printable, with its codes, and "shown" as
// readLabelText reads it. The "shield" field is there only when the label has one.
Json labelFields(const MappedMap& map, std::string_view stored) {
    const std::string label = text(map, stored);
    const LabelText read = readLabelText(label);
    Json fields = {{"label", terminalText(label)}, {"shown", read.shown()}};
    if (read.shield != Shield::none) fields["shield"] = read.shieldRef;
    return fields;
}

// The fields that points, polylines and polygons share; identify() adds the label, the vertices
// and the road to the object returned.
Json objectJson(const char* kind, std::uint16_t type, std::uint8_t dataLevel, std::uint8_t endLevel,
                std::uint32_t offset) {
    return {
        {"kind", kind}, {"type", typeText(type)}, {"dataLevel", dataLevel}, {"endLevel", endLevel}, {"offset", offset}};
}

}  // namespace

// Also called by the HTTP server for its own refusals, hence outside the unnamed namespace. The
// message may quote bytes of the request that are not UTF-8; replace puts a substitute character
// for them where dump would otherwise throw.
Answer errorAnswer(int status, const std::string& message) {
    return {status, "application/json", Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// The map is held by reference and must outlive this object.
MapApi::MapApi(const MappedMap& map, std::size_t cacheBytes) : m_map(map), m_tiles(map, cacheBytes) {}

Answer MapApi::describe() const {
    return answered([&] {
        const FileHeader& h = m_map.header();
        Json levels = Json::array();
        // The index i is the number by which the other requests name the level.
        for (std::uint32_t i = 0; i < m_map.levels().size(); ++i) {
            const LevelEntry& l = m_map.levels()[i];
            levels.push_back({{"level", i},
                              {"scale", l.scale},
                              {"zoom", levelZoom(l.scale)},
                              {"columns", l.lonCells},
                              {"rows", l.latCells},
                              {"cellSize", l.cellSizeLat}});
        }
        Json automatic = Json::array();
        // Entry z is the level for zoom z, by the same function that tile() uses for "auto", so a
        // client can tell which level such a tile shows.
        for (int zoom = 0; zoom <= kMaxTileZoom; ++zoom) automatic.push_back(levelForZoom(m_map.levels(), zoom));
        Json json = {{"name", text(m_map, h.mapName)},
                     {"levels", levels},
                     {"levelForZoom", automatic},
                     {"maxZoom", kMaxTileZoom},
                     {"bounds", nullptr}};
        // "bounds" stays null unless all four numbers are finite and in order: JSON can write
        // neither infinity nor NaN, and a client could not fit its view to a reversed box.
        if (std::isfinite(h.minLon) && std::isfinite(h.minLat) && std::isfinite(h.maxLon) && std::isfinite(h.maxLat) &&
            h.minLon <= h.maxLon && h.minLat <= h.maxLat) {
            json["bounds"] = Json::array({lonLat(h.minLon, h.minLat), lonLat(h.maxLon, h.maxLat)});
        }
        return jsonAnswer(json);
    });
}

Answer MapApi::tile(std::string_view levelText, std::string_view zoomText, std::string_view xText,
                    std::string_view yText) {
    return answered([&] {
        // The parts of a tile's path are not query parameters, so Query cannot read them; this
        // applies the same digits-only rule.
        const auto whole = [](std::string_view t, const char* what) {
            std::uint32_t n = 0;
            const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), n);
            // Nine characters at most, so the largest number is 999999999, which fits a signed
            // 32-bit integer too.
            if (t.empty() || t.size() > 9 || error != std::errc() || end != t.data() + t.size()) {
                throw Refusal{400, std::string("tile ") + what + " is not a whole number: '" + std::string(t) + "'"};
            }
            return n;
        };
        const std::uint32_t zoom = whole(zoomText, "zoom");
        // A zoom that is too large is lowered to one above the highest before it becomes an int:
        // it stays out of range for validTile, while the message below still names the zoom as
        // asked.
        const TileKey key{int(std::min<std::uint32_t>(zoom, kMaxTileZoom + 1)), whole(xText, "column"),
                          whole(yText, "row")};
        if (!validTile(key)) throw Refusal{404, fmt::format("no tile {}/{}/{}", zoom, key.x, key.y)};
        std::uint32_t level = 0;
        if (levelText == "auto") {
            level = levelForZoom(m_map.levels(), key.zoom);
        } else {
            level = whole(levelText, "level");
        }
        // Checked for both ways of choosing the level: on a map without levels, "auto" ends here
        // as well.
        if (level >= m_map.levels().size()) {
            throw Refusal{404, fmt::format("no level {}: the map has {} levels", level, m_map.levels().size())};
        }
        return Answer{200, "image/png", *m_tiles.tile(level, key)};
    });
}

Answer MapApi::identify(const Params& params) const {
    return answered([&] {
        const Query query(params, {"level", "lat", "lon", "zoom"});
        const std::uint32_t level = levelParameter(query, m_map);
        // Kept away from the poles, where the cosine of the latitude, and with it the reach in
        // metres below, would shrink to nothing.
        const double lat = query.number("lat", -85.06, 85.06);
        const double lon = query.number("lon", -180, 180);
        const int zoom = query.find("zoom") != nullptr ? int(query.whole("zoom", kMaxTileZoom)) : 16;
        const Plane plane(lat, lon);
        // At a zoom, 360 degrees of longitude are spread over kTilePixels * 2^zoom pixels, so this
        // is the width of kIdentifyPixels pixels, halved by each further zoom. The reach in metres
        // on the next line is that width at the clicked latitude.
        const double degrees = kIdentifyPixels * 360 / (kTilePixels * std::ldexp(1.0, zoom));
        const double metres = degrees * plane.cosLat * kMetresPerDegreeLon;
        // Only a coarse first choice. It takes as many degrees north as east, so away from the
        // equator it is taller than the reach (about twice at 60 degrees), and the distance tests
        // below decide.
        const BBox box{lon - degrees, lat - degrees, lon + degrees, lat + degrees};
        const MappedMap::Objects found = m_map.objectsIn(level, box, kIdentifyObjectLimit);
        const MapFile& near = found.map;

        Json objects = Json::array();
        // Objects beyond the limit are dropped. Points are added first, then polylines, then
        // polygons, so in a crowded place it is the areas that give way.
        const auto add = [&](Json object) {
            if (objects.size() < kMaxIdentified) objects.push_back(std::move(object));
        };
        for (const PointRecord& p : near.points) {
            if (std::hypot(plane.east(p.lon), plane.north(p.lat)) > metres) continue;
            Json o = objectJson("point", p.type, p.dataLevel, p.endLevel, p.offset);
            o.update(labelFields(m_map, p.label));
            o["vertices"] = 1;
            o["coordinates"] = Json::array({lonLat(p.lon, p.lat)});
            add(std::move(o));
        }
        for (const ShapeRecord& s : near.polylines) {
            if (s.points.empty() || lineDistance(plane, s.points, false) > metres) continue;
            Json o = objectJson("polyline", s.type, s.dataLevel, s.endLevel, s.offset);
            o.update(labelFields(m_map, s.label));
            o["vertices"] = s.points.size();
            o["coordinates"] = vertices(s.points);
            // Looked up by the record's offset and not by its position in near, which holds only
            // what was found around the click.
            const std::uint32_t road = m_map.roadOfPolyline(s.offset);
            if (road != kNoRecord) {
                const RoadEntry& r = m_map.roads()[road];
                o["road"] = {{"index", road}, {"speed", r.speed}, {"class", r.roadClass}, {"oneWay", r.oneWay != 0}};
            }
            add(std::move(o));
        }
        for (const ShapeRecord& s : near.polygons) {
            // A click inside the area counts however far the outline is; the distance, measured to
            // the closed outline, is worked out only for clicks outside.
            if (s.points.empty() || (!inside(s.points, lon, lat) && lineDistance(plane, s.points, true) > metres))
                continue;
            Json o = objectJson("polygon", s.type, s.dataLevel, s.endLevel, s.offset);
            o["vertices"] = s.points.size();
            o["coordinates"] = vertices(s.points);
            add(std::move(o));
        }
        return jsonAnswer({{"level", level}, {"objects", objects}, {"complete", found.complete}});
    });
}

Answer MapApi::search(const Params& params) const {
    return answered([&] {
        const Query query(params, {"q", "limit"});
        std::string wanted = query.text("q");
        while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
        while (!wanted.empty() && wanted.front() == ' ') wanted.erase(0, 1);
        if (wanted.empty() || wanted.size() > kMaxQueryBytes) {
            throw Refusal{400, fmt::format("parameter 'q' must hold 1 to {} bytes", kMaxQueryBytes)};
        }
        // A limit of 0 is raised to 1. The limit is shared by houses, streets and names, in that
        // order.
        const std::size_t limit =
            query.find("limit") != nullptr ? std::max<std::uint32_t>(1, query.whole("limit", kMaxResults)) : 20;
        const MapFile& index = m_map.indexes();
        Json results = Json::array();
        const auto add = [&](const char* kind, const std::string& name, const std::string& detail,
                             std::uint32_t pointOffset) {
            // An offset of 0 means that the entry has no point to show, so it is left out and
            // takes no place in the limit. Past the limit the loops below run on, but no more
            // points are read.
            if (pointOffset == 0 || results.size() >= limit) return;
            const PointRecord p = m_map.point(pointOffset);
            results.push_back({{"kind", kind},
                               {"text", name},
                               {"detail", detail},
                               {"at", lonLat(p.lon, p.lat)},
                               {"offset", pointOffset}});
        };

        // "Street 12": a house of a street, when the last word holds a digit.
        const std::size_t blank = wanted.rfind(' ');
        // With the blanks at both ends gone, there is text on both sides of this one. "Main Street
        // 12a" is split at position 11 into "Main Street" and "12a"; "Highway 5 North" is not
        // tried as a house, since its last word has no digit.
        if (blank != std::string::npos && std::any_of(wanted.begin() + std::ptrdiff_t(blank), wanted.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; })) {
            const Findings houses = findHouses(index, wanted.substr(0, blank), wanted.substr(blank + 1));
            for (const Found& f : houses.found) {
                const StreetRecord& street = index.streets[f.group];
                const IndexedPoint& house = street.houses[f.item];
                add("house", text(m_map, street.name) + " " + text(m_map, house.text),
                    fmt::format("house; street {}, number {}", matchName(houses.name), matchName(houses.house)),
                    house.pointOffset);
            }
        }
        // Streets, each at its first house.
        std::set<std::uint32_t> streets;
        // Searches the whole text as a street name even if it was tried as a house above, so that
        // a street whose own name ends in a number is found too.
        const Findings named = findHouses(index, wanted, std::nullopt);
        for (const Found& f : named.found) {
            // A street can be found through several of its houses; insert tells whether it is new,
            // and the later ones are skipped.
            if (!streets.insert(f.group).second) continue;
            const StreetRecord& street = index.streets[f.group];
            add("street", text(m_map, street.name),
                fmt::format("street of {} houses; {}", street.houses.size(), matchName(named.name)),
                street.houses[f.item].pointOffset);
        }
        // Names of the type index, group by group: each group searched as the only one of a map, so
        // that no group is passed over more than once.
        MapFile one;
        one.header = index.header;
        one.types.resize(1);
        for (const TypeGroup& group : index.types) {
            // Replaces the group before, so one never holds more than this group and findNamed has
            // nothing else to go through.
            one.types[0] = group;
            const Findings items = findNamed(one, group.type, wanted);
            for (const Found& f : items.found) {
                // The copy lists its items in the same order as the group, so the position found
                // in one is good for the other.
                const IndexedPoint& item = group.items[f.item];
                add("name", text(m_map, item.text),
                    "type " + typeText(group.type) + "; " + std::string(matchName(items.name)), item.pointOffset);
            }
        }
        return jsonAnswer({{"query", wanted}, {"results", results}});
    });
}

Answer MapApi::route(const Params& params) const {
    return answered([&] {
        const Query query(params, {"fromLat", "fromLon", "toLat", "toLon", "by"});
        // All four coordinates are required; only "by" may be left out, and then the shortest
        // route is sought.
        const LatLon from{query.number("fromLat", -90, 90), query.number("fromLon", -180, 180)};
        const LatLon to{query.number("toLat", -90, 90), query.number("toLon", -180, 180)};
        RouteCost cost = RouteCost::length;
        if (const std::string* by = query.find("by")) {
            if (*by == "time") {
                cost = RouteCost::time;
            } else if (*by != "length") {
                throw Refusal{400, "parameter 'by' is length or time, not '" + *by + "'"};
            }
        }
        const MapFile& routing = m_map.routing();
        const RoadGraph& graph = m_map.graph();
        const std::optional<Snap> start = snapToNode(graph, from);
        const std::optional<Snap> end = snapToNode(graph, to);
        // Has to come before the calls below, which dereference both ends.
        if (!start || !end) throw Refusal{404, "the map has no routing node with a position"};
        // refusedEnd gives a text when the node found will not do for the place asked; the text
        // goes to the client as it is.
        if (const auto problem = refusedEnd(routing, graph, "FROM", from, *start)) throw Refusal{404, *problem};
        if (const auto problem = refusedEnd(routing, graph, "TO", to, *end)) throw Refusal{404, *problem};
        Progress quiet(nullptr, false);
        const std::optional<Route> route = findRoute(routing, graph, *start, *end, cost, quiet);
        if (!route) {
            throw Refusal{404, fmt::format("no route from {} to {}", snapText(graph, *start, "FROM"),
                                           snapText(graph, *end, "TO"))};
        }
        // The itinerary is printed as text and then cut into lines, so its wording stays that of
        // printRoute.
        Output itinerary;
        printRoute(routing, graph, *route, *start, *end, itinerary);
        Json lines = Json::array();
        std::string_view rest = itinerary.text();
        while (!rest.empty()) {
            const std::size_t newline = rest.find('\n');
            lines.push_back(std::string(rest.substr(0, newline)));
            // Takes the newline off with its line, so "a\nb\n" gives "a" and "b" with no empty
            // line at the end; a last line without a newline is taken whole.
            rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        }
        Json line = Json::array();
        for (const GeoPoint& p : routeLine(routing, graph, *route)) line.push_back(lonLat(p.lon, p.lat));
        // The node is the one the route uses and the metres are those of the snap. The position is
        // dereferenced, so the node must have one.
        const auto snapped = [&](const Snap& snap, std::uint32_t node) {
            const GeoPoint& p = *graph.position(node);
            return Json{{"node", graph.mapNode(node)}, {"at", lonLat(p.lon, p.lat)}, {"metres", snap.metres}};
        };
        return jsonAnswer({{"metres", route->metres},
                           {"seconds", route->seconds},
                           {"duration", formatDuration(route->seconds)},
                           {"links", route->steps.size()},
                           {"from", snapped(*start, route->fromNode)},
                           {"to", snapped(*end, route->toNode)},
                           {"itinerary", lines},
                           {"line", line}});
    });
}

Answer MapApi::cells(const Params& params) const {
    return answered([&] {
        const Query query(params, {"level", "bbox"});
        const std::uint32_t level = levelParameter(query, m_map);
        const std::optional<BBox> box = parseBBox(query.text("bbox"));
        if (!box)
            throw Refusal{400, "parameter 'bbox' is not MINLON,MINLAT,MAXLON,MAXLAT with min < max: '" +
                                   query.text("bbox") + "'"};
        const LevelEntry& l = m_map.levels()[level];
        const MappedMap::CellRange range = m_map.cellsMeeting(level, *box);
        // "cells" and "tooMany" are set from the start, so that a client finds them in all three
        // outcomes: no cell met, too many, or listed.
        Json json = {{"level", level}, {"cellSize", l.cellSizeLat}, {"cells", Json::array()}, {"tooMany", false}};
        // A box that meets no cell is a good request: it gets status 200 and an empty list,
        // without columns, rows or corner.
        if (range.empty) return jsonAnswer(json);
        json["columns"] = Json::array({range.column0, range.column1});
        json["rows"] = Json::array({range.row0, range.row1});
        const GeoPoint corner = m_map.cellCorner(level, range.column0, range.row0);
        json["corner"] = lonLat(corner.lon, corner.lat);
        // Tested before any cell is read. 200 columns by 101 rows are 20200 cells, above 20000:
        // the answer then gives the range and its corner, with the list left empty.
        if (range.cells() > kMaxCellsInBox) {
            json["tooMany"] = true;
            return jsonAnswer(json);
        }
        Json& cells = json["cells"];
        // column1 and row1 belong to the range, hence <= in both loops.
        for (std::uint32_t column = range.column0; column <= range.column1; ++column) {
            for (std::uint32_t row = range.row0; row <= range.row1; ++row) {
                const std::uint32_t offset = m_map.cellOffset(level, column, row);
                // An offset of 0 means that there is no record for this cell, so it is left out; a
                // client must take missing cells of the range as empty.
                if (offset == 0) continue;
                const CellRecord cell = readCellRecord(m_map.file(), offset, 0);
                // Column, row, then the numbers of points, polylines and polygons listed. An
                // object that several cells list counts in each, so the sums can exceed the number
                // of objects.
                cells.push_back(
                    Json::array({column, row, cell.points.size(), cell.polylines.size(), cell.polygons.size()}));
            }
        }
        return jsonAnswer(json);
    });
}

}  // namespace zelm::inspect
