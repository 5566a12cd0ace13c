// Feeds arbitrary datagrams to the datagram layer: to a connected socket (the
// sequenced and reliable paths and reassembly), to a server's listening socket
// (connection requests) and to a connecting client (accepts and rejects).
// Input: a series of u16 lengths, each followed by that many bytes. The
// clock is the fuzzer's own: half a second passes before each datagram to the
// connected socket, so that its peer's stream can go quiet and a far one be followed.
// The values of the handshake that nobody can guess are put in where the
// datagram has room for them on every other round: a request's challenge value
// (the one the server last sent the stranger) and the client's request value
// in an accept or a challenge, so that the paths behind them are reached too.
// Datagrams for the connected socket go on those rounds to a pair with tags,
// with the tag that verifies behind them; on the others to the plain pair and
// as they are to the tagged one, whose tag check drops them.
#include "core/byte_order.h"
#include "core/print.h"
#include "host/host_clock.h"
#include "net/datagram_wire.h"
#include "net/net_stream_in.h"
#include "tools/relay/memory_transport.h"

#include <cstdint>
#include <vector>

namespace {

void quiet(int, const char*, uintptr_t) {}

constexpr uint16_t SERVER_PORT = 1;
constexpr uint16_t STRANGER_PORT = 7;

// The same starting numbers in every run.
uint32_t random_state = 0;

uint32_t counted_random()
{
    random_state = random_state * 1103515245u + 12345u;
    return random_state;
}

constexpr size_t RECORD_AT = 8; // the first record's header in a datagram
constexpr size_t PAYLOAD_AT = RECORD_AT + 4;

bool is_control(const std::vector<uint8_t>& d, int subtype)
{
    return d.size() >= PAYLOAD_AT && d[RECORD_AT] == 0x30 && d[RECORD_AT + 1] == subtype;
}

// The challenge value last sent to port, 0 when none.
uint64_t last_challenge(const MemoryNetwork& network, uint16_t port)
{
    for (auto it = network.sent.rbegin(); it != network.sent.rend(); ++it) {
        if (it->to == port && is_control(it->bytes, NET_DGC_CHALLENGE) &&
            it->bytes.size() >= PAYLOAD_AT + NET_DGCHALLENGE_SIZE) {
            const uint8_t* const c = it->bytes.data() + PAYLOAD_AT;
            return static_cast<uint64_t>(read_le32(c + 8)) << 32 | read_le32(c + 4);
        }
    }
    return 0;
}

void drain(NetSocket* s)
{
    for (int guard = 0; guard < 100000; ++guard) {
        NetStreamIn in;
        int id = -1;
        int32_t bits = -1;
        const int r = s->read(&in, &id, &bits);
        if (r == NET_DAMAGED) {
            continue;
        }
        if (r != NET_OK) {
            return;
        }
        if (id < 0 || id > 255 || bits < 0 || bits > 65535) {
            __builtin_trap();
        }
        while (in.length() >= 32) {
            in.read32();
        }
        if (in.length() > 0) {
            in.read_bits(in.length());
        }
        in.detach();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        print_init();
        set_stream_handler(quiet, 0);
        started = true;
    }
    host::ManualClock clock;
    const host::ScopedClock scoped_clock(&clock);
    random_state = 0;
    MemoryNetwork network;
    MemoryProtocol server(&network, SERVER_PORT);
    MemoryProtocol client(&network, 0);
    server.random_source = counted_random;
    client.random_source = counted_random;
    network.log_sent = true;
    server.open_listening(true);
    auto* const a = static_cast<MemorySocket*>(client.create_socket(false));
    auto* const b = static_cast<MemorySocket*>(client.create_socket(false));
    const NetAddress to_a = memory_address(a->port);
    const NetAddress to_b = memory_address(b->port);
    a->connect(&to_b, false);
    b->connect(&to_a, false);
    auto* const c = static_cast<MemorySocket*>(client.create_socket(false));
    auto* const d = static_cast<MemorySocket*>(client.create_socket(false));
    const NetAddress to_c = memory_address(c->port);
    const NetAddress to_d = memory_address(d->port);
    c->connect(&to_d, false);
    d->connect(&to_c, false);
    const DatagramHandshakeValues values{counted_random(), counted_random(), counted_random(), counted_random(),
                                         counted_random()};
    const DatagramTagKeys keys = datagram_tag_keys(values, true);
    c->start_tags(keys);
    d->start_tags(datagram_tag_keys(values, false));
    NetSocket* connecting = nullptr;
    const uint8_t request[2] = {'f', 'z'};
    client.connect(&connecting, "mem:1", request, sizeof request);
    const uint16_t connecting_port = static_cast<const MemorySocket*>(client.first_link()->socket)->port;

    size_t at = 0;
    for (int n = 0; at + 2 <= size; ++n) {
        const size_t length = read_le16(data + at);
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        std::vector<uint8_t> datagram(data + at, data + at + take);
        at += take;
        const bool fill_in = n / 3 % 2 == 0;
        switch (n % 3) {
        case 0:
            clock.advance_seconds(0.5);
            if (fill_in) {
                const uint64_t tag = datagram_tag(keys.send, datagram.data(), datagram.size());
                for (int i = 0; i < NET_DGTAG_SIZE; ++i) {
                    datagram.push_back(static_cast<uint8_t>(tag >> (8 * i)));
                }
            } else {
                network.inject(b->port, a->port, datagram);
                drain(b);
                b->message_send();
            }
            network.inject(d->port, c->port, datagram);
            drain(d);
            d->message_send();
            break;
        case 1: {
            DatagramTrailer trailer{};
            const auto bytes = static_cast<int32_t>(datagram.size());
            if (fill_in && is_control(datagram, NET_DGC_REQUEST) &&
                datagram_trailer_read(datagram.data(), bytes, &trailer)) {
                trailer.cookie = last_challenge(network, STRANGER_PORT);
                datagram_trailer_write(datagram.data() + bytes - NET_DGTRAILER_SIZE, trailer);
            }
            network.sent.clear();
            network.inject(SERVER_PORT, STRANGER_PORT, datagram);
            uint8_t got[64];
            int32_t got_length = sizeof got;
            if (NetSocket* s = server.accept(got, &got_length)) {
                drain(s);
            }
            break;
        }
        default:
            if (fill_in && client.first_link() != nullptr) {
                const uint32_t nonce = client.first_link()->nonce;
                if (is_control(datagram, NET_DGC_ACCEPT) && datagram.size() >= PAYLOAD_AT + NET_DGACCEPT_ROOM + 4) {
                    write_le32(datagram.data() + PAYLOAD_AT + NET_DGACCEPT_ROOM, nonce);
                } else if (is_control(datagram, NET_DGC_CHALLENGE) && datagram.size() >= PAYLOAD_AT + 4) {
                    write_le32(datagram.data() + PAYLOAD_AT, nonce);
                }
            }
            network.inject(connecting_port, SERVER_PORT, datagram);
            if (client.connect(&connecting, "mem:1", request, sizeof request) == NET_CONNECTED) {
                drain(connecting);
            }
            break;
        }
    }
    for (MemorySocket* s : {a, b, c, d}) {
        s->protocol = nullptr;
        delete s;
    }
    return 0;
}
