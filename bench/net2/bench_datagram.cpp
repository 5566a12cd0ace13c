// Reliable transfer over the datagram layer. Prints one "name value unit"
// line per figure:
// - in virtual time on the in-memory transport (10 ms frames, 10 ms one-way
//   delay with 5 ms jitter) at 0, 1, 5 and 20% loss: goodput and the 50th and
//   99th percentile delivery latency of reliable messages;
// - in real time over loopback UDP: goodput;
// - connection requests from ever new addresses on the in-memory transport
//   (frames of 10 ms of virtual time), the server taking and closing every
//   connection it is offered: requests handled per second of real time,
//   and the longest frame;
// - the same flood at 10,000 requests a second through real UDP sockets on
//   loopback, from a new port of 127.0.0.2 each, the server taking at most
//   20 connections a frame as the game server does: the server's mean and
//   longest frame beside a quiet one's;
// - a game's traffic over an impaired link in virtual time (25% reordered,
//   60 +- 20 ms one way, 5% loss or none; 70 frames a second, an update each way a
//   frame, a reliable command every half second or every fifth frame): the
//   commands' latency;
// - the tag of a datagram between two ends of this engine: its cost at
//   several sizes, and its share of the server's network time in a frame with
//   32 players over loopback UDP (an update of 1,200 bytes to each, an input
//   from each).
#include "core/byte_order.h"
#include "core/print.h"
#include "core/timer.h"
#include "net/net_stream_in.h"
#include "net/net_stream_out.h"
#include "host/host_clock.h"
#include "host/host_socket.h"
#include "net/net_defs.h"
#include "net/udp_protocol.h"
#include "net/datagram_socket.h"
#include "net/datagram_wire.h"
#include "tools/relay/datagram_exchange.h"
#include "tools/relay/memory_transport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

void quiet(int, const char*, uintptr_t) {}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void virtual_time(int loss_percent)
{
    host::ManualClock clock;
    host::ScopedClock guard(&clock);
    ExchangeSettings settings;
    settings.messages = 20000;
    settings.network.loss = loss_percent / 100.0;
    settings.network.delay = 0.01;
    settings.network.jitter = 0.005;
    settings.network.seed = 11;
    const ExchangeResult r = run_exchange(settings, &clock);
    const double goodput = r.seconds > 0.0 ? static_cast<double>(r.payload_bytes) / r.seconds : 0.0;
    std::printf("virtual_loss%d_delivered %d messages\n", loss_percent, r.delivered);
    std::printf("virtual_loss%d_goodput %.0f bytes/s\n", loss_percent, goodput);
    std::printf("virtual_loss%d_latency_p50 %.1f ms\n", loss_percent, 1000.0 * percentile(r.latencies, 0.50));
    std::printf("virtual_loss%d_latency_p99 %.1f ms\n", loss_percent, 1000.0 * percentile(r.latencies, 0.99));
}

void loopback_udp()
{
    UDPProtocol server(0);
    if (server.setup() != NET_OK || server.listening_socket() == nullptr) {
        std::printf("udp_loopback_goodput 0 bytes/s\n");
        return;
    }
    // The half-extent of each box, so every box is 16 units across.
    UDPProtocol client(server.listening_port());
    client.setup();
    ExchangeSettings settings;
    settings.messages = 100000;
    settings.per_frame = 200;
    ExchangeResult r;
    const auto start = std::chrono::steady_clock::now();
    {
        ExchangeClient c(&client, "127.0.0.1", settings);
        ExchangeServer s(&server, settings);
        while (!r.done_received && !c.failed() &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            c.step(&r);
            s.step(&r, nullptr);
        }
    }
    const double goodput = r.seconds > 0.0 ? static_cast<double>(r.payload_bytes) / r.seconds : 0.0;
    std::printf("udp_loopback_delivered %d messages\n", r.delivered);
    std::printf("udp_loopback_goodput %.0f bytes/s\n", goodput);
}

void request_flood(int per_frame, int frames)
{
    host::ManualClock clock;
    host::ScopedClock guard(&clock);
    MemoryNetwork network;
    MemoryProtocol server(&network, 1);
    server.open_listening(true);
    // A request of protocol version 2 with a 4-byte block.
    uint8_t datagram[8 + 4 + 8] = {0, 0, 0, 0x80, 12, 0, 0, 0, NET_DGM_CONTROL, NET_DGC_REQUEST, 64, 0, 2, 0, 0, 0, 1, 2, 3, 4};
    uint16_t port = 20000;
    double busiest = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        const auto frame_start = std::chrono::steady_clock::now();
        for (int i = 0; i < per_frame; ++i) {
            network.send(port, 1, datagram, sizeof datagram);
            port = port + 1 < 60000 ? port + 1 : 20000;
        }
        uint8_t request[16];
        int32_t length = sizeof request;
        while (NetSocket* const s = server.accept(request, &length)) {
            server.close_socket(s);
            length = sizeof request;
        }
        busiest = std::max(busiest, std::chrono::duration<double>(std::chrono::steady_clock::now() - frame_start).count());
        clock.advance_seconds(0.01);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double requests = static_cast<double>(per_frame) * frames;
    std::printf("connection_requests_%d_per_frame_handled %.0f requests/s\n", per_frame, requests / seconds);
    std::printf("connection_requests_%d_per_frame_longest_frame %.2f ms\n", per_frame, 1000.0 * busiest);
}

