// The route nodes of parts joined side by side against appending them one by one with
// findOrAppendNode, on random parts: ids from few distinct ones (an id in many parts and many times in
// one) to many, nodes already in the map, empty parts, one group and many.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/task_pool.hpp"
#include "convert/node_join.hpp"
#include "map/map_data.hpp"

namespace zelm::convert {
namespace {

bool sameNodes(const std::vector<RouteNode>& a, const std::vector<RouteNode>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].nodeId != b[i].nodeId || a[i].pointIndex != b[i].pointIndex || a[i].lon != b[i].lon ||
            a[i].lat != b[i].lat)
            return false;
    return true;
}

TEST(JoinRouteNodes, AsAppendingOneByOne) {
    std::mt19937 random(5);
    const base::TaskPool pool(4);
    for (int round = 0; round < 300; ++round) {
        const int idRange = std::uniform_int_distribution<int>(1, round % 3 == 0 ? 8 : 5000)(random);
        const auto node = [&] {
            return RouteNode{std::uniform_int_distribution<int>(-idRange, idRange)(random),
                             std::uniform_int_distribution<int>(0, 1000)(random), float(random() % 100),
                             float(random() % 100)};
        };
        std::vector<RouteNode> before(std::uniform_int_distribution<std::size_t>(0, 3)(random) == 0 ? 20 : 0);
        for (RouteNode& n : before) n = node();
        std::vector<std::vector<RouteNode>> parts(std::uniform_int_distribution<std::size_t>(0, 12)(random));
        for (auto& part : parts) {
            part.resize(std::uniform_int_distribution<std::size_t>(0, 3)(random) == 0
                            ? 0
                            : std::uniform_int_distribution<std::size_t>(1, 400)(random));
            for (RouteNode& n : part) n = node();
        }

        std::vector<RouteNode> expected = before;
        std::vector<std::vector<std::uint32_t>> expectedAt(parts.size());
        RouteNodeSlots slots = slotsOf(expected, 0);
        for (std::size_t k = 0; k < parts.size(); ++k)
            for (const RouteNode& n : parts[k]) expectedAt[k].push_back(findOrAppendNode(slots, expected, n));

        std::vector<RouteNode> joined = before;
        std::vector<std::vector<RouteNode>*> partNodes;
        for (auto& part : parts) partNodes.push_back(&part);
        const std::size_t shards = std::size_t(round % 7) * 5;  // 0 and 1: in turn
        const std::vector<std::vector<std::uint32_t>> at = joinRouteNodes(joined, partNodes, pool.asForEach(), shards);
        ASSERT_TRUE(sameNodes(joined, expected)) << "round " << round;
        ASSERT_EQ(at, expectedAt) << "round " << round;
        for (const auto& part : parts) EXPECT_TRUE(part.empty());
    }
}

}  // namespace
}  // namespace zelm::convert
