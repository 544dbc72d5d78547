/*
 * Adds named points and addresses to the map's two indexes, directly or from held-back parts, and
 * leaves the ordering to one final pass. Names take the same per-type lookup on both routes, so a
 * type's entry is created when its first name arrives.
 */
#include "mp/indexes.hpp"

#include <string_view>

#include "base/memory_policy.hpp"
#include "map/map_data.hpp"
#include "mp/values.hpp"

namespace zelm::mp {

namespace {

// The entry of a type, made (at the end of typeIndex) when the type has none yet.
TypeIndexEntry& entryOf(MapData& map, std::uint16_t type) {
    // One slot for each 16-bit value, so a type needs no range test; -1 marks a type without an
    // entry.
    if (map.typeIndexSlot.empty()) map.typeIndexSlot.assign(0x10000, -1);
    std::int32_t& slot = map.typeIndexSlot[type];
    if (slot < 0) {
        slot = std::int32_t(map.typeIndex.size());
        map.typeIndex.push_back(TypeIndexEntry{type, {}});
    }
    return map.typeIndex[std::size_t(slot)];
}

}  // namespace

void enterName(MapData& map, std::uint16_t type, std::string_view label, std::uint32_t point, std::int32_t level) {
    entryOf(map, type).items.add(label, point, level);
}

void enterAddress(MapData& map, std::string_view street, std::string_view house, std::uint32_t point) {
    map.streets.add(street, house, point, parseDecimal(house));
}

void PendingIndex::addAddress(std::string_view street, std::string_view house, std::uint32_t point) {
    // Parsed as in enterAddress, so both routes hand over the same house value.
    addresses.add(street, house, point, parseDecimal(house));
}

void sortIndexes(MapData& map, const base::ForEach& forEach) {
    forEach(map.typeIndex.size(), [&](std::size_t t) { map.typeIndex[t].items.settle(); });
    map.streets.sort(forEach);
}

void enterPending(MapData& map, const std::vector<PendingIndex*>& parts, const base::ForEach& forEach) {
    std::vector<StreetIndex*> addresses;
    for (PendingIndex* part : parts) {
        for (const PendingIndex::Name& n : part->names)
            entryOf(map, n.type).items.add(part->label(n), n.point, n.level);
        // label() returns views into the part's text, so that buffer may go only after the loop
        // above.
        base::freeAll(part->names);
        base::freeAll(part->text);
        // Only a pointer is kept: the part must stay alive until take() has run.
        addresses.push_back(&part->addresses);
    }
    map.streets.take(addresses, forEach);
    sortIndexes(map, forEach);
}

}  // namespace zelm::mp
