// Rooms and movers that name their textures: the world loader finds, on each
// face, the texture the description named for that surface, at its scale,
// and a texture of the base stands beside the generator's own.
#include "render/world_view.h"
#include "tools/fsys/write_bytes.h"
#include "tools/mapgen/room_model.h"
#include "tools/textures/procedural.h"
#include "world/view/algo_texture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

constexpr const char* NAMED_ROOMS = "tile 256\n"
                                    "room a 0 0 0 256 256 128\n"
                                    "room b 256 0 0 512 256 128\n"
                                    "door a b 256 96 0 256 160 96\n"
                                    "mover gate 300 100 0 316 156 96\n"
                                    "texture a all game/stone\n"
                                    "texture b walls ostrel/uvgrid 4\n"
                                    "texture b floor game/stone 0.5\n"
                                    "patch b floor warp\n"
                                    "texture gate all game/stone 2\n"
                                    "light 128 128 96 3 1 255 255 255\n"
                                    "light 384 128 96 3 1 255 255 255\n";

enum Part { ROOM_A, ROOM_B, GATE };

struct Expected {
    const char* what;
    Part part;
    int surface; // mapgen::Surface
    const char* resource;
    const char* name;
    float texels_a_unit;
};

// By the side the polygon faces: up a floor (a mover's top), down a ceiling.
int surface_of(const MapPolygon& p)
{
    const float z = p.plane->normal.z;
    return z > 0.0f ? mapgen::SURFACE_FLOOR : z < 0.0f ? mapgen::SURFACE_CEILING : mapgen::SURFACE_WALLS;
}

} // namespace

using MapTextureTest = WorldView;

TEST_F(MapTextureTest, EachSurfaceWearsTheTextureItNamesAtItsScale)
{
    const std::string stone = tree_.path("kavrin/textures/game/stone.cmt");
    std::filesystem::create_directories(std::filesystem::path(stone).parent_path());
    ASSERT_TRUE(tools::write_bytes(stone.c_str(), tools::cmt_bytes(tools::make_brick(64))));
    const std::vector<std::string> base = mapgen::base_texture_names(tree_.path("kavrin"));
    ASSERT_NE(std::find(base.begin(), base.end(), "game/stone"), base.end());

    mapgen::MapFiles files;
    std::string error;
    ASSERT_TRUE(mapgen::generate_map(NAMED_ROOMS, base, files, error)) << error;
    write_files("named", files);
    ASSERT_EQ(load("named"), 1) << "every lightmap fits, the finely textured walls split finer";

    const Expected table[] = {
        {"a room's one texture on its floor", ROOM_A, mapgen::SURFACE_FLOOR, "game", "stone", 1.0f},
        {"a room's one texture on its ceiling", ROOM_A, mapgen::SURFACE_CEILING, "game", "stone", 1.0f},
        {"a room's one texture on its walls", ROOM_A, mapgen::SURFACE_WALLS, "game", "stone", 1.0f},
        {"walls apart, of mapgen's own", ROOM_B, mapgen::SURFACE_WALLS, "ostrel", "uvgrid", 4.0f},
        {"a floor apart, coarser", ROOM_B, mapgen::SURFACE_FLOOR, "game", "stone", 0.5f},
        {"a ceiling that names none keeps today's", ROOM_B, mapgen::SURFACE_CEILING, "ostrel", "checker", 1.0f},
        {"a mover's top", GATE, mapgen::SURFACE_FLOOR, "game", "stone", 2.0f},
        {"a mover's sides", GATE, mapgen::SURFACE_WALLS, "game", "stone", 2.0f},
    };
    const int32_t world_polygons = world_.polygon_count - 6;
    for (const Expected& e : table) {
        int seen = 0;
        for (int32_t i = 0; i < world_.polygon_count; ++i) {
            const MapPolygon& p = world_.polygons[i];
            // A room's wall faces into it: a step in front of the polygon's middle lies in its room.
            const float x = (p.vertices[0]->x + p.vertices[2]->x) / 2.0f + p.plane->normal.x;
            const Part part = i >= world_polygons ? GATE : x < 256.0f ? ROOM_A : ROOM_B;
            if (part != e.part || surface_of(p) != e.surface) {
                continue;
            }
            ++seen;
            const TextureSlot* slot = p.face->patch->source->slot;
            ASSERT_STREQ(slot->resource, e.resource) << e.what;
            ASSERT_STREQ(slot->name, e.name) << e.what;
            const MapFace& f = *p.face;
            const float u = std::sqrt(f.u_axis.x * f.u_axis.x + f.u_axis.y * f.u_axis.y + f.u_axis.z * f.u_axis.z);
            const float v = std::sqrt(f.v_axis.x * f.v_axis.x + f.v_axis.y * f.v_axis.y + f.v_axis.z * f.v_axis.z);
            ASSERT_FLOAT_EQ(u, 1.0f / e.texels_a_unit) << e.what << ": the axes are world units a texel";
            ASSERT_FLOAT_EQ(v, 1.0f / e.texels_a_unit) << e.what;
        }
        EXPECT_GT(seen, 0) << e.what;
    }
    // The warp of room b's floor moves its own texture.
    int warped = 0;
    for (int32_t i = 0; i < world_.patch_count; ++i) {
        const AlgoTexture& patch = world_.patches[i];
        if (patch.warped != nullptr && std::string(patch.source->slot->name) == "stone") {
            ++warped;
        }
    }
    EXPECT_EQ(warped, 1);
}
