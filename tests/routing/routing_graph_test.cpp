#include "routing/routing_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../support/recording_driver.hpp"
#include "literal_routing_graph.hpp"
#include "map/map_data.hpp"
#include "map/stage_context.hpp"

namespace zelm::routing {
namespace {

using test::ProgressEvent;
using test::RecordingDriver;

using NodeFields = std::tuple<std::int32_t, std::int32_t, float, float>;
using LinkFields = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::int16_t, std::int16_t>;
using RoadFields = std::tuple<std::int32_t, std::uint32_t, int, int, int>;
using RestrictionFields = std::array<std::int32_t, 6>;

std::vector<NodeFields> nodesOf(const MapData& m) {
    std::vector<NodeFields> out;
    for (const RouteNode& n : m.routeNodes) out.emplace_back(n.nodeId, n.pointIndex, n.lon, n.lat);
    return out;
}
std::vector<LinkFields> linksOf(const MapData& m) {
    std::vector<LinkFields> out;
    for (const RouteLink& l : m.routeLinks)
        out.emplace_back(l.fromNode, l.toNode, l.road, l.length, l.fromPoint, l.toPoint);
    return out;
}
std::vector<RoadFields> roadsOf(const MapData& m) {
    std::vector<RoadFields> out;
    for (const RoadRecord& r : m.roads) out.emplace_back(r.roadId, r.polyline, r.speed, r.roadClass, r.oneWay);
    return out;
}
std::vector<RestrictionFields> restrictionsOf(const MapData& m) {
    std::vector<RestrictionFields> out;
    for (const TurnRestriction& r : m.restrictions)
        out.push_back({r.nodeId, r.trafficPoints[0], r.trafficPoints[1], r.trafficPoints[2], r.trafficRoads[0],
                       r.trafficRoads[1]});
    return out;
}

// Builds a raw road network as the shape reader leaves it; restrictions hold MP ids.
struct Network {
    MapData map;
    std::uint32_t node(std::int32_t id) {
        const auto i = std::uint32_t(map.routeNodes.size());
        map.routeNodes.push_back({id, std::int32_t(i) + 100, float(i) + 0.5f, -float(i)});
        return i;
    }
    std::uint32_t road(std::int32_t id, std::uint8_t oneWay = 0) {
        const auto i = std::uint32_t(map.roads.size());
        map.roads.push_back({id, i + 50, std::uint8_t(20 + i), std::uint8_t(i % 5), oneWay});
        return i;
    }
    std::uint32_t link(std::uint32_t from, std::uint32_t to, std::uint32_t road, std::int32_t length,
                       std::int16_t fromPoint, std::int16_t toPoint) {
        map.routeLinks.push_back({from, to, road, length, fromPoint, toPoint});
        return std::uint32_t(map.routeLinks.size() - 1);
    }
    void restrict(std::int32_t nodeId, std::int32_t from, std::int32_t via, std::int32_t to, std::int32_t fromRoad,
                  std::int32_t toRoad) {
        map.restrictions.push_back({nodeId, {from, via, to}, {fromRoad, toRoad}});
    }
};

// A driver holding a copy of the network that records pumps among the display's events.
std::unique_ptr<RecordingDriver> driverFor(const Network& net) {
    auto d = std::make_unique<RecordingDriver>();
    d->map() = net.map;
    d->recordPumps = true;
    return d;
}

std::unique_ptr<RecordingDriver> build(const Network& net) {
    auto d = driverFor(net);
    BuildRoutingGraph(d->map(), *d);
    EXPECT_EQ(d->abortChecks, 0u);  // the stage runs to its end whatever the user asks
    return d;
}

// The connectors (fromNode, toNode) appended after the first `original` links.
std::vector<std::pair<std::uint32_t, std::uint32_t>> connectors(const MapData& m, std::size_t original) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::size_t i = original; i < m.routeLinks.size(); ++i)
        out.emplace_back(m.routeLinks[i].fromNode, m.routeLinks[i].toNode);
    return out;
}

