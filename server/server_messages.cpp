// Messages from the clients. Every message is read whole before anything of
// it is taken: one that ends early, or holds more than its fields, is dropped
// and counted.
#include "core/cons_cmd.h"
#include "core/kassert.h"
#include "core/print.h"
#include "core/stand_in.h"
#include "core/timer.h"
#include "net/line_limit.h"
#include "net/net_defs.h"
#include "net/net_protocol.h"
#include "net/net_socket.h"
#include "net/net_stream_in.h"
#include "server/game_protocol.h"
#include "server/server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Axes of the three input groups.
constexpr int INPUT_GROUP_AXES[3] = {3, 2, 4};
constexpr float INPUT_SCALE = 1.0f / 8192.0f;

bool whole(const NetStreamIn& in) { return in.length() == 0; }

// A loading client may answer the map change with either as often as it likes.
LineLimit load_failed_lines("Server", "Client loadmap failed", P_WARNING);
LineLimit magic_lines("Server", "Client magic mismatch", P_ERROR);
// A client may send hundreds of commands a frame, each of which can print
// (a refusal, an echo of any text, help, "Unknown command"), on any stream.
bool client_command_gate(int, uintptr_t limit)
{
    return reinterpret_cast<LineLimit*>(limit)->admit(sys_time());
}

// A remote client's command being run: what it prints goes back to the client.
struct CommandAnswer {
    Server* server;
    int c;
    int32_t lines = 0; // sent for this command
    int32_t bytes = 0;
};

// The remote client's command being run, if any.
CommandAnswer* answering = nullptr;

// Takes a line's cost from the client's budget of the second.
bool answer_budget_takes(ServerClient& sc, double now, int32_t bytes)
{
    if (sc.answer_lines.fill(now) < 1.0 || sc.answer_bytes.fill(now) < bytes) {
        return false;
    }
    sc.answer_lines.spend(1.0);
    sc.answer_bytes.spend(bytes);
    return true;
}

// The count of the lines left out goes before any later line, when the second's budget holds it.
void tell_answers_held(const CommandAnswer& a)
{
    ServerClient& sc = a.server->client[a.c];
    if (sc.answers_held == 0) {
        return;
    }
    char note[NETM_TEXT_MAX];
    const int n = std::snprintf(note, sizeof note, "Server: %d lines of answers left out", sc.answers_held);
    if (answer_budget_takes(sc, a.server->now, n + 1)) {
        a.server->send_text(a.c, P_WARNING, note);
        sc.answers_held = 0;
    }
}

void send_answer_line(CommandAnswer& a, int stream, const char* line)
{
    ServerClient& sc = a.server->client[a.c];
    const int32_t bytes = static_cast<int32_t>(std::strlen(line)) + 1;
    const bool fits = a.lines < SERVER_ANSWER_LINES && a.bytes + bytes <= SERVER_ANSWER_BYTES;
    if (fits) {
        tell_answers_held(a);
    }
    if (!fits || sc.answers_held > 0 || !answer_budget_takes(sc, a.server->now, bytes)) {
        ++sc.answers_held;
        return;
    }
    ++a.lines;
    a.bytes += bytes;
    a.server->send_text(a.c, stream, line);
}

// Each line of the text goes as a text of its own (a reader of the texts
// shows one line each), with the stand-ins of its control characters, cut to
// what a text holds.
void copy_answer(int stream, const char* text, uintptr_t context)
{
    CommandAnswer& a = *reinterpret_cast<CommandAnswer*>(context);
    char piece[PRINT_RING_SIZE];
    char line[NETM_TEXT_MAX];
    for (const char* p = text;;) {
        const char* const end = std::strchr(p, '\n');
        const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        std::snprintf(piece, sizeof piece, "%.*s", static_cast<int>(std::min(n, sizeof piece - 1)), p);
        stand_in_copy(line, sizeof line, piece);
        send_answer_line(a, stream, line);
        if (end == nullptr) {
            break;
        }
        p = end + 1;
    }
}

} // namespace

void Server::answer_client(int c, int stream, const char* text)
{
    if (answering != nullptr && answering->c == c) {
        send_answer_line(*answering, stream, text);
    } else {
        send_text(c, stream, text);
    }
}

