// The dedicated server as a host runs it: the built program with no display
// and no sound device, its console on standard input and output, players
// joining over UDP on 127.0.0.1 by port and by name, and bad ports refused.
#include "piped_program.h"

#include "support/held_port.h"
#include "support/scratch_dir.h"
#include "support/skip_or_fail.h"
#include "tests/e2e/demo_base.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Starting a program and loading the demo map take well under a second here;
// these bounds are for a loaded machine.
constexpr double START_SECONDS = 20.0;
constexpr double JOIN_SECONDS = 30.0;
constexpr double EXIT_SECONDS = 20.0;

// A port free a moment ago, for a server to take.
int free_port()
{
    HeldPort p;
    return p.port();
}

class Dedicated : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(OSTREL_PROGRAM) || e2e::demo_base().empty()) {
            SKIP_OR_FAIL("no program or demo base to run: " << OSTREL_PROGRAM);
        }
        ASSERT_FALSE(scratch_.root().empty()) << "no scratch folder";
    }

    // A folder of its own holding a copy of the demo base; main.cfg holds the given lines.
    fs::path folder(const std::string& name, const std::string& main_cfg = "")
    {
        const fs::path f = scratch_.root() / name;
        std::string error;
        EXPECT_TRUE(e2e::copy_demo_base(f / "kavrin", error, main_cfg)) << error;
        return f;
    }

    // The dedicated server with no display named and no SDL driver chosen.
    piped::Program& server(const std::vector<std::string>& options, const std::vector<std::string>& set = {})
    {
        std::vector<std::string> argv = {OSTREL_PROGRAM, "-dedicated"};
        argv.insert(argv.end(), options.begin(), options.end());
        programs_.push_back(std::make_unique<piped::Program>());
        EXPECT_TRUE(programs_.back()->start(argv, folder("server" + std::to_string(programs_.size())),
                                            {"DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY"},
                                            set));
        return *programs_.back();
    }

    // A headless player that runs its main.cfg; its console lines go to its kavrin.log.
    // every_message false: the log takes what it takes by default.
    fs::path player(const std::string& name, const std::string& main_cfg, bool every_message = true)
    {
        const fs::path f = folder(name, main_cfg);
        programs_.push_back(std::make_unique<piped::Program>());
        std::vector<std::string> words = {OSTREL_PROGRAM, "-nosound", "-log", "-set", "MaxFPS", "60"};
        if (every_message) {
            words.insert(words.end(), {"-set", "Log_Filter", "mMwel"});
        }
        EXPECT_TRUE(programs_.back()->start(
            words, f, {}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "OSTREL_NO_MESSAGE_BOX=1", "OSTREL_FRAMES=20000"}));
        return f / "kavrin.log";
    }

    static std::string joining(const std::string& name, const std::string& address)
    {
        return "Set Client_Name " + name + "\nConnect " + address + "\n";
    }

    scratch::ScratchDir scratch_{"ostrel_dedicated_"};
    std::vector<std::unique_ptr<piped::Program>> programs_;
};

TEST_F(Dedicated, StartsWithoutADisplayLoadsTheMapAndTakesItsConsoleFromStandardInput)
{
    const int port = free_port();
    piped::Program& s = server({"-set", "Net_Port", std::to_string(port)});
    ASSERT_TRUE(s.wait_output("Server: Loading map 'demo'", START_SECONDS)) << s.output() << s.errors();
    s.type("Set S_GameName");
    EXPECT_TRUE(s.wait_output("S_GameName String = 'Kavrin engine demo'", START_SECONDS)) << s.output();
    // A later Set of the port says when it counts.
    s.type("Set Net_Port 27961");
    EXPECT_TRUE(s.wait_output("Net_Port 27961 takes effect at the next start", START_SECONDS)) << s.output();
    // An error line goes to standard output and to standard error.
    s.type("Save ../outside");
    const std::string refused = "Error: Server: '../outside' is not a plain name";
    EXPECT_TRUE(s.wait_error(refused, START_SECONDS)) << s.errors();
    EXPECT_NE(s.output().find(refused), std::string::npos) << s.output();

    // The end of the input ends nothing.
    s.close_input();
    EXPECT_EQ(s.wait_exit(1.0), -1) << "ended with its input";
    EXPECT_TRUE(s.running());
}