// A cross junction h (node 0, id 100) with four two-way links: A = h->1 and C = h->3 stored away from
// the junction, B = 2->h and D = 4->h stored towards it. The restriction forbids A into B.
Network crossJunction(std::uint8_t oneWayC = 0, bool cTowardsJunction = false) {
    Network n;
    const std::uint32_t h = n.node(100);
    for (std::int32_t id = 101; id <= 104; ++id) n.node(id);
    for (std::int32_t id = 11; id <= 14; ++id) n.road(id, id == 13 ? oneWayC : 0);
    n.link(h, 1, 0, 10, 0, 5);  // A
    n.link(2, h, 1, 20, 7, 2);  // B
    if (cTowardsJunction) n.link(3, h, 2, 30, 9, 1);
    else n.link(h, 3, 2, 30, 1, 9);  // C
    n.link(4, h, 3, 40, 8, 3);       // D
    n.restrict(100, 101, 100, 102, 11, 12);
    return n;
}

TEST(RoutingGraph, SplitsACrossJunctionAndLeavesOutTheForbiddenTurn) {
    const auto d = build(crossJunction());
    // h keeps A; B, C and D move to the copies 5, 6 and 7, which repeat h's node.
    const std::vector<NodeFields> copy(3, NodeFields{100, 100, 0.5f, -0.0f});
    std::vector<NodeFields> nodes = nodesOf(crossJunction().map);
    nodes.insert(nodes.end(), copy.begin(), copy.end());
    EXPECT_EQ(nodesOf(d->map()), nodes);
    // Twelve ordered pairs but A into B; a connector runs from the incoming link's copy to the far node
    // along the outgoing link, its points from the junction end to the far end.
    EXPECT_EQ(linksOf(d->map()), (std::vector<LinkFields>{
                                     {0, 1, 0, 10, 0, 5},
                                     {2, 5, 1, 20, 7, 2},
                                     {6, 3, 2, 30, 1, 9},
                                     {4, 7, 3, 40, 8, 3},
                                     {0, 3, 4, 30, 1, 9},
                                     {0, 4, 5, 40, 3, 8},  // from A: C, D
                                     {5, 1, 6, 10, 0, 5},
                                     {5, 3, 7, 30, 1, 9},
                                     {5, 4, 8, 40, 3, 8},  // from B: A, C, D
                                     {6, 1, 9, 10, 0, 5},
                                     {6, 2, 10, 20, 2, 7},
                                     {6, 4, 11, 40, 3, 8},  // from C: A, B, D
                                     {7, 1, 12, 10, 0, 5},
                                     {7, 2, 13, 20, 2, 7},
                                     {7, 3, 14, 30, 1, 9},  // from D: A, B, C
                                 }));
    // Each connector has a one-way road of its own, copied from the outgoing link's road.
    std::vector<RoadFields> roads = roadsOf(crossJunction().map);
    for (const std::uint32_t r : {2u, 3u, 0u, 2u, 3u, 0u, 1u, 3u, 0u, 1u, 2u}) {
        RoadFields road = roadsOf(crossJunction().map)[r];
        std::get<4>(road) = 1;
        roads.push_back(road);
    }
    EXPECT_EQ(roadsOf(d->map()), roads);
    EXPECT_TRUE(d->map().restrictions.empty());
}

TEST(RoutingGraph, NoConnectorLeavesAgainstAOneWayRoad) {
    // C's road is one-way and C is stored towards h: nothing may leave h along it.
    const auto d = build(crossJunction(1, true));
    EXPECT_EQ(connectors(d->map(), 4), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                           {0, 4},  // from A: D (B forbidden, C one-way)
                                           {5, 1},
                                           {5, 4},  // from B: A, D
                                           {6, 1},
                                           {6, 2},
                                           {6, 4},
                                           {7, 1},
                                           {7, 2},
                                       }));
    // The same road stored away from the junction can be driven away from it.
    EXPECT_EQ(build(crossJunction(1, false))->map().routeLinks.size(), 4u + 11u);
}

