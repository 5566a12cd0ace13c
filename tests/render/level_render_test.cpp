// Brush levels compiled by mapgen's level compiler, loaded by the world
// loader and drawn: no holes, the same frame whatever culls, and the nearest
// face along each ray drawn, on slopes and around the window too.
#include "render/world_view.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/room_level_fixture.h"

#include <random>

namespace {

// Passed to draw as the fill colour, so a pixel that still holds it afterwards was never drawn
// over. Its value is not meant to be any face's colour.
constexpr uint32_t SENTINEL = 0x00FF01FEu;

// The yaw is in radians: the pose generators scale it by 2π.
struct Pose {
    Vector position;
    float yaw;
    float pitch;
};

// Poses in A's corner clear of the ramp and the pillar, and under B's roof.
std::vector<Pose> features_poses(int count, uint32_t seed)
{
    // Each row is a box given as its lower x, y, z and then its upper x, y, z. The first row spans
    // x 16..140, y 110..240 and z 16..112. The second spans x 296..500, y 16..240 and z 16..120.
    const float regions[2][6] = {{16, 110, 16, 140, 240, 112}, {296, 16, 16, 500, 240, 120}};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Pose> poses;
    for (int i = 0; i < count; ++i) {
        // Poses alternate between the two boxes, so an even count puts half in each.
        const float* r = regions[i % 2];
        const Vector p{r[0] + (r[3] - r[0]) * unit(rng), r[1] + (r[4] - r[1]) * unit(rng), r[2] + (r[5] - r[2]) * unit(rng)};
        // Yaw is uniform over a full turn. Pitch is uniform in [-0.8, 0.8), because (u - 0.5) ×
        // 1.6 spans ±0.8.
        poses.push_back({p, unit(rng) * 6.2831853f, (unit(rng) - 0.5f) * 1.6f});
    }
    return poses;
}

class LevelRenderTest : public WorldView {
protected:
    // Compiles the model, writes the compiled files under the name, loads them and opens a w by h
    // view. The tests below rely on everything this sets up.
    void open_level(const std::string& name, const mapgen::LevelModel& level, int32_t w, int32_t h)
    {
        mapgen::MapFiles files;
        mapgen::CompileReport report;
        std::string error;
        ASSERT_TRUE(mapgen::compile_level(level, files, report, error)) << error;
        write_files(name, files);
        // Loading must report exactly 1; anything else fails the test here.
        ASSERT_EQ(load(name), 1);
        start_view(w, h);
    }

    // Draws the pose and counts the pixels showing the polygon a ray caster finds.
    void agree_with_ray_caster(const Pose& pose, int64_t& agree, int64_t& total)
    {
        draw(pose.position, pose.yaw, pose.pitch);
        // One entry per pixel, row by row, so pixel (x, y) is at index y × xsize + x.
        const std::vector<const MapPolygon*> drawn = span_polygons();
        for (int32_t y = 0; y < projection_.ysize; ++y) {
            for (int32_t x = 0; x < projection_.xsize; ++x) {
                // A pixel agrees only when the drawn polygon and the ray caster's polygon are the
                // same pointer.
                agree += drawn[static_cast<size_t>(y * projection_.xsize + x)] == cast(x, y) ? 1 : 0;
                ++total;
            }
        }
    }

    // Appended to each failing assertion so the failing camera can be redrawn.
    std::string where(const Pose& pose) const
    {
        return "at " + std::to_string(pose.position.x) + "," + std::to_string(pose.position.y) + "," +
               std::to_string(pose.position.z) + " yaw " + std::to_string(pose.yaw) + " pitch " +
               std::to_string(pose.pitch);
    }
};

} // namespace

TEST_F(LevelRenderTest, ABrushLevelLoadsWithEveryPolygonInItsCell)
{
    open_level("features", mapgen_test::features_level(), 64, 48);
    const SharedMap& map = *world_.map;
    // Neither message may appear in the captured log while the level loads.
    EXPECT_FALSE(capture_.contains("not convex"));
    EXPECT_FALSE(capture_.contains("Angle magic"));
    int32_t open = 0;
    for (int32_t c = 0; c < map.cell_count; ++c) {
        const Cell& cell = map.cells[c];
        // Counts cells whose third_value is zero; more than two are required.
        open += cell.third_value == 0 ? 1 : 0;
        // A cell owns the run [first_polygon, first_polygon + polygon_count). Every polygon in
        // that run must point back to this cell.
        for (int32_t i = cell.first_polygon; i < cell.first_polygon + cell.polygon_count; ++i) {
            ASSERT_EQ(world_.polygons[i].cell, c);
        }
    }
    EXPECT_GT(open, 2);
    EXPECT_GT(world_.polygon_count, 30);
}

TEST_F(LevelRenderTest, NoPixelIsLeftUndrawnInASealedBrushLevel)
{
    open_level("features", mapgen_test::features_level(), 160, 120);
    // 60 poses with seed 31, so 30 fall in each region.
    for (const Pose& pose : features_poses(60, 31)) {
        draw(pose.position, pose.yaw, pose.pitch, SENTINEL);
        const std::vector<uint32_t> f = frame();
        ASSERT_EQ(std::count(f.begin(), f.end(), SENTINEL), 0) << where(pose);
    }
}

