#pragma once
// The hull trees of a level built in the test, written as volume.txt and
// loaded by the server's physics, with bodies to walk through them.
#include "level_fixture.h"
#include "server/physics_fixture.h"
#include "tools/mapgen/write/map_check.h"
#include "tools/mapgen/write/map_writers.h"
#include "tools/mapgen/hulls/volume_map.h"

class LevelPhysics : public PhysicsMapTest {
protected:
    // Builds, writes, checks and loads the level's volume as maps/NAME.
    void load(const mapgen::LevelModel& level, const std::string& name = "level")
    {
        volume = mapgen::build_volume(level);
        const std::string text = mapgen::write_volume(volume, 0);
        std::string error;
        ASSERT_TRUE(mapgen::check_volume_file(level, volume, 0, text, error)) << error;
        start(name, {{"volume.txt", std::vector<uint8_t>(text.begin(), text.end())}});
        physics.set_physical_gravity(Vector{0, 0, -800});
    }

    // A body of the player's size standing at `at`, able to step up `step`.
    int32_t walker(const Vector& at, float step = 0.0f)
    {
        const int32_t id = physics.create_entity(0, Vector{16, 16, 28}, -1, BODY);
        EXPECT_GE(id, 0);
        physics.set_physical_position(id, at);
        if (step > 0.0f) {
            physics.set_physical_step(id, step, 0.0f);
        }
        return id;
    }
    const PhysicalEntity& at(int32_t id) { return *physics.entity(id); }

    mapgen::VolumeMap volume;
};
