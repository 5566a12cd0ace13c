/*
 * Reads brush-map text, built with the maptext helpers, through read_brush_map and then
 * level_from_brush_map, and checks the LevelModel that comes out. The checks cover brush roles,
 * contents and face looks, the texture list, entities and their keys and headings, lights and
 * lamps, hulls, the map identifier, and the warnings or errors each case yields. Entity numbers in
 * the expectations count entities in file order, with worldspawn as 0. Some cases go on to
 * compile_level: brushes the reader lets through must fail there, naming entity, brush and face
 * line, and faces dropped with a warning must leave a level that compiles.
 */
#include "tools/mapgen/read/brush_map_light.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/read/level_from_brush_map.h"

#include "tools/mapgen/brush_map_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using maptext::box;
using maptext::entity;

// A room as real levels hold it: walls in a layer and a group, a detail
// pillar, a door, a trigger, a clip brush, water, a sky ceiling, a hint
// brush, a light, a start and a route of two nodes.
std::string room_map(const bool valve)
{
    const std::string walls = maptext::hollow_room({-256, -256, 0}, {256, 256, 256}, "stone/wall_mossy_02", valve);
    std::string sky = box({-64, -64, 256}, {64, 64, 272}, "sky_day", valve);
    // In file order the entities are: the world 0, the walls layer 1, the sky group 2, detail 3,
    // the door 4, trigger_once 5, trigger_multiple 6, the func_group holding clip, water, lava and
    // hint 7, the light 8, the start 9, the two path_corners 10 and 11, and the grunts 12 and 13.
    // The tests below refer to them by these numbers.
    return maptext::world(box({-300, -300, -64}, {300, 300, -16}, "base/floor", valve),
                          "\"id\" \"0x1a2b\"\n\"sky\" \"box\"\n\"hull1\" \"8 8 8\"\n\"hull2\" \"16 16 28\"\n"
                          "\"wad\" \"C:/quake/id1/gfx.wad\"\n",
                          valve) +
           entity("\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_layer\"\n\"_tb_name\" \"walls\"\n\"_tb_id\" \"1\"\n",
                  walls) +
           entity("\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_group\"\n\"_tb_id\" \"2\"\n", sky) +
           entity("\"classname\" \"func_detail\"\n", box({0, 0, 0}, {32, 32, 128}, "wood", valve)) +
           entity("\"classname\" \"func_door\"\n\"targetname\" \"gate\"\n\"speed\" \"100\"\n",
                  box({-256, 100, 0}, {-248, 164, 96}, "metal", valve)) +
           entity("\"classname\" \"trigger_once\"\n\"trigger\" \"7\"\n", box({100, 100, 0}, {164, 164, 64}, "trigger", valve)) +
           entity("\"classname\" \"trigger_multiple\"\n", box({-100, -100, 0}, {-64, -64, 64}, "trigger", valve)) +
           entity("\"classname\" \"func_group\"\n",
                  box({-200, 0, 0}, {-180, 20, 64}, "clip", valve) + box({-150, 0, 0}, {-100, 50, 32}, "*water1", valve) +
                      box({-150, 100, 0}, {-100, 150, 32}, "*lava1", valve) + box({0, -200, 0}, {8, -100, 256}, "hint", valve)) +
           entity("\"classname\" \"light\"\n\"origin\" \"0 0 200\"\n\"_color\" \"1 0.5 0\"\n") + maptext::start(-128, 0, 24, 90) +
           entity("\"classname\" \"path_corner\"\n\"origin\" \"0 100 24\"\n\"targetname\" \"p1\"\n\"target\" \"p2\"\n") +
           entity("\"classname\" \"path_corner\"\n\"origin\" \"100 100 24\"\n\"targetname\" \"p2\"\n\"target\" \"p1\"\n") +
           entity("\"classname\" \"monster_grunt\"\n\"origin\" \"64 64 24\"\n") +
           entity("\"classname\" \"monster_grunt\"\n\"origin\" \"-64 64 24\"\n");
}

bool read(const std::string& text, mapgen::LevelModel& level, std::string& error)
{
    mapgen::BrushMap map;
    // Both steps write to the same error string, and && runs level_from_brush_map only when the
    // text parsed; the BrushMap lives only for this call.
    return mapgen::read_brush_map(text, map, error) && mapgen::level_from_brush_map(map, level, error);
}

int count_role(const mapgen::LevelModel& level, const mapgen::BrushRole role)
{
    // Counts across every brush in the level, whatever entity it came from.
    return static_cast<int>(std::count_if(level.brushes.begin(), level.brushes.end(),
                                          [role](const mapgen::LevelBrush& b) { return b.role == role; }));
}

// Returns the nth brush, in level order, among those of one file entity number. The post-increment
// counts only matching brushes, so nth 1 skips the first match.
const mapgen::LevelBrush& brush_of(const mapgen::LevelModel& level, const int entity, const int nth = 0)
{
    int seen = 0;
    for (const mapgen::LevelBrush& b : level.brushes) {
        if (b.entity == entity && seen++ == nth) {
            return b;
        }
    }
    // A miss records a non-fatal failure and returns a static default brush, so the caller can
    // still read fields without holding a dangling reference.
    static const mapgen::LevelBrush none;
    ADD_FAILURE() << "no brush " << nth << " of entity " << entity;
    return none;
}

// nullptr means no entity kept that file number; the tests use this to show that layers, groups
// and detail are gone.
const mapgen::LevelEntity* find_entity(const mapgen::LevelModel& level, const int number)
{
    for (const mapgen::LevelEntity& e : level.entities) {
        if (e.number == number) {
            return &e;
        }
    }
    return nullptr;
}

std::string key(const mapgen::LevelEntity& e, const std::string& k)
{
    for (const auto& kv : e.keys) {
        if (kv.first == k) {
            return kv.second;
        }
    }
    // The marker keeps a missing key apart from an empty value when an expectation fails.
    return "(none)";
}

} // namespace

