// Connecting, accept and reject, the receive loop's handling of every server
// message, and what the client sends.
#include "client_fixture.h"

#include "net/line_limit.h"
#include "net/net_stream_out.h"

#include <functional>
#include <string>

namespace {

TEST_F(ClientTest, RequestCarriesTheVariables)
{
    var("Client_Name")->set_string("Tester");
    var("Client_CPS")->set_int(5000);
    var("Client_Administrator")->set_bool(1);
    connect_and_accept();
    const fake::Request& r = server_->request();
    EXPECT_TRUE(r.whole);
    EXPECT_EQ(r.version, 10u);
    // The same version 10 and magic that AcceptChecks requires back in the server's accept.
    EXPECT_EQ(r.magic, 0x4B5652u);
    EXPECT_EQ(r.name, "Tester");
    EXPECT_EQ(r.rate, 5000u);
    EXPECT_EQ(r.player, 1);
    EXPECT_EQ(r.cheater, 0);
    EXPECT_EQ(r.administrator, 1);
    // "Test game" is the second argument connect_and_accept passes to send_accept, and it is the
    // name this line reports.
    EXPECT_TRUE(capture_->contains("Client: Accepted to 'Test game'"));
}

TEST_F(ClientTest, AddressLength)
{
    // A recording's name that the player refuses: the address of 63 characters is taken.
    const std::string ok = "vcr." + std::string(59, 'x');
    // The "vcr." prefix names a recording. Connecting to it fails and leaves the client
    // disconnected, yet the 63-character address (4 + 59) is still stored.
    run(("Connect " + ok).c_str());
    EXPECT_EQ(client_->net_state(), CSTATE_DISCONNECTED);
    EXPECT_STREQ(client_->net_address(), ok.c_str());
    // One character more, 64 in all, is refused, and the stored address stays the previous one.
    run(("Connect " + ok + "x").c_str());
    EXPECT_TRUE(capture_->contains("Client: Address is a little bit too long"));
    EXPECT_STREQ(client_->net_address(), ok.c_str());
    // So is a host name of 64, before the resolver is asked.
    run(("Connect " + std::string(64, '9')).c_str());
    // Counting 2 proves that this second refusal came from the 64-digit host name, not from the
    // earlier line.
    EXPECT_EQ(capture_->count("Client: Address is a little bit too long"), 2);
    // A name the resolver does not know changes nothing.
    run(("Connect " + std::string(63, '9')).c_str());
    EXPECT_TRUE(capture_->contains("Client: Can't find the address of '" + std::string(63, '9') + "'"));
    EXPECT_STREQ(client_->net_address(), ok.c_str());
}

// A connect request stays pending across frames until the server accepts it, and the client never
// leaves CONNECTING by itself.
TEST_F(ClientTest, PendingRequestIsOfferedEveryFrame)
{
    run("Connect local");
    EXPECT_EQ(client_->net_state(), CSTATE_CONNECTING);
    frame();
    frame();
    EXPECT_EQ(client_->net_state(), CSTATE_CONNECTING);
    run("Connect local");
    EXPECT_EQ(client_->net_state(), CSTATE_CONNECTING) << "the same address again is a retry";
    // The accept only succeeds because the request made before the repeated Connect is still on
    // offer.
    ASSERT_TRUE(server_->accept());
    frame();
    EXPECT_EQ(client_->net_state(), CSTATE_CONNECTED);
    run("Disconnect");
    EXPECT_EQ(client_->net_state(), CSTATE_DISCONNECTED);
    // Disconnect releases the socket as well as resetting the state.
    EXPECT_EQ(client_->socket(), nullptr);
}

// A Disconnect issued while still CONNECTING withdraws the request, so the server then finds
// nothing to accept.
TEST_F(ClientTest, CancelWithdrawsThePendingRequest)
{
    run("Connect local");
    run("Disconnect");
    EXPECT_TRUE(capture_->contains("Client: Cancelling connect"));
    EXPECT_EQ(client_->net_state(), CSTATE_DISCONNECTED);
    EXPECT_FALSE(server_->accept()) << "nothing left to accept";
}

// Each case breaks exactly one field of the accept. The client must print the matching line and
// close within the very frame that reads the accept.
TEST_F(ClientTest, AcceptChecks)
{
    struct Case {
        const char* name;
        uint32_t version;
        uint32_t magic;
        std::string base;
        const char* message;
    };
    const Case cases[] = {
        {"protocol", 9, 0x4B5652, "kavrin", "Client: Protocol mismatch (exp. 10, found 9)"},
        {"magic", 10, 0x4B5653, "kavrin", "Client: Game magic mismatch"},
        {"base case", 10, 0x4B5652, "Kavrin", "Client: Current is 'kavrin', should be 'Kavrin'"},
        {"base cut", 10, 0x4B5652, "kavrin" + std::string(40, 'x'), "Client: Base directory mismatch"},
    };
    // Each pass starts from a fresh Connect. The server side is closed at the end of each pass, so
    // the next accept finds only the new request.
    for (const Case& c : cases) {
        // The capture is cleared here so that each case's message is checked against its own lines
        // only.
        capture_->clear();
        run("Connect local");
        ASSERT_TRUE(server_->accept()) << c.name;
        frame();
        server_->send_accept(c.base, "t", "", c.version, c.magic);
        server_->flush();
        frame();
        EXPECT_TRUE(capture_->contains(c.message)) << c.name;
        EXPECT_EQ(client_->net_state(), CSTATE_DISCONNECTED) << c.name << ": closed by the same receive loop";
        EXPECT_TRUE(capture_->contains("Client: Disconnecting...")) << c.name;
        server_->close();
    }
    // The capture was cleared at the start of every case, so this hint can only have come from the
    // last case, "base cut".
    EXPECT_TRUE(capture_->contains("Client: Re-run game with '-base kavrin"));
}

// An accept whose command list is 300 characters is not taken. The client stays CONNECTED rather
// than ACCEPTED, and keeps an empty command string.
TEST_F(ClientTest, CutCommandListLeavesTheClientWaiting)
{
    run("Connect local");
    ASSERT_TRUE(server_->accept());
    frame();
    server_->send_accept("kavrin", "t", std::string(300, 'c'));
    server_->flush();
    frame();
    EXPECT_EQ(client_->net_state(), CSTATE_CONNECTED);
    EXPECT_STREQ(client_->server_commands(), "");
}

TEST_F(ClientTest, RejectClosesAtTheNextLoop)
{
    run("Connect local");
    ASSERT_TRUE(server_->accept());
    frame();
    server_->send_reject("Server is full");
    // A text message is queued behind the reject in the same flush. The test checks only the
    // rejection line and the disconnected state.
    server_->send_text(0, "never read");
    server_->flush();
    frame();
    EXPECT_TRUE(capture_->contains("Client: Rejected (Server is full)"));
    EXPECT_EQ(client_->net_state(), CSTATE_DISCONNECTED);
}

// All seven messages arrive in one frame. Text on stream 2 is printed but stream 16 is not, dummy
// 255 passes while dummy 7 is damaged, and the second accept and id 0x77 (119) are only logged.
TEST_F(ClientTest, MessagesOfTheAcceptedState)
{
    connect_and_accept();
    server_->send_text(2, "hello there");
    server_->send_text(16, "stream sixteen");
    server_->send_dummy(255);
    server_->send_dummy(7);
    server_->send_accept("kavrin", "t", "");
    server_->send(0x77, NET_STREAM_RELIABLE, [](NetStreamOut& s) { s.write8(1); });
    server_->send_update(5, {});
    server_->flush();
    frame();
    EXPECT_TRUE(capture_->contains("hello there"));
    EXPECT_FALSE(capture_->contains("stream sixteen"));
    EXPECT_EQ(capture_->count("Client: Damaged dummy message !"), 1);
    EXPECT_TRUE(capture_->contains("Client: Received accept/reject, already accepted"));
    EXPECT_TRUE(capture_->contains("Client: Unexpected message id 119"));
    EXPECT_EQ(client_->decoder().latest_stamp, -1) << "an update without a map changes nothing";
    EXPECT_EQ(client_->net_state(), CSTATE_ACCEPTED);
    // Only the dummy counts as damaged. The repeated accept and the unknown id are logged but not
    // counted.
    EXPECT_EQ(client_->damaged_messages(), 1);
}

// Three messages whose bodies are too short or malformed each add one to the damaged count, and
// none of them ends the connection.
TEST_F(ClientTest, MalformedMessagesAreDroppedAndCounted)
{
    connect_and_accept();
    server_->send(0xC1, NET_STREAM_RELIABLE, [](NetStreamOut& s) { s.write8(0); });
    server_->send(0xC1, NET_STREAM_RELIABLE, [](NetStreamOut& s) {
        s.write8(0);
        s.write8('a');
    });
    server_->send(0xB1, NET_STREAM_RELIABLE, [](NetStreamOut& s) { s.write8('m'); });
    server_->flush();
    frame();
    EXPECT_EQ(client_->damaged_messages(), 3);
    EXPECT_EQ(client_->net_state(), CSTATE_ACCEPTED);
    // The server reads what the client sent back. No map answer arrives for the cut 0xB1 message.
    server_->receive();
    EXPECT_TRUE(server_->maps_loaded.empty()) << "a map message cut short gets no answer";
}

// Each load answers with the server's word when the map loads, and with 0xFFFFFFFF when it does
// not. Names with ".." or "/" are refused like a missing file.
TEST_F(ClientTest, MapLoadAnswers)
{
    make_map("three");
    connect_and_accept();
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t answer;
        bool active;
    };
    const Case cases[] = {
        {"three", 0x55, 0x55, true},
        {"missing", 0x56, 0xFFFFFFFF, false},
        {"..", 0x57, 0xFFFFFFFF, false},
        {"a/b", 0x58, 0xFFFFFFFF, false},
        {"three", 0x59, 0x59, true},
        {"0123456789", 0x5A, 0xFFFFFFFF, false},
    };
    // maps_loaded is cleared on each pass, so index 0 is always the answer to that pass's load.
    for (const Case& c : cases) {
        server_->maps_loaded.clear();
        server_->send_map_load(c.name, c.word);
        server_->flush();
        frame();
        server_->receive();
        // Exactly one answer per load, whether it succeeded or failed.
        ASSERT_EQ(server_->maps_loaded.size(), 1u) << c.name;
        EXPECT_EQ(server_->maps_loaded[0].word, c.answer) << c.name;
        EXPECT_EQ(client_->map_active(), c.active) << c.name;
    }
    // The ten-character name of the last case came back cut to nine characters, and under that
    // name no map was found.
    EXPECT_EQ(server_->maps_loaded[0].name, "012345678") << "the name as kept";
    EXPECT_TRUE(capture_->contains("Client: Can't load map 'missing'"));
    EXPECT_TRUE(capture_->contains("Client: Can't load map '..'"));
    // The last case left no map active, so one is loaded again to test the close.
    load_map("three");
    server_->send_map_close();
    server_->flush();
    frame();
    EXPECT_FALSE(client_->map_active());
    EXPECT_EQ(client_->decoder().manager(10), nullptr) << "every class unregistered";
}

