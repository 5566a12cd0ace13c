// Status, Kick, Ban, Unban and BanList: over real connections on loopback
// UDP, from the host's console, an administrator and another player.
#include "held_work.h"
#include "server_fixture.h"

#include "net/udp_protocol.h"
#include "net/udp_socket.h"
#include "support/file_text.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace {

class AdminCommands : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        tree.enter();
        variables.link(CVTYPE_STRING, 0, "Base", ".", 0);
        auto* const listening = new UDPProtocol(0);
        ASSERT_EQ(listening->setup(), 0);
        port_ = listening->listening_port();
        hive.add_protocol(listening);
        var("S_MaxClientsPerAddress")->set_string("8"); // every player comes from 127.0.0.1
        ASSERT_NO_FATAL_FAILURE(start_world());
    }
    void TearDown() override
    {
        clients_.clear();
        protocols_.clear();
        ServerFixture::TearDown();
    }

    // A player over UDP from 127.0.0.1, spawned.
    FakeClient& join(const fake_client::Options& o)
    {
        protocols_.push_back(std::make_unique<UDPProtocol>(port_));
        EXPECT_EQ(protocols_.back()->setup(), 0);
        clients_.push_back(std::make_unique<FakeClient>(protocols_.back().get(), "127.0.0.1", o));
        FakeClient& c = *clients_.back();
        // By its own state: a name may be another player's too.
        const int before = server.clients;
        for (int n = 0; n < 50 && !(c.accepted && server.clients > before); ++n) {
            frame({&c});
        }
        EXPECT_TRUE(c.accepted) << o.name;
        for (int n = 0; n < 10; ++n) {
            frame({&c});
        }
        return c;
    }
    FakeClient& join(const std::string& name) { return join(named(name)); }
    static fake_client::Options named(const std::string& name)
    {
        fake_client::Options o;
        o.name = name;
        return o;
    }

    // A line typed at the host's console; what was printed before is cleared.
    void console(const std::string& text)
    {
        capture.clear();
        server.cmd->add_text((text + "\n").c_str());
        server.cmd->exec_buffer();
    }

    // Frames for every client until c is told it is out (bounded).
    void until_rejected(FakeClient& c)
    {
        for (int n = 0; n < 70 && !c.rejected; ++n) {
            frame({&c});
        }
    }

    static bool told(const FakeClient& c, const std::string& text)
    {
        for (const auto& [stream, t] : c.texts) {
            if (t.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    uint16_t port_ = 0;
    std::vector<std::unique_ptr<UDPProtocol>> protocols_;
    std::vector<std::unique_ptr<FakeClient>> clients_;
};

TEST_F(AdminCommands, StatusListsEveryPlayerAndMarksTheHostsOwn)
{
    FakeClient& remote = join("remote");
    FakeClient local(&hive, "local", named("Anna"));
    ASSERT_TRUE(spawn({&remote, &local}));
    advance(75.0);
    frame({&remote, &local});
    console("Status");
    EXPECT_TRUE(capture.contains("Status: 2 of 32 places taken, map 'snake'")) << printed();
    EXPECT_TRUE(capture.contains("  #  name                             address:port           rtt ms  resent  in game"));
    const int r = slot_of("remote");
    const int l = slot_of("Anna");
    NetAddress own{};
    ASSERT_EQ(static_cast<UDPSocket*>(remote.socket())->local_address(&own), 0);
    const std::string address = "127.0.0.1:" + std::to_string(udp_endpoint(own).port) + " ";
    bool remote_line = false;
    bool local_line = false;
    for (const PrintCapture::Line& line : capture.lines()) {
        char name[40] = {};
        int number = -1;
        if (std::sscanf(line.text.c_str(), "%d %39s", &number, name) != 2) {
            continue;
        }
        if (number == r) {
            remote_line = std::string(name) == "remote" && line.text.find(address) != std::string::npos &&
                          line.text.find("0:01:1") != std::string::npos; // 75 s and the frames of the join
            EXPECT_EQ(line.text.find("host's own"), std::string::npos) << line.text;
        }
        if (number == l) {
            local_line = std::string(name) == "Anna" && line.text.find("(host's own client)") != std::string::npos;
        }
    }
    EXPECT_TRUE(remote_line) << printed();
    EXPECT_TRUE(local_line) << printed();
}

// A name's control characters take two columns each as caret pairs, and a
// UTF-8 letter of several bytes one: the columns after the name stay in line.
TEST_F(AdminCommands, StatusKeepsItsColumnsWhateverTheNames)
{
    const std::string names[] = {"plain", "ctl\x01\x1b[31mred\x7f", "tab\there\nnl", "Zo\xc3\xab \xe6\x97\xa5",
                                 std::string(31, 'n')};
    for (const std::string& name : names) {
        join(name);
    }
    console("Status");
    // Columns of the terminal: a byte that continues a UTF-8 character adds none.
    const auto column_of = [](const std::string& line, const std::string& what) {
        const size_t at = line.find(what);
        if (at == std::string::npos) {
            return -1;
        }
        int columns = 0;
        for (size_t i = 0; i < at; ++i) {
            columns += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 ? 1 : 0;
        }
        return columns;
    };
    int header = -1;
    int rows = 0;
    for (const PrintCapture::Line& line : capture.lines()) {
        if (line.text.find("address:port") != std::string::npos) {
            header = column_of(line.text, "address:port");
        } else if (line.text.find("127.0.0.1:") != std::string::npos) {
            ++rows;
            EXPECT_EQ(column_of(line.text, "127.0.0.1:"), header) << line.text;
        }
    }
    EXPECT_NE(header, -1) << printed();
    EXPECT_EQ(rows, 5) << printed();
    EXPECT_TRUE(capture.contains("ctl^A^[[31mred^?")) << printed();
}

// Bad input says why and changes nothing.
TEST_F(AdminCommands, BadInputGetsAClearLineAndChangesNothing)
{
    join("twin");
    join("twin");
    join("solo");
    const int first = slot_of("twin");
    const struct {
        const char* command;
        const char* line;
    } cases[] = {
        {"Kick", "Kick <name>|<number> [<reason>]"},
        {"Kick nobody", "Server: No player named 'nobody' (see Status)"},
        {"Kick 17", "Server: No player number 17 (see Status)"},
        {"Kick 99999999999", "Server: No player number 99999999999 (see Status)"},
        {"Kick twin", "are both named 'twin': kick by number"},
        {"Ban", "Ban <a.b.c.d>|<a.b.c.d/n>"},
        {"Ban 1.2.3.4 5.6.7.8", "Ban <a.b.c.d>|<a.b.c.d/n>"},
        {"Ban 300.1.1.1", "Server: '300.1.1.1' is no IPv4 address or prefix (a.b.c.d or a.b.c.d/n)"},
        {"Ban 10.1.2", "Server: '10.1.2' is no IPv4 address or prefix"},
        {"Ban 10.1.2.3.4", "Server: '10.1.2.3.4' is no IPv4 address or prefix"},
        {"Ban play.example.org", "is no IPv4 address or prefix"},
        {"Ban 10.1.2.0/33", "Server: '10.1.2.0/33' has no prefix length of 0 to 32 after its '/'"},
        {"Ban 10.1.2.0/", "has no prefix length of 0 to 32"},
        {"Ban 10.1.2.0/8x", "Server: '10.1.2.0/8x' is no IPv4 address or prefix"},
        // A full-width digit is part of the word, not the end of a shorter address.
        {"Ban 10.0.0.1\xEF\xBC\x95", "Server: '10.0.0.1\xEF\xBC\x95' is no IPv4 address or prefix"},
        {"Ban 10.0.0.0/\xEF\xBC\x98", "has no prefix length of 0 to 32"},
        {"Unban 10.9.9.9", "Server: 10.9.9.9 is not banned (see BanList)"},
        {"Unban 10.9.9.0/x", "has no prefix length"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.command);
        console(k.command);
        EXPECT_TRUE(capture.contains(k.line)) << printed();
        EXPECT_EQ(server.clients, 3);
        EXPECT_EQ(server.bans.size(), 0u);
        EXPECT_FALSE(std::filesystem::exists(tree.path("bans.txt")));
    }
    console("Kick twin");
    EXPECT_TRUE(capture.contains("Server: Players " + std::to_string(first) + " and ")) << printed();
    for (const auto& c : clients_) {
        EXPECT_FALSE(c->rejected);
    }
}

// A kick by name or number: the player is told why and its place in the
// world is given up at once (the scripts see it leave); the others stay.
TEST_F(AdminCommands, AKickedPlayerIsToldWhyAndLeavesAtOnce)
{
    FakeClient& a = join("a");
    FakeClient& b = join("b");
    FakeClient& c = join("c");
    const int sa = slot_of("a");
    const int sb = slot_of("b");
    console("Kick a spamming the chat");
    EXPECT_TRUE(capture.contains("Server: Kicked a (" + std::to_string(sa) + "): spamming the chat")) << printed();
    EXPECT_NE(server.client[sa].state, SCSTATE_SPAWNED);
    console("Kick " + std::to_string(sb));
    EXPECT_NE(server.client[sb].state, SCSTATE_SPAWNED);
    ASSERT_TRUE(a.send_command("Echo SentAfterTheKick")); // before it reads the kick: never run
    for (int n = 0; n < 70 && !(a.rejected && b.rejected); ++n) {
        frame({&a, &b, &c});
    }
    EXPECT_FALSE(capture.contains("SentAfterTheKick"));
    EXPECT_TRUE(a.rejected);
    EXPECT_EQ(a.reject_reason, "spamming the chat");
    EXPECT_TRUE(b.rejected);
    EXPECT_EQ(b.reject_reason, "no reason given");
    EXPECT_FALSE(c.rejected);
    for (int n = 0; n < 35 * 70 && (server.client[sa].state != SCSTATE_FREE || server.client[sb].state != SCSTATE_FREE);
         ++n) {
        frame({&c});
    }
    EXPECT_EQ(server.client[sa].state, SCSTATE_FREE);
    EXPECT_EQ(server.client[sb].state, SCSTATE_FREE);
    EXPECT_EQ(server.client[slot_of("c")].state, SCSTATE_SPAWNED);
    // The host's own client leaves by Disconnect.
    FakeClient local(&hive, "local", named("host"));
    ASSERT_TRUE(spawn({&c, &local}));
    console("Kick host");
    EXPECT_TRUE(capture.contains("is the host's own client: it leaves with Disconnect")) << printed();
    EXPECT_EQ(server.client[slot_of("host")].state, SCSTATE_SPAWNED);
}

// A name that is no single word of the console is kicked in double quotes;
// letters beyond ASCII belong to the word, quoted or not.
TEST_F(AdminCommands, KickTakesANameInQuotes)
{
    join("Anna Maria");
    join("Zo\xc3\xab");
    join("Jos\xc3\xa9");
    join("Anna");
    const std::string anna_maria = std::to_string(slot_of("Anna Maria"));
    const std::string zoe = std::to_string(slot_of("Zo\xc3\xab"));
    const std::string jose = std::to_string(slot_of("Jos\xc3\xa9"));
    const struct {
        std::string typed;
        std::string printed;
    } cases[] = {
        {"Kick Zo\xc3\xab", "Server: Kicked Zo\xc3\xab (" + zoe + "): no reason given"},
        {"Kick \"Anna Maria\" spamming", "Server: Kicked Anna Maria (" + anna_maria + "): spamming"},
        {"Kick \"Jos\xc3\xa9\"", "Server: Kicked Jos\xc3\xa9 (" + jose + "): no reason given"},
    };
    for (const auto& c : cases) {
        console(c.typed);
        EXPECT_TRUE(capture.contains(c.printed)) << c.typed << "\n" << printed();
    }
    EXPECT_FALSE(server.client[slot_of("Anna")].kicked);
}

// Players without the rights get the line Map gives them; an administrator may.
TEST_F(AdminCommands, OnlyAdministratorsMayUseThemFromAClient)
{
    server.S_RemoteAdministrators->set_bool(1);
    FakeClient& player = join("player");
    fake_client::Options o = named("admin");
    o.administrator = true;
    FakeClient& admin = join(o);
    FakeClient& victim = join("victim");
    const struct {
        const char* command;
        const char* refusal;
    } cases[] = {
        {"Status", "Only administrators can list the players"},
        {"Kick victim", "Only administrators can kick players"},
        {"Ban 10.0.0.1", "Only administrators can ban"},
        {"Unban 10.0.0.1", "Only administrators can ban"},
        {"BanList", "Only administrators can ban"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.command);
        advance(5.0);
        player.texts.clear();
        ASSERT_TRUE(player.send_command(k.command));
        for (int n = 0; n < 5; ++n) {
            frame({&player, &admin, &victim});
        }
        EXPECT_TRUE(told(player, k.refusal));
    }
    EXPECT_EQ(server.bans.size(), 0u);
    EXPECT_FALSE(victim.rejected);
    advance(5.0);
    ASSERT_TRUE(admin.send_command("Status"));
    for (int n = 0; n < 5; ++n) {
        frame({&player, &admin, &victim});
    }
    EXPECT_TRUE(told(admin, "Status: 3 of 32 places taken"));
    ASSERT_TRUE(admin.send_command("Kick victim cheating"));
    for (int n = 0; n < 20 && !victim.rejected; ++n) {
        frame({&player, &admin, &victim});
    }
    EXPECT_TRUE(victim.rejected);
    EXPECT_EQ(victim.reject_reason, "cheating");
    EXPECT_FALSE(player.rejected);
}

// A ban of a prefix kicks the players in from it and refuses their requests
// with a reason they see; a ban of another address leaves them be; Unban lets them in again.
TEST_F(AdminCommands, ABanKicksAndRefusesItsAddressesUntilUnbanned)
{
    FakeClient& player = join("player");
    console("Ban 127.0.0.2");
    console("Ban 10.1.2.3/24");
    EXPECT_TRUE(capture.contains("Server: Banned 10.1.2.0/24")) << printed();
    for (int n = 0; n < 10; ++n) {
        frame({&player});
    }
    EXPECT_FALSE(player.rejected);
    console("Ban 127.0.0.0/8");
    until_rejected(player);
    EXPECT_TRUE(player.rejected);
    EXPECT_EQ(player.reject_reason, "banned");
    console("BanList");
    EXPECT_TRUE(capture.contains("Server: 3 addresses or prefixes banned"));
    EXPECT_TRUE(capture.contains("  10.1.2.0/24"));
    EXPECT_TRUE(capture.contains("  127.0.0.0/8"));

    protocols_.push_back(std::make_unique<UDPProtocol>(port_));
    ASSERT_EQ(protocols_.back()->setup(), 0);
    FakeClient again(protocols_.back().get(), "127.0.0.1", named("again"));
    for (int n = 0; n < 70 && !again.rejected; ++n) {
        frame({&again});
        again.receive();
    }
    EXPECT_TRUE(again.rejected);
    EXPECT_EQ(again.reject_reason, "banned");
    EXPECT_TRUE(capture.contains("Server: Client rejected (banned)"));

    console("Unban 127.0.0.0/8");
    EXPECT_TRUE(capture.contains("Server: 127.0.0.0/8 is no longer banned"));
    FakeClient& back = join("back");
    EXPECT_FALSE(back.rejected);
    EXPECT_EQ(server.client[slot_of("back")].state, SCSTATE_SPAWNED);
}

// A banned address that keeps trying cannot fill the log: its tries are
// told a few at a time, then counted.
TEST_F(AdminCommands, ABannedAddressTryingAgainAndAgainWritesFewLines)
{
    console("Ban 127.0.0.0/8");
    capture.clear();
    protocols_.push_back(std::make_unique<UDPProtocol>(port_));
    ASSERT_EQ(protocols_.back()->setup(), 0);
    int refused = 0;
    for (int t = 0; t < 1000; ++t) {
        FakeClient again(protocols_.back().get(), "127.0.0.1", named("again"));
        for (int n = 0; n < 20 && !again.rejected; ++n) {
            frame({&again});
            again.receive();
        }
        refused += again.rejected && again.reject_reason == "banned" ? 1 : 0;
    }
    EXPECT_EQ(refused, 1000);
    // The fake client's own lines are in the capture too: the server's only.
    size_t server_lines = 0;
    for (const auto& l : capture.lines()) {
        server_lines += l.text.rfind("Server: ", 0) == 0 ? 1 : 0;
    }
    EXPECT_LE(server_lines, 20u) << printed();
    EXPECT_TRUE(capture.contains("Server: Client rejected (banned)")) << printed();
    EXPECT_EQ(server.clients, 0);
}

// Bans are kept in the base's bans.txt, with the file's own comments, and
// read again at start; a line that is no address is told by its number.
TEST_F(AdminCommands, BansOutlastARestartInBansTxt)
{
    tree.write("bans.txt", "# kept out\n192.168.7.7   # a troll\n\nnot-an-address\n");
    server.shutdown();
    capture.clear();
    ASSERT_EQ(server.init(&hive, &share), 1);
    EXPECT_TRUE(capture.contains("Server: ./bans.txt line 4: 'not-an-address' is no IPv4 address or prefix")) << printed();
    EXPECT_TRUE(capture.contains("Server: 1 address banned (bans.txt)"));
    ASSERT_EQ(server.bans.size(), 1u);
    console("Ban 10.20.0.0/16");
    console("Unban 192.168.7.7");
    std::ifstream in(tree.path("bans.txt"));
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "# kept out\n\nnot-an-address\n10.20.0.0/16\n");
    server.shutdown();
    ASSERT_EQ(server.init(&hive, &share), 1);
    ASSERT_EQ(server.bans.size(), 1u);
    EXPECT_EQ(BanList::text(server.bans.entry(0)), "10.20.0.0/16");
    EXPECT_TRUE(server.bans.matches(0x0A14FFFFu));
    EXPECT_FALSE(server.bans.matches(0x0A150000u));
}

// A long list is shown a page at a time, in address order, each page saying
// how to see the next; a page that is not there is refused.
TEST_F(AdminCommands, BanListShowsAPageAtATime)
{
    for (int i = 119; i >= 0; --i) {
        console("Ban 10.0." + std::to_string(i) + ".1");
    }
    const struct {
        const char* command;
        const char* header;
        const char* first;
        const char* last;
        const char* next; // "" when the page is the last
        size_t entries;
    } cases[] = {
        {"BanList", "Server: 120 addresses or prefixes banned, page 1 of 3", "  10.0.0.1", "  10.0.49.1",
         "Server: BanList 2 shows the next page", 50},
        {"BanList 2", "page 2 of 3", "  10.0.50.1", "  10.0.99.1", "Server: BanList 3 shows the next page", 50},
        {"BanList 3", "page 3 of 3", "  10.0.100.1", "  10.0.119.1", "", 20},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.command);
        console(k.command);
        std::vector<std::string> entries;
        for (const auto& l : capture.lines()) {
            if (l.text.rfind("  ", 0) == 0) {
                entries.push_back(l.text);
            }
        }
        ASSERT_EQ(entries.size(), k.entries) << printed();
        EXPECT_EQ(entries.front(), k.first);
        EXPECT_EQ(entries.back(), k.last);
        EXPECT_TRUE(capture.contains(k.header)) << printed();
        EXPECT_EQ(capture.contains("shows the next page"), k.next[0] != '\0');
        if (k.next[0] != '\0') {
            EXPECT_TRUE(capture.contains(k.next));
        }
    }
    for (const char* bad : {"BanList 4", "BanList 0", "BanList x", "BanList 99999999999"}) {
        console(bad);
        EXPECT_TRUE(capture.contains("of the bans: pages 1 to 3")) << bad << printed();
        EXPECT_FALSE(capture.contains("  10.0.")) << bad;
    }
}

