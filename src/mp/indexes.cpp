#include "mp/indexes.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/flat_table.hpp"
#include "base/memory_policy.hpp"
#include "map/map_data.hpp"
#include "mp/values.hpp"

namespace zelm::mp {

namespace {

// The insertion of enterName into one type's items.
void enterItem(TypeItemList& items, TypeIndexItem&& item) {
    // The first item whose label is not less than the new one decides: a lower level takes its place,
    // a higher level is not entered, an equal level goes in just before it (newest first).
    const auto found = items.lower_bound(item);
    if (found == items.end()) {
        items.insert(items.end(), std::move(item));
    } else if (item.level > found->level) {
        return;
    } else if (item.level < found->level) {
        // The new label is not greater than the old one and greater than every label before it, so
        // the replaced item keeps its place in the order.
        const auto next = std::next(found);
        auto node = items.extract(found);
        node.value() = std::move(item);
        items.insert(next, std::move(node));
    } else {
        items.insert(found, std::move(item));
    }
}

// An entry of a table that finds records of this file by keys they hold: the key's hash and the
// record's number. Probes compare the hashes first and read a record only where they agree.
struct RecordSlot {
    std::uint32_t hash = 0;
    std::uint32_t recordPlusOne = 0;  // 0: free
    [[nodiscard]] std::uint32_t record() const { return recordPlusOne - 1; }
};
struct RecordSlotTraits {
    static bool taken(const RecordSlot& s) { return s.recordPlusOne != 0; }
    static std::size_t hash(const RecordSlot& s) { return s.hash; }
};
using RecordTable = base::FlatTable<RecordSlot, RecordSlotTraits>;

// The number of a text among records numbered in the order of first appearance, textOf(number)
// giving a record's text; a text that no record holds yet gets the number `next`, and true: the
// caller then adds that record.
template <class TextOf>
std::pair<std::uint32_t, bool> numberOf(RecordTable& table, std::string_view text, std::uint32_t next,
                                        const TextOf& textOf) {
    const auto hash = std::uint32_t(std::hash<std::string_view>{}(text));
    const auto [slot, added] = table.findOrAdd(
        hash, [&](const RecordSlot& s) { return s.hash == hash && textOf(s.record()) == text; },
        RecordSlot{hash, next + 1});
    return {slot->record(), added};
}

// The distinct labels of held-back names of one type, each with its count of names, found by a hash
// of their bytes. A map made of copies of a region holds each name once per copy.
class LabelGroups {
public:
    struct Group {
        std::uint32_t count = 0;
        std::uint32_t first = 0;  // of its points, once they are laid out
        const char* label = nullptr;
        std::uint32_t labelSize = 0;
    };

    // Adds a name of a label; returns its group. The label's bytes must stay valid while the groups
    // are used.
    std::uint32_t add(std::string_view label) {
        const auto [group, added] = numberOf(m_table, label, std::uint32_t(m_groups.size()),
                                             [&](std::uint32_t g) { return this->label(m_groups[g]); });
        if (added) m_groups.push_back(Group{1, 0, label.data(), std::uint32_t(label.size())});
        else ++m_groups[group].count;
        return group;
    }
    // Makes room for the points, once all names are added.
    void layOut() {
        base::freeAll(m_table);
        std::uint32_t laid = 0;
        for (Group& g : m_groups) g.first = laid += g.count;  // the end, until the points are in
        m_points.resize(laid);
    }
    // Places the point of the next name of a group, in reading order: each group's points are laid
    // out newest first.
    void place(std::uint32_t group, std::uint32_t point) { m_points[--m_groups[group].first] = point; }

