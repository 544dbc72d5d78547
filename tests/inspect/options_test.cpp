#include "inspect/options.hpp"

#include <gtest/gtest.h>

namespace zelm::inspect {
namespace {

Invocation parsed(const std::vector<std::string>& args) {
    const ParseResult r = parseCommandLine(args);
    EXPECT_TRUE(r.invocation) << r.err;
    return r.invocation.value_or(Invocation{});
}

TEST(CommandLine, EveryCommandWithItsOptions) {
    const Invocation info = parsed({"info", "a.zelm"});
    EXPECT_EQ(info.command, Command::info);
    EXPECT_EQ(info.file, "a.zelm");
    EXPECT_EQ(info.progress, ProgressMode::automatic);

    EXPECT_EQ(parsed({"check", "a.zelm", "--no-progress"}).progress, ProgressMode::never);
    EXPECT_EQ(parsed({"check", "--progress", "a.zelm"}).progress, ProgressMode::always);
    EXPECT_TRUE(parsed({"check", "-v", "a.zelm"}).verbose);

    const Invocation dump = parsed({"dump", "a.zelm", "--level", "1", "--cell", "3,4"});
    EXPECT_EQ(dump.command, Command::dump);
    EXPECT_EQ(dump.dump.level, 1u);
    ASSERT_TRUE(dump.dump.cell);
    EXPECT_FALSE(dump.dump.cell->number);
    EXPECT_EQ(dump.dump.cell->column, 3u);
    EXPECT_EQ(dump.dump.cell->row, 4u);
    const Invocation hex = parsed({"dump", "a.zelm", "--offset", "0x51", "--length", "32"});
    EXPECT_EQ(hex.dump.offset, 0x51u);
    EXPECT_EQ(hex.dump.length, 32u);

    const Invocation exported = parsed({"export", "a.zelm", "--level", "2", "-o", "x.geojson", "-O"});
    EXPECT_EQ(exported.command, Command::exportGeoJson);
    EXPECT_EQ(exported.exportGeoJson.level, 2u);
    EXPECT_EQ(exported.exportGeoJson.output, "x.geojson");
    EXPECT_TRUE(exported.overwrite);
    EXPECT_FALSE(parsed({"export", "a.zelm"}).exportGeoJson.output);

    const Invocation render =
        parsed({"render", "a.zelm", "-o", "m.png", "--size", "800x600", "--bbox", "37.5,55.7,37.7,55.8", "--labels"});
    EXPECT_EQ(render.command, Command::render);
    EXPECT_EQ(render.render.output, "m.png");
    ASSERT_TRUE(render.render.size);
    EXPECT_EQ(render.render.size->width, 800);
    EXPECT_EQ(render.render.size->height, 600);
    ASSERT_TRUE(render.render.bbox);
    EXPECT_EQ(render.render.bbox->minLon, 37.5);
    EXPECT_EQ(render.render.bbox->maxLat, 55.8);
    EXPECT_TRUE(render.render.labels);
    EXPECT_FALSE(render.overwrite);

    // A negative latitude is a value, not an option.
    const Invocation route = parsed({"route", "a.zelm", "-33.9,18.4", "55.75,37.61", "--by", "time", "--geojson", "r.json"});
    EXPECT_EQ(route.command, Command::route);
    EXPECT_EQ(route.route.from.lat, -33.9);
    EXPECT_EQ(route.route.from.lon, 18.4);
    EXPECT_EQ(route.route.to.lat, 55.75);
    EXPECT_EQ(route.route.cost, RouteCost::time);
    EXPECT_EQ(route.route.geojson, "r.json");
    EXPECT_EQ(parsed({"route", "a.zelm", "1,2", "3,4"}).route.cost, RouteCost::length);

    const Invocation street = parsed({"find", "a.zelm", "Lenina", "12"});
    EXPECT_EQ(street.command, Command::find);
    EXPECT_EQ(street.find.street, "Lenina");
    EXPECT_EQ(street.find.house, "12");
    EXPECT_FALSE(street.find.type);
    const Invocation named = parsed({"find", "a.zelm", "--type", "0x2f01", "Cafe"});
    EXPECT_EQ(named.find.type, 0x2f01);
    EXPECT_EQ(named.find.name, "Cafe");
    EXPECT_FALSE(named.find.street);
    EXPECT_FALSE(parsed({"find", "a.zelm", "--type", "2f01"}).find.name);
}

TEST(CommandLine, HelpEverywhereAndVersion) {
    const ParseResult top = parseCommandLine({"--help"});
    EXPECT_FALSE(top.invocation);
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Subcommands"), std::string::npos);
    EXPECT_NE(top.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(parseCommandLine({"help"}).out, top.out);

    for (const char* command : {"info", "check", "dump", "export", "render", "route", "find"}) {
        SCOPED_TRACE(command);
        const ParseResult help = parseCommandLine({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_FALSE(help.invocation);
        EXPECT_NE(help.out.find(std::string("Usage: zelm ") + command), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Exit status"), std::string::npos);
        EXPECT_EQ(parseCommandLine({command, "-h"}).out, help.out);
        EXPECT_EQ(parseCommandLine({"help", command}).out, help.out);
    }
    const ParseResult version = parseCommandLine({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zelm ", 0), 0u);
}

TEST(CommandLine, BadCommandLinesGiveStatusTwo) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate", "a.zelm"},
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
        {"route", "a.zelm", "55.7,37.6"},
        {"route", "a.zelm", "95,37.6", "55.7,37.6"},
        {"route", "a.zelm", "55.7", "55.7,37.6"},
        {"route", "a.zelm", "55.7,37.6", "55.7,37.6", "--by", "fun"},
        {"find", "a.zelm"},
        {"find", "a.zelm", "a", "b", "c"},
        {"find", "a.zelm", "--type", "0x12345"},
        {"find", "a.zelm", "--type", "2f01", "a", "b"},
    };
    for (const std::vector<std::string>& args : bad) {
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

TEST(CommandLine, ValueParsersTakeWholeValuesOnly) {
    EXPECT_TRUE(parseLatLon("55.75,37.61"));
    EXPECT_TRUE(parseLatLon("-90,180"));
    for (const char* bad : {"", "55.75", "55.75,", ",37", "55.75,37.61,1", "55.75x,37.61", "91,0", "0,181", "nan,0", "inf,0"}) {
        EXPECT_FALSE(parseLatLon(bad)) << bad;
    }
    EXPECT_EQ(parsePixelSize("1x8192")->height, 8192);
    for (const char* bad : {"x", "10x", "x10", "10x10x", "-1x10", "10 x 10", "8193x1"}) EXPECT_FALSE(parsePixelSize(bad)) << bad;
    EXPECT_TRUE(parseBBox("-180,-90,180,90"));
    for (const char* bad : {"1,2,3", "1,2,1,3", "1,2,3,2", "1,2,3,4,5", "a,2,3,4", "-181,0,1,1"}) EXPECT_FALSE(parseBBox(bad)) << bad;
    EXPECT_EQ(parseTypeCode("0x2800"), 0x2800);
    EXPECT_EQ(parseTypeCode("2800"), 0x2800);
    EXPECT_EQ(parseTypeCode("0XffFF"), 0xFFFF);
    EXPECT_EQ(parseTypeCode("10"), 0x10);  // hexadecimal, as in MP files
    for (const char* bad : {"", "0x", "10000", "2g", "-1", "0x 1"}) EXPECT_FALSE(parseTypeCode(bad)) << bad;
    EXPECT_EQ(parseCellRef("17")->number, 17u);
    EXPECT_FALSE(parseCellRef("a"));
    EXPECT_FALSE(parseCellRef("1,"));
    EXPECT_EQ(parseCount("0x10"), 16u);
    EXPECT_EQ(parseCount("10"), 10u);
    EXPECT_FALSE(parseCount("10k"));
    EXPECT_FALSE(parseCount("0x"));
}

}  // namespace
}  // namespace zelm::inspect
