#pragma once
// `zelm export`: the objects of one level as a GeoJSON FeatureCollection, so that any GIS opens the
// map. Coordinates are [lon, lat] as stored (floats printed so that they read back exactly).

#include <cstdint>

#include "inspect/output.hpp"
#include "inspect/progress.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

// Feature properties: kind ("point", "polyline", "polygon"), offset (of the record), type ("0x2f01"),
// dataLevel, endLevel, label (when not empty; labelBytes in hex too when it could not be shown
// exactly), and for a polyline that a road uses: road, speed, roadClass, oneWay. A polyline of one
// vertex is a Point; a shape without vertices, a polygon of fewer than three and a shape with a
// coordinate that is not finite have geometry null, so that every record still appears.
// level must be below map.levels.size().
void writeGeoJson(const MapFile& map, std::uint32_t level, Output& out, Progress& progress);

// A float coordinate as JSON: the shortest text that reads back as the same float.
[[nodiscard]] std::string jsonNumber(float value);

}  // namespace zelm::inspect
