#include "address_points.hpp"
#include "memory_io.hpp"

#include <gtest/gtest.h>

#include <string>

namespace housepick {
namespace {

using namespace std::string_literals;

// What follows the copy of the input; the copy itself is checked to be the input unchanged.
std::string pointsOf(std::string_view input, std::size_t block = std::string_view::npos) {
    test::MemorySource source(input, block);
    test::StringSink copy;
    std::string tail = scanInput(source, copy).points;
    EXPECT_EQ(copy.bytes, input);
    return tail;
}

// MP texts are 8-bit in the map's code page: "Дом" and "Ленина" in Windows-1251.
const std::string kHouse = "Label=\xC4\xEE\xEC\n";
const std::string kStreet = "StreetDesc=\xCB\xE5\xED\xE8\xED\xE0\n";
const std::string kPolygon =
    "[POLYGON]\nType=0x13\n" + kHouse + kStreet + "HouseNumber=12\nData0=(55.5,37.5),(55.6,37.5),(55.6,37.6)\n[END]\n";
const std::string kPolyline = "[POLYLINE]\nType=0x6\nData0=(55.1,37.1),(55.2,37.2)\n[END]\n";
const std::string kPoint = "[POI]\nType=0x2800\n" + kHouse + kStreet + "HouseNumber=12\nData0=(55.5,37.5)\n[END]\n\n";
// A building as map makers from OpenStreetMap write it: the outline first, the address last.
const std::string kBuilding = "; WayID = 1\n[POLYGON]\nData0=(55.5,37.5),(55.6,37.5),(55.6,37.6)\nType=0x13\n" +
                              kHouse + kStreet + "HouseNumber=12\n[END]\n";
const std::string kBuildingPoint =
    "[POI]\nType=0x2800\n" + kHouse + "Data0=(55.5,37.5)\n" + kStreet + "HouseNumber=12\n[END]\n\n";

struct PointsCase {
    const char* name;
    std::string input;
    std::string want;  // appended behind the copy of the input
};

void PrintTo(const PointsCase& c, std::ostream* os) { *os << c.name; }

class AddressPointCases : public ::testing::TestWithParam<PointsCase> {};

TEST_P(AddressPointCases, AppendTheExpectedPoints) { EXPECT_EQ(pointsOf(GetParam().input), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Examples, AddressPointCases,
    ::testing::Values(
        PointsCase{"PolygonBeforePolyline", kPolygon + kPolyline, kPoint},
        PointsCase{"PolygonLastInFile", kPolyline + kPolygon, kPoint},
        PointsCase{"PolygonWithoutAddressAddsNothing", "[POLYGON]\n" + kHouse + "Data0=(1,2),(3,4)\n[END]\n", ""},
        PointsCase{"OutlineBeforeTheAddressGoesBehindTheLabel", kBuilding + kPolyline, kBuildingPoint},
        // The first data line before the address is the only one written of those before it, and it is
        // written once; data lines after the first address line are written as they come.
        PointsCase{"OnlyTheFirstDataLineBeforeTheAddressIsTaken",
                   "[POLYGON]\nData0=(1,2),(3,4)\nData1=(5,6),(7,8)\nLabel=A\nHouseNumber=7\nData2=(9,8),(7,6)\n"
                   "StreetDesc=B\n[END]\n",
                   "[POI]\nType=0x2800\nLabel=A\nData0=(1,2)\nHouseNumber=7\nData2=(9,8)\nStreetDesc=B\n[END]\n\n"},
        PointsCase{"SinglePairBeforeTheAddressIsFollowedByAnEmptyLine",
                   "[POLYGON]\nData0=(1,2)\nHouseNumber=7\n[END]\n",
                   "[POI]\nType=0x2800\nData0=(1,2)\n\nHouseNumber=7\n[END]\n\n"},
        PointsCase{"DataLineOfAnEarlierPolygonIsNotTaken",
                   "[POLYGON]\nData0=(1,2),(3,4)\n[END]\n[RGN80]\nHouseNumber=7\n[END-RGN80]\n",
                   "[POI]\nType=0x2800\nHouseNumber=7\n[END]\n\n"},
        PointsCase{"SinglePairIsFollowedByAnEmptyLine", "[POLYGON]\nHouseNumber=7\nData0=(1,2)\n[END]\n",
                   "[POI]\nType=0x2800\nHouseNumber=7\nData0=(1,2)\n\n[END]\n\n"},
        PointsCase{"EveryDataLineGivesItsFirstPair",
                   "[POLYGON]\nHouseNumber=7\nData0=(1,2),(3,4)\nData1=(5,6),(7,8)\n[END]\n",
                   "[POI]\nType=0x2800\nHouseNumber=7\nData0=(1,2)\nData1=(5,6)\n[END]\n\n"},
        PointsCase{"LabelOfAnEarlierPolygonIsNotRepeated",
                   "[POLYGON]\n" + kHouse + "HouseNumber=1\n[END]\n[POLYGON]\nHouseNumber=2\n[END]\n",
                   "[POI]\nType=0x2800\n" + kHouse + "HouseNumber=1\n[END]\n\n" +
                       "[POI]\nType=0x2800\nHouseNumber=2\n[END]\n\n"},
        PointsCase{"NoLabelBeforeTheFirstLabelLine", "[POLYGON]\nHouseNumber=1\n" + kHouse + "[END]\n",
                   "[POI]\nType=0x2800\nHouseNumber=1\n[END]\n\n"},
        PointsCase{"LabelsOutsidePolygonsAreNotRemembered",
                   "[POI]\nLabel=Shop\n[END]\n[POLYLINE]\nLabel=Road\n[END]\n[POLYGON]\nHouseNumber=1\n[END]\n",
                   "[POI]\nType=0x2800\nHouseNumber=1\n[END]\n\n"},
        PointsCase{"AddressLinesOutsidePolygonsAreIgnored",
                   "[POI]\nHouseNumber=1\n" + kStreet +
                       "Data0=(1,2)\n[END]\n[POLYLINE]\nHouseNumber=2\n[END]\n"
                       "[RGN40]\nHouseNumber=3\n[END]\n[RGN10]\nStreetDesc=X\n[END]\n",
                   ""},
        PointsCase{"TwoAddressLinesStartOnePoint", "[POLYGON]\nStreetDesc=A\nHouseNumber=1\nStreetDesc=B\n[END]\n",
                   "[POI]\nType=0x2800\nStreetDesc=A\nHouseNumber=1\nStreetDesc=B\n[END]\n\n"},
        PointsCase{"Rgn80IsAPolygonHeadAndRgn10EndsIt",
                   "[RGN80]\nHouseNumber=1\n[END-RGN80]\n[RGN10]\nData0=(1,2)\n[END-RGN10]\n",
                   "[POI]\nType=0x2800\nHouseNumber=1\n[END]\n\n"},
        // Only the heads of points, polylines and polygons end a point; lines after the polygon's own
        // end line still belong to it.
        PointsCase{"OtherHeadsAndEndLinesKeepThePointOpen",
                   "[POLYGON]\nHouseNumber=1\n[END]\n[Restrict]\nData9=(1,2),(3,4)\n[END-Restrict]\n" + kPolyline,
                   "[POI]\nType=0x2800\nHouseNumber=1\nData9=(1,2)\n[END]\n\n"},
        // Every line is examined, comment lines as well.
        PointsCase{"CommentLinesAreExamined", "[POLYGON]\n; HouseNumber=1\n;Data0=(1,2),(3,4)\n[END]\n",
                   "[POI]\nType=0x2800\n; HouseNumber=1\n;Data0=(1,2)\n[END]\n\n"},
        // All tests see the same line: both keys copy it twice, and an address line holding "Data"
        // is also copied as a data line.
        PointsCase{"EveryTestSeesEveryLine", "[POLYGON]\nHouseNumber=1 StreetDesc=Data,(x\n[END]\n",
                   "[POI]\nType=0x2800\nHouseNumber=1 StreetDesc=Data,(x\nHouseNumber=1 StreetDesc=Data,(x\n"
                   "HouseNumber=1 StreetDesc=Data\n[END]\n\n"},
        // The label comes too late for its own point and is forgotten at the next polygon head, even
        // when a point or polyline section lies between.
        PointsCase{"LabelAfterTheAddressIsClearedAtTheNextPolygonHead",
                   "[POLYGON]\nHouseNumber=1\nLabel=A\n[POLYLINE]\n[END]\n[POLYGON]\nHouseNumber=2\n",
                   "[POI]\nType=0x2800\nHouseNumber=1\n[END]\n\n[POI]\nType=0x2800\nHouseNumber=2\n[END]\n\n"},
        PointsCase{"PointLinesEndWithLfWhateverTheInput",
                   "[POLYGON]\r\nLabel=A\r\nHouseNumber=1\r\nData0=(1,2)\r\n[END]\r\n",
                   "[POI]\nType=0x2800\nLabel=A\nHouseNumber=1\nData0=(1,2)\n\n[END]\n\n"},
        PointsCase{"LongLabelLineIsKeptWhole", "[POLYGON]\nLabel=" + std::string(8184, 'x') + "\nHouseNumber=1\n",
                   "[POI]\nType=0x2800\nLabel=" + std::string(8184, 'x') + "\nHouseNumber=1\n[END]\n\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Inputs whose lines arrive without their line end: the points must still be lines of their own,
// or the converter would read "[END]" into a house number, or "[POI]" into the input's last line.
INSTANTIATE_TEST_SUITE_P(
    LinesWithoutEnd, AddressPointCases,
    ::testing::Values(PointsCase{"InputWithoutFinalLineEndGetsOneBeforeThePoints", "[POLYGON]\nHouseNumber=1\n[END]",
                                 "\n[POI]\nType=0x2800\nHouseNumber=1\n[END]\n\n"},
                      PointsCase{"NothingIsAddedWhenThereAreNoPoints", "[POLYGON]\n[END]", ""},
                      PointsCase{"AddressLineAtEndOfInput", "[POLYGON]\nHouseNumber=1",
                                 "\n[POI]\nType=0x2800\nHouseNumber=1\n[END]\n\n"},
                      PointsCase{"AddressLineCutAtNul", "[POLYGON]\nHouseNumber=1\0junk\nData0=(1,2),(3,4)\n[END]\n"s,
                                 "[POI]\nType=0x2800\nHouseNumber=1\nData0=(1,2)\n[END]\n\n"},
                      // Parts of 8191 bytes: the label's first part is remembered, the rest of the line is a part
                      // without "Label=" and changes nothing.
                      PointsCase{"OverlongLabelKeepsItsFirstPart",
                                 "[POLYGON]\nLabel=" + std::string(9000, 'x') + "\nHouseNumber=1\n",
                                 "[POI]\nType=0x2800\nLabel=" + std::string(8185, 'x') + "\nHouseNumber=1\n[END]\n\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ScanInput, SameResultWhateverTheReadSize) {
    const std::string input = "[IMG ID]\r\nName=Test\r\n[END-IMG ID]\r\n" + kPolygon + kPolyline + kBuilding + kPolygon;
    const std::string want = pointsOf(input);
    ASSERT_EQ(want, kPoint + kBuildingPoint + kPoint);
    for (std::size_t block = 1; block <= input.size(); ++block) {
        SCOPED_TRACE("block size " + std::to_string(block));
        EXPECT_EQ(pointsOf(input, block), want);
    }
}

// The polygons whose point gets no coordinate pair, by the line of their head; a long line counts once.
TEST(ScanInput, NamesThePolygonsWhosePointHasNoPosition) {
    const std::string input = "[IMG ID]\n[END-IMG ID]\n" + kPolygon +                // lines 3 to 9: placed
                              "[POLYGON]\nLabel=" + std::string(9000, 'x') +         // 10: no data line
                              "\nHouseNumber=1\n[END]\n" + kBuilding +               // 15: placed, outline first
                              "[RGN80]\nHouseNumber=2\nData0=\n[END]\n"              // 22: a data line, no pair
                              "[POLYGON]\nData0=(1,2)\n[POLYLINE]\nHouseNumber=3\n"  // address outside: nothing
                              "[POLYGON]\nStreetDesc=A\n";                           // 30: at the end of the input
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, input.size()}) {
        SCOPED_TRACE("block size " + std::to_string(block));
        test::MemorySource source(input, block);
        test::StringSink copy;
        EXPECT_EQ(scanInput(source, copy).withoutPosition, (std::vector<std::uint64_t>{10, 22, 30}));
    }
}

}  // namespace
}  // namespace housepick
