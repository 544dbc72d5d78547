#pragma once
// Runs one parsed command of zelm: the only place that catches the commands' failures and words them
// for the user. Data goes to `out`, messages and progress to `err`.

#include <cstdio>

#include "inspect/command_line.hpp"

namespace zelm::inspect {

// The exit status: 0 success, 1 a problem found (by check, or a file that cannot be read or written,
// a damaged map, nothing found, no route), 2 a selection the map does not have (level, cell).
[[nodiscard]] int run(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace zelm::inspect
