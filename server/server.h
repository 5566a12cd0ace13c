#pragma once
// The game server: owns the world of the loaded map (object managers,
// network mirror, physics, route graph, the script context), the 32 client
// slots and its console command set. Server::frame runs once per engine
// frame: connections and messages, world ticks of 1/70 s, console commands,
// then the object updates of every spawned client.
#include "core/background_work.h"
#include "core/print.h"
#include "net/address_line_limit.h"
#include "server/address_marks.h"
#include "server/ban_list.h"
#include "server/ban_writes.h"
#include "server/camera_manager.h"
#include "server/dyn_light_manager.h"
#include "server/game_protocol.h"
#include "server/icon_manager.h"
#include "server/lamp_manager.h"
#include "server/lens_flare_manager.h"
#include "server/map_entities.h"
#include "server/mesh_object_manager.h"
#include "server/mesh_physics.h"
#include "server/particle_manager.h"
#include "server/route_graph.h"
#include "server/script_glue.h"
#include "server/physics_server.h"
#include "server/sound_source_manager.h"
#include "server/sprite_manager.h"
#include "server/server_client.h"
#include "server/sobj_net_mirror.h"

#include <cstdarg>
#include <cstdint>

class ConfigVariable;
class ConsCmd;
class Hive;
class NetSocket;
class NetStreamIn;
class ShareManager;
class SharedMap;
struct kcontext_t;

constexpr double SERVER_TICK = 1.0 / 70.0;
constexpr double SERVER_LAG_CAP = 0.2;
constexpr double SERVER_FRAME_TICK_SLACK = 0.0001;
// A tick due within this much of the target runs: the target is a sum of
// doubles and would otherwise miss a whole tick by a rounding.
constexpr double SERVER_TICK_ROUNDING = 1e-9;
constexpr int32_t SERVER_TICKS_PER_SECOND = 70;

constexpr uint32_t SWF_SCRIPTS = 0x01; // scripts linked and their state loaded
constexpr uint32_t SWF_MAP = 0x02;     // map and object managers loaded
constexpr uint32_t SWF_READY = 0x03;
constexpr uint32_t SWF_RUNNING = 0x04; // the world clock runs

constexpr int SERVER_MAPNAME_SIZE = 10;
constexpr int KCMOS_SIZE = 1024;

// Limits on what one client can make the server do.
constexpr int SERVER_MESSAGES_PER_FRAME = 256; // messages read from one client in one frame
constexpr double SERVER_ACK_TIMEOUT = 30.0;     // seconds a spawned client may leave updates unacknowledged
constexpr double SERVER_LOGOUT_TIMEOUT = 30.0;  // seconds a client may stay logging out
// Connections taken from the hive in one frame; the rest wait for the next
// frames (the transports tell requests beyond their queues to try later).
constexpr int SERVER_ACCEPTS_PER_FRAME = 20;
// Clients of ours that wait, when every slot is taken, for the place of a
// plain client in the world that is leaving for them; each waits at most
// until that client must have left.
constexpr int SERVER_WAITING_MAX = 8;
// Seconds a remote client that asked to enter the world may take from its
// accept, or from each order to load a map, to entering it. Loading the
// largest shared levels takes about a second on a busy machine: sixty leave
// a slow disk and machine ample room, while a stranger that never loads
// holds a place no longer.
constexpr double SERVER_ENTRY_TIME = 60.0;
// Places that remote clients which have never been in the world may hold
// beyond the first of each address: so many players may join at once, while
// a few addresses cannot fill the server with connections that never enter.
// Also the most of them kept by SERVER_STRANGER_GRACE on a full server.
constexpr int SERVER_OUTSIDE_MAX = 16;
// Seconds a remote client that has never been in the world may keep its
// place against newcomers when the server is full: only while its address is
// not marked (see AddressMarks), and only the SERVER_OUTSIDE_MAX newest of
// those, so that a newcomer always finds one to take. A real client loads
// the largest shared level in about half a second: four leave a slow machine
// eight times that, and one that is slower still is only displaced on a full
// server, by a newcomer of an unmarked address, once no place of a marked
// address and none that has waited longer is left to take.
constexpr double SERVER_STRANGER_GRACE = 4.0;

