// zelm: the map file inspection tool.
#include <cstdio>
#include <string>
#include <vector>

#include "inspect/command_line.hpp"
#include "inspect/run.hpp"

// Hands the arguments after the program's name to the parser, then either prints the texts it gave
// and returns its status, or runs the parsed invocation.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const zelm::inspect::ParseResult parsed = zelm::inspect::parseCommandLine(args);
    if (!parsed.invocation) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.status;
    }
    return zelm::inspect::run(*parsed.invocation, stdout, stderr);
}
