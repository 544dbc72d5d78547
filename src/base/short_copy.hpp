#pragma once

#include <cstddef>
#include <cstring>

namespace zelm::base {

// Copies n bytes in pieces of fixed size, the last piece ending at the n-th byte: no byte outside the
// n is read or written, and a short text (a house number, a street name) costs a few moves instead of
// a call of memcpy with its size unknown. n == 0 touches nothing (an empty text may have no bytes).
[[gnu::always_inline]] inline void copyInPieces(char* to, const char* from, std::size_t n) {
    if (n >= 16) {
        for (std::size_t at = 0; at + 16 < n; at += 16) std::memcpy(to + at, from + at, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

}  // namespace zelm::base
