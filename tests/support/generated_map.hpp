#pragma once
// A well-formed map of about a square degree with every kind of section, the same for the same sizes
// and seed: points (some named, some with an address), roads that meet at numbered nodes and polygons
// of many vertices that cross many cells, mixed evenly, then turn restrictions at the road junctions.
// Every section ends with its own end line, so a reading in parts can cut it between any two sections.
// Large ones keep every stage busy long enough for the progress display to be watched while it runs.

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace zelm::test {

struct GeneratedMapSize {
    int points = 1000;
    int roads = 200;  // in chains of 10 roads; one road's end node is the next one's start
    int polygons = 200;
    int polygonVertices = 24;
    int restrictions = 50;  // at junctions of the chains
};

inline std::string generatedMap(const GeneratedMapSize& size, unsigned seed = 1) {
    std::mt19937 rng(seed);
    const auto unit = [&] { return double(rng() % 1000000) / 1000000.0; };
    std::string out;
    out.reserve(std::size_t(size.points) * 90 + std::size_t(size.roads) * 200 +
                std::size_t(size.polygons) * std::size_t(size.polygonVertices) * 22);
    const auto pair = [&](double lat, double lon) {
        out += '(' + std::to_string(lat) + ',' + std::to_string(lon) + ')';
    };
    out += "[IMG ID]\nID=1\nName=Generated\nCodePage=1251\nLevels=5\nLevel0=24\nLevel1=22\nLevel2=20\nLevel3=18\n"
           "Level4=16\n[END-IMG ID]\n";
    const auto point = [&](int p) {
        out += "[POI]\nType=0x";
        out += p % 4 == 0 ? "2800" : "2f0" + std::to_string(p % 7);
        out += "\nLabel=Place " + std::to_string(p % 500) + '\n';
        if (p % 4 == 0)
            out += "HouseNumber=" + std::to_string(1 + p % 90) + "\nStreetDesc=Street " + std::to_string(p % 40) + '\n';
        out += "EndLevel=" + std::to_string(p % 4) + "\nData0=";
        pair(55.0 + unit(), 12.0 + unit());
        out += "\n[END]\n";
    };
    const auto road = [&](int r) {
        // Chain c runs east along its own latitude; its road k ends at node 11c + k + 1.
        const int chain = r / 10;
        const int k = r % 10;
        const double lat = 55.0 + std::fmod(0.618034 * chain, 1.0);
        const double west = 12.0 + 0.09 * k;
        out += "[POLYLINE]\nType=0x" + std::to_string(1 + r % 6) + "\nLabel=Road " + std::to_string(r) +
               "\nEndLevel=3\nRoadID=" + std::to_string(r + 1) + "\nRouteParam=" + std::to_string(r % 7) + ',' +
               std::to_string(r % 5) + ",0,0,0,0,0,0,0,0,0,0\nData0=";
        for (int v = 0; v < 6; ++v) {
            if (v > 0) out += ',';
            pair(lat, west + 0.018 * v);
        }
        out += "\nNod1=0," + std::to_string(11 * chain + k) + ",0\nNod2=5," + std::to_string(11 * chain + k + 1) +
               ",0\n[END]\n";
    };
    const auto polygon = [&](int g) {
        const double lat = 55.0 + unit();
        const double lon = 12.0 + unit();
        const double radius = 0.005 + 0.02 * unit();
        out += "[POLYGON]\nType=0x" + std::to_string(10 + g % 40) + "\nEndLevel=3\nData0=";
        for (int v = 0; v < size.polygonVertices; ++v) {
            const double angle = 6.283185307179586 * v / size.polygonVertices;
            if (v > 0) out += ',';
            pair(lat + radius * std::sin(angle), lon + radius * std::cos(angle) * (1.0 + 0.3 * unit()));
        }
        out += "\n[END]\n";
    };
    // The three kinds mixed evenly through the file, so that every stretch of it holds all of them.
    for (int p = 0, r = 0, g = 0; p < size.points || r < size.roads || g < size.polygons;) {
        const auto behind = [](int done, int all) { return all == 0 ? 2.0 : double(done) / all; };
        const double bp = behind(p, size.points), br = behind(r, size.roads), bg = behind(g, size.polygons);
        if (bp <= br && bp <= bg) point(p++);
        else if (br <= bg) road(r++);
        else polygon(g++);
    }
    const int chains = (size.roads + 9) / 10;
    for (int t = 0; t < size.restrictions && chains > 0; ++t) {
        // No turn from road k of a chain onto road k + 1 at the node they share.
        const int chain = t % chains;
        const int k = t / chains % 9;
        const int via = 11 * chain + k + 1;
        const int from = 10 * chain + k + 1;  // the RoadID of road k
        out += "[Restrict]\nNod=" + std::to_string(via) + "\nTraffPoints=" + std::to_string(via - 1) + ',' +
               std::to_string(via) + ',' + std::to_string(via + 1) + "\nTraffRoads=" + std::to_string(from) + ',' +
               std::to_string(from + 1) + "\n[END-Restrict]\n";
    }
    return out;
}

}  // namespace zelm::test
