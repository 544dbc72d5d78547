#include "cli/huge_pages.hpp"

#include <gtest/gtest.h>

namespace zelm::cli {
namespace {

TEST(HugePages, TunablesOfTheRestart) {
    constexpr const char* kMadvise = "always [madvise] never\n";
    struct Case {
        const char* current;
        const char* mode;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, kMadvise, "glibc.malloc.hugetlb=1"},
        {"", kMadvise, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", kMadvise, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // Already restarted, or the user's own choice: left as it is.
        {"glibc.malloc.hugetlb=1", kMadvise, std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", kMadvise, std::nullopt},
        // Huge pages given to every process anyway, or to none, or no such file.
        {nullptr, "[always] madvise never\n", std::nullopt},
        {nullptr, "always madvise [never]\n", std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tunablesWithHugePages(c.current, c.mode), c.expected) << (c.current ? c.current : "(unset)") << " / " << c.mode;
}

}  // namespace
}  // namespace zelm::cli
