// The demo's courtyard, a level drawn in a level editor (game/maps/court.map)
// and compiled by mapgen with the demo: "Map court" loads it, the scripts put
// the player on its info_player_start, and the first view shows what the
// level holds from there; walking ahead into the door's trigger zone opens
// the door, which lets the player into the chamber behind it and shuts its
// "wait" after the player left the zone.
#include "demo_session.h"
#include "support/scan_codes.h"

#include "client/client.h"
#include "client/cobj_manager.h"
#include "client/entity_set.h"
#include "engine/engine.h"

#include <cmath>

// Named, so that a unity build keeps these apart from the other tests' constants.
namespace court {

// The info_player_start of court.map: origin -64 -320 32, facing north; a
// body of half height 28 rests on the floor at z 0.
constexpr float START_X = -64.0f, START_Y = -320.0f, BODY_Z = 28.0f;
// The door's trigger zone reaches from y 208 to the wall at y 320, which
// holds the door's slab at y 324 to 332; the chamber behind it reaches y 512.
// A body's centre is in the zone from y 192 on, and stops 16 short of the
// shut door.
constexpr float IN_THE_ZONE_Y = 230.0f, DOOR_FACE_Y = 308.0f, PAST_THE_DOOR_Y = 360.0f;
// The ramp rises from the floor at y -256 to the walkway's top, z 128, at
// y 0, between x -384 and -256; the walkway goes on north to y 320.
constexpr float RAMP_X = -320.0f, ON_THE_WALKWAY_Y = 64.0f, WALKWAY_TOP = 128.0f;
// The door rises by its height, 128, less its "lip", 8.
constexpr float DOOR_RISE = 120.0f;

class CourtLevel : public e2e::DemoSession {
protected:
    void enter()
    {
        // The body drops the 4 units onto the floor and settles.
        ASSERT_NO_FATAL_FAILURE(enter_map("court", 70, "KeyDef W Forward\nKeyDef A MoveLeft\n"));
    }

    // How high the door's model, the level's only mover, stands above where
    // the map put it; NAN while the client holds no such object.
    float door_lift() const
    {
        for (const auto& [id, object] : held()) {
            if (static_cast<int>((id & OBJID_CLASSMASK) >> OBJID_CLASSSHIFT) == OBJCLASS_BSP) {
                return object.pose[0][2];
            }
        }
        return NAN;
    }
};

TEST_F(CourtLevel, EntersOnItsPlayerStartAndSeesSkyWaterAndTheLitWallWithoutHoles)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    const Vector at = client().camera()->pose[0].position;
    EXPECT_NEAR(at.x, START_X, 0.5f) << "on the info_player_start";
    EXPECT_NEAR(at.y, START_Y, 0.5f) << "on the info_player_start";
    EXPECT_NEAR(at.z, BODY_Z, 0.5f) << "standing on the yard's floor";

    const Shot s = screenshot("kvr00000.bmp");
    ASSERT_EQ(s.width, 320);
    ASSERT_EQ(s.height, 240);
    // The sky's clouds are a brighter, purer blue than the pool's water.
    const auto sky = [](int r, int g, int b) { return b > r + 40 && b > g + 30 && b > 120; };
    const auto water = [](int r, int g, int b) { return g > r + 25 && b > r + 40 && b < 140; };
    const auto lit_stone = [](int r, int, int b) { return r > b + 30 && r > 90; };
    const auto hole = [](int r, int g, int b) {
        return (r == 0 && g == 0 && b == 0) || (r > 160 && b > 160 && g < 60); // cleared, or the missing checker
    };
    // Facing north from the yard's south end: the sky over the chamber's
    // roof, above the console's lines as well as between them.
    EXPECT_GT(s.count_in(0, 0, 320, 40, sky), 3000) << "sky above";
    // The pool's see-through water, drawn unlit over its basin, may come
    // near the sky's blue: the sky is looked for outside it.
    EXPECT_EQ(s.count_in(0, 90, 320, 240, sky) - s.count_in(200, 160, 320, 215, sky), 0) << "no sky below the wall's top";
    // The pool ahead on the right, its water blue-green over the dark basin.
    EXPECT_GT(s.count_in(210, 170, 320, 205, water), 1000) << "the pool's water";
    EXPECT_EQ(s.count_in(0, 90, 200, 240, water), 0) << "water only in the pool";
    // The north wall left of the door, lit warm by the light over the door.
    EXPECT_GT(s.count_in(30, 95, 130, 140, lit_stone), 100 * 45 * 3 / 4) << "the lit wall ahead";
    // Below the console's lines every pixel is the level's.
    EXPECT_EQ(s.count_in(0, 80, 320, 240, hole), 0) << "holes in the level";
}

