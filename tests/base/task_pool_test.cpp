#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/task_pool.hpp"

namespace zelm::base {
namespace {

// Starts the first `allowed` threads it is asked for and refuses every further one, as a system
// does at its limit of processes.
class RefusingStarter final : public ThreadStarter {
public:
    explicit RefusingStarter(int allowed) : m_allowed(allowed) {}
    std::optional<std::thread> start(std::function<void()> body) override {
        if (started >= m_allowed) {
            ++refused;
            return std::nullopt;
        }
        ++started;
        return systemThreads().start(std::move(body));
    }
    int started = 0;
    int refused = 0;

private:
    int m_allowed;
};

// How often each task ran, and on which threads.
struct Runs {
    explicit Runs(std::size_t count) : times(count) {}
    std::vector<std::atomic<int>> times;
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    void ran(std::size_t i) {
        times[i].fetch_add(1);
        const std::lock_guard lock(mutex);
        if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
            threads.push_back(std::this_thread::get_id());
    }
    [[nodiscard]] bool eachOnce() const {
        return std::all_of(times.begin(), times.end(), [](const std::atomic<int>& n) { return n.load() == 1; });
    }
};

struct PoolCase {
    int threads;
    int allowed;   // threads the starter gives
    bool waiting;  // whether the caller keeps to a waiting hook
};

std::string describe(const PoolCase& c) {
    return std::to_string(c.threads) + " threads, " + std::to_string(c.allowed) + " may start" +
           (c.waiting ? ", caller waiting" : "");
}

const std::vector<PoolCase> kPoolCases = {
    {1, 8, false}, {1, 8, true},  {4, 8, false}, {4, 8, true}, {4, 0, false},
    {4, 0, true},  {4, 1, false}, {4, 1, true},  {8, 3, true}, {8, 2, false},
};

TEST(TaskPool, ForEachRunsEveryTaskOnceWhateverThreadsStart) {
    for (const PoolCase& c : kPoolCases) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{500}}) {
            SCOPED_TRACE(describe(c) + ", " + std::to_string(count) + " tasks");
            RefusingStarter starter(c.allowed);
            TaskPool pool(c.threads, starter);
            int waits = 0;
            if (c.waiting) pool.whileWaiting([&] { ++waits; });
            Runs runs(count);
            pool.forEach(count, [&](std::size_t i) { runs.ran(i); });
            EXPECT_TRUE(runs.eachOnce());
            const auto most = std::size_t(c.threads) - (c.waiting ? 0 : 1);
            EXPECT_EQ(std::size_t(starter.started), std::min({most, count, std::size_t(c.allowed)}));
            EXPECT_LE(runs.threads.size(), std::size_t(c.threads));
            // Left alone, a waiting caller runs the tasks itself and still serves its hook between them.
            if (c.waiting && c.allowed == 0) {
                EXPECT_EQ(waits, int(count));
            }
        }
    }
}

// The caller keeps serving its hook while the workers run: a task that waits for the hook ends.
TEST(TaskPool, WaitingCallerServesItsHookWhileTheWorkersRun) {
    std::atomic<int> waits{0};
    TaskPool pool(2);
    pool.whileWaiting([&] { waits.fetch_add(1); });
    const std::thread::id caller = std::this_thread::get_id();
    pool.forEach(2, [&](std::size_t) {
        EXPECT_NE(std::this_thread::get_id(), caller);
        while (waits.load() < 3) std::this_thread::yield();
    });
    EXPECT_GE(waits.load(), 3);
}

// The workers may all have ended before the caller first waits for them (here each has run to its end
// before its start returns). The caller still serves its hook once: for a stage, the pump that takes
// up an abort asked for while the tasks ran.
TEST(TaskPool, WaitingCallerServesItsHookEvenWhenTheWorkersHaveEnded) {
    class FinishingStarter final : public ThreadStarter {
    public:
        std::optional<std::thread> start(std::function<void()> body) override {
            const auto ended = std::make_shared<std::atomic<bool>>(false);
            std::optional<std::thread> thread = systemThreads().start([ended, body = std::move(body)] {
                body();
                ended->store(true);
                ended->notify_all();
            });
            if (thread) ended->wait(false);
            return thread;
        }
    } starter;
    for (const std::size_t count : {std::size_t{1}, std::size_t{64}}) {
        SCOPED_TRACE(std::to_string(count) + " tasks");
        TaskPool pool(4, starter);
        int waits = 0;
        pool.whileWaiting([&] { ++waits; });
        Runs runs(count);
        pool.forEach(count, [&](std::size_t i) { runs.ran(i); });
        EXPECT_TRUE(runs.eachOnce());
        EXPECT_GE(waits, 1);
    }
}

