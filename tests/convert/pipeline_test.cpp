#include "convert/pipeline.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/files.hpp"
#include "../support/recording_driver.hpp"
#include "mp/line_source.hpp"

namespace zelm::convert {
namespace {

namespace fs = std::filesystem;
using test::readAll;
using test::TempFolder;
using test::writeAll;
using test::ProgressEvent;
using test::RecordingDriver;

const std::string kHeader = "[IMG ID]\nName=Test\nLevels=3\nLevel0=24\nLevel1=22\nLevel2=20\n[END-IMG ID]\n";

std::string poi(const char* coords, const char* type = "0x2f01", const char* label = "Cafe") {
    return std::string("[POI]\nType=") + type + "\nLabel=" + label + "\nData0=(" + coords + ")\n[END]\n";
}

// Runs a whole conversion of `mp` inside a fresh folder; the old output holds "old" beforehand.
struct ConversionRun {
    TempFolder dir;
    Request request;
    Outcome outcome{};
    Outcome go(RecordingDriver& driver, const std::string& mp) {
        writeAll(dir.path / "in.mp", mp);
        writeAll(dir.path / "out.zelm", "old");
        request.inputPath = dir.file("in.mp");
        request.outputPath = dir.file("out.zelm");
        request.reportPath = dir.file("buildlog.html");
        outcome = run(driver, driver.map(), request);
        return outcome;
    }
    [[nodiscard]] std::string output() const { return readAll(dir.path / "out.zelm"); }
    [[nodiscard]] bool reportWritten() const { return fs::exists(dir.path / "buildlog.html"); }
    [[nodiscard]] std::size_t files() const {
        return std::size_t(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()));
    }
};

std::vector<std::uint8_t> convertText(RecordingDriver& driver, const std::string& mp, int g = 5) {
    mp::MemorySource source(mp);
    driver.openProgress();
    ConvertOptions options;
    options.granularityIndex = g;
    auto converted = convertMp(driver.map(), driver, source, options);
    return converted ? std::move(converted->bytes) : std::vector<std::uint8_t>{};
}

TEST(Pipeline, ConvertsAndReportsAndReplacesTheOutput) {
    RecordingDriver driver;
    ConversionRun r;
    EXPECT_EQ(r.go(driver, kHeader + poi("55.5,37.5") + poi("55.6,37.6")), Outcome::done);
    EXPECT_TRUE(driver.errors.empty());
    EXPECT_EQ(r.output().substr(0, 4), "ZELM");
    EXPECT_TRUE(r.reportWritten());
    EXPECT_EQ(r.files(), 3u);  // input, output, report: no temporary left
    EXPECT_EQ(driver.map().points.size(), 2u);  // the map stays filled
    EXPECT_EQ(driver.events.front().kind, ProgressEvent::Kind::open);
    EXPECT_EQ(driver.events.back().kind, ProgressEvent::Kind::close);
}

TEST(Pipeline, ReadingLoopStatesAndMarkers) {
    struct Case { std::string text; std::size_t points; std::size_t polygons; };
    const std::vector<Case> cases = {
        {poi("1,2") + kHeader + poi("1,2"), 1, 0},                                   // before the header: ignored
        {"[IMG ID]\nLevels=2\nLevel0=24\nLevel1=22\n[END]\n" + poi("1,2"), 0, 0},    // header without a name
        {"[IMG ID]\nLevel0=24\n[END]\n" + poi("1,2") + kHeader + poi("1,2"), 1, 0},  // a later named header
        {kHeader + " ;[POI]\nType=0x2f01\nData0=(1,2)\n[END]\n", 1, 0},             // a blank first: no comment
        {kHeader + ";[POI]\nType=0x2f01\nData0=(1,2)\n[END]\n", 0, 0},
        {kHeader + "[POI][POLYGON]\nData0=(1,2)\n[END]\nData0=(3,4)\n[END]\n", 1, 1},
        {kHeader + "[RGN10]\nData0=(1,2)\n[END-RGN10]\n[RGN80]\nData0=(1,2)\n[END]\n", 1, 1},
        {kHeader + "[IMG ID]\nName=Other\n" + poi("1,2"), 1, 0},                    // in the body "[IMG ID]" is nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingDriver driver;
        convertText(driver, c.text);
        EXPECT_EQ(driver.map().points.size(), c.points);
        EXPECT_EQ(driver.map().polygons.size(), c.polygons);
    }
}

TEST(Pipeline, LoadingBarAndPumpCadence) {
    // 25000 counted lines after the header: the loop moves the bar at lines 0, 10000 and 20000, and
    // once more at the end of reading.
    std::string text = kHeader;
    for (int i = 0; i < 25000; ++i) text += (i % 2 == 0) ? "x\n" : ";comment\nLabel=y\n";
    RecordingDriver driver;
    driver.recordPumps = true;
    convertText(driver, text);
    const auto positions = driver.positions(Bar::loading);
    ASSERT_EQ(positions.size(), 4u);
    const std::int64_t size = std::int64_t(text.size());
    EXPECT_EQ(positions.back(), size / 100000);
    std::size_t pumpsBeforeLevels = 0;
    for (const ProgressEvent& e : driver.events) {
        if (e.kind == ProgressEvent::Kind::range && e.which == int(Bar::level)) break;
        if (e.kind == ProgressEvent::Kind::pump) ++pumpsBeforeLevels;
    }
    // The pump comes before the comment test: at lines 10000 and 20000 a comment line is met first,
    // pumps, and is skipped without counting, so the next line pumps again.
    EXPECT_EQ(pumpsBeforeLevels, 5u);
}

TEST(Pipeline, ProgressSetUpBeforeReading) {
    RecordingDriver driver;
    ConversionRun r;
    std::string text = kHeader + poi("1,2");
    text += std::string(250000 - text.size(), '\n');
    r.request.threads = 1;  // the cadence of one thread
    r.go(driver, text);
    // Range of the loading bar from the input size, level bar 0..100, counters zero and shown.
    const std::vector<ProgressEvent> start(driver.events.begin(), driver.events.begin() + 9);
    const std::vector<ProgressEvent> want = {
        {ProgressEvent::Kind::open},
        {ProgressEvent::Kind::show},
        {ProgressEvent::Kind::range, int(Bar::loading), 2},
        {ProgressEvent::Kind::range, int(Bar::level), 100},
        {ProgressEvent::Kind::counter, int(Counter::point), 0},
        {ProgressEvent::Kind::counter, int(Counter::line), 0},
        {ProgressEvent::Kind::counter, int(Counter::polygon), 0},
        {ProgressEvent::Kind::showCounts},
        {ProgressEvent::Kind::repaint},
    };
    EXPECT_EQ(start, want);
    EXPECT_EQ(driver.ranges(Bar::level).back(), 2);  // "Levels=3": the third level line only gives a scale
    EXPECT_EQ(driver.positions(Bar::level), (std::vector<std::int64_t>{1, 2}));
}

TEST(Pipeline, AbortDuringReadingLeavesThePreviousOutput) {
    RecordingDriver driver;
    driver.abortAtPump = 2;  // the first pump of the point reader
    ConversionRun r;
    EXPECT_EQ(r.go(driver, kHeader + poi("1,2") + poi("3,4")), Outcome::aborted);
    EXPECT_EQ(r.output(), "old");
    EXPECT_FALSE(r.reportWritten());
    EXPECT_EQ(r.files(), 2u);
    EXPECT_TRUE(driver.map().points.empty());
    EXPECT_TRUE(driver.errors.empty());
    EXPECT_EQ(driver.events.back().kind, ProgressEvent::Kind::close);
}

TEST(Pipeline, AbortDuringTheLevelsSetsTheIndexingBarsThenCleansUp) {
    std::string text = kHeader;
    for (int i = 0; i < 25; ++i) text += poi("1,2");
    RecordingDriver probe;
    convertText(probe, text);
    const std::uint64_t pumpsOfReading = 1 + 25 * 4;  // the loop's first pump, then every line of each section
    ASSERT_GT(probe.pumps, pumpsOfReading);

    RecordingDriver driver;
    driver.abortAtPump = pumpsOfReading + 1;  // the first pump of level 0's point assignment
    ConversionRun r;
    r.request.threads = 1;
    EXPECT_EQ(r.go(driver, text), Outcome::aborted);
    EXPECT_TRUE(driver.positions(Bar::level).empty());
    const auto points = driver.positions(Bar::point);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.back(), 2);  // 25 points / 10
    EXPECT_EQ(r.output(), "old");
    EXPECT_FALSE(r.reportWritten());
    EXPECT_TRUE(driver.map().levels.empty());
}

