// The guide's sentences about bodies, held to the physics on a map made for
// them: a 16-unit step, a doorway 128 wide, trigger 1 past it.
// builtins.md (`@create_physical`, `@set_physical_step`, `@enable_triggers`
// and the paragraph above the physics table), maps.md (`hull`, triggers),
// scripts.md (method 40); the trigger box, water and bouncy floor of
// builtins.md's table of contents, and blocks and rays about the
// penetrable limit (maps.md, builtins.md).
#include "page_tables.h"
#include "tests/server/physics_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const GUIDE_ROOMS = "room hall 0 0 0 1024 512 256\n"
                                "room side 0 512 0 1024 1024 256\n"
                                "door hall side 448 512 0 576 512 160\n"
                                "block 640 0 0 1024 256 16\n"
                                "trigger 1 0 640 0 1024 1024 256\n";

class GuideMap : public PhysicsHall {
protected:
    std::string rooms() const override { return GUIDE_ROOMS; }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhysicsHall::SetUp());
        physics.set_physical_gravity(Vector{0, 0, -800});
    }
    // A body of the half size on the floor, pushed along the thrust for two seconds.
    Vector walked(const Vector& half, const Vector& from, const Vector& thrust, uint32_t flags, float step = 20.0f)
    {
        const int32_t id = body(half, Vector{from.x, from.y, half.z + 0.5f}, flags);
        physics.set_physical_bounce(id, 0);
        physics.set_physical_step(id, step, 0);
        physics.set_physical_thrust(id, thrust);
        ticks(140);
        const Vector at_end = at(id).position;
        physics.destroy_entity(id);
        return at_end;
    }
};

// The same map with a hull for the wide body.
class GuideMapWithHulls : public GuideMap {
protected:
    std::string rooms() const override
    {
        return std::string(GUIDE_ROOMS) + "hull 0 0 0\nhull 8 8 8\nhull 16 16 28\nhull 80 80 28\n";
    }
};

const Vector PLAYER = {16, 16, 28};

TEST_F(GuideMap, OnlyABodyWithFlag4ClimbsAStep)
{
    struct Case {
        const char* why;
        uint32_t flags;
        bool climbs;
    };
    for (const Case& c : {Case{"moving alone: stops at the step", PHYS_MOVING, false},
                          Case{"moving, on the ground: climbs", PHYS_MOVING | PHYS_GROUND_CONTACT, true}}) {
        SCOPED_TRACE(c.why);
        const Vector end = walked(PLAYER, Vector{400, 128, 0}, Vector{150, 0, 0}, c.flags);
        if (c.climbs) {
            EXPECT_GT(end.x, 660.0f);
            EXPECT_NEAR(end.z, 16.0f + 28.0f, 0.1f) << "on top of the step";
        } else {
            EXPECT_NEAR(end.x, 640.0f - 16.0f, 0.1f) << "at the step's face";
            EXPECT_NEAR(end.z, 28.0f, 0.1f);
        }
    }
}

TEST_F(GuideMap, ABodyCollidesAsTheNearestHullAndWalksThroughADoorwayNarrowerThanItself)
{
    const Vector end = walked(Vector{80, 80, 28}, Vector{512, 300, 0}, Vector{0, 150, 0}, BODY);
    EXPECT_GT(end.y, 560.0f) << "160 wide, through the doorway 128 wide";
}

TEST_F(GuideMapWithHulls, AMapHullOfTheBodysSizeStopsItAtTheDoorway)
{
    const Vector end = walked(Vector{80, 80, 28}, Vector{512, 300, 0}, Vector{0, 150, 0}, BODY);
    EXPECT_NEAR(end.y, 512.0f - 80.0f, 0.1f) << "stopped by the wall beside the doorway";
    const Vector player = walked(PLAYER, Vector{512, 300, 0}, Vector{0, 150, 0}, BODY);
    EXPECT_GT(player.y, 560.0f) << "the player's hull is there too";
}

bool has_call(const std::vector<ScriptCall>& calls, uint32_t offset, uint32_t object)
{
    return std::any_of(calls.begin(), calls.end(),
                       [&](const ScriptCall& c) { return c.method && c.target == offset && c.object == object; });
}

