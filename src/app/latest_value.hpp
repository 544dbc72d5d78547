#pragma once
// Hands the newest of a stream of values from one thread to another without queueing them all.

#include <mutex>
#include <optional>

namespace zelm::app {

// The producer overwrites, the consumer takes the newest. put() returns true only when the consumer
// must be woken, that is when it has taken everything put before; so at most one wake-up is in
// flight, the consumer's pace throttles the producer's notifications, and the last value put is
// always taken.
template <class T>
class LatestValue {
public:
    [[nodiscard]] bool put(const T& value) {
        const std::lock_guard lock(m_mutex);
        m_value = value;
        if (m_wakePending) return false;
        m_wakePending = true;
        return true;
    }

    [[nodiscard]] std::optional<T> take() {
        const std::lock_guard lock(m_mutex);
        m_wakePending = false;
        std::optional<T> value;
        value.swap(m_value);
        return value;
    }

private:
    std::mutex m_mutex;
    std::optional<T> m_value;
    bool m_wakePending = false;
};

}  // namespace zelm::app
