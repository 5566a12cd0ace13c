/*
 * Runs the game server's lifetime and its frames. init registers cvars, console commands and share
 * types, and allocates the client array and script context; shutdown undoes all of it. shutdown is
 * also called at the start of init and from the destructor, and checks each part before freeing
 * it. Each frame takes new clients and reads sockets, then advances the world in whole SERVER_TICK
 * steps toward a target time. After that it runs the console buffer, sends updates and flushes
 * sockets, keeping smoothed timings of each part.
 */
#include "server/server.h"

#include "core/config_variable.h"
#include "core/cons_cmd.h"
#include "core/kassert.h"
#include "core/print.h"
#include "core/share_manager.h"
#include "core/timer.h"
#include "net/hive.h"
#include "script/kcontext.h"
#include "script/krun.h"
#include "server/script_glue.h"
#include "world/shared_map.h"
#include "world/volume_set.h"

#include <new>

Server::Server() = default;

Server::~Server() { shutdown(); }

int Server::create_cvars()
{
    K_ASSERT(cvar_list);
    S_FrameTicks = cvar_list->link(CVTYPE_INT, 0x230, "S_FrameTicks", "0", 0);
    S_TickUpdate = cvar_list->link(CVTYPE_BOOL, 0x210, "S_TickUpdate", "False", 0);
    S_Profile = cvar_list->link(CVTYPE_BOOL, 0x210, "S_Profile", "False", 0);
    S_AllowCheaters = cvar_list->link(CVTYPE_BOOL, 0x210, "S_AllowCheaters", "True", 0);
    S_AllowAdministrators = cvar_list->link(CVTYPE_BOOL, 0x210, "S_AllowAdministrators", "True", 0);
    S_PVS = cvar_list->link(CVTYPE_BOOL, 0x210, "S_PVS", "True", 0);
    S_MaxClientsPerAddress = cvar_list->link(CVTYPE_INT, 0x210, "S_MaxClientsPerAddress", "4", 0);
    S_RemoteAdministrators = cvar_list->link(CVTYPE_BOOL, 0x210, "S_RemoteAdministrators", "False", 0);
    S_PlainClients = cvar_list->link(CVTYPE_BOOL, 0x210, "S_PlainClients", "True", 0);
    S_GameName = cvar_list->link(CVTYPE_STRING, 0x210, "S_GameName", NETM_GAME_TITLE, 0);
    S_MinRate = cvar_list->link(CVTYPE_INT, 0x210, "S_MinRate", "0", 0);
    S_MaxRate = cvar_list->link(CVTYPE_INT, 0x210, "S_MaxRate", "0", 0);
    // Any one failed link makes the whole call fail. Variables linked before the failure are
    // released later by release_cvars in shutdown.
    if (S_FrameTicks == nullptr || S_TickUpdate == nullptr || S_Profile == nullptr || S_AllowCheaters == nullptr ||
        S_AllowAdministrators == nullptr || S_PVS == nullptr || S_MaxClientsPerAddress == nullptr ||
        S_RemoteAdministrators == nullptr || S_PlainClients == nullptr || S_GameName == nullptr ||
        S_MinRate == nullptr || S_MaxRate == nullptr) {
        return 0;
    }
    S_FrameTicks->set_saved_int(0);
    return 1;
}

void Server::release_cvars()
{
    release_variable(S_FrameTicks);
    release_variable(S_TickUpdate);
    release_variable(S_Profile);
    release_variable(S_AllowCheaters);
    release_variable(S_AllowAdministrators);
    release_variable(S_PVS);
    release_variable(S_MaxClientsPerAddress);
    release_variable(S_RemoteAdministrators);
    release_variable(S_PlainClients);
    release_variable(S_GameName);
    release_variable(S_MinRate);
    release_variable(S_MaxRate);
}

