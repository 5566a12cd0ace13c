// When the client sends its input message. The engine runs frames back to
// back, most of them within one tick of the client clock; a frame that tells
// the server nothing new sends no input, one that does sends it at once.
#include "client_fixture.h"

#include <functional>

namespace {

constexpr int IDLE_FRAMES = 200;

class InputSendingTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        make_map("three");
        ASSERT_NO_FATAL_FAILURE(connect_and_accept());
        ASSERT_NO_FATAL_FAILURE(load_map("three"));
        send_update();
        frame();
        server_->receive();
        ASSERT_FALSE(server_->inputs.empty());
        ASSERT_EQ(server_->inputs.back().stamp, stamp_);
        server_->inputs.clear();
        server_->impulses.clear();
    }

    void send_update(int32_t step = 1)
    {
        stamp_ += step;
        server_->send_update(static_cast<uint32_t>(stamp_), {});
        server_->flush();
    }

    // Frames that do not move the clock; the inputs the server then holds.
    size_t idle(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            frame(0.0);
        }
        server_->receive();
        return server_->inputs.size();
    }

    // Console text run within the next frame, after its input is built, as
    // a key's command runs: impulses queued before the frame would be cleared
    // by it.
    void buffer(const char* text) { ASSERT_EQ(client_->cons_cmd()->add_text(text), 1); }

    int32_t stamp_ = 0;
};

TEST_F(InputSendingTest, OnlyAFrameWithSomethingNewSendsAndAtOnce)
{
    struct Case {
        const char* name;
        std::function<void()> act; // before the first of the idle frames
        size_t inputs;             // after that frame, and still after many more
    };
    const Case cases[] = {
        {"a standing clock, no update, no key: nothing", [] {}, 0},
        {"the clock moved a tick in this frame", [this] { clock_.advance_seconds(0.02); }, 1},
        {"a newer update to acknowledge", [this] { send_update(); }, 1},
        {"two newer updates in one frame: one acknowledgement",
         [this] {
             send_update();
             send_update();
         },
         1},
        {"the same update again: nothing newer", [this] { send_update(0); }, 0},
        {"an impulse waits", [this] { buffer("Press Weapon3"); }, 1},
        {"a state held from the console", [this] { run("Press Run"); }, 1},
        {"an axis held from the console", [this] { run("Press Forward"); }, 1},
        {"both still held: nothing", [] {}, 0},
        {"both let go", [this] { run("Release Forward\nRelease Run"); }, 1},
    };
    for (const Case& c : cases) {
        server_->inputs.clear();
        server_->impulses.clear();
        c.act();
        EXPECT_EQ(idle(1), c.inputs) << c.name;
        EXPECT_EQ(idle(IDLE_FRAMES), c.inputs) << c.name << ", after more frames";
        if (!server_->inputs.empty()) {
            EXPECT_EQ(server_->inputs.back().stamp, stamp_) << c.name;
        }
    }
}

TEST_F(InputSendingTest, WhatWentOutIsWhatTheFrameHeld)
{
    run("Press Run\nPress Forward");
    buffer("Press Weapon3\nRelease Weapon3");
    ASSERT_EQ(idle(IDLE_FRAMES), 1u);
    const fake::Input held = server_->inputs[0];
    EXPECT_EQ(held.axes[0], 32768 + 8192);
    EXPECT_EQ(held.states, 1u << 5);
    ASSERT_EQ(server_->impulses.size(), 1u) << "the impulses go once";
    EXPECT_EQ(server_->impulses[0], (std::vector<uint8_t>{12, 12 | 0x80}));

    // A press and release between two ticks still reaches the server: the
    // state word went out while it was held.
    server_->inputs.clear();
    run("Press Jump");
    ASSERT_EQ(idle(1), 1u);
    run("Release Jump");
    ASSERT_EQ(idle(IDLE_FRAMES), 2u);
    EXPECT_EQ(server_->inputs[0].states, (1u << 5) | (1u << 7));
    EXPECT_EQ(server_->inputs[1].states, 1u << 5);

    // A tick later the record is sent again though it is the same: one a tick.
    server_->inputs.clear();
    clock_.advance_seconds(0.02);
    ASSERT_EQ(idle(IDLE_FRAMES), 1u);
    EXPECT_EQ(server_->inputs[0].axes[0], 32768 + 8192);
    EXPECT_EQ(server_->inputs[0].states, 1u << 5);
    EXPECT_EQ(server_->inputs[0].stamp, stamp_);
}

// Four frames a tick and seven ticks a frame: one input in each frame that
// moved the clock, and in every frame that an update reached.
TEST_F(InputSendingTest, OneInputAFrameThatMovedTheClockOrBroughtAnUpdate)
{
    struct Case {
        const char* name;
        double frame_seconds;
        int update_every; // frames; 0 for none
    };
    const Case cases[] = {
        {"four frames a tick", CLIENT_TICK / 4.0, 0},
        {"four frames a tick, an update every third frame", CLIENT_TICK / 4.0, 3},
        {"seven ticks a frame", CLIENT_TICK * 7.0, 0},
        {"seven ticks a frame, an update every frame", CLIENT_TICK * 7.0, 1},
    };
    for (const Case& c : cases) {
        server_->inputs.clear();
        size_t expected = 0;
        for (int i = 1; i <= 120; ++i) {
            const bool update = c.update_every > 0 && i % c.update_every == 0;
            if (update) {
                send_update();
            }
            frame(c.frame_seconds);
            if (update || client_->client_ticks_frame() > 0) {
                ++expected;
            }
        }
        server_->receive();
        EXPECT_EQ(server_->inputs.size(), expected) << c.name;
        ASSERT_FALSE(server_->inputs.empty()) << c.name;
        EXPECT_EQ(server_->inputs.back().stamp, stamp_) << c.name;
    }
}

// A new connection's first frame sends, even when the clock stands where the
// last input of the old connection left it.
TEST_F(InputSendingTest, ANewConnectionStartsAfresh)
{
    server_->close();
    run("Disconnect");
    run("Connect local");
    for (int i = 0; i < 10 && !server_->connected(); ++i) {
        (void)server_->accept();
        frame(0.0);
    }
    ASSERT_TRUE(server_->connected());
    server_->send_accept("kavrin", "Test game", "");
    server_->flush();
    frame(0.0);
    ASSERT_EQ(client_->net_state(), CSTATE_ACCEPTED);
    EXPECT_EQ(idle(IDLE_FRAMES), 1u);
}

} // namespace
