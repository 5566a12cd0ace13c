#include "datagram_fixture.h"

namespace {

using DatagramSocketTest = DatagramTest;

std::vector<uint8_t> filled(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return v;
}

// A reliable datagram of the given id carrying one reliable record.
std::vector<uint8_t> reliable_datagram(uint32_t id, int message_id, const std::vector<uint8_t>& payload)
{
    return raw_datagram(id, raw_record(NET_STREAM_RELIABLE, message_id, static_cast<int32_t>(payload.size()) * 8, payload));
}

TEST_F(DatagramSocketTest, ReliableRecordsSpreadOverTheRing)
{
    connect_pair();
    network.log_sent = true;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(write(a, 10 + i, NET_STREAM_RELIABLE, filled(2996, static_cast<uint8_t>(i))), NET_OK);
        if (i == 1) {
            EXPECT_EQ(a->out_ring()[0].state, NET_DGBOS_PREPARED);
            EXPECT_EQ(a->out_ring()[0].fill, 8 + 6000);
        }
    }
    EXPECT_EQ(a->out_ring()[0].state, NET_DGBOS_FINISHED);
    EXPECT_EQ(a->out_ring()[0].fill, 7800);
    EXPECT_EQ(a->out_ring()[1].state, NET_DGBOS_PREPARED);
    EXPECT_EQ(a->out_ring()[1].fill, 8 + 1208);
    a->message_send();
    ASSERT_EQ(network.sent.size(), 2u);
    EXPECT_EQ(network.sent[0].bytes.size(), 7800u);
    EXPECT_EQ(network.sent[1].bytes.size(), 1216u);
    EXPECT_EQ(a->out_ring()[1].state, NET_DGBOS_FINISHED);

    const std::vector<Received> got = read_all(b);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].id, 10 + i);
        EXPECT_EQ(got[i].bits, 2996 * 8);
        EXPECT_EQ(got[i].bytes, filled(2996, static_cast<uint8_t>(i)));
    }
}

TEST_F(DatagramSocketTest, RingRoomEndsAtTheFirstUnacknowledgedBuffer)
{
    connect_pair();
    // Fifteen records of 7792 bytes fill buffers 0-14 exactly.
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(7788, 1)), NET_OK);
    }
    a->message_send();
    // Buffers 1-4 are acknowledged, buffer 0 is not: they do not count.
    network.inject(a->port, b->port, raw_datagram(NET_DGSEQUENCED | 1, raw_record(NET_DGM_ACK, 4, 128, le32_bytes({1, 2, 3, 4}))));
    a->receive();
    EXPECT_EQ(a->out_ring()[2].state, NET_DGBOS_ACKED);
    EXPECT_EQ(a->out_ring()[0].state, NET_DGBOS_FINISHED);
    EXPECT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(7789, 1)), NET_BUSY);
    EXPECT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(7788, 1)), NET_OK);
}

TEST_F(DatagramSocketTest, MessageLengthLimits)
{
    connect_pair();
    EXPECT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(7995, 3)), NET_OK);
    EXPECT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(7996, 3)), NET_DAMAGED);
    EXPECT_TRUE(capture.contains("Datagram: Bad reliable message length 64000"));
    // Unreliable: header and payload fit in one datagram's 7792 payload bytes.
    EXPECT_EQ(write(a, 2, NET_STREAM_UNRELIABLE, filled(7788, 4)), NET_OK);
    EXPECT_EQ(write(a, 2, NET_STREAM_UNRELIABLE, filled(7789, 4)), NET_WRITE_FAILED);
    a->message_send();
    const std::vector<Received> got = read_all(b);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, filled(7788, 4)); // unreliable records come before the next reliable one
    EXPECT_EQ(got[1].bytes, filled(7995, 3));
}

TEST_F(DatagramSocketTest, WritingNeedsAConnectionAndOneOpenMessage)
{
    connect_pair();
    NetStreamOut first;
    NetStreamOut second;
    ASSERT_EQ(a->message_begin(&first, 1, NET_STREAM_RELIABLE), NET_OK);
    EXPECT_EQ(a->message_begin(&second, 1, NET_STREAM_RELIABLE), NET_BUSY);
    EXPECT_EQ(a->message_end(&second), NET_MISMATCH);
    EXPECT_TRUE(capture.contains("Datagram: NetStreamOut mismatch in message_end()"));
    EXPECT_EQ(a->message_end(&first), NET_OK);

    MemorySocket* const lone = static_cast<MemorySocket*>(protocol.create_socket(false));
    NetStreamIn in;
    int id = 0;
    EXPECT_EQ(lone->message_begin(&first, 1, NET_STREAM_UNRELIABLE), NET_NOT_CONNECTED);
    EXPECT_EQ(lone->read(&in, &id, nullptr), NET_NOT_CONNECTED);
    EXPECT_TRUE(capture.contains("Datagram: Tried to write to an unconnected socket"));
    EXPECT_TRUE(capture.contains("Datagram: Tried to read from an unconnected socket"));
    lone->protocol = nullptr;
    delete lone;
}

TEST_F(DatagramSocketTest, UnacknowledgedDatagramIsResentEverySecond)
{
    connect_pair();
    network.log_sent = true;
    network.drop = [](const MemoryNetwork::Sent&) { return true; };
    ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(10, 1)), NET_OK);
    a->message_send();
    EXPECT_EQ(a->traffic[NET_TRAFFIC_RELIABLE_OUT].messages, 1);
    advance(0.99);
    a->message_send();
    EXPECT_EQ(a->traffic[NET_TRAFFIC_RELIABLE_OUT].messages, 1);
    advance(0.02);
    a->message_send();
    EXPECT_EQ(a->traffic[NET_TRAFFIC_RELIABLE_OUT].messages, 2);
    network.drop = nullptr;
    advance(1.01);
    a->message_send();
    EXPECT_EQ(read_all(b).size(), 1u);
    b->message_send(); // the acknowledgement
    a->receive();
    EXPECT_EQ(a->out_ring()[0].state, NET_DGBOS_ACKED);
    advance(2.0);
    a->message_send();
    EXPECT_EQ(a->traffic[NET_TRAFFIC_RELIABLE_OUT].messages, 3);
    EXPECT_EQ(a->resent, 2);
    // A new datagram's first sending is not a resend.
    ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(10, 2)), NET_OK);
    a->message_send();
    EXPECT_EQ(a->traffic[NET_TRAFFIC_RELIABLE_OUT].messages, 4);
    EXPECT_EQ(a->resent, 2);
}

