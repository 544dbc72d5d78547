#pragma once

#include "map/map_data.hpp"
#include "map/warnings.hpp"
#include "mp/line_source.hpp"

namespace zelm::mp {

// Reads one turn-restriction section, after its "[Restrict]" line, up to and including its end line,
// and appends its record to map.restrictions. The record keeps the node and road ids as the MP file
// writes them; the routing graph translates them into positions later. Keys missing from the section
// read as 0, except the junction: a section without any "Nod=" line names its via node, the second
// "TraffPoints=" value, as stock converters write no "Nod=" line at all.
//
// "[END]" stores the record whatever it holds. "[END-Restrict]" also ends the section, and stores the
// record unless it leads back onto the link it came by: the same road in and out and the same node at
// either end. The connector graph cannot tell that turn apart from driving on, so it would only split
// the junction for nothing; a restriction along one road between two different nodes (straight on
// across the junction) is stored. A section cut short by the end of the file stores nothing.
// The record keeps the section's head line for the routing stage's findings. Reports the section
// without "Nod=", the U-turn dropped and the section cut short.
void readRestrictionSection(LineSource& lines, MapData& map, Warnings& warnings);

}  // namespace zelm::mp
