#pragma once
// Work shared out to threads: a pool that runs independent tasks (a parallel for-each), and an ordered
// pipeline whose runs are made side by side and placed one after the other on the calling thread.
//
// Threads are started for one call and joined before it returns. The system may refuse to start one
// (a limit on the processes of a user, no memory for its stack); the work is then shared among the
// threads that did start, down to the calling thread alone, and the result is the same.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

namespace zelm::base {

// Runs task(0) .. task(count - 1), each once, in any order and possibly side by side: what a stage
// with independent pieces of work asks of its caller.
using ForEach = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;
void forEachInTurn(std::size_t count, const std::function<void(std::size_t)>& task);

// Starts the threads of a pool; tests put one in that refuses.
class ThreadStarter {
public:
    virtual ~ThreadStarter() = default;
    // A running thread that calls body, or nothing when no thread can be started.
    [[nodiscard]] virtual std::optional<std::thread> start(std::function<void()> body) = 0;
};

// std::thread, whose refusal (std::system_error) means nothing started.
[[nodiscard]] ThreadStarter& systemThreads();

// The machine's cores for 0, else the given count (at least 1).
[[nodiscard]] int threadCount(int requested);

class TaskPool {
public:
    // Up to `threads` threads (at least one) work on the tasks, the calling thread among them unless
    // a waiting hook keeps it busy (forEach).
    explicit TaskPool(int threads = 1, ThreadStarter& starter = systemThreads())
        : m_threads(threads < 1 ? 1 : threads), m_starter(&starter) {}

    [[nodiscard]] int threads() const { return m_threads; }

    // For a caller that must stay responsive (a user interface's pump): forEach then leaves the tasks
    // to `threads` workers and calls hook on the calling thread about every 20 ms until they have
    // ended, and at least once. Should no worker start, the calling thread runs the tasks itself and
    // calls hook after each.
    TaskPool& whileWaiting(std::function<void()> hook) {
        m_whileWaiting = std::move(hook);
        return *this;
    }
    // Set by forEach when a task throws, so that tasks which poll it end early: the work fails anyway.
    TaskPool& cancelOnFailure(std::atomic<bool>& flag) {
        m_cancel = &flag;
        return *this;
    }

    // Runs task(0) .. task(count - 1), each once, in any order. After a task has thrown no further task
    // starts; once all threads have ended, the exception of the lowest-numbered task that threw is
    // thrown again.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& task) const;
    [[nodiscard]] ForEach asForEach() const {
        return [this](std::size_t count, const std::function<void(std::size_t)>& task) { forEach(count, task); };
    }

    // Makes runs 0 .. count - 1 side by side and places each on the calling thread, in order, as soon
    // as it is made: placing overlaps with making, and the calling thread makes runs too while it
    // waits (with one thread it makes and places every run in turn). At most `window` runs are made
    // ahead of the one being placed, so that their memory stays bounded. make(i) may run on any
    // thread; what it throws is thrown again on the calling thread in place of run i. When place()
    // throws, the workers finish the runs they have begun and end before the exception leaves. The
    // waiting hook is not called.
    void makeAndPlaceInOrder(std::size_t count, std::size_t window, const std::function<void(std::size_t)>& make,
                             const std::function<void(std::size_t)>& place) const;
    // The same for function objects of any type, which one thread calls directly, making and placing
    // each run in turn.
    template <class Make, class Place>
    void inOrder(std::size_t count, std::size_t window, Make&& make, Place&& place) const {
        if (m_threads == 1) {
            for (std::size_t i = 0; i < count; ++i) {
                make(i);
                place(i);
            }
            return;
        }
        makeAndPlaceInOrder(count, window, make, place);
    }

private:
    int m_threads;
    ThreadStarter* m_starter;
    std::function<void()> m_whileWaiting;
    std::atomic<bool>* m_cancel = nullptr;
};

// Work that runs beside the caller's own, on a thread of its own, from construction until join():
// a stage whose input is final while another stage runs. Where no thread can be started the work
// runs on the calling thread in join(). join() then throws again what the work threw; a task left
// without join() (the caller's own work threw) is waited for and its failure dropped.
class SideTask {
public:
    explicit SideTask(std::function<void()> work, ThreadStarter& starter = systemThreads());
    ~SideTask();
    SideTask(const SideTask&) = delete;
    SideTask& operator=(const SideTask&) = delete;

    void join();

private:
    std::function<void()> m_work;
    std::optional<std::thread> m_thread;
    std::exception_ptr m_failure;
    bool m_done = false;
};

}  // namespace zelm::base
