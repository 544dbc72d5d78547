/*
 * Feeds argument lists to parseCommandLine and checks the three ways it can end: an Invocation,
 * help or version text in out with status 0, or a message in err with status 2. For accepted
 * lines, parsed() takes the Invocation out of the result, and optionsOf() goes one step further to
 * the options held by the command object. The commands are only built and questioned here, not
 * run, so the file names in the lists stand for no real files.
 */
#include "inspect/command_line.hpp"

#include <gtest/gtest.h>
#include <utility>

#include "inspect/check_command.hpp"
#include "inspect/commands.hpp"
#include "inspect/dump_command.hpp"
#include "inspect/export_command.hpp"
#include "inspect/find_command.hpp"
#include "inspect/info_command.hpp"
#include "inspect/render.hpp"
#include "inspect/render_command.hpp"
#include "inspect/route_command.hpp"

namespace zelm::inspect {
namespace {

// A refused line is recorded as a failure together with the parser's message, and the caller gets
// an empty Invocation whose command is null. EXPECT is used because the ASSERT macros return
// without a value and so don't compile in a function that returns one.
Invocation parsed(const std::vector<std::string>& args) {
    ParseResult r = parseCommandLine(args);
    EXPECT_TRUE(r.invocation) << r.err;
    return r.invocation ? std::move(*r.invocation) : Invocation{};
}

// The options that the command line gives the unit of its command.
template <class Unit>
auto optionsOf(const std::vector<std::string>& args) {
    // The Invocation must stay in a local variable, because unit points into the command it holds.
    // The options are returned by value and so outlive both.
    const Invocation inv = parsed(args);
    EXPECT_EQ(inv.name, Unit::kName);
    // The cast gives null for a command of another type and also for the null command of a failed
    // parse, so both cases end in the check below.
    const auto* unit = dynamic_cast<const Unit*>(inv.command.get());
    EXPECT_NE(unit, nullptr) << "the unit of '" << args.at(0) << "' is another";
    // On a mismatch the options of a default Unit stand in, so the calling test goes on and
    // reports its own differences instead of dereferencing null.
    return unit != nullptr ? unit->options() : Unit{}.options();
}

TEST(CommandLine, EveryCommandWithItsOptions) {
    const Invocation info = parsed({"info", "a.zelm"});
    EXPECT_EQ(info.name, "info");
    EXPECT_NE(dynamic_cast<const InfoCommand*>(info.command.get()), nullptr);
    EXPECT_EQ(info.file, "a.zelm");
    EXPECT_EQ(info.progress, ProgressMode::automatic);
    EXPECT_FALSE(info.verbose);

    EXPECT_EQ(parsed({"check", "a.zelm", "--no-progress"}).progress, ProgressMode::never);
    EXPECT_EQ(parsed({"check", "--progress", "a.zelm"}).progress, ProgressMode::always);
    const Invocation check = parsed({"check", "-v", "a.zelm"});
    EXPECT_TRUE(check.verbose);
    EXPECT_NE(dynamic_cast<const CheckCommand*>(check.command.get()), nullptr);

    // A pair after --cell is column first, then row: "3,4" gives column 3 and row 4, and the
    // cell's number stays unset.
    const DumpOptions dump = optionsOf<DumpCommand>({"dump", "a.zelm", "--level", "1", "--cell", "3,4"});
    EXPECT_EQ(dump.level, 1u);
    ASSERT_TRUE(dump.cell);
    EXPECT_FALSE(dump.cell->number);
    EXPECT_EQ(dump.cell->column, 3u);
    EXPECT_EQ(dump.cell->row, 4u);
    EXPECT_FALSE(dump.offset);
    const DumpOptions hex = optionsOf<DumpCommand>({"dump", "a.zelm", "--offset", "0x51", "--length", "32"});
    // Comparing an optional with a plain value is also false when the optional is empty, so this
    // needs no check for presence first.
    EXPECT_EQ(hex.offset, 0x51u);
    EXPECT_EQ(hex.length, 32u);
    // Without --length, a dump from an offset covers 256 bytes.
    EXPECT_EQ(optionsOf<DumpCommand>({"dump", "a.zelm", "--offset", "7"}).length, 256u);

    const ExportOptions exported =
        optionsOf<ExportCommand>({"export", "a.zelm", "--level", "2", "-o", "x.geojson", "-O"});
    EXPECT_EQ(exported.level, 2u);
    EXPECT_EQ(exported.output, "x.geojson");
    EXPECT_TRUE(exported.overwrite);
    const ExportOptions toStdout = optionsOf<ExportCommand>({"export", "a.zelm"});
    EXPECT_FALSE(toStdout.output);
    EXPECT_FALSE(toStdout.overwrite);

    const RenderOptions render = optionsOf<RenderCommand>(
        {"render", "a.zelm", "-o", "m.png", "--size", "800x600", "--bbox", "37.5,55.7,37.7,55.8", "--labels"});
    EXPECT_EQ(render.output, "m.png");
    // ASSERT ends the test here, since the next lines dereference the optional.
    ASSERT_TRUE(render.size);
    EXPECT_EQ(render.size->width, 800);
    EXPECT_EQ(render.size->height, 600);
    ASSERT_TRUE(render.bbox);
    // The box is given as west, south, east, north, so the first number is minLon and the last is
    // maxLat.
    EXPECT_EQ(render.bbox->minLon, 37.5);
    EXPECT_EQ(render.bbox->maxLat, 55.8);
    EXPECT_TRUE(render.labels);
    EXPECT_FALSE(render.overwrite);
    EXPECT_EQ(optionsOf<RenderCommand>({"render", "a.zelm", "-o", "m.png", "--level", "0x3"}).level, 3u);
    // The format follows the extension of the output name, whatever its case: m.png gives PNG and
    // M.SVG gives SVG. The name "-" has no extension, so it means PNG unless --format says
    // otherwise.
    EXPECT_EQ(render.format, ImageFormat::png);
    EXPECT_EQ(optionsOf<RenderCommand>({"render", "a.zelm", "-o", "M.SVG"}).format, ImageFormat::svg);
    EXPECT_EQ(optionsOf<RenderCommand>({"render", "a.zelm", "-o", "m.pdf", "--format", "pdf"}).format,
              ImageFormat::pdf);
    EXPECT_EQ(optionsOf<RenderCommand>({"render", "a.zelm", "-o", "-"}).format, ImageFormat::png);
    EXPECT_EQ(optionsOf<RenderCommand>({"render", "a.zelm", "-o", "-", "--format", "svg"}).format, ImageFormat::svg);
    const RenderOptions latLonBox =
        optionsOf<RenderCommand>({"render", "a.zelm", "-o", "m.png", "--bbox", "55.7,37.5,55.8,37.7", "--lat-lon"});
    ASSERT_TRUE(latLonBox.bbox);
    // With --lat-lon each corner is read latitude first, so the second number of
    // "55.7,37.5,55.8,37.7" becomes minLon.
    EXPECT_EQ(latLonBox.bbox->minLon, 37.5);

    // A negative longitude is a value, not an option; positions are LON,LAT unless --lat-lon says otherwise.
    const RouteOptions route = optionsOf<RouteCommand>(
        {"route", "a.zelm", "-33.9,18.4", "37.61,55.75", "--by", "time", "--geojson", "r.json"});
    EXPECT_EQ(route.from.lon, -33.9);
    EXPECT_EQ(route.from.lat, 18.4);
    EXPECT_EQ(route.to.lat, 55.75);
    EXPECT_EQ(route.cost, RouteCost::time);
    EXPECT_EQ(route.geojson, "r.json");
    EXPECT_EQ(optionsOf<RouteCommand>({"route", "a.zelm", "1,2", "3,4"}).cost, RouteCost::length);
    const RouteOptions latLon = optionsOf<RouteCommand>({"route", "a.zelm", "55.75,37.61", "55.7,37.6", "--lat-lon"});
    EXPECT_EQ(latLon.from.lat, 55.75);
    EXPECT_EQ(latLon.from.lon, 37.61);

    // Without --type the words after the file are a street and a house. With --type the word is
    // the name of an object instead, and street stays unset.
    const FindOptions street = optionsOf<FindCommand>({"find", "a.zelm", "Lenina", "12"});
    EXPECT_EQ(street.street, "Lenina");
    EXPECT_EQ(street.house, "12");
    EXPECT_FALSE(street.type);
    const FindOptions named = optionsOf<FindCommand>({"find", "a.zelm", "--type", "0x2f01", "Cafe"});
    EXPECT_EQ(named.type, 0x2f01);
    EXPECT_EQ(named.name, "Cafe");
    EXPECT_FALSE(named.street);
    // A type is read as hexadecimal with or without the 0x prefix, and the name may be left out.
    EXPECT_FALSE(optionsOf<FindCommand>({"find", "a.zelm", "--type", "2f01"}).name);
}

// The files a command will write, as run() refuses them before it reads the map.
TEST(CommandLine, CommandsNameTheFilesTheyWillWrite) {
    // Copies each planned path and its overwrite flag into a pair, so that lists can be compared
    // with == and outlive the command. A failed parse also gives an empty list, but parsed() has
    // then already failed the test.
    const auto outputs = [](const std::vector<std::string>& args) {
        std::vector<std::pair<std::string, bool>> paths;
        const Invocation inv = parsed(args);
        if (inv.command) {
            for (const PlannedOutput& planned : inv.command->outputs())
                paths.emplace_back(planned.path, planned.overwrite);
        }
        return paths;
    };
    using Paths = std::vector<std::pair<std::string, bool>>;
    // Commands that write to standard output plan no file, so export appears in the list only once
    // -o names one.
    EXPECT_EQ(outputs({"info", "a.zelm"}), Paths{});
    EXPECT_EQ(outputs({"export", "a.zelm"}), Paths{});
    EXPECT_EQ(outputs({"export", "a.zelm", "-o", "x.geojson"}), (Paths{{"x.geojson", false}}));
    EXPECT_EQ(outputs({"render", "a.zelm", "-o", "m.png", "-O"}), (Paths{{"m.png", true}}));
    EXPECT_EQ(outputs({"route", "a.zelm", "1,2", "3,4"}), Paths{});
    EXPECT_EQ(outputs({"route", "a.zelm", "1,2", "3,4", "--geojson", "r.json"}), (Paths{{"r.json", false}}));
}

TEST(CommandLine, HelpEverywhereAndVersion) {
    const ParseResult top = parseCommandLine({"--help"});
    EXPECT_FALSE(top.invocation);
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Subcommands"), std::string::npos);
    EXPECT_NE(top.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(parseCommandLine({"help"}).out, top.out);

    // Going through the command table means that a new entry is held to the same help rules
    // without a change here.
    for (const CommandEntry& entry : commandTable()) {
        const std::string command(entry.name);
        SCOPED_TRACE(command);
        const ParseResult help = parseCommandLine({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_FALSE(help.invocation);
        // rfind with position 0 can match only at the start of the text, so a result of 0 means
        // "begins with".
        EXPECT_EQ(help.out.rfind(std::string(entry.summary) + "\nUsage: zelm " + command + " [OPTIONS] FILE", 0), 0u)
            << help.out;
        // The spaces around the name keep it from matching inside a longer word.
        EXPECT_NE(top.out.find("  " + command + " "), std::string::npos) << "not listed in --help";
        EXPECT_NE(help.out.find("Exit status"), std::string::npos);
        EXPECT_EQ(parseCommandLine({command, "-h"}).out, help.out);
        EXPECT_EQ(parseCommandLine({"help", command}).out, help.out);
    }
    const ParseResult version = parseCommandLine({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zelm ", 0), 0u);
}

TEST(CommandLine, BadCommandLinesGiveStatusTwo) {
    // Besides unknown words and missing arguments, the list holds values at odds with each other
    // or out of range. A --length needs an --offset, --offset excludes --level, and m.png
    // contradicts --format svg. The box from 37.7 to 37.5 runs backwards. Latitude 95 is beyond 90
    // and longitude 181 beyond 180, and "95,37.6" fails under --lat-lon because 95 is then the
    // latitude.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"-x"},
        {"frobnicate", "a.zelm"},
        {"info", "-x", "a.zelm"},
        {"help", "frobnicate"},
        {"info"},
        {"info", "a.zelm", "b.zelm"},
        {"check", "a.zelm", "--progress", "--no-progress"},
        {"dump", "a.zelm", "--level", "x"},
        {"dump", "a.zelm", "--cell", "1,2,3"},
        {"dump", "a.zelm", "--offset", "10", "--level", "0"},
        {"dump", "a.zelm", "--length", "10"},
        {"export", "a.zelm", "--level", "-1"},
        {"render", "a.zelm"},
        {"render", "a.zelm", "-o", "m.png", "--size", "800"},
        {"render", "a.zelm", "-o", "m.png", "--size", "0x600"},
        {"render", "a.zelm", "-o", "m.png", "--size", "9000x10"},
        {"render", "a.zelm", "-o", "m.png", "--bbox", "37.7,55.7,37.5,55.8"},
        {"route", "a.zelm", "37.6,55.7"},
        {"route", "a.zelm", "37.6,95", "37.6,55.7"},
        {"route", "a.zelm", "37.6,55.7", "181,55.7"},
        {"route", "a.zelm", "95,37.6", "37.6,55.7", "--lat-lon"},
        {"route", "a.zelm", "55.7", "37.6,55.7"},
        {"route", "a.zelm", "37.6,55.7", "37.6,55.7", "--by", "fun"},
        {"render", "a.zelm", "-o", "m.jpg"},
        {"render", "a.zelm", "-o", "m"},
        {"render", "a.zelm", "-o", "m.png", "--format", "svg"},
        {"render", "a.zelm", "-o", "-", "--format", "gif"},
        {"find", "a.zelm"},
        {"find", "a.zelm", "a", "b", "c"},
        {"find", "a.zelm", "--type", "0x12345"},
        {"find", "a.zelm", "--type", "2f01", "a", "b"},
    };
    for (const std::vector<std::string>& args : bad) {
        // The arguments are joined into the trace, since a failure would otherwise not show which
        // list caused it.
        std::string line;
        for (const std::string& a : args) line += a + " ";
        SCOPED_TRACE(line);
        const ParseResult r = parseCommandLine(args);
        EXPECT_FALSE(r.invocation);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("zelm: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace
}  // namespace zelm::inspect
