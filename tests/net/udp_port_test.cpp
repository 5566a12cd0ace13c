// A server on a port of its own: a client reaches it through an address
// that carries the port (the text form keeps the server port), the
// listening port is chosen apart from that one, and a pending attempt to
// such an address is cancelled by the same address.
#include "host/host_socket.h"
#include "net/datagram_wire.h"
#include "net/loopback_protocol.h"
#include "net/net_socket.h"
#include "udp_fixture.h"

namespace {

class UdpPortTest : public UdpServerTest {
protected:
    // Its text addresses default to 12345; it listens wherever the system puts it.
    UDPProtocol client{UDP_SERVER_PORT, 0};
    const uint8_t request[4] = {1, 2, 3, 4};
};

TEST_F(UdpPortTest, AnAddressWithItsPortReachesTheServer)
{
    NetAddress text_form{};
    ASSERT_EQ(client.text_to_address("127.0.0.1", &text_form), NET_OK);
    EXPECT_EQ(udp_endpoint(text_form).port, UDP_SERVER_PORT) << "the text form keeps the server port";

    const NetAddress to = udp_address({host::IPV4_LOOPBACK, port});
    NetSocket* socket = nullptr;
    NetSocket* accepted = nullptr;
    int answer = NET_OK;
    for (int frame = 0; frame < 500 && answer == NET_OK; ++frame) {
        answer = client.connect_to(&socket, to, request, sizeof request);
        uint8_t got[16];
        int32_t length = sizeof got;
        if (NetSocket* const s = server.accept(got, &length); s != nullptr) {
            accepted = s;
            EXPECT_EQ(length, 4);
        }
        advance(0.01);
    }
    ASSERT_EQ(answer, NET_CONNECTED);
    ASSERT_NE(socket, nullptr);
    EXPECT_NE(accepted, nullptr);
    client.close_socket(socket);
    if (accepted != nullptr) {
        server.close_socket(accepted);
    }
}

TEST_F(UdpPortTest, APendingAttemptIsCancelledByItsAddress)
{
    // Nobody answers at port 1 of this machine: the attempt stays pending.
    const NetAddress nobody = udp_address({host::IPV4_LOOPBACK, 1});
    NetSocket* socket = nullptr;
    EXPECT_EQ(client.connect_to(&socket, nobody, request, sizeof request), NET_OK);
    EXPECT_EQ(client.connect_cancel_to(nobody, request, sizeof request), NET_OK);
    EXPECT_EQ(client.connect_cancel_to(nobody, request, sizeof request), NET_NOT_CONNECTED);
    EXPECT_TRUE(capture.contains("Datagram: No connection to cancel"));
}

TEST_F(UdpPortTest, AnAddressOfAnotherProtocolIsNotTaken)
{
    NetAddress other{};
    other.protocol = make_tag("LOOP");
    NetSocket* socket = nullptr;
    EXPECT_EQ(client.connect_to(&socket, other, request, sizeof request), NET_NOT_MINE);
    EXPECT_EQ(client.connect_cancel_to(other, request, sizeof request), NET_NOT_MINE);
    // A protocol without addresses takes none.
    NetProtocol* const loopback = loopback_protocol_create();
    ASSERT_NE(loopback, nullptr);
    const NetAddress udp = udp_address({host::IPV4_LOOPBACK, port});
    EXPECT_EQ(loopback->connect_to(&socket, udp, request, sizeof request), NET_NOT_MINE);
    delete loopback;
}

// A socket of the test's on a loopback address, closed with the test.
struct LoopbackPort {
    explicit LoopbackPort(uint32_t address)
    {
        fd = host::udp_socket();
        if (fd >= 0 && host::udp_set_nonblocking(fd) == 0 && host::udp_bind_to(fd, {address, 0}) == 0) {
            host::udp_local_endpoint(fd, &at);
        }
    }
    ~LoopbackPort()
    {
        if (fd >= 0) {
            host::udp_close(fd);
        }
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    int fd = -1;
    host::Ipv4Endpoint at{};
};

// Where a client of ours goes after an accept that echoes its request: only
// one from the asked port is taken (not one from another machine, 127.0.0.2,
// nor from another port of the asked one), and it is followed to the written
// port on the asked machine, whatever machine the server wrote (its own
// view, which a router in front of it hides).
TEST_F(UdpPortTest, AnEchoedAcceptLeadsToTheAskedMachine)
{
    constexpr uint32_t OTHER_MACHINE = 0x0200007Fu;   // 127.0.0.2
    constexpr uint32_t PRIVATE_ADDRESS = 0x6300000Au; // 10.0.0.99
    LoopbackPort asked(host::IPV4_LOOPBACK);
    LoopbackPort stranger(OTHER_MACHINE);
    LoopbackPort own(host::IPV4_LOOPBACK);
    ASSERT_NE(asked.at.port, 0);
    ASSERT_NE(stranger.at.port, 0) << "127.0.0.2 is not a local address here";
    ASSERT_NE(own.at.port, 0);

    struct Case {
        const char* why;
        const LoopbackPort& from;
        host::Ipv4Endpoint written;
        uint16_t port; // the peer's port once connected; 0: refused
    };
    const Case cases[] = {
        {"from another machine", stranger, own.at, 0},
        {"from another port of the asked machine", own, {PRIVATE_ADDRESS, 1}, 0},
        {"from the asked port, naming a socket behind a router", asked, {PRIVATE_ADDRESS, own.at.port}, own.at.port},
    };
    uint8_t attempt = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const uint8_t block[2] = {0xA5, ++attempt}; // an attempt of its own
        NetSocket* socket = nullptr;
        const NetAddress to = udp_address(asked.at);
        ASSERT_EQ(client.connect_to(&socket, to, block, sizeof block), NET_OK);
        const DatagramLink* const link = client.first_link();
        const uint32_t asked_machine = udp_endpoint(link->socket->peer()).address;
        uint8_t got[NET_DATAGRAM_SIZE];
        host::Ipv4Endpoint player{};
        int32_t n = -1;
        for (int tries = 0; tries < 200 && n < 0; ++tries) {
            n = host::udp_receive_from(asked.fd, got, sizeof got, &player);
            if (n < 0) {
                bool ready = false;
                host::wait_readable(&asked.fd, 1, 10, &ready);
            }
        }
        ASSERT_GE(n, NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER + 4 + NET_DGTRAILER_SIZE);
        DatagramTrailer trailer{};
        ASSERT_TRUE(datagram_trailer_read(got + NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER + 4,
                                          n - NET_DATAGRAM_HEADER - NET_DGRECORD_HEADER - 4, &trailer));

        NetAddress written = udp_address(c.written);
        uint8_t* const room = reinterpret_cast<uint8_t*>(&written) + NET_DGACCEPT_ROOM;
        write_le32(room, trailer.nonce);
        write_le32(room + 4, 7);
        write_le32(room + 8, 9);
        const std::vector<uint8_t> accept = raw_datagram(
            NET_DGSEQUENCED, raw_record(NET_DGM_CONTROL, NET_DGC_ACCEPT, 256,
                                        std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&written),
                                                             reinterpret_cast<uint8_t*>(&written) + sizeof written)));
        capture.clear();
        host::udp_send_to(c.from.fd, accept.data(), static_cast<int32_t>(accept.size()), player);
        int r = NET_OK;
        for (int frame = 0; frame < 100 && r == NET_OK && link->state == DGLINK_CONNECTING; ++frame) {
            r = client.connect_to(&socket, to, block, sizeof block);
            advance(0.001);
        }
        if (c.port == 0) {
            EXPECT_EQ(r, NET_OK);
            EXPECT_EQ(link->state, DGLINK_CONNECTING);
            EXPECT_TRUE(capture.contains("Datagram: Unexpected accept source "));
            EXPECT_TRUE(capture.contains(":" + std::to_string(c.from.at.port)));
            EXPECT_EQ(client.connect_cancel_to(to, block, sizeof block), NET_OK);
            continue;
        }
        r = r == NET_OK ? client.connect_to(&socket, to, block, sizeof block) : r;
        ASSERT_EQ(r, NET_CONNECTED);
        ASSERT_NE(socket, nullptr);
        const host::Ipv4Endpoint peer = udp_endpoint(static_cast<DatagramSocket*>(socket)->peer());
        EXPECT_EQ(peer.address, asked_machine);
        EXPECT_EQ(peer.port, c.port);
        client.close_socket(socket);
    }
}

TEST_F(UdpPortTest, TheFactoryListensOnTheHostsPort)
{
    NetProtocol* const held = (udp_set_listening_port(port), udp_protocol_create());
    ASSERT_NE(held, nullptr) << "a protocol that cannot listen still connects out";
    EXPECT_EQ(udp_listening_port(held), 0) << "the fixture's server holds that port";
    EXPECT_EQ(udp_listening_handle(held), -1);
    EXPECT_TRUE(capture.contains("UDP: No listening socket on port " + std::to_string(port)));
    delete held;

    // A port free a moment ago: the protocol made next listens there.
    uint16_t free_port = 0;
    {
        UDPProtocol probe{UDP_SERVER_PORT, 0};
        ASSERT_EQ(probe.setup(), NET_OK);
        free_port = probe.listening_port();
    }
    udp_set_listening_port(free_port);
    NetProtocol* const made = udp_protocol_create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(udp_listening_port(made), free_port);
    EXPECT_GE(udp_listening_handle(made), 0);
    delete made;
    udp_set_listening_port(UDP_SERVER_PORT);
}

} // namespace
