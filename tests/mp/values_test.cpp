#include "mp/values.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::mp {
namespace {

struct TypeCase { std::string_view text; std::uint16_t type; };
class ParseTypeValue : public ::testing::TestWithParam<TypeCase> {};
TEST_P(ParseTypeValue, ReadsHexDigitsFromTheEnd) {
    EXPECT_EQ(parseTypeValue(GetParam().text), GetParam().type) << "text '" << GetParam().text << "'";
}
INSTANTIATE_TEST_SUITE_P(Examples, ParseTypeValue, ::testing::Values(
    TypeCase{"0x2800", 0x2800}, TypeCase{"2800", 0x2800}, TypeCase{"10", 0x10},
    TypeCase{"0x2800 ", 0x8000}, TypeCase{"0X2f01", 0x2f01}, TypeCase{"", 0},
    TypeCase{"0x12345", 0x2345}, TypeCase{"1x2", 0x2}, TypeCase{"zz", 0}, TypeCase{"AbCd", 0xabcd},
    TypeCase{"0x1234567890abcdef1", 0xdef1}));

TEST(ParseDecimal, FollowsTheDecimalConversion) {
    struct Case { std::string_view text; std::int32_t value; };
    const Case cases[] = {
        {"12", 12}, {"  -7x", -7}, {"+5", 5}, {"\t\v\f\r\n 3", 3}, {"", 0}, {"abc", 0}, {"-", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-2147483649", -2147483647 - 1}, {"0012a", 12}, {"- 1", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << "text '" << c.text << "'";
}

TEST(ParseDouble, ReadsTheLongestDecimalLiteral) {
    struct Case { std::string_view text; double value; };
    const Case cases[] = {
        {"55.5", 55.5}, {" -37.25,", -37.25}, {"+1e2)", 100.0}, {".5", 0.5}, {"5.", 5.0}, {"1e", 1.0},
        {"1e+", 1.0}, {"inf", 0.0}, {"nan", 0.0}, {"0x10", 0.0}, {"", 0.0}, {".", 0.0}, {"-.e1", 0.0},
        {"55.7558124", 55.7558124}, {"1E-2", 0.01},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDouble(c.text), c.value) << "text '" << c.text << "'";
    EXPECT_TRUE(std::isinf(parseDouble("1e400")));
    EXPECT_LT(parseDouble("-1e400"), 0.0);
    EXPECT_EQ(parseDouble("1e-400"), 0.0);
    EXPECT_GT(parseDouble("4e-320"), 0.0);  // a subnormal double stays as the C conversion gives it
    EXPECT_TRUE(std::isinf(static_cast<float>(parseDouble("1e39"))));
}

TEST(ValueAt, RunsToTheFirstControlByte) {
    EXPECT_EQ(valueAt("Type=0x100\tx", 5), "0x100");
    EXPECT_EQ(valueAt("EndLevel=\t3", 9), "");
    EXPECT_EQ(valueAt("Label=\xC0\xFF z\n", 6), "\xC0\xFF z");
    EXPECT_EQ(valueAt("abc", 7), "");
    EXPECT_EQ(valueUntil("RouteParam=3,2,0", 11, ','), "3");
    EXPECT_EQ(valueUntil("1\x01,2", 0, ','), "1");
}

}  // namespace
}  // namespace zelm::mp

namespace zelm::mp {
namespace {

// One pass over the line finds every key where a search per key would: first occurrences, keys that
// share their first byte or overlap, keys cut off by the end of the line.
TEST(KeySet, FindsWhatOneSearchPerKeyFinds) {
    constexpr std::array<std::string_view, 6> keys = {"[END]", "[END-RGN40]", "Nod", "Data", "D", "Levels="};
    const KeySet<6> set(keys);
    const std::vector<std::string_view> pieces = {"[END", "]", "-RGN40", "Nod", "Da", "ta", "D", "Level", "s=",
                                                  "=",    "x", "\n",     "(1,2)", "\xE0"};
    std::uint32_t seed = 4242;
    const auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 5000; ++round) {
        std::string line;
        for (std::uint32_t n = next() % 12; n > 0; --n) line += pieces[next() % pieces.size()];
        const auto got = set.positions(line);
        for (std::size_t k = 0; k < keys.size(); ++k)
            ASSERT_EQ(got[k], std::string_view(line).find(keys[k])) << "key " << keys[k] << " in '" << line << "'";
    }
}

}  // namespace
}  // namespace zelm::mp