TEST_F(LevelRenderTest, CullingDoesNotChangeTheFrameOfABrushLevel)
{
    open_level("features", mapgen_test::features_level(), 160, 120);
    // For each pose the frame drawn with both culls on is the reference. Drawing again with both
    // off must give identical pixels.
    for (const Pose& pose : features_poses(30, 7)) {
        set("R_PVS", "True");
        set("R_ClipCone", "True");
        draw(pose.position, pose.yaw, pose.pitch);
        const std::vector<uint32_t> reference = frame();
        set("R_PVS", "False");
        set("R_ClipCone", "False");
        draw(pose.position, pose.yaw, pose.pitch);
        ASSERT_EQ(frame(), reference) << where(pose);
    }
    set("R_PVS", "True");
    set("R_ClipCone", "True");
}

TEST_F(LevelRenderTest, FramesOfABrushLevelAgreeWithARayCaster)
{
    open_level("features", mapgen_test::features_level(), 160, 120);
    int64_t agree = 0;
    int64_t total = 0;
    // Twelve poses at 160×120 give 230400 pixels. The 0.995 bound below then allows up to 1152 of
    // them to disagree.
    for (const Pose& pose : features_poses(12, 5)) {
        agree_with_ray_caster(pose, agree, total);
    }
    EXPECT_GE(static_cast<double>(agree) / static_cast<double>(total), 0.995) << agree << " of " << total;
}

TEST_F(LevelRenderTest, ASkyCeilingShowsTheSkyWithNoHole)
{
    mapgen::LevelModel level = mapgen_test::box_room();
    // Every face of brush 1 becomes sky.
    for (mapgen::LevelFace& f : level.brushes[1].faces) { // the ceiling's brush
        f.look = mapgen::FaceLook::SKY;
    }
    open_level("sky", level, 96, 72);
    int sky_frames = 0;
    for (int i = 0; i < 8; ++i) {
        // The poses step from (40, 60) to (180, 165) at height 64. Yaw turns 0.8 each step, and
        // pitch 0.7 tilts upward.
        const Pose pose{Vector{40.0f + 20.0f * i, 60.0f + 15.0f * i, 64.0f}, 0.8f * static_cast<float>(i), 0.7f};
        draw(pose.position, pose.yaw, pose.pitch, SENTINEL);
        const std::vector<uint32_t> f = frame();
        ASSERT_EQ(std::count(f.begin(), f.end(), SENTINEL), 0) << where(pose);
        // A frame counts only when the renderer reports any sky drawn.
        sky_frames += renderer_.sky_seen != 0 ? 1 : 0;
    }
    EXPECT_EQ(sky_frames, 8) << "looking up, every pose sees the sky";
    // A pitch of -1.4 looks down at the floor, so no sky may be reported.
    draw(Vector{128.0f, 128.0f, 64.0f}, 0.0f, -1.4f);
    EXPECT_EQ(renderer_.sky_seen, 0u) << "looking at the floor";
}

// A room with a detail pillar from floor to ceiling, a detail box on the
// floor and a see-through (illusionary) box: none of them cuts the structural
// tree, yet each face must still hide what lies behind it.
TEST_F(LevelRenderTest, DetailBrushesHideWhatLiesBehindThem)
{
    mapgen::LevelModel level = mapgen_test::box_room();
    level.brushes.push_back(mapgen_test::box_brush({112, 112, 0}, {144, 144, 128}, 300, mapgen::BrushRole::DETAIL));
    level.brushes.push_back(mapgen_test::box_brush({48, 176, 0}, {96, 224, 32}, 301, mapgen::BrushRole::DETAIL));
    level.brushes.push_back(mapgen_test::box_brush({176, 48, 0}, {224, 96, 48}, 302, mapgen::BrushRole::ILLUSIONARY));
    open_level("detail", level, 160, 120);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int64_t agree = 0;
    int64_t total = 0;
    for (int i = 0; i < 16; ++i) {
        // From the corners clear of the brushes, looking about the room.
        const float corner[4][2] = {{16, 16}, {176, 176}, {16, 112}, {176, 112}};
        // The eye lies 0..64 beyond one of four corners, at a height of 50..110. That height is
        // above both floor boxes, whose tops are at 32 and 48. Pitch stays within ±0.6.
        const Pose pose{Vector{corner[i % 4][0] + 64.0f * unit(rng), corner[i % 4][1] + 64.0f * unit(rng), 50.0f + 60.0f * unit(rng)},
                        unit(rng) * 6.2831853f, (unit(rng) - 0.5f) * 1.2f};
        if (pose.position.x > 104 && pose.position.x < 152 && pose.position.y > 104 && pose.position.y < 152) {
            continue; // inside the pillar
        }
        agree_with_ray_caster(pose, agree, total);
    }
    EXPECT_GE(static_cast<double>(agree) / static_cast<double>(total), 0.995) << agree << " of " << total;
}
