// A server serves every client of ours from its one listening port: what
// arrives there goes to the connection of its source address, and each
// connection sends from that port, so a router and a firewall on either side
// see one flow a player.
#include "core/byte_order.h"
#include "host/host_socket.h"
#include "net/datagram_socket.h"
#include "net/datagram_wire.h"
#include "net/udp_socket.h"
#include "udp_fixture.h"

#include <algorithm>
#include <memory>

namespace {

class UdpCarriedTest : public UdpServerTest {
protected:
    struct Player {
        std::unique_ptr<UDPProtocol> protocol;
        DatagramSocket* own = nullptr;    // the player's end
        DatagramSocket* served = nullptr; // the server's end
    };

    // A player on 127.0.0.1 at a port of its own, joined: both ends, or nulls.
    Player join(uint8_t id)
    {
        Player p;
        p.protocol = std::make_unique<UDPProtocol>(UDP_SERVER_PORT, 0);
        if (p.protocol->setup() != NET_OK) {
            return p;
        }
        const NetAddress to = udp_address({host::IPV4_LOOPBACK, port});
        const uint8_t request[2] = {0x5A, id};
        NetSocket* socket = nullptr;
        int answer = NET_OK;
        for (int frame = 0; frame < 500 && (answer == NET_OK || p.served == nullptr); ++frame) {
            if (answer == NET_OK) {
                answer = p.protocol->connect_to(&socket, to, request, sizeof request);
            }
            uint8_t got[16];
            int32_t length = sizeof got;
            if (NetSocket* const s = server.accept(got, &length); s != nullptr) {
                p.served = static_cast<DatagramSocket*>(s);
            }
            advance(0.01);
        }
        p.own = answer == NET_CONNECTED ? static_cast<DatagramSocket*>(socket) : nullptr;
        return p;
    }

    // What s reads within a few tries (the loopback device delivers at once).
    // A carried connection reads what the listening socket handed it: as
    // the server's frame does with its accept, each try empties that first.
    std::vector<Received> read_some(DatagramSocket* s)
    {
        std::vector<Received> got;
        for (int tries = 0; tries < 50 && got.empty(); ++tries) {
            if (s->carried()) {
                server.receive_listening();
            }
            got = read_all(s);
            if (got.empty()) {
                bool ready = false;
                int none = -1;
                host::wait_readable(&none, 0, 2, &ready);
            }
        }
        return got;
    }

    static uint16_t port_of(const NetAddress& address) { return udp_endpoint(address).port; }

