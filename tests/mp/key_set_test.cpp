#include "mp/values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::mp {
namespace {

// Every key of the set against one search per key, on random lines of every length from 0 to 80 and
// on long ones, and the first key the line holds in the order of the keys against the same searches.
// Each line is a view into a longer text, so that a key may lie just behind its end (and must not be
// found there); some lines start with a key, some end with one. A copy of the line that ends its
// allocation must give the same.
template <std::size_t N>
void expectSameAsFind(const std::array<std::string_view, N>& keys, std::uint32_t seed) {
    const KeySet<N> set(keys);
    std::mt19937 random(seed);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<std::string> pieces = {"(55.67890,12.56789)",
                                       ",",
                                       "x",
                                       "Bb",
                                       "\xE0\xC4",
                                       "\x80",
                                       "\xFF",
                                       "\n",
                                       "=",
                                       "==",
                                       std::string(1, '\0'),
                                       std::string(3, '\0'),
                                       "[",
                                       "[[",
                                       "]",
                                       "-",
                                       "0x2f01",
                                       "Street",
                                       "DDD",
                                       std::string(17, 'a')};
    for (std::string_view key : keys) {
        pieces.emplace_back(key);
        pieces.emplace_back(key.substr(0, key.size() - 1));  // a key cut short
        pieces.emplace_back(key.substr(1));
        pieces.emplace_back(std::string(key) + std::string(key.substr(1)));  // the key twice, overlapping
    }
    for (int round = 0; round < 40000; ++round) {
        const std::size_t size = round % 8 == 7 ? 81 + below(600) : std::size_t(round) % 81;
        const std::string_view key = keys[below(N)];
        std::string text;
        if (round % 5 == 0) text = key;
        while (text.size() < size) text += pieces[below(pieces.size())];
        if (round % 5 == 1 && key.size() <= size) text.replace(size - key.size(), key.size(), key);
        text += pieces[below(pieces.size())];  // what follows the line, not part of it
        const std::string_view line = std::string_view(text).substr(0, size);
        const auto got = set.positions(line);
        for (std::size_t k = 0; k < N; ++k)
            ASSERT_EQ(got[k], line.find(keys[k])) << "key '" << keys[k] << "' in '" << line << "'";
        std::size_t first = 0;
        while (first < N && line.find(keys[first]) == std::string_view::npos) ++first;
        const auto firstAt = first < N ? line.find(keys[first]) : std::string_view::npos;
        const auto found = set.firstKey(line);
        ASSERT_EQ(found.key, first) << "'" << line << "'";
        ASSERT_EQ(found.at, firstAt) << "'" << line << "'";
        // The same bytes at the very end of an allocation, where the sanitizers see any read past it.
        const auto alone = std::make_unique_for_overwrite<char[]>(size);
        std::copy(line.begin(), line.end(), alone.get());
        const std::string_view copy(alone.get(), size);
        ASSERT_EQ(set.positions(copy), got);
        const auto foundInCopy = set.firstKey(copy);
        ASSERT_EQ(foundInCopy.key, first);
        ASSERT_EQ(foundInCopy.at, firstAt);
    }
}

TEST(KeySet, SameAsOneSearchPerKeyAndFirstKeyInOrder) {
    expectSameAsFind<9>(
        {"[END]", "[END-RGN10]", "Label=", "HouseNumber=", "StreetDesc=", "Type=", "EndLevel=", "Origin", "Data"}, 1);
    expectSameAsFind<12>({"[END]", "[END-RGN40]", "[END-RGN80]", "DirIndicator=", "RoadID=", "RouteParam", "Nod",
                          "Label=", "Levels=", "EndLevel=", "Type=", "Data"},
                         2);
    // First bytes at the edges of the byte range: control bytes, bytes from 0x80 up, lower case.
    expectSameAsFind<5>({"\xE0\xC4", "\x80", "(5", "x", std::string_view("\0=", 2)}, 3);
    expectSameAsFind<2>({"\xFF", "\xC4"
                                 "B"},
                        4);
    expectSameAsFind<1>({"Street"}, 5);
    // Sixteen keys of every size from one byte to sixteen, overlapping one another and made of
    // repeated bytes, several with the same first byte or the same first two.
    expectSameAsFind<16>({"D", "DD", "DDD", "Da", "Data", "aaaa", "aaaaaaa", "aaaaaaaa", "aaaaaaaaaaaaaaaa", "[", "[[",
                          "[END", "END-RGN10]", "ND-R", "=", std::string_view("\0\0", 2)},
                         6);
}

TEST(KeySet, RefusesKeysOutsideOneToSixteenBytes) {
    EXPECT_ANY_THROW(KeySet<1>({""}));
    EXPECT_ANY_THROW(KeySet<2>({"Data", "seventeen bytes.."}));
    EXPECT_NO_THROW(KeySet<1>({"sixteen bytes..."}));
}

}  // namespace
}  // namespace zelm::mp