TEST(Pipeline, ErrorsOfTheFiles) {
    {
        RecordingDriver driver;
        Request request{"/nonexistent/in.mp", "", 5, "buildlog.html"};
        EXPECT_EQ(run(driver, driver.map(), request), Outcome::failed);
        EXPECT_EQ(driver.errors, (std::vector<std::string>{"Ошибка создания файла "}));
        EXPECT_TRUE(driver.events.empty());  // no progress display
    }
    {
        TempFolder dir;
        RecordingDriver driver;
        Request request{dir.file("missing.mp"), dir.file("out.zelm"), 5, dir.file("buildlog.html")};
        EXPECT_EQ(run(driver, driver.map(), request), Outcome::failed);
        EXPECT_EQ(driver.errors, (std::vector<std::string>{"Ошибка открытия файла " + dir.file("missing.mp")}));
        EXPECT_FALSE(fs::exists(dir.path / "out.zelm"));  // no empty file left behind
    }
    {
        TempFolder dir;
        RecordingDriver driver;
        Request request{dir.path.string(), dir.file("out.zelm"), 5, dir.file("buildlog.html")};
        EXPECT_EQ(run(driver, driver.map(), request), Outcome::failed);  // a folder is no map
        ASSERT_EQ(driver.errors.size(), 1u);
    }
}

