#pragma once
// A brush map made a LevelModel: each face's plane and texture axes, each
// brush's role from its entity's class and its textures, the world's keys,
// the point entities, lights, route nodes and the places known to be open.
//
// Roles by class: worldspawn and func_group (the editor's groups and
// layers) are the world's structure; func_detail, func_detail_wall,
// func_detail_fence and func_wall are detail (drawn, collide, never seal nor
// cut visibility); func_illusionary and func_detail_illusionary are only
// drawn; func_door, func_door_secret, func_plat, func_button and func_train
// are movers, one BSP model each; trigger_* are trigger zones, numbered by
// their "trigger" key or else by the entity's number. A brush entity of
// another class is detail, and its class is named once.
// Roles by texture (the last part of the name, any case): a brush with a
// "clip" face collides only; one with a "hint" or "hintskip" face is left
// out; "skip", "trigger", "origin" and "__TB_empty" faces are not drawn;
// "sky..." faces show the sky; a brush with a "*..." face is a liquid
// (water, "*slime..." and "*lava..." each a medium of their own) whose faces
// warp, see-through unless "_wateralpha" of its entity or the world is 1 or
// it is lava; its "*waterskip", "*slimeskip" and "*lavaskip" faces (the
// liquid's inside walls) are not drawn.
// A layer of the editor marked "_tb_layer_omit_from_export" "1" is left
// out with everything in it, as the editor's export leaves it out.
// World keys: "id" (the map identifier, decimal or 0x hex), "sky" (box or
// dome), "hull1" .. "hull8" ("x y z" half sizes, from hull1 on without a gap).
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/level_model.h"

#include <string>
#include <vector>

namespace mapgen {

// No plane point nor origin may lie farther from 0 on an axis: past it a
// float position is coarser than 1/128 of a unit.
constexpr double BRUSH_MAP_COORD_MAX = 65536.0;
constexpr int BRUSH_FACES_LEAST = 4;
// A drawn face's texture axes, in texels a unit: as fine as room
// descriptions allow at most, and of some length.
constexpr double TEXELS_PER_UNIT_MOST = 16.0;
constexpr double TEXELS_PER_UNIT_LEAST = 1e-6;
constexpr int HULLS_MOST = 8;
constexpr int32_t TRIGGER_NUMBER_MOST = 0x0FFFFFFF; // 0x10000000 is a box volume's own trigger

// Volume contents of the liquids: not above 0x1FFF, so that bodies go in.
constexpr int32_t CONTENTS_WATER = 0x1046;
constexpr int32_t CONTENTS_SLIME = 0x1050;
constexpr int32_t CONTENTS_LAVA = 0x106E;
// A liquid's "_wateralpha" when neither it nor the world gives one.
constexpr double LIQUID_ALPHA_DEFAULT = 0.5;

// The classes given a meaning by their whole name (classes of "trigger_"
// and "light" and "light_" aside), for the editor's definitions to offer.
std::vector<std::string> named_classes();

// False with a message naming the line and the entity (and brush) when the
// map cannot make a level; the level's textures then carry only the names
// the faces gave (`source`), for the texture pass to find. What the engine
// cannot use is named once each in the level's warnings.
bool level_from_brush_map(const BrushMap& map, LevelModel& level, std::string& error);

} // namespace mapgen
