// The drawn faces of a room description's blocks and stairs: which parts show,
// in which cell, facing which way, and what they wear.
#include "tools/mapgen/tree/block_faces.h"
#include "tools/mapgen/light/light_map.h"
#include "tools/mapgen/faces/surface_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Room a (0..256 on x) beside room b, a doorway 96..160 on y, 0..96 on z.
const char* const TWO_ROOMS = "room a 0 0 0 256 256 128\n"
                              "room b 256 0 0 512 256 128\n"
                              "door a b 256 96 0 256 160 96\n";

struct Drawn {
    double area = 0.0;
    std::array<double, 6> facing{}; // area by +x, -x, +y, -y, +z, -z
};

mapgen::BspMap built(const std::string& text, mapgen::RoomModel& model)
{
    std::string error;
    EXPECT_TRUE(mapgen::parse_room_model(text, model, error)) << error;
    return mapgen::build_bsp(model);
}

// The blocks' polygons, each checked to lie in an open cell that holds the
// space just before it, and to face out of its block.
Drawn blocks_drawn(const std::string& text)
{
    mapgen::RoomModel model;
    const mapgen::BspMap map = built(std::string(TWO_ROOMS) + text, model);
    Drawn out;
    for (const mapgen::WallPolygon& w : map.polygons) {
        if (w.block < 0) {
            continue;
        }
        const int axis = map.planes.entries()[static_cast<size_t>(w.plane)].axis;
        const mapgen::Point& a = w.corners[0];
        const mapgen::Point& b = w.corners[1];
        const mapgen::Point& c = w.corners[2];
        const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double e2[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double area = std::abs(n[axis]);
        // Clockwise seen from the front: the turn points away from the viewer.
        const bool faces_up_axis = n[axis] < 0.0;
        EXPECT_EQ(faces_up_axis, !w.opposite) << "polygon winds against its facing";
        const mapgen::Box& box = model.blocks[static_cast<size_t>(w.block)].box;
        const double coord = a[static_cast<size_t>(axis)];
        EXPECT_EQ(coord, faces_up_axis ? box.hi[axis] : box.lo[axis]) << "a face lies on its block's side";
        const mapgen::BspCell& cell = map.cells[static_cast<size_t>(w.cell)];
        EXPECT_GE(cell.room, 0) << "drawn in solid";
        const double before = coord + (faces_up_axis ? 0.5 : -0.5);
        EXPECT_TRUE(cell.box.lo[axis] < before && before < cell.box.hi[axis]) << "drawn in a cell that cannot see it";
        out.area += area;
        out.facing[static_cast<size_t>(2 * axis + (faces_up_axis ? 0 : 1))] += area;
    }
    return out;
}

struct FaceCase {
    const char* name;
    const char* text;
    double area;
};

class BlockFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(BlockFaces, ShowOnlyWhatCanBeSeen)
{
    EXPECT_DOUBLE_EQ(blocks_drawn(GetParam().text).area, GetParam().area);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockFaces,
    ::testing::Values(
        // 64 x 32 x 16: its top and four sides, not the floor it stands on.
        FaceCase{"OnTheFloor", "block 64 64 0 128 96 16\n", 64 * 32 + 2 * (64 * 16 + 32 * 16)},
        FaceCase{"PillarFloorToCeiling", "block 64 64 0 96 96 128\n", 4 * 32 * 128},
        FaceCase{"AgainstAWallWithoutADoor", "block 0 64 0 32 96 16\n", 32 * 32 + 2 * 32 * 16 + 32 * 16},
        // Its side on the shared wall shows through the doorway only: 64 x 16 of 128 x 16.
        FaceCase{"AgainstTheWallOfADoorway", "block 192 64 0 256 192 16\n", 64 * 128 + 2 * 64 * 16 + 128 * 16 + 64 * 16},
        FaceCase{"TwoBlocksSideBySideShowNoSeam", "block 64 64 0 96 96 16\nblock 96 64 0 128 96 16\n",
                 64 * 32 + 2 * (64 * 16 + 32 * 16)},
        FaceCase{"ABlockOnABlock", "block 64 64 0 128 128 16\nblock 64 64 16 96 96 32\n",
                 64 * 64 + 4 * 64 * 16 + 4 * 32 * 16},
        FaceCase{"WaterIsNotDrawn", "block 64 64 0 128 96 16 60\n", 0.0},
        FaceCase{"BouncingFloorIsDrawn", "block 64 64 0 128 96 16 0x21DC\n", 64 * 32 + 2 * (64 * 16 + 32 * 16)}),
    [](const ::testing::TestParamInfo<FaceCase>& info) { return std::string(info.param.name); });

// Four steps, 32 deep, 8 high, 64 wide, rising toward +x: their treads cover
// the footprint, the risers and the back the flight's height twice, and each
// side the staircase's profile.
TEST(BlockFacesOfStairs, ShowTreadsRisersAndSides)
{
    const Drawn d = blocks_drawn("stairs 64 64 0 192 128 32 4 +x\n");
    EXPECT_DOUBLE_EQ(d.facing[4], 128 * 64) << "treads";
    EXPECT_DOUBLE_EQ(d.facing[5], 0.0) << "undersides on the floor";
    EXPECT_DOUBLE_EQ(d.facing[1], 32 * 64) << "risers, facing the way up";
    EXPECT_DOUBLE_EQ(d.facing[0], 32 * 64) << "the back";
    EXPECT_DOUBLE_EQ(d.facing[2], 32 * 8 * (1 + 2 + 3 + 4)) << "a side";
    EXPECT_DOUBLE_EQ(d.facing[3], 32 * 8 * (1 + 2 + 3 + 4)) << "the other side";
}

// The texture a block's polygons wear, by their surface: floor (top), walls.
std::array<std::string, 2> worn(const std::string& text)
{
    mapgen::RoomModel model;
    const mapgen::BspMap map = built(std::string(TWO_ROOMS) + text, model);
    const mapgen::SurfaceMap surfaces = mapgen::build_surfaces(model, map);
    std::array<std::string, 2> out;
    for (size_t i = 0; i < map.polygons.size(); ++i) {
        const mapgen::WallPolygon& w = map.polygons[i];
        if (w.block < 0) {
            continue;
        }
        const mapgen::SurfaceFace& face = surfaces.faces[static_cast<size_t>(surfaces.polygons[i].face)];
        const mapgen::TextureName& t = surfaces.textures[static_cast<size_t>(surfaces.patches[static_cast<size_t>(face.patch)].texture)];
        const int axis = map.planes.entries()[static_cast<size_t>(w.plane)].axis;
        const std::string name = t.resource + "/" + t.name;
        std::string& slot = out[axis == 2 ? 0 : 1];
        EXPECT_TRUE(slot.empty() || slot == name) << "one texture a surface";
        slot = name;
    }
    return out;
}

TEST(BlockFacesWear, TheRoomsTexturesOrTheirOwn)
{
    const std::array<std::string, 2> rooms = {"ostrel/noise", "ostrel/brick"};
    EXPECT_EQ(worn("block 64 64 0 128 96 16\n"), rooms) << "the room's floor and walls";
    EXPECT_EQ(worn("block 64 64 0 128 96 16\ntexture a floor ostrel/checker\n"),
              (std::array<std::string, 2>{"ostrel/checker", "ostrel/brick"}))
        << "the room's, as it names them";
    EXPECT_EQ(worn("block crate 64 64 0 128 96 16\ntexture crate walls ostrel/checker\n"),
              (std::array<std::string, 2>{"ostrel/noise", "ostrel/checker"}))
        << "its own where it names one";
    EXPECT_EQ(worn("stairs up 64 64 0 192 128 32 4 +x\ntexture up all ostrel/brick\n"),
              (std::array<std::string, 2>{"ostrel/brick", "ostrel/brick"}))
        << "every step of named stairs";
    EXPECT_EQ(worn("block crate 64 64 0 128 96 16 0x21DC\ntexture crate all ostrel/checker\n"),
              (std::array<std::string, 2>{"ostrel/checker", "ostrel/checker"}))
        << "a name before the box and a contents after it";
}

TEST(BlockNames, AreNewWordsThatAreNotNumbers)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"block a 0 0 0 10 10 10\n", "line 4: block and stairs names must be new words"},
        {"block x 0 0 0 10 10 10\nstairs x 0 0 0 64 64 32 4 +x\n", "line 5: block and stairs names must be new words"},
        {"stairs 7 0 0 0 64 64 32 4 +x\n", "line 4: block and stairs names must be new words"},
        {"block x 0 0 0 10 10 10 0x2180 9\n", "line 4: 'block' takes"},
    };
    for (const auto& c : cases) {
        mapgen::RoomModel model;
        std::string error;
        EXPECT_FALSE(mapgen::parse_room_model(std::string(TWO_ROOMS) + c.text, model, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// A room's sky and motion stay on its own surfaces: a block in an open room
// under a warping floor is drawn plain and lit.
TEST(BlockFacesWear, NeitherTheRoomsSkyNorItsMotion)
{
    mapgen::RoomModel model;
    const mapgen::BspMap map = built(std::string(TWO_ROOMS) + "open a\npatch a floor warp\nblock 64 64 0 128 96 16\n", model);
    const mapgen::SurfaceMap surfaces = mapgen::build_surfaces(model, map);
    int blocks = 0;
    for (size_t i = 0; i < map.polygons.size(); ++i) {
        if (map.polygons[i].block >= 0) {
            const mapgen::SurfaceFace& face = surfaces.faces[static_cast<size_t>(surfaces.polygons[i].face)];
            EXPECT_EQ(face.flags & mapgen::FACE_FLAG_SKY, 0u);
            EXPECT_EQ(surfaces.patches[static_cast<size_t>(face.patch)].mode, 0);
            ++blocks;
        }
    }
    EXPECT_GT(blocks, 0);
}

} // namespace

namespace {

// The mean light of the floor polygon of room a under the point (x, y).
double floor_light(const mapgen::BspMap& map, const mapgen::Lightmaps& light, double x, double y)
{
    for (size_t i = 0; i < map.polygons.size(); ++i) {
        const mapgen::WallPolygon& w = map.polygons[i];
        if (map.planes.entries()[static_cast<size_t>(w.plane)].axis != 2 || w.opposite || w.corners[0][2] != 0.0) {
            continue;
        }
        const double x0 = std::min(w.corners[0][0], w.corners[2][0]);
        const double x1 = std::max(w.corners[0][0], w.corners[2][0]);
        const double y0 = std::min(w.corners[0][1], w.corners[2][1]);
        const double y1 = std::max(w.corners[0][1], w.corners[2][1]);
        if (x0 < x && x < x1 && y0 < y && y < y1) {
            const mapgen::PolygonLightmap& lm = light.polygons[i];
            double sum = 0.0;
            for (const uint8_t s : lm.samples) {
                sum += light.colours[static_cast<size_t>(lm.first_colour + s)][0];
            }
            return sum / static_cast<double>(lm.samples.size());
        }
    }
    ADD_FAILURE() << "no floor polygon under " << x << " " << y;
    return 0.0;
}

} // namespace

// A pillar between a light and the floor behind it leaves that floor darker
// than floor the light reaches from farther away.
TEST(BlockFacesLight, APillarCastsItsShadow)
{
    mapgen::RoomModel model;
    const mapgen::BspMap map =
        built(std::string(TWO_ROOMS) + "tile 32\nblock 96 96 0 128 160 128\nlight 40 128 64 3 1 255 255 255\n", model);
    const mapgen::SurfaceMap surfaces = mapgen::build_surfaces(model, map);
    const mapgen::Lightmaps light = mapgen::bake_lightmaps(model, map, surfaces);
    const double behind = floor_light(map, light, 180, 120);   // the pillar between it and the light
    const double aside = floor_light(map, light, 180, 20);     // farther from the light, in the open
    EXPECT_LT(behind, aside);
}
