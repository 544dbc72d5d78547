#pragma once
// The map file's bytes handed to their sink on a thread of their own, so that the writer that makes
// them never waits for the system's writes: each piece is copied and queued, and the thread writes
// the queue in order. The bytes queued are bounded; the writer waits when the bound is reached.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/task_pool.hpp"
#include "zelm/byte_writer.hpp"

namespace zelm::convert {

class WriteBehind final : public ByteSink {
public:
    static constexpr std::size_t kQueuedBytes = std::size_t{4} << 20;

    // Where no thread can be started, every piece goes to the target at once, in writeAt().
    explicit WriteBehind(ByteSink& target, std::size_t queuedBytes = kQueuedBytes,
                         base::ThreadStarter& starter = base::systemThreads());
    // Ends the thread; pieces still queued are dropped (the output is given up).
    ~WriteBehind() override;
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues a copy of the bytes. Throws what the target threw for an earlier piece (nothing after
    // that piece is written).
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    // Waits until every piece queued is written; throws what the target threw.
    void finish();

private:
    struct Piece {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Buffers kept for the next pieces: no more than this many, none larger than half the bound.
    static constexpr std::size_t kSpareBuffers = 4;

    void writeQueue();
    void throwFailure();  // with the lock held

    ByteSink& m_target;
    std::size_t m_bound;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_queue;
    std::vector<std::vector<std::uint8_t>> m_spare;  // buffers of pieces written, for the next ones
    std::size_t m_queued = 0;                        // bytes queued or being written
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::optional<std::thread> m_thread;
};

}  // namespace zelm::convert
