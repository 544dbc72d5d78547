#include "grid/shape_cells.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/recording_driver.hpp"
#include "map/errors.hpp"
#include "per_cell_reference.hpp"

namespace zelm::grid {
namespace {

using reference::Kind;
using test::RecordingDriver;
using Cell = std::pair<std::int64_t, std::int64_t>;  // (column, row)

// Points are written (lat, lon), as the geometry tests read them.
MapShape shapeOf(MapData& map, std::initializer_list<LatLon> points, std::uint8_t dataLevel = 0,
                 std::uint8_t endLevel = kNoEndLevel) {
    MapShape s;
    s.dataLevel = dataLevel;
    s.endLevel = endLevel;
    for (const LatLon& p : points) {
        map.appendVertex(s, GeoPoint{float(p.lon), float(p.lat)});
        widenBox(s, float(p.lon), float(p.lat));
    }
    return s;
}

MapLevel levelOf(float cellSize, std::int32_t lonCells, std::int32_t latCells) {
    MapLevel level;
    level.cellSizeLat = level.cellSizeLon = cellSize;
    level.lonCells = lonCells;
    level.latCells = latCells;
    return level;
}

// The map bounds start at (0, 0) and level 0 has 5 x 5 cells of 1 degree.
void unitGrid(MapData& map) {
    map.minLon = map.minLat = 0;
    map.maxLon = map.maxLat = 4.5f;
    map.levels.push_back(levelOf(1.0f, 5, 5));
}

std::vector<Cell> cellsOf(const CellLists& lists, std::uint32_t id, std::int32_t latCells) {
    std::vector<Cell> out;
    for (std::size_t i = 0; i < lists.nonEmptyCells(); ++i)
        for (const std::uint32_t listed : lists.idsAt(i))
            if (listed == id)
                out.emplace_back(lists.cell[i] / std::uint32_t(latCells), lists.cell[i] % std::uint32_t(latCells));
    return out;
}

struct ShapeCase {
    const char* name;
    MapShape shape;
    std::vector<Cell> cells;  // ascending by cell number
};

TEST(AssignPolylinesToCells, ListsThePolylineInTheCellsItsSegmentsTouch) {
    RecordingDriver d;
    MapData& map = d.map();
    const ShapeCase cases[] = {
        {"east across a row", shapeOf(map, {{0.5, 0.5}, {0.5, 2.5}}), {{0, 0}, {1, 0}, {2, 0}}},
        {"a diagonal through the corners",
         shapeOf(map, {{0.5, 0.5}, {2.5, 2.5}}),
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {"on a row boundary", shapeOf(map, {{1, 0.2}, {1, 0.8}}), {{0, 1}}},
        {"on a column boundary", shapeOf(map, {{0.2, 1}, {0.8, 1}}), {{1, 0}}},
        {"a single vertex", shapeOf(map, {{0.5, 0.5}}), {{0, 0}}},
        {"no vertices", shapeOf(map, {}), {}},
        {"beyond the grid", shapeOf(map, {{-3, -3}, {0.5, 0.5}, {0.5, 9}}), {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
    };
    unitGrid(d.map());
    for (const ShapeCase& c : cases) d.map().polylines.push_back(c.shape);
    AssignPolylinesToCells(d.map(), d, mapExtents(d.map()), 0);
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cellsOf(d.map().levels[0].polylineCells, i, 5), cases[i].cells) << cases[i].name;
    EXPECT_TRUE(d.map().levels[0].polygonCells.empty());
}

TEST(AssignPolygonsToCells, ListsThePolygonWhereItsOutlineTouchesOrItCoversTheCorner) {
    RecordingDriver d;
    MapData& map = d.map();
    const ShapeCase cases[] = {
        {"a square over 4 x 4 cells",
         shapeOf(map, {{0.2, 0.2}, {0.2, 3.8}, {3.8, 3.8}, {3.8, 0.2}}),
         {{0, 0},
          {0, 1},
          {0, 2},
          {0, 3},
          {1, 0},
          {1, 1},
          {1, 2},
          {1, 3},
          {2, 0},
          {2, 1},
          {2, 2},
          {2, 3},
          {3, 0},
          {3, 1},
          {3, 2},
          {3, 3}}},
        {"a triangle leaves the cells beyond its long edge",
         shapeOf(map, {{0.25, 0.25}, {0.25, 3.25}, {3.25, 0.25}}),
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {3, 0}}},
        {"a cell touched by the closing edge only",
         shapeOf(map, {{0.25, 1.5}, {1.5, 1.5}, {1.5, 0.25}}),
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"a south edge on a row boundary",
         shapeOf(map, {{1, 0.5}, {1, 2.5}, {2.5, 2.5}, {2.5, 0.5}}),
         {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {"a single vertex", shapeOf(map, {{2.5, 1.5}}), {{1, 2}}},
        {"no vertices", shapeOf(map, {}), {}},
        {"larger than the grid", shapeOf(map, {{-1, -1}, {-1, 9}, {9, 9}, {9, -1}}),
         [] {
             std::vector<Cell> all;
             for (std::int64_t j = 0; j < 5; ++j)
                 for (std::int64_t k = 0; k < 5; ++k) all.emplace_back(j, k);
             return all;
         }()},
    };
    unitGrid(d.map());
    for (const ShapeCase& c : cases) d.map().polygons.push_back(c.shape);
    AssignPolygonsToCells(d.map(), d, mapExtents(d.map()), 0);
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cellsOf(d.map().levels[0].polygonCells, i, 5), cases[i].cells) << cases[i].name;
}

TEST(AssignPolylinesToCells, AssignsEachLevelOfAShapeOnItsOwnGrid) {
    RecordingDriver d;
    MapData& map = d.map();
    map.minLon = map.minLat = 0;
    map.levels = {levelOf(1.0f, 4, 4), levelOf(0.5f, 8, 8), levelOf(2.0f, 2, 2), levelOf(1.0f, 4, 4)};
    map.polylines = {shapeOf(map, {{0.25, 0.25}, {0.25, 1.75}}, 0, 2), shapeOf(map, {{3.5, 3.5}}, 1, 1)};
    for (std::uint32_t i = 0; i < 4; ++i) AssignPolylinesToCells(d.map(), d, mapExtents(map), i);
    EXPECT_EQ(cellsOf(map.levels[0].polylineCells, 0, 4), (std::vector<Cell>{{0, 0}, {1, 0}}));
    EXPECT_EQ(cellsOf(map.levels[1].polylineCells, 0, 8), (std::vector<Cell>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(cellsOf(map.levels[2].polylineCells, 0, 2), (std::vector<Cell>{{0, 0}}));
    EXPECT_TRUE(map.levels[3].polylineCells.empty());  // above its end level
    EXPECT_EQ(cellsOf(map.levels[1].polylineCells, 1, 8), (std::vector<Cell>{{7, 7}}));
    EXPECT_TRUE(cellsOf(map.levels[0].polylineCells, 1, 4).empty());
}

// Shapes 0 .. n-1, those in `offLevel` on level 1 only, the others single vertices on level 0.
void singleVertexShapes(MapData& map, std::vector<MapShape>& shapes, std::uint32_t n,
                        std::initializer_list<std::uint32_t> offLevel) {
    shapes.assign(n, shapeOf(map, {{0.5, 0.5}}, 0, 0));
    for (const std::uint32_t p : offLevel) shapes[p].dataLevel = shapes[p].endLevel = 1;
}

TEST(AssignPolylinesToCells, PumpsAndMovesTheBarWhileNoShapeHasBeenPlacedSinceTheLastPump) {
    for (const Kind kind : {Kind::polyline, Kind::polygon}) {
        SCOPED_TRACE(kind == Kind::polyline ? "polylines" : "polygons");
        RecordingDriver d;
        unitGrid(d.map());
        singleVertexShapes(d.map(), kind == Kind::polyline ? d.map().polylines : d.map().polygons, 25, {0, 1, 2, 5});
        if (kind == Kind::polyline) AssignPolylinesToCells(d.map(), d, mapExtents(d.map()), 0);
        else AssignPolygonsToCells(d.map(), d, mapExtents(d.map()), 0);
        const Bar bar = kind == Kind::polyline ? Bar::line : Bar::polygon;
        // Shapes 0 to 2 are skipped while none is placed, shape 3 is the first placed: four pumps and
        // four bar moves, then the bar's end.
        EXPECT_EQ(d.ranges(bar), std::vector<std::int64_t>{2});
        EXPECT_EQ(d.positions(bar), (std::vector<std::int64_t>{0, 0, 0, 0, 2}));
        EXPECT_EQ(d.pumps, 4u);
        const CellLists& lists =
            kind == Kind::polyline ? d.map().levels[0].polylineCells : d.map().levels[0].polygonCells;
        ASSERT_EQ(lists.nonEmptyCells(), 1u);
        EXPECT_EQ(lists.idsAt(0).size(), 21u);
    }
}

TEST(AssignPolylinesToCells, PumpsEvery10000PlacedShapesAndStopsAtTheAbortOfAPump) {
    RecordingDriver d;
    unitGrid(d.map());
    singleVertexShapes(d.map(), d.map().polylines, 20001, {});
    AssignPolylinesToCells(d.map(), d, mapExtents(d.map()), 0);
    EXPECT_EQ(d.pumps, 3u);
    EXPECT_EQ(d.positions(Bar::line), (std::vector<std::int64_t>{0, 1000, 2000, 2000}));

    RecordingDriver aborted;
    unitGrid(aborted.map());
    singleVertexShapes(aborted.map(), aborted.map().polygons, 20001, {});
    aborted.abortAtPump = 2;
    AssignPolygonsToCells(aborted.map(), aborted, mapExtents(aborted.map()), 0);
    EXPECT_EQ(aborted.pumps, 2u);
    EXPECT_EQ(aborted.positions(Bar::polygon), (std::vector<std::int64_t>{0, 2000}));  // the end, at once
    const CellLists& lists = aborted.map().levels[0].polygonCells;
    ASSERT_EQ(lists.nonEmptyCells(), 1u);
    EXPECT_EQ(lists.idsAt(0).size(), 10000u);  // the shapes placed before the abort stay listed
    EXPECT_EQ(lists.idsAt(0).back(), 9999u);
}

TEST(AssignPolygonsToCells, SetsAnEmptyRangeForAMapWithoutShapes) {
    RecordingDriver d;
    unitGrid(d.map());
    AssignPolygonsToCells(d.map(), d, mapExtents(d.map()), 0);
    EXPECT_EQ(d.ranges(Bar::polygon), std::vector<std::int64_t>{0});
    EXPECT_EQ(d.positions(Bar::polygon), std::vector<std::int64_t>{0});
    EXPECT_TRUE(d.map().levels[0].polygonCells.empty());
}

// Random shapes whose vertices like to sit on cell boundaries and corners, repeat, run along
// parallels and meridians, and reach beyond the grid.
class ShapeGenerator {
public:
    ShapeGenerator(std::uint32_t seed, MapData& map, const MapLevel& level)
        : m_map(map),
          m_rng(seed), m_lon{map.minLon, level.cellSizeLon, level.lonCells}, m_lat{map.minLat, level.cellSizeLat,
                                                                                   level.latCells} {}

    MapShape next() {
        const std::uint32_t pick = below(26);
        if (pick < 3) return blob();
        if (pick >= 20) return walk();
        const std::uint32_t sizes[] = {0, 1, 1, 2, 2, 2, 3, 3, 4, 5, 6, 8, 10, 14, 20};
        const std::uint32_t n = sizes[below(std::uint32_t(std::size(sizes)))];
        const bool lattice = pick < 8;  // every vertex on a boundary, a corner or a cell's middle
        MapShape s;
        for (std::uint32_t v = 0; v < n; ++v) {
            float lon = lattice ? latticeCoordinate(m_lon) : coordinate(m_lon);
            float lat = lattice ? latticeCoordinate(m_lat) : coordinate(m_lat);
            if (v > 0) {
                const GeoPoint last = m_map.vertexData.back();  // the shape's last vertex
                const std::uint32_t tie = below(10);
                if (tie == 0 || tie == 1) lon = last.lon;  // along a meridian
                if (tie == 0 || tie == 2) lat = last.lat;  // along a parallel; both: a degenerate segment
            }
            add(s, lon, lat);
        }
        return s;
    }

private:
    struct Axis {
        float origin, size;
        std::int32_t cells;
    };

    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_rng); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }

    // A cell boundary as the grid computes it, rounded to the float a map could hold.
    float boundary(const Axis& a, std::int32_t i) const { return float(double(a.origin) + double(i) * double(a.size)); }

    float coordinate(const Axis& a) {
        const double lo = double(a.origin) - 2 * double(a.size);
        const double hi = double(a.origin) + (a.cells + 2) * double(a.size);
        const auto i = std::int32_t(below(std::uint32_t(a.cells + 3))) - 1;
        switch (below(8)) {
            case 0:
            case 1:
            case 2: return float(uniform(lo, hi));
            case 3:
            case 4: return boundary(a, i);
            case 5: {  // a few units in the last place off a boundary
                float f = boundary(a, i);
                const int steps = int(below(7)) - 3;
                for (int s = 0; s < std::abs(steps); ++s) f = std::nextafter(f, steps > 0 ? 1e30f : -1e30f);
                return f;
            }
            case 6: return float(double(a.origin) + (i + 0.5) * double(a.size));  // a cell's middle
            default:                                                              // far beyond the grid
                return float(uniform(double(a.origin) - 40 * double(a.size),
                                     double(a.origin) + (a.cells + 40) * double(a.size)));
        }
    }

    float latticeCoordinate(const Axis& a) {
        const auto i = std::int32_t(below(std::uint32_t(a.cells + 3))) - 1;
        return below(4) == 0 ? float(double(a.origin) + (i + 0.5) * double(a.size)) : boundary(a, i);
    }

    // A boundary near a coordinate, or a few units in the last place off it.
    float nearBoundary(const Axis& a, double x) {
        float f = boundary(a, std::int32_t(std::lround((x - double(a.origin)) / double(a.size))));
        if (below(2) == 0) {
            const int steps = int(below(5)) - 2;
            for (int i = 0; i < std::abs(steps); ++i) f = std::nextafter(f, steps > 0 ? 1e30f : -1e30f);
        }
        return f;
    }

    // A walk of short steps, as the roads and outlines of a real map run: most segments stay inside
    // one cell or cross into a neighbour, some end on a boundary or a corner or just off one, some
    // repeat the vertex before. Small steps keep whole shapes inside one cell.
    MapShape walk() {
        MapShape s;
        const double steps[] = {0.01, 0.1, 0.3, 1.0};
        const double step = steps[below(4)];
        double lon = uniform(-0.5, m_lon.cells + 0.5), lat = uniform(-0.5, m_lat.cells + 0.5);  // in cells
        const std::uint32_t n = 1 + below(30);
        for (std::uint32_t v = 0; v < n; ++v) {
            const double x = double(m_lon.origin) + lon * double(m_lon.size);
            const double y = double(m_lat.origin) + lat * double(m_lat.size);
            float fLon = float(x), fLat = float(y);
            const std::uint32_t snap = below(12);
            if (snap == 0 || snap == 2) fLon = nearBoundary(m_lon, x);
            if (snap == 1 || snap == 2) fLat = nearBoundary(m_lat, y);
            add(s, fLon, fLat);
            if (below(8) == 0) continue;  // the next vertex repeats this one
            lon += uniform(-step, step);
            lat += uniform(-step, step);
        }
        return s;
    }

    // A star-shaped ring around a point of the grid, up to larger than the grid, some vertices on
    // boundaries.
    MapShape blob() {
        MapShape s;
        const double cLon = uniform(double(m_lon.origin), double(m_lon.origin) + m_lon.cells * double(m_lon.size));
        const double cLat = uniform(double(m_lat.origin), double(m_lat.origin) + m_lat.cells * double(m_lat.size));
        const double reach = uniform(0.2, 1.5) * std::max(m_lon.cells, m_lat.cells) * double(m_lon.size);
        const std::uint32_t n = 3 + below(40);
        for (std::uint32_t v = 0; v < n; ++v) {
            const double angle = 6.283185307179586 * v / n;
            const double r = reach * uniform(0.3, 1.0);
            float lon = float(cLon + r * std::cos(angle));
            float lat = float(cLat + r * std::sin(angle));
            if (below(4) == 0) lon = boundary(m_lon, std::int32_t(std::lround((lon - m_lon.origin) / m_lon.size)));
            if (below(4) == 0) lat = boundary(m_lat, std::int32_t(std::lround((lat - m_lat.origin) / m_lat.size)));
            add(s, lon, lat);
        }
        return s;
    }

    void add(MapShape& s, float lon, float lat) {
        m_map.appendVertex(s, GeoPoint{lon, lat});
        widenBox(s, lon, lat);
    }

    MapData& m_map;  // whose vertex store holds the shapes' vertices
    std::mt19937 m_rng;
    Axis m_lon;
    Axis m_lat;
};

struct GridCase {
    const char* name;
    float minLon, minLat, cellSize;
    std::int32_t lonCells, latCells;
    int shapes = 1000;  // fewer on a large grid, whose per-cell reference is slow
};

const GridCase kGrids[] = {
    {"unit cells at the origin", 0, 0, 1.0f, 9, 7},
    {"quarter cells", 10.0f, 50.0f, 0.25f, 12, 10},
    {"cells of the finest level", 37.502918f, 55.77737f, float(120.0 / 60000.0), 14, 11},
    {"a negative origin", -3.5f, -1.25f, 0.5f, 10, 8},
    {"a single cell", 5.0f, 5.0f, 0.3f, 1, 1},
    {"a single row", -120.0f, 45.0f, 0.05f, 20, 1},
    {"near the date line and the pole", 179.5f, -89.5f, 0.125f, 6, 9},
    {"cells below the rounding of their coordinates", 3.0e9f, 0, 0.002f, 6, 6},
    // Rectangles whose edges are rounded (a cell's east edge and its neighbour's west edge can
    // differ) and floats coarser than a cell, still searched by neighbourhoods.
    {"cells finer than the floats near them", 3000.3f, -2000.7f, 1.3e-6f, 14, 11},
    {"cells near the finest that are searched", 1.0e6f, -7.5e5f, 4.0e-6f, 9, 9},
    // Long thin grids: outlines that run back and forth along them note thousands of cells, out of
    // order, and cross the same column in the same row many times.
    {"a long thin grid", 12.0f, 55.0f, 0.01f, 2500, 2, 300},
    {"a tall thin grid", -70.0f, -30.0f, 0.02f, 2, 400},
};

TEST(ShapeCellFinder, GivesTheCellsOfThePerCellDefinitionForRandomShapes) {
    std::uint32_t seed = 1;
    for (const GridCase& g : kGrids) {
        SCOPED_TRACE(g.name);
        MapData map;
        map.minLon = g.minLon;
        map.minLat = g.minLat;
        const MapLevel level = levelOf(g.cellSize, g.lonCells, g.latCells);
        ShapeCellFinder finder(levelGeometry(map, level));
        // Its notes reduced to what they mean as soon as there are two of them: the same cells. It
        // takes the vertices from one loading that its two searches of a shape share, as the finders
        // of several levels do.
        ShapeCellFinder reducing(levelGeometry(map, level), 2);
        ShapeVertices shared;
        ShapeGenerator shapes(seed++, map, level);
        std::vector<std::uint32_t> cells;
        std::vector<std::uint32_t> reduced;
        for (int i = 0; i < g.shapes; ++i) {
            const MapShape shape = shapes.next();  // likely at the address of the shape before
            shared.forget();
            finder.polylineCells(shape, map.vertices(shape), cells);
            ASSERT_EQ(cells, reference::perCellCells(map, level, shape, Kind::polyline)) << "polyline " << i;
            reducing.polylineCells(shape, map.vertices(shape), reduced, &shared);
            ASSERT_EQ(reduced, cells) << "polyline " << i;
            finder.polygonCells(shape, map.vertices(shape), cells);
            ASSERT_EQ(cells, reference::perCellCells(map, level, shape, Kind::polygon)) << "polygon " << i;
            reducing.polygonCells(shape, map.vertices(shape), reduced, &shared);
            ASSERT_EQ(reduced, cells) << "polygon " << i;
        }
    }
}

// A zigzag of 64 segments, each across the 2000 columns of the grid and 30 rows up.
MapShape zigzag(MapData& map) {
    MapShape s;
    for (int v = 0; v < 64; ++v) {
        const float lon = v % 2 == 0 ? 0.005f : 19.995f;
        const float lat = 0.005f + 0.3f * float(v);
        map.appendVertex(s, {lon, lat});
        widenBox(s, lon, lat);
    }
    return s;
}

// The search polls its watch within a shape and ends where it is told to; a shape whose cells alone
// pass the budget (a polygon covering the grid) is refused before they are listed.
TEST(ShapeCellFinder, AnswersToItsWatchWithinAShape) {
    MapData map;
    map.minLon = map.minLat = 0;
    const MapLevel level = levelOf(0.01f, 2000, 2000);
    const MapShape line = zigzag(map);
    const MapShape square = shapeOf(map, {{0.005, 0.005}, {0.005, 19.995}, {19.995, 19.995}, {19.995, 0.005}});
    std::vector<std::uint32_t> cells;
    std::vector<std::uint32_t> whole;
    ShapeCellFinder(levelGeometry(map, level)).polylineCells(line, map.vertices(line), whole);
    {
        ShapeCellFinder finder(levelGeometry(map, level));
        int polls = 0;
        finder.watch({[&] { return ++polls == 3; }, nullptr});
        EXPECT_THROW(finder.polylineCells(line, map.vertices(line), cells), SearchStopped);
        EXPECT_EQ(polls, 3);
        finder.watch({});
        finder.polylineCells(line, map.vertices(line), cells);  // a stopped search leaves nothing behind
        EXPECT_EQ(cells, whole);
    }
    {
        // Room for the outline's cells, not for the four million covered (16 bytes each in the file).
        ListBudget budget({std::uint64_t{16} << 20, 0, ~std::uint64_t{0}, 0}, 1);
        ListBudget::Share share(&budget, 0);
        ShapeCellFinder finder(levelGeometry(map, level));
        finder.watch({{}, &share});
        finder.polylineCells(line, map.vertices(line), cells);
        EXPECT_EQ(cells, whole);
        EXPECT_THROW(finder.polygonCells(square, map.vertices(square), cells), MapLimitError);
    }
}

TEST(AssignPolylinesToCells, HonoursAnAbortWithinALongSearch) {
    RecordingDriver d;
    MapData& map = d.map();
    map.minLon = map.minLat = 0;
    map.levels.push_back(levelOf(0.01f, 2000, 2000));
    map.polylines = {zigzag(map), zigzag(map)};
    d.abortAtPump = 2;  // the first pump is that of the first shape, the next one within its search
    AssignPolylinesToCells(map, d, mapExtents(map), 0);
    EXPECT_EQ(d.pumps, 2u);
    EXPECT_TRUE(map.levels[0].polylineCells.empty());
}

TEST(AssignPolygonsToCells, GivesTheListsOfThePerCellDefinitionForAWholeLevel) {
    RecordingDriver d;
    MapData& map = d.map();
    map.minLon = 20.0f;
    map.minLat = 40.0f;
    map.levels = {levelOf(0.125f, 16, 12), levelOf(0.5f, 4, 3)};
    ShapeGenerator shapes(99, map, map.levels[0]);
    for (int i = 0; i < 300; ++i) {
        MapShape s = shapes.next();
        s.dataLevel = std::uint8_t(i % 3 == 0 ? 1 : 0);
        map.polylines.push_back(s);
        map.polygons.push_back(std::move(s));
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        AssignPolylinesToCells(d.map(), d, mapExtents(map), i);
        AssignPolygonsToCells(d.map(), d, mapExtents(map), i);
        for (const Kind kind : {Kind::polyline, Kind::polygon}) {
            const CellLists want = reference::perCellLists(map, i, kind);
            const CellLists& got = kind == Kind::polyline ? map.levels[i].polylineCells : map.levels[i].polygonCells;
            EXPECT_EQ(got.cell, want.cell);
            EXPECT_EQ(got.start, want.start);
            EXPECT_EQ(got.ids, want.ids);
        }
    }
}

// Cutting a level's shapes into ranges and joining their lists in index order gives the lists of the
// whole level at once, for any cut, with shapes on other levels and empty ranges among them.
TEST(JoinRangeCells, GivesTheListsOfTheWholeLevelForAnyCutIntoRanges) {
    RecordingDriver d;
    MapData& map = d.map();
    map.minLon = 20.0f;
    map.minLat = 40.0f;
    map.levels = {levelOf(0.125f, 16, 12), levelOf(0.5f, 4, 3)};
    ShapeGenerator shapes(7, map, map.levels[0]);
    for (int i = 0; i < 400; ++i) {
        MapShape s = shapes.next();
        s.dataLevel = std::uint8_t(i % 5 == 0 ? 1 : 0);
        map.polylines.push_back(s);
        map.polygons.push_back(std::move(s));
    }
    const std::atomic<bool> noAbort{false};
    std::mt19937 rng(3);
    for (std::uint32_t i = 0; i < 2; ++i) {
        AssignPolylinesToCells(d.map(), d, mapExtents(map), i);
        AssignPolygonsToCells(d.map(), d, mapExtents(map), i);
    }
    for (const ShapeKind kind : {ShapeKind::polyline, ShapeKind::polygon}) {
        for (int trial = 0; trial < 20; ++trial) {
            // Random cut points, repeats allowed (empty ranges); the last range runs past the end.
            std::vector<std::uint32_t> cuts{0, 500};
            const auto extra = std::uniform_int_distribution<int>(0, 12)(rng);
            for (int c = 0; c < extra; ++c) cuts.push_back(std::uniform_int_distribution<std::uint32_t>(0, 400)(rng));
            std::sort(cuts.begin(), cuts.end());
            std::vector<std::vector<CellLists>> ranges;  // per range, its lists of every level
            for (std::size_t c = 0; c + 1 < cuts.size(); ++c)
                ranges.push_back(AssignShapeRangeToCells(map, kind, cuts[c], cuts[c + 1], noAbort));
            for (std::uint32_t i = 0; i < 2; ++i) {
                std::vector<CellLists> level;
                for (const std::vector<CellLists>& r : ranges) level.push_back(r.at(i));
                const CellLists joined = JoinRangeCells(level);
                const CellLists& whole =
                    kind == ShapeKind::polyline ? map.levels[i].polylineCells : map.levels[i].polygonCells;
                SCOPED_TRACE(testing::Message() << "level " << i << " trial " << trial);
                EXPECT_EQ(joined.cell, whole.cell);
                EXPECT_EQ(joined.start, whole.start);
                EXPECT_EQ(joined.ids, whole.ids);
            }
        }
    }
}

}  // namespace
}  // namespace zelm::grid
