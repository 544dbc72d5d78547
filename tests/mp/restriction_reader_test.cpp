/*
 * Runs the turn restriction reader over section texts and compares the stored records as flat
 * arrays of six numbers. readSection reads one section into an empty map, then takes one more line
 * from the same line source, which shows where the reader stopped. The tests cover how values are
 * collected, which node becomes the junction, which records are dropped, and what happens when a
 * section has no end line.
 */
#include "mp/restriction_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelm::mp {
namespace {

using namespace std::string_literals;

using Fields = std::array<std::int32_t, 6>;  // nodeId, three traffic points, two traffic roads

Fields fieldsOf(const TurnRestriction& r) {
    return {r.nodeId, r.trafficPoints[0], r.trafficPoints[1], r.trafficPoints[2], r.trafficRoads[0], r.trafficRoads[1]};
}

struct Result {
    std::vector<Fields> stored;
    std::string nextLine;  // the first line left to the caller, "" at the end of the input
};

// Reads one section from text, positioned after its "[Restrict]" line, as the reading loop would.
Result readSection(std::string_view text) {
    MemorySource source(text);
    LineSource lines(source);
    MapData map;
    readRestrictionSection(lines, map, Warnings::none());
    Result result;
    for (const TurnRestriction& r : map.restrictions) result.stored.push_back(fieldsOf(r));
    std::string_view line;
    // Uses the line source the reader has just used, so this is the line the reading loop would
    // get next.
    if (lines.next(kMainLineLimit, line)) result.nextLine = line;
    return result;
}

TEST(RestrictionReader, StoresTheSectionAtEitherEndLine) {
    const Fields want = {500, 400, 500, 600, 11, 12};
    for (const char* end : {"[END-Restrict]", "[END]"}) {
        SCOPED_TRACE(end);
        const Result r =
            readSection(std::string("Nod=500\nTraffPoints=400,500,600\r\nTraffRoads=11,12\n") + end + "\n[POI]\n");
        EXPECT_EQ(r.stored, std::vector<Fields>{want});
        EXPECT_EQ(r.nextLine, "[POI]\n");
    }
}

TEST(RestrictionReader, ReadsValuesAsTheLineConventionsSay) {
    struct Case {
        const char* name;
        std::string body;
        Fields want;
    };
    // Numbers not given stay 0, and a tab ends a list, so the 3 behind it is lost. In the list -4,
    // 5x,6 the blank is skipped and 5x reads as 5. The s literal keeps the bytes behind the NUL,
    // which a plain C string would lose.
    const std::vector<Case> cases = {
        {"missing list parts read as 0", "Nod=9\nTraffPoints=400,500\nTraffRoads=7\n", {9, 400, 500, 0, 7, 0}},
        {"a later key overwrites", "Nod=1\nNod=2\nTraffRoads=1,2\nTraffRoads=3,4\n", {2, 0, 0, 0, 3, 4}},
        {"keys are found anywhere, several on a line", " x Nod=5 TraffRoads=8,9\n", {5, 0, 0, 0, 8, 9}},
        {"a list ends at a control byte", "Nod=0\nTraffPoints=1,2\t,3\nTraffRoads=-4, 5x,6\n", {0, 1, 2, 0, -4, 5}},
        {"comment lines and text after NUL are not read", ";Nod=7\nNod=3\0Nod=9\n"s, {3, 0, 0, 0, 0, 0}},
        {"extra parts are ignored", "Nod=0\nTraffPoints=1,2,3,4\nTraffRoads=1,2,3\n", {0, 1, 2, 3, 1, 2}},
        {"keys on the end line are not read", "Nod=1\nNod=2 [END]\n", {1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readSection(c.body + "[END]\n").stored, std::vector<Fields>{c.want});
    }
}

TEST(RestrictionReader, TakesTheViaNodeAsJunctionWhenNoNodLineNamesOne) {
    struct Case {
        const char* name;
        std::string body;
        std::int32_t nodeId;
    };
    // Without a Nod= line the middle of the three points is taken, and the order of the lines does
    // not matter. What decides is whether such a line was seen, not its value: an empty Nod= gives
    // 0, not 500.
    const std::vector<Case> cases = {
        {"no Nod= line", "TraffPoints=400,500,600\nTraffRoads=11,12\n", 500},
        {"the points after the place of Nod=", "TraffRoads=11,12\nTraffPoints=400,500,600\n", 500},
        {"the last TraffPoints= line counts", "TraffPoints=1,2,3\nTraffRoads=11,12\nTraffPoints=4,5,6\n", 5},
        {"no points either", "TraffRoads=11,12\n", 0},
        {"a Nod= line after the points", "TraffPoints=400,500,600\nNod=7\nTraffRoads=11,12\n", 7},
        {"a Nod= line without digits still names the junction", "Nod=\nTraffPoints=400,500,600\nTraffRoads=11,12\n", 0},
        {"\"Nod\" without '=' is no Nod= line", "; Nod=1\nRestrNod 2\nTraffPoints=4,5,6\nTraffRoads=11,12\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* end : {"[END-Restrict]", "[END]"}) {
            SCOPED_TRACE(end);
            const Result r = readSection(c.body + end + "\n");
            ASSERT_EQ(r.stored.size(), 1u);
            EXPECT_EQ(r.stored[0][0], c.nodeId);
        }
    }
}

TEST(RestrictionReader, DropsOnlyAUTurnOntoItsOwnLinkButEndsItsSection) {
    struct Case {
        const char* name;
        std::string body;
        bool stored;
    };
    // A record is dropped when both roads are equal and the first and third points are equal.
    // Numbers not read are 0 and count as equal, which is why a lone Nod=500 is dropped, while
    // distinct points save a record without roads.
    const std::vector<Case> cases = {
        {"same road, back to the node it came from", "TraffPoints=400,500,400\nTraffRoads=11,11\n", false},
        {"no roads and no points read", "Nod=500\n", false},
        {"same road, on to another node", "TraffPoints=400,500,600\nTraffRoads=11,11\n", true},
        {"other road back to the same node", "TraffPoints=400,500,400\nTraffRoads=11,12\n", true},
        {"no roads read, distinct points", "TraffPoints=400,500,600\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the end here, the next section's lines would be read into this record and a whole
        // restriction would be lost.
        const Result r = readSection(c.body + "[END-Restrict]\n[Restrict]\nNod=1\n");
        EXPECT_EQ(r.stored.size(), c.stored ? 1u : 0u);
        EXPECT_EQ(r.nextLine, "[Restrict]\n");
    }
    // [END] takes precedence and stores whatever the record holds.
    EXPECT_EQ(readSection("Nod=0\nTraffRoads=3,3\n[END][END-Restrict]\n").stored,
              (std::vector<Fields>{{0, 0, 0, 0, 3, 3}}));
    // The same turn ended by [END-Restrict] would be dropped. The junction is still filled in from
    // the middle point, 5.
    EXPECT_EQ(readSection("TraffPoints=4,5,4\nTraffRoads=3,3\n[END]\n").stored,
              (std::vector<Fields>{{5, 4, 5, 4, 3, 3}}));
}

TEST(RestrictionReader, StoresNothingWhenTheFileEndsFirst) {
    // Reaching the end of the input does not count as an end line, even when the record has its
    // values.
    EXPECT_TRUE(readSection("Nod=500\nTraffRoads=11,12\n").stored.empty());
    EXPECT_TRUE(readSection("").stored.empty());
}

TEST(RestrictionReader, ReadsALongLineInParts) {
    // A line longer than 2047 bytes arrives in parts; a key in a later part is still found.
    const std::string line = std::string(2047, ' ') + "Nod=42\n";
    EXPECT_EQ(readSection(line + "[END]\n").stored, (std::vector<Fields>{{42, 0, 0, 0, 0, 0}}));
}

}  // namespace
}  // namespace zelm::mp
