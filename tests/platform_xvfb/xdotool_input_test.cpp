// Real key presses sent by xdotool to the engine's window on an X display
// (Xvfb in CI), checked as the key codes the client's input step receives.
#include "console/fake_screen.h"
#include "core/command_line.h"
#include "core/cons_cmd.h"
#include "core/config_variable.h"
#include "core/console.h"
#include "core/key_codes.h"
#include "core/timer.h"
#include "platform/message_pump.h"
#include "platform/mouse.h"
#include "platform/os.h"
#include "platform/win32_sys.h"
#include "support/scratch_dir.h"
#include "support/skip_or_fail.h"
#include "support/x_window.h"
#include "tests/platform/client_slices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using x_window::run;
using x_window::WINDOW_TITLE;

// Fixture around the engine's real window: SetUp makes the global variable list and command line,
// starts the OS layer, opens a 320x240 window and focuses it through xdotool, and TearDown undoes
// this. TearDown also runs after a failed ASSERT in SetUp, so each step there must leave it able
// to clean up.
class XdotoolInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* const display = std::getenv("DISPLAY");
        // The test is skipped or failed when DISPLAY is unset or empty, or when the shell finds no
        // xdotool.
        if (display == nullptr || display[0] == '\0' || !run("command -v xdotool > /dev/null")) {
            SKIP_OR_FAIL("needs an X display and xdotool (run under xvfb-run)");
        }
        cvar_list = new ConfigVariableList;
        command_line = new CommandLine;
        const char* argv[] = {"ostrel"};
        ASSERT_EQ(command_line->parse(1, argv), 1);
        ASSERT_EQ(os_init(WINDOW_TITLE), 1);
        // Set only once os_init has succeeded, so TearDown calls os_shutdown only for a layer that
        // started.
        started_ = true;
        ConfigVariable* const windowed = cvar_list->find("Mouse_Windowed");
        ASSERT_NE(windowed, nullptr);
        windowed->set_bool(1);
        ASSERT_EQ(win32sys->set_window_mode(320, 240, 0), 0);
        id_ = x_window::find_window();
        ASSERT_FALSE(id_.empty()) << "the window \"" << WINDOW_TITLE << "\" was not found";
        // The --sync wait is bounded by timeout, and the collect(0) below empties whatever events
        // the window queued before the test sends its own.
        ASSERT_TRUE(run("timeout 10 xdotool windowfocus --sync " + id_));
        (void)collect(0);
    }
    void TearDown() override
    {
        if (started_) {
            os_shutdown();
        }
        delete command_line;
        command_line = nullptr;
        delete cvar_list;
        cvar_list = nullptr;
    }

    // Key events until `wanted` presses and releases arrived (NumLock, which
    // xdotool toggles around keypad keys, left out); bounded to about 10 s.
    std::vector<InputEvent> collect(size_t wanted)
    {
        std::vector<InputEvent> got;
        // With wanted 0 this stops after one drain; otherwise 1000 rounds of 10 ms sleeps bound
        // the wait to about 10 s plus the pumping.
        for (int round = 0; round < 1000; ++round) {
            while (const InputEvent* const e = pump_messages(0.0, 1e9)) {
                if (e->key_code != KEY_NUMLOCK) {
                    got.push_back(*e);
                }
            }
            if (got.size() >= wanted) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return got;
    }

    bool started_ = false;
    std::string id_;
};

} // namespace

TEST_F(XdotoolInput, KeysReachTheInputStepAsEngineKeyCodes)
{
    // Right shift and right ctrl by their X keycodes (62, 105): by keysym name
    // xdotool presses the left modifier as well.
    ASSERT_TRUE(run("timeout 10 xdotool key --delay 20 a KP_7 Home 62 KP_Enter 105 Escape"));

    // Fourteen events are awaited, a press and a release for each key; since xdotool key releases
    // each key before pressing the next, every release must match the latest press.
    const std::vector<uint32_t> keys = {'a', KEY_PAD7, KEY_HOME, KEY_LSHIFT, KEY_PADENTER, KEY_RCTRL, KEY_ESCAPE};
    const std::vector<InputEvent> got = collect(keys.size() * 2);
    std::vector<uint32_t> pressed;
    double last = 0.0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_GE(got[i].time, last) << "events come in time order";
        last = got[i].time;
        if (got[i].kind == INPUT_KEY_DOWN) {
            pressed.push_back(got[i].key_code);
        } else {
            EXPECT_EQ(got[i].kind, INPUT_KEY_UP);
            ASSERT_FALSE(pressed.empty());
            EXPECT_EQ(got[i].key_code, pressed.back()) << "each key is released after its press";
        }
    }
    EXPECT_EQ(pressed, keys);
}

