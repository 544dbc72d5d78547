// Building turn restrictions into the routing graph of generated road networks.
// - Town: a square street grid of side x side junctions, streets of ten blocks each (one road per
//   street, one link per block, some streets one-way), node ids out of index order, and one forbidden
//   turn at every tenth junction. The indexed stage runs up to a million junctions; the straightforward
//   one, kept as the tests' reference, only on small grids, where it still finishes.
// - Dense: a few hubs that many roads pass through (each road runs from a node of its own through its
//   hub to a side junction), forbidden turns at every hub and at every side junction, each written
//   several times. Every allowed turn at a hub is a connector, so the result grows with the square of
//   the roads per hub: the counters give the links made, and time per link is what must stay flat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "literal_routing_graph.hpp"
#include "map/map_data.hpp"
#include "map/stage_context.hpp"
#include "routing/routing_graph.hpp"

namespace {

using namespace zelm;

// The stage's context, with the map it works on.
class BenchContext final : public StageContext {
public:
    explicit BenchContext(MapData data) : m_data(std::move(data)) {}
    MapData& map() { return m_data; }
    bool abortRequested() const override { return false; }
    void pumpMessages() override { benchmark::ClobberMemory(); }
    ProgressDisplay& progress() override { return m_progress; }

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
        map.restrictions.push_back(
            {id(j), {id(far(*f)), id(j), id(far(*g))}, {map.roads[f->road].roadId, map.roads[g->road].roadId}});
    }
    return map;
}

