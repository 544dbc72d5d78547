/*
 * Checks how a level's grid is sized from its scale and the map's bounds, and how points are then
 * listed by cell. BuildLevelGrid has to run before points are assigned, because the cell numbers
 * depend on the grid. The lists keep the occupied cells, where each one's ids start, and the ids
 * themselves, which are indexes into the map's points. Lists made for the whole level serve as the
 * reference for lists made from ranges of points and joined. RecordingDriver holds the map in
 * these tests and records pumps and progress.
 */
#include "grid/level_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "../support/recording_driver.hpp"
#include "grid/shape_cells.hpp"

namespace zelm::grid {
namespace {

using test::RecordingDriver;

// Longitude comes before latitude and both minimums before the maximums; all four are floats, so a
// swapped pair would compile unnoticed. Each scale adds one level, whose grid is still to be
// built.
MapData mapWithBounds(float minLon, float minLat, float maxLon, float maxLat, std::vector<std::int32_t> scales) {
    MapData map;
    map.minLon = minLon;
    map.minLat = minLat;
    map.maxLon = maxLon;
    map.maxLat = maxLat;
    for (const std::int32_t s : scales) {
        MapLevel level;
        level.scale = s;
        map.levels.push_back(level);
    }
    return map;
}

// The inline truncation equals the library's for every double: random bit patterns (all magnitudes,
// NaN and infinities among them), the values next to whole numbers and to 2^52, and signed zeros.
TEST(CellCoordinate, TruncatesAsTheLibraryDoes) {
    const auto same = [](double v) {
        const double want = std::trunc(v);
        const double got = truncated(v);
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(want)) return std::isnan(got);
        return got == want;  // a zero's sign aside, which no comparison sees
    };
    // From 2^52 on a double has no fraction bits left, so the values around it show whether large
    // numbers are passed through unchanged.
    std::vector<double> values = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::nan(""), 0x1p52, -0x1p52, 0x1p63, -0x1p63};
    for (const double whole : {1.0, 2.0, 3.0, 1e6, 0x1p31, 0x1p32, 0x1p51, 0x1p52, 0x1p53})
        for (const double w : {whole, -whole})
            values.insert(values.end(), {std::nextafter(w, 0.0), w, std::nextafter(w, 2 * w)});
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<double>(rng()));
    // Random bit patterns spread over all exponents and seldom fall in this range, so it gets
    // values of its own.
    for (int i = 0; i < 200000; ++i)  // quotients of the size a grid gives
        values.push_back(std::uniform_real_distribution<double>(-1e7, 1e7)(rng));
    for (const double v : values) EXPECT_TRUE(same(v)) << v;
}

