// A server without a client of its own: its console runs every frame, with
// or without players in, and it tells when its next tick is due, which is
// what it rests until between frames.
#include "server_fixture.h"

namespace {

class DedicatedFrame : public ServerFixture {
protected:
    void TearDown() override
    {
        player.close();
        ServerFixture::TearDown();
    }

    FakeClient player{&hive, "local"};
};

TEST_F(DedicatedFrame, TheConsoleRunsWithNobodyInOnlyOnADedicatedServer)
{
    const std::string before = var("S_GameName")->string();
    ASSERT_TRUE(server.cmd->add_text("Set S_GameName Idle\n"));
    for (int i = 0; i < 3; ++i) {
        frame({}, 0.1);
    }
    EXPECT_EQ(var("S_GameName")->string(), before) << "with a client of its own, the console waits for a player";

    server.dedicated = true;
    frame({}, 0.1);
    EXPECT_STREQ(var("S_GameName")->string(), "Idle");

    // A player that is in but not in the world yet does not hold it up either.
    fake_client::Options watcher;
    watcher.player = false;
    FakeClient c(&hive, "local", watcher);
    for (int i = 0; i < 5 && !c.accepted; ++i) {
        frame({&c}, 0.1);
    }
    ASSERT_TRUE(c.accepted);
    ASSERT_TRUE(server.cmd->add_text("Set S_GameName Watched\n"));
    frame({&c}, 0.1);
    EXPECT_STREQ(var("S_GameName")->string(), "Watched");
    c.close();
}

TEST_F(DedicatedFrame, TheNextTickIsDueWithinATickAndRunsThen)
{
    EXPECT_LT(server.next_tick_due(), 0.0) << "no world runs with nobody in";
    ASSERT_NO_FATAL_FAILURE(start_world());
    ASSERT_TRUE(spawn({&player}));
    for (const double dt : {0.003, 0.02, 0.5}) {
        SCOPED_TRACE(dt);
        frame({&player}, dt);
        const double due = server.next_tick_due();
        EXPECT_GT(due, now);
        EXPECT_LE(due - now, SERVER_TICK + SERVER_TICK_ROUNDING);
        // Just before it is due, no tick runs; when it is due, exactly one.
        const uint32_t tick = server.tick;
        frame({&player}, due - now - 0.0005);
        EXPECT_EQ(server.tick, tick);
        frame({&player}, due - now);
        EXPECT_EQ(server.tick, tick + 1);
    }
}

} // namespace
