#include "map/node_slots.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <unordered_map>

namespace zelm {
namespace {

// The table against a standard map on random ids: few distinct ones (many repeats), spread ones,
// the extremes of the range, with the table reserved, grown and cleared on the way.
TEST(NodeSlots, SameAsAStandardMap) {
    std::mt19937 random(7);
    const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
    for (int round = 0; round < 200; ++round) {
        NodeSlots slots;
        std::unordered_map<std::int32_t, std::uint32_t> want;
        if (below(3) == 0) slots.reserve(below(5000));
        const std::uint32_t spread = round % 4 == 0 ? 50 : round % 4 == 1 ? 100000 : 0xFFFFFFFFu;
        for (std::uint32_t op = 0, ops = below(4000); op < ops; ++op) {
            if (below(1500) == 0) {
                slots.clear();
                want.clear();
            }
            std::int32_t id = std::int32_t(below(spread));
            if (below(50) == 0) {
                const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max(), 0, -1};
                id = extremes[below(4)];
            }
            const auto position = std::uint32_t(want.size());
            const auto [at, added] = slots.tryEmplace(id, position);
            const auto [it, wanted] = want.try_emplace(id, position);
            ASSERT_EQ(added, wanted) << "id " << id;
            ASSERT_EQ(at, it->second) << "id " << id;
            ASSERT_EQ(slots.size(), want.size());
        }
    }
}

}  // namespace
}  // namespace zelm
