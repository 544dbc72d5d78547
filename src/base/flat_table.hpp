#pragma once
// The converter's one hash table: open addressing with the entries inline in one array, linear
// probing from the hash, a power-of-two capacity kept at most half taken, no erasure. Half taken at
// most, a probe meets a free slot within a few steps on average, which also ends the look-up of a key
// that is not there; a look-up reads one or two cache lines in the common case.
//
// What an entry holds and when it is the one looked for is the caller's: find and findOrAdd take the
// hash and a test of the entries met on the way. So an entry can hold its key in full (FlatMap), or
// only the key's hash and the number of a record of the caller's that holds the key. Traits tells of
// an entry whether it is taken (a value-initialised Entry is free) and gives a taken entry's hash again
// when the table grows.
//
// Which slot an entry lands in depends on the order of insertion and the capacity; no result may
// depend on it: the table is only ever asked for an entry, never walked.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace zelm::base {

template <class Entry, class Traits>
class FlatTable {
public:
    // Room for `expected` entries without growing.
    explicit FlatTable(std::size_t expected = 0)
        : m_slots(std::max<std::size_t>(16, std::bit_ceil(2 * expected))), m_mask(m_slots.size() - 1),
          m_limit(m_slots.size() / 2) {}

    // The taken entry of this hash for which matches(entry) holds, or null.
    template <class Matches>
    [[nodiscard]] Entry* find(std::size_t hash, const Matches& matches) {
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Entry& e = m_slots[i];
            if (!Traits::taken(e)) return nullptr;
            if (matches(e)) return &e;
        }
    }

    // The taken entry for which matches(entry) holds and false; or, when there is none, `added`
    // (taken, of this hash) put into a free slot and true. The table may grow first, which moves
    // every entry: an entry's address is good until the next findOrAdd.
    template <class Matches>
    std::pair<Entry*, bool> findOrAdd(std::size_t hash, const Matches& matches, const Entry& added) {
        if (m_size == m_limit) grow();
        std::size_t i = hash & m_mask;
        for (; Traits::taken(m_slots[i]); i = (i + 1) & m_mask)
            if (matches(m_slots[i])) return {&m_slots[i], false};
        assert(Traits::taken(added) && Traits::hash(added) == hash);
        m_slots[i] = added;
        ++m_size;
        return {&m_slots[i], true};
    }

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] std::size_t capacity() const { return m_slots.size(); }
    void swap(FlatTable& other) noexcept {
        m_slots.swap(other.m_slots);
        std::swap(m_mask, other.m_mask);
        std::swap(m_limit, other.m_limit);
        std::swap(m_size, other.m_size);
    }

private:
    void grow() {
        std::vector<Entry> old(2 * m_slots.size());
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        m_limit = m_slots.size() / 2;
        // The entries are distinct already: each goes to the first free slot of its probe.
        for (const Entry& e : old) {
            if (!Traits::taken(e)) continue;
            std::size_t i = Traits::hash(e) & m_mask;
            while (Traits::taken(m_slots[i])) i = (i + 1) & m_mask;
            m_slots[i] = e;
        }
    }

    std::vector<Entry> m_slots;
    std::size_t m_mask;
    std::size_t m_limit;  // half the capacity: the most entries it takes before it grows
    std::size_t m_size = 0;
};

// A map on the table, each key and its value inline in its slot. Hash is a function object that
// spreads the key's bits over the low bits too (the capacity takes only those).
template <class Key, class Value, class Hash>
class FlatMap {
public:
    explicit FlatMap(std::size_t expected = 0) : m_table(expected) {}

    [[nodiscard]] Value* find(const Key& key) {
        Slot* s = m_table.find(Hash{}(key), [&](const Slot& slot) { return slot.key == key; });
        return s != nullptr ? &s->value : nullptr;
    }
    // The value of the key, a value-initialised one entered first when the key has none.
    Value& operator[](const Key& key) {
        const auto matches = [&](const Slot& slot) { return slot.key == key; };
        return m_table.findOrAdd(Hash{}(key), matches, Slot{key, Value{}, true}).first->value;
    }
    [[nodiscard]] std::size_t size() const { return m_table.size(); }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool taken = false;
    };
    struct SlotTraits {
        static bool taken(const Slot& s) { return s.taken; }
        static std::size_t hash(const Slot& s) { return Hash{}(s.key); }
    };
    FlatTable<Slot, SlotTraits> m_table;
};

}  // namespace zelm::base
