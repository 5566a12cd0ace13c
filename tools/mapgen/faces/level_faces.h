#pragma once
// The drawn faces of a compiled level: each brush face filtered down the
// tree, its pieces kept in the open cells they face and dropped where they
// face solid (another brush, or the outside the fill removed). Detail,
// illusionary and liquid brushes split the cells they reach (after the
// visibility), so their faces too land on the walls of the cells they face.
// Faces of overlapping brushes that lie on one another are written once
// (face_overlap.h). A movable model's faces are drawn whole but where its
// own brushes overlap. Pieces are split until none has
// more than POLYGON_CORNERS_DRAWN corners or spans more than POLYGON_SPAN_MAX
// texels on s or t; then each polygon gets the corners of the others that lie
// on its edges, so that no seam between two of them shows a crack.
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/faces/surface_map.h"

#include <vector>

namespace mapgen {

constexpr size_t POLYGON_CORNERS_MAX = 64;
// The corners the compiler gives a polygon: the software renderer clips a
// polygon to the view's four sides, each of which may add a corner, and
// drops an outline that reaches POLYGON_CORNERS_MAX.
constexpr size_t POLYGON_CORNERS_DRAWN = POLYGON_CORNERS_MAX - 5;

// The face's texture mapping as geometry.txt holds it: the point of texel
// (0, 0) on the plane and the world vectors of one texel along s and t, so
// that x = origin + s u + t v on the plane. False when the texture axes lie
// along the plane's normal and give no mapping.
bool face_mapping(const Plane& plane, const TextureAxes& axes, Vec3& origin, Vec3& u, Vec3& v);

// Fills the cells' polygon ranges of `bsp`; the polygons come in cell order,
// then those of each movable model (cell -1). `model_polygons` gets the
// polygon count of the world and of each mover.
SurfaceMap build_level_surfaces(const LevelModel& level, const std::vector<std::vector<Winding>>& windings,
                                LevelBsp& bsp, std::vector<int>& model_polygons);

} // namespace mapgen
