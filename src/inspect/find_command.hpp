#pragma once
// `zelm find FILE STREET [HOUSE]`, or `zelm find FILE --type TYPE [NAME]`: look-ups in the street
// index and the type index. Finding nothing is status 1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/command.hpp"

namespace zelm::inspect {

// Either a street look-up (street set) or a type look-up (type set).
struct FindOptions {
    std::optional<std::string> street;
    std::optional<std::string> house;
    std::optional<std::uint16_t> type;
    std::optional<std::string> name;
};

class FindCommand final : public CommandWithOptions<FindOptions> {
public:
    static constexpr std::string_view kName = "find";
    static constexpr std::string_view kSummary =
        "looks up STREET [HOUSE] in the street index, or with --type TYPE [NAME] in the type\n"
        "index, and prints positions (LON,LAT). A name matches exactly; or else folded (case\n"
        "ignored, ё read as е and й as и); or else as a part of the folded name. A first line\n"
        "says which: \"match: street exact, house folded\"";

    void declare(CLI::App& app) override;
    void validate() override;
    [[nodiscard]] int run(CommandContext& context) const override;

private:
    std::vector<std::string> m_words;
    std::string m_typeText;
};

}  // namespace zelm::inspect
