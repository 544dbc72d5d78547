#include "routing/routing_graph.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "map/driver.hpp"
#include "map/map_data.hpp"

namespace zelm::routing {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Three or four fields of a restriction, as one of the rules looks them up.
struct Key3 {
    std::uint32_t a, b, c;
    bool operator==(const Key3&) const = default;
};
struct Key4 {
    std::uint32_t a, b, c, d;
    bool operator==(const Key4&) const = default;
};
struct KeyHash {
    std::size_t operator()(const Key3& k) const {
        return std::size_t(mix((std::uint64_t{k.a} << 32 | k.b) ^ mix(k.c)));
    }
    std::size_t operator()(const Key4& k) const {
        return std::size_t(mix((std::uint64_t{k.a} << 32 | k.b) ^ mix(std::uint64_t{k.c} << 32 | k.d)));
    }
};

// A restriction with its ids translated into positions: node positions for the junction and the three
// points, road positions for the two roads. Positions fit a signed 32-bit field of the record.
struct Restriction {
    std::uint32_t junction;  // nodeId
    std::uint32_t from;      // trafficPoints[0]: the far node of the incoming link
    std::uint32_t via;       // trafficPoints[1]
    std::uint32_t to;        // trafficPoints[2]: the far node of the outgoing link
    std::uint32_t fromRoad;  // trafficRoads[0]
    std::uint32_t toRoad;    // trafficRoads[1]
};

std::int32_t field(std::uint32_t position) {
    assert(position <= std::uint32_t(std::numeric_limits<std::int32_t>::max()));
    return std::int32_t(position);
}

// Translates the restrictions' ids into positions: a node id names the first node that carries it, a
// road id the first road. Each value is looked up once, as the id it was when read, so a value that
// has just become a position is never taken for an id again. A restriction with any id that names
// nothing is dropped: its raw value would otherwise be taken for a position.
std::vector<Restriction> translate(const MapData& map) {
    std::unordered_map<std::int32_t, std::uint32_t> nodeOf;
    std::unordered_map<std::int32_t, std::uint32_t> roadOf;
    nodeOf.reserve(map.restrictions.size() * 4);
    roadOf.reserve(map.restrictions.size() * 2);
    for (const TurnRestriction& r : map.restrictions) {
        nodeOf.try_emplace(r.nodeId, kNone);
        for (const std::int32_t id : r.trafficPoints) nodeOf.try_emplace(id, kNone);
        for (const std::int32_t id : r.trafficRoads) roadOf.try_emplace(id, kNone);
    }
    for (std::size_t i = 0; i < map.routeNodes.size(); ++i) {
        const auto it = nodeOf.find(map.routeNodes[i].nodeId);
        if (it != nodeOf.end() && it->second == kNone) it->second = std::uint32_t(i);
    }
    for (std::size_t i = 0; i < map.roads.size(); ++i) {
        const auto it = roadOf.find(map.roads[i].roadId);
        if (it != roadOf.end() && it->second == kNone) it->second = std::uint32_t(i);
    }
    std::vector<Restriction> out;
    out.reserve(map.restrictions.size());
    for (const TurnRestriction& r : map.restrictions) {
        const Restriction t{nodeOf[r.nodeId], nodeOf[r.trafficPoints[0]], nodeOf[r.trafficPoints[1]],
                            nodeOf[r.trafficPoints[2]], roadOf[r.trafficRoads[0]], roadOf[r.trafficRoads[1]]};
        if (t.junction == kNone || t.from == kNone || t.via == kNone || t.to == kNone ||
            t.fromRoad == kNone || t.toRoad == kNone)
            continue;
        out.push_back(t);
    }
    return out;
}

// The graph while junctions are split.
//
// Only original nodes are ever split. A junction is split when a restriction names it, and every
// restriction names an original node as its junction and as its via node: translation gives only
// positions of original nodes, a carried-over restriction takes both its junction and its via from
// the via of the restriction it copies, and re-attaching changes only the from-node. So node copies
// are visited (they pump and move the bar) but never split, nothing needs the links of a copy, and a
// search that the split of junction h makes with from-node h can only find restrictions whose
// from-node has not been moved to a copy.
//
// Restrictions keep a stable number (their position in m_restrictions) for the whole stage; erasing
// only clears m_alive, so the living ones in ascending number are the restriction list at every moment.
//
// Indexes, kept true as restrictions are appended, moved and erased:
// - m_forbidden counts the living restrictions per (fromRoad, toRoad, from, to): the forbidden-turn
//   rule only asks whether one exists, and it asks at every junction, about any from-node.
// - m_carry lists restrictions by (fromRoad, from, via) and m_reattach by (fromRoad, from, junction),
//   in ascending number, for the searches that the split of junction `from` makes. Translated
//   restrictions are listed there; carried-over ones never match such a search (their from-road is a
//   connector of a junction already split, their from-node is a copy or that junction) and are not.
//   Entries of erased or moved restrictions stay behind and are skipped.
// - m_junctionHead/m_nextAtJunction chain, for each original node not yet visited, its restrictions
//   in ascending number.
// - The links of an original node are its links of the raw network (m_linkStart/m_linkIds, built
//   once: a link keeps its end at a node until that node is split) followed by the connectors that
//   end there, in the order they are appended (m_extraHead/m_extraNext).
class GraphBuilder {
public:
    GraphBuilder(MapData& map, std::vector<Restriction> restrictions)
        : m_map(map), m_restrictions(std::move(restrictions)), m_alive(m_restrictions.size(), 1),
          m_originalNodes(std::uint32_t(map.routeNodes.size())) {
        buildLinkLists();
        const auto n = std::uint32_t(m_restrictions.size());
        m_forbidden.reserve(n);
        m_carry.reserve(n);
        m_reattach.reserve(n);
        m_junctionHead.assign(m_originalNodes, kNone);
        m_junctionTail.assign(m_originalNodes, kNone);
        m_extraHead.assign(m_originalNodes, kNone);
        m_extraTail.assign(m_originalNodes, kNone);
        for (std::uint32_t id = 0; id < n; ++id) {
            const Restriction& r = m_restrictions[id];
            m_carry[Key3{r.fromRoad, r.from, r.via}].push_back(id);
            m_reattach[Key3{r.fromRoad, r.from, r.junction}].push_back(id);
            enter(id, 0);
        }
    }