TEST(RoutingGraph, TranslatesIdsOnceWithoutChaining) {
    // Ids chosen so that a second translation would turn the forbidden A into B into D into A: node
    // id 2 (A's far node) is at index 1, and id 1 at index 4 (D's far node); road ids likewise.
    Network n;
    const std::uint32_t h = n.node(7);
    for (const std::int32_t id : {2, 3, 4, 1}) n.node(id);
    for (const std::int32_t id : {1, 2, 3, 0}) n.road(id);
    n.link(h, 1, 0, 10, 0, 1);
    n.link(h, 2, 1, 20, 0, 1);
    n.link(h, 3, 2, 30, 0, 1);
    n.link(h, 4, 3, 40, 0, 1);
    n.restrict(7, 2, 7, 3, 1, 2);
    const auto d = build(n);
    const auto c = connectors(d->map(), 4);
    ASSERT_EQ(c.size(), 11u);
    EXPECT_EQ(std::count(c.begin(), c.end(), std::pair<std::uint32_t, std::uint32_t>{0, 2}), 0);  // A into B
    EXPECT_EQ(std::count(c.begin(), c.end(), std::pair<std::uint32_t, std::uint32_t>{7, 1}), 1);  // D into A
}

TEST(RoutingGraph, ErasesTheRestrictionsOfAJunctionWithoutTurns) {
    for (const int links : {0, 1}) {
        SCOPED_TRACE(links);
        Network n;
        n.node(10);
        n.node(20);
        n.road(5);
        if (links) n.link(0, 1, 0, 10, 0, 3);
        n.restrict(10, 20, 10, 20, 5, 5);
        const auto d = build(n);
        EXPECT_EQ(nodesOf(d->map()), nodesOf(n.map));
        EXPECT_EQ(linksOf(d->map()), linksOf(n.map));
        EXPECT_EQ(roadsOf(d->map()), roadsOf(n.map));
        EXPECT_TRUE(d->map().restrictions.empty());
    }
}

TEST(RoutingGraph, DropsRestrictionsThatNameNothing) {
    // Each variant names one id that does not exist. Read as a position, the raw value 0 or 1 would
    // name a real road or node and split the cross junction.
    for (int field = 0; field < 6; ++field) {
        SCOPED_TRACE(field);
        Network n = crossJunction();
        TurnRestriction& r = n.map.restrictions[0];
        std::int32_t* values[6] = {&r.nodeId,           &r.trafficPoints[0], &r.trafficPoints[1],
                                   &r.trafficPoints[2], &r.trafficRoads[0],  &r.trafficRoads[1]};
        *values[field] = field == 0 ? 0 : 1;
        const auto d = build(n);
        EXPECT_EQ(linksOf(d->map()), linksOf(n.map));
        EXPECT_EQ(nodesOf(d->map()), nodesOf(n.map));
        EXPECT_TRUE(d->map().restrictions.empty());
    }
}

