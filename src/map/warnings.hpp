#pragma once
// What a conversion leaves out, cuts short or guesses, told to the map maker so that the MP file can be
// mended: each finding names the MP line it is about (a section's head line or the offending line), a
// code and up to three values. Reporting never changes the map or a byte that the conversion writes.
//
// Every stage reports to the sink of the context it is given; a part of the file read on a thread of
// its own reports to a sink of its own, which is appended to the conversion's in file order, so the
// findings are the same whatever the number of threads. The sink of a context that asks for nothing
// (the dialog, the tests by default) drops every finding at its first test.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelm {

enum class Warning : std::uint8_t {
    longLine,             // a = the reader's limit, b = the line's bytes with its line end
    noType,               // a = objects stored, b = SectionKind
    lateAttributes,       // a = objects that took them, b = kLate... bits
    type0x4E,             // a = objects stored before the "Type=" line, which stay
    badCoordinates,       // a = BadPair, b = the pair's number on its line (from 1)
    noPosition,           // (the point section's head)
    noLevel,              // a = dataLevel, b = endLevel, c = levels of the map
    levelBits,            // a = the bits of a level line, b = the scale taken, c = the bits it is for
    degenerate,           // a = vertices, b = SectionKind
    labelCut,             // a = CutText, b = the limit, c = the text's bytes
    nodeVertex,           // a = the vertex named, b = vertices the object has
    dataAfterNodes,       //
    duplicateRoadId,      // a = the road id, b = the line of the earlier road
    roadParams,           // a = 1 when "RouteParams=" gave speed and class
    restrictionUnknown,   // a = 0 for a node id, 1 for a road id, b = the id
    restrictionNoNod,     // a = the via node taken as junction
    restrictionUturn,     // a = the road id, b = the node id at both ends
    restrictionNoEffect,  // a = the junction's node id
    sectionCut,           // a = SectionKind
    ignoredSection,       // a = IgnoredBecause, b = sections with this head, c = the head (see head())
    count
};
inline constexpr std::size_t kWarningCount = std::size_t(Warning::count);

// The codes as the user reads and names them. The table lists every warning once, in the order of
// the enumeration (checked at compile time), so that the two cannot drift apart.
struct WarningCode {
    Warning warning;
    std::string_view code;
};
inline constexpr WarningCode kWarningTable[] = {
    {Warning::longLine, "long-line"},
    {Warning::noType, "no-type"},
    {Warning::lateAttributes, "late-attributes"},
    {Warning::type0x4E, "type-0x4e"},
    {Warning::badCoordinates, "bad-coordinates"},
    {Warning::noPosition, "no-position"},
    {Warning::noLevel, "no-level"},
    {Warning::levelBits, "level-bits"},
    {Warning::degenerate, "degenerate"},
    {Warning::labelCut, "label-cut"},
    {Warning::nodeVertex, "node-vertex"},
    {Warning::dataAfterNodes, "data-after-nodes"},
    {Warning::duplicateRoadId, "duplicate-road-id"},
    {Warning::roadParams, "road-params"},
    {Warning::restrictionUnknown, "restriction-unknown"},
    {Warning::restrictionNoNod, "restriction-no-nod"},
    {Warning::restrictionUturn, "restriction-uturn"},
    {Warning::restrictionNoEffect, "restriction-no-effect"},
    {Warning::sectionCut, "section-cut"},
    {Warning::ignoredSection, "ignored-section"},
};

// A table of one entry per warning, in the order of the enumeration, as an array indexed by warning.
template <class Entry, std::size_t N, class Value>
[[nodiscard]] constexpr std::array<Value, kWarningCount> byWarning(const Entry (&table)[N], Value Entry::*value) {
    static_assert(N == kWarningCount, "one entry per warning");
    std::array<Value, kWarningCount> out{};
    for (std::size_t w = 0; w < N; ++w) {
        if (table[w].warning != Warning(w)) throw "warning table out of the order of the enumeration";
        out[w] = table[w].*value;
    }
    return out;
}

inline constexpr std::array<std::string_view, kWarningCount> kWarningCodes =
    byWarning(kWarningTable, &WarningCode::code);

[[nodiscard]] constexpr std::string_view codeOf(Warning w) { return kWarningCodes[std::size_t(w)]; }
[[nodiscard]] std::optional<Warning> warningByCode(std::string_view code);

