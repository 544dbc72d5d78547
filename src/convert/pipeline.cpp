#include "convert/pipeline.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/memory_policy.hpp"
#include "convert/output_file.hpp"
#include "convert/output_path.hpp"
#include "convert/parallel.hpp"
#include "convert/split_reading.hpp"
#include "convert/write_behind.hpp"
#include "grid/level_grid.hpp"
#include "grid/shape_cells.hpp"
#include "map/errors.hpp"
#include "map/map_data.hpp"
#include "mp/header_reader.hpp"
#include "mp/indexes.hpp"
#include "mp/line_source.hpp"
#include "mp/point_reader.hpp"
#include "mp/sections.hpp"
#include "mp/shape_reader.hpp"
#include "mp/values.hpp"
#include "report/build_log.hpp"
#include "routing/routing_graph.hpp"
#include "zelm/byte_writer.hpp"
#include "zelm/layout.hpp"
#include "zelm/map_writer.hpp"

namespace zelm::convert {

namespace {

// The map file goes to its output in pieces of this size as it is made.
constexpr std::size_t kOutputPieceBytes = std::size_t{2} << 20;

class InputFile {
public:
    explicit InputFile(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        struct stat st {};
        // A folder cannot be read as a map, whatever the system lets open.
        if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            m_error = S_ISDIR(st.st_mode) ? EISDIR : errno;
            close();
            return;
        }
        m_size = S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0;
    }
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int error() const { return m_error; }  // why it is not open
    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] std::uint64_t size() const { return m_size; }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_error = 0;
    std::uint64_t m_size = 0;
};

std::string limitText(const MapLimitError& e) {
    switch (e.kind) {
        case MapLimitError::Kind::levels: return fmt::format("карта с {} уровнями (не более 30)", e.value);
        case MapLimitError::Kind::vertices:
            return fmt::format("объект с {} вершинами (строка {})", e.value, e.sourceLine);
        case MapLimitError::Kind::houses: return fmt::format("улица с {} домами (не более 65535)", e.value);
        case MapLimitError::Kind::fileSize: return "файл больше 2 ГБ";
    }
    return "";
}

// A count as a person reads it: whole below a million, else as "1.2e12".
std::string countText(double n) {
    if (!std::isfinite(n)) return "countless";
    if (n < 1e6) return fmt::format("{}", std::uint64_t(n));
    std::string text = fmt::format("{:.1e}", n);
    const std::size_t e = text.find('e');
    std::size_t digits = e + 1;
    if (digits < text.size() && text[digits] == '+') ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    return text.substr(0, e + 1) + text.substr(digits);
}

// Why a map would not fit in memory, for the terminal; empty when nothing more is known.
std::string outOfMemoryReason(const OutOfMemoryError& e, const MapData& map) {
    switch (e.cause) {
        case OutOfMemoryError::Cause::grid:
            return fmt::format("level {} would have {} cells: the map spans {:.6g}..{:.6g} E, {:.6g}..{:.6g} N",
                               e.level, countText(e.cells), map.minLon, map.maxLon, map.minLat, map.maxLat);
        case OutOfMemoryError::Cause::lists:
            return fmt::format("the cell lists would take more than the {:.1f} GiB of memory there are ({} entries)",
                               double(e.limitBytes) / double(std::uint64_t{1} << 30), countText(double(e.entries)));
        case OutOfMemoryError::Cause::unknown: break;
    }
    return {};
}

enum class ReadEnd { aborted, ended, inBody };

