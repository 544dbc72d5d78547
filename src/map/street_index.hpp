#pragma once
// The street index of a map: per street name its houses, each a point and the text of its number.
// A street holds its name and its numbers in one text and its houses in one array, so that millions
// of houses cost a dozen bytes each and a few allocations per street.
//
// Houses are added in reading order and put in their order by sort(), once reading is done: by
// ascending decimal value, then bytes; equal numbers side by side, the newest first, as if each new
// house had been inserted just before the first house that is not less than it. The streets are then
// in ascending byte order of their names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/flat_table.hpp"
#include "base/task_pool.hpp"

namespace zelm {

// A house of a street. Its number lies in the street's text at numberAt, after its length (see
// length_prefixed.hpp).
struct HouseEntry {
    std::uint32_t numberAt = 0;
    std::uint32_t point = 0;
    // The number's decimal value (its leading digits as a decimal conversion reads them), kept so that
    // ordering never parses the text again.
    std::int32_t value = 0;
};

namespace detail {

// The text of a street: its name, then its numbers. It keeps 16 bytes of room after its end (a 0
// first), so that a short number is written in pieces of fixed size and read in words of 8 bytes.
class StreetText {
public:
    static constexpr std::size_t kRoom = 16;

    StreetText() = default;
    StreetText(const StreetText& o) { append(o.view()); }
    StreetText(StreetText&& o) noexcept { swap(o); }
    StreetText& operator=(const StreetText& o) {
        StreetText(o).swap(*this);
        return *this;
    }
    StreetText& operator=(StreetText&& o) noexcept {
        StreetText(std::move(o)).swap(*this);
        return *this;
    }
    ~StreetText() { delete[] m_bytes; }

    [[nodiscard]] std::size_t size() const { return m_size; }
    // Null while the text has never held a byte (its size then 0).
    [[nodiscard]] const char* data() const { return m_bytes; }
    [[nodiscard]] std::string_view view() const { return std::string_view(data(), m_size); }
    // Room for `bytes` more bytes, written at the returned place; the size grows by `used` of them.
    [[nodiscard]] char* room(std::size_t bytes) {
        if (m_capacity - m_size < bytes + kRoom) grow(bytes);
        return m_bytes + m_size;
    }
    void used(std::size_t bytes) {
        m_size += bytes;
        m_bytes[m_size] = 0;
    }
    void append(std::string_view text);
    void reserve(std::size_t bytes);
    void shrinkToFit();
    void swap(StreetText& o) noexcept {
        std::swap(m_bytes, o.m_bytes);
        std::swap(m_size, o.m_size);
        std::swap(m_capacity, o.m_capacity);
    }

private:
    void grow(std::size_t bytes);
    void reallocate(std::size_t capacity);

    char* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;  // room included
};

}  // namespace detail

class Street {
public:
    [[nodiscard]] std::string_view name() const { return std::string_view(m_text.data(), m_nameSize); }
    // In their order once the index is sorted.
    [[nodiscard]] std::span<const HouseEntry> houses() const { return m_houses; }
    [[nodiscard]] std::string_view number(const HouseEntry& house) const;
    // Where the number begins in the street's text (its length, then its bytes), to be fetched ahead.
    [[nodiscard]] const char* textStart(const HouseEntry& house) const { return m_text.data() + house.numberAt; }

private:
    friend class StreetIndex;
    detail::StreetText m_text;  // the name, then the numbers in order of arrival
    std::uint32_t m_nameSize = 0;
    std::uint32_t m_sorted = 0;  // the first houses, in their order; the others in order of arrival
    std::vector<HouseEntry> m_houses;
};

class StreetIndex {
public:
    // The number of the street of this name among the streets, made without houses when there is
    // none. Numbers hold until the next sort().
    std::uint32_t streetOf(std::string_view name);
    void add(std::uint32_t street, std::string_view number, std::uint32_t point, std::int32_t value);
    // The same as add(streetOf(street), number, point, value).
    void add(std::string_view street, std::string_view number, std::uint32_t point, std::int32_t value);

    // Adds the houses of other indexes, in the order of the vector, after the houses here: each
    // index's houses in their order of arrival (as if added one by one); the streets of forEach's
    // tasks are independent of each other. Empties the other indexes.
    void take(const std::vector<StreetIndex*>& parts, const base::ForEach& forEach = base::forEachInTurn);
    // Adds `by` to the point of every house.
    void shiftPoints(std::uint32_t by);

    // Puts the streets and their houses in their order (see above); the streets of forEach's tasks are
    // independent of each other. Houses added later are placed by the next sort.
    void sort(const base::ForEach& forEach = base::forEachInTurn);
    // True when every house is in its place and the streets are in order.
    [[nodiscard]] bool sorted() const { return m_sorted; }

    [[nodiscard]] std::size_t size() const { return m_streets.size(); }
    [[nodiscard]] bool empty() const { return m_streets.empty(); }
    [[nodiscard]] const Street& operator[](std::size_t i) const { return m_streets[i]; }
    [[nodiscard]] std::vector<Street>::const_iterator begin() const { return m_streets.begin(); }
    [[nodiscard]] std::vector<Street>::const_iterator end() const { return m_streets.end(); }
    // The street of this name, or null; once sorted.
    [[nodiscard]] const Street* find(std::string_view name) const;
    [[nodiscard]] std::size_t houseCount() const;
    // Empties the index with its room.
    void clear();

private:
    // A street by the hash of its name and its number; while a street's houses are sorted, a group of
    // its houses by the hash of their key.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t numberPlusOne = 0;  // 0: free
    };
    struct SlotTraits {
        static bool taken(const Slot& s) { return s.numberPlusOne != 0; }
        static std::size_t hash(const Slot& s) { return s.hash; }
    };

    // Calls f(task) for 16 tasks at most (tasks, no more than the streets), each of which takes every
    // tasks-th street: streets differ much in size.
    template <class F>
    void forStreets(const base::ForEach& forEach, const F& f);
    // streetOf() and add() themselves, for the two ways of adding a house in one call.
    std::uint32_t findOrAddStreet(std::string_view name);
    void addHouse(Street& street, std::string_view number, std::uint32_t point, std::int32_t value);

    std::vector<Street> m_streets;
    // Finds the streets by name; emptied by sort(), which renumbers them, and filled again on demand.
    base::FlatTable<Slot, SlotTraits> m_byName;
    bool m_sorted = true;
};

}  // namespace zelm
