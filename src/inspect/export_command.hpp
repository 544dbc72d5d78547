#pragma once
// `zelm export FILE [--level N] [-o FILE|- [-O]]`: the objects of a level as GeoJSON, on stdout or
// into a file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/command.hpp"

namespace zelm::inspect {

struct ExportOptions {
    std::uint32_t level = 0;
    std::optional<std::string> output;  // stdout when not given, or "-"
    bool overwrite = false;
};

class ExportCommand final : public CommandWithOptions<ExportOptions> {
public:
    static constexpr std::string_view kName = "export";
    static constexpr std::string_view kSummary = "the objects of a level as GeoJSON";

    void declare(CLI::App& app) override;
    void validate() override;
    [[nodiscard]] std::vector<PlannedOutput> outputs() const override;
    [[nodiscard]] int run(CommandContext& context) const override;

private:
    std::string m_levelText;
    std::string m_output;
};

}  // namespace zelm::inspect
