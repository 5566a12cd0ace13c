// Clients that send what no honest client sends: messages cut short or too
// long, strings without an end, acknowledgements far ahead, none at all,
// floods, and a socket that answers "damaged" for ever. None of it stops
// the server or the clients that behave.
#include "server_fixture.h"

#include "net/net_defs.h"
#include "net/net_protocol.h"
#include "net/net_socket.h"
#include "net/net_stream_out.h"

#include <memory>
#include <cstring>
#include <random>

namespace {

using fake_client::Options;

// Default client options with only the name changed, so log lines and slot_of can find the client
// by that name.
Options named(const std::string& name)
{
    Options o;
    o.name = name;
    return o;
}

// Bytes written with a stream, and their length in bits.
struct Bits {
    std::vector<uint8_t> bytes;
    int32_t bits;
};

// Writes with fill into a 4096-byte buffer, then trims it to whole bytes while keeping the exact
// bit count: 13 bits written keep (13 + 7) / 8 = 2 bytes and bits stays 13, so a send can give a
// length that ends inside the last byte.
template <class Fill>
Bits compose(Fill fill)
{
    std::vector<uint8_t> b(4096);
    NetStreamOut out;
    out.attach(b.data(), static_cast<int32_t>(b.size()));
    fill(out);
    const int32_t bits = out.detach();
    b.resize(static_cast<size_t>((bits + 7) / 8));
    return {b, bits};
}

// Clients are held by unique_ptr, so the reference add returns stays valid when later adds grow
// the vector; TearDown destroys them before the base fixture tears down the server and hive.
class Hostile : public ServerFixture {
protected:
    void TearDown() override
    {
        clients_.clear();
        ServerFixture::TearDown();
    }
    FakeClient& add(const Options& o)
    {
        clients_.push_back(std::make_unique<FakeClient>(&hive, "local", o));
        return *clients_.back();
    }
    std::vector<std::unique_ptr<FakeClient>> clients_;
};

TEST_F(Hostile, DamagedMessagesAreDroppedAndCounted)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& c = add(named("bad"));
    ASSERT_TRUE(spawn({&c}));
    const int s = slot_of("bad");
    ServerClient& sc = server.client[s];
    // Zeroed here so the check in the loop shows that no case, including the short impulses
    // message, added an impulse.
    sc.impulse_count = 0;
    struct Case {
        const char* name;
        int id;
        Bits message;
        int dropped;
    };
    // A stamp, two one-bit flags and a 10-bit field: by its case's name, the message stops partway
    // into an axis, so reading runs out of bits.
    const Bits input_cut = compose([](NetStreamOut& o) {
        o.write32(1);
        o.write_bits(1, 1);
        o.write_bits(1, 1);
        o.write_bits(5, 10);
    });
    // By its case's name, every field reads and bits remain; those extra bits alone make it
    // dropped.
    const Bits input_long = compose([](NetStreamOut& o) {
        o.write32(1);
        o.write_bits(0, 4);
        o.write_bits(1, 1);
    });
    // Each case gives how much messages_dropped must grow: 1 for every case except the map name,
    // which a spawned client sends unread and so is not counted.
    const Case cases[] = {
        {"empty input", fake_client::MSG_INPUT, {{}, 0}, 1},
        {"input cut in an axis", fake_client::MSG_INPUT, input_cut, 1},
        {"input with bits left over", fake_client::MSG_INPUT, input_long, 1},
        {"impulses fewer than counted", fake_client::MSG_IMPULSES, compose([](NetStreamOut& o) {
             // A count of 5 followed by only one impulse byte.
             o.write8(5);
             o.write8(1);
         }),
         1},
        {"command without its end", fake_client::MSG_COMMAND, compose([](NetStreamOut& o) {
             o.write8('S');
             o.write8('e');
         }),
         1},
        // Read only while loading: a spawned client's is ignored unread.
        {"map name without its end", fake_client::MSG_MAPLOADED, compose([](NetStreamOut& o) { o.write8('s'); }), 0},
        {"unknown id", 77, compose([](NetStreamOut& o) { o.write8(1); }), 1},
    };
    // Each message is read with read_client_sockets alone, not a full frame, so the counters and
    // the client's state before and after belong to that one message.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int32_t dropped = server.messages_dropped;
        const uint32_t state = sc.current_state;
        ASSERT_TRUE(c.send_raw(k.id, NET_STREAM_RELIABLE, k.message.bytes, k.message.bits));
        c.flush();
        server.read_client_sockets();
        EXPECT_EQ(server.messages_dropped, dropped + k.dropped);
        // An unchanged current_state and a state still spawned show a dropped message leaves the
        // client where it was.
        EXPECT_EQ(sc.current_state, state);
        EXPECT_EQ(sc.impulse_count, 0);
        EXPECT_EQ(sc.state, SCSTATE_SPAWNED);
    }
    // A command text of 1024 characters does not fit and is refused, not cut.
    capture.clear();
    // "Echo " is 5 characters, so 5 + 1019 gives the 1024.
    ASSERT_TRUE(c.send_command("Echo " + std::string(1019, 'a')));
    c.flush();
    frame({}, 1.5); // after the second in which the errors above were shown
    EXPECT_TRUE(capture.contains("Server: Command of client 0 (bad) is too long"));
    EXPECT_FALSE(capture.contains("aaaa"));
    // The client is still served.
    const int32_t before = c.updates_received;
    // Two frames and a receive: updates_received growing shows the server still sends to this
    // client after all its faults.
    frame({&c});
    frame({&c});
    c.receive();
    EXPECT_GT(c.updates_received, before);
}

