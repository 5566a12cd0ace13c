// A fake client over UDP on 127.0.0.1, on a port the system chooses.
#include "server_fixture.h"

#include "core/byte_order.h"
#include "core/log_file.h"
#include "host/host_socket.h"
#include "net/datagram_wire.h"
#include "net/datagram_socket.h"
#include "net/line_limit.h"
#include "net/net_stream_out.h"
#include "net/udp_address.h"
#include "net/udp_protocol.h"
#include "net/udp_socket.h"
#include "server/game_protocol.h"
#include "tools/relay/memory_transport.h"
#include "tools/relay/path_copier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t LOOPBACK_2 = 0x0200007Fu; // 127.0.0.2 in network order

// A control datagram of the datagram layer holding one record.
std::vector<uint8_t> control_datagram(int subtype, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> d(NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER);
    write_le32(d.data(), NET_DGSEQUENCED);
    write_le32(d.data() + 4, static_cast<uint32_t>(NET_DGRECORD_HEADER + payload.size()));
    d[8] = NET_DGM_CONTROL;
    d[9] = static_cast<uint8_t>(subtype);
    write_le16(d.data() + 10, static_cast<uint16_t>(payload.size() * 8));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// The connection request a client sends, with its request block.
std::vector<uint8_t> request_datagram(const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> payload(4);
    write_le32(payload.data(), NET_DGPROTOCOL_VERSION);
    payload.insert(payload.end(), block.begin(), block.end());
    return control_datagram(NET_DGC_REQUEST, payload);
}

// Sends a datagram to the server's port from a socket of its own on `from`
// (a new port each time, as a flood from ever new addresses does).
void send_from(uint32_t from, uint16_t to_port, const std::vector<uint8_t>& datagram)
{
    const int fd = host::udp_socket();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(host::udp_bind_to(fd, {from, 0}), 0);
    host::udp_send_to(fd, datagram.data(), static_cast<int32_t>(datagram.size()), {host::IPV4_LOOPBACK, to_port});
    host::udp_close(fd);
}

// The request block with the handshake trailer: request value nonce, first numbers 1 and 0.
std::vector<uint8_t> with_trailer(const std::vector<uint8_t>& block, uint32_t nonce, uint64_t cookie)
{
    std::vector<uint8_t> out = block;
    out.resize(block.size() + NET_DGTRAILER_SIZE);
    datagram_trailer_write(out.data() + block.size(), {nonce, 1, 0, cookie});
    return out;
}

// Sockets of forgers that keep one port each: non-blocking, one on each of the
// loopback addresses from 127.0.0.2 up, on ports the system chooses; closed
// with the object.
class StayingSockets {
public:
    StayingSockets() = default;
    StayingSockets(const StayingSockets&) = delete;
    StayingSockets& operator=(const StayingSockets&) = delete;
    ~StayingSockets()
    {
        for (const int fd : fds) {
            host::udp_close(fd);
        }
    }

    // A socket that cannot be had fails the test.
    void open(uint32_t count)
    {
        for (uint32_t h = 0; h < count; ++h) {
            const int fd = host::udp_socket();
            ASSERT_GE(fd, 0);
            fds.push_back(fd);
            ASSERT_EQ(host::udp_bind_to(fd, {LOOPBACK_2 + (h << 24), 0}), 0);
            ASSERT_EQ(host::udp_set_nonblocking(fd), 0);
        }
    }

    // Reads away all that waits at every socket: the bytes read.
    int64_t drain() const
    {
        int64_t bytes = 0;
        for (const int fd : fds) {
            uint8_t answer[NET_DATAGRAM_SIZE];
            host::Ipv4Endpoint from;
            int32_t got = 0;
            while ((got = host::udp_receive_from(fd, answer, sizeof answer, &from)) > 0) {
                bytes += got;
            }
        }
        return bytes;
    }

    std::vector<int> fds;
};

// Slots of the plain form, as a stranger makes them with a port sweep: a
// request without the trailer from a socket on `from`, then, once the server
// answers, one datagram from that socket to the socket the accept names (the
// port a sweep would have hit). The sockets stay open with the object.
class PlainSlots {
public:
    PlainSlots() = default;
    PlainSlots(const PlainSlots&) = delete;
    PlainSlots& operator=(const PlainSlots&) = delete;
    ~PlainSlots()
    {
        for (const int fd : fds) {
            host::udp_close(fd);
        }
    }

    // Sends count requests of the block from new sockets on from.
    void request(uint32_t from, int count, uint16_t server_port, const std::vector<uint8_t>& block)
    {
        const std::vector<uint8_t> d = request_datagram(block);
        for (int i = 0; i < count; ++i) {
            const int fd = host::udp_socket();
            ASSERT_GE(fd, 0);
            fds.push_back(fd);
            ASSERT_EQ(host::udp_bind_to(fd, {from, 0}), 0);
            ASSERT_EQ(host::udp_set_nonblocking(fd), 0);
            host::udp_send_to(fd, d.data(), static_cast<int32_t>(d.size()), {host::IPV4_LOOPBACK, server_port});
        }
    }

    // Answers every accept that waits with the datagram that proves the address.
    void answer_accepts()
    {
        std::vector<uint8_t> keepalive(NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER);
        write_le32(keepalive.data(), NET_DGSEQUENCED | 1);
        write_le32(keepalive.data() + 4, NET_DGRECORD_HEADER);
        keepalive[8] = NET_DGM_KEEPALIVE;
        for (const int fd : fds) {
            uint8_t answer[NET_DATAGRAM_SIZE];
            host::Ipv4Endpoint from;
            int32_t got = 0;
            while ((got = host::udp_receive_from(fd, answer, sizeof answer, &from)) > 0) {
                if (got == NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER + static_cast<int32_t>(sizeof(NetAddress)) &&
                    answer[8] == NET_DGM_CONTROL && answer[9] == NET_DGC_ACCEPT) {
                    NetAddress a{};
                    std::memcpy(&a, answer + NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER, sizeof a);
                    host::udp_send_to(fd, keepalive.data(), static_cast<int32_t>(keepalive.size()), udp_endpoint(a));
                }
            }
        }
    }

    std::vector<int> fds;
};

class ServerUdp : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        auto* const listening = new UDPProtocol(0);
        ASSERT_EQ(listening->setup(), 0);
        port_ = listening->listening_port();
        ASSERT_NE(port_, 0);
        hive.add_protocol(listening);
    }
    void TearDown() override
    {
        client_.reset();
        client_protocol_.reset();
        clients_.clear();
        protocols_.clear();
        ServerFixture::TearDown();
    }

    FakeClient& connect_client(const std::string& name, uint32_t magic = 0x4B5652)
    {
        client_protocol_ = std::make_unique<UDPProtocol>(port_);
        EXPECT_EQ(client_protocol_->setup(), 0);
        fake_client::Options o;
        o.name = name;
        o.magic = magic;
        client_ = std::make_unique<FakeClient>(client_protocol_.get(), "127.0.0.1", o);
        return *client_;
    }

    // Another client over UDP from 127.0.0.1, with a protocol of its own.
    FakeClient& another_client(const std::string& name)
    {
        protocols_.push_back(std::make_unique<UDPProtocol>(port_));
        EXPECT_EQ(protocols_.back()->setup(), 0);
        fake_client::Options o;
        o.name = name;
        clients_.push_back(std::make_unique<FakeClient>(protocols_.back().get(), "127.0.0.1", o));
        return *clients_.back();
    }

    // Slots held by clients whose name begins with the prefix.
    int slots_named(const std::string& prefix) const
    {
        int n = 0;
        for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
            n += server.client[c].state != SCSTATE_FREE && std::string(server.client[c].name).rfind(prefix, 0) == 0;
        }
        return n;
    }

    // Requests of the block from one socket on each of hosts that prove their
    // addresses as a client of ours does: the request with the trailer, the
    // server's challenge, the request again echoing its value. The echoes go
    // out together once every challenge has come (or the frames allowed have
    // run), after the last frame run here, so the server has taken none of
    // them yet: a frame that meets only some challenges would otherwise let
    // the next one here take their echoes. Answers the number of challenges met.
    int proven_requests(const std::vector<uint32_t>& hosts, const std::vector<uint8_t>& block)
    {
        std::vector<int> fds;
        for (size_t i = 0; i < hosts.size(); ++i) {
            const int fd = host::udp_socket();
            EXPECT_GE(fd, 0);
            EXPECT_EQ(host::udp_bind_to(fd, {hosts[i], 0}), 0);
            EXPECT_EQ(host::udp_set_nonblocking(fd), 0);
            const std::vector<uint8_t> d = request_datagram(with_trailer(block, nonce(i), 0));
            host::udp_send_to(fd, d.data(), static_cast<int32_t>(d.size()), {host::IPV4_LOOPBACK, port_});
            fds.push_back(fd);
        }
        int met = 0;
        std::vector<bool> done(fds.size(), false);
        std::vector<uint64_t> values(fds.size(), 0);
        for (int n = 0; n < 20 && met < static_cast<int>(fds.size()); ++n) {
            frame();
            for (size_t i = 0; i < fds.size(); ++i) {
                uint8_t answer[64];
                host::Ipv4Endpoint from;
                const int32_t got = done[i] ? -1 : host::udp_receive_from(fds[i], answer, sizeof answer, &from);
                if (got != NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER + NET_DGCHALLENGE_SIZE ||
                    answer[9] != NET_DGC_CHALLENGE) {
                    continue;
                }
                const uint8_t* const c = answer + NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER;
                values[i] = static_cast<uint64_t>(read_le32(c + 8)) << 32 | read_le32(c + 4);
                done[i] = true;
                ++met;
            }
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (done[i]) {
                const std::vector<uint8_t> d =
                    request_datagram(with_trailer(block, nonce(i), values[i]));
                host::udp_send_to(fds[i], d.data(), static_cast<int32_t>(d.size()), {host::IPV4_LOOPBACK, port_});
            }
            host::udp_close(fds[i]);
        }
        tried_ += static_cast<uint32_t>(fds.size());
        return met;
    }

    // A request's value, new at every try as a client's is: a port the system
    // gives again must not meet the record that an earlier try left there.
    uint32_t nonce(size_t i) const { return tried_ + static_cast<uint32_t>(i) + 1; }
    uint32_t tried_ = 0;

    // Plain slots from count sockets on `from` with the block, run until the
    // server has taken them (bounded): the slots named by the block's name.
    int make_plain_slots(PlainSlots& slots, uint32_t from, int count, const std::vector<uint8_t>& block,
                         const std::string& name)
    {
        const int before = slots_named(name);
        slots.request(from, count, port_, block);
        for (int n = 0; n < 70 && slots_named(name) < before + count; ++n) {
            frame();
            slots.answer_accepts();
        }
        return slots_named(name) - before;
    }

    // The server's UDP protocol: the first one the hive was given.
    UDPProtocol* server_udp() const
    {
        for (NetProtocol* p = hive.first_protocol(); p != nullptr; p = p->next) {
            if (p->id == UDP_PROTOCOL_ID) {
                return static_cast<UDPProtocol*>(p);
            }
        }
        return nullptr;
    }

    uint16_t port_ = 0;
    std::unique_ptr<UDPProtocol> client_protocol_;
    std::unique_ptr<FakeClient> client_;
    std::vector<std::unique_ptr<UDPProtocol>> protocols_;
    std::vector<std::unique_ptr<FakeClient>> clients_;
};

