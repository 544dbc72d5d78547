#pragma once
// The routing graph built the straightforward way: every junction scans every link and every
// restriction, every allowed turn scans every restriction again. Quadratic, so it serves only as the
// reference that the indexed BuildRoutingGraph must match array for array.

#include <cstdint>

namespace zelm {
struct MapData;
class StageContext;
}  // namespace zelm

namespace zelm::routing::literal {

// What the run went through, so that a random test can tell that its graphs reach every rule.
struct Tally {
    std::uint64_t dropped = 0;  // restrictions naming no node or road
    std::uint64_t split = 0;    // junctions split
    std::uint64_t connectors = 0;
    std::uint64_t forbidden = 0;  // turns left without a connector by a restriction
    std::uint64_t oneWaySkips = 0;
    std::uint64_t carried = 0;       // restrictions carried over to a connector
    std::uint64_t carriedAhead = 0;  // of those, to a junction still to be visited
    std::uint64_t reattached = 0;    // restrictions moved to a copy of their from-node
    std::uint64_t retargeted = 0;    // restrictions moved to a copy of their to-node
    std::uint64_t survivors = 0;     // restrictions left at the end
    std::uint64_t widest = 0;        // most links at a junction split
    std::uint64_t mostNamed = 0;     // most restrictions of a junction split
};

Tally BuildRoutingGraph(MapData& map, StageContext& context);

}  // namespace zelm::routing::literal
