#pragma once
// How a level wants its light baked, beyond the engine's own lights: the
// lights as a level editor's keys describe them (falloff, cones, softness,
// copies over faces), suns and the sky's dome, the minimum light, the
// darkening of corners, reflected light and smooth shading, for the world
// and for each brush entity. Levels of other sources leave it empty, and
// their engine lights are baked as they always were.
#include <array>
#include <map>
#include <string>
#include <vector>

namespace mapgen {

using LightVec = std::array<double, 3>;

// How a light fades with distance d (after "wait" and "_dist" scale it):
// value - d, value / (d / 128), value / (d / 128)^2, not at all, a floor
// where it is seen, value / ((d + 128) / 128)^2.
enum class LightFalloff { LINEAR, INVERSE, INVERSE_SQUARE, NONE, LOCAL_MINIMUM, INVERSE_SQUARE_SOFT };

struct BakeLight {
    LightVec position{};
    double value = 300.0;        // the editor's light value; half of it is the engine's level
    LightVec colour{1, 1, 1};    // 0-1 a channel
    LightFalloff falloff = LightFalloff::LINEAR;
    double scale = 1.0;          // distances are multiplied by it ("wait")
    double linear_end = 0.0;     // "_falloff": where a linear light ends; 0: at value / scale
    double angle_scale = 0.5;    // "_anglescale": share of the light that follows the angle of incidence
    bool spot = false;
    LightVec direction{0, 0, -1}; // a spot's axis
    double cone_outer = -1.0;    // cosines of the cone's half angles: no light outside outer,
    double cone_inner = -1.0;    // full light inside inner
    int lamp = 0;                // 0: the base lightmap
    std::string surface;         // "_surface": copied over every face of this texture, not lit itself
    double deviance = 0.0;       // "_deviance": spread in a sphere of this radius
    int samples = 16;            // "_samples": copies that spread makes
    int dirt = 0;                // "_dirt": 1 corners darken under it even where the world's dirt is off, -1 never,
                                 // 0 as the world and the faces say
    double dirt_scale = -1.0;    // its own "_dirtscale" and "_dirtgain"; below 0: the world's
    double dirt_gain = -1.0;
};

// Parallel light arriving along `direction` (the way it travels) on faces
// that see a sky face that way.
struct SunLight {
    LightVec direction{0, 0, -1};
    double value = 0.0;
    LightVec colour{1, 1, 1};
    double penumbra = 0.0; // degrees across the spread of directions
    double angle_scale = 0.5;
};

// A brush entity's own light keys (the world's too, as entity 0).
struct EntityLighting {
    double minlight = -1.0;          // below 0: none of its own
    LightVec minlight_colour{1, 1, 1};
    int shadow = 0;                  // 1 casts shadows, -1 does not, 0 as its kind says
    bool phong = false;
    double phong_angle = 89.0;       // degrees: edges sharper than this stay sharp
    bool ignore_lights = false;      // "_lightignore": only its minimum light
    int dirt = 0;                    // 1 darkens its corners, -1 never, 0 as the world says
};

struct LevelLighting {
    bool described = false;  // read from a level's keys: the fields below replace the plain ambient
    std::vector<BakeLight> lights;
    std::vector<SunLight> suns;
    double dome_upper = 0.0; // "_sunlight2"
    LightVec dome_upper_colour{1, 1, 1};
    double dome_lower = 0.0; // "_sunlight3"
    LightVec dome_lower_colour{1, 1, 1};
    bool dirt = false;
    double dirt_depth = 128.0;
    double dirt_scale = 1.0;
    double dirt_gain = 1.0;
    double dirt_angle = 88.0;
    int bounces = 0;
    double bounce_scale = 1.0;
    double bounce_colour_scale = 0.0;
    double gamma = 1.0;
    std::map<int, EntityLighting> entities; // by the source's entity number; 0 the world
};

} // namespace mapgen
