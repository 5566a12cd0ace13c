// Saved games of the demo level: a save taken at any moment of the level's
// first ticks, also while some script task is queued and has not run yet (a
// player's, started by the spawn of a client that joined between two ticks),
// names every task function and loads again; and a load resumes the level
// where its save left it.
#include "demo_session.h"
#include "support/scan_codes.h"

#include "client/client.h"
#include "engine/engine.h"
#include "server/saved_game.h"
#include "server/server.h"
#include "support/print_capture.h"
#include "tools/fake_client/fake_client.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class SavedGame : public e2e::DemoSession {
protected:
    void TearDown() override
    {
        guest_.reset();
        DemoSession::TearDown();
    }
    bool guest_spawned() const
    {
        const Server& s = *engine_->server();
        for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
            if (s.client[c].state == SCSTATE_SPAWNED && std::strcmp(s.client[c].name, "guest") == 0) {
                return true;
            }
        }
        return false;
    }
    // One engine frame of `seconds` with the guest answering as a client does.
    int play(double seconds)
    {
        if (!guest_->connected() || !guest_->accepted) {
            (void)guest_->connect();
        }
        guest_->receive();
        if (guest_->accepted) {
            (void)guest_->send_input();
        }
        guest_->flush();
        return frame(seconds);
    }

    std::unique_ptr<fake_client::FakeClient> guest_;
};

TEST_F(SavedGame, SavesThroughTheFirstSixHundredTicksNameEveryTaskAndLoad)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PrintCapture capture;
    run("Set Client_Administrator True\nConnect local\nWait 5\nMap demo");
    ASSERT_TRUE(frames_until([&] { return client().camera() != nullptr; }, 300));
    Server& server = *engine_->server();
    const uint32_t first = server.tick;

    // A second player joins in frames that run no tick: the task its spawn
    // started is queued and has not run when the save is taken.
    fake_client::Options o;
    o.name = "guest";
    guest_ = std::make_unique<fake_client::FakeClient>(engine_->hive(), "local", o);
    for (int i = 0; i < 300 && !guest_spawned(); ++i) {
        ASSERT_EQ(play(0.0), 1);
    }
    ASSERT_TRUE(guest_spawned());
    ASSERT_EQ(server.tick, first) << "no tick ran since the guest's spawn";
    std::set<std::string> failed;
    if (save_game(server, "joined") != 1) {
        failed.insert("joined");
    }
    // Then a save after every frame of a third of a tick, named for the ticks
    // run since the start.
    constexpr double FRAME = 1.0 / 210.0;
    for (int i = 0; i < 4 * 600 && server.tick - first < 600; ++i) {
        ASSERT_EQ(play(FRAME), 1);
        const std::string name = "t" + std::to_string(server.tick - first);
        if (save_game(server, name.c_str()) != 1) {
            failed.insert(name);
        }
    }
    EXPECT_GE(server.tick - first, 600u);
    EXPECT_TRUE(failed.empty()) << failed.size() << " saves failed, first " << *failed.begin();
    EXPECT_EQ(capture.count("has no label"), 0);

    // Loading is starting the map with the save: the guest's join and later moments.
    for (const std::string save : {"joined", "t1", "t150", "t600"}) {
        SCOPED_TRACE(save);
        capture.clear();
        EXPECT_EQ(server.start_map("demo", save.c_str()), 1);
        EXPECT_EQ((server.world_flags & SWF_READY), SWF_READY);
        for (const PrintCapture::Line& line : capture.lines()) {
            EXPECT_NE(line.stream, P_ERROR) << line.text;
        }
        ASSERT_EQ(play(1.0 / 70.0), 1);
    }
}

// The level as the server holds it at one moment.
struct LevelState {
    Vector player{};
    float heading = 0.0f;
    float door_z = NAN;
    std::vector<Vector> moving; // where the mesh objects that no body carries stand: the guard, the drone, the steps
};

