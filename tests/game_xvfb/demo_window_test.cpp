// The demo as a player starts it with a display (scripts/demo.sh, as README
// says): after its opening walk the mouse turns the view. Screenshots taken
// with F12 before and after the mouse moves differ far more than two taken
// with nothing moved, whose differences are the level's own animation.
#include "support/bmp_shot.h"
#include "support/program_process.h"
#include "support/scratch_dir.h"
#include "support/skip_or_fail.h"
#include "support/x_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using program_process::pause_ms;
using program_process::read_file;
using x_window::run;

class DemoWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* const display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0' || !run("command -v xdotool > /dev/null")) {
            SKIP_OR_FAIL("needs an X display and xdotool (run under xvfb-run)");
        }
        shots_ = std::make_unique<program_process::ShotWatch>(fs::path(OSTREL_DEMO_DIR) / "kavrin" / "shots");
        scratch_ = std::make_unique<scratch::ScratchDir>("ostrel_demo_window_");
        output_ = scratch_->path("out.txt");
        const std::string command = "cd '" + std::string(std::getenv("OSTREL_SOURCE_DIR")) +
                                    "' && exec env SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1 bash scripts/demo.sh > '" +
                                    output_.string() + "' 2>&1";
        ASSERT_TRUE(program_.start(command));
    }
    void TearDown() override
    {
        program_.stop();
        if (shots_ != nullptr) {
            shots_->remove_new();
        }
        scratch_.reset();
    }

    bool new_shot(Shot& shot, int tries) { return shots_->next(shot, tries); }
    bool press_f12(Shot& shot) { return run("timeout 10 xdotool key --window " + id_ + " F12") && new_shot(shot, 200); }

    std::unique_ptr<program_process::ShotWatch> shots_;
    std::unique_ptr<scratch::ScratchDir> scratch_;
    fs::path output_;
    program_process::Program program_;
    std::string id_;
};

// Pixels whose colour changed by more than a little.
int changed(const Shot& a, const Shot& b)
{
    int n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k) {
            d += std::abs(static_cast<int>(a.rgb[i + k]) - static_cast<int>(b.rgb[i + k]));
        }
        n += d > 48 ? 1 : 0;
    }
    return n;
}

TEST_F(DemoWindow, TheMouseTurnsTheView)
{
    // The screenshot of main.cfg (the build before it is done: at most two
    // minutes for both).
    Shot walked;
    ASSERT_TRUE(new_shot(walked, 2400)) << read_file(output_);
    id_ = x_window::find_window();
    ASSERT_FALSE(id_.empty());
    ASSERT_TRUE(run("timeout 10 xdotool windowfocus --sync " + id_));
    // At a high frame rate that screenshot falls within the opening walk,
    // which the scripts play in world ticks: it ends some 3.4 seconds after
    // the start, and until then the mouse does not turn the player. The walk
    // has ended when two shots in a row show the view standing still (the
    // walk changes a third of the pixels or more between shots, the level's
    // own motion some 3%); not much later, from some
    // 6.5 seconds on, the level's walking figure crosses the view, close.
    Shot still[2];
    ASSERT_TRUE(press_f12(still[1])) << read_file(output_);
    for (int n = 0; n < 40; ++n) {
        still[0] = still[1];
        pause_ms(100);
        ASSERT_TRUE(press_f12(still[1])) << read_file(output_);
        if (changed(still[0], still[1]) < still[1].width * still[1].height / 10) {
            break;
        }
    }
    // A second of small moves to the right, as a hand turns.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(run("timeout 10 xdotool mousemove_relative -- 20 0"));
        pause_ms(20);
    }
    pause_ms(300);
    Shot turned;
    ASSERT_TRUE(press_f12(turned)) << read_file(output_);

    ASSERT_EQ(turned.rgb.size(), still[1].rgb.size());
    const int pixels = turned.width * turned.height;
    const int animated = changed(still[0], still[1]);
    const int moved = changed(still[1], turned);
    RecordProperty("changed_still", animated);
    RecordProperty("changed_turned", moved);
    // How much a turn changes depends on where in the room it ends (a fifth
    // to two fifths of the pixels in our runs); standing still changes some 3%.
    EXPECT_GT(moved, pixels / 6) << "the view turned (" << animated << " pixels change with nothing moved)";
    EXPECT_GT(moved, 3 * animated);
}

} // namespace