TEST_F(GuideMap, Method40IsCalledOnTheBlockedMoverWithTheBodyInItsWayNeverOnABlockedBody)
{
    // A body (flag 1) pushed into the wall.
    const int32_t walker = body(PLAYER, Vector{500, 100, 28.5f}, BODY, 0x31);
    physics.set_physical_bounce(walker, 0);
    physics.set_physical_thrust(walker, Vector{0, -150, 0});
    ticks(70);
    EXPECT_FALSE(has_call(script.calls, PHYS_METHOD_BLOCKED, 0x31)) << "a blocked body just stops";
    physics.set_physical_thrust(walker, Vector{0, 0, 0});
    physics.set_physical_position(walker, Vector{100, 100, 28.5f});
    ticks(5);

    // A sliding door (flag 2 only, a box volume) driven into the body against the wall.
    script.calls.clear();
    const int32_t door = box(Vector{100, 300, 30}, Vector{40, 10, 30}, STONE, PHYS_VOLUME, 0x32);
    physics.set_physical_velocity(door, Vector{0, -700, 0});
    ticks(40);
    EXPECT_TRUE(std::find(script.calls.begin(), script.calls.end(), method_call(PHYS_METHOD_BLOCKED, 0x32, 0x31)) !=
                script.calls.end())
        << "the door hears of the body in its way";
    EXPECT_FALSE(has_call(script.calls, PHYS_METHOD_BLOCKED, 0x31));
}

TEST_F(GuideMap, OnlyAMovingBodySetsOffTriggers)
{
    physics.register_trigger(1, 1, 0x100, 0x200, 0x300, 0xA1);
    struct Case {
        const char* why;
        uint32_t flags;
        bool enters;
    };
    for (const Case& c : {Case{"a moving body", BODY, true}, Case{"a body that carries a volume", PHYS_VOLUME, false},
                          Case{"an entity of no flags", 0, false}}) {
        SCOPED_TRACE(c.why);
        const int32_t id = c.flags == PHYS_VOLUME ? box(Vector{512, 300, 30}, Vector{16, 16, 28}, STONE, PHYS_VOLUME, 0x51)
                                                  : body(PLAYER, Vector{512, 300, 30}, c.flags, 0x51);
        physics.enable_triggers(id);
        script.calls.clear();
        physics.set_physical_position(id, Vector{512, 800, 30});
        EXPECT_EQ(script.calls == std::vector<ScriptCall>{function_call(0x100, 0xA1, 0x51, 1)}, c.enters);
        physics.destroy_entity(id);
    }
}

// builtins.md's table of contents: "a trigger box that does not block".
TEST_F(GuideMap, ABoxOfContents1OnABodyOfFlag2IsATriggerABodyWalksThrough)
{
    const docs::Row* row = nullptr;
    const std::vector<docs::Row> rows = docs::rows_under(docs::read_page("builtins.md"), "For");
    for (const docs::Row& r : rows) {
        row = r[0].rfind("a trigger box", 0) == 0 ? &r : row;
    }
    ASSERT_NE(row, nullptr);
    const int32_t contents = std::stoi((*row)[1], nullptr, 0);
    EXPECT_NE((*row)[2].find("carried by a body of flag 2"), std::string::npos);
    const int32_t trigger = box(Vector{512, 400, 64}, Vector{32, 100, 64}, contents, PHYS_VOLUME, 0x61);
    physics.register_box_trigger(trigger, 1, 0x100, 0x200, 0x300, 0xB1);
    const int32_t walker = body(PLAYER, Vector{300, 400, PLAYER.z + 0.5f}, BODY, 0x62);
    physics.set_physical_bounce(walker, 0);
    physics.enable_triggers(walker);
    physics.set_physical_thrust(walker, Vector{300, 0, 0});
    script.calls.clear();
    ticks(140);
    EXPECT_GT(at(walker).position.x, 700.0f) << "through the box";
    EXPECT_TRUE(std::find(script.calls.begin(), script.calls.end(), function_call(0x100, 0xB1, 0x62, VOLUME_BOX_TRIGGER)) !=
                script.calls.end())
        << "entered";
    EXPECT_TRUE(std::find(script.calls.begin(), script.calls.end(), function_call(0x200, 0xB1, 0x62, VOLUME_BOX_TRIGGER)) !=
                script.calls.end())
        << "left";
}

// Two walls of blocks across the hall, each of material 1 as the open air
// is (a block's low byte is not 0): one below the default penetrable
// material, one above it.
constexpr int32_t BELOW = (PHYS_DEFAULT_PENETRABLE & ~0xFF) | 1;
constexpr int32_t ABOVE = (PHYS_DEFAULT_PENETRABLE + 1) | 1;