int Server::init(Hive* h, ShareManager* s)
{
    // A second init first tears down the first. A failing step returns 0 and leaves what was made
    // so far for shutdown or the destructor to free.
    shutdown();
    mirror.reset();
    if (create_cvars() == 0) {
        print_string(P_ERROR, "Server: Can't create cvars");
        return 0;
    }
    if (register_map_commands() == 0) {
        print_string(P_ERROR, "Server: Can't register console commands");
        return 0;
    }
    load_bans();
    K_ASSERT(s);
    share = s;
    share->register_type(MAP_SHARE_ID, SharedMap::create);
    share->register_type(VOLUME_SHARE_ID, VolumeSet::create);
    K_ASSERT(h);
    hive = h;
    K_ASSERT(!client);
    // nothrow turns a failed allocation into the null check below instead of an exception.
    client = new (std::nothrow) ServerClient[SERVER_MAXCLIENTS];
    if (client == nullptr) {
        print_string(P_ERROR, "Server: Can't allocate client structures");
        return 0;
    }
    if (script_context_create(*this) == 0) {
        print_string(P_ERROR, "Server: Can't allocate K context");
        return 0;
    }
    return 1;
}

void Server::shutdown()
{
    // The map goes before the clients, then clients are logged out and dropped before the array is
    // freed.
    unload_map();
    if (client != nullptr) {
        // reject_waiting is only called when init got as far as setting a hive.
        if (hive != nullptr) {
            reject_waiting();
        }
        logout_all_clients();
        drop_all_clients();
        K_ASSERT(clients == 0);
        delete[] client;
        client = nullptr;
    }
    // With the players gone: what is still to write to bans.txt, and the
    // waits for it, are told.
    if (const std::string still = ban_writes.still_to_write(); !still.empty()) {
        print_shown(P_MESSAGE, "%s", still.c_str());
    }
    // Pending ban writes and background work are finished before the final report, so it covers
    // everything.
    ban_writes.finish();
    background->finish();
    report_ban_writes();
    current_client = CLIENTID_NONE;
    clients = 0;
    refusal_lines.end();
    if (k_context != nullptr) {
        script_context_free(*this);
    }
    unregister_map_commands();
    release_cvars();
    frame_time = 0.0;
    script_time = 0.0;
    physics_time = 0.0;
    net_time = 0.0;
    hive = nullptr;
    share = nullptr;
}

// Returns 0 only when shutting down with no clients left, so the caller can stop calling frame;
// otherwise 1.
int Server::frame(double frame_now, int shutting_down)
{
    now = frame_now;
    const double start = sys_time();
    report_ban_writes();
    double script_acc = 0.0;
    double physics_acc = 0.0;
    double net_acc = 0.0;
    const bool profiling = S_Profile != nullptr && S_Profile->is_true();
    // Each network step is timed only while S_Profile is true, and its time is added to net_acc.
    const auto net_step = [&](auto&& step) {
        const double t0 = profiling ? sys_time() : 0.0;
        step();
        if (profiling) {
            net_acc += sys_time() - t0;
        }
    };

    net_step([&] {
        if (shutting_down != 0) {
            reject_waiting();
            logout_all_clients();
        } else {
            accept_new_client();
        }
    });
    if (clients == 0) {
        if (shutting_down == 0) {
            exec_idle_console();
        }
        return shutting_down != 0 ? 0 : 1;
    }
    int active = 0;
    net_step([&] {
        read_client_sockets();
        active = check_disconnects();
    });
    int ticks = 0;
    // With no active client the world stops running. Clearing SWF_RUNNING makes the next active
    // frame reset time_offset.
    if (active == 0) {
        world_flags &= ~SWF_RUNNING;
        exec_idle_console();
    } else {
        K_ASSERT(time_world >= 0.0);
        K_ASSERT((world_flags & SWF_READY) == SWF_READY);
        if ((world_flags & SWF_RUNNING) == 0) {
            // Sets now - time_offset to time_world + SERVER_TICK, so the first frame after a pause
            // runs exactly one tick instead of catching up on the paused time.
            time_offset = now - time_world - SERVER_TICK;
            world_flags |= SWF_RUNNING;
        }
        double target;
        const int32_t fixed = S_FrameTicks->int_value();
        // S_FrameTicks = 3 sets the target 3 ticks past time_world plus SERVER_FRAME_TICK_SLACK,
        // giving a fixed tick count per frame.
        if (fixed != 0) {
            // A negative count would run the world backwards: it runs none.
            target = fixed > 0 ? time_world + fixed * SERVER_TICK + SERVER_FRAME_TICK_SLACK : time_world;
        } else {
            // Returning to real time after a fixed count resets the offset, so the world resumes
            // one tick ahead instead of racing the clock.
            if (S_FrameTicks->check_changed()) {
                time_offset = now - time_world - SERVER_TICK;
            }
            // When the world falls more than SERVER_LAG_CAP behind, the offset moves up. The
            // target is then exactly SERVER_LAG_CAP ahead and the older time is dropped, not run.
            if (now - time_offset - time_world > SERVER_LAG_CAP) {
                time_offset = now - time_world - SERVER_LAG_CAP;
            }
            target = now - time_offset;
        }
        // The last tick may have run a rounding ahead of its target.
        if (target < time_world && target + SERVER_TICK_ROUNDING >= time_world) {
            target = time_world;
        }
        K_ASSERT(target >= time_world);
        // SERVER_TICK_ROUNDING lets a tick that lands a rounding error past the target still run.
        // Each tick moves time_world, the tick counter and the mirror stamp together.
        while (time_world + SERVER_TICK <= target + SERVER_TICK_ROUNDING) {
            time_world = time_world + SERVER_TICK;
            ++tick;
            ++ticks;
            mirror.set_current_stamp(static_cast<int32_t>(tick));
            world_tick(&script_acc, &physics_acc);
            // With S_TickUpdate set, clients get an update after every tick; otherwise they get
            // one per frame below.
            if (S_TickUpdate->is_true()) {
                net_step([&] { send_client_updates(); });
            }
        }
        K_ASSERT(cmd);
        K_ASSERT(current_client == CLIENTID_NONE);
        cmd->exec_buffer();
        // A command of the buffer (a script's "@exit") may have closed the map: nothing is left to send.
        if (ticks > 0 && !S_TickUpdate->is_true() && (world_flags & SWF_MAP) != 0) {
            net_step([&] { send_client_updates(); });
        }
    }
    net_step([&] { flush_client_sockets(); });

    const double elapsed = sys_time() - start;
    // An exponential average weighted 0.8 to the old value. With a steady 10 ms from 0, it reads 2
    // ms, then 3.6 ms, and approaches 10 ms.
    frame_time = 0.8 * frame_time + 0.2 * elapsed;
    script_time = 0.8 * script_time + 0.2 * script_acc;
    physics_time = 0.8 * physics_time + 0.2 * physics_acc;
    net_time = 0.8 * net_time + 0.2 * net_acc;
    if (profiling) {
        print_tagged(make_tag("SvPr"), "Server: %.1f ms (K %.1f, physics %.1f, net %.1f)", frame_time * 1000.0,
                     script_time * 1000.0, physics_time * 1000.0, net_time * 1000.0);
    }
    return 1;
}

