#include "core/config_variable.h"
#include "core/kassert.h"
#include "core/print.h"
#include "core/stand_in.h"
#include "core/timer.h"
#include "net/hive.h"
#include "net/line_limit.h"
#include "net/net_defs.h"
#include "net/net_protocol.h"
#include "net/net_socket.h"
#include "net/net_stream_in.h"
#include "net/net_stream_out.h"
#include "server/game_protocol.h"
#include "server/server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Any client that joins may ask for any rate.
LineLimit weird_cps_lines("Server", "weird cps", P_WARNING);

// The request's fields after the version and the magic.
struct Request {
    char name[SERVER_CLIENT_NAME];
    int32_t cps;
    uint32_t flags;
};

// false when the request is cut short or its name does not fit its field.
bool read_request_rest(NetStreamIn& in, Request& r, const char** reason)
{
    const int s = in.read_string(r.name, SERVER_CLIENT_NAME);
    r.cps = static_cast<int32_t>(in.read32());
    r.flags = in.read_bits(1) * SCFLAG_PLAYER;
    r.flags |= in.read_bits(1) * SCFLAG_CHEATER;
    r.flags |= in.read_bits(1) * SCFLAG_ADMINISTRATOR;
    if (s == 2 || in.length() < 0) {
        *reason = "connection request damaged";
        return false;
    }
    if (s == 1) {
        *reason = "player name too long";
        return false;
    }
    return true;
}

} // namespace

bool Server::is_remote(const NetSocket* socket)
{
    NetAddress host{};
    return socket != nullptr && socket->peer_host(&host);
}

bool Server::address_full(const NetSocket* socket) const
{
    NetAddress host{};
    if (!socket->peer_host(&host)) {
        return false;
    }
    // Plain connections count only against plain ones: a stranger who forges
    // them with a player's address does not use up the player's count.
    const bool plain = socket->plain_form();
    int count = 0;
    for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
        NetAddress other{};
        const NetSocket* const s = client[c].socket;
        if (client[c].state != SCSTATE_FREE && s != nullptr && client[c].plain == plain && s->peer_host(&other) &&
            std::memcmp(&host, &other, sizeof host) == 0) {
            ++count;
        }
    }
    return count >= S_MaxClientsPerAddress->int_value();
}

int Server::make_room()
{
    // One that is not in the world goes at once; else one in the world leaves.
    const auto in_world = [this](int c) {
        return client[c].state == SCSTATE_SPAWNED || client[c].state == SCSTATE_LOGGINGOUT;
    };
    int chosen = -1;
    for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
        const ServerClient& sc = client[c];
        if (sc.state != SCSTATE_FREE && sc.plain && !sc.displaced && (chosen < 0 || in_world(chosen))) {
            chosen = c;
        }
    }
    if (chosen < 0) {
        return 0;
    }
    ServerClient& sc = client[chosen];
    print_shown(P_MESSAGE, "Server: Client %s (%d) gives its place to a client of this engine", sc.name, chosen);
    if (!in_world(chosen)) {
        drop_client(chosen);
        return 1;
    }
    // The scripts must see a player in the world leave: the place is free once they have.
    sc.displaced = true;
    begin_logout(chosen);
    return 2;
}

