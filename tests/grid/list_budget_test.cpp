#include "grid/list_budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "map/errors.hpp"

namespace zelm::grid {
namespace {

ListBudget::Limits fileLimit(std::uint64_t fileBytes, std::uint64_t frontBytes) {
    return {fileBytes, frontBytes, ~std::uint64_t{0}, 0};
}

// The bound by its definition: the front, 4 bytes per listed entry and, on every level, 12 bytes per
// cell of the object listed in the most cells there.
struct Listed {
    std::uint32_t level;
    std::uint64_t cells;
};
std::uint64_t lowerBound(std::uint64_t front, const std::vector<Listed>& objects, std::size_t levels) {
    std::vector<std::uint64_t> widest(levels, 0);
    std::uint64_t n = front;
    for (const Listed& o : objects) {
        n += 4 * o.cells;
        widest[o.level] = std::max(widest[o.level], o.cells);
    }
    for (const std::uint64_t w : widest) n += 12 * w;
    return n;
}

// However the objects are shared out among threads, in whatever order they are listed and counted
// while they are sought, the lists are refused exactly when the bound of all of them passes the limit.
TEST(ListBudget, RefusesExactlyTheListsWhoseWholeBoundPassesTheLimit) {
    std::mt19937 rng(5);
    const auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
    for (int trial = 0; trial < 3000; ++trial) {
        const std::size_t levels = 1 + below(3);
        std::vector<Listed> objects(below(40));
        for (Listed& o : objects) o = {std::uint32_t(below(levels)), below(4) == 0 ? below(200000) : below(50)};
        const std::uint64_t front = below(1000);
        const std::uint64_t bound = lowerBound(front, objects, levels);
        const std::uint64_t limit = front + 1 + below(bound - front + 2000);  // on either side of the bound
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", bound " << bound << ", limit " << limit);

        ListBudget budget(fileLimit(limit, front), levels);
        std::vector<std::unique_ptr<ListBudget::Share>> shares;  // one to three per level
        std::vector<std::vector<ListBudget::Share*>> sharesOf(levels);
        for (std::size_t level = 0; level < levels; ++level)
            for (std::uint64_t k = 0, n = 1 + below(3); k < n; ++k) {
                shares.push_back(std::make_unique<ListBudget::Share>(&budget, std::uint32_t(level)));
                sharesOf[level].push_back(shares.back().get());
            }
        std::shuffle(objects.begin(), objects.end(), rng);
        bool refused = false;
        try {
            for (const Listed& o : objects) {
                ListBudget::Share& share = *sharesOf[o.level][below(sharesOf[o.level].size())];
                // Some are counted in steps while they are sought, as a long search does.
                for (std::uint64_t at = 0; below(3) == 0 && at < o.cells;) share.reserve(at += 1 + below(o.cells - at));
                share.listed(o.cells);
            }
            std::shuffle(shares.begin(), shares.end(), rng);
            for (const auto& share : shares) share->flush();
        } catch (const MapLimitError& e) {
            refused = true;
            EXPECT_EQ(e.kind, MapLimitError::Kind::fileSize);
            EXPECT_GE(e.value, limit);
        }
        EXPECT_EQ(refused, bound >= limit);
    }
}

TEST(ListBudget, RefusesAFrontPastTheLimitAtOnce) {
    EXPECT_THROW(ListBudget(fileLimit(1000, 1000), 1), MapLimitError);
    EXPECT_NO_THROW(ListBudget(fileLimit(1000, 999), 1));
}

// The cells of a shape being sought count as soon as they are known, before they are made (with what
// the share holds back, and seen by the other threads), and once only when the shape is listed.
TEST(ListBudget, CountsAShapeBeforeItIsListed) {
    ListBudget budget(fileLimit(1000, 100), 2);
    ListBudget::Share share(&budget, 0);
    share.listed(10);                    // 100 + 4 * 10 + 12 * 10 = 260
    EXPECT_NO_THROW(share.reserve(20));  // 100 + 4 * 30 + 12 * 20 = 460
    EXPECT_NO_THROW(share.reserve(53));  // 100 + 4 * 63 + 12 * 53 = 988
    EXPECT_NO_THROW(share.listed(53));   // counted once
    EXPECT_NO_THROW(share.flush());
    ListBudget::Share same(&budget, 0);            // another thread on the same level
    EXPECT_NO_THROW(same.reserve(2));              // 988 + 4 * 2 = 996
    EXPECT_THROW(same.reserve(3), MapLimitError);  // 1000

    ListBudget other(fileLimit(1000, 100), 2);
    ListBudget::Share first(&other, 0);
    first.listed(10);
    first.flush();                                    // 260
    ListBudget::Share second(&other, 1);              // another level: a widest object of its own
    EXPECT_NO_THROW(second.reserve(46));              // 260 + 4 * 46 + 12 * 46 = 996
    EXPECT_THROW(second.reserve(47), MapLimitError);  // 1012
}

// The entries are also held to what the memory can hold; a file that cannot be written is told first.
TEST(ListBudget, HoldsTheEntriesToTheMemory) {
    ListBudget budget({1000000, 0, 100, 3200}, 1);
    ListBudget::Share share(&budget, 0);
    for (int i = 0; i < 100; ++i) share.listed(1);
    EXPECT_NO_THROW(share.flush());
    share.listed(1);
    try {
        share.flush();
        ADD_FAILURE() << "no error";
    } catch (const OutOfMemoryError& e) {
        EXPECT_EQ(e.cause, OutOfMemoryError::Cause::lists);
        EXPECT_EQ(e.entries, 101u);
        EXPECT_EQ(e.limitBytes, 3200u);
    }
    ListBudget both({400, 0, 10, 320}, 1);
    ListBudget::Share big(&both, 0);
    EXPECT_THROW(big.reserve(100), MapLimitError);
}

}  // namespace
}  // namespace zelm::grid
