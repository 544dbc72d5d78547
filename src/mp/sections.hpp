#pragma once
// The sections of an MP file: the heads that open them, and the reading of the body's sections by the
// head a line holds. The reading loop of the whole file and the reading of the body in parts both
// dispatch through readSectionsOpenedBy, so they read every section alike.

#include <array>
#include <cstdint>
#include <string_view>

#include "mp/line_source.hpp"

namespace zelm {
struct MapData;
class StageContext;
class Warnings;
}  // namespace zelm

namespace zelm::mp {

struct PendingIndex;

// Where the reading loop stands: before a named map header, or in the body of the map. The header
// section moves it into the body only when it names the map.
enum class ReadingState : std::uint8_t { beforeHeader, body };

inline constexpr std::string_view kHeaderHead = "[IMG ID]";

// The sections of the body, each opened by a line that holds one of its heads anywhere in it.
enum class Section : std::uint8_t { point, polyline, polygon, restriction };

struct SectionHead {
    std::string_view text;
    Section section;
};
inline constexpr std::array<SectionHead, 7> kSectionHeads = {{
    {"[POI]", Section::point},
    {"[RGN10]", Section::point},
    {"[POLYLINE]", Section::polyline},
    {"[RGN40]", Section::polyline},
    {"[POLYGON]", Section::polygon},
    {"[RGN80]", Section::polygon},
    {"[Restrict]", Section::restriction},
}};

// True when the text begins with one of the body's section heads.
[[nodiscard]] bool startsWithSectionHead(std::string_view text);

// Reads, from the lines that follow, every section whose head `line` holds, in the order point,
// polyline, polygon, restriction (a line holding two heads opens both, one after the other). All
// heads are looked for in the line as it was read before any reader takes the next line. Point
// sections hold their index insertions in `pending`. A line that begins like a section head but opens
// no section (an end line aside) is reported as an ignored section.
void readSectionsOpenedBy(std::string_view line, LineSource& lines, MapData& map, StageContext& context,
                          PendingIndex& pending);

// Reports the sections that a line before a named map header would open, had the header come first,
// and the heads of other sections met there (an end line aside): all of them are ignored.
void noteHeadBeforeHeader(std::string_view line, std::uint32_t lineNumber, Warnings& warnings);

// A section head as findings name it: the line from its start up to its first ']', at most 40 bytes,
// and never past a control byte.
[[nodiscard]] std::string_view headOf(std::string_view line);

}  // namespace zelm::mp
