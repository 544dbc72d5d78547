/*
 * Holds what commands share: the mapped file, its parsed map, timing, and the checks of a level
 * option. Parsing waits until a command first asks for the map, so one that needs only the bytes
 * never pays for it or fails on it. Errors leave as exceptions carrying an exit status or a usage
 * message.
 */
#include "inspect/command.hpp"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "inspect/check.hpp"
#include "inspect/errors.hpp"
#include "inspect/options.hpp"

namespace zelm::inspect {

namespace {

std::string systemError(int error) { return std::strerror(error); }

}  // namespace

CommandContext::CommandContext(std::FILE* out, std::FILE* err, Progress& progress, bool verbose)
    : m_out(out), m_err(err), m_progress(progress), m_verbose(verbose) {}

void CommandContext::lap(const std::string& what) {
    const auto now = std::chrono::steady_clock::now();
    if (m_verbose) {
        const double ms = std::chrono::duration<double, std::milli>(now - m_last).count();
        fmt::print(m_err, "zelm: {} in {:.1f} ms\n", what, ms);
    }
    // Set even when not verbose, and to the time read before printing, so the printing counts
    // towards the next lap.
    m_last = now;
}

void CommandContext::load(const std::string& path) {
    m_file = std::make_unique<MappedFile>(path);
    lap(fmt::format("read '{}' ({} bytes)", path, m_file->bytes().size()));
}

const MapFile& CommandContext::map() {
    if (!m_map) {
        try {
            m_map = readMap(file());
        } catch (const FormatError& e) {
            // The prefix is stripped because this message already opens with "map file".
            throw Failure{1, "map file '" + path() + "': " + problemText(e)};
        }
        lap(fmt::format("parsed: {} levels, {} points, {} polylines, {} polygons, {} links", m_map->levels.size(),
                        m_map->points.size(), m_map->polylines.size(), m_map->polygons.size(), m_map->links.size()));
    }
    return *m_map;
}

std::uint32_t levelOption(const std::string& text) {
    const std::optional<std::uint64_t> level = parseCount(text);
    // Tested before the narrowing, which would turn 4294967296 into level 0.
    if (!level || *level > 0xFFFFFFFFu) throw UsageError{"--level: not a level number: " + text};
    return std::uint32_t(*level);
}

void checkLevel(const MapFile& map, std::uint32_t level) {
    // Levels count from 0: a map of 3 takes 0 to 2.
    if (level >= map.levels.size()) {
        throw Failure{2, fmt::format("--level {}: the map has {} levels", level, map.levels.size())};
    }
}

void finishOutput(Output& out, const char* what) {
    if (!out.flush()) throw Failure{1, std::string("cannot write ") + what + ": " + systemError(errno)};
}

}  // namespace zelm::inspect
