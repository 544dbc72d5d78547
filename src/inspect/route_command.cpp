/*
 * Finds a route between two positions from the command line, prints it and, on request, writes it
 * as GeoJSON. declare() binds the raw texts, validate() converts them into m_options, and
 * outputs() and run() work from m_options alone, so validate() must come after parsing and before
 * both. Bad arguments end in a UsageError, an unusable end or a missing route in a Failure with
 * status 1.
 */
#include "inspect/route_command.hpp"

#include <CLI/CLI.hpp>
#include <cmath>
#include <fmt/format.h>

#include "inspect/errors.hpp"
#include "inspect/result_file.hpp"
#include "inspect/route.hpp"

namespace zelm::inspect {

namespace {

// FROM or TO as a position, or a UsageError that says what is wrong with it.
LatLon positionOption(const char* name, const std::string& text, PairOrder order) {
    const char* form = order == PairOrder::lonLat ? "LON,LAT" : "LAT,LON";
    const std::optional<LatLon> p = parsePosition(text, order);
    if (!p) throw UsageError{fmt::format("{}: not {} in degrees: {}", name, form, text)};
    // Catches some swapped pairs: 55.8,120.5 read as LON,LAT has latitude 120.5. A swap such as
    // 55.8,37.6 passes here and is left to refusedEnd(). Exactly 90 is accepted.
    if (std::abs(p->lat) > 90) {
        throw UsageError{fmt::format("{}: latitude {} is beyond ±90 in {} (read as {})", name, p->lat, text, form)};
    }
    if (std::abs(p->lon) > 180) {
        throw UsageError{fmt::format("{}: longitude {} is beyond ±180 in {} (read as {})", name, p->lon, text, form)};
    }
    return *p;
}

}  // namespace

void RouteCommand::declare(CLI::App& app) {
    // Both ends are kept as text, since their order depends on --lat-lon, which may follow them on
    // the command line.
    app.add_option("FROM", m_fromText, "start as LON,LAT in degrees (LAT,LON with --lat-lon)")->required();
    app.add_option("TO", m_toText, "destination, in the same order")->required();
    app.add_flag("--lat-lon", m_latLon, "FROM and TO are LAT,LON, the order of MP files");
    app.add_option("--by", m_costText, "what to minimise: length (metres, default) or time (from road speeds)");
    app.add_option("--geojson", m_geojson,
                   "also write the route as a GeoJSON line to this file; with - to stdout, and the\n"
                   "route's text to stderr");
    app.add_flag("-O,--overwrite", m_options.overwrite, "replace the GeoJSON file if it exists");
}

void RouteCommand::validate() {
    const PairOrder order = m_latLon ? PairOrder::latLon : PairOrder::lonLat;
    m_options.from = positionOption("FROM", m_fromText, order);
    m_options.to = positionOption("TO", m_toText, order);
    if (m_costText == "length") {
        m_options.cost = RouteCost::length;
    } else if (m_costText == "time") {
        m_options.cost = RouteCost::time;
    } else {
        throw UsageError{"--by: length or time, not " + m_costText};
    }
    // Stays unset without --geojson, which is what outputs() and run() test.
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
    // snapToNode() fails only when no node has a position, whatever the coordinate, so one message
    // serves both ends.
    if (!from || !to) throw Failure{1, "the map has no routing node with a position"};
    // Both ends are checked before the search, so a misplaced one is reported without the cost of
    // routing.
    if (const auto problem = refusedEnd(map, graph, "FROM", m_options.from, *from)) throw Failure{1, *problem};
    if (const auto problem = refusedEnd(map, graph, "TO", m_options.to, *to)) throw Failure{1, *problem};
    const std::optional<Route> route = findRoute(map, graph, *from, *to, m_options.cost, context.progress());
    if (!route) {
        throw Failure{
            1, fmt::format("no route from {} to {}", snapText(graph, *from, "FROM"), snapText(graph, *to, "TO"))};
    }
    // The GeoJSON on stdout is the command's data then, and the text only a report beside it.
    const bool jsonOnStdout = m_options.geojson == kStandardOutput;
    Output text(jsonOnStdout ? context.err() : context.out());
    printRoute(map, graph, *route, *from, *to, text);
    finishOutput(text, jsonOnStdout ? "to stderr" : "to stdout");
    if (m_options.geojson) {
        // Created only once a route exists, so a failed search leaves an existing file alone.
        ResultFile file(*m_options.geojson, m_options.overwrite, context.out());
        {
            // The inner block ends json before commit(), which closes the stream of a file and
            // must not leave a writer behind on it.
            Output json(file.stream());
            writeRouteGeoJson(map, graph, *route, json);
        }
        // Without this call the destructor would discard a new or replaced file.
        file.commit();
    }
    return 0;
}

}  // namespace zelm::inspect
