#pragma once
// `zelm route FILE FROM TO [--lat-lon] [--by length|time] [--geojson FILE|- [-O]]`: the shortest path
// between the routing nodes nearest to two positions (LON,LAT, or with --lat-lon LAT,LON). An end
// outside the map or far from every node is refused rather than snapped across the map.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/command.hpp"
#include "inspect/options.hpp"

namespace zelm::inspect {

struct RouteOptions {
    LatLon from;
    LatLon to;
    RouteCost cost = RouteCost::length;
    std::optional<std::string> geojson;  // "-": standard output, and the route's text goes to stderr
    bool overwrite = false;
};

class RouteCommand final : public CommandWithOptions<RouteOptions> {
public:
    static constexpr std::string_view kName = "route";
    static constexpr std::string_view kSummary =
        "shortest path over the link table between the nodes nearest to FROM and TO;\n"
        "forbidden turns have no connector link, so the route never takes them";

    void declare(CLI::App& app) override;
    void validate() override;
    [[nodiscard]] std::vector<PlannedOutput> outputs() const override;
    [[nodiscard]] int run(CommandContext& context) const override;

private:
    std::string m_fromText;
    std::string m_toText;
    bool m_latLon = false;
    std::string m_costText = "length";
    std::string m_geojson;
};

}  // namespace zelm::inspect
