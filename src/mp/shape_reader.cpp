#include "mp/shape_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "map/map_data.hpp"
#include "map/stage_context.hpp"
#include "map/warnings.hpp"
#include "mp/geodesic.hpp"
#include "mp/values.hpp"

namespace zelm::mp {

namespace {

constexpr std::size_t kMaxLabelBytesPerLine = 80;
constexpr std::uint16_t kDroppedType = 0x4E;
constexpr std::int32_t kNoRoad = -1;

enum class Key {
    end,
    endRgn40,
    endRgn80,
    dirIndicator,
    roadId,
    routeParam,
    nod,
    label,
    levels,
    endLevel,
    type,
    data,
    count
};
// "RouteParam" stands for two keys: "RouteParam=" and "RouteParams=", as stock converters spell it
// (neither text holds the other). Both are found from the first "RouteParam" of the line, so that the
// search of every line for the keys costs what it did with one of them.
constexpr KeyText<Key> kShapeKeyTable[] = {
    {Key::end, "[END]"},
    {Key::endRgn40, "[END-RGN40]"},
    {Key::endRgn80, "[END-RGN80]"},
    {Key::dirIndicator, "DirIndicator="},
    {Key::roadId, "RoadID="},
    {Key::routeParam, "RouteParam"},
    {Key::nod, "Nod"},
    {Key::label, "Label="},
    {Key::levels, "Levels="},
    {Key::endLevel, "EndLevel="},
    {Key::type, "Type="},
    {Key::data, "Data"},
};
constexpr auto kShapeKeyTexts = keyTexts(kShapeKeyTable);
const KeySet<kShapeKeyTexts.size()> kShapeKeys(kShapeKeyTexts);

// km/h of the first "RouteParam=" value.
std::uint8_t speedOf(std::int32_t value) {
    constexpr std::uint8_t kSpeeds[] = {5, 20, 40, 60, 80, 90, 110};
    return value >= 0 && value <= 6 ? kSpeeds[value] : 160;
}

// Position of the first `stop` byte at or after `from` (from <= line.size()), of the first control
// byte as well when AtControl, or line.size() when the rest of the line holds none. Inline, and sixteen
// bytes at a time: it runs twice for every coordinate pair, where the stop is mostly a few bytes on.
template <char Stop, bool AtControl>
std::size_t firstStop(std::string_view line, std::size_t from) {
    assert(from <= line.size());
    const char* const p = line.data();
    const std::size_t n = line.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const auto stops = [p](std::size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            __m128i hits = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Stop));
            if constexpr (AtControl)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes));
            return unsigned(_mm_movemask_epi8(hits));
        };
        for (; from + 16 <= n; from += 16)
            if (const unsigned c = stops(from); c != 0) return from + std::size_t(std::countr_zero(c));
        if (from < n) {
            // The line's last sixteen bytes, less those before `from`.
            const std::size_t last = n - 16;
            if (const unsigned c = stops(last) & (0xFFFFu << (from - last)); c != 0)
                return last + std::size_t(std::countr_zero(c));
        }
        return n;
    }
#endif
    for (; from < n; ++from)
        if (p[from] == Stop || (AtControl && isControl(p[from]))) return from;
    return n;
}

// True when a byte of line from `from` on (from <= line.size()) is one of Bytes. Sixteen bytes at a
// time on a line that has them.
template <char... Bytes>
bool holdsAnyOf(std::string_view line, std::size_t from) {
    const char* const p = line.data();
    const std::size_t n = line.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const auto hits = [p](std::size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            __m128i any = _mm_setzero_si128();
            ((any = _mm_or_si128(any, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Bytes)))), ...);
            return unsigned(_mm_movemask_epi8(any));
        };
        for (; from + 16 <= n; from += 16)
            if (hits(from) != 0) return true;
        // The line's last sixteen bytes, less those before `from`.
        return from < n && (hits(n - 16) & (0xFFFFu << (from - (n - 16)))) != 0;
    }
    if (n >= 8) {
        // Eight bytes at a time, the same way.
        const auto hits = [p](std::size_t at) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + at));
            __m128i any = _mm_setzero_si128();
            ((any = _mm_or_si128(any, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Bytes)))), ...);
            return unsigned(_mm_movemask_epi8(any)) & 0xFFu;
        };
        for (; from + 8 <= n; from += 8)
            if (hits(from) != 0) return true;
        return from < n && (hits(n - 8) & (0xFFu << (from - (n - 8)))) != 0;
    }
#endif
    for (; from < n; ++from)
        if (((p[from] == Bytes) || ...)) return true;
    return false;
}

