#pragma once
// Maps that zelmbuild made, for the tests of the tool on real conversions: ZELMBUILD names the
// converter, EXAMPLE_MP the example map.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "zelm/byte_view.hpp"

namespace zelm::inspect::test {

namespace fs = std::filesystem;

// Runs zelmbuild on the MP file and returns the map file's bytes.
inline std::vector<std::uint8_t> convert(const fs::path& mp) {
    std::string pattern = (fs::temp_directory_path() / "zelm-conv-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    const fs::path dir = pattern;
    const fs::path out = dir / "map.zelm";
    const std::string command = "'" + std::string(ZELMBUILD) + "' -q '" + mp.string() + "' -o '" + out.string() +
                                "' --report '" + (dir / "log.html").string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(out, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    EXPECT_EQ(status, 0) << command;
    return bytes;
}

inline std::vector<std::uint8_t> convertText(const std::string& text) {
    const fs::path mp = fs::temp_directory_path() / ("zelm-test-" + std::to_string(::getpid()) + ".mp");
    std::ofstream(mp, std::ios::binary) << text;
    std::vector<std::uint8_t> bytes = convert(mp);
    fs::remove(mp);
    return bytes;
}

inline ByteView viewOf(const std::vector<std::uint8_t>& b) { return {b.data(), b.size()}; }

inline const std::vector<std::uint8_t>& example() {
    static const std::vector<std::uint8_t> bytes = convert(EXAMPLE_MP);
    return bytes;
}

}  // namespace zelm::inspect::test