// Reads the MP file into the map: to its end, or (stopInBody) only until the loop has entered the body
// of the map, for the rest to be read in parts.
// The index insertions of the point sections are held in pending.
ReadEnd readMap(MapData& map, StageContext& context, mp::LineSource& lines, bool stopInBody,
                mp::PendingIndex& pending) {
    ProgressDisplay& progress = context.progress();
    mp::ReadingState state = mp::ReadingState::beforeHeader;
    std::uint32_t sinceTick = 0;  // lines not skipped since the last tick
    std::string_view line;
    while (lines.next(mp::kMainLineLimit, line)) {
        const bool tick = sinceTick == 0;  // on every 10000th line not skipped
        if (tick) context.pumpMessages();
        if (mp::isSkippedLine(line)) continue;
        bool read = false;  // a section, or the header
        if (state == mp::ReadingState::beforeHeader) {
            if (mp::contains(line, mp::kHeaderHead)) state = mp::readHeaderSection(lines, map, context.warnings());
            else mp::noteHeadBeforeHeader(line, lines.lineNumber(), context.warnings());
            read = true;
        } else if (line.front() == '[' || line.find('[', 1) != std::string_view::npos) {
            // Every head begins with '[': a line without one (a blank line between sections, mostly)
            // opens no section and looks like no head.
            mp::readSectionsOpenedBy(line, lines, map, context, pending);
            read = true;
        }
        if (tick) {
            progress.setPosition(Bar::loading, loadingStep(lines.position()));
            progress.showCounts();
        }
        // A reader that saw the abort has returned early; lines that opened nothing are few between
        // two ticks.
        if ((read || tick) && context.abortRequested()) return ReadEnd::aborted;
        if (++sinceTick == 10000) sinceTick = 0;
        if (stopInBody && state == mp::ReadingState::body) return ReadEnd::inBody;
    }
    if (lines.stoppedByAbort()) return ReadEnd::aborted;
    progress.setPosition(Bar::loading, loadingStep(lines.position()));
    progress.showCounts();
    return ReadEnd::ended;
}

