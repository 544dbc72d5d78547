#pragma once
// Length of a road segment in metres, as the link lengths of the map file count it.

namespace zelm::mp {

// Distance in metres between (lat1, lon1) and (lat2, lon2), all in degrees: the haversine central
// angle times the radius of curvature of the ellipsoid in the direction of the segment at its mean
// latitude. The constants and the order of every operation are part of the file format (whole metres
// depend on the last bits), so this is evaluated exactly as written; the azimuth uses the second
// point's latitude, so the two directions of a segment may differ slightly.
[[nodiscard]] double geodesicDistance(double lat1, double lon1, double lat2, double lon2);

}  // namespace zelm::mp