TEST(LevelFromBrushMap, RolesComeFromClassesAndTextures)
{
    // Each of the four runs (standard or valve alignment, LF or CRLF line ends) must give the same
    // level.
    for (const bool valve : {false, true}) {
        for (const bool windows : {false, true}) {
            SCOPED_TRACE(std::string(valve ? "valve" : "standard") + (windows ? " crlf" : " lf"));
            const std::string text = windows ? maptext::crlf(room_map(valve)) : room_map(valve);
            mapgen::LevelModel level;
            std::string error;
            ASSERT_TRUE(read(text, level, error)) << error;
            // The world's floor, six walls of a layer and the sky of a group seal the world.
            EXPECT_EQ(count_role(level, mapgen::BrushRole::STRUCTURAL), 8);
            // func_detail is entity 3, so its box is the only brush of that entity.
            EXPECT_EQ(brush_of(level, 3).role, mapgen::BrushRole::DETAIL);
            const mapgen::LevelBrush& door = brush_of(level, 4);
            EXPECT_EQ(door.role, mapgen::BrushRole::MOVER);
            // The door is the first mover, so it takes index 0, and movers lists it by its
            // targetname.
            EXPECT_EQ(door.mover, 0);
            EXPECT_EQ(level.movers, std::vector<std::string>{"gate"});
            const mapgen::LevelBrush& trigger = brush_of(level, 5);
            EXPECT_EQ(trigger.role, mapgen::BrushRole::TRIGGER);
            // The "trigger" key 7 becomes the brush's contents.
            EXPECT_EQ(trigger.contents, 7);
            // Entity 6 has no trigger key, so its contents are 6.
            EXPECT_EQ(brush_of(level, 6).contents, 6) << "a trigger without a number takes its entity's";
            EXPECT_TRUE(std::all_of(trigger.faces.begin(), trigger.faces.end(),
                                    [](const mapgen::LevelFace& f) { return f.look == mapgen::FaceLook::HIDDEN; }));
            EXPECT_EQ(brush_of(level, 7, 0).role, mapgen::BrushRole::CLIP);
            const mapgen::LevelBrush& water = brush_of(level, 7, 1);
            EXPECT_EQ(water.role, mapgen::BrushRole::LIQUID);
            EXPECT_EQ(water.contents, mapgen::CONTENTS_WATER);
            // 128 is the alpha a water brush gets when the map sets none.
            EXPECT_EQ(water.alpha, 128) << "see-through by default";
            EXPECT_EQ(water.faces[0].look, mapgen::FaceLook::LIQUID);
            EXPECT_EQ(water.faces[0].patch, mapgen::PATCH_WARP);
            const mapgen::LevelBrush& lava = brush_of(level, 7, 2);
            EXPECT_EQ(lava.contents, mapgen::CONTENTS_LAVA);
            EXPECT_EQ(lava.alpha, 255) << "lava is never see-through";
            EXPECT_EQ(count_role(level, mapgen::BrushRole::LIQUID), 2) << "the hint brush is left out";
            const mapgen::LevelBrush& sky = brush_of(level, 2);
            // A sky face has the SKY look and texture -1, so sky_day never enters the texture list
            // below.
            EXPECT_EQ(sky.faces[0].look, mapgen::FaceLook::SKY);
            EXPECT_EQ(sky.faces[0].texture, -1);

            std::vector<std::string> sources;
            for (const mapgen::LevelTexture& t : level.textures) {
                sources.push_back(t.source);
            }
            // Textures come in order of first use. sky_day, trigger, clip and hint are absent even
            // though sky_day is used before wood.
            EXPECT_EQ(sources, (std::vector<std::string>{"base/floor", "stone/wall_mossy_02", "wood", "metal", "*water1",
                                                         "*lava1"}));
            // The world's "id" "0x1a2b" is read as hex.
            EXPECT_EQ(level.map_id, 0x1a2bu);
            EXPECT_TRUE(level.sky_box);
            ASSERT_EQ(level.hulls.size(), 2u);
            // hulls[1] comes from "hull2" "16 16 28".
            EXPECT_EQ(level.hulls[1], (mapgen::Vec3{16, 16, 28}));
        }
    }
}