class DemoSave : public e2e::DemoSession {
protected:
    static constexpr double TICK = 1.0 / 70.0;
    // The door's slab stands at (0, 256), 16 above the floor's centre line
    // while shut and 150 higher when open; it moves 3 a tick.
    static constexpr float DOOR_X = 0.0f, DOOR_Y = 256.0f, DOOR_SHUT_Z = 16.0f, DOOR_OPEN_Z = 166.0f;
    static constexpr float DOOR_STEP = 3.0f;
    // The guard walks 1.6 a tick, the drone flies up to 2.6.
    static constexpr float MOVING_STEP = 2.6f;

    Server& server() const { return *engine_->server(); }
    // The body the spawned player's camera rides on; null while there is none.
    const PhysicalEntity* player() const
    {
        const Server& s = server();
        for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
            if (s.client[c].state != SCSTATE_SPAWNED || s.client[c].camera_id < 0) {
                continue;
            }
            const SObjCommon* const camera = s.mirror.get_common(s.client[c].camera_id);
            return camera != nullptr ? s.physics.entity(camera->physical) : nullptr;
        }
        return nullptr;
    }
    LevelState level() const
    {
        const Server& s = server();
        LevelState l;
        const PhysicalEntity* const p = player();
        if (p != nullptr) {
            l.player = p->position;
            l.heading = p->heading;
        }
        for (int32_t n = 0; n < PHYS_ENTITIES; ++n) {
            const PhysicalEntity* const e = s.physics.entity(n);
            if (e != nullptr && e != p && e->position.x == DOOR_X && e->position.y == DOOR_Y) {
                l.door_z = e->position.z;
            }
        }
        const SObjManager& meshes = s.mesh_objects;
        for (int32_t i = 0; i < meshes.max_objects; ++i) {
            if (meshes.is_used(i) != 0 && meshes.common[i].physical < 0) {
                l.moving.push_back(meshes.common[i].offset);
            }
        }
        return l;
    }
    void play(double seconds)
    {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / TICK)); ++i) {
            ASSERT_EQ(frame(TICK), 1);
        }
    }
    struct Saved {
        LevelState at_save;
        LevelState tick_later;
    };
    // Saves through the console in frames that run no tick, so that the
    // level seen is the one saved; and the level a tick later.
    Saved save(const std::string& name)
    {
        const std::filesystem::path file = folder_ / "kavrin" / "maps" / "demo" / name;
        const uint32_t tick = server().tick;
        run("Save " + name);
        EXPECT_TRUE(frames_until([&] { return std::filesystem::exists(file); }, 20, 0.0)) << name;
        EXPECT_EQ(server().tick, tick);
        RecordProperty("bytes_" + name, std::to_string(std::filesystem::file_size(file)));
        Saved saved{level(), {}};
        // Exactly one tick on: a frame of a whole tick's length runs two
        // where the save fell late in one.
        EXPECT_TRUE(frames_until([&] { return server().tick == tick + 1; }, 8, TICK / 4));
        saved.tick_later = level();
        return saved;
    }
    // Loads through the console, in frames of no time until the player has
    // entered the loaded level. The load runs one tick before the player
    // enters, and the frame it enters in another one.
    void load(const std::string& name)
    {
        run("Load demo " + name);
        ASSERT_TRUE(frames_until([&] { return player() == nullptr; }, 20, 0.0)) << name;
        ASSERT_TRUE(frames_until([&] { return player() != nullptr; }, 300, 0.0)) << name;
        ASSERT_EQ(server().tick, 1u) << name;
    }
};

