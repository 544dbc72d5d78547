/*
 * Turns recorded findings into English: a sentence for one finding, the same sentence framed by
 * path, line number and code, and a counted summary line per code. All text is built by put, which
 * hands its arguments in turn to the add overloads, and these append to the caller's string and
 * keep what it already holds. appendFindingText is the single place that interprets a finding's
 * three values, whose meaning changes with the code; the public finding functions only wrap it.
 * Summaries take their words from a separate table instead, so the wording of a code lives in two
 * places that have to agree.
 */
#include "report/warning_text.hpp"

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <utility>

namespace zelm::report {

namespace {

// The words are put together from their parts: texts and numbers, appended in turn. A file of
// findings has one line per finding, so no part allocates.
void add(std::string& out, std::string_view text) { out.append(text); }
// The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of room
// and its error code is not looked at. A char passed here would be written as its number, which is
// why single characters reach put as strings.
void add(std::string& out, std::integral auto n) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// "1 object", "2 objects".
struct Counted {
    std::int64_t n;
    // Both forms are views and own nothing, so they must outlive the call; the callers pass string
    // literals.
    std::string_view one;
    std::string_view many;
};
// Only exactly 1 takes the singular; 0 gives "0 objects".
void add(std::string& out, const Counted& c) {
    add(out, c.n);
    out += ' ';
    add(out, c.n == 1 ? c.one : c.many);
}

// "type", "type and label", "type, end level and label".
struct LateNames {
    // A mask of kLateType, kLateEndLevel and kLateLabel. The struct around it selects the overload
    // that writes names; a bare integer would be printed as a number.
    std::int32_t bits;
};
void add(std::string& out, LateNames late) {
    // The order of this table is the order of the names in the text, whatever the values of the
    // bits.
    const std::array<std::pair<std::int32_t, std::string_view>, 3> names = {
        {{kLateType, "type"}, {kLateEndLevel, "end level"}, {kLateLabel, "label"}}};
    // Counts the names still to be written, which must be known before the first one so that the
    // last can be joined by "and". Bits outside the table are not counted, and a mask with none of
    // the three appends nothing.
    int left = 0;
    for (const auto& [bit, name] : names) left += (late.bits & bit) != 0;
    bool first = true;
    for (const auto& [bit, name] : names) {
        if ((late.bits & bit) == 0) continue;
        // With all three bits, left is 3 at "type", 2 at "end level" (", ") and 1 at "label" ("
        // and "). With two bits, the second name already finds left at 1.
        if (!first) add(out, left == 1 ? " and " : ", ");
        add(out, name);
        first = false;
        --left;
    }
}

// The comma fold appends strictly from left to right. The add overloads for text and numbers must
// stay declared above this template: argument-dependent look-up finds only those of this
// namespace's own types later.
template <class... Parts>
void put(std::string& out, const Parts&... parts) {
    (add(out, parts), ...);
}

Counted objects(std::int64_t n) { return {n, "object", "objects"}; }
Counted vertices(std::int64_t n) { return {n, "vertex", "vertices"}; }

std::string_view sectionName(std::int32_t kind) {
    switch (SectionKind(kind)) {
        case SectionKind::header: return "map header";
        case SectionKind::point: return "point";
        case SectionKind::polyline: return "polyline";
        case SectionKind::polygon: return "polygon";
        case SectionKind::restriction: return "restriction";
    }
    // Reached when the number stored in a finding matches no enumerator, so the text still reads
    // as a sentence.
    return "section";
}

std::string_view cutTextName(std::int32_t what) {
    switch (CutText(what)) {
        case CutText::label: return "label";
        case CutText::joinedLabel: return "label joined from its \"Label=\" lines";
        case CutText::street: return "street name";
        case CutText::house: return "house number";
        case CutText::mapName: return "map name";
    }
    return "text";
}

// What the summary line of each code counts, after the number: for one, and for more.
struct Summary {
    Warning warning;
    std::pair<std::string_view, std::string_view> words;
};
// Each text continues the number and space that summaryLines writes: 3 findings of noType give "3
// sections without "Type=" (their objects have type 0)". A new code needs a row here as well as a
// case in appendFindingText.
constexpr Summary kSummaryTable[] = {
    {Warning::longLine,
     {"line longer than the reader's limit, read in pieces", "lines longer than the reader's limit, read in pieces"}},
    {Warning::noType,
     {"section without \"Type=\" (its objects have type 0)", "sections without \"Type=\" (their objects have type 0)"}},
    {Warning::lateAttributes,
     {"section whose objects took a type, end level or label stated after them",
      "sections whose objects took a type, end level or label stated after them"}},
    {Warning::type0x4E, {"section dropped for type 0x4E", "sections dropped for type 0x4E"}},
    {Warning::badCoordinates,
     {"coordinate pair that could not be read or is not finite",
      "coordinate pairs that could not be read or are not finite"}},
    {Warning::noPosition,
     {"point without a usable coordinate line (no record)", "points without a usable coordinate line (no record)"}},
    {Warning::noLevel,
     {"object on no level of the map (never written)", "objects on no level of the map (never written)"}},
    {Warning::levelBits,
     {"level line whose bits have no scale (the nearest taken)",
      "level lines whose bits have no scale (the nearest taken)"}},
    {Warning::degenerate,
     {"polyline with fewer than 2 or polygon with fewer than 3 vertices",
      "polylines with fewer than 2 or polygons with fewer than 3 vertices"}},
    {Warning::labelCut,
     {"label, street name or house number cut at its byte limit",
      "labels, street names or house numbers cut at their byte limit"}},
    {Warning::nodeVertex,
     {"node line naming a vertex that its object does not have (ignored)",
      "node lines naming a vertex that their object does not have (ignored)"}},
    {Warning::dataAfterNodes, {"data line after node lines (ignored)", "data lines after node lines (ignored)"}},
    {Warning::duplicateRoadId, {"road whose RoadID= an earlier road has", "roads whose RoadID= an earlier road has"}},
    {Warning::roadParams, {"road without \"RouteParam=\"", "roads without \"RouteParam=\""}},
    {Warning::restrictionUnknown,
     {"restriction naming a node or road that does not exist (dropped)",
      "restrictions naming a node or road that does not exist (dropped)"}},
    {Warning::restrictionNoNod,
     {"restriction without \"Nod=\" (via node taken as junction)",
      "restrictions without \"Nod=\" (via node taken as junction)"}},
    {Warning::restrictionUturn,
     {"restriction of a U-turn back onto the link it comes by (dropped)",
      "restrictions of a U-turn back onto the link they come by (dropped)"}},
    {Warning::restrictionNoEffect,
     {"restriction forbidding no turn that the roads allow (no effect)",
      "restrictions forbidding no turn that the roads allow (no effect)"}},
    {Warning::sectionCut, {"section cut short by the end of the file", "sections cut short by the end of the file"}},
    {Warning::ignoredSection, {"section head ignored", "section heads ignored"}},
};
// Read by the numeric value of a code, as kSummaries[w] in summaryLines.
constexpr auto kSummaries = byWarning(kSummaryTable, &Summary::words);

// Every case that recognises its values returns by itself; whatever breaks out of the switch ends
// as the bare word "finding". The warnings are needed only for ignoredSection, whose head text is
// fetched from them.
void appendFindingText(std::string& out, const Finding& f, const Warnings& warnings) {
    const auto [a, b, c] = f.values;
    switch (f.code) {
        case Warning::longLine:
            return put(out, "line of ", b, " bytes read in pieces of at most ", a,
                       " bytes, each piece as a line of its own");
        case Warning::noType:
            return put(out, sectionName(b), " section without \"Type=\": ", objects(a), " stored with type 0");
        case Warning::lateAttributes:
            // With a = 1 and the bits for type and label this reads "1 object took the type and
            // label stated after it".
            return put(out, objects(a), " took the ", LateNames{b}, " stated after ", a == 1 ? "it" : "them");
        case Warning::type0x4E:
            return put(out, "section dropped from its \"Type=0x4E\" line on (", objects(a), " stored before it kept)");
        case Warning::badCoordinates:
            // Here a is the reason and b, where used, the number of the pair on its line. A reason
            // outside the enum leaves both switches and gets the general text.
            switch (BadPair(a)) {
                case BadPair::noPair: return put(out, "coordinate line without a pair \"(lat,lon)\": ignored");
                case BadPair::noComma:
                    return put(out, "coordinate pair ", b, " has no ',': it and the rest of the line are ignored");
                case BadPair::noNumber: return put(out, "coordinate pair ", b, " holds no number: read as 0");
                case BadPair::notFinite: return put(out, "coordinate pair ", b, " is not a finite float: skipped");
            }
            break;
        case Warning::noPosition:
            return put(out, "point section without a usable coordinate line: the point gets no record");
        case Warning::noLevel:
            put(out, "object on levels ", a, " to ", b);
            // This comes before the look at the map's levels, because an object with a reversed
            // range is on no level of any map.
            if (a > b) return put(out, ": its end level is below its data level, so it is never written");
            // Without this check, a map with no levels would be described below as having levels 0
            // to -1. With a = 2, b = 3 and c = 2 the last text gives "levels 0 to 1".
            if (c == 0) return put(out, ", but the map has no levels: never written");
            return put(out, ", but the map has levels 0 to ", c - 1, ": never written");
        case Warning::levelBits:
            return put(out, "level line of ", a, " bits, for which there is no scale: ", b, " taken (that of ", c,
                       " bits)");
        case Warning::degenerate: return put(out, sectionName(b), " with ", vertices(a));
        // The values are not in reading order: c is the length before the cut and b the length
        // kept.
        case Warning::labelCut: return put(out, cutTextName(a), " of ", c, " bytes cut to ", b);
        case Warning::nodeVertex:
            return put(out, "node line names vertex ", a, ", but its object has ", vertices(b), ": ignored");
        case Warning::dataAfterNodes: return put(out, "data line after the node lines: ignored");
        case Warning::duplicateRoadId:
            // The line number travels in a signed value; the cast back keeps one above 2147483647
            // from printing as negative.
            return put(out, "road id ", a, " is already the road's at line ", std::uint32_t(b),
                       ": restrictions naming it take that one");
        case Warning::roadParams:
            if (a != 0)
                return put(out, "road without \"RouteParam=\": speed and road class taken from \"RouteParams=\"");
            return put(out, "road without \"RouteParam=\" or \"RouteParams=\": speed and road class 0");
        case Warning::restrictionUnknown:
            // The routing stage's translate passes 0 with a node id and 1 with a road id, each as
            // the map states it and not as a position.
            return put(out, "restriction names ", a == 0 ? "node " : "road ", b,
                       ", which the map does not have: dropped");
        case Warning::restrictionNoNod:
            return put(out, "restriction without \"Nod=\": its via node ", a, " taken as its junction");
        case Warning::restrictionUturn:
            return put(out, "restriction of the U-turn back onto road ", a, " towards node ", b,
                       ", which the map cannot forbid: dropped");
        case Warning::restrictionNoEffect:
            // a is the junction's node id from the map, looked up from its position by
            // reportWithoutEffect.
            return put(out, "restriction at node ", a,
                       " forbids nothing: the roads allow no such turn there (they do not meet, or the way out is "
                       "one-way)");
        case Warning::sectionCut:
            put(out, sectionName(a), " section cut short by the end of the file");
            // The two endings exclude each other; a point, polyline or polygon section gets
            // neither.
            if (SectionKind(a) == SectionKind::header) put(out, ": its last level is dropped");
            if (SectionKind(a) == SectionKind::restriction) put(out, ": nothing stored");
            return;
        case Warning::ignoredSection:
            // One finding can stand for b sections with the same head. Every reason other than
            // noHeader gets the second explanation.
            return put(out, Counted{b, "section", "sections"}, " ", warnings.head(f), " ignored: ",
                       IgnoredBecause(a) == IgnoredBecause::noHeader ? "no map header with \"Name=\" came before"
                                                                     : "the converter reads no such section");
        case Warning::count: break;
    }
    put(out, "finding");
}

}  // namespace

// Appends after whatever out holds, so repeated calls on one string build up a whole listing.
void appendFindingLine(std::string& out, std::string_view mpPath, const Finding& f, const Warnings& warnings) {
    put(out, mpPath, ":", f.line, ": warning: ");
    appendFindingText(out, f, warnings);
    put(out, " [", codeOf(f.code), "]\n");
}

std::string findingText(const Finding& f, const Warnings& warnings) {
    std::string out;
    appendFindingText(out, f, warnings);
    return out;
}

std::string findingLine(std::string_view mpPath, const Finding& f, const Warnings& warnings) {
    std::string out;
    appendFindingLine(out, mpPath, f, warnings);
    // appendFindingLine has just ended the string with a line feed, so there is always a character
    // to remove and it is that one.
    out.pop_back();
    return out;
}

std::vector<std::string> summaryLines(std::string_view program, const Warnings& warnings) {
    std::vector<std::string> lines;
    // w serves both as the code and as the index into kSummaries, which relies on the codes
    // running from 0 to kWarningCount - 1 without gaps.
    for (std::size_t w = 0; w < kWarningCount; ++w) {
        const auto code = Warning(w);
        const std::uint64_t n = warnings.count(code);
        if (n == 0) continue;
        std::string line;
        put(line, program, ": warning: ", n, " ", n == 1 ? kSummaries[w].first : kSummaries[w].second);
        // The number in front counts findings, here section heads, so the sections behind them are
        // added: "2 section heads ignored (57 sections)".
        if (code == Warning::ignoredSection)
            put(line, " (", Counted{std::int64_t(warnings.ignoredSections()), "section", "sections"}, ")");
        put(line, " [", codeOf(code), "]");
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace zelm::report
