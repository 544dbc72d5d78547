#include "convert/parallel.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zelm::convert {

int threadCount(int requested) {
    if (requested > 0) return requested;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void runTasks(Driver& driver, std::size_t count, int threads, std::atomic<bool>& abort,
              const std::function<void(std::size_t)>& task, const std::function<void()>& tick) {
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;
    const auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) break;
            try {
                task(i);
            } catch (...) {
                errors[i] = std::current_exception();
                abort.store(true);  // the conversion fails anyway: spare the other tasks
            }
        }
        const std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };
    const auto workers = std::min<std::size_t>(std::size_t(std::max(threads, 1)), count);
    std::vector<std::thread> pool;
    pool.reserve(workers);
    running = workers;
    for (std::size_t t = 0; t < workers; ++t) pool.emplace_back(work);
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            driver.pumpMessages();
            if (driver.abortRequested()) abort.store(true);
            if (tick) tick();
            lock.lock();
        }
    }
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace zelm::convert