TEST_F(ServerUdp, SpawnsAndReceivesItsCameraAndItsChanges)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& c = connect_client("udp");
    ASSERT_TRUE(spawn({&c}));
    EXPECT_TRUE(c.accepted);
    EXPECT_EQ(c.map_name, "snake");
    for (int n = 0; n < 200 && c.objects.empty(); ++n) {
        frame({&c});
    }
    // Its camera and the map's one lamp.
    ASSERT_EQ(c.objects.size(), 2u);
    const int s = slot_of("udp");
    const int32_t camera = server.client[s].camera_id;
    EXPECT_EQ(c.objects.count(static_cast<uint32_t>(camera)), 1u);

    // A change of the camera's zoom and place reaches the client.
    const SObjArg zoom[2] = {{0, 1.0, nullptr}, {0, 0.5, nullptr}};
    ASSERT_EQ(server.mirror.set_special(camera, PROPERTY_CAMERA_ZOOM, zoom), 1);
    ASSERT_EQ(server.mirror.set_position(camera, Vector{128.0f, 100.0f, 64.0f}), 1);
    const auto view = [&] { return c.objects[static_cast<uint32_t>(camera)].state; };
    for (int n = 0; n < 200 && !view().zoom_present; ++n) {
        frame({&c});
    }
    const fake_client::UpdateRecord v = view();
    EXPECT_TRUE(v.zoom_present);
    EXPECT_EQ(v.zoom[0], 256u);
    EXPECT_EQ(v.zoom[1], 128u);
    EXPECT_EQ(v.offset_code[0], static_cast<uint32_t>((128.0 + 8192.0) * 8));
    EXPECT_EQ(v.offset_code[1], static_cast<uint32_t>((100.0 + 8192.0) * 8));
    EXPECT_TRUE(c.errors.empty());
    EXPECT_TRUE(c.stamps_increase);
}

TEST_F(ServerUdp, TheReasonOfARejectGoesOutBeforeTheClose)
{
    FakeClient& c = connect_client("wrong", 0x123456);
    for (int n = 0; n < 200 && !c.rejected; ++n) {
        frame({&c});
        c.receive();
    }
    EXPECT_TRUE(c.rejected);
    EXPECT_EQ(c.reject_reason, "game magic mismatch");
    EXPECT_EQ(server.clients, 0);
}

TEST_F(ServerUdp, OneAddressHoldsAFewSlotsAndOthersStillGetIn)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    // Valid copies of a real client's request from 400 ports of 127.0.0.2, each proving its address.
    fake_client::Options o;
    o.name = "flood";
    FakeClient model(&hive, "local", o);
    // The flood's sockets close once they have echoed: a port of theirs may
    // then be taken by another program's socket, whose answer to the accept
    // may end that slot, and a later request take its place. The count
    // reaches the limit and never passes it.
    int most = 0;
    for (int i = 0; i < 400; i += 20) {
        EXPECT_EQ(proven_requests(std::vector<uint32_t>(20, LOOPBACK_2), model.request()), 20);
        most = std::max(most, slots_named("flood"));
    }
    for (int n = 0; n < 10; ++n) {
        frame();
        most = std::max(most, slots_named("flood"));
    }
    EXPECT_EQ(most, var("S_MaxClientsPerAddress")->int_value());
    EXPECT_TRUE(capture.contains("Server: Client rejected (too many connections from this address)"));
    EXPECT_FALSE(capture.contains("client limit exceeded"));

    // A player from another address is let in; the local client is counted by no limit.
    FakeClient& player = connect_client("player");
    ASSERT_TRUE(spawn({&player}));
    EXPECT_TRUE(player.accepted);
    EXPECT_FALSE(player.rejected);
    var("S_MaxClientsPerAddress")->set_string("0");
    fake_client::Options local_options;
    local_options.name = "local";
    FakeClient local(&hive, "local", local_options);
    ASSERT_TRUE(spawn({&player, &local}));
    EXPECT_TRUE(local.accepted);
}

// An address whose requests are refused at accept, whatever the reason, and
// that tries again and again: its lines ("New client", "Client rejected",
// the count of those left out) are at most twenty in any minute, and every
// try is either told or counted. Another address still gets its lines.
TEST_F(ServerUdp, RefusalsOfOneAddressWriteAtMostTwentyLinesAMinute)
{
    struct Case {
        const char* name;
        int byte;      // of the request block, changed to value
        uint8_t value;
        const char* reason;
    };
    const Case cases[] = {
        {"another version", 0, 9, "protocol version mismatch"},
        {"another game", 4, 0x11, "game magic mismatch"},
    };
    ASSERT_NO_FATAL_FAILURE(start_world());
    fake_client::Options o;
    o.name = "again";
    FakeClient model(&hive, "local", o);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> block = model.request();
        block[static_cast<size_t>(k.byte)] = k.value;
        capture.clear();
        const int64_t held_before = server.refusal_lines.held_total();
        std::deque<double> times; // of the lines of the last minute
        size_t most = 0;
        int tries = 0;
        int64_t counted = 0;
        // Tries from 127.0.0.2 for two minutes, each second as many as one
        // host may have waiting for accept.
        for (int second = 0; second < 120; ++second) {
            const size_t before = capture.lines().size();
            tries += proven_requests(std::vector<uint32_t>(DGLINK_HALF_OPEN_PER_HOST, LOOPBACK_2), block);
            frame();
            frame({}, 1.0);
            for (size_t i = before; i < capture.lines().size(); ++i) {
                const std::string& t = capture.lines()[i].text;
                int n = 0;
                if (std::sscanf(t.c_str(), "Server: %d lines \"refused requests\" of 127.0.0.2 left out", &n) == 1) {
                    counted += n;
                } else if (t != "Server: New client" && t.rfind("Server: Client rejected", 0) != 0) {
                    continue;
                }
                times.push_back(now);
            }
            while (!times.empty() && times.front() <= now - 60.0) {
                times.pop_front();
            }
            most = std::max(most, times.size());
        }
        EXPECT_EQ(tries, 120 * DGLINK_HALF_OPEN_PER_HOST);
        EXPECT_LE(most, 20u) << printed();
        EXPECT_GE(most, 10u);
        EXPECT_TRUE(capture.contains(std::string("Server: Client rejected (") + k.reason + ")"));
        const int told = capture.count(std::string("Server: Client rejected (") + k.reason + ")");
        EXPECT_EQ(2 * told + server.refusal_lines.held_total() - held_before, 2 * tries) << "every try told or held";
        EXPECT_GT(counted, 0);
        // Another address is told at once.
        capture.clear();
        EXPECT_EQ(proven_requests({LOOPBACK_2 + (1u << 24)}, block), 1);
        frame();
        EXPECT_TRUE(capture.contains(std::string("Server: Client rejected (") + k.reason + ")")) << printed();
        frame({}, 120.0);
    }
}