// The first bytes of all keys lie in 'D'..'[': true when a byte of line from `from` on lies there.
// Coordinates hold none.
bool holdsKeyByte(std::string_view line, std::size_t from) {
    constexpr char kLowest = 'D';
    constexpr char kHighest = '[';
    static_assert(std::all_of(std::begin(kShapeKeyTable), std::end(kShapeKeyTable),
                              [](const KeyText<Key>& k) { return k.text[0] >= kLowest && k.text[0] <= kHighest; }));
    const char* const p = line.data();
    const std::size_t n = line.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const auto hits = [p](std::size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const __m128i clamped = _mm_min_epu8(_mm_max_epu8(bytes, _mm_set1_epi8(kLowest)), _mm_set1_epi8(kHighest));
            return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(clamped, bytes)));
        };
        for (; from + 16 <= n; from += 16)
            if (hits(from) != 0) return true;
        return from < n && (hits(n - 16) & (0xFFFFu << (from - (n - 16)))) != 0;
    }
#endif
    for (; from < n; ++from)
        if (p[from] >= kLowest && p[from] <= kHighest) return true;
    return false;
}

// What valueUntil(line, from, ',') gives, without a call (from <= line.size()).
std::string_view partFrom(std::string_view line, std::size_t from) {
    return line.substr(from, firstStop<',', true>(line, from) - from);
}

// What parseDecimal gives for a list part that starts at p, when it starts with the common number: an
// optional '-' and one to nine digits, followed by a byte that is no digit (or by the end). The
// position after the number, or nullptr for any other text (which parseDecimal reads in general).
const char* readPartDecimal(const char* p, const char* end, std::int32_t& value) {
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* const first = p;
    const char* const last = end - p > 9 ? p + 9 : end;
    std::uint32_t number = 0;
    for (; p != last; ++p) {
        const unsigned digit = unsigned(static_cast<unsigned char>(*p)) - '0';
        if (digit > 9) break;
        number = number * 10 + digit;
    }
    if (p == first || (p != end && unsigned(static_cast<unsigned char>(*p)) - '0' <= 9)) return nullptr;
    value = negative ? -std::int32_t(number) : std::int32_t(number);
    return p;
}

// The first two parts of a ','-separated list starting at `from`; a part that ends at a control byte
// (or the end of the line) leaves the second one missing, and a missing part reads as 0.
std::pair<std::int32_t, std::int32_t> firstTwoParts(std::string_view line, std::size_t from) {
    // Mostly both are plain numbers, the first one ended by its ','; read in place, without searches.
    const char* const lineEnd = line.data() + line.size();
    std::int32_t firstValue = 0;
    if (const char* p = readPartDecimal(line.data() + from, lineEnd, firstValue); p != nullptr) {
        if (p == lineEnd || isControl(*p)) return {firstValue, 0};
        if (*p == ',') {
            std::int32_t secondValue = 0;
            if (readPartDecimal(p + 1, lineEnd, secondValue) == nullptr)
                secondValue = parseDecimal(partFrom(line, std::size_t(p + 1 - line.data())));
            return {firstValue, secondValue};
        }
    }
    const std::string_view first = partFrom(line, from);
    const std::size_t end = from + first.size();
    std::int32_t second = 0;
    if (end < line.size() && line[end] == ',') second = parseDecimal(partFrom(line, end + 1));
    return {parseDecimal(first), second};
}

// Whole metres of one segment, cut toward zero. A length that is not a number (latitudes beyond the
// poles make the haversine term negative) counts nothing.
std::int64_t wholeMetres(double metres) {
    if (std::isnan(metres)) return 0;
    constexpr double kLimit = 4.0e18;
    return std::int64_t(std::clamp(metres, -kLimit, kLimit));
}

// Lengths of the links of one road, over its vertices.
class LinkLengths {
public:
    explicit LinkLengths(std::span<const GeoPoint> points) : m_points(points) {}

