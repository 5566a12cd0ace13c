// Generated levels through mapgen's brush map road: sealed ones compile in
// both texture forms with every texture found, a leak stops the compile
// with the way out, and bodies walk the start room's ramp and stairs and
// across the seam into a corridor through the volume.txt it writes.
#include "compiled_level.h"
#include "server/physics_fixture.h"
#include "tools/mapgen/common/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using levelgen::LevelOptions;
using levelgen::TextureForm;

bool any_note(const CompiledLevel& c, const std::string& words)
{
    return std::any_of(c.notes.begin(), c.notes.end(), [&](const std::string& n) { return n.find(words) != n.npos; });
}

class CompiledForms : public testing::TestWithParam<TextureForm> {};

} // namespace

TEST_P(CompiledForms, ASealedLevelCompilesWithEveryTextureFound)
{
    LevelOptions o;
    o.seed = 21;
    o.brushes = 400;
    o.form = GetParam();
    const CompiledLevel c = compile_generated(o);
    ASSERT_TRUE(c.built) << c.error;
    for (const char* name : {"rplanes.txt", "rtrees.txt", "geometry.txt", "lightmap.bin", "pvs.bin", "volume.txt",
                             "textures.txt", "graph.txt", "entities.txt"}) {
        EXPECT_NE(c.files.find(name), nullptr) << name;
    }
    EXPECT_FALSE(c.files.textures.empty());
    // Nothing was drawn as the checker of a texture found nowhere; the
    // pictures of other sizes were resized.
    EXPECT_FALSE(any_note(c, "drawn as a checker"));
    EXPECT_FALSE(any_note(c, "is neither in the base"));
    EXPECT_TRUE(any_note(c, "96 x 80, resized"));
    EXPECT_TRUE(any_note(c, "leak") == false);
}

INSTANTIATE_TEST_SUITE_P(Forms, CompiledForms, testing::Values(TextureForm::VALVE, TextureForm::STANDARD),
                         [](const testing::TestParamInfo<TextureForm>& i) {
                             return std::string(i.param == TextureForm::VALVE ? "Valve220" : "Standard");
                         });

// The compiler's passes share the cores; what they write must not depend
// on which finished first (the visible sets once did, now and then).
TEST(CompiledLevel, TheSameLevelCompilesToTheSameFilesEveryTime)
{
    LevelOptions o;
    o.seed = 12;
    o.brushes = 300;
    const CompiledLevel first = compile_generated(o);
    ASSERT_TRUE(first.built) << first.error;
    for (int run = 0; run < 3; ++run) {
        const CompiledLevel again = compile_generated(o);
        ASSERT_TRUE(again.built) << again.error;
        ASSERT_EQ(again.files.files.size(), first.files.files.size());
        for (size_t i = 0; i < first.files.files.size(); ++i) {
            EXPECT_EQ(again.files.files[i].name, first.files.files[i].name);
            EXPECT_TRUE(again.files.files[i].bytes == first.files.files[i].bytes) << first.files.files[i].name;
        }
    }
}

TEST(CompiledLevel, AHoleInAnOuterWallIsALeakWithTheWayOutThroughIt)
{
    LevelOptions o;
    o.seed = 4;
    o.brushes = 150;
    o.leak = true;
    const CompiledLevel c = compile_generated(o);
    ASSERT_FALSE(c.built);
    EXPECT_NE(c.error.find("leak"), std::string::npos) << c.error;
    ASSERT_FALSE(c.report.leak_path.empty());
    // The way passes through the hole (32 x 32 in a wall 16 thick).
    double nearest = 1e9;
    for (const mapgen::Vec3& p : c.report.leak_path) {
        const levelgen::Point& h = c.level.facts.hole;
        nearest = std::min(nearest, std::hypot(p[0] - h[0], p[1] - h[1], p[2] - h[2]));
    }
    EXPECT_LT(nearest, 48.0);
}

// The hull trees split on the brushes' own faces and share their leaves: a
// level of rooms needs a few nodes a brush in each tree, where trees that
// cut every brush beside a wall needed a hundred, and took most of a load.
TEST(CompiledLevel, TheHullTreesTakeAFewNodesABrushAndALeafAnAnswer)
{
    const CompiledLevel c = compile_generated(LevelOptions{.seed = 12, .brushes = 300});
    ASSERT_TRUE(c.built) << c.error;
    const mapgen::MapFile* const volume = c.files.find("volume.txt");
    ASSERT_NE(volume, nullptr);
    // After the magic line: trees, models, trigger list length, leaves, nodes.
    std::istringstream in(std::string(volume->bytes.begin(), volume->bytes.end()));
    std::vector<long> counts;
    std::string line;
    std::getline(in, line);
    while (counts.size() < 5 && std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            counts.push_back(std::stol(line));
        }
    }
    ASSERT_EQ(counts.size(), 5u);
    const long trees = counts[0] * counts[1];
    EXPECT_LT(counts[4], 8L * counts[0] * c.level.facts.brushes) << counts[4] << " nodes";
    EXPECT_LE(counts[3], 8L * trees) << counts[3] << " leaves in " << trees << " trees";
}

