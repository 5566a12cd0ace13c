// What a stranger who sends with other addresses, but sees none of the
// traffic, can do to the handshake and to a live connection.
#include "datagram_fixture.h"
#include "net/hive.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr uint16_t LISTEN_PORT = 1;
const std::vector<uint8_t> PLAYER_REQUEST = {'p', 'l', 'a', 'y', 'e', 'r'};

// Resident memory of the process.
int64_t resident_kb()
{
    std::FILE* const f = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<int64_t>(resident) * 4;
}

// Starting numbers that the test knows and a blind sender does not.
uint32_t fixed_random()
{
    static uint32_t next = 0x2468ACE0u;
    next = next * 1103515245u + 12345u;
    return next | 0x10000000u;
}

class HandshakeTest : public DatagramTest {
protected:
    void SetUp() override
    {
        DatagramTest::SetUp();
        ASSERT_EQ(server.open_listening(true), NET_OK);
        network.log_sent = true;
    }

    int connect(NetSocket** s) { return client.connect(s, "mem:1", PLAYER_REQUEST.data(), static_cast<int32_t>(PLAYER_REQUEST.size())); }

    // Runs client and server until the client is connected and the server has handed
    // out its socket, or frames run out; both sockets, when made.
    void handshake(int frames = 10)
    {
        for (int n = 0; n < frames && (cs == nullptr || ss == nullptr); ++n) {
            if (cs == nullptr) {
                connect(&cs);
            }
            uint8_t request[64];
            int32_t length = sizeof request;
            // Also after its socket was handed out, the server answers the client's repetitions.
            NetSocket* const s = server.accept(request, &length);
            ss = ss != nullptr ? ss : s;
            advance(0.01);
        }
    }

    // The handshake with starting numbers the test knows, until both ends have their socket.
    void connect_on_known_numbers()
    {
        client.random_source = fixed_random;
        server.random_source = fixed_random;
        handshake();
        ASSERT_NE(cs, nullptr);
        ASSERT_NE(ss, nullptr);
    }

    // A control record of the subtype to the client's socket, as if from the server's listening port.
    void inject_control(int subtype, const std::vector<uint8_t>& payload)
    {
        network.inject(static_cast<MemorySocket*>(client.first_link()->socket)->port, LISTEN_PORT,
                       raw_datagram(NET_DGSEQUENCED, raw_record(NET_DGM_CONTROL, subtype,
                                                                static_cast<int32_t>(payload.size()) * 8, payload)));
    }

    // An accept naming a socket at port, with bytes 20-31 of its address given, sent from `from`.
    void inject_accept(uint16_t port, uint32_t echo, uint32_t sequence, uint32_t reliable,
                       uint16_t from = LISTEN_PORT)
    {
        NetAddress a = memory_address(port);
        uint8_t* const room = reinterpret_cast<uint8_t*>(&a) + NET_DGACCEPT_ROOM;
        write_le32(room, echo);
        write_le32(room + 4, sequence);
        write_le32(room + 8, reliable);
        const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&a), reinterpret_cast<uint8_t*>(&a) + sizeof a);
        network.inject(static_cast<MemorySocket*>(client.first_link()->socket)->port, from,
                       raw_datagram(NET_DGSEQUENCED, raw_record(NET_DGM_CONTROL, NET_DGC_ACCEPT, 256, bytes)));
    }

    // The ports the server's accepts to port came from.
    std::vector<uint16_t> accept_sources(uint16_t port) const
    {
        std::vector<uint16_t> from;
        for (const MemoryNetwork::Sent& d : network.sent) {
            if (d.to == port && d.bytes.size() > 9 && d.bytes[8] == NET_DGM_CONTROL && d.bytes[9] == NET_DGC_ACCEPT) {
                from.push_back(d.from);
            }
        }
        return from;
    }

    // What of the server's answers is lost while a forged answer is tried.
    enum Slow { NOTHING_ARRIVES, ACCEPTS_LOST };

    // A fresh attempt against a server with or without the trailer, challenge and echo, that
    // loses the server's answers as `slow` says until network.drop is cleared, run for
    // `seconds` in quarter-second steps; ss is the server's socket if it handed one out.
    void start_attempt_losing_answers(bool plain_server, Slow slow, double seconds)
    {
        server.drop_links();
        ASSERT_EQ(server.open_listening(true), NET_OK);
        server.room = !plain_server;
        cs = nullptr;
        ss = nullptr;
        network.drop = [slow](const MemoryNetwork::Sent& s) {
            const bool accept = s.bytes.size() > 9 && s.bytes[9] == NET_DGC_ACCEPT;
            // Accepts come from the socket the server made for the client.
            return (s.from == LISTEN_PORT && slow == NOTHING_ARRIVES) || accept;
        };
        ASSERT_EQ(connect(&cs), NET_OK);
        for (double t = 0.0; t < seconds; t += 0.25) {
            advance(0.25);
            ASSERT_EQ(connect(&cs), NET_OK);
            uint8_t request[64];
            int32_t length = sizeof request;
            NetSocket* const s = server.accept(request, &length);
            ss = s != nullptr ? s : ss;
        }
    }

    // Lets the attempt's links time out and the client purge them, so the next case starts clean.
    void purge_links()
    {
        advance(20.0);
        uint8_t request[64];
        int32_t length = sizeof request;
        (void)client.accept(request, &length);
    }

    MemoryProtocol server{&network, LISTEN_PORT};
    MemoryProtocol client{&network, 0};
    NetSocket* cs = nullptr;
    NetSocket* ss = nullptr;
};

TEST_F(HandshakeTest, NumbersStartWhereTheHandshakeSaysAndBothEndsAgree)
{
    ASSERT_NO_FATAL_FAILURE(connect_on_known_numbers());
    auto* const c = static_cast<DatagramSocket*>(cs);
    auto* const s = static_cast<DatagramSocket*>(ss);
    // Neither end starts at the numbers a stranger would try first.
    for (const DatagramSocket* d : {c, s}) {
        EXPECT_GT(d->sequence(), 1u << 20);
        EXPECT_GT(d->next_reliable_id(), 1u << 20);
    }
    EXPECT_EQ(c->expected_reliable_id(), s->next_reliable_id());
    EXPECT_EQ(s->expected_reliable_id(), c->next_reliable_id());
    // Messages both ways, over the wrap of the reliable ids and sequence numbers too.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(write(c, 48, NET_STREAM_RELIABLE, {static_cast<uint8_t>(i)}), NET_OK);
        ASSERT_EQ(write(s, 49, NET_STREAM_UNRELIABLE, {static_cast<uint8_t>(i)}), NET_OK);
        cs->message_send();
        ss->message_send();
        ASSERT_EQ(read_all(s).size(), 1u) << i;
        ASSERT_EQ(read_all(c).size(), 1u) << i;
    }
    EXPECT_EQ(c->lost + s->lost, 0);
    EXPECT_EQ(c->dropped + s->dropped, 0);
    // The accept that carried the server's numbers echoed the client's request value.
    EXPECT_EQ(server.challenges, 1);
}

