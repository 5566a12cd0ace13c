// send_client_updates for 100, 500 and 1000 objects, 1, 8 and 32 spawned
// clients, and 0, 10 or 100 percent of the objects moving each frame (a new
// place and heading). Clients are fake clients over the loopback transport
// that decode every update and acknowledge it; only send_client_updates is
// timed. Counters: bits per moving object's record, and bytes per frame and
// client.
#include "core/config_variable.h"
#include "core/print.h"
#include "core/share_manager.h"
#include "core/sine_table.h"
#include "fsys/fsys.h"
#include "net/hive.h"
#include "net/loopback_protocol.h"
#include "server/server.h"
#include "tools/fake_client/fake_client.h"
#include "tools/kasm/script_world.h"
#include "tools/mapgen/mapgen.h"
#include "tests/support/scratch_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

void quiet(int, const char*, uintptr_t) {}

// One big room; every object and camera in it sees the others.
const char* const ROOM = "room hall 0 0 0 2048 2048 512\n";
// The script defines spawnclient, which pushes 1, and archive, which pushes 0.
const char* const SCRIPT = ".global spawnclient, archive\n.code\n"
                           ".func spawnclient, 8\n push 1\n ret1\n"
                           ".func archive, 8\n push 0\n ret1\n";

// The state wraps mod 2^32. state >> 8 keeps its top 24 bits, and dividing by 2^24 gives a
// fraction below 1 that scales into [lo, hi). With 8.0 and 2040.0 and a fraction of 0.5, the
// result is 1024.0. The sequence is fixed by the seed of 1, so every run places objects the same
// way.
struct Lcg {
    uint32_t state = 1;
    float next(float lo, float hi)
    {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

struct Counts {
    // Records that create or remove an object are left out, so that record_bits / records is the
    // cost of changing an object the client already holds.
    int64_t record_bits = 0; // of records that change an object the client holds
    int64_t records = 0;
    int64_t message_bits = 0;
    int64_t messages = 0;
};

class World {
public:
    World(int objects, int clients)
    {
        print_init();
        set_stream_handler(quiet, 0);
        // cvar_list, fsys and sine_table are process-wide pointers. They are saved here and
        // restored in the destructor, so each benchmark case gets a fresh world and leaves the
        // globals as it found them.
        saved_list_ = cvar_list;
        saved_fsys_ = fsys;
        saved_sine_ = sine_table;
        cvar_list = &variables_;
        fsys = &files_;
        files_.init();
        sine_.init(4096);
        sine_table = &sine_;
        std::filesystem::create_directories(root_ / "k");
        mapgen::MapFiles map;
        std::string error;
        ok_ = mapgen::generate_map(ROOM, map, error) &&
              mapgen::write_map_directory(map, (root_ / "maps" / "hall").string(), error);
        const std::vector<uint8_t> kob = kasm::assemble_world(SCRIPT).bytes();
        std::ofstream(root_ / "k" / "game.kob", std::ios::binary)
            .write(reinterpret_cast<const char*>(kob.data()), static_cast<std::streamsize>(kob.size()));
        std::ofstream(root_ / "k" / "koblist.txt") << "textualKOBlist,version000\n1\nk/game.kob\n";
        std::ofstream(root_ / "initial.ksv").flush();
        files_.mount(root_.string().c_str(), 1, 10);
        hive_.add_protocol(loopback_protocol_create());
        // ok_ is chained, so a failed map write also keeps the server from starting.
        ok_ = ok_ && server.init(&hive_, &share_) == 1 && server.start_map("hall", nullptr) == 1;
        if (!ok_) {
            return;
        }
        for (int c = 0; c < clients; ++c) {
            fake_client::Options o;
            o.name = "c" + std::to_string(c);
            o.cps = 1000000;
            clients_.push_back(std::make_unique<fake_client::FakeClient>(&hive_, "local", o));
        }
        // Each round lets every client take one step and then runs a server frame 1/70 s later in
        // simulated time. It gives up after 200 rounds, and ok_ is false unless every client
        // spawned.
        for (int n = 0; n < 200 && spawned() < clients; ++n) {
            frame_of_clients();
            now_ += 1.0 / 70.0;
            server.frame(now_, 0);
        }
        ok_ = spawned() == clients;
        // Icons first (seen by their audience), then sprites and meshes (through the map's PVS).
        const int kinds[3][2] = {{OBJCLASS_ICON, 512}, {OBJCLASS_SPRITE, 256}, {OBJCLASS_MESH, 256}};
        for (const auto& [object_class, most] : kinds) {
            for (int i = 0; i < most && static_cast<int>(ids_.size()) < objects; ++i) {
                // A failed create clears ok_, but its id is still pushed and moved.
                const int32_t id = server.mirror.create(object_class, AUDIENCE_EVERYONE, false);
                ok_ = ok_ && id >= 0;
                ids_.push_back(id);
                move(id);
            }
        }
        for (int32_t c = 0; c < clients; ++c) {
            // Every camera sits at the middle of the 2048 by 2048 room, so each one sees all
            // objects.
            server.mirror.set_position(server.client[c].camera_id, Vector{1024.0f, 1024.0f, 128.0f});
        }
        // Until every client holds every object and has acknowledged it.
        for (int n = 0; n < 20; ++n) {
            // These frames are untimed and pass no counts, so they do not enter the figures.
            step(0, nullptr);
        }
    }

    ~World()
    {
        // The clients are destroyed before the server and the hive shut down.
        clients_.clear();
        server.shutdown();
        hive_.shutdown();
        files_.close();
        cvar_list = saved_list_;
        fsys = saved_fsys_;
        sine_table = saved_sine_;
    }

    bool ok() const { return ok_; }

    // One frame: a tick, `moving` objects moved, the updates (timed), then
    // the clients decode and acknowledge. Answers the seconds of the updates.
    double step(int moving, Counts* counts);


private:
    int spawned() const
    {
        int n = 0;
        for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
            n += server.client[c].state == SCSTATE_SPAWNED ? 1 : 0;
        }
        return n;
    }
    void frame_of_clients()
    {
        for (auto& c : clients_) {
            if (c->connect()) {
                c->receive();
                c->send_input();
                c->flush();
            }
        }
    }
    void move(int32_t id)
    {
        server.mirror.set_position(id, Vector{lcg_.next(8.0f, 2040.0f), lcg_.next(8.0f, 2040.0f), lcg_.next(8.0f, 500.0f)});
        server.mirror.set_angles(id, lcg_.next(0.0f, 6.28f), 0.0f, 0.0f);
    }

public:
    Server server;

private:
    ConfigVariableList variables_;
    FSys files_;
    SineTable sine_;
    ShareManager share_;
    Hive hive_;
    std::vector<std::unique_ptr<fake_client::FakeClient>> clients_;
    std::vector<int32_t> ids_;
    scratch::ScratchDir folder_{"ostrel_bench_server_"};
    // This member refers to folder_, so it has to stay declared after folder_.
    const std::filesystem::path& root_ = folder_.root();
    ConfigVariableList* saved_list_ = nullptr;
    FSys* saved_fsys_ = nullptr;
    SineTable* saved_sine_ = nullptr;
    double now_ = 1.0;
    Lcg lcg_;
    // It keeps counting across frames, so each frame moves the next objects in turn. With 1000
    // objects at 10%, one frame moves ids 0 to 99 and the next moves 100 to 199.
    size_t next_ = 0;
    bool ok_ = false;
};

double World::step(int moving, Counts* counts)
{
    // The tick, the mirror's stamp and the world time all advance together, so each call looks
    // like one world tick to send_client_updates.
    ++server.tick;
    server.mirror.set_current_stamp(static_cast<int32_t>(server.tick));
    server.time_world += SERVER_TICK;
    for (int i = 0; i < moving; ++i) {
        move(ids_[next_++ % ids_.size()]);
    }
    // Only send_client_updates falls between the two clock reads. Moving objects and the clients'
    // decoding stay outside the time.
    const auto t0 = std::chrono::steady_clock::now();
    server.send_client_updates();
    const auto t1 = std::chrono::steady_clock::now();
    for (auto& c : clients_) {
        // Updates are kept only when counting, and the list is cleared each frame, so it holds
        // just this frame's messages.
        c->kept.clear();
        c->keep_updates = counts != nullptr;
        // The bit and message counts are snapshotted before receive(), so the differences are this
        // frame's traffic.
        const int64_t bits = c->update_bits;
        const int32_t updates = c->updates_received;
        c->receive();
        if (counts != nullptr) {
            counts->message_bits += c->update_bits - bits;
            counts->messages += c->updates_received - updates;
            for (const fake_client::UpdateMessage& m : c->kept) {
                for (const fake_client::UpdateRecord& r : m.records) {
                    if (!r.leave && !r.create()) {
                        counts->record_bits += r.bits;
                        ++counts->records;
                    }
                }
            }
        }
        c->send_input();
        c->flush();
    }
    server.now = now_;
    // The clients' acknowledgements are read here, so the next frame's updates are built against
    // what each client holds.
    server.read_client_sockets();
    return std::chrono::duration<double>(t1 - t0).count();
}

void send_client_updates(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    const int clients = static_cast<int>(state.range(1));
    // Integer arithmetic: 500 objects at 10 gives 50 moved each frame, and 0 gives none.
    const int moving = objects * static_cast<int>(state.range(2)) / 100;
    World world(objects, clients);
    if (!world.ok()) {
        state.SkipWithError("the world could not be made");
        return;
    }
    Counts counts;
    for (auto _ : state) {
        // With manual time, only the seconds that step returns count, not world building or client
        // decoding.
        state.SetIterationTime(world.step(moving, &counts));
    }
    // With 0% moving, there may be no change records, so this reports 0 instead of dividing by
    // zero.
    state.counters["bits_per_moving_object"] =
        counts.records > 0 ? static_cast<double>(counts.record_bits) / counts.records : 0.0;
    // Each received update message counts as one client frame. The bits are turned into bytes and
    // averaged over those messages.
    state.counters["bytes_per_client_frame"] =
        counts.messages > 0 ? static_cast<double>(counts.message_bits) / 8.0 / counts.messages : 0.0;
}

// The product runs 27 cases, one for each mix of object count, client count and moving share.
BENCHMARK(send_client_updates)
    ->ArgNames({"objects", "clients", "moving%"})
    ->ArgsProduct({{100, 500, 1000}, {1, 8, 32}, {0, 10, 100}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
