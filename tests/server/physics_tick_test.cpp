/*
 * Runs the physics tick on the generated hall and checks what bodies do: landing height for each
 * hull size, bouncing, falling asleep, sliding along a wall, climbing steps, stacking, refusing
 * non-finite input and moving each body once per tick. Each test places bodies through
 * PhysicsHall's body and box helpers, sets gravity, bounce, step or thrust, ticks, and reads
 * position, velocity and awake state back. Tests that leave gravity unset expect a body to keep
 * its height, as the wall slide and the refused-gravity check show.
 */
#include "physics_fixture.h"

#include <cmath>
#include <limits>

namespace {

const Vector TICK_GRAVITY = {0, 0, -800};

} // namespace

TEST_F(PhysicsHall, ABodyLandsAtTheHeightItsHullGivesAndSleeps)
{
    struct Case {
        Vector size;
        float rest;
    };
    physics.set_physical_gravity(TICK_GRAVITY);
    // The hull of 15, 15, 26 rests at 28 like the 16, 16, 28 hull, so a size between the hull
    // trees collides as the larger tree.
    for (const Case& c : {Case{{0, 0, 0}, 0}, Case{{8, 8, 8}, 8}, Case{{16, 16, 28}, 28}, Case{{15, 15, 26}, 28}}) {
        const int32_t id = body(c.size, Vector{800, 800, 100});
        // Without a bounce of 0 the body could keep rebounding and not fall asleep within the
        // limit.
        physics.set_physical_bounce(id, 0);
        // until_asleep returns -1 when the limit passes, so a positive result means the body slept
        // within 400 ticks.
        EXPECT_GT(until_asleep(id, 400), 0) << c.rest;
        EXPECT_GE(at(id).position.z, c.rest) << "never inside the floor";
        EXPECT_LT(at(id).position.z, c.rest + 0.05f);
        EXPECT_EQ(at(id).velocity.z, 0.0f);
        EXPECT_EQ(physics.physical_ground_material(id), STONE);
        EXPECT_EQ(physics.physical_entity_material(id), 1) << "the air it rests in";
        physics.destroy_entity(id);
    }
}

TEST_F(PhysicsHall, ABouncyBodyBouncesOffTheFloor)
{
    physics.set_physical_gravity(TICK_GRAVITY);
    const int32_t id = body(Vector{8, 8, 8}, Vector{800, 800, 60});
    float lowest_rise = 0.0f;
    bool rose = false;
    for (int t = 0; t < 200 && !rose; ++t) {
        const float before = at(id).position.z;
        physics.tick();
        // The 8-unit hull rests at 8, so below 12 means within 4 of the floor. Rising there can
        // only be a rebound. The loop stops at the first such tick, leaving lowest_rise as the
        // speed just after the bounce.
        rose = at(id).velocity.z > 0.0f && before < 12.0f;
        lowest_rise = at(id).velocity.z;
    }
    EXPECT_TRUE(rose) << "material 128 gives bounce 0.5 times the body's 1.0";
    EXPECT_GT(lowest_rise, 100.0f);
}

TEST_F(PhysicsHall, SleepComesAfterTwoQuietTicks)
{
    struct Case {
        const char* name;
        Vector velocity;
        int sleeps_after;
    };
    // A speed below 0.01 counts as quiet, and sleep comes on the second tick. A speed of 0.5 stays
    // awake through all five ticks, giving -1.
    for (const Case& c : {Case{"at rest", {0, 0, 0}, 2}, Case{"slower than 0.01", {0.009f, -0.005f, 0}, 2},
                          Case{"moving", {0.5f, 0, 0}, -1}}) {
        const int32_t id = body(Vector{8, 8, 8}, Vector{800, 800, 100});
        physics.set_physical_velocity(id, c.velocity);
        EXPECT_EQ(until_asleep(id, 5), c.sleeps_after) << c.name;
        physics.destroy_entity(id);
    }
}

