/*
 * Checks the HTML build report byte for byte, along with its kilobyte format, its object counts
 * per level and the way it reaches the disk. Expected texts are written in UTF-8 and pass through
 * win1251, while map names go in as raw bytes, and expectedReport joins the two. Two random tests
 * hold detail::kilobytes and detail::objectsPerLevel against plain definitions of the same result.
 * The file tests work in a fixture folder and compare what was written with BuildLogBytes, whose
 * bytes the earlier tests pin down.
 */
#include "report/build_log.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

namespace zelm::report {
namespace {

// Windows-1251 bytes of a UTF-8 text, by the system's converter (independent of the report's own).
std::string win1251(std::string_view utf8) {
    // Only EXPECT can be used in here, since ASSERT needs a function that returns void.
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in(utf8);
    // Windows-1251 takes one byte per character and UTF-8 at least one, so the input's size is
    // always room enough. A five-letter Cyrillic word is 10 bytes in and 5 out; outLeft is then 5
    // and the resize below cuts the unused half.
    std::string out(in.size(), '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Kept in UTF-8, so it has to go through win1251, as part of afterName, before it is compared with
// a report.
const std::string kTableHead =
    "<strong>Статистика уровней:</strong><br><table border=1><tr><td>Уровень</td><td>Размер</td>"
    "<td>Точек</td><td>Линий</td><td>Полигонов</td><td>Max точек в ячейке</td>"
    "<td>Max полилиний в ячейке</td><td>Max полигонов в ячейке</td></tr>";

// The end of a report whose counters are all zero, from the close of the level table on. The
// uneven details, such as lines without a unit and no space after "Вершины:", are part of the
// expected bytes and must not be tidied.
const std::string kZeroMemory =
    "</table><br><strong>Использование памяти:</strong><br>POI: 0.00 кб<br>Полилинии: 0.00 кб"
    "<br>Названия: 0.00<br>Вершины:0.00<br>Полигоны: 0.00 кб<br>Названия: 0.00<br>Вершины:0.00"
    "<br>Ячейки: 0.00 кб<br>Уровни: 0.00 кб<br><br>";

// The report of a map named `name` (raw bytes), with its fixed texts given in UTF-8.
std::string expectedReport(std::string_view name, std::string_view afterName) {
    // The name skips the conversion because its bytes are already those of the report; a byte such
    // as FF is not valid UTF-8 and would make iconv fail. It is not escaped either, so callers
    // pass names without markup.
    return win1251("<h2>Конвертирования карты [<strong>") + std::string(name) + win1251(afterName);
}

// Sets just the two fields that decide on which levels a point is counted.
MapPoint pointOn(std::uint8_t dataLevel, std::uint8_t endLevel) {
    MapPoint p;
    p.dataLevel = dataLevel;
    p.endLevel = endLevel;
    return p;
}

MapShape shapeOn(std::uint8_t dataLevel, std::uint8_t endLevel) {
    MapShape s;
    s.dataLevel = dataLevel;
    s.endLevel = endLevel;
    return s;
}

// Lists from (cell, id) pairs.
CellLists lists(std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs) {
    // Nothing is sorted here: the cases list their pairs in ascending order of cell, then id.
    std::vector<std::uint64_t> keys;
    for (const auto& [cell, id] : pairs) keys.push_back(cellKey(cell, id));
    return buildCellLists(keys);
}

// With no levels the table closes right after its header row, and a default WriteResult has to
// give zero for each memory line.
TEST(BuildLog, MapWithoutLevelsHasOnlyTheHeaderRow) {
    MapData map;
    map.mapName = "Town";
    const std::string want =
        expectedReport("Town", "</strong>] завершено<br></h2><strong>Статистика карты:</strong><br>Точек: 0"
                               "<br>Полилиний: 0<br>Полигонов: 0<br>Уровней: 0<br><br>" +
                                   kTableHead + kZeroMemory);
    EXPECT_EQ(BuildLogBytes(map, WriteResult{}), want);
}

TEST(BuildLog, ReportsLevelsGridsFullestCellsAndMemory) {
    MapData map;
    map.mapName = "\xCC\xEE\xF1\xEA\xE2\xE0 \xA8\xFF\x80";  // Windows-1251 bytes, copied as they are

    // Level 0: 3 rows of 5 cells. Level 1: a map without coordinates gives a grid without cells.
    // Level 2: 1x2 cells, nothing listed.
    MapLevel grid;
    // 3 by 5 gives cells 0 to 14, so cell 14 is the last one. The fullest cells hold 3 points
    // (cell 14), 1 polyline (cell 7) and 2 polygons (cell 3), which are the last three columns of
    // row 0.
    grid.latCells = 3;
    grid.lonCells = 5;
    grid.pointCells = lists({{0, 0}, {0, 1}, {4, 0}, {14, 0}, {14, 1}, {14, 2}});
    grid.polylineCells = lists({{7, 1}});
    grid.polygonCells = lists({{2, 0}, {3, 0}, {3, 1}});
    MapLevel noCells;
    // Negative sizes must be printed with their sign, and the maxima of a grid without lists are
    // 0.
    noCells.latCells = -44;
    noCells.lonCells = -44;
    MapLevel empty;
    empty.latCells = 1;
    empty.lonCells = 2;
    map.levels = {grid, noCells, empty};

    // Object counts come from the level ranges and not from the cell lists, so level 1 shows 2
    // points although it has no cells. The point (2, 1) ends before it begins and is on no level,
    // which leaves 2, 2 and 3 points on the three levels. The polygon that starts at level 3 is in
    // the total of 3 but in no row.
    map.points = {pointOn(0, kNoEndLevel), pointOn(2, 2), pointOn(1, 2), pointOn(2, 1), pointOn(0, 0)};
    map.polylines = {shapeOn(1, kNoEndLevel), shapeOn(0, 1)};
    map.polygons = {shapeOn(3, kNoEndLevel), shapeOn(0, 0), shapeOn(2, kNoEndLevel)};

    WriteResult written;
    MapStats& stats = written.stats;
    // Each counter has a different printed value, so that two swapped lines would show. 1152 bytes
    // are 1.125 and print as 1.12, 1408 are 1.375 and print as 1.38: a tie goes to the even digit.
    stats.pointBytes = 1536;
    stats.polylineBytes = 1152;
    stats.polylineLabelBytes = 1408;
    stats.polylineGeometryBytes = 10;
    stats.polygonBytes = 4294967295u;
    stats.polygonLabelBytes = 0;
    stats.polygonGeometryBytes = 1024;
    stats.cellBytes = 102400;
    stats.cellTableBytes = 60;
    written.directory.levelCount = 99;  // not printed

    const std::string want = expectedReport(
        map.mapName,
        "</strong>] завершено<br></h2><strong>Статистика карты:</strong><br>Точек: 5"
        "<br>Полилиний: 2<br>Полигонов: 3<br>Уровней: 3<br><br>" +
            kTableHead +
            "<tr><td>0</td><td>3x5</td><td>2</td><td>1</td><td>1</td><td>3</td><td>1</td><td>2</td></tr>"
            "<tr><td>1</td><td>-44x-44</td><td>2</td><td>2</td><td>0</td><td>0</td><td>0</td><td>0</td></tr>"
            "<tr><td>2</td><td>1x2</td><td>3</td><td>1</td><td>1</td><td>0</td><td>0</td><td>0</td></tr>"
            "</table><br><strong>Использование памяти:</strong><br>POI: 1.50 кб<br>Полилинии: 1.12 кб"
            "<br>Названия: 1.38<br>Вершины:0.01<br>Полигоны: 4194304.00 кб<br>Названия: 0.00"
            "<br>Вершины:1.00<br>Ячейки: 100.00 кб<br>Уровни: 0.06 кб<br><br>");
    const std::string got = BuildLogBytes(map, written);
    EXPECT_EQ(got, want);
    // The whole report is a single line of HTML.
    EXPECT_EQ(got.find('\n'), std::string::npos);
}

TEST(BuildLog, EscapesMarkupInTheMapName) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // The name that already reads "&amp;" is escaped again, because the report has to show the
    // name's own characters and not interpret them.
    const Case cases[] = {
        {"A&B", "A&amp;B"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"\"q\"", "&quot;q&quot;"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
        {std::string("ab\0<c", 5), "ab"},                                    // the name ends at its first zero byte
        {"\xD0\x9C\xD0\xB8\xD1\x80 \xFF", "\xD0\x9C\xD0\xB8\xD1\x80 \xFF"},  // any other byte unchanged
    };
    // The text right after the head must be the shown name followed at once by the tail, so a name
    // cut short or followed by extra bytes fails too.
    for (const Case& c : cases) {
        SCOPED_TRACE("name '" + c.name + "'");
        MapData map;
        map.mapName = c.name;
        const std::string got = BuildLogBytes(map, WriteResult{});
        const std::string head = win1251("<h2>Конвертирования карты [<strong>");
        const std::string tail = win1251("</strong>] завершено");
        // An ASSERT, since the substr below counts from the end of the head and throws if the
        // report is shorter than that.
        ASSERT_EQ(got.compare(0, head.size(), head), 0);
        EXPECT_EQ(got.substr(head.size(), c.shown.size() + tail.size()), c.shown + tail);
    }
}

TEST(Kilobytes, PrintsTwoDecimalsOfTheSinglePrecisionValue) {
    struct Case {
        std::uint32_t counter;
        std::string_view text;
    };
    // The largest counter does not fit a float's 24 bits and rounds up to 2^32, hence 4194304.00
    // and not a value just below it. 5 bytes are 0.0049 and round down, 10 bytes are 0.0098 and
    // round up.
    const Case cases[] = {
        {0, "0.00"},
        {1, "0.00"},
        {5, "0.00"},
        {10, "0.01"},
        {1024, "1.00"},
        {1152, "1.12"},
        {1408, "1.38"},
        {1536, "1.50"},
        {1034, "1.01"},
        {4294967295u, "4194304.00"},
        {16777217u, "16384.00"},  // 2^24 + 1 bytes: the float keeps 24 bits, the last byte is lost
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::kilobytes(c.counter), c.text) << "counter " << c.counter;
    }
}

// The integer formatting against the C library's "%.2f" of the same float (this process keeps the
// "C" locale), over random counters of every magnitude and counters near the halfway points.
TEST(Kilobytes, MatchesPrintfOnRandomCounters) {
    // The seed is fixed, so a counter that fails comes back on the next run.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::uint32_t> any;
    std::uniform_int_distribution<int> bits(0, 32);
    for (int n = 0; n < 200000; ++n) {
        std::uint32_t counter = any(random);
        const int keep = bits(random);
        // Keeps the low bits only, so that small counters turn up as often as large ones: keep 10
        // gives 0 to 1023, keep 0 gives 0. At 32 the counter stays whole, as shifting a 32-bit one
        // by 32 is undefined.
        if (keep < 32) counter &= (std::uint32_t{1} << keep) - 1;
        if (n % 4 == 0) counter = counter / 512 * 512 + (counter & 1);  // near a tie of hundredths
        // The factor is exactly 1/1024 and the product is exact in a double, so the cast to float
        // is the one place that rounds before printing.
        const auto value = static_cast<float>(static_cast<double>(counter) * 0.0009765625);
        char want[64];
        std::snprintf(want, sizeof want, "%.2f", static_cast<double>(value));
        ASSERT_EQ(detail::kilobytes(counter), want) << "counter " << counter;
    }
}

// The one-pass count against the membership rule applied level by level.
TEST(ObjectsPerLevel, MatchesTheMembershipRuleOnRandomMaps) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    std::uniform_int_distribution<int> levels(0, 300);
    for (int round = 0; round < 300; ++round) {
        std::vector<MapPoint> points;
        for (int n = 0; n < 200; ++n) {
            // Even rounds draw levels 0 to 7, so many points share a level; odd rounds use the
            // whole range of a byte.
            const auto data = static_cast<std::uint8_t>(level(random) % (round % 2 == 0 ? 8 : 256));
            std::uint8_t end = static_cast<std::uint8_t>(level(random) % (round % 2 == 0 ? 8 : 256));
            // One point in five has no end level, a value the random draw would seldom give.
            if (n % 5 == 0) end = kNoEndLevel;
            points.push_back(pointOn(data, end));
        }
        // Every third round asks for up to 300 levels, more than a byte can number; the others for
        // 0 to 11, so points also start or end beyond the last level, and a count of 0 must give
        // an empty result.
        const auto levelCount = static_cast<std::size_t>(levels(random) % (round % 3 == 0 ? 301 : 12));
        std::vector<std::uint64_t> want(levelCount, 0);
        for (std::size_t i = 0; i < levelCount; ++i) {
            for (const MapPoint& p : points) {
                if (onLevel(p, static_cast<std::uint32_t>(i))) ++want[i];
            }
        }
        ASSERT_EQ(detail::objectsPerLevel(points, levelCount), want) << "round " << round;
    }
}

// Gives each test an empty folder of its own and a small map with one counter that is not zero.
class WriteBuildLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("report_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that was cut off may have left under the same name.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        map.mapName = "Town";
        written.stats.pointBytes = 1536;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    [[nodiscard]] std::string path(std::string_view name) const { return (m_dir / name).string(); }
    // A file that cannot be opened reads as an empty string.
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    MapData map;
    WriteResult written;

private:
    std::filesystem::path m_dir;
};

TEST_F(WriteBuildLogTest, ReplacesTheContentsOfAnOlderReport) {
    const std::string file = path("buildlog.html");
    // Far longer than the new report, so any old bytes left behind its end would show.
    std::ofstream(file, std::ios::binary) << std::string(10000, 'x');
    EXPECT_TRUE(WriteBuildLog(map, written, file));
    EXPECT_EQ(contents(file), BuildLogBytes(map, written));
}

// The new report is written beside the old one and renamed over it only when whole: a write that
// fails (here past a file size limit, as on a full disk) leaves the previous report as it was, and no
// temporary file. A device is written in place, never replaced.
TEST_F(WriteBuildLogTest, AFailedWriteKeepsThePreviousReport) {
    const std::string file = path("buildlog.html");
    const std::string old(100, 'x');
    std::ofstream(file, std::ios::binary) << old;
    // The report has to be longer than the limit set below, or the write would succeed and the
    // test would prove nothing.
    ASSERT_GT(BuildLogBytes(map, written).size(), 200u);
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    // Past the limit the system sends SIGXFSZ, which ends the process by default; ignored, the
    // write fails with EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    // Only the soft limit is lowered, so that the process may raise it again afterwards.
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int error = 0;
    const bool reported = WriteBuildLog(map, written, file, &error);
    ::setrlimit(RLIMIT_FSIZE, &was);
    // Limit and handler are put back before the checks, whose own output could otherwise run into
    // the limit.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(reported);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(contents(file), old);
    // One entry is left in the folder, the old report, so no temporary file stayed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("")), std::filesystem::directory_iterator()), 1);

    EXPECT_TRUE(WriteBuildLog(map, written, "/dev/null"));
    // Had a regular file been renamed over the device, this would no longer hold.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(WriteBuildLogTest, ReportsAFileThatCannotBeWritten) {
    const std::string inMissingFolder = path("missing/buildlog.html");
    const std::string aFolder = path("");
    // A file in a folder that does not exist, a folder itself and an empty path.
    std::vector<std::string> targets = {inMissingFolder, aFolder, ""};
    if (std::filesystem::exists("/dev/full")) targets.push_back("/dev/full");  // every write fails
    for (const std::string& target : targets) {
        SCOPED_TRACE("path '" + target + "'");
        EXPECT_FALSE(WriteBuildLog(map, written, target));
    }
    EXPECT_FALSE(std::filesystem::exists(inMissingFolder));
}

}  // namespace
}  // namespace zelm::report
