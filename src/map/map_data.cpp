#include "map/map_data.hpp"

#include "base/memory_policy.hpp"

namespace zelm {

void MapData::clearContainers() {
    points.clear();
    polylines.clear();
    polygons.clear();
    levels.clear();
    routeNodes.clear();
    routeLinks.clear();
    roads.clear();
    restrictions.clear();
    streets.clear();
    typeIndex.clear();
    typeIndexSlot.clear();
    base::freeAll(routeNodeSlot);
    points.shrink_to_fit();
    polylines.shrink_to_fit();
    polygons.shrink_to_fit();
    levels.shrink_to_fit();
    routeNodes.shrink_to_fit();
    routeLinks.shrink_to_fit();
    roads.shrink_to_fit();
    restrictions.shrink_to_fit();
    typeIndex.shrink_to_fit();
    typeIndexSlot.shrink_to_fit();
}

void MapData::reset() {
    clearContainers();
    maxLon = maxLat = kBoundsMaxStart;
    minLon = minLat = kBoundsMinStart;
}

}  // namespace zelm
