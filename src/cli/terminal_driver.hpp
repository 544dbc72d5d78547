#pragma once
// The driver of a conversion started from the terminal: progress drawn on stderr when it is a
// terminal, Ctrl-C as the user's abort, error boxes as their text on stderr, followed by the
// system's reason when there is one.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/driver.hpp"

namespace zelm::cli {

// What the status line shows: every bar as a percentage of its range, the counters as last shown and
// the stage that runs.
struct StatusFigures {
    std::array<unsigned, kBarCount> percent{};
    std::array<std::int32_t, kCounterCount> counts{};
    Stage stage = Stage::reading;
};

// The status line for a terminal `columns` wide, of at most columns - 1 characters (a line that
// reaches the last column wraps on many terminals, and a wrapped line cannot be redrawn in place):
// every bar and the counters when they fit, else the bars of the running stage (its name when it moves
// none) and the counters, then the same with short names, and last that cut to the width.
[[nodiscard]] std::string statusLine(const StatusFigures& figures, std::size_t columns);

class TerminalProgress final : public ProgressDisplay {
public:
    explicit TerminalProgress(bool draw) : m_draw(draw) {}
    void setRange(Bar bar, std::uint32_t max) override;
    void setPosition(Bar bar, std::uint32_t position) override;
    void setCounter(Counter counter, std::int32_t value) override;
    void showCounts() override;
    void repaint() override { redraw(true); }
    void redraw(bool force);
    void clear();
    void setStage(Stage stage);

private:
    bool m_draw;
    Stage m_stage = Stage::reading;
    std::array<std::uint32_t, kBarCount> m_max{100, 100, 100, 100, 100, 100};
    std::array<std::uint32_t, kBarCount> m_pos{};
    std::array<std::int32_t, kCounterCount> m_counters{};
    std::array<std::int32_t, kCounterCount> m_shown{};
    std::chrono::steady_clock::time_point m_last{};
    bool m_dirty = false;
    bool m_onScreen = false;
};

class TerminalDriver final : public Driver {
public:
    TerminalDriver(bool drawProgress, bool verbose);
    ~TerminalDriver() override;
    [[nodiscard]] bool abortRequested() const override;
    void pumpMessages() override;
    ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view text) override;
    void errorBoxWithReason(std::string_view text, std::string_view reason) override;
    void clearAbort() override;
    void closeProgress() override { m_progress.clear(); }
    void stageStarted(Stage stage) override;
    Warnings& warnings() override { return m_warnings; }

private:
    TerminalProgress m_progress;
    Warnings m_warnings;
    bool m_verbose;
    int m_stage = -1;
    std::chrono::steady_clock::time_point m_stageStart{};
};

}  // namespace zelm::cli
