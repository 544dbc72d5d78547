// Whole conversions of real maps, made from OpenStreetMap extracts by a public OSM-to-MP converter,
// judged by what a user of the map file sees: that routing over the file's links never takes a turn the
// MP file forbids, and that every address point of the address tool reaches the street index with a
// position. The Liechtenstein map (the converter's stock output) and the Moscow example live in the
// tree; the other maps are used when the shared data folder is there and skipped otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "../housepick/memory_io.hpp"
#include "../support/files.hpp"
#include "address_points.hpp"
#include "convert/driver.hpp"
#include "convert/pipeline.hpp"
#include "inspect/display_text.hpp"
#include "inspect/find.hpp"
#include "map/map_data.hpp"
#include "mp/line_source.hpp"
#include "mp/restriction_reader.hpp"
#include "mp/values.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::convert {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kAddressType = 0x2800;

// The first folder that holds the file, or nothing.
std::optional<fs::path> findMap(const std::string& name) {
    for (const char* folder : {ZELM_TEST_MP_DIR, ZELM_EXAMPLES_DIR, ZELM_SHARED_DATA_DIR}) {
        const fs::path path = fs::path(folder) / name;
        if (fs::exists(path)) return path;
    }
    return std::nullopt;
}

// Holds the map of a conversion and keeps its raw road network as it stands when the routing stage
// begins.
class ConvertingDriver final : public Driver {
public:
    MapData& map() { return m_map; }
    [[nodiscard]] const MapData& map() const { return m_map; }
    bool abortRequested() const override { return false; }
    void pumpMessages() override {}
    ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view text) override { errors.emplace_back(text); }
    void stageStarted(Stage stage) override {
        if (stage != Stage::routing) return;
        rawNodes = m_map.routeNodes;
        rawLinks = m_map.routeLinks;
        rawRoads = m_map.roads;
    }

    std::vector<std::string> errors;
    std::vector<RouteNode> rawNodes;
    std::vector<RouteLink> rawLinks;
    std::vector<RoadRecord> rawRoads;

private:
    MapData m_map;
    NullProgress m_progress;
};

// One map converted in memory: the map as the conversion leaves it and the file read back.
struct Conversion {
    ConvertingDriver driver;
    std::vector<std::uint8_t> bytes;
    MapFile file;

    explicit Conversion(const std::string& mpText) {
        mp::MemorySource source(mpText);
        driver.openProgress();
        std::optional<Converted> out = convertMp(driver.map(), driver, source);
        if (out) bytes = std::move(out->bytes);
        file = readMap({bytes.data(), bytes.size()});
    }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
};

// Every restriction the MP file states, read by the restriction reader. Each section is handed to the
// reader on its own, ended by "[END]" whatever its own end line is: "[END]" stores the record whatever it
// holds, so the list does not depend on which restrictions the conversion keeps.
std::vector<TurnRestriction> statedRestrictions(const std::string& mpText) {
    MapData stated;
    mp::MemorySource source(mpText);
    mp::LineSource lines(source);
    std::string section;
    bool inSection = false;
    std::string_view line;
    while (lines.next(mp::kMainLineLimit, line)) {
        if (mp::isSkippedLine(line)) continue;
        if (!inSection) {
            inSection = mp::contains(line, "[Restrict]");
            section.clear();
        } else if (mp::contains(line, "[END")) {
            section += "[END]\n";
            mp::MemorySource sectionSource(section);
            mp::LineSource sectionLines(sectionSource, section.size());  // a block of the section's size
            mp::readRestrictionSection(sectionLines, stated, Warnings::none());
            inSection = false;
        } else {
            section.append(line);
            if (!line.ends_with('\n')) section += '\n';
        }
    }
    return stated.restrictions;
}

// The stretch of a road polyline that a link runs along, whichever way round it is stored: a connector
// runs along the stretch of the link it turns into.
struct Stretch {
    std::uint32_t polyline = 0;
    std::int16_t low = 0;
    std::int16_t high = 0;
    auto operator<=>(const Stretch&) const = default;
};

