// Map, Load, Save and CloseMap: their help, who may use them, saved games,
// and names that could reach outside the base directory.
#include "server_fixture.h"

#include "script/klabels.h"
#include "script/krun.h"
#include "support/folder_files.h"

#include <filesystem>
#include <fstream>

namespace {

// The script the world runs under: the tests use make to put Thing@vt objects into the arena,
// cmos_set to write a word into the persistent block, and archived to count calls of archive.
const char* const MAP_COMMANDS_PROGRAM = R"(
.global spawnclient, archive, make, cmos_set, archived, Thing@vt
.code
.func spawnclient, 8
    push 1
    ret1
; Counts its calls.
.func archive, 8
    push archived
    load1
    push 1
    add
    push archived
    store1
    push 0
    ret1
.func make, 16
    new 8, Thing@vt
    pushargs
    load1
    pushspofs 4
    load1
    store1
    ret1
.func cmos_set, 16
    callnative @@get_cmos, 0
    pushargs
    load1
    pushresult1
    store1
    ret
.data
archived: .word 0
.class Thing@vt, 4
    .field n, int, 0
.endclass
)";

class MapCommands : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // Named from inside: the variable holds 31 characters, fewer than the
        // temporary folder's path may take.
        tree.enter();
        // With the tree entered first, every maps/... path the commands name lies inside the
        // temporary folder.
        variables.link(CVTYPE_STRING, 0, "Base", ".", 0);
    }

    // The client's command a second after the last, so that the limit on the lines of clients'
    // commands holds none back, and the two frames in which the server answers it; what was
    // printed and told before is cleared.
    void send_alone(FakeClient& c, const std::string& text)
    {
        advance(1.0);
        capture.clear();
        c.texts.clear();
        c.send_command(text);
        frame({&c});
        frame({&c});
    }
    // exec_buffer runs the text at once, so its effect and output are there when console returns,
    // with no frame needed.
    void console(const std::string& text)
    {
        server.cmd->add_text((text + "\n").c_str());
        server.cmd->exec_buffer();
    }
    // The assertion ends only this helper on a failed call; the test goes on.
    void call(const char* name, std::vector<uint32_t> args = {})
    {
        ASSERT_TRUE(call_address(server.k_context, labels_address_of(server.k_context->labels, name), args));
    }
    // The whole file as bytes; a missing file gives an empty string, since nothing can be read
    // from a stream that did not open.
    std::string file(const std::string& relative) const
    {
        std::ifstream in(tree.path(relative), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // True when any text the client was told, in any stream, contains the text.
    bool client_told(const FakeClient& c, const std::string& text) const
    {
        for (const auto& [stream, t] : c.texts) {
            if (t.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(MapCommands, WrongArgumentCountsPrintTheHelpAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(start_world(MAP_COMMANDS_PROGRAM));
    const uint32_t id = server.map_id;
    // Each command has one argument too many or too few: the help is printed and the map, its id
    // and the ready flag stay.
    const std::pair<const char*, const char*> cases[] = {
        {"Map snake other", "Map <map_directory>"},
        {"Map", "Map <map_directory>"},
        {"Load snake", "Load <map> <save>"},
        {"Save a b", "Save <save>"},
    };
    for (const auto& [text, help] : cases) {
        SCOPED_TRACE(text);
        capture.clear();
        console(text);
        EXPECT_TRUE(capture.contains(help)) << printed();
        EXPECT_FALSE(capture.contains("Loading map"));
        EXPECT_EQ(server.map_id, id);
        EXPECT_EQ(server.world_flags & SWF_READY, SWF_READY);
    }
    console("CloseMap and more");
    EXPECT_EQ(server.map, nullptr) << "CloseMap takes no arguments and ignores them";
}

TEST_F(MapCommands, OnlyAdministratorsMayUseThem)
{
    ASSERT_NO_FATAL_FAILURE(start_world(MAP_COMMANDS_PROGRAM));
    FakeClient player(&hive, "local");
    ASSERT_TRUE(spawn({&player}));
    // Each is sent by a player who is not an administrator; the refusal is told to that player and
    // the map stays.
    const std::pair<const char*, const char*> cases[] = {
        {"Load snake s", "Only administrators can load game"},
        {"Save s", "Only administrators can save game"},
        {"Map snake", "Only administrators can change map"},
        {"CloseMap", "Only administrators can close map"},
    };
    for (const auto& [text, refusal] : cases) {
        SCOPED_TRACE(text);
        player.send_command(text);
        frame({&player});
        frame({&player});
        EXPECT_TRUE(client_told(player, refusal));
        EXPECT_NE(server.map, nullptr);
        EXPECT_EQ(player.map_changes, 0);
    }
    // The refused Save wrote no file.
    EXPECT_FALSE(std::filesystem::exists(tree.path("maps/snake/s")));

    // Spawned again with the administrator, whose CloseMap is obeyed and seen by the player as one
    // map change.
    FakeClient admin(&hive, "local", administrator("admin"));
    ASSERT_TRUE(spawn({&player, &admin}));
    admin.send_command("CloseMap");
    frame({&player, &admin});
    frame({&player, &admin});
    EXPECT_EQ(server.map, nullptr);
    EXPECT_EQ(player.map_changes, 1);
}

TEST_F(MapCommands, ASavedGameRoundTripsTheScriptStateButNotThePersistentBlock)
{
    ASSERT_NO_FATAL_FAILURE(start_world(MAP_COMMANDS_PROGRAM));
    // Two Things and a word in the persistent block before the save, so the save has script state
    // to hold.
    call("make", {42});
    call("make", {0xFFFFFFF9u});
    call("cmos_set", {77});
    capture.clear();
    console("Save first");
    EXPECT_TRUE(capture.contains("Saving game into 'maps/snake/first'...")) << printed();
    const std::string first = file("maps/snake/first");
    EXPECT_NE(first.find("Thing@vt"), std::string::npos) << first;
    EXPECT_FALSE(std::filesystem::exists(tree.path("maps/snake/first.new")));
    const uint32_t archived = labels_address_of(server.k_context->labels, "archived");
    EXPECT_EQ(server.k_context->arena.word(archived), 1u) << "archive runs before the save";

    // Changed after the save, so the value after the load tells whether the block came from the
    // save or from its own file.
    call("cmos_set", {88});
    console("Load snake first");
    ASSERT_EQ(server.world_flags & SWF_READY, SWF_READY) << printed();
    uint32_t cmos = 0;
    std::memcpy(&cmos, server.k_cmos, 4);
    EXPECT_EQ(cmos, 88u) << "the block comes from its file, written at the stop";
    console("Save second");
    // A second save equal byte for byte to the first shows the load restored the script state
    // whole.
    EXPECT_EQ(file("maps/snake/second"), first);
}

TEST_F(MapCommands, FailedLoadsAndSavesSayWhyAndLeaveNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(start_world(MAP_COMMANDS_PROGRAM));
    ASSERT_NE(server.map, nullptr);
    capture.clear();
    console("Load snake nosave");
    EXPECT_TRUE(capture.contains("Server: There is no save 'nosave' (no maps/snake/nosave in the base)"));
    EXPECT_FALSE(capture.contains("Loading map"));
    EXPECT_NE(server.map, nullptr) << "the running game stays";

    // A save that is there but damaged ends the load with no map left.
    std::ofstream(tree.path("maps/snake/broken")) << "not a saved game\n";
    console("Load snake broken");
    EXPECT_TRUE(capture.contains("Server: Can't load 'maps/snake/broken'")) << printed();
    EXPECT_EQ(server.map, nullptr);
    EXPECT_EQ(server.world_flags, 0u);
    EXPECT_EQ(server.map_id, 0u);

    capture.clear();
    console("Save anything");
    EXPECT_TRUE(capture.contains("Server: World not active - can't save"));
    EXPECT_FALSE(std::filesystem::exists(tree.path("maps/snake/anything")));

    // An unknown map leaves the world closed; Map snake then opens it again for the save checks
    // below.
    console("Map nomap");
    EXPECT_EQ(server.map, nullptr);
    console("Map snake");
    EXPECT_NE(server.map, nullptr);

    // A save that cannot be written keeps the one before it.
    call("make", {1});
    console("Save keep");
    const std::string kept = file("maps/snake/keep");
    ASSERT_FALSE(kept.empty());
    // A folder with something in it where the new save would be written stops the write, and the
    // earlier keep stays byte for byte.
    std::filesystem::create_directories(tree.path("maps/snake/keep.new/blocker"));
    capture.clear();
    console("Save keep");
    EXPECT_TRUE(capture.contains("Server: Can't open 'maps/snake/keep'"));
    EXPECT_EQ(file("maps/snake/keep"), kept);
}

TEST_F(MapCommands, NamesThatLeaveTheirFolderAreRefusedForEveryone)
{
    ASSERT_NO_FATAL_FAILURE(start_world(MAP_COMMANDS_PROGRAM));
    FakeClient admin(&hive, "local", administrator("admin"));
    ASSERT_TRUE(spawn({&admin}));
    // Parent steps, folders, absolute paths, a backslash and a drive letter, in a save's name, a
    // map's name or both.
    const char* const commands[] = {
        "Save ../../evil", "Save ../evil",    "Save sub/evil", "Save /tmp/ostrel_evil", "Save ..", "Save sub\\evil",
        "Save c:evil",     "Load snake ../x", "Load .. x",     "Map ../snake",          "Map /tmp",
    };
    for (const char* text : commands) {
        SCOPED_TRACE(text);
        // Each name is tried from an administrator and then from the server's console; both refuse
        // it in the same words.
        send_alone(admin, text);
        EXPECT_TRUE(capture.contains("is not a plain name")) << printed();
        EXPECT_TRUE(client_told(admin, "is not a plain name"));
        EXPECT_NE(server.map, nullptr);
        capture.clear();
        console(text);
        EXPECT_TRUE(capture.contains("is not a plain name"));
        EXPECT_NE(server.map, nullptr);
    }
    for (const char* path : {"evil", "maps/evil", "maps/snake/sub", "/tmp/ostrel_evil"}) {
        EXPECT_FALSE(std::filesystem::exists(tree.path(path))) << path;
    }
    // Nothing was written above the temporary folder either.
    EXPECT_FALSE(std::filesystem::exists(tree.root().parent_path() / "evil"));
}

// A save named after one of the files the map's loaders read, in any letter
// case, would replace the map itself: refused with the reason, from the
// server's console as from an administrator, and nothing is written.
TEST_F(MapCommands, TheMapsOwnFilesAreNoSaveNames)
{
    ASSERT_NO_FATAL_FAILURE(start_world(MAP_COMMANDS_PROGRAM));
    FakeClient admin(&hive, "local", administrator("admin"));
    ASSERT_TRUE(spawn({&admin}));
    // The map's folder before any attempt, to show no refused save added or changed a file.
    const auto before = folder_files(tree.path("maps/snake"));
    // Names of the map's files in mixed letter case, so the refusal must ignore case.
    const char* const names[] = {"rplanes.txt", "RTREES.TXT",   "Pvs.Bin",     "lightmap.BIN",
                                 "volume.txt",  "Graph.txt",    "textures.txt", "PATCHES.txt",
                                 "info.txt",    "Geometry.TXT", "lights.txt",   "INFO.TXT",
                                 "Entities.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string why = std::string("Can't save into '") + name + "': it is one of the map's own files";
        send_alone(admin, std::string("Save ") + name);
        EXPECT_TRUE(client_told(admin, why));
        EXPECT_TRUE(capture.contains("Server: " + why)) << printed();
        capture.clear();
        console(std::string("Save ") + name);
        EXPECT_TRUE(capture.contains("Server: " + why)) << printed();
        EXPECT_FALSE(capture.contains("Saving game into"));
    }
    EXPECT_EQ(folder_files(tree.path("maps/snake")), before);
    // A name that only begins with one of the map's files is no such file and saves.
    console("Save info.txt.save");
    EXPECT_TRUE(std::filesystem::exists(tree.path("maps/snake/info.txt.save"))) << "other names save as before";
}

} // namespace

// A name no map can have, of no map in the base, or of no save of the map, is
// refused in one line before the load begins: the running map stays, and no loader names a file.
TEST_F(MapCommands, NamesOfNoMapAreRefusedBeforeTheLoad)
{
    ASSERT_NO_FATAL_FAILURE(start_world(MAP_COMMANDS_PROGRAM));
    console("Map snake");
    ASSERT_NE(server.map, nullptr);
    const struct {
        const char* command;
        const char* line;
    } cases[] = {
        {"Map abcdefghij", "Error: Server: 'abcdefghij' is too long for a map's name: it has at most 9 characters"},
        {"Load abcdefghij save", "Error: Server: 'abcdefghij' is too long for a map's name: it has at most 9 characters"},
        {"Map nosuchmap", "Error: Server: There is no map 'nosuchmap' (no maps/nosuchmap/ in the base)"},
        {"Load nosuchmap save", "Error: Server: There is no map 'nosuchmap' (no maps/nosuchmap/ in the base)"},
        {"Load snake nosuch", "Error: Server: There is no save 'nosuch' (no maps/snake/nosuch in the base)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        capture.clear();
        console(c.command);
        // Exactly one line: the refusal comes before any loader prints or names a file.
        ASSERT_EQ(capture.lines().size(), 1u) << printed();
        EXPECT_EQ(capture.lines()[0].text, c.line);
        EXPECT_NE(server.map, nullptr) << "the running map stays";
    }
}