namespace {

constexpr float THRUST = 150.0f;
constexpr int TICKS_MOST = 600;

struct WalkCase {
    const char* name;
    levelgen::Walk levelgen::LevelFacts::*walk;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class GeneratedWalk : public PhysicsMapTest, public testing::WithParamInterface<WalkCase> {};

} // namespace

// A body of the player's size, able to step up 18, walks from one end of the
// way to the other: it gets there, never sinks into the floor nor falls
// through a seam, never bumps up over what it walks on, and comes up onto
// the platform where the way rises.
TEST_P(GeneratedWalk, ABodyWalksTheWayWithoutCatchingOrFallingThrough)
{
    for (const TextureForm form : {TextureForm::VALVE, TextureForm::STANDARD}) {
        SCOPED_TRACE(form == TextureForm::VALVE ? "Valve 220" : "standard");
        LevelOptions o;
        o.seed = 2;
        o.brushes = 150;
        o.form = form;
        const CompiledLevel c = compile_generated(o);
        ASSERT_TRUE(c.built) << c.error;
        const std::string name = form == TextureForm::VALVE ? "valve" : "standard";
        start(name, c.files.files);
        physics.set_physical_gravity(Vector{0, 0, -800});
        const levelgen::Walk& w = c.level.facts.*(GetParam().walk);
        const float dx = static_cast<float>(w.to[0] - w.from[0]);
        const float dy = static_cast<float>(w.to[1] - w.from[1]);
        const float length = std::hypot(dx, dy);
        const Vector push{dx / length, dy / length, 0};
        const Vector from{static_cast<float>(w.from[0]), static_cast<float>(w.from[1]), static_cast<float>(w.from[2]) + 29};
        const int32_t id = physics.create_entity(0, Vector{16, 16, 28}, -1, BODY);
        ASSERT_GE(id, 0);
        physics.set_physical_position(id, from);
        physics.set_physical_step(id, 18.0f, 0.0f);
        float lowest = from.z;
        float highest = from.z;
        float gained = 0;
        for (int t = 0; t < TICKS_MOST && gained < length; ++t) {
            physics.set_physical_thrust(id, Vector{THRUST * push.x, THRUST * push.y, 0});
            physics.tick();
            const Vector& p = physics.entity(id)->position;
            gained = (p.x - from.x) * push.x + (p.y - from.y) * push.y;
            lowest = std::min(lowest, p.z);
            highest = std::max(highest, p.z);
        }
        const Vector& p = physics.entity(id)->position;
        EXPECT_GE(gained, length) << "caught at " << p.x << " " << p.y << " " << p.z;
        EXPECT_GE(lowest, static_cast<float>(w.from[2]) + 25) << "fell";
        EXPECT_LE(highest, static_cast<float>(w.to[2]) + 36) << "bumped up";
        EXPECT_GE(highest, static_cast<float>(w.to[2]) + 26) << "never came up";
        physics.done();
    }
}

INSTANTIATE_TEST_SUITE_P(StartRoom, GeneratedWalk,
                         testing::Values(WalkCase{"UpTheRamp", &levelgen::LevelFacts::ramp},
                                         WalkCase{"UpTheStairsOfSeparateSteps", &levelgen::LevelFacts::stairs},
                                         WalkCase{"AcrossTheSeamIntoACorridor", &levelgen::LevelFacts::seam}),
                         [](const testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

// The open layouts, where visibility is hardest: an arena and hills under
// the sky hold the brushes asked for, compile sealed with every portal seen
// exactly, and give the same files on one worker and on several. Rooms of a
// few hundred brushes are enough for the tree and the hull trees to share
// their subtrees among the workers and put them together again.
TEST(CompiledLevel, OpenAndRoomLevelsCompileExactlyAndAlikeOnAnyNumberOfWorkers)
{
    const struct {
        levelgen::Layout layout;
        int brushes;
    } cases[] = {{levelgen::Layout::ARENA, 100}, {levelgen::Layout::TERRAIN, 100}, {levelgen::Layout::ROOMS, 600}};
    for (const auto& c : cases) {
        LevelOptions o;
        o.seed = 5;
        o.brushes = c.brushes;
        o.layout = c.layout;
        mapgen::set_worker_threads(1);
        const CompiledLevel alone = compile_generated(o);
        mapgen::set_worker_threads(3);
        const CompiledLevel shared = compile_generated(o);
        mapgen::set_worker_threads(0);
        ASSERT_TRUE(alone.built) << alone.error;
        ASSERT_TRUE(shared.built) << shared.error;
        EXPECT_GE(alone.level.facts.brushes, o.brushes);
        EXPECT_TRUE(any_note(alone, "portals seen coarsely: 0"));
        ASSERT_EQ(alone.files.files.size(), shared.files.files.size());
        for (size_t f = 0; f < alone.files.files.size(); ++f) {
            EXPECT_TRUE(alone.files.files[f].bytes == shared.files.files[f].bytes) << alone.files.files[f].name;
        }
    }
}