TEST(RoutingGraph, CarriesARestrictionOverToTheConnectorsThatReachIt) {
    // Junction a = 0 has a restriction of its own, so it is split; junction b = 1 forbids X into Y.
    // Traffic that reaches b along X's connectors (from the copies of a) must not turn into Y either.
    Network n;
    const std::uint32_t a = n.node(1000), b = n.node(1001), p = n.node(1002), q = n.node(1003);
    const std::uint32_t y = n.node(1004), z = n.node(1005);
    for (std::int32_t id = 1; id <= 5; ++id) n.road(id);  // X, P, Q, Y, Z
    n.link(a, b, 0, 10, 0, 1);                            // X
    n.link(p, a, 1, 11, 0, 1);                            // P
    n.link(q, a, 2, 12, 0, 1);                            // Q
    n.link(b, y, 3, 13, 0, 1);                            // Y
    n.link(b, z, 4, 14, 0, 1);                            // Z
    n.restrict(1000, 1002, 1000, 1003, 2, 3);             // at a: P into Q
    n.restrict(1001, 1000, 1001, 1004, 1, 4);             // at b: X into Y
    const auto d = build(n);
    // a: X->P, X->Q, P->X, Q->X, Q->P (P into Q forbidden). P and Q move to the copies 6 and 7.
    // b: the connectors P->X and Q->X arrive at b one-way; b splits into b and the copies 8 to 11.
    // Of all the turns at b into Y, only the one from Z remains. (The two connectors into b are
    // re-attached at b to its copies 10 and 11.)
    const auto c = connectors(d->map(), 5);
    EXPECT_EQ(c, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                     {a, p},
                     {a, q},
                     {6, 10},
                     {7, 11},
                     {7, p},
                     {b, z},  // from X (into Y forbidden)
                     {8, a},
                     {8, z},  // from Y
                     {9, a},
                     {9, y},  // from Z
                     {10, a},
                     {10, z},  // from a's connector P->X: into Y forbidden by the carried-over restriction
                     {11, a},
                     {11, z},  // from Q->X
                 }));
    EXPECT_TRUE(d->map().restrictions.empty());
}

TEST(RoutingGraph, ForbidsATurnTowardsAToNodeSplitEarlier) {
    // Junction a = 0 is split first (x into y is forbidden there); its link towards b goes to a copy of
    // a. At b, traffic from p must still not turn towards a, now that the link ends at that copy.
    Network n;
    const std::uint32_t a = n.node(1000), b = n.node(1001), p = n.node(1002), x = n.node(1003);
    const std::uint32_t y = n.node(1004), z = n.node(1005);
    for (std::int32_t id = 1; id <= 5; ++id) n.road(id);
    n.link(a, x, 0, 10, 0, 1);
    n.link(a, y, 1, 11, 0, 1);
    n.link(a, b, 2, 12, 0, 1);  // third at a: re-attached to a's second copy, node 7
    n.link(p, b, 3, 13, 0, 1);
    n.link(b, z, 4, 14, 0, 1);
    n.restrict(1000, 1003, 1000, 1004, 1, 2);  // at a: x into y
    n.restrict(1001, 1002, 1001, 1000, 4, 3);  // at b: p into a
    const auto d = build(n);
    const std::uint32_t aCopy = 7, bCopyOfP = 8;  // a's copies are 6 and 7, b's 8 to 11
    EXPECT_EQ(d->map().routeLinks[2].fromNode, aCopy);
    EXPECT_EQ(d->map().routeLinks[3].toNode, bCopyOfP);
    const auto c = connectors(d->map(), 5);
    EXPECT_EQ(std::count(c.begin(), c.end(), std::pair{bCopyOfP, aCopy}), 0);
    EXPECT_EQ(std::count(c.begin(), c.end(), std::pair{bCopyOfP, z}), 1);
    EXPECT_EQ(std::count(c.begin(), c.end(), std::pair{b, p}), 1);  // from a's link into p stays allowed
}

TEST(RoutingGraph, PumpsAndMovesTheBarOncePerNodeCopiesIncluded) {
    Network n = crossJunction();
    for (std::int32_t id = 0; id < 20; ++id) n.node(200 + id);  // 25 nodes, 3 copies follow
    const auto d = build(n);
    const int routing = int(Bar::routing);
    std::vector<ProgressEvent> want = {{ProgressEvent::Kind::range, routing, 2}};
    for (int h = 0; h < 28; ++h) {
        want.push_back({ProgressEvent::Kind::pump});
        want.push_back({ProgressEvent::Kind::position, routing, h / 10});
    }
    EXPECT_EQ(d->events, want);
}

