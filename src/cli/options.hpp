#pragma once
// Command line of the terminal front end of zelmbuild.

#include <optional>
#include <string>
#include <vector>

#include "map/warnings.hpp"

namespace zelm::cli {

struct Options {
    std::string input;
    std::optional<std::string> output;
    int granularity = 6;  // 1..6
    std::string report = "buildlog.html";
    bool quiet = false;
    int threads = 0;  // 0: the machine's cores
    bool verbose = false;
    // Where every finding goes, one line each ("-" for stderr); none: only the summary lines.
    std::optional<std::string> warningsPath;
    Warnings::Codes warningCodes = Warnings::kAllCodes;  // after -W CODE / -Wno-CODE, in their order
};

struct ParseResult {
    std::optional<Options> options;  // empty when the program should exit with `status`
    int status = 0;                  // 0 for --help/--version, 2 for a bad command line
    std::string out;                 // text for stdout (help, version)
    std::string err;                 // text for stderr (usage errors)
};

[[nodiscard]] ParseResult parseOptions(const std::vector<std::string>& args);

// The output path used when none is given: the input path with the extension of its file name
// replaced by ".zelm" (".zelm" appended when the file name has none).
[[nodiscard]] std::string defaultOutputPath(const std::string& input);

// A relative path is taken from the current folder.
[[nodiscard]] std::string absolutePath(const std::string& path);

}  // namespace zelm::cli
