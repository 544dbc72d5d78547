// The whole conversion from MP bytes to map file bytes: no input may crash, hang, corrupt memory or
// take memory or time without bound. The written bytes are read back by the map reader, which must
// accept them. Every finding is kept and worded, and the findings of the body read in parts must be
// those of one pass.
//
// Built twice. pipeline_fuzz caps the grids far below their real limit, so that a far-flung coordinate
// costs little and the inputs run fast. pipeline_cost_fuzz (ZELM_FUZZ_REAL_GRIDS) gives them their real
// limits, so that a polygon over a continent or a coordinate read as 0 is converted as it would be:
// what the conversion may hold is then what the lists' budget allows (a small memory here), and
// libFuzzer's -rss_limit_mb and -timeout catch whatever escapes it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/driver.hpp"
#include "convert/pipeline.hpp"
#include "map/errors.hpp"
#include "map/map_data.hpp"
#include "map/warnings.hpp"
#include "mp/line_source.hpp"
#include "report/warning_text.hpp"
#include "zelm/byte_writer.hpp"
#include "zelm/map_reader.hpp"

namespace {
class FuzzDriver final : public zelm::Driver {
public:
    bool abortRequested() const override { return false; }
    void pumpMessages() override {}
    zelm::ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view) override {}
    zelm::Warnings& warnings() override { return m_warnings; }

private:
    zelm::NullProgress m_progress;
    zelm::Warnings m_warnings{zelm::Warnings::Keep::findings, zelm::Warnings::kAllCodes};
};

// The map file as the sink sees it: its size, and its bytes up to a few megabytes (a map of an empty
// grid of half a billion cells is two gigabytes of zeros, which would only measure the harness).
class KeptFile final : public zelm::ByteSink {
public:
    static constexpr std::uint64_t kKeptBytes = std::uint64_t{16} << 20;
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        size = std::max(size, offset + bytes.size());
        if (offset >= kKeptBytes) return;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(bytes.size(), kKeptBytes - offset));
        if (kept.size() < offset + n) kept.resize(std::size_t(offset + n));
        std::memcpy(kept.data() + offset, bytes.data(), n);
    }

    std::uint64_t size = 0;
    std::vector<std::uint8_t> kept;
};

struct Converted {
    KeptFile file;
    std::string warnings;  // every finding's line
    [[nodiscard]] bool same(const Converted& other) const {
        return file.size == other.file.size && file.kept == other.file.kept && warnings == other.warnings;
    }
};

// One conversion; nothing when the map cannot be written (a limit of the file or of the memory).
std::optional<Converted> convertOnce(std::string_view text, int g, int threads, std::uint64_t partBytes) {
    FuzzDriver driver;
    zelm::MapData map;
    zelm::mp::MemorySource source(text);
    Converted out;
    zelm::convert::ConvertOptions options;
    options.granularityIndex = g;
    options.threads = threads;
    options.minPartBytes = partBytes;
#if defined(ZELM_FUZZ_REAL_GRIDS)
    // A quarter of a million entries: a map made of a few shapes over millions of cells is refused before
    // its lists cost more time than -timeout allows an instrumented build (a valid 100 MB map of eight
    // shapes took 20 s to list twice with a million).
    options.listMemoryBytes = std::uint64_t{8} << 20;
#else
    options.listMemoryBytes = std::uint64_t{32} << 20;  // a million entries
    options.maxCellsPerLevel = std::uint64_t{1} << 16;
#endif
    options.sink = &out.file;
    try {
        if (!zelm::convert::convertMp(map, driver, source, options)) return std::nullopt;
        for (const zelm::Finding& f : driver.warnings().inLineOrder())
            zelm::report::appendFindingLine(out.warnings, "in.mp", f, driver.warnings());
        return out;
    } catch (const zelm::OutOfMemoryError&) {
    } catch (const zelm::MapLimitError&) {
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int g = int(size % 6);
    const auto one = convertOnce(text, g, 1, 1);
    if (one && one->file.size == one->file.kept.size()) {
        const zelm::ByteView view(one->file.kept.data(), one->file.kept.size());
        (void)zelm::readMap(view);
    }
    // The body read in small parts side by side must give the same bytes and findings as one thread.
    const auto many = convertOnce(text, g, 4, 1 + size % 97);
    if (one.has_value() != many.has_value() || (one && !one->same(*many))) std::abort();
    return 0;
}
