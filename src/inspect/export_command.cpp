/*
 * Exports one level of the map as GeoJSON to a file or to stdout. validate() fills the options,
 * outputs() names the file to be written, if one was given, and run() writes through a ResultFile
 * and commits it last.
 */
#include "inspect/export_command.hpp"

#include <CLI/CLI.hpp>

#include "inspect/geojson.hpp"
#include "inspect/result_file.hpp"

namespace zelm::inspect {

void ExportCommand::declare(CLI::App& app) {
    app.add_option("--level", m_levelText, "level to export (default 0)");
    app.add_option("-o,--output", m_output, "GeoJSON file to write (default, or -: stdout)");
    app.add_flag("-O,--overwrite", m_options.overwrite, "replace the output file if it exists");
}

void ExportCommand::validate() {
    if (!m_levelText.empty()) m_options.level = levelOption(m_levelText);
    if (!m_output.empty()) m_options.output = m_output;
}

std::vector<PlannedOutput> ExportCommand::outputs() const {
    if (!m_options.output) return {};
    return {{*m_options.output, m_options.overwrite}};
}

int ExportCommand::run(CommandContext& context) const {
    const MapFile& map = context.map();
    // writeGeoJson() needs a level below map.levels.size(), so the check comes first, before the
    // ResultFile exists.
    checkLevel(map, m_options.level);
    ResultFile file(m_options.output.value_or(std::string(kStandardOutput)), m_options.overwrite, context.out());
    {
        // The block ends the life of text, which writes to the file's stream, before commit().
        Output text(file.stream());
        writeGeoJson(map, m_options.level, text, context.progress());
    }
    file.commit();
    return 0;
}

}  // namespace zelm::inspect
