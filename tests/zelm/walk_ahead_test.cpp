#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "zelm/walk_ahead.hpp"

namespace zelm::detail {
namespace {

// Every call of a walk, in order: 'f' for the item walked, 'n' and 'f' lookaheads as 'N' and 'F'.
struct Call {
    char what;
    std::uint32_t item;
    bool operator==(const Call&) const = default;
};
struct Record {
    std::vector<Call>& calls;
    char what;
    void operator()(std::uint32_t item) const { calls.push_back({what, item}); }
};

// The calls a walk over items [from, to) of 0 .. size - 1 must make.
std::vector<Call> expectedCalls(std::uint32_t size, std::uint32_t from, std::uint32_t to, bool withFar) {
    std::vector<Call> want;
    for (std::uint32_t i = from; i < to; ++i) {
        if (withFar && i + 2 * kFetchAhead < size) want.push_back({'F', std::uint32_t(i + 2 * kFetchAhead)});
        if (i + kFetchAhead < size) want.push_back({'N', std::uint32_t(i + kFetchAhead)});
        want.push_back({'f', i});
    }
    return want;
}

// The lookahead of a stretch reaches past its end into the rest of the array, never past the array.
TEST(WalkAhead, StretchOfAnArrayLooksAheadIntoTheRestOfIt) {
    for (const std::uint32_t size : {0u, 1u, 16u, 17u, 32u, 33u, 100u}) {
        std::vector<std::uint32_t> all(size);
        for (std::uint32_t i = 0; i < size; ++i) all[i] = i;
        for (std::uint32_t from = 0; from <= size; from += 1 + size / 7) {
            for (std::uint32_t to = from; to <= size; to += 1 + size / 5) {
                SCOPED_TRACE(std::to_string(size) + " items, [" + std::to_string(from) + ", " + std::to_string(to) +
                             ")");
                std::vector<Call> calls;
                const std::span<const std::uint32_t> whole(all);
                walkAhead(whole, whole.subspan(from, to - from), Record{calls, 'N'}, Record{calls, 'F'},
                          Record{calls, 'f'});
                EXPECT_EQ(calls, expectedCalls(size, from, to, true));
            }
        }
    }
}

TEST(WalkAhead, TreeIsLookedAheadNearOnly) {
    for (const std::uint32_t size : {0u, 1u, 16u, 17u, 40u}) {
        SCOPED_TRACE(std::to_string(size) + " items");
        std::set<std::uint32_t> tree;
        for (std::uint32_t i = 0; i < size; ++i) tree.insert(i);
        std::vector<Call> calls;
        walkAhead(tree, Record{calls, 'N'}, NoFetch{}, Record{calls, 'f'});
        EXPECT_EQ(calls, expectedCalls(size, 0, size, false));
    }
}

}  // namespace
}  // namespace zelm::detail
