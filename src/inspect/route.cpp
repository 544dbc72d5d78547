/*
 * Turns the map's link table into a directed graph, snaps coordinates to its nodes, searches for
 * the cheapest path between two sets of nodes and writes the result as text or GeoJSON. Graph
 * nodes are dense indexes into a sorted list of map node ids, so the search can keep its state in
 * plain vectors. Arcs and route steps refer to links by index only, and names, lengths and
 * vertices are looked up in the map again when needed. The map given to each function must
 * therefore be the one the graph was built from.
 */
#include "inspect/route.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <queue>

#include "inspect/display_text.hpp"
#include "inspect/geojson.hpp"

namespace zelm::inspect {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegreeLat = 110574;
constexpr double kMetresPerDegreeLonAtEquator = 111320;
// Wide enough to gather the copies of a split junction, whose positions may differ slightly.
constexpr double kSamePlaceMetres = 1;
constexpr double kSlowestKmh = 5;

// Treats the ground as flat, with the longitude difference shrunk by the cosine of the first
// point's latitude. At latitude 60 the cosine is 0.5, so 0.001 degrees of longitude count as about
// 56 m.
double metresBetween(double lon1, double lat1, double lon2, double lat2) {
    const double dx = (lon2 - lon1) * std::cos(lat1 * kPi / 180) * kMetresPerDegreeLonAtEquator;
    const double dy = (lat2 - lat1) * kMetresPerDegreeLat;
    return std::sqrt(dx * dx + dy * dy);
}

// The pointer leads into map.polylines and is valid only as long as that vector is unchanged. Null
// stands for a road without a polyline, which vertex() accepts.
const ShapeRecord* polylineOf(const MapFile& map, const RouteLink& link) {
    const std::uint32_t polyline = map.roads[link.road].polyline;
    return polyline == kNoRecord ? nullptr : &map.polylines[polyline];
}

// Takes a link's point index unchecked: a missing shape, a negative or too large index and a
// position that is not finite all give nothing.
std::optional<GeoPoint> vertex(const ShapeRecord* shape, std::int16_t i) {
    if (shape == nullptr || i < 0 || std::size_t(i) >= shape->points.size()) return std::nullopt;
    const GeoPoint& p = shape->points[std::size_t(i)];
    if (!std::isfinite(p.lon) || !std::isfinite(p.lat)) return std::nullopt;
    return p;
}

// The clamp also keeps search costs from going below zero, which findRoute relies on when it
// settles a node for good.
std::uint64_t linkMetres(const RouteLink& link) { return link.length > 0 ? std::uint64_t(link.length) : 0; }

// What a route step is called: the label of its polyline, or a description when it has none.
std::string stepName(const MapFile& map, const RouteLink& link) {
    const std::uint32_t polyline = map.roads[link.road].polyline;
    if (polyline == kNoRecord) return fmt::format("(road {} without polyline)", link.road);
    const ShapeRecord& s = map.polylines[polyline];
    if (s.label.empty()) return fmt::format("(unnamed, type 0x{:04x})", s.type);
    return terminalText(decodeText(map.header.codePage, s.label).utf8);
}

}  // namespace

// A node's place in the sorted, duplicate-free id list is its graph node: links 7-3 and 3-9 give
// the ids 3, 7, 9, so map node 7 becomes graph node 1. The arcs then go into one array, grouped by
// start node.
RoadGraph::RoadGraph(const MapFile& map) {
    m_nodeId.reserve(2 * map.links.size());
    for (const RouteLink& link : map.links) {
        m_nodeId.push_back(link.fromNode);
        m_nodeId.push_back(link.toNode);
    }
    // std::unique drops only neighbouring duplicates, and graphNode() searches by halves, so both
    // need this order.
    std::sort(m_nodeId.begin(), m_nodeId.end());
    m_nodeId.erase(std::unique(m_nodeId.begin(), m_nodeId.end()), m_nodeId.end());
    m_position.resize(m_nodeId.size());

    // Arcs grouped by their start node (a counting sort), each node's arcs in link order.
    std::vector<std::uint32_t> count(m_nodeId.size() + 1, 0);
    // Each arc is counted one slot after its start node, so that the running sum gives where each
    // group begins. Three nodes with 2, 0 and 1 arcs count as 0, 2, 0, 1 and sum to 0, 2, 2, 3;
    // the middle node's range 2 .. 2 is empty.
    for (const RouteLink& link : map.links) {
        ++count[graphNode(link.fromNode) + 1];
        if (map.roads[link.road].oneWay == 0) ++count[graphNode(link.toNode) + 1];
    }
    for (std::size_t n = 1; n < count.size(); ++n) count[n] += count[n - 1];
    // Copied before the fill below, which moves the entries of count forward as write positions.
    m_start = count;
    m_arcs.resize(m_start.back());
    for (std::size_t i = 0; i < map.links.size(); ++i) {
        const RouteLink& link = map.links[i];
        const std::uint32_t from = graphNode(link.fromNode);
        const std::uint32_t to = graphNode(link.toNode);
        m_arcs[count[from]++] = {to, std::uint32_t(i), true};
        // The one-way test must be the same as in the counting loop, or arcs would spill into the
        // next node's range.
        if (map.roads[link.road].oneWay == 0) m_arcs[count[to]++] = {from, std::uint32_t(i), false};
        const ShapeRecord* shape = polylineOf(map, link);
        // The first link that gives a usable vertex decides; one without leaves the position open
        // for later links.
        if (!m_position[from]) m_position[from] = vertex(shape, link.fromPoint);
        if (!m_position[to]) m_position[to] = vertex(shape, link.toPoint);
    }
}

