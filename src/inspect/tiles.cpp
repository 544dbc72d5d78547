/*
 * Converts between tile numbers and geographic boxes, picks a map level for a zoom, and serves PNG
 * tiles to concurrent requests. A request enters at tile(), which looks in the cache, then among
 * the drawings under way, and otherwise has draw() render a block of tiles and cut it up before
 * remember() stores the pieces. One mutex guards the cache, the table of drawings and the
 * counters; it is released while a block is rendered, so different blocks can be drawn at once.
 */
#include "inspect/tiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace zelm::inspect {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Objects just outside a picture still reach into it (a casing, a symbol): read a little around it.
constexpr double kReadMarginPixels = 16;

double tileLon(int zoom, double x) { return x / std::ldexp(1.0, zoom) * 360 - 180; }
// The inverse Mercator projection: row 0 gives atan(sinh(pi)), about 85.05 degrees north, and row
// 2^zoom / 2 gives the equator.
double tileLat(int zoom, double y) {
    return std::atan(std::sinh(kPi * (1 - 2 * y / std::ldexp(1.0, zoom)))) * 180 / kPi;
}

// Level, zoom, x and y in one number: 5 + 5 + 22 + 22 bits.
std::uint64_t tileId(std::uint32_t level, int zoom, std::uint32_t x, std::uint32_t y) {
    // For a valid key the fields cannot overlap: y stays within bits 0 to 21 and x within bits 22
    // to 43, while zoom starts at bit 49 and level at bit 54.
    return std::uint64_t(level) << 54 | std::uint64_t(zoom) << 49 | std::uint64_t(x) << 22 | y;
}

}  // namespace

bool validTile(const TileKey& key) {
    if (key.zoom < 0 || key.zoom > kMaxTileZoom) return false;
    const std::uint64_t side = std::uint64_t{1} << key.zoom;
    return key.x < side && key.y < side;
}

// Rows count southwards, so the southern edge comes from row y + tiles and the northern edge from
// row y.
BBox tileBox(int zoom, std::uint32_t x, std::uint32_t y, std::uint32_t tiles) {
    return {tileLon(zoom, x), tileLat(zoom, double(y) + tiles), tileLon(zoom, double(x) + tiles), tileLat(zoom, y)};
}

Viewport tileViewport(int zoom, std::uint32_t x, std::uint32_t y, std::uint32_t tiles) {
    Viewport v;
    v.box = tileBox(zoom, x, y, tiles);
    v.width = v.height = int(tiles) * kTilePixels;
    v.mercatorTop = Viewport::mercatorOrdinate(v.box.maxLat);
    // Pixels per unit of the Mercator ordinate, which makes the box's height fill the picture's
    // height exactly.
    v.mercator = v.height / (v.mercatorTop - Viewport::mercatorOrdinate(v.box.minLat));
    // Mercator keeps angles: a degree of latitude is as long as a degree of longitude divided by the
    // cosine of the latitude, here taken at the middle of the box.
    const double midLat = (v.box.minLat + v.box.maxLat) / 2;
    const double pixelsPerDegreeLon = v.width / (v.box.maxLon - v.box.minLon);
    // With the middle at 60 degrees the factor is 0.5, so a degree of latitude takes twice the
    // pixels of a degree of longitude.
    v.lonFactor = std::cos(midLat * kPi / 180);
    v.pixelsPerDegree = pixelsPerDegreeLon / v.lonFactor;
    return v;
}

TileKey tileAt(int zoom, double lon, double lat) {
    const double side = std::ldexp(1.0, zoom);
    const double fx = (lon + 180) / 360 * side;
    const double fy = (1 - Viewport::mercatorOrdinate(lat) / kPi) / 2 * side;
    // A position on the far edge would fall one past the last tile: longitude 180 at zoom 2 gives
    // 4, clamped to 3.
    const auto clampTile = [&](double v) { return std::uint32_t(std::clamp(std::floor(v), 0.0, side - 1)); };
    return {zoom, clampTile(fx), clampTile(fy)};
}