// Values of the findings, as listed beside the codes.
enum class SectionKind : std::int32_t { header, point, polyline, polygon, restriction };
enum class CutText : std::int32_t { label, joinedLabel, street, house, mapName };
enum class BadPair : std::int32_t { noPair, noComma, noNumber, notFinite };
enum class IgnoredBecause : std::int32_t { notRead, noHeader };
// Bits of a late-attributes finding.
inline constexpr std::int32_t kLateType = 1;
inline constexpr std::int32_t kLateEndLevel = 2;
inline constexpr std::int32_t kLateLabel = 4;

struct Finding {
    std::uint32_t line = 0;  // 1-based line of the MP file
    Warning code{};
    std::array<std::int32_t, 3> values{};
};

class Warnings {
public:
    // What a sink keeps of the codes it takes: their counts only, or every finding as well.
    enum class Keep : std::uint8_t { counts, findings };
    using Codes = std::uint32_t;  // bit w for Warning w
    static constexpr Codes kAllCodes = (Codes{1} << kWarningCount) - 1;
    static_assert(kWarningCount <= 32);

    // A sink that takes no code.
    Warnings() = default;
    Warnings(Keep keep, Codes codes) : m_keep(keep), m_codes(codes & kAllCodes) {}

    // The sink of contexts that ask for nothing. It takes no code, so nothing ever changes it.
    static Warnings& none();

    // A sink with the same settings and nothing in it, for a part of the file read on its own.
    [[nodiscard]] Warnings emptyLike() const { return {m_keep, m_codes}; }

    [[nodiscard]] bool wanted(Warning code) const { return (m_codes >> unsigned(code) & 1u) != 0; }
    [[nodiscard]] bool keepsFindings() const { return m_keep == Keep::findings; }

    void add(Warning code, std::uint32_t line, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0) {
        if (!wanted(code)) return;
        assert(!m_ordered && "a finding after the findings were put in line order");
        ++m_counts[std::size_t(code)];
        if (m_keep == Keep::findings) keep(Finding{line, code, {a, b, c}});
    }

    // A section head whose section the reading skipped. Heads are gathered by reason and text: one
    // finding per head, at the line where it first came, with the number of its sections.
    void ignoredHead(std::uint32_t line, IgnoredBecause why, std::string_view head);

    // Appends what a part of the file read on its own found, after everything found so far, its line
    // numbers shifted by the lineBase lines before the part; empties the part.
    void append(Warnings&& part, std::uint32_t lineBase);

    // Findings of a code taken so far; for ignored-section the number of distinct heads.
    [[nodiscard]] std::uint64_t count(Warning code) const;
    // Sections skipped under all ignored heads together.
    [[nodiscard]] std::uint64_t ignoredSections() const;
    // Every finding kept, ignored heads included, ordered by line; findings of one line stay in the
    // order they were made. Put in that order once every finding is in (the chunks they were kept in
    // are given back as they are read).
    [[nodiscard]] const std::vector<Finding>& inLineOrder();
    // The head text of an ignored-section finding.
    [[nodiscard]] std::string_view head(const Finding& f) const;

private:
    struct Head {
        std::string text;
        IgnoredBecause why;
        std::uint32_t line;
        std::uint32_t sections;
    };
    void addHead(IgnoredBecause why, std::string_view text, std::uint32_t line, std::uint32_t sections);
    void keep(const Finding& f);

    // Findings are kept in chunks of a fixed room: keeping them never moves or doubles what is kept,
    // and a part's chunks join the conversion's as they are. A part's last chunk may be short.
    static constexpr std::size_t kChunkFindings = 1024;

    Keep m_keep = Keep::counts;
    Codes m_codes = 0;
    std::array<std::uint64_t, kWarningCount> m_counts{};
    std::vector<std::vector<Finding>> m_chunks;
    bool m_ordered = false;              // the findings have moved to m_inLineOrder
    std::vector<Finding> m_inLineOrder;  // with the heads' findings
    std::vector<Head> m_heads;           // in order of their first line
    std::array<std::map<std::string, std::uint32_t, std::less<>>, 2> m_headOf;  // position in m_heads
};

}  // namespace zelm
