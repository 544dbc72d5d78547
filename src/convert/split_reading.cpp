#include "convert/split_reading.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "base/memory_policy.hpp"
#include "convert/node_join.hpp"
#include "convert/parallel.hpp"
#include "map/errors.hpp"
#include "map/map_data.hpp"
#include "mp/indexes.hpp"
#include "mp/point_reader.hpp"
#include "mp/sections.hpp"
#include "mp/values.hpp"

namespace zelm::convert {

namespace {

constexpr std::size_t kPartsPerThread = 4;
constexpr std::size_t kWindowBytes = std::size_t{1} << 16;
constexpr std::size_t kBackBytes = 4096;  // room before a window for the line ahead of a cut

// One part of the body and what its reading made of it.
struct Part {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    MapData map;
    mp::PendingIndex pending;
    Warnings warnings;                   // what the part's reading found, its lines counted from the part's start
    bool clean = false;                  // the loop itself read the part to its end
    std::uint32_t lineEnds = 0;          // line ends in the part
    std::atomic<std::uint64_t> read{0};  // bytes read so far, for the loading bar
    WorkerTally tally;                   // the counters of the part's records so far
};

// The reading loop of the body (section state 2) over one part, into the part's own map.
void readPart(const mp::ByteSource& source, Part& part, const std::atomic<bool>& abort) {
    mp::RangeSource range(source, part.from, part.to);
    mp::LineSource lines(range, part.warnings);
    WorkerContext context(abort, part.tally, part.warnings);
    lines.stopOnAbort(context);
    std::string_view line;
    std::uint32_t n = 0;
    while (lines.next(mp::kMainLineLimit, line)) {
        if (mp::isSkippedLine(line)) continue;
        mp::readSectionsOpenedBy(line, lines, part.map, context, part.pending);
        // A reader that found the end of the part would have read on into the next one.
        if (lines.exhausted()) return;
        if (abort.load(std::memory_order_relaxed)) return;
        if (++n % 4096 == 0) part.read.store(lines.position(), std::memory_order_relaxed);
    }
    part.read.store(part.to - part.from, std::memory_order_relaxed);
    part.lineEnds = lines.lineEnds();
    part.clean = true;
}

// Where a part's records go in the joined map, and its line numbers.
struct PartBase {
    std::uint32_t lines = 0;
    std::size_t points = 0;
    std::size_t polylines = 0;
    std::size_t polygons = 0;
    std::size_t roads = 0;
    std::size_t links = 0;
    std::size_t restrictions = 0;
    std::size_t labelBytes = 0;
    std::size_t vertices = 0;
};

// Moves from[i] to to[at + i], adjusted by shift, and gives from's memory back.
template <class T, class Shift>
void moveInto(std::vector<T>& to, std::size_t at, std::vector<T>& from, const Shift& shift) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        shift(from[i]);
        to[at + i] = std::move(from[i]);
    }
    base::freeAll(from);
}

