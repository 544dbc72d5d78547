#pragma once

#include "map/map_data.hpp"
#include "mp/line_source.hpp"

namespace zelm::mp {

// Reads one turn-restriction section, after its "[Restrict]" line, up to and including its end line,
// and appends its record to map.restrictions. The record keeps the node and road ids as the MP file
// writes them; the routing graph translates them into positions later. Keys missing from the section
// read as 0.
//
// "[END]" stores the record whatever it holds. "[END-Restrict]" also ends the section, but stores the
// record only when its two roads differ: a turn from a road onto the same road cannot be told apart
// in the connector graph and would only split its junction. A section cut short by the end of the
// file stores nothing.
void readRestrictionSection(LineSource& lines, MapData& map);

}  // namespace zelm::mp
