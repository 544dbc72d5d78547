// The whole conversion from MP bytes to map file bytes: no input may crash, hang or corrupt memory.
// The written bytes are read back by the map reader, which must accept them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/pipeline.hpp"
#include "map/driver.hpp"
#include "map/errors.hpp"
#include "map/map_data.hpp"
#include "mp/line_source.hpp"
#include "zelm/map_reader.hpp"

namespace {
class FuzzDriver final : public zelm::Driver {
public:
    zelm::MapData& map() override { return m_map; }
    bool abortRequested() const override { return false; }
    void pumpMessages() override {}
    zelm::ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view) override {}

private:
    zelm::MapData m_map;
    zelm::NullProgress m_progress;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzDriver driver;
    zelm::mp::MemorySource source(text);
    try {
        // Grids are capped far below the real limit, so that a far-flung coordinate costs no gigabytes.
        const auto bytes = zelm::convert::convertMp(driver, source, int(size % 6), {}, std::uint64_t{1} << 16);
        if (bytes) {
            const zelm::ByteView view(bytes->data(), bytes->size());
            (void)zelm::readMap(view);
        }
    } catch (const zelm::OutOfMemoryError&) {
    } catch (const zelm::MapLimitError&) {
    }
    return 0;
}
