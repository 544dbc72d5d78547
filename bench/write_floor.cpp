// The floor under zelmbuild's writing stage: BYTES bytes written to a new file PATH and made durable
// exactly as zelmbuild makes its map file (the same output file: handed over in pieces of 2 MiB,
// early syncs while it grows, the final fsync, the rename over PATH), with no map behind the bytes.
// Prints the seconds from the first write until the file has its name, to the microsecond; the file
// is made before the clock starts, as zelmbuild makes its own before it reads the input.
//   write_floor BYTES PATH

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <vector>

#include "convert/output_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BYTES PATH\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const std::uint64_t total = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "%s: not a byte count: %s\n", argv[0], argv[1]);
        return 2;
    }
    constexpr std::size_t kPiece = std::size_t{2} << 20;
    // Not all zeros, so that no layer below can take the pieces for holes.
    std::vector<std::uint8_t> piece(kPiece);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = std::uint8_t(i * 131 + 7);
    try {
        zelm::convert::OutputFile out(argv[2]);
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t at = 0; at < total; at += kPiece) {
            const std::size_t size = std::size_t(std::min<std::uint64_t>(kPiece, total - at));
            out.writeAt(at, std::span<const std::uint8_t>(piece.data(), size));
        }
        out.commit();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.6f\n", seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