TEST_F(ClientTest, InputAndImpulsesOfAFrame)
{
    connect_and_accept();
    server_->receive();
    ASSERT_FALSE(server_->inputs.empty());
    const fake::Input& idle = server_->inputs.back();
    // With every axis at rest and nothing held, the idle input is 32 + 4 bits, and its stamp of -1
    // means no update was seen.
    EXPECT_EQ(idle.bits, 32 + 4) << "no axis moved and no state held";
    EXPECT_EQ(idle.stamp, -1);
    server_->inputs.clear();
    // Buffered commands run after the input is built, so their impulses go out in the same frame.
    ASSERT_EQ(client_->cons_cmd()->add_text("Press Forward\nPress Run\nPress Weapon3\nRelease Weapon3"), 1);
    // The first frame's inputs are thrown away and only the second frame's input is checked. The
    // impulses are never cleared, so both frames' impulses are in the list.
    frame(0.05);
    server_->receive();
    server_->inputs.clear();
    frame(0.05);
    server_->receive();
    ASSERT_EQ(server_->inputs.size(), 1u);
    EXPECT_EQ(server_->inputs[0].axes[0], 32768 + 8192);
    EXPECT_EQ(server_->inputs[0].axes[1], -1);
    EXPECT_EQ(server_->inputs[0].states, 1u << 5);
    ASSERT_EQ(server_->impulses.size(), 1u);
    // The one impulse message holds both the press of Weapon3 (12) and its release (12 with the
    // high bit set).
    EXPECT_EQ(server_->impulses[0], (std::vector<uint8_t>{12, 12 | 0x80}));
    run("Press Nothing");
    // An unknown action name only warns, and nothing else is checked of it.
    EXPECT_TRUE(capture_->contains("Unknown input action 'Nothing' !"));
}

