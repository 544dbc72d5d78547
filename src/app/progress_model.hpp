#pragma once
// What the progress window shows, kept on the conversion's side: the stages move bars and counters
// here at full speed, and only the shown state travels to the window (see LatestValue).

#include <array>
#include <cstdint>

#include "map/stage_context.hpp"

namespace zelm::app {

// A bar's range is 0..max. Like the bar control of the layouts, the bar keeps its position inside the
// range: a position past the end shows a full bar, and a smaller range pulls the position back.
struct BarState {
    std::uint32_t max = 100;
    std::uint32_t position = 0;
    bool operator==(const BarState&) const = default;
};

void setBarRange(BarState& bar, std::uint32_t max);
void setBarPosition(BarState& bar, std::uint32_t position);

// The range and value handed to a widget whose numbers are int: a range past INT_MAX is scaled down
// with its position, so the bar still shows the same fraction.
struct BarWidgetValues {
    int maximum = 0;
    int value = 0;
    bool operator==(const BarWidgetValues&) const = default;
};
[[nodiscard]] BarWidgetValues barWidgetValues(const BarState& bar);

// The six bars and the three counters as last shown (set counters reach the screen only through
// showCounts()).
struct ProgressState {
    std::array<BarState, kBarCount> bars{};
    std::array<std::int32_t, kCounterCount> shownCounts{};
    bool operator==(const ProgressState&) const = default;
};

class ProgressModel : public ProgressDisplay {
public:
    // The state of a new window: every bar 0..100 at 0, every counter 0 and shown as 0.
    void reset();
    void setRange(Bar bar, std::uint32_t max) override;
    void setPosition(Bar bar, std::uint32_t position) override;
    void setCounter(Counter counter, std::int32_t value) override;
    void showCounts() override;

    [[nodiscard]] const ProgressState& state() const { return m_state; }
    // True, once, when the shown state has changed since the previous call.
    [[nodiscard]] bool takeChange();

private:
    ProgressState m_state;
    std::array<std::int32_t, kCounterCount> m_counters{};
    bool m_changed = false;
};

}  // namespace zelm::app
