// Bodies that start inside something, and bodies that reach the edge of the
// positions the network carries: in a sealed room as a level editor saves it,
// walls 16 thick with nothing beyond them.
#include "physics_fixture.h"
#include "support/grey_room.h"

#include <cmath>

namespace {

// Set in SetUp after the map starts, so every test in the room falls along -z.
const Vector ROOM_GRAVITY = {0, 0, -800};
// Sixty seconds at the 70 ticks the loops below count as one second: 4200 ticks.
constexpr int ROOM_MINUTE_TICKS = 60 * 70;
// 65536 less 256, or 65280: the largest magnitude of a coordinate the edge test accepts on any
// axis.
constexpr float ROOM_WORLD_EDGE = 65536.0f - 256.0f;

class PhysicsGreyRoom : public PhysicsMapTest {
protected:
    void SetUp() override
    {
        PhysicsMapTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // An empty list means the room failed to compile, so the test stops before start would
        // mount nothing.
        ASSERT_FALSE(room_files().empty());
        start("room", room_files());
        physics.set_physical_gravity(ROOM_GRAVITY);
    }
    // Compiled once for every test of the suite.
    static const std::vector<mapgen::MapFile>& room_files()
    {
        // The lambda runs once per process. The scratch tree is removed when it returns, but the
        // compiled files are kept as bytes in memory, so each test writes them into its own tree.
        static const std::vector<mapgen::MapFile> files = [] {
            const TempTree scratch;
            mapgen::MapFiles compiled;
            std::string error;
            const grey_room::LightCase plain{"plain", 128, 0, 0, 0};
            EXPECT_TRUE(grey_room::make(scratch.path("pictures"), scratch.path("base"), plain, compiled, error))
                << error;
            return compiled.files;
        }();
        return files;
    }
    // Unlike PhysicsHall's helper, bounce is set to 0 so a body that lands does not rebound.
    int32_t body(const Vector& size, const Vector& at)
    {
        const int32_t id = physics.create_entity(0, size, -1, BODY);
        EXPECT_GE(id, 0);
        physics.set_physical_position(id, at);
        physics.set_physical_bounce(id, 0);
        return id;
    }
    const PhysicalEntity& at(int32_t id) { return *physics.entity(id); }
    void ticks(int n)
    {
        for (int t = 0; t < n; ++t) {
            physics.tick();
        }
    }
};

// The room's interior widened by the 16-unit wall thickness on every side, so a body touching a
// wall still counts as inside.
bool in_room(const Vector& p)
{
    const float side = grey_room::SIDE;
    return p.x > -16 && p.x < side + 16 && p.y > -16 && p.y < side + 16 && p.z > -16 && p.z < grey_room::HEIGHT + 16;
}

} // namespace

TEST_F(PhysicsGreyRoom, ABodyThatStartsInsideASolidStaysWhereItIsForAMinute)
{
    struct Case {
        const char* name;
        Vector size;
        Vector start;
        Vector thrust;
    };
    const float mid = grey_room::SIDE / 2.0f;
    // The hull with half-height 28 at z 4 has its bottom 24 below the floor's surface. The point
    // at -8 sits in the 16-thick floor. At x -8 the body is inside the wall, thrust either into
    // the room or out of it.
    for (const Case& c : {
             Case{"24 units into the floor by its hull", {16, 16, 28}, {mid, mid, 4}, {0, 0, 0}},
             Case{"a point in the floor itself", {0, 0, 0}, {mid, mid, -8}, {0, 0, 0}},
             Case{"in a wall, pushing into the room", {16, 16, 28}, {-8, mid, 100}, {150, 0, 0}},
             Case{"in a wall, pushing out of the room", {16, 16, 28}, {-8, mid, 100}, {-150, 0, 0}},
         }) {
        capture.clear();
        const int32_t id = body(c.size, c.start);
        physics.set_physical_thrust(id, c.thrust);
        // Every simulated second the velocity is zeroed to stand in for a player's keys waking the
        // body. The position is then compared exactly, so any drift at all fails.
        for (int t = 0; t < ROOM_MINUTE_TICKS; t += 70) {
            ticks(70);
            // A player's keys wake it again and again.
            physics.set_physical_velocity(id, Vector{0, 0, 0});
            ASSERT_EQ(at(id).position.x, c.start.x) << c.name << " after " << t + 70 << " ticks";
            ASSERT_EQ(at(id).position.y, c.start.y) << c.name << " after " << t + 70 << " ticks";
            ASSERT_EQ(at(id).position.z, c.start.z) << c.name << " after " << t + 70 << " ticks";
        }
        // A vertical speed of 0 shows gravity does not build up while the body is held.
        EXPECT_EQ(at(id).velocity.z, 0.0f) << c.name << ": gains no speed while held";
        // The stuck message names the body's own id, and no edge message appears for a body that
        // never moved.
        EXPECT_TRUE(capture.contains("Physics: Entity " + std::to_string(id) + " stuck in a wall")) << c.name;
        EXPECT_EQ(capture.count("held at the edge"), 0) << c.name;
        // Destroyed so the next case's body starts alone in the room.
        physics.destroy_entity(id);
    }
}