TEST(TaskPool, ForEachThrowsTheFailureOfTheLowestTaskAndCancels) {
    for (const PoolCase& c : kPoolCases) {
        SCOPED_TRACE(describe(c));
        RefusingStarter starter(c.allowed);
        TaskPool pool(c.threads, starter);
        if (c.waiting) pool.whileWaiting([] {});
        std::atomic<bool> cancel{false};
        pool.cancelOnFailure(cancel);
        Runs runs(200);
        try {
            pool.forEach(200, [&](std::size_t i) {
                runs.ran(i);
                if (i == 40 || i == 41 || i == 150) throw std::runtime_error("task " + std::to_string(i));
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            // Tasks are taken in order, so 40 was begun before 41; 150 may never have started.
            EXPECT_STREQ(e.what(), "task 40");
        }
        EXPECT_TRUE(cancel.load());
        for (std::size_t i = 0; i <= 40; ++i) EXPECT_EQ(runs.times[i].load(), 1) << "task " << i;
        // No task starts once one has failed: on one thread the tasks after the failure never run.
        if (runs.threads.size() == 1) {
            EXPECT_EQ(runs.times[41].load(), 0);
        }
    }
}

// Runs made side by side are placed in order, each once, never more than `window` made ahead of the
// one placed, whatever threads start.
TEST(TaskPool, MakeAndPlaceInOrderPlacesEveryRunInTurn) {
    std::mt19937 rng(5);
    for (const PoolCase& c : kPoolCases) {
        if (c.waiting) continue;  // the placing thread has no hook
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
            const std::size_t window = 1 + rng() % 6;
            SCOPED_TRACE(describe(c) + ", " + std::to_string(count) + " runs, window " + std::to_string(window));
            RefusingStarter starter(c.allowed);
            const TaskPool pool(c.threads, starter);
            Runs made(count);
            std::atomic<std::size_t> placed{0};
            std::atomic<std::size_t> mostAhead{0};
            std::vector<std::size_t> order;
            const std::thread::id caller = std::this_thread::get_id();
            pool.makeAndPlaceInOrder(
                count, window,
                [&](std::size_t i) {
                    const std::size_t ahead = i + 1 - placed.load();
                    std::size_t most = mostAhead.load();
                    while (ahead > most && !mostAhead.compare_exchange_weak(most, ahead)) {
                    }
                    if (i % 4 == 0) std::this_thread::yield();
                    made.ran(i);
                },
                [&](std::size_t i) {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    EXPECT_EQ(made.times[i].load(), 1);
                    order.push_back(i);
                    placed.store(i + 1);
                });
            EXPECT_TRUE(made.eachOnce());
            std::vector<std::size_t> want(count);
            for (std::size_t i = 0; i < count; ++i) want[i] = i;
            EXPECT_EQ(order, want);
            EXPECT_LE(mostAhead.load(), window);
            EXPECT_LE(std::size_t(starter.started), std::size_t(std::min(c.threads - 1, c.allowed)));
        }
    }
}

// A run that fails is thrown in its place, after the runs before it were placed; a failing place
// ends the pipeline with its own exception. Either way the workers end before the call returns.
TEST(TaskPool, MakeAndPlaceInOrderThrowsAFailureInItsPlace) {
    for (const int threads : {1, 2, 6}) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, failing " + (inPlace ? "place" : "make"));
            const TaskPool pool(threads);
            std::vector<std::size_t> order;
            try {
                pool.makeAndPlaceInOrder(
                    100, 4,
                    [&](std::size_t i) {
                        if (!inPlace && (i == 30 || i == 60)) throw std::runtime_error("make " + std::to_string(i));
                    },
                    [&](std::size_t i) {
                        if (inPlace && i == 30) throw std::runtime_error("place 30");
                        order.push_back(i);
                    });
                FAIL() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), inPlace ? "place 30" : "make 30");
            }
            EXPECT_EQ(order.size(), 30u);
        }
    }
}

// A pool made for a stage's caller serves a stage that asks only for a for-each.
TEST(TaskPool, AsForEachRunsThroughThePool) {
    RefusingStarter starter(0);
    TaskPool pool(3, starter);
    int waits = 0;
    pool.whileWaiting([&] { ++waits; });
    const ForEach forEach = pool.asForEach();
    Runs runs(5);
    forEach(5, [&](std::size_t i) { runs.ran(i); });
    EXPECT_TRUE(runs.eachOnce());
    EXPECT_EQ(waits, 5);
    EXPECT_EQ(starter.refused, 1);  // after one refusal no further thread is asked for
}

// A side task runs beside the caller when a thread starts, else in join() on the caller's thread;
// either way join() throws what it threw, and a task never joined (the caller failed) is waited for.
TEST(SideTask, RunsBesideOrInJoinAndThrowsItsFailureThere) {
    for (const int allowed : {1, 0}) {
        SCOPED_TRACE(::testing::Message() << allowed << " threads allowed");
        RefusingStarter starter(allowed);
        std::thread::id ranOn;
        SideTask task([&] { ranOn = std::this_thread::get_id(); }, starter);
        task.join();
        EXPECT_EQ(ranOn == std::this_thread::get_id(), allowed == 0);

        SideTask failing([] { throw std::runtime_error("side"); }, starter);
        EXPECT_THROW(failing.join(), std::runtime_error);
    }
    std::atomic<bool> ended{false};
    try {
        SideTask task([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = true;
            throw std::runtime_error("dropped");
        });
        throw std::logic_error("the caller's own");
    } catch (const std::logic_error&) {
        EXPECT_TRUE(ended.load());
    }
}

}  // namespace
}  // namespace zelm::base