// Joins the parts' records to the map as if they had been read into it, in file order: indexes shifted
// by the records before them, route nodes found by id among the nodes before them (the first of an id
// stays), the bounds widened by the same strict rule, the index insertions entered, the
// findings appended to the conversion's with their lines counted from the file's start. Where each
// part's records go is known once the parts are counted, so the parts are moved in side by side once
// the bounds are joined in order and the route nodes by id (the first of an id wins).
void joinParts(MapData& map, Warnings& warnings, std::vector<std::unique_ptr<Part>>& parts, std::uint32_t lineBase,
               const base::ForEach& forEach, std::size_t batch) {
    std::vector<PartBase> bases(parts.size());
    PartBase next{lineBase,
                  map.points.size(),
                  map.polylines.size(),
                  map.polygons.size(),
                  map.roads.size(),
                  map.routeLinks.size(),
                  map.restrictions.size(),
                  map.labelText.size(),
                  map.vertexData.size()};
    for (std::size_t k = 0; k < parts.size(); ++k) {
        Part& part = *parts[k];
        MapData& p = part.map;
        bases[k] = next;
        warnings.append(std::move(part.warnings), next.lines);
        next.lines += part.lineEnds;
        next.points += p.points.size();
        next.polylines += p.polylines.size();
        next.polygons += p.polygons.size();
        next.roads += p.roads.size();
        next.links += p.routeLinks.size();
        next.restrictions += p.restrictions.size();
        next.labelBytes += p.labelText.size();
        if (next.labelBytes > std::numeric_limits<std::uint32_t>::max())  // as MapData::addLabel
            throw MapLimitError{MapLimitError::Kind::fileSize, next.labelBytes};
        next.vertices += p.vertexData.size();
        if (next.vertices > std::numeric_limits<std::uint32_t>::max())  // as MapData::addVertices
            throw MapLimitError{MapLimitError::Kind::fileSize, next.vertices};
        if (p.minLon < map.minLon) map.minLon = p.minLon;
        if (p.maxLon > map.maxLon) map.maxLon = p.maxLon;
        if (p.minLat < map.minLat) map.minLat = p.minLat;
        if (p.maxLat > map.maxLat) map.maxLat = p.maxLat;
        base::freeAll(p.routeNodeSlot);
    }
    // The map's look-up of nodes by id is left for the reader to rebuild.
    std::vector<std::vector<RouteNode>*> partNodes;
    for (const auto& part : parts) partNodes.push_back(&part->map.routeNodes);
    const std::vector<std::vector<std::uint32_t>> nodeOf =
        joinRouteNodes(map.routeNodes, partNodes, forEach, std::max<std::size_t>(batch, 1) * kPartsPerThread);
    const auto joinOne = [&](std::size_t k) {
        Part& part = *parts[k];
        MapData& p = part.map;
        const PartBase& base = bases[k];
        const auto polylineBase = std::uint32_t(base.polylines);
        const auto roadBase = std::uint32_t(base.roads);
        const auto labelBase = std::uint32_t(base.labelBytes);
        const auto vertexBase = std::uint32_t(base.vertices);
        const auto lines = [&](MapShape& s) {
            s.sourceLine += base.lines;
            s.label.at += labelBase;
            s.points.first += vertexBase;
        };
        moveInto(map.points, base.points, p.points, [&](MapPoint& point) { point.label.at += labelBase; });
        std::copy(p.labelText.begin(), p.labelText.end(), map.labelText.begin() + std::ptrdiff_t(base.labelBytes));
        base::freeAll(p.labelText);
        std::copy(p.vertexData.begin(), p.vertexData.end(), map.vertexData.begin() + std::ptrdiff_t(base.vertices));
        base::freeAll(p.vertexData);
        moveInto(map.polylines, base.polylines, p.polylines, lines);
        moveInto(map.polygons, base.polygons, p.polygons, lines);
        moveInto(map.roads, base.roads, p.roads, [&](RoadRecord& r) { r.polyline += polylineBase; });
        const std::vector<std::uint32_t>& node = nodeOf[k];
        moveInto(map.routeLinks, base.links, p.routeLinks, [&](RouteLink& l) {
            l.fromNode = node[l.fromNode];
            l.toNode = node[l.toNode];
            l.road += roadBase;
        });
        moveInto(map.restrictions, base.restrictions, p.restrictions,
                 [&](TurnRestriction& r) { r.sourceLine += base.lines; });
        p = MapData{};
    };
    // The parts go in by batches of `batch`: the room of a batch is made (its pages touched) only once
    // the batch before has given its parts' memory back, which keeps the peak near that of joining
    // the parts one by one. The room is fresh memory: the workers first have the pages of their parts'
    // stretches made present side by side, so that the resizing, on one thread, finds them there.
    const auto eachArray = [&](const PartBase& from, const PartBase& upTo, const auto& apply) {
        apply(map.points, from.points, upTo.points);
        apply(map.polylines, from.polylines, upTo.polylines);
        apply(map.polygons, from.polygons, upTo.polygons);
        apply(map.roads, from.roads, upTo.roads);
        apply(map.routeLinks, from.links, upTo.links);
        apply(map.restrictions, from.restrictions, upTo.restrictions);
        apply(map.labelText, from.labelBytes, upTo.labelBytes);
        apply(map.vertexData, from.vertices, upTo.vertices);
    };
    const auto upTo = [&](std::size_t end) -> const PartBase& { return end < parts.size() ? bases[end] : next; };
    eachArray(next, next, [](auto& records, std::size_t, std::size_t n) { records.reserve(n); });
    const auto moveParts = [&] {
        for (std::size_t first = 0; first < parts.size(); first += std::max<std::size_t>(batch, 1)) {
            const std::size_t end = std::min(parts.size(), first + std::max<std::size_t>(batch, 1));
            forEach(end - first, [&](std::size_t j) {
                eachArray(bases[first + j], upTo(first + j + 1), [](auto& records, std::size_t from, std::size_t to) {
                    base::prefault(records.data() + from, (to - from) * sizeof(*records.data()));
                });
            });
            eachArray(next, upTo(end), [](auto& records, std::size_t, std::size_t n) { records.resize(n); });
            forEach(end - first, [&](std::size_t j) { joinOne(first + j); });
        }
    };
    // The index insertions of the parts need only their own records and the map's indexes, which the
    // moves leave alone: they are entered while the records move, their points numbered as in the
    // joined map first.
    const auto enterIndexes = [&] {
        forEach(parts.size(), [&](std::size_t k) {
            mp::PendingIndex& pending = parts[k]->pending;
            const auto pointBase = std::uint32_t(bases[k].points);
            for (mp::PendingIndex::Name& n : pending.names) n.point += pointBase;
            pending.addresses.shiftPoints(pointBase);
        });
        std::vector<mp::PendingIndex*> pending;
        for (const auto& part : parts) pending.push_back(&part->pending);
        mp::enterPending(map, pending, forEach);
    };
    base::TaskPool(2).forEach(2, [&](std::size_t task) { task == 0 ? moveParts() : enterIndexes(); });
}