// The tool textures of the editors' compilers, on every face but the top of
// a box (any letter case, in any folder): what the brush becomes, and whether
// those faces are drawn.
TEST(LevelFromBrushMap, ToolTexturesAreNeverDrawn)
{
    const struct {
        const char* why;
        const char* sides;
        const char* top;
        mapgen::BrushRole role;
        int32_t contents;
        bool sides_drawn;
    } cases[] = {
        {"the inside walls of water", "*waterskip", "*water1", mapgen::BrushRole::LIQUID, mapgen::CONTENTS_WATER, false},
        {"of slime", "liquids/*SlimeSkip", "*slime0", mapgen::BrushRole::LIQUID, mapgen::CONTENTS_SLIME, false},
        {"of lava", "*LAVASKIP", "*lava1", mapgen::BrushRole::LIQUID, mapgen::CONTENTS_LAVA, false},
        {"a liquid of skip alone", "*lavaskip", "*lavaskip", mapgen::BrushRole::LIQUID, mapgen::CONTENTS_LAVA, false},
        {"a liquid named longer is drawn", "*waterskip2", "*water1", mapgen::BrushRole::LIQUID, mapgen::CONTENTS_WATER,
         true},
        {"skip", "tools/skip", "rock", mapgen::BrushRole::STRUCTURAL, 0, false},
        {"a trigger texture on a wall", "trigger", "rock", mapgen::BrushRole::STRUCTURAL, 0, false},
        {"a rotation origin", "origin", "rock", mapgen::BrushRole::STRUCTURAL, 0, false},
        {"the editor's empty face", "__TB_empty", "rock", mapgen::BrushRole::STRUCTURAL, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string brush = box({-32, -32, 0}, {32, 32, 32}, c.sides);
        // box writes its faces in the order -x +x -y +y -z +z, so the last occurrence of the
        // sides' name is the +z face, and only its texture name is swapped for the top's.
        brush.replace(brush.rfind(c.sides), std::string(c.sides).size(), c.top); // the last face: +z
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(read(maptext::world(brush) + maptext::start(0, 0, 64), level, error)) << error;
        ASSERT_EQ(level.brushes.size(), 1u);
        const mapgen::LevelBrush& b = level.brushes[0];
        EXPECT_EQ(b.role, c.role);
        if (c.role == mapgen::BrushRole::LIQUID) {
            EXPECT_EQ(b.contents, c.contents);
        }
        ASSERT_EQ(b.faces.size(), 6u);
        // Faces 0 to 4 are the sides. A side that is not drawn must also have no texture index, so
        // tool textures never reach the texture list.
        for (size_t f = 0; f < 5; ++f) {
            EXPECT_EQ(b.faces[f].look != mapgen::FaceLook::HIDDEN, c.sides_drawn) << f;
            EXPECT_EQ(b.faces[f].texture >= 0, c.sides_drawn) << "a texture to find for face " << f;
        }
        // Only "*lavaskip" as the top hides it; each other top here is drawn.
        EXPECT_EQ(b.faces[5].look != mapgen::FaceLook::HIDDEN, std::string(c.top) != "*lavaskip");
    }
}

// A brush whose faces name different contents is filled by the strongest
// (solid, lava, slime, water; tool faces have no say), with one warning
// naming the brush's line and both contents; a door or a clip brush is what
// its class or its clip face makes it, whatever its faces.
TEST(LevelFromBrushMap, MixedFacesTakeTheStrongestContents)
{
    const struct {
        const char* why;
        const char* classname;
        const char* first;
        const char* rest;
        const char* last;
        mapgen::BrushRole role;
        int32_t contents;
        const char* warning; // empty: none
    } cases[] = {
        {"a rock bank with a water face", "worldspawn", "rock", "rock", "*water2", mapgen::BrushRole::STRUCTURAL, 0,
         "brush has multiple face contents: solid (line 4) and water (line 9); the brush is solid, the stronger"},
        {"the water face first", "worldspawn", "*water1", "rock", "rock", mapgen::BrushRole::STRUCTURAL, 0,
         "solid (line 5) and water (line 4)"},
        {"lava over water", "worldspawn", "*water1", "*water1", "*lava1", mapgen::BrushRole::LIQUID,
         mapgen::CONTENTS_LAVA, "lava (line 9) and water (line 4); the brush is lava"},
        {"slime over water", "worldspawn", "*slime0", "*water1", "*water1", mapgen::BrushRole::LIQUID,
         mapgen::CONTENTS_SLIME, "slime (line 4) and water (line 5)"},
        {"skip has no say", "worldspawn", "skip", "*water1", "*water1", mapgen::BrushRole::LIQUID,
         mapgen::CONTENTS_WATER, ""},
        {"sky is solid", "worldspawn", "sky1", "rock", "rock", mapgen::BrushRole::STRUCTURAL, 0, ""},
        {"a door is a door", "func_door", "rock", "rock", "*water1", mapgen::BrushRole::MOVER, 0, ""},
        {"a clip face makes a clip brush", "worldspawn", "*water1", "clip", "clip", mapgen::BrushRole::CLIP, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string brush = box({-32, -32, 0}, {32, 32, 32}, "@");
        for (size_t at = brush.find('@'), n = 0; at != std::string::npos; at = brush.find('@'), ++n) {
            brush.replace(at, 1, n == 0 ? c.first : n == 5 ? c.last : c.rest);
        }
        // A worldspawn case puts the brush in the world itself. Any other class gets an empty
        // world followed by its own entity, so the brush's line moves; those cases expect no
        // mixed-contents warning.
        const std::string world = std::string(c.classname) == "worldspawn"
                                      ? maptext::world(brush)
                                      : maptext::world("") + entity(std::string("\"classname\" \"") + c.classname + "\"\n", brush);
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(read(world + maptext::start(0, 0, 64), level, error)) << error;
        ASSERT_EQ(level.brushes.size(), 1u);
        EXPECT_EQ(level.brushes[0].role, c.role);
        if (c.role == mapgen::BrushRole::LIQUID) {
            EXPECT_EQ(level.brushes[0].contents, c.contents);
        }
        const auto mixed = std::find_if(level.warnings.begin(), level.warnings.end(), [](const std::string& w) {
            return w.find("multiple face contents") != std::string::npos;
        });
        if (*c.warning == '\0') {
            // gtest evaluates the streamed message only when the expectation fails, and mixed is
            // then not end, so dereferencing it is valid.
            EXPECT_EQ(mixed, level.warnings.end()) << *mixed;
        } else {
            ASSERT_NE(mixed, level.warnings.end());
            EXPECT_NE(mixed->find(c.warning), std::string::npos) << *mixed;
            // rfind with position 0 is a starts-with test: the warning must open with the brush's
            // own map line, 3.
            EXPECT_EQ(mixed->rfind("line 3: warning: entity ", 0), 0u) << "the brush's own line first: " << *mixed;
        }
    }
}

TEST(LevelFromBrushMap, BoxBrushesComeOutAsTheirBoxes)
{
    mapgen::LevelModel level;
    std::string error;
    ASSERT_TRUE(read(maptext::world(box({-16, 8, 0}, {48, 40, 72}, "rock")) + maptext::start(0, 0, 100), level, error))
        << error;
    ASSERT_EQ(level.brushes.size(), 1u);
    const mapgen::LevelBrush& b = level.brushes[0];
    ASSERT_EQ(b.faces.size(), 6u);
    // -x +x -y +y -z +z: each face's plane holds its side of the box, facing out.
    const double dists[] = {16, 48, -8, 40, 0, 72};
    for (size_t f = 0; f < 6; ++f) {
        const size_t axis = f / 2;
        EXPECT_EQ(b.faces[f].plane.normal[axis], f % 2 == 0 ? -1.0 : 1.0) << f;
        EXPECT_EQ(b.faces[f].plane.dist, dists[f]) << f;
        // rock is the only texture, so every face indexes texture 0.
        EXPECT_EQ(b.faces[f].texture, 0);
        EXPECT_EQ(b.faces[f].look, mapgen::FaceLook::DRAWN);
    }
    EXPECT_EQ(b.faces[0].line, 4);
    EXPECT_EQ(b.line, 3);
}

TEST(LevelFromBrushMap, EntitiesKeepEveryKeyAndTurnTheirHeading)
{
    mapgen::LevelModel level;
    std::string error;
    ASSERT_TRUE(read(room_map(true), level, error)) << error;
    // With the numbering from room_map, entity 9 is the start written with angle 90.
    const mapgen::LevelEntity* start = find_entity(level, 9);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->classname, "info_player_start");
    EXPECT_EQ(start->origin, (mapgen::Vec3{-128, 0, 24}));
    EXPECT_EQ(start->heading, 0.0) << "the editor's 90 is the engine's 0";
    EXPECT_EQ(key(*start, "angle"), "90");
    const mapgen::LevelEntity* door = find_entity(level, 4);
    ASSERT_NE(door, nullptr);
    // The door gains "model" "*1" and keeps its own "speed".
    EXPECT_EQ(key(*door, "model"), "*1");
    EXPECT_EQ(key(*door, "speed"), "100");
    // Entity 6 had no trigger key; the number it was given, its own entity number, is written back
    // as its "trigger" key.
    EXPECT_EQ(key(*find_entity(level, 6), "trigger"), "6");
    EXPECT_EQ(find_entity(level, 1), nullptr) << "groups and layers belong to the world";
    EXPECT_EQ(find_entity(level, 3), nullptr) << "detail is the world's too";
    // Every point entity's origin is open space for the leak search.
    EXPECT_EQ(level.inside.size(), 6u);
    EXPECT_EQ(level.inside[0].second, "entity 8 (light) at line " + std::to_string(find_entity(level, 8)->line));
    // The route: each target an edge.
    ASSERT_EQ(level.route.size(), 2u);
    EXPECT_EQ(level.route[0].name, "p1");
    // Targets are indexes into route: p1 (index 0) targets p2 (index 1), and p2 targets p1.
    EXPECT_EQ(level.route[0].targets, std::vector<int>{1});
    EXPECT_EQ(level.route[1].targets, std::vector<int>{0});
    // An unknown class is kept and named once.
    EXPECT_EQ(std::count_if(level.entities.begin(), level.entities.end(),
                            [](const mapgen::LevelEntity& e) { return e.classname == "monster_grunt"; }),
              2);
    const auto names = [&level](const char* what) {
        return std::count_if(level.warnings.begin(), level.warnings.end(),
                             [what](const std::string& w) { return w.find(what) != std::string::npos; });
    };
    EXPECT_EQ(names("monster_grunt"), 1);
    // A single hint brush is dropped, with one warning counting it.
    EXPECT_EQ(names("1 hint brush left out"), 1);
}

TEST(LevelFromBrushMap, LayersOmittedFromExportAreLeftOutWithWhatTheyHold)
{
    // Layer 3 is omitted; group 4 lies in it, group 5 in group 4, and a light
    // in group 5. Layer 6 is kept.
    const std::string text =
        maptext::world(box({0, 0, 0}, {64, 64, 8}, "rock")) +
        entity("\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_layer\"\n\"_tb_id\" \"3\"\n"
               "\"_tb_layer_omit_from_export\" \"1\"\n",
               box({0, 0, 100}, {8, 8, 108}, "rock")) +
        entity("\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_group\"\n\"_tb_id\" \"4\"\n\"_tb_layer\" \"3\"\n",
               box({0, 0, 200}, {8, 8, 208}, "rock")) +
        entity("\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_group\"\n\"_tb_id\" \"5\"\n\"_tb_group\" \"4\"\n",
               box({0, 0, 300}, {8, 8, 308}, "rock")) +
        entity("\"classname\" \"light\"\n\"origin\" \"0 0 400\"\n\"_tb_group\" \"5\"\n") +
        entity("\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_layer\"\n\"_tb_id\" \"6\"\n",
               box({0, 0, 500}, {8, 8, 508}, "rock")) +
        maptext::start(0, 0, 32);
    mapgen::LevelModel level;
    std::string error;
    ASSERT_TRUE(read(text, level, error)) << error;
    // Entities are numbered world 0, layer 3 is 1, group 4 is 2, group 5 is 3, the light 4, layer
    // 6 is 5 and the start 6. Only the world's brush and layer 6's brush remain.
    ASSERT_EQ(level.brushes.size(), 2u);
    EXPECT_EQ(level.brushes[0].entity, 0);
    EXPECT_EQ(level.brushes[1].entity, 5);
    EXPECT_TRUE(level.lights.empty());
    ASSERT_EQ(level.entities.size(), 2u) << "the world, and the start";
    EXPECT_EQ(level.entities[0].classname, "worldspawn");
    EXPECT_EQ(level.entities[1].number, 6) << "entities keep their numbers in the file";
    // The four left out are layer 3, groups 4 and 5, and the light, counted in one warning.
    EXPECT_EQ(std::count(level.warnings.begin(), level.warnings.end(),
                         "warning: 4 entities of layers omitted from export left out"),
              1);
}

TEST(LevelFromBrushMap, HeadingsAreTheAngleLessNinety)
{
    const struct {
        const char* keys;
        double heading;
    } cases[] = {
        {"\"angle\" \"0\"", 270},   {"\"angle\" \"90\"", 0},      {"\"angle\" \"180\"", 90},
        {"\"angle\" \"-90\"", 180}, {"\"angle\" \"450\"", 0},      {"\"angles\" \"10 135 0\"", 45},
        {"\"angle\" \"-1\"", 0},    {"\"angle\" \"22.5\"", 292.5}, {"", 270},
    };
    for (const auto& c : cases) {
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(read(maptext::world("") + entity("\"classname\" \"info_null\"\n\"origin\" \"0 0 0\"\n" +
                                                     std::string(c.keys) + "\n"),
                         level, error))
            << error;
        EXPECT_DOUBLE_EQ(level.entities.at(1).heading, c.heading) << c.keys << ": the world comes first";
    }
}

TEST(LevelFromBrushMap, LightsReachAsFarAsTheEditorsCompilersLetThem)
{
    const struct {
        const char* name;
        const char* keys;
        double range;
        double intensity;
        std::array<int, 3> colour;
        int lamp;
    } cases[] = {
        {"DefaultReachesThreeHundred", "", 3.0, 1.0, {255, 255, 255}, 0},
        {"DimmerIsWeaker", "\"light\" \"100\"", 1.0, 100.0 / 128, {255, 255, 255}, 0},
        {"WaitShortensTheReach", "\"light\" \"100\"\n\"wait\" \"2\"", 0.5, 100.0 / 128, {255, 255, 255}, 0},
        {"WaitOfZeroIsOne", "\"light\" \"100\"\n\"wait\" \"0\"", 1.0, 100.0 / 128, {255, 255, 255}, 0},
        {"UnderscoreLight", "\"_light\" \"64\"", 0.64, 0.5, {255, 255, 255}, 0},
        {"ColourOfFractions", "\"_color\" \"1 0.5 0\"", 3.0, 1.0, {255, 128, 0}, 0},
        {"ColourOfBytes", "\"_color\" \"255 128 0\"", 3.0, 1.0, {255, 128, 0}, 0},
        {"FarReachIsHeld", "\"light\" \"50000\"", 100.0, 1.0, {255, 255, 255}, 0},
        {"Lamp", "\"lamp\" \"3\"", 3.0, 1.0, {255, 255, 255}, 3},
    };
    for (const auto& c : cases) {
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(read(maptext::world("") + entity("\"classname\" \"light\"\n\"origin\" \"1 2 3\"\n" +
                                                     std::string(c.keys) + "\n"),
                         level, error))
            << c.name << ": " << error;
        ASSERT_EQ(level.lights.size(), 1u) << c.name;
        const mapgen::Light& l = level.lights[0];
        EXPECT_DOUBLE_EQ(l.range, c.range) << c.name;
        EXPECT_DOUBLE_EQ(l.intensity, c.intensity) << c.name;
        EXPECT_EQ(l.colour, c.colour) << c.name;
        EXPECT_EQ(l.lamp, c.lamp) << c.name;
        EXPECT_EQ(l.position, (std::array<double, 3>{1, 2, 3})) << c.name;
    }
}

TEST(LevelFromBrushMap, WhatTheEngineCannotBakeIsNamedOnce)
{
    std::string text = maptext::world("");
    for (int i = 0; i < 3; ++i) {
        text += entity("\"classname\" \"light\"\n\"origin\" \"0 0 " + std::to_string(i * 10) +
                       "\"\n\"style\" \"2\"\n\"delay\" \"1\"\n\"_project_texture\" \"x\"\n");
    }
    text += entity("\"classname\" \"light\"\n\"origin\" \"0 0 0\"\n\"light\" \"-100\"\n");
    text += entity("\"classname\" \"light\"\n\"origin\" \"0 0 0\"\n\"style\" \"5\"\n\"lamp\" \"1\"\n");
    text += entity("\"classname\" \"light\"\n\"origin\" \"0 0 0\"\n\"mangle\" \"-30 zero 0\"\n\"_color\" \"1 0.5\"\n");
    mapgen::LevelModel level;
    std::string error;
    ASSERT_TRUE(read(text, level, error)) << error;
    // There are 6 lights: three with style 2, the dark one, the style 5 lamp and the mangle light.
    // Only the dark one is dropped.
    EXPECT_EQ(level.lights.size(), 5u) << "the dark light is left out";
    // Style 2 named once (style 5's light is a lamp the scripts drive), the
    // dark light, the key no part reads, and each value read in part: one
    // line each.
    EXPECT_EQ(level.warnings.size(), 5u);
    for (const char* what : {"style 2 is", "0 or below", "_project_texture (3)", "\"mangle\" \"-30 zero 0\"",
                             "\"_color\" \"1 0.5\""}) {
        EXPECT_EQ(std::count_if(level.warnings.begin(), level.warnings.end(),
                                [what](const std::string& w) { return w.find(what) != std::string::npos; }),
                  1)
            << what;
    }
    // The lighting list follows the kept lights in order: 0 to 2 are the style 2 lights, 3 is the
    // lamp and 4 is the mangle light.
    ASSERT_EQ(level.lighting.lights.size(), 5u);
    EXPECT_TRUE(level.lighting.lights[4].spot) << "the mangle's first number is read, the pitch left straight down";
    EXPECT_DOUBLE_EQ(level.lighting.lights[4].direction[2], -1.0);
    EXPECT_EQ(level.lighting.lights[3].falloff, mapgen::LightFalloff::LINEAR);
    EXPECT_EQ(level.lighting.lights[0].falloff, mapgen::LightFalloff::INVERSE) << "\"delay\" 1 is baked as it says";
}

// Lights switched by name become lamps the scripts find by that name.
TEST(LevelFromBrushMap, NamedLightsBecomeLamps)
{
    std::string text = maptext::world("");
    // The highest lamp the map sets itself is 4, so the named lights are numbered from 5. The
    // second "hall" shares the first one's 5, and "cellar" takes 6.
    for (const char* keys : {"\"targetname\" \"hall\"\n", "\"targetname\" \"cellar\"\n",
                             "\"targetname\" \"hall\"\n", "\"lamp\" \"4\"\n"}) {
        text += entity("\"classname\" \"light\"\n\"origin\" \"0 0 0\"\n" + std::string(keys));
    }
    mapgen::LevelModel level;
    std::string error;
    ASSERT_TRUE(read(text, level, error)) << error;
    ASSERT_EQ(level.lights.size(), 4u);
    EXPECT_EQ(level.lights[0].lamp, 5) << "after the level's own lamp 4";
    EXPECT_EQ(level.lights[1].lamp, 6);
    EXPECT_EQ(level.lights[2].lamp, 5);
    EXPECT_EQ(level.lights[3].lamp, 4);
    ASSERT_EQ(level.lighting.lights.size(), 4u);
    EXPECT_EQ(level.lighting.lights[2].lamp, 5);
    // Returns an empty string when the entity has no "lamp" key, so a missing key fails the
    // comparisons below.
    const auto lamp_key = [&](size_t e) {
        for (const auto& kv : level.entities[e].keys) {
            if (kv.first == "lamp") {
                return kv.second;
            }
        }
        return std::string();
    };
    EXPECT_EQ(lamp_key(1), "5") << "after the world";
    EXPECT_EQ(lamp_key(2), "6");
    EXPECT_EQ(lamp_key(3), "5");
    EXPECT_EQ(std::count_if(level.warnings.begin(), level.warnings.end(),
                            [](const std::string& w) { return w.find("lamps 5 to 6") != std::string::npos; }),
              1);
}

namespace {

// One refused map: name labels the test instance, text is the whole map, and error is a substring
// the refusal must contain.
struct BadLevel {
    const char* name;
    std::string text;
    const char* error;
};

class BadBrushLevel : public ::testing::TestWithParam<BadLevel> {};

// A player start at (0,0,24) gives the level an entity standing inside, without which it is
// refused with "no entity stands inside the world".
const std::string START = maptext::start(0, 0, 24);

} // namespace

TEST_P(BadBrushLevel, IsRefusedWithTheLineAndThePlace)
{
    mapgen::LevelModel level;
    std::string error;
    EXPECT_FALSE(read(GetParam().text, level, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    // A refused read must leave no brushes behind in the level.
    EXPECT_TRUE(level.brushes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadBrushLevel,
    ::testing::Values(
        BadLevel{"Empty", "// nothing\n", "line 1: the map holds no entity"},
        BadLevel{"FirstIsNotTheWorld", START + maptext::world(""), "line 1: entity 0 is not worldspawn"},
        BadLevel{"ThreeFaces", maptext::world("{\n" + maptext::PLAIN_FACE + maptext::PLAIN_FACE + maptext::PLAIN_FACE + "}\n") + START,
                 "line 3: entity 0 (worldspawn), brush 0: a brush needs at least 4 faces; this one has 3"},
        BadLevel{"PointsOnALine",
                 maptext::world("{\n" + maptext::PLAIN_FACE + maptext::PLAIN_FACE + maptext::PLAIN_FACE + "( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) rock 0 0 0 1 1\n}\n") + START,
                 "line 7: entity 0 (worldspawn), brush 0: the face's three points lie on one line"},
        BadLevel{"PastTheLimit", maptext::world(box({0, 0, 0}, {70000, 16, 16}, "rock")) + START,
                 "line 5: entity 0 (worldspawn), brush 0: a coordinate lies past +-65536"},
        BadLevel{"NothingInside", maptext::world(box({0, 0, 0}, {16, 16, 16}, "rock")),
                 "line 1: no entity stands inside the world"},
        BadLevel{"ScaleTooFine",
                 maptext::world("{\n( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 0.01 1\n" + maptext::PLAIN_FACE +
                                maptext::PLAIN_FACE + maptext::PLAIN_FACE + "}\n") +
                     START,
                 "line 4: entity 0 (worldspawn), brush 0: the texture's axes are of no length or finer than 16 texels a unit"},
        BadLevel{"ValveAxisOfNoLength",
                 maptext::world("{\n( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock [ 0 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n" +
                                maptext::PLAIN_FACE + maptext::PLAIN_FACE + maptext::PLAIN_FACE + "}\n") +
                     START,
                 "line 4: entity 0 (worldspawn), brush 0: the texture's axes are of no length"}),
    [](const ::testing::TestParamInfo<BadLevel>& i) { return i.param.name; });

namespace {

// A map whose entities say what the compiler cannot take as it stands: it
// compiles, with one warning for the key and class, and what it reads.
struct Unreadable {
    const char* name;
    std::string text;
    const char* warning;
    // Runs further expectations on the level once the single-warning check has passed.
    void (*check)(const mapgen::LevelModel& level);
};

class UnreadableValue : public ::testing::TestWithParam<Unreadable> {};

// A 128 by 128 slab of rock under z=0, as a world with no keys of its own.
const std::string ROOM = maptext::world(box({-64, -64, -16}, {64, 64, 0}, "rock"));

// The same slab as ROOM, with worldspawn keys added.
std::string world_with(const std::string& keys) { return maptext::world(box({-64, -64, -16}, {64, 64, 0}, "rock"), keys); }

std::string point(const std::string& keys) { return entity(keys); }

} // namespace

TEST_P(UnreadableValue, IsReadAsFarAsItGoesWithOneWarning)
{
    mapgen::LevelModel level;
    std::string error;
    ASSERT_TRUE(read(GetParam().text, level, error)) << error;
    // Exactly one warning may match, however many entities share the fault; PrintToString shows
    // every warning when the count is off.
    const auto matching = std::count_if(level.warnings.begin(), level.warnings.end(), [](const std::string& w) {
        return w.find(GetParam().warning) != std::string::npos;
    });
    EXPECT_EQ(matching, 1) << ::testing::PrintToString(level.warnings);
    GetParam().check(level);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableValue,
    ::testing::Values(
        Unreadable{"AnglesOfThreeNumbers",
                   ROOM + START + point("\"classname\" \"item_shells\"\n\"origin\" \"0 0 8\"\n\"angle\" \"-30 0 0\"\n") +
                       point("\"classname\" \"item_shells\"\n\"origin\" \"8 0 8\"\n\"angle\" \"60 0 0\"\n") +
                       point("\"classname\" \"item_shells\"\n\"origin\" \"16 0 8\"\n\"angle\" \"1 2\"\n"),
                   "line 20: warning: entity 2 (item_shells): \"angle\" \"-30 0 0\" is not a number: read as -30 (3 "
                   "\"angle\" of item_shells read so)",
                   [](const mapgen::LevelModel& l) {
                       ASSERT_EQ(l.entities.size(), 5u);
                       EXPECT_EQ(l.entities[2].heading, 240.0) << "-30 less 90";
                       EXPECT_EQ(l.entities[3].heading, 330.0);
                   }},
        Unreadable{"FourNumberLight",
                   ROOM + START + point("\"classname\" \"light\"\n\"origin\" \"0 0 32\"\n\"_light\" \"255 255 128 200\"\n") +
                       point("\"classname\" \"light\"\n\"origin\" \"0 0 40\"\n\"_light\" \"255 128 0 200 7\"\n"),
                   "\"_light\" \"255 128 0 200 7\" is not 4 numbers: read as 255 128 0 200",
                   [](const mapgen::LevelModel& l) {
                       ASSERT_EQ(l.lights.size(), 2u);
                       EXPECT_EQ(l.lights[0].colour, (std::array<int, 3>{255, 255, 128}));
                       EXPECT_DOUBLE_EQ(l.lights[0].range, 2.0) << "a value of 200";
                       EXPECT_EQ(l.lights[1].colour, (std::array<int, 3>{255, 128, 0}));
                   }},
        // The heading and the spotlight's cone both read a light's "angle": one entity, counted once.
        Unreadable{"AngleReadTwice",
                   ROOM + point("\"classname\" \"light\"\n\"origin\" \"0 0 32\"\n\"mangle\" \"0 -90 0\"\n\"angle\" \"60 0\"\n"),
                   "entity 1 (light): \"angle\" \"60 0\" is not a number: read as 60",
                   [](const mapgen::LevelModel& l) {
                       EXPECT_EQ(std::count_if(l.warnings.begin(), l.warnings.end(),
                                               [](const std::string& w) { return w.find("read so") != std::string::npos; }),
                                 0);
                       ASSERT_EQ(l.lighting.lights.size(), 1u);
                       EXPECT_NEAR(l.lighting.lights[0].cone_outer, std::cos(30.0 * 3.14159265358979323846 / 180.0), 1e-9);
                   }},
        Unreadable{"LightOfAWord", ROOM + point("\"classname\" \"light\"\n\"origin\" \"0 0 32\"\n\"light\" \"bright\"\n"),
                   "\"light\" \"bright\" is not a number: left at its default",
                   [](const mapgen::LevelModel& l) {
                       ASSERT_EQ(l.lights.size(), 1u);
                       EXPECT_DOUBLE_EQ(l.lights[0].range, 3.0) << "the default 300";
                   }},
        Unreadable{"OriginOfTwo", ROOM + point("\"classname\" \"light\"\n\"origin\" \"8 16\"\n"),
                   "\"origin\" \"8 16\" is not 3 numbers: read as 8 16",
                   [](const mapgen::LevelModel& l) {
                       ASSERT_EQ(l.lights.size(), 1u);
                       EXPECT_EQ(l.lights[0].position, (std::array<double, 3>{8, 16, 0}));
                   }},
        Unreadable{"LampOutOfRange", ROOM + point("\"classname\" \"light\"\n\"origin\" \"0 0 0\"\n\"lamp\" \"256\"\n"),
                   "line 15: warning: entity 1 (light): a lamp is 1 to 255: the light is steady",
                   [](const mapgen::LevelModel& l) { EXPECT_EQ(l.lights.at(0).lamp, 0); }},
        Unreadable{"TriggerNumberZero",
                   ROOM + entity("\"classname\" \"trigger_once\"\n\"trigger\" \"0\"\n", box({0, 0, 0}, {8, 8, 8}, "trigger")) + START,
                   "line 14: warning: entity 1 (trigger_once): a trigger number is 1 to 268435455: the entity's number",
                   [](const mapgen::LevelModel& l) { EXPECT_EQ(l.brushes.back().contents, 1); }},
        Unreadable{"OriginPastTheLimit", ROOM + maptext::start(0, -65537, 0) + START,
                   "warning: entity 1 (info_player_start): a coordinate lies past +-65536: the entity is left out",
                   [](const mapgen::LevelModel& l) { EXPECT_EQ(l.inside.size(), 1u); }},
        Unreadable{"TwoWorlds", ROOM + maptext::world(box({0, 0, 0}, {8, 8, 8}, "rock")) + START,
                   "entity 1 (worldspawn): a map has one worldspawn",
                   [](const mapgen::LevelModel& l) {
                       EXPECT_EQ(l.brushes.back().role, mapgen::BrushRole::STRUCTURAL);
                       EXPECT_EQ(l.entities.size(), 2u) << "the world and the start";
                   }},
        Unreadable{"NoClass", ROOM + entity("\"origin\" \"0 0 0\"\n") + START, "entity 1: an entity needs a \"classname\"",
                   [](const mapgen::LevelModel& l) { EXPECT_EQ(l.entities.size(), 2u); }},
        Unreadable{"ClassOfTwoWords", ROOM + entity("\"classname\" \"info player\"\n") + START,
                   "entity 1 (info player): a classname is one word",
                   [](const mapgen::LevelModel& l) { EXPECT_EQ(l.entities.size(), 2u); }},
        Unreadable{"BadId", world_with("\"id\" \"0x1g\"\n") + START, "entity 0 (worldspawn): \"id\" is no map identifier",
                   [](const mapgen::LevelModel& l) { EXPECT_EQ(l.map_id, 0u); }},
        Unreadable{"HullGap", world_with("\"hull1\" \"8 8 8\"\n\"hull3\" \"16 16 16\"\n") + START,
                   "line 4: warning: entity 0 (worldspawn): \"hull3\" without \"hull2\"",
                   [](const mapgen::LevelModel& l) { EXPECT_EQ(l.hulls.size(), 1u); }},
        Unreadable{"HullOfTwo", world_with("\"hull1\" \"8 8\"\n") + START, "\"hull1\" \"8 8\" is not 3 numbers: the hulls from hull1 on are left out",
                   [](const mapgen::LevelModel& l) { EXPECT_TRUE(l.hulls.empty()); }}),
    [](const ::testing::TestParamInfo<Unreadable>& i) { return i.param.name; });

// The world's "id" is decimal or 0x hex, whatever its leading zeros.
TEST(LevelFromBrushMap, TheMapIdentifierIsDecimalOrHex)
{
    const struct {
        const char* value;
        bool read;
        uint32_t id;
    } cases[] = {
        {"0100", true, 100},          {"09", true, 9},           {"0", true, 0},
        {"0x1A2b", true, 0x1a2b},     {"0X00ff", true, 0xff},    {"4294967295", true, 0xFFFFFFFFu},
        {"0xffffffff", true, 0xFFFFFFFFu}, {"4294967296", false, 0}, {"0x100000000", false, 0},
        {"-1", false, 0},             {"+5", false, 0},          {" 5", false, 0},
        {"0x", false, 0},             {"1e3", false, 0},         {"ab", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(read(world_with("\"id\" \"" + std::string(c.value) + "\"\n") + START, level, error)) << error;
        EXPECT_EQ(level.map_id, c.id);
        EXPECT_EQ(std::count_if(level.warnings.begin(), level.warnings.end(),
                                [](const std::string& w) { return w.find("is no map identifier") != std::string::npos; }),
                  c.read ? 0 : 1);
    }
}

// A sky's name where a kind is expected is the name of its six pictures,
// which the textures' step looks for and names when missing: read, it is
// the dome, the name kept for the scripts, with no word.
TEST(LevelFromBrushMap, ASkyNameIsKeptWithoutAWord)
{
    mapgen::LevelModel level;
    std::string error;
    ASSERT_TRUE(read(world_with("\"sky\" \"snowmoon_\"\n") + START, level, error)) << error;
    EXPECT_FALSE(level.sky_box);
    ASSERT_FALSE(level.entities.empty());
    EXPECT_EQ(level.entities[0].classname, "worldspawn");
    EXPECT_EQ(key(level.entities[0], "sky"), "snowmoon_") << "kept for the scripts";
    EXPECT_TRUE(level.warnings.empty()) << ::testing::PrintToString(level.warnings);
}

TEST(LevelFromBrushMap, LayersAndGroupsAreNoEntities)
{
    const std::string text =
        ROOM + entity("\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_layer\"\n\"_tb_name\" \"lights\"\n\"_tb_id\" \"1\"\n") +
        entity("\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_group\"\n\"_tb_id\" \"2\"\n\"_tb_layer\" \"1\"\n") +
        entity("\"classname\" \"light\"\n\"origin\" \"0 0 32\"\n\"_tb_group\" \"2\"\n") + START;
    mapgen::LevelModel level;
    std::string error;
    ASSERT_TRUE(read(text, level, error)) << error;
    std::vector<std::string> classes;
    for (const mapgen::LevelEntity& e : level.entities) {
        classes.push_back(e.classname);
    }
    // The layer and group vanish as entities, while the light inside the group is kept in file
    // order.
    EXPECT_EQ(classes, (std::vector<std::string>{"worldspawn", "light", "info_player_start"}));
}

TEST(LevelFromBrushMap, ABadBrushIsRefusedNamingItsEntityNumberAndFaceLine)
{
    // The second brush of a func_wall, broken two ways; `at` marks the face
    // line the message must name.
    const std::string good = box({0, 0, 0}, {8, 8, 8}, "rock");
    const std::string top = maptext::face(maptext::point(0, 0, 8) + " " + maptext::point(0, 1, 8) + " " + maptext::point(1, 0, 8),
                                          "rock", false, "");
    const std::string past_x =
        maptext::face(maptext::point(100, 0, 0) + " " + maptext::point(100, 1, 0) + " " + maptext::point(100, 0, 1),
                      "rock", false, "");
    std::string open = box({16, 0, 0}, {24, 8, 8}, "rock");
    // Erasing from the last '(' drops the +z face. The text is then cut back to the end of its
    // last whole line and closed with a brace.
    open.erase(open.rfind('('), std::string::npos);
    open = open.substr(0, open.rfind('\n') + 1) + "}\n"; // the top face left out
    const struct {
        const char* why;
        std::string brush;
        std::string at;
        const char* what;
    } cases[] = {
        {"no top", open, "( 16 0 0 ) ( 16 1 0 ) ( 16 0 1 )", "the brush is open on some side"},
        {"planes leaving nothing", "{\n" + good.substr(2, good.size() - 4) + past_x + "}\n", "( 0 0 0 ) ( 0 1 0 )",
         "the brush is empty"},
    };
    for (const auto& c : cases) {
        const std::string text =
            ROOM + START + entity("\"classname\" \"func_wall\"\n", box({32, 0, 0}, {40, 8, 8}, "rock") + c.brush);
        // The search starts after "func_wall" so that ROOM's faces, which come earlier, cannot
        // match. Counting newlines before the match gives its 1-based map line.
        const size_t at = text.find(c.at, text.find("func_wall"));
        ASSERT_NE(at, std::string::npos) << c.why;
        const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(read(text, level, error)) << error;
        mapgen::MapFiles files;
        mapgen::CompileReport report;
        // read() accepts these brushes; only compile_level refuses them, naming entity 2 (after
        // the world and START) and brush 1 (after the good box).
        EXPECT_FALSE(mapgen::compile_level(level, files, report, error)) << c.why;
        EXPECT_EQ(error.rfind("line " + std::to_string(line) + ": entity 2 (func_wall), brush 1: " + c.what, 0), 0u)
            << c.why << ": " << error;
    }
}

// A face written again on the plane of one before it (the same line twice,
// other points on the plane, or a plane a few thousandths off that snaps to
// it, as vertex editing leaves them) is left out with a warning naming both
// lines; the brush and the level compile.
TEST(LevelFromBrushMap, AFaceOnThePlaneOfAnotherIsLeftOut)
{
    const std::string good = box({0, 0, 0}, {8, 8, 8}, "rock");
    const std::string top = maptext::face(maptext::point(0, 0, 8) + " " + maptext::point(0, 1, 8) + " " + maptext::point(1, 0, 8),
                                          "rock", false, "");
    const struct {
        const char* why;
        std::string twin;
    } cases[] = {
        {"the top twice", top},
        {"other points on the top's plane", maptext::face(maptext::point(5, 2, 8) + " " + maptext::point(5, 9, 8) + " " +
                                                              maptext::point(7, 2, 8),
                                                          "rock", false, "")},
        {"a plane that snaps to the top's", "( 0 0 8.004 ) ( 0 1 8.004 ) ( 1 0 8.004 ) rock 0 0 0 1 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string text = maptext::world(maptext::hollow_room({-64, -64, -16}, {64, 64, 64}, "rock")) + START +
                                 entity("\"classname\" \"func_wall\"\n", "{\n" + good.substr(2, good.size() - 4) + c.twin + "}\n");
        // For "the top twice" the twin's text equals top's, so rfind finds the twin and the find
        // after "func_wall" finds the first copy; the warning must name both lines.
        const size_t at = text.rfind(c.twin);
        const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        const size_t first_at = text.find(top, text.find("func_wall"));
        const int first = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(first_at), '\n'));
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(read(text, level, error)) << error;
        const mapgen::LevelBrush& b = brush_of(level, 2);
        // The brush keeps its six faces once the seventh is dropped.
        EXPECT_EQ(b.faces.size(), 6u);
        const auto said = std::find_if(level.warnings.begin(), level.warnings.end(), [](const std::string& w) {
            return w.find("on the plane of the face") != std::string::npos;
        });
        ASSERT_NE(said, level.warnings.end());
        EXPECT_EQ(*said, "line " + std::to_string(line) + ": warning: entity 2 (func_wall), brush 0: the face lies on the plane of the face at line " +
                             std::to_string(first) + "; it is left out");
        mapgen::MapFiles files;
        mapgen::CompileReport report;
        EXPECT_TRUE(mapgen::compile_level(level, files, report, error)) << error;
    }
}

// A face whose plane cuts nothing from the brush the others close (past it,
// or touching only an edge) is left out with a warning naming its line; the
// brush keeps its six faces and the level compiles.
TEST(LevelFromBrushMap, AFaceThatCutsNothingIsLeftOut)
{
    const std::string good = box({0, 0, 0}, {8, 8, 8}, "rock");
    const struct {
        const char* why;
        std::string idle;
    } cases[] = {
        {"a plane past the top", maptext::face(maptext::point(0, 0, 100) + " " + maptext::point(0, 1, 100) + " " +
                                                    maptext::point(1, 0, 100),
                                                "rock", false, "")},
        {"a plane touching the top's edge", maptext::face(maptext::point(8, 0, 8) + " " + maptext::point(8, 1, 8) +
                                                              " " + maptext::point(9, 0, 7),
                                                          "rock", false, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string text = maptext::world(maptext::hollow_room({-64, -64, -16}, {64, 64, 64}, "rock")) + START +
                                 entity("\"classname\" \"func_wall\"\n", "{\n" + good.substr(2, good.size() - 4) + c.idle + "}\n");
        const size_t at = text.rfind(c.idle);
        const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        mapgen::LevelModel level;
        std::string error;
        ASSERT_TRUE(read(text, level, error)) << error;
        // The plane z=100 lies past the top, and the plane through (8,0,8), (8,1,8) and (9,0,7)
        // meets the cube only along its edge at x=8, z=8. Neither cuts anything away, so each is
        // dropped and the cube keeps its six faces.
        EXPECT_EQ(brush_of(level, 2).faces.size(), 6u);
        EXPECT_NE(std::find(level.warnings.begin(), level.warnings.end(),
                            "line " + std::to_string(line) +
                                ": warning: entity 2 (func_wall), brush 0: the face cuts nothing from the brush; it is left out"),
                  level.warnings.end());
        mapgen::MapFiles files;
        mapgen::CompileReport report;
        EXPECT_TRUE(mapgen::compile_level(level, files, report, error)) << error;
    }
}