// Hubs shared by many roads. Road i passes through hub i % hubs: a link from a node of its own to the
// hub, a link from the hub to its side junction b and, on a side road of its own, a link from b to a
// last node. One road in five is one-way. Forbidden: at every hub, one turn per road from one road
// into another; at every side junction, the turn from the hub into the side road (carried over to
// every connector that the split of the hub sends to b). Each restriction is written `repeat` times.
// Every other hub comes after its side junctions in index order, so those are split first.
MapData denseJunctions(std::uint32_t hubs, std::uint32_t roads, std::uint32_t repeat) {
    std::mt19937 rng(hubs * 7919u + roads);
    MapData map;
    const std::uint32_t perHub = (roads + hubs - 1) / hubs;
    std::vector<std::uint32_t> hubNode(hubs), a(roads), b(roads), c(roads);
    for (std::uint32_t h = 0; h < hubs; ++h) {
        const auto place = [&map] {
            map.routeNodes.push_back({0, 0, float(map.routeNodes.size() % 1000), 0.f});
            return std::uint32_t(map.routeNodes.size() - 1);
        };
        if (h % 2 == 0) hubNode[h] = place();
        for (std::uint32_t i = h; i < roads; i += hubs) {
            a[i] = place();
            b[i] = place();
            c[i] = place();
        }
        if (h % 2 == 1) hubNode[h] = place();
    }
    std::vector<std::int32_t> ids(map.routeNodes.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = std::int32_t(i + 1);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (std::size_t i = 0; i < ids.size(); ++i) map.routeNodes[i].nodeId = ids[i];
    // Main roads first, then the side roads.
    for (std::uint32_t i = 0; i < 2 * roads; ++i)
        map.roads.push_back({std::int32_t(i + 1), i, 50, 2, std::uint8_t(i < roads && rng() % 5 == 0)});
    for (std::uint32_t i = 0; i < roads; ++i) {
        const std::uint32_t hub = hubNode[i % hubs];
        map.routeLinks.push_back({a[i], hub, i, 80, 0, 1});
        map.routeLinks.push_back({hub, b[i], i, 90, 1, 2});
        map.routeLinks.push_back({b[i], c[i], roads + i, 70, 0, 1});
    }
    const auto id = [&map](std::uint32_t node) { return map.routeNodes[node].nodeId; };
    const auto roadId = [&map](std::uint32_t road) { return map.roads[road].roadId; };
    for (std::uint32_t i = 0; i < roads; ++i) {
        const std::uint32_t hub = hubNode[i % hubs];
        // Into another road of the same hub, entering and leaving by either side.
        const std::uint32_t j = i % hubs + hubs * std::uint32_t(rng() % perHub);
        if (j != i && j < roads) {
            const std::uint32_t from = rng() % 2 ? a[i] : b[i];
            const std::uint32_t to = rng() % 2 ? a[j] : b[j];
            for (std::uint32_t n = 0; n < repeat; ++n)
                map.restrictions.push_back({id(hub), {id(from), id(hub), id(to)}, {roadId(i), roadId(j)}});
        }
        for (std::uint32_t n = 0; n < repeat; ++n)
            map.restrictions.push_back({id(b[i]), {id(hub), id(b[i]), id(c[i])}, {roadId(i), roadId(roads + i)}});
    }
    std::shuffle(map.restrictions.begin(), map.restrictions.end(), rng);
    return map;
}

// Hubs joined by roads: road r runs from a node of its own to hub r % hubs and on to another hub, with
// ten forbidden turns at every hub. The connectors that the split of one hub sends to another arrive
// there as links of their own, and each gets a connector to every way out of that hub: with two hubs
// the result grows with the cube of the roads, and every further hub multiplies it again (four hubs
// of 50 roads each make about 530 million links). Time per link is what stays flat.
MapData joinedHubs(std::uint32_t hubs, std::uint32_t roads) {
    std::mt19937 rng(hubs * 31u + roads);
    MapData map;
    for (std::uint32_t h = 0; h < hubs; ++h) map.routeNodes.push_back({std::int32_t(h + 1), 0, 0.f, 0.f});
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> at(hubs);  // (road, far node)
    for (std::uint32_t r = 0; r < roads; ++r) {
        const std::uint32_t h = r % hubs;
        const std::uint32_t other = (h + 1 + std::uint32_t(rng() % (hubs - 1))) % hubs;
        const auto own = std::uint32_t(map.routeNodes.size());
        map.routeNodes.push_back({std::int32_t(1000 + r), 0, 0.f, 0.f});
        map.roads.push_back({std::int32_t(r + 1), r, 50, 2, std::uint8_t(rng() % 5 == 0)});
        map.routeLinks.push_back({own, h, r, 10, 0, 1});
        map.routeLinks.push_back({h, other, r, 10, 1, 2});
        at[h].emplace_back(r, own);
        at[h].emplace_back(r, other);
        at[other].emplace_back(r, h);
    }
    const auto id = [&map](std::uint32_t node) { return map.routeNodes[node].nodeId; };
    for (std::uint32_t h = 0; h < hubs; ++h) {
        for (int i = 0; i < 10; ++i) {
            const auto [fromRoad, from] = at[h][rng() % at[h].size()];
            const auto [toRoad, to] = at[h][rng() % at[h].size()];
            if (fromRoad == toRoad) continue;
            map.restrictions.push_back(
                {id(h), {id(from), id(h), id(to)}, {std::int32_t(fromRoad + 1), std::int32_t(toRoad + 1)}});
        }
    }
    return map;
}

template <class Build>
void run(benchmark::State& state, const MapData& input, Build build) {
    std::size_t nodesAfter = 0;
    std::size_t linksAfter = 0;
    std::size_t restrictionsAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchContext driver(input);
        state.ResumeTiming();
        build(driver);
        nodesAfter = driver.map().routeNodes.size();
        linksAfter = driver.map().routeLinks.size();
        restrictionsAfter = driver.map().restrictions.size();
        state.PauseTiming();
        {
            BenchContext discard(MapData{});  // the copy's release is not part of the stage
            std::swap(discard.map(), driver.map());
        }
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(input.routeNodes.size());
    state.counters["links"] = double(input.routeLinks.size());
    state.counters["restrictions"] = double(input.restrictions.size());
    state.counters["nodesAfter"] = double(nodesAfter);
    state.counters["linksAfter"] = double(linksAfter);
    state.counters["restrictionsAfter"] = double(restrictionsAfter);
    // Seconds per link of the result: the result itself is what a dense junction makes large.
    state.counters["perLink"] = benchmark::Counter(
        double(linksAfter), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void indexed(BenchContext& c) { routing::BuildRoutingGraph(c.map(), c); }
void literal(BenchContext& c) { routing::literal::BuildRoutingGraph(c.map(), c); }

void Indexed(benchmark::State& state) { run(state, town(std::uint32_t(state.range(0)), 10), indexed); }
void Literal(benchmark::State& state) { run(state, town(std::uint32_t(state.range(0)), 10), literal); }

// Arguments: hubs, roads, times each restriction is written.
MapData denseFor(const benchmark::State& state) {
    return denseJunctions(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)), std::uint32_t(state.range(2)));
}
void DenseIndexed(benchmark::State& state) { run(state, denseFor(state), indexed); }
void DenseLiteral(benchmark::State& state) { run(state, denseFor(state), literal); }
// Arguments: hubs, roads.
void JoinedHubs(benchmark::State& state) {
    run(state, joinedHubs(std::uint32_t(state.range(0)), std::uint32_t(state.range(1))), indexed);
}

BENCHMARK(Indexed)->Arg(100)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(Literal)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
// The roads per hub fixed while the hubs grow (the map grows, each junction stays as dense), then the
// roads per hub growing (the result grows with their square), up to 30 hubs shared by 15,000 roads.
BENCHMARK(DenseIndexed)
    ->Args({10, 1000, 3})
    ->Args({40, 4000, 3})
    ->Args({160, 16000, 3})
    ->Args({30, 3000, 3})
    ->Args({30, 7500, 3})
    ->Args({30, 15000, 3})
    ->Args({30, 15000, 20})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DenseLiteral)->Args({4, 200, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(JoinedHubs)
    ->Args({2, 50})
    ->Args({2, 100})
    ->Args({2, 200})
    ->Args({3, 60})
    ->Args({3, 90})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
