/*
 * Looks up a street with an optional house, or the items of a type, and reports how the names
 * matched. validate() sorts the free words into the options according to whether --type was given,
 * and run() relies on the outcome that exactly one of type and street is set. The status is 0 with
 * results and 1 without.
 */
#include "inspect/find_command.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "inspect/errors.hpp"
#include "inspect/find.hpp"
#include "inspect/options.hpp"

namespace zelm::inspect {

void FindCommand::declare(CLI::App& app) {
    app.add_option("WORDS", m_words, "STREET [HOUSE], or NAME with --type");
    app.add_option("--type", m_typeText, "type index group, hexadecimal as in MP files (0x2f01)");
}

void FindCommand::validate() {
    if (!m_typeText.empty()) {
        m_options.type = parseTypeCode(m_typeText);
        if (!m_options.type) throw UsageError{"--type: not a hexadecimal type up to 0xFFFF: " + m_typeText};
        // With --type the word is optional: none lists the whole group, and one filters it by
        // name.
        if (m_words.size() > 1) throw UsageError{"find --type takes at most one NAME"};
        if (!m_words.empty()) m_options.name = m_words[0];
    } else {
        // Without --type a first word is required, which is what lets run() dereference the street
        // unchecked.
        if (m_words.empty() || m_words.size() > 2) throw UsageError{"find needs STREET [HOUSE], or --type TYPE [NAME]"};
        m_options.street = m_words[0];
        if (m_words.size() == 2) m_options.house = m_words[1];
    }
}

int FindCommand::run(CommandContext& context) const {
    const MapFile& map = context.map();
    Output text(context.out());
    const Findings findings = m_options.type ? findNamed(map, *m_options.type, m_options.name)
                                             : findHouses(map, *m_options.street, m_options.house);
    // The first line says how the names matched: "match: street folded, house exact", "match: name part".
    std::string how;
    const auto add = [&](const char* what, Match match) {
        // The separator goes in front of all parts but the first, giving "street folded, house
        // exact".
        how += (how.empty() ? "" : ", ") + std::string(what) + " " + std::string(matchName(match));
    };
    if (m_options.street) add("street", findings.name);
    if (m_options.house) add("house", findings.house);
    if (m_options.name) add("name", findings.name);
    // Without a result the way of matching means nothing, and with --type alone no name was
    // compared, so how is empty; both cases leave the line out.
    if (!findings.found.empty() && !how.empty()) text.print("match: {}\n", how);
    if (m_options.type) {
        printNamed(map, findings.found, text);
    } else {
        printHouses(map, findings.found, text);
    }
    finishOutput(text, "to stdout");
    if (findings.found.empty()) {
        // The notice goes to the error stream, so the regular output stays free of it.
        fmt::print(context.err(), "zelm: nothing found\n");
        return 1;
    }
    return 0;
}

}  // namespace zelm::inspect
