#include "convert/pipeline.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/files.hpp"
#include "../support/recording_driver.hpp"
#include "map/errors.hpp"
#include "mp/line_source.hpp"

namespace zelm::convert {
namespace {

namespace fs = std::filesystem;
using test::ProgressEvent;
using test::readAll;
using test::RecordingDriver;
using test::TempFolder;
using test::writeAll;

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
    EXPECT_EQ(r.files(), 3u);                   // input, output, report: no temporary left
    EXPECT_EQ(driver.map().points.size(), 2u);  // the map stays filled
    EXPECT_EQ(driver.events.front().kind, ProgressEvent::Kind::open);
    EXPECT_EQ(driver.events.back().kind, ProgressEvent::Kind::close);
}

TEST(Pipeline, ReadingLoopStatesAndMarkers) {
    struct Case {
        std::string text;
        std::size_t points;
        std::size_t polygons;
    };
    const std::vector<Case> cases = {
        {poi("1,2") + kHeader + poi("1,2"), 1, 0},                                   // before the header: ignored
        {"[IMG ID]\nLevels=2\nLevel0=24\nLevel1=22\n[END]\n" + poi("1,2"), 0, 0},    // header without a name
        {"[IMG ID]\nLevel0=24\n[END]\n" + poi("1,2") + kHeader + poi("1,2"), 1, 0},  // a later named header
        {kHeader + " ;[POI]\nType=0x2f01\nData0=(1,2)\n[END]\n", 1, 0},              // a blank first: no comment
        {kHeader + ";[POI]\nType=0x2f01\nData0=(1,2)\n[END]\n", 0, 0},
        {kHeader + "[POI][POLYGON]\nData0=(1,2)\n[END]\nData0=(3,4)\n[END]\n", 1, 1},
        {kHeader + "[RGN10]\nData0=(1,2)\n[END-RGN10]\n[RGN80]\nData0=(1,2)\n[END]\n", 1, 1},
        {kHeader + "[IMG ID]\nName=Other\n" + poi("1,2"), 1, 0},  // in the body "[IMG ID]" is nothing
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
    const std::uint64_t pumpsOfReading = 1 + 25;  // the loop's first pump, then the first line of each section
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
    EXPECT_EQ(driver.errors,
              (std::vector<std::string>{"Карта не может быть записана: карта с 32 уровнями (не более 30)"}));
    EXPECT_EQ(r.output(), "old");
    EXPECT_FALSE(r.reportWritten());
    EXPECT_EQ(r.files(), 2u);
}

TEST(Pipeline, HugeGridIsOutOfMemoryAndSaysWhy) {
    RecordingDriver driver;
    ConversionRun r;
    EXPECT_EQ(r.go(driver, kHeader + poi("-80,-170") + poi("80,170")), Outcome::failed);
    EXPECT_EQ(driver.errors, (std::vector<std::string>{"Недостаточно памяти для конвертирования карты"}));
    // 340 degrees of cells of 0.002 degrees along, 160 across.
    EXPECT_EQ(driver.reasons,
              (std::vector<std::string>{"level 0 would have 1.4e10 cells: the map spans -170..170 E, -80..80 N"}));
    EXPECT_EQ(r.output(), "old");
    EXPECT_TRUE(driver.map().points.empty());
}

// A map whose file would pass 2 GiB fails as soon as that is certain, before the lists that would
// show it are made: by the cell tables of its grids alone (two levels of cells 0.002 degrees wide over
// 55 x 38 degrees), or by a polygon that covers more cells than the rest of the file may hold (a
// rectangle over the same extent; a background polygon of 20 x 30 degrees). On any number of threads.
TEST(Pipeline, MapsTheFileCannotHoldFailBeforeTheirListsAreMade) {
    const std::string oneLevel = "[IMG ID]\nName=Wide\nLevels=2\nLevel0=24\nLevel1=22\n[END-IMG ID]\n";
    const std::string twoLevels = "[IMG ID]\nName=Wide\nLevels=3\nLevel0=24\nLevel1=24\nLevel2=22\n[END-IMG ID]\n";
    const std::string corners = poi("0,0") + poi("55,38");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"cell tables", twoLevels + corners},
        {"a polygon over the whole grid",
         oneLevel + corners + "[POLYGON]\nType=0x1\nData0=(0,0),(55,0),(55,38),(0,38)\n[END]\n"},
        {"a background polygon", oneLevel + "[POLYGON]\nType=0x4b\nData0=(40,10),(60,10),(60,40),(40,40)\n[END]\n"},
    };
    for (const auto& [what, text] : cases) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << what << ", " << threads << " threads");
            RecordingDriver driver;
            ConversionRun r;
            r.request.threads = threads;
            EXPECT_EQ(r.go(driver, text), Outcome::failed);
            EXPECT_EQ(driver.errors, (std::vector<std::string>{"Карта не может быть записана: файл больше 2 ГБ"}));
            EXPECT_EQ(r.output(), "old");
            EXPECT_EQ(r.files(), 2u);
        }
    }
}

