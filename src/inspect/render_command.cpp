/*
 * Turns the command line of a map drawing into one image file or a stream on stdout. Parsing fills
 * text members and flags, validate converts them into m_options or throws UsageError, and run
 * draws from m_options alone. So validate has to come between parsing and both outputs and run.
 * PNG is drawn into memory and then written, while SVG and PDF are written as they are drawn.
 */
#include "inspect/render_command.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "inspect/errors.hpp"
#include "inspect/result_file.hpp"

namespace zelm::inspect {

namespace {

std::optional<ImageFormat> formatNamed(const std::string& name) {
    if (name == "png") return ImageFormat::png;
    if (name == "svg") return ImageFormat::svg;
    if (name == "pdf") return ImageFormat::pdf;
    return std::nullopt;
}

}  // namespace

// CLI11 stores references to these members and fills them while parsing, so this object must
// outlive the parse. Level, size, box and format arrive as text, which lets validate word the
// errors itself.
void RenderCommand::declare(CLI::App& app) {
    app.add_option("-o,--output", m_options.output,
                   "image to write: .png, .svg or .pdf, the format following the extension; - for stdout")
        ->required();
    app.add_option("--format", m_formatText,
                   "png, svg or pdf: for -o - (default png) and a name without extension; else it must\n"
                   "agree with the extension");
    app.add_option("--level", m_levelText, "level to draw (default 0)");
    app.add_option("--size", m_sizeText, "image size WIDTHxHEIGHT (default: 1024 on the longer side)");
    app.add_option("--bbox", m_bboxText,
                   "area MINLON,MINLAT,MAXLON,MAXLAT (default: the map's bounds; with --lat-lon\n"
                   "MINLAT,MINLON,MAXLAT,MAXLON)");
    app.add_flag("--lat-lon", m_latLon, "--bbox gives latitudes first, the order of MP files");
    app.add_flag("--labels", m_options.labels, "draw the labels of points and polylines");
    app.add_flag("-O,--overwrite", m_options.overwrite, "replace the output file if it exists");
}

void RenderCommand::validate() {
    if (m_options.output.empty()) throw UsageError{"render needs -o FILE (.png, .svg or .pdf), or -o - for stdout"};
    std::optional<ImageFormat> format;
    if (!m_formatText.empty()) {
        format = formatNamed(m_formatText);
        if (!format) throw UsageError{"--format: png, svg or pdf, not " + m_formatText};
    }
    if (m_options.output != kStandardOutput) {
        // Writing one format under another's name makes a file that nothing opens as what it claims.
        // A name without an extension (a device, a pipe) takes the format --format gives.
        const std::optional<ImageFormat> named = imageFormatOf(m_options.output);
        const std::size_t slash = m_options.output.rfind('/');
        // Looks for a dot only after the last slash: "out.d/map" has no extension and may rely on
        // --format, while "map.jpg" has one and is refused below even when --format is given.
        const bool extension =
            m_options.output.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
        if (!named && extension) {
            throw UsageError{"-o: cannot write '" + m_options.output + "': the name must end in .png, .svg or .pdf"};
        }
        if (!named && !format) {
            throw UsageError{"-o: no format in the name '" + m_options.output +
                             "': end it in .png, .svg or .pdf, or give --format"};
        }
        // Compares formats, not spelling, so "MAP.PNG" agrees with --format png.
        if (named && format && *format != *named) {
            throw UsageError{"--format " + m_formatText + " disagrees with the name '" + m_options.output + "'"};
        }
        if (named) format = named;
    }
    // Only stdout without --format still has no format here; every other name has gained one or
    // thrown.
    m_options.format = format.value_or(ImageFormat::png);
    if (!m_levelText.empty()) m_options.level = levelOption(m_levelText);
    if (!m_sizeText.empty()) {
        m_options.size = parsePixelSize(m_sizeText);
        if (!m_options.size) {
            throw UsageError{"--size: not WIDTHxHEIGHT with sides from 1 to " + std::to_string(kMaxPixels) + ": " +
                             m_sizeText};
        }
    }
    if (!m_bboxText.empty()) {
        // The flag changes both the order in which the four numbers are read and the order the
        // error message shows.
        m_options.bbox = parseBBox(m_bboxText, m_latLon ? PairOrder::latLon : PairOrder::lonLat);
        if (!m_options.bbox) {
            throw UsageError{std::string("--bbox: not ") +
                             (m_latLon ? "MINLAT,MINLON,MAXLAT,MAXLON" : "MINLON,MINLAT,MAXLON,MAXLAT") +
                             " in degrees with min < max: " + m_bboxText};
        }
    }
}

std::vector<PlannedOutput> RenderCommand::outputs() const { return {{m_options.output, m_options.overwrite}}; }

int RenderCommand::run(CommandContext& context) const {
    const MapFile& map = context.map();
    // Drawing needs a level below map.levels.size(), which validate could not check without the
    // map.
    checkLevel(map, m_options.level);
    const RenderSettings settings{m_options.level, m_options.size, m_options.bbox, m_options.labels};
    const auto finish = [&](ResultFile& file, const std::optional<std::string>& problem) {
        // A write that failed is the stream's, and the commit names the system's reason for it (and
        // fails); any other problem is cairo's own.
        if (!problem || std::ferror(file.stream()) != 0) file.commit();
        // Reached without a commit when cairo failed but the stream reports no error, so the
        // incomplete image is not committed.
        if (problem) throw Failure{1, "cannot write '" + m_options.output + "': " + *problem};
    };
    if (m_options.format == ImageFormat::png) {
        // The picture is finished before the output is opened, so an exception while drawing
        // leaves the output untouched.
        const Image image = renderMap(map, settings, context.progress());
        context.lap(fmt::format("drew {}x{} pixels", image.width, image.height));
        ResultFile file(m_options.output, m_options.overwrite, context.out());
        finish(file, writePng(image, file.stream()));
    } else {
        // Here the file must be open first, because cairo sends the document to its stream during
        // drawing.
        ResultFile file(m_options.output, m_options.overwrite, context.out());
        finish(file, writeVectorImage(map, settings, m_options.format, file.stream(), context.progress()));
        // Drawing and writing cannot be timed apart here, and a failure throws from finish before
        // this lap is recorded.
        context.lap("drew and wrote the document");
    }
    return 0;
}

}  // namespace zelm::inspect