// A client that sends nothing but faults makes a few lines, then a few a
// minute with the count of the rest, as every limiter does: not one a second.
TEST_F(Hostile, ErrorLinesAboutOneClientAreRateLimited)
{
    FakeClient& c = add(named("noisy"));
    for (int n = 0; n < 10 && !c.accepted; ++n) {
        frame({&c});
        c.receive();
    }
    ASSERT_TRUE(c.accepted);
    capture.clear();
    // 100 unknown ids in one flush: every one is counted in messages_dropped, but only
    // LINE_LIMIT_BURST of them print a line.
    for (int i = 0; i < 100; ++i) {
        c.send_raw(99, NET_STREAM_RELIABLE, {1}, 8);
    }
    c.flush();
    frame({});
    EXPECT_EQ(capture.count("Server: Unknown client message id 99 !"), static_cast<int>(LINE_LIMIT_BURST));
    EXPECT_EQ(server.messages_dropped, 100);
    // Then faults for two minutes, a few each quarter of a second; the second minute is counted.
    const auto minute = [&] {
        for (int n = 0; n < 240; ++n) {
            for (int i = 0; i < 5; ++i) {
                c.send_raw(99, NET_STREAM_RELIABLE, {1}, 8);
            }
            c.flush();
            frame({}, 0.25);
        }
    };
    minute();
    // Cleared after the first minute, so the second shows the limiter's steady rate, not the
    // opening burst.
    capture.clear();
    minute();
    const int lines = capture.count("Server: Unknown client message id 99 !");
    const int counts = capture.count("lines \"Errors of client 0 (noisy)\" left out");
    RecordProperty("lines_in_a_minute", lines + counts);
    EXPECT_LE(lines, static_cast<int>(LINE_LIMIT_PER_MINUTE) + 1) << printed();
    EXPECT_LE(counts, lines); // each with the count of those held before it
    EXPECT_GE(counts, 1);
    EXPECT_EQ(server.messages_dropped, 100 + 2 * 240 * 5);
    // Errors held back when the client goes are counted as it goes.
    for (int i = 0; i < 5; ++i) {
        c.send_raw(99, NET_STREAM_RELIABLE, {1}, 8);
    }
    c.flush();
    frame({});
    capture.clear();
    // These 5 faults are still held back by the limiter; dropping the client must print their
    // count.
    server.drop_client(0);
    EXPECT_TRUE(capture.contains("lines \"Errors of client 0 (noisy)\" left out")) << printed();
}