// What the host types: a line too long is refused up to its end (its tail
// never runs as a command), and what the console echoes of a typed word shows
// control characters and bytes that are no UTF-8 by stand-ins.
TEST_F(Dedicated, TheHostsConsoleRefusesLongLinesAndEchoesWordsByStandIns)
{
    piped::Program& s = server({"-set", "Net_Port", std::to_string(free_port())});
    ASSERT_TRUE(s.wait_output("Server: Loading map 'demo'", START_SECONDS)) << s.output() << s.errors();
    s.type("Echo " + std::string(5000, 'A') + "Quit");
    EXPECT_TRUE(s.wait_output("Server: Console line refused: longer than 4096 characters", START_SECONDS)) << s.output();
    s.type("\"B\xE9" "d\x01\"");
    EXPECT_TRUE(s.wait_output("Console: Unknown command 'B\xEF\xBF\xBD" "d^A' !", START_SECONDS)) << s.output();
    s.type("Set \"Q\xC3\x28\x1b\"");
    EXPECT_TRUE(s.wait_output("Unknown variable 'Q\xEF\xBF\xBD(^[' !", START_SECONDS)) << s.output();
    EXPECT_EQ(s.wait_exit(0.5), -1) << "the tail of the long line ran";
    EXPECT_EQ(s.output().find("AAAA"), std::string::npos);
    s.type("Quit");
    EXPECT_EQ(s.wait_exit(EXIT_SECONDS), 0) << s.output();
}

TEST_F(Dedicated, HelpPrintsTheOptionsAndStartsNothing)
{
    for (const char* asked : {"--help", "-h"}) {
        programs_.push_back(std::make_unique<piped::Program>());
        piped::Program& p = *programs_.back();
        ASSERT_TRUE(p.start({OSTREL_PROGRAM, asked}, scratch_.root(), {"DISPLAY"}, {"SDL_VIDEODRIVER=dummy"}));
        EXPECT_EQ(p.wait_exit(EXIT_SECONDS), 0) << asked;
        EXPECT_NE(p.output().find("Usage: "), std::string::npos) << p.output();
        EXPECT_NE(p.output().find("-dedicated"), std::string::npos) << p.output();
        EXPECT_EQ(p.output().find("Loading"), std::string::npos) << p.output();
        EXPECT_FALSE(fs::exists(scratch_.root() / "kavrin.log"));
    }
}

TEST_F(Dedicated, EachWayToEndItGoesThroughTheShutdownWithCodeZero)
{
    struct Case {
        const char* why;
        const char* typed;
        int signal;
        const char* frames;
    };
    const Case cases[] = {
        {"Quit typed", "Quit", 0, nullptr},
        {"Exit typed", "Exit", 0, nullptr},
        {"Ctrl+C", nullptr, SIGINT, nullptr},
        {"a service manager's stop", nullptr, SIGTERM, nullptr},
        {"the frame limit", nullptr, 0, "OSTREL_FRAMES=20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        piped::Program& s = server({"-set", "Net_Port", std::to_string(free_port()), "-log"},
                                   c.frames != nullptr ? std::vector<std::string>{c.frames} : std::vector<std::string>{});
        ASSERT_TRUE(s.wait_output("Server: Loading map 'demo'", START_SECONDS)) << s.output() << s.errors();
        if (c.typed != nullptr) {
            s.type(c.typed);
        }
        if (c.signal != 0) {
            s.signal(c.signal);
        }
        EXPECT_EQ(s.wait_exit(EXIT_SECONDS), 0) << s.output() << s.errors();
        const std::string log = read_file(scratch_.root() / ("server" + std::to_string(programs_.size())) / "kavrin.log");
        EXPECT_NE(log.find("Log: Shutting down..."), std::string::npos) << log;
    }
}

// The host's console as a named pipe, or bans.txt as one, in the base: the
// start names them and goes on (opening one to see whether it is an archive
// would wait for ever).
TEST_F(Dedicated, NamedPipesInTheBaseAreSkippedWithALineNamingThem)
{
    const fs::path f = folder("pipes");
    for (const char* name : {"console", "bans.txt"}) {
        ASSERT_EQ(mkfifo((f / "kavrin" / name).c_str(), 0600), 0) << name;
    }
    programs_.push_back(std::make_unique<piped::Program>());
    piped::Program& s = *programs_.back();
    ASSERT_TRUE(s.start({OSTREL_PROGRAM, "-dedicated", "-set", "Net_Port", std::to_string(free_port())}, f,
                        {"DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY"}));
    ASSERT_TRUE(s.wait_output("Server: Loading map 'demo'", START_SECONDS)) << s.output() << s.errors();
    for (const char* line : {"Warning: Kavrin: 'kavrin/console' is not a regular file: skipped",
                             "Warning: Kavrin: 'kavrin/bans.txt' is not a regular file: skipped",
                             "Server: 'kavrin/bans.txt' is not a file"}) {
        EXPECT_NE(s.output().find(line), std::string::npos) << line << "\n" << s.output();
    }
    s.type("Quit");
    EXPECT_EQ(s.wait_exit(EXIT_SECONDS), 0) << s.output();
}