TEST_F(ClientTest, LostConnection)
{
    connect_and_accept();
    server_->close();
    frame();
    // The next send finds the peer gone and closes the connection.
    EXPECT_TRUE(capture_->contains("Client: write_input() failed !"));
    EXPECT_EQ(client_->net_state(), CSTATE_DISCONNECTED);
}

// Whatever sends into the server's link (a broken server, forged datagrams)
// chooses how many messages arrive: each kind of line about them writes a
// burst, then a few a second, and the count of the rest.
class ClientFlood : public ClientTest {
protected:
    struct Written {
        int shown = 0;   // lines that hold the flood's line
        int counted = 0; // the sum of the counts of those left out
        int most = 0;    // the burst and a few a second over the flood
        size_t lines = 0; // every line of the flood
    };
    // `send` queues one frame's messages, in each of `frames` frames of 1/70 s;
    // a quiet minute later the counts still held are written, as the
    // network's poll writes them.
    Written flood(int frames, const std::function<void()>& send, const std::string& line, const std::string& cause)
    {
        capture_->clear();
        // The start time, together with now() after the loop, gives the flood's real length on the
        // manual clock.
        const double start = now();
        for (int f = 0; f < frames; ++f) {
            send();
            server_->flush();
            frame(1.0 / 70.0);
        }
        Written w;
        // Budget for shown lines is the burst plus the per-second rate over the elapsed time, and
        // the +1 covers the truncation. For example, 700 frames of 1/70 s last 10 s, giving
        // LINE_LIMIT_BURST + 10 × LINE_LIMIT_PER_SECOND + 1.
        w.most = static_cast<int>(LINE_LIMIT_BURST + LINE_LIMIT_PER_SECOND * (now() - start)) + 1;
        // The lines are counted before the report, so this total excludes the held-count lines
        // written below.
        w.lines = capture_->lines().size();
        // After a minute with nothing new, report_all_held writes each held count, which this loop
        // then sums.
        clock_.advance_seconds(60.0);
        LineLimit::report_all_held();
        const std::string held = " lines \"" + cause + "\" left out";
        for (const PrintCapture::Line& l : capture_->lines()) {
            const size_t at = l.text.find(held);
            if (at != std::string::npos) {
                // The count is the number after the last ": " before the phrase. A line ending ":
                // 12 lines \"<cause>\" left out" adds 12, because stoi stops at the space.
                const size_t colon = l.text.rfind(": ", at);
                w.counted += std::stoi(l.text.substr(colon + 2));
            } else if (l.text.find(line) != std::string::npos) {
                ++w.shown;
            }
        }
        return w;
    }
};