    // Length of the link between the vertices at positions a and b (the nodes' positions as the link
    // stores them, signed 16-bit): the sum of the whole metres of the segments from a up to b. A
    // position that is negative names no vertex, so the sum starts at the first vertex at the earliest.
    std::int32_t operator()(std::int16_t a, std::int16_t b) {
        std::int64_t total = 0;
        const std::int64_t n = std::int64_t(m_points.size());
        std::int64_t i = std::max<std::int64_t>(a, 0);
        if (i < b && i + 1 < n) {
            GeodesicPoint p = pointAt(i);
            for (; i < b && i + 1 < n; ++i) {
                const GeodesicPoint q = pointAt(i + 1);
                total += wholeMetres(geodesicDistance(p, q));
                p = q;
            }
        }
        return std::int32_t(std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
    }

private:
    // A link mostly starts at the vertex where the one before it ended: that vertex's cosine is kept.
    GeodesicPoint pointAt(std::int64_t i) {
        if (i != m_kept) {
            const GeoPoint& v = m_points[std::size_t(i)];
            m_keptPoint = geodesicPoint(v.lat, v.lon);
            m_kept = i;
        }
        return m_keptPoint;
    }

    std::span<const GeoPoint> m_points;
    std::int64_t m_kept = -1;
    GeodesicPoint m_keptPoint;
};

// The slot table made anew from routeNodes, for when something else changed the array behind the
// reader's back. Rare, and kept out of line so that the look-up below inlines into its loop.
[[gnu::noinline]] void rebuildNodeSlots(MapData& map) {
    RouteNodeSlots rebuilt = slotsOf(map.routeNodes, 0);
    map.routeNodeSlot.swap(rebuilt);
}

// Position of the node with this id in routeNodes, appending the node when its id is new.
std::uint32_t findOrAppendNode(MapData& map, const RouteNode& node) {
    if (map.routeNodeSlot.size() != map.routeNodes.size()) [[unlikely]]
        rebuildNodeSlots(map);
    return findOrAppendNode(map.routeNodeSlot, map.routeNodes, node);
}

// Pairs of a data line read between two tests of the abort flag: a few microseconds' worth.
constexpr std::int32_t kPairsPerAbortTest = 256;

// The bounds of one data line's vertices, kept apart from the object's and the map's while the line
// is read (no stores through the map for every vertex) and merged into them once it is read. That
// gives the bounds that widening them vertex by vertex gives: a bound moves only when a value lies
// strictly outside it, so of equal values (0 and -0 among them) the first one read stays; and as no
// bound ever lies beyond its start value, a line's bound that took nothing moves none.
struct LineBox {
#if defined(__SSE2__)
    // Lanes lon, lat (the other two unused). MINPS and MAXPS give their first operand only when it lies
    // strictly below (above) the second, and the second for equal values: just as a bound moves.
    __m128 mins = _mm_set1_ps(kBoundsMinStart);
    __m128 maxs = _mm_set1_ps(kBoundsMaxStart);

    void widen(float lon, float lat) {
        const __m128 v = _mm_unpacklo_ps(_mm_set_ss(lon), _mm_set_ss(lat));
        mins = _mm_min_ps(v, mins);
        maxs = _mm_max_ps(v, maxs);
    }
    template <class Box>  // MapData or MapShape
    void mergeInto(Box& b) const {
        merge(b, _mm_cvtss_f32(mins), _mm_cvtss_f32(_mm_shuffle_ps(mins, mins, 1)), _mm_cvtss_f32(maxs),
              _mm_cvtss_f32(_mm_shuffle_ps(maxs, maxs, 1)));
    }
#else
    float minLon = kBoundsMinStart;
    float minLat = kBoundsMinStart;
    float maxLon = kBoundsMaxStart;
    float maxLat = kBoundsMaxStart;

    void widen(float lon, float lat) {
        if (lon < minLon) minLon = lon;
        if (lon > maxLon) maxLon = lon;
        if (lat < minLat) minLat = lat;
        if (lat > maxLat) maxLat = lat;
    }
    template <class Box>
    void mergeInto(Box& b) const {
        merge(b, minLon, minLat, maxLon, maxLat);
    }
#endif

private:
    template <class Box>
    static void merge(Box& b, float minLon, float minLat, float maxLon, float maxLat) {
        if (minLon < b.minLon) b.minLon = minLon;
        if (maxLon > b.maxLon) b.maxLon = maxLon;
        if (minLat < b.minLat) b.minLat = minLat;
        if (maxLat > b.maxLat) b.maxLat = maxLat;
    }
};

std::vector<GeoPoint>& gatheredVertices() {
    thread_local std::vector<GeoPoint> vertices;
    vertices.clear();
    return vertices;
}

std::vector<RouteNode>& gatheredNodes() {
    thread_local std::vector<RouteNode> nodes;
    nodes.clear();
    return nodes;
}

class ShapeSectionReader {
public:
    ShapeSectionReader(LineSource& lines, MapData& map, StageContext& context, int kind)
        : m_lines(lines), m_context(context), m_map(map), m_polygons(kind == kPolygonSection) {
        assert(kind == kPolylineSection || kind == kPolygonSection);
        // An object that no "Data" line begins is named by the section's head line.
        m_current.sourceLine = m_headLine;
    }