std::uint32_t RoadGraph::graphNode(std::uint32_t mapNode) const {
    const auto it = std::lower_bound(m_nodeId.begin(), m_nodeId.end(), mapNode);
    // lower_bound stops at the first id not below mapNode, which may be a larger one, hence the
    // comparison.
    if (it == m_nodeId.end() || *it != mapNode) return kNoRecord;
    return std::uint32_t(it - m_nodeId.begin());
}

// Two passes over all nodes: the first finds the nearest, the second collects its neighbours. The
// nearest node is at distance 0 from itself, so place is never empty in a result.
std::optional<Snap> snapToNode(const RoadGraph& graph, LatLon at) {
    std::optional<Snap> best;
    for (std::uint32_t n = 0; n < graph.nodeCount(); ++n) {
        const std::optional<GeoPoint>& p = graph.position(n);
        if (!p) continue;
        const double d = metresBetween(at.lon, at.lat, p->lon, p->lat);
        if (!best || d < best->metres) best = Snap{n, d, {}};
    }
    if (!best) return best;
    const GeoPoint& place = *graph.position(best->node);
    for (std::uint32_t n = 0; n < graph.nodeCount(); ++n) {
        const std::optional<GeoPoint>& p = graph.position(n);
        // Measured from the nearest node, not from the given coordinate, which may be much farther
        // away.
        if (p && metresBetween(place.lon, place.lat, p->lon, p->lat) <= kSamePlaceMetres) best->place.push_back(n);
    }
    return best;
}

std::string distanceText(double metres) {
    // The unrounded value picks the unit, so 999.6 prints as "1000 m" and 1000 as "1.0 km".
    if (metres < 1000) return fmt::format("{:.0f} m", metres);
    return fmt::format("{:.1f} km", metres / 1000);
}

std::string snapText(const RoadGraph& graph, const Snap& snap, const char* end) {
    // Needs a node with a position, which a Snap from snapToNode() has.
    const GeoPoint& p = *graph.position(snap.node);
    return fmt::format("node {} at {},{} ({} from {})", graph.mapNode(snap.node), p.lon, p.lat,
                       distanceText(snap.metres), end);
}

std::optional<std::string> refusedEnd(const MapFile& map, const RoadGraph& graph, const char* end, LatLon at,
                                      const Snap& snap) {
    const FileHeader& h = map.header;
    // A header without usable bounds (min above max, or not finite) bounds nothing.
    const bool bounded = h.minLon <= h.maxLon && h.minLat <= h.maxLat;
    // Compared as the map stores positions, so that a position typed as printed is inside.
    const auto lon = static_cast<float>(at.lon);
    const auto lat = static_cast<float>(at.lat);
    const bool outside = bounded && (lon < h.minLon || lon > h.maxLon || lat < h.minLat || lat > h.maxLat);
    const std::string nearest = fmt::format("the nearest routing node is {}", snapText(graph, snap, end));
    // Tested before the distance, so an end that is both outside and far away is reported as
    // outside. Positions exactly on the bounds count as inside.
    if (outside) {
        return fmt::format("{} {},{} lies outside the map (lon {} .. {}, lat {} .. {}); {}", end, at.lon, at.lat,
                           h.minLon, h.maxLon, h.minLat, h.maxLat, nearest);
    }
    if (snap.metres > kMaxSnapMetres) {
        return fmt::format("{} {},{} is farther than {:g} km from every routing node; {}", end, at.lon, at.lat,
                           kMaxSnapMetres / 1000, nearest);
    }
    return std::nullopt;
}

