#pragma once
// Ascending order of unsigned integers in time linear in their count: the notes of a long outline
// run to millions, where a comparison sort costs many times what noting them did.

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <vector>

#include "base/radix_sort.hpp"

namespace zelm::grid {

inline constexpr std::size_t kRadixFrom = 2048;

// Sorts `values` ascending, by radix passes over the bits in which they differ (most notes of one
// shape share their high bits) once they are many; `scratch` is room the passes reuse from call to
// call.
template <std::unsigned_integral T>
[[gnu::always_inline]] inline void radixSort(std::vector<T>& values, std::vector<T>& scratch) {
    const std::size_t n = values.size();
    if (n < kRadixFrom) {
        std::sort(values.begin(), values.end());
        return;
    }
    T varying = 0;
    for (const T v : values) varying |= T(v ^ values[0]);
    if (varying == 0) return;
    const int low = std::countr_zero(varying);
    scratch.resize(n);
    if (base::radixPasses(values.data(), scratch.data(), n, low, int(std::bit_width(varying)) - low) != values.data())
        values.swap(scratch);
}

}  // namespace zelm::grid
