/*
 * Searches the street and type indexes by decoded text and prints the hits with their positions.
 * Both look-ups gather candidates as pairs of group and item positions, and matchingItems()
 * narrows them through matching(), which tries the ways of comparing in turn. Street names go
 * through matching() directly, before their houses become candidates. The results hold positions
 * and no texts, so the print functions need the same map the look-up was given.
 */
#include "inspect/find.hpp"

#include <tuple>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <utility>

#include "inspect/display_text.hpp"

namespace zelm::inspect {

namespace {

std::string decoded(const MapFile& map, std::string_view stored) {
    return decodeText(map.header.codePage, stored).utf8;
}

// The positions ascend, so results keep the order of the index. When nothing matched, how is left
// at the last way tried, part, and means something only if positions is not empty.
struct Matching {
    std::vector<std::uint32_t> positions;
    Match how = Match::exact;
};

// The positions of the texts that match `wanted` in the first way that matches any of them. The
// folded texts are made only when no text is equal.
Matching matching(const std::vector<std::string>& texts, const std::string& wanted) {
    Matching result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == wanted) result.positions.push_back(std::uint32_t(i));
    }
    // One equal text is enough to stop here. For "lenin" against "Lenin" and "Lenina", no text is
    // equal, the folded pass finds "Lenin" alone, and "Lenina" is never tried as a part.
    if (!result.positions.empty()) return result;
    std::vector<std::string> folded;
    folded.reserve(texts.size());
    for (const std::string& text : texts) folded.push_back(foldedText(text));
    const std::string want = foldedText(wanted);
    for (const Match how : {Match::folded, Match::part}) {
        result.how = how;
        for (std::size_t i = 0; i < folded.size(); ++i) {
            // An empty want is found in any text, so if no text is itself empty, the part pass
            // returns them all.
            if (how == Match::folded ? folded[i] == want : folded[i].find(want) != std::string::npos) {
                result.positions.push_back(std::uint32_t(i));
            }
        }
        if (!result.positions.empty()) return result;
    }
    return result;
}

// Of the candidates, those whose item's decoded text matches `wanted` (all when nothing is wanted),
// and how they matched.
template <class ItemOf>
std::pair<std::vector<Found>, Match> matchingItems(const MapFile& map, const std::vector<Found>& candidates,
                                                   const std::optional<std::string>& wanted, ItemOf itemOf) {
    if (!wanted) return {candidates, Match::exact};
    std::vector<std::string> texts;
    texts.reserve(candidates.size());
    for (const Found& f : candidates) texts.push_back(decoded(map, itemOf(f).text));
    const Matching m = matching(texts, *wanted);
    std::vector<Found> found;
    found.reserve(m.positions.size());
    // texts was filled in the order of candidates, so a position in one is a position in the
    // other.
    for (const std::uint32_t i : m.positions) found.push_back(candidates[i]);
    return {std::move(found), m.how};
}

void pointPart(const MapFile& map, const IndexedPoint& p, Output& out) {
    // kNoRecord marks an entry without a point record and must not be used as an index into
    // map.points.
    if (p.point == kNoRecord) {
        out.print("\t(no point record)\n");
        return;
    }
    const PointRecord& point = map.points[p.point];
    out.print("\t{},{}\tpoint at {}\n", point.lon, point.lat, point.offset);
}

}  // namespace

std::string foldedText(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), std::int32_t(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If the normalizer is not available or fails, the text is folded as it came, without
    // composition.
    if (U_SUCCESS(status)) {
        // Composing has to come before the letter replacement: и followed by a combining breve
        // becomes the single letter й, which the loop then turns into и. Left apart, the breve
        // would stay and the text would not equal one typed with и.
        icu::UnicodeString composed = nfc->normalize(text, status);
        if (U_SUCCESS(status)) text = composed;
    }
    // Folding first turns Ё and Й into small letters, so the loop needs to look for the small ones
    // only. These letters and their replacements take one UTF-16 unit, so the length does not
    // change in the loop.
    text.foldCase(U_FOLD_CASE_DEFAULT);
    for (std::int32_t i = 0; i < text.length(); ++i) {
        if (text.charAt(i) == u'ё') text.setCharAt(i, u'е');
        if (text.charAt(i) == u'й') text.setCharAt(i, u'и');
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string_view matchName(Match match) {
    switch (match) {
        case Match::exact: return "exact";
        case Match::folded: return "folded";
        case Match::part: return "part";
    }
    return "";
}

// Streets are matched first, and the houses of all that matched go into one list. With house "12"
// on one street and "12a" on another, a search for "12" matches exactly and returns only the
// first; matched street by street, "12a" would come in as a part.
Findings findHouses(const MapFile& map, const std::string& street, const std::optional<std::string>& house) {
    std::vector<std::string> names;
    names.reserve(map.streets.size());
    for (const StreetRecord& s : map.streets) names.push_back(decoded(map, s.name));
    const Matching streets = matching(names, street);
    std::vector<Found> houses;
    for (const std::uint32_t s : streets.positions) {
        for (std::size_t h = 0; h < map.streets[s].houses.size(); ++h) houses.push_back({s, std::uint32_t(h)});
    }
    Findings result;
    result.name = streets.how;
    // The declared return type makes the lambda hand out a reference; without it, each call would
    // copy the IndexedPoint.
    std::tie(result.found, result.house) = matchingItems(
        map, houses, house, [&](const Found& f) -> const IndexedPoint& { return map.streets[f.group].houses[f.item]; });
    return result;
}

// An unknown type leaves items empty and so finds nothing. The house match keeps its default,
// exact, since no house is asked for.
Findings findNamed(const MapFile& map, std::uint16_t type, const std::optional<std::string>& name) {
    std::vector<Found> items;
    for (std::size_t g = 0; g < map.types.size(); ++g) {
        if (map.types[g].type != type) continue;
        for (std::size_t i = 0; i < map.types[g].items.size(); ++i)
            items.push_back({std::uint32_t(g), std::uint32_t(i)});
        break;
    }
    Findings result;
    std::tie(result.found, result.name) = matchingItems(
        map, items, name, [&](const Found& f) -> const IndexedPoint& { return map.types[f.group].items[f.item]; });
    return result;
}

void printHouses(const MapFile& map, const std::vector<Found>& found, Output& out) {
    for (const Found& f : found) {
        const StreetRecord& street = map.streets[f.group];
        const IndexedPoint& house = street.houses[f.item];
        // No line break here: pointPart() ends the line in both of its cases, with a position or
        // without one.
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
