#include "mp/restriction_reader.hpp"

#include <cstddef>
#include <span>
#include <string_view>

#include "mp/values.hpp"

namespace zelm::mp {

namespace {

// Reads the comma-separated list that follows key into out, one decimal value per part; parts the
// list does not have read as 0. The list ends at the first control byte.
void readList(std::string_view line, std::string_view key, std::span<std::int32_t> out) {
    const std::size_t at = afterKey(line, key);
    if (at == std::string_view::npos) return;
    std::string_view rest = valueAt(line, at);
    bool more = true;
    for (std::int32_t& value : out) {
        if (!more) {
            value = 0;
            continue;
        }
        const std::size_t comma = rest.find(',');
        value = parseDecimal(rest.substr(0, comma));
        if (comma == std::string_view::npos) more = false;
        else rest.remove_prefix(comma + 1);
    }
}

// A U-turn back onto the link the restriction comes by: same road in and out, same node at both ends.
bool isUTurnOntoItsLink(const TurnRestriction& r) {
    return r.trafficRoads[0] == r.trafficRoads[1] && r.trafficPoints[0] == r.trafficPoints[2];
}

}  // namespace

void readRestrictionSection(LineSource& lines, MapData& map, Warnings& warnings) {
    TurnRestriction r;
    r.sourceLine = lines.lineNumber();
    bool nodeRead = false;  // a "Nod=" line was read; without one the via node is the junction
    const auto store = [&] {
        if (!nodeRead) {
            r.nodeId = r.trafficPoints[1];
            warnings.add(Warning::restrictionNoNod, r.sourceLine, r.nodeId);
        }
        map.restrictions.push_back(r);
    };
    std::string_view line;
    while (lines.next(kMainLineLimit, line)) {
        if (isSkippedLine(line)) continue;
        if (contains(line, "[END]")) {
            store();
            return;
        }
        if (contains(line, "[END-Restrict]")) {
            if (!isUTurnOntoItsLink(r)) store();
            else warnings.add(Warning::restrictionUturn, r.sourceLine, r.trafficRoads[0], r.trafficPoints[0]);
            return;
        }
        if (const std::size_t at = afterKey(line, "Nod="); at != std::string_view::npos) {
            r.nodeId = parseDecimal(valueAt(line, at));
            nodeRead = true;
        }
        readList(line, "TraffPoints=", r.trafficPoints);
        readList(line, "TraffRoads=", r.trafficRoads);
    }
    warnings.add(Warning::sectionCut, r.sourceLine, std::int32_t(SectionKind::restriction));
}

}  // namespace zelm::mp
