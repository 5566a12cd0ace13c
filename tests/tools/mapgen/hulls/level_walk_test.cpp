#include "tools/mapgen/level_physics.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/room_level_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace level_fixture;

namespace {

constexpr float THRUST = 150.0f;
constexpr int TICKS = 400;

// A walk: the level, where the body starts, which way it pushes, and the
// least it must gain that way and the height its centre must stay within.
struct WalkCase {
    const char* name;
    mapgen::LevelModel level;
    Vector start;
    Vector push; // unit, level
    float progress;
    float z_lo;
    float z_hi;
    float z_reached; // the highest the centre must come
    float step = 0.0f;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

mapgen::LevelModel with(std::vector<mapgen::LevelBrush> brushes)
{
    mapgen::LevelModel level;
    level.brushes = std::move(brushes);
    return level;
}

// The floor everything stands on: -1024..1024 on x and y, top at z 0.
mapgen::LevelBrush ground() { return box({-1024, -1024, -32}, {1024, 1024, 0}); }

// A ramp from x 0 to 256 rising 64, then a landing at 64 to x 512.
mapgen::LevelModel ramp()
{
    return with({ground(), wedge({0, -128, 0}, {256, 128, 64}), box({256, -128, 0}, {512, 128, 64})});
}

// Eight steps of 8 units, 32 deep, each a brush of its own from the floor.
mapgen::LevelModel stairs()
{
    std::vector<mapgen::LevelBrush> b = {ground()};
    for (int i = 0; i < 8; ++i) {
        b.push_back(box({32.0 * i, -128, 0}, {32.0 * (i + 1), 128, 8.0 * (i + 1)}));
    }
    b.push_back(box({256, -128, 0}, {512, 128, 64}));
    return with(b);
}

// A floor of two triangular prisms meeting along the diagonal x = y, over
// open space: a seam of slanted faces.
mapgen::LevelModel diagonal_seam()
{
    const auto prism = [](double sign) {
        return mapgen_test::brush_of({{{0, 0, 1}, 0},
                                      {{0, 0, -1}, 32},
                                      {{sign, -sign, 0}, 0},
                                      {{1, 0, 0}, 1024},
                                      {{-1, 0, 0}, 1024},
                                      {{0, 1, 0}, 1024},
                                      {{0, -1, 0}, 1024}});
    };
    return with({prism(1.0), prism(-1.0)});
}

// A floor of two boxes meeting at x = 0 over open space.
mapgen::LevelModel straight_seam()
{
    return with({box({-1024, -1024, -32}, {0, 1024, 0}), box({0, -1024, -32}, {1024, 1024, 0})});
}

// A wall leaning back from y = 64, of four blocks with slanted tops meeting
// end to end, which the body pushes along and into.
mapgen::LevelModel slanted_wall()
{
    std::vector<mapgen::LevelBrush> b = {ground()};
    for (int i = 0; i < 4; ++i) {
        b.push_back(mapgen_test::brush_of({{{0, -2, 1}, -128},
                                           {{0, 1, 0}, 128},
                                           {{1, 0, 0}, 128.0 * (i + 1) - 256},
                                           {{-1, 0, 0}, -(128.0 * i - 256)},
                                           {{0, 0, -1}, 0},
                                           {{0, 1, 2}, 64 + 2 * 96.0}}));
    }
    return with(b);
}

class Walk : public LevelPhysics, public ::testing::WithParamInterface<WalkCase> {};

} // namespace

TEST_P(Walk, NeitherCatchesNorFallsThrough)
{
    const WalkCase& c = GetParam();
    load(c.level);
    const int32_t id = walker(c.start, c.step);
    float lowest = c.start.z;
    float highest = c.start.z;
    for (int t = 0; t < TICKS; ++t) {
        physics.set_physical_thrust(id, Vector{THRUST * c.push.x, THRUST * c.push.y, 0});
        physics.tick();
        lowest = std::min(lowest, at(id).position.z);
        highest = std::max(highest, at(id).position.z);
    }
    const Vector& p = at(id).position;
    const float gained = (p.x - c.start.x) * c.push.x + (p.y - c.start.y) * c.push.y;
    EXPECT_GT(gained, c.progress) << "ended at " << p.x << " " << p.y << " " << p.z;
    EXPECT_GE(lowest, c.z_lo) << "fell";
    EXPECT_LE(highest, c.z_hi) << "bumped up";
    EXPECT_GE(highest, c.z_reached) << "never came up";
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Walk,
    ::testing::Values(
        // Up onto the landing, its centre 28 over the top at 64, and on.
        WalkCase{"UpARamp", ramp(), {-100, 0, 29}, {1, 0, 0}, 700, 25, 100, 91},
        WalkCase{"UpStairsOfSeparateBrushes", stairs(), {-100, 0, 29}, {1, 0, 0}, 700, 25, 100, 91, 10},
        WalkCase{"AcrossASeam", straight_seam(), {-200, 0, 29}, {1, 0, 0}, 300, 25, 30, 28},
        WalkCase{"AlongASeam", straight_seam(), {0, -300, 29}, {0, 1, 0}, 400, 25, 30, 28},
        WalkCase{"AlongASlantedSeam", diagonal_seam(), {-250, -250, 29}, {0.70710678f, 0.70710678f, 0}, 450, 25, 30, 28},
        WalkCase{"AcrossASlantedSeam", diagonal_seam(), {-150, 150, 29}, {0.70710678f, -0.70710678f, 0}, 300, 25, 30, 28},
        WalkCase{"AlongAWallOfSlantedBlocks", slanted_wall(), {-240, 30, 29}, {0.98f, 0.2f, 0}, 380, 25, 30, 28}),
    [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

// A platform that is a mover of the level: not in the world's trees, and
// in its own model, so that a body lands on it wherever it is carried.
TEST_F(LevelPhysics, AMoverCollidesWithItsOwnShapeWhereverItStands)
{
    mapgen::LevelModel level = with({ground()});
    level.movers = {"platform"};
    mapgen::LevelBrush platform = wedge({0, 0, 0}, {128, 64, 32});
    platform.role = mapgen::BrushRole::MOVER;
    platform.mover = 0;
    level.brushes.push_back(platform);
    load(level);
    ASSERT_EQ(physics.model_count(), 2);
    const int32_t volume = physics.map_model_volume(1);
    ASSERT_GE(volume, 0);
    const int32_t mover = physics.create_entity(0, Vector{64, 32, 16}, volume, PHYS_VOLUME);
    ASSERT_GE(mover, 0);
    physics.set_physical_position(mover, Vector{0, 0, 0});
    // Where the mover stands a body lands on its top, at its high end
    // (z 32); carried away, where it stood is bare floor and its new place
    // holds a body up.
    const int32_t first = walker({120, 32, 120});
    for (int t = 0; t < 200; ++t) {
        physics.tick();
    }
    EXPECT_GT(at(first).position.z, 55.0f);
    physics.set_physical_position(mover, Vector{300, 0, 0});
    const int32_t bare = walker({60, 32, 120});
    const int32_t second = walker({420, 32, 120});
    for (int t = 0; t < 200; ++t) {
        physics.tick();
    }
    EXPECT_NEAR(at(bare).position.z, 28.0f, 1.0f);
    EXPECT_GT(at(second).position.z, 55.0f);
}

namespace {

struct BallCase {
    const char* name;
    mapgen::BrushRole role;
    float stands_at; // the body's centre: on the ball's top, or on the floor
};

void PrintTo(const BallCase& c, std::ostream* os) { *os << c.name; }

class BallOfManyFaces : public LevelPhysics, public ::testing::WithParamInterface<BallCase> {};

} // namespace

// A ball of more faces than the engine follows nodes deep, in a room: the
// compiler cuts it through its middle, so the level compiles and its files
// pass the loaders' checks. A body dropped over the ball stands on its top
// when the ball is solid, and falls through it to the floor when it is
// only drawn.
TEST_P(BallOfManyFaces, CompilesAndHoldsABodyAsItsContentsSay)
{
    const BallCase& c = GetParam();
    mapgen::LevelModel level = mapgen_test::empty_level();
    mapgen_test::add_room(level, {-640, -640, 0}, {640, 640, 1280});
    level.brushes.push_back(mapgen_test::brush_of(mapgen_test::ball_planes(1100, {0, 0, 640}, 192), 100, c.role));
    mapgen_test::add_start(level, {-400, -400, 32});
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    std::string error;
    ASSERT_TRUE(mapgen::compile_level(level, files, report, error)) << error;
    start("ball", files.files);
    physics.set_physical_gravity(Vector{0, 0, -800});
    const int32_t id = walker({0, 0, 1100});
    for (int t = 0; t < 300; ++t) {
        physics.tick();
    }
    EXPECT_NEAR(at(id).position.z, c.stands_at, 4.0f);
}

// The ball's top at z 640 + 192; a body's centre stands 28 over what holds it.
INSTANTIATE_TEST_SUITE_P(Roles, BallOfManyFaces,
                         ::testing::Values(BallCase{"Structural", mapgen::BrushRole::STRUCTURAL, 640 + 192 + 28},
                                           BallCase{"Detail", mapgen::BrushRole::DETAIL, 640 + 192 + 28},
                                           BallCase{"Illusionary", mapgen::BrushRole::ILLUSIONARY, 28}),
                         [](const ::testing::TestParamInfo<BallCase>& i) { return std::string(i.param.name); });
