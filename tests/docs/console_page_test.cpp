// The console page against the programs themselves: every command that Help
// lists and every variable that CVarList lists, in the client's console and
// in the server's (as an administrator, with a map loaded), is on the page
// with the type the program gives it and its value at start among the
// page's defaults.
#include "page_tables.h"
#include "client/client.h"
#include "server/server_client.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The page's listing of the demo's main.cfg, the first indented block, is
// the file, line for line.
TEST(ConsolePage, ShowsTheDemosMainCfgWhole)
{
    std::istringstream in(docs::read_page("console.md"));
    std::string shown;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) == 0) {
            shown += line.substr(4) + "\n";
        } else if (!shown.empty()) {
            break;
        }
    }
    EXPECT_EQ(shown, read_file(fs::path(OSTREL_DOCS_DIR).parent_path() / "game" / "main.cfg"));
}

#if defined(OSTREL_DEMO_BASE) && (defined(OSTREL_BINARY) || defined(OSTREL_GL_BINARY))

// The listings asked for at start, then again once the client is in the
// demo's map, and those of the server.
const char* const LISTING_CONFIG = "CVarList\n"
                                   "Set Client_Administrator True\n"
                                   "Connect local\n"
                                   "Wait 5\n"
                                   "Map demo\n"
                                   "Wait 20\n"
                                   "Help\n"
                                   "CVarList\n"
                                   "Server Help\n"
                                   "Server CVarList\n"
                                   "Quit\n";

struct Listing {
    std::set<std::string> commands;
    std::map<std::string, std::pair<std::string, std::string>> variables; // type, first value seen
};

std::string lower(std::string s)
{
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Runs the program headless in a fresh folder on a copy of the demo's base
// with LISTING_CONFIG for its main.cfg; what its log lists.
Listing program_listing(const std::string& program, const std::string& environment)
{
    const scratch::ScratchDir scratch("ostrel_docs_console_");
    const fs::path& folder = scratch.root();
    fs::create_directories(folder / "kavrin");
    for (const fs::directory_entry& e : fs::directory_iterator(OSTREL_DEMO_BASE)) {
        const std::string name = e.path().filename().string();
        if (name != "shots" && name != "config" && name != "main.cfg") {
            fs::copy(e.path(), folder / "kavrin" / name, fs::copy_options::recursive);
        }
    }
    {
        std::ofstream config(folder / "kavrin" / "main.cfg", std::ios::binary);
        config << LISTING_CONFIG;
    }
    const std::string command = "cd '" + folder.string() + "' && OSTREL_FRAMES=300 timeout 120 env " + environment +
                                " OSTREL_NO_MESSAGE_BOX=1 '" + program +
                                "' -log -set Log_Filter mMwel > out.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream log(folder / "kavrin.log", std::ios::binary);
    Listing listing;
    const std::regex variable("^([A-Za-z_0-9]+) (Bool|Int|Float|String) = '?([^']*)'?$");
    bool in_commands = false;
    for (std::string line; std::getline(log, line);) {
        if (line.find("*** Commands ***") != std::string::npos) {
            in_commands = true;
            continue;
        }
        if (line.find("*** Aliases ***") != std::string::npos) {
            in_commands = false;
            continue;
        }
        std::smatch m;
        if (in_commands) {
            listing.commands.insert(docs::trimmed(line));
        } else if (std::regex_match(line, m, variable)) {
            listing.variables.emplace(m[1].str(), std::make_pair(m[2].str(), m[3].str()));
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return listing;
}

// The words of a cell: what lies between spaces, commas, backticks,
// brackets and quotes.
std::set<std::string> words(const std::string& cell)
{
    std::set<std::string> found;
    std::string word;
    for (const char c : cell + " ") {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '`' || c == '(' || c == ')' ||
            c == '"' || c == '\'' || c == ';') {
            if (!word.empty()) {
                found.insert(lower(word));
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return found;
}

void expect_on_page(const Listing& listing)
{
    const std::string page = docs::read_page("console.md");
    ASSERT_FALSE(page.empty()) << "docs/console.md";
    ASSERT_FALSE(listing.commands.empty()) << "Help listed nothing";
    ASSERT_FALSE(listing.variables.empty()) << "CVarList listed nothing";
    std::set<std::string> commands;
    for (const docs::Row& r : docs::rows_under(page, "Command")) {
        for (const std::string& name : docs::code_names(r[0])) {
            commands.insert(name);
        }
    }
    for (const std::string& c : listing.commands) {
        EXPECT_TRUE(commands.count(c) == 1) << "the command " << c << " is not on docs/console.md";
    }
    std::map<std::string, docs::Row> variables;
    for (const docs::Row& r : docs::rows_under(page, "Variable")) {
        for (const std::string& name : docs::code_names(r[0])) {
            variables.emplace(name, r);
        }
    }
    for (const auto& [name, seen] : listing.variables) {
        const auto row = variables.find(name);
        if (row == variables.end()) {
            ADD_FAILURE() << "the variable " << name << " is not on docs/console.md";
            continue;
        }
        ASSERT_GE(row->second.size(), 3u) << name;
        EXPECT_EQ(row->second[1], seen.first) << name << "'s type";
        // The test itself sets these two.
        if (name == "Log_Filter" || name == "Client_Administrator") {
            continue;
        }
        const std::string value = seen.second.empty() ? "empty" : lower(seen.second);
        // A default of several words (a title) stands whole in its cell.
        const std::string cell = lower(row->second[2]);
        EXPECT_TRUE(words(row->second[2]).count(value) == 1 || cell == value)
            << name << " starts as '" << seen.second << "', not among the defaults \"" << row->second[2] << "\"";
    }
}

#endif

#if defined(OSTREL_DEMO_BASE) && defined(OSTREL_BINARY)
TEST(ConsolePage, ListsEveryCommandAndVariableOfTheSoftwareProgram)
{
    expect_on_page(program_listing(OSTREL_BINARY, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy"));
}
#endif

#if defined(OSTREL_DEMO_BASE) && defined(OSTREL_GL_BINARY)
TEST(ConsolePage, ListsEveryCommandAndVariableOfTheOpenGLProgram)
{
    expect_on_page(program_listing(OSTREL_GL_BINARY, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2"));
}
#endif

// The page's figures of what goes back to a client in another program, and
// of what a client shows of a server in another program, are the engine's.
TEST(ConsolePage, GivesTheBoundsOfTextsBetweenPrograms)
{
    std::string page;
    for (const char c : docs::read_page("console.md")) {
        if (c != '\n') {
            page += c;
        } else if (!page.empty() && page.back() != ' ') {
            page += ' ';
        }
    }
    const auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
    const std::string answers = "at most " + n(SERVER_ANSWER_LINES) + " lines or " + n(SERVER_ANSWER_BYTES / 1024) +
                                " KB for one command, and over all its commands " + n(SERVER_ANSWER_LINES_BURST) +
                                " lines or " + n(SERVER_ANSWER_BYTES_BURST / 1024) + " KB at once, then " +
                                n(SERVER_ANSWER_LINES_PER_SECOND) + " lines or " +
                                n(SERVER_ANSWER_BYTES_PER_SECOND / 1024) + " KB a second.";
    EXPECT_NE(page.find(answers), std::string::npos) << answers;
    const std::string texts = "show at most " + n(CLIENT_SERVER_TEXTS_BURST) + " at once, then " +
                              n(CLIENT_SERVER_TEXTS_PER_SECOND) + " a second";
    EXPECT_NE(page.find(texts), std::string::npos) << texts;
}

} // namespace
