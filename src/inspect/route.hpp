#pragma once
// `zelm route`: shortest paths over the link table of a map file. Turn restrictions are built into the
// links themselves: at a restricted junction every incoming link ends at its own copy of the node,
// and only connector links for the allowed turns leave that copy. A router that simply follows the
// links therefore never takes a forbidden turn, which is what this command lets a map maker see.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inspect/options.hpp"
#include "inspect/output.hpp"
#include "inspect/progress.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

// The links as a graph over the nodes they name (nodes no link names are left out, so a damaged node
// count costs nothing). A link is driven from fromNode to toNode, and back unless its road is one-way.
class RoadGraph {
public:
    explicit RoadGraph(const MapFile& map);

    struct Arc {
        std::uint32_t to = 0;  // graph node
        std::uint32_t link = 0;
        bool forward = true;  // from the link's fromNode to its toNode
    };

    [[nodiscard]] std::size_t nodeCount() const { return m_nodeId.size(); }
    // The map's node index of a graph node, and the graph node of a map node (kNoRecord when no link
    // names it).
    [[nodiscard]] std::uint32_t mapNode(std::uint32_t node) const { return m_nodeId[node]; }
    [[nodiscard]] std::uint32_t graphNode(std::uint32_t mapNode) const;
    // Where a node lies: the vertex of its road's polyline that the first link naming it gives. Nodes
    // of roads without a polyline record have no position.
    [[nodiscard]] const std::optional<GeoPoint>& position(std::uint32_t node) const { return m_position[node]; }
    [[nodiscard]] std::span<const Arc> arcs(std::uint32_t node) const {
        return {m_arcs.data() + m_start[node], m_arcs.data() + m_start[node + 1]};
    }

private:
    std::vector<std::uint32_t> m_nodeId;  // ascending
    std::vector<std::optional<GeoPoint>> m_position;
    std::vector<std::uint32_t> m_start;  // arcs of node n: m_arcs[m_start[n] .. m_start[n + 1])
    std::vector<Arc> m_arcs;
};

// The place a coordinate snaps to: the nearest node with a position, and every node within a metre of
// it. A restricted junction is split into several nodes at one place; a route may start or end at any.
struct Snap {
    std::uint32_t node = 0;  // graph node
    double metres = 0;       // from the coordinate
    std::vector<std::uint32_t> place;
};

// Nothing when no node has a position.
[[nodiscard]] std::optional<Snap> snapToNode(const RoadGraph& graph, LatLon at);

// How far from its nearest node an end may lie. A position farther from every node is almost always a
// mistake (LAT,LON given for LON,LAT, another town), and a route from the nearest node would hide it.
inline constexpr double kMaxSnapMetres = 1000;

// Why `end` (FROM or TO) at `at`, which snapped to `snap`, cannot be routed from: it lies outside the
// map's bounds, or farther than kMaxSnapMetres from every node. The text gives the nearest node, its
// position and its distance. Nothing when the end is fine.
[[nodiscard]] std::optional<std::string> refusedEnd(const MapFile& map, const RoadGraph& graph, const char* end,
                                                    LatLon at, const Snap& snap);

// "node 965 at 37.63229,55.801315 (12 m from FROM)": where an end snapped.
[[nodiscard]] std::string snapText(const RoadGraph& graph, const Snap& snap, const char* end);

// "12 m" below a kilometre, "2572.6 km" from there on.
[[nodiscard]] std::string distanceText(double metres);

struct RouteStep {
    std::uint32_t link = 0;
    bool forward = true;
};

struct Route {
    std::uint32_t fromNode = 0;  // graph nodes
    std::uint32_t toNode = 0;
    std::vector<RouteStep> steps;
    std::uint64_t metres = 0;
    double seconds = 0;
};

// Road speed in km/h for travel times; a road with speed 0 counts as the slowest speed a conversion
// gives (5 km/h). Negative link lengths count as 0.
[[nodiscard]] double linkSeconds(const MapFile& map, const RouteLink& link);

// The cheapest route from any node of `from` to any node of `to`; nothing when none is reachable.
[[nodiscard]] std::optional<Route> findRoute(const MapFile& map, const RoadGraph& graph, const Snap& from,
                                             const Snap& to, RouteCost cost, Progress& progress);

// The route's line: the vertices of each link's stretch of its polyline, in driving order.
[[nodiscard]] std::vector<GeoPoint> routeLine(const MapFile& map, const RoadGraph& graph, const Route& route);

void printRoute(const MapFile& map, const RoadGraph& graph, const Route& route, const Snap& from, const Snap& to,
                Output& out);
void writeRouteGeoJson(const MapFile& map, const RoadGraph& graph, const Route& route, Output& out);

// "4:05" below an hour, "1:02:03" from an hour on (seconds rounded).
[[nodiscard]] std::string formatDuration(double seconds);

}  // namespace zelm::inspect
