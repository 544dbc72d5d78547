#include "map/map_data.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace zelm {
namespace {

// Room made from an estimate of the input never changes what the map holds, whatever the estimate:
// none, small, about right, or one no memory could hold (the reservation is then left out and the
// arrays grow as they would have).
TEST(MapDataReserve, KeepsRecordsForAnyEstimate) {
    for (const std::uint64_t bytes : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{1} << 20,
                                      std::uint64_t{1} << 50, std::numeric_limits<std::uint64_t>::max()}) {
        MapData map;
        const std::vector<GeoPoint> square{{1, 2}, {3, 4}, {5, 6}};
        map.points.push_back(MapPoint{map.addLabel("a"), 0x100, 0, kNoEndLevel, 1, 2, true});
        map.polylines.push_back(MapShape{});
        map.polylines.back().points = map.addVertices(square);
        map.reserveFor(bytes);
        map.polygons.push_back(MapShape{});
        map.polygons.back().points = map.addVertices(square);
        ASSERT_EQ(map.points.size(), 1u);
        EXPECT_EQ(map.label(map.points[0].label), "a");
        ASSERT_EQ(map.vertexData.size(), 6u);
        EXPECT_EQ(map.vertices(map.polylines[0])[2].lat, 6.0f);
        EXPECT_EQ(map.vertices(map.polygons[0])[0].lon, 1.0f);
    }
}

}  // namespace
}  // namespace zelm
