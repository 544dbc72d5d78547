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

}  // namespace

void enterName(MapData& map, std::uint16_t type, std::string_view label, std::uint32_t point, std::int32_t level) {
    enterItem(entryOf(map, type).items, TypeIndexItem{Text(label), point, level});
}

void enterAddress(MapData& map, std::string_view street, std::string_view house, std::uint32_t point) {
    map.streets.add(street, house, point, parseDecimal(house));
}

void PendingIndex::addAddress(std::string_view street, std::string_view house, std::uint32_t point) {
    addresses.add(street, house, point, parseDecimal(house));
}

void enterPending(MapData& map, const std::vector<PendingIndex*>& parts, const base::ForEach& forEach) {
    enterPendingNames(map, parts, forEach);
    std::vector<StreetIndex*> addresses;
    for (PendingIndex* part : parts) {
        base::freeAll(part->names);
        base::freeAll(part->text);
        addresses.push_back(&part->addresses);
    }
    map.streets.take(addresses, forEach);
    map.streets.sort(forEach);
}

}  // namespace zelm::mp