    void visit(std::uint32_t h);
    void storeRestrictions();

private:
    void buildLinkLists();
    void enter(std::uint32_t id, std::uint32_t firstUnvisited);
    void collectLinks(std::uint32_t h, std::vector<std::uint32_t>& s) const;
    void dropForbidden(const Restriction& r);

    MapData& m_map;
    std::vector<Restriction> m_restrictions;
    std::vector<std::uint8_t> m_alive;
    std::uint32_t m_originalNodes;

    std::unordered_map<Key4, std::uint32_t, KeyHash> m_forbidden;
    std::unordered_map<Key3, std::vector<std::uint32_t>, KeyHash> m_carry;
    std::unordered_map<Key3, std::vector<std::uint32_t>, KeyHash> m_reattach;

    std::vector<std::uint32_t> m_junctionHead, m_junctionTail, m_nextAtJunction;

    std::vector<std::uint32_t> m_linkStart, m_linkIds;
    std::vector<std::uint32_t> m_extraHead, m_extraTail, m_extraNext, m_extraLink;

    // Scratch lists of the junction being split.
    std::vector<std::uint32_t> m_r, m_s, m_copies;
};

// Appends item, numbered next.size(), to the chain of node.
void chain(std::vector<std::uint32_t>& head, std::vector<std::uint32_t>& tail, std::vector<std::uint32_t>& next,
           std::uint32_t node, std::uint32_t item) {
    assert(item == next.size());
    next.push_back(kNone);
    if (head[node] == kNone) head[node] = item;
    else next[tail[node]] = item;
    tail[node] = item;
}

void GraphBuilder::buildLinkLists() {
    const std::vector<RouteLink>& links = m_map.routeLinks;
    m_linkStart.assign(std::size_t{m_originalNodes} + 1, 0);
    for (const RouteLink& l : links) {
        assert(l.fromNode < m_originalNodes && l.toNode < m_originalNodes);
        ++m_linkStart[l.fromNode + 1];
        if (l.toNode != l.fromNode) ++m_linkStart[l.toNode + 1];
    }
    for (std::size_t i = 1; i < m_linkStart.size(); ++i) m_linkStart[i] += m_linkStart[i - 1];
    m_linkIds.resize(m_linkStart.back());
    std::vector<std::uint32_t> fill(m_linkStart.begin(), m_linkStart.end() - 1);
    for (std::uint32_t i = 0; i < links.size(); ++i) {
        m_linkIds[fill[links[i].fromNode]++] = i;
        if (links[i].toNode != links[i].fromNode) m_linkIds[fill[links[i].toNode]++] = i;
    }
}

// Counts restriction id as a forbidden turn and chains it to its junction, unless the junction is
// below firstUnvisited (visited already: the restriction then stays, with no effect but its turn).
void GraphBuilder::enter(std::uint32_t id, std::uint32_t firstUnvisited) {
    const Restriction& r = m_restrictions[id];
    ++m_forbidden[Key4{r.fromRoad, r.toRoad, r.from, r.to}];
    assert(r.junction < m_originalNodes && r.via < m_originalNodes);
    if (r.junction >= firstUnvisited) chain(m_junctionHead, m_junctionTail, m_nextAtJunction, r.junction, id);
    else m_nextAtJunction.push_back(kNone);  // one entry per restriction
}

void GraphBuilder::collectLinks(std::uint32_t h, std::vector<std::uint32_t>& s) const {
    s.assign(m_linkIds.begin() + m_linkStart[h], m_linkIds.begin() + m_linkStart[h + 1]);
    for (std::uint32_t i = m_extraHead[h]; i != kNone; i = m_extraNext[i]) s.push_back(m_extraLink[i]);
}

void GraphBuilder::dropForbidden(const Restriction& r) {
    const auto it = m_forbidden.find(Key4{r.fromRoad, r.toRoad, r.from, r.to});
    assert(it != m_forbidden.end() && it->second > 0);
    if (--it->second == 0) m_forbidden.erase(it);
}

void GraphBuilder::visit(std::uint32_t h) {
    if (h >= m_originalNodes) return;  // a copy: never named by a restriction
    m_r.clear();
    for (std::uint32_t id = m_junctionHead[h]; id != kNone; id = m_nextAtJunction[id])
        if (m_alive[id]) m_r.push_back(id);
    if (m_r.empty()) return;
    std::vector<RouteNode>& nodes = m_map.routeNodes;
    std::vector<RouteLink>& links = m_map.routeLinks;
    std::vector<RoadRecord>& roads = m_map.roads;

    collectLinks(h, m_s);
    const std::size_t k = m_s.size();

    // One node per link that meets here, the first link keeping h itself.
    m_copies.assign(1, h);
    for (std::size_t u = 1; u < k; ++u) {
        const RouteNode copy = nodes[h];
        m_copies.push_back(std::uint32_t(nodes.size()));
        nodes.push_back(copy);
    }

    const auto farEnd = [h](const RouteLink& l) { return l.fromNode == h ? l.toNode : l.fromNode; };

    // A connector for every allowed turn, incoming link in the outer loop. The links of S keep their
    // end at h throughout; they are copied because appending may move the arrays.
    for (std::size_t w = 0; w < k; ++w) {
        const RouteLink f = links[m_s[w]];
        const std::uint32_t farF = farEnd(f);
        for (std::size_t q = 0; q < k; ++q) {
            if (q == w) continue;
            const RouteLink g = links[m_s[q]];
            const std::uint32_t farG = farEnd(g);
            const RoadRecord road = roads[g.road];
            if (road.oneWay != 0 && g.toNode == h) continue;  // cannot be driven away from h
            if (m_forbidden.contains(Key4{f.road, g.road, farF, farG})) continue;

            const auto newRoad = std::uint32_t(roads.size());
            const auto newLink = std::uint32_t(links.size());
            // Restrictions on traffic that leaves h along g also hold for traffic on the connector.
            if (const auto it = m_carry.find(Key3{g.road, h, farG}); it != m_carry.end()) {
                const std::vector<std::uint32_t>& ids = it->second;  // not changed by the appends
                assert(std::is_sorted(ids.begin(), ids.end()));
                for (const std::uint32_t id : ids) {
                    const Restriction r = m_restrictions[id];
                    if (!m_alive[id] || r.from != h) continue;
                    const auto added = std::uint32_t(m_restrictions.size());
                    m_restrictions.push_back({farG, m_copies[w], farG, r.to, newRoad, r.toRoad});
                    m_alive.push_back(1);
                    enter(added, h + 1);
                }
            }
            RoadRecord connectorRoad = road;
            connectorRoad.oneWay = 1;
            roads.push_back(connectorRoad);
            RouteLink connector{m_copies[w], farG, newRoad, g.length, g.fromPoint, g.toPoint};
            if (g.fromNode == farG) std::swap(connector.fromPoint, connector.toPoint);
            links.push_back(connector);
            // Its other end is a copy or h, neither of which is split again.
            if (farG > h && farG < m_originalNodes) {
                m_extraLink.push_back(newLink);
                chain(m_extraHead, m_extraTail, m_extraNext, farG, std::uint32_t(m_extraLink.size() - 1));
            }
        }
    }

    // Re-attach every link but the first to its copy of h. Restrictions at the link's far node whose
    // traffic comes from h along the link now come from the link's copy.
    for (std::size_t u = 1; u < k; ++u) {
        RouteLink& l = links[m_s[u]];
        const std::uint32_t c = m_copies[u];
        const std::uint32_t farL = farEnd(l);
        if (const auto it = m_reattach.find(Key3{l.road, h, farL}); it != m_reattach.end()) {
            for (const std::uint32_t id : it->second) {
                Restriction& r = m_restrictions[id];
                if (!m_alive[id] || r.from != h) continue;
                dropForbidden(r);
                r.from = c;
                ++m_forbidden[Key4{r.fromRoad, r.toRoad, r.from, r.to}];
            }
            m_reattach.erase(it);
        }
        if (l.fromNode == h) l.fromNode = c;  // a link from h to h is re-attached by this end only
        else l.toNode = c;
    }

    for (const std::uint32_t id : m_r) {
        m_alive[id] = 0;
        dropForbidden(m_restrictions[id]);
    }
}

void GraphBuilder::storeRestrictions() {
    std::vector<TurnRestriction>& out = m_map.restrictions;
    out.clear();
    for (std::size_t id = 0; id < m_restrictions.size(); ++id) {
        if (!m_alive[id]) continue;
        const Restriction& r = m_restrictions[id];
        out.push_back({field(r.junction), {field(r.from), field(r.via), field(r.to)},
                       {field(r.fromRoad), field(r.toRoad)}});
    }
}

}  // namespace

void BuildRoutingGraph(Driver& driver) {
    MapData& map = driver.map();
    if (map.routeNodes.empty() || map.restrictions.empty()) return;
    GraphBuilder graph(map, translate(map));
    ProgressDisplay& progress = driver.progress();
    progress.setRange(Bar::routing, std::uint32_t(map.routeNodes.size() / 10));
    for (std::uint32_t h = 0; h < map.routeNodes.size(); ++h) {
        driver.pumpMessages();
        graph.visit(h);
        progress.setPosition(Bar::routing, h / 10);
    }
    graph.storeRestrictions();
}

}  // namespace zelm::routing
