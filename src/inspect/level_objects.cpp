#include "inspect/level_objects.hpp"

namespace zelm::inspect {

namespace {

// Marks each listed position once and returns the marked ones ascending.
std::vector<std::uint32_t> distinct(std::size_t count, const std::vector<CellRecord>& cells,
                                    std::vector<std::uint32_t> CellRecord::*list) {
    std::vector<bool> seen(count, false);
    for (const CellRecord& cell : cells)
        for (const std::uint32_t i : cell.*list) seen[i] = true;
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i)
        if (seen[i]) out.push_back(std::uint32_t(i));
    return out;
}

}  // namespace

LevelObjects levelObjects(const MapFile& map, std::size_t level) {
    const std::vector<CellRecord>& cells = map.levels.at(level).cells;
    return {distinct(map.points.size(), cells, &CellRecord::points),
            distinct(map.polylines.size(), cells, &CellRecord::polylines),
            distinct(map.polygons.size(), cells, &CellRecord::polygons)};
}

RoadOfPolyline::RoadOfPolyline(const MapFile& map) : m_road(map.polylines.size(), kNoRecord) {
    for (std::size_t r = 0; r < map.roads.size(); ++r) {
        const std::uint32_t polyline = map.roads[r].polyline;
        if (polyline != kNoRecord && m_road[polyline] == kNoRecord) m_road[polyline] = std::uint32_t(r);
    }
}

}  // namespace zelm::inspect
