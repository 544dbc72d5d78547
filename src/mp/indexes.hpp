#pragma once
// The two indexes of the points of a map: the name index (per type, the named points in byte order of
// their labels) and the street index (per street name, its houses by value, then bytes). A point
// section's insertions are made as it ends, one by one, or held back in reading order and made once
// all parts of the file are read: either way they are only added in reading order, and put in place
// once reading is done (sortIndexes), so that both give the same indexes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/task_pool.hpp"
#include "map/street_index.hpp"

namespace zelm {
struct MapData;
}

namespace zelm::mp {

// Index insertions of point sections, held back in reading order so that they can be made later
// (sections read side by side make theirs in the order of the file once all are read).
struct PendingIndex {
    // The labels live in one buffer, so that millions of held-back insertions cost few allocations.
    struct Name {
        std::uint16_t type = 0;
        std::int32_t level = 0;
        std::uint32_t point = 0;
        std::size_t labelAt = 0;
        std::uint32_t labelSize = 0;
    };
    std::string text;
    std::vector<Name> names;
    // The addresses in reading order, not sorted.
    StreetIndex addresses;

    void addName(std::uint16_t type, std::string_view label, std::uint32_t point, std::int32_t level) {
        names.push_back({type, level, point, text.size(), std::uint32_t(label.size())});
        text.append(label);
    }
    void addAddress(std::string_view street, std::string_view house, std::uint32_t point);
    [[nodiscard]] std::string_view label(const Name& n) const {
        return std::string_view(text).substr(n.labelAt, n.labelSize);
    }
};

// Makes the held-back insertions of all parts, the parts in their order, then sortIndexes: the same
// indexes as enterName and enterAddress called one by one in that order and sortIndexes. Streets
// are independent of each other and are taken in by the tasks of forEach. Empties the parts.
void enterPending(MapData& map, const std::vector<PendingIndex*>& parts,
                  const base::ForEach& forEach = base::forEachInTurn);

// The two insertions one by one, as the point reader makes them without a part to hold them back.
// They are put in place by the next sortIndexes (enterPending ends with it).
void enterName(MapData& map, std::uint16_t type, std::string_view label, std::uint32_t point, std::int32_t level);
void enterAddress(MapData& map, std::string_view street, std::string_view house, std::uint32_t point);

// Puts what was entered in place: settles every type's items and sorts the street index. The types,
// and the streets, are independent of each other and are done by the tasks of forEach.
void sortIndexes(MapData& map, const base::ForEach& forEach = base::forEachInTurn);

}  // namespace zelm::mp
