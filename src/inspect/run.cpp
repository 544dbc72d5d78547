#include "inspect/run.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inspect/check.hpp"
#include "inspect/dump.hpp"
#include "inspect/find.hpp"
#include "inspect/geojson.hpp"
#include "inspect/info.hpp"
#include "inspect/output.hpp"
#include "inspect/progress.hpp"
#include "inspect/render.hpp"
#include "inspect/route.hpp"
#include "zelm/layout.hpp"

namespace zelm::inspect {

namespace {

// A failure that ends the command with the given status; the message is printed after "zelm: ".
struct Failure {
    int status;
    std::string message;
};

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

// A file the command writes. Created only when it does not exist yet, unless overwriting is allowed;
// removed again when the command does not finish it.
class OutputFile {
public:
    OutputFile(std::string path, bool overwrite) : m_path(std::move(path)) {
        m_file = std::fopen(m_path.c_str(), overwrite ? "wb" : "wbx");
        if (m_file == nullptr) {
            if (errno == EEXIST) throw Failure{1, "'" + m_path + "' exists; use -O to replace it"};
            throw Failure{1, "cannot create '" + m_path + "': " + systemError(errno)};
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (m_file != nullptr) {
            std::fclose(m_file);
            std::remove(m_path.c_str());
        }
    }
    [[nodiscard]] std::FILE* stream() const { return m_file; }
    void commit() {
        const bool failed = std::ferror(m_file) != 0;
        const int closed = std::fclose(m_file);
        m_file = nullptr;
        if (failed || closed != 0) {
            const int error = errno;
            std::remove(m_path.c_str());
            throw Failure{1, "cannot write '" + m_path + "': " + systemError(error)};
        }
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
};

// Existing outputs are refused before any work, so that a long command does not fail at its end.
void refuseExisting(const std::optional<std::string>& path, bool overwrite) {
    struct stat info {};
    if (path && !overwrite && ::stat(path->c_str(), &info) == 0) {
        throw Failure{1, "'" + *path + "' exists; use -O to replace it"};
    }
}

void finishOutput(Output& out, const char* what) {
    if (!out.flush()) throw Failure{1, std::string("cannot write ") + what + ": " + systemError(errno)};
}

class Timer {
public:
    Timer(std::FILE* err, bool verbose) : m_err(err), m_verbose(verbose) {}
    void lap(const std::string& what) {
        const auto now = std::chrono::steady_clock::now();
        if (m_verbose) {
            const double ms = std::chrono::duration<double, std::milli>(now - m_last).count();
            fmt::print(m_err, "zelm: {} in {:.1f} ms\n", what, ms);
        }
        m_last = now;
    }

private:
    std::FILE* m_err;
    bool m_verbose;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

void checkLevel(const MapFile& map, std::uint32_t level) {
    if (level >= map.levels.size()) {
        throw Failure{2, fmt::format("no level {}: the map has {} levels", level, map.levels.size())};
    }
}

int runParsed(const Invocation& inv, const MapFile& map, const std::vector<std::uint8_t>& bytes, std::FILE* out,
              std::FILE* err, Progress& progress, Timer& timer) {
    switch (inv.command) {
        case Command::info: {
            Output text(out);
            printInfo(map, summarize(map, bytes.size()), text);
            finishOutput(text, "to stdout");
            return 0;
        }
        case Command::dump: {
            Output text(out);
            try {
                if (inv.dump.cell) {
                    dumpCell(map, inv.dump.level.value_or(0), *inv.dump.cell, text);
                } else if (inv.dump.level) {
                    dumpLevel(map, *inv.dump.level, text);
                } else {
                    dumpMap(map, text, progress);
                }
            } catch (const SelectionError& e) {
                throw Failure{2, e.message};
            }
            finishOutput(text, "to stdout");
            return 0;
        }
        case Command::exportGeoJson: {
            checkLevel(map, inv.exportGeoJson.level);
            if (inv.exportGeoJson.output) {
                OutputFile file(*inv.exportGeoJson.output, inv.overwrite);
                {
                    Output text(file.stream());
                    writeGeoJson(map, inv.exportGeoJson.level, text, progress);
                    text.flush();
                }
                file.commit();
            } else {
                Output text(out);
                writeGeoJson(map, inv.exportGeoJson.level, text, progress);
                finishOutput(text, "to stdout");
            }
            return 0;
        }
        case Command::render: {
            checkLevel(map, inv.render.level);
            const RenderSettings settings{inv.render.level, inv.render.size, inv.render.bbox, inv.render.labels};
            const Image image = renderMap(map, settings, progress);
            timer.lap(fmt::format("drew {}x{} pixels", image.width, image.height));
            OutputFile file(inv.render.output, inv.overwrite);
            if (const std::optional<std::string> problem = writePng(image, file.stream())) {
                throw Failure{1, "cannot write '" + inv.render.output + "': " + *problem};
            }
            file.commit();
            return 0;
        }
        case Command::route: {
            const RoadGraph graph(map);
            const std::optional<Snap> from = snapToNode(graph, inv.route.from);
            const std::optional<Snap> to = snapToNode(graph, inv.route.to);
            if (!from || !to) throw Failure{1, "the map has no routing node with a position"};
            const std::optional<Route> route = findRoute(map, graph, *from, *to, inv.route.cost, progress);
            if (!route) {
                throw Failure{1, fmt::format("no route from node {} to node {}", graph.mapNode(from->node),
                                             graph.mapNode(to->node))};
            }
            Output text(out);
            printRoute(map, graph, *route, *from, *to, text);
            finishOutput(text, "to stdout");
            if (inv.route.geojson) {
                OutputFile file(*inv.route.geojson, inv.overwrite);
                {
                    Output json(file.stream());
                    writeRouteGeoJson(map, graph, *route, json);
                }
                file.commit();
            }
            return 0;
        }
        case Command::find: {
            Output text(out);
            const std::vector<Found> found = inv.find.type ? findNamed(map, *inv.find.type, inv.find.name)
                                                           : findHouses(map, *inv.find.street, inv.find.house);
            if (inv.find.type) {
                printNamed(map, found, text);
            } else {
                printHouses(map, found, text);
            }
            finishOutput(text, "to stdout");
            if (found.empty()) {
                fmt::print(err, "zelm: nothing found\n");
                return 1;
            }
            return 0;
        }
        case Command::check: break;  // handled before parsing
    }
    return 0;
}

}  // namespace

int run(const Invocation& inv, std::FILE* out, std::FILE* err) {
    const bool drawProgress = inv.progress == ProgressMode::always ||
                              (inv.progress == ProgressMode::automatic && ::isatty(::fileno(err)) != 0);
    Progress progress(err, drawProgress);
    Timer timer(err, inv.verbose);
    try {
        if (inv.command == Command::exportGeoJson) refuseExisting(inv.exportGeoJson.output, inv.overwrite);
        if (inv.command == Command::render) refuseExisting(inv.render.output, inv.overwrite);
        if (inv.command == Command::route) refuseExisting(inv.route.geojson, inv.overwrite);

        const std::vector<std::uint8_t> bytes = loadFile(inv.file);
        timer.lap(fmt::format("read '{}' ({} bytes)", inv.file, bytes.size()));
        const ByteView view{bytes.data(), bytes.size()};

        if (inv.command == Command::dump && inv.dump.offset) {
            Output text(out);
            dumpBytes(view, *inv.dump.offset, inv.dump.length, text);
            finishOutput(text, "to stdout");
            return 0;
        }
        if (inv.command == Command::check) {
            const CheckResult result = checkMap(view);
            timer.lap("checked");
            Output text(out);
            if (result.ok) {
                text.print("ok\n");
            } else {
                text.print("{}: {}\n", inv.file, result.problem);
            }
            finishOutput(text, "to stdout");
            return result.ok ? 0 : 1;
        }

        MapFile map;
        try {
            map = readMap(view);
        } catch (const FormatError& e) {
            throw Failure{1, "map file '" + inv.file + "': " + problemText(e)};
        }
        timer.lap(fmt::format("parsed: {} levels, {} points, {} polylines, {} polygons, {} links", map.levels.size(),
                              map.points.size(), map.polylines.size(), map.polygons.size(), map.links.size()));
        const int status = runParsed(inv, map, bytes, out, err, progress, timer);
        timer.lap("done");
        return status;
    } catch (const Failure& f) {
        progress.finish();
        fmt::print(err, "zelm: {}\n", f.message);
        return f.status;
    } catch (const std::bad_alloc&) {
        progress.finish();
        fmt::print(err, "zelm: out of memory\n");
        return 1;
    }
}

}  // namespace zelm::inspect