// Builds and fills the grid of every level. False when the user's abort ended it. The grids are all
// sized first: what their cell tables take alone may already be more than a file can hold, and then
// nothing is listed.
bool indexLevels(MapData& map, StageContext& context, const ConvertOptions& options) {
    const int threads = options.threads;
    ProgressDisplay& progress = context.progress();
    const auto levelCount = std::uint32_t(map.levels.size());
    progress.setRange(Bar::level, levelCount);
    const grid::Extents extents = grid::mapExtents(map);
    for (std::uint32_t i = 0; i < levelCount; ++i)
        grid::BuildLevelGrid(map, extents, i, options.granularityIndex, options.maxCellsPerLevel);
    const std::uint64_t memory = options.listMemoryBytes != 0 ? options.listMemoryBytes : base::physicalMemory();
    grid::ListBudget budget({kFileSizeLimit, CheckFileFront(map), memory / grid::kMemoryPerEntry, memory}, levelCount);
    bool aborted = false;
    if (threads <= 1 || levelCount <= 1) {
        for (std::uint32_t i = 0; i < levelCount; ++i) {
            grid::AssignPointsToCells(map, context, extents, i, &budget);
            grid::AssignPolylinesToCells(map, context, extents, i, &budget);
            grid::AssignPolygonsToCells(map, context, extents, i, &budget);
            if (context.abortRequested()) {
                aborted = true;
                break;
            }
            progress.setPosition(Bar::level, i + 1);
        }
    } else {
        // Each level's lists are built from the objects and its own grid only, and each kind's lists
        // from that kind's objects only. The objects of each kind are cut into ranges of indexes, and a
        // range visits each of its objects once, listing it on every level of its range in turn (so
        // an object and its vertices are read once, not once per level); the ranges' lists are joined
        // in index order afterwards, level by level. The level bar counts the levels whose lists are
        // joined, in whatever order they finish.
        std::atomic<bool> abort{false};
        std::vector<std::atomic<int>> kindsLeft(levelCount);
        for (std::atomic<int>& left : kindsLeft) left.store(3);
        std::atomic<std::uint32_t> done{0};
        const auto kindDone = [&](std::uint32_t i) {
            if (kindsLeft[i].fetch_sub(1) == 1 && !abort.load()) done.fetch_add(1);
        };
        // Ranges of at least this many objects: below it the joining costs more than it spares. A point
        // costs far less than a shape.
        constexpr std::size_t kMinRangeShapes = 256;
        constexpr std::size_t kMinRangePoints = 65536;
        enum class Kind { polygon, polyline, point };  // also the index of the arrays by kind below
        struct RangeTask {
            Kind kind;
            std::uint32_t first, last;
        };
        std::vector<RangeTask> tasks;
        // The tasks of each kind, [firstTask[kind], firstTask[kind + 1]).
        std::array<std::size_t, 4> firstTask{};
        const std::array<std::size_t, 3> kindCount = {map.polygons.size(), map.polylines.size(), map.points.size()};
        // Polygons first: they cost the most, and the longest tasks should start early.
        for (const Kind kind : {Kind::polygon, Kind::polyline, Kind::point}) {
            const std::size_t n = kindCount[std::size_t(kind)];
            const std::size_t count = std::clamp<std::size_t>(
                n / (kind == Kind::point ? kMinRangePoints : kMinRangeShapes), 1, std::size_t(threads));
            firstTask[std::size_t(kind)] = tasks.size();
            for (std::size_t r = 0; r < count; ++r)
                tasks.push_back({kind, std::uint32_t(n * r / count), std::uint32_t(n * (r + 1) / count)});
        }
        firstTask[3] = tasks.size();
        // Per task, its lists of every level.
        std::vector<std::vector<CellLists>> ranges(tasks.size());

        // The point, line and polygon bars show the work of all levels at once: their range is the
        // kind's count / 10, as for each level in turn, and their position the objects examined
        // (on all their levels) / 10, so that each fills once, from its start to its end, as the
        // workers go. Each task counts what it has examined on a cache line of its own; the tick sums.
        struct alignas(64) Examined {
            std::atomic<std::uint32_t> n{0};
        };
        std::vector<Examined> examined(tasks.size());
        const std::array<Bar, 3> kindBar = {Bar::polygon, Bar::line, Bar::point};
        for (std::size_t k = 0; k < kindBar.size(); ++k)
            progress.setRange(kindBar[k], std::uint32_t(kindCount[k] / 10));
        std::array<std::uint32_t, 3> shownKinds{};
        std::uint32_t shownLevels = 0;
        const auto tick = [&] {
            std::array<std::uint64_t, 3> sum{};
            for (std::size_t task = 0; task < tasks.size(); ++task)
                sum[std::size_t(tasks[task].kind)] += examined[task].n.load(std::memory_order_relaxed);
            for (std::size_t k = 0; k < sum.size(); ++k) {
                const auto position = std::uint32_t(sum[k] / 10);
                if (position > shownKinds[k]) progress.setPosition(kindBar[k], shownKinds[k] = position);
            }
            // The level bar reaches its end only after the workers have ended and the abort flag was
            // last tested: the display takes the full bar as the point after which an abort is not
            // honoured.
            const std::uint32_t levels = std::min(done.load(), levelCount - 1);
            if (levels > shownLevels) progress.setPosition(Bar::level, shownLevels = levels);
        };
        const base::TaskPool pool = pumpingPool(context, threads, abort, tick);
        pool.forEach(tasks.size(), [&](std::size_t task) {
            const RangeTask& t = tasks[task];
            std::atomic<std::uint32_t>* const count = &examined[task].n;
            ranges[task] =
                t.kind == Kind::point
                    ? grid::AssignPointRangeToCells(map, t.first, t.last, abort, count, &budget)
                    : grid::AssignShapeRangeToCells(
                          map, t.kind == Kind::polygon ? grid::ShapeKind::polygon : grid::ShapeKind::polyline, t.first,
                          t.last, abort, count, &budget);
        });
        // One join per level and kind, each taking its level's lists of the kind's tasks.
        if (!abort.load())
            pool.forEach(std::size_t{3} * levelCount, [&](std::size_t g) {
                const auto kind = Kind(g / levelCount);
                const auto i = std::uint32_t(g % levelCount);
                MapLevel& level = map.levels[i];
                CellLists& lists = kind == Kind::polygon    ? level.polygonCells
                                   : kind == Kind::polyline ? level.polylineCells
                                                            : level.pointCells;
                const std::size_t first = firstTask[std::size_t(kind)], end = firstTask[std::size_t(kind) + 1];
                if (end - first == 1) {
                    lists = std::move(ranges[first][i]);
                } else {
                    std::vector<CellLists> parts;
                    parts.reserve(end - first);
                    for (std::size_t t = first; t < end; ++t) parts.push_back(std::move(ranges[t][i]));
                    lists = grid::JoinRangeCells(parts);
                }
                kindDone(i);
            });
        aborted = abort.load();
        if (!aborted) progress.setPosition(Bar::level, levelCount);
    }
    progress.setPosition(Bar::point, std::uint32_t(map.points.size() / 10));
    progress.setPosition(Bar::polygon, std::uint32_t(map.polygons.size() / 10));
    progress.setPosition(Bar::line, std::uint32_t(map.polylines.size() / 10));
    return !aborted && !context.abortRequested();
}

