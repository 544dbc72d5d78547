#pragma once
// The build log: a short HTML fragment that tells the map maker what went into the map file (object
// and level counts, each level's grid size and fullest cells, the bytes of each part of the file).
// Its fixed texts are Windows-1251 bytes; the map name keeps the bytes of the MP file.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "map/map_data.hpp"
#include "zelm/write_result.hpp"

namespace zelm::report {

// The whole report for a map and what writing its file gave. It holds no line break and no
// character-set declaration.
[[nodiscard]] std::string BuildLogBytes(const MapData& map, const WriteResult& written);

// Writes BuildLogBytes(map, written) to a new file beside path and renames it over path, so that a
// failed write leaves the previous report as it was (a device or a pipe is written in place). False
// when the file cannot be made (also when an existing report cannot be written), or writing, syncing,
// closing or renaming it fails; then *error, when given, holds the system's errno, for the reason a
// terminal shows.
[[nodiscard]] bool WriteBuildLog(const MapData& map, const WriteResult& written, const std::string& path,
                                 int* error = nullptr);

namespace detail {

// A byte counter in kilobytes as the report prints it: counter × 1/1024 in double precision, rounded
// to single precision, then two decimals of the exact binary value, ties to even ("1.12" for 1152).
[[nodiscard]] std::string kilobytes(std::uint32_t counter);

// For every level i in [0, levelCount), how many objects are on level i (dataLevel <= i <= endLevel).
// One pass over the objects: a level range adds one at its first level and takes it off after its
// last, and a running sum over the levels gives the counts.
template <class Object>
[[nodiscard]] std::vector<std::uint64_t> objectsPerLevel(const std::vector<Object>& objects, std::size_t levelCount) {
    std::vector<std::int64_t> delta(levelCount + 1, 0);
    for (const Object& o : objects) {
        const std::size_t first = o.dataLevel;
        if (first > o.endLevel || first >= levelCount) continue;
        const std::size_t last = std::min<std::size_t>(o.endLevel, levelCount - 1);
        ++delta[first];
        --delta[last + 1];
    }
    std::vector<std::uint64_t> counts(levelCount, 0);
    std::int64_t running = 0;
    for (std::size_t i = 0; i < levelCount; ++i) {
        running += delta[i];
        counts[i] = static_cast<std::uint64_t>(running);
    }
    return counts;
}

}  // namespace detail

}  // namespace zelm::report
