/*
 * Takes one parsed command from the checks of its output paths through loading the map to the exit
 * status, with progress and messages sharing err. A Failure or a failed allocation inside the try
 * becomes a message and a status; other exceptions pass on to the caller.
 */
#include "inspect/run.hpp"

#include <fmt/format.h>
#include <new>
#include <unistd.h>

#include "inspect/errors.hpp"
#include "inspect/result_file.hpp"

namespace zelm::inspect {

int run(const Invocation& inv, std::FILE* out, std::FILE* err) {
    const bool drawProgress = inv.progress == ProgressMode::always ||
                              (inv.progress == ProgressMode::automatic && ::isatty(::fileno(err)) != 0);
    Progress progress(err, drawProgress);
    CommandContext context(out, err, progress, inv.verbose);
    try {
        // Checked before the map is loaded, so a refused path costs no reading and the command has
        // not begun its work.
        for (const PlannedOutput& planned : inv.command->outputs()) {
            refuseInput(planned.path, inv.file);
            refuseExisting(planned.path, planned.overwrite);
        }
        context.load(inv.file);
        const int status = inv.command->run(context);
        if (context.mapParsed()) context.lap("done");
        return status;
    } catch (const Failure& f) {
        progress.finish();
        fmt::print(err, "zelm: {}\n", f.message);
        // Status 2 is a selection the map does not have: a mistake on the command line after all.
        if (f.status == 2) fmt::print(err, "Run with --help for more information.\n");
        return f.status;
    } catch (const std::bad_alloc&) {
        progress.finish();
        fmt::print(err, "zelm: out of memory\n");
        return 1;
    }
}

}  // namespace zelm::inspect
