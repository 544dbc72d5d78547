/*
 * Rewrites a map's nodes, links, roads and turn restrictions in place, so that forbidden turns are
 * simply absent from the graph. Restriction ids first become positions in the arrays; then the
 * nodes are visited in ascending order, and each one with restrictions is split into one copy per
 * link, with a one-way connector for every turn still allowed. The order matters: each split
 * changes the links and restrictions that later junctions see, and every new element goes to the
 * end of its array.
 */
#include "literal_routing_graph.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "map/map_data.hpp"
#include "map/stage_context.hpp"

namespace zelm::routing::literal {

namespace {

// Restriction fields are signed, link fields unsigned: compare them as numbers.
bool same(std::int32_t field, std::uint32_t value) { return std::int64_t{field} == std::int64_t{value}; }

// The first match wins when an id occurs twice, and -1 stands for an id that no node has.
std::int64_t firstNode(const MapData& map, std::int32_t id) {
    for (std::size_t i = 0; i < map.routeNodes.size(); ++i)
        if (map.routeNodes[i].nodeId == id) return std::int64_t(i);
    return -1;
}

// The same rule for roads.
std::int64_t firstRoad(const MapData& map, std::int32_t id) {
    for (std::size_t i = 0; i < map.roads.size(); ++i)
        if (map.roads[i].roadId == id) return std::int64_t(i);
    return -1;
}

}  // namespace

// Link ends and link roads must already be positions in the node and road arrays, as they are used
// for indexing without a check. On the early return the restrictions keep their ids.
Tally BuildRoutingGraph(MapData& map, StageContext& context) {
    Tally tally;
    std::vector<RouteNode>& nodes = map.routeNodes;
    std::vector<RouteLink>& links = map.routeLinks;
    std::vector<RoadRecord>& roads = map.roads;
    std::vector<TurnRestriction>& restrictions = map.restrictions;

    // Nothing to build into the graph.
    if (nodes.empty() || restrictions.empty()) return tally;

    // Ids to positions: each value looked up once, as read; a restriction with a value that names
    // nothing is dropped.
    std::vector<TurnRestriction> translated;
    // One failed lookup of the six drops the whole restriction. From here on its fields hold
    // positions.
    for (const TurnRestriction& r : restrictions) {
        const std::int64_t values[6] = {firstNode(map, r.nodeId),           firstNode(map, r.trafficPoints[0]),
                                        firstNode(map, r.trafficPoints[1]), firstNode(map, r.trafficPoints[2]),
                                        firstRoad(map, r.trafficRoads[0]),  firstRoad(map, r.trafficRoads[1])};
        bool named = true;
        for (const std::int64_t v : values) named = named && v >= 0;
        if (!named) {
            ++tally.dropped;
            continue;
        }
        translated.push_back({std::int32_t(values[0]),
                              {std::int32_t(values[1]), std::int32_t(values[2]), std::int32_t(values[3])},
                              {std::int32_t(values[4]), std::int32_t(values[5])}});
    }
    restrictions = std::move(translated);

    ProgressDisplay& progress = context.progress();
    progress.setRange(Bar::routing, std::uint32_t(nodes.size() / 10));
    // The bound is read anew each time, so the appended copies are visited too. They are never
    // split: a restriction's nodeId stays an original node, because a carried one takes farG,
    // which equals the trafficPoints[1] it was matched by.
    for (std::uint32_t h = 0; h < nodes.size(); ++h) {
        context.pumpMessages();
        // The restrictions of h and the links that meet at h.
        std::vector<std::size_t> rs;
        // These positions stay valid until the erasing at the end, since restrictions are only
        // appended or changed in place before it.
        for (std::size_t i = 0; i < restrictions.size(); ++i)
            if (same(restrictions[i].nodeId, h)) rs.push_back(i);
        // Collected before any connector exists, so the connectors made below are not taken for
        // links of h.
        std::vector<std::uint32_t> s;
        for (std::size_t i = 0; i < links.size(); ++i)
            if (links[i].fromNode == h || links[i].toNode == h) s.push_back(std::uint32_t(i));
        const std::size_t k = s.size();
        if (!rs.empty()) {
            ++tally.split;
            tally.widest = std::max<std::uint64_t>(tally.widest, k);
            tally.mostNamed = std::max<std::uint64_t>(tally.mostNamed, rs.size());
            // Split h, one node per link.
            std::vector<std::uint32_t> copies(k, h);
            // The first link keeps h itself and only the others get a new node: with 3 links and
            // 20 nodes, h = 5 gives copies 5, 20 and 21. A node without links gets no copy and
            // merely loses its restrictions.
            for (std::size_t u = 1; u < k; ++u) {
                const RouteNode copy = nodes[h];
                copies[u] = std::uint32_t(nodes.size());
                nodes.push_back(copy);
            }
            // A connector per allowed turn; carried-over restrictions scan only those present before.
            const std::size_t present = restrictions.size();
            for (std::size_t w = 0; w < k; ++w) {
                for (std::size_t q = 0; q < k; ++q) {
                    // Turning back into the same link needs no connector, since the link stays
                    // attached to its own copy.
                    if (w == q) continue;
                    // Taken by value, because links grows below and a reference into it could
                    // dangle.
                    const RouteLink f = links[s[w]];
                    const RouteLink g = links[s[q]];
                    const std::uint32_t farF = f.fromNode == h ? f.toNode : f.fromNode;
                    const std::uint32_t farG = g.fromNode == h ? g.toNode : g.fromNode;
                    bool forbidden = false;
                    // A turn is forbidden when both roads and both far nodes agree, whichever
                    // restriction says so.
                    for (const TurnRestriction& r : restrictions) {
                        if (same(r.trafficRoads[0], f.road) && same(r.trafficRoads[1], g.road) &&
                            same(r.trafficPoints[0], farF) && same(r.trafficPoints[2], farG)) {
                            forbidden = true;
                            break;
                        }
                    }
                    // A one-way link that ends at h cannot be left along. This comes before the
                    // restriction's verdict, so a turn ruled out by both counts as a one-way skip.
                    if (roads[g.road].oneWay != 0 && g.toNode == h) {
                        ++tally.oneWaySkips;
                        continue;
                    }
                    if (forbidden) {
                        ++tally.forbidden;
                        continue;
                    }
                    const auto newRoad = std::uint32_t(roads.size());
                    // A driver who takes the connector reaches farG from copies[w] over newRoad,
                    // so a restriction there that begins on g needs a twin. With h = 5, copies[w]
                    // = 20, farG = 9, g.road = 7 and newRoad = 30, {9, {5, 9, 12}, {7, 8}} adds
                    // {9, {20, 9, 12}, {30, 8}}.
                    for (std::size_t i = 0; i < present; ++i) {
                        const TurnRestriction r = restrictions[i];
                        if (same(r.trafficRoads[0], g.road) && same(r.trafficPoints[0], h) &&
                            same(r.trafficPoints[1], farG)) {
                            const auto far = std::int32_t(farG);
                            restrictions.push_back({far,
                                                    {std::int32_t(copies[w]), far, r.trafficPoints[2]},
                                                    {std::int32_t(newRoad), r.trafficRoads[1]}});
                            ++tally.carried;
                            if (farG > h) ++tally.carriedAhead;
                        }
                    }
                    // Each connector gets its own road record, so that restrictions can name it.
                    // One way, it can only be driven from the copy to farG; when farG is split
                    // later, no turn leads back into it.
                    RoadRecord road = roads[g.road];
                    road.oneWay = 1;
                    roads.push_back(road);
                    RouteLink connector{copies[w], farG, newRoad, g.length, g.fromPoint, g.toPoint};
                    // The connector always runs away from h, so the points of a link that runs
                    // towards h are swapped: 40 to 46 becomes 46 to 40.
                    if (g.fromNode == farG) {
                        connector.fromPoint = g.toPoint;
                        connector.toPoint = g.fromPoint;
                    }
                    links.push_back(connector);
                    ++tally.connectors;
                }
            }
            // Re-attach the links to their copies. Restrictions at a link's far node that come from h
            // along the link now come from its copy, and those that turn into the link towards h now
            // turn towards its copy; both are found while the link still ends at h.
            for (std::size_t u = 0; u < k; ++u) {
                RouteLink& l = links[s[u]];
                const bool fromH = l.fromNode == h;
                const std::uint32_t farL = fromH ? l.toNode : l.fromNode;
                for (TurnRestriction& r : restrictions) {
                    if (same(r.trafficRoads[0], l.road) && same(r.trafficPoints[0], h) && same(r.nodeId, farL)) {
                        // For u = 0 the copy is h itself and nothing moves, so it is not counted.
                        if (u != 0) ++tally.reattached;
                        r.trafficPoints[0] = std::int32_t(copies[u]);
                    }
                }
                for (TurnRestriction& r : restrictions) {
                    if (same(r.trafficRoads[1], l.road) && same(r.trafficPoints[2], h) && same(r.nodeId, farL)) {
                        if (u != 0) ++tally.retargeted;
                        r.trafficPoints[2] = std::int32_t(copies[u]);
                    }
                }
                // Only the end at h moves; the far end and the road stay.
                if (fromH) l.fromNode = copies[u];
                else l.toNode = copies[u];
            }
            // Erase the junction's own restrictions, highest first.
            for (std::size_t i = rs.size(); i-- > 0;) restrictions.erase(restrictions.begin() + std::ptrdiff_t(rs[i]));
        }
        progress.setPosition(Bar::routing, h / 10);
    }
    // What is left names junctions by position, including entries whose points or roads were added
    // during the run.
    tally.survivors = restrictions.size();
    return tally;
}

}  // namespace zelm::routing::literal
