// Both programs end within seconds when their X display goes away, with one
// line that says so, also while another program holds the server's port (so
// that their own server runs without a listening socket): the OpenGL program
// spun for ever there, inside the shutdown that Xlib's exit started. Each run
// has an X server of its own, which the test ends.
#include "support/program_process.h"
#include "support/held_port.h"
#include "support/scratch_dir.h"
#include "support/skip_or_fail.h"
#include "support/x_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using program_process::read_file;
using x_window::run;

// The session: the player joins the program's own server and plays the demo
// level; the screenshot tells the test that the level is being drawn.
constexpr const char* LOSS_MAIN_CFG = "Set Client_Administrator True\nConnect local\nWait 5\nMap demo\nWait 10\nScreenShot\n";

// An X server on a display number of its own (Xvfb picks a free one).
class OwnXServer {
public:
    OwnXServer() = default;
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    ~OwnXServer() { end(); }

    // False when it could not start or named no display within 20 s.
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (pid_ > 0 && poll(&p, 1, 20000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        close(fds[0]);
        display_ = number.empty() ? "" : ":" + number;
        return pid_ > 0 && !display_.empty();
    }
    const std::string& display() const { return display_; }
    // Ends it, as its server's end or a lost connection would.
    void end()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct LossCase {
    const char* name;
    const char* program;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class DisplayLoss : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override
    {
        if (!run("command -v Xvfb > /dev/null")) {
            SKIP_OR_FAIL("needs Xvfb");
        }
        scratch_ = std::make_unique<scratch::ScratchDir>("ostrel_display_loss_");
        work_ = scratch_->root();
        ASSERT_FALSE(work_.empty()) << "no scratch folder";
        fs::copy(fs::path(OSTREL_DEMO_DIR) / "kavrin", work_ / "kavrin", fs::copy_options::recursive);
        fs::remove_all(work_ / "kavrin" / "shots");
        fs::remove_all(work_ / "kavrin" / "config");
        std::ofstream(work_ / "kavrin" / "main.cfg") << LOSS_MAIN_CFG;
    }
    void TearDown() override
    {
        program_.stop();
        x_.end();
        scratch_.reset();
    }
    std::string output() const { return read_file(work_ / "output.txt"); }

    std::unique_ptr<scratch::ScratchDir> scratch_;
    fs::path work_;
    OwnXServer x_;
    program_process::Program program_;
};

TEST_P(DisplayLoss, TheProgramEndsWithinSecondsOfItsDisplay)
{
    const HeldPort held;
    ASSERT_GT(held.port(), 0);
    ASSERT_TRUE(x_.start()) << "Xvfb gave no display";
    const std::string command = "cd '" + work_.string() + "' && exec env DISPLAY=" + x_.display() +
                                " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1 LP_NUM_THREADS=2 '" +
                                GetParam().program + "' -set Net_Port " + std::to_string(held.port()) +
                                " -log -width 320 -height 240 > output.txt 2>&1";
    program_process::ShotWatch shots(work_ / "kavrin" / "shots");
    ASSERT_TRUE(program_.start(command));
    int code = 0;
    bool drawing = false;
    Shot shot;
    for (int i = 0; i < 600 && !drawing; ++i) {
        ASSERT_FALSE(program_.ended_within(50, code)) << "ended before its display did:\n" << output();
        drawing = shots.next(shot, 1);
    }
    ASSERT_TRUE(drawing) << output();
    EXPECT_NE(output().find("WinSock error 98"), std::string::npos) << "the port was not held:\n" << output();

    const auto lost = std::chrono::steady_clock::now();
    x_.end();
    ASSERT_TRUE(program_.ended_within(30000, code)) << "still running 30 s after its display ended:\n" << output();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lost).count();
    RecordProperty("seconds_to_end", std::to_string(seconds));
    EXPECT_EQ(code, 1) << output();
    EXPECT_NE(output().find("Error: Kavrin: lost the display \"" + x_.display() + "\""), std::string::npos)
        << output();
    EXPECT_NE(read_file(work_ / "kavrin.log").find("lost the display"), std::string::npos) << "in the log too";
}

INSTANTIATE_TEST_SUITE_P(Programs, DisplayLoss,
                         ::testing::Values(LossCase{"software", OSTREL_PROGRAM},
                                           LossCase{"opengl", OSTREL_GL_PROGRAM}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return info.param.name; });

} // namespace