// Between two ends of this engine a datagram is sent again after the round
// trip measured so far (at least 0.2 s), doubling up to a second.
TEST_F(DatagramSocketTest, BetweenTaggedEndsALostDatagramIsSentAgainAfterTheRoundTrip)
{
    connect_pair();
    tag_pair();
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(10, 1)), NET_OK);
        a->message_send();
        advance(0.025);
        ASSERT_EQ(read_all(b).size(), 1u);
        b->message_send();
        advance(0.025);
        a->receive();
        ASSERT_EQ(a->unacknowledged(), 0);
    }
    network.drop = [](const MemoryNetwork::Sent&) { return true; };
    ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(10, 2)), NET_OK);
    a->message_send();
    const int32_t first = a->traffic[NET_TRAFFIC_RELIABLE_OUT].messages;
    // Seconds after the last sending: not yet, then sent again.
    const double waits[][2] = {{0.19, 0.02}, {0.39, 0.02}, {0.79, 0.02}, {0.99, 0.02}, {0.99, 0.02}};
    int32_t sends = first;
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait[0]);
        advance(wait[0]);
        a->message_send();
        EXPECT_EQ(a->traffic[NET_TRAFFIC_RELIABLE_OUT].messages, sends);
        advance(wait[1]);
        a->message_send();
        EXPECT_EQ(a->traffic[NET_TRAFFIC_RELIABLE_OUT].messages, ++sends);
    }
}

// A sequenced datagram that comes after a later one: between two ends of this
// engine its acknowledgement is still taken and only its unreliable records
// are dropped; on a plain connection it is dropped whole.
TEST_F(DatagramSocketTest, ALateDatagramsAcknowledgementIsTakenBetweenTaggedEnds)
{
    for (const bool tagged : {true, false}) {
        SCOPED_TRACE(tagged ? "tagged" : "plain");
        connect_pair();
        if (tagged) {
            tag_pair();
        }
        ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, {1}), NET_OK);
        a->message_send();
        ASSERT_EQ(read_all(b).size(), 1u);
        std::vector<std::vector<uint8_t>> held;
        network.drop = [&](const MemoryNetwork::Sent& d) {
            held.push_back(d.bytes);
            return true;
        };
        ASSERT_EQ(write(b, 50, NET_STREAM_UNRELIABLE, {6}), NET_OK);
        b->message_send(); // with the acknowledgement
        ASSERT_EQ(write(b, 50, NET_STREAM_UNRELIABLE, {7}), NET_OK);
        b->message_send();
        network.drop = nullptr;
        ASSERT_EQ(held.size(), 2u);
        network.inject(a->port, b->port, held[1]);
        network.inject(a->port, b->port, held[0]);
        const std::vector<Received> got = read_all(a);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, std::vector<uint8_t>{7});
        EXPECT_EQ(a->unacknowledged(), tagged ? 0 : 1);
        EXPECT_EQ(a->late, tagged ? 1 : 0);
        close_pair();
    }
}

// Someone who reads a tagged connection's traffic but missed its handshake
// can send its datagrams again: no message is delivered twice.
TEST_F(DatagramSocketTest, ATaggedDatagramSentAgainIsNeverDeliveredTwice)
{
    connect_pair();
    tag_pair();
    network.log_sent = true;
    int delivered = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, {static_cast<uint8_t>(i)}), NET_OK);
        ASSERT_EQ(write(a, 2, NET_STREAM_UNRELIABLE, {static_cast<uint8_t>(i)}), NET_OK);
        a->message_send();
        delivered += static_cast<int>(read_all(b).size());
        b->message_send();
        a->receive();
    }
    EXPECT_EQ(delivered, 10);
    const std::vector<MemoryNetwork::Sent> seen = network.sent;
    for (const MemoryNetwork::Sent& d : seen) {
        if (d.from == a->port) {
            network.inject(b->port, a->port, d.bytes);
        }
    }
    EXPECT_TRUE(read_all(b).empty());
    EXPECT_EQ(b->unverified, 0);
    EXPECT_EQ(b->state, NET_SOCKET_USABLE);
}

// The tag goes behind the datagram within the size the transport carries.
TEST_F(DatagramSocketTest, ATaggedDatagramKeepsToTheDatagramSize)
{
    connect_pair();
    tag_pair();
    network.log_sent = true;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(write(a, 10 + i, NET_STREAM_RELIABLE, filled(2996, static_cast<uint8_t>(i))), NET_OK);
    }
    EXPECT_EQ(a->out_ring()[0].fill, 7800 - NET_DGTAG_SIZE);
    a->message_send();
    ASSERT_EQ(network.sent.size(), 2u);
    EXPECT_EQ(network.sent[0].bytes.size(), 7800u);
    EXPECT_EQ(read_all(b).size(), 3u);
    // The largest unreliable message fits with the tag; one byte more does not.
    const int32_t room = 7800 - NET_DATAGRAM_HEADER - NET_DGTAG_SIZE - NET_DGRECORD_HEADER;
    EXPECT_EQ(write(a, 20, NET_STREAM_UNRELIABLE, filled(static_cast<size_t>(room), 3)), NET_OK);
    EXPECT_NE(write(a, 20, NET_STREAM_UNRELIABLE, filled(static_cast<size_t>(room) + 1, 3)), NET_OK);
    a->message_send();
    EXPECT_EQ(network.sent.back().bytes.size(), 7800u);
    EXPECT_EQ(read_all(b).size(), 1u);
}

TEST_F(DatagramSocketTest, LostAndStaleSequencedDatagrams)
{
    connect_pair();
    const std::vector<uint8_t> keepalive = raw_record(NET_DGM_KEEPALIVE, 0, 0, {});
    for (const uint32_t n : {1u, 2u, 5u}) {
        network.inject(b->port, a->port, raw_datagram(NET_DGSEQUENCED | n, keepalive));
    }
    b->receive();
    EXPECT_EQ(b->lost, 2);
    EXPECT_TRUE(capture.contains("Datagram: 2 datagram(s) lost"));
    network.inject(b->port, a->port, raw_datagram(NET_DGSEQUENCED | 4, raw_record(NET_STREAM_UNRELIABLE, 9, 8, {1})));
    EXPECT_TRUE(read_all(b).empty());
    EXPECT_TRUE(capture.contains("Datagram: Got a stale datagram"));
}

