// Writes a deterministic MP map of points of interest of about the requested size to stdout or a
// file: named points of a few dozen types, address points on a few thousand streets, CRLF line ends,
// code page 1251. Usage: gen_mp OUT.mp MEGABYTES
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::uint64_t g_state = 0x9E3779B97F4A7C15ull;
std::uint32_t next() {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    return std::uint32_t(g_state >> 16);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_mp OUT.mp MEGABYTES\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const auto target = std::uint64_t(std::strtoull(argv[2], nullptr, 10)) * 1000000ull;
    std::fprintf(out, "[IMG ID]\r\nID=1\r\nName=Generated points\r\nCodePage=1251\r\nLevels=4\r\n"
                      "Level0=24\r\nLevel1=22\r\nLevel2=20\r\nLevel3=18\r\n[END-IMG ID]\r\n\r\n");
    std::uint64_t written = 0;
    char buffer[512];
    for (std::uint64_t i = 0; written < target; ++i) {
        const double lat = 55.0 + (next() % 2000000) / 1e6;
        const double lon = 37.0 + (next() % 3000000) / 1e6;
        int n = 0;
        if (i % 3 == 0) {
            n = std::snprintf(buffer, sizeof buffer,
                              "; NodeID = %" PRIu64 "\r\n[POI]\r\nType=0x2800\r\nLabel=%u\r\nHouseNumber=%u\r\n"
                              "StreetDesc=Street %u\r\nData0=(%.7f,%.7f)\r\n[END]\r\n\r\n",
                              i, next() % 300, next() % 300, next() % 5000, lat, lon);
        } else {
            const unsigned level = next() % 4;
            n = std::snprintf(
                buffer, sizeof buffer,
                "[POI]\r\nType=0x%04x\r\nLabel=Place %u\r\nEndLevel=%u\r\nData%u=(%.7f,%.7f)\r\n[END]\r\n\r\n",
                0x2a00 + next() % 40, next() % 100000, level, next() % (level + 1), lat, lon);
        }
        std::fwrite(buffer, 1, std::size_t(n), out);
        written += std::uint64_t(n);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
