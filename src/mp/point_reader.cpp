#include "mp/point_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "map/driver.hpp"
#include "map/map_data.hpp"
#include "mp/values.hpp"

namespace zelm::mp {

namespace {
constexpr std::size_t kMaxTextBytes = 80;

std::string_view first80(std::string_view text) { return text.substr(0, std::min(text.size(), kMaxTextBytes)); }

enum class Key { end, endRgn10, label, houseNumber, streetDesc, type, endLevel, origin, data };
constexpr std::array<std::string_view, 9> kPointKeyTexts = {
    "[END]", "[END-RGN10]", "Label=", "HouseNumber=", "StreetDesc=", "Type=", "EndLevel=", "Origin", "Data"};
const KeySet<9> kPointKeys(kPointKeyTexts);

// Reads the first pair of a coordinate line: the text after the first '(' behind the key up to the
// next ',' is the latitude, the text after that ',' the longitude (no ')' needed). False when the
// line holds no such pair or a value is not finite as a float: the line is then ignored as a whole.
bool readFirstPair(std::string_view line, std::size_t afterKeyPos, float& lon, float& lat) {
    const std::size_t open = line.find('(', afterKeyPos);
    if (open == std::string_view::npos) return false;
    const std::size_t comma = line.find(',', open + 1);
    if (comma == std::string_view::npos) return false;
    lat = static_cast<float>(parseDouble(line.substr(open + 1, comma - open - 1)));
    lon = static_cast<float>(parseDouble(line.substr(comma + 1)));
    return std::isfinite(lat) && std::isfinite(lon);
}
}  // namespace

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

// Empties a container and gives its memory back, which assigning {} does not do (it keeps the capacity).
template <class Container>
void release(Container& c) {
    Container().swap(c);
}

// The distinct texts of held-back insertions, each with its count of insertions, found by a hash of
// their bytes. A text is given after the name of its owner (the street of a house number), so that
// equal texts of different owners are told apart. A street of a map holds each number once or a few
// times, and a map made of copies of a region each number and each name once per copy.
class TextGroups {
public:
    struct Group {
        std::uint32_t count = 0;
        std::uint32_t first = 0;  // of its points, once they are laid out
        // Set by resolve():
        std::uint32_t owner = 0;  // position in owners()
        std::int32_t value = 0;   // of the text as a decimal number
        std::uint32_t textAt = 0;
        std::uint32_t textSize = 0;
    };

    // The hash of a text given after its owner's name (the first ownerSize bytes).
    static std::uint32_t hashOf(std::string_view ownerAndText, std::uint8_t ownerSize) {
        return std::uint32_t(std::hash<std::string_view>{}(ownerAndText) + ownerSize);
    }
    // Adds an insertion of a text, given after its owner's name (the first ownerSize bytes), with its
    // hash; returns its group. The bytes must stay valid until resolve().
    std::uint32_t add(std::string_view ownerAndText, std::uint8_t ownerSize, std::uint32_t hash) {
        if (2 * (m_groups.size() + 1) > m_slots.size()) grow();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            std::uint32_t& slot = m_slots[i];
            if (slot == 0) {
                slot = std::uint32_t(m_groups.size() + 1);
                m_probes.push_back(Probe{ownerAndText.data(), hash, std::uint32_t(ownerAndText.size()), ownerSize});
                m_groups.push_back(Group{1});
                return slot - 1;
            }
            const Probe& p = m_probes[slot - 1];
            if (p.hash == hash && p.ownerSize == ownerSize && std::string_view(p.bytes, p.size) == ownerAndText) {
                ++m_groups[slot - 1].count;
                return slot - 1;
            }
        }
    }
    // Sets the owner, value and text of each group and makes room for the points; the bytes given
    // to add() may go then.
    void resolve() {
        std::unordered_map<std::string_view, std::uint32_t> ownerOf;
        std::uint32_t laid = 0;
        for (std::uint32_t g = 0; g < m_groups.size(); ++g) {
            const std::string_view bytes(m_probes[g].bytes, m_probes[g].size);
            const std::string_view owner = bytes.substr(0, m_probes[g].ownerSize);
            const std::string_view text = bytes.substr(owner.size());
            const auto [it, added] = ownerOf.try_emplace(owner, std::uint32_t(m_owners.size()));
            if (added) m_owners.emplace_back(owner);
            Group& group = m_groups[g];
            group.owner = it->second;
            group.value = parseDecimal(text);
            group.textAt = std::uint32_t(m_texts.size());
            group.textSize = std::uint32_t(text.size());
            m_texts.append(text);
            group.first = laid += group.count;  // the end, until the points are in
        }
        release(m_slots);
        release(m_probes);
        m_points.resize(laid);
    }
    // Places the point of the next insertion of a group, in reading order: each group's points are
    // laid out newest first.
    void place(std::uint32_t group, std::uint32_t point) { m_points[--m_groups[group].first] = point; }