TEST_F(ServerUdp, JunkRecordsWriteAFewLinesAndThePlayerKeepsItsUpdates)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& c = connect_client("player");
    ASSERT_TRUE(spawn({&c}));
    // As many four-byte records of an unknown type as a datagram holds, for the listening port.
    constexpr int RECORDS = (NET_DATAGRAM_SIZE - NET_DATAGRAM_HEADER) / NET_DGRECORD_HEADER;
    std::vector<uint8_t> junk(NET_DATAGRAM_HEADER);
    write_le32(junk.data(), NET_DGSEQUENCED);
    write_le32(junk.data() + 4, RECORDS * NET_DGRECORD_HEADER);
    for (int i = 0; i < RECORDS; ++i) {
        junk.insert(junk.end(), {0x44, 0, 0, 0});
    }
    const auto updates_over = [&](int frames, bool junk_too) {
        const int32_t before = c.updates_received;
        for (int n = 0; n < frames; ++n) {
            for (int i = 0; junk_too && i < 3; ++i) {
                send_from(LOOPBACK_2, port_, junk);
            }
            frame({&c});
        }
        return c.updates_received - before;
    };
    const int32_t quiet = updates_over(140, false);
    capture.clear();
    const int32_t flooded = updates_over(140, true);
    EXPECT_GT(quiet, 0);
    EXPECT_GE(flooded, quiet - 2);
    // 420 datagrams over two seconds: a burst's lines, then a few a second, and the count of the rest.
    const LineLimit& lines = server_udp()->unknown_lines();
    EXPECT_GE(lines.held_total(), 420 * RECORDS - 16);
    EXPECT_LE(capture.count("Datagram: Unknown message type 68"), static_cast<int>(LINE_LIMIT_BURST + 3 * LINE_LIMIT_PER_SECOND));
    EXPECT_GE(capture.count("lines \"Unknown message type\" left out"), 1);
    EXPECT_EQ(server_udp()->listening_socket()->dropped, 420 * RECORDS);
}

TEST_F(ServerUdp, ARequestFloodCostsAFrameLittleAndLetsAPlayerIn)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& c = connect_client("player");
    ASSERT_TRUE(spawn({&c}));
    fake_client::Options o;
    o.name = "flood";
    FakeClient model(&hive, "local", o);
    const std::vector<uint8_t> flood = request_datagram(model.request());
    // 10,000 requests a second, from a new port each, in frames of 1/70 s.
    constexpr int PER_FRAME = 143;
    const auto run = [&](int frames, bool flooding, FakeClient* newcomer) {
        const int32_t before = c.updates_received;
        for (int n = 0; n < frames; ++n) {
            for (int i = 0; flooding && i < PER_FRAME; ++i) {
                send_from(LOOPBACK_2, port_, flood);
            }
            capture.clear();
            if (newcomer != nullptr) {
                frame({&c, newcomer});
            } else {
                frame({&c});
            }
            // The work of a frame on new requests is bounded: few connections are taken,
            // and one host holds few half-open links.
            EXPECT_LE(capture.count("Server: New client"), SERVER_ACCEPTS_PER_FRAME) << n;
            EXPECT_LE(server_udp()->half_open(), DGLINK_HALF_OPEN_PER_HOST) << n;
        }
        return c.updates_received - before;
    };
    const int32_t quiet = run(70, false, nullptr);
    FakeClient& newcomer = another_client("newcomer");
    const int32_t flooded = run(70, true, &newcomer);
    EXPECT_GE(flooded, quiet - 2);
    EXPECT_LE(slots_named("flood"), var("S_MaxClientsPerAddress")->int_value());
    // The newcomer's first request found room: it is in within the second.
    const int s = slot_of("newcomer");
    ASSERT_GE(s, 0);
    EXPECT_EQ(server.client[s].state, SCSTATE_SPAWNED);
    EXPECT_FALSE(newcomer.rejected);
}

TEST_F(ServerUdp, AFrameTakesABoundedNumberOfNewConnections)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    // One proven request from each of 30 hosts, all waiting at once.
    std::vector<uint32_t> hosts;
    for (uint32_t h = 0; h < 30; ++h) {
        hosts.push_back(LOOPBACK_2 + (h << 24));
    }
    fake_client::Options o;
    o.name = "host";
    FakeClient model(&hive, "local", o);
    ASSERT_EQ(proven_requests(hosts, model.request()), 30);
    frame();
    EXPECT_EQ(slots_named("host"), SERVER_ACCEPTS_PER_FRAME);
    frame();
    EXPECT_EQ(slots_named("host"), 30);
}

// Whatever a remote client's commands print, on any stream, goes through that
// client's limiter: unknown commands, refusals, echoes of any text, help. A
// flood of them writes a bounded number of lines, and the count of those left
// out. The program's own client, over loopback, types the operator's
// commands: all of theirs are written.
TEST_F(ServerUdp, LinesOfRemoteClientsCommandsAreLimitedAndTheOperatorsAreNot)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& remote = connect_client("chatty");
    fake_client::Options own;
    own.name = "operator";
    FakeClient local(&hive, "local", own);
    ASSERT_TRUE(spawn({&remote, &local}));
    std::vector<std::string> commands;
    for (const char* command : {"NoSuchCommand", "Call autoexec.cfg", "Echo \"Server: Client accepted\""}) {
        commands.insert(commands.end(), 400, command);
    }
    std::string helps;
    for (int i = 0; i < 200; ++i) {
        helps += "Help;";
    }
    commands.push_back(helps); // 1,000 characters in one message
    // Each flood after a quiet spell, in which a whole burst may go out.
    const auto send_all = [&](FakeClient& c) {
        advance(5.0);
        capture.clear();
        for (size_t i = 0; i < commands.size(); ++i) {
            EXPECT_TRUE(c.send_command(commands[i]));
            if (i % 40 == 39) {
                c.flush();
                frame({&c});
            }
        }
        c.flush();
        frame({&c});
    };

    send_all(local);
    const int all = static_cast<int>(capture.lines().size());
    EXPECT_EQ(capture.count("Not allowed to 'Call'"), 400);
    EXPECT_EQ(capture.count("Server: Client accepted"), 400);
    EXPECT_FALSE(capture.contains("left out")) << printed();

    const double start = now + 5.0;
    send_all(remote);
    const LineLimit& limit = server.client[slot_of("chatty")].command_lines;
    for (int n = 0; n < 700 && limit.written() + limit.held_total() < all; ++n) {
        frame({&remote});
    }
    ASSERT_EQ(limit.written() + limit.held_total(), all) << "every command ran";
    // The burst, then a few a second; after a second the count of the rest goes out too.
    advance(1.5);
    frame({&remote});
    const std::string cause = " lines \"Commands of client " + std::to_string(slot_of("chatty")) + " (chatty)\" left out";
    int shown = 0;
    int counted = 0;
    for (const PrintCapture::Line& l : capture.lines()) {
        const size_t at = l.text.find(cause);
        if (at == std::string::npos) {
            ++shown;
        } else {
            counted += std::stoi(l.text.substr(l.text.find("Server: ") + 8));
        }
    }
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, LINE_LIMIT_BURST + LINE_LIMIT_PER_SECOND * (now - start)) << printed();
    EXPECT_EQ(counted, all - shown) << printed();
    EXPECT_EQ(limit.held(), 0);
    // Lines of the server's own console are not held back.
    server.cmd->exec_isolated("Echo operator-line");
    EXPECT_EQ(capture.count("operator-line"), 1);
    EXPECT_GE(slot_of("chatty"), 0);
    EXPECT_GE(slot_of("operator"), 0);
}

// A name and command words with control characters: the server keeps the
// name as sent (saves know a returning player by it), and every line that
// shows them, in the log and on the screen, has caret stand-ins: none starts
// a line of its own or sends an escape to the terminal.
TEST_F(ServerUdp, ControlCharactersOfARemoteClientAreShownByStandIns)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    LogFile log;
    ASSERT_EQ(log.open(1, tree.path("kavrin.log").c_str(), nullptr), 1);
    LogFile* const previous_log = log_file;
    log_file = &log;
    const std::string name = "x\nError: FORGED \x1b[31mRED";
    const std::string shown = "x^JError: FORGED ^[[31mRED";
    client_protocol_ = std::make_unique<UDPProtocol>(port_);
    ASSERT_EQ(client_protocol_->setup(), 0);
    fake_client::Options o;
    o.name = name;
    o.cps = 500; // the server names it in a warning
    client_ = std::make_unique<FakeClient>(client_protocol_.get(), "127.0.0.1", o);
    ASSERT_TRUE(spawn({client_.get()}));
    const int s = slot_of(name);
    ASSERT_GE(s, 0);
    for (const char* command : {"Echo (y\nError: FORGED2 \x1b[2J)", "\"\x1b]0;title\x07\" word"}) {
        EXPECT_TRUE(client_->send_command(command));
    }
    client_->flush();
    frame({client_.get()});
    frame({client_.get()});
    EXPECT_EQ(server.client[s].name, name) << "the name is kept as sent";
    log_file = previous_log;
    log.close();

    EXPECT_TRUE(capture.contains("Server: Client " + shown + " - weird cps 500")) << printed();
    EXPECT_TRUE(capture.contains("y^JError: FORGED2 ^[[2J")) << printed();
    EXPECT_TRUE(capture.contains("^[]0;title^G")) << printed();
    for (const PrintCapture::Line& l : capture.lines()) {
        for (const char c : l.text) {
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 && c != 127) << l.text;
        }
    }
    std::ifstream in(tree.path("kavrin.log"), std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        EXPECT_NE(line.rfind("Error: FORGED", 0), 0u) << line;
        for (const char c : line) {
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 && c != 127) << line;
        }
    }
    EXPECT_GE(lines, 3);
}

