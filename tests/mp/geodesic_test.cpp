#include "mp/geodesic.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zelm::mp {
namespace {

TEST(GeodesicDistance, EqualPointsAreExactlyZeroApart) {
    for (const double lat : {0.0, 55.75, -89.9, 90.0})
        for (const double lon : {0.0, 37.6, -180.0}) EXPECT_EQ(geodesicDistance(lat, lon, lat, lon), 0.0);
}

TEST(GeodesicDistance, GivesTheWholeMetresOfTheFormatsEllipsoid) {
    // Whole metres as the links count them, for float coordinates widened to double; the last cases
    // run along the equator, where the azimuth's sine rounds to just beyond 1.
    struct Case {
        float lat1, lon1, lat2, lon2;
        std::int64_t metres, back;
    };
    const Case cases[] = {
        {55.5f, 37.5f, 55.6f, 37.7f, 16831, 16831},
        {0, 0, 1, 0, 110573, 110573},  // along a meridian: sigma * M
        {0, 0, 0, 1, 111319, 111319},  // along the equator: sigma * N
        {42.5f, 1.5f, 42.5001f, 1.5002f, 19, 19},
        {60, 10, 60, 10.001f, 55, 55},
        {-33.9f, 18.4f, 51.5f, -0.12f, 9617577, 9619499},  // the direction matters
        {0, 30.587961196899414f, 0, 26.06097412109375f, 503941, 503941},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lon1 << " - " << c.lat2 << "," << c.lon2);
        const double there = geodesicDistance(c.lat1, c.lon1, c.lat2, c.lon2);
        const double back = geodesicDistance(c.lat2, c.lon2, c.lat1, c.lon1);
        ASSERT_TRUE(std::isfinite(there) && std::isfinite(back));
        EXPECT_EQ(std::int64_t(there), c.metres);
        EXPECT_EQ(std::int64_t(back), c.back);
    }
}

TEST(GeodesicDistance, FollowsTheFormatsConstantsNotWgs84) {
    // A degree of latitude at the equator: a (1 - e^2) * k with the format's e^2 (WGS 84 gives 110574).
    EXPECT_NEAR(geodesicDistance(-0.5, 0, 0.5, 0), 6335367.6284903595 * 0.01745329251993889, 0.5);
}

}  // namespace
}  // namespace zelm::mp