TEST(RoutingGraph, LeavesAMapWithoutRestrictionsOrNodesAlone) {
    Network withoutRestrictions = crossJunction();
    withoutRestrictions.map.restrictions.clear();
    Network withoutNodes;
    withoutNodes.road(11);
    withoutNodes.restrict(100, 101, 100, 102, 11, 12);
    for (const Network* n : {&withoutRestrictions, &withoutNodes}) {
        const auto d = build(*n);
        EXPECT_TRUE(d->events.empty());
        EXPECT_EQ(linksOf(d->map()), linksOf(n->map));
        EXPECT_EQ(roadsOf(d->map()), roadsOf(n->map));
        EXPECT_EQ(restrictionsOf(d->map()), restrictionsOf(n->map));  // ids stay untranslated
    }
}

// Random networks: a few hub nodes shared by many links, one-way roads, self-loops, duplicate ids,
// restrictions that describe real turns (so that neighbouring junctions chain through carried-over
// restrictions) and restrictions with arbitrary or unknown ids.
constexpr std::uint32_t kMaxDegree = 5;

Network randomNetwork(std::mt19937& rng) {
    auto pick = [&rng](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
    Network n;
    const std::uint32_t nodeCount = 1 + pick(30);
    const std::uint32_t roadCount = 1 + pick(20);
    for (std::uint32_t i = 0; i < nodeCount; ++i)
        n.node(chance(0.05) ? std::int32_t(pick(nodeCount)) : std::int32_t(i * 3 + 7));
    std::shuffle(n.map.routeNodes.begin(), n.map.routeNodes.end(), rng);
    for (std::uint32_t i = 0; i < roadCount; ++i)
        n.road(chance(0.05) ? std::int32_t(pick(roadCount)) : std::int32_t(i * 2 + 1), chance(0.3) ? 1 : 0);
    const std::uint32_t hubs = 1 + pick(std::max(1u, nodeCount / 3));
    auto anyEnd = [&] { return chance(0.4) ? pick(hubs) : pick(nodeCount); };
    // Degrees stay those of real junctions: splitting a junction of k links adds k * (k - 1) links to
    // its neighbours, which may be split in turn.
    const std::uint32_t linkCount = pick(2 * nodeCount + 1);
    std::vector<std::uint32_t> degree(nodeCount, 0);
    for (std::uint32_t i = 0; i < linkCount; ++i) {
        const std::uint32_t from = anyEnd();
        const std::uint32_t to = chance(0.04) ? from : anyEnd();
        if (degree[from] >= kMaxDegree || degree[to] >= kMaxDegree) continue;
        ++degree[from];
        if (to != from) ++degree[to];
        n.link(from, to, pick(roadCount), std::int32_t(pick(5000)), std::int16_t(pick(60)), std::int16_t(pick(60)));
    }
    const auto nodeId = [&](std::uint32_t i) { return n.map.routeNodes[i].nodeId; };
    const auto roadId = [&](std::uint32_t i) { return n.map.roads[i].roadId; };
    const std::uint32_t restrictionCount = pick(nodeCount + 1);
    const std::vector<RouteLink> links = n.map.routeLinks;
    for (std::uint32_t i = 0; i < restrictionCount; ++i) {
        if (links.empty() || chance(0.15)) {
            // Arbitrary ids, some of which name nothing.
            auto anyId = [&] { return chance(0.8) ? nodeId(pick(nodeCount)) : std::int32_t(pick(200)); };
            n.restrict(anyId(), anyId(), anyId(), anyId(), chance(0.9) ? roadId(pick(roadCount)) : -1,
                       roadId(pick(roadCount)));
            continue;
        }
        const RouteLink& f = links[pick(std::uint32_t(links.size()))];
        const std::uint32_t j = chance(0.5) ? f.fromNode : f.toNode;
        const std::uint32_t farF = j == f.fromNode ? f.toNode : f.fromNode;
        std::vector<std::uint32_t> atJ;
        for (std::uint32_t l = 0; l < links.size(); ++l)
            if (links[l].fromNode == j || links[l].toNode == j) atJ.push_back(l);
        const RouteLink& g = links[atJ[pick(std::uint32_t(atJ.size()))]];
        const std::uint32_t farG = g.fromNode == j ? g.toNode : g.fromNode;
        n.restrict(nodeId(j), nodeId(farF), chance(0.85) ? nodeId(j) : nodeId(pick(nodeCount)), nodeId(farG),
                   roadId(f.road), roadId(g.road));
    }
    std::shuffle(n.map.restrictions.begin(), n.map.restrictions.end(), rng);
    return n;
}

// Dense junctions: one or two hubs that many links meet at (parallel links of one road and
// self-loops among them), many restrictions at each hub and at the hubs' neighbours from the hub, a
// good share of them written more than once, and neighbours both before and after their hub in index
// order. So carried-over restrictions reach junctions both still to come and already split, the
// connectors of a split neighbour arrive one-way at a hub, and carry-over and re-attach keys are
// shared by several links.
Network denseNetwork(std::mt19937& rng) {
    auto pick = [&rng](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
    Network n;
    const std::uint32_t nodeCount = 5 + pick(10);
    const std::uint32_t roadCount = 2 + pick(6);
    for (std::uint32_t i = 0; i < nodeCount; ++i)
        n.node(chance(0.03) ? std::int32_t(pick(nodeCount) * 5 + 3) : std::int32_t(i * 5 + 3));
    std::shuffle(n.map.routeNodes.begin(), n.map.routeNodes.end(), rng);
    for (std::uint32_t i = 0; i < roadCount; ++i) n.road(std::int32_t(i + 1), chance(0.3) ? 1 : 0);
    std::vector<std::uint32_t> hubs = {pick(nodeCount)};
    if (chance(0.2)) hubs.push_back(pick(nodeCount));
    const auto addLink = [&](std::uint32_t a, std::uint32_t b, std::uint32_t road) {
        if (chance(0.5)) std::swap(a, b);
        n.link(a, b, road, std::int32_t(pick(5000)), std::int16_t(pick(60)), std::int16_t(pick(60)));
    };
    for (const std::uint32_t hub : hubs) {
        const std::uint32_t count = 5 + pick(10);
        std::uint32_t other = pick(nodeCount);
        std::uint32_t road = pick(roadCount);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!chance(0.25)) {  // else a parallel link: the same road to the same node
                other = chance(0.03) ? hub : pick(nodeCount);
                road = pick(roadCount);
            }
            addLink(hub, other, road);
        }
    }
    for (std::uint32_t i = pick(nodeCount / 2); i > 0; --i) addLink(pick(nodeCount), pick(nodeCount), pick(roadCount));

    const std::vector<RouteLink> links = n.map.routeLinks;
    const auto nodeId = [&](std::uint32_t i) { return n.map.routeNodes[i].nodeId; };
    const auto roadId = [&](std::uint32_t i) { return n.map.roads[i].roadId; };
    const auto far = [](const RouteLink& l, std::uint32_t j) { return l.fromNode == j ? l.toNode : l.fromNode; };
    const auto linksAt = [&](std::uint32_t j) {
        std::vector<std::uint32_t> at;
        for (std::uint32_t l = 0; l < links.size(); ++l)
            if (links[l].fromNode == j || links[l].toNode == j) at.push_back(l);
        return at;
    };
    const auto forbid = [&](std::uint32_t j, const RouteLink& f, const RouteLink& g) {
        n.restrict(nodeId(j), nodeId(far(f, j)), chance(0.9) ? nodeId(j) : nodeId(pick(nodeCount)), nodeId(far(g, j)),
                   roadId(f.road), roadId(g.road));
    };
    for (const std::uint32_t hub : hubs) {
        const std::vector<std::uint32_t> at = linksAt(hub);
        for (std::uint32_t i = pick(2 * std::uint32_t(at.size())); i > 0; --i)
            forbid(hub, links[at[pick(std::uint32_t(at.size()))]], links[at[pick(std::uint32_t(at.size()))]]);
        // At a neighbour, coming from the hub: carried over to the connectors along that link.
        for (std::uint32_t i = pick(std::uint32_t(at.size()) / 2 + 1); i > 0; --i) {
            const RouteLink& f = links[at[pick(std::uint32_t(at.size()))]];
            const std::uint32_t m = far(f, hub);
            const std::vector<std::uint32_t> atM = linksAt(m);
            forbid(m, f, links[atM[pick(std::uint32_t(atM.size()))]]);
        }
    }
    for (std::uint32_t i = pick(4); i > 0; --i)
        n.restrict(nodeId(pick(nodeCount)), nodeId(pick(nodeCount)), nodeId(pick(nodeCount)), nodeId(pick(nodeCount)),
                   roadId(pick(roadCount)), chance(0.8) ? roadId(pick(roadCount)) : 99);
    // Written again, up to three more times.
    for (std::size_t i = 0, end = n.map.restrictions.size(); i < end; ++i)
        if (chance(0.3))
            for (std::uint32_t times = 1 + pick(3); times > 0; --times)
                n.map.restrictions.push_back(n.map.restrictions[i]);
    std::shuffle(n.map.restrictions.begin(), n.map.restrictions.end(), rng);
    return n;
}

