// The tutorials as a reader follows them: the steps of docs/tutorial.md and
// docs/tutorial-art.md, taken from the page, run in a fresh folder with the
// program and the tools on PATH, headless. Then for the first the log holds
// the game's own welcome, the screenshots show the map, and the game loaded
// from the save is the one that was saved: the player where it stood, the
// den's lamp lit. For the second the screenshot shows the imported texture
// on the walls and the imported model where the script put it, and its
// crate, lit as each row of art.md's table says, shows in both programs the
// colours the table gives.
#include "page_tables.h"
#include "support/bmp_shot.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using docs::read_page;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The steps of the page: its ```sh blocks as they are, and each block that
// follows a line "<!-- file: PATH -->" as a command that writes that file;
// the blocks that follow "<!-- output: PATH -->", which show what a step
// wrote, and "<!-- printed -->", which show what a step prints. `problems`
// gets what the page does wrong: a file the text before it does not name, a
// block without its end.
struct Steps {
    std::string script;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> outputs; // path, text shown
    std::vector<std::string> printed;                          // lines shown
    std::vector<std::string> problems;
};

Steps page_steps(const std::string& page)
{
    static const std::regex FILE_MARK(R"(<!-- file: (\S+) -->)");
    static const std::regex OUTPUT_MARK(R"(<!-- output: (\S+) -->)");
    const std::vector<std::string> lines = lines_of(page);
    Steps steps;
    steps.script = "set -e\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0) {
            continue;
        }
        const std::string info = lines[i].substr(3);
        size_t end = i + 1;
        while (end < lines.size() && lines[end].rfind("```", 0) != 0) {
            ++end;
        }
        if (end == lines.size()) {
            steps.problems.push_back("the block at line " + std::to_string(i + 1) + " has no end");
            break;
        }
        std::string body;
        for (size_t k = i + 1; k < end; ++k) {
            body += lines[k] + "\n";
        }
        std::smatch mark;
        if (i > 0 && std::regex_match(lines[i - 1], mark, OUTPUT_MARK)) {
            steps.outputs.emplace_back(mark[1], body);
        } else if (i > 0 && lines[i - 1] == "<!-- printed -->") {
            const std::vector<std::string> shown = lines_of(body);
            steps.printed.insert(steps.printed.end(), shown.begin(), shown.end());
        } else if (i > 0 && std::regex_match(lines[i - 1], mark, FILE_MARK)) {
            const std::string path = mark[1];
            steps.files.push_back(path);
            // The reader is told the name: the paragraph above the mark names it.
            std::string paragraph;
            size_t k = i - 1;
            while (k > 0 && lines[k - 1].empty()) {
                --k;
            }
            while (k > 0 && !lines[k - 1].empty()) {
                paragraph = lines[--k] + " " + paragraph;
            }
            if (paragraph.find("`" + path + "`") == std::string::npos) {
                steps.problems.push_back("the text before the file " + path + " does not name it");
            }
            steps.script += "mkdir -p \"$(dirname '" + path + "')\"\ncat > '" + path + "' <<'TUTORIAL_FILE_END'\n" +
                            body + "TUTORIAL_FILE_END\n";
        } else if (info == "sh") {
            steps.script += body;
        }
        i = end;
    }
    return steps;
}

