/*
 * Passes pieces from the caller to one writing thread through a queue under a single mutex, with
 * one condition variable signalling both ways. A byte count makes callers wait for room, and a
 * failure on the writing thread is kept and rethrown from a later writeAt() or finish(). Call
 * finish() before destruction, since the destructor reports no failure.
 */
#include "convert/write_behind.hpp"

#include <utility>

namespace zelm::convert {

WriteBehind::WriteBehind(ByteSink& target, std::size_t queuedBytes, base::ThreadStarter& starter)
    : m_target(target), m_bound(queuedBytes) {
    m_thread = starter.start([this] { writeQueue(); });
}

WriteBehind::~WriteBehind() {
    if (!m_thread) return;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread->join();
}

void WriteBehind::throwFailure() {
    if (m_failure) std::rethrow_exception(m_failure);
}

void WriteBehind::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!m_thread) {
        m_target.writeAt(offset, bytes);
        return;
    }
    std::unique_lock lock(m_mutex);
    // A piece larger than the bound goes alone.
    m_changed.wait(lock, [&] { return m_failure || m_queued == 0 || m_queued + bytes.size() <= m_bound; });
    throwFailure();
    Piece piece{offset, {}};
    if (!m_spare.empty()) {
        piece.bytes = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // Counted before the lock is released for the copy, so the bound already includes this piece
    // while its bytes are copied.
    m_queued += bytes.size();
    lock.unlock();
    piece.bytes.assign(bytes.begin(), bytes.end());
    lock.lock();
    m_queue.push_back(std::move(piece));
    lock.unlock();
    m_changed.notify_all();
}

void WriteBehind::finish() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_failure || m_queued == 0; });
    throwFailure();
}

void WriteBehind::writeQueue() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        Piece piece = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        std::exception_ptr failure;
        try {
            m_target.writeAt(piece.offset, piece.bytes);
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is kept for
            // the caller.
            failure = std::current_exception();
        }
        lock.lock();
        // Subtracted only after the write, so a count of 0 tells finish() that the target is not
        // still busy with a piece.
        m_queued -= piece.bytes.size();
        if (failure && !m_failure) m_failure = failure;
        if (m_failure) {
            // Nothing after a failed piece is written.
            for (const Piece& dropped : m_queue) m_queued -= dropped.bytes.size();
            m_queue.clear();
        }
        // Capacity is tested, not size, since a reused buffer may be larger than its last piece.
        if (piece.bytes.capacity() <= m_bound / 2 && m_spare.size() < kSpareBuffers)
            m_spare.push_back(std::move(piece.bytes));
        m_changed.notify_all();
    }
}

}  // namespace zelm::convert
