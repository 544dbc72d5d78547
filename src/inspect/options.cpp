#include "inspect/options.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>


namespace zelm::inspect {

namespace {

constexpr int kMaxPixels = 8192;
constexpr const char* kVersion = ZELM_VERSION;

std::optional<double> parseDouble(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

template <class Int>
std::optional<Int> parseInt(std::string_view text, int base = 10) {
    Int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

std::vector<std::string_view> splitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

bool validLat(double lat) { return lat >= -90 && lat <= 90; }
bool validLon(double lon) { return lon >= -180 && lon <= 180; }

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

// A usage error found after CLI11 accepted the words: named option and the text it was given.
struct BadValue {
    std::string message;
};

}  // namespace

std::optional<LatLon> parseLatLon(std::string_view text) {
    const std::vector<std::string_view> parts = splitCommas(text);
    if (parts.size() != 2) return std::nullopt;
    const std::optional<double> lat = parseDouble(parts[0]);
    const std::optional<double> lon = parseDouble(parts[1]);
    if (!lat || !lon || !validLat(*lat) || !validLon(*lon)) return std::nullopt;
    return LatLon{*lat, *lon};
}

std::optional<PixelSize> parsePixelSize(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const std::optional<int> width = parseInt<int>(text.substr(0, x));
    const std::optional<int> height = parseInt<int>(text.substr(x + 1));
    if (!width || !height || *width < 1 || *height < 1 || *width > kMaxPixels || *height > kMaxPixels) {
        return std::nullopt;
    }
    return PixelSize{*width, *height};
}

std::optional<BBox> parseBBox(std::string_view text) {
    const std::vector<std::string_view> parts = splitCommas(text);
    if (parts.size() != 4) return std::nullopt;
    double v[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<double> d = parseDouble(parts[i]);
        if (!d) return std::nullopt;
        v[i] = *d;
    }
    const BBox box{v[0], v[1], v[2], v[3]};
    if (!validLon(box.minLon) || !validLon(box.maxLon) || !validLat(box.minLat) || !validLat(box.maxLat)) {
        return std::nullopt;
    }
    if (!(box.minLon < box.maxLon) || !(box.minLat < box.maxLat)) return std::nullopt;
    return box;
}

std::optional<std::uint16_t> parseTypeCode(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() > 4) return std::nullopt;
    return parseInt<std::uint16_t>(text, 16);
}

std::optional<CellRef> parseCellRef(std::string_view text) {
    const std::vector<std::string_view> parts = splitCommas(text);
    if (parts.size() == 1) {
        const std::optional<std::uint32_t> number = parseInt<std::uint32_t>(parts[0]);
        if (!number) return std::nullopt;
        return CellRef{*number, 0, 0};
    }
    if (parts.size() != 2) return std::nullopt;
    const std::optional<std::uint32_t> column = parseInt<std::uint32_t>(parts[0]);
    const std::optional<std::uint32_t> row = parseInt<std::uint32_t>(parts[1]);
    if (!column || !row) return std::nullopt;
    return CellRef{std::nullopt, *column, *row};
}

std::optional<std::uint64_t> parseCount(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) return parseInt<std::uint64_t>(text.substr(2), 16);
    return parseInt<std::uint64_t>(text);
}

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    CLI::App app{"zelm: inspects ZELM map files: prints, checks, dumps, exports, draws, routes over and\n"
                 "searches them.",
                 "zelm"};
    app.set_version_flag("--version", std::string("zelm ") + kVersion);
    app.require_subcommand(1);
    app.footer(std::string("Run 'zelm COMMAND --help' (or 'zelm help COMMAND') for a command's options.\n") + kFooter);

    Invocation inv;
    Common common;
    std::string levelText;
    std::string cellText;
    std::string offsetText;
    std::string lengthText;
    std::string sizeText;
    std::string bboxText;
    std::string fromText;
    std::string toText;
    std::string costText = "length";
    std::string typeText;
    std::vector<std::string> findWords;
    std::string helpTopic;
    std::string output;

