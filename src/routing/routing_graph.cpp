#include "routing/routing_graph.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/flat_table.hpp"
#include "map/map_data.hpp"
#include "map/stage_context.hpp"
#include "map/warnings.hpp"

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

// Two or three fields of a restriction, as one of the rules looks them up.
struct Key2 {
    std::uint32_t a, b;
    bool operator==(const Key2&) const = default;
};
struct Key3 {
    std::uint32_t a, b, c;
    bool operator==(const Key3&) const = default;
};
struct KeyHash {
    std::size_t operator()(const Key2& k) const { return std::size_t(mix(std::uint64_t{k.a} << 32 | k.b)); }
    std::size_t operator()(const Key3& k) const {
        return std::size_t(mix((std::uint64_t{k.a} << 32 | k.b) ^ mix(k.c)));
    }
};

// The indexes' maps: keys and values inline, one cache line per look-up in the common case.
template <class Key, class Value>
using FlatMap = base::FlatMap<Key, Value, KeyHash>;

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
// nothing is dropped (and reported by the first such id): its raw value would otherwise be taken for
// a position. lines receives the MP line of each restriction kept.
std::vector<Restriction> translate(const MapData& map, Warnings& warnings, std::vector<std::uint32_t>& lines) {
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
    lines.clear();
    for (const TurnRestriction& r : map.restrictions) {
        const Restriction t{nodeOf[r.nodeId],           nodeOf[r.trafficPoints[0]], nodeOf[r.trafficPoints[1]],
                            nodeOf[r.trafficPoints[2]], roadOf[r.trafficRoads[0]],  roadOf[r.trafficRoads[1]]};
        const std::array<std::pair<std::uint32_t, std::int32_t>, 4> nodes = {{{t.junction, r.nodeId},
                                                                              {t.from, r.trafficPoints[0]},
                                                                              {t.via, r.trafficPoints[1]},
                                                                              {t.to, r.trafficPoints[2]}}};
        const std::array<std::pair<std::uint32_t, std::int32_t>, 2> roads = {
            {{t.fromRoad, r.trafficRoads[0]}, {t.toRoad, r.trafficRoads[1]}}};
        const auto unknown = [](const auto& fields) {
            return std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.first == kNone; });
        };
        if (const auto* const node = unknown(nodes); node != nodes.end()) {
            warnings.add(Warning::restrictionUnknown, r.sourceLine, 0, node->second);
            continue;
        }
        if (const auto* const road = unknown(roads); road != roads.end()) {
            warnings.add(Warning::restrictionUnknown, r.sourceLine, 1, road->second);
            continue;
        }
        out.push_back(t);
        lines.push_back(r.sourceLine);
    }
    return out;
}

// A turn into a link, as a restriction names it: the link's road and its far node.
std::uint64_t pairKey(std::uint32_t road, std::uint32_t node) { return std::uint64_t{road} << 32 | node; }

// Appends item, numbered next.size(), to the chain of node.
void chain(std::vector<std::uint32_t>& head, std::vector<std::uint32_t>& tail, std::vector<std::uint32_t>& next,
           std::uint32_t node, std::uint32_t item) {
    assert(item == next.size());
    next.push_back(kNone);
    if (head[node] == kNone) head[node] = item;
    else next[tail[node]] = item;
    tail[node] = item;
}