TEST_F(DatagramSocketTest, SequenceNumbersFarAheadAreDamaged)
{
    struct Case {
        const char* why;
        uint32_t ahead; // the first one's number beyond the expected one
        int count;      // datagrams in a row from there
        bool accepted;
    };
    const Case cases[] = {
        {"a burst of losses the window still covers", NET_DGSEQUENCE_WINDOW, 1, true},
        {"just beyond the window", NET_DGSEQUENCE_WINDOW + 1, 1, false},
        {"forged half the number space away", 0x40000000u - 2, 1, false},
        {"a forged pair half the number space away", 0x40000000u - 3, 2, false},
    };
    const std::vector<uint8_t> keepalive = raw_record(NET_DGM_KEEPALIVE, 0, 0, {});
    for (const Case& c : cases) {
        connect_pair();
        // The real peer's first datagram: the next one expected is 2.
        ASSERT_EQ(write(a, 9, NET_STREAM_UNRELIABLE, {1}), NET_OK);
        a->message_send();
        ASSERT_EQ(read_all(b).size(), 1u) << c.why;
        for (int i = 0; i < c.count; ++i) {
            network.inject(b->port, a->port, raw_datagram(NET_DGSEQUENCED | (2 + c.ahead + i), keepalive));
        }
        b->receive();
        EXPECT_EQ(b->dropped, c.accepted ? 0 : c.count) << c.why;
        EXPECT_EQ(b->lost, c.accepted ? static_cast<int32_t>(c.ahead) : 0) << c.why;
        // The real peer's next datagram and a reliable message still get through.
        ASSERT_EQ(write(a, 9, NET_STREAM_UNRELIABLE, {2}), NET_OK);
        ASSERT_EQ(write(a, 10, NET_STREAM_RELIABLE, {3}), NET_OK);
        a->message_send();
        const std::vector<Received> got = read_all(b);
        if (c.accepted) {
            ASSERT_EQ(got.size(), 1u) << c.why; // the unreliable one is stale now
            EXPECT_EQ(got[0].id, 10) << c.why;
        } else {
            ASSERT_EQ(got.size(), 2u) << c.why;
            EXPECT_EQ(got[0].bytes, std::vector<uint8_t>{2}) << c.why;
            EXPECT_EQ(got[1].bytes, std::vector<uint8_t>{3}) << c.why;
        }
        close_pair();
    }
}

TEST_F(DatagramSocketTest, AFarDatagramIsTakenWhenTheNextOneFollowsIt)
{
    struct Case {
        const char* why;
        int64_t after_far; // the second datagram's number relative to the far one
        bool quiet;        // nothing came from the peer's own stream for a while
        bool taken;
    };
    const Case cases[] = {
        {"the peer's next datagram", 1, true, true},
        {"a few lost between the two", NET_DGFOLLOW_GAP, true, true},
        {"the same number again", 0, true, false},
        {"a number before it", -1, true, false},
        {"too far behind it for the peer's next", NET_DGFOLLOW_GAP + 1, true, false},
        {"the next one while the peer's own stream is live", 1, false, false},
    };
    const uint32_t far = 2 + NET_DGSEQUENCE_WINDOW + 100;
    for (const Case& c : cases) {
        connect_pair();
        if (c.quiet) {
            advance(NET_DGQUIET_TIME + 0.1);
        } else {
            // The peer's stream was heard from a moment ago.
            network.inject(b->port, a->port, raw_datagram(NET_DGSEQUENCED | 1, raw_record(NET_DGM_KEEPALIVE, 0, 0, {})));
            b->receive();
            advance(NET_DGQUIET_TIME / 2);
        }
        const uint32_t second = static_cast<uint32_t>(far + c.after_far);
        network.inject(b->port, a->port, raw_datagram(NET_DGSEQUENCED | far, raw_record(NET_STREAM_UNRELIABLE, 1, 8, {1})));
        network.inject(b->port, a->port, raw_datagram(NET_DGSEQUENCED | second, raw_record(NET_STREAM_UNRELIABLE, 2, 8, {2})));
        const std::vector<Received> got = read_all(b);
        if (c.taken) {
            ASSERT_EQ(got.size(), 2u) << c.why;
            EXPECT_EQ(got[0].id, 1) << c.why;
            EXPECT_EQ(got[1].id, 2) << c.why;
            EXPECT_EQ(b->lost, static_cast<int32_t>(second - 1 - 1)) << c.why;
            EXPECT_EQ(b->dropped, 0) << c.why;
        } else {
            EXPECT_TRUE(got.empty()) << c.why;
            EXPECT_EQ(b->lost, 0) << c.why;
            EXPECT_EQ(b->dropped, 2) << c.why;
        }
        close_pair();
    }
}