// Text audiences.
constexpr int32_t TEXT_EVERYONE = -2;
constexpr int32_t TEXT_NOBODY = -1;
constexpr int32_t TEXT_ALL_BUT = 0x10000;  // with the excluded client in bits 0-15
constexpr int32_t TEXT_GROUP = 0x20000;    // with the group in bits 0-15

class Server {
public:
    Server();
    virtual ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // 1 on success, 0 after printing the reason.
    int init(Hive* hive, ShareManager* share);
    void shutdown();
    // One frame at engine time now; 0 once nothing is left to do while shutting down.
    int frame(double now, int shutting_down);

    int create_cvars();
    void release_cvars();
    void world_tick(double* script_time, double* physics_time);

    // The map identifier, or -1.
    int32_t load_map(const char* name, const char* save);
    void unload_map();
    void set_world_time(double t);
    // A map started as its console command starts it: loaded (or unloaded
    // again on failure), world time 0, stamp 0, one tick run. 1 or 0.
    int start_map(const char* name, const char* save);

    // Game protocol.
    void accept_new_client();
    void read_client_sockets();
    int dispatch_client_message(int c, NetStreamIn* msg, int id);
    void read_client_input(int c, NetStreamIn* msg);
    int read_client_impulses(int c, NetStreamIn* msg);
    void client_map_loaded(int c, NetStreamIn* msg);
    void run_client_command(int c, NetStreamIn* msg);
    int check_disconnects();
    int spawn_client(int c);
    void remove_script_client(int c);
    void begin_logout(int c);
    void drop_client(int c);
    void logout_all_clients();
    void drop_all_clients();

