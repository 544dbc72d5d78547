#pragma once
// The grid of one level: square cells (in degrees) over the bounding box of the whole map, columns
// west to east, rows south to north, cell j * latCells + k in column j and row k.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "grid/list_budget.hpp"
#include "map/map_data.hpp"
#include "map/stage_context.hpp"

namespace zelm::grid {

// Map extents, computed once per conversion before the first level, in single precision.
struct Extents {
    float lonExtent = 0;
    float latExtent = 0;
};
[[nodiscard]] inline Extents mapExtents(const MapData& map) {
    return {map.maxLon - map.minLon, map.maxLat - map.minLat};
}

// v truncated toward zero, as std::trunc but inline (the library call costs more than the rest of a
// point's cell): below 2^52 in magnitude through a 64-bit integer, which truncates exactly; above,
// and for infinities and NaN, v is its own truncation. A zero keeps no sign, which no comparison sees.
[[nodiscard]] inline double truncated(double v) {
    return std::fabs(v) < 0x1p52 ? double(static_cast<std::int64_t>(v)) : v;
}

// Column of a longitude (or row of a latitude): trunc(dx / cellSize), dx = x - min rounded to single
// precision, the division in double precision. Returned as a double (the truncated quotient) so that
// the caller can test it against the grid before narrowing.
[[nodiscard]] inline double cellCoordinate(float x, float mapMin, float cellSize) {
    const float dx = x - mapMin;
    return truncated(double(dx) / double(cellSize));
}

// Cell size of a level: scale / (10000 * (g + 1)) as a floating-point division, rounded to single
// precision; g is the granularity index 0..5.
[[nodiscard]] float cellSizeFor(std::int32_t scale, int g);

// A level whose cell offset table (4 bytes per cell) would reach 2 GiB cannot be written.
inline constexpr std::uint64_t kMaxCellsPerLevel = std::uint64_t{1} << 29;

// Sizes level i's grid for granularity index g. The cell lists stay empty. Throws OutOfMemoryError
// when the grid would have maxCells cells or more (by default: when its cell offset table alone would
// reach 2 GiB, which the file could not hold).
void BuildLevelGrid(MapData& map, const Extents& extents, std::uint32_t i, int g,
                    std::uint64_t maxCells = kMaxCellsPerLevel);

// The cadence of a level's stage on the calling thread: it pumps and moves its bar on every object it
// examines while the number of objects placed so far is a multiple of 10000. Counted up to the next
// multiple, so that the test on every object takes no division.
class PlacedCadence {
public:
    [[nodiscard]] bool tick() const { return m_sincePlacedTick == 0; }
    void placed() {
        if (++m_sincePlacedTick == kPlacedPerTick) m_sincePlacedTick = 0;
    }

private:
    static constexpr std::uint32_t kPlacedPerTick = 10000;
    std::uint32_t m_sincePlacedTick = 0;  // objects placed % kPlacedPerTick
};

// The stage loops' passage over objects that are not on level i while no tick is due: the cadence
// moves only as objects are placed, so it stays where it is over them, and each costs only the abort
// test the loop makes before every object. From p on, the first object on the level, or n when none
// is left; `aborted` is set when the flag was found set before an object passed over (where the loop
// would have stopped).
template <class Object>
[[nodiscard]] std::uint32_t nextOnLevel(const Object* objects, std::uint32_t p, std::uint32_t n, std::uint32_t i,
                                        const StageContext& context, bool& aborted) {
    for (; p < n && !onLevel(objects[p], i); ++p)
        if (context.abortRequested()) {
            aborted = true;
            break;
        }
    return p;
}

// Lists every point of level i in the one cell that contains it (see level_grid.cpp for the pump
// and bar cadence). Returns early once the context reports an abort. With a budget, the lists are
// held to it (it throws what ends the conversion).
void AssignPointsToCells(MapData& map, StageContext& context, const Extents& extents, std::uint32_t i,
                         ListBudget* budget = nullptr);

// The same for the points [first, last) only and every level at once, for worker threads: each
// point is visited once and listed on each level of its range in turn (element i of the result holds
// level i's lists; ids as in the whole map). No pumping and no bar; the lists are incomplete once
// `abort` is set (tested before every point). The lists of consecutive ranges join, level by level
// and in index order, into those of the whole level (JoinRangeCells, grid/shape_cells.hpp). With
// `examined`, the range tells how many of its points it has examined (see visitRange).
[[nodiscard]] std::vector<CellLists> AssignPointRangeToCells(const MapData& map, std::uint32_t first,
                                                             std::uint32_t last, const std::atomic<bool>& abort,
                                                             std::atomic<std::uint32_t>* examined = nullptr,
                                                             ListBudget* budget = nullptr);

// The levels [first, end) an object is on, of a map with `levels` levels (empty when end <= first).
struct LevelSpan {
    std::uint32_t first = 0, end = 0;
};
template <class Object>
[[nodiscard]] LevelSpan levelSpan(const Object& o, std::size_t levels) {
    return {o.dataLevel, std::min<std::uint32_t>(std::uint32_t(o.endLevel) + 1, std::uint32_t(levels))};
}

// What a worker's range lists on every level while it runs: the (cell, id) keys of each level, which
// fill in index order, and a share of the budget per level.
class RangeKeys {
public:
    RangeKeys(std::size_t levels, ListBudget* budget, std::size_t reservePerLevel = 0);
    [[nodiscard]] ListBudget::Share& share(std::uint32_t i) { return m_shares[i]; }
    // An object listed on level i in `cells`.
    void listed(std::uint32_t i, std::uint32_t id, std::span<const std::uint32_t> cells) {
        m_shares[i].listed(cells.size());
        for (const std::uint32_t c : cells) m_keys[i].push_back(cellKey(c, id));
    }
    // The lists of every level (the keys given up level by level); the shares are flushed unless
    // the range was aborted.
    [[nodiscard]] std::vector<CellLists> finish(bool aborted);

private:
    std::vector<std::vector<std::uint64_t>> m_keys;
    std::deque<ListBudget::Share> m_shares;  // not movable: held where they were made
};

// The loop of a worker's range: visit(p) for p = first .. last - 1 in order, the abort flag tested
// before each, and how far it has come told to `examined` (when given) for the thread that shows the
// progress: the objects examined so far, stored every `stride` objects and once more at the end. Only
// this worker writes that count, and the inner loop between two stores is the plain one, so the
// telling costs next to nothing. A point is cheap and a shape is not: strides of 256 and 16.
inline constexpr std::uint32_t kPointStride = 256;
inline constexpr std::uint32_t kShapeStride = 16;
template <class Visit>
void visitRange(std::uint32_t first, std::uint32_t last, std::uint32_t stride, const std::atomic<bool>& abort,
                std::atomic<std::uint32_t>* examined, Visit visit) {
    const auto tell = [&](std::uint32_t p) {
        if (examined != nullptr) examined->store(p - first, std::memory_order_relaxed);
    };
    for (std::uint32_t p = first; p < last;) {
        tell(p);
        for (const std::uint32_t end = last - p > stride ? p + stride : last; p < end; ++p) {
            if (abort.load(std::memory_order_relaxed)) return tell(p);
            visit(p);
        }
    }
    tell(last > first ? last : first);
}

}  // namespace zelm::grid
