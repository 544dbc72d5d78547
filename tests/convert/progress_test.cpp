// What the progress display is told during a whole conversion: with one thread the stages' own
// sequence, call for call; with several, bars that get their ranges, move forward while their stage
// runs and end where one thread ends them, and counters that count while the parts are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/generated_map.hpp"
#include "../support/recording_driver.hpp"
#include "convert/pipeline.hpp"
#include "mp/line_source.hpp"

namespace zelm::convert {
namespace {

using test::ProgressEvent;
using test::RecordingDriver;
using Kind = ProgressEvent::Kind;

std::optional<Converted> convertText(RecordingDriver& driver, mp::ByteSource& source, int threads,
                                     std::uint64_t minPartBytes = std::uint64_t{1} << 20) {
    driver.openProgress();
    ConvertOptions options;
    options.threads = threads;
    options.minPartBytes = minPartBytes;
    return convertMp(driver.map(), driver, source, options);
}

ProgressEvent pump() { return {Kind::pump}; }
ProgressEvent stage(Stage s) { return {Kind::stage, int(s)}; }
ProgressEvent range(Bar bar, std::int64_t max) { return {Kind::range, int(bar), max}; }
ProgressEvent position(Bar bar, std::int64_t p) { return {Kind::position, int(bar), p}; }
ProgressEvent counter(Counter c, std::int64_t v) { return {Kind::counter, int(c), v}; }
ProgressEvent showCounts() { return {Kind::showCounts}; }

TEST(Progress, OneThreadTellsTheDisplayTheStagesSequenceCallForCall) {
    const std::string text =
        "[IMG ID]\nName=Test\nLevels=3\nLevel0=24\nLevel1=22\nLevel2=20\n[END-IMG ID]\n"
        "[POI]\nType=0x2f01\nData0=(55.1,12.1)\n[END]\n"
        "[POLYLINE]\nType=0x1\nEndLevel=1\nData0=(55.1,12.1),(55.2,12.2)\nData0=(55.3,12.3),(55.2,12.2)\n[END]\n"
        "[POLYGON]\nType=0x13\nData0=(55.0,12.0),(55.1,12.0),(55.1,12.1)\n[END]\n";
    RecordingDriver driver;
    driver.recordPumps = true;
    driver.recordStages = true;
    mp::MemorySource source(text);
    ASSERT_TRUE(convertText(driver, source, 1));

    // Level 0 holds all three objects; level 1 only the polyline (its end level is 1).
    const std::vector<ProgressEvent> levelZero = {
        range(Bar::point, 0),   pump(), position(Bar::point, 0),   position(Bar::point, 0),
        range(Bar::line, 0),    pump(), position(Bar::line, 0),    position(Bar::line, 0),
        range(Bar::polygon, 0), pump(), position(Bar::polygon, 0), position(Bar::polygon, 0),
        position(Bar::level, 1)};
    std::vector<ProgressEvent> want = {{Kind::open},
                                       stage(Stage::reading),
                                       pump(),
                                       position(Bar::loading, 0),
                                       showCounts(),  // the header's line, the loop's first
                                       pump(),
                                       counter(Counter::point, 1),  // the point reader pumps on its first line
                                       counter(Counter::line, 1),
                                       showCounts(),
                                       counter(Counter::line, 2),  // shown when a Data line starts the next
                                       counter(Counter::polygon, 1),
                                       position(Bar::loading, 0),
                                       showCounts(),  // the end of the reading
                                       stage(Stage::levels),
                                       range(Bar::level, 2)};
    want.insert(want.end(), levelZero.begin(), levelZero.end());
    const std::vector<ProgressEvent> levelOne = {
        range(Bar::point, 0),      pump(),
        position(Bar::point, 0),   position(Bar::point, 0),
        range(Bar::line, 0),       pump(),
        position(Bar::line, 0),    position(Bar::line, 0),
        range(Bar::polygon, 0),    pump(),
        position(Bar::polygon, 0), position(Bar::polygon, 0),
        position(Bar::level, 2),   position(Bar::point, 0),
        position(Bar::polygon, 0), position(Bar::line, 0),  // after the levels
        stage(Stage::routing),     stage(Stage::writing)};  // no road nodes: the routing bar stays untouched
    want.insert(want.end(), levelOne.begin(), levelOne.end());
    EXPECT_EQ(driver.events, want);
}

// The bytes of a map whose parts are read only as fast as the pumps allow: a read on a worker thread
// takes at most 64 KiB and waits for a permit (50 ms at most, so that nothing can hang), and every pump
// hands out one permit per thread. The calling thread's own reads (the header, the search for cuts) do
// not wait. So the parts are read over many ticks whatever the machine's speed.
class PacedSource final : public mp::ByteSource {
public:
    PacedSource(std::string_view bytes, int permitsPerPump) : m_bytes(bytes), m_permitsPerPump(permitsPerPump) {}
    std::size_t read(char* into, std::size_t capacity) override { return m_bytes.read(into, capacity); }
    [[nodiscard]] std::uint64_t randomAccessSize() const override { return m_bytes.randomAccessSize(); }
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t capacity) const override {
        if (std::this_thread::get_id() != m_caller) {
            std::unique_lock lock(m_mutex);
            m_granted.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_permits > 0; });
            if (m_permits > 0) --m_permits;
            capacity = std::min<std::size_t>(capacity, std::size_t{64} << 10);
        }
        return m_bytes.readAt(offset, into, capacity);
    }
    void pumped() {
        {
            const std::lock_guard lock(m_mutex);
            m_permits = m_permitsPerPump;
        }
        m_granted.notify_all();
    }

