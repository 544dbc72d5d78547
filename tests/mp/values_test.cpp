#include "mp/values.hpp"

#include "reference_parse_double.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::mp {
namespace {

struct TypeCase {
    std::string_view text;
    std::uint16_t type;
};
class ParseTypeValue : public ::testing::TestWithParam<TypeCase> {};
TEST_P(ParseTypeValue, ReadsHexDigitsFromTheEnd) {
    EXPECT_EQ(parseTypeValue(GetParam().text), GetParam().type) << "text '" << GetParam().text << "'";
}
INSTANTIATE_TEST_SUITE_P(Examples, ParseTypeValue,
                         ::testing::Values(TypeCase{"0x2800", 0x2800}, TypeCase{"2800", 0x2800}, TypeCase{"10", 0x10},
                                           TypeCase{"0x2800 ", 0x8000}, TypeCase{"0X2f01", 0x2f01}, TypeCase{"", 0},
                                           TypeCase{"0x12345", 0x2345}, TypeCase{"1x2", 0x2}, TypeCase{"zz", 0},
                                           TypeCase{"AbCd", 0xabcd}, TypeCase{"0x1234567890abcdef1", 0xdef1}));

// Random texts of hex digits, 'x's and other bytes: the same as reading from the last byte back.
TEST(ParseTypeValue, SameAsReadingFromTheEndBack) {
    const auto reference = [](std::string_view text) {
        std::uint32_t sum = 0;
        unsigned position = 0;
        for (std::size_t i = text.size(); i-- > 0; ++position) {
            const char c = text[i];
            if (c == 'x') break;
            unsigned digit = 0;
            if (c >= '0' && c <= '9') digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
            if (position < 4) sum += digit << (4 * position);
        }
        return std::uint16_t(sum);
    };
    std::mt19937 random(3);
    const char bytes[] = {'0', '1', '9', 'a', 'f', 'A', 'F',  'x',    'x',
                          'X', 'g', 'G', '/', ':', ' ', '\0', '\xFF', '\xF8'};
    for (int round = 0; round < 200000; ++round) {
        std::string text(random() % 10, '0');
        for (char& c : text) c = bytes[random() % std::size(bytes)];
        ASSERT_EQ(parseTypeValue(text), reference(text)) << "text '" << text << "'";
    }
}

TEST(ParseDecimal, FollowsTheDecimalConversion) {
    struct Case {
        std::string_view text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12", 12},
        {"  -7x", -7},
        {"+5", 5},
        {"\t\v\f\r\n 3", 3},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"0012a", 12},
        {"- 1", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << "text '" << c.text << "'";
}

// Random texts of every cut (signs, white space, digit runs around the plain reading's limit of nine
// digits and past the int32 range, random bytes after them), read from the end of their buffer: the same value
// and the same answer to "any digits?" as reading them digit by digit.
TEST(ParseDecimal, SameAsReadingDigitByDigit) {
    const auto reference = [](std::string_view text, bool& any) {
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        std::size_t i = 0;
        while (i < text.size() && space(text[i])) ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        any = i < text.size() && text[i] >= '0' && text[i] <= '9';
        std::int64_t value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 40);
        value = negative ? -value : value;
        return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
    };
    std::mt19937 random(9);
    const char loose[] = {'0', '7', '9', ' ', '\t', '-', '+', ',', 'x', '\0', '\x80', '\xFF', '/', ':'};
    std::vector<char> buffer(40);
    for (int round = 0; round < 100000; ++round) {
        std::string text;
        if (random() % 8 == 0) text += random() % 2 == 0 ? " " : "\t";
        if (const auto sign = random() % 4; sign < 2) text += sign == 0 ? '-' : '+';
        const std::size_t digits = random() % 3 == 0 ? random() % 21 : random() % 10;
        const bool zeros = random() % 8 == 0;
        for (std::size_t k = 0; k < digits; ++k) text += zeros ? '0' : char('0' + random() % 10);
        for (auto n = random() % 6; n > 0; --n) text += loose[random() % std::size(loose)];
        char* const at = buffer.data() + buffer.size() - text.size();
        std::copy(text.begin(), text.end(), at);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            const std::string_view piece(at, cut);
            bool any = false;
            const std::int32_t want = reference(piece, any);
            ASSERT_EQ(parseDecimal(piece), want) << "text '" << piece << "'";
            std::int32_t got = 12345;
            ASSERT_EQ(parseDecimalIfAny(piece, got), any) << "text '" << piece << "'";
            ASSERT_EQ(got, any ? want : 12345) << "text '" << piece << "'";
        }
    }
}

