#include "convert/node_join.hpp"

#include <algorithm>
#include <utility>

#include "base/memory_policy.hpp"

namespace zelm::convert {

namespace {

// While the nodes are looked up, a part node whose id has a node before it holds this bit and the key
// of that node: its position when it is one of `nodes`, else nodes.size() plus its number among all
// the parts' nodes. The others hold 0 until they get their position.
constexpr std::uint32_t kLater = std::uint32_t{1} << 31;

// The group of an id: from the hash's top bits, since the tables use its low ones.
std::size_t shardOf(std::int32_t nodeId, std::size_t shards) {
    return std::size_t((RouteNodeSlotTraits::hash(nodeId) >> 40) * shards >> 24);
}

std::vector<std::vector<std::uint32_t>> joinInTurn(std::vector<RouteNode>& nodes,
                                                   std::span<std::vector<RouteNode>* const> parts, std::size_t total) {
    std::vector<std::vector<std::uint32_t>> positions(parts.size());
    RouteNodeSlots slots = slotsOf(nodes, nodes.size() + total);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::vector<RouteNode>& part = *parts[k];
        positions[k].resize(part.size());
        for (std::size_t i = 0; i < part.size(); ++i) positions[k][i] = findOrAppendNode(slots, nodes, part[i]);
        base::freeAll(part);
    }
    return positions;
}

}  // namespace

std::vector<std::vector<std::uint32_t>> joinRouteNodes(std::vector<RouteNode>& nodes,
                                                       std::span<std::vector<RouteNode>* const> parts,
                                                       const base::ForEach& forEach, std::size_t shards) {
    const std::size_t partCount = parts.size();
    std::vector<std::size_t> firstOf(partCount + 1);  // the number of each part's first node among all
    for (std::size_t k = 0; k < partCount; ++k) firstOf[k + 1] = firstOf[k] + parts[k]->size();
    const std::size_t total = firstOf[partCount];
    const std::size_t before = nodes.size();
    shards = std::min<std::size_t>(shards, std::size_t{1} << 16);
    if (shards <= 1 || before + total >= kLater) return joinInTurn(nodes, parts, total);

    // Each part's nodes listed by group, the groups one after the other and each in order of the
    // nodes: group s holds the numbers of its nodes of part 0, then of part 1, and so on.
    std::vector<std::size_t> at(partCount * shards);  // where part k's nodes of group s go: at[k * shards + s]
    forEach(partCount, [&](std::size_t k) {
        for (const RouteNode& n : *parts[k]) ++at[k * shards + shardOf(n.nodeId, shards)];
    });
    std::vector<std::size_t> shardEnd(shards);
    std::size_t sum = 0;
    for (std::size_t s = 0; s < shards; ++s) {
        for (std::size_t k = 0; k < partCount; ++k) sum += std::exchange(at[k * shards + s], sum);
        shardEnd[s] = sum;
    }
    std::vector<std::uint32_t> listed(total);
    std::vector<std::vector<std::uint32_t>> positions(partCount);
    forEach(partCount, [&](std::size_t k) {
        const std::vector<RouteNode>& part = *parts[k];
        positions[k].resize(part.size());
        std::size_t* next = at.data() + k * shards;
        for (std::size_t i = 0; i < part.size(); ++i)
            listed[next[shardOf(part[i].nodeId, shards)]++] = std::uint32_t(firstOf[k] + i);
    });

    // Each group's ids looked up in a table of its own: the nodes before the parts first, then the
    // parts' nodes in order, so that the first node of an id is the one the table keeps.
    std::vector<std::uint32_t> kept(partCount * shards);  // part k's nodes of group s that are appended
    forEach(shards, [&](std::size_t s) {
        const std::size_t from = s == 0 ? 0 : shardEnd[s - 1];
        RouteNodeSlots slots(shardEnd[s] - from);
        const auto keyOf = [&](std::int32_t id, std::uint32_t key) {
            return slots
                .findOrAdd(
                    RouteNodeSlotTraits::hash(id), [&](const RouteNodeSlot& e) { return e.nodeId == id; },
                    RouteNodeSlot{id, key + 1})
                .first->position();
        };
        for (std::size_t i = 0; i < before; ++i)
            if (shardOf(nodes[i].nodeId, shards) == s) keyOf(nodes[i].nodeId, std::uint32_t(i));
        std::size_t k = 0;
        for (std::size_t j = from; j < shardEnd[s]; ++j) {
            const std::uint32_t number = listed[j];
            while (number >= firstOf[k + 1]) ++k;
            const std::size_t i = number - firstOf[k];
            const auto key = std::uint32_t(before + number);
            const std::uint32_t found = keyOf((*parts[k])[i].nodeId, key);
            if (found == key) {
                ++kept[k * shards + s];
            } else {
                positions[k][i] = kLater | found;
            }
        }
    });
    base::freeAll(listed);

    // The appended nodes in order: each part's after those of the parts before it.
    std::vector<std::size_t> keptFrom(partCount + 1, before);
    for (std::size_t k = 0; k < partCount; ++k) {
        keptFrom[k + 1] = keptFrom[k];
        for (std::size_t s = 0; s < shards; ++s) keptFrom[k + 1] += kept[k * shards + s];
    }
    nodes.reserve(keptFrom[partCount]);
    forEach(partCount, [&](std::size_t k) {
        base::prefault(nodes.data() + keptFrom[k], (keptFrom[k + 1] - keptFrom[k]) * sizeof(RouteNode));
    });
    nodes.resize(keptFrom[partCount]);
    forEach(partCount, [&](std::size_t k) {
        std::vector<RouteNode>& part = *parts[k];
        auto position = std::uint32_t(keptFrom[k]);
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (positions[k][i] & kLater) continue;
            nodes[position] = part[i];
            positions[k][i] = position++;
        }
        base::freeAll(part);
    });
    // A later node takes the position of the node its id had first, which has its own by now.
    forEach(partCount, [&](std::size_t k) {
        for (std::uint32_t& position : positions[k]) {
            if (!(position & kLater)) continue;
            const std::uint32_t key = position & ~kLater;
            if (key < before) {
                position = key;
                continue;
            }
            const std::size_t number = key - before;
            const std::size_t owner =
                std::size_t(std::upper_bound(firstOf.begin(), firstOf.end(), number) - firstOf.begin()) - 1;
            position = positions[owner][number - firstOf[owner]];
        }
    });
    return positions;
}

}  // namespace zelm::convert
