#pragma once

#include "map/map_data.hpp"
#include "map/warnings.hpp"
#include "mp/line_source.hpp"
#include "mp/sections.hpp"

namespace zelm::mp {

// Reads the map header that follows an "[IMG ID]" line, up to and including its end line: map name,
// code page and the levels with their scales. Returns the reading loop's next state: the body when a
// "Name=" line was seen, else still before the header. Reports a name cut at 255 bytes, a level line
// whose bits have no scale and a header cut short by the end of the file.
ReadingState readHeaderSection(LineSource& lines, MapData& map, Warnings& warnings);

// Scale of a level line's number of bits; bits outside 12..24 count as the nearest end of the table.
[[nodiscard]] std::int32_t scaleForBits(std::int32_t bits);

}  // namespace zelm::mp