// A remote client reads what its commands print in the texts it is sent, a
// line each with the stream it was printed on: the same lines the operator's
// console shows for the same command, and the host keeps its own line. The
// program's own client reads the host's console and is sent none of them.
TEST_F(ServerUdp, WhatARemoteClientsCommandsPrintGoesBackToIt)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& remote = connect_client("player");
    fake_client::Options own;
    own.name = "operator";
    FakeClient local(&hive, "local", own);
    ASSERT_TRUE(spawn({&remote, &local}));
    using Texts = std::vector<std::pair<int, std::string>>;
    // The command from the client after a quiet minute (the host's limiter of
    // a remote client's lines has its budget back): its texts, and the host's lines.
    const auto run = [&](FakeClient& c, const std::string& text) {
        for (int n = 0; n < 12; ++n) {
            advance(5.0);
            frame({&remote, &local});
        }
        capture.clear();
        c.texts.clear();
        EXPECT_TRUE(c.send_command(text));
        c.flush();
        for (int n = 0; n < 10; ++n) {
            frame({&c});
        }
        return c.texts;
    };
    const char* const prefixes[] = {"", "", "Warning: ", "Error: "};
    for (const char* command : {"CVarList", "Help", "Help -h", "Set S_PVS False", "Ls .", "Save x", "NoSuchCommand"}) {
        SCOPED_TRACE(command);
        // What the operator's console shows: the host's lines, and what the operator is told.
        Texts expected;
        const Texts told = run(local, command);
        for (const PrintCapture::Line& l : capture.lines()) {
            // Not the count of lines the host held back of the remote client's commands before.
            if (l.stream < 4 && l.text.find("\" left out") == std::string::npos) {
                std::istringstream lines(l.text.substr(std::strlen(prefixes[l.stream])));
                for (std::string line; std::getline(lines, line);) {
                    expected.emplace_back(l.stream, line);
                }
            }
        }
        expected.insert(expected.end(), told.begin(), told.end());
        ASSERT_GE(expected.size(), 1u) << printed();

        const Texts got = run(remote, command);
        EXPECT_EQ(got, expected);
        if (told.empty()) {
            EXPECT_TRUE(capture.contains(expected[0].second)) << "the host keeps its line";
        }
    }
    EXPECT_TRUE(run(local, "Help").empty()) << "the program's own client reads the host's console";

    // A line of several lines goes as several texts; control characters go as stand-ins.
    const Texts got = run(remote, "Echo (first\nsecond \x1b[2J\x07)");
    EXPECT_EQ(got, (Texts{{P_MESSAGE, "first"}, {P_MESSAGE, "second ^[[2J^G"}}));
}

// What a remote administrator's map commands print reaches it once: a save's
// line, a refused name.
TEST_F(ServerUdp, ARemoteAdministratorReadsWhatItsMapCommandsPrint)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    tree.enter();
    variables.link(CVTYPE_STRING, 0, "Base", ".", 0);
    server.S_RemoteAdministrators->set_bool(1);
    protocols_.push_back(std::make_unique<UDPProtocol>(port_));
    ASSERT_EQ(protocols_.back()->setup(), 0);
    clients_.push_back(std::make_unique<FakeClient>(protocols_.back().get(), "127.0.0.1", administrator("admin")));
    FakeClient& admin = *clients_.back();
    ASSERT_TRUE(spawn({&admin}));
    ASSERT_NE(server.client[slot_of("admin")].flags & SCFLAG_ADMINISTRATOR, 0u);
    const std::pair<const char*, const char*> cases[] = {
        {"Save answered", "Saving game into 'maps/snake/answered'..."},
        {"Save info.txt", "Server: Can't save into 'info.txt': it is one of the map's own files"},
        {"Save ../up", "Server: '../up' is not a plain name"},
    };
    for (const auto& [command, line] : cases) {
        SCOPED_TRACE(command);
        advance(5.0);
        admin.texts.clear();
        EXPECT_TRUE(admin.send_command(command));
        admin.flush();
        for (int n = 0; n < 10; ++n) {
            frame({&admin});
        }
        int seen = 0;
        for (const auto& [stream, text] : admin.texts) {
            seen += text == line;
        }
        EXPECT_EQ(seen, 1) << "told once";
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(tree.path("maps/snake/answered")));
}

// A client cannot make the server send without bound: one command's answer
// is cut after SERVER_ANSWER_LINES lines or SERVER_ANSWER_BYTES bytes, a
// flood of commands gets a budget a second, and the client is told how many
// lines were left out. After a quiet spell an answer comes whole again.
TEST_F(ServerUdp, TheAnswersToARemoteClientAreBounded)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& remote = connect_client("greedy");
    ASSERT_TRUE(spawn({&remote}));
    const auto settle = [&] {
        remote.flush();
        for (int n = 0; n < 10; ++n) {
            frame({&remote});
        }
    };
    const auto bytes_of = [](const FakeClient& c) {
        int64_t bytes = 0;
        for (const auto& [stream, text] : c.texts) {
            bytes += static_cast<int64_t>(text.size()) + 1;
        }
        return bytes;
    };
    const auto held_told = [](const FakeClient& c) {
        int held = 0;
        for (const auto& [stream, text] : c.texts) {
            if (text.find(" lines of answers left out") != std::string::npos) {
                held += std::stoi(text.substr(text.find(": ") + 2));
            }
        }
        return held;
    };
    advance(10.0);
    remote.texts.clear();
    EXPECT_TRUE(remote.send_command("Help"));
    settle();
    const auto help_texts = remote.texts;
    const size_t help = help_texts.size();
    ASSERT_GT(help, 10u);

    // One message of forty Helps.
    advance(10.0);
    remote.texts.clear();
    std::string helps;
    for (int i = 0; i < 40; ++i) {
        helps += "Help;";
    }
    EXPECT_TRUE(remote.send_command(helps));
    settle();
    EXPECT_LE(remote.texts.size(), static_cast<size_t>(SERVER_ANSWER_LINES) + 1);
    EXPECT_LE(bytes_of(remote), SERVER_ANSWER_BYTES + 64);
    EXPECT_EQ(static_cast<int>(remote.texts.size()) - 1 + held_told(remote), static_cast<int>(40 * help));

    // Three seconds of a Help every frame.
    advance(10.0);
    remote.texts.clear();
    const double start = now;
    int sent = 0;
    for (int f = 0; f < 210; ++f, ++sent) {
        EXPECT_TRUE(remote.send_command("Help"));
        frame({&remote});
    }
    const double seconds = now - start;
    settle();
    const double lines = SERVER_ANSWER_LINES_BURST + SERVER_ANSWER_LINES_PER_SECOND * seconds;
    const double bytes = SERVER_ANSWER_BYTES_BURST + SERVER_ANSWER_BYTES_PER_SECOND * seconds;
    EXPECT_LE(remote.texts.size(), lines + 1);
    EXPECT_LE(bytes_of(remote), bytes + 64);
    EXPECT_GT(held_told(remote), 0);

    advance(10.0);
    remote.texts.clear();
    EXPECT_TRUE(remote.send_command("Help"));
    settle();
    ASSERT_GE(remote.texts.size(), help);
    EXPECT_TRUE(std::equal(help_texts.begin(), help_texts.end(), remote.texts.end() - static_cast<long>(help)))
        << "the whole answer";
    EXPECT_GE(slot_of("greedy"), 0);
}

// Anyone on the path can send with a client's address. Two datagrams far
// ahead of its stream, in order, carrying a command: nothing runs, and the
// client's own stream goes on.
TEST_F(ServerUdp, AForgedPairFarAheadRunsNothingAndTheVictimStays)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& victim = connect_client("victim");
    ASSERT_TRUE(spawn({&victim}));
    auto* const own = static_cast<UDPSocket*>(victim.socket());
    const host::Ipv4Endpoint server_end = udp_endpoint(own->peer());
    const std::string marker = "forged-command-ran";
    const auto forged = [&](uint32_t number) {
        uint8_t record[64];
        NetStreamOut out;
        datagram_record_begin(&out, record, sizeof record, NET_STREAM_UNRELIABLE, fake_client::MSG_COMMAND);
        out.write_string(("Echo " + marker).c_str());
        const int32_t bits = out.detach();
        datagram_record_close(record, bits);
        const int32_t size = (bits + 7) / 8;
        std::vector<uint8_t> d(NET_DATAGRAM_HEADER);
        write_le32(d.data(), NET_DGSEQUENCED | number);
        write_le32(d.data() + 4, static_cast<uint32_t>(size));
        d.insert(d.end(), record, record + size);
        return d;
    };
    constexpr uint32_t FAR = 0x7FFFFF00u;
    for (const uint32_t number : {FAR, FAR + 1}) {
        const std::vector<uint8_t> d = forged(number);
        ASSERT_EQ(host::udp_send_to(own->handle(), d.data(), static_cast<int32_t>(d.size()), server_end),
                  static_cast<int32_t>(d.size()));
    }
    // 40 seconds of frames at 20 a second, an input message each.
    const int32_t updates_before = victim.updates_received;
    for (int n = 0; n < 40 * 20; ++n) {
        frame({&victim}, 1.0 / 20.0);
    }
    EXPECT_FALSE(capture.contains(marker)) << printed();
    const int s = slot_of("victim");
    ASSERT_GE(s, 0) << printed();
    EXPECT_EQ(server.client[s].state, SCSTATE_SPAWNED);
    EXPECT_EQ(static_cast<const DatagramSocket*>(server.client[s].socket)->dropped, 2); // the pair came, and went
    EXPECT_GT(victim.updates_received - updates_before, 700);
    EXPECT_FALSE(victim.lost());
    EXPECT_FALSE(capture.contains("Datagram: Connection timed out"));
}

