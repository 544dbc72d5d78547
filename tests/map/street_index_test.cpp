#include "map/street_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelm {
namespace {

// The street index as it was first written: a tree of streets, each a tree of houses, every house
// inserted just before the first house that is not less than it.
struct TreeHouse {
    std::string number;
    std::uint32_t point = 0;
    std::int32_t value = 0;
};
struct TreeOrder {
    bool operator()(const TreeHouse& a, const TreeHouse& b) const {
        if (a.value != b.value) return a.value < b.value;
        return a.number < b.number;
    }
};
using TreeIndex = std::map<std::string, std::multiset<TreeHouse, TreeOrder>>;

void treeAdd(TreeIndex& tree, const std::string& street, const TreeHouse& house) {
    auto& houses = tree[street];
    houses.insert(houses.lower_bound(house), house);
}

std::string dump(const TreeIndex& tree) {
    std::string out;
    for (const auto& [name, houses] : tree) {
        out += name + ":";
        for (const TreeHouse& h : houses)
            out += " " + h.number + "@" + std::to_string(h.point) + "=" + std::to_string(h.value);
        out += "\n";
    }
    return out;
}

std::string dump(const StreetIndex& index) {
    std::string out;
    for (const Street& street : index) {
        out += std::string(street.name()) + ":";
        for (const HouseEntry& h : street.houses())
            out += " " + std::string(street.number(h)) + "@" + std::to_string(h.point) + "=" + std::to_string(h.value);
        out += "\n";
    }
    return out;
}

// Random adds, now and then a sort between them, and houses of other indexes taken in: after the last
// sort the index is the tree of the same insertions in the same order. The numbers come from a small
// pool per round, each with a value of its own, so that equal numbers, equal values with other bytes,
// numbers that are prefixes of each other (also with a 0 byte after the prefix), long numbers that
// agree on their first bytes and numbers whose length takes two bytes are common.
TEST(StreetIndex, MatchesTheTreeOnRandomInput) {
    std::uint32_t seed = 4242;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const std::string alphabet = std::string("12a\xE0\xFF ") + '\0';
    const std::vector<std::string> streets = {"S", "T", "\xE0", "Sa", "s", ""};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::pair<std::string, std::int32_t>> pool;
        for (std::uint32_t n = 1 + next() % 12; n-- > 0;) {
            const std::uint32_t start = next() % 4;
            std::string t = start == 0 ? "" : start == 1 ? "1234567" : start == 2 ? "12345678" : std::string(130, 'x');
            for (std::uint32_t k = next() % 4; k > 0; --k) t += alphabet[next() % alphabet.size()];
            pool.emplace_back(t, std::int32_t(next() % 4) - 1);
            if (next() % 3 == 0)
                pool.emplace_back(pool.back().first + alphabet[next() % alphabet.size()], pool.back().second);
        }
        TreeIndex tree;
        StreetIndex index;
        std::uint32_t point = 0;
        const auto randomHouse = [&] {
            const auto& [number, value] = pool[next() % pool.size()];
            return TreeHouse{number, point++, value};
        };
        const bool large = round % 50 == 0;
        for (std::uint32_t step = large ? 5000 : next() % 200; step > 0; --step) {
            const std::uint32_t what = next() % 100;
            if (what < 3) {
                index.sort();
            } else if (what < 6) {
                std::vector<StreetIndex> parts(next() % 4);
                for (StreetIndex& part : parts) {
                    for (std::uint32_t k = next() % 30; k > 0; --k) {
                        const std::string& street = streets[next() % streets.size()];
                        const TreeHouse house = randomHouse();
                        part.add(street, house.number, house.point, house.value);
                        treeAdd(tree, street, house);
                    }
                    if (next() % 4 == 0) {
                        part.streetOf("no houses");
                        tree["no houses"];
                    }
                }
                std::vector<StreetIndex*> refs;
                for (StreetIndex& part : parts) refs.push_back(&part);
                index.take(refs);
                for (const StreetIndex& part : parts) EXPECT_TRUE(part.empty());
            } else {
                const std::string& street = streets[next() % streets.size()];
                const TreeHouse house = randomHouse();
                index.add(street, house.number, house.point, house.value);
                treeAdd(tree, street, house);
            }
        }
        index.sort();
        ASSERT_TRUE(index.sorted());
        ASSERT_EQ(dump(index), dump(tree)) << "round " << round;
        std::size_t houses = 0;
        for (const auto& [name, list] : tree) houses += list.size();
        EXPECT_EQ(index.houseCount(), houses);
    }
}

TEST(StreetIndex, FindsStreetsAndShiftsPoints) {
    StreetIndex index;
    index.add("B", "2", 0, 2);
    index.streetOf("A");
    index.add("B", "1", 1, 1);
    EXPECT_FALSE(index.sorted());
    index.shiftPoints(10);
    index.sort();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].name(), "A");
    EXPECT_TRUE(index[0].houses().empty());
    const Street* b = index.find("B");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->houses().size(), 2u);
    EXPECT_EQ(b->number(b->houses()[0]), "1");
    EXPECT_EQ(b->houses()[0].point, 11u);
    EXPECT_EQ(b->houses()[1].point, 10u);
    EXPECT_EQ(index.find("C"), nullptr);
    index.clear();
    EXPECT_TRUE(index.empty());
}

}  // namespace
}  // namespace zelm