// Ten seconds of 400 bad messages a frame write a few hundred lines, not millions.
TEST_F(ClientFlood, BadMessagesWriteABoundedLog)
{
    connect_and_accept();
    // Each frame sends 380 unexpected ids plus 10 damaged dummies and 10 repeated accepts, 400
    // messages in all.
    constexpr int FRAMES = 700; // 10 s
    constexpr int UNEXPECTED = 380;
    constexpr int OTHERS = 10;
    const Written w = flood(
        FRAMES,
        [&] {
            for (int i = 0; i < UNEXPECTED; ++i) {
                server_->send(0x77, NET_STREAM_UNRELIABLE, [](NetStreamOut& s) { s.write8(1); });
            }
            for (int i = 0; i < OTHERS; ++i) {
                server_->send_dummy(7);
                server_->send_accept("kavrin", "t", "");
            }
        },
        "Client: Unexpected message id 119", "Unexpected message id");
    EXPECT_EQ(client_->net_state(), CSTATE_ACCEPTED);
    // Only the 7000 dummies (700 × 10) count as damaged, while the repeated accepts do not.
    EXPECT_EQ(client_->damaged_messages(), FRAMES * OTHERS);
    EXPECT_GE(w.shown, 1);
    EXPECT_LE(w.shown, w.most);
    // No unexpected message is lost: each of the 266000 is either shown or in a held count.
    EXPECT_EQ(w.shown + w.counted, FRAMES * UNEXPECTED);
    // The other two kinds of line each keep their own burst and rate, apart from the unexpected-id
    // line.
    for (const char* line : {"Client: Damaged dummy message !", "Client: Received accept/reject, already accepted"}) {
        EXPECT_GE(capture_->count(line), 1) << line;
        EXPECT_LE(capture_->count(line), w.most) << line;
    }
    EXPECT_LT(w.lines, 300u);
}

// An update whose objects the client cannot take warns for each of them.
TEST_F(ClientFlood, DamagedUpdatesWriteABoundedLog)
{
    make_map("three");
    connect_and_accept();
    load_map("three");
    // 350 frames of 40 updates give 14000 warnings to bound.
    constexpr int FRAMES = 350; // 5 s
    constexpr int UPDATES = 40;
    uint32_t stamp = 0;
    const Written w = flood(
        FRAMES,
        [&] {
            for (int i = 0; i < UPDATES; ++i) {
                fake::Object unknown;
                unknown.object_class = 15; // no class of that number is registered
                // The stamp rises with each update, so every update is newer than the last and its
                // object is read.
                server_->send_update(++stamp, {unknown});
            }
        },
        "Net update: Unregistered object class 15 !", "Warnings and errors of object updates");
    EXPECT_EQ(client_->net_state(), CSTATE_ACCEPTED);
    // Updates with unreadable objects still advance the latest stamp, here to the final 14000.
    EXPECT_EQ(client_->decoder().latest_stamp, static_cast<int32_t>(stamp));
    EXPECT_GE(w.shown, 1);
    EXPECT_LE(w.shown, w.most);
    EXPECT_EQ(w.shown + w.counted, FRAMES * UPDATES);
    EXPECT_LT(w.lines, 100u);
}

} // namespace
