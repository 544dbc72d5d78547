#include "grid/radix_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zelm::grid {
namespace {

// Random values over a few bit spans (high bits shared, as a shape's cell numbers share them; all
// bits; a single varying bit; all equal), at sizes on both sides of the switch to radix passes: the
// same order as a comparison sort, with the scratch reused from call to call.
template <class T>
void sortsAsStdSort(std::uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<T> values, scratch;
    const std::size_t sizes[] = {0, 1, 2, 100, kRadixFrom - 1, kRadixFrom, kRadixFrom + 1, 5000, 70000};
    const int spans[] = {1, 3, 11, 12, 23, 33, int(8 * sizeof(T))};
    for (const std::size_t n : sizes)
        for (const int span : spans) {
            if (span > int(8 * sizeof(T))) continue;
            SCOPED_TRACE(testing::Message() << "n " << n << ", span " << span);
            const T base = T(rng());
            const T mask = span == int(8 * sizeof(T)) ? T(~T(0)) : T((T(1) << span) - 1);
            values.resize(n);
            for (T& v : values) v = T(base + (T(rng()) & mask));
            std::vector<T> expected = values;
            std::sort(expected.begin(), expected.end());
            radixSort(values, scratch);
            ASSERT_EQ(values, expected);
        }
}

TEST(RadixSort, GivesTheOrderOfAComparisonSort) {
    sortsAsStdSort<std::uint32_t>(1);
    sortsAsStdSort<std::uint64_t>(2);
}

}  // namespace
}  // namespace zelm::grid