// A remote client that goes silent times out and then logs out for as long as
// the scripts take to let it go (these never do, and the server forces it out
// in the end): it is reported lost once, not once a frame.
TEST_F(ServerUdp, ASilentClientIsReportedLostOnce)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& c = connect_client("silent");
    ASSERT_TRUE(spawn({&c}));
    const int s = slot_of("silent");
    ASSERT_GE(s, 0);
    capture.clear();
    int logging_out = 0;
    for (int n = 0; n < 1000 && server.client[s].state != SCSTATE_FREE; ++n) {
        frame({}, 0.1);
        logging_out += server.client[s].state == SCSTATE_LOGGINGOUT;
    }
    EXPECT_EQ(server.client[s].state, SCSTATE_FREE);
    EXPECT_GT(logging_out, 100);
    const std::string disconnecting = "Server: Disconnecting silent (" + std::to_string(s) + ")";
    for (const std::string& line : {std::string("Datagram: Connection timed out"), std::string("Server: Connection lost"),
                                     disconnecting}) {
        EXPECT_EQ(capture.count(line), 1) << line << "\n" << printed();
    }
}

} // namespace

namespace {

// Starting numbers that the test knows and a blind sender does not.
uint32_t fixed_random()
{
    static uint32_t next = 0x13579BDFu;
    next = next * 1103515245u + 12345u;
    return next | 0x10000000u;
}

// A datagram of the layer: header word, then one record of the type and id holding a string.
std::vector<uint8_t> datagram_with_text(uint32_t word, int type, int id, const char* text)
{
    std::vector<uint8_t> d(NET_DATAGRAM_HEADER + 512);
    NetStreamOut out;
    datagram_record_begin(&out, d.data() + NET_DATAGRAM_HEADER, 512, type, id);
    out.write_string(text);
    const int32_t bits = out.detach();
    datagram_record_close(d.data() + NET_DATAGRAM_HEADER, bits);
    const int32_t size = (bits + 7) / 8;
    d.resize(static_cast<size_t>(NET_DATAGRAM_HEADER + size));
    write_le32(d.data(), word);
    write_le32(d.data() + 4, static_cast<uint32_t>(size));
    return d;
}

} // namespace

// A stranger who knows the player's address and port and the server's port
// for it, and sees none of the traffic, sends from the player's own socket:
// sweeps of sequence numbers and reliable ids with a command in each
// datagram, then the very numbers the server expects next, then big stale
// datagrams. No command runs, and the player keeps its slot, its commands
// and its updates.
TEST_F(ServerUdp, ForgedDatagramsRunNoCommandAndLeaveThePlayerItsSlotAndRate)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    server_udp()->random_source = fixed_random;
    FakeClient& c = connect_client("victim");
    client_protocol_->random_source = fixed_random;
    ASSERT_TRUE(spawn({&c}));
    const int slot = slot_of("victim");
    auto* const victim = static_cast<UDPSocket*>(c.socket());
    const host::Ipv4Endpoint to = udp_endpoint(victim->peer());
    const auto forge = [&](const std::vector<uint8_t>& d) {
        host::udp_send_to(victim->handle(), d.data(), static_cast<int32_t>(d.size()), to);
    };
    for (int n = 0; n < 70; ++n) {
        frame({&c});
    }
    // 400 of each, in bursts of 16 a frame, from where a connection of the plain form starts.
    for (uint32_t k = 0; k < 400; ++k) {
        forge(datagram_with_text(NET_DGSEQUENCED | (1 + k * NET_DGSEQUENCE_WINDOW), NET_STREAM_UNRELIABLE,
                                 NETM_COMMAND, "ForgedCommandRan"));
        forge(datagram_with_text(k * NET_DGREL_BUFFERS, NET_STREAM_RELIABLE, NETM_COMMAND, "ForgedCommandRan"));
        if (k % 16 == 15) {
            frame({&c});
        }
    }
    // Then landed: the very numbers the server expects of the player next.
    for (uint32_t k = 0; k < NET_DGREL_BUFFERS; ++k) {
        forge(datagram_with_text(NET_DGSEQUENCED | ((victim->sequence() + k) & NET_DGNUMBER_MASK),
                                 NET_STREAM_UNRELIABLE, NETM_COMMAND, "ForgedCommandRan"));
        forge(datagram_with_text((victim->next_reliable_id() + k) & NET_DGNUMBER_MASK, NET_STREAM_RELIABLE,
                                 NETM_COMMAND, "ForgedCommandRan"));
    }
    ASSERT_TRUE(c.send_command("RealCommandRan"));
    for (int n = 0; n < 70; ++n) {
        frame({&c});
    }
    RecordProperty("forged_command_lines", capture.count("ForgedCommandRan"));
    EXPECT_FALSE(capture.contains("ForgedCommandRan"));
    EXPECT_TRUE(capture.contains("RealCommandRan"));

    // Twenty datagrams a second of 7,800 bytes numbered 1, stale at once.
    std::vector<uint8_t> big(NET_DATAGRAM_SIZE);
    write_le32(big.data(), NET_DGSEQUENCED | 1);
    write_le32(big.data() + 4, NET_DATAGRAM_SIZE - NET_DATAGRAM_HEADER);
    const auto updates_over = [&](bool flood) {
        const int32_t before = c.updates_received;
        for (int n = 0; n < 140; ++n) {
            if (flood && n % 7 == 0) {
                forge(big);
                forge(big);
            }
            frame({&c});
        }
        return (c.updates_received - before) / 2;
    };
    const int32_t quiet = updates_over(false);
    const int32_t flooded = updates_over(true);
    RecordProperty("updates_per_second_quiet", quiet);
    RecordProperty("updates_per_second_flooded", flooded);
    EXPECT_GE(flooded, 60);
    EXPECT_GE(flooded, quiet - 3);
    EXPECT_EQ(slot_of("victim"), slot);
    EXPECT_EQ(server.client[slot].state, SCSTATE_SPAWNED);
    EXPECT_FALSE(c.lost());
}

// 5,000 forged requests a second of both forms and of another version, from
// 50 addresses on new ports and from 50 that stay, while a player joins.
TEST_F(ServerUdp, ForgedRequestsLeaveARealPlayerASlotAndItsUpdates)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    fake_client::Options o;
    o.name = "flood";
    FakeClient model(&hive, "local", o);
    const std::vector<uint8_t> block = model.request();
    StayingSockets stays;
    ASSERT_NO_FATAL_FAILURE(stays.open(50));
    int64_t sent = 0;
    int64_t answered = 0;
    uint32_t count = 0;
    const auto flood = [&](int n) {
        for (int i = 0; i < n; ++i, ++count) {
            std::vector<uint8_t> d;
            switch (count % 3) {
            case 0:
                d = request_datagram(block);
                break;
            case 1:
                d = request_datagram(with_trailer(block, count, 0x1234567800000000u | count));
                break;
            default:
                d = request_datagram(block);
                write_le32(d.data() + NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER, 3);
                break;
            }
            if (count % 2 == 0) {
                send_from(LOOPBACK_2 + ((count / 2 % 50) << 24), port_, d);
            } else {
                const int fd = stays.fds[count / 2 % 50];
                host::udp_send_to(fd, d.data(), static_cast<int32_t>(d.size()), {host::IPV4_LOOPBACK, port_});
                sent += static_cast<int64_t>(d.size());
            }
        }
        answered += stays.drain();
    };
    FakeClient& player = connect_client("player");
    int frames = 0;
    for (; frames < 280 && (slot_of("player") < 0 || server.client[slot_of("player")].state != SCSTATE_SPAWNED);
         ++frames) {
        flood(71);
        frame({&player});
    }
    EXPECT_LE(frames, 140); // within two seconds
    const int32_t before = player.updates_received;
    for (int n = 0; n < 70; ++n) {
        flood(71);
        frame({&player});
    }
    RecordProperty("frames_to_spawn", frames);
    RecordProperty("updates_per_second", player.updates_received - before);
    RecordProperty("forged_slots", slots_named("flood"));
    RecordProperty("bytes_sent_by_forgers", std::to_string(sent));
    RecordProperty("bytes_answered_to_forgers", std::to_string(answered));
    EXPECT_GE(player.updates_received - before, 68);
    EXPECT_EQ(slots_named("flood"), 0);
    EXPECT_FALSE(player.rejected);
    EXPECT_LE(answered, 3 * sent);
    EXPECT_LE(server_udp()->unproven(), DGLINK_UNPROVEN_MAX);
    EXPECT_LE(server_udp()->refused(), DGLINK_REFUSED_MAX);
}