// Builds the routing graph and writes the map file. The graph is made of the roads, links and nodes
// alone, and the object and cell records, which take most of the writing, of none of them: with more
// than one thread these records are written on a thread of their own while the graph is built, and
// the rest of the file follows once it is. The bytes are the same either way, and so is what fails:
// an error of the graph is thrown first, as it would be before any record were written. With one
// thread the writer takes its memory only once the graph's own is given back.
WriteResult routeAndWrite(MapData& map, Driver& driver, ByteWriter& bytes, int threads) {
    driver.stageStarted(Stage::routing);
    const base::TaskPool pool(threads);
    if (threads <= 1) {
        routing::BuildRoutingGraph(map, driver);
        driver.stageStarted(Stage::writing);
        return WriteMapFile(map, bytes, pool);
    }
    MapFileWriter writer(map, bytes, pool);
    base::SideTask records([&] { writer.writeObjectsAndCells(); });
    routing::BuildRoutingGraph(map, driver);
    driver.stageStarted(Stage::writing);
    records.join();
    return writer.finish();
}

}  // namespace

std::optional<Converted> convertMp(MapData& map, Driver& driver, mp::ByteSource& source,
                                   const ConvertOptions& options) {
    const int threads = options.threads;
    map.reset();
    bool complete = false;
    driver.stageStarted(Stage::reading);
    {
        mp::LineSource lines(source, driver.warnings());
        lines.stopOnAbort(driver);
        const bool inParts = threads > 1 && source.randomAccessSize() > 0;
        // Read in one pass, the arrays get room from the input's size at once (read in parts, each
        // part's arrays grow as they need).
        if (!inParts) map.reserveFor(source.randomAccessSize());
        mp::PendingIndex pending;
        const ReadEnd end = readMap(map, driver, lines, inParts, pending);
        if (end == ReadEnd::ended) mp::enterPending(map, {&pending});
        if (end == ReadEnd::inBody)
            complete =
                readBodyInParts(map, driver, source, lines.position(), lines.lineEnds(), threads, options.minPartBytes);
        else complete = end == ReadEnd::ended;
    }
    if (complete && source.changedSinceOpened()) throw InputChangedError();
    if (options.readingDone) options.readingDone();
    if (!complete) return std::nullopt;
    base::freeAll(map.routeNodeSlot);  // only the readers look nodes up by id
    mp::reportDuplicateRoadIds(map, driver.warnings());
    base::trimFreeMemory();
    driver.stageStarted(Stage::levels);
    if (!indexLevels(map, driver, options)) return std::nullopt;

    base::trimFreeMemory();

    // From here on an abort request is no longer honoured: the conversion runs to its end.
    if (options.sink != nullptr) {
        // With more than one thread the system's writes go on beside the records' making and placing.
        std::optional<WriteBehind> behind;
        if (threads > 1) behind.emplace(*options.sink);
        ByteWriter bytes(behind ? *behind : *options.sink, kOutputPieceBytes);
        WriteResult written = routeAndWrite(map, driver, bytes, threads);
        bytes.finishStream();
        if (behind) behind->finish();
        return Converted{{}, std::move(written)};
    }
    ByteWriter bytes;
    WriteResult written = routeAndWrite(map, driver, bytes, threads);
    return Converted{std::move(bytes).finish(), std::move(written)};
}