TEST(BuildLevelGrid, SizesCellsInSinglePrecisionAndAddsOneCellPerAxis) {
    EXPECT_EQ(cellSizeFor(120, 5), float(120.0 / 60000.0));
    EXPECT_GT(double(cellSizeFor(120, 5)), 0.002);  // the float nearest to 0.002 lies above it
    EXPECT_EQ(cellSizeFor(800000, 0), 80.0f);

    struct Case {
        const char* name;
        float maxLon, maxLat;
        std::int32_t scale;
        int g;
        std::int32_t lonCells, latCells;
    };
    // Scale 800000 with g = 0 gives 80 degrees, so scale 10000 gives 1 degree. A width of 2.0 then
    // makes 2 + 1 = 3 columns and a height of 1.0 makes 2 rows. The extra cell takes the points
    // lying exactly on the east or north bound.
    const Case cases[] = {
        {"an exact multiple still gets the extra cell", 2.0f, 1.0f, 10000, 0, 3, 2},
        {"a map of one longitude has one column", 0.0f, 0.5f, 5000, 3, 1, 5},
        // 0.006f / 0.002f in floats lies just below 3: one column fewer than decimal arithmetic gives.
        {"a quotient just below a whole number", 0.006f, 0.0f, 120, 5, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapData map = mapWithBounds(0, 0, c.maxLon, c.maxLat, {c.scale});
        BuildLevelGrid(map, mapExtents(map), 0, c.g);
        const MapLevel& level = map.levels[0];
        EXPECT_EQ(level.cellSizeLat, cellSizeFor(c.scale, c.g));
        EXPECT_EQ(level.cellSizeLon, level.cellSizeLat);
        EXPECT_EQ(level.lonCells, c.lonCells);
        EXPECT_EQ(level.latCells, c.latCells);
        // Both factors are widened before the multiplication, so the expected product cannot
        // overflow 32 bits.
        EXPECT_EQ(level.cellCount(), std::uint64_t(c.lonCells) * std::uint64_t(c.latCells));
    }
}

TEST(BuildLevelGrid, GivesAMapWithoutCoordinatesNoCells) {
    // The bounds are left at their start constants, so the extra cell per axis must not be added:
    // the count has to be 0, not 1.
    MapData map =
        mapWithBounds(kBoundsMinStart, kBoundsMinStart, kBoundsMaxStart, kBoundsMaxStart, {120, 8000, 800000});
    for (std::uint32_t i = 0; i < 3; ++i)
        for (int g = 0; g < 6; ++g) {
            BuildLevelGrid(map, mapExtents(map), i, g);
            EXPECT_EQ(map.levels[i].cellCount(), 0u);
        }
}

// The point is listed on the levels from dataLevel to endLevel, both included. hasPosition must be
// set here, since a point without it is listed on no level.
MapPoint pointAt(float lon, float lat, std::uint8_t dataLevel = 0, std::uint8_t endLevel = 0) {
    MapPoint p;
    p.lon = lon;
    p.lat = lat;
    p.dataLevel = dataLevel;
    p.endLevel = endLevel;
    p.hasPosition = true;
    return p;
}

TEST(AssignPointsToCells, PutsEachPointInTheCellEastAndNorthOfABoundary) {
    RecordingDriver d;
    MapData& map = d.map();
    map = mapWithBounds(10.0f, 20.0f, 12.0f, 21.0f, {30000, 30000});  // g = 5: cells of 0.5 degree
    map.points = {pointAt(10.0f, 20.0f), pointAt(11.5f, 20.2f), pointAt(12.0f, 21.0f), pointAt(11.5f, 20.4f, 0, 1),
                  pointAt(11.6f, 20.1f, 1, 1)};
    map.points.push_back(MapPoint{});  // a point without a position is listed nowhere
    for (std::uint32_t i = 0; i < 2; ++i) {
        BuildLevelGrid(map, mapExtents(map), i, 5);
        AssignPointsToCells(d.map(), d, mapExtents(map), i);
    }
    const MapLevel& level = map.levels[0];
    ASSERT_EQ(level.lonCells, 5);
    ASSERT_EQ(level.latCells, 3);
    // Only occupied cells appear, in ascending order, and a cell's number is column * rows + row.
    // The point (11.5, 20.2) lies 1.5 / 0.5 = 3 columns east in row 0, which is cell 3 * 3 + 0 =
    // 9; (12, 21) is in column 4, row 2, which is cell 14.
    EXPECT_EQ(std::vector<std::uint32_t>(level.pointCells.cell.begin(), level.pointCells.cell.end()),
              (std::vector<std::uint32_t>{0, 3 * 3 + 0, 4 * 3 + 2}));
    const auto ids = [](const CellLists& lists, std::uint32_t cell) {
        const auto span = lists.idsOfCell(cell);
        return std::vector<std::uint32_t>(span.begin(), span.end());
    };
    EXPECT_EQ(ids(level.pointCells, 0), std::vector<std::uint32_t>{0});
    EXPECT_EQ(ids(level.pointCells, 9), (std::vector<std::uint32_t>{1, 3}));  // column 3, not 2; ascending
    EXPECT_EQ(ids(level.pointCells, 14), std::vector<std::uint32_t>{2});      // the east bound: last column
    // Point 3 spans levels 0 and 1 and so is in both lists; point 4 starts at level 1.
    EXPECT_EQ(ids(map.levels[1].pointCells, 9), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(map.levels[1].pointCells.ids.size(), 2u);
    EXPECT_EQ(d.ranges(Bar::point), (std::vector<std::int64_t>{0, 0}));
}

TEST(AssignPointsToCells, ReturnsRightAfterThePumpThatDeliversTheAbort) {
    RecordingDriver d;
    MapData& map = d.map();
    // Cells of 80 degrees over a map of 1 degree make a single cell, so the number of ids below is
    // the number of points handled before the abort.
    map = mapWithBounds(0, 0, 1, 1, {800000});
    map.points.assign(25000, pointAt(0.5f, 0.5f));
    BuildLevelGrid(map, mapExtents(map), 0, 0);
    d.abortAtPump = 3;
    AssignPointsToCells(d.map(), d, mapExtents(map), 0);
    EXPECT_EQ(d.pumps, 3u);
    // What was listed before the abort stays in the lists; the remaining 5000 points are left out.
    EXPECT_EQ(map.levels[0].pointCells.ids.size(), 20000u);
    EXPECT_EQ(d.positions(Bar::point), (std::vector<std::int64_t>{0, 1000, 2500}));
}

// Points cut into ranges for worker threads and joined in index order are listed as the whole level
// lists them, for any cut, with points on other levels, without a position and beyond the grid.
TEST(AssignPointRangeToCells, JoinsIntoTheListsOfTheWholeLevelForAnyCut) {
    RecordingDriver d;
    MapData& map = d.map();
    map = mapWithBounds(10.0f, 20.0f, 12.0f, 21.0f, {30000, 60000});
    std::mt19937 rng(9);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int p = 0; p < 3000; ++p) {
        // The coordinates reach 0.2 degrees past the bounds on every side. Every seventh point
        // starts at level 1, so the two levels list different points.
        MapPoint point = pointAt(uniform(9.8f, 12.2f), uniform(19.8f, 21.2f), std::uint8_t(p % 7 == 0), 1);
        // Multiples of 0.5 from 10.0 to 12.0 are exact in a float, so these points lie exactly on
        // a boundary.
        if (p % 4 == 0) point.lon = 10.0f + 0.5f * float(p % 5);  // on a column boundary
        if (p % 50 == 0) point.hasPosition = false;
        map.points.push_back(point);
    }
    const std::atomic<bool> noAbort{false};
    // The grids must exist before the ranges are listed: AssignPointRangeToCells gets only the
    // map, neither extents nor a granularity.
    for (std::uint32_t i = 0; i < 2; ++i) {
        BuildLevelGrid(map, mapExtents(map), i, 5);
        AssignPointsToCells(d.map(), d, mapExtents(map), i);
    }
    for (int trial = 0; trial < 10; ++trial) {
        // Trial 0 has one range over everything, and each further trial adds a cut. Equal cuts
        // give an empty range.
        std::vector<std::uint32_t> cuts{0, 3500};  // the last range runs past the end
        for (int c = 0; c < trial; ++c) cuts.push_back(std::uniform_int_distribution<std::uint32_t>(0, 3000)(rng));
        std::sort(cuts.begin(), cuts.end());
        std::vector<std::vector<CellLists>> ranges;  // per range, its lists of every level
        // Neighbouring ranges share a cut, so the first index is included and the last is not;
        // otherwise a point at a cut would be listed twice.
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c)
            ranges.push_back(AssignPointRangeToCells(map, cuts[c], cuts[c + 1], noAbort));
        for (std::uint32_t i = 0; i < 2; ++i) {
            // The lists come grouped by range and are joined by level, so each range's list of
            // level i is collected here, in index order to keep the ids ascending.
            std::vector<CellLists> level;
            for (const std::vector<CellLists>& r : ranges) level.push_back(r.at(i));
            const CellLists joined = JoinRangeCells(level);
            const CellLists& whole = map.levels[i].pointCells;
            SCOPED_TRACE(testing::Message() << "level " << i << " trial " << trial);
            // A cell with points on both sides of a cut must come out as one entry: ids 1 and 3 of
            // one cell, cut at 2, are joined to {1, 3}.
            EXPECT_EQ(joined.cell, whole.cell);
            EXPECT_EQ(joined.start, whole.start);
            EXPECT_EQ(joined.ids, whole.ids);
        }
    }
    // With the flag already set before the call, no point may be listed on any level.
    const std::atomic<bool> aborted{true};
    for (const CellLists& level : AssignPointRangeToCells(map, 0, 3000, aborted)) EXPECT_TRUE(level.empty());
}

}  // namespace
}  // namespace zelm::grid