// The server's part of one frame: takes at most 20 connections (as the game
// server does) and closes them. Seconds it took.
double serve_frame(UDPProtocol& server)
{
    constexpr int ACCEPTS_PER_FRAME = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int taken = 0; taken < ACCEPTS_PER_FRAME; ++taken) {
        uint8_t request[16];
        int32_t length = sizeof request;
        NetSocket* const s = server.accept(request, &length);
        if (s == nullptr) {
            break;
        }
        server.close_socket(s);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void request_flood_udp(int per_frame, int frames)
{
    UDPProtocol server(0);
    if (server.setup() != NET_OK || server.listening_socket() == nullptr) {
        std::printf("udp_connection_requests_%d_per_frame_mean_frame 0 ms\n", per_frame);
        return;
    }
    const uint16_t port = server.listening_port();
    constexpr uint32_t LOOPBACK_2 = 0x0200007Fu;
    uint8_t datagram[8 + 4 + 8] = {0, 0, 0, 0x80, 12, 0, 0, 0, NET_DGM_CONTROL, NET_DGC_REQUEST, 64, 0, 2, 0, 0, 0, 1, 2, 3, 4};
    double quiet = 0.0;
    double flooded = 0.0;
    double busiest = 0.0;
    for (int frame = 0; frame < 2 * frames; ++frame) {
        const bool flooding = frame >= frames;
        for (int i = 0; flooding && i < per_frame; ++i) {
            const int fd = host::udp_socket();
            if (fd >= 0 && host::udp_bind_to(fd, {LOOPBACK_2, 0}) == 0) {
                host::udp_send_to(fd, datagram, sizeof datagram, {host::IPV4_LOOPBACK, port});
            }
            host::udp_close(fd);
        }
        const double t = serve_frame(server);
        (flooding ? flooded : quiet) += t;
        busiest = flooding ? std::max(busiest, t) : busiest;
    }
    std::printf("udp_quiet_mean_frame %.3f ms\n", 1000.0 * quiet / frames);
    std::printf("udp_connection_requests_%d_per_frame_mean_frame %.3f ms\n", per_frame, 1000.0 * flooded / frames);
    std::printf("udp_connection_requests_%d_per_frame_longest_frame %.3f ms\n", per_frame, 1000.0 * busiest);
}

int write_bytes(NetSocket* s, int id, int type, const uint8_t* bytes, int32_t length)
{
    NetStreamOut out;
    int r = s->message_begin(&out, id, type);
    if (r == NET_OK) {
        out.write_data(bytes, length * 8);
        r = s->message_end(&out);
    }
    return r;
}

void impaired_commands(bool extended, int command_every, double loss)
{
    host::ManualClock clock;
    host::ScopedClock guard(&clock);
    ImpairmentSettings link;
    link.reorder = 0.25;
    link.delay = 0.04;
    link.jitter = 0.04;
    link.loss = loss;
    link.seed = 69;
    MemoryNetwork network(link);
    MemoryProtocol server(&network, 1);
    MemoryProtocol client(&network, 0);
    server.room = extended;
    client.room = extended;
    server.open_listening(true);
    constexpr double FRAME = 1.0 / 70.0;
    constexpr int FRAMES = 70 * 180;
    constexpr int UPDATE_ID = 10;
    constexpr int INPUT_ID = 11;
    constexpr int COMMAND_ID = 12;
    const uint8_t request[4] = {'P', 'L', 'A', 'Y'};
    NetSocket* cs = nullptr;
    NetSocket* ss = nullptr;
    for (int n = 0; n < 1000 && (cs == nullptr || ss == nullptr); ++n) {
        if (cs == nullptr) {
            client.connect(&cs, "mem:1", request, sizeof request);
        } else {
            cs->poll(); // a plain-form client's first keepalive proves its address
        }
        int32_t length = sizeof request;
        uint8_t got[sizeof request];
        if (NetSocket* const s = server.accept(got, &length)) {
            ss = s;
        }
        clock.advance_seconds(FRAME);
    }
    if (cs == nullptr || ss == nullptr) {
        std::printf("impaired_%s_every%d_connected 0\n", extended ? "ours" : "plain", command_every);
        return;
    }
    std::vector<double> sent_at;
    std::vector<double> latencies;
    uint8_t update[300] = {};
    uint8_t input[30] = {};
    for (int frame = 0; frame < FRAMES + 70 * 10 && cs->state == NET_SOCKET_USABLE && ss->state == NET_SOCKET_USABLE;
         ++frame) {
        if (frame < FRAMES && frame % command_every == 0) {
            uint8_t command[8];
            write_le32(command, static_cast<uint32_t>(sent_at.size()));
            write_le32(command + 4, 0);
            if (write_bytes(cs, COMMAND_ID, NET_STREAM_RELIABLE, command, sizeof command) == NET_OK) {
                sent_at.push_back(sys_time());
            }
        }
        write_bytes(cs, INPUT_ID, NET_STREAM_UNRELIABLE, input, sizeof input);
        cs->message_send();
        write_bytes(ss, UPDATE_ID, NET_STREAM_UNRELIABLE, update, sizeof update);
        ss->message_send();
        for (NetSocket* const s : {ss, cs}) {
            for (int n = 0; n < 1000; ++n) {
                NetStreamIn in;
                int id = 0;
                if (s->read(&in, &id, nullptr) != NET_OK) {
                    break;
                }
                if (s == ss && id == COMMAND_ID) {
                    const uint32_t k = in.read32();
                    if (k < sent_at.size()) {
                        latencies.push_back(sys_time() - sent_at[k]);
                    }
                }
                in.detach();
            }
            s->poll();
        }
        clock.advance_seconds(FRAME);
    }
    char form[32];
    std::snprintf(form, sizeof form, "%s_every%d_loss%d", extended ? "ours" : "plain", command_every,
                  static_cast<int>(100.0 * loss + 0.5));
    const auto* const c = static_cast<const DatagramSocket*>(cs);
    std::printf("impaired_%s_commands_delivered %zu of %zu\n", form, latencies.size(), sent_at.size());
    std::printf("impaired_%s_command_latency_p50 %.0f ms\n", form, 1000.0 * percentile(latencies, 0.50));
    std::printf("impaired_%s_command_latency_p95 %.0f ms\n", form, 1000.0 * percentile(latencies, 0.95));
    std::printf("impaired_%s_command_latency_max %.0f ms\n", form, 1000.0 * percentile(latencies, 1.0));
    std::printf("impaired_%s_client_resent %d datagrams\n", form, c->resent);
    std::printf("impaired_%s_server_late %d datagrams\n", form, static_cast<const DatagramSocket*>(ss)->late);
    client.close_socket(cs);
    server.close_socket(ss);
}

} // namespace

