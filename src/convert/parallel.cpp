/*
 * Links a task pool to the stage context, so that the waiting thread relays the user's abort to
 * the workers.
 */
#include "convert/parallel.hpp"

#include <utility>

namespace zelm::convert {

base::TaskPool pumpingPool(StageContext& context, int threads, std::atomic<bool>& abort, std::function<void()> tick) {
    base::TaskPool pool(threads);
    // The context and the flag are captured by reference, so both must outlive the pool.
    pool.whileWaiting([&context, &abort, tick = std::move(tick)] {
        if (tick) tick();
        context.pumpMessages();
        if (context.abortRequested()) abort.store(true);
    });
    pool.cancelOnFailure(abort);
    return pool;
}

}  // namespace zelm::convert