// What only the runs of the pages use; a build without the programs has none.
#if defined(OSTREL_TUTORIAL_PATH)
// The texts of the `NAME: .string "TEXT"` lines of the page's script.
std::map<std::string, std::string> script_strings(const std::string& page)
{
    static const std::regex STRING_LINE(R"re(^(\w+): \.string "([^"\\]*)"$)re");
    std::map<std::string, std::string> strings;
    for (const std::string& line : lines_of(page)) {
        std::smatch m;
        if (std::regex_match(line, m, STRING_LINE)) {
            strings[m[1]] = m[2];
        }
    }
    return strings;
}

// The first line of `text` that the format (one "%s") makes, and what the
// "%s" stood for; empty when none.
std::string formatted(const std::string& text, const std::string& format)
{
    const size_t s = format.find("%s");
    if (s == std::string::npos) {
        return "";
    }
    for (const std::string& line : lines_of(text)) {
        if (line.size() > format.size() - 2 && line.compare(0, s, format, 0, s) == 0 &&
            line.compare(line.size() - (format.size() - s - 2), std::string::npos, format, s + 2) == 0) {
            return line.substr(s, line.size() - (format.size() - 2));
        }
    }
    return "";
}

// Where the words of `shown` and `written` first differ; empty when they
// agree. Whole numbers must be equal, others within 1 (the last digits of
// a place may differ between builds).
std::string text_difference(const std::string& shown, const std::string& written)
{
    std::istringstream a(shown);
    std::istringstream b(written);
    std::string x;
    std::string y;
    for (int word = 1;; ++word) {
        const bool more_a = static_cast<bool>(a >> x);
        const bool more_b = static_cast<bool>(b >> y);
        if (!more_a || !more_b) {
            return more_a == more_b ? "" : "one ends before the other, at word " + std::to_string(word);
        }
        char* end_x = nullptr;
        char* end_y = nullptr;
        const double vx = std::strtod(x.c_str(), &end_x);
        const double vy = std::strtod(y.c_str(), &end_y);
        const bool numbers = *end_x == '\0' && *end_y == '\0' && end_x != x.c_str() && end_y != y.c_str();
        const bool whole = (x + y).find_first_of(".e") == std::string::npos;
        if (numbers && !whole ? std::abs(vx - vy) > 1.0 : x != y) {
            return "word " + std::to_string(word) + ": \"" + x + "\" shown, \"" + y + "\" written";
        }
    }
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// Mean difference of two shots of one size, per channel (0-255).
double shot_difference(const Shot& a, const Shot& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        sum += std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i]));
    }
    return sum / static_cast<double>(a.rgb.size());
}

// Colours of a shot, and the share of its most common one.
std::pair<size_t, double> colours(const Shot& shot)
{
    std::map<uint32_t, int> seen;
    int most = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        const uint32_t c = static_cast<uint32_t>(shot.rgb[i]) << 16 | static_cast<uint32_t>(shot.rgb[i + 1]) << 8 |
                           shot.rgb[i + 2];
        most = std::max(most, ++seen[c]);
    }
    return {seen.size(), static_cast<double>(most) / static_cast<double>(shot.width * shot.height)};
}
#endif

TEST(Tutorial, ThePagesNameEveryFileTheyWriteAndEndEveryBlock)
{
    for (const char* const name : {"tutorial.md", "tutorial-art.md"}) {
        const Steps steps = page_steps(read_page(name));
        EXPECT_TRUE(steps.problems.empty()) << name << ": " << steps.problems.front();
        EXPECT_FALSE(steps.files.empty()) << name;
        EXPECT_FALSE(steps.outputs.empty()) << name;
    }
}

// Every file of console lines that the guide and the demo show waits after
// each shot before it goes on.
TEST(GuidePages, EveryShotIsFollowedByAWait)
{
    const fs::path root = fs::path(OSTREL_DOCS_DIR).parent_path();
    std::vector<fs::path> files = {root / "README.md", root / "game" / "main.cfg"};
    for (const auto& e : fs::directory_iterator(OSTREL_DOCS_DIR)) {
        files.push_back(e.path());
    }
    for (const fs::path& file : files) {
        std::istringstream in(read_file(file));
        std::string previous;
        for (std::string line; std::getline(in, line);) {
            const std::string code = docs::trimmed(line);
            if (previous == "ScreenShot" && !code.empty() && code.rfind("```", 0) != 0) {
                EXPECT_EQ(code.rfind("Wait ", 0), 0u) << file << ": \"" << code << "\" right after a ScreenShot";
            }
            previous = code;
        }
    }
}

#if defined(OSTREL_TUTORIAL_PATH)