TEST(ParseDouble, ReadsTheLongestDecimalLiteral) {
    struct Case {
        std::string_view text;
        double value;
    };
    const Case cases[] = {
        {"55.5", 55.5},   {" -37.25,", -37.25},
        {"+1e2)", 100.0}, {".5", 0.5},
        {"5.", 5.0},      {"1e", 1.0},
        {"1e+", 1.0},     {"inf", 0.0},
        {"nan", 0.0},     {"0x10", 0.0},
        {"", 0.0},        {".", 0.0},
        {"-.e1", 0.0},    {"55.7558124", 55.7558124},
        {"1E-2", 0.01},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDouble(c.text), c.value) << "text '" << c.text << "'";
    EXPECT_TRUE(std::isinf(parseDouble("1e400")));
    EXPECT_LT(parseDouble("-1e400"), 0.0);
    EXPECT_EQ(parseDouble("1e-400"), 0.0);
    EXPECT_GT(parseDouble("4e-320"), 0.0);  // a subnormal double stays as the C conversion gives it
    EXPECT_TRUE(std::isinf(static_cast<float>(parseDouble("1e39"))));
}

TEST(ParseDouble, TellsALiteralFromNone) {
    for (const std::string_view text : {"0", "-0.0", " +.5", "5.", "1e400", "0x10"})
        EXPECT_TRUE(holdsDecimalLiteral(text)) << text;
    for (const std::string_view text : {"", " ", ")", "-", ".", "-.e1", "inf", "nan", ",5"})
        EXPECT_FALSE(holdsDecimalLiteral(text)) << text;
}

TEST(IsPlainValue, IsANonZeroFiniteFloat) {
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -1.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    for (const float v : specials) EXPECT_EQ(isPlainValue(v), v != 0 && std::isfinite(v)) << v;
    std::mt19937 rng(11);
    for (int i = 0; i < 200000; ++i) {
        const auto v = std::bit_cast<float>(std::uint32_t(rng()));
        ASSERT_EQ(isPlainValue(v), v != 0 && std::isfinite(v)) << std::bit_cast<std::uint32_t>(v);
    }
}

// False, with a failure that names the text, when the two conversions differ.
bool sameBits(std::string_view text) {
    const double got = parseDouble(text);
    const double want = reference::parseDouble(text);
    if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) return true;
    ADD_FAILURE() << "text '" << text << "': " << got << " against " << want;
    return false;
}

// The edges of the quick path (2^53, 10^22, 19 digits, zeros) and of the literal's end.
TEST(ParseDouble, GivesTheBitsOfTheGeneralConversionAtTheEdges) {
    const std::string_view cases[] = {
        "55.6761234",
        "12.5683372)",
        "-0",
        "-0.0",
        "+0",
        "-0e5",
        "0e999",
        "0e-999",
        "-.0",
        "00000.000",
        "0.",
        ".5",
        "5.",
        "-5.",
        "1e",
        "1e+",
        "1e-",
        "1E",
        "1.e5",
        "1.5e",
        "1.5e+)",
        "2e-",
        "3e+x",
        "12.5,",
        "12.5)",
        "007.25",
        "0.000000000000000000000000001",
        "1e22",
        "1e23",
        "1e-22",
        "1e-23",
        "9e22",
        "9e-22",
        "9007199254740991",
        "9007199254740992",
        "9007199254740993",
        "9007199254740991e22",
        "9007199254740991e-22",
        "9007199254740993e-22",
        "1234567890123456789",
        "12345678901234567890",
        "1234567890123456789e-3",
        "0.1234567890123456789",
        "0000000000000000000000001.5",
        "1.0000000000000000000000000",
        "4.9e-324",
        "2.5e-324",
        "1e-400",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e309",
        "1e400",
        "-1e400",
        "1e0000000000000000000000000000000005",
        "1e99999999999999999999999999",
        "1e-99999999999999999999999999",
        "0.1e1",
        "123456.7e-28",
        "\t 3.25",
        " - 3",
        "--3",
        "+-3",
        "-+3",
        ".",
        "-.",
        ".e1",
        "e1",
        "",
        " ",
        "0x1p3",
        "inf",
        "nan",
        "1.5.3",
        "1ee5",
        "1e+-5",
        "1e5.5",
        "55.5\n",
        "55.5\x01",
    };
    for (const std::string_view text : cases) sameBits(text);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parseDouble("-0")), std::bit_cast<std::uint64_t>(-0.0));
}

