// Rooms and movers that name their textures: the world loader finds, on each
// face, the texture the description named for that surface, at its scale,
// and a texture of the base stands beside the generator's own; drawn, every
// face shows its image as painted, not mirrored.
#include "render/world_view.h"
#include "tools/fsys/write_bytes.h"
#include "tools/mapgen/room_model.h"
#include "tools/textures/procedural.h"
#include "world/entity_link.h"
#include "world/model_entity.h"
#include "world/view/algo_texture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

namespace {

// An image of four quarters: red top left, green top right, white bottom
// left, black bottom right: a mirror or a turn shows another colour where
// one is looked for.
enum Quarter { TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, NO_QUARTER };
constexpr uint8_t QUARTER_COLOURS[4][3] = {{255, 0, 0}, {0, 255, 0}, {255, 255, 255}, {0, 0, 0}};
constexpr const char* QUARTER_NAMES[5] = {"top left", "top right", "bottom left", "bottom right", "none"};

tools::TextureImage quartered_image(int size)
{
    tools::TextureImage image;
    image.width = size;
    image.height = size;
    image.index.resize(static_cast<size_t>(size * size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int quarter = (y < size / 2 ? TOP_LEFT : BOTTOM_LEFT) + (x < size / 2 ? 0 : 1);
            image.index[static_cast<size_t>(y * size + x)] = static_cast<uint8_t>(quarter);
        }
    }
    for (size_t q = 0; q < 4; ++q) {
        for (size_t c = 0; c < 3; ++c) {
            image.palette[q * 3 + c] = QUARTER_COLOURS[q][c];
        }
    }
    return image;
}

// The quarter whose colour a pixel of the frame shows, within a rounding of its components.
Quarter quarter_of(uint32_t pixel)
{
    for (int q = 0; q < 4; ++q) {
        const uint8_t* c = QUARTER_COLOURS[q];
        const uint32_t r = (pixel >> 16) & 0xFF;
        const uint32_t g = (pixel >> 8) & 0xFF;
        const uint32_t b = pixel & 0xFF;
        if (std::abs(static_cast<int>(r) - c[0]) < 16 && std::abs(static_cast<int>(g) - c[1]) < 16 &&
            std::abs(static_cast<int>(b) - c[2]) < 16) {
            return static_cast<Quarter>(q);
        }
    }
    return NO_QUARTER;
}

// A room of one tile a surface and, in a room of its own, a mover: each
// surface one whole image, as large as the surface, whose edges lie on
// multiples of its size (images repeat from the world's origin).
constexpr const char* QUARTERED = "tile 256\n"
                                  "room box 0 0 0 256 256 256\n"
                                  "room yard 512 -128 -128 1024 384 384\n"
                                  "mover gate 704 64 64 768 128 128\n"
                                  "texture box all game/quarter 0.25\n"
                                  "texture gate all game/quarter\n";

struct FaceView {
    const char* what;
    Vector eye;
    float yaw; // degrees
    float pitch;
    Vector centre; // of the face
    Vector across; // two directions within it
    Vector along;
    float reach; // from the centre to a point well inside each quarter
};

} // namespace

TEST_F(MapTextureTest, EveryFaceShowsItsImageAsPaintedFromWhereItIsSeen)
{
    const std::string quarter = tree_.path("kavrin/textures/game/quarter.cmt");
    std::filesystem::create_directories(std::filesystem::path(quarter).parent_path());
    ASSERT_TRUE(tools::write_bytes(quarter.c_str(), tools::cmt_bytes(quartered_image(64))));
    mapgen::MapFiles files;
    std::string error;
    const std::vector<std::string> base = mapgen::base_texture_names(tree_.path("kavrin"));
    ASSERT_TRUE(mapgen::generate_map(QUARTERED, base, files, error)) << error;
    write_files("quartered", files);
    ASSERT_EQ(load("quartered"), 1);
    start_view(160, 120);
    set("R_Lighting", "False"); // the image's own colours
    // The gate, BSP model 1, where the description put it.
    ModelEntity& gate = world_.map->models.entity(1);
    gate.reset();
    gate.fit_radius();
    mat_identity(gate.transform);
    link_entity(*world_.map, gate);
    ASSERT_GE(gate.linked_leaves, 1);

    const Vector x{1, 0, 0};
    const Vector y{0, 1, 0};
    const Vector z{0, 0, 1};
    const Vector middle{128, 128, 128};
    // Walls looked at level, floors and ceilings by one who faces +y (yaw 90)
    // and looks down or up: the image's top then shows at the top of the frame.
    const FaceView views[] = {
        {"the room's wall toward yaw 0", middle, 0, 0, {256, 128, 128}, y, z, 32},
        {"the room's wall toward yaw 90", middle, 90, 0, {128, 256, 128}, x, z, 32},
        {"the room's wall toward yaw 180", middle, 180, 0, {0, 128, 128}, y, z, 32},
        {"the room's wall toward yaw 270", middle, 270, 0, {128, 0, 128}, x, z, 32},
        {"the room's floor", middle, 90, -90, {128, 128, 0}, x, y, 32},
        {"the room's ceiling", middle, 90, 90, {128, 128, 256}, x, y, 32},
        {"the gate's side facing -x", {640, 96, 96}, 0, 0, {704, 96, 96}, y, z, 16},
        {"the gate's side facing -y", {736, 0, 96}, 90, 0, {736, 64, 96}, x, z, 16},
        {"the gate's side facing +x", {832, 96, 96}, 180, 0, {768, 96, 96}, y, z, 16},
        {"the gate's side facing +y", {736, 192, 96}, 270, 0, {736, 128, 96}, x, z, 16},
        {"the gate's top", {736, 96, 192}, 90, -90, {736, 96, 128}, x, y, 16},
        {"the gate's underside", {736, 96, 0}, 90, 90, {736, 96, 64}, x, y, 16},
    };
    const float degrees = static_cast<float>(M_PI / 180.0);
    for (const FaceView& v : views) {
        draw(v.eye, v.yaw * degrees, v.pitch * degrees, 0x00FF01FEu); // no quarter's colour
        const std::vector<uint32_t> pixels = frame();
        // A point of each quarter of the face, away from its edges.
        for (const float a : {-v.reach, v.reach}) {
            for (const float b : {-v.reach, v.reach}) {
                const Vector p{v.centre.x + a * v.across.x + b * v.along.x, v.centre.y + a * v.across.y + b * v.along.y,
                               v.centre.z + a * v.across.z + b * v.along.z};
                Vector s;
                mat_rotate_vector(s, projection_.transform, p);
                ASSERT_GT(s.z, 0.0f) << v.what;
                const ScreenProjection& on = projection_;
                const int32_t sx = static_cast<int32_t>(std::floor(on.centre_x + on.xscale * s.x / s.z));
                const int32_t sy = static_cast<int32_t>(std::floor(on.centre_y + on.yscale * s.y / s.z));
                ASSERT_TRUE(sx >= 0 && sx < on.xsize && sy >= 0 && sy < on.ysize) << v.what;
                const Quarter wanted =
                    static_cast<Quarter>((sy < on.centre_y ? TOP_LEFT : BOTTOM_LEFT) + (sx < on.centre_x ? 0 : 1));
                const Quarter shown = quarter_of(pixels[static_cast<size_t>(sy * on.xsize + sx)]);
                EXPECT_EQ(shown, wanted) << v.what << ": the frame's " << QUARTER_NAMES[wanted] << " shows the image's "
                                         << QUARTER_NAMES[shown];
            }
        }
    }
    unlink_entity(*world_.map, gate);
}
