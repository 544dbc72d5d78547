#include "mp/values.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::mp {
namespace {

// Every key of the set against one search per key, on random lines cut from a longer text, so that
// keys may lie just behind the end of the line (and must not be found there).
template <std::size_t N>
void expectSameAsFind(const std::array<std::string_view, N>& keys, std::uint32_t seed) {
    const KeySet<N> set(keys);
    std::mt19937 random(seed);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<std::string> pieces = {"(55.67890,12.56789)", ",", "x", "Bb", "\xE0\xC4", "\x80",  "\xFF", "\n", "=",
                                       std::string(1, '\0'),  "[", "]", "-",  "0x2f01",   "Street"};
    for (std::string_view key : keys) {
        pieces.emplace_back(key);
        pieces.emplace_back(key.substr(0, key.size() - 1));  // a key cut short
        pieces.emplace_back(key.substr(1));
    }
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t n = below(round % 3 == 0 ? 40 : 8); n > 0; --n) text += pieces[below(pieces.size())];
        text += pieces[below(pieces.size())];  // what follows the line, not part of it
        const std::string_view line = std::string_view(text).substr(0, below(text.size() + 1));
        const auto got = set.positions(line);
        for (std::size_t k = 0; k < N; ++k)
            ASSERT_EQ(got[k], line.find(keys[k])) << "key '" << keys[k] << "' in '" << line << "'";
    }
}

TEST(KeySet, SameAsOneSearchPerKey) {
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
}

}  // namespace
}  // namespace zelm::mp