// Rounds to the nearest zoom: scale 480 gives 16 - log2(4) = 14, and scale 300 gives 14.68, so 15.
int levelZoom(std::int32_t scale) {
    if (scale <= 0) return -1;
    return int(std::lround(16 - std::log2(double(scale) / 120)));
}

// With scales 120, 480 and 1920 (zooms 16, 14 and 12), zoom 13 takes the level of scale 480, and
// zoom 17, which none reaches, falls back to scale 120. Among equal scales the first level wins.
std::uint32_t levelForZoom(const std::vector<LevelEntry>& levels, int zoom) {
    std::optional<std::uint32_t> coarsest;
    std::optional<std::uint32_t> finest;
    for (std::uint32_t i = 0; i < levels.size(); ++i) {
        const std::int32_t scale = levels[i].scale;
        if (scale <= 0) continue;
        if (!finest || scale < levels[*finest].scale) finest = i;
        if (levelZoom(scale) >= zoom && (!coarsest || scale > levels[*coarsest].scale)) coarsest = i;
    }
    return coarsest ? *coarsest : finest ? *finest : 0;
}

std::string pngBytes(const Image& image) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&data, &size);
    if (stream == nullptr) throw std::bad_alloc();
    const std::optional<std::string> problem = writePng(image, stream);
    std::fclose(stream);
    // The stream's buffer and size are final only after fclose(). The buffer is ours to free,
    // which is done before a problem is thrown.
    std::string bytes(data, size);
    std::free(data);
    if (problem) throw std::runtime_error("cannot encode a tile: " + *problem);
    return bytes;
}

// Keeps a reference to the map, which must outlive the renderer. At least one tile per side is
// kept because tile() divides by this number.
TileRenderer::TileRenderer(const MappedMap& map, std::size_t cacheBytes, std::uint32_t metaTiles)
    : m_map(map), m_cacheBytes(cacheBytes), m_metaTiles(std::max<std::uint32_t>(1, metaTiles)) {
    Image blank;
    blank.width = blank.height = kTilePixels;
    blank.pixels.assign(std::size_t(kTilePixels) * kTilePixels, kBackground);
    m_blank = std::make_shared<const std::string>(pngBytes(blank));
}

TileRenderer::Pngs TileRenderer::draw(std::uint32_t level, int zoom, std::uint32_t x, std::uint32_t y,
                                      std::uint32_t tiles) const {
    const Viewport view = tileViewport(zoom, x, y, tiles);
    const double marginLon = kReadMarginPixels * (view.box.maxLon - view.box.minLon) / view.width;
    const double marginLat = kReadMarginPixels * (view.box.maxLat - view.box.minLat) / view.height;
    // Only the reading uses the widened box; the picture itself is drawn with the exact view.
    const BBox read{view.box.minLon - marginLon, view.box.minLat - marginLat, view.box.maxLon + marginLon,
                    view.box.maxLat + marginLat};
    // Braces would make a list of two items: the count-and-value constructor is meant.
    if (m_map.cellsMeeting(level, read).empty)
        return Pngs(std::size_t(tiles) * tiles, m_blank);  // NOLINT(modernize-return-braced-init-list)

    const MappedMap::Objects objects = m_map.objectsIn(level, read, kObjectLimit);
    Progress quiet(nullptr, false);
    const Image image = renderObjects(objects.map, levelObjects(objects.map, 0), view, true, quiet);
    Pngs pngs;
    Image piece;
    piece.width = piece.height = kTilePixels;
    piece.pixels.resize(std::size_t(kTilePixels) * kTilePixels);
    for (std::uint32_t row = 0; row < tiles; ++row) {
        for (std::uint32_t column = 0; column < tiles; ++column) {
            for (int line = 0; line < kTilePixels; ++line) {
                const auto from =
                    image.pixels.begin() +
                    std::ptrdiff_t((std::size_t(row) * kTilePixels + std::size_t(line)) * std::size_t(image.width) +
                                   std::size_t(column) * kTilePixels);
                std::copy(from, from + kTilePixels, piece.pixels.begin() + std::ptrdiff_t(line) * kTilePixels);
            }
            pngs.push_back(std::make_shared<const std::string>(pngBytes(piece)));
        }
    }
    return pngs;
}

