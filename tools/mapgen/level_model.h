#pragma once
// The level as every source hands it to the compiler: convex brushes on
// planes of any direction, each face with its texture and its alignment, the
// entities that stand in the level, and the map's settings. A room
// description and a brush map (.map) both become a LevelModel; from it one
// pipeline builds the BSP, portals, visibility, light, hulls and the files.
#include "tools/mapgen/light_settings.h"
#include "tools/mapgen/room_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mapgen {

using Vec3 = std::array<double, 3>;

// A point x lies in front where normal . x > dist. A brush is the set of
// points behind or on every one of its planes; its faces' normals point out.
struct Plane {
    Vec3 normal{};
    double dist = 0.0;
};

// Texel coordinates of a point x on a face: s = x . s_axis + s_offset and
// t = x . t_axis + t_offset (scale and rotation already in the axes).
struct TextureAxes {
    Vec3 s_axis{};
    double s_offset = 0.0;
    Vec3 t_axis{};
    double t_offset = 0.0;
};

// How a face is shown.
enum class FaceLook : uint8_t {
    DRAWN,  // its texture, lit
    SKY,    // the map's sky shows through it; not lit
    LIQUID, // its texture, warping; see-through where the brush says
    HIDDEN, // never drawn (clip, skip, hint, trigger faces)
};

struct LevelFace {
    Plane plane;      // facing out of the brush
    int texture = -1; // index into LevelModel::textures; -1 with HIDDEN
    TextureAxes axes;
    FaceLook look = FaceLook::DRAWN;
    PatchKind patch = PATCH_PLAIN; // an algorithmic patch over the texture (warp, scroll)
    int line = 0;                  // of the source, for messages
};

// What a brush does in the world.
enum class BrushRole : uint8_t {
    STRUCTURAL,  // solid: seals the world, cuts visibility, drawn, collides
    DETAIL,      // drawn and collides, never seals nor cuts visibility
    CLIP,        // collides, not drawn
    ILLUSIONARY, // drawn only
    LIQUID,      // a medium: its contents in the volume, drawn as its faces say
    TRIGGER,     // a zone of the volume listing its trigger number, not drawn
    MOVER,       // part of a movable BSP model, drawn, collides with its own shape
};

struct LevelBrush {
    std::vector<LevelFace> faces;    // at least four, convex
    BrushRole role = BrushRole::STRUCTURAL;
    int32_t contents = VOLUME_SOLID; // volume contents: solid, a liquid's medium, or the trigger number
    int alpha = 255;                 // a liquid's opacity: below 255 its faces blend with what lies behind
    int mover = -1;                  // MOVER: 0 for BSP model 1, 1 for model 2, ...
    bool cut_out = false;            // wears a cut-out ("{..."): what its holes show is open space
    int entity = 0;                  // of the source (0: the world), for messages
    int line = 0;                    // of the source: where the brush begins
    std::string name;                // "entity 3 (func_wall), brush 0" for messages; empty: "entity N"
};

// A texture the map's faces wear, as the base holds it or will hold it.
struct LevelTexture {
    std::string resource; // "textures/RESOURCE/NAME.cmt" of the base
    std::string name;     // at most 8 characters
    int width = 64;       // texels; the texture axes count in these
    int height = 64;
    std::string source;   // the name the level gave it (an editor's "stone/wall_mossy_02")
    // The mean colour of its texels, 0-1 a channel, where the compiler
    // imported its picture; below 0 where it is not known (a texture of the
    // base, an animation, the checker).
    LightVec colour{-1.0, -1.0, -1.0};
};

// A point entity, for the map's scripts and entities.txt.
struct LevelEntity {
    std::string classname;
    int number = 0;       // in the order of the source
    Vec3 origin{};
    double heading = 0.0; // the engine's heading in degrees
    std::vector<std::pair<std::string, std::string>> keys; // every key, in the source's order
    int line = 0;
};

// A node of the route graph a level gives by hand ("path_corner").
struct LevelRouteNode {
    std::string name;
    Vec3 position{};
    std::vector<int> targets; // indices of the nodes it leads to
    int line = 0;
};

struct LevelModel {
    uint32_t map_id = 0;
    bool sky_box = false;                     // false: the dome
    std::string sky_resource;                 // the sky's textures (sky_name, its last letter the layer or
    std::string sky_name;                     // side); empty: mapgen's own
    std::vector<std::array<double, 3>> hulls; // empty: the default three
    std::vector<LevelBrush> brushes;          // the world's and every entity's
    std::vector<std::string> movers;          // names (may be empty) of BSP models 1, 2, ...
    std::vector<Light> lights;                // the engine's lights (lights.txt)
    LevelLighting lighting;                   // how the light is baked, when the source says more
    std::vector<LevelEntity> entities;        // point entities
    std::vector<LevelRouteNode> route;        // empty: the graph is made from the cells and portals
    std::vector<LevelTexture> textures;
    // Places known to be open space (every entity's origin): the fill from
    // outside that reaches one of them is a leak.
    std::vector<std::pair<Vec3, std::string>> inside; // point and a name for messages ("info_player_start at line 12")
    std::vector<std::string> warnings;
};

} // namespace mapgen