Stretch stretchOf(const RouteLink& link, const std::vector<RoadRecord>& roads) {
    return {roads[link.road].polyline, std::min(link.fromPoint, link.toPoint), std::max(link.fromPoint, link.toPoint)};
}

struct Step {
    std::uint32_t link = 0;
    bool forward = true;  // from the link's fromNode to its toNode
};

// The built map's links as a graph: a link is driven from fromNode to toNode, and back unless its road is
// one-way.
class LinkGraph {
public:
    explicit LinkGraph(const MapFile& file)
        : m_file(file), m_arcs(file.header.directory.nodeCount), m_arriving(file.header.directory.nodeCount) {
        for (std::uint32_t i = 0; i < file.links.size(); ++i) {
            const RouteLink& link = file.links[i];
            m_arcs[link.fromNode].push_back({i, true});
            m_arriving[link.toNode].push_back({i, true});
            if (file.roads[link.road].oneWay != 0) continue;
            m_arcs[link.toNode].push_back({i, false});
            m_arriving[link.fromNode].push_back({i, false});
        }
    }

    // The ways to leave a node and to arrive at it.
    [[nodiscard]] const std::vector<Step>& leaving(std::uint32_t node) const { return m_arcs[node]; }
    [[nodiscard]] const std::vector<Step>& arriving(std::uint32_t node) const { return m_arriving[node]; }

    // A shortest path by length from any of the start nodes to the first node that isTarget accepts;
    // nothing when none is reachable. The search ends at the first target it settles. Its arrays are
    // kept from one search to the next, and only the entries a search reached are reset.
    template <class IsTarget>
    std::optional<std::vector<Step>> shortestPath(const std::vector<std::uint32_t>& starts, IsTarget isTarget) {
        for (const std::uint32_t n : m_reached) {
            m_distance[n] = kUnreached;
            m_cameBy[n].reset();
        }
        m_reached.clear();
        using Entry = std::pair<std::uint64_t, std::uint32_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
        for (const std::uint32_t s : starts) {
            m_distance[s] = 0;
            m_reached.push_back(s);
            open.push({0, s});
        }
        while (!open.empty()) {
            const auto [d, node] = open.top();
            open.pop();
            if (d != m_distance[node]) continue;
            if (isTarget(node)) {
                std::vector<Step> path;
                for (std::uint32_t at = node; m_cameBy[at];) {
                    path.push_back(*m_cameBy[at]);
                    const RouteLink& link = m_file.links[m_cameBy[at]->link];
                    at = m_cameBy[at]->forward ? link.fromNode : link.toNode;
                }
                std::reverse(path.begin(), path.end());
                return path;
            }
            for (const Step& arc : m_arcs[node]) {
                const RouteLink& link = m_file.links[arc.link];
                const std::uint32_t next = arc.forward ? link.toNode : link.fromNode;
                const std::uint64_t nd = d + std::uint64_t(std::max(link.length, 0));
                if (nd < m_distance[next]) {
                    if (m_distance[next] == kUnreached) m_reached.push_back(next);
                    m_distance[next] = nd;
                    m_cameBy[next] = arc;
                    open.push({nd, next});
                }
            }
        }
        return std::nullopt;
    }

private:
    static constexpr std::uint64_t kUnreached = ~std::uint64_t{0};

    const MapFile& m_file;
    std::vector<std::vector<Step>> m_arcs;
    std::vector<std::vector<Step>> m_arriving;
    std::vector<std::uint64_t> m_distance = std::vector<std::uint64_t>(m_arcs.size(), kUnreached);
    std::vector<std::optional<Step>> m_cameBy = std::vector<std::optional<Step>>(m_arcs.size());
    std::vector<std::uint32_t> m_reached;  // nodes whose distance is set
};

// The first ten entries of a list of failures, for a message that stays readable.
std::string firstTen(const std::vector<std::string>& list) {
    const std::size_t n = std::min<std::size_t>(list.size(), 10);
    return fmt::format("{}{}", fmt::join(list.begin(), list.begin() + std::ptrdiff_t(n), "; "),
                       n < list.size() ? "; ..." : "");
}

