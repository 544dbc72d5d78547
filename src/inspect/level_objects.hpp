#pragma once
// What a level of a map file shows: the objects that its cells list, each once.

#include <cstdint>
#include <vector>

#include "zelm/map_reader.hpp"

namespace zelm::inspect {

// Positions in MapFile::points, polylines and polygons, ascending (which is file order).
struct LevelObjects {
    std::vector<std::uint32_t> points;
    std::vector<std::uint32_t> polylines;
    std::vector<std::uint32_t> polygons;
};

// level must be below map.levels.size().
[[nodiscard]] LevelObjects levelObjects(const MapFile& map, std::size_t level);

// The first road whose polyline is the given polyline record, or kNoRecord. Connector roads reuse the
// polyline of the road they were made from and come after it, so this is the road the MP file stated.
class RoadOfPolyline {
public:
    explicit RoadOfPolyline(const MapFile& map);
    [[nodiscard]] std::uint32_t operator()(std::uint32_t polyline) const {
        return polyline < m_road.size() ? m_road[polyline] : kNoRecord;
    }

private:
    std::vector<std::uint32_t> m_road;
};

}  // namespace zelm::inspect