    [[nodiscard]] const std::vector<Group>& groups() const { return m_groups; }
    std::vector<Text>& owners() { return m_owners; }
    [[nodiscard]] std::string_view text(const Group& g) const {
        return std::string_view(m_texts).substr(g.textAt, g.textSize);
    }
    [[nodiscard]] const std::uint32_t* points(const Group& g) const { return m_points.data() + g.first; }

private:
    struct Probe {
        const char* bytes;
        std::uint32_t hash;
        std::uint32_t size;
        std::uint8_t ownerSize;
    };

    void grow() {
        m_slots.assign(std::max<std::size_t>(1024, 2 * m_slots.size()), 0);
        const std::size_t mask = m_slots.size() - 1;
        for (std::uint32_t g = 0; g < m_probes.size(); ++g) {
            std::size_t i = m_probes[g].hash & mask;
            while (m_slots[i] != 0) i = (i + 1) & mask;
            m_slots[i] = g + 1;
        }
    }

    std::vector<std::uint32_t> m_slots;  // 0 free, else 1 + a group; at most half of them taken
    std::vector<Probe> m_probes;         // by group
    std::vector<Group> m_groups;
    std::string m_texts;
    std::vector<Text> m_owners;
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

}  // namespace

void enterName(MapData& map, std::uint16_t type, std::string_view label, std::uint32_t point,
               std::int32_t level) {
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

void forEachInTurn(std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < count; ++i) task(i);
}

void enterPending(MapData& map, const std::vector<PendingIndex*>& parts, const ForEach& forEach) {
    // Names: each type's insertions in reading order, the types in order of first appearance.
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
        const auto nameOf = [&](const NameRef& r) -> const PendingIndex::Name& { return parts[r.first]->names[r.second]; };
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
            TextGroups labels;
            std::vector<std::uint32_t> groupOf;  // of each name, in reading order
            groupOf.reserve(refs.size());
            for (const NameRef& r : refs) {
                const std::string_view label = parts[r.first]->label(nameOf(r));
                groupOf.push_back(labels.add(label, 0, TextGroups::hashOf(label, 0)));
            }
            labels.resolve();
            for (std::size_t k = 0; k < refs.size(); ++k) labels.place(groupOf[k], nameOf(refs[k]).point);
            release(groupOf);
            const std::vector<TextGroups::Group>& groups = labels.groups();
            std::vector<std::uint32_t> order(groups.size());
            for (std::uint32_t g = 0; g < order.size(); ++g) order[g] = g;
            std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return labels.text(groups[a]) < labels.text(groups[b]);
            });
            const std::int32_t level = nameOf(refs.front()).level;
            for (const std::uint32_t g : order) {
                const std::string_view label = labels.text(groups[g]);
                const std::uint32_t* points = labels.points(groups[g]);
                for (std::uint32_t i = 0; i < groups[g].count; ++i)
                    items.insert(items.end(), TypeIndexItem{Text(label), points[i], level});
            }
        }
        release(byType[t]);
    });
    for (PendingIndex* part : parts) release(part->names);  // their labels go with the addresses' texts

    if (!map.streets.empty()) {
        for (PendingIndex* part : parts) {
            for (const PendingIndex::Address& a : part->addresses)
                enterAddress(map, part->street(a), part->house(a), a.point);
            release(part->addresses);
            release(part->text);
        }
        return;
    }
    // Into an empty street index each street's houses can be placed at once: by value, then bytes,
    // and equal houses the newest first (each insertion goes before the houses equal to it). The
    // equal houses are counted as one group, the points of each group laid out newest first, and the
    // groups of each street sorted.
    // The hashes are found side by side, in the place of the groups that they then find in turn.
    std::vector<std::vector<std::uint32_t>> groupOf(parts.size());  // of each insertion of a part
    forEach(parts.size(), [&](std::size_t p) {
        const PendingIndex& part = *parts[p];
        groupOf[p].resize(part.addresses.size());
        for (std::size_t i = 0; i < groupOf[p].size(); ++i)
            groupOf[p][i] = TextGroups::hashOf(part.entry(part.addresses[i]), part.addresses[i].streetSize);
    });
    TextGroups houses;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PendingIndex& part = *parts[p];
        for (std::size_t i = 0; i < groupOf[p].size(); ++i)
            groupOf[p][i] = houses.add(part.entry(part.addresses[i]), part.addresses[i].streetSize, groupOf[p][i]);
    }
    houses.resolve();
    for (std::size_t p = 0; p < parts.size(); ++p) {
        release(parts[p]->text);
        const std::vector<PendingIndex::Address>& addresses = parts[p]->addresses;
        for (std::size_t i = 0; i < addresses.size(); ++i) houses.place(groupOf[p][i], addresses[i].point);
        release(parts[p]->addresses);
        release(groupOf[p]);
    }

    // The groups of each street side by side: those of street s at [firstOf[s], firstOf[s + 1]).
    const std::vector<TextGroups::Group>& groups = houses.groups();
    std::vector<Text>& streets = houses.owners();
    std::vector<std::uint32_t> firstOf(streets.size() + 1);
    for (const TextGroups::Group& g : groups) ++firstOf[g.owner + 1];
    for (std::size_t s = 1; s < firstOf.size(); ++s) firstOf[s] += firstOf[s - 1];
    std::vector<std::uint32_t> byStreet(groups.size());
    {
        std::vector<std::uint32_t> next(firstOf.begin(), firstOf.end() - 1);
        for (std::uint32_t g = 0; g < groups.size(); ++g) byStreet[next[groups[g].owner]++] = g;
    }
    std::vector<HouseList> lists(streets.size());
    const auto makeList = [&](std::size_t s) {
        const auto begin = byStreet.begin() + std::ptrdiff_t(firstOf[s]);
        const auto end = byStreet.begin() + std::ptrdiff_t(firstOf[s + 1]);
        std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) {
            const TextGroups::Group& ga = groups[a];
            const TextGroups::Group& gb = groups[b];
            return ga.value != gb.value ? ga.value < gb.value : houses.text(ga) < houses.text(gb);
        });
        HouseList& list = lists[s];
        for (auto it = begin; it != end; ++it) {
            const TextGroups::Group& g = groups[*it];
            const std::string_view number = houses.text(g);
            const std::uint32_t* points = houses.points(g);
            for (std::uint32_t i = 0; i < g.count; ++i) list.insert(list.end(), HouseEntry{Text(number), points[i], g.value});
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
    for (const std::uint32_t s : order) map.streets.emplace_hint(map.streets.end(), std::move(streets[s]), std::move(lists[s]));
}