// The first cut at or after `at` and before `limit`, or limit. Blank and comment lines between the
// end of one section and the head of the next do not matter to the reading loop.
std::uint64_t cutAfter(const mp::ByteSource& source, std::uint64_t at, std::uint64_t limit, std::vector<char>& window) {
    while (at < limit) {
        const std::uint64_t start = at - std::min<std::uint64_t>(at, kBackBytes);
        window.resize(kWindowBytes + kBackBytes);
        const std::size_t got = source.readAt(start, window.data(), window.size());
        if (got == 0) return limit;
        const std::string_view text(window.data(), got);
        bool afterEnd = false;  // the last line before, neither blank nor a comment, holds "[END"
        for (std::size_t nl = text.find('\n'); nl != std::string_view::npos;) {
            const std::size_t lineStart = nl + 1;
            const std::uint64_t offset = start + lineStart;
            if (offset >= limit) return limit;
            nl = text.find('\n', lineStart);
            if (nl == std::string_view::npos) break;  // the line is not whole in the window
            const std::string_view line = text.substr(lineStart, nl - lineStart);
            if (offset >= at && afterEnd && mp::startsWithSectionHead(line)) return offset;
            if (!line.empty() && line != "\r" && line.front() != ';') afterEnd = mp::contains(line, "[END");
        }
        // A window that reaches the end holds every line left: no cut follows. Otherwise the next
        // window starts further on (never back), so that the search ends and cuts only ascend.
        const std::uint64_t end = start + got;
        if (end >= limit || got <= kBackBytes) return limit;
        at = std::max(at + 1, end - kBackBytes);
    }
    return limit;
}

}  // namespace

std::vector<std::uint64_t> findCuts(const mp::ByteSource& source, std::uint64_t from, std::uint64_t size,
                                    std::size_t parts) {
    std::vector<std::uint64_t> cuts;
    std::vector<char> window;
    std::uint64_t last = from;
    for (std::size_t i = 1; i < parts; ++i) {
        const std::uint64_t target = from + (size - from) / parts * i;
        const std::uint64_t cut = cutAfter(source, std::max(target, last + 1), size, window);
        if (cut >= size) break;
        cuts.push_back(cut);
        last = cut;
    }
    return cuts;
}

