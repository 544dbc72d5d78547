#pragma once
// A command of zelm as one unit: its name and summary, the options it declares, the check of their
// values once the words are read, and its run. The units are listed in one table (commands.hpp);
// the command line and run() reach them only through this interface, so a new command is its own
// unit plus a line in that table.
//
// The order is that of a careful tool: the whole command line is read and checked before any file
// is touched; the files the command will write are refused before the map is read; then it runs.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspect/mapped_file.hpp"
#include "inspect/output.hpp"
#include "inspect/progress.hpp"
#include "zelm/byte_view.hpp"
#include "zelm/map_reader.hpp"

namespace CLI {
class App;
}

namespace zelm::inspect {

// A file the command will write, and whether an existing one may be replaced (-O).
struct PlannedOutput {
    std::string path;
    bool overwrite = false;
};

// What a command runs with: the streams, progress and timings, and the map file named on the
// command line, mapped into memory before the command runs and parsed when the command first asks
// for it (so `check` and the raw dump work on files the reader refuses, and `serve` reads only what
// its requests need).
class CommandContext {
public:
    CommandContext(std::FILE* out, std::FILE* err, Progress& progress, bool verbose);

    [[nodiscard]] std::FILE* out() const { return m_out; }
    [[nodiscard]] std::FILE* err() const { return m_err; }
    [[nodiscard]] Progress& progress() const { return m_progress; }
    [[nodiscard]] bool verbose() const { return m_verbose; }
    // With -v: what was done since the last lap (or since the start), and how long it took.
    void lap(const std::string& what);

    // Maps the file (a Failure when it cannot be read or is too large for a map file).
    void load(const std::string& path);
    [[nodiscard]] const std::string& path() const { return m_file->path(); }
    [[nodiscard]] ByteView file() const { return m_file->bytes(); }
    // The parsed map; a damaged file is a Failure that names the problem and its offset.
    [[nodiscard]] const MapFile& map();
    [[nodiscard]] bool mapParsed() const { return m_map.has_value(); }

private:
    std::FILE* m_out;
    std::FILE* m_err;
    Progress& m_progress;
    bool m_verbose;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
    std::unique_ptr<MappedFile> m_file;
    std::optional<MapFile> m_map;
};

class Command {
public:
    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    virtual ~Command() = default;

    // Options and positionals after FILE, bound to members of the unit (which therefore stays where
    // it was made until the words are read). FILE and the options every command takes are declared
    // by the command line; a command without options of its own declares nothing.
    virtual void declare(CLI::App& /*app*/) {}
    // Turns the texts the parser collected into values; a UsageError names the option. Called only
    // on the command that was given.
    virtual void validate() {}
    // The files the command will write.
    [[nodiscard]] virtual std::vector<PlannedOutput> outputs() const { return {}; }
    // The exit status: 0 success, 1 a problem found. Failures are thrown.
    [[nodiscard]] virtual int run(CommandContext& context) const = 0;
};

// A command with options of its own: the values that validate() makes of the texts, for run() (and
// for tests of the command line).
template <class Options>
class CommandWithOptions : public Command {
public:
    [[nodiscard]] const Options& options() const { return m_options; }

protected:
    Options m_options;
};

// Helpers that several commands share.

// "--level": a level number (decimal or 0x-hexadecimal, up to 32 bits), or a UsageError.
[[nodiscard]] std::uint32_t levelOption(const std::string& text);
// A level the map does not have is a Failure with status 2 that says how many it has.
void checkLevel(const MapFile& map, std::uint32_t level);
// Passes the rest of the text on; a Failure when any write failed. `what`: "to stdout".
void finishOutput(Output& out, const char* what);

}  // namespace zelm::inspect
