/*
 * Prints the figures that summarize() gathers from the open map and its file size, then finishes
 * the output.
 */
#include "inspect/info_command.hpp"

#include "inspect/info.hpp"

namespace zelm::inspect {

int InfoCommand::run(CommandContext& context) const {
    const MapFile& map = context.map();
    Output text(context.out());
    printInfo(map, summarize(map, context.file().size()), text);
    finishOutput(text, "to stdout");
    return 0;
}

}  // namespace zelm::inspect
