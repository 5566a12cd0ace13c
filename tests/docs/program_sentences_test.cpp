// The guide's sentences about the program's console, held by a small game
// played headless by the program itself: what `Echo` prints, what
// `Connect` takes, `Cv_Add`'s source and when `Client_Cheater` goes back
// (console.md),
// the two impulses of a press and its release (builtins.md), whose console
// `Ph_Stats` belongs to and when the administrator's variables open
// (console.md), what the console of a client that saved under a bad name
// is told (saving.md), and that a sound of a missing file is the client's
// warning, not the script's -1 (builtins.md), and that the error line of a
// mesh model that is not there does not end the program (README).
#include "page_tables.h"
#include "support/scratch_dir.h"
#include "tools/kasm/script_world.h"
#include "tools/mapgen/mapgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace {

#if defined(OSTREL_DEMO_BASE) && defined(OSTREL_BINARY)

namespace fs = std::filesystem;

// Every client's impulses, each printed as it is taken; and a sound of a
// file that is not there.
const char* const IMPULSE_SCRIPT = R"(
.global spawnclient, archive, watch
.code
.func spawnclient, 16
    push 0                      ; flags
    push missing
    callnative @@create_sound, 8
    push no_model
    callnative @@create_mesh_model, 4
    push 0                      ; the task's delay
    pushargs
    load1
    push watch
    start
    push 1
    ret1
.func archive, 8
    ret
.func watch, 32
.tick:
    pushargs
    load1
    callnative @@get_input_type, 4
    pushresult1
    push 3
    sub
    jnz .wait
    pushargs
    load1
    callnative @@get_input_impulse, 4
    pushresult1
    push said
    push 1
    callnative @@print, 12
    jump .tick
.wait:
    push 1
    wait
    jump .tick
.rodata
said: .string "impulse %d"
missing: .string "nosuch.wav"
no_model: .string "noflag"
)";

// The game's base in a scratch folder: the demo's font, a one-room map
// "first" and the script above.
void write_base(const fs::path& base)
{
    fs::create_directories(base / "k");
    fs::copy_file(fs::path(OSTREL_DEMO_BASE) / "small.fnt", base / "small.fnt");
    mapgen::MapFiles files;
    std::string error;
    ASSERT_TRUE(mapgen::generate_map("room hall 0 0 0 512 512 256\n", files, error)) << error;
    ASSERT_TRUE(mapgen::write_map_directory(files, (base / "maps" / "first").string(), error)) << error;
    ASSERT_TRUE(mapgen::write_map_textures(files, base.string(), error)) << error;
    const kasm::Assembly game = kasm::assemble_world(IMPULSE_SCRIPT, "game");
    ASSERT_TRUE(game.ok()) << (game.errors.empty() ? "" : game.errors[0]);
    const std::vector<uint8_t> bytes = game.bytes();
    std::ofstream(base / "k" / "game.kob", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(base / "k" / "koblist.txt") << "textualKOBlist,version000\n1\nk/game.kob\n";
    std::ofstream(base / "initial.ksv").flush();
}

// What a run leaves besides its log: the screenshots, their names and bytes.
using Shots = std::vector<std::pair<std::string, std::string>>;

// The lines of the log of one headless run with these console lines for
// main.cfg and these options (and `main_opt` for a "main.opt" beside it);
// `shots` gets the screenshots it wrote.
std::vector<std::string> run_lines(const std::string& config, const std::string& options, Shots* shots = nullptr,
                                   const std::string& main_opt = "")
{
    const scratch::ScratchDir scratch("ostrel_docs_program_");
    const fs::path& folder = scratch.root();
    write_base(folder / "kavrin");
    std::ofstream(folder / "kavrin" / "main.cfg", std::ios::binary) << config;
    if (!main_opt.empty()) {
        std::ofstream(folder / "main.opt", std::ios::binary) << main_opt;
    }
    const std::string command = "cd '" + folder.string() +
                                "' && OSTREL_FRAMES=300 timeout 60 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                                "OSTREL_NO_MESSAGE_BOX=1 '" OSTREL_BINARY
                                "' -log -set Log_Filter mMwel -set S_FrameTicks 1 " +
                                options + " > out.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> lines;
    std::ifstream log(folder / "kavrin.log", std::ios::binary);
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    std::error_code none;
    for (const auto& shot : fs::directory_iterator(folder / "kavrin" / "shots", none)) {
        if (shots != nullptr) {
            shots->emplace_back(shot.path().filename().string(), read_file(shot.path()));
        }
    }
    return lines;
}

// Where `wanted` lie in `lines` in their order: empty when all are there,
// else the first missing one.
std::string first_missing(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const std::string& w : wanted) {
        while (at < lines.size() && lines[at] != w) {
            ++at;
        }
        if (at == lines.size()) {
            return w;
        }
        ++at;
    }
    return "";
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines) {
        all += l + "\n";
    }
    return all;
}

