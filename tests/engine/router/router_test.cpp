// A host's network as it often is: the server on a private network behind a
// router that masquerades it and forwards one UDP port (Net_Port) to it, and
// a player outside that knows only the router's address. The player enters
// and the game flows both ways; also with a firewall on the server's machine
// that lets in that port and what answers its own datagrams, nothing else;
// a player behind a router of its own joining a server with an address of
// its own; and both behind routers.
#include "engine/dedicated/piped_program.h"

#include "net/udp_protocol.h"
#include "support/scratch_dir.h"
#include "support/skip_or_fail.h"
#include "tests/e2e/demo_base.h"
#include "tools/fake_client/fake_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Bounds for a loaded machine; starting and joining take about a second here.
constexpr double START_SECONDS = 20.0;
constexpr double JOIN_SECONDS = 30.0;
constexpr int PORT = 27960;
constexpr const char* IP = "/usr/sbin/ip";
constexpr const char* NFT = "/usr/sbin/nft";
constexpr const char* SERVER_ADDRESS = "10.77.1.2";
constexpr const char* ROUTER_INSIDE = "10.77.1.1";
constexpr const char* ROUTER_OUTSIDE = "198.51.100.1";
constexpr const char* PLAYER_ADDRESS = "198.51.100.2"; // the player's, or its router's
constexpr const char* RENTED_ADDRESS = "198.51.100.3";  // a server with an address of its own
constexpr const char* PLAYER_ROUTER = "192.168.7.1";
constexpr const char* PLAYER_HOME = "192.168.7.2";