TEST(Pipeline, OutputPathIsFixedUpAndKept) {
    RecordingDriver driver;
    ConversionRun r;
    writeAll(r.dir.path / "in.mp", kHeader);
    r.request = Request{r.dir.file("in.mp"), "sub.map", 5, r.dir.file("buildlog.html")};
    EXPECT_EQ(run(driver, driver.map(), r.request), Outcome::done);
    EXPECT_EQ(r.request.outputPath, r.dir.file("sub.map.zelm"));
    EXPECT_TRUE(fs::exists(r.dir.path / "sub.map.zelm"));
}

TEST(Pipeline, LimitErrorsAreWordedAndLeaveNoFile) {
    std::string header = "[IMG ID]\nName=Many\n";
    for (int i = 0; i < 32; ++i) header += "Level" + std::to_string(i) + "=24\n";
    header += "[END]\n";
    RecordingDriver driver;
    ConversionRun r;
    EXPECT_EQ(r.go(driver, header + poi("1,2")), Outcome::failed);
    EXPECT_EQ(driver.errors, (std::vector<std::string>{"Карта не может быть записана: карта с 32 уровнями (не более 30)"}));
    EXPECT_EQ(r.output(), "old");
    EXPECT_FALSE(r.reportWritten());
    EXPECT_EQ(r.files(), 2u);
}

TEST(Pipeline, HugeGridIsOutOfMemory) {
    RecordingDriver driver;
    ConversionRun r;
    EXPECT_EQ(r.go(driver, kHeader + poi("-80,-170") + poi("80,170")), Outcome::failed);
    EXPECT_EQ(driver.errors, (std::vector<std::string>{"Недостаточно памяти для конвертирования карты"}));
    EXPECT_EQ(r.output(), "old");
    EXPECT_TRUE(driver.map().points.empty());
}

TEST(Pipeline, SecondConversionStartsFromAnEmptyMap) {
    RecordingDriver driver;
    ConversionRun first;
    first.go(driver, kHeader + poi("55.5,37.5", "0x2f01", "First") + "[Restrict]\nNod=1\nTraffPoints=1,2,3\nTraffRoads=1,2\n[END-Restrict]\n");
    ConversionRun second;
    second.go(driver, kHeader + poi("10,20", "0x2f02", "Second"));
    RecordingDriver fresh;
    ConversionRun alone;
    alone.go(fresh, kHeader + poi("10,20", "0x2f02", "Second"));
    EXPECT_EQ(second.output(), alone.output());
    EXPECT_EQ(driver.map().points.size(), 1u);
}

TEST(Pipeline, SameBytesTwice) {
    RecordingDriver a;
    RecordingDriver b;
    const std::string text = kHeader + poi("55.5,37.5") + poi("55.51,37.52", "0x2800", "1");
    EXPECT_EQ(convertText(a, text), convertText(b, text));
}

}  // namespace
}  // namespace zelm::convert
