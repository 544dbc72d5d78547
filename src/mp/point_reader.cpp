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

// The distinct houses (street name and number) of held-back insertions, each with its count of
// insertions, found by a hash of their bytes. A street of a map holds each number once or a few
// times, and a map made of copies of a region each number once per copy.
class HouseGroups {
public:
    struct Group {
        std::uint32_t count = 0;
        std::uint32_t first = 0;  // of its points, once they are laid out
        // Set by resolve():
        std::uint32_t street = 0;  // position in streets()
        std::int32_t value = 0;
        std::uint32_t numberAt = 0;  // in the numbers' bytes
        std::uint8_t numberSize = 0;
    };

    // Adds an insertion of a house, given as its street name followed by its number (the name the
    // first streetSize bytes); returns its group. The bytes must stay valid until resolve().
    std::uint32_t add(std::string_view streetAndNumber, std::uint8_t streetSize) {
        const auto hash = std::uint32_t(std::hash<std::string_view>{}(streetAndNumber) + streetSize);
        if (2 * (m_groups.size() + 1) > m_slots.size()) grow();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            std::uint32_t& slot = m_slots[i];
            if (slot == 0) {
                slot = std::uint32_t(m_groups.size() + 1);
                m_probes.push_back(Probe{streetAndNumber.data(), hash, std::uint16_t(streetAndNumber.size()), streetSize});
                m_groups.push_back(Group{1});
                return slot - 1;
            }
            const Probe& p = m_probes[slot - 1];
            if (p.hash == hash && p.streetSize == streetSize && std::string_view(p.bytes, p.size) == streetAndNumber) {
                ++m_groups[slot - 1].count;
                return slot - 1;
            }
        }
    }
    // Sets the street, value and number of each group; the bytes given to add() may go then.
    void resolve() {
        std::unordered_map<std::string_view, std::uint32_t> streetOf;
        for (std::uint32_t g = 0; g < m_groups.size(); ++g) {
            const std::string_view bytes(m_probes[g].bytes, m_probes[g].size);
            const std::string_view street = bytes.substr(0, m_probes[g].streetSize);
            const std::string_view number = bytes.substr(street.size());
            const auto [it, added] = streetOf.try_emplace(street, std::uint32_t(m_streets.size()));
            if (added) m_streets.emplace_back(street);
            Group& group = m_groups[g];
            group.street = it->second;
            group.value = parseDecimal(number);
            group.numberAt = std::uint32_t(m_numbers.size());
            group.numberSize = std::uint8_t(number.size());
            m_numbers.append(number);
        }
        release(m_slots);
        release(m_probes);
    }

    std::vector<Group>& groups() { return m_groups; }
    std::vector<Text>& streets() { return m_streets; }
    [[nodiscard]] std::string_view number(const Group& g) const {
        return std::string_view(m_numbers).substr(g.numberAt, g.numberSize);
    }

private:
    struct Probe {
        const char* bytes;
        std::uint32_t hash;
        std::uint16_t size;
        std::uint8_t streetSize;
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
    std::string m_numbers;
    std::vector<Text> m_streets;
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
        for (const auto& [p, i] : byType[t]) {
            const PendingIndex::Name& n = parts[p]->names[i];
            enterItem(items, TypeIndexItem{Text(parts[p]->label(n)), n.point, n.level});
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
    HouseGroups houses;
    std::vector<std::vector<std::uint32_t>> groupOf(parts.size());  // of each insertion of a part
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PendingIndex& part = *parts[p];
        groupOf[p].reserve(part.addresses.size());
        for (const PendingIndex::Address& a : part.addresses) groupOf[p].push_back(houses.add(part.entry(a), a.streetSize));
    }
    houses.resolve();
    for (PendingIndex* part : parts) release(part->text);
    std::vector<HouseGroups::Group>& groups = houses.groups();
    std::uint32_t laid = 0;
    for (HouseGroups::Group& g : groups) g.first = laid += g.count;  // the end, until the points are in
    std::vector<std::uint32_t> points(laid);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::vector<PendingIndex::Address>& addresses = parts[p]->addresses;
        for (std::size_t i = 0; i < addresses.size(); ++i) points[--groups[groupOf[p][i]].first] = addresses[i].point;
        release(parts[p]->addresses);
        release(groupOf[p]);
    }

    // The groups of each street side by side: those of street s at [firstOf[s], firstOf[s + 1]).
    std::vector<Text>& streets = houses.streets();
    std::vector<std::uint32_t> firstOf(streets.size() + 1);
    for (const HouseGroups::Group& g : groups) ++firstOf[g.street + 1];
    for (std::size_t s = 1; s < firstOf.size(); ++s) firstOf[s] += firstOf[s - 1];
    std::vector<std::uint32_t> byStreet(groups.size());
    {
        std::vector<std::uint32_t> next(firstOf.begin(), firstOf.end() - 1);
        for (std::uint32_t g = 0; g < groups.size(); ++g) byStreet[next[groups[g].street]++] = g;
    }
    std::vector<HouseList> lists(streets.size());
    const auto makeList = [&](std::size_t s) {
        const auto begin = byStreet.begin() + std::ptrdiff_t(firstOf[s]);
        const auto end = byStreet.begin() + std::ptrdiff_t(firstOf[s + 1]);
        std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) {
            const HouseGroups::Group& ga = groups[a];
            const HouseGroups::Group& gb = groups[b];
            return ga.value != gb.value ? ga.value < gb.value : houses.number(ga) < houses.number(gb);
        });
        HouseList& list = lists[s];
        for (auto it = begin; it != end; ++it) {
            const HouseGroups::Group& g = groups[*it];
            const std::string_view number = houses.number(g);
            for (std::uint32_t i = g.first; i < g.first + g.count; ++i)
                list.insert(list.end(), HouseEntry{Text(number), points[i], g.value});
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
