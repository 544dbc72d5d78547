#pragma once
// `zelm render FILE -o IMAGE|- [-O] [--format F] [--level N] [--size WxH] [--bbox BOX [--lat-lon]]
// [--labels]`: a level drawn into a PNG, SVG or PDF file, the format following the file's extension.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/command.hpp"
#include "inspect/options.hpp"
#include "inspect/render.hpp"

namespace zelm::inspect {

struct RenderOptions {
    std::string output;  // "-": standard output
    ImageFormat format = ImageFormat::png;
    bool overwrite = false;
    std::uint32_t level = 0;
    std::optional<PixelSize> size;  // default: 1024 pixels on the longer side, the other from the box
    std::optional<BBox> bbox;       // default: the map's bounds
    bool labels = false;
};

class RenderCommand final : public CommandWithOptions<RenderOptions> {
public:
    static constexpr std::string_view kName = "render";
    static constexpr std::string_view kSummary = "draws a level of the map into a PNG, SVG or PDF file";

    void declare(CLI::App& app) override;
    void validate() override;
    [[nodiscard]] std::vector<PlannedOutput> outputs() const override;
    [[nodiscard]] int run(CommandContext& context) const override;

private:
    std::string m_formatText;
    std::string m_levelText;
    std::string m_sizeText;
    std::string m_bboxText;
    bool m_latLon = false;
};

}  // namespace zelm::inspect
