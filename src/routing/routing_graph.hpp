#pragma once
// The map file has no table of turn restrictions, so they are built into the road graph itself: every
// junction that a restriction names is split into one node per link that meets there, and every turn
// that stays allowed gets a one-way connector link (with a road of its own) from the incoming link's
// copy of the junction to the far node of the outgoing link, along the outgoing link's geometry. A
// forbidden turn simply has no connector.

namespace zelm {
struct MapData;
class StageContext;
}  // namespace zelm

namespace zelm::routing {

// Rewrites the raw road network of the map as described above:
// - restriction ids become positions in routeNodes and roads; a restriction any of whose six ids
//   names no node or road is dropped first;
// - junctions are visited in index order, node copies appended on the way included; a junction named
//   by a restriction is split, its allowed turns get connectors, restrictions that applied to traffic
//   leaving it are carried over to the connectors, and its own restrictions are erased;
// - node copies, connector links, connector roads and carried-over restrictions are appended in the
//   order of that visit.
// Pumps messages once per visited node and moves the routing bar in units of ten nodes; it never
// tests for an abort. A map without nodes or restrictions is left alone and no bar is touched.
// Reports to the context's warnings every restriction dropped for an id that names nothing (all of
// them on a map without nodes) and every one that forbade no turn, at the lines the reader gave them.
void BuildRoutingGraph(MapData& map, StageContext& context);

}  // namespace zelm::routing
