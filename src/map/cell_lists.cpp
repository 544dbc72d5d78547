#include "map/cell_lists.hpp"

#include <algorithm>
#include <cassert>

namespace zelm {

std::span<const std::uint32_t> CellLists::idsOfCell(std::uint32_t cellNumber) const {
    const auto it = std::lower_bound(cell.begin(), cell.end(), cellNumber);
    if (it == cell.end() || *it != cellNumber) return {};
    return idsAt(std::size_t(it - cell.begin()));
}

CellLists buildCellListsSorted(std::span<const std::uint64_t> keys) {
    CellLists lists;
    lists.ids.reserve(keys.size());
    std::uint64_t previous = 0;
    bool first = true;
    for (const std::uint64_t key : keys) {
        if (!first && key == previous) continue;
        assert(first || key > previous);
        const auto c = std::uint32_t(key >> 32);
        if (lists.cell.empty() || lists.cell.back() != c) {
            lists.cell.push_back(c);
            lists.start.push_back(std::uint32_t(lists.ids.size()));
        }
        lists.ids.push_back(std::uint32_t(key));
        previous = key;
        first = false;
    }
    lists.start.push_back(std::uint32_t(lists.ids.size()));
    return lists;
}

CellLists buildCellLists(std::vector<std::uint64_t>& keys) {
    std::sort(keys.begin(), keys.end());
    return buildCellListsSorted(keys);
}

}  // namespace zelm
