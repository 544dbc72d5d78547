#pragma once
// The warnings of a terminal conversion: every finding into the file of --warnings (or stderr), one
// line each in line order, and one summary line per code on stderr unless -q.

#include <cstdio>
#include <optional>
#include <string>

#include "map/warnings.hpp"

namespace zelm::cli {

class WarningsOutput {
public:
    // What the conversion's sink is to keep: every finding when they go to a file, their counts when
    // only the summary is shown, nothing at all when neither is.
    WarningsOutput(std::optional<std::string> path, bool summary, Warnings::Codes codes);
    ~WarningsOutput();
    WarningsOutput(const WarningsOutput&) = delete;
    WarningsOutput& operator=(const WarningsOutput&) = delete;

    [[nodiscard]] Warnings sink() const;
    // Creates the file before anything else is done, so that a path that cannot be written fails
    // the run at once. False (with the message on stderr) when it cannot be created.
    bool open();
    // Writes the findings (named by mpPath) and the summary. False (with the message on stderr) when
    // the file could not be written.
    bool finish(Warnings& warnings, const std::string& mpPath);

private:
    std::optional<std::string> m_path;
    bool m_summary;
    Warnings::Codes m_codes;
    std::FILE* m_file = nullptr;
};

}  // namespace zelm::cli
