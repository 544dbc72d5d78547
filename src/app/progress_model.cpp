/*
 * Keeps bar positions within their ranges, scales them to int for the widgets and records whether
 * the shown state has changed. The bar setters compare before and after, so a call that alters
 * nothing marks no change.
 */
#include "app/progress_model.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace zelm::app {

void setBarRange(BarState& bar, std::uint32_t max) {
    bar.max = max;
    // The old position is not remembered: 80 of 100, cut to a range of 50, stays at 50 when the
    // range grows back.
    bar.position = std::min(bar.position, max);
}

void setBarPosition(BarState& bar, std::uint32_t position) { bar.position = std::min(position, bar.max); }

BarWidgetValues barWidgetValues(const BarState& bar) {
    constexpr std::uint32_t kIntMax = std::numeric_limits<int>::max();
    const std::uint32_t position = std::min(bar.position, bar.max);
    if (bar.max <= kIntMax) return {int(bar.max), int(position)};
    // The product needs 64 bits: 1000000000 of 4000000000 becomes 536870911 of 2147483647.
    return {int(kIntMax), int(std::uint64_t{position} * kIntMax / bar.max)};
}

void ProgressModel::reset() {
    m_state = ProgressState{};
    m_counters = {};
    m_changed = true;
}

void ProgressModel::setRange(Bar bar, std::uint32_t max) {
    BarState& b = m_state.bars[std::size_t(bar)];
    const BarState before = b;
    setBarRange(b, max);
    m_changed = m_changed || b != before;
}

void ProgressModel::setPosition(Bar bar, std::uint32_t position) {
    BarState& b = m_state.bars[std::size_t(bar)];
    const BarState before = b;
    setBarPosition(b, position);
    m_changed = m_changed || b != before;
}

// Leaves m_changed alone, since the shown counts stay as they were.
void ProgressModel::setCounter(Counter counter, std::int32_t value) { m_counters[std::size_t(counter)] = value; }

void ProgressModel::showCounts() {
    if (m_state.shownCounts == m_counters) return;
    m_state.shownCounts = m_counters;
    m_changed = true;
}

bool ProgressModel::takeChange() { return std::exchange(m_changed, false); }

}  // namespace zelm::app