TEST_F(HandshakeTest, NumbersRunThroughTheWrap)
{
    connect_pair();
    a->start_numbers(NET_DGNUMBER_MASK - 3, NET_DGNUMBER_MASK - 3, NET_DGNUMBER_MASK - 5, NET_DGNUMBER_MASK - 5);
    b->start_numbers(NET_DGNUMBER_MASK - 5, NET_DGNUMBER_MASK - 5, NET_DGNUMBER_MASK - 3, NET_DGNUMBER_MASK - 3);
    ASSERT_EQ(a->next_reliable_id(), NET_DGNUMBER_MASK - 3);
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(write(a, 48, NET_STREAM_RELIABLE, {static_cast<uint8_t>(i)}), NET_OK);
        ASSERT_EQ(write(a, 49, NET_STREAM_UNRELIABLE, {static_cast<uint8_t>(i)}), NET_OK);
        a->message_send();
        const std::vector<Received> got = read_all(b);
        ASSERT_EQ(got.size(), 2u) << i;
        b->message_send(); // its acknowledgements
        a->receive();
    }
    EXPECT_LT(a->sequence(), 100u);
    EXPECT_LT(a->next_reliable_id(), 100u);
    EXPECT_EQ(b->lost, 0);
    EXPECT_EQ(b->dropped, 0);
    EXPECT_EQ(a->unacknowledged(), 0);
}

// While the peer's own stream is quiet (a client loading a map), blind pairs
// of numbers in a row far ahead are not followed: only a far datagram within
// what a real loss burst reaches, and only one held at a time for a while.
TEST_F(HandshakeTest, BlindPairsInAQuietSpellAreNotFollowed)
{
    struct Case {
        const char* why;
        uint32_t first_ahead;  // of a pair sent first, beyond the expected number (0: none)
        uint32_t second_ahead; // of a pair sent a moment later
        bool taken;
    };
    const Case cases[] = {
        {"a pair just beyond what a loss burst reaches", 0, NET_DGFOLLOW_RANGE + 1, false},
        {"a pair a quarter of the number space ahead", 0, 0x20000000u, false},
        {"a pair within reach while another is held", 0x20000000u, 2000, false},
        {"a pair within reach", 0, 2000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        connect_pair();
        advance(NET_DGQUIET_TIME + 1.0);
        const uint32_t expected = 1;
        for (const uint32_t ahead : {c.first_ahead, c.second_ahead}) {
            if (ahead == 0) {
                continue;
            }
            for (uint32_t k = 0; k < 2; ++k) {
                network.inject(b->port, a->port,
                               raw_datagram(NET_DGSEQUENCED | ((expected + ahead + k) & NET_DGNUMBER_MASK),
                                            raw_record(NET_STREAM_UNRELIABLE, 66, 8, {0xEE})));
            }
            advance(0.1);
        }
        EXPECT_EQ(read_all(b).size(), c.taken ? 2u : 0u);
        close_pair();
    }
}

// A blind sender who knows both addresses and ports sweeps the sequence numbers
// and the reliable ids from where a connection of the plain form starts, with a
// command in each datagram, beside a live peer. Nothing of it is delivered, the
// peer's own traffic all is, and none of it counts for the connection's rate.
TEST_F(HandshakeTest, ForgedSweepsBesideALivePeerDeliverNothing)
{
    ASSERT_NO_FATAL_FAILURE(connect_on_known_numbers());
    auto* const c = static_cast<MemorySocket*>(cs);
    auto* const s = static_cast<MemorySocket*>(ss);
    const std::vector<uint8_t> command = raw_record(NET_STREAM_RELIABLE, 49, 8 * 8, {'S', 'a', 'v', 'e', ' ', 'x', 0, 0});
    std::vector<uint8_t> unreliable = command;
    unreliable[0] = NET_STREAM_UNRELIABLE;
    int delivered_live = 0;
    int forged_delivered = 0;
    int64_t live_bytes = 0;
    (void)s->take_rate_bytes();
    uint32_t number = 1;
    uint32_t id = 0;
    for (int tick = 0; tick < 400; ++tick) {
        // 50 forged datagrams of each kind a tick, stepping by the windows.
        for (int k = 0; k < 50; ++k) {
            network.inject(s->port, c->port, raw_datagram(NET_DGSEQUENCED | number, unreliable));
            network.inject(s->port, c->port, raw_datagram(id, command));
            number = (number + NET_DGSEQUENCE_WINDOW) & NET_DGNUMBER_MASK;
            id = (id + NET_DGREL_BUFFERS) & NET_DGNUMBER_MASK;
        }
        ASSERT_EQ(write(c, 48, NET_STREAM_RELIABLE, {1}), NET_OK);
        ASSERT_EQ(write(c, 50, NET_STREAM_UNRELIABLE, {2}), NET_OK);
        c->message_send();
        live_bytes += c->take_rate_bytes();
        s->message_send();
        for (const Received& m : read_all(s)) {
            (m.id == 49 ? forged_delivered : delivered_live) += 1;
        }
        advance(0.05);
        (void)read_all(c);
    }
    RecordProperty("forged_delivered", forged_delivered);
    RecordProperty("live_delivered", delivered_live);
    EXPECT_EQ(forged_delivered, 0);
    EXPECT_EQ(delivered_live, 800);
    EXPECT_EQ(s->state, NET_SOCKET_USABLE);
    EXPECT_EQ(s->lost, 0);
    EXPECT_GE(s->dropped, 40000 - 200);
    // The server's rate of this client: its own datagrams and the acknowledgements sent, not the flood.
    EXPECT_LT(s->take_rate_bytes(), live_bytes * 2);
}

// The same sweep landed: the stranger has guessed both ports and the very
// numbers the server expects next, and sends datagrams without a tag, with
// eight guessed bytes, and with a tag under the key of the other direction
// (a datagram of the server's sent back to it). Between two ends of this
// engine none is delivered, none moves a number, and the player's own
// traffic goes on whole; a connection of the plain form has no tags.
TEST_F(HandshakeTest, ALandedSweepDeliversNothingAndCutsNoOneOff)
{
    ASSERT_NO_FATAL_FAILURE(connect_on_known_numbers());
    auto* const c = static_cast<MemorySocket*>(cs);
    auto* const s = static_cast<MemorySocket*>(ss);
    ASSERT_TRUE(c->tagged());
    ASSERT_TRUE(s->tagged());
    const std::vector<uint8_t> command = raw_record(NET_STREAM_RELIABLE, 49, 8 * 8, {'S', 'a', 'v', 'e', ' ', 'x', 0, 0});
    std::vector<uint8_t> unreliable = command;
    unreliable[0] = NET_STREAM_UNRELIABLE;
    // The key the server sends with: what a datagram reflected from the server would carry.
    const DatagramLink* const link = client.first_link();
    ASSERT_NE(link, nullptr);
    const DatagramTagKeys server_keys = datagram_tag_keys(
        {link->nonce, link->own_sequence, link->own_reliable, link->peer_sequence, link->peer_reliable}, false);
    enum Tag { NONE, GUESSED, OTHER_DIRECTION };
    const auto forge = [&](uint32_t word, const std::vector<uint8_t>& payload, Tag tag) {
        std::vector<uint8_t> d = raw_datagram(word, payload);
        uint64_t value = 0x0123456789ABCDEFu ^ word;
        if (tag == OTHER_DIRECTION) {
            value = datagram_tag(server_keys.send, d.data(), d.size());
        }
        if (tag != NONE) {
            const std::vector<uint8_t> t = le32_bytes({static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)});
            d.insert(d.end(), t.begin(), t.end());
        }
        return d;
    };
    int forged = 0;
    int forged_delivered = 0;
    int live_delivered = 0;
    for (int tick = 0; tick < 60; ++tick) {
        const Tag tag = static_cast<Tag>(tick % 3);
        for (uint32_t k = 0; k < NET_DGREL_BUFFERS; ++k) {
            network.inject(s->port, c->port,
                           forge(NET_DGSEQUENCED | ((c->sequence() + k) & NET_DGNUMBER_MASK), unreliable, tag));
            network.inject(s->port, c->port, forge((c->next_reliable_id() + k) & NET_DGNUMBER_MASK, command, tag));
            forged += 2;
        }
        s->receive();
        ASSERT_EQ(write(c, 48, NET_STREAM_RELIABLE, {1}), NET_OK);
        ASSERT_EQ(write(c, 50, NET_STREAM_UNRELIABLE, {2}), NET_OK);
        c->message_send();
        for (const Received& m : read_all(s)) {
            (m.id == 49 ? forged_delivered : live_delivered) += 1;
        }
        s->message_send();
        advance(0.05);
        (void)read_all(c);
    }
    EXPECT_EQ(forged_delivered, 0);
    EXPECT_EQ(live_delivered, 120);
    EXPECT_EQ(s->unverified, forged);
    EXPECT_EQ(s->state, NET_SOCKET_USABLE);
    EXPECT_EQ(c->state, NET_SOCKET_USABLE);
    EXPECT_EQ(s->lost, 0);
    EXPECT_EQ(c->unacknowledged(), 0);
    // A tag follows each of our datagrams, behind the length its header gives.
    network.sent.clear();
    ASSERT_EQ(write(c, 48, NET_STREAM_RELIABLE, {1}), NET_OK);
    c->message_send();
    ASSERT_FALSE(network.sent.empty());
    for (const MemoryNetwork::Sent& d : network.sent) {
        EXPECT_EQ(d.bytes.size(), read_le32(d.bytes.data() + 4) + NET_DATAGRAM_HEADER + NET_DGTAG_SIZE);
    }
}

