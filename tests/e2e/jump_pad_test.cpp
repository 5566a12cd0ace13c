// Push zones as the levels' jump pads use them: a player who walks onto one
// is thrown along its "angles" (or "angle") at its "speed" and lands where
// the flight takes it, on the ledge it points at; one thrown into a wall
// stops against it and slides down, never bounced back; a zone that points
// along the floor carries the player for as long as it stands in it.
#include "brush_level.h"
#include "demo_session.h"
#include "tools/mapgen/brush_map_text.h"

#include "client/camera.h"
#include "client/client.h"
#include "engine/engine.h"

#include <cmath>
#include <ostream>
#include <string>

// Named, so that a unity build keeps these apart from the other tests' constants.
namespace jump_pad {

constexpr const char* LEVEL = "pads";
// The room's inside: x -256 to 256, y -512 to 512, the floor at z 0, the
// ceiling at 384. The start at 0 -256 faces north; its body, half height
// 28, stands at z 28.
constexpr int ROOM_X = 256, ROOM_Y = 512, CEILING = 384;
constexpr float START_Y = -256.0f, BODY_Z = 28.0f, BODY_HALF = 16.0f;
// The zone lies across the walk north, y -96 to -32, 16 high.
constexpr int ZONE_SOUTH = -96, ZONE_NORTH = -32;
// The ledge: the room's north end from y 160, 128 high.
constexpr int LEDGE_SOUTH = 160, LEDGE_TOP = 128;

struct Pad {
    const char* why;
    const char* name;
    const char* keys;  // the zone's direction and speed
    int zone_east;     // its east side (its west side at -32)
    bool ledge;
    float dx, dy;      // the way it throws, along the floor
    float x, y, z;     // where the player comes to rest
    float tolerance;   // of x and y
};

void PrintTo(const Pad& p, std::ostream* out) { *out << p.why; }

std::string pad_map(const Pad& p)
{
    std::string world = maptext::hollow_room({-ROOM_X, -ROOM_Y, 0}, {ROOM_X, ROOM_Y, CEILING}, "rock");
    if (p.ledge) {
        world += maptext::box({-ROOM_X, LEDGE_SOUTH, 0}, {ROOM_X, ROOM_Y, LEDGE_TOP}, "rock");
    }
    return maptext::world(world) +
           maptext::entity(std::string("\"classname\" \"trigger_push\"\n") + p.keys,
                           maptext::box({-32, ZONE_SOUTH, 0}, {p.zone_east, ZONE_NORTH, 16}, "trigger")) +
           maptext::entity("\"classname\" \"light\"\n\"origin\" \"0 0 300\"\n\"light\" \"600\"\n") +
           maptext::start(0, static_cast<int>(START_Y), 24, 90);
}

class JumpPad : public e2e::DemoSession, public ::testing::WithParamInterface<Pad> {
protected:
    void enter(const Pad& p)
    {
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(e2e::compile_brush_level(folder_, LEVEL, pad_map(p),
                                             {e2e::plain_picture("rock", 120, 100, 80),
                                              e2e::plain_picture("trigger", 200, 60, 200)},
                                             warnings, error))
            << error;
        ASSERT_NO_FATAL_FAILURE(enter_map(LEVEL, 35));
    }

    Vector at() const { return client().camera()->pose[0].position; }
};

TEST_P(JumpPad, ThrowsThePlayerAlongItsWayToWhereItLands)
{
    const Pad& p = GetParam();
    ASSERT_NO_FATAL_FAILURE(enter(p));
    ASSERT_NEAR(at().y, START_Y, 0.5f);
    ASSERT_NEAR(at().z, BODY_Z, 0.5f);
    // North onto the zone; the keys let go as the body reaches it.
    run("Press Forward");
    ASSERT_TRUE(frames_until([&] { return at().y > ZONE_SOUTH - BODY_HALF; }, 70 * 2)) << "at " << at().y;
    run("Release Forward");
    // Then until it has stood still for a while; along the zone's way it
    // never comes back.
    float highest = at().z;
    float farthest = -1e9f;
    Vector last = at();
    int still = 0;
    const bool rested = frames_until(
        [&] {
            const Vector now = at();
            highest = std::fmax(highest, now.z);
            farthest = std::fmax(farthest, now.x * p.dx + now.y * p.dy);
            still = std::fabs(now.x - last.x) + std::fabs(now.y - last.y) + std::fabs(now.z - last.z) < 0.01f ? still + 1
                                                                                                              : 0;
            last = now;
            return still >= 10;
        },
        70 * 4);
    ASSERT_TRUE(rested) << "still moving at " << at().x << " " << at().y << " " << at().z;
    EXPECT_NEAR(at().x, p.x, p.tolerance) << "y " << at().y << " z " << at().z;
    EXPECT_NEAR(at().y, p.y, p.tolerance) << "x " << at().x << " z " << at().z;
    EXPECT_NEAR(at().z, p.z, 0.5f) << "standing, x " << at().x << " y " << at().y;
    EXPECT_GE(at().x * p.dx + at().y * p.dy, farthest - 0.5f) << "bounced back from " << farthest;
    if (p.z > BODY_Z) {
        EXPECT_GT(highest, p.z + 40.0f) << "over the ledge's edge, not up its face";
    }
}

// Where they come to rest. Thrown from where the body enters, its centre at
// y -112 and z 28, at 10 times "speed" a second under 800 a second squared:
// at 700, 60 degrees up, north, it rises at 606 and goes north at 350, and
// comes down onto the ledge (its centre at 156) after 1.26 s and 441 north,
// at y 329 but for the few units the air's drag (0.1 a second) takes, then
// slides a little on the ledge. At 600, 45 degrees up, east, it reaches the
// wall (its centre at 240) in 0.6 s, near the top of its flight, and
// slides down it.
INSTANTIATE_TEST_SUITE_P(
    Pads, JumpPad,
    ::testing::Values(
        Pad{"a pad that throws the player up north onto the ledge", "OntoTheLedge",
            "\"angles\" \"-60 90 0\"\n\"speed\" \"70\"\n", 32, true, 0.0f, 1.0f, 0.0f, 325.0f, 156.0f, 8.0f},
        Pad{"a pad that throws the player up east into the wall", "IntoTheWall",
            "\"angles\" \"-45 0 0\"\n\"speed\" \"60\"\n", 32, false, 1.0f, 0.0f, 240.0f, -110.0f, BODY_Z, 4.0f},
        Pad{"a zone with an angle east along the floor, up to the wall", "AlongTheFloor",
            "\"angle\" \"0\"\n\"speed\" \"40\"\n", ROOM_X, false, 1.0f, 0.0f, 240.0f, -110.0f, BODY_Z, 4.0f}),
    [](const ::testing::TestParamInfo<Pad>& info) { return std::string(info.param.name); });

} // namespace jump_pad
