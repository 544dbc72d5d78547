#pragma once
// The route nodes of parts of a map read side by side, joined to the map's as if the parts had been
// read into it one after the other.

#include <cstdint>
#include <span>
#include <vector>

#include "base/task_pool.hpp"
#include "map/map_data.hpp"

namespace zelm::convert {

// Appends the parts' nodes to `nodes` as findOrAppendNode would, part after part and node after node:
// a node whose id has a node before it (in `nodes`, in an earlier part or earlier in its own) takes
// that node's position, the others are appended in that order. Gives each part's nodes their
// positions in `nodes` and empties the parts' nodes. The ids are shared out by hash into `shards`
// groups, each looked up on a worker of its own.
[[nodiscard]] std::vector<std::vector<std::uint32_t>> joinRouteNodes(std::vector<RouteNode>& nodes,
                                                                     std::span<std::vector<RouteNode>* const> parts,
                                                                     const base::ForEach& forEach, std::size_t shards);

}  // namespace zelm::convert
