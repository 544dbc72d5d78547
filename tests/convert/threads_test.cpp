// Conversions on several threads give the bytes and the warnings of the conversion on one, whatever
// the cuts between the parts read side by side; an abort while the threads run still empties the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../support/recording_driver.hpp"
#include "convert/pipeline.hpp"
#include "convert/split_reading.hpp"
#include "map/map_data.hpp"
#include "mp/line_source.hpp"
#include "report/build_log.hpp"
#include "report/warning_text.hpp"

namespace zelm::convert {
namespace {

namespace fs = std::filesystem;

// Stays wholly empty when the conversion fails. Two failed runs would therefore compare equal,
// which is why the tests first assert that the one-thread bytes are not empty.
struct Result {
    std::vector<std::uint8_t> bytes;
    std::string report;
    std::vector<std::string> warnings;
};

// Each call builds its own driver, and with it a fresh map and sink, so nothing from the
// one-thread run can reach the run it is compared with. A small minPartBytes allows many parts
// even in a short text.
Result convert(const std::string& text, int threads, std::uint64_t minPartBytes, int g = 5) {
    test::RecordingDriver driver;
    driver.sink = Warnings(Warnings::Keep::findings, Warnings::kAllCodes);
    mp::MemorySource source(text);
    driver.openProgress();
    ConvertOptions options;
    options.granularityIndex = g;
    options.threads = threads;
    options.minPartBytes = minPartBytes;
    auto converted = convertMp(driver.map(), driver, source, options);
    if (!converted) return {};
    std::vector<std::string> warnings;
    // Taking the findings in line order lets the tests compare two runs element by element,
    // whichever part of the text was read first.
    for (const Finding& f : driver.sink.inLineOrder()) warnings.push_back(report::findingLine("m.mp", f, driver.sink));
    // Only the bytes are moved out of the result, so `written` can still be read for the report.
    // Braced initialisers are evaluated from left to right.
    return {std::move(converted->bytes), report::BuildLogBytes(driver.map(), converted->written), std::move(warnings)};
}

// A random map with what makes cuts hard: blank and comment lines between sections, CR LF or LF,
// sections closed by the end line of another kind (they run on into the next section), long lines,
// roads sharing node ids, addresses and names of few distinct values, dropped shapes, restrictions.
std::string randomMap(std::mt19937& rng, int minSections = 40) {
    // Gives 0 to n - 1, so n must be above zero. The standard fixes the numbers mt19937 draws from
    // a seed, while what its distributions make of them may differ between libraries.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const bool crlf = pick(2) == 0;
    std::string out;
    // A CR LF map is really a mixed one: about one line in eight still ends in LF alone. In an LF
    // map the second draw is skipped.
    const auto line = [&](const std::string& text) { out += text + (crlf && pick(8) != 0 ? "\r\n" : "\n"); };
    line("[IMG ID]");
    line("Name=Random");
    line("Levels=4");
    line("Level0=24");
    line("Level1=22");
    line("Level2=20");
    line("Level3=18");
    line("[END-IMG ID]");
    // Latitudes run from 55.00000 to 55.00999 and longitudes from 12.00000 to 12.00999, in steps
    // of 0.00001. A draw of 250 gives 55.002500.
    const auto coord = [&] {
        return "(" + std::to_string(55.0 + pick(1000) / 100000.0) + "," + std::to_string(12.0 + pick(1000) / 100000.0) +
               ")";
    };
    const char* streets[] = {"Elmegade", "Smyrnavej", "\xC0\xC1", "A"};
    const char* houses[] = {"1", "2", "10", "1a", "3", "01", "b"};
    const char* ends[] = {"[END]", "[END]", "[END]", "[END-RGN10]", "[END-RGN40]", "[END-RGN80]", "[END-Restrict]"};
    const int sections = minSections + pick(200);
    // The default maps have 40 to 239 sections, and 239 / 8 is 29, so the floor of 30 applies to
    // them. With 30000 sections the count is at least 3750.
    const int nodes = std::max(30, sections / 8);  // junctions of a few roads each
    for (int s = 0; s < sections; ++s) {
        // The comment line holds an end tag, so a search that took any "[END]" in the text for the
        // end of a section would cut in the wrong place.
        for (int i = pick(3); i > 0; --i) line(pick(2) == 0 ? "" : "; comment [END]");
        switch (pick(4)) {
            case 0:
                line(pick(5) == 0 ? "[RGN10]" : "[POI]");
                // The decimal digits are written behind "0x", so 2800 + 2 becomes the hexadecimal
                // type 0x2802.
                line("Type=0x" + std::to_string(2800 + pick(3)));
                if (pick(2) == 0) line("Label=Name" + std::to_string(pick(5)));
                if (pick(2) == 0) {
                    line(std::string("HouseNumber=") + houses[pick(7)]);
                    line(std::string("StreetDesc=") + streets[pick(4)]);
                }
                // The end level is drawn apart from the data level below, so EndLevel=0 can meet
                // Data2, an object that ends below the level it starts on.
                if (pick(4) == 0) line("EndLevel=" + std::to_string(pick(4)));
                line("Data" + std::to_string(pick(3)) + "=" + coord());
                break;
            case 1:
                line(pick(5) == 0 ? "[RGN40]" : "[POLYLINE]");
                line(pick(10) == 0 ? "Type=0x4E" : "Type=0x" + std::to_string(1 + pick(9)));
                // The long label makes a line of more than 3000 bytes, which the reader has to
                // take in several pieces.
                line("Label=Road" + std::to_string(pick(9)) + (pick(20) == 0 ? std::string(3000, 'x') : ""));
                if (pick(2) == 0) {
                    // Restrictions draw their roads from the same 1000 ids, so some name a road of
                    // the map and others one it lacks. Ids may also repeat.
                    line("RoadID=" + std::to_string(pick(1000)));
                    line("RouteParam=" + std::to_string(pick(7)) + "," + std::to_string(pick(5)) + ",0");
                }
                line("Data0=" + coord() + "," + coord() + "," + coord());
                if (pick(2) == 0) {
                    // The data line above has three vertices, so 0 and 2 are its first and last.
                    // Both draws may give the same node, which makes the road a loop.
                    line("Nod1=0," + std::to_string(pick(nodes)) + ",0");
                    line("Nod2=2," + std::to_string(pick(nodes)) + ",0");
                }
                break;
            case 2:
                line(pick(5) == 0 ? "[RGN80]" : "[POLYGON]");
                line("Type=0x" + std::to_string(1 + pick(50)));
                line("Data" + std::to_string(pick(2)) + "=" + coord() + "," + coord() + "," + coord());
                break;
            default:
                line("[Restrict]");
                line("Nod=" + std::to_string(pick(nodes)));
                line("TraffPoints=1,2,3");
                line("TraffRoads=" + std::to_string(pick(1000)) + "," + std::to_string(pick(1000)));
                break;
        }
        // About one section in twelve gets no end line and runs on into the next. The last one
        // does get one, though it may be of another kind.
        if (pick(12) != 0 || s + 1 == sections) line(ends[pick(7)]);
    }
    return out;
}

TEST(Threads, GeneratedMapsGiveTheBytesOfOneThread) {
    // One generator serves all rounds, so the map of a later round depends on the draws before it.
    // To repeat a failing round, run the loop from the start.
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string text = randomMap(rng);
        const Result one = convert(text, 1, 1);
        ASSERT_FALSE(one.bytes.empty());
        ASSERT_FALSE(one.warnings.empty());  // such maps hold cut labels, run-on sections, dropped sections
        for (const std::uint64_t partBytes : {std::uint64_t{1}, std::uint64_t{200}, std::uint64_t{5000}}) {
            const Result many = convert(text, 8, partBytes);
            ASSERT_EQ(many.bytes, one.bytes) << "parts of " << partBytes << " bytes";
            ASSERT_EQ(many.report, one.report);
            ASSERT_EQ(many.warnings, one.warnings);
        }
    }
}

// Enough objects for the records to be made by several runs of the writer side by side.
TEST(Threads, LargeGeneratedMapGivesTheBytesOfOneThread) {
    std::mt19937 rng(5);
    // A section takes more than 40 bytes, so the text is over 1.2 MB, enough for eight parts of
    // 100000 bytes.
    const std::string text = randomMap(rng, 30000);
    const Result one = convert(text, 1, 1);
    ASSERT_FALSE(one.bytes.empty());
    EXPECT_EQ(convert(text, 8, 100000).bytes, one.bytes);
}

TEST(Threads, ExampleMapGivesTheBytesOfOneThread) {
    const fs::path example = fs::path(ZELM_SOURCE_DIR) / "examples" / "moscow-2013.mp";
    std::ifstream in(example, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A missing or unreadable file gives an empty text here, not an error, so it has to be caught
    // before the conversions.
    ASSERT_FALSE(text.empty());
    for (const int g : {0, 5}) {
        const Result one = convert(text, 1, 1, g);
        const Result many = convert(text, 8, 1000, g);
        EXPECT_EQ(many.bytes, one.bytes);
        EXPECT_EQ(many.warnings, one.warnings);
        EXPECT_EQ(convert(text, 8, std::uint64_t{1} << 20, g).bytes, one.bytes);
    }
}

// A long last stretch without a cut and without a final line end: the search for cuts must end, and
// its cuts must ascend (a window moved back once read parts twice).
TEST(Threads, LongTailWithoutALineEndEndsTheSearchForCuts) {
    std::string text = "[IMG ID]\nName=Tail\nLevels=2\nLevel0=24\nLevel1=22\n[END-IMG ID]\n";
    for (int i = 0; i < 2000; ++i)
        text += "[POI]\nType=0x2f01\nLabel=P" + std::to_string(i) + "\nData0=(55.1,12.1)\n[END]\n";
    text += "[POLYGON]\nType=0x13\nData0=";
    // Each pair takes 15 bytes, so this one line is about 600000 bytes long against some 107000
    // for all the points. Most evenly spaced places to look for a cut fall inside it, where there
    // is none.
    for (int i = 0; i < 40000; ++i) text += "(55." + std::to_string(1000 + i % 900) + ",12.2),";
    text += "(55.2,12.3)";
    mp::MemorySource source(text);
    for (const std::size_t parts : {std::size_t{2}, std::size_t{8}, std::size_t{64}}) {
        // The header takes 61 bytes and the first two lines of the first point 18 more, so offset
        // 80 lies inside its label line: the search starts in the middle of a line.
        const std::vector<std::uint64_t> cuts = findCuts(source, 80, text.size(), parts);
        EXPECT_TRUE(std::is_sorted(cuts.begin(), cuts.end()));
        // is_sorted accepts equal neighbours, so this second check is needed to show that the cuts
        // strictly ascend. An equal pair would mean an empty part.
        EXPECT_EQ(std::adjacent_find(cuts.begin(), cuts.end()), cuts.end());
    }
    const Result one = convert(text, 1, 1);
    ASSERT_FALSE(one.bytes.empty());
    EXPECT_EQ(convert(text, 8, 1000).bytes, one.bytes);
    EXPECT_EQ(convert(text, 8, 100).bytes, one.bytes);
}

TEST(Threads, AbortWhileThePartsAreReadLeavesNoMap) {
    std::mt19937 rng(7);
    const std::string text = randomMap(rng);
    // The driver is new for each value, so every abort is tried on a conversion that starts from
    // nothing, with the same text.
    for (const std::uint64_t pump : {1u, 2u, 3u, 5u}) {
        test::RecordingDriver driver;
        driver.abortAtPump = pump;
        mp::MemorySource source(text);
        driver.openProgress();
        ConvertOptions options;
        options.threads = 8;
        options.minPartBytes = 100;
        EXPECT_FALSE(convertMp(driver.map(), driver, source, options)) << "pump " << pump;
    }
}

}  // namespace
}  // namespace zelm::convert