    void run() {
        std::string_view line;
        while (m_lines.next(kShapeLineLimit, line)) {
            if (isSkippedLine(line)) continue;
            if (m_context.abortRequested()) return;
            switch (classify(line)) {
                case Outcome::next: break;
                case Outcome::endOfSection: finishSection(); return;
                case Outcome::drop: return;
            }
        }
        finishSection();  // a section cut short by the end of the file ends like any other
        warnings().add(Warning::sectionCut, m_headLine, std::int32_t(sectionKind()));
    }

private:
    enum class Outcome { next, endOfSection, drop };

    // One line, by the first of the keys that it holds, in this order (all found in one pass).
    Outcome classify(std::string_view line) {
        if (Outcome outcome; classifyByHead(line, outcome)) return outcome;
        const auto found = kShapeKeys.positions(line);
        const auto has = [&](Key k) { return found[std::size_t(k)] != std::string_view::npos; };
        const auto after = [&](Key k) {
            const std::size_t pos = found[std::size_t(k)];
            return pos == std::string_view::npos ? pos : pos + kShapeKeyTexts[std::size_t(k)].size();
        };
        if (has(Key::end) || has(Key::endRgn40) || has(Key::endRgn80)) return Outcome::endOfSection;
        if (const std::size_t at = after(Key::dirIndicator); at != std::string_view::npos) {
            m_oneWay = std::uint8_t(parseDecimal(valueAt(line, at)));
            return Outcome::next;
        }
        if (const std::size_t at = after(Key::roadId); at != std::string_view::npos) {
            readRoadId(line, at);
            return Outcome::next;
        }
        if (const std::size_t at = after(Key::routeParam); at != std::string_view::npos) {
            // The first of either key is at the first "RouteParam" or, when that one ends otherwise,
            // further on: only such lines need another search.
            const std::size_t first = found[std::size_t(Key::routeParam)];
            const std::size_t param = at < line.size() && line[at] == '=' ? first : line.find("RouteParam=", first + 1);
            if (param != std::string_view::npos) {
                readRouteParam(line, param + std::string_view("RouteParam=").size());
                m_routeParamRead = true;
                return Outcome::next;
            }
            const std::size_t params = line.substr(at).starts_with("s=") ? first : line.find("RouteParams=", first + 1);
            if (params != std::string_view::npos) {
                if (!m_routeParamRead) readRouteParam(line, params + std::string_view("RouteParams=").size());
                m_routeParamsRead = true;
                return Outcome::next;
            }
        }
        // "Nod" makes a node line only with a '=' behind it, so that a label such as "Nodine Street"
        // still reaches the label test.
        if (const std::size_t nod = after(Key::nod); nod != std::string_view::npos) {
            if (const std::size_t eq = firstStop<'=', false>(line, nod); eq != line.size()) {
                readNodeLine(line, eq + 1);
                return Outcome::next;
            }
        }
        if (const std::size_t at = after(Key::label); at != std::string_view::npos) {
            readLabel(line, at);
            return Outcome::next;
        }
        std::size_t endLevel = after(Key::levels);
        if (endLevel == std::string_view::npos) endLevel = after(Key::endLevel);
        if (endLevel != std::string_view::npos) {
            readEndLevel(line, endLevel);
            return Outcome::next;
        }
        if (const std::size_t at = after(Key::type); at != std::string_view::npos) return readType(line, at);
        if (const std::size_t at = after(Key::data); at != std::string_view::npos)
            return readDataLine(line, at) ? Outcome::next : Outcome::drop;
        return Outcome::next;
    }

