#pragma once
// `zelm info`: what a map file holds, in figures.

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/output.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

struct LevelSummary {
    std::uint64_t nonEmptyCells = 0;
    // The cell that lists the most objects (the first of them in cell order); none when all are empty.
    std::uint32_t fullestCell = 0;
    std::uint64_t fullestCellObjects = 0;
    // Distinct objects that the level's cells list.
    std::uint64_t points = 0;
    std::uint64_t polylines = 0;
    std::uint64_t polygons = 0;
};

// One part of the file and its byte count; the parts cover the file exactly, in file order (the
// object records of the three kinds are interleaved in the file and counted by kind).
struct SectionBytes {
    std::string name;
    std::uint32_t offset = 0;  // where the section starts (for the kinds of records: the first record)
    std::uint64_t bytes = 0;
};

struct InfoSummary {
    std::vector<LevelSummary> levels;
    std::uint64_t houses = 0;
    std::uint64_t typeItems = 0;
    std::vector<SectionBytes> sections;
    std::uint64_t fileBytes = 0;
};

[[nodiscard]] InfoSummary summarize(const MapFile& map, std::uint64_t fileBytes);

void printInfo(const MapFile& map, const InfoSummary& summary, Output& out);

}  // namespace zelm::inspect
