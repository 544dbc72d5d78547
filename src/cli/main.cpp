// zelmbuild: the terminal front end, or the dialog when started without arguments.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/options.hpp"
#include "cli/terminal_driver.hpp"
#include "convert/pipeline.hpp"

#ifdef ZELM_HAVE_GUI
#include "app/run_dialog.hpp"
#endif

int main(int argc, char** argv) {
#ifdef ZELM_HAVE_GUI
    if (argc == 1) return zelm::app::runDialog(argc, argv);
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    const zelm::cli::ParseResult parsed = zelm::cli::parseOptions(args);
    if (!parsed.options) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.status;
    }
    const zelm::cli::Options& o = *parsed.options;

    zelm::convert::Request request;
    request.inputPath = o.input;
    // A relative output is taken from the current folder before the output-path fix-up, so that only
    // the fix-up's suffix rule can change it.
    request.outputPath = zelm::cli::absolutePath(o.output ? *o.output : zelm::cli::defaultOutputPath(o.input));
    request.granularityIndex = o.granularity - 1;
    request.reportPath = o.report;

    zelm::cli::TerminalDriver driver(::isatty(STDERR_FILENO) != 0, o.verbose);
    switch (zelm::convert::run(driver, request)) {
        case zelm::convert::Outcome::done:
            if (!o.quiet) std::printf("%s\n", request.outputPath.c_str());
            return 0;
        case zelm::convert::Outcome::failed:
            return 1;
        case zelm::convert::Outcome::aborted:
            return 130;
    }
    return 1;
}
