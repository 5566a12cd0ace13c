#pragma once
// The hull trees of a level built in the test, written as volume.txt and
// loaded by the server's physics, with bodies to walk through them.
#include "level_fixture.h"
#include "server/physics_fixture.h"
#include "tools/mapgen/map_check.h"
#include "tools/mapgen/map_writers.h"
#include "tools/mapgen/volume_map.h"

class LevelPhysics : public ::testing::Test {
protected:
    void SetUp() override
    {
        capture.show_all();
        saved_sine_ = sine_table;
        ASSERT_EQ(sine_.init(4096), 1);
        sine_table = &sine_;
        saved_fsys_ = fsys;
        fsys = &fs_;
        ASSERT_EQ(share.register_type(VOLUME_SHARE_ID, VolumeSet::create), 1);
    }
    void TearDown() override
    {
        physics.done();
        fsys = saved_fsys_;
        sine_table = saved_sine_;
    }

    // Builds, writes, checks and loads the level's volume.
    void load(const mapgen::LevelModel& level)
    {
        volume = mapgen::build_volume(level);
        const std::string text = mapgen::write_volume(volume, 0);
        std::string error;
        ASSERT_TRUE(mapgen::check_volume_file(level, volume, 0, text, error)) << error;
        tree_.write("maps/level/volume.txt", std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_EQ(fs_.mount(tree_.path().c_str(), 1, 10), 1);
        uint32_t identifier = 0;
        ASSERT_EQ(physics.init(&share, "maps/level/volume.txt", &script, &identifier), 1);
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

    PrintCapture capture;
    ShareManager share;
    FakeScript script;
    PhysicsServer physics;
    mapgen::VolumeMap volume;

private:
    SineTable sine_;
    SineTable* saved_sine_ = nullptr;
    TempTree tree_;
    FSys fs_;
    FSys* saved_fsys_ = nullptr;
};
