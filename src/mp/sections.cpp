#include "mp/sections.hpp"

#include <algorithm>

#include "mp/point_reader.hpp"
#include "mp/restriction_reader.hpp"
#include "mp/shape_reader.hpp"
#include "mp/values.hpp"

namespace zelm::mp {

bool startsWithSectionHead(std::string_view text) {
    return std::any_of(kSectionHeads.begin(), kSectionHeads.end(),
                       [&](const SectionHead& head) { return text.starts_with(head.text); });
}

void readSectionsOpenedBy(std::string_view line, LineSource& lines, MapData& map, StageContext& context,
                          PendingIndex& pending) {
    std::array<bool, 4> opened{};
    for (const SectionHead& head : kSectionHeads)
        if (contains(line, head.text)) opened[std::size_t(head.section)] = true;
    // The view of `line` is not valid once a reader has read on.
    if (opened[std::size_t(Section::point)]) readPointSection(lines, map, context, &pending);
    if (opened[std::size_t(Section::polyline)]) readShapeSection(lines, map, context, kPolylineSection);
    if (opened[std::size_t(Section::polygon)]) readShapeSection(lines, map, context, kPolygonSection);
    if (opened[std::size_t(Section::restriction)]) readRestrictionSection(lines, map);
}

}  // namespace zelm::mp
