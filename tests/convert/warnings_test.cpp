// What a conversion tells the map maker: MP text in, the exact warning lines out, one row per code.
// Every row also proves that reporting changes no byte of the map file or the report, and that the
// parts of a file read side by side report what one pass reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/recording_driver.hpp"
#include "convert/pipeline.hpp"
#include "map/warnings.hpp"
#include "mp/line_source.hpp"
#include "report/build_log.hpp"
#include "report/warning_text.hpp"

namespace zelm::convert {
namespace {

// Lines 1 to 7; the map has levels 0 and 1 (the third level line only gives the last scale).
const std::string kHeader = "[IMG ID]\nName=T\nLevels=3\nLevel0=24\nLevel1=22\nLevel2=20\n[END-IMG ID]\n";

// What one conversion leaves behind. If it fails, bytes and report stay empty but the warnings are
// still filled in, so a row that does not convert can still show what was reported.
struct Output {
    std::vector<std::uint8_t> bytes;
    std::string report;
    std::vector<std::string> warnings;
};

// The sink is the caller's choice and decides what is kept: all codes, all but one, or nothing. It
// is moved into a driver made for this call, so findings do not add up over the conversions of a
// row. One thread is the default, which gives the single pass the other runs are measured against.
Output convert(const std::string& text, Warnings sink, int threads = 1) {
    test::RecordingDriver driver;
    driver.sink = std::move(sink);
    mp::MemorySource source(text);
    driver.openProgress();
    ConvertOptions options;
    // Fixed for every call, so two outputs for the same text can differ only through the sink or
    // the number of threads.
    options.granularityIndex = 0;
    options.threads = threads;
    options.minPartBytes = 1;  // a part for every section the cuts can find
    auto converted = convertMp(driver.map(), driver, source, options);
    Output out;
    if (converted) {
        // Only the bytes are moved away. `written` stays in place and is read on the next line,
        // together with the driver's map, so the driver must outlive the making of the report.
        out.bytes = std::move(converted->bytes);
        out.report = report::BuildLogBytes(driver.map(), converted->written);
    }
    // Runs whether or not the conversion succeeded. The findings come in line order, which is the
    // order a row has to list its expected lines in; the name given here is the "in.mp" those
    // lines start with.
    for (const Finding& f : driver.sink.inLineOrder())
        out.warnings.push_back(report::findingLine("in.mp", f, driver.sink));
    return out;
}

// One case of the table. Several rows may share a code, as the three on sections cut short do, but
// all the lines of one row must belong to its code, because the test silences that code and then
// expects nothing at all.
struct Row {
    // Used in three ways: it labels a failure, marks the code as covered, and picks the bit that
    // is cleared to silence it.
    Warning code;
    // The whole MP text, header included. The line numbers in the expected warnings count from its
    // first line, so a line added to a shared header or junction shifts the numbers of every row
    // built on it.
    std::string text;
    // Compared as a whole, so wording, number and order must all match. Where one input line gives
    // several warnings, as the coordinate row does for pairs 2, 3 and 5, they are listed in the
    // order of the pairs.
    std::vector<std::string> lines;
};

// Two roads meeting at node 200: road 7 from node 100, road 8 on to node 300 (lines 8 to 20).
const std::string kJunction =
    "[POLYLINE]\nType=0x1\nRoadID=7\nRouteParam=3,2\nData0=(0.1,0.1),(0.1,0.2)\nNod1=0,100,0\nNod2=1,200,0\n[END]\n"
    "[POLYLINE]\nType=0x1\nRoadID=8\nRouteParam=3,2\nData0=(0.1,0.2),(0.1,0.3)\nNod1=0,200,0\nNod2=1,300,0\n[END]\n";

std::string restriction(const std::string& lines) { return "[Restrict]\n" + lines + "[END-Restrict]\n"; }

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {Warning::longLine,
         kHeader + "[POI]\nType=0x2f01\nZip=" + std::string(600, '1') + "\nData0=(0.1,0.1)\n[END]\n",
         {"in.mp:10: warning: line of 605 bytes read in pieces of at most 511 bytes, each piece as a line of its "
          "own [long-line]"}},
        {Warning::noType,
         kHeader + "[POLYGON]\nData0=(0.1,0.1),(0.2,0.1),(0.2,0.2)\nData0=(0.3,0.3),(0.4,0.3),(0.4,0.4)\n[END]\n"
                   "[POI]\nData0=(0.1,0.1)\n[END]\n",
         {"in.mp:8: warning: polygon section without \"Type=\": 2 objects stored with type 0 [no-type]",
          "in.mp:12: warning: point section without \"Type=\": 1 object stored with type 0 [no-type]"}},
        {Warning::lateAttributes,
         kHeader + "[POLYLINE]\nData0=(0.1,0.1),(0.2,0.2)\nData0=(0.3,0.3),(0.4,0.4)\nData0=(0.5,0.5),(0.6,0.6)\n"
                   "Type=0x1\nEndLevel=1\nLabel=Elm\n[END]\n"
                   "[POLYGON]\nData0=(0.1,0.1),(0.2,0.1),(0.2,0.2)\nData0=(0.3,0.3),(0.4,0.3),(0.4,0.4)\n"
                   "Type=0x3\nLabel=Park\n[END]\n",
         {"in.mp:8: warning: 2 objects took the type, end level and label stated after them [late-attributes]",
          "in.mp:16: warning: 1 object took the type stated after it [late-attributes]"}},
        {Warning::type0x4E,
         kHeader + "[POLYLINE]\nData0=(0.1,0.1),(0.2,0.2)\nData0=(0.3,0.3),(0.4,0.4)\nType=0x4E\n"
                   "Data0=(0.5,0.5),(0.6,0.6)\n[END]\n",
         {"in.mp:11: warning: section dropped from its \"Type=0x4E\" line on (1 object stored before it kept) "
          "[type-0x4e]"}},
        {Warning::badCoordinates,
         kHeader + "[POLYLINE]\nType=0x1\nData0=(0.1,0.1),(1e39,0.2),(0.3,),(0.4,0.4),(0.5 0.5)\n[END]\n"
                   "[POI]\nType=0x2f01\nData0=0.1,0.1\nData0=(0.2,0.2)\n[END]\n",
         {"in.mp:10: warning: coordinate pair 2 is not a finite float: skipped [bad-coordinates]",
          "in.mp:10: warning: coordinate pair 3 holds no number: read as 0 [bad-coordinates]",
          "in.mp:10: warning: coordinate pair 5 has no ',': it and the rest of the line are ignored [bad-coordinates]",
          "in.mp:14: warning: coordinate line without a pair \"(lat,lon)\": ignored [bad-coordinates]"}},
        {Warning::noPosition,
         kHeader + "[POI]\nType=0x2f01\nLabel=Cafe\n[END]\n",
         {"in.mp:8: warning: point section without a usable coordinate line: the point gets no record [no-position]"}},
        {Warning::noLevel,
         kHeader + "[POI]\nType=0x2f01\nData2=(0.1,0.1)\n[END]\n"
                   "[POLYLINE]\nType=0x1\nEndLevel=0\nData1=(0.1,0.1),(0.2,0.2)\n[END]\n",
         {"in.mp:10: warning: object on levels 2 to 2, but the map has levels 0 to 1: never written [no-level]",
          "in.mp:15: warning: object on levels 1 to 0: its end level is below its data level, so it is never "
          "written [no-level]"}},
        {Warning::levelBits,
         "[IMG ID]\nName=T\nLevels=4\nLevel0=26\nLevel1=22\nLevel2=11\nLevel3=18\n[END-IMG ID]\n"
         "[POI]\nType=0x2f01\nData0=(0.1,0.1)\n[END]\n",
         {"in.mp:4: warning: level line of 26 bits, for which there is no scale: 120 taken (that of 24 bits) "
          "[level-bits]",
          "in.mp:6: warning: level line of 11 bits, for which there is no scale: 800000 taken (that of 12 bits) "
          "[level-bits]"}},
        {Warning::degenerate,
         kHeader + "[POLYLINE]\nType=0x1\nData0=(0.1,0.1)\n[END]\n"
                   "[POLYGON]\nType=0x3\nData0=(0.1,0.1),(0.2,0.2)\n[END]\n",
         {"in.mp:10: warning: polyline with 1 vertex [degenerate]",
          "in.mp:14: warning: polygon with 2 vertices [degenerate]"}},
        {Warning::labelCut,
         "[IMG ID]\nName=" + std::string(300, 'N') +
             "\nLevels=2\nLevel0=24\nLevel1=22\n[END-IMG ID]\n"
             "[POI]\nType=0x2800\nLabel=" +
             std::string(90, 'a') + "\nStreetDesc=" + std::string(85, 's') + "\nHouseNumber=" + std::string(81, '1') +
             "\nData0=(0.1,0.1)\n[END]\n"
             "[POLYLINE]\nType=0x1\nLabel=" +
             std::string(50, 'b') + "\nLabel=" + std::string(50, 'c') + "\nData0=(0.1,0.1),(0.2,0.2)\n[END]\n",
         {"in.mp:2: warning: map name of 300 bytes cut to 255 [label-cut]",
          "in.mp:9: warning: label of 90 bytes cut to 80 [label-cut]",
          "in.mp:10: warning: street name of 85 bytes cut to 80 [label-cut]",
          "in.mp:11: warning: house number of 81 bytes cut to 80 [label-cut]",
          "in.mp:17: warning: label joined from its \"Label=\" lines of 100 bytes cut to 80 [label-cut]"}},
        {Warning::nodeVertex,
         kHeader + "[POLYLINE]\nType=0x1\nRoadID=7\nRouteParam=3,2\nData0=(0.1,0.1),(0.1,0.2)\n"
                   "Nod1=0,100,0\nNod2=5,200,0\nNod3=1,200,0\n[END]\n",
         {"in.mp:14: warning: node line names vertex 5, but its object has 2 vertices: ignored [node-vertex]"}},
        {Warning::dataAfterNodes,
         kHeader + "[POLYLINE]\nType=0x1\nRoadID=7\nRouteParam=3,2\nData0=(0.1,0.1),(0.1,0.2)\n"
                   "Nod1=0,100,0\nNod2=1,200,0\nData0=(0.3,0.3),(0.3,0.4)\n[END]\n",
         {"in.mp:15: warning: data line after the node lines: ignored [data-after-nodes]"}},
        {Warning::duplicateRoadId,
         kHeader + kJunction +
             "[POLYLINE]\nType=0x1\nRoadID=7\nRouteParam=3,2\nData0=(0.2,0.2),(0.2,0.3)\n"
             "Nod1=0,400,0\nNod2=1,500,0\n[END]\n",
         {"in.mp:28: warning: road id 7 is already the road's at line 12: restrictions naming it take that one "
          "[duplicate-road-id]"}},
        {Warning::roadParams,
         kHeader + "[POLYLINE]\nType=0x1\nRoadID=7\nRouteParams=3,2\nData0=(0.1,0.1),(0.1,0.2)\nNod1=0,100,0\n[END]\n"
                   "[POLYLINE]\nType=0x1\nRoadID=8\nData0=(0.1,0.1),(0.1,0.2)\nNod1=0,100,0\n[END]\n",
         {"in.mp:8: warning: road without \"RouteParam=\": speed and road class taken from \"RouteParams=\" "
          "[road-params]",
          "in.mp:15: warning: road without \"RouteParam=\" or \"RouteParams=\": speed and road class 0 [road-params]"}},
        {Warning::restrictionUnknown,
         kHeader + kJunction + restriction("Nod=200\nTraffPoints=100,200,999\nTraffRoads=7,8\n") +
             restriction("Nod=200\nTraffPoints=100,200,300\nTraffRoads=7,9\n"),
         {"in.mp:24: warning: restriction names node 999, which the map does not have: dropped [restriction-unknown]",
          "in.mp:29: warning: restriction names road 9, which the map does not have: dropped [restriction-unknown]"}},
        {Warning::restrictionNoNod,
         kHeader + kJunction + restriction("TraffPoints=100,200,300\nTraffRoads=7,8\n"),
         {"in.mp:24: warning: restriction without \"Nod=\": its via node 200 taken as its junction "
          "[restriction-no-nod]"}},
        {Warning::restrictionUturn,
         kHeader + kJunction + restriction("Nod=200\nTraffPoints=100,200,100\nTraffRoads=7,7\n"),
         {"in.mp:24: warning: restriction of the U-turn back onto road 7 towards node 100, which the map cannot "
          "forbid: dropped [restriction-uturn]"}},
        {Warning::restrictionNoEffect,
         kHeader + kJunction +
             "[POLYLINE]\nType=0x1\nRoadID=9\nRouteParam=3,2\nData0=(0.2,0.2),(0.2,0.3)\n"
             "Nod1=0,400,0\nNod2=1,500,0\n[END]\n" +
             restriction("Nod=200\nTraffPoints=100,200,500\nTraffRoads=7,9\n") +
             restriction("Nod=200\nTraffPoints=100,200,300\nTraffRoads=7,8\n"),
         {"in.mp:32: warning: restriction at node 200 forbids nothing: the roads allow no such turn there (they do "
          "not meet, or the way out is one-way) [restriction-no-effect]"}},
        // The restriction reads the point section after it as its own lines.
        {Warning::sectionCut,
         kHeader + "[POI]\nType=0x2f01\nData0=(0.1,0.1)\n[END]\n"
                   "[Restrict]\nNod=1\n[POI]\nType=0x2f01\nData0=(0.1,0.1)\n",
         {"in.mp:12: warning: restriction section cut short by the end of the file: nothing stored [section-cut]"}},
        {Warning::sectionCut,
         kHeader + "[POLYGON]\nType=0x3\nData0=(0.1,0.1),(0.2,0.1),(0.2,0.2)\n",
         {"in.mp:8: warning: polygon section cut short by the end of the file [section-cut]"}},
        {Warning::sectionCut,
         "[IMG ID]\nName=T\nLevels=3\nLevel0=24\nLevel1=22\n",
         {"in.mp:1: warning: map header section cut short by the end of the file: its last level is dropped "
          "[section-cut]"}},
        {Warning::ignoredSection,
         "[POI]\nType=0x2f01\nData0=(0.1,0.1)\n[END]\n[COUNTRIES]\n[END-COUNTRIES]\n" + kHeader +
             "[COUNTRIES]\nCountry1=Denmark\n[END-COUNTRIES]\n[CITIES]\nCity1=Aarhus\n[END-CITIES]\n"
             "[COUNTRIES]\nCountry1=Sweden\n[END-COUNTRIES]\n[IMG ID]\n",
         {"in.mp:1: warning: 1 section [POI] ignored: no map header with \"Name=\" came before [ignored-section]",
          "in.mp:5: warning: 1 section [COUNTRIES] ignored: no map header with \"Name=\" came before [ignored-section]",
          "in.mp:14: warning: 2 sections [COUNTRIES] ignored: the converter reads no such section [ignored-section]",
          "in.mp:17: warning: 1 section [CITIES] ignored: the converter reads no such section [ignored-section]",
          "in.mp:23: warning: 1 section [IMG ID] ignored: the converter reads no such section [ignored-section]"}},
    };
    // The table is static, so the reference stays valid after the return and the loop in the test
    // can walk it without a copy.
    return table;
}

