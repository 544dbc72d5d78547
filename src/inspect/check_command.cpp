#include "inspect/check_command.hpp"

#include "inspect/check.hpp"

namespace zelm::inspect {

// Works on the bytes alone: the map is not parsed first, since a damaged file is what it reports on.
int CheckCommand::run(CommandContext& context) const {
    const CheckResult result = checkMap(context.file());
    context.lap("checked");
    Output text(context.out());
    if (result.ok) {
        text.print("ok\n");
    } else {
        text.print("{}: {}\n", context.path(), result.problem);
    }
    finishOutput(text, "to stdout");
    return result.ok ? 0 : 1;
}

}  // namespace zelm::inspect
