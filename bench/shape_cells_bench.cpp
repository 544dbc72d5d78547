// Cell assignment of one large polygon and one long polyline: the neighbourhood search of the
// converter against the per-cell definition that the tests keep as their reference.
//
// The per-cell definition tests every cell of the box against every vertex, which takes minutes on
// these shapes. By default it runs on every 50th row of the box (a stratified sample of 2% of the
// cells) and reports its time scaled to the whole box; with --per-cell-full it also runs on all of it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "grid/shape_cells.hpp"
#include "map/stage_context.hpp"
#include "per_cell_reference.hpp"

namespace {

using namespace zelm;

// The stage's context, with the map it works on.
class QuietContext final : public StageContext {
public:
    MapData& map() { return m_map; }
    bool abortRequested() const override { return false; }
    void pumpMessages() override {}
    ProgressDisplay& progress() override { return m_progress; }

private:
    MapData m_map;
    NullProgress m_progress;
};

// Cells of the finest level (scale 120 at granularity 6) over a map whose south-west corner is at
// (55.7, 37.5).
constexpr float kCellSize = float(120.0 / 60000.0);
constexpr float kWest = 37.5f;
constexpr float kSouth = 55.7f;

void setUpGrid(MapData& map, std::int32_t cells) {
    map.minLon = kWest;
    map.minLat = kSouth;
    map.maxLon = kWest + float(cells - 1) * kCellSize;
    map.maxLat = kSouth + float(cells - 1) * kCellSize;
    MapLevel level;
    level.cellSizeLat = level.cellSizeLon = kCellSize;
    level.lonCells = level.latCells = cells;
    map.levels = {level};
}

void addVertex(MapData& map, MapShape& s, double lon, double lat) {
    map.appendVertex(s, GeoPoint{float(lon), float(lat)});
    widenBox(s, float(lon), float(lat));
}

// (a) A wavy ring of 20000 vertices whose box spans 1000 x 1000 cells.
QuietContext& polygonCase() {
    static QuietContext* driver = [] {
        auto* d = new QuietContext;
        setUpGrid(d->map(), 1000);
        MapShape ring;
        const double centre = 500 * double(kCellSize);
        for (int v = 0; v < 20000; ++v) {
            const double a = 6.283185307179586 * v / 20000;
            const double r = centre * (0.97 + 0.025 * std::sin(37 * a));
            addVertex(d->map(), ring, kWest + centre + r * std::cos(a), kSouth + centre + r * std::sin(a));
        }
        d->map().polygons = {ring};
        return d;
    }();
    return *driver;
}

// (b) A polyline of 4000 vertices along the diagonal of a 2000 x 2000 grid, wobbling across it.
QuietContext& polylineCase() {
    static QuietContext* driver = [] {
        auto* d = new QuietContext;
        setUpGrid(d->map(), 2000);
        MapShape line;
        const double span = 1999.5 * double(kCellSize);
        for (int v = 0; v < 4000; ++v) {
            const double t = v / 3999.0;
            const double wobble = 3 * double(kCellSize) * std::sin(v * 0.7);
            addVertex(d->map(), line, kWest + t * span + wobble, kSouth + t * span - wobble);
        }
        d->map().polylines = {line};
        return d;
    }();
    return *driver;
}

void Fast(benchmark::State& state, QuietContext& (*make)(), bool polygon) {
    QuietContext& d = make();
    for (auto _ : state) {
        if (polygon) grid::AssignPolygonsToCells(d.map(), d, grid::mapExtents(d.map()), 0);
        else grid::AssignPolylinesToCells(d.map(), d, grid::mapExtents(d.map()), 0);
        benchmark::ClobberMemory();
    }
    const MapLevel& level = d.map().levels[0];
    state.counters["cells_listed"] = double((polygon ? level.polygonCells : level.polylineCells).ids.size());
}

// The per-cell definition over the rows k of the box with k % stride == 0; the counter
// whole_box_estimate_s is the time scaled by stride, the estimate for the whole box.
void PerCell(benchmark::State& state, QuietContext& (*make)(), bool polygon, int stride) {
    QuietContext& d = make();
    const MapData& map = d.map();
    const MapLevel& level = map.levels[0];
    const MapShape& shape = polygon ? map.polygons[0] : map.polylines[0];
    std::vector<double> lats, lons;
    for (const GeoPoint& p : map.vertices(shape)) {
        lats.push_back(p.lat);
        lons.push_back(p.lon);
    }
    const auto first = [](double c) { return std::int32_t(std::max(c, 0.0)); };
    const std::int32_t j0 = first(grid::cellCoordinate(shape.minLon, map.minLon, level.cellSizeLon));
    const std::int32_t j1 =
        std::min(std::int32_t(grid::cellCoordinate(shape.maxLon, map.minLon, level.cellSizeLon)), level.lonCells - 1);
    const std::int32_t k0 = first(grid::cellCoordinate(shape.minLat, map.minLat, level.cellSizeLat));
    const std::int32_t k1 =
        std::min(std::int32_t(grid::cellCoordinate(shape.maxLat, map.minLat, level.cellSizeLat)), level.latCells - 1);
    std::size_t listed = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        listed = 0;
        for (std::int32_t j = j0; j <= j1; ++j)
            for (std::int32_t k = k0; k <= k1; k += stride) {
                grid::CellRect cell;
                cell.south = double(map.minLat) + double(k) * double(level.cellSizeLat);
                cell.north = cell.south + double(level.cellSizeLat);
                cell.west = double(map.minLon) + double(j) * double(level.cellSizeLon);
                cell.east = cell.west + double(level.cellSizeLon);
                listed +=
                    polygon ? grid::PolygonTouchesCell(lats, lons, cell) : grid::PolylineTouchesCell(lats, lons, cell);
            }
        benchmark::DoNotOptimize(listed);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cells_listed"] = double(listed);
    state.counters["whole_box_estimate_s"] = seconds / double(state.iterations()) * stride;
}

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--per-cell-full") == 0) full = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::RegisterBenchmark("Polygon20000Vertices1000x1000/fast", Fast, polygonCase, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Polygon20000Vertices1000x1000/per_cell_every_50th_row", PerCell, polygonCase, true,
                                 50)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("DiagonalPolyline2000x2000/fast", Fast, polylineCase, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DiagonalPolyline2000x2000/per_cell_every_50th_row", PerCell, polylineCase, false, 50)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    if (full) {
        benchmark::RegisterBenchmark("Polygon20000Vertices1000x1000/per_cell", PerCell, polygonCase, true, 1)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark("DiagonalPolyline2000x2000/per_cell", PerCell, polylineCase, false, 1)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