// Nanoseconds of one tag over a datagram of the given bytes: the fastest of
// many short batches, so that a busy machine's pauses do not count.
double tag_nanoseconds(int32_t bytes)
{
    std::vector<uint8_t> datagram(static_cast<size_t>(bytes), 0x5A);
    const DatagramTagKeys keys = datagram_tag_keys({1, 2, 3, 4, 5}, true);
    const int batch = std::max(1, 16384 / (bytes + 64));
    uint64_t sink = 0;
    double best = 1e9;
    for (int round = 0; round < 2000; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            datagram[0] = static_cast<uint8_t>(i);
            sink ^= datagram_tag(keys.send, datagram.data(), datagram.size());
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / batch);
    }
    if (sink == 42) {
        std::printf("#\n");
    }
    return 1e9 * best;
}

void tag_cost()
{
    for (const int32_t bytes : {48, 300, 1216, NET_DATAGRAM_SIZE}) {
        std::printf("tag_%d_bytes %.0f ns\n", bytes, tag_nanoseconds(bytes));
    }
    constexpr int PLAYERS = 32;
    constexpr int FRAMES = 700;
    constexpr int32_t UPDATE_BYTES = 1200;
    UDPProtocol server(0);
    if (server.setup() != NET_OK || server.listening_socket() == nullptr) {
        std::printf("udp_32_players_connected 0\n");
        return;
    }
    std::vector<UDPProtocol*> clients;
    std::vector<NetSocket*> client_sockets(PLAYERS, nullptr);
    std::vector<NetSocket*> server_sockets;
    for (int i = 0; i < PLAYERS; ++i) {
        clients.push_back(new UDPProtocol(server.listening_port()));
        clients.back()->setup();
    }
    const auto start = std::chrono::steady_clock::now();
    while (static_cast<int>(server_sockets.size()) < PLAYERS &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        for (int i = 0; i < PLAYERS; ++i) {
            const uint8_t request[2] = {'p', static_cast<uint8_t>(i)};
            if (client_sockets[i] == nullptr) {
                clients[i]->connect(&client_sockets[i], "127.0.0.1", request, sizeof request);
            } else {
                client_sockets[i]->poll();
            }
        }
        uint8_t got[8];
        int32_t length = sizeof got;
        while (NetSocket* const s = server.accept(got, &length)) {
            server_sockets.push_back(s);
            length = sizeof got;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int tagged = 0;
    for (NetSocket* const s : server_sockets) {
        tagged += static_cast<const DatagramSocket*>(s)->tagged() ? 1 : 0;
    }
    std::printf("udp_32_players_connected %zu (tagged %d)\n", server_sockets.size(), tagged);
    std::vector<uint8_t> update(UPDATE_BYTES, 0x33);
    const uint8_t input[30] = {};
    std::vector<double> frames;
    int64_t datagrams_in = 0;
    int64_t datagrams_out = 0;
    for (int frame = 0; frame < FRAMES; ++frame) {
        for (NetSocket* const c : client_sockets) {
            if (c != nullptr) {
                for (int n = 0; n < 100; ++n) {
                    NetStreamIn in;
                    int id = 0;
                    if (c->read(&in, &id, nullptr) != NET_OK) {
                        break;
                    }
                    in.detach();
                }
                write_bytes(c, 11, NET_STREAM_UNRELIABLE, input, sizeof input);
                c->message_send();
            }
        }
        // The server's network part of a frame: read every client, send each an update.
        const auto frame_start = std::chrono::steady_clock::now();
        for (NetSocket* const s : server_sockets) {
            for (int n = 0; n < 100; ++n) {
                NetStreamIn in;
                int id = 0;
                if (s->read(&in, &id, nullptr) != NET_OK) {
                    break;
                }
                in.detach();
            }
            write_bytes(s, 10, NET_STREAM_UNRELIABLE, update.data(), UPDATE_BYTES);
            s->message_send();
        }
        frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - frame_start).count());
    }
    for (NetSocket* const s : server_sockets) {
        datagrams_in += s->traffic[NET_TRAFFIC_UNRELIABLE_IN].messages + s->traffic[NET_TRAFFIC_RELIABLE_IN].messages;
        datagrams_out += s->traffic[NET_TRAFFIC_UNRELIABLE_OUT].messages + s->traffic[NET_TRAFFIC_RELIABLE_OUT].messages;
    }
    // The median frame: a busy machine's pauses fall on a few.
    const double frame_seconds = percentile(frames, 0.5);
    const double in_per_frame = static_cast<double>(datagrams_in) / FRAMES;
    const double out_per_frame = static_cast<double>(datagrams_out) / FRAMES;
    const double tags = 1e-9 * (in_per_frame * tag_nanoseconds(64) +
                                out_per_frame * tag_nanoseconds(UPDATE_BYTES + NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER));
    std::printf("udp_32_players_server_network_frame_median %.1f us\n", 1e6 * frame_seconds);
    std::printf("udp_32_players_datagrams_per_frame %.1f in %.1f out\n", in_per_frame, out_per_frame);
    std::printf("udp_32_players_tags_per_frame %.1f us\n", 1e6 * tags);
    std::printf("udp_32_players_tag_share %.2f %%\n", frame_seconds > 0.0 ? 100.0 * tags / frame_seconds : 0.0);
    for (int i = 0; i < PLAYERS; ++i) {
        if (client_sockets[i] != nullptr) {
            clients[i]->close_socket(client_sockets[i]);
        }
        delete clients[i];
    }
    for (NetSocket* const s : server_sockets) {
        server.close_socket(s);
    }
}

// bench_datagram [SECTION]: every section, or the one named (transfer, requests, impaired, tag).
int main(int argc, char** argv)
{
    print_init();
    set_stream_handler(quiet, 0);
    const auto wanted = [&](const char* section) { return argc < 2 || std::strcmp(argv[1], section) == 0; };
    if (wanted("transfer")) {
        for (const int loss : {0, 1, 5, 20}) {
            virtual_time(loss);
        }
        loopback_udp();
    }
    if (wanted("requests")) {
        request_flood(100, 2000);
        request_flood(1000, 1000);
        request_flood_udp(100, 500);
    }
    if (wanted("tag")) {
        tag_cost();
    }
    if (wanted("impaired")) {
        for (const double loss : {0.05, 0.0}) {
            for (const int every : {35, 5}) {
                impaired_commands(false, every, loss);
                impaired_commands(true, every, loss);
            }
        }
    }
    return 0;
}