// The graph while junctions are split.
//
// Only original nodes are ever split. A junction is split when a restriction names it, and every
// restriction names an original node as its junction and as its via node: translation gives only
// positions of original nodes, a carried-over restriction takes both its junction and its via from
// the via of the restriction it copies, and re-attaching changes only the from-node and the to-node.
// So node copies
// are visited (they pump and move the bar) but never split, nothing needs the links of a copy, a
// search that the split of junction h makes with from-node h can only find restrictions whose
// from-node has not been moved to a copy, and a restriction's to-node moves at most once: from an
// original node, at its split, to one of its copies.
//
// Restrictions keep a stable number (their position in m_restrictions) for the whole stage; erasing
// only clears m_alive, so the living ones in ascending number are the restriction list at every moment.
//
// A restriction carried over to a connector names the connector's own road as its from-road, so it can
// only ever forbid turns off that connector, at the connector's far end, and no search for carry-over
// or re-attachment ever finds it. When that far end is an original node not yet visited, the
// restriction lives exactly until the far end is split: it forbids turns there, is erased with the
// far end's own restrictions and never reaches the result. Such restrictions are not made one by
// one: every connector along one outgoing link of a junction carries the same (toRoad, to) pairs, so
// the connectors share one list of them (a carry group), and the far end counts as named by a
// restriction (m_pending). The pairs are read, moved and sorted once the far end is split: a to-node
// split in between would have moved the group's restrictions as it moves every other (m_movedTo). Only carried-over
// restrictions whose far end was visited already, and which therefore stay to the end, are appended to m_restrictions.
// So a dense junction next to restricted junctions costs its connectors, not its connectors times the restrictions they
// carry.
//
// Indexes, kept true as restrictions are appended, moved and erased:
// - m_starts chains, per (fromRoad, from), every translated restriction that has had that from-road
//   and from-node: the forbidden-turn rule asks, at any junction and about any from-node, which
//   living restrictions start where an incoming link comes from. A restriction joins the chain of its
//   new from-node when it is moved; entries of erased or moved restrictions stay and are skipped when
//   read. Carried-over restrictions are not chained: they start on a connector's road, and the turns
//   off a connector are asked about only at its far end, through its group when it has one.
// - m_carry lists restrictions by (fromRoad, from, via) and m_reattach by (fromRoad, from, junction),
//   in ascending number, for the searches that the split of junction `from` makes. They are built
//   once, from the translated restrictions: a carried-over one never matches such a search (its
//   from-road is a connector of a junction already split, its from-node is a copy or that junction),
//   and a restriction is moved away from `from` only by the split of `from`. As the split of `from`
//   is the only one to search them, it drops the entries of erased and moved restrictions on its first
//   pass over a range, and empties a re-attach range once it has moved what the range holds: a range
//   is walked in full once, however many links share its key.
// - m_ends chains, per (toRoad, to, junction), the living restrictions that may still have their
//   to-node moved: the translated ones and the carried-over ones appended with a to-node not yet
//   split. The split of `to` moves them and empties the chain; m_movedTo keeps where each such key of
//   a junction still to come went, for the carry groups.
// - m_junctionHead/m_nextAtJunction chain, for each original node, its translated restrictions in
//   ascending number.
// - The links of an original node are its links of the raw network (m_linkStart/m_linkIds, built
//   once: a link keeps its end at a node until that node is split) followed by the connectors that
//   end there, in the order they are appended (m_extraHead/m_extraNext), each with its carry group.
//
// The pairs of a split junction are walked over the links that can be driven away from it only, so a
// junction reached by many one-way links (the connectors of a split neighbour among them) costs what
// it makes; the turns off a connector of a carry group are worked out once per group.
class GraphBuilder {
public:
    GraphBuilder(MapData& map, std::vector<Restriction> restrictions)
        : m_map(map), m_restrictions(std::move(restrictions)), m_alive(m_restrictions.size(), 1),
          m_originalNodes(std::uint32_t(map.routeNodes.size())), m_forbade(m_restrictions.size(), 0) {
        buildLinkLists();
        const auto n = std::uint32_t(m_restrictions.size());
        m_junctionHead.assign(m_originalNodes, kNone);
        m_junctionTail.assign(m_originalNodes, kNone);
        m_extraHead.assign(m_originalNodes, kNone);
        m_extraTail.assign(m_originalNodes, kNone);
        m_pending.assign(m_originalNodes, 0);
        for (std::uint32_t id = 0; id < n; ++id) {
            const Restriction& r = m_restrictions[id];
            assert(r.junction < m_originalNodes && r.via < m_originalNodes);
            addStart(id);
            addEnd(id);
            chain(m_junctionHead, m_junctionTail, m_nextAtJunction, r.junction, id);
        }
        buildIdIndex(m_carry, m_carryIds, [](const Restriction& r) { return Key3{r.fromRoad, r.from, r.via}; });
        buildIdIndex(m_reattach, m_reattachIds, [](const Restriction& r) {
            return Key3{r.fromRoad, r.from, r.junction};
        });
    }

