// Players and hostile traffic against a running dedicated server, all over
// loopback: PLAYERS fake players (this engine's connection form) join the
// server at 127.0.0.1:PORT, answer its map load and send input 70 times a
// second (with --move, input that walks them round in circles, so that each
// sees the others move); over SECONDS it counts the updates each receives,
// their size and the datagrams the server sends it, and, given the server's
// process id, the server's processor time. Hostile traffic, each kind at a
// rate a second:
//   --replay N  copies of one reliable datagram of the first player, sent
//               from that player's own socket (so from its address)
//   --flood N   forged connection requests, half with this engine's trailer
//               and half plain, from ever other addresses of 127.0.0.0/8
//               (IP_PKTINFO chooses the source; only loopback is used)
//   --junk N    datagrams of no connection from one address
//   --refused N requests of another protocol version from 127.0.0.1, each
//               through the whole handshake, which the server refuses at
//               accept (a new one as soon as the last is refused, at most N)
//   --refused-addresses N  those requests from N addresses in turn
//               (127.0.3.1 on), not 127.0.0.1
//   --holders N N addresses (127.2.0.1 on, 254 a third byte) that try to
//               hold every place: each keeps --holder-tries connections going
//               (8 by default), acknowledges what the server sends and keeps
//               the line alive, but never loads the map; a refused or lost
//               one tries again a second later; --holder-offset N starts
//               them N addresses further on (every connection takes one of
//               the process's 256 poll rows: more addresses take more processes)
//   --joins N   N real joins one after another while the rest runs, each a
//               new player from 127.0.0.1 that leaves once it has its first
//               update: the seconds from its first request to that update
// --threads N sends the hostile traffic from N threads (1 by default), each
// a share of every rate, as one thread reaches about 100,000 datagrams a second.
// With 0 players only the hostile traffic runs. Given the server's process
// id, also the server's wake-ups a second (its context switches). Also the
// datagrams the system dropped a second because the server's socket was full.
// Prints one "name value unit" line per figure.
//   bench_dedicated_load PORT PLAYERS SECONDS [--cps N] [--move 1] [--server-pid PID] [--replay N]
//                        [--flood N] [--junk N] [--refused N] [--refused-addresses N] [--holders N]
//                        [--holder-tries N] [--holder-offset N] [--joins N] [--threads N]
#include "core/byte_order.h"
#include "core/poll.h"
#include "core/print.h"
#include "host/host_socket.h"
#include "net/datagram_socket.h"
#include "net/udp_protocol.h"
#include "net/udp_socket.h"
#include "tools/fake_client/fake_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double INPUT_PERIOD = 1.0 / 70.0;
constexpr double JOIN_SECONDS = 60.0;
constexpr double SETTLE_SECONDS = 2.0;
constexpr int MAX_PLAYERS = 32;
constexpr int MAX_SENDERS = 16;
constexpr int HOLDER_TRIES = 8;
// A join that has no update by then counts as failed.
constexpr double JOIN_LIMIT = 20.0;
constexpr double JOIN_PAUSE = 0.5;
// Hostile datagrams sent in one go at most, so that pacing stays even.
constexpr int BURST = 64;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void quiet(int, const char*, uintptr_t) {}

struct Player {
    std::unique_ptr<UDPProtocol> protocol;
    std::unique_ptr<fake_client::FakeClient> client;
    double next_input = 0.0;
    int32_t updates_at_start = 0;
    int64_t bits_at_start = 0;
    int64_t taken_at_start = 0;
};

DatagramSocket* socket_of(const Player& p)
{
    return static_cast<DatagramSocket*>(p.client->socket());
}

