// What a player meets when the program starts and ends: the greeting on a
// 640-pixel screen, start-up that names a missing or damaged font, a log
// that grows while the program runs, and termination signals that end it
// through the orderly shutdown.
#include "demo_run.h"
#include "tools/assets/small_font.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using demo_run::read_file;

// The text of every `Echo "..."` line of a command file.
std::vector<std::string> echoed(const std::string& commands)
{
    std::vector<std::string> lines;
    std::istringstream in(commands);
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        if (line.rfind("Echo ", 0) == 0 && open != std::string::npos && close > open) {
            lines.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    return lines;
}

// The index of the first output line that holds `text`, or -1.
int line_of(const std::string& output, const std::string& text)
{
    std::istringstream in(output);
    int n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        if (line.find(text) != std::string::npos) {
            return n;
        }
    }
    return -1;
}

TEST(DemoStart, TheGreetingFitsTheScreenAndSaysHowToCloseTheConsole)
{
    const fs::path base = OSTREL_DEMO_BASE;
    const std::vector<std::string> lines = echoed(read_file(base / "main.cfg"));
    ASSERT_GE(lines.size(), 2u);
    bool tells_escape = false;
    for (const std::string& line : lines) {
        // The console's font has one advance for every character.
        EXPECT_LE(static_cast<int>(line.size()) * tools::SMALL_FONT_ADVANCE, 640) << line;
        tells_escape = tells_escape || line.find("Escape closes") != std::string::npos;
        // The console's input line takes the key left of 1: only Escape closes it.
        EXPECT_EQ(line.find("or Escape close"), std::string::npos) << line;
    }
    EXPECT_TRUE(tells_escape) << "the greeting says how to close the console";
    // The console's input line takes the key that opens it; Escape reaches the bindings.
    const std::string keys = read_file(base / "keys.cfg");
    EXPECT_NE(keys.find("KeyDef Escape Console"), std::string::npos) << keys;
    EXPECT_NE(keys.find("KeyDef Tilde Console"), std::string::npos) << keys;
}

TEST(DemoStart, AFontThatIsMissingOrDamagedIsNamedBeforeTheScreenFails)
{
    const std::string font = read_file(fs::path(OSTREL_DEMO_BASE) / "small.fnt");
    ASSERT_GT(font.size(), 64u);
    struct Case {
        const char* what;
        bool present;
        std::string bytes;
        const char* message;
    } const cases[] = {
        {"missing", false, "", "Client: Can't find the font 'small.fnt'"},
        {"cut in its glyph records", true, font.substr(0, 40), "Client: The font 'small.fnt' is damaged"},
        {"cut in its pixels", true, font.substr(0, font.size() - 10), "Client: The font 'small.fnt' is damaged"},
        {"not a font", true, std::string(200, 'x'), "Client: The font 'small.fnt' is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const scratch::ScratchDir folder("ostrel_demo_font_");
        const fs::path& run = folder.root();
        // Start-up stops at the screen, before anything else of the base is read.
        fs::create_directories(run / "kavrin");
        if (c.present) {
            std::ofstream(run / "kavrin" / "small.fnt", std::ios::binary) << c.bytes;
        }
        const int status = std::system(("OSTREL_FRAMES=5 timeout 60 sh -c \"" +
                                        demo_run::program_command(run, "-width 640 -height 480") + "\"")
                                           .c_str());
        const std::string out = read_file(run / "out.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << out;
        const int named = line_of(out, c.message);
        const int screen = line_of(out, "ScreenManager init error");
        EXPECT_GE(named, 0) << out;
        EXPECT_LT(named, screen) << out;
        EXPECT_LT(named, line_of(out, "Can't initialize video")) << out;
    }
}

TEST(DemoStart, TheLogGrowsWhileThePlayIsOnAndSignalsEndItInOrder)
{
    struct Case {
        const char* what;
        std::vector<int> signals;
        bool sigint_ignored;
    } const cases[] = {
        {"SIGINT", {SIGINT}, false},
        {"SIGTERM", {SIGTERM}, false},
        // Signals sent together are one request (as a terminal's Ctrl+C that
        // reaches a wrapper and the program): only one that comes well after
        // the first ends the program at once (script_fault_test).
        {"SIGINT twice", {SIGINT, SIGINT}, false},
        {"SIGTERM after SIGINT", {SIGINT, SIGTERM}, false},
        {"SIGINT to a background job", {SIGINT}, true},
        {"SIGTERM to a background job", {SIGTERM}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const scratch::ScratchDir folder("ostrel_demo_signal_");
        const fs::path& run = folder.root();
        demo_run::copy_base(run / "kavrin");
        demo_run::RunningProgram demo(run, "-log -width 320 -height 240", c.sigint_ignored);
        ASSERT_TRUE(demo.started());
        // Written while the program runs, not only when it ends: up to 60 s.
        ASSERT_TRUE(demo.log_shows("Client: Loading map 'demo'", 1200))
            << "log:\n" << demo.log() << "\noutput:\n" << demo.output() << demo.errors();
        for (const int s : c.signals) {
            ASSERT_EQ(kill(demo.pid(), s), 0);
        }
        const int status = demo.wait_for_end(400);
        const std::string log = read_file(run / "kavrin.log");
        ASSERT_GE(status, 0) << "still running 20 s after the signal:\n" << log;
        EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(log.find("Log: Shutting down..."), std::string::npos) << log;
        EXPECT_EQ(log.find("Shutdown: Timeout"), std::string::npos) << log;
    }
}

} // namespace
