#pragma once
// A driver for tests: holds the map, records every call the stages make on the progress display, and
// can raise the user's abort at a chosen pump or at a chosen test of the abort flag.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/driver.hpp"
#include "map/map_data.hpp"

namespace zelm::test {

struct ProgressEvent {
    enum class Kind { range, position, counter, showCounts, show, repaint, pump, open, close, stage };
    Kind kind;
    int which = 0;           // Bar, Counter or Stage as int, 0 otherwise
    std::int64_t value = 0;  // range max, position or counter value

    bool operator==(const ProgressEvent&) const = default;
};

class RecordingProgress final : public ProgressDisplay {
public:
    explicit RecordingProgress(std::vector<ProgressEvent>& events) : m_events(events) {}
    void show() override { m_events.push_back({ProgressEvent::Kind::show}); }
    void setRange(Bar bar, std::uint32_t max) override {
        m_events.push_back({ProgressEvent::Kind::range, int(bar), max});
    }
    void setPosition(Bar bar, std::uint32_t position) override {
        m_events.push_back({ProgressEvent::Kind::position, int(bar), position});
    }
    void setCounter(Counter counter, std::int32_t value) override {
        m_events.push_back({ProgressEvent::Kind::counter, int(counter), value});
    }
    void showCounts() override { m_events.push_back({ProgressEvent::Kind::showCounts}); }
    void repaint() override { m_events.push_back({ProgressEvent::Kind::repaint}); }

private:
    std::vector<ProgressEvent>& m_events;
};

class RecordingDriver final : public Driver {
public:
    // The map the test hands to the stages beside the driver.
    MapData& map() { return m_map; }
    bool abortRequested() const override {
        ++abortChecks;
        if (abortAtCheck != 0 && abortChecks >= abortAtCheck) m_abort = true;
        return m_abort;
    }
    void pumpMessages() override {
        ++pumps;
        if (recordPumps) events.push_back({ProgressEvent::Kind::pump});
        if (abortAtPump != 0 && pumps == abortAtPump) m_abort = true;
        if (onPump) onPump();
    }
    void stageStarted(Stage stage) override {
        if (recordStages) events.push_back({ProgressEvent::Kind::stage, int(stage)});
    }
    ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view text) override { errorBoxWithReason(text, {}); }
    void errorBoxWithReason(std::string_view text, std::string_view reason) override {
        errors.emplace_back(text);
        reasons.emplace_back(reason);
    }
    void clearAbort() override { m_abort = abortFromStart; }
    void openProgress() override { events.push_back({ProgressEvent::Kind::open}); }
    void closeProgress() override { events.push_back({ProgressEvent::Kind::close}); }
    Warnings& warnings() override { return sink; }

    // Sets the abort flag as if the user had pressed Abort.
    void requestAbort() { m_abort = true; }

    // Events of one kind and bar/counter, in order.
    std::vector<std::int64_t> values(ProgressEvent::Kind kind, int which) const {
        std::vector<std::int64_t> out;
        for (const ProgressEvent& e : events)
            if (e.kind == kind && e.which == which) out.push_back(e.value);
        return out;
    }
    std::vector<std::int64_t> positions(Bar bar) const { return values(ProgressEvent::Kind::position, int(bar)); }
    std::vector<std::int64_t> ranges(Bar bar) const { return values(ProgressEvent::Kind::range, int(bar)); }
    std::vector<std::int64_t> counters(Counter c) const { return values(ProgressEvent::Kind::counter, int(c)); }

    std::vector<ProgressEvent> events;
    std::vector<std::string> errors;
    std::vector<std::string> reasons;  // what the terminal adds to each error box ("" for none)
    std::uint64_t pumps = 0;
    std::uint64_t abortAtPump = 0;  // the pump with this number (from 1) raises the abort; 0: never
    bool abortFromStart = false;    // clearAbort() leaves the flag set (abort before anything runs)
    bool recordPumps = false;       // also record every pump as an event
    bool recordStages = false;      // also record the start of every stage as an event
    std::function<void()> onPump;   // called at every pump
    // The abortRequested() call with this number (from 1) and every later one find the abort set, as
    // if the user had pressed Abort just before it; 0: never. abortChecks counts the calls.
    std::uint64_t abortAtCheck = 0;
    mutable std::uint64_t abortChecks = 0;
    Warnings sink;  // takes nothing unless a test sets it up

private:
    MapData m_map;
    RecordingProgress m_progress{events};
    mutable bool m_abort = false;
};

}  // namespace zelm::test