bool run(const std::string& command)
{
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// The namespaces of one case, named apart from any other run's; all of them
// (and the links in them) go when it does, whatever the outcome.
class Network {
public:
    Network()
    {
        std::random_device seed;
        char token[8];
        std::snprintf(token, sizeof token, "%05x", seed() & 0xFFFFF);
        tag_ = token;
    }
    ~Network()
    {
        for (const std::string& ns : made_) {
            run(std::string(IP) + " netns del " + ns);
        }
    }
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // "h" the server's machine, "r" a router in front of it, "o" the player's
    // machine, "p" a router in front of that.
    std::string ns(char role) const { return "ostrel-" + tag_ + "-" + role; }
    // The end in `role` of the cable to `other`.
    std::string link(char role, char other) const { return std::string("o") + role + other + tag_; }

    bool add(char role)
    {
        if (!run(std::string(IP) + " netns add " + ns(role))) {
            return false;
        }
        made_.push_back(ns(role));
        return in(role, std::string(IP) + " link set lo up");
    }
    bool in(char role, const std::string& command) const
    {
        return run(std::string(IP) + " netns exec " + ns(role) + " " + command);
    }
    // A cable between two namespaces, with an address at each end.
    bool cable(char a, const std::string& a_address, char b, const std::string& b_address)
    {
        return run(std::string(IP) + " link add " + link(a, b) + " type veth peer name " + link(b, a)) &&
               run(std::string(IP) + " link set " + link(a, b) + " netns " + ns(a)) &&
               run(std::string(IP) + " link set " + link(b, a) + " netns " + ns(b)) &&
               in(a, std::string(IP) + " addr add " + a_address + "/24 dev " + link(a, b)) &&
               in(a, std::string(IP) + " link set " + link(a, b) + " up") &&
               in(b, std::string(IP) + " addr add " + b_address + "/24 dev " + link(b, a)) &&
               in(b, std::string(IP) + " link set " + link(b, a) + " up");
    }
    bool rules(char role, const std::string& ruleset, const fs::path& file) const
    {
        std::ofstream(file) << ruleset;
        return in(role, std::string(NFT) + " -f " + file.string());
    }

private:
    std::string tag_;
    std::vector<std::string> made_;
};

// A fake player in a child process that enters the namespace; the updates it
// decoded within the time (it stops at `enough`), or -1 when it could not run.
int32_t updates_seen_from(const std::string& ns, const char* server, int32_t enough, double seconds)
{
    int result_pipe[2];
    if (pipe(result_pipe) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(result_pipe[0]);
        int32_t seen = -1;
        const int here = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (here >= 0 && setns(here, CLONE_NEWNET) == 0) {
            // Its text addresses name the forwarded port.
            UDPProtocol protocol(PORT, 0);
            if (protocol.setup() == 0) {
                fake_client::Options options;
                options.name = "counter";
                fake_client::FakeClient player(&protocol, server, options);
                const piped::Clock::time_point end = piped::after(seconds);
                for (int n = 0; n < 100000 && piped::Clock::now() < end && player.updates_received < enough; ++n) {
                    if (player.connect()) {
                        player.receive();
                        player.send_input();
                        player.flush();
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                seen = player.updates_received;
                player.close();
            }
        }
        (void)!write(result_pipe[1], &seen, sizeof seen);
        _exit(0);
    }
    close(result_pipe[1]);
    int32_t seen = -1;
    pollfd p{result_pipe[0], POLLIN, 0};
    if (pid > 0 && poll(&p, 1, static_cast<int>((seconds + 10.0) * 1000)) == 1 &&
        read(result_pipe[0], &seen, sizeof seen) != static_cast<ssize_t>(sizeof seen)) {
        seen = -1;
    }
    close(result_pipe[0]);
    if (pid > 0) {
        kill(pid, SIGKILL); // ended already, or stuck
        waitpid(pid, nullptr, 0);
    }
    return seen;
}

enum Layout {
    SERVER_BEHIND_ROUTER, // forwarding Net_Port; the player has an address of its own
    PLAYER_BEHIND_ROUTER, // the server has an address of its own
    BOTH_BEHIND_ROUTERS,  // a host at home, a friend at home
};

class Router : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(OSTREL_PROGRAM) || e2e::demo_base().empty()) {
            SKIP_OR_FAIL("no program or demo base to run: " << OSTREL_PROGRAM);
        }
        if (!fs::exists(NFT)) {
            SKIP_OR_FAIL("nft is not installed (scripts/deps.sh installs it)");
        }
        ASSERT_FALSE(scratch_.root().empty()) << "no scratch folder";
    }

    // The machines as a case lays them out, and when asked, a firewall on the server's machine.
    void build(Network& net, Layout layout, bool firewall)
    {
        const char first = layout == PLAYER_BEHIND_ROUTER ? 'p' : 'r';
        if (!net.add(first)) {
            SKIP_OR_FAIL("ip netns is not permitted here (needs root and iproute2)");
        }
        ASSERT_TRUE(net.add('h'));
        ASSERT_TRUE(net.add('o'));
        if (layout == BOTH_BEHIND_ROUTERS) {
            ASSERT_TRUE(net.add('p'));
            ASSERT_TRUE(net.cable('h', SERVER_ADDRESS, 'r', ROUTER_INSIDE));
            ASSERT_TRUE(net.in('h', std::string(IP) + " route add default via " + ROUTER_INSIDE));
            ASSERT_TRUE(net.cable('p', PLAYER_ADDRESS, 'r', ROUTER_OUTSIDE));
            ASSERT_TRUE(net.cable('o', PLAYER_HOME, 'p', PLAYER_ROUTER));
            ASSERT_TRUE(net.in('o', std::string(IP) + " route add default via " + PLAYER_ROUTER));
            ASSERT_TRUE(net.in('r', "sysctl -q -w net.ipv4.ip_forward=1"));
            ASSERT_TRUE(net.in('p', "sysctl -q -w net.ipv4.ip_forward=1"));
            const std::string outside = net.link('r', 'p');
            ASSERT_TRUE(masquerade(net, 'r', net.link('r', 'h'), outside,
                                   "    iifname \"" + outside + "\" udp dport " + std::to_string(PORT) + " dnat to " +
                                       SERVER_ADDRESS + "\n"));
            ASSERT_TRUE(masquerade(net, 'p', net.link('p', 'o'), net.link('p', 'r'), ""));
        } else if (layout == SERVER_BEHIND_ROUTER) {
            ASSERT_TRUE(net.cable('h', SERVER_ADDRESS, 'r', ROUTER_INSIDE));
            ASSERT_TRUE(net.in('h', std::string(IP) + " route add default via " + ROUTER_INSIDE));
            ASSERT_TRUE(net.cable('o', PLAYER_ADDRESS, 'r', ROUTER_OUTSIDE));
            // The outside reaches the private network only as the Internet does: through the forward.
            ASSERT_TRUE(net.in('o', std::string(IP) + " route add default via " + ROUTER_OUTSIDE));
            ASSERT_TRUE(net.in('r', "sysctl -q -w net.ipv4.ip_forward=1"));
            const std::string outside = net.link('r', 'o');
            ASSERT_TRUE(masquerade(net, 'r', net.link('r', 'h'), outside,
                                   "    iifname \"" + outside + "\" udp dport " + std::to_string(PORT) + " dnat to " +
                                       SERVER_ADDRESS + "\n"));
        } else {
            ASSERT_TRUE(net.cable('h', RENTED_ADDRESS, 'p', PLAYER_ADDRESS));
            ASSERT_TRUE(net.cable('o', PLAYER_HOME, 'p', PLAYER_ROUTER));
            ASSERT_TRUE(net.in('o', std::string(IP) + " route add default via " + PLAYER_ROUTER));
            ASSERT_TRUE(net.in('p', "sysctl -q -w net.ipv4.ip_forward=1"));
            ASSERT_TRUE(masquerade(net, 'p', net.link('p', 'o'), net.link('p', 'h'), ""));
        }
        if (firewall) {
            ASSERT_TRUE(net.rules('h',
                                  "table inet host {\n"
                                  "  chain input { type filter hook input priority filter; policy drop;\n"
                                  "    ct state established,related accept\n"
                                  "    iifname \"lo\" accept\n"
                                  "    udp dport " + std::to_string(PORT) + " accept\n  }\n"
                                  "}\n",
                                  scratch_.root() / "host.nft"))
                << "nft refused the host's rules";
        }
    }

    // A router in `role` that masquerades its inside network out of `outside`
    // and forwards from outside only what answers the inside, or `forwards`
    // (prerouting rules).
    bool masquerade(const Network& net, char role, const std::string& inside, const std::string& outside,
                    const std::string& forwards)
    {
        return net.rules(role,
                         "table ip nat {\n"
                         "  chain prerouting { type nat hook prerouting priority dstnat; policy accept;\n" +
                             forwards +
                             "  }\n"
                             "  chain postrouting { type nat hook postrouting priority srcnat; policy accept;\n"
                             "    oifname \"" + outside + "\" masquerade\n  }\n"
                             "}\n"
                             "table ip filter {\n"
                             "  chain forward { type filter hook forward priority filter; policy drop;\n"
                             "    ct state established,related accept\n"
                             "    iifname \"" + inside + "\" oifname \"" + outside + "\" accept\n"
                             "    iifname \"" + outside + "\" ct status dnat accept\n  }\n"
                             "}\n",
                         scratch_.root() / (std::string(1, role) + ".nft"));
    }

    // A folder of its own holding a copy of the demo base; main.cfg holds the given lines.
    fs::path folder(const std::string& name, const std::string& main_cfg = "")
    {
        const fs::path f = scratch_.root() / name;
        std::string error;
        EXPECT_TRUE(e2e::copy_demo_base(f / "kavrin", error, main_cfg)) << error;
        return f;
    }

    piped::Program& start(const Network& net, char role, const std::vector<std::string>& options,
                          const fs::path& in_folder, const std::vector<std::string>& unset,
                          const std::vector<std::string>& set)
    {
        std::vector<std::string> argv = {IP, "netns", "exec", net.ns(role), OSTREL_PROGRAM};
        argv.insert(argv.end(), options.begin(), options.end());
        programs_.push_back(std::make_unique<piped::Program>());
        EXPECT_TRUE(programs_.back()->start(argv, in_folder, unset, set));
        return *programs_.back();
    }

    // Types Status until the player's line shows a measured round trip: that line, or empty.
    static std::string status_with_round_trip(piped::Program& server)
    {
        std::string line;
        for (int tries = 0; tries < 40; ++tries) {
            const size_t seen = server.output().size();
            server.type("Status");
            if (!server.wait_output("in game", 5.0)) {
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            std::istringstream lines(server.output().substr(seen));
            for (std::string l; std::getline(lines, l);) {
                if (l.find(std::string(PLAYER_ADDRESS) + ":") != std::string::npos) {
                    line = l;
                }
            }
            // "far  198.51.100.2:40312  23  0.0%  0:00:05": a number after the address.
            std::istringstream words(line);
            std::string number, name, address, rtt;
            words >> number >> name >> address >> rtt;
            if (!rtt.empty() && rtt != "-") {
                return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return "";
    }

    scratch::ScratchDir scratch_{"ostrel_router_"};
    std::vector<std::unique_ptr<piped::Program>> programs_;
};

TEST_F(Router, APlayerOutsideEntersThroughTheOneForwardedPort)
{
    struct Case {
        const char* why;
        const char* name;
        Layout layout;
        bool firewall;
    };
    const Case cases[] = {
        {"the router's port forward", "forward", SERVER_BEHIND_ROUTER, false},
        {"the same with a firewall on the server's machine that opens only Net_Port", "firewall",
         SERVER_BEHIND_ROUTER, true},
        // The player's router lets in only answers from the very port it sent
        // to, and keeps a record of what it refused, so the player's datagrams
        // to the server's socket for it leave from another port than its
        // request did: the server goes on with that port.
        {"a server with an address of its own, the player behind a router", "rented", PLAYER_BEHIND_ROUTER, false},
        // Each router lets in only what answers the very address and port its
        // side sent to, and the server's forwards Net_Port alone: the one flow
        // between the player's port and Net_Port is all that passes.
        {"both behind routers, a firewall on the server's machine", "homes", BOTH_BEHIND_ROUTERS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Network net;
        ASSERT_NO_FATAL_FAILURE(build(net, c.layout, c.firewall));
        if (IsSkipped()) {
            return;
        }
        const char* const server_address = c.layout == PLAYER_BEHIND_ROUTER ? RENTED_ADDRESS : ROUTER_OUTSIDE;
        const std::string run_name = c.name;
        piped::Program& server =
            start(net, 'h', {"-dedicated", "-set", "Net_Port", std::to_string(PORT)}, folder("server_" + run_name),
                  {"DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY"}, {});
        ASSERT_TRUE(server.wait_output("Server: Loading map 'demo'", START_SECONDS)) << server.output() << server.errors();

        const fs::path player_folder =
            folder("player_" + run_name, "Set Client_Name far\nConnect " + std::string(server_address) + ":" +
                                             std::to_string(PORT) + "\n");
        piped::Program& player =
            start(net, 'o', {"-nosound", "-log", "-set", "Log_Filter", "mMwel", "-set", "MaxFPS", "30"}, player_folder, {},
                  {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "OSTREL_NO_MESSAGE_BOX=1", "OSTREL_FRAMES=3000"});
        const fs::path log = player_folder / "kavrin.log";
        EXPECT_TRUE(piped::wait_file(log, "Client: Accepted to 'Kavrin engine demo'", JOIN_SECONDS)) << read_file(log);
        EXPECT_TRUE(server.wait_output("Server: Client accepted", JOIN_SECONDS)) << server.output();

        // The server hears the player at its own address, and the player's acknowledgements come back.
        EXPECT_NE(status_with_round_trip(server), "") << server.output();
        // The world's updates reach a player out there.
        EXPECT_GE(updates_seen_from(net.ns('o'), server_address, 20, JOIN_SECONDS), 20);

        server.type("Quit");
        EXPECT_EQ(server.wait_exit(START_SECONDS), 0) << server.output();
        player.stop();
        programs_.clear();
    }
}

} // namespace
