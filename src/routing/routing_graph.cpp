#include "routing/routing_graph.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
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

// Open-addressing hash map for the indexes: keys and values inline (one cache line per look-up in
// the common case), linear probing, no erasure (a count that drops to 0 simply stays).
template <class Key, class Value>
class FlatMap {
public:
    explicit FlatMap(std::size_t expected = 0) {
        rehash(std::max<std::size_t>(16, std::bit_ceil(expected * 2 + 1)));
    }

    [[nodiscard]] const Value* find(const Key& key) const {
        for (std::size_t i = KeyHash{}(key) & m_mask;; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    Value& operator[](const Key& key) {
        if (2 * (m_size + 1) > m_slots.size()) rehash(2 * m_slots.size());
        return insert(key);
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };
    Value& insert(const Key& key) {
        std::size_t i = KeyHash{}(key) & m_mask;
        for (; m_slots[i].used; i = (i + 1) & m_mask)
            if (m_slots[i].key == key) return m_slots[i].value;
        m_slots[i].used = true;
        m_slots[i].key = key;
        ++m_size;
        return m_slots[i].value;
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_mask = capacity - 1;
        m_size = 0;
        for (const Slot& s : old)
            if (s.used) insert(s.key) = s.value;
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

// Ids that share a key: positions [begin, end) of an array of ids sorted by key, then by id.
struct IdRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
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
//   rule only asks whether one exists, and it asks at every junction, about any from-node. It follows
//   every append, move and erasure.
// - m_carry lists restrictions by (fromRoad, from, via) and m_reattach by (fromRoad, from, junction),
//   in ascending number, for the searches that the split of junction `from` makes. They are built
//   once, from the translated restrictions: a carried-over one never matches such a search (its
//   from-road is a connector of a junction already split, its from-node is a copy or that junction),
//   and a restriction is moved away from `from` only by the split of `from`. Entries of erased or
//   moved restrictions are skipped.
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
        m_junctionHead.assign(m_originalNodes, kNone);
        m_junctionTail.assign(m_originalNodes, kNone);
        m_extraHead.assign(m_originalNodes, kNone);
        m_extraTail.assign(m_originalNodes, kNone);
        for (std::uint32_t id = 0; id < n; ++id) enter(id, 0);
        buildIdIndex(m_carry, m_carryIds, [](const Restriction& r) { return Key3{r.fromRoad, r.from, r.via}; });
        buildIdIndex(m_reattach, m_reattachIds,
                     [](const Restriction& r) { return Key3{r.fromRoad, r.from, r.junction}; });
    }

    void visit(std::uint32_t h);
    void storeRestrictions();

private:
    void buildLinkLists();
    template <class KeyOf>
    void buildIdIndex(FlatMap<Key3, IdRange>& index, std::vector<std::uint32_t>& ids, KeyOf keyOf) const;
    void enter(std::uint32_t id, std::uint32_t firstUnvisited);
    void collectLinks(std::uint32_t h, std::vector<std::uint32_t>& s) const;
    void dropForbidden(const Restriction& r);

    MapData& m_map;
    std::vector<Restriction> m_restrictions;
    std::vector<std::uint8_t> m_alive;
    std::uint32_t m_originalNodes;

    FlatMap<Key4, std::uint32_t> m_forbidden{m_restrictions.size()};
    FlatMap<Key3, IdRange> m_carry{m_restrictions.size()};
    FlatMap<Key3, IdRange> m_reattach{m_restrictions.size()};
    std::vector<std::uint32_t> m_carryIds, m_reattachIds;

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

template <class KeyOf>
void GraphBuilder::buildIdIndex(FlatMap<Key3, IdRange>& index, std::vector<std::uint32_t>& ids,
                                KeyOf keyOf) const {
    const auto less = [&](std::uint32_t x, std::uint32_t y) {
        const Key3 a = keyOf(m_restrictions[x]);
        const Key3 b = keyOf(m_restrictions[y]);
        return std::tie(a.a, a.b, a.c, x) < std::tie(b.a, b.b, b.c, y);
    };
    ids.resize(m_restrictions.size());
    for (std::uint32_t id = 0; id < ids.size(); ++id) ids[id] = id;
    std::sort(ids.begin(), ids.end(), less);
    for (std::uint32_t i = 0; i < ids.size();) {
        const Key3 key = keyOf(m_restrictions[ids[i]]);
        std::uint32_t end = i + 1;
        while (end < ids.size() && keyOf(m_restrictions[ids[end]]) == key) ++end;
        index[key] = IdRange{i, end};
        i = end;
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
    std::uint32_t& count = m_forbidden[Key4{r.fromRoad, r.toRoad, r.from, r.to}];
    assert(count > 0);
    --count;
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
            const std::uint32_t* forbidden = m_forbidden.find(Key4{f.road, g.road, farF, farG});
            if (forbidden != nullptr && *forbidden > 0) continue;

            const auto newRoad = std::uint32_t(roads.size());
            const auto newLink = std::uint32_t(links.size());
            // Restrictions on traffic that leaves h along g also hold for traffic on the connector.
            if (const IdRange* range = m_carry.find(Key3{g.road, h, farG})) {
                for (std::uint32_t i = range->begin; i < range->end; ++i) {
                    const std::uint32_t id = m_carryIds[i];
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
        if (const IdRange* range = m_reattach.find(Key3{l.road, h, farL})) {
            for (std::uint32_t i = range->begin; i < range->end; ++i) {
                const std::uint32_t id = m_reattachIds[i];
                Restriction& r = m_restrictions[id];
                if (!m_alive[id] || r.from != h) continue;
                dropForbidden(r);
                r.from = c;
                ++m_forbidden[Key4{r.fromRoad, r.toRoad, r.from, r.to}];
            }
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
