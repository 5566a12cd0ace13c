// The host's console commands about the players: Status, Kick, and the
// bans (Ban, Unban, BanList) kept in the base's bans.txt. The host's console
// and administrators may use them; other players are refused.
#include "core/cons_cmd.h"
#include "core/kassert.h"
#include "core/print.h"
#include "core/scan.h"
#include "core/stand_in.h"
#include "net/net_socket.h"
#include "net/net_stream_out.h"
#include "server/ban_file.h"
#include "server/game_protocol.h"
#include "server/script_glue.h"
#include "server/server.h"
#include "server/server_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int ADMIN_STATUS = 1;
constexpr int ADMIN_KICK = 2;
constexpr int ADMIN_BAN = 3;
constexpr int ADMIN_UNBAN = 4;
constexpr int ADMIN_BANLIST = 5;

constexpr const char* BANS_FILE = "bans.txt";
constexpr const char* NO_REASON = "no reason given";
// Lines of bans BanList prints at once.
constexpr size_t BAN_PAGE_LINES = 50;

// Each row's id is the value execute_admin_command switches on; admitted_command is given this
// table and the id before any command runs, and a null answer ends the call there.
const ServerCommand admin_commands[] = {
    {"Status", ADMIN_STATUS, "Status\n     List the players", 0, 1, 1, "Only administrators can list the players"},
    {"Kick", ADMIN_KICK, "Kick <name>|<number> [<reason>]\n     Send a player away", 1, 2, 0,
     "Only administrators can kick players"},
    {"Ban", ADMIN_BAN, "Ban <a.b.c.d>|<a.b.c.d/n>\n     Keep an address or prefix out", 1, 2, 2,
     "Only administrators can ban"},
    {"Unban", ADMIN_UNBAN, "Unban <a.b.c.d>|<a.b.c.d/n>\n     Let an address or prefix in again", 1, 2, 2,
     "Only administrators can ban"},
    {"BanList", ADMIN_BANLIST, "BanList [<page>]\n     List the addresses kept out, a page at a time", 0, 1, 2,
     "Only administrators can ban"},
};

// The name as Status shows it, padded to its column: control characters as
// their caret pairs before the padding is counted, and a byte that continues
// a UTF-8 character takes no column of its own.
std::string name_column(const char* name)
{
    constexpr size_t COLUMNS = 32;
    // Sized at STAND_IN_GROWTH times the name's size, room for the name after stand_in_copy has
    // turned its control characters into longer pairs.
    char shown[STAND_IN_GROWTH * SERVER_CLIENT_NAME];
    stand_in_copy(shown, sizeof shown, name);
    std::string out = shown;
    size_t columns = 0;
    for (const char c : out) {
        // Only bytes whose top two bits are not 10 take a column: "é" is 0xC3 0xA9, and 0xA9 &
        // 0xC0 is 0x80, so it counts once and gets 31 spaces.
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    // A name wider than COLUMNS is not cut, so the cells after it shift right.
    if (columns < COLUMNS) {
        out.append(COLUMNS - columns, ' ');
    }
    return out;
}

// h:mm:ss
std::string duration_text(double seconds)
{
    // Zero or negative time shows as 0:00:00 and fractions are dropped: 3725.9 gives 1:02:05;
    // hours do not wrap at a day.
    const long s = seconds > 0.0 ? static_cast<long>(seconds) : 0;
    char out[32];
    std::snprintf(out, sizeof out, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return out;
}

void status(Server& s)
{
    print_format(P_MESSAGE, "Status: %d of %d places taken, map '%s'", s.clients, SERVER_MAXCLIENTS,
                 s.map_name[0] != '\0' ? s.map_name : "-");
    print_string(P_MESSAGE, "  #  name                             address:port           rtt ms  resent  in game");
    for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
        const ServerClient& sc = s.client[c];
        if (sc.state == SCSTATE_FREE) {
            continue;
        }
        NetPeerInfo info;
        // These stay as they are when the client has no socket or peer_info fails.
        std::string address = "(host's own client)";
        std::string rtt = "-";
        std::string resent = "-";
        if (sc.socket != nullptr && sc.socket->peer_info(&info)) {
            char text[40];
            if (info.ipv4) {
                const uint32_t a = info.address;
                // The first octet is in the high byte: 0x0A000001 prints as 10.0.0.1.
                std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF,
                              static_cast<unsigned>(info.port));
                address = text;
            } else {
                address = "(remote)";
            }
            if (info.round_trip > 0.0) {
                // Seconds to rounded milliseconds: 0.0424 gives 42; no measure yet (zero or less)
                // leaves "-".
                rtt = std::to_string(static_cast<long>(info.round_trip * 1000.0 + 0.5));
            }
            // A negative share means there is nothing to show, and the cell keeps "-".
            const double share = sc.resends.share(s.now, info.reliable_sends, info.reliable_resends);
            if (share >= 0.0) {
                std::snprintf(text, sizeof text, "%.1f%%", share * 100.0);
                resent = text;
            }
        }
        print_format(P_MESSAGE, "%3d  %s %-22s %6s %7s %8s", c, name_column(sc.name).c_str(), address.c_str(),
                     rtt.c_str(), resent.c_str(), duration_text(s.now - sc.joined_time).c_str());
    }
}

