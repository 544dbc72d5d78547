#pragma once
// `zelm dump FILE [--level N [--cell C]]`, or `zelm dump FILE --offset N [--length N]`: the records
// as text with their offsets, or the raw bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inspect/command.hpp"
#include "inspect/options.hpp"

namespace zelm::inspect {

struct DumpOptions {
    std::optional<std::uint32_t> level;
    std::optional<CellRef> cell;
    // A raw hex dump of the file's bytes instead of the parsed records; works on damaged files.
    std::optional<std::uint64_t> offset;
    std::uint64_t length = 256;
};

class DumpCommand final : public CommandWithOptions<DumpOptions> {
public:
    static constexpr std::string_view kName = "dump";
    static constexpr std::string_view kSummary = "the records as readable text, with their file offsets";

    void declare(CLI::App& app) override;
    void validate() override;
    [[nodiscard]] int run(CommandContext& context) const override;

private:
    std::string m_levelText;
    std::string m_cellText;
    std::string m_offsetText;
    std::string m_lengthText;
};

}  // namespace zelm::inspect