// Forty requests of the plain form from ten addresses that never answer: the
// server sends them back less than three times what they sent, also over the
// next 36 s, and none of them takes a slot.
TEST_F(ServerUdp, AddressesThatNeverAnswerGetLittleBack)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    fake_client::Options o;
    o.name = "flood";
    FakeClient model(&hive, "local", o);
    const std::vector<uint8_t> request = request_datagram(model.request());
    StayingSockets silent;
    ASSERT_NO_FATAL_FAILURE(silent.open(10));
    int64_t sent = 0;
    int64_t answered = 0;
    int taken = 0;
    for (int n = 0; n < 36 * 70; ++n) {
        if (n < 4) {
            for (const int fd : silent.fds) {
                host::udp_send_to(fd, request.data(), static_cast<int32_t>(request.size()),
                                  {host::IPV4_LOOPBACK, port_});
                sent += static_cast<int64_t>(request.size());
            }
        }
        frame();
        taken = std::max(taken, slots_named("flood"));
        answered += silent.drain();
    }
    RecordProperty("bytes_sent_by_forgers", std::to_string(sent));
    RecordProperty("bytes_answered_to_forgers", std::to_string(answered));
    RecordProperty("slots_taken", taken);
    EXPECT_EQ(taken, 0);
    EXPECT_LE(answered, 3 * sent);
}

// A stranger who forges plain slots with the players' own address takes
// neither their count per address nor their places: every client of ours
// that passed the challenge gets in while there is a slot that is not.
TEST_F(ServerUdp, ForgedPlainSlotsLeaveEveryProvenClientItsPlaceAndAddressCount)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    fake_client::Options o;
    o.name = "forged";
    FakeClient model(&hive, "local", o);
    PlainSlots forged;
    const int per_address = var("S_MaxClientsPerAddress")->int_value();
    ASSERT_EQ(make_plain_slots(forged, host::IPV4_LOOPBACK, per_address, model.request(), "forged"), per_address);
    FakeClient& player = connect_client("player");
    EXPECT_TRUE(spawn({&player}));
    EXPECT_FALSE(player.rejected) << player.reject_reason;

    // Places: the plain slots the transport lets be, then every slot asked for by ours.
    var("S_MaxClientsPerAddress")->set_string("64");
    ASSERT_EQ(make_plain_slots(forged, host::IPV4_LOOPBACK, DGLINK_PLAIN_MAX - per_address, model.request(),
                               "forged"),
              DGLINK_PLAIN_MAX - per_address);
    std::vector<FakeClient*> ours{&player};
    for (int i = 1; i < SERVER_MAXCLIENTS; ++i) {
        ours.push_back(&another_client("ours" + std::to_string(i)));
    }
    for (int n = 0; n < 700 && slots_named("ours") + 1 < SERVER_MAXCLIENTS; ++n) {
        for (FakeClient* c : ours) {
            if (c->connect()) {
                c->receive();
                c->send_input();
                c->flush();
            }
        }
        frame();
    }
    RecordProperty("places_for_our_clients", slots_named("ours") + 1);
    EXPECT_EQ(slots_named("ours") + 1, SERVER_MAXCLIENTS);
    EXPECT_EQ(slots_named("forged"), 0);
    for (const FakeClient* c : ours) {
        EXPECT_FALSE(c->rejected) << c->options().name << ": " << c->reject_reason;
    }
    EXPECT_TRUE(capture.contains("gives its place to a client of this engine"));
}

// Nothing proves who sent a plain request: such a connection is no
// administrator whatever the host allows remote players, and a host may
// refuse the plain form altogether.
TEST_F(ServerUdp, APlainConnectionGetsNoRightsAndCanBeRefused)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    var("S_RemoteAdministrators")->set_string("True");
    FakeClient model(&hive, "local", administrator("plain"));
    PlainSlots slots;
    ASSERT_EQ(make_plain_slots(slots, host::IPV4_LOOPBACK, 1, model.request(), "plain"), 1);
    const int s = slot_of("plain");
    EXPECT_EQ(server.client[s].flags & SCFLAG_ADMINISTRATOR, 0u);
    EXPECT_TRUE(capture.contains("Server: Client plain is not an administrator here (plain connection)"));

    var("S_PlainClients")->set_string("False");
    FakeClient refused_model(&hive, "local", administrator("refused"));
    EXPECT_EQ(make_plain_slots(slots, host::IPV4_LOOPBACK, 1, refused_model.request(), "refused"), 0);
    EXPECT_TRUE(capture.contains("Server: Client rejected (no plain clients allowed)"));
    // A client of ours is still let in.
    FakeClient& player = connect_client("player");
    EXPECT_TRUE(spawn({&player}));
}

// A plain client in the world when every slot is taken gives its place to a
// client of ours that comes: it leaves as any player does, the scripts seeing
// it go, and ours waits meanwhile instead of being refused.
// The server listening on an in-memory network as well, where clients of either form can be made.
class ServerMemory : public ServerFixture {
protected:
    // Outlives the hive's protocols, which TearDown deletes.
    MemoryNetwork network;
};

TEST_F(ServerMemory, APlainPlayerInTheWorldLeavesItsPlaceToAClientOfOurs)
{
    auto* const listening = new MemoryProtocol(&network, 1);
    ASSERT_EQ(listening->open_listening(true), NET_OK);
    hive.add_protocol(listening);
    ASSERT_NO_FATAL_FAILURE(start_world());
    MemoryProtocol plain_form(&network, 0);
    plain_form.room = false;
    MemoryProtocol ours_form(&network, 0);
    fake_client::Options o;
    o.name = "plain";
    auto plain = std::make_unique<FakeClient>(&plain_form, "mem:1", o);
    ASSERT_TRUE(spawn({plain.get()}));
    EXPECT_TRUE(server.client[slot_of("plain")].plain);
    std::vector<std::unique_ptr<FakeClient>> ours;
    o.player = false;
    for (int i = 0; i < SERVER_MAXCLIENTS; ++i) {
        o.name = "ours" + std::to_string(i);
        ours.push_back(std::make_unique<FakeClient>(&ours_form, "mem:1", o));
    }
    const auto run = [&] {
        plain->connect() && (plain->receive(), plain->send_input(), plain->flush(), true);
        for (const auto& c : ours) {
            if (c->connect()) {
                c->receive();
                c->send_input();
                c->flush();
            }
        }
        frame();
    };
    // 40 s at most: a player the scripts never let go is forced out after 30.
    int n = 0;
    for (; n < 40 * 70 && (server.clients < SERVER_MAXCLIENTS || slot_of("plain") >= 0); ++n) {
        run();
    }
    RecordProperty("seconds_until_the_place_was_free", n / 70);
    for (int k = 0; k < 70; ++k) {
        run();
    }
    EXPECT_EQ(slot_of("plain"), -1);
    for (const auto& c : ours) {
        EXPECT_GE(slot_of(c->options().name), 0) << c->options().name;
        EXPECT_FALSE(c->rejected) << c->options().name << ": " << c->reject_reason;
    }
    EXPECT_TRUE(capture.contains("Server: Client plain (0) gives its place to a client of this engine"));
    ours.clear();
    plain.reset();
}

// A sustained flood of every kind a stranger can send, for two minutes
// while a player plays: the lines it adds to the host's log (warnings,
// errors and what else is logged by default) stay few a minute, each cause
// ending in a count of what was left out.
TEST_F(ServerUdp, ASustainedFloodWritesABoundedLog)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& player = connect_client("player");
    ASSERT_TRUE(spawn({&player}));
    auto* const victim = static_cast<UDPSocket*>(player.socket());
    const host::Ipv4Endpoint server_socket = udp_endpoint(victim->peer());
    fake_client::Options o;
    o.name = "flood";
    FakeClient model(&hive, "local", o);
    const std::vector<uint8_t> plain = request_datagram(model.request());
    StayingSockets stays;
    ASSERT_NO_FATAL_FAILURE(stays.open(8));
    std::vector<uint8_t> junk = control_datagram(NET_DGC_REQUEST, {1, 2, 3});
    junk[8] = 0x44; // a record type nobody knows
    std::vector<uint8_t> damaged = plain;
    write_le32(damaged.data() + 4, 9999); // a length the datagram does not have
    const std::vector<uint8_t> stale = datagram_with_text(NET_DGSEQUENCED | 1, NET_STREAM_UNRELIABLE, NETM_COMMAND, "x");
    const auto to = [](int fd, const std::vector<uint8_t>& d, const host::Ipv4Endpoint& where) {
        host::udp_send_to(fd, d.data(), static_cast<int32_t>(d.size()), where);
    };
    const host::Ipv4Endpoint listening{host::IPV4_LOOPBACK, port_};
    int logged[2] = {}; // in each minute
    bool counted = false;
    for (int n = 0; n < 2 * 60 * 70; ++n) {
        const int fd = stays.fds[n % stays.fds.size()];
        send_from(LOOPBACK_2 + ((n % 50) << 24), port_, plain);
        to(fd, request_datagram(with_trailer(model.request(), n, 0x1234567800000000u | n)), listening);
        to(fd, junk, listening);
        to(fd, damaged, listening);
        to(fd, junk, server_socket);
        to(fd, plain, server_socket);
        to(fd, stale, server_socket);
        capture.clear();
        frame({&player});
        stays.drain();
        for (const PrintCapture::Line& l : capture.lines()) {
            if (l.stream == P_IMPORTANT || l.stream == P_WARNING || l.stream == P_ERROR || l.stream == P_LOG) {
                ++logged[n / (60 * 70)];
                counted = counted || l.text.find("left out") != std::string::npos;
            }
        }
    }
    RecordProperty("logged_lines_first_minute", logged[0]);
    RecordProperty("logged_lines_second_minute", logged[1]);
    // The flood provokes two causes ("Unknown message type", "Unexpected
    // source address"); each writes at most its lines a minute and as many counts.
    EXPECT_LE(logged[1], 2 * 2 * LINE_LIMIT_PER_MINUTE);
    EXPECT_TRUE(counted);
    EXPECT_GE(slot_of("player"), 0);
}

