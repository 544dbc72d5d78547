#include "base/task_pool.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace zelm::base {

namespace {

class SystemThreads final : public ThreadStarter {
public:
    std::optional<std::thread> start(std::function<void()> body) override {
        try {
            return std::thread(std::move(body));
        } catch (const std::system_error&) {
            return std::nullopt;
        }
    }
};

// The threads started for one call. However the call ends, they are joined before it returns: on an
// exception the destructor first asks them to stop (a thread still joinable at its destruction would
// end the program).
class Crew {
public:
    explicit Crew(std::function<void()> stopAll) : m_stopAll(std::move(stopAll)) {}
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() {
        if (m_threads.empty()) return;
        m_stopAll();
        joinAll();
    }

    // Starts up to n threads that run body; returns how many started.
    std::size_t start(ThreadStarter& starter, std::size_t n, const std::function<void()>& body) {
        m_threads.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::optional<std::thread> thread = starter.start(body);
            if (!thread) break;  // fewer threads: the others share what this one would have done
            m_threads.push_back(std::move(*thread));
        }
        return m_threads.size();
    }
    void joinAll() {
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
    }

private:
    std::function<void()> m_stopAll;
    std::vector<std::thread> m_threads;
};

}  // namespace

void forEachInTurn(std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < count; ++i) task(i);
}

ThreadStarter& systemThreads() {
    static SystemThreads threads;
    return threads;
}

int threadCount(int requested) {
    if (requested > 0) return requested;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void TaskPool::forEach(std::size_t count, const std::function<void(std::size_t)>& task) const {
    if (count == 0) return;
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::vector<std::exception_ptr> errors;
        std::mutex mutex;
        std::condition_variable workerEnded;
        std::size_t ended = 0;  // workers whose loop has ended
    } sh;
    sh.errors.resize(count);
    const auto take = [&](std::size_t& i) {
        if (sh.stop.load()) return false;
        i = sh.next.fetch_add(1);
        return i < count;
    };
    const auto runTask = [&](std::size_t i) {
        try {
            task(i);
        } catch (...) {
            sh.errors[i] = std::current_exception();
            sh.stop.store(true);
            if (m_cancel != nullptr) m_cancel->store(true);
        }
    };
    const std::function<void()> work = [&] {
        for (std::size_t i = 0; take(i);) runTask(i);
        const std::lock_guard lock(sh.mutex);
        ++sh.ended;
        sh.workerEnded.notify_all();
    };

    const bool callerWaits = bool(m_whileWaiting);
    const std::size_t wanted = std::min(std::size_t(m_threads) - (callerWaits ? 0 : 1), count);
    Crew crew([&] { sh.stop.store(true); });
    const std::size_t started = crew.start(*m_starter, wanted, work);
    if (!callerWaits) {
        for (std::size_t i = 0; take(i);) runTask(i);
    } else if (started == 0) {
        for (std::size_t i = 0; take(i);) {
            runTask(i);
            m_whileWaiting();
        }
    } else {
        // The hook runs at least once, however soon the workers end: for a stage it is the pump where
        // an abort asked for while the tasks ran is taken up, not left to a later stage's pump.
        std::unique_lock lock(sh.mutex);
        do {
            if (sh.ended < started) sh.workerEnded.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            m_whileWaiting();
            lock.lock();
        } while (sh.ended < started);
    }
    crew.joinAll();
    for (const std::exception_ptr& e : sh.errors)
        if (e) std::rethrow_exception(e);
}

void TaskPool::makeAndPlaceInOrder(std::size_t count, std::size_t window, const std::function<void(std::size_t)>& make,
                                   const std::function<void(std::size_t)>& place) const {
    if (count == 0) return;
    window = std::max<std::size_t>(window, 1);
    struct Shared {
        std::atomic<std::size_t> claimed{0};  // runs handed out to be made
        std::atomic<std::size_t> placed{0};
        std::atomic<bool> stop{false};
        // Per slot of the ring of runs in flight: 1 + the number of the run last made in it.
        std::vector<std::atomic<std::size_t>> made;
        std::vector<std::exception_ptr> failure;
    } sh;
    sh.made = std::vector<std::atomic<std::size_t>>(window);
    sh.failure.resize(window);
    const auto makeRun = [&](std::size_t i) {
        std::exception_ptr failure;
        try {
            make(i);
        } catch (...) {
            failure = std::current_exception();
        }
        sh.failure[i % window] = failure;
        sh.made[i % window].store(i + 1, std::memory_order_release);
        sh.made[i % window].notify_one();
    };
    // A worker takes the next run and waits until its slot is free: the run `window` before it placed.
    const std::function<void()> worker = [&] {
        for (;;) {
            const std::size_t i = sh.claimed.fetch_add(1);
            if (i >= count) return;
            for (std::size_t p = sh.placed.load(); p + window <= i; p = sh.placed.load()) {
                if (sh.stop.load()) return;
                sh.placed.wait(p);
            }
            if (sh.stop.load()) return;
            makeRun(i);
        }
    };
    Crew crew([&] {
        sh.stop.store(true);
        sh.placed.fetch_add(1);  // changed, so that a worker waiting for room wakes and sees stop
        sh.placed.notify_all();
    });
    crew.start(*m_starter, std::min(std::size_t(m_threads) - 1, count), worker);
    for (std::size_t i = 0; i < count; ++i) {
        std::atomic<std::size_t>& made = sh.made[i % window];
        for (std::size_t m = made.load(std::memory_order_acquire); m != i + 1;
             m = made.load(std::memory_order_acquire)) {
            // While it waits, the placing thread makes a run whose slot is free, if one is left.
            std::size_t next = sh.claimed.load();
            while (next < count && next < i + window && !sh.claimed.compare_exchange_weak(next, next + 1)) {
            }
            if (next < count && next < i + window) makeRun(next);
            else made.wait(m, std::memory_order_acquire);
        }
        if (sh.failure[i % window]) std::rethrow_exception(std::exchange(sh.failure[i % window], nullptr));
        place(i);
        sh.placed.store(i + 1);
        sh.placed.notify_all();
    }
    crew.joinAll();
}

SideTask::SideTask(std::function<void()> work, ThreadStarter& starter) : m_work(std::move(work)) {
    m_thread = starter.start([this] {
        try {
            m_work();
        } catch (...) {
            m_failure = std::current_exception();
        }
    });
}

SideTask::~SideTask() {
    if (m_thread) m_thread->join();
}

void SideTask::join() {
    assert(!m_done && "joined once");
    m_done = true;
    if (!m_thread) {
        m_work();
        return;
    }
    m_thread->join();
    m_thread.reset();
    if (m_failure) std::rethrow_exception(m_failure);
}

}  // namespace zelm::base