// A socket that answers "damaged" for ever, behind a protocol that offers it once.
class DamagedSocket final : public NetSocket {
public:
    // Usable from the start, so the server reads from it in the very next frame.
    explicit DamagedSocket(NetProtocol* p) : NetSocket(p) { state = NET_SOCKET_USABLE; }
    void poll() override {}
    int message_begin(NetStreamOut* stream, int, int) override
    {
        // Anything the server writes goes into a buffer that is never sent, and every step reports
        // success.
        stream->attach(buffer_, sizeof buffer_);
        return NET_OK;
    }
    int message_end(NetStreamOut* stream) override
    {
        stream->detach();
        return NET_OK;
    }
    int message_send() override { return NET_OK; }
    // Every read fails as damaged and is counted, so the test can see the server stop after
    // SERVER_MESSAGES_PER_FRAME reads a frame instead of reading for ever.
    int read(NetStreamIn*, int*, int32_t*) override
    {
        ++reads;
        return NET_DAMAGED;
    }
    int reads = 0;

private:
    uint8_t buffer_[NET_MESSAGE_MAXLEN];
};

// Offers one connection on its first accept and none after; it deletes the socket in close_socket
// or, if the server never closed it, in its destructor, clearing socket_ in close_socket so it is
// not deleted twice.
class DamagedProtocol final : public NetProtocol {
public:
    DamagedProtocol() : NetProtocol(make_tag("DAMG")) {}
    ~DamagedProtocol() override
    {
        if (socket_ != nullptr) {
            socket_->protocol = nullptr;
            delete socket_;
        }
    }
    // Never connects out: every address is answered NET_NOT_MINE.
    int connect(NetSocket**, const char*, const void*, int32_t) override { return NET_NOT_MINE; }
    int connect_cancel(const char*, const void*, int32_t) override { return NET_NOT_MINE; }
    NetSocket* accept(void* request, int32_t* length) override
    {
        if (offered_) {
            return nullptr;
        }
        offered_ = true;
        // The request the server reads from accept; "damaged" is the name that reappears in the
        // corrupted-message line the test counts.
        const Bits r = compose([](NetStreamOut& o) {
            o.write32(10);
            o.write32(0x4B5652);
            o.write_string("damaged");
            o.write32(5000);
            o.write_bits(0, 3);
        });
        std::memcpy(request, r.bytes.data(), r.bytes.size());
        *length = static_cast<int32_t>(r.bytes.size());
        socket_ = new DamagedSocket(this);
        return socket_;
    }
    void close_socket(NetSocket* s) override
    {
        s->protocol = nullptr;
        delete s;
        socket_ = nullptr;
    }
    DamagedSocket* socket_ = nullptr;

private:
    bool offered_ = false;
};

TEST_F(Hostile, ASocketThatIsAlwaysDamagedCannotHoldTheFrame)
{
    // 30 frames of 0.1 s: three seconds, in which the socket is accepted and then read each frame.
    auto* const protocol = new DamagedProtocol;
    hive.add_protocol(protocol);
    capture.clear();
    for (int i = 0; i < 30; ++i) {
        frame({}, 0.1);
    }
    ASSERT_NE(protocol->socket_, nullptr);
    EXPECT_EQ(server.clients, 1);
    // 30 frames, each ending its reads at SERVER_MESSAGES_PER_FRAME though every read fails.
    EXPECT_EQ(protocol->socket_->reads, 30 * SERVER_MESSAGES_PER_FRAME);
    const int lines = capture.count("Server: Corrupted message (client 0, damaged)");
    // At least two lines in three seconds, but no more than the burst plus one minute's allowance.
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, static_cast<int>(LINE_LIMIT_BURST + LINE_LIMIT_PER_MINUTE)) << "a burst, then a few a minute";
}

