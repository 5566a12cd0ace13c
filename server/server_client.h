#pragma once
// One client slot of the server: the connection, its state in the game
// protocol, the input the scripts read and the client's active objects.
#include "core/print.h"
#include "core/stand_in.h"
#include "net/line_limit.h"
#include "server/object_list.h"

#include <cstdint>

class NetSocket;

constexpr int SERVER_MAXCLIENTS = 32;
constexpr int CLIENTID_NONE = -1;

constexpr int SCSTATE_FREE = 0;
constexpr int SCSTATE_DROP = 1;       // dropped by the next disconnection check
constexpr int SCSTATE_LOGGINGOUT = 2; // was spawned; the scripts still see it
constexpr int SCSTATE_CONNECTED = 3;  // accepted, no map sent
constexpr int SCSTATE_LOADING = 4;    // told to load the map
constexpr int SCSTATE_SPAWNED = 5;

// Flags from the connection request.
constexpr uint32_t SCFLAG_PLAYER = 0x01; // asks to enter the world
constexpr uint32_t SCFLAG_CHEATER = 0x02;
constexpr uint32_t SCFLAG_ADMINISTRATOR = 0x04;

constexpr int SERVER_CLIENT_NAME = 32;
constexpr int32_t SERVER_MIN_CPS = 1000;
constexpr int SERVER_ANALOG_INPUTS = 9;
constexpr int SERVER_IMPULSES = 32;

// What a remote client's commands print goes back to it as texts, within
// bounds: per command, and per second with a burst after a quiet spell (a
// burst that holds a whole answer and the count of what it left out).
constexpr int32_t SERVER_ANSWER_LINES = 96;
constexpr int32_t SERVER_ANSWER_BYTES = 6144;
constexpr double SERVER_ANSWER_LINES_PER_SECOND = 32.0;
constexpr double SERVER_ANSWER_LINES_BURST = 128.0;
constexpr double SERVER_ANSWER_BYTES_PER_SECOND = 4096.0;
constexpr double SERVER_ANSWER_BYTES_BURST = 16384.0;

// What share of a connection's reliable datagrams went again over the last
// minute: counts taken every RESEND_SAMPLE_PERIOD, the oldest of the minute kept.
constexpr int RESEND_SAMPLES = 7;
constexpr double RESEND_SAMPLE_PERIOD = 10.0;

class ResendWindow {
public:
    // The connection's counts at engine time now (a sample every period).
    void sample(double now, int64_t sends, int64_t resends);
    // Resent of sent, 0-1, since the oldest sample of the last minute; -1 when nothing was sent.
    double share(double now, int64_t sends, int64_t resends) const;
    void clear() { count_ = 0; }

private:
    struct Sample {
        double time;
        int64_t sends;
        int64_t resends;
    };
    Sample samples_[RESEND_SAMPLES] = {};
    int first_ = 0;
    int count_ = 0;
};

class ServerClient {
public:
    ServerClient();
    ~ServerClient();
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    // Back to a free slot: the socket must be gone and no camera held.
    void clear();
    // Forgets what the client had of the world.
    void reset();

    NetSocket* socket = nullptr;
    int state = SCSTATE_FREE;
    char name[SERVER_CLIENT_NAME] = {};
    int32_t cps = 0;
    uint32_t flags = 0;
    int32_t rate = 0;
    double update_interval = 0.0; // world seconds between update messages
    double rate_time = 0.0;       // engine time of the last rate measurement
    int32_t input_stamp = -1;     // the newest update the client acknowledged
    int32_t camera_id = -1;
    float analog[SERVER_ANALOG_INPUTS] = {};
    uint32_t accumulated_state = 0;
    uint32_t current_state = 0;
    int input_latch = 1;
    int impulse_count = 0;
    uint8_t impulses[SERVER_IMPULSES] = {};
    double next_update_time = 0.0; // world time
    ObjectList objects;
    int32_t group = 0;
    bool plain = false;     // the connection is of the plain form: nothing proves its peer
    bool displaced = false; // leaving to make room for a client of ours
    bool kicked = false;    // sent away by the host: nothing of it is read any more
    double joined_time = 0.0; // engine time of the accept
    // Engine time since which the client has been due to enter the world:
    // its accept, then each order to load a map.
    double entry_time = 0.0;
    bool entered = false; // it was in the world: it holds no place of the newcomers'
    ResendWindow resends;

    // Guards against clients that misbehave.
    double ack_time = 0.0;     // engine time of the last acknowledgement that moved forward
    double logout_time = 0.0;  // engine time at which logging out began
    bool disconnect_reported = false; // logging out may take many frames: it is told once
    // Every line a remote client's commands print: it may send hundreds a frame.
    char command_cause[STAND_IN_GROWTH * SERVER_CLIENT_NAME + 32] = {}; // names the client in the count of the lines held back
    LineLimit command_lines{"Server", command_cause, P_WARNING};
    // Lines about what the client sends wrong: it may send thousands a second.
    char error_cause[STAND_IN_GROWTH * SERVER_CLIENT_NAME + 32] = {};
    LineLimit error_lines{"Server", error_cause, P_ERROR};
    // The budget of the lines that go back to a remote client, and the count
    // of those left out, told to it with the next one that goes.
    TokenBucket answer_lines{SERVER_ANSWER_LINES_PER_SECOND, SERVER_ANSWER_LINES_BURST};
    TokenBucket answer_bytes{SERVER_ANSWER_BYTES_PER_SECOND, SERVER_ANSWER_BYTES_BURST};
    int32_t answers_held = 0;
};