// The slot a word names: a word of digits alone is a number; -1 after saying why.
int find_player(Server& s, const char* word)
{
    // An empty word is not digits, so it goes to the name search; "007" is player 7.
    const bool digits = word[0] != '\0' && std::strspn(word, "0123456789") == std::strlen(word);
    if (digits) {
        // More than three digits is taken as out of range without strtol, so no long digit string
        // reaches the array index.
        const long n = std::strlen(word) <= 3 ? std::strtol(word, nullptr, 10) : SERVER_MAXCLIENTS;
        if (n >= SERVER_MAXCLIENTS || s.client[n].state == SCSTATE_FREE) {
            print_shown(P_ERROR, "Server: No player number %s (see Status)", word);
            return -1;
        }
        return static_cast<int>(n);
    }
    int found = -1;
    for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
        if (s.client[c].state == SCSTATE_FREE || std::strcmp(s.client[c].name, word) != 0) {
            continue;
        }
        // Two players with the same name make the name ambiguous, so nobody is kicked.
        if (found >= 0) {
            print_shown(P_ERROR, "Server: Players %d and %d are both named '%s': kick by number", found, c, word);
            return -1;
        }
        found = c;
    }
    if (found < 0) {
        print_shown(P_ERROR, "Server: No player named '%s' (see Status)", word);
    }
    return found;
}

void kick(Server& s, int argc, const char* const* argv)
{
    const int c = find_player(s, argv[1]);
    if (c < 0) {
        return;
    }
    std::string reason;
    // Words after the player are joined with single spaces into one reason.
    for (int i = 2; i < argc; ++i) {
        reason += (i > 2 ? " " : "") + std::string(argv[i]);
    }
    // A reason longer than NETM_TEXT_MAX - 32 is refused whole rather than cut.
    if (reason.size() > NETM_TEXT_MAX - 32) {
        print_format(P_ERROR, "Server: A reason holds at most %d characters", NETM_TEXT_MAX - 32);
        return;
    }
    (void)s.kick_client(c, reason.empty() ? NO_REASON : reason.c_str());
}

std::string bans_path()
{
    std::string path;
    // An empty path means the base has no place for the file; keep_ban and load_bans then skip the
    // file.
    return base_path(BANS_FILE, path) ? path : std::string();
}

// Gives the change to the writes of the base's file, when the program has
// one: they run off the main loop.
void keep_ban(Server& s, const BanEntry& entry, bool add)
{
    const std::string path = bans_path();
    if (path.empty()) {
        return;
    }
    // A list that was not read from the file must not overwrite it, so the change stays in memory
    // only.
    if (!s.bans.writable()) {
        print_format(P_WARNING, "Server: '%s' was not read, so it is not written: the %s holds only for this run",
                     path.c_str(), add ? "ban" : "unban");
        return;
    }
    if (add) {
        s.ban_writes.ban(path, entry);
    } else {
        s.ban_writes.unban(path, entry);
    }
}

void ban(Server& s, const char* text, bool add)
{
    BanEntry entry;
    std::string why;
    if (!BanList::parse(text, &entry, &why)) {
        print_shown(P_ERROR, "Server: %s", why.c_str());
        return;
    }
    const std::string shown = BanList::text(entry);
    // The entry leaves the list in memory first; only one that was there goes on to the file's
    // writes.
    if (!add) {
        if (!s.bans.remove(entry)) {
            print_format(P_ERROR, "Server: %s is not banned (see BanList)", shown.c_str());
            return;
        }
        keep_ban(s, entry, false);
        print_format(P_MESSAGE, "Server: %s is no longer banned", shown.c_str());
        return;
    }
    // A false answer means the entry was there already, and the file is left alone.
    if (!s.bans.add(entry)) {
        print_format(P_MESSAGE, "Server: %s is banned already", shown.c_str());
        return;
    }
    keep_ban(s, entry, true);
    print_format(P_MESSAGE, "Server: Banned %s", shown.c_str());
    // Players already connected from the banned range are sent away now; kicked ones are skipped
    // so none is kicked twice.
    for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
        if (s.client[c].state != SCSTATE_FREE && !s.client[c].kicked && s.banned(s.client[c].socket)) {
            (void)s.kick_client(c, "banned");
        }
    }
}

