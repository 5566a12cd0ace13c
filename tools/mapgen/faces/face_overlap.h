#pragma once
// Where brushes overlap, each piece of surface is drawn once. A face's part
// inside another solid brush faces a solid cell and is dropped by the tree;
// what is left are faces that lie on one another: the sides of overlapping
// boxes on one plane, facing one way. Of those the face that ranks first is
// drawn whole and the others are cut where it covers them: a solid brush's
// face before a see-through one's (a liquid or an illusionary brush never
// cuts away the solid face behind it), and then the brush that comes first
// in the map. A movable model is not in the tree: its brushes are cut by one
// another the same way, and never by the world's nor the world's by them.
// A liquid's inside is open: the brushes of one liquid cut one another's
// faces too, so that no wall stands inside a pool of overlapping boxes.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/geometry/winding.h"

#include <cstddef>
#include <vector>

namespace mapgen {

// Parts of one face that land in one cell.
struct FacePiece {
    int plane = 0;      // the plane table's entry, times two, plus one when facing its opposite
    size_t brush = 0;   // of the level
    int rank = 0;       // 0: solid, 1: see-through
    Vec3 normal{};      // facing out of the brush
    const Winding* winding = nullptr;
};

// The rank of a brush's faces where they lie on another's.
int face_rank(const LevelBrush& brush);

// The parts of `w` in front of some plane of `planes`, appended to `out`:
// what is left of it once the convex region behind all of them is cut
// away. A winding lying on one of the planes is inside it.
void cut_away(const Winding& w, const std::vector<Plane>& planes, std::vector<Winding>& out);

// What is left of a piece: the whole of it, or its parts (none when all of
// it is covered).
struct Uncovered {
    bool whole = true;
    std::vector<Winding> parts;
};

// For each piece, in order, what no piece of another brush on the same
// plane and ranked before it (by rank, then brush) covers.
std::vector<Uncovered> uncovered_parts(const std::vector<FacePiece>& pieces);

// For each face of each brush of `members` (brushes that make one body: a
// movable model's, or those of one liquid), the parts no other member holds
// inside, nor covers with a face that ranks first. `windings` are those of
// every brush of the level.
std::vector<std::vector<std::vector<Winding>>> body_face_parts(const LevelModel& level,
                                                               const std::vector<std::vector<Winding>>& windings,
                                                               const std::vector<size_t>& members);

} // namespace mapgen