class RealMap : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::optional<fs::path> path = findMap(GetParam());
        if (!path) GTEST_SKIP() << GetParam() << " is not in the test data folders";
        m_text = test::readAll(*path);
    }
    std::string m_text;
};

// The link and road tables of the file are the routing graph that the conversion built in memory.
void expectFileHoldsTheGraph(const Conversion& c) {
    const MapData& map = c.driver.map();
    EXPECT_EQ(c.file.header.directory.nodeCount, map.routeNodes.size());
    ASSERT_EQ(c.file.links.size(), map.routeLinks.size());
    const auto fields = [](const RouteLink& l) {
        return std::tuple(l.fromNode, l.toNode, l.road, l.length, l.fromPoint, l.toPoint);
    };
    for (std::size_t i = 0; i < map.routeLinks.size(); ++i)
        ASSERT_EQ(fields(c.file.links[i]), fields(map.routeLinks[i])) << "link " << i;
    ASSERT_EQ(c.file.roads.size(), map.roads.size());
    for (std::size_t i = 0; i < map.roads.size(); ++i) {
        const RoadEntry& entry = c.file.roads[i];
        const RoadRecord& road = map.roads[i];
        ASSERT_EQ(std::tuple(entry.speed, entry.roadClass, entry.oneWay),
                  std::tuple(road.speed, road.roadClass, road.oneWay))
            << "road " << i;
    }
}