TEST(ProgramSentences, TheConsoleAndTheImpulsesDoWhatThePagesSay)
{
    struct Case {
        const char* why;
        const char* options;
        const char* config;
        std::vector<std::string> lines; // in this order in the log
        const char* main_opt = "";      // options of a "main.opt" beside the base
    };
    const Case cases[] = {
        {"console.md: Echo takes one word; more words print its usage", "",
         "Echo one\nEcho two words\nEcho \"two words\"\nQuit\n",
         {"one", "Echo <string>", "two words"}},
        {"console.md: Client_Administrator set in a running program opens nothing until Client_Cheater changes", "",
         "Set Client_Administrator True\nSet KHeap_Check False\nSet Client_Cheater True\nWait 1\n"
         "Set Client_Cheater False\nWait 1\nSet KHeap_Clear False\nSet KHeap_Check\nSet KHeap_Clear\nQuit\n",
         {"Error: Can't set 'KHeap_Check' - permission denied", "KHeap_Check Bool = True", "KHeap_Clear Bool = False"}},
        {"console.md: Connect names the host name that does not resolve and the port that is none; Cv_Add takes a "
         "variable, not a number; "
         "Client_Cheater set while connected goes back at the client's next frame; an administrator sets the "
         "server's variables, S_FrameTicks only as a cheater too",
         "",
         "Connect nosuchhost.invalid\nWait 3\nConnect 192.168.1.10:70000\nWait 3\nSet RegI0 1\nCv_Add RegI0 5\nSet RegI1 5\n"
         "Cv_Add RegI0 RegI1\nSet RegI0\nSet Client_Administrator True\nConnect local\nWait 5\n"
         "Set Client_Cheater True\nSet Client_Cheater\nWait 1\nSet Client_Cheater\n"
         "Server Set S_FrameTicks 2\nServer Set S_PVS False\nServer Set S_PVS\nQuit\n",
         {"Warning: Client: Can't find the address of 'nosuchhost.invalid'",
          "Warning: Client: '70000' is not a port from 1 to 65535",
          "Warning: Unknown variable '5' !", "RegI0 Int = 6",
          "Client_Cheater Bool = True", "Client: Must be disconnected to change 'cheater'",
          "Client_Cheater Bool = False", "Error: Can't set 'S_FrameTicks' - permission denied", "S_PVS Bool = False"}},
        {"console.md: set at start, it opens them", "-set Client_Administrator True",
         "Set KHeap_Check False\nSet KHeap_Check\nQuit\n", {"KHeap_Check Bool = False"}},
        {"README: of an option given twice the first counts, and main.opt cannot override the command line",
         "-set RegI0 1 -set RegI0 2 -set RegI1 3", "Set RegI0\nSet RegI1\nSet RegI2\nQuit\n",
         {"RegI0 Int = 1", "RegI1 Int = 3", "RegI2 Int = 5"}, "-set RegI1 7 -set RegI2 5"},
        {"console.md: R_AlgoTextures is there only while the client has a map", "",
         "Set R_AlgoTextures\nSet Client_Administrator True\nConnect local\nWait 5\nSet R_AlgoTextures\n"
         "Map first\nWait 10\nSet R_AlgoTextures\nDisconnect\nWait 3\nSet R_AlgoTextures\nQuit\n",
         {"Warning: Unknown variable 'R_AlgoTextures' !", "Warning: Unknown variable 'R_AlgoTextures' !",
          "R_AlgoTextures Bool = True", "Warning: Unknown variable 'R_AlgoTextures' !"}},
        {"builtins.md: a press and a release are two impulses, N - 1 and N - 1 + 128; console.md: Ph_Stats is the "
         "client console's; saving.md: the client that saved under a bad name is told; builtins.md: the client warns "
         "of a sound that is not there; README: a mesh model that is not there is an error line, and the game goes on",
         "",
         "Set Client_Administrator True\nConnect local\nWait 5\nMap first\nWait 10\nPress \"Impulse 3\"\nWait 3\n"
         "Release \"Impulse 3\"\nWait 3\nSet Ph_Stats True\nSet Ph_Stats\nServer Set Ph_Stats False\n"
         "Save ../bad\nWait 3\nSave INFO.TXT\nWait 3\nQuit\n",
         {"Error: Server: can't init mesh 'noflag'", "Warning: Client: Can't add sound 'nosuch.wav'", "impulse 2", "impulse 130", "Ph_Stats Bool = True", "Error: Can't set 'Ph_Stats' - permission denied",
          "'../bad' is not a plain name", "Can't save into 'INFO.TXT': it is one of the map's own files"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<std::string> lines = run_lines(c.config, c.options, nullptr, c.main_opt);
        EXPECT_EQ(first_missing(lines, c.lines), "") << joined(lines);
    }
}

// console.md: ScreenShot saves the screen into "shots/", also right before
// Quit in a program that holds no map.
TEST(ProgramSentences, AScreenShotRightBeforeQuitIsWritten)
{
    Shots shots;
    const std::vector<std::string> lines = run_lines("Wait 5\nScreenShot\nQuit\n", "", &shots);
    ASSERT_EQ(shots.size(), 1u) << joined(lines);
    EXPECT_EQ(shots[0].first, "kvr00000.bmp");
}

// README: each start that fails ends the program with 255, and the line it
// ends with is one the README names.
TEST(ProgramSentences, EachStartThatFailsEndsWithCode255AndALineTheReadmeNames)
{
    std::string readme = read_file(fs::path(OSTREL_DOCS_DIR).parent_path() / "README.md");
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    struct Case {
        const char* why;
        const char* program;
        const char* video;
        const char* options;
        bool font;
        const char* printed;
        const char* named;           // as the README gives it
        const char* after = nullptr; // a line printed before it, as the README orders them
    };
    const Case cases[] = {
        {"a base name that is no 8.3 name", OSTREL_BINARY, "dummy", "-base 'bad\\name'", true,
         "Error: Kavrin: 'bad\\name' is not a valid basename", "Error: Kavrin: 'bad\\name' is not a valid basename"},
        {"a heap the machine cannot give", OSTREL_BINARY, "dummy", "-kheap_megs 0", true,
         "Error: KHeap: Can't allocate heap (0 MB) !", "Error: KHeap: Can't allocate heap (N MB) !"},
        {"a base without its font", OSTREL_BINARY, "dummy", "", false, "Error: Client: Can't find the font 'small.fnt'",
         "Error: Client: Can't find the font 'small.fnt'"},
        {"then the client", OSTREL_BINARY, "dummy", "", false, "Error: Kavrin: Can't initialize client",
         "Error: Kavrin: Can't initialize PART", "Error: Client: Can't initialize video"},
        {"the font before the screen", OSTREL_BINARY, "dummy", "", false, "Error: Client: Can't initialize video",
         "Error: Client: Can't initialize video", "Error: Client: ScreenManager init error"},
        {"an SDL video driver that does not exist", OSTREL_BINARY, "nosuch", "", true,
         "Error: Kavrin: Can't initialize OS specific stuff", "Error: Kavrin: Can't initialize OS specific stuff"},
#if defined(OSTREL_GL_BINARY)
        {"no OpenGL on SDL's dummy driver", OSTREL_GL_BINARY, "dummy", "", true, "Error: Client: Can't initialize video",
         "`ostrel_gl` with `SDL_VIDEODRIVER=dummy`"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NE(readme.find(c.named), std::string::npos) << "not in the README";
        const scratch::ScratchDir scratch("ostrel_docs_start_");
        write_base(scratch.root() / "kavrin");
        if (!c.font) {
            fs::remove(scratch.root() / "kavrin" / "small.fnt");
        }
        const std::string command = "cd '" + scratch.root().string() + "' && OSTREL_FRAMES=100 timeout 60 env SDL_VIDEODRIVER=" +
                                    c.video + " SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1 LP_NUM_THREADS=1 '" +
                                    c.program + "' " + c.options + " > out.txt 2>&1";
        const int status = std::system(command.c_str());
        const std::string out = read_file(scratch.root() / "out.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        if (c.after != nullptr) {
            EXPECT_NE(readme.find(c.after), std::string::npos) << "not in the README";
            EXPECT_LT(out.find(c.after), out.find(c.printed)) << out;
        }
    }
}

// tutorial.md: a shot is the frame drawn once the lines of its own frame
// have run, so a line right after it shows in it; `Wait 1` keeps it out.
TEST(ProgramSentences, ALineRightAfterAShotShowsInItAndOneAfterAWaitDoesNot)
{
    const std::string page = docs::read_page("tutorial.md");
    ASSERT_NE(page.find("`Wait 1` after each shot keeps the next lines out of it"), std::string::npos);
    const std::string start = "Set Client_Administrator True\nConnect local\nWait 5\nMap first\nWait 10\n";
    const auto shot = [&](const std::string& after) {
        Shots shots;
        const std::vector<std::string> lines = run_lines(start + "ScreenShot\n" + after + "Wait 3\nQuit\n", "", &shots);
        EXPECT_EQ(shots.size(), 1u) << joined(lines);
        return shots.empty() ? std::string() : shots[0].second;
    };
    const std::string alone = shot("");
    ASSERT_FALSE(alone.empty());
    EXPECT_NE(shot("Echo LINE_AFTER_THE_SHOT\n"), alone) << "a line of the shot's frame";
    EXPECT_EQ(shot("Wait 1\nEcho LINE_AFTER_THE_SHOT\n"), alone) << "a line after Wait 1";
}

// README: its list of the program's options holds every option that
// `--help` lists, so that a new option cannot go unmentioned.
TEST(ProgramSentences, TheReadmeNamesEveryOptionTheHelpLists)
{
    const std::string readme = read_file(fs::path(OSTREL_DOCS_DIR).parent_path() / "README.md");
    const scratch::ScratchDir scratch("ostrel_docs_help_");
    const std::string command = "'" OSTREL_BINARY "' --help > '" + (scratch.root() / "help.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::istringstream help(read_file(scratch.root() / "help.txt"));
    std::vector<std::string> options;
    const std::regex option(R"((^|[\s,])(--?[a-z][a-z0-9_]*))");
    for (std::string line; std::getline(help, line);) {
        if (line.rfind("  ", 0) != 0) {
            continue; // the lines of options begin with blanks
        }
        for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) {
            options.push_back((*it)[2]);
        }
    }
    ASSERT_GE(options.size(), 20u) << "the help lists fewer options than the program takes";
    for (const std::string& o : options) {
        const std::regex named("[`\\s]" + o + "[`\\s]");
        EXPECT_TRUE(std::regex_search(readme, named)) << o << " is not in the README";
    }
}

#endif

} // namespace