    CLI::App* info = app.add_subcommand("info", "header, directory, level grids, object counts, bytes per section");
    info->add_option("FILE", inv.file, "map file")->required();
    addCommon(*info, common);

    CLI::App* check = app.add_subcommand(
        "check", "validates every offset, count and cross-reference; prints \"ok\", or the first problem\n"
                 "with its offset (status 1)");
    check->add_option("FILE", inv.file, "map file")->required();
    addCommon(*check, common);

    CLI::App* dump = app.add_subcommand("dump", "the records as readable text, with their file offsets");
    dump->add_option("FILE", inv.file, "map file")->required();
    dump->add_option("--level", levelText, "only this level's cells and the objects they list");
    dump->add_option("--cell", cellText,
                     "only this cell (of --level, default 0), with every vertex: a cell number\n"
                     "(column × rows + row) or COLUMN,ROW");
    dump->add_option("--offset", offsetText, "hex dump of the raw bytes from this offset (no parsing)");
    dump->add_option("--length", lengthText, "bytes of the hex dump (default 256)");
    addCommon(*dump, common);

    CLI::App* exportCmd = app.add_subcommand("export", "the objects of a level as GeoJSON");
    exportCmd->add_option("FILE", inv.file, "map file")->required();
    exportCmd->add_option("--level", levelText, "level to export (default 0)");
    exportCmd->add_option("-o,--output", output, "GeoJSON file to write (default: stdout)");
    exportCmd->add_flag("-O,--overwrite", inv.overwrite, "replace the output file if it exists");
    addCommon(*exportCmd, common);

    CLI::App* render = app.add_subcommand("render", "draws a level of the map into a PNG file");
    render->add_option("FILE", inv.file, "map file")->required();
    render->add_option("-o,--output", output, "PNG file to write")->required();
    render->add_option("--level", levelText, "level to draw (default 0)");
    render->add_option("--size", sizeText, "image size WIDTHxHEIGHT (default: 1024 on the longer side)");
    render->add_option("--bbox", bboxText, "area MINLON,MINLAT,MAXLON,MAXLAT (default: the map's bounds)");
    render->add_flag("--labels", inv.render.labels, "draw the labels of points and polylines");
    render->add_flag("-O,--overwrite", inv.overwrite, "replace the output file if it exists");
    addCommon(*render, common);

    CLI::App* route = app.add_subcommand(
        "route", "shortest path over the link table between the nodes nearest to FROM and TO;\n"
                 "forbidden turns have no connector link, so the route never takes them");
    route->add_option("FILE", inv.file, "map file")->required();
    route->add_option("FROM", fromText, "start as LAT,LON in degrees")->required();
    route->add_option("TO", toText, "destination as LAT,LON")->required();
    route->add_option("--by", costText, "what to minimise: length (metres, default) or time (from road speeds)");
    route->add_option("--geojson", output, "also write the route as a GeoJSON line to this file");
    route->add_flag("-O,--overwrite", inv.overwrite, "replace the GeoJSON file if it exists");
    addCommon(*route, common);

    CLI::App* find = app.add_subcommand(
        "find", "looks up STREET [HOUSE] in the street index, or with --type TYPE [NAME] in the type\n"
                "index, and prints positions; a name matches exactly, or else as a part of the name");
    find->add_option("FILE", inv.file, "map file")->required();
    find->add_option("WORDS", findWords, "STREET [HOUSE], or NAME with --type");
    find->add_option("--type", typeText, "type index group, hexadecimal as in MP files (0x2f01)");
    addCommon(*find, common);

    CLI::App* help = app.add_subcommand("help", "help on a command: 'zelm help COMMAND' is 'zelm COMMAND --help'");
    help->add_option("COMMAND", helpTopic, "command name");

