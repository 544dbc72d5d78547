/*
 * Runs the program again in place with a glibc malloc tunable for huge pages added to its
 * environment, since glibc reads tunables only at startup.
 */
#include "cli/huge_pages.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace zelm::cli {

namespace {
constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
}

std::optional<std::string> tunablesWithHugePages(const char* current, std::string_view hugePageMode) {
    // The kernel brackets the mode in force: "always [madvise] never" passes, while "[always]" or
    // the empty text of an unreadable file means no restart.
    if (hugePageMode.find("[madvise]") == std::string_view::npos) return std::nullopt;
    if (current == nullptr || *current == '\0') return std::string(kTunable) + "=1";
    // This also ends the restarting: the new process finds the name already set, whatever its
    // value, and goes on.
    if (std::string_view(current).find(kTunable) != std::string_view::npos) return std::nullopt;
    return std::string(current) + ":" + std::string(kTunable) + "=1";
}

void restartWithHugePages(char** argv) {
#if defined(__GLIBC__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string mode((std::istreambuf_iterator<char>(modeFile)), std::istreambuf_iterator<char>());
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = tunablesWithHugePages(current, mode);
    if (!tunables) return;
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string previous = current != nullptr ? current : "";
    if (::setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    // Not restarted (no /proc, say): go on as started, with the environment as it was.
    if (current != nullptr) ::setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    else ::unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

}  // namespace zelm::cli