TEST_F(DatagramSocketTest, ALivePeerIsFollowedPastALossBurst)
{
    connect_pair();
    ASSERT_EQ(write(a, 9, NET_STREAM_UNRELIABLE, {0}), NET_OK);
    a->message_send();
    ASSERT_EQ(read_all(b).size(), 1u);
    // A stall on the way: 4,196 of the peer's datagrams in a row are lost.
    int to_lose = 4196;
    network.drop = [&](const MemoryNetwork::Sent&) { return to_lose-- > 0; };
    for (int i = 0; i < 4196; ++i) {
        ASSERT_EQ(write(a, 9, NET_STREAM_UNRELIABLE, {1}), NET_OK);
        a->message_send();
    }
    EXPECT_TRUE(read_all(b).empty());
    network.drop = nullptr;
    // Then one a second for longer than the time-out.
    std::vector<uint8_t> delivered;
    for (int second = 0; second < 31; ++second) {
        advance(1.0);
        ASSERT_EQ(write(a, 10, NET_STREAM_UNRELIABLE, {static_cast<uint8_t>(second)}), NET_OK);
        a->message_send();
        for (const Received& m : read_all(b)) {
            delivered.push_back(m.bytes.at(0));
        }
        // The first one after the burst waits for the next to vouch for it.
        EXPECT_EQ(delivered.size(), static_cast<size_t>(second == 0 ? 0 : second + 1));
    }
    std::vector<uint8_t> expected(31);
    for (int i = 0; i < 31; ++i) {
        expected[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(b->state, NET_SOCKET_USABLE);
    EXPECT_FALSE(capture.contains("Datagram: Connection timed out"));
    EXPECT_EQ(b->lost, 4196);
    EXPECT_EQ(b->dropped, 0);
}

// A live peer that sends a message of a running count every 1/20 s, a forger
// who speaks with its address, and what the other end takes from both.
class LivePeerTest : public DatagramTest {
protected:
    static constexpr int LIVE_ID = 10;
    static constexpr int FORGED_ID = 66;
    static constexpr double PERIOD = 1.0 / 20.0;

    void start()
    {
        close_pair();
        connect_pair();
        sent = 0;
        delivered.clear();
        forged = 0;
    }

    // The peer's next message, without anyone reading.
    void send_live()
    {
        ASSERT_EQ(write(a, LIVE_ID, NET_STREAM_UNRELIABLE, le32_bytes({sent})), NET_OK);
        ++sent;
        a->message_send();
    }

    // The peer's next message a period after the last, and everything read then.
    void tick()
    {
        advance(PERIOD);
        send_live();
        for (const Received& m : read_all(b)) {
            if (m.id == LIVE_ID) {
                delivered.push_back(read_le32(m.bytes.data()));
            } else {
                ++forged;
            }
        }
    }

    void forge(uint32_t number)
    {
        network.inject(b->port, a->port,
                       raw_datagram(NET_DGSEQUENCED | number, raw_record(NET_STREAM_UNRELIABLE, FORGED_ID, 8, {0xEE})));
    }

    static std::vector<uint32_t> counts(uint32_t from, uint32_t to)
    {
        std::vector<uint32_t> v;
        for (uint32_t i = from; i < to; ++i) {
            v.push_back(i);
        }
        return v;
    }

    uint32_t sent = 0;
    std::vector<uint32_t> delivered;
    int forged = 0;
};

TEST_F(LivePeerTest, ForgedRunsFarAheadAreNeverDelivered)
{
    struct Case {
        const char* why;
        bool near_top; // else a moderate jump beyond the window
        int count;
        bool spread; // one between each two of the peer's own, else back to back
    };
    const Case cases[] = {
        {"a pair half the number space away", true, 2, false},
        {"a pair half the number space away, between the peer's own", true, 2, true},
        {"three a moderate jump ahead", false, 3, false},
        {"three a moderate jump ahead, between the peer's own", false, 3, true},
    };
    constexpr int TICKS = 40 * 20; // longer than the time-out
    constexpr int FORGED_AT = 100;
    for (const Case& c : cases) {
        start();
        capture.clear();
        uint32_t first = 0;
        for (int n = 0; n < TICKS; ++n) {
            if (n == FORGED_AT) {
                first = c.near_top ? (a->sequence() + 0x40000000u) & NET_DGNUMBER_MASK
                                   : a->sequence() + NET_DGSEQUENCE_WINDOW + 1000;
            }
            const int k = n - FORGED_AT;
            if (k >= 0 && k < c.count && c.spread) {
                forge(first + static_cast<uint32_t>(k));
            }
            if (k == 0 && !c.spread) {
                for (int i = 0; i < c.count; ++i) {
                    forge(first + static_cast<uint32_t>(i));
                }
            }
            tick();
        }
        EXPECT_EQ(forged, 0) << c.why;
        EXPECT_EQ(delivered, counts(0, TICKS)) << c.why;
        EXPECT_EQ(b->dropped, c.count) << c.why;
        EXPECT_EQ(b->lost, 0) << c.why;
        EXPECT_EQ(b->state, NET_SOCKET_USABLE) << c.why;
        EXPECT_FALSE(capture.contains("Datagram: Connection timed out")) << c.why;
    }
}

TEST_F(LivePeerTest, ADatagramPlantedEarlyIsNeverDelivered)
{
    start();
    for (int n = 0; n < 20; ++n) {
        tick();
    }
    // A stall on the way below: 4,200 of the peer's datagrams in a row are lost over two seconds.
    constexpr int BURST = 4200;
    // Far ahead now, but where the peer's stream will be after the burst.
    const uint32_t planted = a->sequence() + 40 + BURST - NET_DGSEQUENCE_WINDOW / 2;
    forge(planted);
    for (int n = 0; n < 40; ++n) {
        tick();
    }
    const uint32_t before_burst = sent;
    int to_lose = BURST;
    network.drop = [&](const MemoryNetwork::Sent&) { return to_lose-- > 0; };
    for (int i = 0; i < BURST; ++i) {
        if (i % 105 == 0) {
            advance(PERIOD);
        }
        send_live();
    }
    network.drop = nullptr;
    const uint32_t after_burst = sent;
    ASSERT_GT(a->sequence(), planted);
    ASSERT_LE(a->sequence() - planted, NET_DGSEQUENCE_WINDOW);
    for (int n = 0; n < 40; ++n) {
        tick();
    }
    EXPECT_EQ(forged, 0);
    std::vector<uint32_t> expected = counts(0, before_burst);
    const std::vector<uint32_t> rest = counts(after_burst, sent);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(b->lost, BURST);
    EXPECT_EQ(b->state, NET_SOCKET_USABLE);
}

TEST_F(DatagramSocketTest, OnlyAcceptedDatagramsKeepAConnectionAlive)
{
    connect_pair();
    const std::vector<uint8_t> keepalive = raw_record(NET_DGM_KEEPALIVE, 0, 0, {});
    network.inject(b->port, a->port, raw_datagram(NET_DGSEQUENCED | 10, keepalive));
    b->receive();
    // A dead peer whose address is forged, and a stranger: nothing of theirs is accepted.
    const std::vector<std::vector<uint8_t>> forged = {
        raw_datagram(NET_DGSEQUENCED | 0x7FFFFFF0u, keepalive),   // far ahead
        raw_datagram(NET_DGSEQUENCED | 3, keepalive),             // stale
        raw_datagram(NET_DGSEQUENCED, keepalive),                 // control datagram at a connected socket
        reliable_datagram(0x7FFF0000, 1, {1}),                    // reliable far outside the window
        {1, 2, 3},                                                // too short
    };
    for (int second = 0; second < 31; ++second) {
        advance(1.0);
        for (const std::vector<uint8_t>& d : forged) {
            network.inject(b->port, a->port, d);
        }
        network.inject(b->port, 999, raw_datagram(NET_DGSEQUENCED | 11, keepalive));
        b->receive();
    }
    EXPECT_EQ(b->state, NET_SOCKET_LOST);
    EXPECT_TRUE(capture.contains("Datagram: Connection timed out"));
}

TEST_F(DatagramSocketTest, ReliableDatagramsAreDeliveredInOrder)
{
    connect_pair();
    network.inject(b->port, a->port, reliable_datagram(1, 21, {2, 2}));
    EXPECT_TRUE(read_all(b).empty());
    network.inject(b->port, a->port, reliable_datagram(0, 20, {1}));
    const std::vector<Received> got = read_all(b);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 20);
    EXPECT_EQ(got[1].id, 21);
    EXPECT_EQ(b->expected_reliable_id(), 2u);
    EXPECT_EQ(b->pending_acks(), 2);
}

TEST_F(DatagramSocketTest, ReceiveWindowIsSixteenDatagrams)
{
    connect_pair();
    network.inject(b->port, a->port, reliable_datagram(16, 1, {1}));
    b->receive();
    EXPECT_EQ(b->pending_acks(), 0);
    EXPECT_EQ(b->dropped, 1);
    EXPECT_TRUE(capture.contains("Datagram: Too new reliable datagram (16)"));
    network.inject(b->port, a->port, reliable_datagram(15, 1, {1}));
    b->receive();
    EXPECT_EQ(b->pending_acks(), 1);
    EXPECT_EQ(b->dropped, 1);
}

// A duplicate is acknowledged again, but no more often than a peer sends
// again; an acknowledgement holds at most sixteen ids, new or not.
TEST_F(DatagramSocketTest, DuplicatesAreAcknowledgedAgainUpToSixteen)
{
    connect_pair();
    network.log_sent = true;
    network.inject(b->port, a->port, reliable_datagram(0, 1, {1}));
    EXPECT_EQ(read_all(b).size(), 1u);
    network.inject(b->port, a->port, reliable_datagram(0, 1, {1}));
    EXPECT_TRUE(read_all(b).empty());
    EXPECT_EQ(b->pending_acks(), 1) << "acknowledged when taken, not again at once";
    advance(NET_DGREACK_TIME);
    for (uint32_t id = 1; id < 16; ++id) {
        network.inject(b->port, a->port, reliable_datagram(id, 1, {1}));
    }
    network.inject(b->port, a->port, reliable_datagram(0, 1, {1}));
    EXPECT_EQ(read_all(b).size(), 15u);
    EXPECT_EQ(b->pending_acks(), 16);
    b->message_send();
    ASSERT_EQ(network.sent.size(), 1u);
    const std::vector<uint8_t>& d = network.sent[0].bytes;
    ASSERT_EQ(d.size(), 8u + 4u + 64u);
    EXPECT_EQ(d[8], NET_DGM_ACK);
    EXPECT_EQ(d[9], 16);
    EXPECT_EQ(read_le16(d.data() + 10), 512);
    EXPECT_EQ(b->pending_acks(), 0);
    EXPECT_EQ(b->replayed, 2);
}

// Copies of one reliable datagram, thousands a second for half a minute (a
// peer's resend whose acknowledgement was lost, or anyone who read it and
// sends it again from the peer's address), in either connection form:
// nothing is delivered, nothing counts in the rate, either way, and only
// the peer's own datagrams keep the connection alive. The copy is
// acknowledged again, at most every NET_DGREACK_TIME.
TEST_F(DatagramSocketTest, CopiesOfAReliableDatagramCostTheRateNothing)
{
    for (const bool tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "tagged" : "plain");
        close_pair();
        network.sent.clear();
        connect_pair();
        if (tagged) {
            tag_pair();
        }
        std::vector<uint8_t> held;
        network.drop = [&](const MemoryNetwork::Sent& d) {
            held = d.bytes;
            return true;
        };
        ASSERT_EQ(write(a, 48, NET_STREAM_RELIABLE, {3}), NET_OK);
        a->message_send();
        network.drop = nullptr;
        network.inject(b->port, a->port, held);
        EXPECT_EQ(read_all(b).size(), 1u);
        b->message_send();
        (void)b->take_rate_bytes();
        network.log_sent = true;
        network.sent.clear();
        constexpr int STEPS = 31 * 70; // frames of 1/70 s
        constexpr int COPIES = 29;     // 2,030 a second
        for (int step = 0; step < STEPS; ++step) {
            advance(1.0 / 70.0);
            for (int k = 0; k < COPIES; ++k) {
                network.inject(b->port, a->port, held);
            }
            ASSERT_TRUE(read_all(b).empty());
            b->message_send();
        }
        network.log_sent = false;
        // Past 30 s the connection is lost and reads no more.
        EXPECT_GE(b->replayed, 30 * 70 * COPIES);
        EXPECT_EQ(b->take_rate_bytes(), 0);
        const int acks = static_cast<int>(network.sent.size());
        EXPECT_GE(acks, 31 * 4) << "still acknowledged again";
        EXPECT_LE(acks, static_cast<int>(31.0 / NET_DGREACK_TIME) + 1);
        EXPECT_EQ(b->state, NET_SOCKET_LOST);
    }
}