// For every restriction whose turn the raw road network allows (a link of the from-road between the
// from-node and the via node, drivable into the via node, and a link of the to-road between the via node
// and the to-node, drivable away from it), the shortest path over the built map's links from the
// from-node to the to-node (any copy of either: copies keep the MP node id) must not go along the
// from-link into the via node and out of it along the to-link; nor may the graph hold that turn at all,
// at any copy of the via node. A u-turn ban onto the road it came by, with equal end nodes, has no place
// in the graph and is not checked.
TEST_P(RealMap, ShortestPathsNeverTakeAForbiddenTurn) {
    const std::vector<TurnRestriction> restrictions = statedRestrictions(m_text);
    const Conversion c(m_text);
    ASSERT_TRUE(c.driver.errors.empty()) << c.driver.errors.front();
    expectFileHoldsTheGraph(c);
    if (HasFatalFailure()) return;
    const MapData& map = c.driver.map();

    std::unordered_map<std::int32_t, std::vector<std::uint32_t>> rawLinksOfRoad;
    for (std::uint32_t i = 0; i < c.driver.rawLinks.size(); ++i)
        rawLinksOfRoad[c.driver.rawRoads[c.driver.rawLinks[i].road].roadId].push_back(i);
    std::unordered_map<std::int32_t, std::vector<std::uint32_t>> nodesOfId;
    for (std::uint32_t i = 0; i < map.routeNodes.size(); ++i) nodesOfId[map.routeNodes[i].nodeId].push_back(i);
    LinkGraph graph(c.file);

    // Stretches of the raw links of `road` that run between `a` and `b` and can be driven from a to b.
    const auto stretches = [&](std::int32_t road, std::int32_t a, std::int32_t b) {
        std::set<Stretch> found;
        const auto it = rawLinksOfRoad.find(road);
        if (it == rawLinksOfRoad.end()) return found;
        for (const std::uint32_t i : it->second) {
            const RouteLink& link = c.driver.rawLinks[i];
            const std::int32_t from = c.driver.rawNodes[link.fromNode].nodeId;
            const std::int32_t to = c.driver.rawNodes[link.toNode].nodeId;
            const bool twoWay = c.driver.rawRoads[link.road].oneWay == 0;
            if ((from == a && to == b) || (twoWay && from == b && to == a))
                found.insert(stretchOf(link, c.driver.rawRoads));
        }
        return found;
    };

    // Whether some copy of the via node is reached along a stretch of `into` and left along one of `onto`:
    // the forbidden turn is then in the graph, whether or not a shortest path takes it.
    const auto turnInGraph = [&](std::int32_t viaId, const std::set<Stretch>& into, const std::set<Stretch>& onto) {
        for (const std::uint32_t n : nodesOfId.at(viaId)) {
            for (const Step& in : graph.arriving(n)) {
                if (!into.contains(stretchOf(c.file.links[in.link], map.roads))) continue;
                for (const Step& out : graph.leaving(n))
                    if (out.link != in.link && onto.contains(stretchOf(c.file.links[out.link], map.roads))) return true;
            }
        }
        return false;
    };

    std::size_t checked = 0;
    std::vector<std::string> inGraph;
    std::vector<std::string> taken;
    std::size_t noPath = 0;
    for (const TurnRestriction& r : restrictions) {
        const auto [fromId, viaId, toId] = r.trafficPoints;
        const auto [fromRoad, toRoad] = r.trafficRoads;
        if (fromRoad == toRoad && fromId == toId) continue;
        const std::set<Stretch> into = stretches(fromRoad, fromId, viaId);
        const std::set<Stretch> onto = stretches(toRoad, viaId, toId);
        if (into.empty() || onto.empty()) continue;
        ++checked;
        const std::string named = fmt::format("{},{},{} roads {},{}", fromId, viaId, toId, fromRoad, toRoad);
        if (turnInGraph(viaId, into, onto)) inGraph.push_back(named);
        const std::int32_t target = toId;  // clang 14 captures no structured binding
        const std::optional<std::vector<Step>> path = graph.shortestPath(
            nodesOfId.at(fromId), [&](std::uint32_t node) { return map.routeNodes[node].nodeId == target; });
        if (!path) {
            ++noPath;
            continue;
        }
        // The file's roads are the map's (checked above), so the map's polyline positions name stretches.
        for (std::size_t i = 1; i < path->size(); ++i) {
            const RouteLink& in = c.file.links[(*path)[i - 1].link];
            const RouteLink& out = c.file.links[(*path)[i].link];
            const std::uint32_t at = (*path)[i].forward ? out.fromNode : out.toNode;
            if (map.routeNodes[at].nodeId == viaId && into.contains(stretchOf(in, map.roads)) &&
                onto.contains(stretchOf(out, map.roads))) {
                taken.push_back(named);
                break;
            }
        }
    }
    RecordProperty("restrictions", int(restrictions.size()));
    RecordProperty("checked", int(checked));
    RecordProperty("forbiddenTurnsInGraph", int(inGraph.size()));
    RecordProperty("forbiddenTurnsTaken", int(taken.size()));
    RecordProperty("withoutPath", int(noPath));
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(taken.size(), 0u) << "forbidden turn taken by the shortest path in " << taken.size() << " of " << checked
                                << " checked restrictions (" << noPath
                                << " without a path); TraffPoints and TraffRoads: " << firstTen(taken);
    EXPECT_EQ(inGraph.size(), 0u) << "forbidden turn left in the graph for " << inGraph.size() << " of " << checked
                                  << " checked restrictions; TraffPoints and TraffRoads: " << firstTen(inGraph);
}

