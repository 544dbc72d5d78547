// zelmbuild: the terminal front end, or the dialog when started without arguments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "base/memory_policy.hpp"
#include "cli/options.hpp"
#include "cli/terminal_driver.hpp"
#include "cli/warnings_output.hpp"
#include "convert/output_path.hpp"
#include "convert/pipeline.hpp"

namespace {

// Hands over to the dialog program installed beside this one, in the environment this program was
// started with; returns only when it cannot be started.
void startDialog(char** argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return;
    const std::string dialog = (self.parent_path() / "zelmbuild-dialog").string();
    ::execv(dialog.c_str(), argv);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        startDialog(argv);
        // Built without the dialog (or it cannot be started): say how the terminal front end is used.
        std::fputs(zelm::cli::parseOptions({"--help"}).out.c_str(), stderr);
        return 2;
    }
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
    request.threads = o.threads;
    // A report over the input or the map would destroy what the conversion reads or makes: a mistake
    // of the command line, refused before any file is touched.
    request.outputPath = zelm::convert::fixOutputPath(request.inputPath, request.outputPath);
    const zelm::convert::ReportClash clash =
        zelm::convert::reportClash(request.reportPath, request.inputPath, request.outputPath);
    if (clash != zelm::convert::ReportClash::none) {
        std::fprintf(stderr, "zelmbuild: --report: '%s' is the %s file\nRun with --help for more information.\n",
                     request.reportPath.c_str(), clash == zelm::convert::ReportClash::input ? "input" : "output");
        return 2;
    }
    // A conversion runs from here on (the next to say no is the conversion itself), so this is where
    // the memory policy comes in: a restart for huge pages repeats only the parsing and the check above.
    const zelm::base::HugePages hugePages = zelm::base::prepareForConversion(argv);
    if (o.verbose)
        std::fprintf(stderr, "huge pages: %s (%s)\n", hugePages.inUse ? "in use" : "not in use", hugePages.why.c_str());

    // The map lives until the process ends, which gives its memory back at once (freeing millions of
    // records one by one would only cost time).
    auto* map = new zelm::MapData;
    zelm::cli::TerminalDriver driver(::isatty(STDERR_FILENO) != 0, o.verbose);
    zelm::cli::WarningsOutput warnings(o.warningsPath, !o.quiet, o.warningCodes);
    if (!warnings.open()) return 1;
    driver.warnings() = warnings.sink();
    int status = 1;
    switch (zelm::convert::run(driver, *map, request)) {
        case zelm::convert::Outcome::done:
            if (!o.quiet) std::printf("%s\n", request.outputPath.c_str());
            status = warnings.finish(driver.warnings(), o.input) ? 0 : 1;
            break;
        case zelm::convert::Outcome::failed:
            // What was read before the failure is worth mending too.
            warnings.finish(driver.warnings(), o.input);
            status = 1;
            break;
        case zelm::convert::Outcome::aborted: status = 130; break;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
