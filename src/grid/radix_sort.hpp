#pragma once
// Ascending order of unsigned integers in time linear in their count: the notes of a long outline
// run to millions, where a comparison sort costs many times what noting them did.

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zelm::grid {

// The passes of radixSort, for more values than a comparison sort is quicker for.
inline constexpr int kRadixBits = 11;
inline constexpr std::size_t kRadixFrom = 2048;
template <std::unsigned_integral T>
void radixPasses(std::vector<T>& values, std::vector<T>& scratch) {
    const std::size_t n = values.size();
    T varying = 0;
    for (const T v : values) varying |= T(v ^ values[0]);
    if (varying == 0) return;
    const int low = std::countr_zero(varying);
    const int high = int(std::bit_width(varying));
    scratch.resize(n);
    constexpr std::size_t kBuckets = std::size_t{1} << kRadixBits;
    for (int shift = low; shift < high; shift += kRadixBits) {
        std::array<std::size_t, kBuckets> count{};
        for (const T v : values) ++count[std::size_t(v >> shift) & (kBuckets - 1)];
        std::size_t at = 0;
        for (std::size_t& c : count) at += std::exchange(c, at);
        for (const T v : values) scratch[count[std::size_t(v >> shift) & (kBuckets - 1)]++] = v;
        values.swap(scratch);
    }
}

// Sorts `values` ascending, by passes of kRadixBits bits over the bits in which they differ (most
// notes of one shape share their high bits) once they are many; `scratch` is room the passes reuse
// from call to call.
template <std::unsigned_integral T>
[[gnu::always_inline]] inline void radixSort(std::vector<T>& values, std::vector<T>& scratch) {
    if (values.size() < kRadixFrom) std::sort(values.begin(), values.end());
    else radixPasses(values, scratch);
}

}  // namespace zelm::grid