private:
    mp::MemorySource m_bytes;
    int m_permitsPerPump;
    std::thread::id m_caller = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_granted;
    mutable int m_permits = 0;
};

// The events of each stage, by the stage announcements.
std::vector<std::vector<ProgressEvent>> byStage(const std::vector<ProgressEvent>& events) {
    std::vector<std::vector<ProgressEvent>> stages(std::size_t(Stage::done) + 1);
    std::size_t current = 0;
    for (const ProgressEvent& e : events) {
        if (e.kind == Kind::stage) current = std::size_t(e.which);
        else stages[current].push_back(e);
    }
    return stages;
}

std::vector<std::int64_t> valuesOf(const std::vector<ProgressEvent>& events, Kind kind, int which) {
    std::vector<std::int64_t> out;
    for (const ProgressEvent& e : events)
        if (e.kind == kind && e.which == which) out.push_back(e.value);
    return out;
}

// The counter values each showCounts() put on the screen, in order.
std::vector<std::array<std::int64_t, kCounterCount>> shownCounts(const std::vector<ProgressEvent>& events) {
    std::array<std::int64_t, kCounterCount> set{};
    std::vector<std::array<std::int64_t, kCounterCount>> shown;
    for (const ProgressEvent& e : events) {
        if (e.kind == Kind::counter) set[std::size_t(e.which)] = e.value;
        if (e.kind == Kind::showCounts) shown.push_back(set);
    }
    return shown;
}

