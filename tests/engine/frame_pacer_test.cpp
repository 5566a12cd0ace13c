// The dedicated server's rest between frames: what comes to the listening
// socket is read and answered before the tick, and a stream of datagrams
// wakes the server at most once a listening gap, with or without players in.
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

#include <algorithm>
#include <chrono>
#include <cmath>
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
    // A world that runs, its next tick due a second later: far enough that a
    // busy machine's pause between these lines and the rest cannot reach it.
    Server server;
    server.clients = 1;
    server.world_flags = SWF_RUNNING;
    server.time_world = 0.0;
    server.time_offset = sys_time() + 1.0 - SERVER_TICK;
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

// Datagrams that reach the listening socket every `every_us`, on the
// manual clock: a wait that includes that socket ends when the next one is
// there (all that came since wait in the socket); any other wait runs out.
// A wait ends on the next whole millisecond, which the engine's clock reads.
struct Arrivals {
    host::ManualClock* clock = nullptr;
    int listening = -1;
    int64_t every_us = 0; // 0: nothing comes
    int64_t next_us = 0;
    int wakes = 0;
};
Arrivals arrivals;

bool arrivals_wait(const int* fds, int count, double seconds, bool* ready)
{
    int at = -1;
    for (int i = 0; i < count; ++i) {
        at = fds[i] == arrivals.listening ? i : at;
        if (ready != nullptr) {
            ready[i] = false;
        }
    }
    const int64_t now = arrivals.clock->micros();
    const int64_t end = now + std::llround(std::max(0.0, seconds) * 1e6);
    const auto whole_ms = [](int64_t us) { return (us + 999) / 1000 * 1000; };
    if (at >= 0 && arrivals.every_us > 0 && arrivals.next_us <= end) {
        arrivals.clock->set_micros(whole_ms(std::max(now, arrivals.next_us)));
        while (arrivals.next_us <= arrivals.clock->micros()) {
            arrivals.next_us += arrivals.every_us;
        }
        if (ready != nullptr) {
            ready[at] = true;
        }
        ++arrivals.wakes;
        return true;
    }
    arrivals.clock->set_micros(whole_ms(end));
    return false;
}

// Over a second of junk datagrams, the rests of a server with nobody in end
// (each a frame) only at its longest rest, and of one whose world runs only
// at its ticks; either way the listening socket wakes it at most once a gap
// (with nobody in, a longer one).
TEST(FramePacer, DatagramsWakeTheServerAtMostOnceAGapWithOrWithoutPlayers)
{
    struct Case {
        const char* name;
        bool running;
        int per_second;
        int frames_at_most;
        int wakes_at_most;
        int wakes_at_least;
    };
    const int gaps = static_cast<int>(std::ceil(1.0 / FRAME_PACER_LISTEN_GAP));
    const int empty_gaps = static_cast<int>(std::ceil(1.0 / FRAME_PACER_EMPTY_LISTEN_GAP));
    const int longest_rests = static_cast<int>(std::ceil(1.0 / FRAME_PACER_LONGEST_REST));
    const int ticks = static_cast<int>(std::ceil(1.0 / SERVER_TICK));
    const Case cases[] = {
        {"nobody in, quiet", false, 0, longest_rests + 1, 0, 0},
        {"nobody in, 1,000 a second", false, 1000, longest_rests + 1, empty_gaps + 1, empty_gaps / 2},
        {"nobody in, 100,000 a second", false, 100000, longest_rests + 1, empty_gaps + 1, empty_gaps / 2},
        {"the world runs, quiet", true, 0, ticks + 1, 0, 0},
        {"the world runs, 1,000 a second", true, 1000, ticks + 1, gaps + 1, gaps / 2},
        {"the world runs, 100,000 a second", true, 100000, ticks + 1, gaps + 1, gaps / 2},
    };
    host::ManualClock clock;
    clock.set_micros(5000000);
    host::ScopedClock guard(&clock);
    UDPProtocol protocol(0);
    ASSERT_EQ(protocol.setup(), NET_OK);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        arrivals = Arrivals{&clock, protocol.listening_handle(), k.per_second > 0 ? 1000000 / k.per_second : 0,
                            clock.micros(), 0};
        Server server;
        if (k.running) {
            server.clients = 1;
            server.world_flags = SWF_RUNNING;
            server.time_world = 0.0;
            server.time_offset = sys_time() - SERVER_TICK / 2.0;
        }
        FramePacer pacer;
        pacer.set_wait(arrivals_wait);
        const double end = sys_time() + 1.0;
        int frames = 0;
        while (sys_time() < end && frames < 10000) {
            pacer.frame_begins(sys_time());
            pacer.rest(server, &protocol, -1);
            ++frames;
            // The frame runs the ticks that are due.
            while (k.running && server.next_tick_due() <= sys_time()) {
                server.time_world += SERVER_TICK;
            }
        }
        EXPECT_LE(frames, k.frames_at_most);
        EXPECT_GE(frames, k.frames_at_most - 2);
        EXPECT_LE(arrivals.wakes, k.wakes_at_most);
        EXPECT_LE(arrivals.wakes, gaps + 1) << "at most once a tick interval, whether or not the world runs";
        EXPECT_GE(arrivals.wakes, k.wakes_at_least);
        server.clients = 0;
        server.world_flags = 0;
    }
}

} // namespace