// The same in a process of its own, so that what the conversion took is its own: under a second of
// processor time and under 100 MB, where they took tens of gigabytes before being refused at the end.
TEST(Pipeline, MapsTheFileCannotHoldFailInLittleTimeAndMemory) {
    const std::string oneLevel = "[IMG ID]\nName=Wide\nLevels=2\nLevel0=24\nLevel1=22\n[END-IMG ID]\n";
    const std::vector<std::string> maps = {
        oneLevel + poi("0,0") + poi("55,38") + "[POLYGON]\nType=0x1\nData0=(0,0),(55,0),(55,38),(0,38)\n[END]\n",
        oneLevel + "[POLYGON]\nType=0x4b\nData0=(40,10),(60,10),(60,40),(40,40)\n[END]\n",
    };
    for (const std::string& text : maps) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordingDriver driver;
            ConversionRun r;
            const bool refused =
                r.go(driver, text) == Outcome::failed && r.output() == "old" &&
                driver.errors == std::vector<std::string>{"Карта не может быть записана: файл больше 2 ГБ"};
            std::_Exit(refused ? 0 : 1);
        }
        int status = 0;
        struct rusage used {};
        ASSERT_EQ(::wait4(child, &status, 0, &used), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused as it should be";
        const double seconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                               double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
        EXPECT_LT(seconds, 1.0);
        EXPECT_LT(used.ru_maxrss, 100 * 1024);  // kilobytes
    }
}

// Lists that would take more memory than there is fail as out of memory, and say so.
TEST(Pipeline, ListsBeyondTheMemoryAreOutOfMemory) {
    const std::string text = "[IMG ID]\nName=Big\nLevels=2\nLevel0=24\nLevel1=22\n[END-IMG ID]\n"
                             "[POLYGON]\nType=0x4b\nData0=(40,10),(42,10),(42,12),(40,12)\n[END]\n";
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        RecordingDriver driver;
        mp::MemorySource source(text);
        ConvertOptions options;
        options.threads = threads;
        options.listMemoryBytes = std::uint64_t{1} << 20;  // 32768 entries; the polygon covers a million cells
        try {
            (void)convertMp(driver.map(), driver, source, options);
            ADD_FAILURE() << "converted";
        } catch (const OutOfMemoryError& e) {
            EXPECT_EQ(e.cause, OutOfMemoryError::Cause::lists);
            EXPECT_EQ(e.limitBytes, options.listMemoryBytes);
            EXPECT_GT(e.entries, 32768u);
        }
    }
}

