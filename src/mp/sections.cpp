#include "mp/sections.hpp"

#include <algorithm>
#include <utility>

#include "map/stage_context.hpp"
#include "map/warnings.hpp"

#include "mp/point_reader.hpp"
#include "mp/restriction_reader.hpp"
#include "mp/shape_reader.hpp"
#include "mp/values.hpp"

namespace zelm::mp {

namespace {
constexpr std::size_t kMostHeadBytes = 40;

// A line that begins like the head of a section: '[' first, and not one of the end lines.
bool looksLikeHead(std::string_view line) { return line.starts_with('[') && !line.starts_with("[END"); }

static_assert(std::all_of(kSectionHeads.begin(), kSectionHeads.end(),
                          [](const SectionHead& head) { return head.text.starts_with('['); }),
              "a head is looked for only where the line holds a '['");

// Marks the section of the I-th head when `rest` begins with that head. The head's bytes are
// constants, compared in place one by one: the first or second one mostly tells a line apart.
template <std::size_t I>
[[gnu::always_inline]] inline void markHeadAtStart(std::string_view rest, std::array<bool, 4>& opened) {
    constexpr SectionHead kHead = kSectionHeads[I];
    if (rest.size() < kHead.text.size()) return;
    for (std::size_t i = 0; i < kHead.text.size(); ++i)
        if (rest[i] != kHead.text[i]) return;
    opened[std::size_t(kHead.section)] = true;
}

template <std::size_t... I>
[[gnu::always_inline]] inline void markHeadsAtStart(std::string_view rest, std::array<bool, 4>& opened,
                                                    std::index_sequence<I...> /*heads*/) {
    (markHeadAtStart<I>(rest, opened), ...);
}
}  // namespace

std::string_view headOf(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && end < kMostHeadBytes && !isControl(line[end])) {
        if (line[end++] == ']') break;
    }
    return line.substr(0, end);
}

void noteHeadBeforeHeader(std::string_view line, std::uint32_t lineNumber, Warnings& warnings) {
    if (!warnings.wanted(Warning::ignoredSection)) return;
    for (const SectionHead& head : kSectionHeads) {
        if (contains(line, head.text)) {
            warnings.ignoredHead(lineNumber, IgnoredBecause::noHeader, head.text);
            return;
        }
    }
    if (looksLikeHead(line)) warnings.ignoredHead(lineNumber, IgnoredBecause::noHeader, headOf(line));
}

bool startsWithSectionHead(std::string_view text) {
    return std::any_of(kSectionHeads.begin(), kSectionHeads.end(),
                       [&](const SectionHead& head) { return text.starts_with(head.text); });
}

void readSectionsOpenedBy(std::string_view line, LineSource& lines, MapData& map, StageContext& context,
                          PendingIndex& pending) {
    // Every head begins with '[', so a line holds a head where it holds a '[' that begins the head: a
    // line without one (a blank line between sections, mostly) opens nothing and does not look like
    // a head either.
    std::array<bool, 4> opened{};
    const std::size_t first = line.starts_with('[') ? 0 : line.find('[');  // a head begins the line, mostly
    for (std::size_t at = first; at != std::string_view::npos; at = line.find('[', at + 1)) {
        markHeadsAtStart(line.substr(at), opened, std::make_index_sequence<kSectionHeads.size()>());
    }
    if (opened == std::array<bool, 4>{}) {
        if (looksLikeHead(line))
            context.warnings().ignoredHead(lines.lineNumber(), IgnoredBecause::notRead, headOf(line));
        return;
    }
    // The view of `line` is not valid once a reader has read on.
    if (opened[std::size_t(Section::point)]) readPointSection(lines, map, context, &pending);
    if (opened[std::size_t(Section::polyline)]) readShapeSection(lines, map, context, kPolylineSection);
    if (opened[std::size_t(Section::polygon)]) readShapeSection(lines, map, context, kPolygonSection);
    if (opened[std::size_t(Section::restriction)]) readRestrictionSection(lines, map, context.warnings());
}

}  // namespace zelm::mp
