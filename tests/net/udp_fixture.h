#pragma once
// A UDP server protocol listening on 127.0.0.1 at a port the system picks,
// on the manual clock of the datagram tests.
#include "datagram_fixture.h"
#include "net/udp_protocol.h"

class UdpServerTest : public DatagramTest {
protected:
    void SetUp() override
    {
        DatagramTest::SetUp();
        ASSERT_EQ(server.setup(), NET_OK);
        port = server.listening_port();
        ASSERT_NE(port, 0);
    }

    UDPProtocol server{0};
    uint16_t port = 0;
};