TEST_F(CourtLevel, TheDoorOpensFromItsZoneAndShutsBehindThePlayerAfterItsWait)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    EXPECT_EQ(door_lift(), 0.0f) << "the door stands shut";
    // North past the pool's west side, through where the block of the layer
    // left out of the export would stand, into the zone in front of the door.
    const auto walk_until = [&](float y, int limit) {
        key('W', SCAN_W, true);
        for (int i = 0; i < limit && client().camera()->pose[0].position.y < y; ++i) {
            ASSERT_EQ(frame(), 1);
        }
        key('W', SCAN_W, false);
    };
    ASSERT_NO_FATAL_FAILURE(walk_until(IN_THE_ZONE_Y, 70 * 5));
    for (int i = 0; i < 70 * 2; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    EXPECT_GT(client().camera()->pose[0].position.y, IN_THE_ZONE_Y);
    EXPECT_LT(client().camera()->pose[0].position.y, DOOR_FACE_Y) << "stopped in the zone, short of the door";
    EXPECT_EQ(door_lift(), DOOR_RISE) << "open by its height less its lip while someone stands there";

    // On through the doorway into the chamber: the door comes down behind,
    // its "wait" of 3 s after the player left the zone, then 120 at 100 a
    // second.
    ASSERT_NO_FATAL_FAILURE(walk_until(PAST_THE_DOOR_Y, 70 * 2));
    for (int i = 0; i < 70 * 2; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    EXPECT_EQ(door_lift(), DOOR_RISE) << "still open within its wait";
    EXPECT_TRUE(frames_until([&] { return door_lift() == 0.0f; }, 70 * 4)) << "the door shut behind the player";
    const Vector at = client().camera()->pose[0].position;
    EXPECT_NEAR(at.x, START_X, 0.5f) << "straight ahead";
    EXPECT_GT(at.y, PAST_THE_DOOR_Y) << "in the chamber behind the door";
    EXPECT_NEAR(at.z, BODY_Z, 0.5f) << "on the floor all the way";
}

TEST_F(CourtLevel, TheRampLeadsUpToTheWalkway)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    const auto position = [&] { return client().camera()->pose[0].position; };
    // West along the yard's south end to below the ramp's foot ...
    key('A', SCAN_A, true);
    for (int i = 0; i < 70 * 3 && position().x > RAMP_X; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    key('A', SCAN_A, false);
    for (int i = 0; i < 35; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    ASSERT_LT(position().x, RAMP_X + 1.0f);
    // ... then north, up the slope and onto the walkway.
    const float x = position().x;
    float lowest = position().z;
    key('W', SCAN_W, true);
    for (int i = 0; i < 70 * 5 && position().y < ON_THE_WALKWAY_Y; ++i) {
        ASSERT_EQ(frame(), 1);
        lowest = std::fmin(lowest, position().z);
    }
    key('W', SCAN_W, false);
    for (int i = 0; i < 35; ++i) {
        ASSERT_EQ(frame(), 1);
    }
    EXPECT_GT(position().y, ON_THE_WALKWAY_Y) << "up the ramp";
    EXPECT_NEAR(position().x, x, 0.5f) << "straight ahead";
    EXPECT_NEAR(position().z, WALKWAY_TOP + BODY_Z, 0.5f) << "standing on the walkway";
    EXPECT_GT(lowest, BODY_Z - 0.5f) << "never below the floor";
}

} // namespace court
