#include "base/memory_policy.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelm::base {

namespace {

constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
// Set for the restarted program only: it takes the variable out of its environment as it starts.
constexpr const char* kRestartedVariable = "ZELM_HUGE_PAGES_RESTARTED";

// The value that tunables ("name=value" items joined by ':') give the huge-page tunable, or nothing
// when they do not name it.
std::optional<std::string_view> hugePageTunable(std::string_view tunables) {
    for (std::size_t at = 0; at <= tunables.size();) {
        const std::size_t colon = tunables.find(':', at);
        const std::size_t end = colon == std::string_view::npos ? tunables.size() : colon;
        const std::string_view item = tunables.substr(at, end - at);
        if (item.size() > kTunable.size() && item.starts_with(kTunable) && item[kTunable.size()] == '=')
            return item.substr(kTunable.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}

bool isSet(const char* variable) {
    return variable != nullptr && *variable != '\0' && std::string_view(variable) != "0";
}

}  // namespace

void tuneAllocator() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void prefault(void* at, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    if (bytes == 0) return;
    // Whole pages only: the ones at the ends may hold other bytes too, which stay as they are.
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = std::uintptr_t(pageSize);
    const auto from = reinterpret_cast<std::uintptr_t>(at) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(at) + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a hint: failure costs nothing
#else
    (void)at;
    (void)bytes;
#endif
}

std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return ~std::uint64_t{0};
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

void trimFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

HugePages decideHugePages(const HugePageSetting& setting) {
    const std::string_view mode = setting.systemMode;
    if (mode.find("[always]") != std::string_view::npos) return {true, "the system gives them to every process", {}};
    if (mode.find("[madvise]") == std::string_view::npos) return {false, "the system gives none", {}};
    const std::string_view current = setting.tunables != nullptr ? setting.tunables : "";
    const std::optional<std::string_view> value = hugePageTunable(current);
    const std::string named = value ? std::string(kTunable) + "=" + std::string(*value) : std::string();
    if (setting.restarted) {
        if (!value) return {false, "restarted, but without " + std::string(kTunable), {}};
        return {*value != "0", "restarted with " + named, {}};
    }
    if (value) return {*value != "0", "GLIBC_TUNABLES sets " + named, {}};
    if (isSet(setting.optOut)) return {false, std::string(kNoHugePagesVariable) + " is set", {}};
    std::string with = current.empty() ? std::string() : std::string(current) + ":";
    with += std::string(kTunable) + "=1";
    return {true, "restarting with " + std::string(kTunable) + "=1", std::move(with)};
}

HugePages prepareForConversion(char** argv) {
    HugePages pages;
    // A sanitizer's allocator takes no notice of the C library's tunables.
#if defined(__GLIBC__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const bool restarted = std::getenv(kRestartedVariable) != nullptr;
    if (restarted) ::unsetenv(kRestartedVariable);
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string mode((std::istreambuf_iterator<char>(modeFile)), std::istreambuf_iterator<char>());
    const char* current = std::getenv("GLIBC_TUNABLES");
    pages = decideHugePages({current, std::getenv(kNoHugePagesVariable), restarted, mode});
    if (pages.restartWith) {
        const bool wasSet = current != nullptr;
        const std::string previous = wasSet ? current : "";
        if (::setenv("GLIBC_TUNABLES", pages.restartWith->c_str(), 1) == 0 && ::setenv(kRestartedVariable, "1", 1) == 0)
            ::execv("/proc/self/exe", argv);
        // Not restarted (no /proc, say): go on as started, with the environment as it was.
        if (wasSet) ::setenv("GLIBC_TUNABLES", previous.c_str(), 1);
        else ::unsetenv("GLIBC_TUNABLES");
        ::unsetenv(kRestartedVariable);
        pages = {false, "the restart for them failed", {}};
    }
#else
    (void)argv;
    pages.why = "not asked for by this build";
#endif
    tuneAllocator();
    return pages;
}

}  // namespace zelm::base
