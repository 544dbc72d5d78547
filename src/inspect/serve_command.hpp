#pragma once
// `zelm serve FILE [--port N] [--bind ADDR] [--cache MB] [--threads N]`: the map in a web browser.
// Prints the address to open on stdout and serves until Ctrl-C (SIGINT) or SIGTERM, then ends with
// status 0 once the requests under way are answered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inspect/command.hpp"

namespace zelm::inspect {

struct ServeOptions {
    std::string bind = "127.0.0.1";
    std::optional<std::uint16_t> port;  // default: 8080, or a free port when 8080 is taken
    std::size_t cacheMegabytes = 128;
    unsigned threads = 0;  // 0: one per core
};

class ServeCommand final : public CommandWithOptions<ServeOptions> {
public:
    static constexpr std::string_view kName = "serve";
    static constexpr std::string_view kSummary =
        "shows the map in a web browser: its levels and cells, the objects at a place, search and\n"
        "routes; prints the address to open and serves until Ctrl-C";

    void declare(CLI::App& app) override;
    void validate() override;
    [[nodiscard]] int run(CommandContext& context) const override;

private:
    std::string m_portText;
    std::string m_cacheText;
    std::string m_threadsText;
};

}  // namespace zelm::inspect