void readPointSection(LineSource& lines, Driver& driver, PendingIndex* pending) {
    MapData& map = driver.map();
    MapPoint point;
    Text house;
    Text street;
    bool pairRead = false;
    std::string_view line;
    while (lines.next(kPointLineLimit, line)) {
        driver.pumpMessages();
        if (isSkippedLine(line)) continue;
        if (driver.abortRequested()) return;
        // The keys by the first of them that the line holds, in this order.
        const auto at = kPointKeys.positions(line);
        const auto after = [&](Key k) {
            const std::size_t pos = at[std::size_t(k)];
            return pos == std::string_view::npos ? pos : pos + kPointKeyTexts[std::size_t(k)].size();
        };
        if (at[std::size_t(Key::end)] != std::string_view::npos || at[std::size_t(Key::endRgn10)] != std::string_view::npos)
            break;
        if (const std::size_t la = after(Key::label); la != std::string_view::npos) {
            point.label.append(first80(valueAt(line, la)));
        } else if (const std::size_t hn = after(Key::houseNumber); hn != std::string_view::npos) {
            house.assign(first80(valueAt(line, hn)));
        } else if (const std::size_t sd = after(Key::streetDesc); sd != std::string_view::npos) {
            street.assign(first80(valueAt(line, sd)));
        } else if (const std::size_t ty = after(Key::type); ty != std::string_view::npos) {
            point.type = parseTypeValue(valueAt(line, ty));
        } else if (const std::size_t el = after(Key::endLevel); el != std::string_view::npos) {
            point.endLevel = std::uint8_t(parseDecimal(valueAt(line, el)));
        } else {
            std::size_t key = after(Key::origin);
            if (key == std::string_view::npos) key = after(Key::data);
            if (key == std::string_view::npos) continue;
            float lon = 0;
            float lat = 0;
            if (!readFirstPair(line, key, lon, lat)) continue;
            if (pairRead) {
                map.points.push_back(point);
                point.endLevel = kNoEndLevel;
            }
            if (key < line.size() && line[key] != '=') {
                std::int32_t level = 0;
                if (parseDecimalIfAny(line.substr(key), level)) {
                    point.dataLevel = std::uint8_t(level);
                    if (point.endLevel == kNoEndLevel) point.endLevel = point.dataLevel;
                }
            }
            point.lon = lon;
            point.lat = lat;
            point.hasPosition = true;
            map.widenBounds(lon, lat);
            pairRead = true;
        }
    }
    const auto n = std::uint32_t(map.points.size());
    const bool named = point.type != 0 && point.type != 0x2800 && point.type != 0x640A && !point.label.empty();
    const bool addressed = !street.empty() && !house.empty();
    if (pending != nullptr) {
        if (named) pending->addName(point.type, point.label, n, point.dataLevel);
        if (addressed) pending->addAddress(street, house, n);
    } else {
        if (named) enterName(map, point.type, point.label, n, point.dataLevel);
        if (addressed) enterAddress(map, street, house, n);
    }
    map.points.push_back(std::move(point));
    driver.progress().setCounter(Counter::point, std::int32_t(n + 1));
}

}  // namespace zelm::mp
