#pragma once
// Work shared out to threads while the pipeline's own thread keeps the user interface alive. The
// stage context is used from the calling thread only: workers see the abort request through an
// atomic flag and report their progress through tallies of their own, which the caller's tick sums
// into the display.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "base/task_pool.hpp"
#include "map/stage_context.hpp"

namespace zelm::convert {

// The counters a worker's stages set, kept for the thread that shows them: written by the one worker
// (a relaxed store per object, which costs no more than the call), read by the pumping thread at its
// ticks. A cache line of its own, so that no worker's store ever takes a line another thread writes.
class alignas(64) WorkerTally final : public ProgressDisplay {
public:
    void setRange(Bar, std::uint32_t) override {}
    void setPosition(Bar, std::uint32_t) override {}
    void setCounter(Counter counter, std::int32_t value) override {
        m_counters[std::size_t(counter)].store(value, std::memory_order_relaxed);
    }
    void showCounts() override {}
    [[nodiscard]] std::int32_t counter(Counter counter) const {
        return m_counters[std::size_t(counter)].load(std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<std::int32_t>, kCounterCount> m_counters{};
};

// What a worker thread's stages are given: the shared abort flag, no pumping, a display that only
// keeps the counters for the pumping thread, and a sink of warnings of the worker's own (by default
// none).
class WorkerContext final : public StageContext {
public:
    WorkerContext(const std::atomic<bool>& abort, WorkerTally& tally, Warnings& warnings = Warnings::none())
        : m_abort(abort), m_tally(tally), m_warnings(warnings) {}
    [[nodiscard]] bool abortRequested() const override { return m_abort.load(std::memory_order_relaxed); }
    void pumpMessages() override {}
    ProgressDisplay& progress() override { return m_tally; }
    Warnings& warnings() override { return m_warnings; }

private:
    const std::atomic<bool>& m_abort;
    WorkerTally& m_tally;
    Warnings& m_warnings;
};

// A pool of up to `threads` workers whose caller, while it waits, calls tick() (which moves the
// display to what the workers have done), then pumps the context's messages (which shows it), every
// few milliseconds, and once the context reports an abort sets `abort` (the tasks are expected to end
// early then). A task that throws sets `abort` too.
[[nodiscard]] base::TaskPool pumpingPool(StageContext& context, int threads, std::atomic<bool>& abort,
                                         std::function<void()> tick = {});

}  // namespace zelm::convert