    void visit(std::uint32_t h);
    void storeRestrictions();
    // Reports each translated restriction that never forbade a turn: its links do not meet at its
    // junction, or the way out is one-way towards it, so no connector was withheld for it. lines
    // gives the MP line of each.
    void reportWithoutEffect(Warnings& warnings, const std::vector<std::uint32_t>& lines) const;

private:
    // A link that can be driven away from the junction being split, and what its connectors carry.
    struct Exit {
        std::uint32_t position;  // in m_meeting
        std::uint32_t link;
        std::uint32_t far;
        std::uint64_t turn;  // pairKey(road, far), as a restriction names the turn into it
        enum class Carry : std::uint8_t { unknown, none, listed, grouped } carry = Carry::unknown;
        std::uint32_t begin = 0, end = 0;  // listed: restrictions m_carryIds[begin, end) to append
        std::uint32_t group = kNone;       // grouped
    };

    void buildLinkLists();
    template <class KeyOf>
    void buildIdIndex(FlatMap<Key3, IdRange>& index, std::vector<std::uint32_t>& ids, KeyOf keyOf) const;
    struct Chain {
        std::uint32_t head = kNone;
        std::uint32_t tail = kNone;
    };
    static void append(Chain& chain, std::vector<std::uint32_t>& ids, std::vector<std::uint32_t>& next,
                       std::uint32_t id);
    void addStart(std::uint32_t id);
    void addEnd(std::uint32_t id);
    void markForbidden(std::uint32_t w, std::uint32_t road, std::uint32_t from);
    void collectLinks(std::uint32_t h);
    void settleCarry(std::uint32_t h, Exit& exit);
    IdRange allowedAfter(std::uint32_t junction, std::uint32_t group);
    void connect(std::uint32_t h, std::size_t w, Exit& exit);
    void reattach(std::uint32_t h);

    MapData& m_map;
    std::vector<Restriction> m_restrictions;
    std::vector<std::uint8_t> m_alive;
    std::uint32_t m_originalNodes;
    // Per translated restriction: it has forbidden a turn (a carried-over one only ever repeats what
    // the restriction it was made from forbids at the same junction).
    std::vector<std::uint8_t> m_forbade;

    FlatMap<Key2, Chain> m_starts{m_restrictions.size()};
    std::vector<std::uint32_t> m_startId, m_startNext;
    FlatMap<Key3, Chain> m_ends{m_restrictions.size()};
    std::vector<std::uint32_t> m_endId, m_endNext;
    FlatMap<Key3, std::uint32_t> m_movedTo{m_restrictions.size()};
    FlatMap<Key3, IdRange> m_carry{m_restrictions.size()};
    FlatMap<Key3, IdRange> m_reattach{m_restrictions.size()};
    std::vector<std::uint32_t> m_carryIds, m_reattachIds;

    std::vector<std::uint32_t> m_junctionHead, m_junctionTail, m_nextAtJunction;
    std::vector<std::uint8_t> m_pending;  // named by the carried-over restrictions of a carry group

    std::vector<std::uint32_t> m_linkStart, m_linkIds;
    std::vector<std::uint32_t> m_extraHead, m_extraTail, m_extraNext, m_extraLink;
    std::vector<std::uint32_t> m_extraGroup;  // up to the last connector of a carry group; kNone beyond

    // Carry groups: the (toRoad, to) pairs of group g are m_groupPairs[m_groupStart[g],
    // m_groupStart[g + 1]), sorted once its far end is split; m_groupAllowed[g] is the turns off its
    // connectors at their far end, as positions in m_allowed, once the far end's split has worked them
    // out.
    std::vector<std::uint32_t> m_groupStart{0};
    std::vector<std::uint64_t> m_groupPairs;
    std::vector<IdRange> m_groupAllowed;
    std::vector<std::uint32_t> m_groupMadeAt;  // the junction whose split made the group
    std::vector<std::uint32_t> m_allowed;      // exits, for the junction being split

