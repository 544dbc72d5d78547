#include "mp/indexes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "map/map_data.hpp"
#include "mp/values.hpp"

namespace zelm::mp {
namespace {

std::vector<std::string> itemsOf(const TypeIndexEntry& entry) {
    std::vector<std::string> out;
    for (const TypeIndexItem& i : entry.items.items())
        out.push_back(std::string(entry.items.label(i)) + "@" + std::to_string(i.point) + "/" +
                      std::to_string(i.level));
    return out;
}

TEST(Indexes, NameIndexOrderAndLevelRule) {
    MapData map;
    // Same level: sorted by bytes, equal labels newest first.
    enterName(map, 7, "b", 0, 0);
    enterName(map, 7, "a", 1, 0);
    enterName(map, 7, "b", 2, 0);
    enterName(map, 7, "\xE0", 3, 0);  // bytes compare unsigned: after ASCII
    enterName(map, 7, "ab", 4, 0);
    // Higher level than the first item not less than it: not entered.
    enterName(map, 7, "aa", 5, 1);
    // Lower level: replaces that item (label, point and level).
    enterName(map, 7, "az", 6, -1);
    enterName(map, 9, "z", 7, 0);
    sortIndexes(map);
    ASSERT_EQ(map.typeIndex.size(), 2u);
    EXPECT_EQ(map.typeIndex[1].type, 9);
    EXPECT_EQ(itemsOf(map.typeIndex[0]), (std::vector<std::string>{"a@1/0", "ab@4/0", "az@6/-1", "b@0/0", "\xE0@3/0"}));
}

// The indexes as plain arrays with the insertion steps written out literally, to check the indexes
// against on random input: entered one by one, put in place now and then on the way and at the end.
// A round's names are all of one level now and then, else of any of three.
struct LiteralItem {
    std::string label;
    std::uint32_t point;
    std::int32_t level;
};
struct LiteralHouse {
    std::string number;
    std::uint32_t point;
};

void literalEnterName(std::vector<LiteralItem>& items, const LiteralItem& item) {
    std::size_t i = 0;
    while (i < items.size() && items[i].label < item.label) ++i;
    if (i == items.size()) {
        items.push_back(item);
    } else if (item.level < items[i].level) {
        items[i] = item;
    } else if (item.level == items[i].level) {
        items.insert(items.begin() + std::ptrdiff_t(i), item);
    }
}

bool houseLess(const std::string& a, const std::string& b) {
    const std::int32_t va = parseDecimal(a);
    const std::int32_t vb = parseDecimal(b);
    return va != vb ? va < vb : a < b;
}

void literalEnterHouse(std::vector<LiteralHouse>& houses, const LiteralHouse& house) {
    std::size_t i = 0;
    while (i < houses.size() && houseLess(houses[i].number, house.number)) ++i;
    houses.insert(houses.begin() + std::ptrdiff_t(i), house);
}

TEST(Indexes, IndexesMatchTheLiteralInsertionOnRandomInput) {
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const std::vector<std::string> texts = {"", "1", "2", "10", "1a", "1b", "a", "b", "ab", "\xE0", "-3", " 4", "01"};
    for (int round = 0; round < 200; ++round) {
        MapData map;
        std::vector<LiteralItem> literalItems;
        std::vector<LiteralHouse> literalHouses;
        const std::uint32_t count = next() % 60;
        const bool oneLevel = next() % 4 == 0;
        for (std::uint32_t p = 0; p < count; ++p) {
            if (next() % 16 == 0) sortIndexes(map);
            const std::string& label = texts[next() % texts.size()];
            if (label.empty()) continue;
            const auto level = oneLevel ? 1 : std::int32_t(next() % 3);
            enterName(map, 1, label, p, level);
            literalEnterName(literalItems, {label, p, level});
            enterAddress(map, "S", label, p);
            literalEnterHouse(literalHouses, {label, p});
        }
        sortIndexes(map);
        std::vector<std::string> got, want;
        if (!map.typeIndex.empty()) got = itemsOf(map.typeIndex[0]);
        for (const LiteralItem& i : literalItems)
            want.push_back(i.label + "@" + std::to_string(i.point) + "/" + std::to_string(i.level));
        ASSERT_EQ(got, want) << "round " << round;
        got.clear();
        want.clear();
        if (const Street* s = map.streets.find("S"))
            for (const HouseEntry& h : s->houses())
                got.push_back(std::string(s->number(h)) + "@" + std::to_string(h.point));
        for (const LiteralHouse& h : literalHouses) want.push_back(h.number + "@" + std::to_string(h.point));
        ASSERT_EQ(got, want) << "round " << round;
    }
}

// Held-back insertions, split into parts anywhere, give the indexes of the insertions one by one.
// The texts come from a small pool per round, so that equal texts, equal values with other bytes,
// texts that are prefixes of each other and long texts that agree on their first bytes are common;
// a street name and a number may join to the same bytes as another street's ("S" "ab", "Sa" "b").
TEST(Indexes, PendingInsertionsMatchTheInsertionsOneByOne) {
    std::uint32_t seed = 777;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const std::vector<std::string> texts = {"1", "2", "10", "1a", "1b", "a", "b", "ab", "\xE0", "-3", " 4", "01", "2"};
    const std::vector<std::string> streets = {"S", "T", "\xE0", "Sa", "s"};
    const std::string alphabet = "1201a\xE0\xFF ";
    const auto randomText = [&] {
        const std::uint32_t start = next() % 3;  // none, or a long common start
        std::string t = start == 0 ? "" : start == 1 ? "1234567" : "1234567890 abcdef";
        for (std::uint32_t n = 1 + next() % 10; n > 0; --n) t += alphabet[next() % alphabet.size()];
        return t;
    };
    const auto dump = [](MapData& map) {
        sortIndexes(map);
        std::string out;
        for (const TypeIndexEntry& e : map.typeIndex) {
            out += "type " + std::to_string(e.type) + ":";
            for (const std::string& i : itemsOf(e)) out += " " + i;
            out += "\n";
        }
        for (const Street& street : map.streets) {
            out += std::string(street.name()) + ":";
            for (const HouseEntry& h : street.houses())
                out +=
                    " " + std::string(street.number(h)) + "@" + std::to_string(h.point) + "=" + std::to_string(h.value);
            out += "\n";
        }
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        // Now and then many distinct houses, more than the first size of a table of them holds.
        const bool large = round % 40 == 0;
        std::vector<std::string> pool = texts;
        if (round % 2 == 1 || large) {
            pool.clear();
            for (std::uint32_t n = large ? 1500 : 2 + next() % 12; n-- > 0;) {
                pool.push_back(randomText());
                // A text and its extension; a text with other bytes after the same first 7.
                if (next() % 3 == 0) pool.push_back(pool.back() + alphabet[next() % alphabet.size()]);
                if (next() % 3 == 0 && pool.back().size() > 7) pool.push_back(pool.back().substr(0, 7) + randomText());
            }
        }
        MapData oneByOne;
        MapData batched;
        // Now and then a street index or a type's list that is not empty: the insertions are then
        // made one by one.
        if (next() % 8 == 0) {
            enterAddress(oneByOne, "T", "7", 1000000);
            enterAddress(batched, "T", "7", 1000000);
        }
        if (next() % 8 == 0) {
            enterName(oneByOne, 1, "b", 1000000, 1);
            enterName(batched, 1, "b", 1000000, 1);
        }
        // Levels of the names: any, one for all, or one per type.
        const std::uint32_t levels = next() % 3;
        std::vector<PendingIndex> parts(1 + next() % 5);
        const std::uint32_t count = large ? 4000 : next() % 300;
        // Ends of the parts anywhere, so that some are empty.
        std::vector<std::uint32_t> ends;
        for (std::size_t i = 1; i < parts.size(); ++i) ends.push_back(next() % (count + 1));
        std::sort(ends.begin(), ends.end());
        ends.push_back(count);
        // Mostly growing points, as the reader makes them; now and then any points.
        const bool anyPoints = next() % 4 == 0;
        std::uint32_t point = 0;
        std::size_t at = 0;
        for (std::uint32_t p = 0; p < count; ++p) {
            while (p >= ends[at]) ++at;
            point = anyPoints ? next() % 100 : point + 1 + next() % 3;
            const auto type = std::uint16_t(next() % 3);
            const std::string& label = pool[next() % pool.size()];
            const auto level = std::int32_t(levels == 0 ? next() % 3 : levels == 1 ? 1 : type);
            enterName(oneByOne, type, label, point, level);
            parts[at].addName(type, label, point, level);
            const std::string& street = streets[next() % streets.size()];
            const std::string& house = pool[next() % pool.size()];
            enterAddress(oneByOne, street, house, point);
            parts[at].addAddress(street, house, point);
        }
        std::vector<PendingIndex*> refs;
        for (PendingIndex& part : parts) refs.push_back(&part);
        // Tasks in reverse order: the result must not depend on it.
        enterPending(batched, refs, [](std::size_t n, const std::function<void(std::size_t)>& task) {
            for (std::size_t i = n; i-- > 0;) task(i);
        });
        ASSERT_EQ(dump(batched), dump(oneByOne)) << "round " << round;
        for (const PendingIndex& part : parts) {
            EXPECT_TRUE(part.names.empty() && part.addresses.empty() && part.text.empty());
        }
    }
}

}  // namespace
}  // namespace zelm::mp
