#pragma once
// The collision volume of a generated map, one hull tree per hull vector: a
// point walked through tree h is in solid exactly where a box of half size h
// around it would meet solid. Solid is everything outside the rooms, the
// walls between rooms (less their doors) and the blocks; trigger zones widen
// the same way. Every tree splits space on axis planes until each leaf lies
// wholly inside or outside every box.
#include "tools/mapgen/tree/bsp_map.h"
#include "tools/mapgen/hulls/hull_brushes.h"
#include "tools/mapgen/level_model.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mapgen {

// Walls between rooms have no thickness in the room model; in the volume
// they are at least this far thick on each side.
constexpr double WALL_HALF_THICKNESS = 0.5;
// The engine refuses a hull tree with a way from its root longer than this.
constexpr int VOLUME_DEPTH_MAX = 1024;
// Nodes of all hull trees together. Slanted brushes that all cross one
// another split the trees far past any level's need (gigabytes); past this
// the compile refuses the level.
constexpr size_t VOLUME_NODES_MOST = 1'000'000;

// A node's plane as volume.txt stores it: front holds normal . p + distance > 0.
struct VolumeNode {
    Point normal{};
    double distance = 0.0;
    uint32_t front = 0; // node index, or CHILD_CELL | leaf index
    uint32_t back = 0;
};

struct VolumeLeaf {
    int32_t contents = VOLUME_AIR;
    std::vector<int32_t> triggers; // ascending
    Box box;                       // the leaf's region, for the check; a level's leaves, shared, hold the tree's
};

struct VolumeTreeMap {
    std::array<double, 3> hull{};
    uint32_t root = 0; // node index, or CHILD_CELL | leaf index
    Box region;        // the model's box widened twice by the hull
    size_t first_leaf = 0; // the tree's leaves: first_leaf .. end_leaf - 1
    size_t end_leaf = 0;
    size_t open_leaf = 0;  // a leaf of open space, the root of every mover
};

struct VolumeMap {
    Box model_box; // the world box of the map, as volume.txt names it
    std::vector<VolumeTreeMap> trees;
    std::vector<VolumeNode> nodes; // of every tree
    std::vector<VolumeLeaf> leaves;
    std::vector<Box> movers;
    // Each mover's own trees, one for each of the world's, where movers
    // collide with their own shape; without them a mover's roots are open
    // leaves of the world's trees (a room description's movers).
    std::vector<std::vector<VolumeTreeMap>> mover_trees;
    // A tree met VOLUME_NODES_MOST or VOLUME_DEPTH_MAX and was left unfinished.
    bool too_large = false;
};

// A box of the volume with what fills it.
struct VolumeBox {
    Box box;
    int32_t contents = VOLUME_SOLID; // or the trigger number of a zone
};

// The solid boxes and trigger zones for one hull, widened by it.
void volume_boxes(const RoomModel& model, const BspMap& map, const std::array<double, 3>& hull,
                  std::vector<VolumeBox>& solids, std::vector<VolumeBox>& zones);

VolumeMap build_volume(const RoomModel& model, const BspMap& map);

// Frees the brushes on the workers: hundreds of thousands of small blocks.
void free_volume_brushes(VolumeBrushes& brushes);

// The level's hull trees on planes of any direction (see hull_brushes.h
// and hull_tree.h): the world's brushes in the world's trees, each mover's
// in trees of its own, built around the origin where the level places them;
// each tree's subtrees on the workers. The brushes they were built from
// (volume_brushes of the world and every mover) go to `kept` when given.
VolumeMap build_volume(const LevelModel& level, VolumeBrushes* kept = nullptr);

// The level's hull vectors, or the default three.
std::vector<std::array<double, 3>> hull_vectors(const LevelModel& level);

} // namespace mapgen