// A start that waits (here on a response file that is a pipe nobody writes)
// has no frame to take a signal's request: the signal ends it at once.
TEST_F(Dedicated, ASignalEndsAStartThatWaits)
{
    const fs::path f = folder("waiting");
    const fs::path options = f / "options";
    ASSERT_EQ(mkfifo(options.c_str(), 0600), 0);
    programs_.push_back(std::make_unique<piped::Program>());
    piped::Program& s = *programs_.back();
    ASSERT_TRUE(s.start({OSTREL_PROGRAM, "-dedicated", "@options"}, f,
                        {"DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY"}));
    // A writer's open that does not wait succeeds once the program has the pipe open to read.
    int writer = -1;
    for (const piped::Clock::time_point end = piped::after(START_SECONDS); writer < 0 && piped::Clock::now() < end;) {
        writer = open(options.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_GE(writer, 0) << "the program never opened its response file";
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(EXIT_SECONDS), 128 + SIGTERM) << s.output() << s.errors();
    EXPECT_NE(s.errors().find("Kavrin: stopped by signal 15"), std::string::npos) << s.errors();
    close(writer);
}

TEST_F(Dedicated, TwoServersOnTwoPortsEachJoinedByItsOwnPlayerByPortAndByName)
{
    const int port_a = free_port();
    const int port_b = free_port();
    ASSERT_NE(port_a, port_b);
    piped::Program& a = server({"-set", "Net_Port", std::to_string(port_a), "-set", "S_GameName", "Lantern Keep"});
    piped::Program& b = server({"-set", "Net_Port", std::to_string(port_b), "-set", "S_GameName", "Moss Hall"});
    ASSERT_TRUE(a.wait_output("Server: Loading map 'demo'", START_SECONDS)) << a.output() << a.errors();
    ASSERT_TRUE(b.wait_output("Server: Loading map 'demo'", START_SECONDS)) << b.output() << b.errors();

    const fs::path by_port = player("p1", joining("p1", "127.0.0.1:" + std::to_string(port_a)));
    const fs::path by_name = player("p2", joining("p2", "localhost:" + std::to_string(port_b)));
    EXPECT_TRUE(piped::wait_file(by_port, "Client: Accepted to 'Lantern Keep'", JOIN_SECONDS)) << read_file(by_port);
    EXPECT_TRUE(piped::wait_file(by_name, "Client: Accepted to 'Moss Hall'", JOIN_SECONDS)) << read_file(by_name);
    EXPECT_TRUE(a.wait_output("Server: Client accepted", JOIN_SECONDS)) << a.output();
    EXPECT_TRUE(b.wait_output("Server: Client accepted", JOIN_SECONDS)) << b.output();

    // Each server lets its player go as it shuts down, and ends at once.
    a.type("Quit");
    b.type("Quit");
    EXPECT_EQ(a.wait_exit(EXIT_SECONDS), 0) << a.output();
    EXPECT_EQ(b.wait_exit(EXIT_SECONDS), 0) << b.output();
    EXPECT_EQ(a.output().find("Shutdown: Timeout"), std::string::npos);
}

TEST_F(Dedicated, APortItCannotServeOnEndsItWithALineNamingThePort)
{
    HeldPort held;
    ASSERT_NE(held.port(), 0);
    struct Case {
        std::string why;
        std::string port;
        std::string named;
    };
    const Case cases[] = {
        {"port 0", "0", "'0'"},
        {"a port above 65535", "70000", "'70000'"},
        {"not a number", "abc", "'abc'"},
        {"a port another program holds", std::to_string(held.port()), std::to_string(held.port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        piped::Program& s = server({"-set", "Net_Port", c.port});
        const int code = s.wait_exit(EXIT_SECONDS);
        EXPECT_NE(code, 0);
        EXPECT_NE(code, -1) << "still running";
        EXPECT_NE(s.errors().find("Server: Can't serve on UDP port " + c.named), std::string::npos) << s.errors();
        EXPECT_EQ(s.output().find("Loading map"), std::string::npos);
    }
}

TEST_F(Dedicated, BadConnectInputSaysWhyAndKeepsTheConnection)
{
    const int port = free_port();
    piped::Program& s = server({"-set", "Net_Port", std::to_string(port)});
    ASSERT_TRUE(s.wait_output("Server: Loading map 'demo'", START_SECONDS)) << s.output() << s.errors();
    // After the join, each bad Connect; then a command the server answers, which only a joined client gets.
    const fs::path log = player("p1", joining("p1", "localhost:" + std::to_string(port)) +
                                          "Wait 100\n"
                                          "Connect nosuchhost.invalid\n"
                                          "Connect localhost:0\n"
                                          "Connect localhost:70000\n"
                                          "Connect localhost:abc\n"
                                          "Server Set S_GameName\n");
    ASSERT_TRUE(piped::wait_file(log, "S_GameName String = ", JOIN_SECONDS)) << read_file(log);
    const std::string seen = read_file(log);
    for (const char* line : {"Warning: Client: Can't find the address of 'nosuchhost.invalid'",
                             "Warning: Client: '0' is not a port from 1 to 65535",
                             "Warning: Client: '70000' is not a port from 1 to 65535",
                             "Warning: Client: 'abc' is not a port from 1 to 65535"}) {
        EXPECT_NE(seen.find(line), std::string::npos) << line << "\n" << seen;
    }
    EXPECT_EQ(seen.find("Client: Cancelling connect"), std::string::npos) << seen;
    s.type("Quit");
    EXPECT_EQ(s.wait_exit(EXIT_SECONDS), 0) << s.output();
}

// The host's console over real players: one that quits says goodbye and is
// seen leaving at once (not after the 30 s of silence that a lost line
// waits), Kick and Ban reach the player's program with their reason, a
// banned address stays out until Unban, and the server's own shutdown lets
// the players in go at once.
TEST_F(Dedicated, PlayersLeaveAreKickedAndBannedAndToldWhenTheServerCloses)
{
    const int port = free_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    piped::Program& s = server({"-set", "Net_Port", std::to_string(port)});
    ASSERT_TRUE(s.wait_output("Server: Loading map 'demo'", START_SECONDS)) << s.output() << s.errors();

    const fs::path leaver = player("leaver", joining("leaver", address));
    piped::Program& leaver_program = *programs_.back();
    // The player's join, kick and refusal reach its log and its standard
    // output, where a host running it looks, without a filter of its own.
    const fs::path kicked = player("kicked", joining("kicked", address), false);
    piped::Program& kicked_program = *programs_.back();
    const fs::path banned = player("banned", joining("banned", address));
    for (const fs::path& log : {leaver, kicked, banned}) {
        ASSERT_TRUE(piped::wait_file(log, "Client: Accepted to ", JOIN_SECONDS)) << read_file(log);
    }

    // Ctrl+C ends a player's program through its shutdown, which says goodbye.
    leaver_program.signal(SIGINT);
    EXPECT_EQ(leaver_program.wait_exit(EXIT_SECONDS), 0);
    EXPECT_TRUE(s.wait_output(") left", JOIN_SECONDS)) << s.output();
    EXPECT_NE(s.output().find("Server: leaver ("), std::string::npos) << s.output();

    s.type("Kick kicked too noisy");
    EXPECT_TRUE(piped::wait_file(kicked, "Client: Kicked by the host: too noisy", JOIN_SECONDS)) << read_file(kicked);
    EXPECT_TRUE(kicked_program.wait_output("Client: Kicked by the host: too noisy", JOIN_SECONDS))
        << kicked_program.output();
    EXPECT_NE(kicked_program.output().find("Client: Accepted to "), std::string::npos) << kicked_program.output();
    EXPECT_TRUE(s.wait_output("Server: Kicked kicked (", JOIN_SECONDS)) << s.output();

    s.type("Ban 127.0.0.0/8");
    EXPECT_TRUE(piped::wait_file(banned, "Client: Kicked by the host: banned", JOIN_SECONDS)) << read_file(banned);
    const fs::path refused = player("refused", joining("refused", address), false);
    EXPECT_TRUE(piped::wait_file(refused, "Client: Rejected (banned)", JOIN_SECONDS)) << read_file(refused);
    EXPECT_TRUE(s.wait_output("Server: Client rejected (banned)", JOIN_SECONDS)) << s.output();

    s.type("Unban 127.0.0.0/8");
    const fs::path last = player("last", joining("last", address));
    ASSERT_TRUE(piped::wait_file(last, "Client: Accepted to ", JOIN_SECONDS)) << read_file(last);
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(EXIT_SECONDS), 0) << s.output() << s.errors();
    EXPECT_TRUE(piped::wait_file(last, "Client: The server closed the connection", JOIN_SECONDS)) << read_file(last);
    // Each leave was told: none waited for the silence of a lost connection.
    EXPECT_EQ(s.output().find("Connection lost"), std::string::npos) << s.output();
}

} // namespace
