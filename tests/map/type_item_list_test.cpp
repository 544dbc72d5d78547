#include "map/type_item_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zelm {
namespace {

std::string dump(const TypeItemList& list) {
    std::string out;
    for (const TypeIndexItem& item : list.items())
        out += std::string(list.label(item)) + "@" + std::to_string(item.point) + "\n";
    return out;
}

// Items of one level settled at once are ordered by a sort; settled after their first item, the others
// are entered one by one, each just before the first item not less than it. Both must give one order.
// The labels come from a small pool per round, so that equal labels, labels that are prefixes of each
// other (also with 0 bytes after the prefix), labels that agree on their first 8 bytes and labels
// whose length takes two bytes are common.
TEST(TypeItemList, SortOfOneLevelMatchesEnteringOneByOne) {
    std::mt19937 random(18);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> pool;
        for (int i = 0; i < 12; ++i) {
            std::string label;
            const int kind = int(random() % 5);
            if (kind == 0 && !pool.empty()) label = pool[random() % pool.size()].substr(0, random() % 10);
            else if (kind == 1 && !pool.empty()) label = pool[random() % pool.size()] + std::string(random() % 3, '\0');
            else if (kind == 2) label = "Norrebrogade " + std::string(random() % 140, 'x');
            for (std::size_t n = random() % 12; n-- > 0;) label += char("ab\0\xff"[random() % 4]);
            pool.push_back(label);
        }
        const std::size_t items = 1 + random() % 60;
        const std::int32_t level = std::int32_t(random() % 3);
        TypeItemList sorted;
        TypeItemList entered;
        for (std::uint32_t i = 0; i < items; ++i) {
            const std::string& label = pool[random() % pool.size()];
            sorted.add(label, i, level);
            entered.add(label, i, level);
            if (i == 0) entered.settle();
        }
        sorted.settle();
        entered.settle();
        ASSERT_EQ(dump(sorted), dump(entered)) << "round " << round;
    }
}

}  // namespace
}  // namespace zelm
