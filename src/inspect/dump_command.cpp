/*
 * Turns the four option texts into checked values and prints either raw bytes or parsed records.
 * declare() binds the options to strings, validate() parses these into m_options, and run() reads
 * only m_options, so validate() has to come first. An offset selects the hex dump; otherwise a
 * cell, a level or the whole map is dumped, the narrowest choice winning.
 */
#include "inspect/dump_command.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "inspect/dump.hpp"
#include "inspect/errors.hpp"

namespace zelm::inspect {

void DumpCommand::declare(CLI::App& app) {
    app.add_option("--level", m_levelText, "only this level's cells and the objects they list");
    app.add_option("--cell", m_cellText,
                   "only this cell (of --level, default 0), with every vertex: a cell number\n"
                   "(column × rows + row) or COLUMN,ROW");
    app.add_option("--offset", m_offsetText, "hex dump of the raw bytes from this offset (no parsing)");
    app.add_option("--length", m_lengthText, "bytes of the hex dump (default 256)");
}

// An option left out has an empty text and keeps its default. The order matters: --offset is
// checked against the level and cell parsed before it, and --length against the offset.
void DumpCommand::validate() {
    if (!m_levelText.empty()) m_options.level = levelOption(m_levelText);
    if (!m_cellText.empty()) {
        m_options.cell = parseCellRef(m_cellText);
        if (!m_options.cell) throw UsageError{"--cell: not a cell number or COLUMN,ROW: " + m_cellText};
    }
    if (!m_offsetText.empty()) {
        m_options.offset = parseCount(m_offsetText);
        if (!m_options.offset) throw UsageError{"--offset: not an offset: " + m_offsetText};
        if (m_options.level || m_options.cell) throw UsageError{"--offset cannot be combined with --level or --cell"};
    }
    if (!m_lengthText.empty()) {
        const std::optional<std::uint64_t> length = parseCount(m_lengthText);
        if (!length) throw UsageError{"--length: not a byte count: " + m_lengthText};
        if (!m_options.offset) throw UsageError{"--length needs --offset"};
        m_options.length = *length;
    }
}

int DumpCommand::run(CommandContext& context) const {
    if (m_options.offset) {
        // Only the file tells where it ends, so this mistake of the command line shows only now.
        if (*m_options.offset >= context.file().size()) {
            // An offset equal to the size is refused too: in a file of 100 bytes, 99 is the last
            // one accepted, and an empty file accepts none.
            throw Failure{2, fmt::format("--offset {} is past the end of the file ({} bytes)", *m_options.offset,
                                         context.file().size())};
        }
        // The raw bytes need no parsing, so they can be shown for a file the reader refuses.
        Output text(context.out());
        dumpBytes(context.file(), *m_options.offset, m_options.length, text);
        finishOutput(text, "to stdout");
        return 0;
    }
    const MapFile& map = context.map();
    Output text(context.out());
    try {
        // The cell is tested before the level because both may be set; the other way round,
        // --level 2 --cell 5 would dump all of level 2. A cell alone is looked up on level 0.
        if (m_options.cell) {
            dumpCell(map, m_options.level.value_or(0), *m_options.cell, text);
        } else if (m_options.level) {
            dumpLevel(map, *m_options.level, text);
        } else {
            dumpMap(map, text, context.progress());
        }
    } catch (const SelectionError& e) {
        throw Failure{2, e.message};
    }
    finishOutput(text, "to stdout");
    return 0;
}

}  // namespace zelm::inspect
