// Who administers a served demo: the host's own client does; a player that
// joins over UDP with the demo's request (which asks for the rights) is let
// in as a player, and administers only where the host set
// S_RemoteAdministrators. Nobody's save may replace one of the map's files.
#include "demo_session.h"

#include "client/client.h"
#include "core/config_variable.h"
#include "engine/engine.h"
#include "net/udp_protocol.h"
#include "server/server.h"
#include "support/folder_files.h"
#include "support/print_capture.h"
#include "tools/fake_client/fake_client.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fake_client::FakeClient;

class RemoteAdmin : public e2e::DemoSession {
protected:
    void TearDown() override
    {
        players_.clear();
        protocols_.clear();
        DemoSession::TearDown();
    }
    // The host as `make demo` starts it: its own client, an administrator, on the demo.
    void host()
    {
        ASSERT_NO_FATAL_FAILURE(start({"-width", "160", "-height", "120"}));
        run("Set Client_Administrator True\nConnect local\nWait 5\nMap demo");
        ASSERT_TRUE(frames_until([&] { return client().camera() != nullptr; }, 300));
        ASSERT_NE(server_port(), 0);
    }
    // A player over UDP whose request asks for the rights, as the demo's main.cfg does.
    FakeClient& join(const std::string& name)
    {
        protocols_.push_back(std::make_unique<UDPProtocol>(server_port()));
        EXPECT_EQ(protocols_.back()->setup(), 0);
        fake_client::Options o;
        o.name = name;
        o.administrator = true;
        players_.push_back(std::make_unique<FakeClient>(protocols_.back().get(), "127.0.0.1", o));
        FakeClient& p = *players_.back();
        for (int i = 0; i < 700 && !p.accepted && !p.rejected; ++i) {
            play();
        }
        for (int i = 0; i < 20; ++i) {
            play(); // its spawn, and the scripts' welcome
        }
        return p;
    }
    // One engine frame with every UDP player answering as a client does.
    void play()
    {
        for (const auto& p : players_) {
            if (!p->connected() || (!p->accepted && !p->rejected)) {
                (void)p->connect();
            }
            p->receive();
            if (p->accepted) {
                (void)p->send_input();
            }
            p->flush();
        }
        ASSERT_EQ(frame(), 1);
    }
    // The player's command, and the frames in which the server answers it.
    void command(FakeClient& p, const std::string& text)
    {
        p.texts.clear();
        ASSERT_TRUE(p.send_command(text));
        for (int i = 0; i < 20; ++i) {
            ASSERT_NO_FATAL_FAILURE(play());
        }
    }
    // A line of the host's console, and the frames in which its server runs it.
    void host_command(const std::string& text)
    {
        run(text);
        for (int i = 0; i < 5; ++i) {
            ASSERT_NO_FATAL_FAILURE(play());
        }
    }
    bool told(const FakeClient& p, const std::string& text) const
    {
        for (const auto& [stream, t] : p.texts) {
            if (t.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    const ServerClient* slot(const char* name) const
    {
        const Server& s = *engine_->server();
        for (int c = 0; c < SERVER_MAXCLIENTS; ++c) {
            if (s.client[c].state != SCSTATE_FREE && std::strcmp(s.client[c].name, name) == 0) {
                return &s.client[c];
            }
        }
        return nullptr;
    }
    fs::path map_folder() const { return folder_ / "kavrin" / "maps" / "demo"; }

    std::vector<std::unique_ptr<UDPProtocol>> protocols_;
    std::vector<std::unique_ptr<FakeClient>> players_;
};

TEST_F(RemoteAdmin, APlayerOverUdpIsNoAdministratorUnlessTheHostSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(host());
    PrintCapture capture;
    const auto map_files = folder_files(map_folder());

    FakeClient& stranger = join("stranger");
    ASSERT_TRUE(stranger.accepted) << stranger.reject_reason;
    ASSERT_NE(slot("stranger"), nullptr);
    EXPECT_EQ(slot("stranger")->flags & SCFLAG_ADMINISTRATOR, 0u);
    EXPECT_TRUE(capture.contains("Server: Client stranger is not an administrator here (S_RemoteAdministrators)"));
    const std::pair<const char*, const char*> refused_commands[] = {
        {"Save stranger_save", "Only administrators can save game"},
        {"Save info.txt", "Only administrators can save game"},
        {"Map demo", "Only administrators can change map"},
        {"CloseMap", "Only administrators can close map"},
        {"Set S_RemoteAdministrators True", ""},
    };
    for (const auto& [text, refusal] : refused_commands) {
        SCOPED_TRACE(text);
        ASSERT_NO_FATAL_FAILURE(command(stranger, text));
        if (refusal[0] != '\0') {
            EXPECT_TRUE(told(stranger, refusal));
        }
    }
    EXPECT_FALSE(engine_->server()->S_RemoteAdministrators->is_true()) << "a player may not give itself the rights";
    EXPECT_EQ(folder_files(map_folder()), map_files) << "nothing was written";
    EXPECT_TRUE(client().camera() != nullptr) << "the host's game goes on";

    // The host trusts the players who join from now on.
    ASSERT_NO_FATAL_FAILURE(host_command("Server Set S_RemoteAdministrators True"));
    EXPECT_TRUE(engine_->server()->S_RemoteAdministrators->is_true());
    FakeClient& trusted = join("trusted");
    ASSERT_TRUE(trusted.accepted) << trusted.reject_reason;
    EXPECT_NE(slot("trusted")->flags & SCFLAG_ADMINISTRATOR, 0u);
    EXPECT_EQ(slot("stranger")->flags & SCFLAG_ADMINISTRATOR, 0u) << "the rights count from the connect";
    ASSERT_NO_FATAL_FAILURE(command(stranger, "Save stranger_save"));
    EXPECT_TRUE(told(stranger, "Only administrators can save game"));
    ASSERT_NO_FATAL_FAILURE(command(trusted, "Save trusted_save"));
    EXPECT_TRUE(fs::is_regular_file(map_folder() / "trusted_save"));
    EXPECT_FALSE(fs::exists(map_folder() / "stranger_save"));

    // Not even an administrator's save replaces a file of the map.
    for (const char* name : {"info.txt", "Info.TXT", "GEOMETRY.TXT", "pvs.bin"}) {
        SCOPED_TRACE(name);
        capture.clear();
        ASSERT_NO_FATAL_FAILURE(command(trusted, std::string("Save ") + name));
        const std::string why = std::string("Can't save into '") + name + "': it is one of the map's own files";
        EXPECT_TRUE(told(trusted, why));
        EXPECT_TRUE(capture.contains("Server: " + why));
        EXPECT_FALSE(capture.contains("Saving game into"));
    }
    auto now = folder_files(map_folder());
    now.erase("trusted_save");
    EXPECT_EQ(now, map_files);

    // A host that refuses administrators still refuses them, as before.
    ASSERT_NO_FATAL_FAILURE(host_command("Server Set S_AllowAdministrators False"));
    FakeClient& refused = join("refused");
    EXPECT_TRUE(refused.rejected);
    EXPECT_EQ(refused.reject_reason, "no more administrators allowed");
}

} // namespace