// One round of a player's program: join, read, and input when due.
void step(Player& p, double now, bool move)
{
    if (!p.client->connect()) {
        return;
    }
    p.client->receive();
    if (now >= p.next_input) {
        // Forward and turning: a circle.
        p.client->send_input(move ? std::vector<float>{1.0f, 0.0f, 0.0f, 0.6f} : std::vector<float>{0.0f, 0.0f, 0.0f});
        p.next_input = std::max(p.next_input + INPUT_PERIOD, now - INPUT_PERIOD);
    }
    p.client->flush();
}

// User and system ticks of a process, all threads; -1 when it is gone.
long long cpu_ticks(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) {
        return -1;
    }
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long user = 0;
    long long system = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            user = std::atoll(field.c_str());
        } else if (i == 15) {
            system = std::atoll(field.c_str());
        }
    }
    return user + system;
}

// Context switches of a process, all threads (each a wake-up after a
// wait, or a preemption); -1 when it is gone.
long long context_switches(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long long total = -1;
    while (std::getline(f, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total = std::max(total, 0LL) + std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    return total;
}

// Datagrams the system dropped for want of room at the UDP socket bound to
// port on every address (the server's listening socket), from /proc/net/udp;
// -1 when there is none.
long long socket_drops(uint16_t port)
{
    std::ifstream f("/proc/net/udp");
    std::string line;
    std::getline(f, line);
    char local[16];
    std::snprintf(local, sizeof local, "00000000:%04X", port);
    while (std::getline(f, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string address;
        fields >> slot >> address;
        if (address != local) {
            continue;
        }
        std::string last;
        for (std::string field; fields >> field;) {
            last = field;
        }
        return std::atoll(last.c_str());
    }
    return -1;
}

// The bytes of a connection request: header, control record, version 2,
// the block, and with a trailer the request value, numbers, a guessed
// challenge value and the magic word.
std::vector<uint8_t> forged_request(const std::vector<uint8_t>& block, bool trailer, uint32_t value)
{
    std::vector<uint8_t> payload(4);
    write_le32(payload.data(), 2);
    payload.insert(payload.end(), block.begin(), block.end());
    if (trailer) {
        uint8_t t[24];
        write_le32(t, value);
        write_le32(t + 4, value * 7u + 1u);
        write_le32(t + 8, value * 13u);
        write_le32(t + 12, value ^ 0x5A5A5A5Au);
        write_le32(t + 16, value * 3u);
        write_le32(t + 20, 0x4B48534Eu);
        payload.insert(payload.end(), t, t + sizeof t);
    }
    std::vector<uint8_t> d(12);
    write_le32(d.data(), 0x80000000u);
    write_le32(d.data() + 4, static_cast<uint32_t>(4 + payload.size()));
    d[8] = 0x30;
    d[9] = 1;
    write_le16(d.data() + 10, static_cast<uint16_t>(payload.size() * 8));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// Sends each datagram to 127.0.0.1:port from its own source address
// (network order, within 127.0.0.0/8), in one call: the number sent.
int send_from(int fd, const std::vector<std::vector<uint8_t>>& datagrams, const std::vector<uint32_t>& sources,
              uint16_t port)
{
    const size_t n = std::min<size_t>(datagrams.size(), BURST);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = host::IPV4_LOOPBACK;
    iovec io[BURST];
    mmsghdr headers[BURST];
    struct Control {
        alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
    } control[BURST];
    for (size_t i = 0; i < n; ++i) {
        io[i] = iovec{const_cast<uint8_t*>(datagrams[i].data()), datagrams[i].size()};
        headers[i] = mmsghdr{};
        msghdr& m = headers[i].msg_hdr;
        m.msg_name = &to;
        m.msg_namelen = sizeof to;
        m.msg_iov = &io[i];
        m.msg_iovlen = 1;
        std::memset(control[i].bytes, 0, sizeof control[i].bytes);
        m.msg_control = control[i].bytes;
        m.msg_controllen = sizeof control[i].bytes;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = sources[i];
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    const int sent = ::sendmmsg(fd, headers, static_cast<unsigned>(n), MSG_DONTWAIT);
    return sent > 0 ? sent : 0;
}

struct Hostile {
    double replay = 0.0;
    double flood = 0.0;
    double junk = 0.0;
    int replay_fd = -1;
    std::vector<uint8_t> replayed;
    uint16_t port = 0;
    std::vector<uint8_t> block;
    std::atomic<bool> stop{false};
};

// What one sending thread sent.
struct Sent {
    int64_t replay = 0;
    int64_t flood = 0;
    int64_t junk = 0;
};

// Sends sender's share (1 / senders) of the hostile traffic, each kind paced
// at its rate, until told to stop; the forged sources of each sender differ.
void hostile_traffic(const Hostile* h, int sender, int senders, Sent* sent)
{
    const int flood_fd = host::udp_socket();
    const int junk_fd = host::udp_socket();
    if (flood_fd < 0 || junk_fd < 0 || host::udp_bind(flood_fd, 0) != 0 ||
        host::udp_bind_to(junk_fd, {0x0300007Fu, 0}) != 0) {
        std::fprintf(stderr, "bench_dedicated_load: no sockets for the hostile traffic\n");
        return;
    }
    // The answers to forged requests go to 127.x addresses at this port; nobody reads them.
    const int small = 4096;
    (void)::setsockopt(flood_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::vector<uint8_t> junk = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const double share = 1.0 / senders;
    const Clock::time_point start = Clock::now();
    uint32_t source = static_cast<uint32_t>(sender);
    uint32_t made = 0;
    while (!h->stop.load()) {
        const double t = seconds_since(start) * share;
        for (int n = 0; n < BURST && sent->replay < static_cast<int64_t>(h->replay * t); ++n) {
            (void)host::udp_send_to(h->replay_fd, h->replayed.data(), static_cast<int32_t>(h->replayed.size()),
                                    {host::IPV4_LOOPBACK, h->port});
            ++sent->replay;
        }
        std::vector<std::vector<uint8_t>> forged;
        std::vector<uint32_t> sources;
        for (int64_t n = sent->flood; n < static_cast<int64_t>(h->flood * t) && forged.size() < BURST; ++n) {
            // 127.1.0.1 to 127.254.255.254, never 127.0.0.x where the players are.
            source += static_cast<uint32_t>(senders);
            const uint32_t host_order = 0x7F000000u | ((1u + source % 254u) << 16) | ((source / 254u) % 65534u + 1u);
            sources.push_back(htonl(host_order));
            forged.push_back(forged_request(h->block, (++made & 1u) != 0, source));
        }
        if (!forged.empty()) {
            // What the system would not take now is sent later, as the pace asks.
            sent->flood += send_from(flood_fd, forged, sources, h->port);
        }
        for (int n = 0; n < BURST && sent->junk < static_cast<int64_t>(h->junk * t); ++n) {
            (void)host::udp_send_to(junk_fd, junk.data(), static_cast<int32_t>(junk.size()),
                                    {host::IPV4_LOOPBACK, h->port});
            ++sent->junk;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    host::udp_close(flood_fd);
    host::udp_close(junk_fd);
}

// A reliable datagram of the player as it went on the wire (tag and all): empty when none.
std::vector<uint8_t> capture_reliable(Player& p)
{
    fake_client::FakeClient& c = *p.client;
    if (!c.send_raw(fake_client::MSG_DUMMY, NET_STREAM_RELIABLE, {255}, 8)) {
        return {};
    }
    c.flush();
    const DatagramBuffer* ring = socket_of(p)->out_ring();
    for (int i = 0; ring != nullptr && i < NET_DGREL_BUFFERS; ++i) {
        if (ring[i].state == NET_DGBOS_FINISHED && ring[i].sends > 0) {
            return std::vector<uint8_t>(ring[i].data, ring[i].data + ring[i].fill + ring[i].tail);
        }
    }
    return {};
}

int usage()
{
    std::fprintf(stderr, "usage: bench_dedicated_load PORT PLAYERS SECONDS [--cps N] [--server-pid PID] "
                         "[--replay N] [--flood N] [--junk N] [--refused N] [--refused-addresses N] "
                         "[--holders N] [--holder-tries N] [--holder-offset N] [--joins N] [--threads N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        return usage();
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    if (port < 1 || port > 65535 || count < 0 || count > MAX_PLAYERS || seconds < 1.0 || seconds > 600.0) {
        return usage();
    }
    int32_t cps = 20000;
    bool move = false;
    long server_pid = 0;
    Hostile hostile;
    hostile.port = static_cast<uint16_t>(port);
    double refused_rate = 0.0;
    int refused_addresses = 0;
    int holder_addresses = 0;
    int holder_tries_each = HOLDER_TRIES;
    int holder_offset = 0;
    int joins = 0;
    int senders = 1;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (option == "--cps") {
            cps = static_cast<int32_t>(value);
        } else if (option == "--move") {
            move = value != 0.0;
        } else if (option == "--server-pid") {
            server_pid = std::atol(argv[i + 1]);
        } else if (option == "--replay") {
            hostile.replay = value;
        } else if (option == "--flood") {
            hostile.flood = value;
        } else if (option == "--junk") {
            hostile.junk = value;
        } else if (option == "--refused") {
            refused_rate = value;
        } else if (option == "--refused-addresses") {
            refused_addresses = std::clamp(static_cast<int>(value), 0, 60000);
        } else if (option == "--holders") {
            holder_addresses = std::clamp(static_cast<int>(value), 0, 60000);
        } else if (option == "--holder-tries") {
            holder_tries_each = std::clamp(static_cast<int>(value), 1, 64);
        } else if (option == "--holder-offset") {
            holder_offset = std::clamp(static_cast<int>(value), 0, 60000);
        } else if (option == "--joins") {
            joins = std::clamp(static_cast<int>(value), 0, 1000);
        } else if (option == "--threads") {
            senders = static_cast<int>(value);
            if (senders < 1 || senders > MAX_SENDERS) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    print_init();
    set_stream_handler(quiet, 0);

    std::vector<Player> players(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Player& p = players[static_cast<size_t>(i)];
        p.protocol = std::make_unique<UDPProtocol>(static_cast<uint16_t>(port), uint16_t{0});
        if (p.protocol->setup() != NET_OK) {
            std::fprintf(stderr, "bench_dedicated_load: no UDP for player %d\n", i);
            return 1;
        }
        fake_client::Options o;
        o.name = "load" + std::to_string(i);
        o.cps = cps;
        p.client = std::make_unique<fake_client::FakeClient>(p.protocol.get(), "127.0.0.1", o);
    }
    const Clock::time_point start = Clock::now();
    const auto round = [&] {
        const double now = seconds_since(start);
        for (Player& p : players) {
            step(p, now, move);
        }
        poll_all();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    };
    const auto all_in = [&] {
        return std::all_of(players.begin(), players.end(), [](const Player& p) {
            return p.client->connected() && p.client->updates_received > 0;
        });
    };
    while (!all_in() && seconds_since(start) < JOIN_SECONDS) {
        round();
    }
    int joined = 0;
    for (const Player& p : players) {
        joined += p.client->connected() && p.client->updates_received > 0 ? 1 : 0;
    }
    std::printf("players_joined %d players\n", joined);
    if (joined < count) {
        std::fprintf(stderr, "bench_dedicated_load: %d of %d players joined\n", joined, count);
        return 1;
    }
    const double settle_end = seconds_since(start) + SETTLE_SECONDS;
    while (seconds_since(start) < settle_end) {
        round();
    }

    std::vector<std::thread> attackers;
    std::vector<Sent> sent(static_cast<size_t>(senders));
    if (hostile.replay > 0.0) {
        hostile.replayed = capture_reliable(players[0]);
        const UDPSocket* own = static_cast<const UDPSocket*>(socket_of(players[0]));
        hostile.replay_fd = own->handle();
        if (hostile.replayed.empty() || hostile.replay_fd < 0) {
            std::fprintf(stderr, "bench_dedicated_load: no reliable datagram to replay\n");
            return 1;
        }
    }
    {
        UDPProtocol model_protocol(static_cast<uint16_t>(port), uint16_t{0});
        fake_client::Options o;
        o.name = "load0";
        hostile.block = fake_client::FakeClient(&model_protocol, "127.0.0.1", o).request();
    }
    if (hostile.replay > 0.0 || hostile.flood > 0.0 || hostile.junk > 0.0) {
        for (int i = 0; i < senders; ++i) {
            attackers.emplace_back(hostile_traffic, &hostile, i, senders, &sent[static_cast<size_t>(i)]);
        }
    }
    for (Player& p : players) {
        p.updates_at_start = p.client->updates_received;
        p.bits_at_start = p.client->update_bits;
        p.taken_at_start = socket_of(p)->taken();
    }
    // One refused request at a time, each from a socket of its own.
    std::unique_ptr<UDPProtocol> refused_protocol;
    std::unique_ptr<fake_client::FakeClient> refusing;
    int64_t refused_tries = 0;
    int64_t refused = 0;
    double try_start = 0.0;
    const auto refuse_step = [&](double t) {
        if (refusing != nullptr) {
            if (refusing->connect()) {
                refusing->receive();
            }
            const bool over = refusing->rejected || (refusing->connected() && refusing->lost()) || t - try_start > 2.0;
            if (!over) {
                return;
            }
            refused += refusing->rejected ? 1 : 0;
            refusing->close();
            refusing.reset();
            refused_protocol.reset();
        }
        if (refused_tries >= static_cast<int64_t>(refused_rate * t)) {
            return;
        }
        refused_protocol = std::make_unique<UDPProtocol>(static_cast<uint16_t>(port), uint16_t{0});
        if (refused_addresses > 0) {
            const int n = static_cast<int>(refused_tries % refused_addresses);
            refused_protocol->local_address = htonl(0x7F000000u | static_cast<uint32_t>(3 + n / 254) << 8 |
                                                    static_cast<uint32_t>(1 + n % 254));
        }
        if (refused_protocol->setup() != NET_OK) {
            refused_protocol.reset();
            return;
        }
        fake_client::Options o;
        o.name = "refused";
        o.raw_request = true;
        o.request_bytes = {9, 0, 0, 0, 0x52, 0x56, 0x4B, 0, 'r', 0};
        refusing = std::make_unique<fake_client::FakeClient>(refused_protocol.get(), "127.0.0.1", o);
        ++refused_tries;
        try_start = t;
    };
    // Addresses that try to hold every place, each with its own protocol.
    struct Holder {
        std::unique_ptr<UDPProtocol> protocol;
        std::vector<std::unique_ptr<fake_client::FakeClient>> clients;
        std::vector<double> retry_at;
    };
    std::vector<Holder> holders(static_cast<size_t>(holder_addresses));
    int64_t holder_tries = 0;
    for (int a = 0; a < holder_addresses; ++a) {
        Holder& h = holders[static_cast<size_t>(a)];
        h.protocol = std::make_unique<UDPProtocol>(static_cast<uint16_t>(port), uint16_t{0});
        const int n = holder_offset + a;
        h.protocol->local_address =
            htonl(0x7F020000u | static_cast<uint32_t>(n / 254) << 8 | static_cast<uint32_t>(1 + n % 254));
        if (h.protocol->setup() != NET_OK) {
            std::fprintf(stderr, "bench_dedicated_load: no UDP for holder %d\n", a);
            return 1;
        }
        h.clients.resize(static_cast<size_t>(holder_tries_each));
        h.retry_at.assign(static_cast<size_t>(holder_tries_each), 0.0);
    }
    const auto hold_step = [&](double t) {
        for (Holder& h : holders) {
            for (size_t i = 0; i < h.clients.size(); ++i) {
                std::unique_ptr<fake_client::FakeClient>& c = h.clients[i];
                if (c == nullptr) {
                    if (t < h.retry_at[i]) {
                        continue;
                    }
                    fake_client::Options o;
                    // A new request block each try: a refused one stays refused while its record lasts.
                    o.name = "holder" + std::to_string(holder_tries++);
                    o.answer_map = false;
                    c = std::make_unique<fake_client::FakeClient>(h.protocol.get(), "127.0.0.1", o);
                }
                if (c->connect()) {
                    c->receive();
                    c->socket()->poll();
                    c->flush();
                }
                if (c->rejected || (c->connected() && c->lost())) {
                    c->close();
                    c.reset();
                    h.retry_at[i] = t + 1.0;
                }
            }
        }
    };
    // Real joins one after another.
    std::unique_ptr<UDPProtocol> join_protocol;
    std::unique_ptr<fake_client::FakeClient> joining;
    std::vector<double> join_times;
    int joins_failed = 0;
    double join_start = 0.0;
    double next_join = 0.0;
    const auto join_step = [&](double t) {
        if (joining != nullptr) {
            if (joining->connect()) {
                joining->receive();
                joining->send_input();
                joining->flush();
            }
            const bool in = joining->connected() && joining->updates_received > 0;
            const bool failed = joining->rejected || (joining->connected() && joining->lost()) ||
                                t - join_start > JOIN_LIMIT;
            if (!in && !failed) {
                return;
            }
            if (in) {
                join_times.push_back(t - join_start);
            } else {
                ++joins_failed;
                std::fprintf(stderr, "bench_dedicated_load: a join failed (%s)\n",
                             joining->rejected ? joining->reject_reason.c_str() : "no update in time");
            }
            joining->close();
            joining.reset();
            join_protocol.reset();
            next_join = t + JOIN_PAUSE;
        }
        if (static_cast<int>(join_times.size()) + joins_failed >= joins || t < next_join) {
            return;
        }
        join_protocol = std::make_unique<UDPProtocol>(static_cast<uint16_t>(port), uint16_t{0});
        if (join_protocol->setup() != NET_OK) {
            join_protocol.reset();
            return;
        }
        fake_client::Options o;
        o.name = "join" + std::to_string(join_times.size() + static_cast<size_t>(joins_failed));
        o.cps = cps;
        joining = std::make_unique<fake_client::FakeClient>(join_protocol.get(), "127.0.0.1", o);
        join_start = t;
    };
    if (holder_addresses > 0) {
        // The holders take what they can before the joins begin.
        const Clock::time_point hold = Clock::now();
        while (seconds_since(hold) < 5.0) {
            round();
            hold_step(seconds_since(hold));
        }
    }
    const long long ticks_before = server_pid > 0 ? cpu_ticks(server_pid) : -1;
    const long long switches_before = server_pid > 0 ? context_switches(server_pid) : -1;
    const long long drops_before = socket_drops(hostile.port);
    const Clock::time_point measure = Clock::now();
    while (seconds_since(measure) < seconds) {
        round();
        if (refused_rate > 0.0) {
            refuse_step(seconds_since(measure));
        }
        if (holder_addresses > 0) {
            hold_step(seconds_since(measure) + 5.0);
        }
        if (joins > 0) {
            join_step(seconds_since(measure));
        }
    }
    const double measured = seconds_since(measure);
    const long long ticks_after = server_pid > 0 ? cpu_ticks(server_pid) : -1;
    const long long switches_after = server_pid > 0 ? context_switches(server_pid) : -1;
    const long long drops_after = socket_drops(hostile.port);
    hostile.stop = true;
    int64_t hostile_sent = 0;
    for (size_t i = 0; i < attackers.size(); ++i) {
        attackers[i].join();
        hostile_sent += sent[i].replay + sent[i].flood + sent[i].junk;
    }

    double sum = 0.0;
    double lowest = 1e9;
    double others_datagrams = 0.0;
    int64_t updates = 0;
    int64_t bits = 0;
    for (size_t i = 0; i < players.size(); ++i) {
        const Player& p = players[i];
        const double rate = (p.client->updates_received - p.updates_at_start) / measured;
        sum += rate;
        updates += p.client->updates_received - p.updates_at_start;
        bits += p.client->update_bits - p.bits_at_start;
        lowest = std::min(lowest, rate);
        if (i > 0) {
            others_datagrams += static_cast<double>(socket_of(p)->taken() - p.taken_at_start) / measured;
        }
        if (p.client->lost()) {
            std::fprintf(stderr, "bench_dedicated_load: player %zu lost its connection\n", i);
        }
    }
    if (count > 0) {
        std::printf("updates_per_second_mean %.1f updates/s\n", sum / count);
        std::printf("updates_per_second_lowest %.1f updates/s\n", lowest);
        std::printf("update_size_mean %.0f bytes\n",
                    updates > 0 ? static_cast<double>(bits) / 8.0 / static_cast<double>(updates) : 0.0);
        const Player& first = players[0];
        std::printf("first_player_updates_per_second %.1f updates/s\n",
                    (first.client->updates_received - first.updates_at_start) / measured);
        std::printf("first_player_datagrams_per_second %.1f datagrams/s\n",
                    static_cast<double>(socket_of(first)->taken() - first.taken_at_start) / measured);
    }
    if (count > 1) {
        std::printf("other_players_datagrams_per_second %.1f datagrams/s\n", others_datagrams / (count - 1));
    }
    if (hostile.replay > 0.0 || hostile.flood > 0.0 || hostile.junk > 0.0) {
        std::printf("hostile_sent_per_second %.0f datagrams/s\n",
                    static_cast<double>(hostile_sent) / measured);
    }
    if (drops_before >= 0 && drops_after >= 0) {
        std::printf("server_socket_drops_per_second %.0f datagrams/s\n",
                    static_cast<double>(drops_after - drops_before) / measured);
    }
    if (refused_rate > 0.0) {
        std::printf("refused_per_second %.1f requests/s\n", static_cast<double>(refused) / measured);
    }
    if (holder_addresses > 0) {
        int held = 0;
        for (const Holder& h : holders) {
            for (const auto& c : h.clients) {
                held += c != nullptr && c->connected() && !c->lost() ? 1 : 0;
            }
        }
        std::printf("holders_places %d places\n", held);
    }
    if (joins > 0) {
        std::sort(join_times.begin(), join_times.end());
        const size_t n = join_times.size();
        std::printf("joins_done %zu joins\n", n);
        std::printf("joins_failed %d joins\n", joins_failed);
        if (n > 0) {
            const double median = n % 2 == 1 ? join_times[n / 2] : (join_times[n / 2 - 1] + join_times[n / 2]) / 2.0;
            std::printf("join_seconds_fastest %.2f s\n", join_times.front());
            std::printf("join_seconds_median %.2f s\n", median);
            std::printf("join_seconds_worst %.2f s\n", join_times.back());
        }
    }
    if (switches_before >= 0 && switches_after >= 0) {
        std::printf("server_wakeups_per_second %.0f wakeups/s\n",
                    static_cast<double>(switches_after - switches_before) / measured);
    }
    if (ticks_before >= 0 && ticks_after >= 0) {
        const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
        std::printf("server_cpu %.1f %%core\n", 100.0 * static_cast<double>(ticks_after - ticks_before) / hz / measured);
    }
    for (Player& p : players) {
        p.client->close();
    }
    return 0;
}
