#pragma once
// The objects of one kind that the cells of one level list, held sparsely: only cells that list at
// least one object appear, in ascending cell order, each with its ids ascending and free of repeats.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelm {

struct CellLists {
    std::vector<std::uint32_t> cell;   // cell numbers that list at least one object, ascending
    std::vector<std::uint32_t> start;  // ids of cell[i] are ids[start[i] .. start[i + 1]); size cell.size() + 1
    std::vector<std::uint32_t> ids;    // object indexes

    [[nodiscard]] bool empty() const { return cell.empty(); }
    [[nodiscard]] std::size_t nonEmptyCells() const { return cell.size(); }
    [[nodiscard]] std::span<const std::uint32_t> idsAt(std::size_t i) const {
        return {ids.data() + start[i], ids.data() + start[i + 1]};
    }
    // The ids listed by one cell (empty when the cell lists none); a binary search over the cells.
    [[nodiscard]] std::span<const std::uint32_t> idsOfCell(std::uint32_t cellNumber) const;

    void clear() {
        cell.clear();
        start.clear();
        ids.clear();
    }
};

// A (cell, id) pair packed so that sorting the keys orders by cell, then by id.
[[nodiscard]] inline std::uint64_t cellKey(std::uint32_t cellNumber, std::uint32_t id) {
    return std::uint64_t{cellNumber} << 32 | id;
}

// From this many keys on, the sort takes the two halves one after the other and then merges them, so
// that it needs room for half of the keys, not all of them: the keys of a large map's level are among
// the largest arrays of the conversion. Below it the room is small beside the map, and the merge is
// spared.
inline constexpr std::size_t kHalvedSortKeys = std::size_t{1} << 20;

// The order the keys come in: any, or their ids ascending (not strictly), as an assignment that
// visits the objects in index order makes them, which spares the sort a look at the ids.
enum class KeyOrder : std::uint8_t { any, idsAscending };

// Builds the lists from (cell, id) keys in the given order; repeated pairs are listed once. The keys
// are sorted in place (halved from halvedFrom keys on: a test lowers it).
[[nodiscard]] CellLists buildCellLists(std::vector<std::uint64_t>& keys, KeyOrder order = KeyOrder::any,
                                       std::size_t halvedFrom = kHalvedSortKeys);

// The same from keys already ascending (as an assignment that visits cells in order produces them).
[[nodiscard]] CellLists buildCellListsSorted(std::span<const std::uint64_t> keys);

}  // namespace zelm
