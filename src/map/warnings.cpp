/*
 * Gathers findings in chunks and skipped section heads in a list that is looked up by reason and
 * text, counting both per code. Sinks of separately read parts are merged with append(), which
 * must run in file order because a repeated head keeps the line it came with first. inLineOrder()
 * comes last: it turns the heads into findings and moves everything into one sorted vector.
 */
#include "map/warnings.hpp"

#include <algorithm>
#include <utility>

#include "base/memory_policy.hpp"

namespace zelm {

std::optional<Warning> warningByCode(std::string_view code) {
    for (std::size_t w = 0; w < kWarningCount; ++w)
        if (kWarningCodes[w] == code) return Warning(w);
    return std::nullopt;
}

Warnings& Warnings::none() {
    static Warnings nowhere;
    return nowhere;
}

void Warnings::addHead(IgnoredBecause why, std::string_view text, std::uint32_t line, std::uint32_t sections) {
    auto& of = m_headOf[std::size_t(why)];
    if (const auto it = of.find(text); it != of.end()) {
        m_heads[it->second].sections += sections;
        return;
    }
    of.emplace(std::string(text), std::uint32_t(m_heads.size()));
    m_heads.push_back(Head{std::string(text), why, line, sections});
    // Only a new head is counted; a repeated one just adds its sections.
    ++m_counts[std::size_t(Warning::ignoredSection)];
}

void Warnings::keep(const Finding& f) {
    if (m_chunks.empty() || m_chunks.back().size() == kChunkFindings) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(kChunkFindings);
    }
    m_chunks.back().push_back(f);
}

void Warnings::ignoredHead(std::uint32_t line, IgnoredBecause why, std::string_view head) {
    if (!wanted(Warning::ignoredSection)) return;
    addHead(why, head, line, 1);
}

void Warnings::append(Warnings&& part, std::uint32_t lineBase) {
    // Returning here also keeps the shared none() sink unwritten.
    if (m_codes == 0) return;
    // Ignored heads are left to addHead(): one head met here and in the part must count once, with
    // the sections of both added up.
    for (std::size_t w = 0; w < kWarningCount; ++w)
        if (w != std::size_t(Warning::ignoredSection)) m_counts[w] += part.m_counts[w];
    if (m_keep == Keep::findings) {
        for (std::vector<Finding>& chunk : part.m_chunks) {
            for (Finding& f : chunk) f.line += lineBase;
            m_chunks.push_back(std::move(chunk));
        }
    }
    // A head that an earlier part met already keeps its earlier line.
    for (const Head& h : part.m_heads) addHead(h.why, h.text, h.line + lineBase, h.sections);
    part = part.emptyLike();
}

std::uint64_t Warnings::count(Warning code) const { return m_counts[std::size_t(code)]; }

std::uint64_t Warnings::ignoredSections() const {
    std::uint64_t n = 0;
    for (const Head& h : m_heads) n += h.sections;
    return n;
}

const std::vector<Finding>& Warnings::inLineOrder() {
    if (m_ordered) return m_inLineOrder;
    m_ordered = true;
    if (m_keep == Keep::findings) {
        std::size_t n = m_heads.size();
        for (const std::vector<Finding>& chunk : m_chunks) n += chunk.size();
        m_inLineOrder.reserve(n);
        for (std::vector<Finding>& chunk : m_chunks) {
            m_inLineOrder.insert(m_inLineOrder.end(), chunk.begin(), chunk.end());
            base::freeAll(chunk);
        }
        base::freeAll(m_chunks);
        for (std::size_t i = 0; i < m_heads.size(); ++i) {
            const Head& h = m_heads[i];
            // The count is unsigned but a finding's values are signed, so 3000000000 sections are
            // given as 2147483647.
            const auto sections = std::int32_t(std::min<std::uint32_t>(h.sections, 0x7FFFFFFF));
            m_inLineOrder.push_back(
                Finding{h.line, Warning::ignoredSection, {std::int32_t(h.why), sections, std::int32_t(i)}});
        }
    }
    // Stable, so findings of one line keep their order; heads were appended last and follow the
    // others of their line.
    std::stable_sort(m_inLineOrder.begin(), m_inLineOrder.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return m_inLineOrder;
}

// The third value is the head's position in m_heads. A negative one becomes huge as std::size_t
// and fails the bound, giving an empty view.
std::string_view Warnings::head(const Finding& f) const {
    const auto i = std::size_t(f.values[2]);
    return f.code == Warning::ignoredSection && i < m_heads.size() ? std::string_view(m_heads[i].text)
                                                                   : std::string_view();
}

}  // namespace zelm
