#include "map/map_data.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

namespace zelm {
namespace {

// The look-up of route nodes by id against a standard map on random ids: few distinct ones (many
// repeats), spread ones, the extremes of the range, with the table made with room or none, grown and
// made anew from the nodes on the way.
TEST(RouteNodeSlots, SameAsAStandardMap) {
    std::mt19937 random(7);
    const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
    for (int round = 0; round < 200; ++round) {
        RouteNodeSlots slots(below(3) == 0 ? below(5000) : 0);
        std::vector<RouteNode> nodes;
        std::unordered_map<std::int32_t, std::uint32_t> want;
        const std::uint32_t spread = round % 4 == 0 ? 50 : round % 4 == 1 ? 100000 : 0xFFFFFFFFu;
        for (std::uint32_t op = 0, ops = below(4000); op < ops; ++op) {
            if (below(1500) == 0) slots = slotsOf(nodes, below(2) == 0 ? 0 : nodes.size() * 2);
            std::int32_t id = std::int32_t(below(spread));
            if (below(50) == 0) {
                const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max(), 0, -1};
                id = extremes[below(4)];
            }
            const auto position = std::uint32_t(want.size());
            RouteNode node;
            node.nodeId = id;
            node.pointIndex = std::int32_t(op);
            const std::uint32_t at = findOrAppendNode(slots, nodes, node);
            const auto [it, wanted] = want.try_emplace(id, position);
            ASSERT_EQ(nodes.size(), want.size()) << "id " << id;
            ASSERT_EQ(at, it->second) << "id " << id;
            ASSERT_EQ(nodes[at].nodeId, id);
        }
    }
}

}  // namespace
}  // namespace zelm