void Server::exec_idle_console()
{
    // Only a dedicated server runs the console buffer here.
    if (!dedicated) {
        return;
    }
    K_ASSERT(cmd);
    K_ASSERT(current_client == CLIENTID_NONE);
    cmd->exec_buffer();
}

// Gives the absolute time of the next tick on the same clock as now, since target = now -
// time_offset; -1 means no tick is due.
double Server::next_tick_due() const
{
    // With nobody in, the flag may stay from the last frame that ran the world.
    if (clients == 0 || (world_flags & SWF_RUNNING) == 0) {
        return -1.0;
    }
    return time_offset + time_world + SERVER_TICK;
}

void Server::world_tick(double* script_acc, double* physics_acc)
{
    // Timing happens only when both totals are given.
    const bool timing = script_acc != nullptr && physics_acc != nullptr;
    const double t0 = timing ? sys_time() : 0.0;
    if ((world_flags & SWF_READY) == SWF_READY) {
        K_ASSERT(k_context);
        run_tick(k_context);
        // The scan stops once all counted clients are seen, not at the end of the array.
        for (int c = 0, seen = 0; c < SERVER_MAXCLIENTS && seen < clients; ++c) {
            ServerClient& sc = client[c];
            if (sc.state == SCSTATE_FREE) {
                continue;
            }
            ++seen;
            // A latched input is copied into accumulated_state once, after the script tick, and
            // then the latch is cleared.
            if (sc.input_latch != 0) {
                sc.accumulated_state = sc.current_state;
                sc.input_latch = 0;
            }
        }
    }
    const double t1 = timing ? sys_time() : 0.0;
    if (timing) {
        *script_acc += t1 - t0;
    }
    if ((world_flags & SWF_READY) == SWF_READY) {
        physics.tick();
    }
    if (timing) {
        *physics_acc += sys_time() - t1;
    }
    // Mesh animation runs every tick with the mirror's change stamp, even when the world is not
    // ready.
    mesh_objects.animate(mirror.change_stamp());
}
