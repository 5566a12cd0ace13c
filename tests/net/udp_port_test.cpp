// A server on a port of its own: a client reaches it through an address
// that carries the port (the text form keeps the server port), the
// listening port is chosen apart from that one, and a pending attempt to
// such an address is cancelled by the same address.
#include "host/host_socket.h"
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