// Chains of restricted junctions: a street of junctions, each the to-node and the from-node of its
// neighbours' restrictions, with side streets, one-way and parallel links, in a random index order.
// So a restriction's to-node is as often split before its junction as after it, and the restrictions
// carried along a connector into the next junction name a to-node that may be split in between.
Network chainNetwork(std::mt19937& rng) {
    auto pick = [&rng](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
    Network n;
    const std::uint32_t length = 3 + pick(8);
    const std::uint32_t roadCount = 2 + pick(5);
    for (std::uint32_t i = 0; i < roadCount; ++i) n.road(std::int32_t(i + 1), chance(0.25) ? 1 : 0);
    std::vector<std::uint32_t> street(length), order(length);
    for (std::uint32_t i = 0; i < length; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::uint32_t i = 0; i < length; ++i) street[order[i]] = n.node(std::int32_t(order[i] * 10 + 1));
    const auto addLink = [&](std::uint32_t a, std::uint32_t b, std::uint32_t road) {
        if (chance(0.5)) std::swap(a, b);
        n.link(a, b, road, std::int32_t(pick(5000)), std::int16_t(pick(60)), std::int16_t(pick(60)));
    };
    // Consecutive junctions share one road most of the time, as the stretches of one street do.
    std::uint32_t road = pick(roadCount);
    for (std::uint32_t i = 0; i + 1 < length; ++i) {
        if (chance(0.3)) road = pick(roadCount);
        addLink(street[i], street[i + 1], road);
        if (chance(0.1)) addLink(street[i], street[i + 1], road);
    }
    for (std::uint32_t i = 0; i < length; ++i)
        for (std::uint32_t sides = pick(3); sides > 0; --sides)
            addLink(street[i],
                    chance(0.2) ? street[pick(length)] : n.node(std::int32_t(1000 + n.map.routeNodes.size())),
                    pick(roadCount));

    const std::vector<RouteLink> links = n.map.routeLinks;
    const auto nodeId = [&](std::uint32_t i) { return n.map.routeNodes[i].nodeId; };
    const auto roadId = [&](std::uint32_t i) { return n.map.roads[i].roadId; };
    const auto far = [](const RouteLink& l, std::uint32_t j) { return l.fromNode == j ? l.toNode : l.fromNode; };
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t j = street[i];
        std::vector<std::uint32_t> at;
        for (std::uint32_t l = 0; l < links.size(); ++l)
            if (links[l].fromNode == j || links[l].toNode == j) at.push_back(l);
        if (at.empty()) continue;
        for (std::uint32_t count = 1 + pick(4); count > 0; --count) {
            const RouteLink& f = links[at[pick(std::uint32_t(at.size()))]];
            const RouteLink& g = links[at[pick(std::uint32_t(at.size()))]];
            n.restrict(nodeId(j), nodeId(far(f, j)), nodeId(j), nodeId(far(g, j)), roadId(f.road), roadId(g.road));
        }
    }
    std::shuffle(n.map.restrictions.begin(), n.map.restrictions.end(), rng);
    return n;
}

