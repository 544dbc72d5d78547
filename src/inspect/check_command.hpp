#pragma once
// `zelm check FILE`: "ok", or the first problem of the file with its offset (status 1). The result is
// the command's data, so it goes to stdout either way.

#include <string_view>

#include "inspect/command.hpp"

namespace zelm::inspect {

class CheckCommand final : public Command {
public:
    static constexpr std::string_view kName = "check";
    static constexpr std::string_view kSummary =
        "validates every offset, count and cross-reference; prints \"ok\", or the first problem\n"
        "with its offset (status 1)";

    [[nodiscard]] int run(CommandContext& context) const override;
};

}  // namespace zelm::inspect
