#include "inspect/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/parse_errors.hpp"
#include "inspect/commands.hpp"
#include "inspect/errors.hpp"
#include "version.hpp"

namespace zelm::inspect {

namespace {

constexpr const char* kFooter =
    "Positions are LON,LAT in degrees, as in GeoJSON and --bbox, both where commands take them and\n"
    "where they print them; route and render take LAT,LON (the order of MP files) only with --lat-lon.\n"
    "A file a command writes replaces an existing regular file only with -O, and only once it is\n"
    "complete; a device or a pipe is written in place; - is standard output.\n"
    "Exit status: 0 success; 1 a problem was found (check found damage, the file cannot be read or\n"
    "written, nothing found, no route, a route end off the map); 2 bad command line, or a level, cell\n"
    "or offset the map does not have.";

// Options that every command takes.
struct Common {
    bool progress = false;
    bool noProgress = false;
    bool verbose = false;
};

void addCommon(CLI::App& sub, Common& common) {
    sub.add_flag("--progress", common.progress, "draw progress on stderr even when it is no terminal");
    sub.add_flag("--no-progress", common.noProgress, "never draw progress");
    sub.add_flag("-v,--verbose", common.verbose, "print timings and counts on stderr");
    sub.footer(kFooter);
}

// A command of the table as the parser knows it: its subcommand and its unit, whose members receive
// the option texts.
struct Declared {
    const CommandEntry* entry;
    CLI::App* app;
    std::unique_ptr<Command> command;
};

}  // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    CLI::App app{"zelm: inspects ZELM map files: prints, checks, dumps, exports, draws, routes over and\n"
                 "searches them.",
                 "zelm"};
    app.set_version_flag("--version", std::string("zelm ") + kVersion);
    // Words the parser cannot place are left over and told before anything else: a missing argument
    // or a bad value is often only the consequence of a mistyped word.
    app.allow_extras();
    // At most one command: after it, a command's name is a word like any other (`zelm help info`).
    app.require_subcommand(0, 1);
    app.footer(std::string("Run 'zelm COMMAND --help' (or 'zelm help COMMAND') for a command's options.\n") + kFooter);

    std::string file;
    Common common;
    std::vector<Declared> declared;
    for (const CommandEntry& entry : commandTable()) {
        std::unique_ptr<Command> command = entry.make();
        CLI::App* sub = app.add_subcommand(std::string(entry.name), std::string(entry.summary));
        sub->allow_extras();
        sub->add_option("FILE", file, "map file")->required();
        command->declare(*sub);
        addCommon(*sub, common);
        declared.push_back({&entry, sub, std::move(command)});
    }

    std::string helpTopic;
    CLI::App* help = app.add_subcommand("help", "help on a command: 'zelm help COMMAND' is 'zelm COMMAND --help'");
    help->allow_extras();
    help->add_option("COMMAND", helpTopic, "command name");

    ParseResult result;
    const auto usageError = [&](const std::string& message) {
        result.status = 2;
        result.err = "zelm: " + message + "\nRun with --help for more information.\n";
        return std::move(result);
    };

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    std::string missing;  // a required argument not given, told after any word left over
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.out = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.out = std::string("zelm ") + kVersion + "\n";
        return result;
    } catch (const CLI::RequiredError& e) {
        missing = cli::parseErrorText(e);
    } catch (const CLI::ParseError& e) {
        return usageError(cli::parseErrorText(e));
    }

    auto given = std::find_if(declared.begin(), declared.end(), [](const Declared& d) { return d.app->parsed(); });
    if (given == declared.end() && !help->parsed()) {
        // No command was recognised: the first word is an option or a command that does not exist.
        for (const std::string& word : app.remaining()) {
            if (word.size() > 1 && word[0] == '-') return usageError("unknown option " + word);
            return usageError("unknown command '" + word + "'");
        }
        return usageError("no command given");
    }
    CLI::App* const sub = given != declared.end() ? given->app : help;
    for (const CLI::App* words : {&app, sub}) {
        if (const std::string word = cli::leftOverWord(words->remaining()); !word.empty()) return usageError(word);
    }

    if (help->parsed()) {
        if (helpTopic.empty()) {
            // app.help() would delegate to the selected command, which is "help" itself here.
            result.out = app.get_formatter()->make_help(&app, "zelm", CLI::AppFormatMode::Normal);
            return result;
        }
        for (const Declared& d : declared) {
            if (d.entry->name == helpTopic) {
                result.out = d.app->help("zelm");
                return result;
            }
        }
        return usageError("unknown command '" + helpTopic + "'");
    }

    if (!missing.empty()) return usageError(std::string(given->entry->name) + ": " + missing);
    try {
        given->command->validate();
    } catch (const UsageError& bad) {
        return usageError(bad.message);
    }
    if (common.progress && common.noProgress) return usageError("--progress and --no-progress exclude each other");

    Invocation inv;
    inv.name = given->entry->name;
    inv.file = std::move(file);
    inv.progress = common.progress     ? ProgressMode::always
                   : common.noProgress ? ProgressMode::never
                                       : ProgressMode::automatic;
    inv.verbose = common.verbose;
    inv.command = std::move(given->command);
    result.invocation = std::move(inv);
    return result;
}

}  // namespace zelm::inspect
