#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "app/dialog_units.hpp"
#include "app/latest_value.hpp"
#include "app/output_name.hpp"
#include "app/progress_model.hpp"

namespace zelm::app {
namespace {

TEST(OutputPathForInput, ReplacesFromTheLastDotOfTheWholePath) {
    struct Case {
        std::string_view input;
        std::string output;
    };
    const Case cases[] = {
        {"/maps/roads.mp", "/maps/roads.zelm"},
        {"C:\\maps\\roads.mp", "C:\\maps\\roads.zelm"},
        {"/my.maps/roads", "/my.zelm"},  // the dot of a folder counts
        {"C:\\my.maps\\roads", "C:\\my.zelm"},
        {"/maps/roads", ".zelm"},  // no dot at all
        {"", ".zelm"},
        {"/maps/roads.tar.mp", "/maps/roads.tar.zelm"},
        {"/maps/.mp", "/maps/.zelm"},
        {"/maps/roads.", "/maps/roads.zelm"},
        {"/карты/дороги.mp", "/карты/дороги.zelm"},  // UTF-8 bytes: a '.' is never part of a sequence
    };
    for (const Case& c : cases) EXPECT_EQ(outputPathForInput(c.input), c.output) << "input '" << c.input << "'";
}

TEST(DialogUnits, AverageWidthIsHalfOfTheAlphabetOver26Rounded) {
    struct Case {
        int alphabet;
        int height;
        int x;
    };
    // 52 letters of 6 pixels average: 312 / 26 = 12, halved: 6.
    const Case cases[] = {{312, 13, 6}, {311, 13, 6}, {285, 13, 5}, {286, 16, 6}, {337, 16, 6}, {338, 16, 7}};
    for (const Case& c : cases) {
        const DialogBaseUnits base = baseUnitsFromFont(c.alphabet, c.height);
        EXPECT_EQ(base.x, c.x) << "alphabet width " << c.alphabet;
        EXPECT_EQ(base.y, c.height);
    }
}

TEST(DialogUnits, ConvertPositionAndSizeSeparatelyRoundingHalfUp) {
    const DialogBaseUnits base{6, 13};
    // 68 * 13 / 8 = 110.5 rounds up; 7 * 13 / 8 = 11.375 rounds down.
    EXPECT_EQ(toPixels({290, 68, 0, 0}, base), (PixelRect{435, 111, 0, 0}));
    EXPECT_EQ(toPixels({233, 7, 50, 14}, base), (PixelRect{350, 11, 75, 23}));
    // The size does not depend on the position: 3 + 3 units are not converted as the edge at 6.
    EXPECT_EQ(toPixels({3, 3, 3, 3}, base), (PixelRect{5, 5, 5, 5}));
    EXPECT_EQ(mulDiv(-3, 3, 2), -5);                                       // half away from zero
    EXPECT_EQ(mulDiv(std::numeric_limits<int>::max(), 4, 8), 1073741824);  // no overflow in between
}

TEST(BarState, KeepsThePositionInsideTheRange) {
    BarState bar;
    EXPECT_EQ(bar, (BarState{100, 0}));
    setBarPosition(bar, 150);
    EXPECT_EQ(bar, (BarState{100, 100}));
    setBarRange(bar, 40);
    EXPECT_EQ(bar, (BarState{40, 40}));
    setBarRange(bar, 0);
    EXPECT_EQ(bar, (BarState{0, 0}));
    setBarPosition(bar, 1);
    EXPECT_EQ(bar, (BarState{0, 0}));
}

TEST(BarState, WidgetValuesKeepTheFractionPastTheIntRange) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    constexpr int kIntMax = std::numeric_limits<int>::max();
    EXPECT_EQ(barWidgetValues({0, 0}), (BarWidgetValues{0, 0}));
    EXPECT_EQ(barWidgetValues({100, 37}), (BarWidgetValues{100, 37}));
    EXPECT_EQ(barWidgetValues({std::uint32_t(kIntMax), 5}), (BarWidgetValues{kIntMax, 5}));
    EXPECT_EQ(barWidgetValues({kMax, kMax}), (BarWidgetValues{kIntMax, kIntMax}));
    EXPECT_EQ(barWidgetValues({kMax, kMax / 2}), (BarWidgetValues{kIntMax, kIntMax / 2}));
}

TEST(ProgressModel, CountersReachTheShownStateOnlyThroughShowCounts) {
    ProgressModel model;
    model.reset();
    EXPECT_TRUE(model.takeChange());
    EXPECT_FALSE(model.takeChange());

    model.setCounter(Counter::point, 5);
    model.setCounter(Counter::polygon, 2);
    EXPECT_FALSE(model.takeChange());
    EXPECT_EQ(model.state().shownCounts[0], 0);
    model.showCounts();
    EXPECT_TRUE(model.takeChange());
    EXPECT_EQ(model.state().shownCounts, (std::array<std::int32_t, kCounterCount>{5, 0, 2}));
    model.showCounts();  // nothing new to show
    EXPECT_FALSE(model.takeChange());

    model.setPosition(Bar::loading, 0);  // no visible change
    EXPECT_FALSE(model.takeChange());
    model.setRange(Bar::level, 6);
    model.setPosition(Bar::level, 2);
    EXPECT_TRUE(model.takeChange());
    EXPECT_EQ(model.state().bars[std::size_t(Bar::level)], (BarState{6, 2}));

    model.reset();  // the next conversion's window starts afresh
    EXPECT_EQ(model.state(), ProgressState{});
    model.showCounts();
    EXPECT_EQ(model.state().shownCounts[0], 0);
}

TEST(LatestValue, WakesOnceAndHandsOverTheNewest) {
    LatestValue<int> box;
    EXPECT_FALSE(box.take().has_value());
    EXPECT_TRUE(box.put(1));
    EXPECT_FALSE(box.put(2));  // a wake-up is already on its way
    EXPECT_EQ(box.take(), 2);
    EXPECT_FALSE(box.take().has_value());
    EXPECT_TRUE(box.put(3));  // everything was taken: wake again
    EXPECT_EQ(box.take(), 3);
}

TEST(LatestValue, LastValuePutIsAlwaysTakenAcrossThreads) {
    constexpr int kLast = 200000;
    LatestValue<int> box;
    std::atomic<int> wakeUps{0};
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 1; i <= kLast; ++i) {
            if (box.put(i)) ++wakeUps;
        }
        done = true;
    });
    // The consumer takes only after a wake-up, as the window does, and stops once the producer has
    // finished and every wake-up has been answered.
    int seen = 0;
    int answered = 0;
    for (;;) {
        const bool finished = done.load();
        if (wakeUps.load() == answered) {
            if (finished) break;
            std::this_thread::yield();
            continue;
        }
        ++answered;
        if (const std::optional<int> v = box.take()) {
            EXPECT_GT(*v, seen);
            seen = *v;
        }
    }
    producer.join();
    EXPECT_EQ(seen, kLast);
}

}  // namespace
}  // namespace zelm::app
