#pragma once
// `zelm find`: look-ups in the two search indexes of a map file. Names are compared as UTF-8 after
// decoding, in three ways, each tried only when the one before matched nothing: exactly; folded
// (Unicode case folding, with ё read as е and й as и, as people type them); and as a part of the
// folded name. What was found says which way matched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/output.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

struct Found {
    std::uint32_t group = 0;  // street or type group position
    std::uint32_t item = 0;   // house or item position within it
};

enum class Match : std::uint8_t { exact, folded, part };

struct Findings {
    std::vector<Found> found;
    // How the street's name (a type look-up: the item's name) matched, and how the house number did;
    // exact for what was not asked for.
    Match name = Match::exact;
    Match house = Match::exact;
};

// The text as folded for matching: composed (NFC, so that a letter and its combining mark fold as one
// letter), case-folded, ё as е and й as и.
[[nodiscard]] std::string foldedText(std::string_view utf8);

// "exact", "folded", "part".
[[nodiscard]] std::string_view matchName(Match match);

// Houses of the streets that match `street`; with `house`, only the houses whose number matches it,
// the numbers of all those streets matched together, so that one way of matching holds for all.
[[nodiscard]] Findings findHouses(const MapFile& map, const std::string& street,
                                  const std::optional<std::string>& house);

// Items of the type group of `type` (the first group of that type); with `name`, those whose label
// matches it.
[[nodiscard]] Findings findNamed(const MapFile& map, std::uint16_t type, const std::optional<std::string>& name);

// One line per result: the texts, then the position (LON,LAT) and offset of the point record.
void printHouses(const MapFile& map, const std::vector<Found>& found, Output& out);
void printNamed(const MapFile& map, const std::vector<Found>& found, Output& out);

}  // namespace zelm::inspect
