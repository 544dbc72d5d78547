#pragma once
// Length of a road segment in metres, as the link lengths of the map file count it.

namespace zelm::mp {

// One end of a segment as the length reads it: its coordinates in degrees and the cosine of its
// latitude, which the two segments that meet at a vertex share.
struct GeodesicPoint {
    double lat = 0;
    double lon = 0;
    double cosLat = 0;
};

[[nodiscard]] GeodesicPoint geodesicPoint(double lat, double lon);

// Distance in metres between (lat1, lon1) and (lat2, lon2), all in degrees: the haversine central
// angle times the radius of curvature of the ellipsoid in the direction of the segment at its mean
// latitude. The constants and the order of every operation are part of the file format (whole metres
// depend on the last bits), so this is evaluated exactly as written; the azimuth uses the second
// point's latitude, so the two directions of a segment may differ slightly.
[[nodiscard]] double geodesicDistance(double lat1, double lon1, double lat2, double lon2);

// The same between two ends made by geodesicPoint(), for a chain of segments that computes the cosine
// of each vertex once.
[[nodiscard]] double geodesicDistance(const GeodesicPoint& from, const GeodesicPoint& to);

}  // namespace zelm::mp
