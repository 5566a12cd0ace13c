// The dedicated server's rest between frames while its world runs: what
// comes to the listening socket is read and answered before the tick.
#include "core/byte_order.h"
#include "core/timer.h"
#include "engine/frame_pacer.h"
#include "host/host_clock.h"
#include "host/host_socket.h"
#include "net/datagram_wire.h"
#include "net/net_defs.h"
#include "net/udp_protocol.h"
#include "server/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// Real time in both of the clock's forms, in microseconds, whatever an
// earlier test left the engine's timer set to read.
class SteadyClock final : public host::Clock {
public:
    uint32_t milliseconds() override { return static_cast<uint32_t>(micros() / 1000); }
    bool counter(int64_t& value) override
    {
        value = micros();
        return true;
    }
    bool frequency(int64_t& value) override
    {
        value = 1000000;
        return true;
    }

private:
    static int64_t micros()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// A connection request with this engine's trailer and no challenge value
// yet: the listening socket answers it with a challenge and keeps nothing.
std::vector<uint8_t> request_datagram()
{
    std::vector<uint8_t> payload(4 + 2 + NET_DGTRAILER_SIZE);
    write_le32(payload.data(), NET_DGPROTOCOL_VERSION);
    payload[4] = 0x5A;
    payload[5] = 1;
    datagram_trailer_write(payload.data() + 6, {0x1234u, 7u, 9u, 0u});
    std::vector<uint8_t> d(NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER);
    write_le32(d.data(), NET_DGSEQUENCED);
    write_le32(d.data() + 4, static_cast<uint32_t>(NET_DGRECORD_HEADER + payload.size()));
    d[8] = NET_DGM_CONTROL;
    d[9] = NET_DGC_REQUEST;
    write_le16(d.data() + 10, static_cast<uint16_t>(payload.size() * 8));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

TEST(FramePacer, ARequestBetweenTicksIsAnsweredBeforeTheTick)
{
    SteadyClock steady;
    host::ScopedClock guard(&steady);
    UDPProtocol protocol(0);
    ASSERT_EQ(protocol.setup(), NET_OK);
    // A world that runs, its next tick due a little later.
    Server server;
    server.clients = 1;
    server.world_flags = SWF_RUNNING;
    server.time_world = 0.0;
    server.time_offset = sys_time() + 0.05 - SERVER_TICK;
    ASSERT_GT(server.next_tick_due(), sys_time());

    const int joining = host::udp_socket();
    ASSERT_GE(joining, 0);
    ASSERT_EQ(host::udp_bind_to(joining, {host::IPV4_LOOPBACK, 0}), 0);
    ASSERT_EQ(host::udp_set_nonblocking(joining), 0);
    const std::vector<uint8_t> request = request_datagram();
    ASSERT_EQ(host::udp_send_to(joining, request.data(), static_cast<int32_t>(request.size()),
                                {host::IPV4_LOOPBACK, protocol.listening_port()}),
              static_cast<int32_t>(request.size()));

    FramePacer pacer;
    pacer.rest(server, &protocol, -1);
    EXPECT_EQ(protocol.challenges, 1) << "answered during the rest, before any frame";
    bool ready = false;
    ASSERT_EQ(host::wait_readable(&joining, 1, 0, &ready), 1);
    uint8_t answer[64];
    host::Ipv4Endpoint from;
    ASSERT_GE(host::udp_receive_from(joining, answer, sizeof answer, &from), NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER);
    EXPECT_EQ(answer[8], NET_DGM_CONTROL);
    EXPECT_EQ(answer[9], NET_DGC_CHALLENGE);
    host::udp_close(joining);
    server.clients = 0;
    server.world_flags = 0;
}

} // namespace