TEST_F(DatagramSocketTest, AcknowledgementMustHoldItsCount)
{
    connect_pair();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(10, 1)), NET_OK);
        a->message_send();
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(a->out_ring()[i].state, NET_DGBOS_FINISHED);
    }
    const std::vector<uint8_t> ids = le32_bytes({0, 1, 2});
    network.inject(a->port, b->port, raw_datagram(NET_DGSEQUENCED | 1, raw_record(NET_DGM_ACK, 3, 95, ids)));
    a->receive();
    EXPECT_TRUE(capture.contains("Datagram: Damaged ack"));
    EXPECT_EQ(a->out_ring()[1].state, NET_DGBOS_FINISHED);
    network.inject(a->port, b->port, raw_datagram(NET_DGSEQUENCED | 2, raw_record(NET_DGM_ACK, 3, 96, ids)));
    a->receive();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a->out_ring()[i].state, NET_DGBOS_ACKED);
    }
}

TEST_F(DatagramSocketTest, MalformedDatagramsAreDroppedAndCounted)
{
    struct Case {
        const char* why;
        uint16_t from_port; // 0: the peer
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const std::vector<uint8_t> message = raw_record(NET_STREAM_UNRELIABLE, 3, 16, {1, 2});
    std::vector<uint8_t> overrun = message;
    const std::vector<uint8_t> tail = raw_record(NET_STREAM_UNRELIABLE, 3, 800, {1, 2});
    overrun.insert(overrun.end(), tail.begin(), tail.end());
    const Case cases[] = {
        {"bad length", 0, {1, 0, 0, 0x80, 9, 0, 0, 0}, "Datagram: Bad length (8, expected 17"},
        {"empty datagram", 0, {}, "Datagram: Bad length (0, expected 8"},
        {"record overruns", 0, raw_datagram(NET_DGSEQUENCED | 1, overrun), "Datagram: Damaged datagram received"},
        {"unknown type", 0, raw_datagram(NET_DGSEQUENCED | 2, raw_record(0x44, 0, 0, {})),
         "Datagram: Unknown message type 68"},
        {"message in a control datagram", 0, raw_datagram(NET_DGSEQUENCED, message),
         "Datagram: Message in a control datagram"},
        {"reliable id far outside the window", 0, reliable_datagram(0x7FFF0000, 1, {1}),
         "Datagram: Too new reliable datagram"},
        {"stranger", 999, raw_datagram(NET_DGSEQUENCED | 3, message), "Datagram: Unexpected source address mem:999"},
        {"reliable record of the wrong type", 0, raw_datagram(0, raw_record(NET_DGM_KEEPALIVE, 0, 0, {})),
         "Datagram: Unknown message type 32"},
    };
    connect_pair();
    int32_t dropped = 0;
    for (const Case& c : cases) {
        capture.clear();
        network.inject(b->port, c.from_port != 0 ? c.from_port : a->port, c.bytes);
        const std::vector<Received> got = read_all(b);
        EXPECT_TRUE(got.empty() || (got.size() == 1 && got[0].bytes == std::vector<uint8_t>{1, 2})) << c.why;
        EXPECT_EQ(b->dropped, ++dropped) << c.why;
        EXPECT_TRUE(capture.contains(c.message)) << c.why;
        EXPECT_EQ(b->state, NET_SOCKET_USABLE) << c.why;
    }
}

TEST_F(DatagramSocketTest, UnknownRecordLinesAreLimitedOverAllPeers)
{
    // A datagram as full as it gets of four-byte records of a type nobody knows.
    constexpr int PER_DATAGRAM = (NET_DATAGRAM_SIZE - NET_DATAGRAM_HEADER) / NET_DGRECORD_HEADER;
    std::vector<uint8_t> junk;
    for (int i = 0; i < PER_DATAGRAM; ++i) {
        const std::vector<uint8_t> r = raw_record(0x44, 0, 0, {});
        junk.insert(junk.end(), r.begin(), r.end());
    }
    connect_pair();
    const std::string line = "Datagram: Unknown message type 68";
    uint32_t number = 1;
    // Bursts of 50 such datagrams, at both ends of the connection, a second apart.
    const auto burst = [&] {
        for (int i = 0; i < 25; ++i, ++number) {
            network.inject(b->port, a->port, raw_datagram(NET_DGSEQUENCED | number, junk));
            network.inject(a->port, b->port, raw_datagram(NET_DGSEQUENCED | number, junk));
            b->receive();
            a->receive();
        }
    };
    burst();
    EXPECT_EQ(a->dropped + b->dropped, 50 * PER_DATAGRAM);
    EXPECT_EQ(capture.count(line), static_cast<int>(LINE_LIMIT_BURST));
    EXPECT_FALSE(capture.contains("left out"));

    // Once lines may go again, the held ones are counted in one line before the next.
    advance(1.0);
    capture.clear();
    b->receive();
    const int held = 50 * PER_DATAGRAM - static_cast<int>(LINE_LIMIT_BURST);
    EXPECT_TRUE(capture.contains("Datagram: " + std::to_string(held) + " lines \"Unknown message type\" left out"));
    burst();
    EXPECT_EQ(a->dropped + b->dropped, 100 * PER_DATAGRAM);
    EXPECT_LE(capture.count(line), static_cast<int>(LINE_LIMIT_BURST));
    EXPECT_LE(capture.lines().size(), 1 + LINE_LIMIT_BURST);
    EXPECT_EQ(b->state, NET_SOCKET_USABLE);
    EXPECT_EQ(a->state, NET_SOCKET_USABLE);
}

TEST_F(DatagramSocketTest, RingBytesComeWithTheFirstReliableUse)
{
    // A connection refused at once (an unreliable reject, then the close) never holds them.
    connect_pair();
    const auto bytes_held = [](const DatagramSocket* s) {
        int n = 0;
        for (int i = 0; i < NET_DGREL_BUFFERS; ++i) {
            n += s->out_ring()[i].data != nullptr;
        }
        return n;
    };
    ASSERT_EQ(write(a, 1, NET_STREAM_UNRELIABLE, {1, 2, 3}), NET_OK);
    a->message_send();
    EXPECT_EQ(bytes_held(a), 0);
    // A reliable message of two datagrams' length takes the bytes of the two buffers it fills.
    ASSERT_EQ(write(a, 2, NET_STREAM_RELIABLE, filled(7000, 1)), NET_OK);
    ASSERT_EQ(write(a, 2, NET_STREAM_RELIABLE, filled(7000, 2)), NET_OK);
    EXPECT_EQ(bytes_held(a), 2);
    a->message_send();
    const std::vector<Received> got = read_all(b);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].bytes, filled(7000, 1));
    EXPECT_EQ(got[2].bytes, filled(7000, 2));
}

