#include "inspect/command.hpp"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>

#include "inspect/check.hpp"
#include "inspect/errors.hpp"
#include "inspect/options.hpp"
#include "zelm/layout.hpp"

namespace zelm::inspect {

namespace {

std::string systemError(int error) { return std::strerror(error); }

std::vector<std::uint8_t> loadFile(const std::string& path) {
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw Failure{1, "cannot open '" + path + "': " + systemError(errno)};
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) throw Failure{1, "cannot read '" + path + "': " + systemError(errno)};
    if (!S_ISREG(info.st_mode)) throw Failure{1, "'" + path + "' is no regular file"};
    if (std::uint64_t(info.st_size) >= kFileSizeLimit) {
        throw Failure{1, "map file '" + path + "': " + std::to_string(info.st_size) +
                             " bytes, more than a map file can have (2 GiB)"};
    }
    std::vector<std::uint8_t> bytes(std::size_t(info.st_size));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        throw Failure{1, "cannot read '" + path + "': " + (std::ferror(file.get()) ? systemError(errno) : "file shrank while read")};
    }
    return bytes;
}

}  // namespace

CommandContext::CommandContext(std::FILE* out, std::FILE* err, Progress& progress, bool verbose)
    : m_out(out), m_err(err), m_progress(progress), m_verbose(verbose) {}

void CommandContext::lap(const std::string& what) {
    const auto now = std::chrono::steady_clock::now();
    if (m_verbose) {
        const double ms = std::chrono::duration<double, std::milli>(now - m_last).count();
        fmt::print(m_err, "zelm: {} in {:.1f} ms\n", what, ms);
    }
    m_last = now;
}

void CommandContext::load(std::string path) {
    m_path = std::move(path);
    m_bytes = loadFile(m_path);
    lap(fmt::format("read '{}' ({} bytes)", m_path, m_bytes.size()));
}

const MapFile& CommandContext::map() {
    if (!m_map) {
        try {
            m_map = readMap(file());
        } catch (const FormatError& e) {
            throw Failure{1, "map file '" + m_path + "': " + problemText(e)};
        }
        lap(fmt::format("parsed: {} levels, {} points, {} polylines, {} polygons, {} links", m_map->levels.size(),
                        m_map->points.size(), m_map->polylines.size(), m_map->polygons.size(), m_map->links.size()));
    }
    return *m_map;
}

std::uint32_t levelOption(const std::string& text) {
    const std::optional<std::uint64_t> level = parseCount(text);
    if (!level || *level > 0xFFFFFFFFu) throw UsageError{"--level: not a level number: " + text};
    return std::uint32_t(*level);
}

void checkLevel(const MapFile& map, std::uint32_t level) {
    if (level >= map.levels.size()) {
        throw Failure{2, fmt::format("--level {}: the map has {} levels", level, map.levels.size())};
    }
}

void finishOutput(Output& out, const char* what) {
    if (!out.flush()) throw Failure{1, std::string("cannot write ") + what + ": " + systemError(errno)};
}

}  // namespace zelm::inspect