double linkSeconds(const MapFile& map, const RouteLink& link) {
    const std::uint8_t speed = map.roads[link.road].speed;
    const double kmh = speed == 0 ? kSlowestKmh : double(speed);
    // Metres times 3.6 over km/h gives seconds: 500 m at 50 km/h take 36 s, and 100 m at speed 0
    // take 72 s.
    return double(linkMetres(link)) * 3.6 / kmh;
}

// Dijkstra's algorithm from several starts at once, ending at the first target settled. When both
// ends share a node, the route has no steps and zero totals.
std::optional<Route> findRoute(const MapFile& map, const RoadGraph& graph, const Snap& from, const Snap& to,
                               RouteCost cost, Progress& progress) {
    const std::size_t n = graph.nodeCount();
    constexpr double kUnreached = std::numeric_limits<double>::infinity();
    std::vector<double> best(n, kUnreached);
    std::vector<RouteStep> via(n);  // the step that reached the node at its best cost
    std::vector<bool> settled(n, false);
    std::vector<bool> target(n, false);
    for (const std::uint32_t t : to.place) target[t] = true;

    using Entry = std::pair<double, std::uint32_t>;
    // std::greater puts the cheapest entry on top; equal costs are ordered by node number, which
    // keeps the result repeatable.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (const std::uint32_t s : from.place) {
        best[s] = 0;
        queue.push({0, s});
    }
    progress.start("routing", n);
    std::uint64_t settledCount = 0;
    std::optional<std::uint32_t> reached;
    while (!queue.empty()) {
        const auto [c, node] = queue.top();
        queue.pop();
        // Queue entries are not updated when a node gets cheaper; a second one is pushed instead.
        // The cheapest comes out first, and the outdated ones are dropped here.
        if (settled[node]) continue;
        settled[node] = true;
        progress.update(++settledCount);
        // Tested when a node is taken out, not when it is first reached. A target queued at cost
        // 10 may be queued again at 7 through another node, and only the removal shows that 7 is
        // final.
        if (target[node]) {
            reached = node;
            break;
        }
        for (const RoadGraph::Arc& arc : graph.arcs(node)) {
            const RouteLink& link = map.links[arc.link];
            const double step = cost == RouteCost::length ? double(linkMetres(link)) : linkSeconds(map, link);
            if (c + step < best[arc.to]) {
                best[arc.to] = c + step;
                via[arc.to] = {arc.link, arc.forward};
                queue.push({c + step, arc.to});
            }
        }
    }
    progress.finish();
    if (!reached) return std::nullopt;

    Route route;
    route.toNode = *reached;
    std::uint32_t node = *reached;
    // Walk back to a start node; starts are never reached again (nothing costs less than 0), so the
    // first one met ends the walk.
    std::vector<bool> start(n, false);
    for (const std::uint32_t s : from.place) start[s] = true;
    while (!start[node]) {
        const RouteStep step = via[node];
        route.steps.push_back(step);
        const RouteLink& link = map.links[step.link];
        // The walk goes backwards, so it moves to the end the step was driven from: fromNode for a
        // forward step, toNode otherwise.
        node = graph.graphNode(step.forward ? link.fromNode : link.toNode);
    }
    route.fromNode = node;
    std::reverse(route.steps.begin(), route.steps.end());
    for (const RouteStep& step : route.steps) {
        // Both totals are summed whatever the cost was, since the search tracked only one of them.
        route.metres += linkMetres(map.links[step.link]);
        route.seconds += linkSeconds(map, map.links[step.link]);
    }
    return route;
}

std::vector<GeoPoint> routeLine(const MapFile& map, const RoadGraph& graph, const Route& route) {
    std::vector<GeoPoint> line;
    const auto add = [&](const GeoPoint& p) {
        // Consecutive links meet at the same vertex, which would otherwise appear twice in the
        // line.
        if (line.empty() || line.back().lon != p.lon || line.back().lat != p.lat) line.push_back(p);
    };
    if (route.steps.empty()) {
        if (const auto& p = graph.position(route.fromNode)) add(*p);
        return line;
    }
    for (const RouteStep& step : route.steps) {
        const RouteLink& link = map.links[step.link];
        const ShapeRecord* shape = polylineOf(map, link);
        std::vector<GeoPoint> stretch;
        // Without both end vertices the stretch falls back to the positions of the link's nodes,
        // which another link may have supplied, joined by a straight line.
        if (vertex(shape, link.fromPoint) && vertex(shape, link.toPoint)) {
            // Connector links may run against the polyline's order: step from fromPoint towards toPoint.
            const int a = link.fromPoint;
            const int b = link.toPoint;
            const int dir = a <= b ? 1 : -1;
            // The end test follows the push so that b is included in either direction: from 5 to 3
            // gives 5, 4, 3, and a equal to b gives one vertex.
            for (int i = a;; i += dir) {
                if (const std::optional<GeoPoint> p = vertex(shape, std::int16_t(i))) stretch.push_back(*p);
                if (i == b) break;
            }
        } else {
            for (const std::uint32_t end : {link.fromNode, link.toNode}) {
                if (const auto& p = graph.position(graph.graphNode(end))) stretch.push_back(*p);
            }
        }
        // The stretch was built from fromNode to toNode, so a link driven backwards is turned
        // round.
        if (!step.forward) std::reverse(stretch.begin(), stretch.end());
        for (const GeoPoint& p : stretch) add(p);
    }
    return line;
}