    // Two players joined, both ends of each made.
    void join_two(Player* first, Player* second)
    {
        *first = join(1);
        *second = join(2);
        ASSERT_NE(first->own, nullptr);
        ASSERT_NE(second->own, nullptr);
        ASSERT_NE(first->served, nullptr);
        ASSERT_NE(second->served, nullptr);
    }
};

// Two players of one machine on two ports: each talks to the listening port
// and hears only its own, both ways, and the server's ends send from there.
TEST_F(UdpCarriedTest, TwoPlayersOfOneMachineShareTheListeningPort)
{
    Player first;
    Player second;
    ASSERT_NO_FATAL_FAILURE(join_two(&first, &second));
    for (Player* p : {&first, &second}) {
        EXPECT_TRUE(p->served->carried());
        EXPECT_TRUE(p->served->tagged());
        EXPECT_EQ(port_of(p->own->peer()), port) << "the player talks to the port it asked";
        NetAddress local{};
        ASSERT_EQ(p->served->local_address(&local), NET_OK);
        EXPECT_EQ(port_of(local), port);
    }
    EXPECT_NE(port_of(first.served->peer()), port_of(second.served->peer()));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto r = static_cast<uint8_t>(round);
        for (const int type : {NET_STREAM_RELIABLE, NET_STREAM_UNRELIABLE}) {
            ASSERT_EQ(write(first.own, 1, type, {0x11, r}), NET_OK);
            ASSERT_EQ(write(second.own, 2, type, {0x22, r}), NET_OK);
            ASSERT_EQ(write(first.served, 3, type, {0x33, r}), NET_OK);
            ASSERT_EQ(write(second.served, 4, type, {0x44, r}), NET_OK);
        }
        for (DatagramSocket* s : {first.own, second.own, first.served, second.served}) {
            s->message_send();
        }
        // The second player's end reads first: what the listening socket
        // takes for the first waits for it.
        const auto to_second = read_some(second.served);
        const auto to_first = read_some(first.served);
        ASSERT_EQ(to_first.size(), 2u);
        ASSERT_EQ(to_second.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(to_first[i].bytes, (std::vector<uint8_t>{0x11, r}));
            EXPECT_EQ(to_second[i].bytes, (std::vector<uint8_t>{0x22, r}));
        }
        const auto at_first = read_some(first.own);
        const auto at_second = read_some(second.own);
        ASSERT_EQ(at_first.size(), 2u);
        ASSERT_EQ(at_second.size(), 2u);
        EXPECT_EQ(at_first[0].bytes, (std::vector<uint8_t>{0x33, r}));
        EXPECT_EQ(at_second[0].bytes, (std::vector<uint8_t>{0x44, r}));
        advance(0.05);
    }
    for (DatagramSocket* s : {first.served, second.served}) {
        EXPECT_EQ(s->dropped, 0);
        EXPECT_EQ(s->unverified, 0);
    }
    EXPECT_FALSE(capture.contains("Unexpected source address"));
    first.protocol->close_socket(first.own);
    second.protocol->close_socket(second.own);
    server.close_socket(first.served);
    server.close_socket(second.served);
}

// A player's read makes no system call: it takes what the listening socket
// handed its connection when the server last emptied that socket (once a
// frame, at its accept), so that 32 players cost one read of the socket, not 32.
TEST_F(UdpCarriedTest, AConnectionReadsWhatTheListeningSocketHandedIt)
{
    Player p = join(1);
    ASSERT_NE(p.own, nullptr);
    ASSERT_NE(p.served, nullptr);
    ASSERT_EQ(write(p.own, 2, NET_STREAM_UNRELIABLE, {9}), NET_OK);
    p.own->message_send();
    const int listening = server.listening_handle();
    bool ready = false;
    ASSERT_EQ(host::wait_readable(&listening, 1, 2000, &ready), 1);
    EXPECT_TRUE(read_all(p.served).empty()) << "still at the listening socket";
    uint8_t request[16];
    int32_t length = sizeof request;
    EXPECT_EQ(server.accept(request, &length), nullptr);
    const auto got = read_all(p.served);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{9}));

    // More copies of a datagram than a connection holds between two reads,
    // then a new one: the copies make no room for the peer's own.
    ASSERT_EQ(write(p.own, 2, NET_STREAM_RELIABLE, {10}), NET_OK);
    p.own->message_send();
    const DatagramBuffer& sent = p.own->out_ring()[0].state == NET_DGBOS_FINISHED ? p.own->out_ring()[0]
                                                                                   : p.own->out_ring()[1];
    ASSERT_EQ(sent.state, NET_DGBOS_FINISHED);
    const std::vector<uint8_t> copy(sent.data, sent.data + sent.fill + sent.tail);
    const int own = static_cast<UDPSocket*>(p.own)->handle();
    const host::Ipv4Endpoint to{host::IPV4_LOOPBACK, port};
    for (size_t i = 0; i < 2 * NET_DGCARRIED_MAX; ++i) {
        ASSERT_EQ(host::udp_send_to(own, copy.data(), static_cast<int32_t>(copy.size()), to),
                  static_cast<int32_t>(copy.size()));
    }
    ASSERT_EQ(write(p.own, 2, NET_STREAM_UNRELIABLE, {11}), NET_OK);
    p.own->message_send();
    std::vector<std::vector<uint8_t>> messages;
    for (int tries = 0; tries < 50 && messages.size() < 2; ++tries) {
        ASSERT_EQ(host::wait_readable(&listening, 1, 2000, &ready), 1);
        EXPECT_EQ(server.accept(request, &length), nullptr);
        for (const Received& m : read_all(p.served)) {
            messages.push_back(m.bytes);
        }
    }
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::vector<uint8_t>>{{10}, {11}}));
    EXPECT_GE(p.served->replayed, static_cast<int32_t>(2 * NET_DGCARRIED_MAX));
    p.protocol->close_socket(p.own);
    server.close_socket(p.served);
}

