#pragma once
// Reader of the polyline and polygon sections of an MP file, with the road data of routable
// polylines (road records, routing nodes, links with their lengths).

#include <cstdint>

#include "mp/line_source.hpp"

namespace zelm {
struct MapData;
class StageContext;
class Warnings;
}  // namespace zelm

namespace zelm::mp {

// Section kinds, as the reading loop tells them apart by the section's head line.
inline constexpr int kPolylineSection = 40;  // "[RGN40]" or "[POLYLINE]"
inline constexpr int kPolygonSection = 80;   // "[RGN80]" or "[POLYGON]"

// Reads one polyline (kind 40) or polygon (kind 80) section, positioned just after its head line, up
// to and including its end line, into the map: one shape per "Data" line taken (a single shape
// without vertices when the section takes none) and, for a road, its road record, nodes and links.
// Type, end level and label carry over from one object to the next; objects stored before the
// section's first "Type=", "Levels="/"EndLevel=" or (polylines) "Label=" line take the section's final
// value of it when the section ends by its end line or the end of the file. Speed and road class come
// from "RouteParam=", or from "RouteParams=" when the section has none.
// Tests the context's abort flag on every line it does not skip and again before every 256th coordinate
// pair of a line, and returns at once when it is set, dropping the shape being read; a section of type 0x4E is dropped
// in the same way from its "Type=" line on, and the rest of it is left to the caller.
// Reports what the context's warnings take of: lines longer than the limit aside (the line source's),
// every label cut, coordinate pair skipped or read as 0, object without vertices enough for its kind,
// object on no level of the map, node line naming no vertex, data line after node lines, late type,
// end level or label, section without "Type=", road without "RouteParam=", section dropped for type
// 0x4E and section cut short by the end of the file.
void readShapeSection(LineSource& lines, MapData& map, StageContext& context, int kind);

// Reports every road whose id an earlier road of the map has already, at the line of its polyline:
// restrictions that name the id take the earlier road. Once the whole map is read, as the roads of
// parts read side by side meet only then.
void reportDuplicateRoadIds(const MapData& map, Warnings& warnings);

}  // namespace zelm::mp
