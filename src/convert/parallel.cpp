#include "convert/parallel.hpp"

#include <utility>

namespace zelm::convert {

base::TaskPool pumpingPool(Driver& driver, int threads, std::atomic<bool>& abort, std::function<void()> tick) {
    base::TaskPool pool(threads);
    pool.whileWaiting([&driver, &abort, tick = std::move(tick)] {
        driver.pumpMessages();
        if (driver.abortRequested()) abort.store(true);
        if (tick) tick();
    });
    pool.cancelOnFailure(abort);
    return pool;
}

}  // namespace zelm::convert
