// The demo's scripts on a level drawn in a level editor (game/maps/trial.map,
// compiled with the demo): a door walked into stops the player, then opens
// and lets it through; a door named by a trigger zone opens from the zone; a
// teleporter takes the player to its destination, facing its way; a player
// swims up and out of a pool deeper than a step, tinted while under; a fall
// into the pit ends back at the start; a second and a third player enter
// where their bodies fit and walk.
#include "demo_session.h"

#include "client/camera.h"
#include "client/client.h"
#include "client/cobj_manager.h"
#include "client/entity_set.h"
#include "engine/engine.h"
#include "support/print_capture.h"
#include "tools/fake_client/fake_client.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Named, so that a unity build keeps these apart from the other tests' constants.
namespace trial {

// trial.map: the start at 0 -448 facing north, 24 above the floor at z 0;
// a body of half height 28 stands at z 28.
constexpr float START_X = 0.0f, START_Y = -448.0f, BODY_Z = 28.0f;
// Its info_player_coop.
constexpr float COOP_X = -256.0f, COOP_Y = -560.0f;
// The first door's slab, y -252 to -244, 128 wide and high, rises 120 at
// 200 a second; a body (half 16) stops with its centre at y -268.
constexpr float DOOR_STOP_Y = -268.0f, ROOM_B_Y = -200.0f;
// The gate, model 2, in the wall at y 16, named by the zone at x 128-192.
constexpr float GATE_ZONE_X = 150.0f;
// The teleporter's zone at x -192 to -128; its destination 0 160, facing
// south, in the room behind the gate.
constexpr float ARRIVAL_X = 0.0f, ARRIVAL_Y = 160.0f;
// The pool: x -64 to 64, y -704 to -576, its floor at -128, water up to -8.
constexpr float POOL_NORTH_Y = -576.0f, POOL_SOUTH_Y = -704.0f;
// The pit at x 256 to 384, 512 deep.
constexpr float PIT_X = 270.0f;

class LevelMovers : public e2e::DemoSession {
protected:
    void enter() { ASSERT_NO_FATAL_FAILURE(enter_map("trial", 35)); }

    Vector at() const { return client().camera()->pose[0].position; }

    // Of the pixels below the console's lines, the share of warm ones: the
    // sandstone walls, red 100 above blue as painted.
    static double warm(const Shot& s)
    {
        const int n = s.count(80, [](int r, int, int b) { return r > b + 40; });
        return static_cast<double>(n) / (s.width * (s.height - 80));
    }

    // Frames with the action held until the condition holds, at most `limit`.
    bool hold_until(const char* action, const std::function<bool()>& condition, int limit)
    {
        run(std::string("Press ") + action);
        const bool held = frames_until(condition, limit);
        run(std::string("Release ") + action);
        return held;
    }

    // How high the mover of that model number stands above where the map
    // put it; NAN while the client holds none.
    float lift(int model) const
    {
        for (const auto& [id, object] : held()) {
            if (static_cast<int>((id & OBJID_CLASSMASK) >> OBJID_CLASSSHIFT) == OBJCLASS_BSP &&
                static_cast<int>(id & 0xFFFF) == model) {
                return object.pose[0][2];
            }
        }
        return NAN;
    }

    // The other players' figures the client holds: their places.
    std::vector<Vector> figures() const
    {
        std::vector<Vector> out;
        for (const auto& [id, object] : held()) {
            if (static_cast<int>((id & OBJID_CLASSMASK) >> OBJID_CLASSSHIFT) == OBJCLASS_MESH) {
                out.push_back(Vector{object.pose[0][0], object.pose[0][1], object.pose[0][2]});
            }
        }
        return out;
    }
};

TEST_F(LevelMovers, ADoorWalkedIntoStopsThePlayerThenOpensAndLetsItThrough)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    EXPECT_NEAR(at().x, START_X, 0.5f);
    EXPECT_NEAR(at().y, START_Y, 0.5f);
    EXPECT_NEAR(at().z, BODY_Z, 0.5f) << "stood on the floor, not 4 units inside it";
    EXPECT_EQ(lift(1), 0.0f) << "shut";
    int at_the_door = 0;
    float highest = 0.0f;
    run("Press Forward");
    ASSERT_TRUE(frames_until(
        [&] {
            at_the_door += std::fabs(at().y - DOOR_STOP_Y) < 2.0f ? 1 : 0;
            highest = std::fmax(highest, lift(1));
            return at().y > ROOM_B_Y;
        },
        70 * 4))
        << "stuck at " << at().y;
    run("Release Forward");
    EXPECT_GE(at_the_door, 10) << "held by the door while it rose";
    EXPECT_GT(highest, 56.0f) << "opened above the body's head";
    EXPECT_NEAR(at().z, BODY_Z, 0.5f) << "on the floor all the way";
    // It waits its 2 s open and comes down again: 120 at 200 a second.
    EXPECT_TRUE(frames_until([&] { return lift(1) == 0.0f; }, 70 * 4)) << "still at " << lift(1);
}

TEST_F(LevelMovers, TheGateOpensFromTheTriggerZoneThatNamesIt)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    EXPECT_EQ(lift(2), 0.0f) << "the gate stands shut";
    ASSERT_TRUE(hold_until("MoveRight", [&] { return at().x > GATE_ZONE_X; }, 70 * 2));
    EXPECT_TRUE(frames_until([&] { return lift(2) >= 120.0f; }, 70 * 2)) << "gate at " << lift(2);
    EXPECT_EQ(lift(1), 0.0f) << "the other door stays shut";
}

