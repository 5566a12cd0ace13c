#pragma once
// Brush maps like the ones mappers draw in a level editor, made from a
// seed: rooms joined by corridors and doorways, with ramps, stairs of
// separate steps, box pillars and many-sided columns, arches of pieces,
// windows in partitions, gabled roofs, terrain of triangles under the sky,
// a pool of water, a door with the trigger that opens it, crates, lights
// and a route of path_corner nodes. Most brushes sit in the editor's groups
// and layers; furniture is func_detail. The same options give the same text.
#include "tools/levelgen/map_text.h"
#include "tools/levelgen/pictures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace levelgen {

// Rooms and corridors, or one open area beyond the start room: a
// deathmatch arena of pillars, cover, platforms and ramps, or hills of
// terrain under the sky with a few rocks and walls.
enum class Layout { ROOMS, ARENA, TERRAIN };

// The most brushes a level is made with.
constexpr int BRUSHES_MOST = 100000;

struct LevelOptions {
    uint32_t seed = 1;
    int brushes = 400;  // rooms (or the open area's pieces) are added until the level has at least this many
    TextureForm form = TextureForm::VALVE;
    bool leak = false;  // a hole in an outer wall of the last room
    // The world's light keys of an outdoor level: a sun, the sky's dome,
    // dirt in the corners and one bounce of reflected light.
    bool daylight = false;
    Layout layout = Layout::ROOMS;
    // How high above the floor info_player_start stands: 24 as in levels
    // made for the community's usual game, whose player box reaches 24 below it.
    double start_height = 32.0;
};

// A way a body walks: from `from` to `to`, both on the floor (z the floor's height there).
struct Walk {
    Point from;
    Point to;
};

// What the tests look for in the level, in its own coordinates.
struct LevelFacts {
    Point start{};             // info_player_start's origin, LevelOptions::start_height above the floor
    double start_angle = 0.0;  // the editor's angle, degrees
    double floor = 0.0;        // the start room's floor height
    // The start room's west wall, in front of the start: its face at x =
    // checker_wall_x wears the checker (pictures.h) at one texel a unit
    // with s = y + checker_s_offset and t = -z, so a texel's square is
    // bright where floor(s / 32) + floor(t / 32) is even.
    double checker_wall_x = 0.0;
    double checker_s_offset = 0.0;
    Walk ramp;                 // up the start room's ramp onto its platform
    Walk stairs;               // up its stairs of separate steps
    Walk seam;                 // along its floor, across the seams of crossing brushes
    double ramp_top = 0.0;     // the platforms' height
    int rooms = 0;
    int brushes = 0;
    Point hole{};              // with LevelOptions::leak: the middle of the hole
};

struct GeneratedLevel {
    std::string text;                  // the .map
    std::vector<Picture> pictures;     // the textures' pictures
    LevelFacts facts;
};

GeneratedLevel generate_level(const LevelOptions& options);

} // namespace levelgen