bool Server::outside_room(const NetSocket* socket, int* giving)
{
    *giving = -1;
    NetAddress host{};
    if (!socket->peer_host(&host)) {
        return true;
    }
    const bool plain = socket->plain_form();
    // Who holds the places outside the world: remote clients that have never
    // been in it, by address (plain connections counted apart, as they may be forged).
    int slot[SERVER_MAXCLIENTS];
    NetAddress address[SERVER_MAXCLIENTS];
    int held = 0;
    for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
        const ServerClient& sc = client[c];
        if ((sc.state == SCSTATE_CONNECTED || sc.state == SCSTATE_LOADING) && !sc.entered &&
            sc.socket->peer_host(&address[held])) {
            slot[held++] = c;
        }
    }
    const auto same = [&](const NetAddress& a, bool a_plain, int i) {
        return client[slot[i]].plain == a_plain && std::memcmp(&a, &address[i], sizeof a) == 0;
    };
    int own = 0;
    int addresses = 0;
    int victim = -1;
    int most = 0;
    int count[SERVER_MAXCLIENTS];
    for (int i = 0; i < held; ++i) {
        own += same(host, plain, i) ? 1 : 0;
        count[i] = 0;
        bool first = true;
        for (int k = 0; k < held; ++k) {
            if (same(address[i], client[slot[i]].plain, k)) {
                ++count[i];
                first = first && k >= i;
            }
        }
        addresses += first ? 1 : 0;
        // The newest of the address that holds the most: the one that has loaded least.
        const ServerClient& sc = client[slot[i]];
        if (victim < 0 || count[i] > most || (count[i] == most && sc.entry_time >= client[victim].entry_time)) {
            most = count[i];
            victim = slot[i];
        }
    }
    // The places an address holds beyond its first are the share.
    const bool share_full = own > 0 && held - addresses >= SERVER_OUTSIDE_MAX;
    if (!share_full && clients < SERVER_MAXCLIENTS) {
        return true;
    }
    if (victim >= 0 && most >= own + 2) {
        *giving = victim;
        return true;
    }
    // A client of ours takes a plain client's place first (make_room), as before.
    bool plain_room = false;
    for (int c = 0; c < SERVER_MAXCLIENTS && !plain; ++c) {
        plain_room = plain_room || (client[c].state != SCSTATE_FREE && client[c].plain && !client[c].displaced);
    }
    if (own == 0 && !plain_room) {
        // Every place taken, none of them this address's: one of an address
        // that has shown it holds places without entering gives way, or one
        // of an unmarked address that is not among the newest still in their
        // time to load. Of those, marked addresses' first, then the address
        // holding the most, then the one waiting longest.
        const bool newcomer_marked = marks.marked(host, plain, now);
        bool marked[SERVER_MAXCLIENTS];
        bool loading[SERVER_MAXCLIENTS]; // an unmarked address's, within its time
        for (int i = 0; i < held; ++i) {
            const ServerClient& sc = client[slot[i]];
            marked[i] = marks.marked(address[i], sc.plain, now);
            loading[i] = !marked[i] && now - sc.entry_time < SERVER_STRANGER_GRACE;
        }
        int yielding = -1;
        int yielding_i = -1;
        for (int i = 0; i < held; ++i) {
            const ServerClient& sc = client[slot[i]];
            int newer = 0;
            for (int k = 0; k < held && loading[i]; ++k) {
                // Of those that came in one frame, the later slots count as newer.
                const double t = client[slot[k]].entry_time;
                newer += loading[k] && (t > sc.entry_time || (t == sc.entry_time && k > i)) ? 1 : 0;
            }
            const bool kept = loading[i] && newer < SERVER_OUTSIDE_MAX;
            // A marked newcomer takes only what another marked address held
            // its time: a player loading slowly is not prey to those that try in a loop.
            const bool open = newcomer_marked ? marked[i] && now - sc.entry_time >= SERVER_STRANGER_GRACE
                                              : marked[i] || !kept;
            // Nothing proves a plain request's address: it takes no place of ours.
            if (!open || (plain && !sc.plain)) {
                continue;
            }
            const bool better =
                yielding < 0 || (marked[i] && !marked[yielding_i]) ||
                (marked[i] == marked[yielding_i] &&
                 (count[i] > count[yielding_i] ||
                  (count[i] == count[yielding_i] && sc.entry_time < client[yielding].entry_time)));
            if (better) {
                yielding = slot[i];
                yielding_i = i;
            }
        }
        if (yielding >= 0) {
            *giving = yielding;
            return true;
        }
    }
    // Every place taken: a client of ours may still find one a plain client gives up.
    return !share_full;
}

const char* Server::flags_refused(uint32_t flags) const
{
    if ((flags & SCFLAG_CHEATER) != 0 && !S_AllowCheaters->is_true()) {
        return "no cheaters allowed";
    }
    if ((flags & SCFLAG_ADMINISTRATOR) != 0 && !S_AllowAdministrators->is_true()) {
        return "no more administrators allowed";
    }
    return nullptr;
}