// Someone who reads a player's traffic sends its own datagrams again, 20,000
// a second, from its address: copies of the datagrams it sent in the last
// second, passed on beside the real ones. Nothing of a copy counts: the
// player keeps its update rate, and its slot.
TEST_F(ServerUdp, APlayersOwnDatagramsSentAgainLeaveItItsUpdates)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& c = connect_client("victim");
    ASSERT_TRUE(spawn({&c}));
    const int slot = slot_of("victim");
    auto* const victim = static_cast<UDPSocket*>(c.socket());
    // The last second of the player's datagrams, 20,000 copies a second at 70 frames a second.
    PathCopier path(static_cast<UDPSocket*>(server.client[slot].socket)->handle(), victim->handle(),
                    udp_endpoint(victim->peer()), 70);
    constexpr int COPIES_PER_FRAME = 286;
    const auto updates_over = [&](bool replay) {
        const int32_t before = c.updates_received;
        for (int n = 0; n < 140; ++n) {
            c.receive();
            c.send_input();
            c.flush();
            path.pass_on();
            path.send_copies(replay ? COPIES_PER_FRAME : 0);
            advance(1.0 / 70.0);
            server.frame(now, 0);
        }
        return (c.updates_received - before) / 2;
    };
    const int32_t quiet = updates_over(false);
    const int32_t replays = updates_over(true);
    const auto* const s = static_cast<const DatagramSocket*>(server.client[slot].socket);
    RecordProperty("updates_per_second_quiet", quiet);
    RecordProperty("updates_per_second_replayed", replays);
    RecordProperty("copies_dropped", s->replayed);
    EXPECT_GE(replays, 55);
    EXPECT_GE(replays, quiet - 3);
    EXPECT_GT(s->replayed, 10000); // most copies reached the server and were dropped
    EXPECT_EQ(slot_of("victim"), slot);
    EXPECT_EQ(server.client[slot].state, SCSTATE_SPAWNED);
    EXPECT_FALSE(c.lost());
}

// A player of ours that leaves says goodbye: the server runs its leave at
// once, as for a lost connection, not after 30 s of silence. A goodbye
// forged with the player's address and the next number, without the tag or
// with another connection's, is dropped and counted, and the player stays.
TEST_F(ServerUdp, AGoodbyeFreesThePlaceAtOnceAndAForgedOneIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& stayer = connect_client("stayer");
    FakeClient& leaver = another_client("leaver");
    ASSERT_TRUE(spawn({&stayer, &leaver}));
    const int stays = slot_of("stayer");
    const int leaves = slot_of("leaver");
    auto* const own = static_cast<UDPSocket*>(stayer.socket());
    auto* const other = static_cast<UDPSocket*>(leaver.socket());
    const host::Ipv4Endpoint to = udp_endpoint(own->peer());
    std::vector<uint8_t> goodbye(NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER);
    write_le32(goodbye.data(), NET_DGSEQUENCED | own->sequence());
    write_le32(goodbye.data() + 4, NET_DGRECORD_HEADER);
    goodbye[8] = NET_DGM_GOODBYE;
    std::vector<uint8_t> guessed = goodbye;
    guessed.insert(guessed.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    for (const std::vector<uint8_t>* d : {&goodbye, &guessed}) {
        host::udp_send_to(own->handle(), d->data(), static_cast<int32_t>(d->size()), to);
    }
    frame({&stayer}); // the server takes them before the test reads at its port
    // The leaver's own goodbyes, read on the way: sent to the stayer's place
    // they are another connection's; then the leaver's place gets them.
    const host::Ipv4Endpoint leaver_end = udp_endpoint(other->peer());
    const host::Ipv4Endpoint leaver_address = udp_endpoint(static_cast<const DatagramSocket*>(server.client[leaves].socket)->peer());
    const int server_end = static_cast<UDPSocket*>(server.client[leaves].socket)->handle();
    capture.clear();
    leaver.close();
    std::vector<std::vector<uint8_t>> goodbyes;
    uint8_t d[NET_DATAGRAM_SIZE];
    host::Ipv4Endpoint from;
    for (int32_t got = 0; goodbyes.size() < 8 && (got = host::udp_receive_from(server_end, d, sizeof d, &from)) > 0;) {
        if (from.address == leaver_address.address && from.port == leaver_address.port) {
            goodbyes.emplace_back(d, d + got);
        }
    }
    EXPECT_EQ(goodbyes.size(), static_cast<size_t>(NET_DGGOODBYE_COPIES));
    for (const std::vector<uint8_t>& g : goodbyes) {
        host::udp_send_to(own->handle(), g.data(), static_cast<int32_t>(g.size()), to);
    }
    frame({&stayer});
    const auto* const kept = static_cast<const DatagramSocket*>(server.client[stays].socket);
    EXPECT_EQ(kept->unverified, 2 + NET_DGGOODBYE_COPIES);
    EXPECT_EQ(server.client[stays].state, SCSTATE_SPAWNED);
    EXPECT_EQ(server.client[leaves].state, SCSTATE_SPAWNED); // nothing of its own came yet
    const int fd = host::udp_socket();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(host::udp_bind_to(fd, leaver_address), 0);
    for (const std::vector<uint8_t>& g : goodbyes) {
        host::udp_send_to(fd, g.data(), static_cast<int32_t>(g.size()), leaver_end);
    }
    host::udp_close(fd);
    frame({&stayer});
    EXPECT_TRUE(capture.contains("Server: leaver (" + std::to_string(leaves) + ") left")) << printed();
    EXPECT_FALSE(capture.contains("Server: Connection lost"));
    EXPECT_NE(server.client[leaves].state, SCSTATE_SPAWNED); // the scripts run its leave
    for (int n = 0; n < 35 * 70 && server.client[leaves].state != SCSTATE_FREE; ++n) {
        frame({&stayer});
    }
    EXPECT_EQ(server.client[leaves].state, SCSTATE_FREE);
    EXPECT_EQ(slot_of("stayer"), stays);
    EXPECT_EQ(server.client[stays].state, SCSTATE_SPAWNED);
}

namespace {

// Places outside the world held by remote clients, and the addresses holding them.
int outside_places(const Server& server)
{
    int held = 0;
    for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
        const ServerClient& sc = server.client[c];
        held += (sc.state == SCSTATE_CONNECTED || sc.state == SCSTATE_LOADING) && !sc.entered ? 1 : 0;
    }
    return held;
}

// Runs quarter seconds until no client is left, true when none is. The
// scripts never let a player go: it is forced out after SERVER_LOGOUT_TIMEOUT.
template <class Run>
bool all_gone(const Server& server, Run&& run)
{
    for (int n = 0; n < 4 * 35 && server.clients > 0; ++n) {
        run(0.25);
    }
    return server.clients == 0;
}

} // namespace