// A page of the list: a list of millions would hold the frame for seconds.
void ban_list(const Server& s, const char* page_word)
{
    const size_t count = s.bans.size();
    // There is always at least one page, so an empty list still shows page 1; 101 bans make 3
    // pages, and page 3 shows entry 100 alone.
    const size_t pages = count == 0 ? 1 : (count + BAN_PAGE_LINES - 1) / BAN_PAGE_LINES;
    size_t page = 1;
    if (page_word != nullptr) {
        int32_t asked = 0;
        // Anything but a whole number from 1 to the last page is refused.
        if (!scan_whole_int(page_word, asked) || asked < 1 || static_cast<size_t>(asked) > pages) {
            print_shown(P_ERROR, "Server: No page '%s' of the bans: pages 1 to %zu", page_word, pages);
            return;
        }
        page = static_cast<size_t>(asked);
    }
    // One entry reads "1 address banned", more read "2 addresses or prefixes banned".
    const char* const noun = count == 1 ? "" : "es or prefixes";
    if (pages == 1) {
        print_format(P_MESSAGE, "Server: %zu address%s banned", count, noun);
    } else {
        print_format(P_MESSAGE, "Server: %zu address%s banned, page %zu of %zu", count, noun, page, pages);
    }
    const size_t end = std::min(count, page * BAN_PAGE_LINES);
    for (size_t i = (page - 1) * BAN_PAGE_LINES; i < end; ++i) {
        print_format(P_MESSAGE, "  %s", BanList::text(s.bans.entry(i)).c_str());
    }
    if (page < pages) {
        print_format(P_MESSAGE, "Server: BanList %zu shows the next page", page + 1);
    }
}

void execute_admin_command(int id, int argc, const char* const* argv, void* context)
{
    K_ASSERT(context);
    // The context is the Server that register_admin_commands handed to add_server_commands.
    Server& s = *static_cast<Server*>(context);
    if (admitted_command(s, admin_commands, id, argc) == nullptr) {
        return;
    }
    switch (id) {
    case ADMIN_STATUS:
        status(s);
        break;
    case ADMIN_KICK:
        kick(s, argc, argv);
        break;
    case ADMIN_BAN:
    case ADMIN_UNBAN:
        ban(s, argv[1], id == ADMIN_BAN);
        break;
    case ADMIN_BANLIST:
        ban_list(s, argc > 1 ? argv[1] : nullptr);
        break;
    default:
        break;
    }
}

} // namespace

bool Server::banned(const NetSocket* socket) const
{
    NetPeerInfo info;
    // Only IPv4 peers can match a ban; a null socket or one without peer information is never
    // banned.
    return socket != nullptr && socket->peer_info(&info) && info.ipv4 && bans.matches(info.address);
}

bool Server::kick_client(int c, const char* reason)
{
    K_ASSERT(c >= 0 && c < SERVER_MAXCLIENTS);
    ServerClient& sc = client[c];
    K_ASSERT(sc.state != SCSTATE_FREE);
    // The host's own client cannot be sent away; false tells the caller nothing was done.
    if (!is_remote(sc.socket)) {
        print_shown(P_ERROR, "Server: %s (%d) is the host's own client: it leaves with Disconnect", sc.name, c);
        return false;
    }
    // The reason goes before the goodbye that the socket's close sends.
    NetStreamOut out;
    // When the message cannot be begun the kick goes on without the reason reaching the client.
    if (sc.socket->message_begin(&out, NETM_REJECT, NET_STREAM_RELIABLE) == NET_OK) {
        out.write_string(reason);
        sc.socket->message_end(&out);
        sc.socket->message_send();
    }
    print_shown(P_MESSAGE, "Server: Kicked %s (%d): %s", sc.name, c, reason);
    // kicked keeps the ban loop from kicking this client again while its logout runs.
    sc.kicked = true;
    sc.disconnect_reported = true; // said above
    begin_logout(c);
    return true;
}

void Server::load_bans()
{
    ban_writes.finish(); // the writes of an earlier run first
    // The background work must end too before its answers and the writer's reports are printed.
    background->finish();
    report_ban_writes();
    const std::string path = bans_path();
    // The writer learns the new path before the empty check, so a run without a file also resets
    // it.
    ban_writes.start(path);
    if (path.empty()) {
        return;
    }
    // A ".new" file left by a rewrite that did not end is removed before the list is read.
    if (const std::string removed = ban_file::remove_leftover(path); !removed.empty()) {
        print_shown(P_WARNING, "%s", removed.c_str());
    }
    // A count is printed only when the file was read and holds at least one entry.
    if (bans.load(path) && bans.size() > 0) {
        print_format(P_MESSAGE, "Server: %zu address%s banned (%s)", bans.size(),
                     bans.size() == 1 ? "" : "es or prefixes", BANS_FILE);
    }
}

void Server::report_ban_writes()
{
    // Answers from the background work come first, then the ban writer's reports, each printed as
    // an error.
    for (const std::string& answer : background->take_answers()) {
        print_shown(P_ERROR, "%s", answer.c_str());
    }
    for (const std::string& report : ban_writes.take_reports()) {
        print_shown(P_ERROR, "%s", report.c_str());
    }
}

int Server::register_admin_commands()
{
    // 1 when every command was added, 0 otherwise.
    return add_server_commands(*this, admin_commands, execute_admin_command) ? 1 : 0;
}

void Server::unregister_admin_commands() { remove_server_commands(*this, admin_commands); }
