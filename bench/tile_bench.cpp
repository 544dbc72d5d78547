// Tiles of `zelm serve` on real map files: how long the map takes to open, and the median and 95th
// percentile time of one 256-pixel tile at three zooms, drawn alone and drawn as a part of its
// metatile (the time of the metatile divided among its 16 tiles, which is what a map being panned
// costs), on one thread. Tiles are taken where the level of the zoom lists objects: at the middle of
// cells picked at random from those that list any.
//
//   tile_bench MAP.zelm [MAP.zelm ...] [--tiles N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "inspect/errors.hpp"
#include "inspect/mapped_file.hpp"
#include "inspect/mapped_map.hpp"
#include "inspect/tiles.hpp"

using namespace zelm;
using namespace zelm::inspect;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// The process's resident memory in MB: allocated by it (anonymous), pages of mapped files (the map
// file's pages that were read, which the system may drop and read again), and the peak of all.
struct Memory {
    double allocated = 0, mapped = 0, peak = 0;
};

Memory memoryMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    Memory m;
    const auto field = [&](const char* name, double& value) {
        if (line.rfind(name, 0) == 0) value = std::stod(line.substr(std::strlen(name))) / 1024;
    };
    while (std::getline(status, line)) {
        field("RssAnon:", m.allocated);
        field("RssFile:", m.mapped);
        field("VmHWM:", m.peak);
    }
    return m;
}

// Tiles at the middle of cells that list objects, picked at random; the cell table is walked once.
std::vector<TileKey> tilesWithObjects(const MappedMap& map, std::uint32_t level, int zoom, std::size_t count,
                                      std::mt19937& random) {
    const LevelEntry& l = map.levels()[level];
    std::vector<std::uint64_t> listing;
    for (std::uint64_t cell = 0; cell < l.cellCount; ++cell)
        if (l.cellOffset(cell) != 0) listing.push_back(cell);
    std::vector<TileKey> keys;
    if (listing.empty()) return keys;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t cell = listing[random() % listing.size()];
        const auto column = std::uint32_t(cell / std::uint32_t(l.latCells));
        const auto row = std::uint32_t(cell % std::uint32_t(l.latCells));
        const GeoPoint corner = map.cellCorner(level, column, row);
        keys.push_back(tileAt(zoom, corner.lon + l.cellSizeLon / 2, corner.lat + l.cellSizeLat / 2));
    }
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    std::size_t count = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tiles") == 0 && i + 1 < argc) {
            count = std::stoul(argv[++i]);
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: tile_bench MAP.zelm [MAP.zelm ...] [--tiles N]\n");
        return 2;
    }
    try {
        for (const std::string& path : paths) {
            const Clock::time_point opening = Clock::now();
            const MappedFile file(path);
            const MappedMap map(file.bytes());
            const double openMs = msSince(opening);
            std::printf("%s: %zu bytes, %zu levels, opened in %.2f ms\n", path.c_str(), file.bytes().size(),
                        map.levels().size(), openMs);
            std::fflush(stdout);
            std::mt19937 random(17);
            for (const int zoom : {12, 14, 16}) {
                const std::uint32_t level = levelForZoom(map.levels(), zoom);
                const std::vector<TileKey> keys = tilesWithObjects(map, level, zoom, count, random);
                for (const std::uint32_t meta : {1u, TileRenderer::kMetaTiles}) {
                    std::vector<double> ms;
                    std::size_t bytes = 0;
                    for (const TileKey& key : keys) {
                        // A renderer without a cache: every tile asked for is drawn.
                        TileRenderer renderer(map, 0, meta);
                        const Clock::time_point start = Clock::now();
                        bytes += renderer.tile(level, key)->size();
                        ms.push_back(msSince(start) / (meta * meta));
                    }
                    std::printf("  zoom %2d (level %u), %-9s %4zu tiles: median %6.2f ms, 95th percentile %6.2f ms, "
                                "%5.1f kB per tile\n",
                                zoom, level, meta == 1 ? "alone" : "metatile", keys.size(), percentile(ms, 0.5),
                                percentile(ms, 0.95), keys.empty() ? 0.0 : double(bytes) / double(keys.size()) / 1000);
                }
            }
            const Memory m = memoryMb();
            std::printf("  memory: %.0f MB allocated, %.0f MB of the mapped file read, %.0f MB at the peak\n",
                        m.allocated, m.mapped, m.peak);
            std::fflush(stdout);
        }
    } catch (const Failure& f) {
        std::fprintf(stderr, "tile_bench: %s\n", f.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tile_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