// Our client joins a server that knows no trailer: the connection is of the
// plain form both ways, without tags, and carries messages both ways.
TEST_F(HandshakeTest, OurClientAndAPlainServerTalkWithoutTags)
{
    Hive hive;
    ASSERT_EQ(hive.init(), 0);
    variables.find("Net_PlainServers")->set_string("True");
    server.room = false;
    for (int n = 0; n < 40 && (cs == nullptr || ss == nullptr); ++n) {
        if (cs == nullptr) {
            connect(&cs);
        } else {
            cs->poll(); // its keepalive shows the server that the address receives
        }
        uint8_t request[64];
        int32_t length = sizeof request;
        NetSocket* const s = server.accept(request, &length);
        ss = ss != nullptr ? ss : s;
        advance(0.25);
    }
    ASSERT_NE(cs, nullptr);
    ASSERT_NE(ss, nullptr);
    auto* const c = static_cast<DatagramSocket*>(cs);
    auto* const s = static_cast<DatagramSocket*>(ss);
    EXPECT_FALSE(c->tagged());
    EXPECT_FALSE(s->tagged());
    ASSERT_EQ(write(c, 48, NET_STREAM_RELIABLE, {1}), NET_OK);
    ASSERT_EQ(write(s, 49, NET_STREAM_RELIABLE, {2}), NET_OK);
    cs->message_send();
    ss->message_send();
    EXPECT_EQ(read_all(s).size(), 1u);
    EXPECT_EQ(read_all(c).size(), 1u);
    EXPECT_EQ(c->dropped + s->dropped, 0);
}

