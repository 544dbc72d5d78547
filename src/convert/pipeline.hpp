#pragma once
// One whole conversion of an MP file into a map file, driven through the Driver interface: the
// terminal front end, the dialog and the tests all call run().

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "map/driver.hpp"
#include "zelm/byte_writer.hpp"
#include "zelm/write_result.hpp"

namespace zelm::convert {

struct Request {
    std::string inputPath;   // UTF-8 bytes
    std::string outputPath;  // rewritten in place by the output-path fix-up; the fixed-up value stays
    int granularityIndex = 5;  // 0..5; the granularity shown to the user is this + 1
    std::string reportPath = "buildlog.html";  // relative paths are taken from the current folder
    int threads = 0;  // worker threads; 0: the machine's cores. The bytes written never depend on it.
};

enum class Outcome {
    done,     // the map file and the report are written
    failed,   // an error box was shown; the previous output (if any) is untouched
    aborted,  // the user's abort was honoured; the previous output is untouched, no report
};

// Runs one conversion into driver.map(). Failures reach the user only through driver.errorBox(); the
// progress display is opened with driver.openProgress() once both files are open and closed at every
// end after that.
Outcome run(Driver& driver, Request& request);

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

// The stages of a conversion between opening the files and writing them: resets driver.map(), reads
// the MP text from source, builds the level grids with the given granularity index, the routing graph
// and the map file. readingDone runs once the input is read (the pipeline closes the input there). Returns nothing when the user's abort was honoured (the map is then left for the caller to
// empty). Throws MapLimitError, OutOfMemoryError and std::bad_alloc. The progress display must be open.
// maxCellsPerLevel lowers the grid size refused as out of memory (for fuzzing). With threads 1 every
// stage runs on the calling thread, with the pump, bar and counter cadence of the stages themselves;
// with more, stages share their work out and the calling thread pumps while it waits (the body of a
// random-access source is then read in parts of minPartBytes or more). With a sink the file's bytes
// go there as they are made, and no bytes are returned.
std::optional<Converted> convertMp(Driver& driver, mp::ByteSource& source, int granularityIndex,
                                   const std::function<void()>& readingDone = {},
                                   std::uint64_t maxCellsPerLevel = std::uint64_t{1} << 29, int threads = 1,
                                   std::uint64_t minPartBytes = std::uint64_t{1} << 20, ByteSink* sink = nullptr);

}  // namespace zelm::convert