TEST_F(LevelMovers, TheTeleporterTakesThePlayerToItsDestinationFacingItsWay)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_TRUE(hold_until("MoveLeft", [&] { return at().y > 0.0f; }, 70 * 2)) << "at " << at().x;
    // Where it lands, before the key's last input moves it on.
    EXPECT_NEAR(at().x, ARRIVAL_X, 1.0f);
    EXPECT_NEAR(at().y, ARRIVAL_Y, 1.0f);
    for (int i = 0; i < 35; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    EXPECT_NEAR(at().z, BODY_Z, 0.5f);
    // Forward now goes south.
    const Vector landed = at();
    ASSERT_TRUE(hold_until("Forward", [&] { return at().y < landed.y - 40.0f; }, 70)) << "at " << at().y;
    EXPECT_NEAR(at().x, landed.x, 2.0f) << "straight south";
}

TEST_F(LevelMovers, APlayerSwimsUpAndClimbsOutOfTheDeepPool)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    // The walls at the sides of the first view are sandstone, warm.
    EXPECT_GT(warm(screenshot("kvr00000.bmp")), 0.1);
    // Backwards off the edge, into the water, down below a step's height.
    ASSERT_TRUE(hold_until("Backward", [&] { return at().z < -40.0f; }, 70 * 3)) << "at " << at().y << " " << at().z;
    ASSERT_LT(at().y, POOL_NORTH_Y);
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    EXPECT_LT(at().z, -40.0f) << "under water, not floating out by itself";
    // The filter's bytes: red, green, blue, strength.
    const uint32_t tint = client().entities().camera.tint();
    EXPECT_GT(tint >> 24, 0x40u) << "tinted under water";
    EXPECT_GT((tint >> 16) & 0xFF, (tint & 0xFF) + 0x40) << "blue-green";
    // The basin's walls are sandstone too: through the water's tint none is warm.
    EXPECT_EQ(warm(screenshot("kvr00001.bmp")), 0.0) << "the view tinted";
    // Jump (or MoveUp) swims up; at the surface it leaps onto the edge.
    run("Press Jump\nPress Backward");
    const bool out = frames_until([&] { return at().y < POOL_SOUTH_Y - 16.0f && std::fabs(at().z - BODY_Z) < 1.0f; },
                                  70 * 6);
    run("Release Jump\nRelease Backward");
    EXPECT_TRUE(out) << "at " << at().y << " " << at().z;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    EXPECT_EQ(client().entities().camera.tint(), 0u) << "no tint out of the water";
}

TEST_F(LevelMovers, AFallIntoThePitEndsBackAtTheStart)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    float lowest = at().z;
    ASSERT_TRUE(hold_until("MoveRight", [&] { return at().x > PIT_X; }, 70 * 3));
    EXPECT_TRUE(frames_until(
        [&] {
            lowest = std::fmin(lowest, at().z);
            return lowest < -200.0f && std::fabs(at().z - BODY_Z) < 1.0f;
        },
        70 * 4))
        << "at " << at().x << " " << at().y << " " << at().z;
    EXPECT_NEAR(at().x, START_X, 1.0f);
    EXPECT_NEAR(at().y, START_Y, 1.0f);
    // The console tells where the player stands, in the log too.
    PrintCapture capture;
    run("Position");
    frame();
    EXPECT_TRUE(capture.contains("Position = [0.00;-448.00;28.")) << "the console's Position";
}

TEST_F(LevelMovers, ASecondAndAThirdPlayerEnterWhereTheyFitAndWalk)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    std::vector<std::unique_ptr<fake_client::FakeClient>> others;
    for (const char* name : {"second", "third"}) {
        fake_client::Options o;
        o.name = name;
        others.push_back(std::make_unique<fake_client::FakeClient>(engine_->hive(), "local", o));
    }
    const auto serve = [&](float forward) {
        for (auto& c : others) {
            if (!c->connected()) {
                (void)c->connect();
            }
            c->receive();
            if (c->accepted) {
                (void)c->send_input({forward});
            }
            c->flush();
        }
        return frame();
    };
    ASSERT_TRUE(frames_until([&] { serve(0.0f); return figures().size() == 2; }, 300)) << "both figures seen";
    for (int i = 0; i < 35; ++i) {
        ASSERT_EQ(serve(0.0f), 1);
    }
    std::vector<Vector> before = figures();
    ASSERT_EQ(before.size(), 2u);
    std::sort(before.begin(), before.end(), [](const Vector& a, const Vector& b) { return a.x < b.x; });
    // One on the level's other start, the info_player_coop; the start
    // itself taken, the other on the nearest free spot beside it, 48 east.
    EXPECT_NEAR(before[0].x, COOP_X, 0.5f);
    EXPECT_NEAR(before[0].y, COOP_Y, 0.5f);
    EXPECT_NEAR(before[1].x, START_X + 48.0f, 0.5f);
    EXPECT_NEAR(before[1].y, START_Y, 0.5f);
    for (const Vector& f : before) {
        EXPECT_NEAR(f.z, BODY_Z, 0.5f) << "standing on the floor";
    }
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(serve(1.0f), 1);
    }
    std::vector<Vector> after = figures();
    ASSERT_EQ(after.size(), 2u);
    std::sort(after.begin(), after.end(), [](const Vector& a, const Vector& b) { return a.x < b.x; });
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_GT(after[k].y - before[k].y, 100.0f) << "figure " << k << " walked north";
        EXPECT_NEAR(after[k].x, before[k].x, 1.0f) << "straight ahead";
        EXPECT_NEAR(after[k].z, BODY_Z, 0.5f);
    }
    others.clear();
}

} // namespace trial
