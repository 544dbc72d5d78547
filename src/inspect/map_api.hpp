#pragma once
// What `zelm serve` answers, apart from the HTTP around it: the map's description, tiles, the objects
// at a place, search, routes and the cells of a level, each made from its request's parameters.
//
// Every parameter is checked, and an answer is a status and a body: a request for something the map
// does not have (a tile beyond the zoom's tiles, a level beyond its levels, a route no link makes) is
// a 404, one with a parameter missing, malformed, out of range, unknown or given twice a 400, and a
// map file damaged where the answer lies a 500 that says where. JSON answers are objects; errors are
// {"error": TEXT}. Positions are named in requests (lat=, lon=) and [lon, lat] in answers, boxes
// MINLON,MINLAT,MAXLON,MAXLAT: the order of GeoJSON, as everywhere in zelm.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "inspect/mapped_map.hpp"
#include "inspect/tiles.hpp"

namespace zelm::inspect {

// A request's query parameters as the HTTP library hands them over.
using Params = std::multimap<std::string, std::string>;

struct Answer {
    int status = 200;
    std::string contentType;
    std::string body;
};

class MapApi {
public:
    // cacheBytes: room for tiles.
    MapApi(const MappedMap& map, std::size_t cacheBytes);

    // Name, bounds, levels with their scales and zooms, and the level the map shows at each zoom.
    [[nodiscard]] Answer describe() const;
    // /tiles/LEVEL/Z/X/Y.png: LEVEL "auto" (the level for the zoom) or a level number.
    [[nodiscard]] Answer tile(std::string_view level, std::string_view zoom, std::string_view x, std::string_view y);
    // level, lat, lon, zoom (for how near counts as "there"; default 16).
    [[nodiscard]] Answer identify(const Params& params) const;
    // q: a street, a street and a house number, or a name of the type index; limit (default 20).
    [[nodiscard]] Answer search(const Params& params) const;
    // fromLat, fromLon, toLat, toLon; by: length (default) or time.
    [[nodiscard]] Answer route(const Params& params) const;
    // level, bbox: the cells of the level in the box, with what they list.
    [[nodiscard]] Answer cells(const Params& params) const;

    [[nodiscard]] TileRenderer::Stats tileStats() const { return m_tiles.stats(); }

    // Objects at a place, cells in a box and search results given at the most.
    static constexpr std::size_t kMaxIdentified = 50;
    static constexpr std::uint64_t kMaxCellsInBox = 20000;
    static constexpr std::size_t kMaxResults = 100;
    // Vertices given of one object.
    static constexpr std::size_t kMaxVertices = 5000;

private:
    const MappedMap& m_map;
    TileRenderer m_tiles;
};

// An error answer: {"error": message}.
[[nodiscard]] Answer errorAnswer(int status, const std::string& message);

}  // namespace zelm::inspect
