#include "map/cell_lists.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

namespace zelm {

namespace {

// Below this many keys a comparison sort is as quick as the passes of a radix sort.
constexpr std::size_t kRadixMinKeys = 1024;
constexpr int kMaxDigitBits = 11;

// Sorts the keys ascending. A least-significant-digit radix sort over the bits in which the keys
// differ; when the ids already come in ascending order (as an assignment that visits the objects in
// index order makes them), over the cell bits only: each pass is stable, so the keys of one cell keep
// their ids' order. Either way the result is the one sorted order of the keys.
void sortKeys(std::vector<std::uint64_t>& keys) {
    const std::size_t n = keys.size();
    if (n < kRadixMinKeys) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    bool sorted = true;
    bool idsAscending = true;
    std::uint64_t varying = 0;
    for (std::size_t i = 1; i < n; ++i) {
        sorted &= keys[i - 1] <= keys[i];
        idsAscending &= std::uint32_t(keys[i - 1]) <= std::uint32_t(keys[i]);
        varying |= keys[i] ^ keys[0];
    }
    if (sorted) return;
    if (idsAscending) varying &= ~std::uint64_t{0xFFFFFFFF};
    const int low = std::countr_zero(varying);
    const int bits = 64 - std::countl_zero(varying) - low;
    const int passes = (bits + kMaxDigitBits - 1) / kMaxDigitBits;
    const int digitBits = (bits + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digitBits;
    const std::uint64_t mask = buckets - 1;
    // The counts of every pass in one reading of the keys.
    std::vector<std::size_t> counts(std::size_t(passes) * buckets, 0);
    for (const std::uint64_t key : keys) {
        const std::uint64_t digits = key >> low;
        for (int p = 0; p < passes; ++p) ++counts[std::size_t(p) * buckets + ((digits >> (p * digitBits)) & mask)];
    }
    std::vector<std::uint64_t> buffer(n);
    std::uint64_t* from = keys.data();
    std::uint64_t* to = buffer.data();
    for (int p = 0; p < passes; ++p) {
        const int shift = low + p * digitBits;
        std::size_t* at = counts.data() + std::size_t(p) * buckets;
        if (at[(from[0] >> shift) & mask] == n) continue;  // one digit value throughout
        std::size_t sum = 0;
        for (std::size_t d = 0; d < buckets; ++d) sum += std::exchange(at[d], sum);
        for (std::size_t i = 0; i < n; ++i) to[at[(from[i] >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys.data()) keys.swap(buffer);
}

}  // namespace

std::span<const std::uint32_t> CellLists::idsOfCell(std::uint32_t cellNumber) const {
    const auto it = std::lower_bound(cell.begin(), cell.end(), cellNumber);
    if (it == cell.end() || *it != cellNumber) return {};
    return idsAt(std::size_t(it - cell.begin()));
}

CellLists buildCellListsSorted(std::span<const std::uint64_t> keys) {
    CellLists lists;
    // Sized by a first reading, so that the lists hold no spare capacity.
    std::size_t cells = 0;
    std::size_t ids = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        assert(i == 0 || keys[i] >= keys[i - 1]);
        if (i > 0 && keys[i] == keys[i - 1]) continue;
        ++ids;
        if (i == 0 || keys[i] >> 32 != keys[i - 1] >> 32) ++cells;
    }
    lists.cell.resize(cells);
    lists.start.resize(cells + 1);
    lists.ids.resize(ids);
    std::size_t c = 0;
    std::size_t id = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i] == keys[i - 1]) continue;
        if (i == 0 || keys[i] >> 32 != keys[i - 1] >> 32) {
            lists.cell[c] = std::uint32_t(keys[i] >> 32);
            lists.start[c++] = std::uint32_t(id);
        }
        lists.ids[id++] = std::uint32_t(keys[i]);
    }
    lists.start[cells] = std::uint32_t(ids);
    return lists;
}

CellLists buildCellLists(std::vector<std::uint64_t>& keys) {
    sortKeys(keys);
    return buildCellListsSorted(keys);
}

}  // namespace zelm
