/*
 * Holds the cell lists of all levels to a file size and an entry count while they are still being
 * built. Each share gathers counts for one level and flush() adds them to atomic totals that
 * shares have in common; require() throws once a total breaks a limit.
 */
#include "grid/list_budget.hpp"

#include <algorithm>
#include <utility>

#include "map/errors.hpp"

namespace zelm::grid {

namespace {
constexpr std::uint64_t kEntryBytes = 4;        // a record offset in a cell record
constexpr std::uint64_t kCellRecordBytes = 12;  // the three counts of a cell record
}  // namespace

ListBudget::ListBudget(const Limits& limits, std::size_t levels) : m_limits(limits), m_widest(levels) { require(0, 0); }

void ListBudget::require(std::uint64_t entries, std::uint64_t widestBytes) const {
    const std::uint64_t bound = m_limits.frontBytes + kEntryBytes * entries + widestBytes;
    // Reaching fileBytes is already too much, while exactly maxEntries still passes.
    if (bound >= m_limits.fileBytes) throw MapLimitError{MapLimitError::Kind::fileSize, bound};
    if (entries > m_limits.maxEntries) throw OutOfMemoryError::lists(entries, m_limits.memoryBytes);
}

void ListBudget::Share::reserve(std::uint64_t cells) {
    if (m_budget == nullptr || cells <= m_reserved) return;
    count(cells);
    if (m_pending == 0) return;  // flushed, and checked there
    // Held back, but checked now with what is held back.
    const std::uint64_t widest = m_budget->m_widest[m_level].load();
    // Only growth beyond the level's shared widest is added: 5 cells here against 3 shared add 24
    // bytes.
    m_budget->require(m_budget->m_entries.load() + m_pending,
                      m_budget->m_widestBytes.load() + kCellRecordBytes * (m_widest > widest ? m_widest - widest : 0));
}

void ListBudget::Share::flush() {
    if (m_budget == nullptr) return;
    // Taking the counts leaves zero behind, so a second flush adds nothing twice.
    const std::uint64_t pending = std::exchange(m_pending, 0);
    const std::uint64_t widest = std::exchange(m_widest, 0);
    m_budget->m_entries.fetch_add(pending);
    std::atomic<std::uint64_t>& shared = m_budget->m_widest[m_level];
    std::uint64_t was = shared.load();
    while (widest > was && !shared.compare_exchange_weak(was, widest)) {
    }
    // Here `was` is the value this share replaced, so raises from 0 to 3 and then to 5 add 36 and
    // 24 bytes, together 12 * 5.
    if (widest > was) m_budget->m_widestBytes.fetch_add(kCellRecordBytes * (widest - was));
    // Checked after adding, so of two shares flushing at once the later sees both.
    m_budget->require(m_budget->m_entries.load(), m_budget->m_widestBytes.load());
}

}  // namespace zelm::grid