    // Most lines begin with their key, and the rest of the line holds no first byte of any key that
    // the order above puts before it: such a line is classified as classify() does, without the
    // search for every key. (No such key starts inside the keys taken here either, as their bytes
    // after the first show.) False, with nothing done, for any other line.
    bool classifyByHead(std::string_view line, Outcome& outcome) {
        if (line.size() < 4) return false;
        // A comparison of a few bytes known at compile time (line.size() >= 4 and the key's size).
        const auto takes = [&]<std::size_t N>(const char(&key)[N]) {
            return line.size() >= N - 1 && std::memcmp(line.data(), key, N - 1) == 0;
        };
        switch (line[0]) {
            case '[':
                if (!takes("[END]")) return false;
                outcome = Outcome::endOfSection;
                return true;
            case 'T':  // before it: the end keys, DirIndicator, RoadID, RouteParam, Nod, Label, Levels, EndLevel
                if (!takes("Type=") || holdsAnyOf<'[', 'D', 'R', 'N', 'L', 'E'>(line, 5)) return false;
                outcome = readType(line, 5);
                return true;
            case 'D':  // before it: every other key, all of whose first bytes lie in the range tested
                if (!takes("Data") || holdsKeyByte(line, 4)) return false;
                outcome = readDataLine(line, 4) ? Outcome::next : Outcome::drop;
                return true;
            case 'N': {  // before it: the end keys, DirIndicator, RoadID, RouteParam
                if (!takes("Nod") || holdsAnyOf<'[', 'D', 'R'>(line, 3)) return false;
                const std::size_t eq = firstStop<'=', false>(line, 3);
                if (eq == line.size()) return false;
                readNodeLine(line, eq + 1);
                outcome = Outcome::next;
                return true;
            }
            case 'L':  // before it: the end keys, DirIndicator, RoadID, RouteParam, Nod
                if (!takes("Label=") || holdsAnyOf<'[', 'D', 'R', 'N'>(line, 6)) return false;
                readLabel(line, 6);
                outcome = Outcome::next;
                return true;
            case 'E':  // before it: the end keys, DirIndicator, RoadID, RouteParam, Nod, Label, Levels
                if (!takes("EndLevel=") || holdsAnyOf<'[', 'D', 'R', 'N', 'L'>(line, 9)) return false;
                readEndLevel(line, 9);
                outcome = Outcome::next;
                return true;
            case 'R':
                if (takes("RoadID=")) {  // before it: the end keys, DirIndicator
                    if (holdsAnyOf<'[', 'D'>(line, 7)) return false;
                    readRoadId(line, 7);
                } else if (takes("RouteParam=")) {  // before it: the end keys, DirIndicator, RoadID
                    if (holdsAnyOf<'[', 'D', 'R'>(line, 11)) return false;
                    readRouteParam(line, 11);
                    m_routeParamRead = true;
                } else {
                    return false;
                }
                outcome = Outcome::next;
                return true;
            default: return false;
        }
    }

    void readRoadId(std::string_view line, std::size_t at) {
        m_roadId = parseDecimal(valueAt(line, at));
        m_polylinePosition = std::uint32_t(m_map.polylines.size());
    }

    void readLabel(std::string_view line, std::size_t at) {
        const std::string_view label = valueAt(line, at);
        const std::size_t before = m_labelText.size();
        m_labelText.append(label.substr(0, std::min(label.size(), kMaxLabelBytesPerLine)));
        m_label.noteLine(shapes().size());
        // Polygons keep no label, so only a polyline's is ever cut.
        if (!m_polygons && std::max(label.size(), m_labelText.size()) > kMaxLabelBytesPerLine) [[unlikely]]
            reportLabelCut(label.size(), before);
    }

    void readEndLevel(std::string_view line, std::size_t at) {
        m_current.endLevel = std::uint8_t(parseDecimal(valueAt(line, at)));
        m_statedEndLevel = m_current.endLevel;
        m_endLevel.noteLine(shapes().size());
    }

    Outcome readType(std::string_view line, std::size_t at) {
        m_current.type = parseTypeValue(valueAt(line, at));
        m_type.noteLine(shapes().size());
        if (m_current.type != kDroppedType) return Outcome::next;
        const std::size_t kept = shapes().size() - m_sectionStart;
        warnings().add(Warning::type0x4E, m_lines.lineNumber(), std::int32_t(kept));
        checkLevels();
        return Outcome::drop;
    }

    // speed, road class: the first two parts after the key.
    void readRouteParam(std::string_view line, std::size_t from) {
        const auto [speed, roadClass] = firstTwoParts(line, from);
        m_speed = speedOf(speed);
        m_roadClass = std::uint8_t(roadClass);
    }

    // pointIndex, nodeId: the first two parts after the '='. A node must name a vertex that the
    // current object already has; any other node line is ignored.
    void readNodeLine(std::string_view line, std::size_t from) {
        const auto [pointIndex, nodeId] = firstTwoParts(line, from);
        if (pointIndex < 0 || std::size_t(pointIndex) >= m_points.size()) {
            warnings().add(Warning::nodeVertex, m_lines.lineNumber(), pointIndex, std::int32_t(m_points.size()));
            return;
        }
        const GeoPoint& vertex = m_points[std::size_t(pointIndex)];
        m_nodes.push_back(RouteNode{nodeId, pointIndex, vertex.lon, vertex.lat});
    }

