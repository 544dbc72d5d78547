#pragma once
// A conversion touches about as much heap as the MP file is large. With the system's transparent huge
// pages in "madvise" mode, the C library's allocator asks for them only when its tunables say so, and
// those are read once, when the program starts: so zelmbuild starts itself again, once, with that
// tunable added. Fewer page faults and TLB misses; the bytes written are the same either way.

#include <optional>
#include <string>
#include <string_view>

namespace zelm::cli {

// The tunables the restarted program gets, or nothing when a restart would not help: the system's
// huge page mode (the text of /sys/kernel/mm/transparent_hugepage/enabled) is not "madvise", or the
// current tunables (null when unset) already say something about huge pages (a user's own choice,
// and what stops a second restart).
[[nodiscard]] std::optional<std::string> tunablesWithHugePages(const char* current, std::string_view hugePageMode);

// Restarts the program with those tunables when they help; returns only when it did not restart.
void restartWithHugePages(char** argv);

}  // namespace zelm::cli