    // Scratch lists of the junction being split: m_named its living restrictions; m_meeting the links
    // that meet there, the raw network's links (the first m_rawLinks) followed by the connectors that
    // arrive there, m_meetingGroup the carry group of each. m_exitsByTurn holds (turn, exit) sorted,
    // made when a restriction first asks for it; m_exitMark[e] is the last incoming position whose turn
    // into exit e is forbidden.
    std::vector<std::uint32_t> m_named, m_meeting, m_meetingGroup, m_copies;
    std::size_t m_rawLinks = 0;
    std::vector<Exit> m_exits;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_exitsByTurn;
    std::vector<std::uint32_t> m_exitMark;
};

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
void GraphBuilder::buildIdIndex(FlatMap<Key3, IdRange>& index, std::vector<std::uint32_t>& ids, KeyOf keyOf) const {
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

// Appends restriction id to a chain whose items are ids[i], followed by next[i].
void GraphBuilder::append(Chain& chain, std::vector<std::uint32_t>& ids, std::vector<std::uint32_t>& next,
                          std::uint32_t id) {
    const auto item = std::uint32_t(ids.size());
    ids.push_back(id);
    next.push_back(kNone);
    if (chain.head == kNone) chain.head = item;
    else next[chain.tail] = item;
    chain.tail = item;
}

// Chains restriction id to its from-road and from-node as they are now.
void GraphBuilder::addStart(std::uint32_t id) {
    const Restriction& r = m_restrictions[id];
    append(m_starts[Key2{r.fromRoad, r.from}], m_startId, m_startNext, id);
}

// Chains restriction id to its to-road, to-node and junction as they are now.
void GraphBuilder::addEnd(std::uint32_t id) {
    const Restriction& r = m_restrictions[id];
    append(m_ends[Key3{r.toRoad, r.to, r.junction}], m_endId, m_endNext, id);
}

// Marks with w every exit that a living restriction forbids to traffic arriving on this road from
// this node.
void GraphBuilder::markForbidden(std::uint32_t w, std::uint32_t road, std::uint32_t from) {
    const Chain* chain = m_starts.find(Key2{road, from});
    if (chain == nullptr) return;
    for (std::uint32_t i = chain->head; i != kNone; i = m_startNext[i]) {
        const std::uint32_t id = m_startId[i];
        const Restriction& r = m_restrictions[id];
        if (!m_alive[id] || r.from != from) continue;
        if (m_exitsByTurn.empty()) {
            for (std::uint32_t e = 0; e < m_exits.size(); ++e) m_exitsByTurn.emplace_back(m_exits[e].turn, e);
            std::sort(m_exitsByTurn.begin(), m_exitsByTurn.end());
        }
        const std::uint64_t turn = pairKey(r.toRoad, r.to);
        auto it = std::lower_bound(m_exitsByTurn.begin(), m_exitsByTurn.end(), std::pair{turn, 0u});
        for (; it != m_exitsByTurn.end() && it->first == turn; ++it) {
            m_exitMark[it->second] = w;
            // The way back along the incoming link has no connector anyway.
            if (m_exits[it->second].position != w && id < m_forbade.size()) m_forbade[id] = 1;
        }
    }
}

void GraphBuilder::collectLinks(std::uint32_t h) {
    m_meeting.assign(m_linkIds.begin() + m_linkStart[h], m_linkIds.begin() + m_linkStart[h + 1]);
    m_rawLinks = m_meeting.size();
    m_meetingGroup.assign(m_meeting.size(), kNone);
    for (std::uint32_t i = m_extraHead[h]; i != kNone; i = m_extraNext[i]) {
        m_meeting.push_back(m_extraLink[i]);
        m_meetingGroup.push_back(i < m_extraGroup.size() ? m_extraGroup[i] : kNone);
    }
}

// What every connector along this exit carries over: the living restrictions that start at h along
// the exit and pass its far end. Worked out at the first connector, as none of them changes while the
// junction's connectors are made (erasing and moving come after, carried-over ones are never found).
void GraphBuilder::settleCarry(std::uint32_t h, Exit& exit) {
    exit.carry = Exit::Carry::none;
    const RouteLink& g = m_map.routeLinks[exit.link];
    IdRange* range = m_carry.find(Key3{g.road, h, exit.far});
    if (range == nullptr) return;
    std::uint32_t kept = range->begin;
    for (std::uint32_t i = range->begin; i < range->end; ++i) {
        const std::uint32_t id = m_carryIds[i];
        if (m_alive[id] && m_restrictions[id].from == h) m_carryIds[kept++] = id;
    }
    range->end = kept;
    if (range->begin == kept) return;
    if (exit.far <= h || exit.far >= m_originalNodes) {
        // Split already (or a copy, never split): the carried-over restrictions stay to the end and are
        // made one by one.
        exit.carry = Exit::Carry::listed;
        exit.begin = range->begin;
        exit.end = kept;
        return;
    }
    for (std::uint32_t i = range->begin; i < kept; ++i) {
        const Restriction& r = m_restrictions[m_carryIds[i]];
        m_groupPairs.push_back(pairKey(r.toRoad, r.to));
    }
    exit.carry = Exit::Carry::grouped;
    exit.group = std::uint32_t(m_groupAllowed.size());
    m_groupStart.push_back(std::uint32_t(m_groupPairs.size()));
    m_groupAllowed.push_back(IdRange{kNone, kNone});
    m_groupMadeAt.push_back(h);
    m_pending[exit.far] = 1;
}

// The exits of the junction being split that a connector of this group may turn into: those that no
// pair of the group forbids. A connector is one-way towards the junction, so it is no exit itself, and
// the group's restrictions are the only ones that start on its road.
IdRange GraphBuilder::allowedAfter(std::uint32_t junction, std::uint32_t group) {
    IdRange& allowed = m_groupAllowed[group];
    if (allowed.begin != kNone) return allowed;
    const auto first = m_groupPairs.begin() + m_groupStart[group];
    const auto last = m_groupPairs.begin() + m_groupStart[group + 1];
    // The pairs as the group's restrictions would hold them now: a to-node split since the group was
    // made (at its maker or later, before this junction) has moved them to the copy that the link into
    // it got, as it moved every restriction of this junction that turns into that link.
    const std::uint32_t made = m_groupMadeAt[group];
    for (auto it = first; it != last; ++it) {
        const auto road = std::uint32_t(*it >> 32);
        const auto to = std::uint32_t(*it);
        if (to < made || to >= junction) continue;
        if (const std::uint32_t* copy = m_movedTo.find(Key3{road, to, junction})) *it = pairKey(road, *copy);
    }
    std::sort(first, last);
    allowed.begin = std::uint32_t(m_allowed.size());
    for (std::uint32_t e = 0; e < m_exits.size(); ++e) {
        const Exit& exit = m_exits[e];
        if (!std::binary_search(first, last, exit.turn)) m_allowed.push_back(e);
    }
    allowed.end = std::uint32_t(m_allowed.size());
    return allowed;
}

// The connector for the turn from m_meeting[w] into the exit, with its road and what it carries over.
void GraphBuilder::connect(std::uint32_t h, std::size_t w, Exit& exit) {
    std::vector<RouteLink>& links = m_map.routeLinks;
    std::vector<RoadRecord>& roads = m_map.roads;
    if (exit.carry == Exit::Carry::unknown) settleCarry(h, exit);
    const RouteLink g = links[exit.link];  // appending may move the array
    const auto newRoad = std::uint32_t(roads.size());
    const auto newLink = std::uint32_t(links.size());
    // Restrictions on traffic that leaves h along g also hold for traffic on the connector. These
    // (a group's are never made) name a junction split already and stay to the end; no rule asks
    // about them again, as the only turns they could forbid are those off the connector at that
    // junction.
    for (std::uint32_t i = exit.begin; i < exit.end; ++i) {
        const Restriction r = m_restrictions[m_carryIds[i]];
        m_restrictions.push_back({exit.far, m_copies[w], exit.far, r.to, newRoad, r.toRoad});
        m_alive.push_back(1);
        m_nextAtJunction.push_back(kNone);  // one entry per restriction
        // Its to-node still moves to a copy if the node is split from here on.
        if (r.to >= h && r.to < m_originalNodes) addEnd(std::uint32_t(m_restrictions.size() - 1));
    }
    RoadRecord connectorRoad = roads[g.road];
    connectorRoad.oneWay = 1;
    roads.push_back(connectorRoad);
    RouteLink connector{m_copies[w], exit.far, newRoad, g.length, g.fromPoint, g.toPoint};
    if (g.fromNode == exit.far) std::swap(connector.fromPoint, connector.toPoint);
    links.push_back(connector);
    // Its other end is a copy or h, neither of which is split again.
    if (exit.far > h && exit.far < m_originalNodes) {
        const auto item = std::uint32_t(m_extraLink.size());
        m_extraLink.push_back(newLink);
        if (exit.group != kNone) {
            m_extraGroup.resize(item, kNone);
            m_extraGroup.push_back(exit.group);
        }
        chain(m_extraHead, m_extraTail, m_extraNext, exit.far, item);
    }
}

// Re-attaches every link but the first to its copy of h. Restrictions at the link's far node whose
// traffic comes from h along the link now come from the link's copy, and those whose traffic turns
// into the link towards h now turn towards the copy (no restriction starts or ends on a connector's
// road, so only the raw network's links move any). The first meeting link with a key moves all that the
// key names; a later link with the same key finds nothing more to move.
void GraphBuilder::reattach(std::uint32_t h) {
    std::vector<RouteLink>& links = m_map.routeLinks;
    for (std::size_t u = 1; u < m_meeting.size(); ++u) {
        RouteLink& l = links[m_meeting[u]];
        const std::uint32_t c = m_copies[u];
        const std::uint32_t farL = l.fromNode == h ? l.toNode : l.fromNode;
        if (u < m_rawLinks) {
            if (IdRange* range = m_reattach.find(Key3{l.road, h, farL})) {
                for (std::uint32_t i = range->begin; i < range->end; ++i) {
                    const std::uint32_t id = m_reattachIds[i];
                    Restriction& r = m_restrictions[id];
                    if (!m_alive[id] || r.from != h) continue;
                    r.from = c;
                    addStart(id);
                }
                range->end = range->begin;
            }
            const Key3 end{l.road, h, farL};
            if (Chain* chain = m_ends.find(end)) {
                for (std::uint32_t i = chain->head; i != kNone; i = m_endNext[i]) {
                    Restriction& r = m_restrictions[m_endId[i]];
                    if (r.to == h) r.to = c;  // erased ones too: they are never read again
                }
                *chain = Chain{};
            }
            // For the carry groups still to reach their far end, which read their pairs there.
            if (farL > h && farL < m_originalNodes && m_movedTo.find(end) == nullptr) m_movedTo[end] = c;
        }
        if (l.fromNode == h) l.fromNode = c;  // a link from h to h is re-attached by this end only
        else l.toNode = c;
    }
}

void GraphBuilder::visit(std::uint32_t h) {
    if (h >= m_originalNodes) return;  // a copy: never named by a restriction
    m_named.clear();
    for (std::uint32_t id = m_junctionHead[h]; id != kNone; id = m_nextAtJunction[id])
        if (m_alive[id]) m_named.push_back(id);
    if (m_named.empty() && m_pending[h] == 0) return;
    std::vector<RouteNode>& nodes = m_map.routeNodes;
    const std::vector<RouteLink>& links = m_map.routeLinks;
    const std::vector<RoadRecord>& roads = m_map.roads;

    collectLinks(h);
    const std::size_t k = m_meeting.size();

    // One node per link that meets here, the first link keeping h itself.
    m_copies.assign(1, h);
    for (std::size_t u = 1; u < k; ++u) {
        const RouteNode copy = nodes[h];
        m_copies.push_back(std::uint32_t(nodes.size()));
        nodes.push_back(copy);
    }

    const auto farEnd = [h](const RouteLink& l) { return l.fromNode == h ? l.toNode : l.fromNode; };

    // The links that can be driven away from h: the only ones a turn can leave by. The connectors that
    // arrive are one-way towards h.
    m_exits.clear();
    for (std::size_t q = 0; q < m_rawLinks; ++q) {
        const RouteLink& g = links[m_meeting[q]];
        if (roads[g.road].oneWay != 0 && g.toNode == h) continue;
        m_exits.push_back(Exit{std::uint32_t(q), m_meeting[q], farEnd(g), pairKey(g.road, farEnd(g))});
    }
    m_exitsByTurn.clear();
    m_exitMark.assign(m_exits.size(), kNone);
    m_allowed.clear();

    // A connector for every allowed turn, incoming link in the outer loop, outgoing in the inner, both
    // in the order of m_meeting. The meeting links keep their end at h throughout.
    for (std::size_t w = 0; w < k; ++w) {
        if (m_meetingGroup[w] != kNone) {
            assert(roads[links[m_meeting[w]].road].oneWay != 0 && links[m_meeting[w]].toNode == h);
            const IdRange allowed = allowedAfter(h, m_meetingGroup[w]);
            for (std::uint32_t i = allowed.begin; i < allowed.end; ++i) connect(h, w, m_exits[m_allowed[i]]);
            continue;
        }
        // Only the restrictions carried over to a connector start on its road: it has none but its group.
        const RouteLink f = links[m_meeting[w]];  // connect may move the array
        if (w < m_rawLinks) markForbidden(std::uint32_t(w), f.road, farEnd(f));
        for (std::uint32_t e = 0; e < m_exits.size(); ++e)
            if (m_exits[e].position != w && m_exitMark[e] != w) connect(h, w, m_exits[e]);
    }

    reattach(h);

    // Erase h's restrictions; those of the carry groups that reach h were never made.
    for (const std::uint32_t id : m_named) m_alive[id] = 0;
    m_pending[h] = 0;
}

void GraphBuilder::reportWithoutEffect(Warnings& warnings, const std::vector<std::uint32_t>& lines) const {
    for (std::size_t id = 0; id < m_forbade.size(); ++id)
        if (m_forbade[id] == 0)
            warnings.add(Warning::restrictionNoEffect, lines[id], m_map.routeNodes[m_restrictions[id].junction].nodeId);
}

void GraphBuilder::storeRestrictions() {
    std::vector<TurnRestriction>& out = m_map.restrictions;
    out.clear();
    for (std::size_t id = 0; id < m_restrictions.size(); ++id) {
        if (!m_alive[id]) continue;
        const Restriction& r = m_restrictions[id];
        out.push_back(
            {field(r.junction), {field(r.from), field(r.via), field(r.to)}, {field(r.fromRoad), field(r.toRoad)}});
    }
}

}  // namespace

void BuildRoutingGraph(MapData& map, StageContext& context) {
    Warnings& warnings = context.warnings();
    std::vector<std::uint32_t> lines;
    if (map.restrictions.empty()) return;
    if (map.routeNodes.empty()) {
        // Every restriction names a node that the map does not have.
        translate(map, warnings, lines);
        return;
    }
    GraphBuilder graph(map, translate(map, warnings, lines));
    ProgressDisplay& progress = context.progress();
    progress.setRange(Bar::routing, std::uint32_t(map.routeNodes.size() / 10));
    for (std::uint32_t h = 0; h < map.routeNodes.size(); ++h) {
        context.pumpMessages();
        graph.visit(h);
        progress.setPosition(Bar::routing, h / 10);
    }
    graph.reportWithoutEffect(warnings, lines);
    graph.storeRestrictions();
}

}  // namespace zelm::routing