// What reaches the listening port from an address without a connection, or
// copied from a player's datagram with a wrong tag, is no connection's.
TEST_F(UdpCarriedTest, DatagramsOfStrangersReachNoConnection)
{
    Player p = join(1);
    ASSERT_NE(p.own, nullptr);
    ASSERT_NE(p.served, nullptr);
    const int stranger = host::udp_socket();
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(host::udp_bind(stranger, 0), 0);
    const host::Ipv4Endpoint listening{host::IPV4_LOOPBACK, port};
    // A sequenced datagram and a reliable one, as a connection's would be.
    for (const uint32_t word : {NET_DGSEQUENCED | 5u, 7u}) {
        uint8_t datagram[NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER + 16] = {};
        write_le32(datagram, word);
        write_le32(datagram + 4, sizeof datagram - NET_DATAGRAM_HEADER);
        ASSERT_EQ(host::udp_send_to(stranger, datagram, sizeof datagram, listening),
                  static_cast<int32_t>(sizeof datagram));
    }
    EXPECT_TRUE(read_some(p.served).empty());
    EXPECT_EQ(p.served->dropped, 0) << "not handed to the connection at all";

    // From the player's very port, a datagram whose tag is not the connection's: handed over, refused there.
    uint8_t forged[NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER + 2 + 8] = {};
    write_le32(forged, NET_DGSEQUENCED | 1000u);
    write_le32(forged + 4, sizeof forged - NET_DATAGRAM_HEADER);
    ASSERT_EQ(host::udp_send_to(static_cast<UDPSocket*>(p.own)->handle(), forged, sizeof forged, listening),
              static_cast<int32_t>(sizeof forged));
    EXPECT_TRUE(read_some(p.served).empty());
    EXPECT_EQ(p.served->unverified, 1);

    // The connection goes on as before.
    ASSERT_EQ(write(p.own, 2, NET_STREAM_RELIABLE, {8}), NET_OK);
    p.own->message_send();
    const auto after = read_some(p.served);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].bytes, (std::vector<uint8_t>{8}));
    host::udp_close(stranger);
    p.protocol->close_socket(p.own);
    server.close_socket(p.served);
}

// The server closes a player's connection while the player still sends: its
// datagrams reach nothing, the place is not given again without a new
// request, and another player's connection is untouched.
TEST_F(UdpCarriedTest, AClosedConnectionsLateDatagramsReachNothing)
{
    Player leaving;
    Player staying;
    ASSERT_NO_FATAL_FAILURE(join_two(&leaving, &staying));
    // Datagrams that wait for the connection as it closes go with it.
    ASSERT_EQ(write(leaving.own, 1, NET_STREAM_RELIABLE, {1}), NET_OK);
    leaving.own->message_send();
    server.close_socket(leaving.served);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(write(leaving.own, 1, NET_STREAM_UNRELIABLE, {2, static_cast<uint8_t>(i)}), NET_OK);
        leaving.own->message_send();
        ASSERT_EQ(write(staying.own, 2, NET_STREAM_UNRELIABLE, {3, static_cast<uint8_t>(i)}), NET_OK);
        staying.own->message_send();
        const auto got = read_some(staying.served);
        ASSERT_EQ(got.size(), 1u) << i;
        EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{3, static_cast<uint8_t>(i)}));
        uint8_t request[16];
        int32_t length = sizeof request;
        EXPECT_EQ(server.accept(request, &length), nullptr);
        advance(0.05);
    }
    EXPECT_EQ(staying.served->dropped, 0);
    leaving.protocol->close_socket(leaving.own);
    staying.protocol->close_socket(staying.own);
    server.close_socket(staying.served);
}

} // namespace
