#pragma once
// The two ways a command of zelm ends early. Units throw them; the command line and run() word the
// text for the user, so every message starts with "zelm: " in one place.

#include <string>

namespace zelm::inspect {

// A bad command line that the parser let through: a value it cannot read, options that exclude each
// other. Status 2; the message names the option and the text it was given.
struct UsageError {
    std::string message;
};

// Ends the command with `status` (1 a problem with a file, 2 a selection the map does not have); the
// message is printed after "zelm: ".
struct Failure {
    int status;
    std::string message;
};

}  // namespace zelm::inspect
