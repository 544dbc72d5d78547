#pragma once
// How a conversion uses memory, in one place. A conversion touches about as much heap as the MP file
// is large, in blocks that one stage makes and a later one frees, and its peak is what the user sees:
// - containers a stage has done with are emptied with their room (freeAll);
// - large blocks go straight back to the system when freed, and what the threads of a stage freed is
//   handed back before the next stage (tuneAllocator, trimFreeMemory);
// - zelmbuild asks for huge pages where the system gives them on request: fewer page faults and TLB
//   misses (prepareForConversion).
// None of it changes a byte that is written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelm::base {

// Empties a container so that its memory goes back at once. Assigning {} does not do it: a vector or
// string keeps its room and a hash table its buckets, which a stage that frees what the one before
// made would then hold to the end of the conversion.
template <class Container>
void freeAll(Container& c) {
    Container().swap(c);
}

// Large blocks (record arrays, the parts of a map read side by side) go straight back to the system
// when freed, instead of the allocator raising its threshold and keeping them.
void tuneAllocator();

// Gives the memory that the threads of a stage freed back to the system: each thread allocates from
// pools of its own, and what one thread freed is not reused by the next stage on another.
void trimFreeMemory();

// Makes the pages of these bytes present and writable, changing none of them, so that whoever fills
// them next takes no page faults. Threads that each do it for their own stretch of a fresh block share
// the kernel's page clearing, which one thread filling the whole block would do alone. Where the
// system cannot do it, the pages fault in when first written, as they would anyway.
void prefault(void* at, std::size_t bytes);

// The machine's physical memory in bytes (the most a conversion's lists may take); the largest value
// when the system does not say.
[[nodiscard]] std::uint64_t physicalMemory();

// The environment variable whose value 1 keeps zelmbuild from restarting itself for huge pages.
inline constexpr const char* kNoHugePagesVariable = "ZELM_NO_HUGE_PAGES";

// Whether a conversion gets huge pages. The C library's allocator asks for them, with the system's
// transparent huge pages in "madvise" mode, only when its tunables say so, and reads those once, when
// the program starts: so zelmbuild starts itself again, once, with that tunable added.
struct HugePages {
    bool inUse = false;
    std::string why;                         // for -v
    std::optional<std::string> restartWith;  // GLIBC_TUNABLES of the restart that gives them
};

// What the process finds when it starts: GLIBC_TUNABLES and ZELM_NO_HUGE_PAGES (null when unset),
// whether it is the restarted program, and the system's mode (the text of
// /sys/kernel/mm/transparent_hugepage/enabled, empty when there is none).
struct HugePageSetting {
    const char* tunables = nullptr;
    const char* optOut = nullptr;
    bool restarted = false;
    std::string_view systemMode;
};

// The decision. Tunables that already say something about huge pages are the user's choice and are
// left as they are, and the restarted program never restarts again, whatever the C library made of
// its tunables.
[[nodiscard]] HugePages decideHugePages(const HugePageSetting& setting);

// Sets the process up for a conversion that is about to run, once its arguments are known to be
// good: restarts the program with argv when huge pages call for it (returning only when it did not
// restart), then tunes the allocator. Says whether huge pages are in use.
HugePages prepareForConversion(char** argv);

}  // namespace zelm::base
