#include "map/cell_lists.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

#include "base/radix_sort.hpp"

namespace zelm {

namespace {

// Below this many keys a comparison sort is as quick as the passes of a radix sort.
constexpr std::size_t kRadixMinKeys = 1024;
// Sorts the keys ascending: by radix over the bits in which the keys differ or, when the ids already
// come in ascending order (as an assignment that visits the objects in index order makes them), over
// the cell bits only, the passes being stable. Either way the result is the one sorted order of the
// keys.
void sortKeys(std::vector<std::uint64_t>& keys, KeyOrder order, std::size_t halvedFrom) {
    const std::size_t n = keys.size();
    if (n < kRadixMinKeys) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    std::uint64_t varying = 0;
    if (order == KeyOrder::idsAscending) {
        assert(std::is_sorted(keys.begin(), keys.end(),
                              [](std::uint64_t a, std::uint64_t b) { return std::uint32_t(a) < std::uint32_t(b); }));
        // Only the cells are to be ordered: the one reading of the keys needs only their bits.
        for (const std::uint64_t key : keys) varying |= key ^ keys[0];
        varying &= ~std::uint64_t{0xFFFFFFFF};
        if (varying == 0) return;  // one cell throughout
    } else {
        bool sorted = true;
        bool idsAscending = true;
        for (std::size_t i = 1; i < n; ++i) {
            sorted &= keys[i - 1] <= keys[i];
            idsAscending &= std::uint32_t(keys[i - 1]) <= std::uint32_t(keys[i]);
            varying |= keys[i] ^ keys[0];
        }
        if (sorted) return;
        if (idsAscending) varying &= ~std::uint64_t{0xFFFFFFFF};
    }
    const int low = std::countr_zero(varying);
    const int bits = 64 - std::countl_zero(varying) - low;
    std::uint64_t* data = keys.data();
    if (n < halvedFrom) {
        std::vector<std::uint64_t> buffer(n);
        if (base::radixPasses(data, buffer.data(), n, low, bits) != data) keys.swap(buffer);
        return;
    }
    // Each half stays in index order, so ids ascending over all keys stay ascending in each half.
    const std::size_t half = n / 2;
    std::vector<std::uint64_t> buffer(n - half);
    std::uint64_t* right = base::radixPasses(data + half, buffer.data(), n - half, low, bits);
    if (right != data + half) std::copy(right, right + (n - half), data + half);
    std::uint64_t* left = base::radixPasses(data, buffer.data(), half, low, bits);
    if (left != buffer.data()) std::copy(left, left + half, buffer.data());
    // The left half, now in the buffer, and the right half merged into place from the front: the
    // merged keys never overtake the right half's next key.
    std::size_t a = 0;
    std::size_t b = half;
    std::size_t out = 0;
    while (a < half && b < n) data[out++] = data[b] < buffer[a] ? data[b++] : buffer[a++];
    while (a < half) data[out++] = buffer[a++];
}

}  // namespace

std::span<const std::uint32_t> CellLists::idsOfCell(std::uint32_t cellNumber) const {
    const auto it = std::lower_bound(cell.begin(), cell.end(), cellNumber);
    if (it == cell.end() || *it != cellNumber) return {};
    return idsAt(std::size_t(it - cell.begin()));
}

CellLists buildCellListsSorted(std::span<const std::uint64_t> keys) {
    CellLists lists;
    // One reading of the keys. A pair is listed once however often it comes, but the assignment
    // stages never repeat one (a shape's cells and a point's cell are distinct), so every key is
    // taken to be an id and the room of the few repeats is given back at the end. Cells are far
    // fewer than ids; their arrays grow as they need and are trimmed to their size.
    const std::size_t n = keys.size();
    lists.ids.resize(n);
    std::uint32_t* const ids = lists.ids.data();
    std::size_t id = 0;
    // Differs from the first key in its cell, so the first key opens a cell.
    std::uint64_t previous = n == 0 ? 0 : ~keys[0];
    for (const std::uint64_t key : keys) {
        assert(id == 0 || key >= previous);
        if (key == previous) continue;
        if ((key ^ previous) >> 32 != 0) {
            lists.cell.push_back(std::uint32_t(key >> 32));
            lists.start.push_back(std::uint32_t(id));
        }
        ids[id++] = std::uint32_t(key);
        previous = key;
    }
    lists.start.push_back(std::uint32_t(id));
    if (id != n) {
        lists.ids.resize(id);
        lists.ids.shrink_to_fit();
    }
    lists.cell.shrink_to_fit();
    lists.start.shrink_to_fit();
    return lists;
}

CellLists buildCellLists(std::vector<std::uint64_t>& keys, KeyOrder order, std::size_t halvedFrom) {
    sortKeys(keys, order, halvedFrom);
    return buildCellListsSorted(keys);
}

}  // namespace zelm