    int send_accept(int c);
    // told false: the refusal is not written (a limiter held its line back).
    int send_reject(NetSocket* socket, const char* reason, bool told = true);
    int send_map_change(int c);
    int send_load_map(int c);
    void send_text(int32_t audience, int stream, const char* text);
    void send_textf(int32_t audience, int stream, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void send_textv(int32_t audience, int stream, const char* format, va_list args);
    void flush_client_sockets();
    void send_client_updates();

    // Whether a text audience takes the client.
    bool text_audience_admits(int32_t audience, int c) const;

    ConfigVariable* S_FrameTicks = nullptr;
    ConfigVariable* S_TickUpdate = nullptr;
    ConfigVariable* S_Profile = nullptr;
    ConfigVariable* S_AllowCheaters = nullptr;
    ConfigVariable* S_AllowAdministrators = nullptr;
    ConfigVariable* S_PVS = nullptr;
    ConfigVariable* S_MaxClientsPerAddress = nullptr; // connections of one host; the local client is not counted
    ConfigVariable* S_RemoteAdministrators = nullptr;  // whether a client of another host may be an administrator
    ConfigVariable* S_PlainClients = nullptr; // whether clients of the plain connection form are let in
    ConfigVariable* S_GameName = nullptr;     // the title a join is told
    // The host's floor and ceiling of every player's rate, taken at accept (0: the player's own).
    ConfigVariable* S_MinRate = nullptr;
    ConfigVariable* S_MaxRate = nullptr;
    ShareManager* share = nullptr;
    uint32_t map_id = 0;
    char map_name[SERVER_MAPNAME_SIZE] = {};
    double time_offset = 0.0;
    double time_world = 0.0;
    uint32_t tick = 0;
    double frame_time = 0.0;
    double script_time = 0.0;
    double physics_time = 0.0;
    double net_time = 0.0;
    uint32_t world_flags = 0;
    SharedMap* map = nullptr;
    PhysicsServer physics;
    MapRoute route;
    MapEntities map_entities; // the level editor's entities, for the scripts
    SObjNetMirror mirror;
    SLampManager map_lamps;
    SLampManager dynamic_lamps;
    SDynLightManager dynamic_lights;
    SLensFlareManager lens_flares;
    SMeshManager meshes;
    ServerMeshPhysics mesh_physics{&physics};
    SMeshObjectManager mesh_objects;
    SSpriteManager sprites;
    SBspObjectManager bsp_objects;
    SParticleManager particles;
    SSoundSourceManager sound_sources;
    SCameraManager cameras;
    SIconManager icons;
    Hive* hive = nullptr;
    ServerClient* client = nullptr;
    int clients = 0;
    int current_client = CLIENTID_NONE;
    kcontext_t* k_context = nullptr;
    uint8_t* k_cmos = nullptr;
    ConsCmd* cmd = nullptr;
    ScriptExports k_exports;                    // arena addresses of what scripts read from the server
    struct ScriptCommand* script_commands = nullptr; // newest first

    // Engine time of the frame being run.
    double now = 0.0;
    // A server without a client of its own (the program started -dedicated):
    // its console runs every frame, with or without players in.
    bool dedicated = false;
    // The engine time at which the next world tick is due; negative while the world does not run.
    double next_tick_due() const;
    int32_t messages_dropped = 0; // client messages refused as damaged

    // Whether the socket has a peer on some host (false for the program's own
    // client); what a remote client's commands print goes back to it.
    static bool is_remote(const NetSocket* socket);
    // A text to client c about its command: while a remote client's command
    // runs, within the bounds of what goes back to it.
    void answer_client(int c, int stream, const char* text);

    // The addresses kept out, read from the base's bans.txt at start.
    BanList bans;
    // Where bans.txt is written: the engine gives a thread of its own, so
    // that no frame waits for the disk; by default each write runs at once.
    BackgroundWork* background = &own_work_;
    // The changes of Ban and Unban on their way to bans.txt.
    BanWrites ban_writes{background};
    // Whether the peer of socket is banned.
    bool banned(const NetSocket* socket) const;
    // Sends client c away at the host's word: it is told why, nothing of it
    // is read any more, and it leaves as a lost client does (the scripts see
    // it go). false for the host's own client, after saying so.
    bool kick_client(int c, const char* reason);

    struct WaitingClient {
        NetSocket* socket = nullptr;
        uint8_t request[NETM_REQUEST_BYTES] = {};
        int32_t length = 0;
        double since = 0.0; // engine time
    };
    WaitingClient waiting[SERVER_WAITING_MAX];
    int waiting_count = 0;
    // The lines of requests refused at accept ("New client", "Client
    // rejected"), limited by address: anyone may try again and again.
    AddressLineLimit refusal_lines{"Server", "refused requests", P_MESSAGE};
    // Addresses whose connections ended without entering the world, or that
    // asked for a place when none was free.
    AddressMarks marks;

private:
    InlineWork own_work_;
    int register_map_commands();
    void unregister_map_commands();
    int register_admin_commands();
    void unregister_admin_commands();
    void load_bans();
    // Prints what the writes of bans.txt answered since the last frame.
    void report_ban_writes();
    void set_server_permissions();
    int script_world_init(const char* save);
    void script_world_done();
    void client_error(int c, int stream, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void check_timeouts(int c);
    // The console of a dedicated server in a frame without world ticks.
    void exec_idle_console();
    // Whether the host of socket holds as many slots as one host may (never
    // for a socket without a remote peer: the local client); plain
    // connections and the others are counted apart.
    bool address_full(const NetSocket* socket) const;
    // Admits or rejects one connection with its request block; announced:
    // its "New client" line was written already (it waited for a place).
    void admit(NetSocket* socket, const uint8_t* request, int32_t length, bool announced);
    // Rejects a new connection, its lines limited by its address.
    void refuse(NetSocket* socket, const char* reason, bool announced);
    // A place for a client of ours when all are taken, from a plain client:
    // 1 one is free now, 2 one is leaving, 0 none.
    int make_room();
    // Whether a new connection may take a place among those never in the
    // world: when their share (a second place of its address) or every place
    // is taken, a newcomer takes the place of the newest such connection of
    // the address that holds the most of them, if that is two more than the
    // newcomer's address holds; else a newcomer whose address holds none
    // and is not marked takes the place of a marked address's, or of one
    // not kept by SERVER_STRANGER_GRACE; a marked newcomer only that of a
    // marked address's that has had it (a plain newcomer only a plain one's);
    // false when the share is full and no place is to be given up.
    // giving: the client that is to give its place (-1 none), once the newcomer is let in.
    bool outside_room(const NetSocket* socket, int* giving);
    // The refusal a request's flags earn on this server, or null.
    const char* flags_refused(uint32_t flags) const;
    void reject_waiting();
    void measure_rate(int c);
    // The clock of the clients' byte rates: world time while S_FrameTicks
    // fixes the ticks a frame (so that the pacing of updates repeats from run
    // to run), else the wall clock.
    double rate_clock() const;
    void admit_objects(int c, const Vector& camera);
    int32_t read_map_lamps(const char* name, uint32_t identifier);
};
