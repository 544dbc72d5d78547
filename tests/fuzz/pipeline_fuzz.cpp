// The whole conversion from MP bytes to map file bytes: no input may crash, hang or corrupt memory.
// The written bytes are read back by the map reader, which must accept them. Every finding is kept and
// worded, and the findings of the body read in parts must be those of one pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/pipeline.hpp"
#include "convert/driver.hpp"
#include "map/errors.hpp"
#include "map/map_data.hpp"
#include "map/warnings.hpp"
#include "mp/line_source.hpp"
#include "report/warning_text.hpp"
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

struct Converted {
    std::vector<std::uint8_t> bytes;
    std::string warnings;  // every finding's line
};

// One conversion; nothing when the map cannot be written (limits, grids capped far below the real
// limit so that a far-flung coordinate costs no gigabytes).
std::optional<Converted> convertOnce(std::string_view text, int g, int threads, std::uint64_t partBytes) {
    FuzzDriver driver;
    zelm::MapData map;
    zelm::mp::MemorySource source(text);
    zelm::convert::ConvertOptions options;
    options.granularityIndex = g;
    options.threads = threads;
    options.minPartBytes = partBytes;
    options.maxCellsPerLevel = std::uint64_t{1} << 16;
    try {
        auto converted = zelm::convert::convertMp(map, driver, source, options);
        if (!converted) return std::nullopt;
        Converted out{std::move(converted->bytes), {}};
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
    if (one) {
        const zelm::ByteView view(one->bytes.data(), one->bytes.size());
        (void)zelm::readMap(view);
    }
    // The body read in small parts side by side must give the same bytes and findings as one thread.
    const auto many = convertOnce(text, g, 4, 1 + size % 97);
    if (one.has_value() != many.has_value()) std::abort();
    if (one && (one->bytes != many->bytes || one->warnings != many->warnings)) std::abort();
    return 0;
}
