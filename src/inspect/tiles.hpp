#pragma once
// Web map tiles of a map file: the 256-pixel squares that a browser's map puts together, in the
// spherical Mercator projection with tile (0, 0) at the north-west corner of the world and 2^z by 2^z
// tiles at zoom z. They are drawn by the renderer of `zelm render`, with labels, from the objects that
// the cells of the level chosen for the zoom list.
//
// Tiles are drawn four by four (a metatile of 1024 pixels) and cut: neighbouring tiles then agree on
// their labels, and a label is cut only where a metatile ends, which labels never cross (they stay
// inside the picture they are placed on). The PNGs are kept in a cache of bounded size, least
// recently used first out; a metatile that several requests want at once is drawn once.

#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "inspect/mapped_map.hpp"
#include "inspect/render.hpp"

namespace zelm::inspect {

inline constexpr int kTilePixels = 256;
inline constexpr int kMaxTileZoom = 22;

struct TileKey {
    int zoom = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// Zoom 0 to kMaxTileZoom, and x and y below 2^zoom.
[[nodiscard]] bool validTile(const TileKey& key);

// The box of `tiles` by `tiles` tiles from tile (x, y) towards the south-east.
[[nodiscard]] BBox tileBox(int zoom, std::uint32_t x, std::uint32_t y, std::uint32_t tiles = 1);
[[nodiscard]] Viewport tileViewport(int zoom, std::uint32_t x, std::uint32_t y, std::uint32_t tiles = 1);
// The tile that holds a position.
[[nodiscard]] TileKey tileAt(int zoom, double lon, double lat);

// The zoom that a level's scale is made for: scale 120 (24 bits per MP coordinate unit) shows what
// zoom 16 shows, and each quadrupling of the scale is two zooms out. Levels of scale 0 or less have
// none (-1).
[[nodiscard]] int levelZoom(std::int32_t scale);
// The level for a zoom: the coarsest level whose zoom is at least the zoom asked for, or the finest
// level when none is (level 0 when no level has a scale).
[[nodiscard]] std::uint32_t levelForZoom(const std::vector<LevelEntry>& levels, int zoom);

class TileRenderer {
public:
    // cacheBytes: the most PNG bytes kept; metaTiles: tiles drawn together along each side.
    TileRenderer(const MappedMap& map, std::size_t cacheBytes, std::uint32_t metaTiles = kMetaTiles);

    // The PNG of a tile of a level (below map.levels().size(); the key valid).
    [[nodiscard]] std::shared_ptr<const std::string> tile(std::uint32_t level, const TileKey& key);

    struct Stats {
        std::uint64_t hits = 0;
        std::uint64_t drawn = 0;  // metatiles
        std::size_t cachedBytes = 0;
        std::size_t cachedTiles = 0;
    };
    [[nodiscard]] Stats stats() const;

    static constexpr std::uint32_t kMetaTiles = 4;
    // Objects read for one metatile at the most; a level that lists more in the area is drawn in part.
    static constexpr std::size_t kObjectLimit = 400000;

private:
    using Pngs = std::vector<std::shared_ptr<const std::string>>;
    [[nodiscard]] Pngs draw(std::uint32_t level, int zoom, std::uint32_t x, std::uint32_t y, std::uint32_t tiles) const;
    void remember(std::uint64_t key, std::shared_ptr<const std::string> png);

    const MappedMap& m_map;
    const std::size_t m_cacheBytes;
    const std::uint32_t m_metaTiles;
    std::shared_ptr<const std::string> m_blank;

    mutable std::mutex m_mutex;
    struct Entry {
        std::uint64_t key;
        std::shared_ptr<const std::string> png;
    };
    std::list<Entry> m_recent;  // most recently used first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> m_cached;
    std::unordered_map<std::uint64_t, std::shared_future<std::shared_ptr<const Pngs>>> m_drawing;
    Stats m_stats;
};

// The image as PNG bytes.
[[nodiscard]] std::string pngBytes(const Image& image);

}  // namespace zelm::inspect
