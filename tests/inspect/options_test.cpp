/*
 * Feeds text to the parsers of command-line values and checks the optional each returns. Good text
 * is compared with the exact numbers expected, while bad text must give an empty optional, even
 * when it starts with a usable number as 55.75x does. The loops stream the rejected string, so a
 * failure names its input.
 */
#include "inspect/options.hpp"

#include <gtest/gtest.h>

namespace zelm::inspect {
namespace {

TEST(CommandLine, ValueParsersTakeWholeValuesOnly) {
    // LON,LAT unless asked otherwise; the ranges of degrees are the caller's to word.
    const std::optional<LatLon> lonLat = parsePosition("37.61,55.75", PairOrder::lonLat);
    ASSERT_TRUE(lonLat);
    EXPECT_EQ(lonLat->lon, 37.61);
    EXPECT_EQ(lonLat->lat, 55.75);
    const std::optional<LatLon> latLon = parsePosition("55.75,37.61", PairOrder::latLon);
    ASSERT_TRUE(latLon);
    EXPECT_EQ(latLon->lon, 37.61);
    EXPECT_EQ(latLon->lat, 55.75);
    EXPECT_EQ(parsePosition("0,95", PairOrder::lonLat)->lat, 95);
    for (const char* bad : {"", "55.75", "55.75,", ",37", "55.75,37.61,1", "55.75x,37.61", "nan,0", "inf,0"}) {
        EXPECT_FALSE(parsePosition(bad, PairOrder::lonLat)) << bad;
    }
    EXPECT_EQ(parsePixelSize("1x8192")->height, 8192);
    // The limit on a side is inclusive: 8192 passes above and 8193 is refused here.
    for (const char* bad : {"x", "10x", "x10", "10x10x", "-1x10", "10 x 10", "8193x1"})
        EXPECT_FALSE(parsePixelSize(bad)) << bad;
    EXPECT_TRUE(parseBBox("-180,-90,180,90"));
    // Longitude comes first by default, so 1,2,1,3 has no width and 1,2,3,2 no height. Unlike
    // parsePosition, parseBBox checks the degrees too, hence -181.
    for (const char* bad : {"1,2,3", "1,2,1,3", "1,2,3,2", "1,2,3,4,5", "a,2,3,4", "-181,0,1,1"})
        EXPECT_FALSE(parseBBox(bad)) << bad;
    const std::optional<BBox> box = parseBBox("55.7,37.5,55.8,37.7", PairOrder::latLon);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->minLon, 37.5);
    EXPECT_EQ(box->maxLat, 55.8);
    EXPECT_TRUE(parseBBox("0,100,1,101", PairOrder::latLon));  // a longitude of 100 is fine, a latitude is not
    EXPECT_FALSE(parseBBox("0,100,1,101", PairOrder::lonLat));
    EXPECT_EQ(parseTypeCode("0x2800"), 0x2800);
    EXPECT_EQ(parseTypeCode("2800"), 0x2800);
    EXPECT_EQ(parseTypeCode("0XffFF"), 0xFFFF);
    EXPECT_EQ(parseTypeCode("10"), 0x10);  // hexadecimal, as in MP files
    for (const char* bad : {"", "0x", "10000", "2g", "-1", "0x 1"}) EXPECT_FALSE(parseTypeCode(bad)) << bad;
    EXPECT_EQ(parseCellRef("17")->number, 17u);
    EXPECT_FALSE(parseCellRef("a"));
    EXPECT_FALSE(parseCellRef("1,"));
    // A count is decimal unless it starts with 0x: "10" is ten here but sixteen as a type code.
    EXPECT_EQ(parseCount("0x10"), 16u);
    EXPECT_EQ(parseCount("10"), 10u);
    EXPECT_FALSE(parseCount("10k"));
    EXPECT_FALSE(parseCount("0x"));
}

}  // namespace
}  // namespace zelm::inspect