// Converts each row four times: with all codes kept, with a silent sink, with three threads, and
// with all codes but the row's own. The first run is the measure for the next two; the last shows
// that no other code slips into a row unnoticed.
TEST(ConversionWarnings, EveryCodeGivesItsLinesAndNoOtherBytes) {
    // Indexed by the numeric value of the code, so the codes must number from 0 to kWarningCount -
    // 1 without gaps.
    std::vector<bool> covered(kWarningCount, false);
    for (const Row& row : rows()) {
        // Puts the code and the full text into every failure message of this pass, since the rows
        // have no names and some share a code.
        SCOPED_TRACE(std::string(codeOf(row.code)) + "\n" + row.text);
        covered[std::size_t(row.code)] = true;
        const Output reported = convert(row.text, Warnings(Warnings::Keep::findings, Warnings::kAllCodes));
        EXPECT_EQ(reported.warnings, row.lines);
        // A default sink keeps no findings, as the next check confirms. Its output stands for a
        // conversion without any reporting.
        const Output silent = convert(row.text, Warnings());
        EXPECT_TRUE(silent.warnings.empty());
        // Without this, a text that fails to convert would give empty bytes in both runs and the
        // comparison below would pass. It also means that every row must yield a map file, even
        // those that stop in the middle of a section. Being an ASSERT, it ends the whole test at
        // the first such row.
        ASSERT_FALSE(silent.bytes.empty());
        EXPECT_EQ(reported.bytes, silent.bytes);
        // The report is compared apart from the bytes because it is built from the map and the
        // written records after the conversion, so a change could show in one and not in the
        // other.
        EXPECT_EQ(reported.report, silent.report);
        // Every section a part of its own where a cut can be made.
        EXPECT_EQ(convert(row.text, Warnings(Warnings::Keep::findings, Warnings::kAllCodes), 3).warnings, row.lines);
        // Silenced, the row's code leaves nothing: each row shows its own code only.
        const Warnings::Codes others = Warnings::kAllCodes & ~(Warnings::Codes{1} << unsigned(row.code));
        // The mask has one bit for each code, at the place of its value: for a code of value 3, 1
        // << 3 = 8 is cleared and the other bits stay set. If a row's text also set off a second
        // code, that finding would still be here and fail the check.
        EXPECT_TRUE(convert(row.text, Warnings(Warnings::Keep::findings, others)).warnings.empty());
    }
    // Fails for each code without a row, and names it. Whoever adds a warning code therefore has
    // to add a text that sets it off; several rows for one code simply mark the same place again.
    for (std::size_t w = 0; w < kWarningCount; ++w) EXPECT_TRUE(covered[w]) << codeOf(Warning(w));
}

}  // namespace
}  // namespace zelm::convert