// Ban and Unban hold at once; bans.txt is written by the background work,
// never in the command, and a write that fails is told at a later frame.
TEST_F(AdminCommands, BansAreWrittenOffTheMainLoopAndFailuresTold)
{
    HeldWork held;
    BackgroundWork* const own = server.background;
    server.background = &held;
    tree.write("bans.txt", "# kept out\n");
    console("Ban 10.20.0.0/16");
    EXPECT_TRUE(server.bans.matches(0x0A140001u)) << "the ban holds before the file is written";
    EXPECT_EQ(held.held(), 1u);
    EXPECT_EQ(read_file(tree.path("bans.txt")), "# kept out\n");
    held.finish();
    EXPECT_EQ(read_file(tree.path("bans.txt")), "# kept out\n10.20.0.0/16\n");

    // The file turned into a folder: the unban holds, and the failure is told.
    std::filesystem::remove(tree.path("bans.txt"));
    std::filesystem::create_directory(tree.path("bans.txt"));
    console("Unban 10.20.0.0/16");
    EXPECT_FALSE(server.bans.matches(0x0A140001u));
    held.finish();
    capture.clear();
    frame({});
    EXPECT_TRUE(capture.contains("Error: Server: Can't read")) << printed();
    EXPECT_TRUE(capture.contains("the unban holds only for this run")) << printed();
    server.background = own;
    std::filesystem::remove(tree.path("bans.txt"));
}

