#pragma once
// Position in routeNodes of the node of each node id: an open-addressing table of (id, position)
// pairs, looked up once for every node line of a road. Ids are any 32-bit values; positions are
// below 2^32 - 1, so position + 1 == 0 can mark a free slot.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zelm {

class NodeSlots {
public:
    [[nodiscard]] std::size_t size() const { return m_size; }

    void clear() {
        m_slots.assign(m_slots.size(), Slot{});
        m_size = 0;
    }

    // Room for n ids without growing.
    void reserve(std::size_t n) {
        if (n > capacityFor(m_slots.size())) rebuild(tableFor(n));
    }

    // The position of id and false when the table has it; otherwise enters it at `position` and gives
    // that and true.
    std::pair<std::uint32_t, bool> tryEmplace(std::int32_t id, std::uint32_t position) {
        if (m_size >= capacityFor(m_slots.size())) rebuild(tableFor(m_size + 1));
        Slot& slot = find(id);
        if (slot.positionPlusOne != 0) return {slot.positionPlusOne - 1, false};
        slot = Slot{id, position + 1};
        ++m_size;
        return {position, true};
    }

    void swap(NodeSlots& other) noexcept {
        m_slots.swap(other.m_slots);
        std::swap(m_size, other.m_size);
        std::swap(m_shift, other.m_shift);
    }

private:
    struct Slot {
        std::int32_t id = 0;
        std::uint32_t positionPlusOne = 0;  // 0: free
    };

    // At most half the slots are taken, so that a look-up probes few.
    static std::size_t capacityFor(std::size_t slotCount) { return slotCount / 2; }
    static std::size_t tableFor(std::size_t n) { return std::bit_ceil(std::max<std::size_t>(2 * n, 16)); }

    // The slot of id, or the free slot where it would go.
    Slot& find(std::int32_t id) {
        const std::size_t mask = m_slots.size() - 1;
        // Fibonacci hashing: consecutive ids, common in maps, spread over the table.
        std::size_t i = std::size_t((std::uint64_t(std::uint32_t(id)) * 0x9E3779B97F4A7C15u) >> m_shift) & mask;
        while (m_slots[i].positionPlusOne != 0 && m_slots[i].id != id) i = (i + 1) & mask;
        return m_slots[i];
    }

    void rebuild(std::size_t slotCount) {
        std::vector<Slot> old(slotCount);
        old.swap(m_slots);
        m_shift = 64 - unsigned(std::countr_zero(slotCount));
        for (const Slot& s : old)
            if (s.positionPlusOne != 0) find(s.id) = s;
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    unsigned m_shift = 64;
};

}  // namespace zelm
