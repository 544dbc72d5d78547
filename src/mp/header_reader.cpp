#include "mp/header_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "mp/values.hpp"

namespace zelm::mp {

namespace {
constexpr std::array<std::int32_t, 13> kScales = {800000, 300000, 120000, 50000, 30000, 12000, 8000,
                                                  3000,   2000,   1200,   500,   300,   120};
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::int32_t kFewestBits = 12;  // the bits of the first scale of the table
constexpr std::int32_t kMostBits = 24;    // and of the last
static_assert(kScales.size() == std::size_t(kMostBits - kFewestBits + 1));

}  // namespace

std::int32_t scaleForBits(std::int32_t bits) {
    return kScales[std::size_t(std::clamp(bits, kFewestBits, kMostBits) - kFewestBits)];
}

ReadingState readHeaderSection(LineSource& lines, MapData& map, Warnings& warnings) {
    const std::uint32_t headLine = lines.lineNumber();
    map.codePage = 0;
    std::optional<std::int64_t> expectedLevels;
    ReadingState result = ReadingState::beforeHeader;
    std::string_view line;
    while (lines.next(kMainLineLimit, line)) {
        if (isSkippedLine(line)) continue;
        if (contains(line, "[END]") || contains(line, "[END-IMG ID]")) return result;
        if (const std::size_t at = afterKey(line, "Name="); at != std::string_view::npos) {
            const std::string_view name = valueAt(line, at);
            map.mapName.assign(name.substr(0, std::min(name.size(), kMaxNameBytes)));
            if (name.size() > kMaxNameBytes)
                warnings.add(Warning::labelCut, lines.lineNumber(), std::int32_t(CutText::mapName),
                             std::int32_t(kMaxNameBytes), std::int32_t(name.size()));
            result = ReadingState::body;
        }
        if (const std::size_t at = afterKey(line, "CodePage="); at != std::string_view::npos)
            map.codePage = parseDecimal(valueAt(line, at));
        if (const std::size_t at = afterKey(line, "Level"); at != std::string_view::npos) {
            // A line with "Level" but no '=' after it (a name such as "Level crossing") does nothing.
            const std::size_t eq = line.find('=', at);
            if (eq != std::string_view::npos) {
                const std::int32_t value = parseDecimal(valueAt(line, eq + 1));
                if (at < line.size() && line[at] == 's') {
                    expectedLevels = value;
                } else {
                    const std::int32_t scale = scaleForBits(value);
                    if (value < kFewestBits || value > kMostBits)
                        warnings.add(Warning::levelBits, lines.lineNumber(), value, scale,
                                     std::clamp(value, kFewestBits, kMostBits));
                    // The level line that would make the stored count reach the declared count is the
                    // last level of the header: it gets no grid of its own, only its scale is kept.
                    if (expectedLevels && std::int64_t(map.levels.size()) == *expectedLevels - 1) {
                        map.lastLevelScale = scale;
                    } else {
                        MapLevel level;
                        level.scale = scale;
                        map.levels.push_back(std::move(level));
                    }
                }
            }
        }
    }
    // A header cut short by the end of the file loses its last stored level.
    if (!map.levels.empty()) map.levels.pop_back();
    warnings.add(Warning::sectionCut, headLine, std::int32_t(SectionKind::header));
    return result;
}

}  // namespace zelm::mp
