#pragma once
// Command line of zelm, the map file inspection tool: `zelm COMMAND [OPTIONS] FILE ...`. Parsing only
// reads the arguments; no file is touched until the command runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::inspect {

enum class Command { info, check, dump, exportGeoJson, render, route, find };

// Progress on stderr: drawn when stderr is a terminal unless forced on or off.
enum class ProgressMode { automatic, always, never };

struct LatLon {
    double lat = 0;
    double lon = 0;
};

// A box in degrees, longitude first as in GeoJSON: minLon,minLat,maxLon,maxLat.
struct BBox {
    double minLon = 0;
    double minLat = 0;
    double maxLon = 0;
    double maxLat = 0;
};

struct PixelSize {
    int width = 0;
    int height = 0;
};

// A cell of a level: by its number (column × latCells + row), or by column and row.
struct CellRef {
    std::optional<std::uint32_t> number;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
};

enum class RouteCost { length, time };

struct DumpOptions {
    std::optional<std::uint32_t> level;
    std::optional<CellRef> cell;
    // A raw hex dump of the file's bytes instead of the parsed records; works on damaged files.
    std::optional<std::uint64_t> offset;
    std::uint64_t length = 256;
};

struct ExportOptions {
    std::uint32_t level = 0;
    std::optional<std::string> output;  // stdout when not given
};

struct RenderOptions {
    std::string output;
    std::uint32_t level = 0;
    std::optional<PixelSize> size;  // default: 1024 pixels on the longer side, the other from the box
    std::optional<BBox> bbox;       // default: the map's bounds
    bool labels = false;
};

struct RouteOptions {
    LatLon from;
    LatLon to;
    RouteCost cost = RouteCost::length;
    std::optional<std::string> geojson;
};

struct FindOptions {
    std::optional<std::string> street;  // street look-up: STREET [HOUSE]
    std::optional<std::string> house;
    std::optional<std::uint16_t> type;  // type look-up: --type TYPE [NAME]
    std::optional<std::string> name;
};

struct Invocation {
    Command command = Command::info;
    std::string file;
    ProgressMode progress = ProgressMode::automatic;
    bool verbose = false;
    bool overwrite = false;  // -O: replace files that the command writes
    DumpOptions dump;
    ExportOptions exportGeoJson;
    RenderOptions render;
    RouteOptions route;
    FindOptions find;
};

struct ParseResult {
    std::optional<Invocation> invocation;  // empty when the program should exit with `status`
    int status = 0;                        // 0 for help and version, 2 for a bad command line
    std::string out;                       // for stdout (help, version)
    std::string err;                       // for stderr (usage errors)
};

[[nodiscard]] ParseResult parseCommandLine(const std::vector<std::string>& args);

// Value parsers of the command line; each returns nothing for text that is not entirely a value.
// "55.75,37.61": latitude, then longitude, each within its range.
[[nodiscard]] std::optional<LatLon> parseLatLon(std::string_view text);
// "800x600": both at least 1 and at most 8192.
[[nodiscard]] std::optional<PixelSize> parsePixelSize(std::string_view text);
// "37.5,55.7,37.7,55.8": minLon,minLat,maxLon,maxLat with min < max.
[[nodiscard]] std::optional<BBox> parseBBox(std::string_view text);
// A type as MP files write it: hexadecimal, with or without "0x", at most 0xFFFF.
[[nodiscard]] std::optional<std::uint16_t> parseTypeCode(std::string_view text);
// "17" (a cell number) or "3,5" (column, row).
[[nodiscard]] std::optional<CellRef> parseCellRef(std::string_view text);
// A decimal or 0x-prefixed hexadecimal byte count or offset.
[[nodiscard]] std::optional<std::uint64_t> parseCount(std::string_view text);

}  // namespace zelm::inspect