TEST(Progress, ManyThreadsShowTheWorkOfEveryStageAsItIsDone) {
    test::GeneratedMapSize size;
    size.points = 20000;
    size.roads = 2000;
    size.polygons = 1000;
    size.restrictions = 200;
    const std::string text = test::generatedMap(size);
    constexpr int kThreads = 4;
    constexpr std::uint64_t kPartBytes = 100000;
    ASSERT_GT(text.size() / kPartBytes, 4u * kThreads) << "as many parts as the reading makes";

    RecordingDriver one;
    one.recordStages = true;
    mp::MemorySource whole(text);
    const std::optional<Converted> alone = convertText(one, whole, 1);
    ASSERT_TRUE(alone);

    RecordingDriver many;
    many.recordStages = true;
    PacedSource paced(text, kThreads);
    many.onPump = [&paced] { paced.pumped(); };
    const std::optional<Converted> shared = convertText(many, paced, kThreads, kPartBytes);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->bytes, alone->bytes);

    const MapData& map = many.map();
    const auto stages = byStage(many.events);
    const auto& reading = stages[std::size_t(Stage::reading)];
    const auto& levels = stages[std::size_t(Stage::levels)];
    const auto& routing = stages[std::size_t(Stage::routing)];

    // Every bar and counter moves only forward within its stage.
    for (const auto& events : {reading, levels, routing})
        for (int bar = 0; bar < kBarCount; ++bar) {
            SCOPED_TRACE("bar " + std::to_string(bar));
            const std::vector<std::int64_t> positions = valuesOf(events, Kind::position, bar);
            EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        }

    // Reading: the loading bar follows the bytes read up to the file's end; the counters count the
    // objects read while the parts are read, and end at the totals.
    const std::vector<std::int64_t> loading = valuesOf(reading, Kind::position, int(Bar::loading));
    ASSERT_FALSE(loading.empty());
    EXPECT_EQ(loading.back(), std::int64_t(text.size() / 100000));
    EXPECT_GE(std::set<std::int64_t>(loading.begin(), loading.end() - 1).size(), 3u)
        << "moving while the parts are read";
    const auto shown = shownCounts(reading);
    ASSERT_FALSE(shown.empty());
    const std::array<std::int64_t, kCounterCount> totals = {
        std::int64_t(map.points.size()), std::int64_t(map.polylines.size()), std::int64_t(map.polygons.size())};
    EXPECT_EQ(shown.back(), totals);
    std::set<std::int64_t> pointsBefore;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t c = 0; i > 0 && c < totals.size(); ++c)
            EXPECT_LE(shown[i - 1][c], shown[i][c]) << "counter " << c;
        if (shown[i][0] > 0 && shown[i][0] < totals[0]) pointsBefore.insert(shown[i][0]);
    }
    EXPECT_GE(pointsBefore.size(), 3u) << "counts shown before the reading ends";

    // Levels: the ranges of one thread, the ends of one thread.
    const auto levelCount = std::int64_t(map.levels.size());
    EXPECT_EQ(valuesOf(levels, Kind::range, int(Bar::level)), std::vector<std::int64_t>{levelCount});
    EXPECT_EQ(valuesOf(levels, Kind::position, int(Bar::level)).back(), levelCount);
    const std::pair<Bar, std::int64_t> kinds[] = {
        {Bar::point, totals[0]}, {Bar::line, totals[1]}, {Bar::polygon, totals[2]}};
    for (const auto& [bar, count] : kinds) {
        SCOPED_TRACE("bar " + std::to_string(int(bar)));
        const std::vector<std::int64_t> ranges = valuesOf(levels, Kind::range, int(bar));
        ASSERT_FALSE(ranges.empty());
        for (const std::int64_t r : ranges) EXPECT_EQ(r, count / 10);
        EXPECT_EQ(valuesOf(levels, Kind::position, int(bar)).back(), count / 10);
    }

    // Routing runs on one thread whatever the count: the same bar moves as with one thread.
    const auto routingAlone = byStage(one.events)[std::size_t(Stage::routing)];
    EXPECT_FALSE(valuesOf(routing, Kind::position, int(Bar::routing)).empty());
    EXPECT_EQ(routing, routingAlone);
}

// A polyline section that no shape end line closes reads on through the point sections after it, so
// the first part does not end cleanly and the rest of the file is read again as one part: the loading
// bar holds until that reading passes what was shown, and never moves back.
TEST(Progress, PartReadAgainDoesNotMoveTheLoadingBarBack) {
    std::string text = "[IMG ID]\nName=Test\nLevels=2\nLevel0=24\nLevel1=22\n[END-IMG ID]\n"
                       "[POLYLINE]\nType=0x1\nData0=(55.1,12.1),(55.2,12.2)\n[END-RGN10]\n";
    while (text.size() < 1500000) text += "[RGN10]\nType=0x2f01\nData0=(55.1,12.1)\n[END-RGN10]\n";
    RecordingDriver driver;
    driver.recordStages = true;
    PacedSource paced(text, 4);
    driver.onPump = [&paced] { paced.pumped(); };
    ASSERT_TRUE(convertText(driver, paced, 4, 100000));
    // As one thread reads it: every point section's Data line is another polyline.
    ASSERT_TRUE(driver.map().points.empty());
    ASSERT_GT(driver.map().polylines.size(), 20000u);
    const std::vector<std::int64_t> loading =
        valuesOf(byStage(driver.events)[std::size_t(Stage::reading)], Kind::position, int(Bar::loading));
    EXPECT_TRUE(std::is_sorted(loading.begin(), loading.end()));
    EXPECT_EQ(loading.back(), std::int64_t(text.size() / 100000));
}

}  // namespace
}  // namespace zelm::convert