void Server::accept_new_client()
{
    K_ASSERT(hive);
    refusal_lines.report_held(sys_time());
    // Clients of ours that wait for the place a plain client is leaving.
    int kept = 0;
    for (int w = 0; w < waiting_count; ++w) {
        WaitingClient& wc = waiting[w];
        if (clients < SERVER_MAXCLIENTS) {
            admit(wc.socket, wc.request, wc.length, true);
        } else if (now - wc.since > SERVER_LOGOUT_TIMEOUT + 1.0) {
            send_reject(wc.socket, "client limit exceeded");
        } else {
            waiting[kept++] = wc;
        }
    }
    waiting_count = kept;
    for (int taken = 0; taken < SERVER_ACCEPTS_PER_FRAME; ++taken) {
        uint8_t request[NETM_REQUEST_BYTES];
        int32_t length = sizeof request;
        NetSocket* const socket = hive->accept(request, &length);
        if (socket == nullptr) {
            return;
        }
        admit(socket, request, length, false);
    }
}

void Server::refuse(NetSocket* socket, const char* reason, bool announced)
{
    // The program's own client is no stranger: all of its refusals are told.
    bool told = true;
    NetAddress host{};
    if (socket->peer_host(&host)) {
        NetPeerInfo info;
        const std::string text = socket->peer_info(&info) && info.ipv4 ? BanList::text({info.address, 32}) : "an address";
        told = refusal_lines.admit(host, text.c_str(), sys_time(), announced ? 1 : 2);
    }
    if (told && !announced) {
        print_string(P_MESSAGE, "Server: New client");
    }
    send_reject(socket, reason, told);
}

void Server::reject_waiting()
{
    for (int w = 0; w < waiting_count; ++w) {
        send_reject(waiting[w].socket, "client limit exceeded");
    }
    waiting_count = 0;
}