// The address tool, then the converter: every address point has a position and a record, every house of
// the street index names a record, and a look-up in the file finds a sample of the address points'
// houses at their positions.
TEST_P(RealMap, AddressPointsReachTheStreetIndexWithAPosition) {
    housepick::test::MemorySource input(m_text);
    housepick::test::StringSink copy;
    const std::string points = housepick::scanInput(input, copy).points;
    const Conversion c(copy.bytes + points);
    ASSERT_TRUE(c.driver.errors.empty()) << c.driver.errors.front();
    const MapData& map = c.driver.map();

    std::size_t addressPoints = 0;
    std::size_t withoutPosition = 0;
    for (const MapPoint& p : map.points) {
        if (p.type != kAddressType) continue;
        ++addressPoints;
        if (!p.hasPosition) ++withoutPosition;
    }
    std::size_t addressRecords = 0;
    for (const PointRecord& p : c.file.points) addressRecords += p.type == kAddressType ? 1 : 0;
    RecordProperty("addressPoints", int(addressPoints));
    RecordProperty("addressPointsWithoutPosition", int(withoutPosition));
    EXPECT_GT(addressPoints, 0u);
    EXPECT_EQ(withoutPosition, 0u) << "of " << addressPoints << " address points";
    EXPECT_EQ(addressRecords, addressPoints);

    std::size_t houses = 0;
    std::size_t housesWithoutRecord = 0;
    for (const StreetRecord& street : c.file.streets) {
        for (const IndexedPoint& house : street.houses) {
            ++houses;
            if (house.pointOffset == 0) ++housesWithoutRecord;
        }
    }
    EXPECT_EQ(housesWithoutRecord, 0u) << "of " << houses << " houses in the street index";

    // The file's streets and houses are those of the map, in the same order.
    ASSERT_EQ(c.file.streets.size(), map.streets.size());
    // The tool's points follow the file's own, one point per section it wrote.
    std::size_t toolPoints = 0;
    for (std::size_t at = points.find("[POI]"); at != std::string::npos; at = points.find("[POI]", at + 1))
        ++toolPoints;
    ASSERT_GT(toolPoints, 0u);
    const std::size_t firstToolPoint = map.points.size() - toolPoints;
    struct AddressHouse {
        std::uint32_t street, house, point;
    };
    std::vector<AddressHouse> fileHouses;  // of the file's own address points
    std::vector<AddressHouse> toolHouses;  // of the points the tool made
    std::uint32_t s = 0;
    for (const Street& street : map.streets) {
        ASSERT_EQ(c.file.streets[s].houses.size(), street.houses().size());
        std::uint32_t h = 0;
        for (const HouseEntry& house : street.houses()) {
            if (map.points[house.point].type == kAddressType)
                (house.point >= firstToolPoint ? toolHouses : fileHouses).push_back({s, h, house.point});
            ++h;
        }
        ++s;
    }
    EXPECT_FALSE(toolHouses.empty());
    std::vector<AddressHouse> sample;
    for (const std::vector<AddressHouse>* group : {&toolHouses, &fileHouses}) {
        const std::size_t every = std::max<std::size_t>(1, group->size() / 40);
        for (std::size_t i = 0; i < group->size(); i += every) sample.push_back((*group)[i]);
    }
    std::vector<std::string> notFound;
    for (const auto& [street, house, mapPoint] : sample) {
        const StreetRecord& record = c.file.streets[street];
        const std::string name = inspect::decodeText(c.file.header.codePage, record.name).utf8;
        const std::string number = inspect::decodeText(c.file.header.codePage, record.houses[house].text).utf8;
        const std::vector<inspect::Found> found = inspect::findHouses(c.file, name, number).found;
        const bool listed =
            std::any_of(found.begin(), found.end(),
                        [&, s = street, h = house](const inspect::Found& f) { return f.group == s && f.item == h; });
        const std::uint32_t point = record.houses[house].point;
        const bool atItsPosition = point != kNoRecord && c.file.points[point].lon == map.points[mapPoint].lon &&
                                   c.file.points[point].lat == map.points[mapPoint].lat;
        if (!listed || !atItsPosition) notFound.push_back(name + " " + number);
    }
    EXPECT_EQ(notFound.size(), 0u) << "of " << sample.size()
                                   << " sampled houses not found at a position: " << firstTen(notFound);
}

INSTANTIATE_TEST_SUITE_P(Maps, RealMap,
                         ::testing::Values("liechtenstein-2013.mp", "moscow-2013.mp", "copenhagen-2011.mp",
                                           "andorra-2021.mp", "monaco-2016.mp"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string name = p.param;
                             name = name.substr(0, name.find('-'));
                             name[0] = char(name[0] - 'a' + 'A');
                             return name;
                         });

}  // namespace
}  // namespace zelm::convert
