#pragma once
// Command line of zelm, the map file inspection tool: `zelm COMMAND [OPTIONS] FILE ...`. The commands
// and their options come from the table of commands; parsing only reads the arguments, and no file is
// touched until the command runs.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/command.hpp"

namespace zelm::inspect {

// Progress on stderr: drawn when stderr is a terminal unless forced on or off.
enum class ProgressMode { automatic, always, never };

// A command line that names a command: what every command takes, and the command's unit with its
// own options read and checked.
struct Invocation {
    std::string_view name;  // as in the table of commands
    std::string file;
    ProgressMode progress = ProgressMode::automatic;
    bool verbose = false;
    std::unique_ptr<const Command> command;
};

struct ParseResult {
    std::optional<Invocation> invocation;  // empty when the program should exit with `status`
    int status = 0;                        // 0 for help and version, 2 for a bad command line
    std::string out;                       // for stdout (help, version)
    std::string err;                       // for stderr (usage errors)
};

[[nodiscard]] ParseResult parseCommandLine(const std::vector<std::string>& args);

}  // namespace zelm::inspect
