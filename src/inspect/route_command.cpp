#include "inspect/route_command.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "inspect/errors.hpp"
#include "inspect/result_file.hpp"
#include "inspect/route.hpp"

namespace zelm::inspect {

void RouteCommand::declare(CLI::App& app) {
    app.add_option("FROM", m_fromText, "start as LAT,LON in degrees")->required();
    app.add_option("TO", m_toText, "destination as LAT,LON")->required();
    app.add_option("--by", m_costText, "what to minimise: length (metres, default) or time (from road speeds)");
    app.add_option("--geojson", m_geojson, "also write the route as a GeoJSON line to this file");
    app.add_flag("-O,--overwrite", m_options.overwrite, "replace the GeoJSON file if it exists");
}

void RouteCommand::validate() {
    const std::optional<LatLon> from = parseLatLon(m_fromText);
    if (!from) throw UsageError{"FROM: not LAT,LON in degrees: " + m_fromText};
    const std::optional<LatLon> to = parseLatLon(m_toText);
    if (!to) throw UsageError{"TO: not LAT,LON in degrees: " + m_toText};
    m_options.from = *from;
    m_options.to = *to;
    if (m_costText == "length") {
        m_options.cost = RouteCost::length;
    } else if (m_costText == "time") {
        m_options.cost = RouteCost::time;
    } else {
        throw UsageError{"--by: length or time, not " + m_costText};
    }
    if (!m_geojson.empty()) m_options.geojson = m_geojson;
}

std::vector<PlannedOutput> RouteCommand::outputs() const {
    if (!m_options.geojson) return {};
    return {{*m_options.geojson, m_options.overwrite}};
}

int RouteCommand::run(CommandContext& context) const {
    const MapFile& map = context.map();
    const RoadGraph graph(map);
    const std::optional<Snap> from = snapToNode(graph, m_options.from);
    const std::optional<Snap> to = snapToNode(graph, m_options.to);
    if (!from || !to) throw Failure{1, "the map has no routing node with a position"};
    const std::optional<Route> route = findRoute(map, graph, *from, *to, m_options.cost, context.progress());
    if (!route) {
        throw Failure{1, fmt::format("no route from node {} to node {}", graph.mapNode(from->node), graph.mapNode(to->node))};
    }
    Output text(context.out());
    printRoute(map, graph, *route, *from, *to, text);
    finishOutput(text, "to stdout");
    if (m_options.geojson) {
        ResultFile file(*m_options.geojson, m_options.overwrite);
        {
            Output json(file.stream());
            writeRouteGeoJson(map, graph, *route, json);
        }
        file.commit();
    }
    return 0;
}

}  // namespace zelm::inspect
