#pragma once
// `zelm info FILE`: what a map file holds, in figures.

#include <string_view>

#include "inspect/command.hpp"

namespace zelm::inspect {

class InfoCommand final : public Command {
public:
    static constexpr std::string_view kName = "info";
    static constexpr std::string_view kSummary = "header, directory, level grids, object counts, bytes per section";

    [[nodiscard]] int run(CommandContext& context) const override;
};

}  // namespace zelm::inspect