TEST_F(Hostile, AClientThatNeverAcknowledgesIsDroppedAndReleasesWhatItHeld)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    Options o = named("deaf");
    // The client receives updates but never acknowledges any, so whatever the server keeps for it
    // is never released by an acknowledgement.
    o.acknowledge = false;
    FakeClient& c = add(o);
    ASSERT_TRUE(spawn({&c}));
    // Created, sent once in the next frame, then destroyed, so the server still holds the lamp's
    // record for this client when it goes.
    const int32_t lamp = server.mirror.create(OBJCLASS_DYNALAMP, AUDIENCE_EVERYONE, false);
    ASSERT_GE(lamp, 0);
    frame({&c});
    server.mirror.destroy(lamp);
    capture.clear();
    // Up to 200 half-second frames, 100 seconds, for the server to give up on the client and force
    // it out.
    for (int i = 0; i < 200 && server.clients > 0; ++i) {
        frame({&c}, 0.5);
    }
    EXPECT_TRUE(capture.contains("Server: Client deaf (0) acknowledges no updates - disconnecting"));
    EXPECT_TRUE(capture.contains("Server: Client deaf (0) did not log out - forcing it out"));
    EXPECT_EQ(server.clients, 0);
    // With the client gone the destroyed lamp's record is released, so the mirror no longer has
    // it.
    EXPECT_EQ(server.mirror.get_common(lamp), nullptr);
}

TEST_F(Hostile, AFloodOfNonsenseLeavesAGoodClientItsUpdatesInOrder)
{
    ASSERT_NO_FATAL_FAILURE(start_world());
    FakeClient& good = add(named("good"));
    FakeClient& bad = add(named("bad"));
    ASSERT_TRUE(spawn({&good, &bad}));
    // Objects in every room that both may see, some moving.
    std::vector<int32_t> lamps;
    for (int i = 0; i < 40; ++i) {
        lamps.push_back(server.mirror.create(OBJCLASS_ICON, AUDIENCE_EVERYONE, false));
        ASSERT_GE(lamps.back(), 0);
        server.mirror.set_position(lamps.back(), Vector{static_cast<float>(i * 20), 100.0f, 64.0f});
    }
    // A fixed seed, so the flood is the same on every run.
    std::mt19937 random(5);
    const int ids[] = {fake_client::MSG_INPUT, fake_client::MSG_IMPULSES, fake_client::MSG_COMMAND,
                       fake_client::MSG_MAPLOADED, fake_client::MSG_DUMMY, 13, 255};
    for (int f = 0; f < 300; ++f) {
        for (int m = 0; m < 40; ++m) {
            std::vector<uint8_t> bytes(random() % 40);
            for (uint8_t& b : bytes) {
                b = static_cast<uint8_t>(random());
            }
            // Up to 7 bits cut off the last byte, so most lengths end inside a byte: 3 bytes with
            // 5 cut give 19 bits.
            const int32_t bits = bytes.empty() ? 0 : static_cast<int32_t>(bytes.size() * 8 - random() % 8);
            bad.send_raw(ids[random() % std::size(ids)], NET_STREAM_RELIABLE, bytes, bits);
        }
        // The largest int32 stamp, far ahead of any the server has sent.
        bad.send_input_stamp(0x7FFFFFFF);
        bad.flush();
        // Every third frame moves one icon, so the good client has moves to receive during the
        // flood.
        if (f % 3 == 0) {
            server.mirror.set_position(lamps[static_cast<size_t>(f) % lamps.size()],
                                       Vector{static_cast<float>(f), 200.0f, 64.0f});
        }
        frame({&good});
        bad.receive();
    }
    // Five quiet frames so the last moves reach the good client before it is checked.
    for (int f = 0; f < 5; ++f) {
        frame({&good});
    }
    good.receive();
    EXPECT_TRUE(good.errors.empty()) << good.errors[0];
    EXPECT_TRUE(good.stamps_increase);
    EXPECT_GT(good.updates_received, 250);
    EXPECT_EQ(server.client[slot_of("good")].state, SCSTATE_SPAWNED);
    // The good client holds its camera, the map's lamp and every icon where the server has it.
    EXPECT_EQ(good.objects.size(), lamps.size() + 2);
    for (const int32_t id : lamps) {
        const auto found = good.objects.find(static_cast<uint32_t>(id));
        ASSERT_NE(found, good.objects.end());
        const SObjCommon* const o = server.mirror.get_common(id);
        // Positions are compared within 0.125, not exactly.
        EXPECT_NEAR(found->second.state.offset[0], o->offset.x, 0.125);
        EXPECT_NEAR(found->second.state.offset[1], o->offset.y, 0.125);
    }
}

} // namespace