    // The groups in ascending byte order of their labels. The first 16 bytes of each label are
    // compared as two integers, so that the labels' own bytes, scattered over the parts' texts, are
    // read only where two labels agree on those.
    [[nodiscard]] std::vector<std::uint32_t> sorted() const {
        struct Start {
            std::uint64_t bytes[2];  // big-endian, 0 past the label's end
            std::uint32_t group;
        };
        std::vector<Start> starts(m_groups.size());
        for (std::uint32_t g = 0; g < starts.size(); ++g) {
            const std::string_view l = label(m_groups[g]);
            Start& s = starts[g];
            s = Start{{0, 0}, g};
            for (std::size_t i = 0; i < std::min<std::size_t>(l.size(), 16); ++i)
                s.bytes[i / 8] |= std::uint64_t(static_cast<unsigned char>(l[i])) << (56 - 8 * (i % 8));
        }
        std::sort(starts.begin(), starts.end(), [&](const Start& a, const Start& b) {
            if (a.bytes[0] != b.bytes[0]) return a.bytes[0] < b.bytes[0];
            if (a.bytes[1] != b.bytes[1]) return a.bytes[1] < b.bytes[1];
            // Where the 16 bytes agree, the labels agree on them or one ends there: past them, or by
            // length, the whole labels tell.
            return label(m_groups[a.group]) < label(m_groups[b.group]);
        });
        std::vector<std::uint32_t> order(starts.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = starts[i].group;
        return order;
    }
    [[nodiscard]] const std::vector<Group>& groups() const { return m_groups; }
    [[nodiscard]] static std::string_view label(const Group& g) { return {g.label, g.labelSize}; }
    [[nodiscard]] const std::uint32_t* points(const Group& g) const { return m_points.data() + g.first; }

private:
    RecordTable m_table;
    std::vector<Group> m_groups;
    std::vector<std::uint32_t> m_points;
};

// A house of a street as its number's value, its first 7 bytes (0 past its end) and its length, or
// 8 for any longer number, and its position in reading order (its order). Numbers of at most 7
// bytes are equal when their keys are, and ordered as their keys are; where two keys agree on the
// bytes, the shorter number is a prefix of the other. Longer numbers that agree on the first 7
// bytes have equal keys and are ordered by all their bytes.
class HouseKey {
public:
    static constexpr std::size_t kBytes = 7;

    static HouseKey of(std::int32_t value, std::string_view number, std::uint32_t order) {
        std::uint64_t bytes = std::min(number.size(), kBytes + 1);
        for (std::size_t i = 0; i < std::min(number.size(), kBytes); ++i)
            bytes |= std::uint64_t(static_cast<unsigned char>(number[i])) << (56 - 8 * i);
        HouseKey k;
        k.m_high = std::uint64_t(std::uint32_t(value) ^ 0x80000000u) << 32 | bytes >> 32;
        k.m_low = std::uint32_t(bytes);
        k.m_order = order;
        return k;
    }

