#pragma once
// The services that the stages of a conversion use of whoever drives it: the terminal front end, the
// dialog and the tests all implement this one interface, and every stage takes it (or only the map).

#include <cstdint>
#include <string_view>

namespace zelm {

struct MapData;

// The six bars of the progress display. A bar has a range 0..max (32-bit) and a position.
enum class Bar : std::uint8_t { loading, level, point, line, polygon, routing };
inline constexpr int kBarCount = 6;

// The three counters; set values are shown only by showCounts().
enum class Counter : std::uint8_t { point, line, polygon };
inline constexpr int kCounterCount = 3;

// The stages of a conversion, announced as each begins (for timings; the display shows bars instead).
enum class Stage : std::uint8_t { reading, levels, routing, writing, report, done };

class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void show() {}
    virtual void setRange(Bar bar, std::uint32_t max) = 0;
    virtual void setPosition(Bar bar, std::uint32_t position) = 0;
    virtual void setCounter(Counter counter, std::int32_t value) = 0;
    virtual void showCounts() = 0;
    virtual void repaint() {}
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual MapData& map() = 0;
    // True once the user asked the conversion to stop; tested by the stages at their fixed points.
    [[nodiscard]] virtual bool abortRequested() const = 0;
    // The points where the user interface is serviced (and where a user's abort can arrive).
    virtual void pumpMessages() = 0;
    // The progress display of the running conversion. Valid between the pipeline's creation of the
    // display and its destruction; stages only use it inside that window.
    virtual ProgressDisplay& progress() = 0;
    // Shows one text (UTF-8) to the user and returns once it has been acknowledged.
    virtual void errorBox(std::string_view text) = 0;
    // The same text, with what the system gave as the reason (and the path concerned where the text
    // names none): "Is a directory", "/x/r.html: Permission denied". The dialog shows its fixed texts
    // alone, so by default the reason is dropped; the terminal prints it after the text.
    virtual void errorBoxWithReason(std::string_view text, std::string_view /*reason*/) { errorBox(text); }
    // Called by the pipeline as each stage begins, and with Stage::done after the last one.
    virtual void stageStarted(Stage) {}
    // Called by the pipeline once both files are open, before the reading starts.
    virtual void clearAbort() {}
    // Called by the pipeline to create and destroy the display; the default display shows nothing.
    virtual void openProgress() {}
    virtual void closeProgress() {}
};

// A display that shows nothing, for drivers without a window.
class NullProgress final : public ProgressDisplay {
public:
    void setRange(Bar, std::uint32_t) override {}
    void setPosition(Bar, std::uint32_t) override {}
    void setCounter(Counter, std::int32_t) override {}
    void showCounts() override {}
};

}  // namespace zelm
