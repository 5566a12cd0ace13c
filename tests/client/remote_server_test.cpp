// What a server other than the program's own sends for the player to read:
// texts, the game's title, a map's name, a reject's reason. Over UDP on
// 127.0.0.1 they show control characters by stand-ins and go through a line
// limiter; the program's own server, over loopback, keeps its lines as they are.
#include "client_fixture.h"

#include "core/log_file.h"
#include "core/poll.h"
#include "net/line_limit.h"
#include "net/udp_protocol.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

// Whether the text holds a byte below 32 or 127.
bool has_control_byte(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) {
            return true;
        }
    }
    return false;
}

class RemoteServer : public ClientTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
        auto* const listening = new UDPProtocol(0);
        ASSERT_EQ(listening->setup(), 0);
        const uint16_t port = listening->listening_port();
        ASSERT_NE(port, 0);
        server_hive_.add_protocol(listening);
        auto* const outgoing = new UDPProtocol(port);
        ASSERT_EQ(outgoing->setup(), 0);
        hive_.add_protocol(outgoing);
        remote_ = std::make_unique<fake::Server>(server_hive_);
    }
    void TearDown() override
    {
        remote_.reset();
        ClientTest::TearDown();
        server_hive_.shutdown();
    }

    // One client frame of 1/70 s, with the network polled on both ends and
    // what the client sent read by the server.
    void step()
    {
        poll_all();
        frame(1.0 / 70.0);
        poll_all();
        remote_->receive();
    }
    // Connects over UDP; the server accepts with the title.
    void connect_remote(const std::string& title = "Remote game")
    {
        run("Connect 127.0.0.1");
        for (int i = 0; i < 200 && !remote_->connected(); ++i) {
            (void)remote_->accept();
            step();
        }
        ASSERT_TRUE(remote_->connected());
        for (int i = 0; i < 200 && client_->net_state() != CSTATE_CONNECTED; ++i) {
            step();
        }
        ASSERT_EQ(client_->net_state(), CSTATE_CONNECTED);
        remote_->send_accept("kavrin", title, "");
        remote_->flush();
        for (int i = 0; i < 200 && client_->net_state() != CSTATE_ACCEPTED; ++i) {
            step();
        }
        ASSERT_EQ(client_->net_state(), CSTATE_ACCEPTED);
    }
    // The frames in which what the server sent arrives.
    void deliver()
    {
        remote_->flush();
        for (int i = 0; i < 5; ++i) {
            step();
        }
    }

    Hive server_hive_;
    std::unique_ptr<fake::Server> remote_;
};

// One message from a fake server could clear the terminal, set its title,
// ring its bell or forge a line of its own: every line shows stand-ins, on
// the screen and in the log, and none starts with the forged "Error:".
TEST_F(RemoteServer, ControlCharactersOfItsTextsShowAsStandIns)
{
    LogFile log;
    const std::string log_path = (folder_ / "kavrin.log").string();
    ASSERT_EQ(log.open(1, log_path.c_str(), nullptr), 1);
    LogFile* const previous_log = log_file;
    log_file = &log;
    ASSERT_NO_FATAL_FAILURE(connect_remote("Game\x1b]0;owned\x07"));
    remote_->send_text(P_ERROR, "x\x1b[2J\x1b]0;title\x07\rback\bspace\nError: FORGED");
    remote_->send_map_load("m\x1b[2J", 5);
    deliver();
    // The client leaves; it connects again and is refused.
    run("Disconnect");
    run("Connect 127.0.0.1");
    for (int i = 0; i < 200 && !remote_->accept(); ++i) {
        step();
    }
    for (int i = 0; i < 200 && client_->net_state() != CSTATE_CONNECTED; ++i) {
        step();
    }
    remote_->send_reject("full\x1b[5m\x07");
    deliver();
    log_file = previous_log;
    log.close();

    const char* const shown[] = {
        "Client: Accepted to 'Game^[]0;owned^G'",
        "Error: x^[[2J^[]0;title^G^Mback^Hspace^JError: FORGED",
        "Client: Loading map 'm^[[2J'",
        "Client: Rejected (full^[[5m^G)",
    };
    for (const char* line : shown) {
        EXPECT_TRUE(capture_->contains(line)) << line;
    }
    for (const PrintCapture::Line& l : capture_->lines()) {
        EXPECT_FALSE(has_control_byte(l.text)) << l.text;
    }
    std::ifstream in(log_path, std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        EXPECT_NE(line.rfind("Error: FORGED", 0), 0u) << line;
        EXPECT_FALSE(has_control_byte(line)) << line;
    }
    EXPECT_GE(lines, 2);
}