    [[nodiscard]] bool operator==(const HouseKey& o) const { return m_high == o.m_high && m_low == o.m_low; }
    [[nodiscard]] bool operator<(const HouseKey& o) const {
        return m_high != o.m_high ? m_high < o.m_high : m_low < o.m_low;
    }
    [[nodiscard]] std::uint32_t hash() const {
        return std::uint32_t((m_high ^ (std::uint64_t(m_low) * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u >> 32);
    }
    [[nodiscard]] std::int32_t value() const { return std::int32_t(std::uint32_t(m_high >> 32) ^ 0x80000000u); }
    [[nodiscard]] std::uint32_t order() const { return m_order; }
    // True when the key holds all bytes of the number.
    [[nodiscard]] bool whole() const { return (m_low & 0xFF) <= kBytes; }
    // The number, when whole().
    [[nodiscard]] Text number() const {
        const std::uint64_t bytes = m_high << 32 | m_low;
        Text out(m_low & 0xFF, '\0');
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(bytes >> (56 - 8 * i));
        return out;
    }

private:
    std::uint64_t m_high = 0;  // value, bytes 0..3
    std::uint32_t m_low = 0;   // bytes 4..6, length
    std::uint32_t m_order = 0;
};

// The houses of one street with equal keys, in the order of the street's list.
struct HouseGroup {
    HouseKey key;  // of any of them
    std::uint32_t count = 0;
    std::uint32_t first = 0;  // of its orders
};

// Groups a street's houses, given in reading order, by their keys. Returns the groups in the order
// of the street's list, and puts the orders of each group's houses side by side in orders, the
// newest first. A street of a map holds each number once or a few times, and a map made of copies
// of a region each number once per copy. numberOf(order) gives a number longer than a key holds.
template <class NumberOf>
std::vector<HouseGroup> groupHouses(const std::vector<HouseKey>& keys, std::vector<std::uint32_t>& orders,
                                    const NumberOf& numberOf) {
    RecordTable table(keys.size());
    std::vector<HouseGroup> found;
    std::vector<std::uint32_t> groupOf(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::uint32_t hash = keys[k].hash();
        const auto [slot, added] = table.findOrAdd(
            hash, [&](const RecordSlot& s) { return s.hash == hash && found[s.record()].key == keys[k]; },
            RecordSlot{hash, std::uint32_t(found.size() + 1)});
        if (added) found.push_back(HouseGroup{keys[k]});
        ++found[slot->record()].count;
        groupOf[k] = slot->record();
    }
    base::freeAll(table);
    std::vector<std::uint32_t> sorted(found.size());
    for (std::uint32_t g = 0; g < sorted.size(); ++g) sorted[g] = g;
    std::sort(sorted.begin(), sorted.end(),
              [&](std::uint32_t a, std::uint32_t b) { return found[a].key < found[b].key; });
    std::vector<HouseGroup> groups(found.size());
    std::vector<std::uint32_t> rank(found.size());
    std::uint32_t laid = 0;
    for (std::uint32_t r = 0; r < sorted.size(); ++r) {
        groups[r] = found[sorted[r]];
        groups[r].first = laid += groups[r].count;  // the end, until the orders are in
        rank[sorted[r]] = r;
    }
    orders.resize(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) orders[--groups[rank[groupOf[k]]].first] = keys[k].order();
    for (const HouseGroup& g : groups) {
        if (g.key.whole() || g.count < 2) continue;
        const auto begin = orders.begin() + std::ptrdiff_t(g.first);
        std::sort(begin, begin + std::ptrdiff_t(g.count), [&](std::uint32_t a, std::uint32_t b) {
            const int c = numberOf(a).compare(numberOf(b));
            return c != 0 ? c < 0 : a > b;
        });
    }
    return groups;
}

// True when the points of the addresses grow strictly along the parts, as the reader makes them.
bool pointsGrow(const std::vector<PendingIndex*>& parts) {
    bool first = true;
    std::uint32_t last = 0;
    for (const PendingIndex* part : parts) {
        for (const PendingIndex::Address& a : part->addresses) {
            if (!first && a.point <= last) return false;
            first = false;
            last = a.point;
        }
    }
    return true;
}

// The entry of a type, made (at the end of typeIndex) when the type has none yet.
TypeIndexEntry& entryOf(MapData& map, std::uint16_t type) {
    if (map.typeIndexSlot.empty()) map.typeIndexSlot.assign(0x10000, -1);
    std::int32_t& slot = map.typeIndexSlot[type];
    if (slot < 0) {
        slot = std::int32_t(map.typeIndex.size());
        map.typeIndex.push_back(TypeIndexEntry{type, {}});
    }
    return map.typeIndex[std::size_t(slot)];
}

// The names of the parts, each type's in reading order, the types in order of first appearance.
void enterPendingNames(MapData& map, const std::vector<PendingIndex*>& parts, const base::ForEach& forEach) {
    using NameRef = std::pair<std::uint32_t, std::uint32_t>;  // part, position in it
    std::vector<std::vector<NameRef>> byType(map.typeIndex.size());
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        const std::vector<PendingIndex::Name>& names = parts[p]->names;
        for (std::uint32_t i = 0; i < names.size(); ++i) {
            const TypeIndexEntry& entry = entryOf(map, names[i].type);
            const auto slot = std::size_t(map.typeIndexSlot[entry.type]);
            if (slot >= byType.size()) byType.resize(slot + 1);
            byType[slot].emplace_back(p, i);
        }
    }
    forEach(byType.size(), [&](std::size_t t) {
        TypeItemList& items = map.typeIndex[t].items;
        const std::vector<NameRef>& refs = byType[t];
        const auto nameOf = [&](const NameRef& r) -> const PendingIndex::Name& {
            return parts[r.first]->names[r.second];
        };
        // Into an empty list names of one level go in sorted by label, equal labels the newest first:
        // each goes just before the first item not less than it, whose level is the same. Otherwise
        // the first item not less than a name may have another level, and the names go in one by one.
        const bool oneLevel = items.empty() && std::all_of(refs.begin(), refs.end(), [&](const NameRef& r) {
                                  return nameOf(r).level == nameOf(refs.front()).level;
                              });
        if (!oneLevel) {
            for (const NameRef& r : refs) {
                const PendingIndex::Name& n = nameOf(r);
                enterItem(items, TypeIndexItem{Text(parts[r.first]->label(n)), n.point, n.level});
            }
        } else if (!refs.empty()) {
            LabelGroups labels;
            std::vector<std::uint32_t> groupOf;  // of each name, in reading order
            groupOf.reserve(refs.size());
            for (const NameRef& r : refs) groupOf.push_back(labels.add(parts[r.first]->label(nameOf(r))));
            labels.layOut();
            for (std::size_t k = 0; k < refs.size(); ++k) labels.place(groupOf[k], nameOf(refs[k]).point);
            base::freeAll(groupOf);
            const std::vector<LabelGroups::Group>& groups = labels.groups();
            const std::int32_t level = nameOf(refs.front()).level;
            for (const std::uint32_t g : labels.sorted()) {
                const std::string_view label = LabelGroups::label(groups[g]);
                const std::uint32_t* points = labels.points(groups[g]);
                for (std::uint32_t i = 0; i < groups[g].count; ++i)
                    items.insert(items.end(), TypeIndexItem{Text(label), points[i], level});
            }
        }
        base::freeAll(byType[t]);
    });
}

// The addresses of the parts into an empty street index.
void fillStreetIndex(MapData& map, const std::vector<PendingIndex*>& parts, const base::ForEach& forEach) {
    // Into an empty street index each street's houses can be placed at once: by value, then bytes,
    // and equal houses the newest first (each insertion goes before the houses equal to it). The
    // reader's points grow along the parts, so the point itself can stand for the position in
    // reading order; otherwise the count of addresses does.
    const bool byPoint = pointsGrow(parts);
    // Each part finds its streets and the keys of its houses side by side, and keeps what the keys do
    // not hold, by order: the numbers longer than a key holds and, when the points do not give the
    // order, the points. Then the parts can be emptied before the lists are made.
    struct PartHouses {
        std::vector<std::string_view> streets;
        std::vector<std::uint32_t> streetOf;  // of each house, in streets
        std::vector<HouseKey> keys;
        std::vector<std::pair<std::uint32_t, Text>> longNumbers;
        std::vector<std::uint32_t> points;
    };
    std::vector<PartHouses> partHouses(parts.size());
    std::vector<std::uint32_t> firstOrder(parts.size() + 1);
    for (std::size_t p = 0; p < parts.size(); ++p)
        firstOrder[p + 1] = firstOrder[p] + std::uint32_t(parts[p]->addresses.size());
    forEach(parts.size(), [&](std::size_t p) {
        const PendingIndex& part = *parts[p];
        PartHouses& out = partHouses[p];
        RecordTable streetTable;
        out.streetOf.reserve(part.addresses.size());
        out.keys.reserve(part.addresses.size());
        if (!byPoint) out.points.reserve(part.addresses.size());
        for (std::size_t i = 0; i < part.addresses.size(); ++i) {
            const PendingIndex::Address& a = part.addresses[i];
            const std::string_view street = part.street(a);
            const auto [s, added] = numberOf(streetTable, street, std::uint32_t(out.streets.size()),
                                             [&](std::uint32_t n) { return out.streets[n]; });
            if (added) out.streets.push_back(street);
            out.streetOf.push_back(s);
            const std::string_view house = part.house(a);
            const std::uint32_t order = byPoint ? a.point : firstOrder[p] + std::uint32_t(i);
            out.keys.push_back(HouseKey::of(parseDecimal(house), house, order));
            if (!out.keys.back().whole()) out.longNumbers.emplace_back(order, Text(house));
            if (!byPoint) out.points.push_back(a.point);
        }
    });
    // The streets of all parts, and each street's houses in reading order.
    RecordTable streetTable;
    std::vector<Text> streets;
    std::vector<std::uint32_t> houseCount;
    for (PartHouses& part : partHouses) {
        std::vector<std::uint32_t> global;  // of each street of the part
        for (const std::string_view street : part.streets) {
            const auto [s, added] = numberOf(streetTable, street, std::uint32_t(streets.size()),
                                             [&](std::uint32_t n) { return std::string_view(streets[n]); });
            if (added) {
                streets.emplace_back(street);
                houseCount.push_back(0);
            }
            global.push_back(s);
        }
        base::freeAll(part.streets);
        for (std::uint32_t& s : part.streetOf) {
            s = global[s];
            ++houseCount[s];
        }
    }
    base::freeAll(streetTable);
    for (PendingIndex* part : parts) {
        base::freeAll(part->addresses);
        base::freeAll(part->text);
    }
    std::vector<std::vector<HouseKey>> houses(streets.size());
    for (std::size_t s = 0; s < streets.size(); ++s) houses[s].reserve(houseCount[s]);
    base::freeAll(houseCount);
    std::vector<std::pair<std::uint32_t, Text>> longNumbers;
    std::vector<std::uint32_t> points;
    for (PartHouses& part : partHouses) {
        for (std::size_t i = 0; i < part.keys.size(); ++i) houses[part.streetOf[i]].push_back(part.keys[i]);
        base::freeAll(part.streetOf);
        base::freeAll(part.keys);
        for (auto& n : part.longNumbers) longNumbers.push_back(std::move(n));
        base::freeAll(part.longNumbers);
        points.insert(points.end(), part.points.begin(), part.points.end());
        base::freeAll(part.points);
    }
    base::freeAll(partHouses);
    const auto longNumber = [&](std::uint32_t order) -> const Text& {
        return std::lower_bound(longNumbers.begin(), longNumbers.end(), order,
                                [](const auto& n, std::uint32_t o) { return n.first < o; })
            ->second;
    };

    std::vector<HouseList> lists(streets.size());
    const auto makeList = [&](std::size_t s) {
        std::vector<std::uint32_t> orders;
        const std::vector<HouseGroup> groups = groupHouses(houses[s], orders, longNumber);
        base::freeAll(houses[s]);
        HouseList& list = lists[s];
        for (const HouseGroup& g : groups) {
            const Text number = g.key.whole() ? g.key.number() : Text();
            for (std::uint32_t i = g.first; i < g.first + g.count; ++i) {
                const std::uint32_t order = orders[i];
                list.insert(list.end(), HouseEntry{g.key.whole() ? number : longNumber(order),
                                                   byPoint ? order : points[order], g.key.value()});
            }
        }
    };
    // Making the lists is mostly allocation. More threads at it than a few wait for each other: each
    // grows its own heap, and the system serializes that with the page faults of all the others.
    constexpr std::size_t kListTasks = 4;
    const std::size_t tasks = std::min(kListTasks, streets.size());
    forEach(tasks, [&](std::size_t task) {
        for (std::size_t s = task; s < streets.size(); s += tasks) makeList(s);
    });
    std::vector<std::uint32_t> order(streets.size());
    for (std::uint32_t s = 0; s < order.size(); ++s) order[s] = s;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return streets[a] < streets[b]; });
    for (const std::uint32_t s : order)
        map.streets.emplace_hint(map.streets.end(), std::move(streets[s]), std::move(lists[s]));
}

}  // namespace

void enterName(MapData& map, std::uint16_t type, std::string_view label, std::uint32_t point, std::int32_t level) {
    enterItem(entryOf(map, type).items, TypeIndexItem{Text(label), point, level});
}

void enterAddress(MapData& map, std::string_view street, std::string_view house, std::uint32_t point) {
    HouseEntry entry{Text(house), point, parseDecimal(house)};
    auto it = map.streets.find(street);
    if (it == map.streets.end()) it = map.streets.emplace(Text(street), HouseList{}).first;
    HouseList& houses = it->second;
    // Inserted just before the first house that is not less than it: equal numbers newest first.
    houses.insert(houses.lower_bound(entry), std::move(entry));
}

void enterPending(MapData& map, const std::vector<PendingIndex*>& parts, const base::ForEach& forEach) {
    enterPendingNames(map, parts, forEach);
    for (PendingIndex* part : parts) base::freeAll(part->names);  // their labels go with the addresses' texts
    if (!map.streets.empty()) {
        for (PendingIndex* part : parts) {
            for (const PendingIndex::Address& a : part->addresses)
                enterAddress(map, part->street(a), part->house(a), a.point);
            base::freeAll(part->addresses);
            base::freeAll(part->text);
        }
    } else {
        fillStreetIndex(map, parts, forEach);
    }
}

}  // namespace zelm::mp
