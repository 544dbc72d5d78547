/*
 * Fills, pre-sizes and empties the stores of a map. Labels and vertices are appended to shared
 * buffers, and records keep the 32-bit start and count handed back. Pre-sizing changes capacity
 * alone, so reading gives the same map without it.
 */
#include "map/map_data.hpp"

#include <limits>
#include <new>

#include <sys/resource.h>

#include "base/memory_policy.hpp"
#include "map/errors.hpp"

namespace zelm {

LabelRef MapData::addLabel(std::string_view text) {
    if (text.empty()) return {};
    const std::size_t at = labelText.size();
    // Checked before the append, so a throw leaves the store as it was. With 10 bytes stored, a
    // text of 4 gets {10, 4}.
    const LabelRef ref = labelAt(at, text.size());
    labelText.append(text);
    return ref;
}

void MapData::throwLabelLimit(std::size_t bytes) { throw MapLimitError{MapLimitError::Kind::fileSize, bytes}; }

VertexRange MapData::addVertices(std::span<const GeoPoint> added) {
    const std::size_t first = vertexData.size();
    if (first + added.size() > std::numeric_limits<std::uint32_t>::max())
        throw MapLimitError{MapLimitError::Kind::fileSize, first + added.size()};
    // The span must not point into vertexData itself: insert does not allow a vector's own
    // elements as its source.
    vertexData.insert(vertexData.end(), added.begin(), added.end());
    return {std::uint32_t(first), std::uint32_t(added.size())};
}

namespace {

// MP bytes per record (per label byte, per vertex) of a generous estimate: about half what the
// densest real maps need.
struct ReserveDensity {
    std::uint64_t vertex = 24;
    std::uint64_t point = 128;
    std::uint64_t polyline = 512;
    std::uint64_t polygon = 160;
    std::uint64_t labelByte = 32;
    std::uint64_t routeNode = 256;
    std::uint64_t routeLink = 160;
    std::uint64_t road = 512;
};

bool addressSpaceLimited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

void MapData::reserveFor(std::uint64_t bytes) {
    // Asked once per process: a limit set after the first call goes unnoticed.
    static const bool limited = addressSpaceLimited();
    if (limited) return;
    constexpr ReserveDensity d;
    // Room beyond the machine's memory means the estimate is wrong (no such input converts): it is left
    // out, as a request the allocator cannot meet would be (which some allocators do not throw for).
    static const std::uint64_t memory = base::physicalMemory();
    const auto room = [bytes](auto& c, std::uint64_t perRecord) {
        const std::uint64_t n = bytes / perRecord;
        // For 240,000,000 bytes of text, 24 per vertex gives n = 10,000,000. The max_size test
        // comes first because reserve would throw length_error there, which the catch below does
        // not take.
        if (n <= c.capacity() || n > c.max_size() || n > memory / sizeof(*c.data())) return;
        try {
            // A failed reserve leaves the container and its contents unchanged, so the error can
            // be dropped.
            c.reserve(std::size_t(n));
        } catch (const std::bad_alloc&) {
        }
    };
    room(vertexData, d.vertex);
    room(points, d.point);
    room(polylines, d.polyline);
    room(polygons, d.polygon);
    room(labelText, d.labelByte);
    room(routeNodes, d.routeNode);
    room(routeLinks, d.routeLink);
    room(roads, d.road);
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
    // clear() keeps the capacity; shrinking must follow it, as before it the room of the elements
    // would stay.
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
    // Bounds only ever widen, so without this a reused map would keep the extent of the last one.
    maxLon = maxLat = kBoundsMaxStart;
    minLon = minLat = kBoundsMinStart;
}

}  // namespace zelm