// Runs of lines that the reading loop passes over without a test of the abort flag (NUL bytes, comments,
// lines that are empty as C strings, a file without a header) still end at the user's abort: the flag
// is tested at every block the reader fetches. The abort comes at the test before the second block
// (after the header, whose end the loop tests, at the one after that).
TEST(Pipeline, AbortEndsRunsOfSkippedLines) {
    const std::size_t bytes = std::size_t{3} << 20;  // three blocks
    const auto repeated = [&](std::string text, const std::string& line) {
        while (text.size() < bytes) text += line;
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        std::uint64_t abortAtCheck;
    };
    const std::vector<Case> cases = {
        {"NUL bytes", std::string(bytes, '\0'), 2},
        {"comments", repeated("", ";\n"), 2},
        {"lines empty as C strings", repeated("", std::string("\0\n", 2)), 2},
        {"comments after the header", repeated(kHeader, "; nothing\n"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDriver driver;
        driver.abortAtCheck = c.abortAtCheck;
        mp::MemorySource source(c.text);
        driver.openProgress();
        EXPECT_FALSE(convertMp(driver.map(), driver, source).has_value());
        EXPECT_EQ(driver.abortChecks, c.abortAtCheck);  // the reading ended at that test
    }
}

// An input written to while it is read is refused: what was read of it is no one version of it.
TEST(Pipeline, AnInputThatChangesWhileItIsReadIsRefused) {
    // Appends to the input at the first pump of the reading.
    class AppendingDriver final : public Driver {
    public:
        explicit AppendingDriver(std::string path) : m_path(std::move(path)) {}
        bool abortRequested() const override { return false; }
        void pumpMessages() override {
            if (!m_appended) std::ofstream(m_path, std::ios::app) << poi("3,4");
            m_appended = true;
        }
        ProgressDisplay& progress() override { return m_progress; }
        void errorBox(std::string_view text) override { errors.emplace_back(text); }
        std::vector<std::string> errors;

    private:
        std::string m_path;
        bool m_appended = false;
        NullProgress m_progress;
    };
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        TempFolder dir;
        writeAll(dir.path / "in.mp", kHeader + poi("1,2"));
        writeAll(dir.path / "out.zelm", "old");
        Request request{dir.file("in.mp"), dir.file("out.zelm"), 5, dir.file("buildlog.html"), threads};
        AppendingDriver driver(request.inputPath);
        MapData map;
        EXPECT_EQ(run(driver, map, request), Outcome::failed);
        EXPECT_EQ(driver.errors,
                  (std::vector<std::string>{"Файл " + request.inputPath + " изменился во время чтения"}));
        EXPECT_EQ(readAll(dir.path / "out.zelm"), "old");
        EXPECT_FALSE(fs::exists(dir.path / "buildlog.html"));
    }
}

// The report never goes over the input or the map; nothing is touched.
TEST(Pipeline, AReportOverTheInputOrTheOutputIsRefused) {
    for (const char* report : {"in.mp", "out.zelm"}) {
        SCOPED_TRACE(report);
        RecordingDriver driver;
        ConversionRun r;
        writeAll(r.dir.path / "in.mp", kHeader);
        writeAll(r.dir.path / "out.zelm", "old");
        r.request = Request{r.dir.file("in.mp"), r.dir.file("out.zelm"), 5, r.dir.file(report)};
        EXPECT_EQ(run(driver, driver.map(), r.request), Outcome::failed);
        EXPECT_EQ(driver.errors, (std::vector<std::string>{"Ошибка buildlog.html"}));
        EXPECT_EQ(readAll(r.dir.path / "in.mp"), kHeader);
        EXPECT_EQ(r.output(), "old");
        EXPECT_TRUE(driver.events.empty());  // refused before anything began
    }
}

TEST(Pipeline, SecondConversionStartsFromAnEmptyMap) {
    RecordingDriver driver;
    ConversionRun first;
    first.go(driver, kHeader + poi("55.5,37.5", "0x2f01", "First") +
                         "[Restrict]\nNod=1\nTraffPoints=1,2,3\nTraffRoads=1,2\n[END-Restrict]\n");
    ConversionRun second;
    second.go(driver, kHeader + poi("10,20", "0x2f02", "Second"));
    RecordingDriver fresh;
    ConversionRun alone;
    alone.go(fresh, kHeader + poi("10,20", "0x2f02", "Second"));
    EXPECT_EQ(second.output(), alone.output());
    EXPECT_EQ(driver.map().points.size(), 1u);
}

// Two roads meeting at a junction that a restriction names, so that the routing graph is built while
// the object records are written (on more than one thread), and a polyline of 65536 vertices.
std::string roadsAndTooLongLine() {
    std::string text = kHeader;
    for (const char* road : {"1", "2"}) {
        text += std::string("[POLYLINE]\nType=0x1\nRoadID=") + road + "\nData0=(5,3),(5.0" + road + ",3.0" + road +
                ")\nNod1=0,1,0\nNod2=1," + road + "0,0\n[END]\n";
    }
    text += "[Restrict]\nNod=1\nTraffPoints=10,1,20\nTraffRoads=1,2\n[END-Restrict]\n";
    // Pairs as short as they come ("(lat,lon" needs no ')'), so that the line stays within its limit.
    text += "[POLYLINE]\nType=0x2\nData0=";
    for (int i = 0; i < 65536; ++i) text += "(5,3";
    return text + "\n[END]\n";
}

// Whatever fails while the records are written beside the routing graph ends the conversion as it
// would on one thread: a shape the file cannot hold, a write that fails; the old output stays.
TEST(Pipeline, FailuresOfTheRecordsWrittenBesideTheGraphEndTheConversion) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        RecordingDriver driver;
        ConversionRun r;
        r.request.threads = threads;
        EXPECT_EQ(r.go(driver, roadsAndTooLongLine()), Outcome::failed);
        EXPECT_EQ(driver.errors,
                  (std::vector<std::string>{"Карта не может быть записана: объект с 65536 вершинами (строка 29)"}));
        EXPECT_EQ(r.output(), "old");
        EXPECT_EQ(r.files(), 2u);

        // The first write goes to the cell tables, among the records.
        struct FailingSink final : ByteSink {
            void writeAt(std::uint64_t, std::span<const std::uint8_t>) override { throw WriteError("m.zelm", 28); }
        } sink;
        RecordingDriver writing;
        const std::string text = kHeader + poi("5.01,3.01") + roadsAndTooLongLine().substr(kHeader.size(), 300);
        mp::MemorySource source(text);
        writing.openProgress();
        ConvertOptions options;
        options.threads = threads;
        options.sink = &sink;
        EXPECT_THROW((void)convertMp(writing.map(), writing, source, options), WriteError);
    }
}

TEST(Pipeline, SameBytesTwice) {
    RecordingDriver a;
    RecordingDriver b;
    const std::string text = kHeader + poi("55.5,37.5") + poi("55.51,37.52", "0x2800", "1");
    EXPECT_EQ(convertText(a, text), convertText(b, text));
}

}  // namespace
}  // namespace zelm::convert
