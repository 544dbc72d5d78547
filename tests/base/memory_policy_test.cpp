#include "base/memory_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace zelm::base {
namespace {

TEST(MemoryPolicy, HugePagesDecision) {
    constexpr const char* kMadvise = "always [madvise] never\n";
    struct Case {
        HugePageSetting setting;
        bool inUse;
        std::optional<std::string> restartWith;
    };
    const Case cases[] = {
        {{nullptr, nullptr, false, kMadvise}, true, "glibc.malloc.hugetlb=1"},
        {{"", nullptr, false, kMadvise}, true, "glibc.malloc.hugetlb=1"},
        {{"glibc.malloc.arena_max=2", nullptr, false, kMadvise},
         true,
         "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // The user's own choice: left as it is.
        {{"glibc.malloc.hugetlb=1", nullptr, false, kMadvise}, true, std::nullopt},
        {{"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", nullptr, false, kMadvise}, false, std::nullopt},
        {{"glibc.malloc.hugetlb=2:glibc.malloc.arena_max=2", "1", false, kMadvise}, true, std::nullopt},
        // A tunable whose name only starts the same is another one.
        {{"glibc.malloc.hugetlbx=1", nullptr, false, kMadvise}, true, "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
        // The restarted program never restarts again, even when its tunables lost the setting.
        {{"glibc.malloc.hugetlb=1", nullptr, true, kMadvise}, true, std::nullopt},
        {{nullptr, nullptr, true, kMadvise}, false, std::nullopt},
        // The opt-out: any value but empty or 0.
        {{nullptr, "1", false, kMadvise}, false, std::nullopt},
        {{"glibc.malloc.arena_max=2", "yes", false, kMadvise}, false, std::nullopt},
        {{nullptr, "", false, kMadvise}, true, "glibc.malloc.hugetlb=1"},
        {{nullptr, "0", false, kMadvise}, true, "glibc.malloc.hugetlb=1"},
        // Huge pages given to every process anyway, or to none, or no such file.
        {{nullptr, nullptr, false, "[always] madvise never\n"}, true, std::nullopt},
        {{nullptr, "1", false, "[always] madvise never\n"}, true, std::nullopt},
        {{nullptr, nullptr, false, "always madvise [never]\n"}, false, std::nullopt},
        {{nullptr, nullptr, false, ""}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const HugePageSetting& s = c.setting;
        SCOPED_TRACE(std::string(s.tunables ? s.tunables : "(unset)") + " / " + (s.optOut ? s.optOut : "(unset)") +
                     (s.restarted ? " / restarted / " : " / ") + std::string(s.systemMode));
        const HugePages got = decideHugePages(s);
        EXPECT_EQ(got.inUse, c.inUse);
        EXPECT_EQ(got.restartWith, c.restartWith);
        EXPECT_FALSE(got.why.empty());
    }
}

TEST(MemoryPolicy, FreeAllGivesTheRoomBack) {
    std::vector<int> numbers(1000);
    freeAll(numbers);
    EXPECT_EQ(numbers.capacity(), 0u);
    std::unordered_map<int, int> table;
    for (int i = 0; i < 1000; ++i) table[i] = i;
    freeAll(table);
    EXPECT_TRUE(table.empty());
    EXPECT_LT(table.bucket_count(), 100u);  // not the buckets of a thousand entries
}

}  // namespace
}  // namespace zelm::base
