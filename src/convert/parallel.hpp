#pragma once
// Work shared out to threads while the pipeline's own thread keeps the user interface alive. The
// stage context is used from the calling thread only: workers see the abort request through an
// atomic flag and report their progress through atomics that the caller's tick forwards to the display.

#include <atomic>
#include <functional>

#include "base/task_pool.hpp"
#include "map/stage_context.hpp"

namespace zelm::convert {

// What a worker thread's stages are given: the shared abort flag, no pumping, a display that shows
// nothing and a sink of warnings of the worker's own (by default none).
class WorkerContext final : public StageContext {
public:
    explicit WorkerContext(const std::atomic<bool>& abort, Warnings& warnings = Warnings::none())
        : m_abort(abort), m_warnings(warnings) {}
    [[nodiscard]] bool abortRequested() const override { return m_abort.load(std::memory_order_relaxed); }
    void pumpMessages() override {}
    ProgressDisplay& progress() override { return m_progress; }
    Warnings& warnings() override { return m_warnings; }

private:
    const std::atomic<bool>& m_abort;
    Warnings& m_warnings;
    NullProgress m_progress;
};

// A pool of up to `threads` workers whose caller, while it waits, pumps the context's messages every
// few milliseconds, calls tick() and, once the context reports an abort, sets `abort` (the tasks are
// expected to end early then). A task that throws sets `abort` too.
[[nodiscard]] base::TaskPool pumpingPool(StageContext& context, int threads, std::atomic<bool>& abort,
                                         std::function<void()> tick = {});

}  // namespace zelm::convert