TEST_F(HandshakeTest, AConnectingClientTakesOnlyAnAcceptThatEchoesItsRequest)
{
    struct Case {
        const char* why;
        bool plain_server;  // the server knows no trailer, challenge or echo
        Slow slow;          // what of the server's answers is lost until the forged accept came
        bool forged_echo;   // the forger echoes a guessed value
        double forged_at;   // seconds after the first request
        const char* plain_servers; // Net_PlainServers as set; null: left at its default
        bool taken;         // the forged accept wins
    };
    // The first row finds the variable as the hive makes it; a released variable keeps its value.
    const Case cases[] = {
        {"a forged plain accept where no server answered in the first period, by default", true, NOTHING_ARRIVES,
         false, 1.5, nullptr, false},
        {"a forged plain accept at once", false, NOTHING_ARRIVES, false, 0.0, "True", false},
        {"a forged accept with a guessed echo", false, NOTHING_ARRIVES, true, 0.0, "True", false},
        {"a forged plain accept once our server has challenged", false, ACCEPTS_LOST, false, 1.5, "True", false},
        {"a forged plain accept where no server answered in the first period", true, NOTHING_ARRIVES, false, 1.5,
         "True", true},
        {"the same with plain servers refused", true, NOTHING_ARRIVES, false, 1.5, "False", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Hive hive;
        ASSERT_EQ(hive.init(), 0);
        if (c.plain_servers != nullptr) {
            variables.find("Net_PlainServers")->set_string(c.plain_servers);
        }
        ASSERT_NO_FATAL_FAILURE(start_attempt_losing_answers(c.plain_server, c.slow, c.forged_at));
        const DatagramLink* const link = client.first_link();
        ASSERT_NE(link, nullptr);
        inject_accept(4242, c.forged_echo ? 0x12345678u : 0, 0, 0);
        connect(&cs);
        const bool forged_taken = link->state == DGLINK_ACCEPTED && memory_port(link->socket->peer()) == 4242;
        EXPECT_EQ(forged_taken, c.taken);
        network.drop = nullptr; // the server's answers arrive again
        if (!c.taken && !c.plain_server) {
            EXPECT_EQ(client.dropped, 1);
            // The real server still gets its client.
            handshake(400);
            ASSERT_NE(cs, nullptr);
            ASSERT_NE(ss, nullptr);
            EXPECT_EQ(memory_port(static_cast<DatagramSocket*>(cs)->peer()), static_cast<MemorySocket*>(ss)->port);
        }
        if (cs == nullptr && forged_taken) {
            ASSERT_EQ(connect(&cs), NET_CONNECTED);
        }
        if (cs != nullptr) {
            client.close_socket(cs);
        } else if (client.first_link() != nullptr) {
            client.connect_cancel("mem:1", PLAYER_REQUEST.data(), static_cast<int32_t>(PLAYER_REQUEST.size()));
        }
        if (ss != nullptr) {
            server.close_socket(ss);
        }
        client.dropped = 0;
        purge_links();
    }
}

// A reject ends an attempt, so it needs the same proof as an accept: a
// stranger who finds the client's port must not end its join, nor write what
// he likes into its log.
// A router in front of the client lets in only answers from the port it
// asked: the accept comes once, from the listening port, to both forms, and
// the client talks to the port written in it.
TEST_F(HandshakeTest, TheAcceptComesFromTheListeningPortOnce)
{
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "tagged" : "plain");
        server.drop_links();
        ASSERT_EQ(server.open_listening(true), NET_OK);
        client.room = ours;
        server.room = ours;
        cs = nullptr;
        ss = nullptr;
        network.sent.clear();
        handshake(400);
        ASSERT_NE(cs, nullptr);
        if (ss == nullptr) {
            // A plain client gets its place once its first keepalive shows that its address receives.
            advance(NET_DGKEEPALIVE_TIME + 0.01);
            static_cast<DatagramSocket*>(cs)->keepalive();
            uint8_t request[64];
            int32_t length = sizeof request;
            ss = server.accept(request, &length);
        }
        ASSERT_NE(ss, nullptr);
        const uint16_t server_port = static_cast<MemorySocket*>(ss)->port;
        const std::vector<uint16_t> sources = accept_sources(static_cast<MemorySocket*>(cs)->port);
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(sources[0], LISTEN_PORT);
        EXPECT_EQ(memory_port(static_cast<DatagramSocket*>(cs)->peer()), server_port);
        EXPECT_EQ(static_cast<DatagramSocket*>(cs)->tagged(), ours);
        static_cast<DatagramSocket*>(cs)->receive();
        EXPECT_EQ(static_cast<DatagramSocket*>(cs)->dropped, 0);
        client.close_socket(cs);
        server.close_socket(ss);
        purge_links();
    }
}

