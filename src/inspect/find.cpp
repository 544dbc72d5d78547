#include "inspect/find.hpp"

#include "inspect/display_text.hpp"

namespace zelm::inspect {

namespace {

std::string decoded(const MapFile& map, std::string_view stored) {
    return decodeText(map.header.codePage, stored).utf8;
}

// Positions of the texts equal to `wanted`, or, when none is, of those that contain it.
std::vector<std::uint32_t> matching(const std::vector<std::string>& texts, const std::string& wanted) {
    std::vector<std::uint32_t> exact;
    std::vector<std::uint32_t> partial;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == wanted) {
            exact.push_back(std::uint32_t(i));
        } else if (texts[i].find(wanted) != std::string::npos) {
            partial.push_back(std::uint32_t(i));
        }
    }
    return exact.empty() ? partial : exact;
}

std::vector<std::uint32_t> matchingItems(const MapFile& map, const std::vector<IndexedPoint>& items,
                                         const std::optional<std::string>& wanted) {
    if (!wanted) {
        std::vector<std::uint32_t> all(items.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = std::uint32_t(i);
        return all;
    }
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const IndexedPoint& item : items) texts.push_back(decoded(map, item.text));
    return matching(texts, *wanted);
}

void pointPart(const MapFile& map, const IndexedPoint& p, Output& out) {
    if (p.point == kNoRecord) {
        out.print("\t(no point record)\n");
        return;
    }
    const PointRecord& point = map.points[p.point];
    out.print("\t{},{}\tpoint at {}\n", point.lat, point.lon, point.offset);
}

}  // namespace

std::vector<Found> findHouses(const MapFile& map, const std::string& street, const std::optional<std::string>& house) {
    std::vector<std::string> names;
    names.reserve(map.streets.size());
    for (const StreetRecord& s : map.streets) names.push_back(decoded(map, s.name));
    std::vector<Found> found;
    for (const std::uint32_t s : matching(names, street)) {
        for (const std::uint32_t h : matchingItems(map, map.streets[s].houses, house)) found.push_back({s, h});
    }
    return found;
}

std::vector<Found> findNamed(const MapFile& map, std::uint16_t type, const std::optional<std::string>& name) {
    std::vector<Found> found;
    for (std::size_t g = 0; g < map.types.size(); ++g) {
        if (map.types[g].type != type) continue;
        for (const std::uint32_t i : matchingItems(map, map.types[g].items, name)) found.push_back({std::uint32_t(g), i});
        break;
    }
    return found;
}

void printHouses(const MapFile& map, const std::vector<Found>& found, Output& out) {
    for (const Found& f : found) {
        const StreetRecord& street = map.streets[f.group];
        const IndexedPoint& house = street.houses[f.item];
        out.print("{}\t{}", terminalText(decoded(map, street.name)), terminalText(decoded(map, house.text)));
        pointPart(map, house, out);
    }
}

void printNamed(const MapFile& map, const std::vector<Found>& found, Output& out) {
    for (const Found& f : found) {
        const TypeGroup& group = map.types[f.group];
        const IndexedPoint& item = group.items[f.item];
        out.print("0x{:04x}\t{}", group.type, terminalText(decoded(map, item.text)));
        pointPart(map, item, out);
    }
}

}  // namespace zelm::inspect