TEST_F(DatagramSocketTest, KeepaliveAndTimeouts)
{
    connect_pair();
    network.log_sent = true;
    advance(0.4);
    a->poll();
    EXPECT_TRUE(network.sent.empty());
    advance(0.2);
    a->poll();
    ASSERT_EQ(network.sent.size(), 1u);
    EXPECT_EQ(network.sent[0].bytes, raw_datagram(NET_DGSEQUENCED | 1, raw_record(NET_DGM_KEEPALIVE, 0, 0, {})));
    b->receive();

    // A line that takes nothing fails after 2 s without a successful send.
    a->fail_sends = true;
    advance(1.9);
    a->poll();
    EXPECT_EQ(a->state, NET_SOCKET_USABLE);
    advance(0.2);
    a->poll();
    EXPECT_EQ(a->state, NET_SOCKET_LOST);
    EXPECT_TRUE(capture.contains("Datagram: Connection timed out (can't send)"));

    // Silence: 29.9 s is tolerated, 30 s is not. The keepalive above reached b.
    advance(29.9 - 2.1);
    b->receive();
    EXPECT_EQ(b->state, NET_SOCKET_USABLE);
    advance(0.2);
    b->receive();
    EXPECT_EQ(b->state, NET_SOCKET_LOST);
    EXPECT_TRUE(capture.contains("Datagram: Connection timed out"));
}