    ParseResult result;
    const auto usageError = [&](const std::string& message) {
        result.status = 2;
        result.err = "zelm: " + message + "\nRun with --help for more information.\n";
        return result;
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
        for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
            if (sub->get_name() == helpTopic && sub != help) {
                result.out = sub->help("zelm");
                return result;
            }
        }
        return usageError("no command '" + helpTopic + "'");
    }

    try {
        if (!levelText.empty()) {
            const std::optional<std::uint64_t> level = parseCount(levelText);
            if (!level || *level > 0xFFFFFFFFu) throw BadValue{"--level: not a level number: " + levelText};
            inv.dump.level = std::uint32_t(*level);
            inv.exportGeoJson.level = std::uint32_t(*level);
            inv.render.level = std::uint32_t(*level);
        }
        if (info->parsed()) inv.command = Command::info;
        if (check->parsed()) inv.command = Command::check;
        if (dump->parsed()) {
            inv.command = Command::dump;
            if (!cellText.empty()) {
                inv.dump.cell = parseCellRef(cellText);
                if (!inv.dump.cell) throw BadValue{"--cell: not a cell number or COLUMN,ROW: " + cellText};
            }
            if (!offsetText.empty()) {
                inv.dump.offset = parseCount(offsetText);
                if (!inv.dump.offset) throw BadValue{"--offset: not an offset: " + offsetText};
                if (inv.dump.level || inv.dump.cell) throw BadValue{"--offset cannot be combined with --level or --cell"};
            }
            if (!lengthText.empty()) {
                const std::optional<std::uint64_t> length = parseCount(lengthText);
                if (!length) throw BadValue{"--length: not a byte count: " + lengthText};
                if (!inv.dump.offset) throw BadValue{"--length needs --offset"};
                inv.dump.length = *length;
            }
        }
        if (exportCmd->parsed()) {
            inv.command = Command::exportGeoJson;
            if (!output.empty()) inv.exportGeoJson.output = output;
        }
        if (render->parsed()) {
            inv.command = Command::render;
            inv.render.output = output;
            if (!sizeText.empty()) {
                inv.render.size = parsePixelSize(sizeText);
                if (!inv.render.size) {
                    throw BadValue{"--size: not WIDTHxHEIGHT with sides from 1 to " + std::to_string(kMaxPixels) +
                                   ": " + sizeText};
                }
            }
            if (!bboxText.empty()) {
                inv.render.bbox = parseBBox(bboxText);
                if (!inv.render.bbox) throw BadValue{"--bbox: not MINLON,MINLAT,MAXLON,MAXLAT with min < max: " + bboxText};
            }
        }
        if (route->parsed()) {
            inv.command = Command::route;
            const std::optional<LatLon> from = parseLatLon(fromText);
            if (!from) throw BadValue{"FROM: not LAT,LON in degrees: " + fromText};
            const std::optional<LatLon> to = parseLatLon(toText);
            if (!to) throw BadValue{"TO: not LAT,LON in degrees: " + toText};
            inv.route.from = *from;
            inv.route.to = *to;
            if (costText == "length") {
                inv.route.cost = RouteCost::length;
            } else if (costText == "time") {
                inv.route.cost = RouteCost::time;
            } else {
                throw BadValue{"--by: length or time, not " + costText};
            }
            if (!output.empty()) inv.route.geojson = output;
        }
        if (find->parsed()) {
            inv.command = Command::find;
            if (!typeText.empty()) {
                inv.find.type = parseTypeCode(typeText);
                if (!inv.find.type) throw BadValue{"--type: not a hexadecimal type up to 0xFFFF: " + typeText};
                if (findWords.size() > 1) throw BadValue{"find --type takes at most one NAME"};
                if (!findWords.empty()) inv.find.name = findWords[0];
            } else {
                if (findWords.empty() || findWords.size() > 2) throw BadValue{"find needs STREET [HOUSE], or --type TYPE [NAME]"};
                inv.find.street = findWords[0];
                if (findWords.size() == 2) inv.find.house = findWords[1];
            }
        }
    } catch (const BadValue& bad) {
        return usageError(bad.message);
    }
    if (common.progress && common.noProgress) return usageError("--progress and --no-progress exclude each other");
    inv.progress = common.progress ? ProgressMode::always : common.noProgress ? ProgressMode::never : ProgressMode::automatic;
    inv.verbose = common.verbose;
    result.invocation = std::move(inv);
    return result;
}

}  // namespace zelm::inspect