// The program's own server speaks for the operator: its texts are written as sent.
TEST_F(ClientTest, TextsOfTheOwnServerAreWrittenAsSent)
{
    connect_and_accept();
    capture_->clear();
    server_->send_text(P_MESSAGE, "bold \x1b[1mword\x1b[0m\tend");
    server_->flush();
    frame();
    EXPECT_TRUE(capture_->contains("bold \x1b[1mword\x1b[0m\tend"));
}

// A flood of texts from a remote server writes a burst, then a few a second,
// and the count of the rest; the client stays connected.
TEST_F(RemoteServer, AFloodOfItsTextsWritesABoundedLog)
{
    ASSERT_NO_FATAL_FAILURE(connect_remote());
    constexpr int FRAMES = 140; // 2 s
    constexpr int TEXTS = 20;
    capture_->clear();
    const double start = now();
    int sent = 0;
    for (int f = 0; f < FRAMES; ++f) {
        for (int i = 0; i < TEXTS; ++i, ++sent) {
            remote_->send_text(P_ERROR, "FORGED " + std::to_string(sent));
        }
        remote_->flush();
        step();
    }
    for (int i = 0; i < 20; ++i) {
        step(); // the rest arrives
    }
    clock_.advance_seconds(5.0);
    LineLimit::report_all_held();
    int shown = 0;
    int counted = 0;
    const std::string held = " lines \"Texts of the server\" left out";
    for (const PrintCapture::Line& l : capture_->lines()) {
        const size_t at = l.text.find(held);
        if (at != std::string::npos) {
            counted += std::stoi(l.text.substr(l.text.rfind(": ", at) + 2));
        } else if (l.text.find("Error: FORGED ") == 0) {
            ++shown;
        }
    }
    EXPECT_EQ(client_->net_state(), CSTATE_ACCEPTED);
    EXPECT_EQ(shown + counted, sent) << "every text came, shown or counted";
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, CLIENT_SERVER_TEXTS_BURST + CLIENT_SERVER_TEXTS_PER_SECOND * (now() - 5.0 - start) + 1);
    EXPECT_LT(capture_->lines().size(), 400u);
}

// The host sends a player away with a reject after the accept: the player
// reads why and leaves, saying goodbye, so that the server's socket closes
// at once. A server that closes says goodbye too: the player does not wait
// for a time-out.
TEST_F(RemoteServer, AKickIsShownWithItsReasonAndAGoodbyeEndsTheGameAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(connect_remote());
    capture_->clear();
    remote_->send_reject("spamming\x1b[2J the chat");
    deliver();
    EXPECT_TRUE(capture_->contains("Client: Kicked by the host: spamming^[[2J the chat")) << capture_->lines().size();
    EXPECT_EQ(client_->net_state(), CSTATE_DISCONNECTED);
    NetStreamIn in;
    int id = 0;
    for (int i = 0; i < 5 && remote_->socket()->state == NET_SOCKET_USABLE; ++i) {
        poll_all();
        udp_receive_listening(server_hive_.first_protocol());
        (void)remote_->socket()->read(&in, &id, nullptr);
    }
    EXPECT_EQ(remote_->socket()->state, NET_SOCKET_CLOSED);
    remote_->close();

    ASSERT_NO_FATAL_FAILURE(connect_remote());
    capture_->clear();
    remote_->close();
    for (int i = 0; i < 5; ++i) {
        step();
    }
    EXPECT_TRUE(capture_->contains("Client: The server closed the connection"));
    EXPECT_FALSE(capture_->contains("Client: Connection lost"));
    EXPECT_EQ(client_->net_state(), CSTATE_DISCONNECTED);
}

} // namespace
