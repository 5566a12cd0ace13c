// After the opening walk the mouse turns the player of the demo by as much
// at any frame rate. Between the client's ticks a frame reads no device, and
// the server keeps the last input record it reads: a frame's record that
// dropped the tick's mouse motion would undo it before the server's tick.
#include "demo_base.h"
#include "demo_session.h"

#include "client/client.h"
#include "client/cobj_manager.h"
#include "host/host_pointer.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace {

constexpr double TURN_TICK = 1.0 / 70.0;
// Pixels to the right over one second, at an even pace: under half a turn.
constexpr int TURN_PIXELS = 140;
// The demo's scripts turn the player by 0.045 radians a tick at an input of
// 1, which the mouse gives at 256 pixels a second (sensitivity 1).
constexpr double EXPECTED_TURN = TURN_PIXELS / 256.0 * 0.045 / TURN_TICK;

class MouseTurn : public e2e::DemoSession, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override
    {
        // Installed first, so that the capture puts it at the window's centre.
        host::set_pointer(&pointer_);
        e2e::DemoSession::SetUp();
    }
    void TearDown() override
    {
        e2e::DemoSession::TearDown();
        host::set_pointer(nullptr);
    }
    void play(double seconds)
    {
        const int frames = static_cast<int>(std::lround(seconds / GetParam()));
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(frame(GetParam()), 1);
        }
    }
    // Radians to the right the mouse turned the player by, its motion spread
    // evenly over the frames of a second.
    float turn()
    {
        const float before = client().camera()->pose[0].a;
        const int frames = static_cast<int>(std::lround(1.0 / GetParam()));
        int moved = 0;
        for (int i = 1; i <= frames; ++i) {
            const int target = TURN_PIXELS * i / frames;
            pointer_.x += target - moved;
            moved = target;
            EXPECT_EQ(frame(GetParam()), 1);
        }
        play(0.5);
        // A turn to the right lowers the heading.
        return static_cast<float>(
            std::remainder(static_cast<double>(before) - client().camera()->pose[0].a, 2.0 * std::numbers::pi));
    }

    host::FakePointer pointer_;
};

TEST_P(MouseTurn, TurnsThePlayerByTheMotionWhateverTheFrameRate)
{
    ASSERT_NO_FATAL_FAILURE(start({"-width", "320", "-height", "240", "-set", "Mouse_Windowed", "1"}));
    std::ifstream in(e2e::demo_base() / "main.cfg");
    std::ostringstream text;
    text << in.rdbuf();
    run(text.str());
    ASSERT_NO_FATAL_FAILURE(play(5.5)); // the opening walk ends within it
    ASSERT_NE(client().camera(), nullptr);
    const float turned = turn();
    RecordProperty("turned", std::to_string(turned));
    if (std::abs(GetParam() - TURN_TICK) < 1e-9) {
        // A frame a tick: the client's clock takes zero, one or two ticks a
        // frame against the server's, so records and the server's ticks pair
        // unevenly; the turn is still of the motion's size.
        EXPECT_GT(turned, 0.5 * EXPECTED_TURN);
        EXPECT_LT(turned, 2.0 * EXPECTED_TURN);
    } else {
        EXPECT_NEAR(turned, EXPECTED_TURN, 0.02 * EXPECTED_TURN);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, MouseTurn,
                         ::testing::Values(TURN_TICK / 16.0, TURN_TICK / 4.0, TURN_TICK, TURN_TICK * 7.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             const double per_tick = TURN_TICK / info.param;
                             return per_tick > 1.01   ? std::to_string(std::lround(per_tick)) + "FramesATick"
                                    : per_tick < 0.99 ? std::to_string(std::lround(1.0 / per_tick)) + "TicksAFrame"
                                                      : std::string("OneFrameATick");
                         });

} // namespace