TEST_F(PhysicsGreyRoom, ABodyInsideAnEntitysVolumeIsHeldAndToldWhichOne)
{
    const float mid = grey_room::SIDE / 2.0f;
    // The stone block with half size 32 and the body share the same centre, so the body starts
    // fully inside the block's volume.
    const int32_t volume = physics.get_box_volume(STONE, Vector{0, 0, 0}, Vector{32, 32, 32});
    ASSERT_GE(volume, 0);
    const int32_t block = physics.create_entity(0, Vector{32, 32, 32}, volume, PHYS_VOLUME);
    physics.set_physical_position(block, Vector{mid, mid, 100});
    const int32_t id = body(Vector{16, 16, 28}, Vector{mid, mid, 100});
    ticks(ROOM_MINUTE_TICKS);
    EXPECT_EQ(at(id).position.z, 100.0f);
    // The message names the block's id, so a script can tell which entity holds the body.
    EXPECT_TRUE(capture.contains("Physics: Entity " + std::to_string(id) + " stuck in entity " +
                                 std::to_string(block)));
}

TEST_F(PhysicsGreyRoom, ABodyLeavesNoFurtherThanTheNetworkCarriesAndIsToldOnce)
{
    struct Case {
        const char* name;
        Vector start;
        Vector velocity;
        int axis;
        float edge;
    };
    // Outside the room nothing stops it: falling from under the floor, thrown
    // up past the ceiling (to fall back onto the roof), flying along x and y.
    for (const Case& c : {Case{"falling", {256, 256, -200}, {0, 0, -3000}, 2, -ROOM_WORLD_EDGE},
                          Case{"thrown up", {256, 256, 600}, {0, 0, 60000}, 2, ROOM_WORLD_EDGE},
                          Case{"along x", {1000, 256, 100}, {20000, 0, 0}, 0, ROOM_WORLD_EDGE},
                          Case{"along -y", {256, -1000, 100}, {0, -20000, 0}, 1, -ROOM_WORLD_EDGE}}) {
        // Cleared per case so each count below covers only this body.
        capture.clear();
        const int32_t id = body(Vector{16, 16, 28}, c.start);
        physics.set_physical_velocity(id, c.velocity);
        // Keeps the signed coordinate of largest magnitude on the case's axis over the whole
        // minute.
        float farthest = 0.0f;
        for (int t = 0; t < ROOM_MINUTE_TICKS; ++t) {
            physics.tick();
            const float p[3] = {at(id).position.x, at(id).position.y, at(id).position.z};
            farthest = std::fabs(p[c.axis]) > std::fabs(farthest) ? p[c.axis] : farthest;
        }
        // Within 80 of the signed edge and never past 65280 in magnitude: the body is stopped near
        // the edge, not beyond it.
        EXPECT_NEAR(farthest, c.edge, 80.0f) << c.name;
        EXPECT_LE(std::fabs(farthest), ROOM_WORLD_EDGE) << c.name;
        EXPECT_EQ(capture.count("Physics: Entity " + std::to_string(id) + " held at the edge of the world"), 1)
            << c.name;
        // Placed anew, it may be told again.
        physics.set_physical_position(id, c.start);
        physics.set_physical_velocity(id, c.velocity);
        ticks(ROOM_MINUTE_TICKS);
        // The capture was not cleared, so a total of 2 means placing the body again allowed
        // exactly one more message.
        EXPECT_EQ(capture.count("held at the edge"), 2) << c.name;
        physics.destroy_entity(id);
    }
}

TEST_F(PhysicsGreyRoom, ABodyInTheRoomFallsToItsFloorAndStays)
{
    // Dropped from z 200, it should settle at 28, its hull's half-height above a floor at 0.
    const int32_t id = body(Vector{16, 16, 28}, Vector{256, 256, 200});
    ticks(ROOM_MINUTE_TICKS);
    EXPECT_TRUE(in_room(at(id).position));
    EXPECT_NEAR(at(id).position.z, 28.0f, 0.05f);
    EXPECT_FALSE(capture.contains("stuck"));
}
