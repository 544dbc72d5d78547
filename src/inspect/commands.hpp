#pragma once
// The table of zelm's commands: one entry a command, in the order that `zelm --help` lists them.

#include <memory>
#include <span>
#include <string_view>

#include "inspect/command.hpp"

namespace zelm::inspect {

struct CommandEntry {
    std::string_view name;
    std::string_view summary;  // its line in the list of commands, and the first line of its --help
    std::unique_ptr<Command> (*make)();
};

[[nodiscard]] std::span<const CommandEntry> commandTable();

}  // namespace zelm::inspect
