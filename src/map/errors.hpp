#pragma once
// Typed failures of a conversion. They carry structured context; the pipeline catches them in one
// place, cleans up and words the text that the user sees.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zelm {

// A limit of the map file format was met: the file cannot describe this map.
class MapLimitError : public std::runtime_error {
public:
    enum class Kind { levels, vertices, houses, fileSize };
    MapLimitError(Kind kind, std::uint64_t value, std::uint32_t sourceLine = 0);
    Kind kind;
    std::uint64_t value;
    std::uint32_t sourceLine;  // MP line of the object concerned, 0 when none
};

// The input was written to while it was read: what was read of it is no one version of the file.
class InputChangedError : public std::runtime_error {
public:
    InputChangedError() : std::runtime_error("input changed while it was read") {}
};

// Writing, seeking, closing or renaming the output failed.
class WriteError : public std::runtime_error {
public:
    WriteError(std::string path, int errorNumber);
    std::string path;
    int errorNumber;
};

// The map needs more memory than the conversion may take (or than there is). What would have taken
// it, where that is known, so that the terminal can say why.
class OutOfMemoryError : public std::runtime_error {
public:
    enum class Cause {
        unknown,
        grid,   // level `level` would have `cells` cells
        lists,  // the cell lists would pass `limitBytes` of memory, with `entries` entries listed
    };
    OutOfMemoryError() : std::runtime_error("out of memory") {}
    // A double: an extent without bound gives an infinite count.
    [[nodiscard]] static OutOfMemoryError grid(std::uint32_t level, double cells);
    [[nodiscard]] static OutOfMemoryError lists(std::uint64_t entries, std::uint64_t limitBytes);

    Cause cause = Cause::unknown;
    std::uint32_t level = 0;
    double cells = 0;
    std::uint64_t entries = 0;
    std::uint64_t limitBytes = 0;
};

}  // namespace zelm
