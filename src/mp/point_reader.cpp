#include "mp/point_reader.hpp"

#include <algorithm>
#include <cmath>

#include "map/driver.hpp"
#include "map/map_data.hpp"
#include "mp/values.hpp"

namespace zelm::mp {

namespace {
constexpr std::size_t kMaxTextBytes = 80;

std::string_view first80(std::string_view text) { return text.substr(0, std::min(text.size(), kMaxTextBytes)); }

bool isComment(std::string_view line) { return line.empty() || line.front() == ';'; }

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

void enterName(MapData& map, std::uint16_t type, std::string_view label, std::uint32_t point,
               std::int32_t level) {
    if (map.typeIndexSlot.empty()) map.typeIndexSlot.assign(0x10000, -1);
    std::int32_t& slot = map.typeIndexSlot[type];
    TypeIndexItem item{Text(label), point, level};
    if (slot < 0) {
        slot = std::int32_t(map.typeIndex.size());
        TypeIndexEntry entry;
        entry.type = type;
        entry.items.insert(std::move(item));
        map.typeIndex.push_back(std::move(entry));
        return;
    }
    TypeItemList& items = map.typeIndex[std::size_t(slot)].items;
    // The first item whose label is not less than the new one decides: a lower level takes its place,
    // a higher level is not entered, an equal level goes in just before it (newest first).
    const auto found = items.lower_bound(item);
    if (found == items.end()) {
        items.insert(items.end(), std::move(item));
    } else if (level > found->level) {
        return;
    } else if (level < found->level) {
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

void enterAddress(MapData& map, std::string_view street, std::string_view house, std::uint32_t point) {
    HouseEntry entry{Text(house), point, parseDecimal(house)};
    auto it = map.streets.find(street);
    if (it == map.streets.end()) it = map.streets.emplace(Text(street), HouseList{}).first;
    HouseList& houses = it->second;
    // Inserted just before the first house that is not less than it: equal numbers newest first.
    houses.insert(houses.lower_bound(entry), std::move(entry));
}

void readPointSection(LineSource& lines, Driver& driver) {
    MapData& map = driver.map();
    MapPoint point;
    Text house;
    Text street;
    bool pairRead = false;
    std::string_view line;
    while (lines.next(kPointLineLimit, line)) {
        driver.pumpMessages();
        if (isComment(line)) continue;
        if (driver.abortRequested()) return;
        if (contains(line, "[END]") || contains(line, "[END-RGN10]")) break;
        if (const std::size_t at = afterKey(line, "Label="); at != std::string_view::npos) {
            point.label.append(first80(valueAt(line, at)));
        } else if (const std::size_t hn = afterKey(line, "HouseNumber="); hn != std::string_view::npos) {
            house.assign(first80(valueAt(line, hn)));
        } else if (const std::size_t sd = afterKey(line, "StreetDesc="); sd != std::string_view::npos) {
            street.assign(first80(valueAt(line, sd)));
        } else if (const std::size_t ty = afterKey(line, "Type="); ty != std::string_view::npos) {
            point.type = parseTypeValue(valueAt(line, ty));
        } else if (const std::size_t el = afterKey(line, "EndLevel="); el != std::string_view::npos) {
            point.endLevel = std::uint8_t(parseDecimal(valueAt(line, el)));
        } else {
            std::size_t key = afterKey(line, "Origin");
            if (key == std::string_view::npos) key = afterKey(line, "Data");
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
    if (point.type != 0 && point.type != 0x2800 && point.type != 0x640A && !point.label.empty())
        enterName(map, point.type, point.label, n, point.dataLevel);
    if (!street.empty() && !house.empty()) enterAddress(map, street, house, n);
    map.points.push_back(std::move(point));
    driver.progress().setCounter(Counter::point, std::int32_t(n + 1));
}

}  // namespace zelm::mp