// A peer that sends keepalives but never acknowledges holds no connection:
// the reliable datagram it leaves unacknowledged ends it after the time-out.
TEST_F(DatagramSocketTest, AReliableDatagramNeverAcknowledgedEndsTheConnection)
{
    connect_pair();
    const uint16_t from_a = a->port;
    network.drop = [from_a](const MemoryNetwork::Sent& d) { return d.from == from_a; };
    ASSERT_EQ(write(a, 1, NET_STREAM_RELIABLE, filled(10, 1)), NET_OK);
    a->message_send();
    for (int step = 0; step < 59; ++step) {
        advance(0.5);
        b->poll(); // b's keepalives reach a
        a->receive();
        a->poll();
        a->message_send();
    }
    EXPECT_EQ(a->state, NET_SOCKET_USABLE); // 29.5 s
    EXPECT_GE(a->resent, 28);
    advance(0.6);
    b->poll();
    a->receive();
    EXPECT_EQ(a->state, NET_SOCKET_LOST);
    EXPECT_TRUE(capture.contains("Datagram: Connection timed out (nothing acknowledged)"));
}

TEST_F(DatagramSocketTest, UnarmedSocketsNeverTimeOut)
{
    connect_pair();
    MemorySocket* const lone = static_cast<MemorySocket*>(protocol.create_socket(false));
    const NetAddress to_a = memory_address(a->port);
    ASSERT_EQ(lone->connect(&to_a, false), NET_OK);
    advance(100.0);
    lone->poll();
    lone->receive();
    EXPECT_EQ(lone->state, NET_SOCKET_USABLE);
    EXPECT_EQ(lone->connect(nullptr, false), NET_NOT_MINE);
    EXPECT_TRUE(capture.contains("Datagram: Reconnected not supported"));
    lone->protocol = nullptr;
    delete lone;
}

} // namespace

namespace {

// A sequenced datagram of one record, followed by its tag under key when there is one.
std::vector<uint8_t> tagged_datagram(uint32_t number, const std::vector<uint8_t>& record, const DatagramTagKey* key)
{
    std::vector<uint8_t> d = raw_datagram(NET_DGSEQUENCED | number, record);
    if (key != nullptr) {
        const uint64_t tag = datagram_tag(*key, d.data(), d.size());
        const std::vector<uint8_t> bytes = le32_bytes({static_cast<uint32_t>(tag), static_cast<uint32_t>(tag >> 32)});
        d.insert(d.end(), bytes.begin(), bytes.end());
    }
    return d;
}

const std::vector<uint8_t> GOODBYE = raw_record(NET_DGM_GOODBYE, 0, 0, {});

} // namespace

// Between two ends of this engine every datagram is taken once: copies of
// the peer's own datagrams (sent again by the network, or by anyone who reads
// the traffic) deliver nothing, count in no rate or traffic, keep no
// connection alive; a reliable one is acknowledged again, once.
TEST_F(DatagramSocketTest, BetweenTaggedEndsEachDatagramIsTakenOnce)
{
    connect_pair();
    tag_pair();
    std::vector<std::vector<uint8_t>> held;
    network.drop = [&](const MemoryNetwork::Sent& d) {
        held.push_back(d.bytes);
        return true;
    };
    ASSERT_EQ(write(a, 50, NET_STREAM_UNRELIABLE, {1}), NET_OK);
    a->message_send();
    ASSERT_EQ(write(a, 50, NET_STREAM_UNRELIABLE, {2}), NET_OK);
    ASSERT_EQ(write(a, 48, NET_STREAM_RELIABLE, {3}), NET_OK);
    a->message_send();
    ASSERT_EQ(write(a, 50, NET_STREAM_UNRELIABLE, {4}), NET_OK);
    a->message_send();
    network.drop = nullptr;
    ASSERT_EQ(held.size(), 4u); // 1, 2, the reliable 3, 4
    // The second comes last: late, its acknowledgements taken and its message dropped.
    for (const size_t i : {0u, 2u, 3u, 1u}) {
        network.inject(b->port, a->port, held[i]);
    }
    std::vector<std::vector<uint8_t>> got;
    for (const Received& m : read_all(b)) {
        got.push_back(m.bytes);
    }
    EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{{1}, {4}, {3}}));
    EXPECT_EQ(b->late, 1);
    b->message_send();
    ASSERT_EQ(b->pending_acks(), 0);
    (void)b->take_rate_bytes();
    const int64_t taken = b->taken();
    const int32_t reliable_in = b->traffic[NET_TRAFFIC_RELIABLE_IN].messages;
    const int32_t unreliable_in = b->traffic[NET_TRAFFIC_UNRELIABLE_IN].messages;
    // 31 seconds of copies, a hundred of each a second, and nothing else of the peer.
    for (int second = 0; second < 31; ++second) {
        advance(1.0);
        for (int k = 0; k < 100; ++k) {
            for (const std::vector<uint8_t>& d : held) {
                network.inject(b->port, a->port, d);
            }
        }
        EXPECT_TRUE(read_all(b).empty());
        EXPECT_LE(b->pending_acks(), 1); // the reliable one's id, once
    }
    EXPECT_EQ(b->replayed, 31 * 100 * 4);
    EXPECT_EQ(b->taken(), taken);
    EXPECT_EQ(b->take_rate_bytes(), 0);
    EXPECT_EQ(b->traffic[NET_TRAFFIC_RELIABLE_IN].messages, reliable_in);
    EXPECT_EQ(b->traffic[NET_TRAFFIC_UNRELIABLE_IN].messages, unreliable_in);
    EXPECT_EQ(b->late, 1);
    EXPECT_EQ(b->lost, 0);
    EXPECT_EQ(b->state, NET_SOCKET_LOST); // only its own new datagrams keep a connection alive
}

