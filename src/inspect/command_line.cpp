#include "inspect/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cassert>

#include "inspect/commands.hpp"
#include "inspect/errors.hpp"

namespace zelm::inspect {

namespace {

constexpr const char* kVersion = ZELM_VERSION;

constexpr const char* kFooter =
    "Exit status: 0 success; 1 a problem was found (check found damage, the file cannot be read or\n"
    "written, nothing found, no route); 2 bad command line, or a level or cell the map does not have.";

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
    app.require_subcommand(1);
    app.footer(std::string("Run 'zelm COMMAND --help' (or 'zelm help COMMAND') for a command's options.\n") + kFooter);

    std::string file;
    Common common;
    std::vector<Declared> declared;
    for (const CommandEntry& entry : commandTable()) {
        std::unique_ptr<Command> command = entry.make();
        CLI::App* sub = app.add_subcommand(std::string(entry.name), std::string(entry.summary));
        sub->add_option("FILE", file, "map file")->required();
        command->declare(*sub);
        addCommon(*sub, common);
        declared.push_back({&entry, sub, std::move(command)});
    }

    std::string helpTopic;
    CLI::App* help = app.add_subcommand("help", "help on a command: 'zelm help COMMAND' is 'zelm COMMAND --help'");
    help->add_option("COMMAND", helpTopic, "command name");

    ParseResult result;
    const auto usageError = [&](const std::string& message) {
        result.status = 2;
        result.err = "zelm: " + message + "\nRun with --help for more information.\n";
        return std::move(result);
    };

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.out = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.out = std::string("zelm ") + kVersion + "\n";
        return result;
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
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
        return usageError("no command '" + helpTopic + "'");
    }

    // Exactly one command was given: the parser requires one, and "help" was handled above.
    auto given = std::find_if(declared.begin(), declared.end(), [](const Declared& d) { return d.app->parsed(); });
    assert(given != declared.end());
    try {
        given->command->validate();
    } catch (const UsageError& bad) {
        return usageError(bad.message);
    }
    if (common.progress && common.noProgress) return usageError("--progress and --no-progress exclude each other");

    Invocation inv;
    inv.name = given->entry->name;
    inv.file = std::move(file);
    inv.progress = common.progress ? ProgressMode::always : common.noProgress ? ProgressMode::never : ProgressMode::automatic;
    inv.verbose = common.verbose;
    inv.command = std::move(given->command);
    result.invocation = std::move(inv);
    return result;
}

}  // namespace zelm::inspect
