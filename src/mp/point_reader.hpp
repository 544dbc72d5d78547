#pragma once

#include "mp/line_source.hpp"

namespace zelm {
class Driver;
struct MapData;
}

namespace zelm::mp {

// Reads one point-of-interest section (after its "[POI]"/"[RGN10]" line) up to and including its end
// line into driver.map(): one point per coordinate line (at least one per section), and the name
// index and the street index. Pumps on every line it reads; returns early on abort, storing nothing
// of the section.
void readPointSection(LineSource& lines, Driver& driver);

// The two index insertions, exposed for tests of their ordering rules.
void enterName(MapData& map, std::uint16_t type, std::string_view label, std::uint32_t point,
               std::int32_t level);
void enterAddress(MapData& map, std::string_view street, std::string_view house, std::uint32_t point);

}  // namespace zelm::mp
