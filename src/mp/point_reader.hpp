#pragma once

#include "mp/indexes.hpp"
#include "mp/line_source.hpp"

namespace zelm {
class StageContext;
struct MapData;
}  // namespace zelm

namespace zelm::mp {

// Reads one point-of-interest section (after its "[POI]"/"[RGN10]" line) up to and including its end
// line into the map: one point per coordinate line (at least one per section), and the name
// index and the street index (or, given pending, its insertions appended there). Pumps on its first
// line and every 32nd line after it; returns early on abort, storing nothing of the section. Reports texts cut at 80
// bytes, coordinate lines ignored or read as 0, points on no level of the map, a section without "Type=" or without a
// usable coordinate line, and a section cut short by the end of the file.
void readPointSection(LineSource& lines, MapData& map, StageContext& context, PendingIndex* pending = nullptr);

}  // namespace zelm::mp