TEST_F(XdotoolInput, RelativeMotionAndButtonsReachTheMouse)
{
    ASSERT_EQ(mouse_capture_state(), MOUSE_CAPTURED);
    InputDeviceState state;
    // This first read takes the motion and buttons gathered so far, so the sums below count only
    // what this test sends.
    mouse_device()->read(state, 0.0, 1.0); // forget what came before
    ASSERT_TRUE(run("timeout 10 xdotool mousemove_relative -- 40 30 mousedown 1"));
    // Each read returns the motion since the previous read, so x and y are summed, while buttons
    // keeps the latest state. About 500 rounds of 10 ms bound the wait.
    for (int round = 0; round < 500 && (state.x == 0.0f || state.buttons == 0); ++round) {
        (void)collect(0);
        InputDeviceState s;
        mouse_device()->read(s, 0.0, 1.0);
        state.x += s.x;
        state.y += s.y;
        state.buttons = s.buttons;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(state.x, 0.0f) << "moved right";
    // A move of +30 down the screen reads as negative y.
    EXPECT_LT(state.y, 0.0f) << "moved down";
    EXPECT_EQ(state.buttons, MOUSE_BUTTON_LEFT);
    // The button is released so that no later test starts with it held.
    ASSERT_TRUE(run("timeout 10 xdotool mouseup 1"));
}

// Typing at an ordinary pace while frames come fast or late: every key of the
// line reaches the console, shift presses and releases included.
TEST_F(XdotoolInput, TextTypedAtAnOrdinaryPaceReachesTheConsoleWhole)
{
    const std::string text = "V_ModeList CVarList R_*";
    struct Pace {
        int key_ms;
        int frame_ms; // the time a frame takes besides its input step
    };
    // Three paces: quick keys with quick frames, frames of 45 ms slower than keys every 30 ms so
    // several keys land in one frame, and slow keys with frames of 5 ms, since a frame_ms of 0
    // sleeps 5 ms.
    for (const Pace pace : {Pace{25, 1}, Pace{30, 45}, Pace{80, 0}}) {
        SCOPED_TRACE("a key every " + std::to_string(pace.key_ms) + " ms, frames of " +
                     std::to_string(pace.frame_ms) + " ms");
        FakeScreen screen;
        ConsCmd commands;
        Console console;
        ASSERT_EQ(console.init(&screen, &commands), 1);
        ASSERT_EQ(console.show(1), 1);
        const scratch::ScratchDir folder("ostrel_xdotool_");
        const std::string done = folder.path("typed");
        // The shell runs xdotool in the background and touches the file when it ends, which lets
        // the loop tell when typing has finished.
        ASSERT_TRUE(run("(timeout 20 xdotool type --delay " + std::to_string(pace.key_ms) + " '" + text +
                        "'; touch " + done + ") &"));
        ClientSlices slices;
        int after_done = -1;
        // Until the line is whole, or a while after xdotool finished; about 20 s at most.
        for (int frame = 0; frame < 4000 && after_done < 50; ++frame) {
            double from = 0.0;
            double to = 0.0;
            // Only events whose times fall in this frame's slice are pumped, at most 1000 per
            // frame.
            if (slices.next(sys_time(), from, to)) {
                for (int n = 0; n < 1000; ++n) {
                    const InputEvent* const e = pump_messages(from, to);
                    if (e == nullptr) {
                        break;
                    }
                    (void)console.input_key(*e);
                }
            }
            // The console's input line begins with its '>' prompt.
            if (console.input_line() == ">" + text) {
                break;
            }
            if (after_done >= 0 || std::ifstream(done).good()) {
                ++after_done;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pace.frame_ms > 0 ? pace.frame_ms : 5));
        }
        console.release_print();
        EXPECT_EQ(std::string(console.input_line()), ">" + text);
        // Up to 10 s is spent waiting for this pace's xdotool to end, so the next pace's typing
        // cannot mix with it.
        for (int wait = 0; wait < 200 && !std::ifstream(done).good(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}
