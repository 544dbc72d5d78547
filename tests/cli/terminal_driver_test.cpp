/*
 * Checks the one-line progress text that statusLine builds for a terminal of a given width. One
 * test pins exact strings around the choice between the long and short forms, the other sweeps
 * stages and widths and looks only at the length. Both use the same percentages and counts, so
 * just the stage and the width vary.
 */
#include "cli/terminal_driver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelm::cli {
namespace {

StatusFigures figures(Stage stage) {
    StatusFigures f;
    f.percent = {100, 40, 100, 20, 0, 0};  // read, levels, points, lines, polygons, routing
    f.counts = {3137317, 407115, 785180};
    f.stage = stage;
    return f;
}

TEST(StatusLine, TheLongestFormThatLeavesTheLastColumnFree) {
    struct Case {
        Stage stage;
        std::size_t columns;
        std::string want;
    };
    // In the levels stage the full form takes 114 characters and fits 120 columns. At 80 columns
    // that stage's bars with long names would still take 91, so the 59-character short form is
    // expected.
    const Case cases[] = {
        {Stage::levels, 120,
         "read 100%  levels 40%  points 100%  lines 20%  polygons 0%  routing 0%  POI 3137317  lines 407115  "
         "polygons 785180"},
        // Narrower: the bars of the running stage with the counters, then the same with short names.
        {Stage::reading, 80, "read 100%  POI 3137317  lines 407115  polygons 785180"},
        {Stage::routing, 80, "routing 0%  POI 3137317  lines 407115  polygons 785180"},
        {Stage::writing, 80, "writing  POI 3137317  lines 407115  polygons 785180"},
        {Stage::levels, 80, "lv 40% pt 100% ln 20% pg 0% POI 3137317 ln 407115 pg 785180"},
        // Narrower still: the short form cut at the width.
        {Stage::levels, 30, "lv 40% pt 100% ln 20% pg 0% P"},
        {Stage::reading, 1, ""},
        {Stage::reading, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, stage " + std::to_string(int(c.stage)));
        EXPECT_EQ(statusLine(figures(c.stage), c.columns), c.want);
    }
}

TEST(StatusLine, NeverReachesTheLastColumn) {
    for (const Stage stage : {Stage::reading, Stage::levels, Stage::routing, Stage::writing, Stage::report}) {
        // Starts at 1 because no length is below 0.
        for (std::size_t columns = 1; columns < 140; ++columns) {
            SCOPED_TRACE(columns);
            EXPECT_LT(statusLine(figures(stage), columns).size(), columns);
        }
    }
}

}  // namespace
}  // namespace zelm::cli