// Random texts of the shapes the readers hand over (coordinates and their neighbours: digit runs
// that end inside the sixteen bytes the quick path looks at, or just past them) and of any other (runs up to 25 digits,
// white space, signs, exponents, odd endings, random bytes NUL included), each read at every cut: the
// quick paths and the general conversion give the same bits. A text ends where its buffer ends, so a
// read past it shows under the address sanitizer; a cut text is followed by its own further bytes, so
// a read past the cut shows as a different value.
TEST(ParseDouble, GivesTheBitsOfTheGeneralConversionOnRandomTexts) {
    std::uint64_t state = 20240601;
    const auto next = [&] {  // splitmix64: cheap enough for millions of texts in a Debug build
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    };
    const auto below = [&](std::uint64_t n) { return std::size_t(next() % n); };
    const std::string_view endings[] = {")", ",", " ", "e", "E", ".", "+", "-", "x", "a", "\n", "\r", ")(", "e+", "E-"};
    const char loose[] = {'0', '5', '9', '.', 'e', 'E', '+', '-', ',', ')', ' ', '\0', '\x80', '\xFF', '/', ':'};
    std::array<char, 128> built{};
    std::size_t size = 0;
    const auto put = [&](std::string_view part) {
        for (const char c : part) built[size++] = c;
    };
    // A run length: mostly short enough for the quick path, sometimes anything up to 25.
    const auto runLength = [&] { return below(3) == 0 ? below(26) : below(10); };
    std::vector<char> buffer(built.size());
    for (int round = 0; round < 400'000; ++round) {
        size = 0;
        if (below(8) == 0) put(below(2) == 0 ? " " : "\t");
        if (const std::size_t sign = below(4); sign < 2) put(sign == 0 ? "-" : "+");
        // Mostly random digits; sometimes runs of nines or zeros, which sit on rounding and limit edges.
        const std::size_t style = below(6);
        const auto digits = [&](std::size_t count) {
            std::uint64_t pool = next();
            for (std::size_t k = 0; k < count; ++k, pool /= 10) {
                if (k == 19) pool = next();
                built[size++] = style == 0 ? '9' : style == 1 || (style == 2 && k == 0) ? '0' : char('0' + pool % 10);
            }
        };
        digits(runLength());
        if (below(10) < 7) {
            put(".");
            digits(runLength());
        }
        if (below(10) < 3) {
            put(below(2) == 0 ? "e" : "E");
            if (const std::size_t sign = below(3); sign < 2) put(sign == 0 ? "-" : "+");
            if (below(8) == 0) put("00");
            const std::size_t magnitude = below(4);  // no digits, or up to 9, 39, 399
            if (magnitude != 0) put(std::to_string(below(magnitude == 1 ? 10 : magnitude == 2 ? 40 : 400)));
        }
        for (std::size_t n = below(3); n > 0; --n) put(endings[below(std::size(endings))]);
        for (std::size_t n = below(9); n > 0; --n) built[size++] = loose[below(std::size(loose))];
        char* const at = buffer.data() + buffer.size() - size;
        std::copy(built.begin(), built.begin() + std::ptrdiff_t(size), at);
        for (std::size_t cut = 0; cut <= size; ++cut)
            if (!sameBits(std::string_view(at, cut))) return;
    }
}

TEST(ValueAt, RunsToTheFirstControlByte) {
    EXPECT_EQ(valueAt("Type=0x100\tx", 5), "0x100");
    EXPECT_EQ(valueAt("EndLevel=\t3", 9), "");
    EXPECT_EQ(valueAt("Label=\xC0\xFF z\n", 6), "\xC0\xFF z");
    EXPECT_EQ(valueAt("abc", 7), "");
    EXPECT_EQ(valueUntil("RouteParam=3,2,0", 11, ','), "3");
    EXPECT_EQ(valueUntil("1\x01,2", 0, ','), "1");
}

// Against a byte-by-byte scan (and findByte against find), on random lines of every length with
// control bytes and stop bytes anywhere, read from every position, also with the line alone at the
// end of an allocation.
TEST(ValueAt, SameAsAScanByteByByte) {
    std::mt19937 random(5);
    const char bytes[] = {'a', 'Z', '0', '=', ' ', '\x7F', '\x80', '\xFF', '\x1F', '\t', '\n', '\r', '\0', '\x01'};
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 60, 'x');
        const std::size_t controls = random() % 4;  // none at all for a quarter of the lines
        for (char& c : text) c = bytes[random() % (controls == 0 ? 8 : std::size(bytes))];
        const std::string_view line(text);
        // The same bytes at the very end of an allocation, where the sanitizers see any read past it.
        const auto copy = std::make_unique_for_overwrite<char[]>(line.size());
        std::copy(line.begin(), line.end(), copy.get());
        const std::string_view alone(copy.get(), line.size());
        for (std::size_t from = 0; from <= line.size() + 1; ++from) {
            std::size_t end = from;
            while (end < line.size() && static_cast<unsigned char>(line[end]) >= 0x20) ++end;
            const std::string_view want = from < line.size() ? line.substr(from, end - from) : std::string_view();
            ASSERT_EQ(valueAt(line, from), want) << "from " << from << " in a line of " << line.size();
            ASSERT_EQ(valueAt(alone, from), want) << "from " << from << " in a line of " << line.size();
            const std::size_t stop = want.find('=');
            ASSERT_EQ(valueUntil(line, from, '='), want.substr(0, stop)) << "from " << from;
            for (const char c : {'=', '\n', '\0', '\xFF'}) {
                ASSERT_EQ(findByte(line, c, from), line.find(c, from)) << "from " << from;
                ASSERT_EQ(findByte(alone, c, from), line.find(c, from)) << "from " << from;
            }
        }
    }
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
    const std::vector<std::string_view> pieces = {"[END",  "]",  "-RGN40", "Nod", "Da", "ta",    "D",
                                                  "Level", "s=", "=",      "x",   "\n", "(1,2)", "\xE0"};
    std::uint32_t seed = 4242;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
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