std::string formatDuration(double seconds) {
    // Rounded before it is split, so 59.6 s becomes "1:00" and not "0:60".
    const auto total = static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds)));
    const std::uint64_t h = total / 3600;
    const std::uint64_t m = total / 60 % 60;
    const std::uint64_t s = total % 60;
    if (h > 0) return fmt::format("{}:{:02}:{:02}", h, m, s);
    return fmt::format("{}:{:02}", m, s);
}

void printRoute(const MapFile& map, const RoadGraph& graph, const Route& route, const Snap& from, const Snap& to,
                Output& out) {
    const auto where = [&](const char* name, const Snap& snap, std::uint32_t node) {
        // Route ends come from Snap::place, which holds only nodes with a position. The end may be
        // another node than the nearest one, whose distance is what gets printed.
        const GeoPoint& p = *graph.position(node);
        out.print("{} node {} at {},{} ({:.0f} m from the given point)\n", name, graph.mapNode(node), p.lon, p.lat,
                  snap.metres);
    };
    where("from", from, route.fromNode);
    where("to  ", to, route.toNode);

    // Consecutive links on one polyline, or on polylines of the same name, make one step.
    struct Step {
        std::string name;
        std::uint32_t polyline;
        std::uint64_t metres = 0;
        double seconds = 0;
        std::size_t links = 0;
    };
    std::vector<Step> steps;
    for (const RouteStep& rs : route.steps) {
        const RouteLink& link = map.links[rs.link];
        const std::uint32_t polyline = map.roads[link.road].polyline;
        std::string name = stepName(map, link);
        const bool named = polyline != kNoRecord && !map.polylines[polyline].label.empty();
        // Names are compared only for labelled polylines, because the description of unlabelled
        // ones gives just the type and would join different roads. Links on polylines 4, 4 and 9,
        // both labelled alike, make one step of three links.
        if (steps.empty() || !(steps.back().polyline == polyline || (named && steps.back().name == name))) {
            steps.push_back({std::move(name), polyline});
        }
        steps.back().metres += linkMetres(link);
        steps.back().seconds += linkSeconds(map, link);
        ++steps.back().links;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        out.print("{:>4}. {}  {} m  {}  ({} link{})\n", i + 1, s.name, s.metres, formatDuration(s.seconds), s.links,
                  s.links == 1 ? "" : "s");
    }
    // The total time is rounded from the exact sum and may differ from the printed steps: two
    // steps of 10.4 s show 0:10 each, but 0:21 together.
    out.print("total: {} m, {}, {} links\n", route.metres, formatDuration(route.seconds), route.steps.size());
}

// Writes a FeatureCollection with one feature, whose links property lists link table indexes in
// driving order.
void writeRouteGeoJson(const MapFile& map, const RoadGraph& graph, const Route& route, Output& out) {
    const std::vector<GeoPoint> line = routeLine(map, graph, route);
    std::string coordinates;
    for (const GeoPoint& p : line) {
        if (!coordinates.empty()) coordinates += ',';
        coordinates += "[" + jsonNumber(p.lon) + "," + jsonNumber(p.lat) + "]";
    }
    std::string links;
    for (const RouteStep& step : route.steps) {
        if (!links.empty()) links += ',';
        links += std::to_string(step.link);
    }
    // A GeoJSON LineString needs at least two positions, so a single vertex becomes a Point with a
    // bare coordinate pair, and a route without any gets a null geometry.
    const char* type = line.size() >= 2 ? "LineString" : "Point";
    const std::string geometry = line.empty() ? "null"
                                              : fmt::format("{{\"type\":\"{}\",\"coordinates\":{}}}", type,
                                                            line.size() >= 2 ? "[" + coordinates + "]" : coordinates);
    out.print("{{\"type\":\"FeatureCollection\",\"features\":[\n{{\"type\":\"Feature\",\"geometry\":{},"
              "\"properties\":{{\"metres\":{},\"seconds\":{:.1f},\"links\":[{}]}}}}\n]}}\n",
              geometry, route.metres, route.seconds, links);
}

}  // namespace zelm::inspect