// Runs the steps as a reader would, in a folder "reader" of `root` that
// holds nothing but what they make (the script and its output lie beside
// it), and holds the page to what it shows of the files written and the
// lines printed. `game` is where the program ran: where its log is.
void run_steps(const Steps& steps, const fs::path& root, fs::path& game)
{
    ASSERT_TRUE(steps.problems.empty()) << steps.problems.front();
    const fs::path reader = root / "reader";
    fs::create_directories(reader);
    std::ofstream(root / "steps.sh", std::ios::binary) << steps.script;
    const char* const path = std::getenv("PATH");
    const std::string command = "cd '" + reader.string() + "' && env PATH='" OSTREL_TUTORIAL_PATH ":" +
                                (path != nullptr ? path : "/usr/bin:/bin") +
                                "' OSTREL_NO_MESSAGE_BOX=1 LP_NUM_THREADS=2 timeout 120 bash ../steps.sh > ../steps.out 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = read_file(root / "steps.out");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the steps failed:\n" << output;

    for (const fs::directory_entry& e : fs::recursive_directory_iterator(reader)) {
        if (e.path().filename() == "kavrin.log") {
            game = e.path().parent_path();
        }
    }
    ASSERT_FALSE(game.empty()) << "no kavrin.log; output:\n" << output;

    for (const auto& [file, shown] : steps.outputs) {
        const fs::path written = game / file;
        ASSERT_TRUE(fs::exists(written)) << written;
        EXPECT_EQ(text_difference(shown, read_file(written)), "") << file << " is:\n" << read_file(written);
    }
    const std::vector<std::string> printed = lines_of(output);
    for (const std::string& line : steps.printed) {
        EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end())
            << "the page shows \"" << line << "\"; the steps printed:\n" << output;
    }
}


