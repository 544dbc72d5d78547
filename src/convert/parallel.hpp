#pragma once
// Work shared out to threads while the pipeline's own thread keeps the user interface alive. The
// driver is used from the calling thread only: workers see the abort request through an atomic flag
// and report their progress through atomics that the caller's tick forwards to the display.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "map/driver.hpp"

namespace zelm::convert {

// The machine's cores for 0, else the given count (at least 1).
[[nodiscard]] int threadCount(int requested);

// What a worker thread sees of the driver: the map it is given, the shared abort flag, no pumping
// and a display that shows nothing.
class WorkerDriver final : public Driver {
public:
    WorkerDriver(MapData& map, const std::atomic<bool>& abort) : m_map(map), m_abort(abort) {}
    MapData& map() override { return m_map; }
    [[nodiscard]] bool abortRequested() const override { return m_abort.load(std::memory_order_relaxed); }
    void pumpMessages() override {}
    ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view) override {}

private:
    MapData& m_map;
    const std::atomic<bool>& m_abort;
    NullProgress m_progress;
};

// Runs task(0) .. task(count - 1) on up to `threads` worker threads, each task once, any order. The
// calling thread meanwhile pumps the driver's messages every few milliseconds, calls tick() and, once
// the driver reports an abort, sets `abort` (the tasks are expected to end early then). The first
// exception of the lowest-numbered task that threw is rethrown once all workers have ended.
void runTasks(Driver& driver, std::size_t count, int threads, std::atomic<bool>& abort,
              const std::function<void(std::size_t)>& task, const std::function<void()>& tick = {});

}  // namespace zelm::convert
