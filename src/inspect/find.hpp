#pragma once
// `zelm find`: look-ups in the two search indexes of a map file. Names are compared as UTF-8 after
// decoding; a name matches exactly when some entry is equal to it, and as a part of the name only
// when none is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/output.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

struct Found {
    std::uint32_t group = 0;  // street or type group position
    std::uint32_t item = 0;   // house or item position within it
};

// Houses of the streets that match `street`; with `house`, only the houses whose number matches it.
[[nodiscard]] std::vector<Found> findHouses(const MapFile& map, const std::string& street,
                                            const std::optional<std::string>& house);

// Items of the type group of `type` (the first group of that type); with `name`, those whose label
// matches it.
[[nodiscard]] std::vector<Found> findNamed(const MapFile& map, std::uint16_t type, const std::optional<std::string>& name);

// One line per result: the texts, then the position and offset of the point record.
void printHouses(const MapFile& map, const std::vector<Found>& found, Output& out);
void printNamed(const MapFile& map, const std::vector<Found>& found, Output& out);

}  // namespace zelm::inspect