Outcome run(Driver& driver, MapData& map, Request& request) {
    request.outputPath = fixOutputPath(request.inputPath, request.outputPath, PathStyle::posix);
    // Refused before any file is touched (the terminal front end refuses it before this, as a mistake
    // of its command line).
    if (const ReportClash clash = reportClash(request.reportPath, request.inputPath, request.outputPath);
        clash != ReportClash::none) {
        driver.errorBoxWithReason(
            "Ошибка buildlog.html",
            request.reportPath + (clash == ReportClash::input ? ": is the input file" : ": is the output file"));
        return Outcome::failed;
    }

    std::optional<OutputFile> output;
    try {
        output.emplace(request.outputPath);
    } catch (const CreateError& e) {
        driver.errorBoxWithReason(fmt::format("Ошибка создания файла {}", request.outputPath), e.reason);
        return Outcome::failed;
    }

    InputFile input(request.inputPath);
    if (!input.isOpen()) {
        output->discard();
        driver.errorBoxWithReason(fmt::format("Ошибка открытия файла {}", request.inputPath),
                                  std::strerror(input.error()));
        return Outcome::failed;
    }

    driver.clearAbort();
    driver.openProgress();
    ProgressDisplay& progress = driver.progress();
    progress.show();
    progress.setRange(Bar::loading, loadingStep(input.size()));
    progress.setRange(Bar::level, 100);
    progress.setCounter(Counter::point, 0);
    progress.setCounter(Counter::line, 0);
    progress.setCounter(Counter::polygon, 0);
    progress.showCounts();
    progress.repaint();

    // Every failure after this point ends here: the temporary output is removed (the previous map
    // stays as it was) and the progress display goes away.
    const auto endWith = [&](Outcome outcome, bool emptyMap) {
        output->discard();
        driver.closeProgress();
        if (emptyMap) map.clearContainers();
        return outcome;
    };

    std::optional<Converted> converted;
    try {
        {
            mp::FileSource source(input.fd());
            ConvertOptions options;
            options.granularityIndex = request.granularityIndex;
            options.threads = base::threadCount(request.threads);
            options.readingDone = [&] { input.close(); };
            options.sink = &*output;
            converted = convertMp(map, driver, source, options);
        }
        if (!converted) return endWith(Outcome::aborted, true);
        output->commit();
    } catch (const MapLimitError& e) {
        endWith(Outcome::failed, false);
        driver.errorBox(fmt::format("Карта не может быть записана: {}", limitText(e)));
        return Outcome::failed;
    } catch (const WriteError& e) {
        endWith(Outcome::failed, false);
        driver.errorBoxWithReason(fmt::format("Ошибка записи файла {}", request.outputPath),
                                  std::strerror(e.errorNumber));
        return Outcome::failed;
    } catch (const InputChangedError&) {
        endWith(Outcome::failed, true);
        driver.errorBox(fmt::format("Файл {} изменился во время чтения", request.inputPath));
        return Outcome::failed;
    } catch (const OutOfMemoryError& e) {
        const std::string reason = outOfMemoryReason(e, map);
        endWith(Outcome::failed, true);
        driver.errorBoxWithReason("Недостаточно памяти для конвертирования карты", reason);
        return Outcome::failed;
    } catch (const std::bad_alloc&) {
        endWith(Outcome::failed, true);
        driver.errorBox("Недостаточно памяти для конвертирования карты");
        return Outcome::failed;
    }

    driver.stageStarted(Stage::report);
    int reportError = 0;
    const bool reported = report::WriteBuildLog(map, converted->written, request.reportPath, &reportError);
    // The fixed text names no path, so the reason does: the report may have gone elsewhere.
    if (!reported)
        driver.errorBoxWithReason("Ошибка buildlog.html", request.reportPath + ": " + std::strerror(reportError));
    driver.stageStarted(Stage::done);
    driver.closeProgress();
    return reported ? Outcome::done : Outcome::failed;
}

}  // namespace zelm::convert
