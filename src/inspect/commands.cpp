#include "inspect/commands.hpp"

#include "inspect/check_command.hpp"
#include "inspect/dump_command.hpp"
#include "inspect/export_command.hpp"
#include "inspect/find_command.hpp"
#include "inspect/info_command.hpp"
#include "inspect/render_command.hpp"
#include "inspect/route_command.hpp"
#include "inspect/serve_command.hpp"

namespace zelm::inspect {

namespace {

// A unit names and describes itself (kName, kSummary) and is made with its options at their defaults.
template <class Unit>
constexpr CommandEntry entry() {
    return {Unit::kName, Unit::kSummary, []() -> std::unique_ptr<Command> { return std::make_unique<Unit>(); }};
}

constexpr CommandEntry kCommands[] = {
    entry<InfoCommand>(),   entry<CheckCommand>(), entry<DumpCommand>(), entry<ExportCommand>(),
    entry<RenderCommand>(), entry<RouteCommand>(), entry<FindCommand>(), entry<ServeCommand>(),
};

}  // namespace

std::span<const CommandEntry> commandTable() { return kCommands; }

}  // namespace zelm::inspect