    // False when the abort flag was found set before a coordinate pair.
    bool readDataLine(std::string_view line, std::size_t afterData) {
        // Node lines end the taking of "Data" lines: the nodes name vertices of the object read last.
        if (!m_nodes.empty()) {
            warnings().add(Warning::dataAfterNodes, m_lines.lineNumber());
            return true;
        }
        if (m_dataRead) {
            store();
            m_context.progress().showCounts();
            m_points.clear();
            m_current.minLon = m_current.minLat = kBoundsMinStart;
            m_current.maxLon = m_current.maxLat = kBoundsMaxStart;
        }
        m_dataRead = true;
        m_current.sourceLine = m_lines.lineNumber();
        if (afterData < line.size() && line[afterData] != '=') {
            // The level is the number between "Data" and '='; without digits it changes nothing. Mostly
            // it is one digit, taken here without a search.
            std::int32_t level = line[afterData] - '0';
            bool digits = level >= 0 && level <= 9 && afterData + 1 < line.size() && line[afterData + 1] == '=';
            if (!digits) {
                const std::size_t eq = line.find('=', afterData);
                const std::size_t length = eq == std::string_view::npos ? std::string_view::npos : eq - afterData;
                digits = parseDecimalIfAny(line.substr(afterData, length), level);
            }
            if (digits) {
                m_current.dataLevel = std::uint8_t(level);
                if (m_statedEndLevel == kNoEndLevel) m_current.endLevel = m_current.dataLevel;
            }
        }
        // Pairs "(lat,lon)": the search for '(' ends at a control byte; a pair needs its ',' on the line
        // but not its ')'. A pair that does not fit a float is skipped; a value without a number reads
        // as 0.
        LineBox box;
        const char* const begin = line.data();
        const char* const end = begin + line.size();
        const bool quickPairs = line.size() >= 8;  // as readCoordinateLiteral needs
        std::size_t from = afterData;
        for (std::int32_t pair = 1;; ++pair) {
            // Mostly the last pair ended with "),(" and the next '(' is right there.
            const std::size_t open =
                from + 2 < line.size() && begin[from] == ')' && begin[from + 1] == ',' && begin[from + 2] == '('
                    ? from + 2
                    : firstStop<'(', true>(line, from);
            if (open == line.size() || line[open] != '(') {
                if (pair == 1) badPair(BadPair::noPair, 0);
                break;
            }
            // The line was tested before it was read; a long one is tested again every so many pairs.
            if (pair % kPairsPerAbortTest == 0 && m_context.abortRequested()) [[unlikely]] {
                box.mergeInto(m_map);
                return false;
            }
            // The common pair: two plain literals, the first ended by the pair's ','. Their bytes hold
            // no '(' and no control byte, so the search for the next '(' may start after the second
            // one. Both values are finite and came from a literal: no pair to report.
            // Far enough from the line's end (the two literals read at most 35 bytes from the '(' on),
            // their bytes are read without tests.
            if (end - (begin + open) >= 40 ? readQuickPair<false>(begin, end, open, from, box)
                                           : quickPairs && readQuickPair<true>(begin, end, open, from, box))
                continue;
            const std::size_t comma = firstStop<',', false>(line, open + 1);
            if (comma == line.size()) {
                badPair(BadPair::noComma, pair);
                break;
            }
            const std::string_view latText = line.substr(open + 1, comma - open - 1);
            // The longitude's text runs to ')'; a decimal literal never holds ')' or ',', so reading
            // it from the rest of the line gives the same value.
            const std::string_view lonText = line.substr(comma + 1);
            const auto lat = static_cast<float>(parseDouble(latText));
            const auto lon = static_cast<float>(parseDouble(lonText));
            from = comma + 1;
            if (!isPlainValue(lat) || !isPlainValue(lon)) [[unlikely]] {
                if (!std::isfinite(lat) || !std::isfinite(lon)) {
                    badPair(BadPair::notFinite, pair);
                    continue;
                }
                // Only a value of 0 can have come from no number at all.
                if ((lat == 0 && !holdsDecimalLiteral(latText)) || (lon == 0 && !holdsDecimalLiteral(lonText)))
                    badPair(BadPair::noNumber, pair);
            }
            m_points.push_back(GeoPoint{lon, lat});
            box.widen(lon, lat);
        }
        box.mergeInto(m_map);
        box.mergeInto(m_current);
        return true;
    }

    // The pair at the '(' at `open` when both its values are plain literals, read by
    // readCoordinateLiteral<Bounded>; the search for the next '(' then goes on from `from`.
    template <bool Bounded>
    [[gnu::always_inline]] bool readQuickPair(const char* begin, const char* end, std::size_t open, std::size_t& from,
                                              LineBox& box) {
        double latValue = 0;
        double lonValue = 0;
        const char* const latEnd = readCoordinateLiteral<Bounded>(begin + open + 1, begin, end, latValue);
        if (latEnd == nullptr || latEnd == end || *latEnd != ',') return false;
        const char* const lonEnd = readCoordinateLiteral<Bounded>(latEnd + 1, begin, end, lonValue);
        if (lonEnd == nullptr) return false;
        const auto lat = static_cast<float>(latValue);
        const auto lon = static_cast<float>(lonValue);
        from = std::size_t(lonEnd - begin);
        m_points.push_back(GeoPoint{lon, lat});
        box.widen(lon, lat);
        return true;
    }