// What an accept leads a client of ours to, by where it comes from and what
// it echoes: only the port asked answers, whatever the accept echoes.
TEST_F(HandshakeTest, AClientTakesAnAcceptFromThePortItAskedOnly)
{
    constexpr uint16_t WRITTEN = 777;
    constexpr uint16_t ELSEWHERE = 555;
    struct Case {
        const char* why;
        uint16_t from;
        bool echo;     // the request value echoed (else 0: a plain accept)
        int peer;      // the port the client then talks to; 0: the accept is refused
        const char* line;
    };
    const Case cases[] = {
        {"an echoed accept from another port", ELSEWHERE, true, 0, "Datagram: Unexpected accept source mem:555"},
        {"an echoed accept from the listening port", LISTEN_PORT, true, WRITTEN, nullptr},
        {"a plain accept from another port", ELSEWHERE, false, 0, "Datagram: Unexpected accept source mem:555"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        server.drop_links(); // nobody answers but the test
        cs = nullptr;
        ASSERT_EQ(connect(&cs), NET_OK);
        const DatagramLink* const link = client.first_link();
        ASSERT_NE(link, nullptr);
        capture.clear();
        inject_accept(WRITTEN, c.echo ? link->nonce : 0, 40, 50, c.from);
        connect(&cs);
        if (c.peer == 0) {
            EXPECT_EQ(link->state, DGLINK_CONNECTING);
            EXPECT_TRUE(capture.contains(c.line));
        } else {
            ASSERT_EQ(link->state, DGLINK_ACCEPTED);
            EXPECT_EQ(memory_port(link->socket->peer()), c.peer);
            EXPECT_TRUE(link->socket->tagged());
        }
        // A forger who guesses no request value moves no attempt, from any port.
        if (c.peer == 0) {
            inject_accept(WRITTEN, link->nonce ^ 1u, 40, 50, ELSEWHERE);
            connect(&cs);
            EXPECT_EQ(link->state, DGLINK_CONNECTING);
        }
        ASSERT_EQ(connect(&cs), c.peer == 0 ? NET_OK : NET_CONNECTED);
        if (cs != nullptr) {
            client.close_socket(cs);
        } else {
            client.connect_cancel("mem:1", PLAYER_REQUEST.data(), static_cast<int32_t>(PLAYER_REQUEST.size()));
        }
        purge_links();
    }
}

TEST_F(HandshakeTest, AConnectingClientTakesOnlyARejectItsServerCouldHaveSent)
{
    struct Case {
        const char* why;
        bool plain_server; // the server knows no trailer, challenge or echo
        Slow slow;         // what of the server's answers is lost until the forged reject came
        double forged_at;  // seconds after the first request
        bool echo;         // the reject echoes the request value, as our server's does
        bool taken;        // the reject ends the attempt
        const char* plain_servers = "True"; // Net_PlainServers as set; null: left at its default
    };
    // The first row finds the variable as the hive makes it; a released variable keeps its value.
    const Case cases[] = {
        {"a forged reject where no server answered in the first period, by default", true, NOTHING_ARRIVES, 1.5,
         false, false, nullptr},
        {"a forged reject at once", false, NOTHING_ARRIVES, 0.0, false, false},
        {"a forged reject once our server has challenged", false, ACCEPTS_LOST, 1.5, false, false},
        {"a reject that echoes, once our server has challenged", false, ACCEPTS_LOST, 1.5, true, true},
        {"a forged reject where no server answered in the first period", true, NOTHING_ARRIVES, 1.5, false, true},
        {"the same with plain servers refused", true, NOTHING_ARRIVES, 1.5, false, false, "False"},
    };
    const std::string reason = "x\nError: FORGED \x1b[31mRED";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Hive hive;
        ASSERT_EQ(hive.init(), 0);
        if (c.plain_servers != nullptr) {
            variables.find("Net_PlainServers")->set_string(c.plain_servers);
        }
        const bool plain_allowed = c.plain_servers != nullptr && std::string(c.plain_servers) == "True";
        ASSERT_NO_FATAL_FAILURE(start_attempt_losing_answers(c.plain_server, c.slow, c.forged_at));
        capture.clear();
        std::vector<uint8_t> reject(reason.begin(), reason.end() + 1);
        if (c.echo) {
            reject.resize(reject.size() + 4);
            write_le32(reject.data() + reject.size() - 4, client.first_link()->nonce);
        }
        inject_control(NET_DGC_REJECT, reject);
        ASSERT_EQ(connect(&cs), NET_OK);
        EXPECT_EQ(client.first_link()->state == DGLINK_REJECTED, c.taken);
        for (const PrintCapture::Line& l : capture.lines()) {
            EXPECT_EQ(l.text.find_first_of("\n\x1b"), std::string::npos) << l.text;
        }
        EXPECT_EQ(capture.contains("Datagram: Rejected (x^JError: FORGED ^[[31mRED)"), c.taken);
        network.drop = nullptr; // the server's answers arrive again
        if (!c.taken && (plain_allowed || !c.plain_server)) {
            // The real server still gets its client.
            handshake(400);
            ASSERT_NE(cs, nullptr);
            ASSERT_NE(ss, nullptr);
            client.close_socket(cs);
            server.close_socket(ss);
        } else if (!c.taken) {
            // A plain server is never joined then: the attempt is still going.
            ASSERT_EQ(connect(&cs), NET_OK);
            client.connect_cancel("mem:1", PLAYER_REQUEST.data(), static_cast<int32_t>(PLAYER_REQUEST.size()));
        }
        if (c.taken) {
            EXPECT_EQ(connect(&cs), NET_REFUSED);
        }
        purge_links();
    }
}

TEST_F(HandshakeTest, APlainClientConnectsAndGetsNoSlotUntilItsAddressAnswers)
{
    client.room = false; // the request and accept exactly as a peer of the plain form has them
    ASSERT_EQ(connect(&cs), NET_OK);
    uint8_t request[64];
    int32_t length = sizeof request;
    EXPECT_EQ(server.accept(request, &length), nullptr);
    EXPECT_EQ(server.unproven(), 1);
    EXPECT_EQ(server.challenges, 0);
    ASSERT_EQ(connect(&cs), NET_OK);
    ASSERT_EQ(connect(&cs), NET_CONNECTED);
    // Connected, but the server has heard nothing from it yet at the new socket.
    length = sizeof request;
    EXPECT_EQ(server.accept(request, &length), nullptr);
    // Its first keepalive shows that the address receives.
    advance(NET_DGKEEPALIVE_TIME + 0.01);
    static_cast<DatagramSocket*>(cs)->keepalive();
    length = sizeof request;
    ss = server.accept(request, &length);
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(length, static_cast<int32_t>(PLAYER_REQUEST.size()));
    EXPECT_EQ(server.unproven(), 0);
    // Plain numbers both ways, and datagrams without tags.
    EXPECT_EQ(static_cast<DatagramSocket*>(ss)->next_reliable_id(), 0u);
    EXPECT_FALSE(static_cast<DatagramSocket*>(cs)->tagged());
    EXPECT_FALSE(static_cast<DatagramSocket*>(ss)->tagged());
    network.sent.clear();
    ASSERT_EQ(write(static_cast<DatagramSocket*>(ss), 49, NET_STREAM_RELIABLE, {1}), NET_OK);
    ASSERT_EQ(write(static_cast<DatagramSocket*>(ss), 50, NET_STREAM_UNRELIABLE, {1}), NET_OK);
    ss->message_send();
    ASSERT_EQ(network.sent.size(), 2u);
    for (const MemoryNetwork::Sent& d : network.sent) {
        EXPECT_EQ(d.bytes.size(), read_le32(d.bytes.data() + 4) + NET_DATAGRAM_HEADER);
    }
    EXPECT_EQ(read_all(static_cast<DatagramSocket*>(cs)).size(), 2u);
}

