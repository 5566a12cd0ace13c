/*
 * Writes a level's volume.txt from the room model's volume pass, treating each brush as its
 * axis-aligned bounding box. brush_box bounds a brush by the windings of its face planes.
 * level_volume_text sorts the brushes by role into blocks and trigger zones, bounds each mover's
 * brushes, then builds the volume, writes it and checks it by reading it back.
 */
#include "tools/mapgen/level_adapters.h"

#include "tools/mapgen/brush_geometry.h"
#include "tools/mapgen/map_check.h"
#include "tools/mapgen/map_writers.h"

#include <algorithm>

namespace mapgen {

namespace {

Box brush_box(const LevelBrush& brush)
{
    std::vector<Plane> planes;
    for (const LevelFace& f : brush.faces) {
        planes.push_back(f.plane);
    }
    Box box = empty_bounds();
    for (const Winding& w : windings_of_planes(planes)) {
        add_bounds(box, w);
    }
    return box;
}

} // namespace

bool level_volume_text(const LevelModel& level, const Box& world, std::string& text, std::string& error)
{
    // The room generator's volume pass over one room filling the world: every
    // colliding brush a block, every trigger a zone.
    RoomModel rooms;
    rooms.map_id = level.map_id;
    rooms.hulls = level.hulls;
    BspMap map;
    map.world = world;
    for (const LevelBrush& b : level.brushes) {
        const Box box = brush_box(b);
        // Mover and illusionary brushes add no block or zone: movers are bounded separately below,
        // and illusionary ones are left out of the collision volume.
        switch (b.role) {
        case BrushRole::STRUCTURAL:
        case BrushRole::DETAIL:
        case BrushRole::CLIP:
        case BrushRole::LIQUID:
            rooms.blocks.push_back({box, b.contents});
            break;
        case BrushRole::TRIGGER:
            rooms.triggers.push_back({b.contents, box});
            break;
        case BrushRole::MOVER:
        case BrushRole::ILLUSIONARY:
            break;
        }
    }
    // Mover m's box is the union of the boxes of the brushes whose mover index is m.
    for (size_t m = 0; m < level.movers.size(); ++m) {
        Box box = empty_bounds();
        for (const LevelBrush& b : level.brushes) {
            if (b.role == BrushRole::MOVER && b.mover == static_cast<int>(m)) {
                const Box one = brush_box(b);
                for (size_t k = 0; k < 3; ++k) {
                    box.lo[k] = std::min(box.lo[k], one.lo[k]);
                    box.hi[k] = std::max(box.hi[k], one.hi[k]);
                }
            }
        }
        // A mover with no brush leaves its union with lo above hi, so it gets a default Box
        // instead.
        rooms.movers.push_back(box.lo[0] <= box.hi[0] ? box : Box{});
    }
    const VolumeMap volume = build_volume(rooms, map);
    text = write_volume(volume, level.map_id);
    // A failed check gets a prefix naming volume.txt, so the caller can tell which file failed
    // when read back.
    if (!check_volume_file(rooms, map, volume, level.map_id, text, error)) {
        error = "self-check failed: volume.txt: " + error;
        return false;
    }
    return true;
}

} // namespace mapgen
