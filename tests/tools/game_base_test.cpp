// A game's base made with the tools as README says (mapgen for the map,
// kasm_install for the scripts, ostrel_assets for the font and pictures),
// loaded by the program headless: the scripts link and run, and a texture
// the map names that the base lacks is drawn as the fallback after one
// warning that names it. mapgen names the base's own textures.
#include "support/scratch_dir.h"
#include "support/file_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The least a world defines, and a greeting to each player that enters, so
// that the log shows the scripts ran.
constexpr const char* GAME_SOURCE = R"(.global spawnclient, archive
.code
.func spawnclient, 16
    push hello
    push 0
    pushargs
    load1
    callnative @@cprint, 12
    pushargs
    load1
    push 1
    add
    ret1
.func archive, 8
    push 0
    ret1
.rodata
hello:
    .string "hello from game.kas"
)";

constexpr const char* MAIN_CFG = "Set Client_Administrator True\nConnect local\nWait 5\nMap rooms\nWait 20\nQuit\n";


void write_file(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The log's error lines, but for the port that another program on the
// machine may hold (the program plays on without it).
std::string error_lines(const std::string& log)
{
    std::istringstream in(log);
    std::string errors;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Error:", 0) == 0 && line.find("UDP::bind()") == std::string::npos) {
            errors += line + "\n";
        }
    }
    return errors;
}

class GameBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(folder_ / "game.kas", GAME_SOURCE);
    }

    // A tool of README's list, run in the scratch folder; its exit status.
    int tool(const std::string& arguments)
    {
        const std::string command = "cd '" + folder_.string() + "' && timeout 60 '" +
                                    std::getenv("OSTREL_TOOLS_DIR") + "/" + arguments + " >> tools.txt 2>&1";
        return std::system(command.c_str());
    }

    // The map and the screen's assets in the base "kavrin", as README says.
    void make_base()
    {
        ASSERT_EQ(tool("mapgen' " + std::string(std::getenv("OSTREL_SOURCE_DIR")) +
                       "/tools/mapgen/maps/three_rooms.rooms kavrin/maps/rooms kavrin"),
                  0)
            << read_file(folder_ / "tools.txt");
        ASSERT_EQ(tool("ostrel_assets' kavrin"), 0) << read_file(folder_ / "tools.txt");
        write_file(folder_ / "kavrin" / "main.cfg", MAIN_CFG);
    }

    // The program headless on the base for a bounded number of frames; its log.
    std::string play()
    {
        const std::string command = "cd '" + folder_.string() +
                                    "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1 "
                                    "OSTREL_FRAMES=60 timeout 60 '" OSTREL_PROGRAM
                                    "' -log -set Log_Filter mMwel -width 640 -height 480 > out.txt 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_file(folder_ / "out.txt");
        return read_file(folder_ / "kavrin.log");
    }

    const scratch::ScratchDir scratch_{"ostrel_game_base_"};
    const fs::path folder_ = scratch_.root();
};

TEST_F(GameBase, ScriptsWrittenByTheToolsLinkAndRun)
{
    struct Case {
        const char* what;
        std::string install; // the tool and its arguments
        const char* list;    // written by hand, or null
    };
    const Case cases[] = {
        {"kasm_install writes the objects, their list and the initial save", "kasm_install' kavrin game.kas", nullptr},
        {"kasm's object links as it stands", "kasm' game.kas -o kavrin/k/game.kob",
         "textualKOBlist,version000\n1\nk/game.kob\n"},
    };
    ASSERT_NO_FATAL_FAILURE(make_base());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_ / "kavrin" / "k");
        fs::remove(folder_ / "kavrin" / "initial.ksv");
        if (c.list != nullptr) {
            write_file(folder_ / "kavrin" / "k" / "koblist.txt", c.list);
            write_file(folder_ / "kavrin" / "initial.ksv", "");
        }
        ASSERT_EQ(tool(c.install), 0) << read_file(folder_ / "tools.txt");
        EXPECT_EQ(read_file(folder_ / "kavrin" / "k" / "koblist.txt"), "textualKOBlist,version000\n1\nk/game.kob\n");
        EXPECT_TRUE(fs::is_regular_file(folder_ / "kavrin" / "initial.ksv"));
        const std::string log = play();
        EXPECT_EQ(log.find("KLink"), std::string::npos) << log;
        EXPECT_EQ(error_lines(log), "") << log;
        EXPECT_NE(log.find("Client: Loading map 'rooms'"), std::string::npos) << log;
        EXPECT_NE(log.find("hello from game.kas"), std::string::npos) << log;
    }
}

TEST_F(GameBase, ATextureTheBaseLacksIsOneWarningNamingIt)
{
    ASSERT_NO_FATAL_FAILURE(make_base());
    ASSERT_EQ(tool("kasm_install' kavrin game.kas"), 0) << read_file(folder_ / "tools.txt");
    // The map's walls name "ostrel brick" (textures.txt).
    ASSERT_NE(read_file(folder_ / "kavrin" / "maps" / "rooms" / "textures.txt").find("ostrel brick"), std::string::npos);
    ASSERT_TRUE(fs::remove(folder_ / "kavrin" / "textures" / "ostrel" / "brick.cmt"));
    const std::string log = play();
    std::istringstream in(log);
    int naming = 0;
    for (std::string line; std::getline(in, line);) {
        naming += line.find("'ostrel:brick'") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(naming, 1) << log;
    EXPECT_NE(log.find("Warning: Can't load texture 'ostrel:brick'"), std::string::npos) << log;
    EXPECT_EQ(error_lines(log), "") << log;
}

// mapgen finds the textures the base holds beside its own, and names the
// line of one it lacks.
TEST_F(GameBase, MapgenNamesTheBasesTexturesAndRefusesOthers)
{
    ASSERT_NO_FATAL_FAILURE(make_base());
    fs::create_directories(folder_ / "kavrin" / "textures" / "game");
    fs::copy_file(folder_ / "kavrin" / "textures" / "ostrel" / "brick.cmt",
                  folder_ / "kavrin" / "textures" / "game" / "stone.cmt");
    const std::string rooms = "room a 0 0 0 256 256 128\nroom b 256 0 0 512 256 128\ndoor a b 256 96 0 256 160 96\n";
    write_file(folder_ / "held.rooms", rooms + "texture a walls game/stone 2\n");
    write_file(folder_ / "lacking.rooms", rooms + "texture a walls game/stone\ntexture b floor game/rock\n");
    ASSERT_EQ(tool("mapgen' held.rooms kavrin/maps/held"), 0) << read_file(folder_ / "tools.txt");
    EXPECT_NE(read_file(folder_ / "kavrin" / "maps" / "held" / "textures.txt").find("\ngame stone\n"), std::string::npos);
    EXPECT_NE(tool("mapgen' lacking.rooms kavrin/maps/lacking"), 0);
    EXPECT_NE(read_file(folder_ / "tools.txt").find("mapgen: lacking.rooms: line 5: the base holds no texture game/rock"),
              std::string::npos)
        << read_file(folder_ / "tools.txt");
    EXPECT_FALSE(fs::exists(folder_ / "kavrin" / "maps" / "lacking"));
}

} // namespace