// A stranger who knows the player's address and port sends requests from it
// as the player joins: one of another protocol version, or one of the plain
// form. Whatever record such a request leaves, the player's request that
// proved its address is answered from its own, and the player joins.
TEST_F(HandshakeTest, APoisonedRecordDoesNotStopAProvenRequest)
{
    struct Case {
        const char* why;
        uint32_t version;      // of the forged request
        bool after_proof;      // it comes right behind the player's proven request
        bool swept = false;    // a sweep of the server's ports proves it, and its socket is handed out
    };
    const Case cases[] = {
        {"another version before the player's proof", 3, false},
        {"the plain form before the player's proof", NET_DGPROTOCOL_VERSION, false},
        {"the plain form, proven by a sweep and handed out", NET_DGPROTOCOL_VERSION, false, true},
        {"another version behind the player's proof", 3, true},
        {"the plain form behind the player's proof", NET_DGPROTOCOL_VERSION, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        server.drop_links();
        ASSERT_EQ(server.open_listening(true), NET_OK);
        cs = nullptr;
        ss = nullptr;
        ASSERT_EQ(connect(&cs), NET_OK);
        const uint16_t player_port = static_cast<MemorySocket*>(client.first_link()->socket)->port;
        const auto forge = [&] {
            std::vector<uint8_t> payload = le32_bytes({c.version});
            payload.insert(payload.end(), PLAYER_REQUEST.begin(), PLAYER_REQUEST.end());
            network.inject(LISTEN_PORT, player_port,
                           raw_datagram(NET_DGSEQUENCED, raw_record(NET_DGM_CONTROL, NET_DGC_REQUEST,
                                                                    static_cast<int32_t>(payload.size()) * 8, payload)));
        };
        if (c.after_proof) {
            uint8_t request[64];
            int32_t length = sizeof request;
            EXPECT_EQ(server.accept(request, &length), nullptr); // the challenge
            ASSERT_EQ(connect(&cs), NET_OK);                      // the proven request
            ASSERT_GE(client.first_link()->cookie, 1u);
        }
        forge();
        NetSocket* swept = nullptr;
        if (c.swept) {
            uint8_t request[64];
            int32_t length = sizeof request;
            EXPECT_EQ(server.accept(request, &length), nullptr);
            // The forged request's accept names the socket that a sweep finds.
            const auto answer = std::find_if(network.sent.rbegin(), network.sent.rend(), [&](const MemoryNetwork::Sent& d) {
                return d.to == player_port && d.bytes.size() > 9 && d.bytes[9] == NET_DGC_ACCEPT;
            });
            ASSERT_NE(answer, network.sent.rend());
            NetAddress named{};
            std::memcpy(&named, answer->bytes.data() + NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER, sizeof named);
            network.inject(memory_port(named), player_port,
                           raw_datagram(NET_DGSEQUENCED | 1, raw_record(NET_DGM_KEEPALIVE, 0, 0, {})));
            length = sizeof request;
            swept = server.accept(request, &length);
            ASSERT_NE(swept, nullptr);
        }
        handshake(400);
        ASSERT_NE(cs, nullptr);
        ASSERT_NE(ss, nullptr);
        EXPECT_EQ(memory_port(static_cast<DatagramSocket*>(cs)->peer()), static_cast<MemorySocket*>(ss)->port);
        EXPECT_FALSE(capture.contains("Datagram: Rejected (protocol version mismatch)"));
        client.close_socket(cs);
        server.close_socket(ss);
        if (swept != nullptr) {
            // Its holder learns that the connection is lost, and closes it as usual.
            EXPECT_EQ(swept->state, NET_SOCKET_LOST);
            server.close_socket(swept);
        }
        purge_links();
    }
}

// 0 is what stands in a plain accept where the echo would be.
TEST_F(HandshakeTest, ARequestValueIsNeverZero)
{
    client.random_source = [] { return 0u; };
    ASSERT_EQ(connect(&cs), NET_OK);
    EXPECT_NE(client.first_link()->nonce, 0u);
    inject_accept(4242, 0, 0, 0);
    ASSERT_EQ(connect(&cs), NET_OK);
    EXPECT_EQ(client.first_link()->state, DGLINK_CONNECTING);
}

// 5,000 forged requests a second for ten seconds, of both forms and of another
// version, each from a new address, while a real client connects.
TEST_F(HandshakeTest, ForgedRequestsFromManyAddressesLeaveTheRealClientItsPlace)
{
    network.log_sent = false;
    std::map<uint16_t, int64_t> received_from; // bytes the server got from each forged port
    int64_t sent_to_forged = 0;
    network.drop = [&](const MemoryNetwork::Sent& s) {
        if (s.from != 0 && received_from.count(s.to) != 0) {
            sent_to_forged += static_cast<int64_t>(s.bytes.size());
            return true; // nobody is there
        }
        return false;
    };
    ImpairmentRandom random(11);
    const auto forge = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const auto port = static_cast<uint16_t>(2000 + random.next() % 60000);
            std::vector<uint8_t> block = PLAYER_REQUEST;
            const uint32_t kind = random.next() % 3;
            if (kind == 1) {
                block.resize(PLAYER_REQUEST.size() + NET_DGTRAILER_SIZE);
                datagram_trailer_write(block.data() + PLAYER_REQUEST.size(),
                                       {static_cast<uint32_t>(random.next()), static_cast<uint32_t>(random.next()), static_cast<uint32_t>(random.next()),
                                        static_cast<uint64_t>(random.next()) << 32 | random.next()});
            }
            std::vector<uint8_t> payload = le32_bytes({kind == 2 ? 3u : NET_DGPROTOCOL_VERSION});
            payload.insert(payload.end(), block.begin(), block.end());
            const std::vector<uint8_t> d = raw_datagram(
                NET_DGSEQUENCED,
                raw_record(NET_DGM_CONTROL, NET_DGC_REQUEST, static_cast<int32_t>(payload.size()) * 8, payload));
            received_from[port] += static_cast<int64_t>(d.size());
            network.inject(LISTEN_PORT, port, d);
        }
    };
    const int64_t rss_before = resident_kb();
    constexpr int PER_FRAME = 50; // frames of 10 ms
    int frames_to_join = -1;
    int most_links = 0;
    int32_t most_ports = 0;
    int32_t most_unproven = 0;
    int handed_out = 0;
    for (int frame = 0; frame < 1000; ++frame) {
        forge(PER_FRAME / 2);
        if (cs == nullptr) {
            connect(&cs);
        }
        forge(PER_FRAME - PER_FRAME / 2);
        for (;;) {
            uint8_t request[64];
            int32_t length = sizeof request;
            NetSocket* const s = server.accept(request, &length);
            if (s == nullptr) {
                break;
            }
            ++handed_out;
            const bool real = length == static_cast<int32_t>(PLAYER_REQUEST.size()) &&
                              std::memcmp(request, PLAYER_REQUEST.data(), PLAYER_REQUEST.size()) == 0;
            if (real && ss == nullptr) {
                ss = s;
            } else {
                server.close_socket(s);
            }
        }
        if (cs != nullptr && ss != nullptr && frames_to_join < 0) {
            frames_to_join = frame + 1;
        }
        int links = 0;
        for (const DatagramLink* l = server.first_link(); l != nullptr; l = l->next) {
            ++links;
        }
        most_links = std::max(most_links, links);
        most_ports = std::max(most_ports, network.ports_bound());
        most_unproven = std::max(most_unproven, server.unproven());
        advance(0.01);
    }
    int64_t forged_bytes = 0;
    for (const auto& [port, bytes] : received_from) {
        forged_bytes += bytes;
    }
    RecordProperty("frames_to_join", frames_to_join);
    RecordProperty("handed_out", handed_out);
    RecordProperty("bytes_from_forged", std::to_string(forged_bytes));
    RecordProperty("bytes_to_forged", std::to_string(sent_to_forged));
    RecordProperty("rss_growth_kb", std::to_string(resident_kb() - rss_before));
    RecordProperty("most_links", most_links);
    RecordProperty("most_sockets", most_ports);
    // What the flood holds stays small whatever its length.
    EXPECT_LE(most_unproven, DGLINK_UNPROVEN_MAX);
    EXPECT_LE(most_links, DGLINK_REFUSED_MAX + DGLINK_UNPROVEN_MAX + 1);
    EXPECT_LE(most_ports, 3 + DGLINK_UNPROVEN_MAX);
    EXPECT_GE(frames_to_join, 1);
    EXPECT_LE(frames_to_join, 200); // within two seconds
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(handed_out, 1);
    // The connection works.
    ASSERT_EQ(write(static_cast<DatagramSocket*>(cs), 48, NET_STREAM_RELIABLE, {9}), NET_OK);
    cs->message_send();
    EXPECT_EQ(read_all(static_cast<DatagramSocket*>(ss)).size(), 1u);
    // Addresses that never answered got less than they sent.
    EXPECT_GT(server.challenges, 10000);
    EXPECT_LE(sent_to_forged, forged_bytes);
    network.drop = nullptr;
}