float distance(const Vector& a, const Vector& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST_F(DemoSave, ALoadResumesThePlayerTheDoorTheWalkAndTheMovingThingsWhereTheSaveLeftThem)
{
    ASSERT_NO_FATAL_FAILURE(start());
    run("Call keys.cfg\nSet Client_Administrator True\nConnect local\nWait 5\nMap demo\nWait 10\nPress \"Impulse 1\"");
    // Saves: on the opening walk, a few steps into the door's trigger with the
    // door half up; at rest after the walk with the door open; and after
    // walking out with the door shut again.
    ASSERT_TRUE(frames_until([&] { return level().door_z > DOOR_SHUT_Z + 60.0f; }, 600, TICK));
    const Saved rising = save("rising");
    ASSERT_NO_FATAL_FAILURE(play(3.0));
    const Saved open = save("open");
    ASSERT_NEAR(open.at_save.door_z, DOOR_OPEN_Z, 0.01f);
    key('W', SCAN_W, true);
    ASSERT_NO_FATAL_FAILURE(play(1.5));
    key('W', SCAN_W, false);
    ASSERT_TRUE(frames_until([&] { return level().door_z == DOOR_SHUT_Z; }, 300, TICK));
    ASSERT_NO_FATAL_FAILURE(play(0.5));
    const Saved shut = save("shut");
    ASSERT_GT(distance(shut.at_save.player, open.at_save.player), 50.0f) << "the keys walked the player out";

    struct Case {
        const char* save;
        const Saved& saved;
        float door_then;               // where the door is a second and a half later
        const LevelState& player_then; // and the player
    };
    const Case cases[] = {
        // The walk goes on to its end: where it ended without the load.
        {"rising", rising, DOOR_OPEN_Z, open.at_save},
        {"shut", shut, DOOR_SHUT_Z, shut.at_save},
        {"open", open, DOOR_OPEN_Z, open.at_save},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save);
        const LevelState& saved = c.saved.at_save;
        ASSERT_NO_FATAL_FAILURE(load(c.save));
        const LevelState loaded = level();
        // The player has had one tick since it entered: where the game that
        // saved had it a tick after the save.
        const float from_saved = distance(loaded.player, saved.player);
        RecordProperty(std::string("moved_") + c.save, std::to_string(from_saved));
        EXPECT_LT(distance(loaded.player, c.saved.tick_later.player), 1.0f) << from_saved;
        EXPECT_NEAR(loaded.heading, c.saved.tick_later.heading, 0.01f);
        // Two steps of the door's since the load, the way it went.
        EXPECT_NEAR(loaded.door_z, saved.door_z, 2.0f * DOOR_STEP + 0.01f);
        EXPECT_EQ(loaded.door_z > saved.door_z, c.door_then > saved.door_z);
        // The guard and the drone go on from where they were, two ticks on.
        ASSERT_EQ(loaded.moving.size(), saved.moving.size());
        for (const Vector& m : saved.moving) {
            float nearest = INFINITY;
            for (const Vector& n : loaded.moving) {
                nearest = std::min(nearest, distance(m, n));
            }
            EXPECT_LT(nearest, 2.0f * MOVING_STEP) << m.x << " " << m.y << " " << m.z;
        }
        ASSERT_NO_FATAL_FAILURE(play(1.5));
        const LevelState then = level();
        EXPECT_NEAR(then.door_z, c.door_then, 0.01f);
        EXPECT_LT(distance(then.player, c.player_then.player), 1.0f);
        EXPECT_NEAR(then.heading, c.player_then.heading, 0.01f);
    }

    // A program started afresh: its client, of the same name, takes the
    // place it had. A save made before it has entered keeps that place.
    engine_.reset();
    ASSERT_NO_FATAL_FAILURE(start());
    run("Set Client_Administrator True\nConnect local\nWait 5\nLoad demo open");
    ASSERT_TRUE(frames_until([&] { return (server().world_flags & SWF_READY) == SWF_READY; }, 300, 0.0));
    ASSERT_EQ(player(), nullptr);
    ASSERT_EQ(save_game(server(), "waiting"), 1);
    for (const char* save : {"open", "waiting"}) {
        SCOPED_TRACE(save);
        if (std::strcmp(save, "open") != 0) {
            ASSERT_NO_FATAL_FAILURE(load(save));
        }
        ASSERT_TRUE(frames_until([&] { return player() != nullptr; }, 300, 0.0));
        const LevelState restarted = level();
        EXPECT_LT(distance(restarted.player, open.tick_later.player), 1.0f);
        EXPECT_NEAR(restarted.heading, open.tick_later.heading, 0.01f);
        EXPECT_NEAR(restarted.door_z, DOOR_OPEN_Z, 0.01f);
    }
}

} // namespace
