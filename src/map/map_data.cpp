#include "map/map_data.hpp"

#include <limits>

#include "base/memory_policy.hpp"
#include "map/errors.hpp"

namespace zelm {

LabelRef MapData::addLabel(std::string_view text) {
    if (text.empty()) return {};
    const std::size_t at = labelText.size();
    if (at + text.size() > std::numeric_limits<std::uint32_t>::max())
        throw MapLimitError{MapLimitError::Kind::fileSize, at + text.size()};
    labelText.append(text);
    return {std::uint32_t(at), std::uint32_t(text.size())};
}

VertexRange MapData::addVertices(std::span<const GeoPoint> added) {
    const std::size_t first = vertexData.size();
    if (first + added.size() > std::numeric_limits<std::uint32_t>::max())
        throw MapLimitError{MapLimitError::Kind::fileSize, first + added.size()};
    vertexData.insert(vertexData.end(), added.begin(), added.end());
    return {std::uint32_t(first), std::uint32_t(added.size())};
}

void MapData::clearContainers() {
    points.clear();
    polylines.clear();
    polygons.clear();
    levels.clear();
    routeNodes.clear();
    routeLinks.clear();
    roads.clear();
    restrictions.clear();
    base::freeAll(labelText);
    base::freeAll(vertexData);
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