TEST_F(PhysicsHall, ABodySlidesAlongAWall)
{
    // The wall at x 1024 less the 8-unit hull stops the centre at 1016, 36 units away, which takes
    // about 0.12 s at 300 per second. The 35 ticks last half a second, so most of the run is spent
    // sliding along y.
    const int32_t id = body(Vector{8, 8, 8}, Vector{980, 700, 100});
    physics.set_physical_bounce(id, 0);
    physics.set_physical_velocity(id, Vector{300, 100, 0});
    ticks(35);
    EXPECT_LE(at(id).position.x, 1016.0f) << "the wall at x = 1024 less the hull";
    EXPECT_GT(at(id).position.x, 1015.9f);
    EXPECT_GT(at(id).position.y, 740.0f) << "it kept going along the wall";
    EXPECT_EQ(at(id).velocity.x, 0.0f);
    // Along y only drag acts: 100 times e to the power -0.1 times 0.5 s is about 95.1.
    EXPECT_NEAR(at(id).velocity.y, 100.0f * std::exp(-0.1f * 35 / 70), 0.1f) << "only the air's drag slowed it";
    EXPECT_NEAR(at(id).position.z, 100.0f, 0.01f);
}

TEST_F(PhysicsHall, AWalkerStepsUpEightUnitStairsOnlyWithAHighEnoughStep)
{
    struct Case {
        float step;
        bool climbs;
    };
    physics.set_physical_gravity(TICK_GRAVITY);
    for (const Case& c : {Case{10, true}, Case{6, false}}) {
        // Starts just above its resting height of 28. The first step at x 64 stops the hull's
        // front at 64 - 16 = 48. A step of 10 clears the 8-unit rises and a step of 6 does not.
        const int32_t id = body(Vector{16, 16, 28}, Vector{20, 640, 28.5f});
        physics.set_physical_bounce(id, 0);
        physics.set_physical_step(id, c.step, 0);
        physics.set_physical_thrust(id, Vector{150, 0, 0});
        ticks(150);
        if (c.climbs) {
            EXPECT_GT(at(id).position.x, 200.0f) << "on the landing";
            EXPECT_NEAR(at(id).position.z, 60.0f, 0.05f) << "the landing at 32 plus the hull";
        } else {
            EXPECT_NEAR(at(id).position.x, 48.0f, 0.05f) << "stopped at the first step";
            EXPECT_NEAR(at(id).position.z, 28.0f, 0.05f);
        }
        physics.destroy_entity(id);
    }
}

TEST_F(PhysicsHall, AnUnplacedEntityIsNeitherMovedNorCollided)
{
    // Created without set_physical_position, so the tick neither moves it nor applies gravity, and
    // it stays awake.
    const int32_t id = physics.create_entity(0, Vector{8, 8, 8}, -1, BODY);
    physics.set_physical_velocity(id, Vector{100, 0, 0});
    physics.set_physical_gravity(TICK_GRAVITY);
    ticks(3);
    EXPECT_EQ(at(id).position.x, 0.0f);
    EXPECT_EQ(at(id).velocity.z, 0.0f) << "no gravity reached it";
    EXPECT_TRUE(at(id).awake());
}

TEST_F(PhysicsHall, BounceNeedsBothTheBodyAndTheSurface)
{
    // A static box of material 220 (bounce 1.5) under a falling body.
    box(Vector{300, 300, 20}, Vector{30, 30, 20}, 0x2000 | 220);
    physics.set_physical_gravity(TICK_GRAVITY);
    struct Case {
        float bounce;
        bool rises;
    };
    // Only the body's bounce changes between cases; the box under it is the same bouncy surface
    // each time.
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        const int32_t id = body(Vector{8, 8, 8}, Vector{300, 300, 80});
        physics.set_physical_bounce(id, c.bounce);
        bool rose = false;
        for (int t = 0; t < 100 && !rose; ++t) {
            physics.tick();
            rose = at(id).velocity.z > 1.0f;
        }
        EXPECT_EQ(rose, c.rises) << c.bounce;
        // The box's top at 20 + 20 = 40, plus the body's 8-unit hull, gives 48.
        EXPECT_GE(at(id).position.z, 48.0f) << "never into the box";
        physics.destroy_entity(id);
    }
}

TEST_F(PhysicsHall, BodiesWithBoxesStackAndStandOnEachOther)
{
    physics.set_physical_gravity(TICK_GRAVITY);
    // Both bodies carry the same stone volume of half size 8.
    const int32_t volume = physics.get_box_volume(STONE, Vector{0, 0, 0}, Vector{8, 8, 8});
    const int32_t lower = physics.create_entity(0, Vector{8, 8, 8}, volume, BODY | PHYS_VOLUME);
    const int32_t upper = physics.create_entity(0, Vector{8, 8, 8}, volume, BODY | PHYS_VOLUME);
    physics.set_physical_position(lower, Vector{800, 800, 40});
    // Offset by 2 in x so the upper body lands on the lower one rather than falling past it.
    physics.set_physical_position(upper, Vector{802, 800, 90});
    physics.set_physical_bounce(lower, 0);
    physics.set_physical_bounce(upper, 0);
    ticks(300);
    EXPECT_NEAR(at(lower).position.z, 8.0f, 0.1f);
    // The lower body rests at 8, its top is at 16, and the upper body's centre is 8 above that.
    EXPECT_NEAR(at(upper).position.z, 24.0f, 0.2f) << "on the lower box: 8 + 16";
    EXPECT_TRUE(at(upper).awake()) << "standing on a carrier keeps it awake, to follow it";
}

