#include "mp/geodesic.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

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

// The distance as the format states it, every cosine computed where the formula names it.
double distanceAsStated(double lat1, double lon1, double lat2, double lon2) {
    if (lat1 == lat2 && lon1 == lon2) return 0.0;
    const double k = 0.01745329251993889;
    const auto unit = [](double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); };
    const double s = std::sin(k * (lat1 + lat2) / 2);
    const double w = 1 - 0.006705621329494961 * (s * s);
    const double wPow = std::pow(w, 1.5);
    const double wRoot = std::sqrt(w);
    const double m = wPow == 0 ? 0.0 : 6335367.6284903595 / wPow;
    const double n = wRoot == 0 ? 0.0 : 6378137.0 / wRoot;
    const double dLat = k * (lat1 - lat2);
    const double dLon = k * (lon1 - lon2);
    const double s1 = std::sin(dLat / 2);
    const double s2 = std::sin(dLon / 2);
    const double h = s1 * s1 + (std::cos(k * lat1) * std::cos(k * lat2)) * (s2 * s2);
    const double sigma = 2 * std::asin(unit(std::sqrt(h)));
    const double alpha = std::asin(unit((std::cos(k * lat2) * std::sin(dLon)) / std::sin(sigma)));
    const double d = n * (std::cos(alpha) * std::cos(alpha)) + m * (std::sin(alpha) * std::sin(alpha));
    if (d == 0) return n * m == 0 ? sigma : 0.0;
    return sigma * ((n * m) / d);
}

TEST(GeodesicDistance, CosinesComputedOncePerVertexGiveTheStatedBits) {
    // Short segments as roads have them, long ones, along the equator and the meridians, and beyond
    // the poles (where the result is NaN); bits compared, NaN with NaN.
    std::mt19937 rng(18);
    std::uniform_real_distribution<float> lat(-95.0f, 95.0f);
    std::uniform_real_distribution<float> lon(-185.0f, 185.0f);
    std::uniform_real_distribution<float> step(-0.01f, 0.01f);
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    for (int i = 0; i < 200000; ++i) {
        const float lat1 = i % 7 == 0 ? 0.0f : lat(rng);
        const float lon1 = lon(rng);
        const float lat2 = i % 7 == 0 || i % 11 == 0 ? lat1 : (i % 3 == 0 ? lat(rng) : lat1 + step(rng));
        const float lon2 = i % 13 == 0 ? lon1 : (i % 3 == 0 ? lon(rng) : lon1 + step(rng));
        const double want = distanceAsStated(lat1, lon1, lat2, lon2);
        ASSERT_TRUE(same(geodesicDistance(lat1, lon1, lat2, lon2), want))
            << lat1 << "," << lon1 << " " << lat2 << "," << lon2;
        ASSERT_TRUE(same(geodesicDistance(geodesicPoint(lat1, lon1), geodesicPoint(lat2, lon2)), want));
    }
}

TEST(GeodesicDistance, FollowsTheFormatsConstantsNotWgs84) {
    // A degree of latitude at the equator: a (1 - e^2) * k with the format's e^2 (WGS 84 gives 110574).
    EXPECT_NEAR(geodesicDistance(-0.5, 0, 0.5, 0), 6335367.6284903595 * 0.01745329251993889, 0.5);
}

}  // namespace
}  // namespace zelm::mp
