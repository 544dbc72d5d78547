// Arbitrary bytes fed to the zelm tool's commands: check must give its verdict, and on whatever the
// reader accepts (non-finite coordinates, huge grids, odd texts, links in any order) every command
// must finish without crashing or reading outside the data.
#include <cstddef>
#include <cstdint>

#include "inspect/check.hpp"
#include "inspect/display_text.hpp"
#include "inspect/dump.hpp"
#include "inspect/find.hpp"
#include "inspect/geojson.hpp"
#include "inspect/info.hpp"
#include "inspect/render.hpp"
#include "inspect/route.hpp"

using namespace zelm;
using namespace zelm::inspect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView file{data, size};
    const CheckResult verdict = checkMap(file);
    Output out;
    dumpBytes(file, size / 2, 64, out);
    MapFile map;
    try {
        map = readMap(file);
    } catch (const FormatError&) {
        return 0;
    }
    // check accepts exactly what the reader and the link checks accept.
    if (verdict.ok == checkLinks(map).has_value()) __builtin_trap();
    Progress quiet(nullptr, false);
    printInfo(map, summarize(map, size), out);
    dumpMap(map, out, quiet);
    for (std::uint32_t level = 0; level < map.levels.size() && level < 4; ++level) {
        dumpLevel(map, level, out);
        try {
            dumpCell(map, level, CellRef{0, 0, 0}, out);
        } catch (const SelectionError&) {
        }
        writeGeoJson(map, level, out, quiet);
    }
    if (!map.levels.empty()) {
        const Image image = renderMap(map, RenderSettings{0, PixelSize{16, 16}, std::nullopt, true}, quiet);
        (void)image;
    }
    const RoadGraph graph(map);
    const std::optional<Snap> from = snapToNode(graph, {map.header.minLat, map.header.minLon});
    const std::optional<Snap> to = snapToNode(graph, {map.header.maxLat, map.header.maxLon});
    if (from && to) {
        for (const RouteCost cost : {RouteCost::length, RouteCost::time}) {
            if (const std::optional<Route> route = findRoute(map, graph, *from, *to, cost, quiet)) {
                printRoute(map, graph, *route, *from, *to, out);
                writeRouteGeoJson(map, graph, *route, out);
            }
        }
    }
    if (!map.streets.empty()) {
        printHouses(map, findHouses(map, decodeText(map.header.codePage, map.streets[0].name).utf8, std::nullopt).found,
                    out);
    }
    if (!map.types.empty()) printNamed(map, findNamed(map, map.types[0].type, std::string("a")).found, out);
    return 0;
}
