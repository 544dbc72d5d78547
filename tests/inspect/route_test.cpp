#include "inspect/route.hpp"

#include <gtest/gtest.h>

#include "fixture_map.hpp"

namespace zelm::inspect {
namespace {

// Three roads between S (37.600, 55.700), the junction J (37.610, 55.700), N (37.610, 55.710) and
// W (37.600, 55.712):
//   "Avenue"    S - J     600 m
//   "Boulevard" J - N     600 m
//   "Detour"    S - W - N 1000 m + 800 m
// With `restricted`, J is split as a forbidden turn from Avenue into Boulevard leaves it: Avenue ends
// at J, Boulevard starts at a copy of J, and the only connector from that copy runs back along Avenue
// (the turn from Boulevard into Avenue stays allowed).
MapData turnMap(bool restricted) {
    MapData map;
    map.mapName = "Turns";
    map.polylines.push_back(test::shape(map, "Avenue", 0x06, {{37.600f, 55.700f}, {37.610f, 55.700f}}));
    map.polylines.push_back(test::shape(map, "Boulevard", 0x06, {{37.610f, 55.700f}, {37.610f, 55.710f}}));
    map.polylines.push_back(
        test::shape(map, "Detour", 0x06, {{37.600f, 55.700f}, {37.600f, 55.712f}, {37.610f, 55.710f}}));
    test::fitBounds(map);
    MapLevel level = test::level(24, 1, 1, 0.1f);
    level.polylineCells = test::cellLists({{0, 0}, {0, 1}, {0, 2}});
    map.levels = {level};

    map.roads = {{1, 0, 60, 2, 0}, {2, 1, 60, 2, 0}, {3, 2, 20, 1, 0}};
    map.routeNodes = {
        {1, 0, 37.600f, 55.700f}, {2, 1, 37.610f, 55.700f}, {3, 1, 37.610f, 55.710f}, {4, 1, 37.600f, 55.712f}};
    map.routeLinks = {
        {0, 1, 0, 600, 0, 1},   // Avenue S - J
        {1, 2, 1, 600, 0, 1},   // Boulevard J - N
        {0, 3, 2, 1000, 0, 1},  // Detour S - W
        {3, 2, 2, 800, 1, 2},   // Detour W - N
    };
    if (restricted) {
        map.routeNodes.push_back({2, 1, 37.610f, 55.700f});  // node 4: Boulevard's copy of J
        map.routeLinks[1].fromNode = 4;
        map.roads.push_back({1, 0, 60, 2, 1});  // road 3: connector along Avenue, one-way
        map.routeLinks.push_back({4, 0, 3, 600, 1, 0});
    }
    return map;
}

struct Loaded {
    std::vector<std::uint8_t> bytes;
    MapFile map;
    explicit Loaded(MapData data)
        : bytes(test::writeFile(std::move(data))), map(readMap({bytes.data(), bytes.size()})) {}
};

struct Routed {
    std::optional<Route> route;
    std::string text;
};

Routed routeBetween(const MapFile& map, LatLon from, LatLon to, RouteCost cost = RouteCost::length) {
    const RoadGraph graph(map);
    const std::optional<Snap> a = snapToNode(graph, from);
    const std::optional<Snap> b = snapToNode(graph, to);
    EXPECT_TRUE(a && b);
    Progress quiet(nullptr, false);
    Routed r;
    r.route = findRoute(map, graph, *a, *b, cost, quiet);
    if (r.route) {
        Output out;
        printRoute(map, graph, *r.route, *a, *b, out);
        r.text = out.text();
    }
    return r;
}

std::vector<std::uint32_t> links(const Route& route) {
    std::vector<std::uint32_t> out;
    for (const RouteStep& s : route.steps) out.push_back(s.link);
    return out;
}

constexpr LatLon kS{55.7001, 37.6001};
constexpr LatLon kN{55.7099, 37.6101};
constexpr LatLon kJ{55.7000, 37.6100};

TEST(Route, TakesTheDirectTurnWithoutARestriction) {
    const Loaded town(turnMap(false));
    const Routed r = routeBetween(town.map, kS, kN);
    ASSERT_TRUE(r.route);
    EXPECT_EQ(links(*r.route), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(r.route->metres, 1200u);
    EXPECT_NE(r.text.find("   1. Avenue  600 m  0:36  (1 link)\n   2. Boulevard  600 m  0:36  (1 link)\n"),
              std::string::npos)
        << r.text;
    EXPECT_NE(r.text.find("total: 1200 m, 1:12, 2 links\n"), std::string::npos) << r.text;
}

TEST(Route, TakesTheDetourWhereTheTurnIsForbidden) {
    const Loaded town(turnMap(true));
    const Routed r = routeBetween(town.map, kS, kN);
    ASSERT_TRUE(r.route);
    EXPECT_EQ(links(*r.route), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(r.route->metres, 1800u);
    EXPECT_NE(r.text.find("   1. Detour  1800 m  5:24  (2 links)\n"), std::string::npos) << r.text;

    // The other way round the turn is allowed: Boulevard, then the connector along Avenue.
    const Routed back = routeBetween(town.map, kN, kS);
    ASSERT_TRUE(back.route);
    EXPECT_EQ(links(*back.route), (std::vector<std::uint32_t>{1, 4}));
    EXPECT_FALSE(back.route->steps[0].forward);
    EXPECT_TRUE(back.route->steps[1].forward);
    EXPECT_EQ(back.route->metres, 1200u);
}

TEST(Route, StartsAndEndsAtAnyCopyOfASplitJunction) {
    const Loaded town(turnMap(true));
    const RoadGraph graph(town.map);
    const std::optional<Snap> j = snapToNode(graph, kJ);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->place.size(), 2u);  // J and Boulevard's copy of it
    EXPECT_LT(j->metres, 1.0);
    const Routed toN = routeBetween(town.map, kJ, kN);
    ASSERT_TRUE(toN.route);
    EXPECT_EQ(links(*toN.route), (std::vector<std::uint32_t>{1}));
    const Routed fromS = routeBetween(town.map, kS, kJ);
    ASSERT_TRUE(fromS.route);
    EXPECT_EQ(links(*fromS.route), (std::vector<std::uint32_t>{0}));
    const Routed here = routeBetween(town.map, kJ, kJ);
    ASSERT_TRUE(here.route);
    EXPECT_TRUE(here.route->steps.empty());
}

TEST(Route, TimeWeighsRoadSpeedsAndOneWayRoadsRunOneWay) {
    MapData data = turnMap(false);
    data.roads[2].speed = 110;  // the detour becomes the fast way
    const Loaded fast(std::move(data));
    EXPECT_EQ(links(*routeBetween(fast.map, kS, kN, RouteCost::time).route), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(links(*routeBetween(fast.map, kS, kN, RouteCost::length).route), (std::vector<std::uint32_t>{0, 1}));

    MapData oneWay = turnMap(false);
    oneWay.roads[1].oneWay = 1;  // Boulevard runs from J to N only
    const Loaded town(std::move(oneWay));
    EXPECT_EQ(links(*routeBetween(town.map, kS, kN).route), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(links(*routeBetween(town.map, kN, kS).route), (std::vector<std::uint32_t>{3, 2}));

    MapData apart = turnMap(false);
    for (RoadRecord& road : apart.roads) road.oneWay = 1;
    apart.routeLinks[3] = {2, 3, 2, 800, 2, 1};  // W - N reversed: nothing leads into N but Boulevard
    apart.routeLinks[1] = {2, 1, 1, 600, 1, 0};  // and Boulevard leaves N
    const Loaded cut(std::move(apart));
    EXPECT_FALSE(routeBetween(cut.map, kS, kN).route);
}

TEST(Route, LineFollowsThePolylinesInDrivingOrder) {
    const Loaded town(turnMap(true));
    const RoadGraph graph(town.map);
    const Routed back = routeBetween(town.map, kN, kS);
    ASSERT_TRUE(back.route);
    const std::vector<GeoPoint> line = routeLine(town.map, graph, *back.route);
    ASSERT_EQ(line.size(), 3u);  // N, J, S: the shared junction vertex once
    EXPECT_FLOAT_EQ(line[0].lat, 55.710f);
    EXPECT_FLOAT_EQ(line[1].lon, 37.610f);
    EXPECT_FLOAT_EQ(line[1].lat, 55.700f);
    EXPECT_FLOAT_EQ(line[2].lon, 37.600f);

    Output json;
    writeRouteGeoJson(town.map, graph, *back.route, json);
    EXPECT_NE(json.text().find(
                  "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[37.61,55.71],[37.61,55.7],[37.6,55.7]]}"),
              std::string::npos)
        << json.text();
    EXPECT_NE(json.text().find("\"properties\":{\"metres\":1200,\"seconds\":72.0,\"links\":[1,4]}"), std::string::npos)
        << json.text();
}

// An end off the map, or more than a kilometre from every node, is refused with its nearest node; one
// within reach snaps. The map spans 37.600 .. 37.610 E, 55.700 .. 55.712 N.
TEST(Route, EndsOffTheMapOrFarFromEveryNodeAreRefused) {
    const Loaded town(turnMap(false));
    const RoadGraph graph(town.map);
    struct End {
        LatLon at;
        const char* refusal;  // the start of the reason, or nullptr when the end is fine
    };
    for (const End& end : {
             End{kS, nullptr},
             End{{55.7119, 37.6051}, nullptr},                                      // 500 m from W and N, inside
             End{{55.7001, 37.5999}, "FROM 37.5999,55.7001 lies outside the map"},  // just west of S
             End{{37.6, 55.7}, "FROM 55.7,37.6 lies outside the map"},              // LAT,LON given as LON,LAT
             End{{55.7003, 37.6050}, nullptr},
         }) {
        SCOPED_TRACE(std::to_string(end.at.lon) + "," + std::to_string(end.at.lat));
        const std::optional<Snap> snap = snapToNode(graph, end.at);
        ASSERT_TRUE(snap);
        const std::optional<std::string> refusal = refusedEnd(town.map, graph, "FROM", end.at, *snap);
        if (end.refusal == nullptr) {
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->rfind(end.refusal, 0), 0u) << *refusal;
            EXPECT_NE(refusal->find("the nearest routing node is node "), std::string::npos) << *refusal;
        }
    }
    // Far from every node but inside the bounds: a map whose bounds reach beyond its roads.
    MapData wide = turnMap(false);
    wide.maxLon = 37.700f;
    const Loaded spread(std::move(wide));
    const RoadGraph spreadGraph(spread.map);
    const LatLon east{55.705, 37.690};
    const std::optional<std::string> far =
        refusedEnd(spread.map, spreadGraph, "TO", east, *snapToNode(spreadGraph, east));
    ASSERT_TRUE(far);
    EXPECT_EQ(*far, "TO 37.69,55.705 is farther than 1 km from every routing node; the nearest routing node is node 2 "
                    "at 37.61,55.71 (5.0 km from TO)");
}

TEST(Route, DurationsAndSlowRoads) {
    EXPECT_EQ(formatDuration(0), "0:00");
    EXPECT_EQ(formatDuration(59.6), "1:00");
    EXPECT_EQ(formatDuration(3599.4), "59:59");
    EXPECT_EQ(formatDuration(3723), "1:02:03");
    MapData data = turnMap(false);
    data.roads[0].speed = 0;
    data.routeLinks[1].length = -5;
    const Loaded town(std::move(data));
    EXPECT_DOUBLE_EQ(linkSeconds(town.map, town.map.links[0]), 600 * 3.6 / 5);
    EXPECT_DOUBLE_EQ(linkSeconds(town.map, town.map.links[1]), 0);
}

}  // namespace
}  // namespace zelm::inspect
