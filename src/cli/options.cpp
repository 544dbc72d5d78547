#include "cli/options.hpp"

#include <CLI/CLI.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <unistd.h>

#include "cli/version.hpp"

namespace zelm::cli {

namespace {

// What a -W value does: turn codes on or off. A value that is a code turns it on (some codes begin
// with "no-" themselves); otherwise "no-" and a code turns that code off. "all" names every code.
std::optional<std::pair<bool, Warnings::Codes>> warningSwitch(std::string_view value) {
    const auto codes = [](std::string_view code) -> std::optional<Warnings::Codes> {
        if (code == "all") return Warnings::kAllCodes;
        if (const std::optional<Warning> w = warningByCode(code)) return Warnings::Codes{1} << unsigned(*w);
        return std::nullopt;
    };
    if (const auto on = codes(value)) return std::pair{true, *on};
    if (value.starts_with("no-"))
        if (const auto off = codes(value.substr(3))) return std::pair{false, *off};
    return std::nullopt;
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args) {
    CLI::App app{"zelmbuild: converts an MP text map into a ZELM map file.\n"
                 "Without arguments it opens the conversion dialog (when built with it).",
                 "zelmbuild"};
    app.set_version_flag("--version", std::string("zelmbuild ") + kVersion);
    app.footer("Exit status: 0 done, 1 conversion failed (the message says why), 2 bad command line,\n"
               "130 aborted by Ctrl-C (the previous output is left as it was, no report).");
    Options o;
    app.add_option("input", o.input, "MP file to convert")->required();
    app.add_option("-o,--output", o.output,
                   "ZELM file to write (default: the input with its extension replaced by .zelm)");
    app.add_option("-g,--granularity", o.granularity, "cells per scale unit, 1 to 6")
        ->check(CLI::Range(1, 6))
        ->default_val(6);
    app.add_option("--report", o.report, "where the build report goes")->default_val("buildlog.html");
    app.add_flag("-q,--quiet", o.quiet, "print nothing on success");
    app.add_option("-j,--threads", o.threads, "worker threads (default: the machine's cores)")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("-v,--verbose", o.verbose, "print the time and peak memory of each stage on stderr");
    app.add_option("--warnings", o.warningsPath,
                   "write every warning to FILE, one per line in line order, as MP-FILE:LINE: warning: TEXT "
                   "[CODE] ('-': stderr); without it stderr gets one summary line per code unless -q")
        ->type_name("FILE");
    std::vector<std::string> switches;
    app.add_option("-W", switches,
                   "-W CODE reports a code, -Wno-CODE silences it (-Wno-no-type silences no-type); CODE may be "
                   "'all'; later ones win")
        ->type_name("[no-]CODE")
        ->allow_extra_args(false)
        ->check([](const std::string& s) -> std::string {
            return warningSwitch(s) ? "" : "unknown warning code '" + s + "'";
        });

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    ParseResult result;
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.out = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.out = std::string("zelmbuild ") + kVersion + "\n";
        return result;
    } catch (const CLI::ParseError& e) {
        result.status = 2;
        result.err = std::string("zelmbuild: ") + e.what() + "\nRun with --help for more information.\n";
        return result;
    }
    for (const std::string& s : switches) {
        const auto [on, bits] = *warningSwitch(s);
        o.warningCodes = on ? o.warningCodes | bits : o.warningCodes & ~bits;
    }
    result.options = o;
    return result;
}

std::string defaultOutputPath(const std::string& input) {
    const std::size_t slash = input.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = input.rfind('.');
    if (dot != std::string::npos && dot > nameStart) return input.substr(0, dot) + ".zelm";
    return input + ".zelm";
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string cwd(4096, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd + path;
}

}  // namespace zelm::cli
