/*
 * Turns the argument words into checked Options, or into the text and exit status with which the
 * program should end. parseOptions lets CLI11 sort the words, reports those it could not place,
 * then checks the numbers and the -W values through wholeNumber and warningSwitch; the first
 * mistake found ends the work. defaultOutputPath and absolutePath work on path text alone, and
 * main uses them after a successful parse. Nothing here prints or exits: main does both from the
 * ParseResult.
 */
#include "cli/options.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "cli/parse_errors.hpp"
#include "version.hpp"

namespace zelm::cli {

namespace {

constexpr int kMaxThreads = 1024;

// The whole text as a decimal number from lo to hi, or nothing.
std::optional<int> wholeNumber(const std::string& text, int lo, int hi) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading blanks or plus sign and stops at the first character that does
    // not fit, so ptr must have reached the end: "6x" leaves it at the x and is refused. A number
    // too large for int is told by ec.
    if (text.empty() || ec != std::errc{} || ptr != end || value < lo || value > hi) return std::nullopt;
    return value;
}

// What a -W value does: turn codes on or off. A value that is a code turns it on (some codes begin
// with "no-" themselves); otherwise "no-" and a code turns that code off. "all" names every code.
std::optional<std::pair<bool, Warnings::Codes>> warningSwitch(std::string_view value) {
    const auto codes = [](std::string_view code) -> std::optional<Warnings::Codes> {
        if (code == "all") return Warnings::kAllCodes;
        // The enum's value is the bit number, so a warning of value 3 would give the mask 8.
        if (const std::optional<Warning> w = warningByCode(code)) return Warnings::Codes{1} << unsigned(*w);
        return std::nullopt;
    };
    if (const auto on = codes(value)) return std::pair{true, *on};
    // Reached only when the whole value is no code: "no-no-type" loses its first three characters
    // and turns off "no-type", and "no-all" turns off every code.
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
    app.footer("The output is always replaced, atomically: the map is written beside it and renamed over it\n"
               "only when the conversion succeeded (-O is accepted and changes nothing).\n"
               "Exit status: 0 done, 1 conversion failed (the message says why), 2 bad command line,\n"
               "130 aborted by Ctrl-C (the previous output is left as it was, no report).");
    // Words the parser cannot place are left over and told before anything else (a missing input or
    // a bad value is often only the consequence of a mistyped word); values are checked below, so
    // that each mistake is worded by us.
    app.allow_extras();
    Options o;
    std::optional<std::string> granularity;
    std::optional<std::string> threads;
    bool overwrite = false;
    app.add_option("input", o.input, "MP file to convert")->required();
    app.add_option("-o,--output", o.output,
                   "ZELM file to write (default: the input with its extension replaced by .zelm)");
    app.add_flag("-O,--overwrite", overwrite, "changes nothing: the output is always replaced");
    app.add_option("-g,--granularity", granularity, "cells per scale unit, 1 to 6 (default 6)");
    app.add_option("--report", o.report, "where the build report goes")->default_val("buildlog.html");
    app.add_flag("-q,--quiet", o.quiet, "print nothing on success, no warning summary either");
    app.add_option("-j,--threads", threads,
                   "worker threads, 1 to " + std::to_string(kMaxThreads) + " (default, or 0: the machine's cores)");
    app.add_flag("-v,--verbose", o.verbose, "print the time and peak memory of each stage on stderr");
    app.add_option("--warnings", o.warningsPath,
                   "write every warning to FILE, one per line in line order, as MP-FILE:LINE: warning: TEXT "
                   "[CODE] ('-': stderr); without it stderr gets one summary line per code unless -q")
        ->type_name("FILE");
    std::vector<std::string> switches;
    // Each -W takes one value, as extra arguments are off: in "-W all map.mp" the last word stays
    // free to be the input instead of becoming a second code.
    app.add_option("-W", switches,
                   "-W CODE reports a code, -Wno-CODE silences it (-Wno-no-type silences no-type); CODE may be "
                   "'all'; later ones win")
        ->type_name("[no-]CODE")
        ->allow_extra_args(false);

    // This overload of parse takes its words from the back of the vector, so they are handed over
    // last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    ParseResult result;
    const auto usageError = [&](const std::string& message) {
        result.status = 2;
        result.err = "zelmbuild: " + message + "\nRun with --help for more information.\n";
        return std::move(result);
    };
    // The help, version and missing-argument exceptions all derive from ParseError, so its handler
    // has to come last.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.out = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.out = std::string("zelmbuild ") + kVersion + "\n";
        return result;
    } catch (const CLI::RequiredError&) {
        if (const std::string word = leftOverWord(app.remaining()); !word.empty()) return usageError(word);
        return usageError("no MP file given");
    } catch (const CLI::ParseError& e) {
        return usageError(parseErrorText(e));
    }
    if (const std::string word = leftOverWord(app.remaining()); !word.empty()) return usageError(word);
    if (granularity) {
        const std::optional<int> g = wholeNumber(*granularity, 1, 6);
        if (!g) return usageError("-g: not a granularity from 1 to 6: " + *granularity);
        o.granularity = *g;
    }
    if (threads) {
        // The range goes up to the largest int so that the limit gets its own message: 2000 passes
        // here and is refused by the next test, while 99999999999 does not fit an int and is told
        // as no number.
        const std::optional<int> j = wholeNumber(*threads, 0, std::numeric_limits<int>::max());
        if (!j) return usageError("-j: not a number of threads: " + *threads);
        if (*j > kMaxThreads)
            return usageError("-j: more than " + std::to_string(kMaxThreads) + " threads: " + *threads);
        o.threads = *j;
    }
    for (const std::string& s : switches) {
        const auto change = warningSwitch(s);
        if (!change) return usageError("-W: unknown warning code: " + s);
        // The switches act in turn on the full set: "-Wno-all -W no-type" first empties it, then
        // leaves no-type alone on.
        o.warningCodes = change->first ? o.warningCodes | change->second : o.warningCodes & ~change->second;
    }
    // Set only here, so each early return above leaves options empty, which tells main to stop.
    result.options = o;
    return result;
}

std::string defaultOutputPath(const std::string& input) {
    const std::size_t slash = input.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = input.rfind('.');
    // A dot counts only after the first character of the file name: "a.b/map" has its dot at 1 and
    // its name at 4, and ".mp" has both at 0, so both get ".zelm" appended.
    if (dot != std::string::npos && dot > nameStart) return input.substr(0, dot) + ".zelm";
    return input + ".zelm";
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string cwd(4096, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it is doubled and tried again; on another
        // error the path stays relative.
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd + path;
}

}  // namespace zelm::cli
