/*
 * Tests checkMap from both sides: maps fresh from the writer must pass, and copies cut, lengthened
 * or altered in one place must be rejected, in several tests with the exact offset of the damage.
 * The tests take the bytes of the town map and damage a copy for each case. offsetFields walks the
 * parsed map to collect where offsets are stored, and one test then flips bits in each of them.
 * These positions come from readMap and readHeader on the undamaged bytes, so the tests depend on
 * both reading correctly.
 */
#include "inspect/check.hpp"

#include <gtest/gtest.h>

#include "fixture_map.hpp"
#include "zelm/layout.hpp"

namespace zelm::inspect {
namespace {

// The view does not own the bytes, so the vector must outlive it. A temporary vector lasts to the
// end of the full expression, long enough for the checkMap call around it.
ByteView viewOf(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

// Reads the lowest byte first: 01 02 00 00 gives 513. Each byte is widened before its shift, so
// the top one cannot run into a sign bit. The caller must see to it that four bytes are there.
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

void setU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// Position of the first u32 equal to value in [from, to).
std::size_t findU32(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to, std::uint32_t value) {
    // Moves by single bytes because offsets in the file need not be aligned. With at + 4 on the
    // left, a range shorter than four bytes is simply skipped, where to - 4 could wrap around.
    for (std::size_t at = from; at + 4 <= to; ++at)
        if (u32At(b, at) == value) return at;
    // Marks the test as failed but goes on, since GoogleTest's fatal checks cannot be used in a
    // function that returns a value.
    ADD_FAILURE() << "no " << value << " between " << from << " and " << to;
    return from;
}

// The places of a file that hold offsets: each with a name for messages.
struct OffsetField {
    std::string name;
    std::size_t at;
};

std::vector<OffsetField> offsetFields(const std::vector<std::uint8_t>& bytes) {
    const MapFile map = readMap(viewOf(bytes));
    const SectionDirectory& d = map.header.directory;
    const std::size_t dir = map.header.directoryOffset;
    std::vector<OffsetField> fields = {
        {"level table offset", dir + 0},   {"road table offset", dir + 8},  {"link table offset", dir + 16},
        {"street index offset", dir + 28}, {"type index offset", dir + 36},
    };
    for (std::size_t k = 0; k < map.levels.size(); ++k) {
        const LevelEntry& level = map.levels[k];
        fields.push_back(
            {"cell table offset of level " + std::to_string(k), level.entryOffset + kLevelEntryCellTableField});
        for (std::uint64_t c = 0; c < level.cellCount; ++c) {
            // Zero entries are left out, so only entries that lead to a cell record get damaged.
            if (level.cellOffset(c) != 0) {
                fields.push_back({"cell " + std::to_string(c) + " of level " + std::to_string(k),
                                  level.cellTableOffset + std::size_t(4 * c)});
            }
        }
        for (const CellRecord& cell : level.cells) {
            // The offsets listed in the cell record, after each of the three counts.
            std::size_t at = cell.offset;
            // The order must be that of the record. With 2 points, 1 polyline and no polygon, the
            // counts stand at bytes 0, 12 and 20 of the record and the offsets at 4, 8 and 16.
            for (const std::size_t n : {cell.points.size(), cell.polylines.size(), cell.polygons.size()}) {
                at += 4;
                for (std::size_t i = 0; i < n; ++i, at += 4)
                    fields.push_back({"object offset in cell record at " + std::to_string(cell.offset), at});
            }
        }
    }
    // Road entries are 7 bytes apart, each with its polyline offset first, so most of these fields
    // are not aligned.
    for (std::size_t r = 0; r < map.roads.size(); ++r)
        fields.push_back({"polyline of road " + std::to_string(r), d.roadTableOffset + 7 * r});
    for (std::size_t s = 0; s < map.streets.size(); ++s) {
        fields.push_back({"street offset " + std::to_string(s), d.streetIndexOffset + 4 * s});
        for (const IndexedPoint& house : map.streets[s].houses) {
            // The parsed house gives the value of its point offset but not where that value is
            // stored, so the place is searched for between the start of the street and the type
            // index.
            fields.push_back(
                {"house point", findU32(bytes, map.streets[s].offset, d.typeIndexOffset, house.pointOffset)});
        }
    }
    for (std::size_t g = 0; g < map.types.size(); ++g) {
        fields.push_back({"group offset " + std::to_string(g), d.typeIndexOffset + 4 * g});
        for (const IndexedPoint& item : map.types[g].items) {
            // Found by value as for the houses, but here the search may run to the end of the
            // file.
            fields.push_back({"item point", findU32(bytes, map.types[g].offset, bytes.size(), item.pointOffset)});
        }
    }
    return fields;
}

TEST(CheckMap, AcceptsWhatTheWriterWrites) {
    for (const std::int32_t codePage : {0, 1251}) {
        const CheckResult r = checkMap(viewOf(test::writeFile(test::townMap(codePage))));
        EXPECT_TRUE(r.ok) << r.problem;
    }
}

TEST(CheckMap, FindsEveryCutOfTheFile) {
    const std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Tries each shorter length, the empty file included. The reported offset must lie within
        // the full map and also appear as a decimal number in the message.
        SCOPED_TRACE("cut at " + std::to_string(n));
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        const CheckResult r = checkMap(viewOf(cut));
        EXPECT_FALSE(r.ok);
        EXPECT_LE(r.offset, bytes.size());
        EXPECT_NE(r.problem.find(std::to_string(r.offset)), std::string::npos) << r.problem;
    }
    std::vector<std::uint8_t> longer = bytes;
    // One extra zero byte is an error as well, reported at the place where the map should have
    // ended.
    longer.push_back(0);
    const CheckResult r = checkMap(viewOf(longer));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.offset, bytes.size());
}

TEST(CheckMap, FindsEveryFlippedOffset) {
    const std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    const std::vector<OffsetField> fields = offsetFields(bytes);
    // Guards against a list that is empty or nearly so, with which the loops below would pass
    // without testing much.
    ASSERT_GT(fields.size(), 20u);
    for (const OffsetField& field : fields) {
        // The flips move an offset by 1, 4 or 256 bytes, up or down depending on the bit it had,
        // and the last one sends it far beyond the end of this small file.
        for (const std::uint32_t flip : {0x1u, 0x4u, 0x100u, 0x80000000u}) {
            SCOPED_TRACE(field.name + " at " + std::to_string(field.at) + " xor " + std::to_string(flip));
            std::vector<std::uint8_t> damaged = bytes;
            setU32(damaged, field.at, u32At(damaged, field.at) ^ flip);
            const CheckResult r = checkMap(viewOf(damaged));
            EXPECT_FALSE(r.ok);
        }
    }
}

TEST(CheckMap, NamesTheFieldOfAWrongDirectoryOffset) {
    const std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    const std::size_t dir = readHeader(viewOf(bytes)).directoryOffset;
    for (const std::size_t field : {dir + 0, dir + 8, dir + 16, dir + 28, dir + 36}) {
        SCOPED_TRACE(field);
        std::vector<std::uint8_t> damaged = bytes;
        setU32(damaged, field, u32At(damaged, field) + 1);
        const CheckResult r = checkMap(viewOf(damaged));
        EXPECT_FALSE(r.ok);
        // The error must be reported at the directory field that holds the wrong offset, not at
        // the place it points to.
        EXPECT_EQ(r.offset, field) << r.problem;
    }
}

TEST(CheckMap, FindsALinkVertexBeyondItsPolyline) {
    const std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    const std::uint32_t links = readHeader(viewOf(bytes)).directory.linkTableOffset;
    struct Case {
        std::size_t field;
        std::int16_t value;
    };
    // The road's polyline has 3 vertices.
    for (const Case c : {Case{16, 3}, Case{18, 3}, Case{16, -1}, Case{18, std::int16_t(0x8000)}}) {
        SCOPED_TRACE(c.field);
        std::vector<std::uint8_t> damaged = bytes;
        // Stored with the low byte first; -1 becomes FF FF. Going through uint16_t keeps the shift
        // free of the sign.
        damaged[links + c.field] = std::uint8_t(std::uint16_t(c.value));
        damaged[links + c.field + 1] = std::uint8_t(std::uint16_t(c.value) >> 8);
        const CheckResult r = checkMap(viewOf(damaged));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.offset, links + c.field);
        EXPECT_NE(r.problem.find("vertex"), std::string::npos) << r.problem;
    }
}

TEST(CheckMap, RejectsWhatIsNoMapFile) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL bytes of the third text, which a plain literal would lose when
    // its length is measured.
    for (const std::string_view text :
         {""sv, "ZEL"sv, "ZELN\x19\0\0\0"sv, "hello world, this is not a map file at all"sv}) {
        const CheckResult r = checkMap(ByteView{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.offset, 0u);
    }
    std::vector<std::uint8_t> version = test::writeFile(test::townMap());
    version[4] = 24;
    // A wrong version is reported at its own field, byte 4, while the texts above are rejected at
    // offset 0.
    EXPECT_EQ(checkMap(viewOf(version)).offset, 4u);
}

}  // namespace
}  // namespace zelm::inspect
