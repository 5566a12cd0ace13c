#pragma once
// The route graph of a room model ("graph.txt"): one router node in the
// middle of every doorway, one node in the middle of every room, and an edge
// from each doorway to each of its two rooms, passable by every class both
// ways, costing its length. A room is an area whose routers are its doorways;
// a doorway's routers are the other doorways of its two rooms. A room of more
// doorways than one line can list is written as a chain of areas, each
// holding a share of them, so that every line stays within what the reader
// takes.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/room_model.h"

#include <string>

namespace mapgen {

std::string write_graph(const RoomModel& model);

// A doorway of an area graph: where it is and the two areas it joins.
struct GraphDoor {
    Box box;
    int a = 0;
    int b = 0;
};

// The same graph over any areas (a room, an open cell) and the doorways
// (a door, a portal) between them.
std::string write_area_graph(const std::vector<Box>& areas, const std::vector<GraphDoor>& doors, uint32_t map_id);

// A level's own route nodes: every node a router, joined to each node it
// leads to by an edge both ways, costing its length; a node joined to more
// nodes than a line can list becomes a chain of nodes at its place.
std::string write_route_graph(const std::vector<LevelRouteNode>& route, uint32_t map_id);

// A w x h grid of router nodes 100 apart on the floor, node (x, y) being
// y * w + x, each joined to its right and upper neighbour by an edge of cost
// 1 that every class passes both ways: a graph for tests and benchmarks.
std::string write_grid_graph(int w, int h);

} // namespace mapgen