bool readBodyInParts(MapData& map, StageContext& context, const mp::ByteSource& source, std::uint64_t from,
                     std::uint32_t lineBase, int threads, std::uint64_t minPartBytes) {
    ProgressDisplay& progress = context.progress();
    const std::uint64_t size = source.randomAccessSize();
    const std::size_t wanted = std::size_t(std::clamp<std::uint64_t>(
        (size - from) / std::max<std::uint64_t>(minPartBytes, 1), 1, std::uint64_t(threads) * kPartsPerThread));
    const std::vector<std::uint64_t> cuts = findCuts(source, from, size, wanted);

    // Each part's map knows the levels of the header (and nothing else of them), so that its readers
    // can tell the objects that no level holds.
    const auto newPart = [&](std::uint64_t partFrom, std::uint64_t partTo) {
        auto part = std::make_unique<Part>();
        part->from = partFrom;
        part->to = partTo;
        part->map.levels.resize(map.levels.size());
        // No room is reserved from the part's size: a part's arrays are small and many (eight arrays
        // of some sixty parts), and each would hold a partly used huge page of its own, which doubled
        // the peak memory of a 110 MB map on all cores. They grow as the reading needs.
        part->warnings = context.warnings().emptyLike();
        return part;
    };
    std::vector<std::unique_ptr<Part>> parts;
    std::uint64_t start = from;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        parts.push_back(newPart(start, i < cuts.size() ? cuts[i] : size));
        start = parts.back()->to;
    }

    // At every tick the display moves to what the parts have read so far: the bytes and the records
    // of every part, summed on this thread. It moves only forward: a part read again (below) counts
    // from 0 anew, and the display holds until the second reading passes what was shown. (The end of
    // the reading then shows the second reading's totals, which are lower where it took a stretch of
    // the file for other kinds of object than the parts had.)
    std::atomic<bool> abort{false};
    std::uint32_t shownStep = 0;
    std::array<std::int32_t, kCounterCount> shownCounts{};
    const auto tick = [&] {
        std::uint64_t read = from;
        std::array<std::int64_t, kCounterCount> counts{
            std::int64_t(map.points.size()), std::int64_t(map.polylines.size()), std::int64_t(map.polygons.size())};
        for (const auto& part : parts) {
            read += part->read.load(std::memory_order_relaxed);
            for (int c = 0; c < kCounterCount; ++c) counts[std::size_t(c)] += part->tally.counter(Counter(c));
        }
        if (const std::uint32_t step = loadingStep(read); step > shownStep) {
            progress.setPosition(Bar::loading, step);
            shownStep = step;
        }
        bool counted = false;
        for (int c = 0; c < kCounterCount; ++c) {
            const std::int64_t count = counts[std::size_t(c)];
            if (count <= shownCounts[std::size_t(c)]) continue;
            shownCounts[std::size_t(c)] = std::int32_t(count);
            progress.setCounter(Counter(c), std::int32_t(count));
            counted = true;
        }
        if (counted) progress.showCounts();
    };
    pumpingPool(context, threads, abort, tick).forEach(parts.size(), [&](std::size_t i) {
        readPart(source, *parts[i], abort);
    });
    if (abort.load()) return false;

    // From the first cut that the part before it did not reach cleanly, the rest is read as one part.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i]->clean) continue;
        auto rest = newPart(parts[i]->from, size);
        // What the parts from here on found goes with them: the rest reports it afresh, once.
        parts.resize(i);
        parts.push_back(std::move(rest));
        pumpingPool(context, 1, abort, tick).forEach(1, [&](std::size_t) { readPart(source, *parts.back(), abort); });
        if (abort.load()) return false;
        break;
    }

    // The joining runs on workers of its own while this thread pumps: its steps in turn (the route
    // nodes, the room of each batch, the index insertions by type) would otherwise hold the display
    // still for a tenth of a second and more on a large map. The findings of the parts go to the
    // conversion's sink from there, while this thread only pumps.
    const base::TaskPool sideBySide(threads);
    Warnings& warnings = context.warnings();
    pumpingPool(context, 1, abort).forEach(1, [&](std::size_t) {
        joinParts(map, warnings, parts, lineBase, sideBySide.asForEach(), std::size_t(threads));
        parts.clear();
    });

    progress.setPosition(Bar::loading, loadingStep(size));
    progress.setCounter(Counter::point, std::int32_t(map.points.size()));
    progress.setCounter(Counter::line, std::int32_t(map.polylines.size()));
    progress.setCounter(Counter::polygon, std::int32_t(map.polygons.size()));
    progress.showCounts();
    return !context.abortRequested();
}

}  // namespace zelm::convert
