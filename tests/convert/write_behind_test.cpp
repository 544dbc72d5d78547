/*
 * Compares what a sink receives through WriteBehind with what it receives from direct calls, and
 * checks that an error of the sink comes back to the caller. Seeded random pieces go into two
 * in-memory sinks, one directly and one behind a 4096-byte WriteBehind, and the contents and write
 * counts must match. finish() has to run before the target is looked at, since pieces may still be
 * waiting until then.
 */
#include "convert/write_behind.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "map/errors.hpp"

namespace zelm::convert {
namespace {

// The bytes handed over, put together at their offsets; the write numbered failAt (from 1) throws.
class FileInMemory final : public ByteSink {
public:
    explicit FileInMemory(int failAt = 0) : m_failAt(failAt) {}
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // Counting comes before the throw, so the failed call is included and writes stops at
        // failAt. A failAt of 0 never matches, as the first call already counts 1.
        if (++writes == m_failAt) throw WriteError("m.zelm", 28);
        if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size());
        // An empty vector may have a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty()) std::memcpy(file.data() + offset, bytes.data(), bytes.size());
    }
    std::vector<std::uint8_t> file;
    int writes = 0;

private:
    int m_failAt;
};

class NoThreads final : public base::ThreadStarter {
public:
    std::optional<std::thread> start(std::function<void()>) override { return std::nullopt; }
};

// Random pieces, some larger than the bound, some over earlier ones, as a streaming writer hands them
// over (its patches come last).
std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> randomPieces(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pieces;
    std::uint64_t end = 0;
    for (int i = 0; i < 300; ++i) {
        const std::size_t size = rng() % 8 == 0 ? 5000 + rng() % 5000 : rng() % 600;
        // The + 1 allows a piece exactly at the end and avoids a modulo by zero while end is still
        // 0; no piece leaves a gap.
        const std::uint64_t at = rng() % 5 == 0 ? rng() % (end + 1) : end;
        std::vector<std::uint8_t> bytes(size);
        for (std::uint8_t& b : bytes) b = std::uint8_t(rng());
        end = std::max(end, at + size);
        pieces.emplace_back(at, std::move(bytes));
    }
    return pieces;
}

TEST(WriteBehind, TargetGetsThePiecesInOrderWithOrWithoutItsThread) {
    NoThreads none;
    for (const unsigned seed : {1u, 2u, 3u}) {
        const auto pieces = randomPieces(seed);
        FileInMemory direct;
        for (const auto& [at, bytes] : pieces) direct.writeAt(at, bytes);
        for (const bool threaded : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << (threaded ? ", thread" : ", no thread"));
            FileInMemory target;
            WriteBehind behind = threaded ? WriteBehind(target, 4096) : WriteBehind(target, 4096, none);
            for (const auto& [at, bytes] : pieces) behind.writeAt(at, bytes);
            behind.finish();
            EXPECT_EQ(target.file, direct.file);
            // Equal counts show that pieces are not merged or split on their way.
            EXPECT_EQ(target.writes, direct.writes);
        }
    }
}

// A failed write is thrown by a later writeAt or by finish(), and nothing after it is written.
TEST(WriteBehind, FailureOfTheTargetIsThrownAndEndsTheWrites) {
    const auto pieces = randomPieces(4);
    // With 300 the last piece fails, so no later writeAt is left to report it.
    for (const int failAt : {1, 2, 150, 300}) {
        SCOPED_TRACE(failAt);
        FileInMemory target(failAt);
        WriteBehind behind(target, 4096);
        EXPECT_THROW(
            {
                for (const auto& [at, bytes] : pieces) behind.writeAt(at, bytes);
                behind.finish();
            },
            WriteError);
        // The error stays: finish() throws again after it has already been reported once.
        EXPECT_THROW(behind.finish(), WriteError);
        EXPECT_EQ(target.writes, failAt);
    }
}

}  // namespace
}  // namespace zelm::convert
