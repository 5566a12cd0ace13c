// client_real_server <seconds>: the engine's server on the UDP port with the
// map "rooms" of the current folder and a spawning script; ends with 0 once a
// spawned client holds the Forward axis and acknowledges the server's updates,
// then says goodbye as its program quits.
#include "core/config_variable.h"
#include "core/print.h"
#include "core/share_manager.h"
#include "core/sine_table.h"
#include "core/timer.h"
#include "fsys/fsys.h"
#include "host/host_clock.h"
#include "net/hive.h"
#include "net/net_socket.h"
#include "net/udp_protocol.h"
#include "listening.h"
#include "server/server.h"
#include "tests/support/spawn_script.h"
#include "tools/kasm/script_world.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// Exit codes: 2 when the scripts, the file system, UDP or the map fail to start; 0 when the
// spawned player's socket closes; 1 when time runs out or the player's slot is freed first.
int main(int argc, char** argv)
{
    // atof gives 0 for text that isn't a number, so both loops end at once and the run gives up
    // with 1.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    print_init();
    const kasm::Assembly scripts = kasm::assemble_world(SPAWN_SCRIPT, "game");
    if (!scripts.ok()) {
        std::fprintf(stderr, "server: scripts do not assemble\n");
        return 2;
    }
    // The assembled scripts are written under k/ together with a list that names them, and an
    // empty initial.ksv is created. All of this goes in the current folder before the file system
    // is mounted on it.
    std::filesystem::create_directories("k");
    const std::vector<uint8_t> bytes = scripts.bytes();
    std::ofstream("k/game.kob", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream("k/koblist.txt") << "textualKOBlist,version000\n1\nk/game.kob\n";
    std::ofstream("initial.ksv").flush();

    // The globals are set up in this order before the server exists. Any failure here ends with 2
    // and prints nothing.
    cvar_list = new ConfigVariableList;
    cvar_list->link(CVTYPE_STRING, 0x40, "Base", nullptr, 1)->set_string("kavrin");
    fsys = new FSys;
    sine_table = new SineTable;
    if (fsys->init() == 0 || fsys->mount("", 1, 0) == 0 || sine_table->init(4096) == 0) {
        return 2;
    }
    ShareManager share;
    Hive hive;
    NetProtocol* const udp = udp_protocol_create();
    if (udp == nullptr) {
        std::fprintf(stderr, "server: no UDP\n");
        return 2;
    }
    hive.add_protocol(udp);
    // The port is announced only after UDP is added to the hive and before the map starts.
    if (!say_listening(udp)) {
        return 2;
    }
    int code = 1;
    {
        // Scoped so that the Server is destroyed before hive.shutdown runs.
        Server server;
        if (server.init(&hive, &share) == 0 || server.start_map("rooms", nullptr) == 0) {
            std::fprintf(stderr, "server: can't start the map\n");
            return 2;
        }
        const double start = sys_time();
        int player = -1;
        // First phase: frames run until a slot is spawned with axis 0 at 1.0 and an input stamp of
        // 0 or more. If several slots match in one frame, the last index wins, since player is
        // overwritten.
        while (sys_time() - start < seconds && player < 0) {
            server.frame(sys_time(), 0);
            for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
                const ServerClient& sc = server.client[c];
                if (sc.state == SCSTATE_SPAWNED && sc.analog[0] == 1.0f && sc.input_stamp >= 0) {
                    std::printf("server: '%s' spawned, Forward held, update %d acknowledged\n", sc.name,
                                sc.input_stamp);
                    player = c;
                }
            }
            host::sleep_milliseconds(1);
        }
        // Then the program quits at the end of its frames: it says goodbye, and its place is not held 30 s.
        while (sys_time() - start < seconds && player >= 0 && code != 0) {
            server.frame(sys_time(), 0);
            const ServerClient& sc = server.client[player];
            // A freed slot means the client was dropped before its socket was seen closed.
            if (sc.state == SCSTATE_FREE) {
                std::printf("server: the player left without a goodbye\n");
                break;
            }
            // A closed socket on a slot still held counts as the goodbye, and code 0 also ends the
            // loop.
            if (sc.socket->state == NET_SOCKET_CLOSED) {
                std::printf("server: the player said goodbye as it quit\n");
                code = 0;
            }
            host::sleep_milliseconds(1);
        }
        if (code != 0) {
            std::printf("server: gave up\n");
        }
        // The server shuts down inside the scope, before the hive does.
        server.shutdown();
    }
    hive.shutdown();
    return code;
}
