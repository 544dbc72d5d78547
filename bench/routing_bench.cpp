// Building turn restrictions into the routing graph of a generated town: a square street grid of
// side x side junctions, streets of ten blocks each (one road per street, one link per block, some
// streets one-way), node ids out of index order, and one forbidden turn at every tenth junction.
// The indexed stage runs up to a million junctions; the straightforward one, kept as the tests'
// reference, only on small grids, where it still finishes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "literal_routing_graph.hpp"
#include "map/driver.hpp"
#include "map/map_data.hpp"
#include "routing/routing_graph.hpp"

namespace {

using namespace zelm;

class BenchDriver final : public Driver {
public:
    explicit BenchDriver(MapData data) : m_data(std::move(data)) {}
    MapData& map() override { return m_data; }
    bool abortRequested() const override { return false; }
    void pumpMessages() override { benchmark::ClobberMemory(); }
    ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view) override {}

private:
    MapData m_data;
    NullProgress m_progress;
};

constexpr std::uint32_t kBlocksPerStreet = 10;

MapData town(std::uint32_t side, std::uint32_t restrictionEvery) {
    std::mt19937 rng(side);
    MapData map;
    const std::uint32_t n = side * side;
    for (std::uint32_t i = 0; i < n; ++i)
        map.routeNodes.push_back({std::int32_t((i * 7919u) % n + 1), 0, float(i % side), float(i / side)});
    // One road per street of ten blocks; a street runs along a row (horizontal) or a column.
    auto addStreets = [&](bool horizontal) {
        for (std::uint32_t line = 0; line < side; ++line) {
            for (std::uint32_t start = 0; start + 1 < side; start += kBlocksPerStreet) {
                const auto road = std::uint32_t(map.roads.size());
                map.roads.push_back({std::int32_t(road + 1), road, 60, 3, std::uint8_t(rng() % 8 == 0)});
                for (std::uint32_t b = start; b < start + kBlocksPerStreet && b + 1 < side; ++b) {
                    const std::uint32_t from = horizontal ? line * side + b : b * side + line;
                    const std::uint32_t to = horizontal ? from + 1 : from + side;
                    const auto point = std::int16_t(b - start);
                    map.routeLinks.push_back({from, to, road, 100, point, std::int16_t(point + 1)});
                }
            }
        }
    };
    addStreets(true);
    addStreets(false);
    // Links by junction, to pick a turn: the incoming and the outgoing link of a restriction.
    std::vector<std::vector<std::uint32_t>> at(n);
    for (std::uint32_t l = 0; l < map.routeLinks.size(); ++l) {
        at[map.routeLinks[l].fromNode].push_back(l);
        at[map.routeLinks[l].toNode].push_back(l);
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        if (rng() % restrictionEvery != 0 || at[j].size() < 3) continue;  // a crossing, not a corner
        // A turn from one street into another (a street onto itself is never restricted).
        const RouteLink* f = nullptr;
        const RouteLink* g = nullptr;
        do {
            f = &map.routeLinks[at[j][rng() % at[j].size()]];
            g = &map.routeLinks[at[j][rng() % at[j].size()]];
        } while (f->road == g->road);
        const auto far = [j](const RouteLink& l) { return l.fromNode == j ? l.toNode : l.fromNode; };
        const auto id = [&map](std::uint32_t node) { return map.routeNodes[node].nodeId; };
        map.restrictions.push_back({id(j), {id(far(*f)), id(j), id(far(*g))},
                                    {map.roads[f->road].roadId, map.roads[g->road].roadId}});
    }
    return map;
}

template <class Build>
void run(benchmark::State& state, Build build) {
    const auto side = std::uint32_t(state.range(0));
    const MapData input = town(side, 10);
    std::size_t nodesAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchDriver driver(input);
        state.ResumeTiming();
        build(driver);
        nodesAfter = driver.map().routeNodes.size();
        state.PauseTiming();
        {
            BenchDriver discard(MapData{});  // the copy's release is not part of the stage
            std::swap(discard.map(), driver.map());
        }
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(input.routeNodes.size());
    state.counters["restrictions"] = double(input.restrictions.size());
    state.counters["nodesAfter"] = double(nodesAfter);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(input.routeNodes.size()));
}

void Indexed(benchmark::State& state) {
    run(state, [](Driver& d) { routing::BuildRoutingGraph(d); });
}
void Literal(benchmark::State& state) {
    run(state, [](Driver& d) { routing::literal::BuildRoutingGraph(d); });
}

BENCHMARK(Indexed)->Arg(100)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(Literal)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
