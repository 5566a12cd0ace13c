// A player's update rate while someone who reads its traffic sends its own
// datagrams again from its address, on the real clock over loopback UDP: the
// engine's server at 140 frames a second (two a world tick), a fake client
// of this engine, and a copier on the path that passes each datagram of the
// player on and sends copies of the last second's at the given rate. Prints one "name value
// unit" line per figure: updates a second with no copies, then with
// 2,000 and 20,000 copies a second.
#include "core/config_variable.h"
#include "core/print.h"
#include "core/share_manager.h"
#include "core/sine_table.h"
#include "core/timer.h"
#include "fsys/fsys.h"
#include "host/host_clock.h"
#include "host/host_socket.h"
#include "net/datagram_socket.h"
#include "net/hive.h"
#include "net/udp_address.h"
#include "net/udp_protocol.h"
#include "net/udp_socket.h"
#include "server/server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn_script.h"
#include "tools/fake_client/fake_client.h"
#include "tools/kasm/script_world.h"
#include "tools/mapgen/mapgen.h"
#include "tools/relay/path_copier.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

void quiet(int, const char*, uintptr_t) {}

constexpr double FRAME = 1.0 / 140.0; // two frames a world tick: each tick its frame, as a program that does not cap its frames
constexpr double SECONDS = 4.0;
constexpr size_t KEPT = 70; // the last second of the player's datagrams

// Writes the base of one room and the spawning scripts into folder: false when it cannot.
bool write_base(const std::filesystem::path& folder)
{
    mapgen::MapFiles map;
    std::string error;
    const kasm::Assembly scripts = kasm::assemble_world(SPAWN_SCRIPT, "game");
    if (!mapgen::generate_map("room hall 0 0 0 1024 1024 256\n", map, error) ||
        !mapgen::write_map_directory(map, (folder / "maps" / "hall").string(), error) || !scripts.ok()) {
        return false;
    }
    std::filesystem::create_directories(folder / "k");
    const std::vector<uint8_t> bytes = scripts.bytes();
    std::ofstream(folder / "k" / "game.kob", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(folder / "k" / "koblist.txt") << "textualKOBlist,version000\n1\nk/game.kob\n";
    std::ofstream(folder / "initial.ksv").flush();
    return true;
}

// Frames on the real clock for SECONDS with copies_per_second: the player's updates a second.
double updates_per_second(Server& server, fake_client::FakeClient& player, PathCopier& path, int copies_per_second)
{
    const int32_t before = player.updates_received;
    const double start = sys_time();
    double copies_due = 0.0;
    for (double next = start; sys_time() - start < SECONDS; next += FRAME) {
        player.receive();
        player.send_input();
        player.flush();
        path.pass_on();
        copies_due += copies_per_second * FRAME;
        path.send_copies(static_cast<int>(copies_due));
        copies_due -= static_cast<int>(copies_due);
        server.frame(sys_time(), 0);
        while (sys_time() < next + FRAME) {
            host::sleep_milliseconds(1);
        }
    }
    return (player.updates_received - before) / (sys_time() - start);
}

} // namespace

int main()
{
    print_init();
    set_stream_handler(quiet, 0);
    scratch::ScratchDir folder{"ostrel_bench_replay_"};
    if (!write_base(folder.root())) {
        std::fprintf(stderr, "replay_bench: can't write the base\n");
        return 1;
    }
    ConfigVariableList variables;
    cvar_list = &variables;
    FSys files;
    fsys = &files;
    SineTable sine;
    sine_table = &sine;
    if (files.init() == 0 || files.mount(folder.root().string().c_str(), 1, 10) == 0 || sine.init(4096) == 0) {
        return 1;
    }
    ShareManager share;
    Hive hive;
    auto* const listening = new UDPProtocol(0);
    if (listening->setup() != 0) {
        std::fprintf(stderr, "replay_bench: no UDP\n");
        return 1;
    }
    const uint16_t port = listening->listening_port();
    hive.add_protocol(listening);
    int code = 1;
    {
        Server server;
        UDPProtocol outgoing(port);
        if (server.init(&hive, &share) == 1 && server.start_map("hall", nullptr) == 1 && outgoing.setup() == 0) {
            fake_client::Options o;
            o.name = "player";
            fake_client::FakeClient player(&outgoing, "127.0.0.1", o);
            for (int n = 0; n < 200 && !(server.clients == 1 && server.client[0].state == SCSTATE_SPAWNED); ++n) {
                if (player.connect()) {
                    player.receive();
                    player.send_input();
                    player.flush();
                }
                server.frame(sys_time(), 0);
                host::sleep_milliseconds(14);
            }
            if (server.client[0].state == SCSTATE_SPAWNED) {
                auto* const own = static_cast<UDPSocket*>(player.socket());
                PathCopier path(static_cast<UDPSocket*>(server.client[0].socket)->handle(), own->handle(),
                                udp_endpoint(own->peer()), KEPT);
                // First until the player's rate and update interval settle.
                (void)updates_per_second(server, player, path, 0);
                for (const int rate : {0, 2000, 20000}) {
                    std::printf("replays_%d_per_second_updates_per_second %.1f updates/s\n", rate,
                                updates_per_second(server, player, path, rate));
                    std::fflush(stdout);
                }
                const auto* const s = static_cast<const DatagramSocket*>(server.client[0].socket);
                std::printf("replays_dropped %d datagrams\n", s->replayed);
                code = 0;
            } else {
                std::fprintf(stderr, "replay_bench: the player did not spawn\n");
            }
        }
        server.shutdown();
    }
    hive.shutdown();
    files.close();
    return code;
}
