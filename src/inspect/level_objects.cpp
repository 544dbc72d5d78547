#include "inspect/level_objects.hpp"

#include <algorithm>

namespace zelm::inspect {

namespace {

// The listed positions, ascending and each once. Costs what the level's cells list, not what the
// whole map holds, so that a tool going through every level stays linear in the file.
std::vector<std::uint32_t> distinct(const std::vector<CellRecord>& cells,
                                    std::vector<std::uint32_t> CellRecord::*list) {
    std::vector<std::uint32_t> out;
    for (const CellRecord& cell : cells) out.insert(out.end(), (cell.*list).begin(), (cell.*list).end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

LevelObjects levelObjects(const MapFile& map, std::size_t level) {
    const std::vector<CellRecord>& cells = map.levels.at(level).cells;
    return {distinct(cells, &CellRecord::points), distinct(cells, &CellRecord::polylines),
            distinct(cells, &CellRecord::polygons)};
}

RoadOfPolyline::RoadOfPolyline(const MapFile& map) : m_road(map.polylines.size(), kNoRecord) {
    for (std::size_t r = 0; r < map.roads.size(); ++r) {
        const std::uint32_t polyline = map.roads[r].polyline;
        if (polyline != kNoRecord && m_road[polyline] == kNoRecord) m_road[polyline] = std::uint32_t(r);
    }
}

}  // namespace zelm::inspect