void Server::client_error(int c, int stream, const char* format, ...)
{
    // A few lines, then a few a minute and the count of the rest, as every limiter.
    if (!client[c].error_lines.admit(now)) {
        return;
    }
    // The line names the client.
    const ScopedStandIns shown;
    va_list args;
    va_start(args, format);
    print_vformat(stream, format, args);
    va_end(args);
}

void Server::read_client_sockets()
{
    for (int c = 0, seen = 0; c < SERVER_MAXCLIENTS && seen < clients; ++c) {
        ServerClient& sc = client[c];
        if (sc.state == SCSTATE_FREE) {
            continue;
        }
        ++seen;
        K_ASSERT(sc.socket);
        // A client that floods the socket waits for the next frame with the rest.
        for (int n = 0; n < SERVER_MESSAGES_PER_FRAME && sc.socket != nullptr; ++n) {
            NetStreamIn in;
            int id = 0;
            const int r = sc.socket->read(&in, &id, nullptr);
            if (r == NET_NOTHING) {
                break;
            }
            if (r == NET_DAMAGED) {
                ++messages_dropped;
                client_error(c, P_ERROR, "Server: Corrupted message (client %d, %s)", c, sc.name);
                continue;
            }
            if (r != NET_OK) {
                print_shown(P_ERROR, "Server: Error reading socket (client %d, %s)", c, sc.name);
                begin_logout(c);
                break;
            }
            // A kicked client's socket is still read, for the acknowledgement of
            // the kick and for its goodbye; nothing it sends is taken.
            if (!sc.kicked) {
                dispatch_client_message(c, &in, id);
            }
            in.detach();
        }
    }
}

int Server::dispatch_client_message(int c, NetStreamIn* msg, int id)
{
    // A client sends these reliably; one in the unreliable stream is no client's.
    const bool reliable_only = id == NETM_IMPULSES || id == NETM_MAPLOADED || id == NETM_COMMAND;
    if (reliable_only && client[c].socket->read_stream != NET_STREAM_RELIABLE) {
        ++messages_dropped;
        client_error(c, P_ERROR, "Server: Unreliable message id %d (client %d, %s)", id, c, client[c].name);
        return 0;
    }
    switch (id) {
    case NETM_INPUT:
        read_client_input(c, msg);
        return 1;
    case NETM_IMPULSES:
        read_client_impulses(c, msg);
        return 1;
    case NETM_MAPLOADED:
        client_map_loaded(c, msg);
        return 1;
    case NETM_COMMAND:
        run_client_command(c, msg);
        return 1;
    case NETM_DUMMY:
        if (msg->read8() != 255 || !whole(*msg)) {
            client_error(c, P_ERROR, "Server: Damaged dummy message !");
        }
        return 0;
    default:
        ++messages_dropped;
        client_error(c, P_ERROR, "Server: Unknown client message id %d !", id);
        return 0;
    }
}

void Server::read_client_input(int c, NetStreamIn* msg)
{
    ServerClient& sc = client[c];
    const int32_t stamp = static_cast<int32_t>(msg->read32());
    float analog[SERVER_ANALOG_INPUTS] = {};
    int axis = 0;
    for (const int axes : INPUT_GROUP_AXES) {
        const bool present = msg->read_bits(1) == 1;
        for (int k = 0; k < axes; ++k, ++axis) {
            if (present && msg->read_bits(1) == 1) {
                analog[axis] = (static_cast<float>(msg->read16()) - 32768.0f) * INPUT_SCALE;
            }
        }
    }
    const bool has_state = msg->read_bits(1) == 1;
    const uint32_t state = has_state ? msg->read32() : 0;
    if (!whole(*msg)) {
        ++messages_dropped;
        client_error(c, P_ERROR, "Server: Damaged input message (client %d, %s)", c, sc.name);
        return;
    }
    // Only a stamp the client was sent can be acknowledged.
    const int32_t acked = std::clamp(stamp, -1, std::max(sc.objects.newest_sent, -1));
    if (acked > sc.input_stamp) {
        sc.ack_time = now;
    }
    // Inputs come faster than updates: the caches hear of each stamp once.
    if (acked != sc.input_stamp) {
        mirror.acknowledge(c, acked);
    }
    sc.input_stamp = acked;
    std::memcpy(sc.analog, analog, sizeof analog);
    sc.current_state = state;
    sc.accumulated_state |= state;
}

