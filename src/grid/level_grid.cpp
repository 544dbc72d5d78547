#include "grid/level_grid.hpp"

#include <algorithm>
#include <vector>

#include "map/errors.hpp"
#include "map/stage_context.hpp"

namespace zelm::grid {

namespace {
constexpr double kMaxCells = double(kMaxCellsPerLevel);

// trunc(extent / s), the cells along one axis less one.
double cellQuotient(float extent, float s) { return std::trunc(double(extent) / double(s)); }

std::int32_t cellCount(double q) { return std::int32_t(q < -kMaxCells ? -kMaxCells : q) + 1; }

// The cell number of a point on a level's grid; false for a point that never widened the bounds (no
// coordinate line) and for one outside the grid.
bool cellOfPoint(const MapData& map, const MapLevel& level, const MapPoint& point, std::uint32_t& cell) {
    const double j = cellCoordinate(point.lon, map.minLon, level.cellSizeLon);
    const double k = cellCoordinate(point.lat, map.minLat, level.cellSizeLat);
    if (!point.hasPosition || !(j >= 0 && j < double(level.lonCells) && k >= 0 && k < double(level.latCells)))
        return false;
    cell = std::uint32_t(j) * std::uint32_t(level.latCells) + std::uint32_t(k);
    return true;
}

}  // namespace

float cellSizeFor(std::int32_t scale, int g) { return float(double(scale) / double(10000 * (g + 1))); }

void BuildLevelGrid(MapData& map, const Extents& extents, std::uint32_t i, int g, std::uint64_t maxCells) {
    MapLevel& level = map.levels.at(i);
    const float s = cellSizeFor(level.scale, g);
    level.cellSizeLat = s;
    level.cellSizeLon = s;
    const double lon = cellQuotient(extents.lonExtent, s);
    const double lat = cellQuotient(extents.latExtent, s);
    // The count the grid would have, for the message: as large as it comes (inf, NaN included).
    const auto refuse = [&] {
        const double cells = lon < 0 || lat < 0 ? 0 : (lon + 1) * (lat + 1);
        throw OutOfMemoryError::grid(i, std::isnan(lon) || std::isnan(lat) ? HUGE_VAL : cells);
    };
    if (!(lon < kMaxCells) || !(lat < kMaxCells)) refuse();  // also catches inf and nan
    level.lonCells = cellCount(lon);
    level.latCells = cellCount(lat);
    if (level.cellCount() >= maxCells) refuse();
    level.pointCells.clear();
    level.polylineCells.clear();
    level.polygonCells.clear();
}

void AssignPointsToCells(MapData& map, StageContext& context, const Extents&, std::uint32_t i, ListBudget* budget) {
    MapLevel& level = map.levels.at(i);
    ProgressDisplay& progress = context.progress();
    const auto n = std::uint32_t(map.points.size());
    progress.setRange(Bar::point, n / 10);

    // Points are visited in index order and each lands in one cell, so ordering the (cell, id) keys
    // by cell gives every cell its ids ascending.
    // At most one key per point: room for all of them at once spares the copies of a growing array
    // and its spare capacity (the pages of the room no key reaches are never touched).
    std::vector<std::uint64_t> keys;
    keys.reserve(n);
    ListBudget::Share share(budget, i);
    PlacedCadence cadence;
    const MapPoint* const points = map.points.data();
    for (std::uint32_t p = 0; p < n; ++p) {
        const bool tick = cadence.tick();
        if (!tick) {
            bool aborted = false;
            p = nextOnLevel(points, p, n, i, context, aborted);
            if (aborted || p == n) break;
        }
        if (tick) context.pumpMessages();
        if (context.abortRequested()) break;
        const MapPoint& point = points[p];
        if (!onLevel(point, i)) {
            if (tick) progress.setPosition(Bar::point, p / 10);
            continue;
        }
        std::uint32_t cell = 0;
        if (cellOfPoint(map, level, point, cell)) {
            share.listed(1);
            keys.push_back(cellKey(cell, p));
        }
        if (tick) progress.setPosition(Bar::point, p / 10);
        cadence.placed();
    }
    if (!context.abortRequested()) share.flush();
    level.pointCells = buildCellLists(keys, KeyOrder::idsAscending);
    progress.setPosition(Bar::point, n / 10);
}

RangeKeys::RangeKeys(std::size_t levels, ListBudget* budget, std::size_t reservePerLevel) : m_keys(levels) {
    for (std::uint32_t i = 0; i < levels; ++i) {
        m_keys[i].reserve(reservePerLevel);
        m_shares.emplace_back(budget, i);
    }
}

std::vector<CellLists> RangeKeys::finish(bool aborted) {
    std::vector<CellLists> lists(m_keys.size());
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (!aborted) m_shares[i].flush();
        lists[i] = buildCellLists(m_keys[i], KeyOrder::idsAscending);
        m_keys[i] = {};
    }
    return lists;
}

std::vector<CellLists> AssignPointRangeToCells(const MapData& map, std::uint32_t first, std::uint32_t last,
                                               const std::atomic<bool>& abort, std::atomic<std::uint32_t>* examined,
                                               ListBudget* budget) {
    const std::size_t levels = map.levels.size();
    last = std::min(last, std::uint32_t(map.points.size()));
    // At most one key per point and level.
    RangeKeys keys(levels, budget, last > first ? last - first : 0);
    visitRange(first, last, kPointStride, abort, examined, [&](std::uint32_t p) {
        const MapPoint& point = map.points[p];
        const LevelSpan span = levelSpan(point, levels);
        for (std::uint32_t i = span.first; i < span.end; ++i) {
            std::uint32_t cell = 0;
            if (cellOfPoint(map, map.levels[i], point, cell)) keys.listed(i, p, {&cell, 1});
        }
    });
    return keys.finish(abort.load());
}

}  // namespace zelm::grid