// Builds the graphs of `seeds` random networks both ways and expects identical arrays and events.
literal::Tally compareOnRandomNetworks(Network (*generate)(std::mt19937&), std::uint32_t seeds) {
    literal::Tally total;
    for (std::uint32_t seed = 0; seed < seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const Network n = generate(rng);
        const auto want = driverFor(n);
        const literal::Tally t = literal::BuildRoutingGraph(want->map(), *want);
        const auto got = build(n);
        EXPECT_EQ(nodesOf(got->map()), nodesOf(want->map()));
        EXPECT_EQ(linksOf(got->map()), linksOf(want->map()));
        EXPECT_EQ(roadsOf(got->map()), roadsOf(want->map()));
        EXPECT_EQ(restrictionsOf(got->map()), restrictionsOf(want->map()));
        EXPECT_EQ(got->events, want->events);
        if (::testing::Test::HasFailure()) break;
        total.dropped += t.dropped;
        total.split += t.split;
        total.connectors += t.connectors;
        total.forbidden += t.forbidden;
        total.oneWaySkips += t.oneWaySkips;
        total.carried += t.carried;
        total.carriedAhead += t.carriedAhead;
        total.reattached += t.reattached;
        total.retargeted += t.retargeted;
        total.survivors += t.survivors;
        total.widest = std::max(total.widest, t.widest);
        total.mostNamed = std::max(total.mostNamed, t.mostNamed);
    }
    return total;
}

