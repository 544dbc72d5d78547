#pragma once
// Texts kept back to back in one buffer, each after its length: 7 bits a byte from the lowest, the high
// bit set on every byte but the last, so that a text below 128 bytes costs one byte more.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelm::detail {

inline constexpr std::size_t kLengthBits = 7;
inline constexpr unsigned kMoreLength = 0x80;

// Bytes that a text of this many bytes takes, its length included.
[[nodiscard]] inline std::size_t lengthPrefixedBytes(std::size_t size) {
    std::size_t n = 1;
    for (std::size_t rest = size; rest >= kMoreLength; rest >>= kLengthBits) ++n;
    return n + size;
}

inline void appendLengthPrefixed(std::string& buffer, std::string_view text) {
    std::size_t n = text.size();
    for (; n >= kMoreLength; n >>= kLengthBits) buffer.push_back(static_cast<char>(kMoreLength | (n & 0x7F)));
    buffer.push_back(static_cast<char>(n));
    buffer.append(text);
}

// The text whose length begins at `at`.
[[nodiscard]] inline std::string_view lengthPrefixedAt(std::string_view buffer, std::size_t at) {
    std::size_t n = 0;
    for (std::size_t shift = 0;; shift += kLengthBits) {
        const auto byte = static_cast<unsigned char>(buffer[at++]);
        n |= std::size_t(byte & 0x7F) << shift;
        if ((byte & kMoreLength) == 0) break;
    }
    return buffer.substr(at, n);
}

}  // namespace zelm::detail