TEST(Tutorial, RunsAsWrittenAndTheLoadedGameIsTheSavedOne)
{
    const std::string page = read_page("tutorial.md");
    const Steps steps = page_steps(page);
    const scratch::ScratchDir scratch("ostrel_tutorial_");
    fs::path game;
    ASSERT_NO_FATAL_FAILURE(run_steps(steps, scratch.root(), game));
    const std::string log = read_file(game / "kavrin.log");

    // Two runs in one log: the walk that saved, then the load.
    const std::string started = "*** Kavrin started";
    const size_t second = log.find(started, log.find(started) + 1);
    ASSERT_NE(second, std::string::npos) << log;
    const std::string walk = log.substr(0, second);
    const std::string load = log.substr(second);

    const std::map<std::string, std::string> texts = script_strings(page);
    for (const char* const label : {"welcome", "den_lit", "saved_at", "back_at"}) {
        ASSERT_EQ(texts.count(label), 1u) << "the page's script has no string " << label;
    }
    // The game's own welcome, in both runs.
    EXPECT_NE(walk.find(texts.at("welcome")), std::string::npos) << walk;
    EXPECT_NE(load.find(texts.at("welcome")), std::string::npos) << load;
    // The walk reached the den, which lit; in the loaded game it is lit
    // already, so walking in does not light it again.
    EXPECT_EQ(count_of(walk, texts.at("den_lit")), 1u) << walk;
    EXPECT_EQ(count_of(load, texts.at("den_lit")), 0u) << load;
    // The place the save held is the place the load gave back.
    const std::string saved = formatted(walk, texts.at("saved_at"));
    const std::string back = formatted(load, texts.at("back_at"));
    EXPECT_FALSE(saved.empty()) << walk;
    EXPECT_EQ(back, saved) << load;
    // Nothing of the game went wrong in either run: the scripts linked and
    // ran, the save loaded, every texture was there. (Other errors, such
    // as a UDP port that another program holds, are not the game's.)
    for (const char* const fault : {"KLink", "KRun", "Error: Server", "Can't load"}) {
        EXPECT_EQ(log.find(fault), std::string::npos) << log;
    }


    // The shots: in the hall, in the den after the walk, in the den after
    // the load. Each shows the map; the last two are one picture (same
    // place, same heading, the lamp lit), unlike the first.
    std::vector<Shot> shots(3);
    for (size_t i = 0; i < shots.size(); ++i) {
        const fs::path file = game / "kavrin" / "shots" / ("kvr0000" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(shots[i].read(read_file(file))) << file;
        const auto [count, most] = colours(shots[i]);
        EXPECT_GE(count, 100u) << file << ": few colours: blank, or the den dark";
        EXPECT_LT(most, 0.5) << file << ": mostly one colour";
    }
    ASSERT_EQ(shots[1].rgb.size(), shots[2].rgb.size());
    ASSERT_EQ(shots[0].rgb.size(), shots[1].rgb.size());
    EXPECT_LT(shot_difference(shots[1], shots[2]), 1.0) << "the loaded game looks otherwise than the saved one";
    EXPECT_GT(shot_difference(shots[0], shots[1]), 5.0) << "the walk changed nothing on the screen";
}

// builtins.md's recording of the tutorial's walk, run in the tutorial's
// folder after its steps: "sound.raw" holds the whole ding, and the
// tutorial's save is still the one its page shows.
TEST(BuiltinsPage, TheRecordingOfTheTutorialsWalkHoldsTheWholeDingAndLeavesItsSave)
{
    const std::string page = read_page("builtins.md");
    Steps steps = page_steps(read_page("tutorial.md"));
    const Steps recording = page_steps(page);
    ASSERT_TRUE(recording.problems.empty()) << recording.problems.front();
    ASSERT_EQ(recording.files, std::vector<std::string>{"listen/main.cfg"});
    steps.script += recording.script;
    const scratch::ScratchDir scratch("ostrel_recording_");
    fs::path game;
    ASSERT_NO_FATAL_FAILURE(run_steps(steps, scratch.root(), game));

    // 16-bit stereo at 22050 a second; the ding is the only sound of the walk.
    const std::string raw = read_file(game / "sound.raw");
    size_t first = std::string::npos;
    size_t last = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        if (raw[i] != 0 || raw[i + 1] != 0) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_NE(first, std::string::npos) << "no sound in " << raw.size() << " bytes";
    const double heard = static_cast<double>(last - first) / (4.0 * 22050.0);
    const std::string tutorial = read_page("tutorial.md");
    EXPECT_NE(tutorial.find("writes a 0.3 s tone"), std::string::npos);
    EXPECT_GT(heard, 0.29) << "the ding is cut short";
    EXPECT_LT(heard, 0.31);
}

// Hues of a shot's pixels, as a reader names them.
enum Hue { GREY, RED, GREEN, BLUE, OTHER, HUES };

Hue hue_of(const uint8_t* rgb)
{
    const int r = rgb[0];
    const int g = rgb[1];
    const int b = rgb[2];
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    // Too dark or too grey to have a hue the eye would name.
    if (high < 40 || high - low < high / 3) {
        return GREY;
    }
    double h = 0.0;
    if (high == r) {
        h = 60.0 * static_cast<double>(g - b) / (high - low);
    } else if (high == g) {
        h = 120.0 + 60.0 * static_cast<double>(b - r) / (high - low);
    } else {
        h = 240.0 + 60.0 * static_cast<double>(r - g) / (high - low);
    }
    h = h < 0.0 ? h + 360.0 : h;
    return h < 25.0 || h >= 335.0 ? RED : h >= 90.0 && h < 160.0 ? GREEN : h >= 200.0 && h < 260.0 ? BLUE : OTHER;
}

// The share of each hue in a box of the shot given in fractions of its sides.
std::array<double, HUES> hues(const Shot& shot, double x0, double y0, double x1, double y1)
{
    std::array<double, HUES> share{};
    int count = 0;
    for (int y = static_cast<int>(y0 * shot.height); y < static_cast<int>(y1 * shot.height); ++y) {
        for (int x = static_cast<int>(x0 * shot.width); x < static_cast<int>(x1 * shot.width); ++x) {
            share[hue_of(&shot.rgb[3 * (static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x))])] += 1.0;
            ++count;
        }
    }
    for (double& s : share) {
        s /= std::max(count, 1);
    }
    return share;
}