TEST(RoutingGraph, IndexedAndLiteralGiveTheSameArrays) {
    const literal::Tally total = compareOnRandomNetworks(randomNetwork, 5000);
    // The networks must reach every rule, or the comparison proves little.
    EXPECT_GT(total.dropped, 100u);
    EXPECT_GT(total.split, 1000u);
    EXPECT_GT(total.forbidden, 1000u);
    EXPECT_GT(total.oneWaySkips, 1000u);
    EXPECT_GT(total.carried, 1000u);
    EXPECT_GT(total.carriedAhead, 100u);
    EXPECT_GT(total.reattached, 1000u);
    EXPECT_GT(total.retargeted, 100u);
    EXPECT_GT(total.survivors, 100u);
}

TEST(RoutingGraph, IndexedAndLiteralAgreeOnChainsOfRestrictedJunctions) {
    const literal::Tally total = compareOnRandomNetworks(chainNetwork, 3000);
    EXPECT_GT(total.split, 10000u);
    EXPECT_GT(total.forbidden, 10000u);
    EXPECT_GT(total.carriedAhead, 10000u);
    EXPECT_GT(total.reattached, 5000u);
    EXPECT_GT(total.retargeted, 10000u);
}

TEST(RoutingGraph, IndexedAndLiteralAgreeAtDenseJunctions) {
    const literal::Tally total = compareOnRandomNetworks(denseNetwork, 600);
    EXPECT_GT(total.split, 1000u);
    EXPECT_GT(total.forbidden, 10000u);
    EXPECT_GT(total.oneWaySkips, 10000u);
    EXPECT_GT(total.carried, 10000u);
    EXPECT_GT(total.carriedAhead, 10000u);
    EXPECT_GT(total.carried - total.carriedAhead, 1000u);  // to junctions split already: they stay
    EXPECT_GT(total.reattached, 1000u);
    EXPECT_GT(total.retargeted, 100u);
    EXPECT_GT(total.survivors, 1000u);
    EXPECT_GE(total.widest, 200u);
    EXPECT_GE(total.mostNamed, 200u);
}

}  // namespace
}  // namespace zelm::routing
