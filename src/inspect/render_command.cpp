#include "inspect/render_command.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "inspect/errors.hpp"
#include "inspect/render.hpp"
#include "inspect/result_file.hpp"

namespace zelm::inspect {

void RenderCommand::declare(CLI::App& app) {
    app.add_option("-o,--output", m_options.output, "PNG file to write")->required();
    app.add_option("--level", m_levelText, "level to draw (default 0)");
    app.add_option("--size", m_sizeText, "image size WIDTHxHEIGHT (default: 1024 on the longer side)");
    app.add_option("--bbox", m_bboxText, "area MINLON,MINLAT,MAXLON,MAXLAT (default: the map's bounds)");
    app.add_flag("--labels", m_options.labels, "draw the labels of points and polylines");
    app.add_flag("-O,--overwrite", m_options.overwrite, "replace the output file if it exists");
}

void RenderCommand::validate() {
    if (!m_levelText.empty()) m_options.level = levelOption(m_levelText);
    if (!m_sizeText.empty()) {
        m_options.size = parsePixelSize(m_sizeText);
        if (!m_options.size) {
            throw UsageError{"--size: not WIDTHxHEIGHT with sides from 1 to " + std::to_string(kMaxPixels) + ": " +
                             m_sizeText};
        }
    }
    if (!m_bboxText.empty()) {
        m_options.bbox = parseBBox(m_bboxText);
        if (!m_options.bbox) throw UsageError{"--bbox: not MINLON,MINLAT,MAXLON,MAXLAT with min < max: " + m_bboxText};
    }
}

std::vector<PlannedOutput> RenderCommand::outputs() const { return {{m_options.output, m_options.overwrite}}; }

int RenderCommand::run(CommandContext& context) const {
    const MapFile& map = context.map();
    checkLevel(map, m_options.level);
    const RenderSettings settings{m_options.level, m_options.size, m_options.bbox, m_options.labels};
    const Image image = renderMap(map, settings, context.progress());
    context.lap(fmt::format("drew {}x{} pixels", image.width, image.height));
    ResultFile file(m_options.output, m_options.overwrite);
    if (const std::optional<std::string> problem = writePng(image, file.stream())) {
        throw Failure{1, "cannot write '" + m_options.output + "': " + *problem};
    }
    file.commit();
    return 0;
}

}  // namespace zelm::inspect
