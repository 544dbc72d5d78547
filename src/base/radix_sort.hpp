#pragma once
// Least-significant-digit radix passes over unsigned keys: the cell lists' keys of a level and the
// notes and crossings of a long outline run to millions, where a comparison sort costs many times
// what making them did.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zelm::base {

inline constexpr int kMaxRadixDigitBits = 13;

// Stable sort of keys[0, n) over the bits [low, low + bits), with buffer[0, n) as the other side of
// each pass. Returns where the sorted keys are: keys or buffer. The digits are as wide as the fewest
// passes of at most kMaxRadixDigitBits bits allow, and a pass whose digit is the same for every key
// is left out.
template <std::unsigned_integral T>
T* radixPasses(T* keys, T* buffer, std::size_t n, int low, int bits) {
    if (n == 0 || bits <= 0) return keys;
    const int passes = (bits + kMaxRadixDigitBits - 1) / kMaxRadixDigitBits;
    const int digitBits = (bits + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digitBits;
    const T mask = T(buckets - 1);
    // The counts of every pass in one reading of the keys; for the usual one to three passes with the
    // pass count fixed, so that the loop over the passes unrolls.
    std::vector<std::size_t> counts(std::size_t(passes) * buckets, 0);
    const auto countDigits = [&]<int fixed>() {
        const int count = fixed > 0 ? fixed : passes;
        for (std::size_t i = 0; i < n; ++i) {
            const T digits = T(keys[i] >> low);
            for (int p = 0; p < count; ++p) ++counts[std::size_t(p) * buckets + ((digits >> (p * digitBits)) & mask)];
        }
    };
    switch (passes) {
        case 1: countDigits.template operator()<1>(); break;
        case 2: countDigits.template operator()<2>(); break;
        case 3: countDigits.template operator()<3>(); break;
        default: countDigits.template operator()<0>(); break;
    }
    T* from = keys;
    T* to = buffer;
    for (int p = 0; p < passes; ++p) {
        const int shift = low + p * digitBits;
        std::size_t* at = counts.data() + std::size_t(p) * buckets;
        if (at[(from[0] >> shift) & mask] == n) continue;  // one digit value throughout
        std::size_t sum = 0;
        for (std::size_t d = 0; d < buckets; ++d) sum += std::exchange(at[d], sum);
        for (std::size_t i = 0; i < n; ++i) to[at[(from[i] >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

}  // namespace zelm::base