void Server::admit(NetSocket* socket, const uint8_t* request, int32_t length, bool announced)
{
    // A request that did not fit the buffer is damaged as well.
    if (length <= 0) {
        refuse(socket, "connection request damaged", announced);
        return;
    }
    const bool plain = socket->plain_form();
    NetStreamIn in;
    in.attach(request, length * 8);
    const uint32_t version = in.read32();
    const uint32_t magic = in.read32();
    Request r{};
    const char* reason = nullptr;
    int c = -1;
    int room = 1;
    int giving = -1; // a client outside the world that gives its place to this one
    bool no_room = false;
    if (banned(socket)) {
        reason = "banned";
    } else if (version != NET_PROTOCOL_VERSION) {
        reason = "protocol version mismatch";
    } else if (magic != NET_GAME_MAGIC) {
        reason = "game magic mismatch";
    } else if (plain && !S_PlainClients->is_true()) {
        reason = "no plain clients allowed";
    } else if (!outside_room(socket, &giving)) {
        reason = "client limit exceeded";
        no_room = true;
    } else if (giving < 0 && clients >= SERVER_MAXCLIENTS && (plain || (room = make_room()) == 0)) {
        reason = "client limit exceeded";
        no_room = true;
    } else if (room == 2 && waiting_count < SERVER_WAITING_MAX) {
        if (!announced) {
            print_string(P_MESSAGE, "Server: New client");
        }
        WaitingClient& wc = waiting[waiting_count++];
        wc.socket = socket;
        std::memcpy(wc.request, request, static_cast<size_t>(length));
        wc.length = length;
        wc.since = now;
        in.detach();
        return;
    } else if (room == 2) {
        reason = "client limit exceeded";
        no_room = true;
    } else if (address_full(socket)) {
        reason = "too many connections from this address";
    } else if (read_request_rest(in, r, &reason) && (reason = flags_refused(r.flags)) == nullptr) {
        if (giving >= 0) {
            print_shown(P_MESSAGE, "Server: Client %s (%d) gives its place to a client of another address",
                        client[giving].name, giving);
            drop_client(giving);
        }
        for (c = 0; client[c].state != SCSTATE_FREE; ++c) {
        }
        ServerClient& sc = client[c];
        std::memcpy(sc.name, r.name, sizeof sc.name);
        sc.flags = r.flags;
        sc.cps = r.cps;
        sc.plain = plain;
        const int32_t asked_cps = sc.cps;
        sc.cps = std::max(sc.cps, SERVER_MIN_CPS);
        // The host's bounds outrank the player's wish; the ceiling, its line's capacity, wins.
        const int32_t floor = S_MinRate->int_value();
        const int32_t ceiling = S_MaxRate->int_value();
        sc.cps = floor > 0 ? std::max(sc.cps, floor) : sc.cps;
        sc.cps = ceiling > 0 ? std::min(sc.cps, std::max(ceiling, SERVER_MIN_CPS)) : sc.cps;
        if (!announced) {
            print_string(P_MESSAGE, "Server: New client");
        }
        if (reason == nullptr && asked_cps < SERVER_MIN_CPS) {
            const ScopedStandIns shown;
            weird_cps_lines.print("Server: Client %s - weird cps %d", sc.name, asked_cps);
        }
        if (reason == nullptr && (sc.flags & SCFLAG_ADMINISTRATOR) != 0 && is_remote(socket) &&
                   (plain || !S_RemoteAdministrators->is_true())) {
            // Only the host says who administers its game from elsewhere, and
            // nothing proves who sent a plain request. The request is let in
            // all the same: a joining player runs the demo's main.cfg too,
            // which asks for the rights.
            sc.flags &= ~SCFLAG_ADMINISTRATOR;
            print_shown(P_MESSAGE, "Server: Client %s is not an administrator here (%s)", sc.name,
                        plain ? "plain connection" : "S_RemoteAdministrators");
        }
    }
    in.detach();
    NetAddress host{};
    if (no_room && socket->peer_host(&host)) {
        // Asking while every place is taken counts as holding one without
        // entering: addresses that try in a loop use up their first chance at once.
        marks.mark(host, plain, now);
    }
    if (reason != nullptr) {
        refuse(socket, reason, announced);
        return;
    }
    ServerClient& sc = client[c];
    sc.socket = socket;
    sc.state = SCSTATE_CONNECTED;
    sc.rate = 0;
    sc.update_interval = 0.0;
    sc.rate_time = rate_clock();
    sc.joined_time = now;
    sc.entry_time = now;
    if (send_accept(c) == 0) {
        sc.socket = nullptr;
        sc.clear();
        send_reject(socket, "can't send accept message");
        return;
    }
    ++clients;
    char shown[SERVER_CLIENT_NAME * STAND_IN_GROWTH];
    stand_in_copy(shown, sizeof shown, sc.name);
    std::snprintf(sc.command_cause, sizeof sc.command_cause, "Commands of client %d (%s)", c, shown);
    std::snprintf(sc.error_cause, sizeof sc.error_cause, "Errors of client %d (%s)", c, shown);
    print_string(P_MESSAGE, "Server: Client accepted");
}

int Server::send_accept(int c)
{
    K_ASSERT(c >= 0 && c < SERVER_MAXCLIENTS);
    ServerClient& sc = client[c];
    K_ASSERT(sc.socket);
    NetStreamOut out;
    if (sc.socket->message_begin(&out, NETM_ACCEPT, NET_STREAM_RELIABLE) != NET_OK) {
        return 0;
    }
    const ConfigVariable* const base = cvar_list != nullptr ? cvar_list->find("Base") : nullptr;
    out.write32(NET_PROTOCOL_VERSION);
    out.write32(NET_GAME_MAGIC);
    out.write_string(base != nullptr ? base->string() : "");
    out.write_string(S_GameName != nullptr ? S_GameName->string() : NETM_GAME_TITLE);
    out.write_string(NETM_SERVER_COMMANDS);
    return sc.socket->message_end(&out) == NET_OK ? 1 : 0;
}

int Server::send_reject(NetSocket* socket, const char* reason, bool told)
{
    K_ASSERT(socket);
    K_ASSERT(hive);
    NetStreamOut out;
    int sent = 0;
    if (socket->message_begin(&out, NETM_REJECT, NET_STREAM_UNRELIABLE) == NET_OK) {
        out.write_string(reason);
        socket->message_end(&out);
        // Sent before the close, which would drop what is still queued.
        socket->message_send();
        sent = 1;
    }
    // A socket that cannot even carry the reason is closed all the same.
    hive->close_socket(socket);
    if (told) {
        print_format(P_MESSAGE, "Server: Client rejected (%s)", reason);
    }
    return sent;
}