    // The value of a "Label=" line (of `bytes` bytes) is cut to 80 bytes, and the map file keeps the
    // first 80 bytes of the label joined from the lines.
    [[gnu::noinline]] void reportLabelCut(std::size_t bytes, std::size_t before) {
        const auto limit = std::int32_t(kMaxLabelBytesPerLine);
        if (bytes > kMaxLabelBytesPerLine)
            warnings().add(Warning::labelCut, m_lines.lineNumber(), std::int32_t(CutText::label), limit,
                           std::int32_t(bytes));
        else if (before <= kMaxLabelBytesPerLine)
            warnings().add(Warning::labelCut, m_lines.lineNumber(), std::int32_t(CutText::joinedLabel), limit,
                           std::int32_t(m_labelText.size()));
    }

    [[gnu::noinline]] void badPair(BadPair what, std::int32_t pair) {
        warnings().add(Warning::badCoordinates, m_lines.lineNumber(), std::int32_t(what), pair);
    }

    Warnings& warnings() const { return m_context.warnings(); }
    SectionKind sectionKind() const { return m_polygons ? SectionKind::polygon : SectionKind::polyline; }

    // Objects of the section that no level of the map holds: no grid lists them, so they are never
    // written.
    void checkLevels() const {
        const std::vector<MapShape>& shapes = this->shapes();
        const std::size_t levels = m_map.levels.size();
        for (std::size_t i = m_sectionStart; i < shapes.size(); ++i) {
            const MapShape& s = shapes[i];
            if (s.dataLevel <= s.endLevel && s.dataLevel < levels) [[likely]]
                continue;
            warnings().add(Warning::noLevel, s.sourceLine, s.dataLevel, s.endLevel, std::int32_t(levels));
        }
    }

    std::vector<MapShape>& shapes() const { return m_polygons ? m_map.polygons : m_map.polylines; }

    // The label joined so far in the map's label store. A label only grows, so while its size is the
    // same, the stored bytes are still its bytes and the section's objects share them.
    LabelRef currentLabel() {
        if (m_labelText.size() != m_storedLabel.size) m_storedLabel = m_map.addLabel(m_labelText);
        return m_storedLabel;
    }

    // Appends the current object to its array (a polygon without its label) and tells the counter.
    // The vertices are copied into the record and cleared; the caller resets the rest or discards it.
    MapShape& store() {
        std::vector<MapShape>& shapes = this->shapes();
        MapShape record;
        if (!m_polygons) record.label = currentLabel();
        record.type = m_current.type;
        record.dataLevel = m_current.dataLevel;
        record.endLevel = m_current.endLevel;
        record.minLon = m_current.minLon;
        record.minLat = m_current.minLat;
        record.maxLon = m_current.maxLon;
        record.maxLat = m_current.maxLat;
        record.points = m_map.addVertices(m_points);
        m_points.clear();
        record.sourceLine = m_current.sourceLine;
        if (record.points.size() < (m_polygons ? 3u : 2u)) [[unlikely]]
            warnings().add(Warning::degenerate, record.sourceLine, std::int32_t(record.points.size()),
                           std::int32_t(sectionKind()));
        shapes.push_back(std::move(record));
        m_context.progress().setCounter(m_polygons ? Counter::polygon : Counter::line, std::int32_t(shapes.size()));
        return shapes.back();
    }

    // Objects stored before the section read their type, end level or label take the section's final
    // one. A stated end level of 250 states none, so it changes nothing; polygons carry no label.
    void giveLateAttributes() {
        std::vector<MapShape>& shapes = this->shapes();
        std::size_t took = 0;  // objects that took any of them
        std::int32_t which = 0;
        const auto taking = [&](const LateAttribute& a, std::int32_t bit) {
            if (a.lackedUpTo <= m_sectionStart) return false;
            took = std::max(took, a.lackedUpTo - m_sectionStart);
            which |= bit;
            return true;
        };
        if (taking(m_type, kLateType))
            for (std::size_t i = m_sectionStart; i < m_type.lackedUpTo; ++i) shapes[i].type = m_current.type;
        if (m_statedEndLevel != kNoEndLevel && taking(m_endLevel, kLateEndLevel))
            for (std::size_t i = m_sectionStart; i < m_endLevel.lackedUpTo; ++i) shapes[i].endLevel = m_statedEndLevel;
        if (!m_polygons && taking(m_label, kLateLabel))
            for (std::size_t i = m_sectionStart; i < m_label.lackedUpTo; ++i) shapes[i].label = currentLabel();
        if (which != 0) warnings().add(Warning::lateAttributes, m_headLine, std::int32_t(took), which);
    }