class GuideMapWithBlocks : public GuideMap {
protected:
    std::string rooms() const override
    {
        return "room hall 0 0 0 1024 512 256\n"
               "block 300 0 0 340 512 256 " + hex(BELOW) + "\n"
               "block 600 0 0 640 512 256 " + hex(ABOVE) + "\n";
    }
    static std::string hex(int32_t v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
        return text;
    }
};

TEST_F(GuideMapWithBlocks, ABlockStopsABodyAboveItsPenetrableMaterialAndARayAtItsMaterialAndAbove)
{
    // maps.md: "stops a body only when that number is above the body's
    // penetrable material, 0x1FFF unless ..."; builtins.md the same.
    const std::string limit = hex(PHYS_DEFAULT_PENETRABLE);
    EXPECT_NE(docs::read_page("maps.md").find("penetrable material, " + limit + " unless"), std::string::npos);
    const Vector end = walked(PLAYER, Vector{100, 256, 0}, Vector{300, 0, 0}, BODY);
    EXPECT_NEAR(end.x, 600.0f - PLAYER.x, 0.1f) << "through the first wall, stopped by the second";

    // builtins.md: the ray's material is the lowest contents that stop it;
    // one more than the body's limit stops it where the body is stopped.
    const std::string page = docs::read_page("builtins.md");
    const std::string ray = hex(PHYS_DEFAULT_PENETRABLE + 1) + " stops it where a body of the default";
    EXPECT_NE(page.find("lowest contents\n  that stop the ray, so " + ray), std::string::npos);
    struct Case {
        int32_t material;
        float stopped_at;
    };
    for (const Case& c : {Case{BELOW, 300.0f}, Case{PHYS_DEFAULT_PENETRABLE + 1, 600.0f}}) {
        SCOPED_TRACE(hex(c.material));
        RayHit hit;
        ASSERT_EQ(physics.cast_ray(hit, Vector{100, 256, 128}, Vector{1, 0, 0}, 800.0f, c.material, Vector{0, 0, 0}, -1), 1);
        EXPECT_NEAR(hit.point.x, c.stopped_at, 0.1f);
    }
}

// The table's water and bouncy floor as maps.md's blocks of other contents.
class GuideMapWithPool : public GuideMap {
protected:
    std::string rooms() const override
    {
        return "room hall 0 0 0 1024 512 512\n"
               "block 0 0 0 512 512 96 " + contents_for("water to swim in") + "\n"
               "block 512 0 0 1024 512 32 " + contents_for("a bouncy floor") + "\n";
    }
    static std::string contents_for(const std::string& use)
    {
        for (const docs::Row& r : docs::rows_under(docs::read_page("builtins.md"), "For")) {
            if (r[0].rfind(use, 0) == 0) {
                return r[1];
            }
        }
        return "?";
    }
};

TEST_F(GuideMapWithPool, ABodyInTheWaterSinksOnlyAsFarAsItsSpeedCarriesItAndTheBouncyFloorThrowsItHigher)
{
    const Vector small = {8, 8, 8};
    const int32_t swimmer = body(small, Vector{256, 256, 130}, PHYS_MOVING);
    ticks(280);
    EXPECT_GT(at(swimmer).position.z, small.z + 4.0f) << "it stops above the bottom";
    EXPECT_LT(at(swimmer).position.z, 96.0f) << "in the water";
    EXPECT_NEAR(at(swimmer).velocity.z, 0.0f, 0.5f) << "and stays there, weighing nothing";
    // The physics table: what it is in is the contents number, not the material in its low byte.
    EXPECT_EQ(physics.physical_entity_material(swimmer), std::stoi(contents_for("water to swim in"), nullptr, 0));
    std::string row;
    for (const docs::Row& r : docs::rows_under(docs::read_page("builtins.md"), "Builtin")) {
        row = docs::code_name(r[0]) == "@physical_entity_material" ? r[3] : row;
    }
    EXPECT_NE(row.find("contents at its centre"), std::string::npos) << row;

    const float dropped_from = 150.0f;
    const int32_t ball = body(small, Vector{768, 256, dropped_from}, PHYS_MOVING);
    float highest = 0.0f;
    bool rising = false;
    for (int t = 0; t < 280; ++t) {
        physics.tick();
        rising = rising || at(ball).velocity.z > 0.0f;
        highest = rising ? std::max(highest, at(ball).position.z) : highest;
    }
    EXPECT_GT(highest, dropped_from + 50.0f) << "higher than it fell from";
}

} // namespace