TEST_F(PhysicsHall, NonFiniteValuesAreRefusedAndHugeOnesEndWithoutAHang)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int32_t id = body(Vector{8, 8, 8}, Vector{800, 800, 100});
    // Each non-finite value is refused and the old one kept: x stays 800, the y velocity 0, the
    // heading 0 and gravity's z 0.
    physics.set_physical_position(id, Vector{nan, 0, 0});
    physics.set_physical_velocity(id, Vector{0, inf, 0});
    physics.set_physical_angles(id, nan, 0, 0);
    physics.set_physical_gravity(Vector{0, 0, nan});
    physics.set_physical_force(id, Vector{nan, 0, 0});
    EXPECT_EQ(at(id).position.x, 800.0f);
    EXPECT_EQ(at(id).velocity.y, 0.0f);
    EXPECT_EQ(at(id).heading, 0.0f);
    EXPECT_EQ(physics.gravity().z, 0.0f);
    EXPECT_TRUE(capture.contains("Physics: Non-finite"));
    // A size with nan is refused at creation with -1.
    EXPECT_EQ(physics.create_entity(0, Vector{nan, 1, 1}, -1, BODY), -1);

    // Huge but finite force and velocity are accepted. The check is that three ticks return at all
    // and leave finite values.
    physics.set_physical_force(id, Vector{3e38f, 3e38f, 0});
    physics.set_physical_velocity(id, Vector{3e38f, -3e38f, 3e38f});
    ticks(3);
    EXPECT_TRUE(std::isfinite(at(id).position.x) && std::isfinite(at(id).position.y) &&
                std::isfinite(at(id).position.z));
    EXPECT_TRUE(std::isfinite(at(id).velocity.x));
}

TEST_F(PhysicsHall, EveryEntityIsMovedOnceAPassWhileTheListStaysInDescendingHeight)
{
    int32_t ids[5];
    for (int i = 0; i < 5; ++i) {
        // Five points at heights 20 to 100, spaced 50 apart in x. At 70 upward, one tick of 1/70 s
        // moves each exactly 1, so a body moved twice in one pass would show 2.
        ids[i] = body(Vector{0, 0, 0}, Vector{100.0f + 50.0f * i, 900, 20.0f + 20.0f * i});
        physics.set_physical_velocity(ids[i], Vector{0, 0, 70});
    }
    physics.tick();
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(at(ids[i]).position.z, 21.0f + 20.0f * i, 0.01f) << "one tick's move, not two";
    }
}

TEST_F(PhysicsHall, ABodyPlacedExactlyOnTheFloorWalks)
{
    // On the floor's plane by the hull's height, a little above it, and falling onto it.
    physics.set_physical_gravity(TICK_GRAVITY);
    // Exactly on the floor's plane, 0.001 above it, and 2 above it to fall onto it.
    for (const float z : {28.0f, 28.001f, 30.0f}) {
        const int32_t id = body(Vector{16, 16, 28}, Vector{800, 640, z});
        // Placing it lifts a body that sits exactly on the plane slightly clear of it, but never
        // above its placed height or 28.01.
        EXPECT_GT(at(id).position.z, 28.0f) << z;
        EXPECT_LE(at(id).position.z, std::max(z, 28.01f)) << z;
        physics.set_physical_bounce(id, 0);
        physics.set_physical_thrust(id, Vector{150, 0, 0});
        ticks(70);
        EXPECT_GT(at(id).position.x, 830.0f) << z;
        EXPECT_NEAR(at(id).position.z, 28.0f, 0.05f) << z;
        // A vertical speed above -20 after a second of gravity shows the floor keeps resetting it
        // rather than letting it build.
        EXPECT_GT(at(id).velocity.z, -20.0f) << z << ": held by the floor, not falling ever faster";
        physics.destroy_entity(id);
    }
}
