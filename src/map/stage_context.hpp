#pragma once
// What every stage of a conversion is given besides the map: the points where the user interface is
// serviced, the user's abort request, the progress display and the sink of warnings. The terminal
// front end, the dialog's worker, the worker threads of a stage and the tests each provide one.

#include <cstdint>

#include "map/warnings.hpp"

namespace zelm {

// The six bars of the progress display. A bar has a range 0..max (32-bit) and a position.
enum class Bar : std::uint8_t { loading, level, point, line, polygon, routing };
inline constexpr int kBarCount = 6;

// The loading bar counts the bytes of the MP file in steps of 100000: its range is the file's size in
// steps, its position the bytes read so far in steps, both rounded down.
[[nodiscard]] constexpr std::uint32_t loadingStep(std::uint64_t bytes) { return std::uint32_t(bytes / 100000); }

// The three counters; set values are shown only by showCounts().
enum class Counter : std::uint8_t { point, line, polygon };
inline constexpr int kCounterCount = 3;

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

// A display that shows nothing, for contexts without a window.
class NullProgress final : public ProgressDisplay {
public:
    void setRange(Bar, std::uint32_t) override {}
    void setPosition(Bar, std::uint32_t) override {}
    void setCounter(Counter, std::int32_t) override {}
    void showCounts() override {}
};

class StageContext {
public:
    virtual ~StageContext() = default;
    // True once the user asked the conversion to stop; tested by the stages at their fixed points.
    [[nodiscard]] virtual bool abortRequested() const = 0;
    // The points where the user interface is serviced (and where a user's abort can arrive).
    virtual void pumpMessages() = 0;
    // The progress display of the running conversion. Valid between the pipeline's creation of the
    // display and its destruction; stages only use it inside that window.
    virtual ProgressDisplay& progress() = 0;
    // Where the stages report what they leave out, cut or guess: one thread at a time (the stage's
    // own, or a worker while the stage's thread only pumps). By default the findings go nowhere.
    virtual Warnings& warnings() { return Warnings::none(); }
};

}  // namespace zelm