    void finishSection() {
        const MapShape& shape = store();
        giveLateAttributes();
        checkLevels();
        if (!m_type.read)
            warnings().add(Warning::noType, m_headLine, std::int32_t(shapes().size() - m_sectionStart),
                           std::int32_t(sectionKind()));
        if (m_roadId == kNoRoad || shape.points.empty() || m_nodes.empty()) return;
        if (!m_routeParamRead) warnings().add(Warning::roadParams, m_headLine, m_routeParamsRead ? 1 : 0);
        const auto road = std::uint32_t(m_map.roads.size());
        m_map.roads.push_back(RoadRecord{m_roadId, m_polylinePosition, m_speed, m_roadClass, m_oneWay});
        LinkLengths linkLength(m_map.vertices(shape));
        std::uint32_t from = findOrAppendNode(m_map, m_nodes.front());
        for (std::size_t i = 1; i < m_nodes.size(); ++i) {
            const std::uint32_t to = findOrAppendNode(m_map, m_nodes[i]);
            const auto fromPoint = std::int16_t(m_nodes[i - 1].pointIndex);
            const auto toPoint = std::int16_t(m_nodes[i].pointIndex);
            m_map.routeLinks.push_back(RouteLink{from, to, road, linkLength(fromPoint, toPoint), fromPoint, toPoint});
            from = to;
        }
    }

    LineSource& m_lines;
    StageContext& m_context;
    MapData& m_map;
    const bool m_polygons;
    // The line of the section's head (the line read last when the reader began).
    const std::uint32_t m_headLine = m_lines.lineNumber();

    // Where the section's first line of one attribute came: the objects the section stored before it,
    // positions m_sectionStart up to lackedUpTo of their array, lack the attribute. Such lines may
    // follow the "Data" lines (as stock converters write a polygon of several rings); a section
    // that ends normally then gives those objects its final value.
    struct LateAttribute {
        bool read = false;
        std::size_t lackedUpTo = 0;
        void noteLine(std::size_t stored) {
            if (!read) lackedUpTo = stored;
            read = true;
        }
    };

    MapShape m_current;  // type and levels carry over from one "Data" line's object to the next, as does
    Text m_labelText;    // the label (joined from the section's "Label=" lines so far)
    LabelRef m_storedLabel;
    const std::size_t m_sectionStart = shapes().size();  // position of the section's first object
    LateAttribute m_type;
    LateAttribute m_endLevel;
    LateAttribute m_label;
    // The vertices of the current object, gathered in an array of the thread that keeps its room from
    // one section to the next.
    std::vector<GeoPoint>& m_points = gatheredVertices();
    std::uint8_t m_statedEndLevel = kNoEndLevel;
    bool m_dataRead = false;
    std::int32_t m_roadId = kNoRoad;
    std::uint32_t m_polylinePosition = 0;
    std::uint8_t m_speed = 0;
    std::uint8_t m_roadClass = 0;
    bool m_routeParamRead = false;  // a "RouteParam=" line wins over any "RouteParams=" line
    bool m_routeParamsRead = false;
    std::uint8_t m_oneWay = 0;
    std::vector<RouteNode>& m_nodes = gatheredNodes();  // of the object read last, kept like its vertices
};

}  // namespace

void readShapeSection(LineSource& lines, MapData& map, StageContext& context, int kind) {
    ShapeSectionReader(lines, map, context, kind).run();
}

void reportDuplicateRoadIds(const MapData& map, Warnings& warnings) {
    if (!warnings.wanted(Warning::duplicateRoadId) || map.roads.size() < 2) return;
    std::vector<std::pair<std::int32_t, std::uint32_t>> byId(map.roads.size());  // id, road
    for (std::size_t r = 0; r < map.roads.size(); ++r) byId[r] = {map.roads[r].roadId, std::uint32_t(r)};
    std::sort(byId.begin(), byId.end());
    // A road read from a polygon section names the polyline position of its RoadID= line, where no
    // polyline may be: its line is then not known.
    const auto lineOf = [&](std::uint32_t road) {
        const std::uint32_t polyline = map.roads[road].polyline;
        return polyline < map.polylines.size() ? map.polylines[polyline].sourceLine : std::uint32_t{0};
    };
    std::size_t first = 0;  // the earliest road of the id at i
    for (std::size_t i = 1; i < byId.size(); ++i) {
        if (byId[i].first != byId[first].first) {
            first = i;
            continue;
        }
        warnings.add(Warning::duplicateRoadId, lineOf(byId[i].second), byId[i].first,
                     std::int32_t(lineOf(byId[first].second)));
    }
}

}  // namespace zelm::mp
