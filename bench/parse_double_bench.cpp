// Decimal-to-double conversion of MP coordinates: parseDouble (with its quick path for short
// literals) against the straightforward general conversion that the tests keep as their reference.
// The texts are what the shape reader hands over: "55.6761234" up to the ',' and "12.5683372),(..."
// to the end of the line.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mp/values.hpp"
#include "reference_parse_double.hpp"

namespace {

// Latitudes and longitudes with up to 7 decimals around a city, as lines of vertices hold them (no
// trailing zeros, so about one in ten has 6 decimals).
const std::vector<std::string>& coordinateTexts() {
    static const std::vector<std::string> texts = [] {
        std::uint64_t state = 12345;
        const auto coordinate = [&](const char* degrees) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%s.%07u", degrees, unsigned(state >> 33) % 10000000u);
            std::string text = buffer;
            while (text.back() == '0') text.pop_back();
            return text;
        };
        std::vector<std::string> out;
        for (int i = 0; i < 4096; ++i) {
            out.push_back(coordinate("55"));
            out.push_back(coordinate("12") + "),(" + coordinate("55") + "," + coordinate("12") + ")\n");
        }
        return out;
    }();
    return texts;
}

template <double (*Parse)(std::string_view)>
void convertCoordinates(benchmark::State& state) {
    const std::vector<std::string>& texts = coordinateTexts();
    for (auto _ : state) {
        for (const std::string& text : texts) benchmark::DoNotOptimize(Parse(text));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(texts.size()));
}

void BM_ParseDouble(benchmark::State& state) { convertCoordinates<zelm::mp::parseDouble>(state); }
void BM_GeneralConversion(benchmark::State& state) { convertCoordinates<zelm::mp::reference::parseDouble>(state); }

}  // namespace

BENCHMARK(BM_ParseDouble);
BENCHMARK(BM_GeneralConversion);
BENCHMARK_MAIN();