// The window holds the last 1,024 numbers: a datagram later than a thousand
// others is still taken, once; one older than the window is stale.
TEST_F(DatagramSocketTest, BetweenTaggedEndsALateDatagramIsTakenWithinTheWindow)
{
    connect_pair();
    tag_pair();
    std::vector<std::vector<uint8_t>> held;
    network.drop = [&](const MemoryNetwork::Sent& d) {
        if (held.size() == 0 || held.size() == 100) {
            held.push_back(d.bytes);
            return true;
        }
        held.emplace_back();
        return false;
    };
    for (int i = 0; i < 1100; ++i) {
        ASSERT_EQ(write(a, 50, NET_STREAM_UNRELIABLE, {static_cast<uint8_t>(i)}), NET_OK);
        a->message_send();
    }
    network.drop = nullptr;
    EXPECT_EQ(read_all(b).size(), 1098u);
    const int32_t dropped = b->dropped;
    network.inject(b->port, a->port, held[100]); // 999 behind the newest
    network.inject(b->port, a->port, held[100]);
    network.inject(b->port, a->port, held[0]); // 1,099 behind
    EXPECT_TRUE(read_all(b).empty());
    EXPECT_EQ(b->late, 1);
    EXPECT_EQ(b->replayed, 1);
    EXPECT_EQ(b->dropped, dropped + 1);
    EXPECT_EQ(b->lost, 1);
}

// A tagged connection that closes says goodbye, in a few copies: the peer
// reads what was sent before it, then finds its socket closed. A plain
// connection sends none, and its peer waits for the time-out.
TEST_F(DatagramSocketTest, ATaggedConnectionSaysGoodbyeAsItCloses)
{
    for (const bool tagged : {true, false}) {
        SCOPED_TRACE(tagged ? "tagged" : "plain");
        connect_pair();
        if (tagged) {
            tag_pair();
        }
        network.log_sent = true;
        network.sent.clear();
        ASSERT_EQ(write(a, 48, NET_STREAM_RELIABLE, {9}), NET_OK);
        const uint16_t a_port = a->port;
        a->protocol = nullptr;
        delete a;
        a = nullptr;
        int goodbyes = 0;
        for (const MemoryNetwork::Sent& d : network.sent) {
            goodbyes += d.from == a_port && d.bytes.size() > 8 && d.bytes[8] == NET_DGM_GOODBYE;
        }
        EXPECT_EQ(goodbyes, tagged ? NET_DGGOODBYE_COPIES : 0);
        const std::vector<Received> got = read_all(b);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, std::vector<uint8_t>{9});
        EXPECT_EQ(b->peer_left(), tagged);
        EXPECT_EQ(b->state, tagged ? NET_SOCKET_CLOSED : NET_SOCKET_USABLE);
        close_pair();
    }
}

// Only the peer can say goodbye: one without a tag, with a guessed one, with
// the tag of the other direction or of another connection, is dropped and
// counted as forged; a goodbye record on a plain connection is of no known
// type. The peer's own is taken.
TEST_F(DatagramSocketTest, AForgedGoodbyeIsDroppedAndCounted)
{
    const DatagramTagKeys other =
        datagram_tag_keys(DatagramHandshakeValues{0x1111111u, 0x2222222u, 0x3333333u, 0x4444444u, 0x5555555u}, true);
    const DatagramHandshakeValues ours{0x1234567u, 0x2345678u, 0x3456789u, 0x456789Au, 0x56789ABu};
    const DatagramTagKeys a_keys = datagram_tag_keys(ours, true);
    const DatagramTagKey guessed{};
    struct Case {
        const char* why;
        const DatagramTagKey* key;
        bool extra_bytes; // eight bytes where the tag goes
    };
    const Case forged[] = {
        {"no tag", nullptr, false},
        {"eight guessed bytes", nullptr, true},
        {"a key of nothing", &guessed, false},
        {"the key of the other direction", &a_keys.receive, false},
        {"another connection's key", &other.send, false},
    };
    connect_pair();
    tag_pair();
    for (const Case& k : forged) {
        SCOPED_TRACE(k.why);
        const int32_t unverified = b->unverified;
        std::vector<uint8_t> d = tagged_datagram(a->sequence(), GOODBYE, k.key);
        if (k.extra_bytes) {
            d.insert(d.end(), {1, 2, 3, 4, 5, 6, 7, 8});
        }
        network.inject(b->port, a->port, d);
        EXPECT_TRUE(read_all(b).empty());
        EXPECT_EQ(b->unverified, unverified + 1);
        EXPECT_FALSE(b->peer_left());
        EXPECT_EQ(b->state, NET_SOCKET_USABLE);
    }
    network.inject(b->port, a->port, tagged_datagram(a->sequence(), GOODBYE, &a_keys.send));
    EXPECT_TRUE(read_all(b).empty());
    EXPECT_EQ(b->state, NET_SOCKET_CLOSED);
    close_pair();

    connect_pair();
    network.inject(b->port, a->port, tagged_datagram(1, GOODBYE, nullptr));
    EXPECT_TRUE(read_all(b).empty());
    EXPECT_EQ(b->dropped, 1);
    EXPECT_TRUE(capture.contains("Datagram: Unknown message type 64"));
    EXPECT_EQ(b->state, NET_SOCKET_USABLE);
}

// A connection hears its peer at one address: the peer's own datagram, its
// tag right, arriving from another port is refused and moves nothing.
TEST_F(DatagramSocketTest, ATaggedPeersDatagramFromAnotherPortIsRefused)
{
    connect_pair();
    tag_pair();
    std::vector<uint8_t> datagram;
    network.drop = [&](const MemoryNetwork::Sent& s) {
        datagram = s.bytes;
        return true;
    };
    ASSERT_EQ(write(a, 1, NET_STREAM_UNRELIABLE, {1, 2}), NET_OK);
    a->message_send();
    ASSERT_FALSE(datagram.empty());
    network.drop = nullptr;
    const NetAddress peer = b->peer();
    const int32_t dropped = b->dropped;

    network.inject(b->port, 4321, datagram);
    EXPECT_TRUE(read_all(b).empty());
    EXPECT_EQ(memory_port(b->peer()), memory_port(peer));
    EXPECT_EQ(b->dropped, dropped + 1);
    EXPECT_EQ(b->state, NET_SOCKET_USABLE);
    // From the peer's own port the same datagram is taken.
    network.inject(b->port, memory_port(peer), datagram);
    EXPECT_EQ(read_all(b).size(), 1u);
}