// The page paints red and blue stripes for the walls and models a green
// crate that its script stands in the middle of the view. Lightmaps and the
// palette change the exact colours; the hues stay.
TEST(TutorialArt, RunsAsWrittenAndTheShotShowsTheTextureOnTheWallsAndTheModelWhereItStands)
{
    const Steps steps = page_steps(read_page("tutorial-art.md"));
    const scratch::ScratchDir scratch("ostrel_tutorial_art_");
    fs::path game;
    ASSERT_NO_FATAL_FAILURE(run_steps(steps, scratch.root(), game));
    const std::string log = read_file(game / "kavrin.log");
    for (const char* const fault : {"KLink", "KRun", "Error: Server", "Can't load", "Timeout"}) {
        EXPECT_EQ(log.find(fault), std::string::npos) << log;
    }
    // ostrel's screenshot, then ostrel_gl's.
    for (const char* const file : {"kvr00000.bmp", "kvr00001.bmp"}) {
        SCOPED_TRACE(file);
        Shot shot;
        ASSERT_TRUE(shot.read(read_file(game / "kavrin" / "shots" / file)));

        // The walls, across the view above the crate: both stripes, no crate.
        const std::array<double, HUES> walls = hues(shot, 0.0, 0.08, 1.0, 0.2);
        EXPECT_GT(walls[RED], 0.25) << "the texture's red on the walls";
        EXPECT_GT(walls[BLUE], 0.25) << "the texture's blue on the walls";
        EXPECT_LT(walls[GREEN], 0.01);
        // The middle of the view: the crate.
        const std::array<double, HUES> middle = hues(shot, 0.42, 0.42, 0.58, 0.58);
        EXPECT_GT(middle[GREEN], 0.9) << "the model's green where it stands";
        // Beside it, at its height: walls again.
        const std::array<double, HUES> beside = hues(shot, 0.0, 0.42, 0.2, 0.58);
        EXPECT_GT(beside[RED] + beside[BLUE], 0.8);
    }
}

#if defined(OSTREL_GL_BINARY)
using Colour = std::array<int, 3>;

// A row of art.md's table of a model's light: the skin, the map's light
// line, the model's own light or both, and what each program shows.
struct LightRow {
    std::string text;
    Colour skin;
    std::string map_light; // empty: none
    std::string own_light; // empty: none
    Colour shown_soft;
    Colour shown_gl;
};

bool colour_of(const std::string& cell, Colour& c)
{
    return std::sscanf(cell.c_str(), "(%d, %d, %d)", &c[0], &c[1], &c[2]) == 3;
}

// The rows of the table; `bad` gets a row it cannot read.
std::vector<LightRow> light_rows(const std::string& page, std::string& bad)
{
    std::vector<LightRow> rows;
    for (const docs::Row& cells : docs::rows_under(page, "Skin")) {
        LightRow row;
        row.text = cells.size() > 1 ? cells[0] + " " + cells[1] : "";
        // A map's light line, a model's own light, or both.
        const std::vector<std::string> lights = cells.size() > 1 ? docs::code_names(cells[1]) : std::vector<std::string>();
        for (const std::string& light : lights) {
            (light.rfind("light ", 0) == 0 ? row.map_light : row.own_light) = light;
        }
        if (cells.size() != 4 || lights.empty() || lights.size() > 2 || !colour_of(cells[0], row.skin) ||
            !colour_of(cells[2], row.shown_soft) || !colour_of(cells[3], row.shown_gl)) {
            bad = row.text;
        }
        rows.push_back(row);
    }
    return rows;
}

// The indented blocks of a page between two headings, blank lines within a
// block kept, each without its indent.
std::vector<std::string> indented_blocks(const std::string& page, const std::string& from, const std::string& to)
{
    std::vector<std::string> blocks;
    const size_t start = page.find("\n" + from + "\n");
    const size_t end = page.find("\n" + to + "\n", start);
    if (start == std::string::npos || end == std::string::npos) {
        return blocks;
    }
    std::string block;
    for (const std::string& line : lines_of(page.substr(start, end - start))) {
        if (line.rfind("    ", 0) == 0 || (!block.empty() && line.empty())) {
            block += (line.empty() ? "" : line.substr(4)) + "\n";
        } else if (!block.empty()) {
            blocks.push_back(block.substr(0, block.find_last_not_of('\n') + 1) + "\n");
            block.clear();
        }
    }
    return blocks;
}