// A client that quits while it joins cancels its attempt, also when the
// server's accept came in the frame before and the client has not taken
// its socket yet: the attempt is gone, with no error.
TEST_F(HandshakeTest, AJoinCancelledOnceTheAcceptCameLeavesNothingAndSaysNoError)
{
    const DatagramLink* link = nullptr;
    for (int n = 0; n < 20 && (link == nullptr || link->state != DGLINK_ACCEPTED); ++n) {
        ASSERT_EQ(connect(&cs), NET_OK);
        link = client.first_link();
        uint8_t request[64];
        int32_t length = sizeof request;
        NetSocket* const s = server.accept(request, &length);
        ss = s != nullptr ? s : ss;
        advance(0.01);
    }
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->state, DGLINK_ACCEPTED);
    capture.clear();
    EXPECT_EQ(client.connect_cancel("mem:1", PLAYER_REQUEST.data(), static_cast<int32_t>(PLAYER_REQUEST.size())),
              NET_OK);
    EXPECT_EQ(client.first_link(), nullptr);
    EXPECT_FALSE(capture.contains("Can't cancel")) << capture.contains("Error");
    if (ss != nullptr) {
        server.close_socket(ss);
    }
}

// A player who gave up before the server took its request never answers the
// accept the server then sends: the place is freed after the accept's four
// unanswered sends (a second apart), not after the 30-s silence. A player who
// answers keeps its connection however quiet it is after.
TEST_F(HandshakeTest, AnAcceptNobodyAnswersIsDroppedAfterItsSends)
{
    struct Case {
        const char* name;
        bool client_answers;
        double lost_after; // seconds after the accept, 0: never within the run
    };
    const Case cases[] = {
        {"the client gave up", false, 4.0},
        {"the client acknowledges the accept", true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.drop_links();
        client.drop_links();
        ASSERT_EQ(server.open_listening(true), NET_OK);
        cs = nullptr;
        ss = nullptr;
        handshake();
        ASSERT_NE(cs, nullptr);
        ASSERT_NE(ss, nullptr);
        auto* const served = static_cast<DatagramSocket*>(ss);
        ASSERT_EQ(write(served, 1, NET_STREAM_RELIABLE, {'h', 'i'}), NET_OK);
        ASSERT_EQ(served->message_send(), NET_OK);
        double lost_at = -1.0;
        for (double t = 0.0; t < 12.0 && lost_at < 0.0; t += 0.05) {
            advance(0.05);
            if (c.client_answers) {
                (void)read_all(static_cast<DatagramSocket*>(cs));
                (void)cs->message_send();
            }
            (void)read_all(served);
            (void)served->message_send();
            lost_at = served->state == NET_SOCKET_LOST ? t + 0.05 : -1.0;
        }
        if (c.lost_after > 0.0) {
            EXPECT_NEAR(lost_at, c.lost_after, 0.1);
            NetPeerInfo info;
            ASSERT_TRUE(served->peer_info(&info));
            EXPECT_GE(info.reliable_sends, NET_DGANSWER_SENDS);
        } else {
            EXPECT_LT(lost_at, 0.0);
            EXPECT_EQ(served->unacknowledged(), 0);
        }
        server.close_socket(ss);
        ss = nullptr;
    }
}

// The client's first reliable datagrams go to the server's port, which a
// flood may fill: one lost goes again after the handshake's round trip (at
// least NET_DGRESEND_MIN), not after a whole second as before any was
// acknowledged; and to a far server, whose answers cross the client's
// quick repeated requests, none goes again before its acknowledgement can come.
TEST_F(HandshakeTest, AClientsFirstReliableDatagramsGoAgainAfterTheHandshakesRoundTrip)
{
    struct Case {
        const char* name;
        double delay; // seconds each way
        bool lose_first_send;
        double got_from, got_before; // when the server has the datagram
        int32_t resent;
    };
    const Case cases[] = {
        {"near, first send lost", 0.0, true, NET_DGRESEND_MIN, NET_DGRESEND_TIME / 2, 1},
        {"far (0.6 s round trip), nothing lost", 0.3, false, 0.3, 0.4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.drop_links();
        client.drop_links();
        ASSERT_EQ(server.open_listening(true), NET_OK);
        network.impairment = Impairment(ImpairmentSettings{0.0, 0.0, 0.0, c.delay});
        cs = nullptr;
        ss = nullptr;
        handshake(400);
        ASSERT_NE(cs, nullptr);
        ASSERT_NE(ss, nullptr);
        auto* const client_socket = static_cast<DatagramSocket*>(cs);
        auto* const served = static_cast<DatagramSocket*>(ss);
        (void)read_all(served);
        const uint16_t client_port = static_cast<MemorySocket*>(client_socket)->port;
        ASSERT_EQ(write(client_socket, 1, NET_STREAM_RELIABLE, {'h', 'i'}), NET_OK);
        if (c.lose_first_send) {
            network.drop = [client_port](const MemoryNetwork::Sent& s) { return s.from == client_port; };
        }
        ASSERT_EQ(cs->message_send(), NET_OK);
        network.drop = nullptr;
        double got_at = -1.0;
        for (double t = 0.0; t < 2.0; t += 0.05) {
            advance(0.05);
            (void)read_all(client_socket);
            (void)cs->message_send();
            if (got_at < 0.0 && !read_all(served).empty()) {
                got_at = t + 0.05;
            }
            (void)ss->message_send();
        }
        EXPECT_GE(got_at, c.got_from - 0.01);
        EXPECT_LT(got_at, c.got_before);
        EXPECT_EQ(client_socket->resent, c.resent);
        EXPECT_EQ(client_socket->unacknowledged(), 0);
        client.close_socket(cs);
        server.close_socket(ss);
    }
}

// A request of this engine's form from `port`, carrying `cookie` (0: none yet).
std::vector<uint8_t> trailer_request(uint16_t port, uint64_t cookie)
{
    std::vector<uint8_t> payload = le32_bytes({NET_DGPROTOCOL_VERSION});
    payload.insert(payload.end(), PLAYER_REQUEST.begin(), PLAYER_REQUEST.end());
    uint8_t trailer[NET_DGTRAILER_SIZE];
    datagram_trailer_write(trailer, {0x1000u + port, 7u, 9u, cookie});
    payload.insert(payload.end(), trailer, trailer + sizeof trailer);
    return raw_datagram(NET_DGSEQUENCED,
                        raw_record(NET_DGM_CONTROL, NET_DGC_REQUEST, static_cast<int32_t>(payload.size()) * 8, payload));
}

// Forged requests beyond the budget of answers to strangers go unanswered
// (each answer costs more than the request), while a request that echoes
// its challenge is answered and handed out whatever the flood.
TEST_F(HandshakeTest, AFloodOfStrangersGetsItsBudgetOfAnswersAndAProvenRequestGetsIn)
{
    constexpr uint16_t REAL = 999;
    const auto answers_to = [&](uint16_t port, int subtype) {
        std::vector<std::vector<uint8_t>> got;
        for (const MemoryNetwork::Sent& d : network.sent) {
            if (d.to == port && d.bytes.size() > 9 && d.bytes[8] == NET_DGM_CONTROL && d.bytes[9] == subtype) {
                got.push_back(d.bytes);
            }
        }
        return got;
    };
    const auto accept_all = [&] {
        int handed = 0;
        uint8_t request[64];
        int32_t length = sizeof request;
        for (NetSocket* s = server.accept(request, &length); s != nullptr; s = server.accept(request, &length)) {
            ++handed;
            length = sizeof request;
        }
        return handed;
    };
    network.inject(LISTEN_PORT, REAL, trailer_request(REAL, 0));
    EXPECT_EQ(accept_all(), 0);
    const std::vector<std::vector<uint8_t>> challenge = answers_to(REAL, NET_DGC_CHALLENGE);
    ASSERT_EQ(challenge.size(), 1u);
    const uint8_t* const c = challenge[0].data() + NET_DATAGRAM_HEADER + NET_DGRECORD_HEADER;
    const uint64_t cookie = static_cast<uint64_t>(read_le32(c + 8)) << 32 | read_le32(c + 4);

    // Twice the burst at one instant, then the real client's echo.
    const int32_t before = server.challenges;
    constexpr int FORGED = 2 * static_cast<int>(DGLINK_STRANGER_BURST);
    for (int i = 0; i < FORGED; ++i) {
        const auto port = static_cast<uint16_t>(2000 + i);
        network.inject(LISTEN_PORT, port, trailer_request(port, 0));
    }
    network.inject(LISTEN_PORT, REAL, trailer_request(REAL, cookie));
    EXPECT_EQ(accept_all(), 1);
    EXPECT_EQ(answers_to(REAL, NET_DGC_ACCEPT).size(), 1u);
    EXPECT_LE(server.challenges - before, static_cast<int32_t>(DGLINK_STRANGER_BURST));
    EXPECT_GE(server.unanswered, FORGED - static_cast<int64_t>(DGLINK_STRANGER_BURST));

    // The budget comes back with time: a second later strangers are answered again.
    advance(1.0);
    const int32_t later = server.challenges;
    for (int i = 0; i < 10; ++i) {
        const auto port = static_cast<uint16_t>(5000 + i);
        network.inject(LISTEN_PORT, port, trailer_request(port, 0));
    }
    (void)accept_all();
    EXPECT_EQ(server.challenges - later, 10);
}

// Under a flood that spends the budget, a request dropped unanswered is
// answered when it comes again from its address within a few seconds, as a
// real client's does; one that comes back later is a stranger again.
TEST_F(HandshakeTest, UnderAFloodARequestThatComesAgainIsAnswered)
{
    const auto challenged = [&](uint16_t port) {
        for (const MemoryNetwork::Sent& d : network.sent) {
            if (d.to == port && d.bytes.size() > 9 && d.bytes[8] == NET_DGM_CONTROL && d.bytes[9] == NET_DGC_CHALLENGE) {
                return true;
            }
        }
        return false;
    };
    uint16_t next_forged = 2000;
    // Forged requests enough to spend all the budget can hold.
    const auto flood = [&] {
        const int n = static_cast<int>(DGLINK_STRANGER_BURST) + 10;
        for (int i = 0; i < n; ++i, ++next_forged) {
            network.inject(LISTEN_PORT, next_forged, trailer_request(next_forged, 0));
        }
        uint8_t request[64];
        int32_t length = sizeof request;
        (void)server.accept(request, &length);
    };
    constexpr uint16_t SOON = 999;
    constexpr uint16_t LATE = 998;
    flood();
    network.inject(LISTEN_PORT, SOON, trailer_request(SOON, 0));
    network.inject(LISTEN_PORT, LATE, trailer_request(LATE, 0));
    flood();
    EXPECT_FALSE(challenged(SOON));
    EXPECT_FALSE(challenged(LATE));
    const int64_t dropped = server.unanswered;

    advance(DGLINK_QUICK_PERIOD);
    flood();
    network.inject(LISTEN_PORT, SOON, trailer_request(SOON, 0));
    flood();
    EXPECT_TRUE(challenged(SOON));
    EXPECT_EQ(server.retries_answered, 1);

    advance(DGLINK_RETRY_WINDOW + 1.0);
    flood();
    network.inject(LISTEN_PORT, LATE, trailer_request(LATE, 0));
    flood();
    EXPECT_FALSE(challenged(LATE));
    EXPECT_EQ(server.retries_answered, 1);
    EXPECT_GT(server.unanswered, dropped);
}

} // namespace