// Strangers from a few addresses take every place they can and hold it:
// they acknowledge what the server sends and keep the line alive, but never
// load the map. They hold no more than one place an address and a share
// beyond; a player finds a place, from the room left or from the address
// that holds the most; and each stranger goes once its time to enter is up.
TEST_F(ServerMemory, StrangersThatNeverEnterHoldAShareOfThePlacesAndAPlayerGetsIn)
{
    struct Case {
        const char* name;
        int addresses;
        int each;
        int most_held; // outside places at most, the share's bound
    };
    const Case cases[] = {
        {"eight addresses, four each", 8, 4, 8 + SERVER_OUTSIDE_MAX},
        {"sixteen addresses, two each: every place", 16, 2, SERVER_MAXCLIENTS},
    };
    auto* const listening = new MemoryProtocol(&network, 1);
    ASSERT_EQ(listening->open_listening(true), NET_OK);
    hive.add_protocol(listening);
    ASSERT_NO_FATAL_FAILURE(start_world());
    MemoryNetwork& net = network;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::unique_ptr<MemoryProtocol>> machines;
        std::vector<std::unique_ptr<FakeClient>> strangers;
        fake_client::Options o;
        o.answer_map = false;
        for (int a = 0; a < k.addresses; ++a) {
            machines.push_back(std::make_unique<MemoryProtocol>(&net, 0));
            machines.back()->machine = static_cast<uint16_t>(a + 1);
            for (int i = 0; i < k.each; ++i) {
                o.name = "stranger" + std::to_string(a) + "_" + std::to_string(i);
                strangers.push_back(std::make_unique<FakeClient>(machines.back().get(), "mem:1", o));
            }
        }
        MemoryProtocol player_machine(&net, 0);
        player_machine.machine = 1000;
        fake_client::Options p;
        p.name = "player";
        FakeClient player(&player_machine, "mem:1", p);
        bool player_tries = false;
        int most = 0;
        const auto run = [&](double dt) {
            for (const auto& s : strangers) {
                if (s->connect()) {
                    s->receive();
                    s->socket()->poll(); // keepalives: the line stays alive
                    s->flush();
                }
            }
            if (player_tries && player.connect()) {
                player.receive();
                player.send_input();
                player.flush();
            }
            advance(dt);
            server.frame(now, 0);
            most = std::max(most, outside_places(server));
        };
        for (int n = 0; n < 5 * 70; ++n) {
            run(1.0 / 70.0);
        }
        EXPECT_EQ(most, k.most_held);
        player_tries = true;
        for (int n = 0; n < 3 * 70 && (slot_of("player") < 0 || server.client[slot_of("player")].state != SCSTATE_SPAWNED);
             ++n) {
            run(1.0 / 70.0);
        }
        ASSERT_GE(slot_of("player"), 0) << player.reject_reason;
        EXPECT_EQ(server.client[slot_of("player")].state, SCSTATE_SPAWNED);
        EXPECT_FALSE(player.rejected);
        if (k.most_held == SERVER_MAXCLIENTS) {
            // Every place was taken: a stranger of an address that held two gave its place.
            EXPECT_TRUE(capture.contains("gives its place to a client of another address"));
        }
        // Past the time to enter, every stranger is gone, and the player plays on.
        for (int n = 0; n < 4 * 62 && outside_places(server) > 0; ++n) {
            run(0.25);
        }
        EXPECT_EQ(outside_places(server), 0);
        run(0.25); // those sent away leave at the next check
        EXPECT_TRUE(capture.contains("did not enter the game in 60 s - disconnecting"));
        EXPECT_EQ(server.clients, 1);
        EXPECT_EQ(server.client[slot_of("player")].state, SCSTATE_SPAWNED);
        strangers.clear();
        player.close();
        player_tries = false;
        ASSERT_TRUE(all_gone(server, run));
    }
}

// A player has a minute from the order to load the map to entering; a
// client that never asked to play is not sent away for not entering.
TEST_F(ServerMemory, APlayerHasAMinuteToEnterAndAClientThatNeverAsksToPlayStays)
{
    auto* const listening = new MemoryProtocol(&network, 1);
    ASSERT_EQ(listening->open_listening(true), NET_OK);
    hive.add_protocol(listening);
    ASSERT_NO_FATAL_FAILURE(start_world());
    MemoryProtocol machine(&network, 0);
    fake_client::Options o;
    o.name = "slow";
    o.answer_map = false;
    FakeClient slow(&machine, "mem:1", o);
    o.name = "watcher";
    o.player = false;
    FakeClient watcher(&machine, "mem:1", o);
    const auto run = [&](double dt) {
        for (FakeClient* c : {&slow, &watcher}) {
            if (c->connect()) {
                c->receive();
                c->socket()->poll();
                c->flush();
            }
        }
        advance(dt);
        server.frame(now, 0);
    };
    for (int n = 0; n < 70 && (slot_of("slow") < 0 || server.client[slot_of("slow")].state != SCSTATE_LOADING); ++n) {
        run(1.0 / 70.0);
    }
    ASSERT_GE(slot_of("slow"), 0);
    ASSERT_EQ(server.client[slot_of("slow")].state, SCSTATE_LOADING);
    const double ordered = now;
    const std::string sent_away =
        "Server: Client slow (" + std::to_string(slot_of("slow")) + ") did not enter the game in 60 s - disconnecting";
    while (now - ordered < SERVER_ENTRY_TIME - 0.5) {
        run(0.25);
    }
    EXPECT_GE(slot_of("slow"), 0);
    EXPECT_FALSE(capture.contains("did not enter the game"));
    while (now - ordered < SERVER_ENTRY_TIME + 1.0) {
        run(0.25);
    }
    EXPECT_EQ(slot_of("slow"), -1);
    EXPECT_TRUE(capture.contains(sent_away));
    for (int n = 0; n < 4 * 30; ++n) {
        run(0.25);
    }
    ASSERT_GE(slot_of("watcher"), 0);
    EXPECT_EQ(server.client[slot_of("watcher")].state, SCSTATE_CONNECTED);
}

// Strangers fill every place from many addresses, holding theirs quietly or
// trying again a second after they are refused or sent away. A player that
// comes finds a place, and keeps it while it loads (half a second, as the
// largest shared level takes, while many addresses never seen before come
// after it; else five seconds, ten times that), then plays.
TEST_F(ServerMemory, StrangersOfManyAddressesLeaveAPlayerAPlaceAndItsTimeToLoad)
{
    struct Case {
        const char* name;
        int addresses;
        int each;
        bool again;         // a refused or lost connection tries again a second later
        double player_from; // seconds after the strangers began
        double loading;     // seconds the player takes to load the map
    };
    const Case cases[] = {
        // Each address took one place and was never refused: their time of grace is up first.
        {"32 addresses, one each, holding quietly", 32, 1, false, 2.0, 5.0},
        {"64 addresses, two each, trying again", 64, 2, true, 2.0, 5.0},
        {"256 addresses, one each, trying again", 256, 1, true, 10.0, 5.0},
    };
    auto* const listening = new MemoryProtocol(&network, 1);
    ASSERT_EQ(listening->open_listening(true), NET_OK);
    hive.add_protocol(listening);
    ASSERT_NO_FATAL_FAILURE(start_world());
    uint16_t next_machine = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Fresh addresses for each case: the server remembers those of the last.
        std::vector<std::unique_ptr<MemoryProtocol>> machines;
        std::vector<std::unique_ptr<FakeClient>> strangers;
        std::vector<size_t> machine_of;
        std::vector<double> retry_at;
        int tries = 0;
        fake_client::Options o;
        o.answer_map = false;
        const auto make = [&](size_t i) {
            o.name = "s" + std::to_string(tries++);
            strangers[i] = std::make_unique<FakeClient>(machines[machine_of[i]].get(), "mem:1", o);
        };
        for (int a = 0; a < k.addresses; ++a) {
            machines.push_back(std::make_unique<MemoryProtocol>(&network, 0));
            machines.back()->machine = next_machine++;
            for (int i = 0; i < k.each; ++i) {
                machine_of.push_back(machines.size() - 1);
                retry_at.push_back(0.0);
                strangers.emplace_back();
                make(strangers.size() - 1);
            }
        }
        MemoryProtocol player_machine(&network, 0);
        player_machine.machine = next_machine++;
        fake_client::Options p;
        p.name = "player";
        p.answer_map = false;
        FakeClient player(&player_machine, "mem:1", p);
        bool player_tries = false;
        int given = 0; // places strangers gave to newcomers
        const double begun = now;
        const auto run = [&](double dt = 1.0 / 20.0) {
            for (size_t i = 0; i < strangers.size(); ++i) {
                if (strangers[i] == nullptr) {
                    if (now < retry_at[i]) {
                        continue;
                    }
                    make(i);
                }
                FakeClient& s = *strangers[i];
                if (s.connect()) {
                    s.receive();
                    s.socket()->poll();
                    s.flush();
                }
                if (k.again && (s.rejected || (s.connected() && s.lost()))) {
                    s.close();
                    strangers[i].reset();
                    retry_at[i] = now + 1.0;
                }
            }
            if (player_tries && player.connect()) {
                player.receive();
                player.send_input();
                player.flush();
            }
            const size_t lines = capture.lines().size();
            advance(dt);
            server.frame(now, 0);
            for (size_t l = lines; l < capture.lines().size(); ++l) {
                given += capture.lines()[l].text.find("gives its place to a client of another address") !=
                                 std::string::npos
                             ? 1
                             : 0;
            }
        };
        while (now - begun < k.player_from) {
            run(0.1);
        }
        EXPECT_EQ(server.clients, SERVER_MAXCLIENTS);
        player_tries = true;
        const double came = now;
        while (slot_of("player") < 0 && !player.rejected && now - came < 1.0) {
            run();
        }
        ASSERT_FALSE(player.rejected) << player.reject_reason;
        const double in = now;
        while (now - in < k.loading) {
            ASSERT_GE(slot_of("player"), 0) << "sent away while loading";
            run();
        }
        EXPECT_EQ(server.client[slot_of("player")].state, SCSTATE_LOADING);
        ASSERT_FALSE(player.map_name.empty());
        player.send_map_loaded(player.map_name, player.map_word);
        for (int n = 0; n < 20; ++n) {
            run();
        }
        ASSERT_GE(slot_of("player"), 0);
        EXPECT_EQ(server.client[slot_of("player")].state, SCSTATE_SPAWNED);
        EXPECT_GE(given, 1);
        RecordProperty((std::string("places_given_") + std::to_string(k.addresses)).c_str(), given);
        strangers.clear();
        player.close();
        player_tries = false;
        ASSERT_TRUE(all_gone(server, run));
    }
}
