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

// The UDP form of the rule that an accept from another port is followed
// only from the machine that was asked: 127.0.0.2 is another machine,
// another port of 127.0.0.1 the same one.
TEST_F(UdpPortTest, AnEchoedAcceptIsFollowedFromTheAskedMachineOnly)
{
    const uint32_t other_machine = 0x0200007Fu; // 127.0.0.2
    LoopbackPort asked(host::IPV4_LOOPBACK);
    LoopbackPort stranger(other_machine);
    LoopbackPort own(host::IPV4_LOOPBACK);
    ASSERT_NE(asked.at.port, 0);
    ASSERT_NE(stranger.at.port, 0) << "127.0.0.2 is not a local address here";
    ASSERT_NE(own.at.port, 0);

    NetSocket* socket = nullptr;
    const NetAddress to = udp_address(asked.at);
    ASSERT_EQ(client.connect_to(&socket, to, request, sizeof request), NET_OK);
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

    // The address written names the listening port: a client that followed it would come back there.
    NetAddress written = to;
    uint8_t* const room = reinterpret_cast<uint8_t*>(&written) + NET_DGACCEPT_ROOM;
    write_le32(room, trailer.nonce);
    write_le32(room + 4, 7);
    write_le32(room + 8, 9);
    const std::vector<uint8_t> accept = raw_datagram(
        NET_DGSEQUENCED, raw_record(NET_DGM_CONTROL, NET_DGC_ACCEPT, 256,
                                    std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&written),
                                                         reinterpret_cast<uint8_t*>(&written) + sizeof written)));
    const auto answer_from = [&](const LoopbackPort& from) {
        host::udp_send_to(from.fd, accept.data(), static_cast<int32_t>(accept.size()), player);
        int r = NET_OK;
        for (int frame = 0; frame < 100 && r == NET_OK && client.first_link()->state == DGLINK_CONNECTING; ++frame) {
            r = client.connect_to(&socket, to, request, sizeof request);
            advance(0.001);
        }
        return r;
    };
    EXPECT_EQ(answer_from(stranger), NET_OK);
    EXPECT_EQ(client.first_link()->state, DGLINK_CONNECTING);
    EXPECT_TRUE(capture.contains("Datagram: Unexpected accept source 127.0.0.2:" + std::to_string(stranger.at.port)));

    answer_from(own);
    ASSERT_EQ(client.connect_to(&socket, to, request, sizeof request), NET_CONNECTED);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(udp_endpoint(static_cast<DatagramSocket*>(socket)->peer()).port, own.at.port);
    client.close_socket(socket);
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
