#pragma once
// One whole conversion of an MP file into a map file, driven through the Driver interface: the
// terminal front end, the dialog's worker and the tests all call run().

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/driver.hpp"
#include "grid/level_grid.hpp"
#include "zelm/byte_writer.hpp"
#include "zelm/write_result.hpp"

namespace zelm::convert {

struct Request {
    std::string inputPath;                     // UTF-8 bytes
    std::string outputPath;                    // rewritten in place by the output-path fix-up; the fixed-up value stays
    int granularityIndex = 5;                  // 0..5; the granularity shown to the user is this + 1
    std::string reportPath = "buildlog.html";  // relative paths are taken from the current folder
    int threads = 0;  // worker threads; 0: the machine's cores. The bytes written never depend on it.
};

enum class Outcome {
    done,     // the map file and the report are written
    failed,   // an error box was shown; the previous output (if any) is untouched
    aborted,  // the user's abort was honoured; the previous output is untouched, no report
};

// Runs one conversion into map, which it empties first (and again on an abort); after a success the map
// stays filled. Failures reach the user only through driver.errorBox(); the progress display is opened
// with driver.openProgress() once both files are open and closed at every end after that.
Outcome run(Driver& driver, MapData& map, Request& request);

}  // namespace zelm::convert

namespace zelm::mp {
class ByteSource;
}

namespace zelm::convert {

// What a conversion made: the map file's bytes (none when they went to a sink) and what writing them
// gave, which the report prints.
struct Converted {
    std::vector<std::uint8_t> bytes;
    WriteResult written;
};

struct ConvertOptions {
    int granularityIndex = 5;  // 0..5, as in Request
    // With 1 every stage runs on the calling thread, with the pump, bar and counter cadence of the
    // stages themselves; with more, stages share their work out and the calling thread pumps while it
    // waits. The bytes never depend on it.
    int threads = 1;
    // The body of a random-access source is read in parts of this many bytes or more (threads > 1).
    std::uint64_t minPartBytes = std::uint64_t{1} << 20;
    // A grid of this many cells or more is refused as out of memory.
    std::uint64_t maxCellsPerLevel = grid::kMaxCellsPerLevel;
    // The memory the cell lists may take while they are made; 0: the machine's physical memory.
    std::uint64_t listMemoryBytes = 0;
    // Runs once the input is read (the pipeline closes the input there).
    std::function<void()> readingDone;
    // Where the file's bytes go as they are made; without one they are returned.
    ByteSink* sink = nullptr;
};

// The stages of a conversion between opening the files and writing them: resets the map, reads the MP
// text from source, builds the level grids, the routing graph and the map file. Returns nothing when
// the user's abort was honoured (the map is then left for the caller to empty). Throws MapLimitError,
// OutOfMemoryError, std::bad_alloc and, when the source changed while it was read, InputChangedError. The progress
// display must be open.
std::optional<Converted> convertMp(MapData& map, Driver& driver, mp::ByteSource& source,
                                   const ConvertOptions& options = {});

}  // namespace zelm::convert
