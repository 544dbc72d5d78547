#include "mp/point_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "base/short_copy.hpp"
#include "map/map_data.hpp"
#include "map/stage_context.hpp"
#include "map/warnings.hpp"
#include "mp/values.hpp"

namespace zelm::mp {

namespace {
constexpr std::size_t kMaxTextBytes = 80;

inline std::string_view first80(std::string_view text) { return text.substr(0, std::min(text.size(), kMaxTextBytes)); }

// A text of `bytes` bytes cut at the 80 bytes that are kept of it.
[[gnu::noinline]] void reportCut(StageContext& context, const LineSource& lines, CutText what, std::size_t bytes) {
    context.warnings().add(Warning::labelCut, lines.lineNumber(), std::int32_t(what), std::int32_t(kMaxTextBytes),
                           std::int32_t(bytes));
}

// The first 80 bytes of a text value, reporting a longer one.
std::string_view first80(std::string_view text, CutText what, StageContext& context, const LineSource& lines) {
    if (text.size() > kMaxTextBytes) [[unlikely]]
        reportCut(context, lines, what, text.size());
    return first80(text);
}

// The user interface is serviced, and the abort tested, on a section's first line and on every 32nd
// line after it, skipped lines included: lines are at most 511 bytes, so a pump comes within 16 KB of
// reading whatever the lines hold.
constexpr std::uint32_t kLinesPerPump = 32;

// A house number or street name as the section gives it, at most 80 bytes: held in place, as the
// line it was read from is gone once the next line is read.
class ShortText {
public:
    // Copied in pieces of fixed size, the last one ending at the text's end (and read inside it).
    void assign(std::string_view text) {
        const std::size_t n = text.size();
        m_size = std::uint8_t(n);
        base::copyInPieces(m_bytes.data(), text.data(), n);
    }
    [[nodiscard]] std::string_view view() const {
        if (m_size > kMaxTextBytes) __builtin_unreachable();  // as the compiler, too, is told
        return {m_bytes.data(), m_size};
    }
    [[nodiscard]] bool empty() const { return m_size == 0; }

private:
    std::array<char, kMaxTextBytes> m_bytes;
    std::uint8_t m_size = 0;
};
static_assert(kMaxTextBytes <= 255, "a kept text's size fits a byte");

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The level of a coordinate key ("Data0", "Origin2"): the number that follows the key's name, if
// any. Mostly a single digit before the '='.
bool levelOfKey(std::string_view rest, std::int32_t& level) {
    if (rest.size() >= 2 && isDigit(rest[0]) && !isDigit(rest[1])) [[likely]] {
        level = rest[0] - '0';
        return true;
    }
    return parseDecimalIfAny(rest, level);
}

enum class Key { end, endRgn10, label, houseNumber, streetDesc, type, endLevel, origin, data, count };
constexpr KeyText<Key> kPointKeyTable[] = {
    {Key::end, "[END]"},
    {Key::endRgn10, "[END-RGN10]"},
    {Key::label, "Label="},
    {Key::houseNumber, "HouseNumber="},
    {Key::streetDesc, "StreetDesc="},
    {Key::type, "Type="},
    {Key::endLevel, "EndLevel="},
    {Key::origin, "Origin"},
    {Key::data, "Data"},
};
constexpr auto kPointKeyTexts = keyTexts(kPointKeyTable);
const KeySet<kPointKeyTexts.size()> kPointKeys(kPointKeyTexts);

// The pair at the '(' at `open` of the line [begin, end) when both its values are plain literals, read
// by readCoordinateLiteral<Bounded>.
template <bool Bounded>
[[gnu::always_inline]] inline bool readQuickPair(const char* begin, const char* end, std::size_t open, float& lon,
                                                 float& lat) {
    double latValue = 0;
    double lonValue = 0;
    const char* const latEnd = readCoordinateLiteral<Bounded>(begin + open + 1, begin, end, latValue);
    if (latEnd == nullptr || latEnd == end || *latEnd != ',') return false;
    if (readCoordinateLiteral<Bounded>(latEnd + 1, begin, end, lonValue) == nullptr) return false;
    lat = static_cast<float>(latValue);
    lon = static_cast<float>(lonValue);
    return true;
}

// Reads the first pair of a coordinate line: the text after the first '(' behind the key up to the
// next ',' is the latitude, the text after that ',' the longitude (no ')' needed). A line that holds
// no such pair, or whose values are not finite as floats, is ignored as a whole; a value that holds
// no number reads as 0 and the pair is taken. Gives what was wrong with the pair, if anything.
std::optional<BadPair> readFirstPair(std::string_view line, std::size_t afterKeyPos, float& lon, float& lat) {
    const char* const p = line.data();
    const std::size_t n = line.size();
    const std::size_t open = findByte(line, '(', afterKeyPos);
    if (open == std::string_view::npos) return BadPair::noPair;
    // The common pair: two plain literals, the first ended by the pair's ','. Both values are then
    // finite and came from a literal. Far enough from the line's end (the two literals read at most
    // 35 bytes from the '(' on), their bytes are read without tests.
    if (n - open >= 40 ? readQuickPair<false>(p, p + n, open, lon, lat)
                       : n >= 8 && readQuickPair<true>(p, p + n, open, lon, lat))
        return std::nullopt;
    const std::size_t comma = findByte(line, ',', open + 1);
    if (comma == std::string_view::npos) return BadPair::noComma;
    const std::string_view latText(p + open + 1, comma - open - 1);
    const std::string_view lonText(p + comma + 1, n - comma - 1);
    lat = static_cast<float>(parseDouble(latText));
    lon = static_cast<float>(parseDouble(lonText));
    if (isPlainValue(lat) && isPlainValue(lon)) [[likely]]
        return std::nullopt;
    if (!std::isfinite(lat) || !std::isfinite(lon)) return BadPair::notFinite;
    // Only a value of 0 can have come from no number at all.
    if ((lat == 0 && !holdsDecimalLiteral(latText)) || (lon == 0 && !holdsDecimalLiteral(lonText)))
        return BadPair::noNumber;
    return std::nullopt;
}
}  // namespace

void readPointSection(LineSource& lines, MapData& map, StageContext& context, PendingIndex* pending) {
    const std::uint32_t headLine = lines.lineNumber();
    MapPoint point;
    // The label, joined from the section's "Label=" lines so far, is built in place at the end of the
    // map's label store: nothing else adds labels while a point section is read, and a label only
    // grows, so every point of the section stored so far names a prefix of these same bytes.
    const std::size_t labelAt = map.labelText.size();
    const auto label = [&] { return std::string_view(map.labelText).substr(labelAt); };
    const auto storedPoint = [&]() -> const MapPoint& {
        point.label = map.labelAt(labelAt, map.labelText.size() - labelAt);
        return point;
    };
    ShortText house;
    ShortText street;
    bool pairRead = false;
    bool typeRead = false;
    bool ended = false;
    std::uint32_t pointLine = 0;  // of the current point's coordinate line
    std::uint32_t stored = 0;     // points of the section stored so far
    // A point that no level of the map holds is listed in no grid and never written.
    const std::size_t levels = map.levels.size();
    const auto checkLevels = [&] {
        if (point.dataLevel <= point.endLevel && point.dataLevel < levels) [[likely]]
            return;
        context.warnings().add(Warning::noLevel, pointLine, point.dataLevel, point.endLevel, std::int32_t(levels));
    };
    std::uint32_t untilPump = 1;
    std::string_view line;
    while (lines.next(kPointLineLimit, line)) {
        if (--untilPump == 0) [[unlikely]] {
            untilPump = kLinesPerPump;
            context.pumpMessages();
            if (context.abortRequested()) return;
        }
        if (isSkippedLine(line)) continue;
        // The line is taken by the first of the keys that it holds, in their order.
        const auto [keyIndex, keyAt] = kPointKeys.firstKey(line);
        const auto key = Key(keyIndex);
        if (key == Key::count) continue;
        if (key == Key::end || key == Key::endRgn10) {
            ended = true;
            break;
        }
        const std::size_t value = keyAt + kPointKeyTexts[keyIndex].size();
        if (key == Key::label) {
            const std::size_t before = map.labelText.size() - labelAt;
            map.labelText.append(first80(valueAt(line, value), CutText::label, context, lines));
            // The map file keeps the first 80 bytes of the joined label.
            const std::size_t joined = map.labelText.size() - labelAt;
            if (before <= kMaxTextBytes && joined > kMaxTextBytes) [[unlikely]]
                reportCut(context, lines, CutText::joinedLabel, joined);
        } else if (key == Key::houseNumber) {
            house.assign(first80(valueAt(line, value), CutText::house, context, lines));
        } else if (key == Key::streetDesc) {
            street.assign(first80(valueAt(line, value), CutText::street, context, lines));
        } else if (key == Key::type) {
            point.type = parseTypeValue(valueAt(line, value));
            typeRead = true;
        } else if (key == Key::endLevel) {
            point.endLevel = std::uint8_t(parseDecimal(valueAt(line, value)));
        } else {
            // Origin, or else Data: the key's level and the pair follow it.
            float lon = 0;
            float lat = 0;
            if (const std::optional<BadPair> bad = readFirstPair(line, value, lon, lat)) [[unlikely]] {
                context.warnings().add(Warning::badCoordinates, lines.lineNumber(), std::int32_t(*bad), 1);
                if (*bad != BadPair::noNumber) continue;
            }
            if (pairRead) {
                checkLevels();
                map.points.push_back(storedPoint());
                ++stored;
                point.endLevel = kNoEndLevel;
            }
            if (value < line.size() && line[value] != '=') {
                std::int32_t level = 0;
                if (levelOfKey({line.data() + value, line.size() - value}, level)) {
                    point.dataLevel = std::uint8_t(level);
                    if (point.endLevel == kNoEndLevel) point.endLevel = point.dataLevel;
                }
            }
            point.lon = lon;
            point.lat = lat;
            point.hasPosition = true;
            map.widenBounds(lon, lat);
            pairRead = true;
            pointLine = lines.lineNumber();
        }
    }
    if (!ended) context.warnings().add(Warning::sectionCut, headLine, std::int32_t(SectionKind::point));
    if (!typeRead)
        context.warnings().add(Warning::noType, headLine, std::int32_t(stored + 1), std::int32_t(SectionKind::point));
    if (pairRead) checkLevels();
    else context.warnings().add(Warning::noPosition, headLine);
    const auto n = std::uint32_t(map.points.size());
    const bool named = point.type != 0 && point.type != 0x2800 && point.type != 0x640A && !label().empty();
    const bool addressed = !street.empty() && !house.empty();
    if (pending != nullptr) {
        if (named) pending->addName(point.type, label(), n, point.dataLevel);
        if (addressed) pending->addAddress(street.view(), house.view(), n);
    } else {
        if (named) enterName(map, point.type, label(), n, point.dataLevel);
        if (addressed) enterAddress(map, street.view(), house.view(), n);
    }
    map.points.push_back(storedPoint());
    context.progress().setCounter(Counter::point, std::int32_t(n + 1));
}

}  // namespace zelm::mp