// A level as the editor saves it in the Valve form: a hall and a den north
// of it behind a wall, its doorway shut by a func_door that a trigger zone in
// the hall targets, a start facing north, a light in each, the den's of lamp 1.
std::string drawn_level()
{
    std::string map = "// Game: Ostrel\n// Format: Valve\n";
    const auto box = [&](std::array<int, 3> a, std::array<int, 3> b, const char* texture) {
        const auto face = [&](std::array<int, 3> p, std::array<int, 3> q, std::array<int, 3> r, const char* axes) {
            for (const auto& v : {p, q, r}) {
                map += "( " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " ) ";
            }
            map += std::string(texture) + " " + axes + " 0 1 1\n";
        };
        const auto [x0, y0, z0] = a;
        const auto [x1, y1, z1] = b;
        map += "{\n";
        face({x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, "[ 1 0 0 0 ] [ 0 -1 0 0 ]");
        face({x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, "[ 1 0 0 0 ] [ 0 -1 0 0 ]");
        face({x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, "[ 1 0 0 0 ] [ 0 0 -1 0 ]");
        face({x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, "[ 1 0 0 0 ] [ 0 0 -1 0 ]");
        face({x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}, "[ 0 1 0 0 ] [ 0 0 -1 0 ]");
        face({x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, "[ 0 1 0 0 ] [ 0 0 -1 0 ]");
        map += "}\n";
    };
    map += "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n";
    box({-272, -272, -16}, {272, 288, 0}, "ostrel/checker");
    box({-272, -272, 256}, {272, 288, 272}, "ostrel/brick");
    box({-272, -272, 0}, {-256, 288, 256}, "ostrel/brick");
    box({256, -272, 0}, {272, 288, 256}, "ostrel/brick");
    box({-256, -272, 0}, {256, -256, 256}, "ostrel/brick");
    box({-256, 272, 0}, {256, 288, 256}, "ostrel/brick");
    box({-256, 0, 0}, {-64, 16, 256}, "ostrel/brick");
    box({64, 0, 0}, {256, 16, 256}, "ostrel/brick");
    box({-64, 0, 128}, {64, 16, 256}, "ostrel/brick");
    map += "}\n{\n\"classname\" \"func_door\"\n\"targetname\" \"gate\"\n";
    box({-64, 4, 0}, {64, 12, 128}, "ostrel/noise");
    map += "}\n{\n\"classname\" \"trigger_multiple\"\n\"target\" \"gate\"\n";
    box({-96, -96, 0}, {96, 0, 128}, "tools/trigger");
    map += "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 -200 32\"\n\"angle\" \"90\"\n}\n"
           "{\n\"classname\" \"light\"\n\"origin\" \"0 -128 200\"\n\"light\" \"300\"\n}\n"
           "{\n\"classname\" \"light\"\n\"origin\" \"0 144 200\"\n\"light\" \"300\"\n\"lamp\" \"1\"\n}\n";
    return map;
}

// levels.md's script steps, applied to the tutorial's game as the page
// says, play a drawn level: the player starts on the map's start, walking
// north sets off the zone, which opens the door and lights the den, the
// player walks through, and the loaded game puts the player back where the
// save left it: saved again at once, it is where it was.
TEST(LevelsPage, TheTutorialsGameWithThePagesStepsOpensTheDoorAndKeepsThePlace)
{
    const std::string page = read_page("levels.md");
    const std::vector<std::string> blocks = indented_blocks(page, "## 6. Play", "### A worked example");
    ASSERT_EQ(blocks.size(), 4u) << "the start, its texts, the door's lines, its functions";
    const scratch::ScratchDir scratch("ostrel_levels_");
    fs::path game;
    ASSERT_NO_FATAL_FAILURE(run_steps(page_steps(read_page("tutorial.md")), scratch.root(), game));

    std::string script = read_file(game / "game.kas");
    const std::string trigger = "    push 1, 0, den_enter, 0, 0, 0\n    callnative @@register_trigger, 24\n";
    ASSERT_NE(page.find("`push 1, 0, den_enter, 0, 0, 0`"), std::string::npos);
    const size_t at = script.find(trigger);
    ASSERT_NE(at, std::string::npos) << "the tutorial's _init_0_ no longer registers its trigger so";
    ASSERT_EQ(script.compare(at + trigger.size(), 8, "    ret\n"), 0) << "the lines are not the last before its ret";
    script.replace(at, trigger.size(), blocks[2] + blocks[0]);
    std::string texts = blocks[1];
    for (const std::string& text : docs::code_names(page.substr(page.find("### A door and its trigger")))) {
        if (text.find(": .string \"") != std::string::npos) {
            texts += text + "\n";
        }
    }
    std::string words;
    const std::string section = page.substr(page.find("to `.bss` a word"));
    for (const std::string& name : docs::code_names(section.substr(0, section.find(". A save")))) {
        if (name != ".bss" && name != ".space 4") {
            words += name + ": .space 4\n";
        }
    }
    script.replace(script.find("\n.rodata\n"), 9, "\n" + blocks[3] + "\n.rodata\n" + texts);
    script.replace(script.find("\n.bss\n"), 6, "\n.bss\n" + words);
    std::ofstream(game / "game.kas", std::ios::binary) << script;
    std::ofstream(game / "castle.map", std::ios::binary) << drawn_level();
    fs::create_directories(game / "again");
    std::ofstream(game / "again" / "main.cfg", std::ios::binary)
        << "Set Client_Administrator True\nConnect local\nWait 5\nLoad castle mysave\nWait 30\nSave again\nWait 5\nQuit\n";

    const char* const path = std::getenv("PATH");
    const std::string run =
        "cd '" + game.string() + "' && export PATH='" OSTREL_TUTORIAL_PATH ":" +
        std::string(path != nullptr ? path : "/usr/bin:/bin") +
        "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1"
        " && mapgen castle.map kavrin/maps/castle kavrin && kasm_install kavrin game.kas"
        " && sed -i 's/^Map first$/Map castle/' walk/main.cfg"
        " && timeout 120 ostrel -log -set S_FrameTicks 1 -width 320 -height 240 -open walk"
        " && timeout 120 ostrel -log_append -set S_FrameTicks 1 -width 320 -height 240 -open again";
    const int status = std::system((run + " > level.out 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(game / "level.out");
    const std::string log = read_file(game / "kavrin.log");
    for (const char* const fault : {"KLink", "KRun", "Error: Server", "Can't load"}) {
        EXPECT_EQ(log.find(fault), std::string::npos) << log;
    }
    const std::string started = "*** Kavrin started";
    const size_t second = log.find(started, log.find(started) + 1);
    ASSERT_NE(second, std::string::npos) << log;
    const std::map<std::string, std::string> strings = script_strings(read_page("tutorial.md"));
    EXPECT_EQ(count_of(log.substr(0, second), strings.at("den_lit")), 1u) << log;
    // x,y,z of each save, as "Saved at" prints them.
    const auto place = [&](const std::string& run) {
        std::string text = formatted(run, strings.at("saved_at"));
        std::replace(text.begin(), text.end(), ',', ' ');
        std::array<double, 3> v{};
        std::istringstream(text) >> v[0] >> v[1] >> v[2];
        return v;
    };
    const std::array<double, 3> saved = place(log.substr(0, second));
    const std::array<double, 3> again = place(log.substr(second));
    EXPECT_GT(saved[1], 12.0 + 16.0) << "the player did not get past the door (y 4 to 12):\n" << log;
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(again[k], saved[k], 1.0) << "the loaded game put the player elsewhere:\n" << log;
    }
}

// art.md's colours of a lit model, measured as the page says: the art
// tutorial's game, its crate's Kd, the map's light and the model's own
// light (the page's example) changed as each row says, the middle of each
// program's screenshot.
TEST(ArtPage, TheColoursOfALitModelAreWhatBothProgramsShowOfTheTutorialsCrate)
{
    const std::string page = read_page("art.md");
    std::string bad;
    const std::vector<LightRow> rows = light_rows(page, bad);
    ASSERT_GE(rows.size(), 4u) << "no table of a model's light on art.md";
    ASSERT_EQ(bad, "") << "a row that is not (r, g, b), one or two lights in backticks, and two colours";
    const std::string example = docs::indented_block(page, "## Lighting a model");
    ASSERT_NE(example.find("callnative @@set_model_lighting, 16"), std::string::npos) << example;
    ASSERT_NE(example.find("0x999999"), std::string::npos) << example;

    const scratch::ScratchDir scratch("ostrel_art_light_");
    fs::path game;
    ASSERT_NO_FATAL_FAILURE(run_steps(page_steps(read_page("tutorial-art.md")), scratch.root(), game));
    const std::string material = read_file(game / "crate.mtl");
    const std::string rooms = read_file(game / "rooms.txt");
    const std::string script = read_file(game / "game.kas");
    const size_t shown = script.find("\n.none:");
    ASSERT_NE(shown, std::string::npos) << "the tutorial's script no longer has the label the light goes before";
    const char* const path = std::getenv("PATH");
    const std::string environment = "PATH='" OSTREL_TUTORIAL_PATH ":" + std::string(path != nullptr ? path : "/usr/bin:/bin") +
                                    "' SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1";

    for (const LightRow& row : rows) {
        SCOPED_TRACE(row.text);
        char kd[64];
        std::snprintf(kd, sizeof kd, "Kd %.6f %.6f %.6f", row.skin[0] / 255.0, row.skin[1] / 255.0, row.skin[2] / 255.0);
        std::ofstream(game / "crate.mtl", std::ios::binary) << std::regex_replace(material, std::regex("Kd [^\n]*"), kd);
        std::ofstream(game / "rooms.txt", std::ios::binary)
            << std::regex_replace(rooms, std::regex("\nlight [^\n]*"), "") << row.map_light << "\n";
        std::string own;
        if (!row.own_light.empty()) {
            own = "\n" + std::regex_replace(example, std::regex("0x999999"), row.own_light);
            own.pop_back();
        }
        std::ofstream(game / "game.kas", std::ios::binary) << script.substr(0, shown) + own + script.substr(shown);

        const std::string run =
            "cd '" + game.string() + "' && export " + environment +
            " && modelimport crate.obj kavrin crate && mapgen rooms.txt kavrin/maps/art kavrin && kasm_install kavrin game.kas"
            " && rm -rf kavrin/shots && SDL_VIDEODRIVER=dummy timeout 120 ostrel -set S_FrameTicks 1 -width 320 -height 240"
            " && mv kavrin/shots/kvr00000.bmp soft.bmp && SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=2 timeout 120 '" OSTREL_GL_BINARY
            "' -set S_FrameTicks 1 -width 320 -height 240 && mv kavrin/shots/kvr00000.bmp gl.bmp";
        const int status = std::system((run + " > run.out 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(game / "run.out");
        for (const auto& [file, expected] : {std::pair{"soft.bmp", row.shown_soft}, std::pair{"gl.bmp", row.shown_gl}}) {
            Shot shot;
            ASSERT_TRUE(shot.read(read_file(game / file))) << file;
            const uint8_t* const middle =
                &shot.rgb[3 * (static_cast<size_t>(shot.height / 2) * static_cast<size_t>(shot.width) +
                               static_cast<size_t>(shot.width / 2))];
            const Colour measured = {middle[0], middle[1], middle[2]};
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(measured[k], expected[k], 2)
                    << file << " shows (" << measured[0] << ", " << measured[1] << ", " << measured[2] << ")";
            }
        }
    }
}
#endif

#endif

} // namespace
