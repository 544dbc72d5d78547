#pragma once
// In-memory ends for the tool's byte streams.

#include "byte_io.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace housepick::test {

class MemorySource final : public ByteSource {
public:
    // blockSize caps every read, so that tests can cut the input anywhere.
    explicit MemorySource(std::string_view bytes, std::size_t blockSize = std::string_view::npos)
        : m_bytes(bytes), m_block(blockSize) {}

    std::size_t read(char* into, std::size_t capacity) override {
        const std::size_t n = std::min({capacity, m_block, m_bytes.size() - m_at});
        std::memcpy(into, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
    std::size_t m_block;
};

class StringSink final : public ByteSink {
public:
    void write(std::string_view data) override { bytes.append(data); }
    std::string bytes;
};

}  // namespace housepick::test