int Server::read_client_impulses(int c, NetStreamIn* msg)
{
    ServerClient& sc = client[c];
    const uint32_t n = msg->read8();
    uint8_t codes[255];
    for (uint32_t i = 0; i < n && i < sizeof codes; ++i) {
        codes[i] = static_cast<uint8_t>(msg->read8());
    }
    if (!whole(*msg)) {
        ++messages_dropped;
        client_error(c, P_ERROR, "Server: Damaged impulse message (client %d, %s)", c, sc.name);
        return 1;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (sc.impulse_count == SERVER_IMPULSES) {
            client_error(c, P_WARNING, "Server: Impulse buffer overflow !");
            return 0;
        }
        sc.impulses[sc.impulse_count++] = codes[i];
    }
    return 1;
}

void Server::client_map_loaded(int c, NetStreamIn* msg)
{
    ServerClient& sc = client[c];
    if (sc.state != SCSTATE_LOADING) {
        return;
    }
    char name[NETM_MAPNAME_CHARS + 1];
    const int s = msg->read_string(name, sizeof name);
    const int32_t identifier = static_cast<int32_t>(msg->read32());
    if (s == 2 || !whole(*msg)) {
        ++messages_dropped;
        client_error(c, P_ERROR, "Server: Damaged map-loaded message (client %d, %s)", c, sc.name);
        return;
    }
    // A name cut to fit is not the name the client loaded.
    if (s != 0 || std::strcmp(name, map_name) != 0) {
        print_shown(P_DEBUG, "Server: Client loaded map %s, expected %s", name, map_name);
        return;
    }
    if (identifier == -1) {
        load_failed_lines.print("Server: Client loadmap failed");
        return;
    }
    if (static_cast<uint32_t>(identifier) != map_id) {
        magic_lines.print("Server: Client magic mismatch");
        send_map_change(c);
        return;
    }
    spawn_client(c);
}

void Server::run_client_command(int c, NetStreamIn* msg)
{
    ServerClient& sc = client[c];
    char text[NETM_COMMAND_CHARS];
    const int s = msg->read_string(text, sizeof text);
    if (s == 2 || !whole(*msg)) {
        ++messages_dropped;
        return;
    }
    if (s == 1) {
        client_error(c, P_WARNING, "Server: Command of client %d (%s) is too long", c, sc.name);
        return;
    }
    K_ASSERT(cmd);
    const uint32_t base = (sc.flags & SCFLAG_CHEATER) != 0 ? 0x40 : 0x60;
    if ((sc.flags & SCFLAG_ADMINISTRATOR) != 0) {
        cmd->set_permissions(0, 0x200, 0x200, 0x200, base | 0x200);
    } else {
        cmd->set_permissions(CONSCMD_DENY_CALL | CONSCMD_DENY_DEFINE | CONSCMD_DENY_WAIT | CONSCMD_DENY_LS, 0x200,
                             0x200, 0x200, base | 0x210);
    }
    current_client = c;
    // The client's text runs alone, with its rights: never with text queued
    // by the server's own console, and what it leaves unrun is dropped.
    {
        // The program's own client types the operator's commands: all their
        // lines are written as they are. What a remote client's commands
        // print goes through its limiter, and shows the control characters
        // of its words by stand-ins.
        const bool remote = is_remote(sc.socket);
        const ScopedPrintGate gate(remote ? client_command_gate : nullptr,
                                   reinterpret_cast<uintptr_t>(&sc.command_lines));
        const ScopedStandIns shown(remote);
        // The program's own client reads this console; a remote client gets its answer as texts.
        CommandAnswer answer{this, c};
        const ScopedPrintCopy copy(remote ? copy_answer : nullptr, reinterpret_cast<uintptr_t>(&answer));
        answering = remote ? &answer : nullptr;
        cmd->exec_isolated(text);
        answering = nullptr;
        if (remote) {
            tell_answers_held(answer);
        }
    }
    current_client = CLIENTID_NONE;
    set_server_permissions();
}
