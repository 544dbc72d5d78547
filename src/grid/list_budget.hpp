#pragma once
// What the cell lists of one map may grow to before the map is refused, so that a map the file
// cannot hold fails while its lists are made, not after gigabytes of them.
//
// The file holds, besides its front (header, level table and one u32 per cell of every grid), one
// cell record per cell that lists anything: 12 bytes, and 4 more per object it lists. So the front,
// 4 bytes per listed entry and, on each level, 12 bytes for every cell of the object listed in the
// most cells there are a lower bound of the file's size: once it passes the size limit, no file can
// describe the map. The bound only grows as objects are listed and its final value does not depend
// on their order, so a conversion is refused on any number of threads exactly when its finished lists
// would pass the limit; only the point where it stops differs.
//
// The lists are also held in memory (about kMemoryPerEntry bytes an entry while they are made), so
// their entries are held to what the memory allows as well.

#include <atomic>
#include <cstdint>
#include <vector>

namespace zelm::grid {

// Peak memory per listed entry while a level's lists are made: its key, in an array that may have
// twice the room it needs and is copied when it grows, the sort's room for half of the keys, and the
// lists built while the keys still exist.
inline constexpr std::uint64_t kMemoryPerEntry = 32;

class ListBudget {
public:
    struct Limits {
        std::uint64_t fileBytes = 0;    // a file must stay below this size
        std::uint64_t frontBytes = 0;   // what the file holds before its object records
        std::uint64_t maxEntries = 0;   // entries the memory can hold
        std::uint64_t memoryBytes = 0;  // that memory, for the message
    };
    // Throws MapLimitError (fileSize) when the front alone passes the limit.
    ListBudget(const Limits& limits, std::size_t levels);
    ListBudget(const ListBudget&) = delete;
    ListBudget& operator=(const ListBudget&) = delete;

    // One thread's listing on one level. Counts locally and adds to the shared counts in batches, so
    // that threads do not meet on every object; the bound a share checks includes what it holds back.
    class Share {
    public:
        Share(ListBudget* budget, std::uint32_t level) : m_budget(budget), m_level(level) {}
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        // An object listed in `cells` cells. Throws MapLimitError (fileSize) or OutOfMemoryError.
        void listed(std::uint64_t cells) {
            if (m_budget == nullptr) return;
            count(cells);
            m_reserved = 0;
        }
        // The object being sought has at least `cells` cells (and will list them all): counted at
        // once, before they are made, so that the threads seeking large objects side by side see
        // each other's. Throws as listed() does when they pass the budget.
        void reserve(std::uint64_t cells);
        // Adds what is held back to the shared counts; throws as listed() does. Called once the
        // objects of the share are listed.
        void flush();

    private:
        // The current object has `cells` cells, of which m_reserved are counted already.
        void count(std::uint64_t cells) {
            if (cells <= m_reserved) return;
            m_pending += cells - m_reserved;
            m_reserved = cells;
            if (cells > m_widest) m_widest = cells;
            if (m_pending >= kBatch) flush();
        }

        static constexpr std::uint64_t kBatch = std::uint64_t{1} << 16;
        ListBudget* m_budget;
        std::uint32_t m_level;
        std::uint64_t m_pending = 0;   // entries not yet added to the shared count
        std::uint64_t m_widest = 0;    // most cells of one object among them
        std::uint64_t m_reserved = 0;  // cells of the object being sought counted so far
    };

private:
    // Throws when the given counts pass a limit.
    void require(std::uint64_t entries, std::uint64_t widestBytes) const;

    Limits m_limits;
    std::atomic<std::uint64_t> m_entries{0};
    // 12 bytes per cell of the widest object of each level, summed over the levels.
    std::atomic<std::uint64_t> m_widestBytes{0};
    std::vector<std::atomic<std::uint64_t>> m_widest;  // per level: most cells of one object
};

}  // namespace zelm::grid