// The server's end says what it still writes to bans.txt, and writes it:
// the unbans that wait in one rewrite, the bans at the end.
TEST_F(AdminCommands, TheEndSaysWhatItStillWritesAndWritesIt)
{
    HeldWork held;
    BackgroundWork* const own = server.background;
    server.background = &held;
    tree.write("bans.txt", "# kept out\n10.1.1.1\n10.2.2.2\n10.3.3.3\n");
    server.shutdown();
    ASSERT_EQ(server.init(&hive, &share), 1);
    console("Unban 10.1.1.1");
    console("Unban 10.2.2.2");
    console("Ban 10.9.9.9");
    EXPECT_EQ(held.posted(), 1);
    capture.clear();
    server.shutdown();
    EXPECT_TRUE(capture.contains("Server: Writing './bans.txt' before the end: 1 ban and 2 unbans")) << printed();
    EXPECT_EQ(read_file(tree.path("bans.txt")), "# kept out\n10.3.3.3\n10.9.9.9\n");
    server.background = own;
    ASSERT_EQ(server.init(&hive, &share), 1);
}

// At start: what a rewrite that was killed left beside bans.txt is removed,
// and a link to a list that is not there is told, not taken for no bans.
TEST_F(AdminCommands, AKilledRewriteAndALinkToNothingAreToldAtStart)
{
    tree.write("bans.txt", "10.1.1.1\n");
    tree.write("bans.txt.new", "10.1.");
    const std::string part = std::filesystem::canonical(tree.path("bans.txt")).string() + ".new";
    server.shutdown();
    capture.clear();
    ASSERT_EQ(server.init(&hive, &share), 1);
    EXPECT_TRUE(capture.contains("Server: Removed '" + part + "', left by a rewrite that did not end")) << printed();
    EXPECT_FALSE(std::filesystem::exists(tree.path("bans.txt.new")));
    EXPECT_EQ(server.bans.size(), 1u);

    std::filesystem::remove(tree.path("bans.txt"));
    std::filesystem::create_symlink("/nonexistent/shared/bans.txt", tree.path("bans.txt"));
    server.shutdown();
    capture.clear();
    ASSERT_EQ(server.init(&hive, &share), 1);
    EXPECT_TRUE(capture.contains("Warning: Server: './bans.txt' links to '/nonexistent/shared/bans.txt', which does not "
                                 "exist: no bans read"))
        << printed();
    EXPECT_EQ(server.bans.size(), 0u);
    std::filesystem::remove(tree.path("bans.txt"));
}

} // namespace
