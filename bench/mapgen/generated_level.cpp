/*
 * Builds a benchmark level by appending brushes to a LevelModel. It adds two slabs for floor and
 * ceiling and a grid of walls, then gives each room a floor tile, a ceiling panel, a pillar, a
 * sloped ramp, two stacked crates, a light and a labelled inside point. face turns an unnormalised
 * plane into a LevelFace with a unit normal and picks its texture and axes; box builds a six-face
 * brush from two corners through face; wall builds one wall segment from one to three boxes. Each
 * brush's line is its 1-based position in level.brushes, so the order of the calls fixes the
 * numbering.
 */
#include "bench/mapgen/generated_level.h"

#include <cmath>
#include <string>

namespace bench_level {

namespace {

using mapgen::Vec3;

mapgen::LevelFace face(const Vec3& n, double dist)
{
    // Dividing both the normal and dist by the length keeps the same plane n·p = dist; the ramp's
    // (-1, 0, 2) has length √5 ≈ 2.236.
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    mapgen::LevelFace f;
    f.plane.normal = {n[0] / len, n[1] / len, n[2] / len};
    f.plane.dist = dist / len;
    // Texture 1 is the second entry generated_level pushes (the floor one). The ramp's unit normal
    // has z ≈ 0.894, so it counts as floor too.
    f.texture = std::fabs(f.plane.normal[2]) > 0.7 ? 1 : 0;
    // Floor axes on floors, wall axes on walls: one texel a unit.
    if (std::fabs(f.plane.normal[2]) > 0.7) {
        // Offsets are zero, so texture coordinates follow world coordinates directly.
        f.axes = {{1, 0, 0}, 0, {0, -1, 0}, 0};
    } else if (std::fabs(f.plane.normal[0]) > std::fabs(f.plane.normal[1])) {
        // Planes facing mostly along x map world y to s; the others map world x to s. On both, t
        // runs down with -z.
        f.axes = {{0, 1, 0}, 0, {0, 0, -1}, 0};
    } else {
        f.axes = {{1, 0, 0}, 0, {0, 0, -1}, 0};
    }
    return f;
}

void box(mapgen::LevelModel& level, const Vec3& lo, const Vec3& hi,
         mapgen::BrushRole role = mapgen::BrushRole::STRUCTURAL)
{
    mapgen::LevelBrush b;
    b.role = role;
    // The line is read before push_back, so it equals the brush's 1-based index once pushed.
    b.line = static_cast<int>(level.brushes.size()) + 1;
    // The low side uses the negated normal and coordinate: lo[0] = -16 gives -x ≤ 16, that is x ≥
    // -16.
    b.faces = {face({1, 0, 0}, hi[0]), face({-1, 0, 0}, -lo[0]), face({0, 1, 0}, hi[1]),
               face({0, -1, 0}, -lo[1]), face({0, 0, 1}, hi[2]), face({0, 0, -1}, -lo[2])};
    level.brushes.push_back(b);
}

// A wall across the grid line at `at` on `axis` (0: x = at), from lo to hi
// along the other horizontal axis, with a doorway 64 wide and 112 high in
// its middle when `door`.
void wall(mapgen::LevelModel& level, int axis, double at, double lo, double hi, bool door)
{
    // The axis coordinate spans at..at+THICK, and the other horizontal axis (index 1 - axis) spans
    // a..b.
    const auto add = [&](double a, double b, double z0, double z1) {
        Vec3 l{};
        Vec3 h{};
        l[static_cast<size_t>(axis)] = at;
        h[static_cast<size_t>(axis)] = at + THICK;
        l[static_cast<size_t>(1 - axis)] = a;
        h[static_cast<size_t>(1 - axis)] = b;
        l[2] = z0;
        h[2] = z1;
        box(level, l, h);
    };
    if (!door) {
        add(lo, hi, 0, HEIGHT);
        return;
    }
    const double mid = (lo + hi) / 2;
    // mid ± 32 leaves the 64-wide gap, and the lintel over it runs from z 112 to HEIGHT. For lo 0
    // and hi 256 this gives piers 0..96 and 160..256, and a lintel over 96..160.
    add(lo, mid - 32, 0, HEIGHT);
    add(mid + 32, hi, 0, HEIGHT);
    add(mid - 32, mid + 32, 112, HEIGHT);
}

} // namespace

mapgen::LevelModel generated_level(int side, bool solid_furniture)
{
    mapgen::LevelModel level;
    level.textures.push_back({"ostrel", "brick", 64, 64, "brick"});
    level.textures.push_back({"ostrel", "noise", 64, 64, "floor"});
    const double span = side * ROOM;
    // Both slabs overhang the grid by THICK on every side, so they run under and over the outer
    // walls.
    box(level, {-THICK, -THICK, -THICK}, {span + THICK, span + THICK, 0});
    box(level, {-THICK, -THICK, HEIGHT}, {span + THICK, span + THICK, HEIGHT + THICK});
    // There are side + 1 grid lines on each axis, and each line gets side segments, one per room
    // along it.
    for (int i = 0; i <= side; ++i) {
        for (int j = 0; j < side; ++j) {
            const bool inner = i > 0 && i < side;
            const double lo = j * ROOM;
            // Only the first line is shifted back by THICK so it sits outside the grid. With side
            // 2 the walls start at -16, 256 and 512. Outer lines are solid, and inner ones have
            // doorways.
            wall(level, 0, i * ROOM - (i == side ? 0 : (i == 0 ? THICK : 0)), lo, lo + ROOM, inner);
            wall(level, 1, i * ROOM - (i == side ? 0 : (i == 0 ? THICK : 0)), lo, lo + ROOM, inner);
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // The room interior starts after the wall at its low grid line. x0 + ROOM - THICK
            // equals the next grid line, where the next wall begins.
            const double x0 = x * ROOM + THICK;
            const double y0 = y * ROOM + THICK;
            // Per room its own floor tile and ceiling panel, as mappers lay them.
            box(level, {x0, y0, 0}, {x0 + ROOM - THICK, y0 + ROOM - THICK, 4}, mapgen::BrushRole::STRUCTURAL);
            box(level, {x0, y0, HEIGHT - 8}, {x0 + ROOM - THICK, y0 + ROOM - THICK, HEIGHT});
            // The role applies only to the pillar and the ramp; the crates are always DETAIL.
            const mapgen::BrushRole furniture = solid_furniture ? mapgen::BrushRole::STRUCTURAL : mapgen::BrushRole::DETAIL;
            // The pillar runs from the tile top (z 4) to the ceiling panel's underside (HEIGHT -
            // 8).
            box(level, {x0 + 150, y0 + 150, 4}, {x0 + 182, y0 + 182, HEIGHT - 8}, furniture);
            // A ramp rising toward +x.
            mapgen::LevelBrush ramp;
            ramp.role = furniture;
            ramp.line = static_cast<int>(level.brushes.size()) + 1;
            // The slope face reduces to z ≤ (x - x0 - 32) / 2. It meets the z = 4 bottom at x0 +
            // 40 and reaches z 44 at x0 + 120, so no -x face is needed.
            ramp.faces = {face({0, 0, -1}, -4), face({1, 0, 0}, x0 + 120), face({0, 1, 0}, y0 + 60),
                          face({0, -1, 0}, -(y0 + 20)), face({-1, 0, 2}, -(x0 + 40) + 8)};
            level.brushes.push_back(ramp);
            box(level, {x0 + 180, y0 + 20, 4}, {x0 + 212, y0 + 52, 36}, mapgen::BrushRole::DETAIL);
            // The smaller crate sits on the first one's top at z 36.
            box(level, {x0 + 184, y0 + 24, 36}, {x0 + 208, y0 + 48, 60}, mapgen::BrushRole::DETAIL);
            mapgen::Light light;
            light.position = {x0 + 64, y0 + 180, HEIGHT - 40};
            light.range = 3.0;
            level.lights.push_back(light);
            // The point at z 64 lies outside the room's ramp, pillar and crates.
            level.inside.push_back({{x0 + 64, y0 + 120, 64}, "room " + std::to_string(x) + "," + std::to_string(y)});
        }
    }
    return level;
}

} // namespace bench_level