// Needs m_mutex held by the caller.
void TileRenderer::remember(std::uint64_t key, std::shared_ptr<const std::string> png) {
    // A picture larger than the whole cache would evict everything and still not fit. A tile may
    // already be present when its block is redrawn because a neighbour was evicted.
    if (png->size() > m_cacheBytes || m_cached.contains(key)) return;
    m_recent.push_front({key, std::move(png)});
    m_cached[key] = m_recent.begin();
    m_stats.cachedBytes += m_recent.front().png->size();
    while (m_stats.cachedBytes > m_cacheBytes) {
        m_stats.cachedBytes -= m_recent.back().png->size();
        // The key is read from the last entry, so the index is cleaned before the entry is
        // dropped.
        m_cached.erase(m_recent.back().key);
        m_recent.pop_back();
    }
    m_stats.cachedTiles = m_recent.size();
}

std::shared_ptr<const std::string> TileRenderer::tile(std::uint32_t level, const TileKey& key) {
    // Low zooms have fewer tiles than a block: zoom 0 draws one and zoom 1 two per side.
    const std::uint32_t tiles = std::min<std::uint32_t>(m_metaTiles, std::uint32_t{1} << key.zoom);
    const std::uint32_t x0 = key.x - key.x % tiles;
    const std::uint32_t y0 = key.y - key.y % tiles;
    // Row by row, as draw() returns them: in blocks of four, tile x 6, y 5 belongs to the block at
    // (4, 4) and has index 1 * 4 + 2 = 6.
    const std::size_t index = std::size_t(key.y - y0) * tiles + (key.x - x0);
    const std::uint64_t id = tileId(level, key.zoom, key.x, key.y);
    const std::uint64_t metaId = tileId(level, key.zoom, x0, y0);

    std::unique_lock lock(m_mutex);
    if (const auto it = m_cached.find(id); it != m_cached.end()) {
        m_recent.splice(m_recent.begin(), m_recent, it->second);
        ++m_stats.hits;
        return it->second->png;
    }
    if (const auto it = m_drawing.find(metaId); it != m_drawing.end()) {
        // The future is copied because the drawing thread erases the table entry. The lock must be
        // released before waiting, since that thread needs it to finish; get() also rethrows its
        // failure.
        const std::shared_future<std::shared_ptr<const Pngs>> drawing = it->second;
        lock.unlock();
        return drawing.get()->at(index);
    }
    std::promise<std::shared_ptr<const Pngs>> promise;
    m_drawing.emplace(metaId, promise.get_future().share());
    ++m_stats.drawn;
    lock.unlock();

    std::shared_ptr<const Pngs> pngs;
    try {
        pngs = std::make_shared<const Pngs>(draw(level, key.zoom, x0, y0, tiles));
    } catch (...) {
        // Wakes the waiting requests with the same exception; once the entry is erased, a later
        // request tries the drawing again.
        promise.set_exception(std::current_exception());
        lock.lock();
        m_drawing.erase(metaId);
        throw;
    }
    lock.lock();
    for (std::uint32_t row = 0; row < tiles; ++row) {
        for (std::uint32_t column = 0; column < tiles; ++column) {
            remember(tileId(level, key.zoom, x0 + column, y0 + row), (*pngs)[std::size_t(row) * tiles + column]);
        }
    }
    // Erased under the same lock that filled the cache, so no request can see the block as neither
    // drawn nor under way while its tiles are still being stored.
    m_drawing.erase(metaId);
    lock.unlock();
    promise.set_value(pngs);
    // Taken from the block, not the cache, which may have refused or already evicted this tile.
    return (*pngs)[index];
}

TileRenderer::Stats TileRenderer::stats() const {
    const std::lock_guard lock(m_mutex);
    return m_stats;
}

}  // namespace zelm::inspect
