// The software program's full-screen modes on an X display with no window
// manager: at start-up and after V_Mode the window covers the screen from its
// corner and shows the mode's picture scaled to fit, its shape kept, centred,
// black around it; a windowed mode shows it one to one at the corner. The
// picture on the screen is compared pixel for pixel with the screenshot the
// program saves, which keeps the mode's size.
#include "host/host_picture_fit.h"
#include "support/bmp_shot.h"
#include "support/ppm_read.h"
#include "support/program_process.h"
#include "support/scratch_dir.h"
#include "support/skip_or_fail.h"
#include "support/x_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using program_process::pause_ms;
using program_process::read_file;
using x_window::run;

// The test's main.cfg: a shot of the first frame, then keys that each change
// the mode, and F12 that saves a shot.
constexpr const char* FULL_SCREEN_MAIN_CFG = R"(ScreenShot
KeyDef F5 "V_Mode WIN 400 300"
KeyDef F6 "V_Mode FS32 320 200"
KeyDef F7 "V_Mode DD32"
KeyDef F12 ScreenShot
)";

struct Geometry {
    int x = -1;
    int y = -1;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
};

std::string describe(const Geometry& g)
{
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.x) + "," +
           std::to_string(g.y);
}

// What the program should show after a step: the mode's size, and whether it
// covers the screen.
struct Expected {
    int width;
    int height;
    bool full_screen;
};

class FullScreenWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* const display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0' || !run("command -v xdotool import > /dev/null")) {
            SKIP_OR_FAIL("needs an X display, xdotool and ImageMagick's import (run under xvfb-run)");
        }
        scratch_ = std::make_unique<scratch::ScratchDir>("ostrel_full_screen_");
        work_ = scratch_->root();
        ASSERT_FALSE(work_.empty()) << "no scratch folder";
        fs::copy(fs::path(OSTREL_DEMO_DIR) / "kavrin", work_ / "kavrin", fs::copy_options::recursive);
        fs::remove_all(work_ / "kavrin" / "shots");
        fs::remove_all(work_ / "kavrin" / "config");
        std::ofstream(work_ / "kavrin" / "main.cfg") << FULL_SCREEN_MAIN_CFG;
        std::string why;
        ASSERT_TRUE(x_window::display_size(screen_width_, screen_height_, why)) << "xdotool: " << why;
        shots_ = std::make_unique<program_process::ShotWatch>(work_ / "kavrin" / "shots");
    }
    void TearDown() override
    {
        program_.stop();
        scratch_.reset();
    }

    void start(const std::string& driver, int width, int height)
    {
        const std::string command = "cd '" + work_.string() +
                                    "' && exec env SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1 '" OSTREL_PROGRAM
                                    "' -video " + driver + " -width " + std::to_string(width) + " -height " +
                                    std::to_string(height) + " > output.txt 2>&1";
        ASSERT_TRUE(program_.start(command));
        // SDL makes the window again when it first shows a frame: it is looked
        // for once the first frame was saved.
        Shot first;
        ASSERT_TRUE(shots_->next(first, 400)) << output();
        id_ = x_window::find_window();
        ASSERT_FALSE(id_.empty()) << output();
        ASSERT_TRUE(run("timeout 10 xdotool windowfocus --sync " + id_));
    }
    std::string output() const { return read_file(work_ / "output.txt"); }

    bool press(const char* key) { return run("timeout 10 xdotool key --window " + id_ + " " + key); }

    // The window's place on the screen as the X server has it.
    bool geometry(Geometry& g) const
    {
        const std::string file = (work_ / "geometry.txt").string();
        if (!run("timeout 10 xdotool getwindowgeometry --shell " + id_ + " > '" + file + "'")) {
            return false;
        }
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            std::sscanf(line.c_str(), "X=%d", &g.x);
            std::sscanf(line.c_str(), "Y=%d", &g.y);
            std::sscanf(line.c_str(), "WIDTH=%d", &g.width);
            std::sscanf(line.c_str(), "HEIGHT=%d", &g.height);
        }
        return true;
    }

    // The window reaches its place for the mode (up to about 10 s), then a
    // shot saved from then on and the screen agree (a few tries: the X
    // server shows a frame some time after it is presented, and the console's
    // lines expire after some seconds).
    void expect_shown(const Expected& e)
    {
        const Geometry wanted = e.full_screen ? Geometry{0, 0, screen_width_, screen_height_}
                                              : Geometry{0, 0, e.width, e.height};
        Geometry window;
        for (int i = 0; i < 100 && !(window == wanted); ++i) {
            pause_ms(i == 0 ? 0 : 100);
            ASSERT_TRUE(geometry(window));
        }
        ASSERT_EQ(describe(window), describe(wanted)) << output();
        std::string problem;
        for (int attempt = 0; attempt < 10; ++attempt) {
            Shot shot;
            ASSERT_TRUE(press("F12") && shots_->next(shot, 200)) << output();
            ASSERT_EQ(shot.width, e.width) << "the shot keeps the mode's size";
            ASSERT_EQ(shot.height, e.height);
            pause_ms(100 * attempt);
            const std::string grab = (work_ / "screen.ppm").string();
            ASSERT_TRUE(run("timeout 20 import -silent -window root -depth 8 ppm:'" + grab + "'"));
            int width = 0;
            int height = 0;
            std::vector<uint32_t> screen;
            ASSERT_TRUE(read_ppm(grab, width, height, screen));
            ASSERT_EQ(width, screen_width_);
            ASSERT_EQ(height, screen_height_);
            if (wrong_pixels(screen, shot, window, e.full_screen, problem) == 0) {
                return;
            }
        }
        ADD_FAILURE() << "the screen does not show the shot: " << problem;
    }

    // Pixels of the window unlike what it should show: the shot scaled over
    // the picture's place (the pixel under each screen pixel), black around it.
    int wrong_pixels(const std::vector<uint32_t>& screen, const Shot& shot, const Geometry& window, bool full_screen,
                     std::string& first) const
    {
        int left = 0;
        int top = 0;
        int width = shot.width;
        int height = shot.height;
        if (full_screen) {
            const host::PictureFit fit = host::fit_picture(shot.width, shot.height, window.width, window.height);
            left = fit.x;
            top = host::picture_top(fit, window.height);
            width = fit.width;
            height = fit.height;
        }
        int wrong = 0;
        for (int y = 0; y < window.height; ++y) {
            for (int x = 0; x < window.width; ++x) {
                uint32_t expected = 0;
                if (x >= left && x < left + width && y >= top && y < top + height) {
                    const size_t sx = static_cast<size_t>(x - left) * static_cast<size_t>(shot.width) /
                                      static_cast<size_t>(width);
                    const size_t sy = static_cast<size_t>(y - top) * static_cast<size_t>(shot.height) /
                                      static_cast<size_t>(height);
                    const uint8_t* const p = &shot.rgb[3 * (sy * static_cast<size_t>(shot.width) + sx)];
                    expected = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
                }
                const uint32_t seen = screen[static_cast<size_t>(window.y + y) * static_cast<size_t>(screen_width_) +
                                             static_cast<size_t>(window.x + x)];
                if (seen != expected && wrong++ == 0) {
                    char text[128];
                    std::snprintf(text, sizeof text, "window pixel %d,%d shows %06X, not %06X (picture %dx%d at %d,%d)",
                                  x, y, seen, expected, width, height, left, top);
                    first = text;
                }
            }
        }
        return wrong;
    }

    std::unique_ptr<scratch::ScratchDir> scratch_;
    fs::path work_;
    int screen_width_ = 0;
    int screen_height_ = 0;
    std::unique_ptr<program_process::ShotWatch> shots_;
    program_process::Program program_;
    std::string id_;
};

} // namespace

TEST_F(FullScreenWindow, StartsCoveringTheScreenInAModeOfTheScreensSize)
{
    start("FS32", screen_width_, screen_height_);
    expect_shown({screen_width_, screen_height_, true});
}

// 512 x 384 is a mode of every screen (the full-screen drivers add it to the
// display's own); 320 x 200 is of another shape than a 4:3 screen.
TEST_F(FullScreenWindow, StartsInASmallerModeScaledAndChangesModesOutOfAndIntoFullScreen)
{
    start("FS32", 512, 384);
    {
        SCOPED_TRACE("FS32 512x384 at start-up");
        expect_shown({512, 384, true});
    }
    const struct {
        const char* key;
        const char* what;
        Expected shown;
    } steps[] = {
        {"F5", "V_Mode WIN 400 300", {400, 300, false}},
        {"F6", "V_Mode FS32 320 200", {320, 200, true}},
        {"F7", "V_Mode DD32", {screen_width_, screen_height_, true}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(press(step.key));
        expect_shown(step.shown);
        if (HasFatalFailure()) {
            return;
        }
    }
}
