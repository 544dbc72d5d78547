#include "map/cell_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace zelm {
namespace {

// The lists built the plain way: a set of ids per cell.
CellLists listsOneByOne(const std::vector<std::uint64_t>& keys) {
    std::map<std::uint32_t, std::set<std::uint32_t>> byCell;
    for (const std::uint64_t key : keys) byCell[std::uint32_t(key >> 32)].insert(std::uint32_t(key));
    CellLists lists;
    for (const auto& [cell, ids] : byCell) {
        lists.cell.push_back(cell);
        lists.start.push_back(std::uint32_t(lists.ids.size()));
        lists.ids.insert(lists.ids.end(), ids.begin(), ids.end());
    }
    lists.start.push_back(std::uint32_t(lists.ids.size()));
    return lists;
}

TEST(BuildCellLists, ListsEachCellOnceWithItsIdsAscendingAndRepeatsDropped) {
    std::vector<std::uint64_t> keys{cellKey(7, 3), cellKey(2, 9), cellKey(7, 1), cellKey(2, 9), cellKey(0, 4)};
    const CellLists lists = buildCellLists(keys);
    EXPECT_EQ(lists.cell, (std::vector<std::uint32_t>{0, 2, 7}));
    EXPECT_EQ(lists.start, (std::vector<std::uint32_t>{0, 1, 2, 4}));
    EXPECT_EQ(lists.ids, (std::vector<std::uint32_t>{4, 9, 1, 3}));
    EXPECT_EQ(lists.idsOfCell(7).size(), 2u);
    EXPECT_TRUE(lists.idsOfCell(3).empty());
    EXPECT_TRUE(lists.idsOfCell(8).empty());

    std::vector<std::uint64_t> none;
    const CellLists empty = buildCellLists(none);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.start, std::vector<std::uint32_t>{0});
}

// The sort behind the lists against a comparison sort, and the lists against sets of ids per cell, on keys as the
// assignment stages make them (ids ascending, cells in any order) and on keys in any order, across the sizes where the
// sort changes method, with repeats, one cell throughout and the extreme cell numbers and ids.
TEST(BuildCellLists, SortsAsAComparisonSortDoesForRandomKeys) {
    std::mt19937_64 rng(11);
    const auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
    const std::size_t sizes[] = {0, 1, 2, 100, 1023, 1024, 1025, 5000, 65535, 65536, 70001};
    const std::uint64_t cellRanges[] = {1, 2, 300, 1 << 20, std::uint64_t{1} << 29, std::uint64_t{1} << 32};
    int trial = 0;
    for (const std::size_t n : sizes)
        for (const std::uint64_t cells : cellRanges)
            for (int order = 0; order < 4; ++order) {
                SCOPED_TRACE(testing::Message() << "n " << n << " cells " << cells << " order " << order);
                std::vector<std::uint64_t> keys;
                std::uint32_t id = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const auto cell = std::uint32_t(below(cells));
                    switch (order) {
                        case 0: id += std::uint32_t(below(3)); break;                      // ascending ids, some shared
                        case 1: id = std::uint32_t(below(std::uint64_t{1} << 32)); break;  // any order
                        case 2: id = std::uint32_t(below(4)); break;  // few ids, many repeated pairs
                        default: id = i + 1 == n ? 0xFFFFFFFF : std::uint32_t(i / 2); break;  // a late largest id
                    }
                    keys.push_back(cellKey(cell, id));
                    if (below(8) == 0 && order != 0) keys.push_back(keys[below(keys.size())]);  // a repeat
                }
                if (trial++ % 5 == 0 && !keys.empty()) keys.back() = cellKey(0xFFFFFFFF, 0);
                std::vector<std::uint64_t> want = keys;
                std::sort(want.begin(), want.end());
                // The halved sort too, from the sizes of the table on, and the sort told that the ids
                // ascend where they do.
                const bool idsAscend = std::is_sorted(keys.begin(), keys.end(), [](std::uint64_t a, std::uint64_t b) {
                    return std::uint32_t(a) < std::uint32_t(b);
                });
                const KeyOrder given = idsAscend ? KeyOrder::idsAscending : KeyOrder::any;
                std::vector<std::uint64_t> halved = keys;
                std::vector<std::uint64_t> told = keys;
                const CellLists halvedLists = buildCellLists(halved, given, 65536);
                const CellLists toldLists = buildCellLists(told, given);
                const CellLists lists = buildCellLists(keys);
                ASSERT_EQ(keys, want);
                ASSERT_EQ(halved, want);
                ASSERT_EQ(told, want);
                for (const CellLists* other : {&halvedLists, &toldLists}) {
                    EXPECT_EQ(other->cell, lists.cell);
                    EXPECT_EQ(other->start, lists.start);
                    EXPECT_EQ(other->ids, lists.ids);
                }
                const CellLists wantLists = listsOneByOne(want);
                EXPECT_EQ(lists.cell, wantLists.cell);
                EXPECT_EQ(lists.start, wantLists.start);
                EXPECT_EQ(lists.ids, wantLists.ids);
                const CellLists sortedLists = buildCellListsSorted(want);
                EXPECT_EQ(sortedLists.start, wantLists.start);
                EXPECT_EQ(sortedLists.ids, wantLists.ids);
            }
}

}  // namespace
}  // namespace zelm
