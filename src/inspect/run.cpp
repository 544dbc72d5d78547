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
        for (const PlannedOutput& planned : inv.command->outputs()) refuseExisting(planned.path, planned.overwrite);
        context.load(inv.file);
        const int status = inv.command->run(context);
        if (context.mapParsed()) context.lap("done");
        return status;
    } catch (const Failure& f) {
        progress.finish();
        fmt::print(err, "zelm: {}\n", f.message);
        return f.status;
    } catch (const std::bad_alloc&) {
        progress.finish();
        fmt::print(err, "zelm: out of memory\n");
        return 1;
    }
}

}  // namespace zelm::inspect
