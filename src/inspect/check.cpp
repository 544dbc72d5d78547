/*
 * Turns a map file's bytes into a verdict of ok or the first problem found. Parsing comes first
 * and reports by exception; only a file that parses goes on to the link check, and both outcomes
 * end up in the same result type.
 */
#include "inspect/check.hpp"

#include <fmt/format.h>

#include "zelm/layout.hpp"

namespace zelm::inspect {

std::string problemText(const FormatError& error) {
    std::string_view text = error.what();
    constexpr std::string_view kPrefix = "map file: ";
    if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
    return std::string(text);
}

// Indexes the roads and polylines without a bounds test, so the map must be one that readMap
// accepted.
std::optional<CheckResult> checkLinks(const MapFile& map) {
    const SectionDirectory& d = map.header.directory;
    for (std::size_t i = 0; i < map.links.size(); ++i) {
        const RouteLink& link = map.links[i];
        const std::size_t entry = d.linkTableOffset + i * kLinkEntryBytes;
        // Links of a road whose polyline has no record carry vertex indices that nothing can follow;
        // the reader already accepts such roads, so only links with a polyline are checked.
        const std::uint32_t polyline = map.roads[link.road].polyline;
        if (polyline == kNoRecord) continue;
        const std::size_t vertices = map.polylines[polyline].points.size();
        // The negative test comes before the cast, which would turn -1 into a huge index. With 5
        // vertices, 0 to 4 pass and 5 is reported.
        const std::pair<std::int16_t, std::size_t> ends[] = {{link.fromPoint, entry + 16}, {link.toPoint, entry + 18}};
        for (const auto& [point, at] : ends) {
            if (point < 0 || std::size_t(point) >= vertices) {
                return CheckResult{false, at,
                                   fmt::format("link {} names vertex {} of a polyline of {} vertices (offset {})", i,
                                               point, vertices, at)};
            }
        }
    }
    return std::nullopt;
}

CheckResult checkMap(ByteView file) {
    try {
        const MapFile map = readMap(file);
        if (std::optional<CheckResult> problem = checkLinks(map)) return *problem;
        return {};
    } catch (const FormatError& e) {
        // Other exceptions than FormatError pass through to the caller.
        return CheckResult{false, e.offset, problemText(e)};
    }
}

}  // namespace zelm::inspect
