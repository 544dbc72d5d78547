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
        byType[t] = {};
    });
    for (PendingIndex* part : parts) part->names = {};  // their labels go with the addresses' texts

    if (!map.streets.empty()) {
        for (PendingIndex* part : parts) {
            for (const PendingIndex::Address& a : part->addresses)
                enterAddress(map, part->street(a), part->house(a), a.point);
            part->addresses = {};
            part->text = {};
        }
        return;
    }
    // Into an empty street index each street's houses can be sorted at once: by value, then bytes,
    // and equal houses the newest first (each insertion goes before the houses equal to it), so the
    // position in reading order is the last key, descending.
    struct HouseRef {
        std::int32_t value;
        std::uint32_t part;
        std::uint32_t index;
    };
    std::unordered_map<std::string_view, std::uint32_t> streetOf;
    std::vector<std::string_view> names;
    std::vector<std::vector<HouseRef>> houses;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        const PendingIndex& part = *parts[p];
        for (std::uint32_t i = 0; i < part.addresses.size(); ++i) {
            const std::string_view street = part.street(part.addresses[i]);
            const auto [it, added] = streetOf.try_emplace(street, std::uint32_t(names.size()));
            if (added) {
                names.push_back(street);
                houses.emplace_back();
            }
            houses[it->second].push_back(HouseRef{parseDecimal(part.house(part.addresses[i])), p, i});
        }
    }
    streetOf = {};
    std::vector<HouseList> lists(names.size());
    forEach(names.size(), [&](std::size_t s) {
        std::vector<HouseRef>& refs = houses[s];
        const auto number = [&](const HouseRef& r) { return parts[r.part]->house(parts[r.part]->addresses[r.index]); };
        std::sort(refs.begin(), refs.end(), [&](const HouseRef& a, const HouseRef& b) {
            if (a.value != b.value) return a.value < b.value;
            if (const int c = number(a).compare(number(b)); c != 0) return c < 0;
            return a.part != b.part ? a.part > b.part : a.index > b.index;
        });
        for (const HouseRef& r : refs) {
            const PendingIndex& part = *parts[r.part];
            const PendingIndex::Address& a = part.addresses[r.index];
            lists[s].insert(lists[s].end(), HouseEntry{Text(part.house(a)), a.point, r.value});
        }
        refs = {};
    });
    std::vector<std::uint32_t> order(names.size());
    for (std::uint32_t s = 0; s < order.size(); ++s) order[s] = s;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    for (const std::uint32_t s : order) map.streets.emplace_hint(map.streets.end(), Text(names[s]), std::move(lists[s]));
    for (PendingIndex* part : parts) {
        part->addresses = {};
        part->text = {};
    }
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
