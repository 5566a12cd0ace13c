// Every program in the tools folder, run in an empty folder: "--help" and
// "-h" show its usage on standard output and end with 0; a word that begins
// with "-" where a path is expected is an error that shows the usage on
// standard error. Neither writes a file. The folder is read, not listed
// here, so that a new tool is held to this too.
#include "support/file_text.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> written; // what the run left in its working folder
};

// Runs the program with the words (none holds a quote) in an empty folder of
// its own, its output kept beside that folder; a run still going after a
// minute is ended (a tool that waits on a pipe for ever), its code then 124.
ToolRun run_tool(const fs::path& program, const std::string& words)
{
    scratch::ScratchDir scratch("tool_help_");
    const fs::path work = scratch.root() / "work";
    fs::create_directory(work);
    const std::string command = "cd '" + work.string() + "' && exec timeout 60 '" + program.string() + "' " + words + " > '" +
                                scratch.path("out") + "' 2> '" + scratch.path("err") + "' < /dev/null";
    ToolRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    run.out = read_file(scratch.path("out"));
    run.err = read_file(scratch.path("err"));
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(work)) {
        run.written.push_back(e.path().lexically_relative(work).string());
    }
    return run;
}

fs::path tools_folder() { return std::getenv("OSTREL_TOOLS_DIR"); }

std::vector<fs::path> tools()
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(tools_folder())) {
        if (e.is_regular_file() && access(e.path().c_str(), X_OK) == 0) {
            found.push_back(e.path());
        }
    }
    return found;
}

std::string usage_of(const fs::path& program) { return run_tool(program, "--help").out; }

TEST(ToolHelp, HelpAndHShowTheUsageOnStandardOutputWritingNothing)
{
    const std::vector<fs::path> programs = tools();
    // More than a dozen are built; a reading that finds few has lost its way.
    ASSERT_GE(programs.size(), 12u);
    for (const fs::path& program : programs) {
        for (const char* word : {"--help", "-h"}) {
            SCOPED_TRACE(program.filename().string() + " " + word);
            const ToolRun run = run_tool(program, word);
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.out.rfind("usage: " + program.filename().string() + " ", 0), 0u) << run.out;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.written, std::vector<std::string>{});
        }
    }
}

TEST(ToolHelp, UnknownOptionIsAnErrorThatNamesItAndShowsTheUsage)
{
    for (const fs::path& program : tools()) {
        SCOPED_TRACE(program.filename().string());
        const ToolRun run = run_tool(program, "--no-such-option");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, program.filename().string() + ": unknown option '--no-such-option'\n" + usage_of(program));
        EXPECT_EQ(run.written, std::vector<std::string>{});
    }
}

// The README's list of tools: each item ("- `NAME ...`: ...") from the
// section "## Tools".
std::vector<std::string> readme_items()
{
    const std::string text = read_file(std::string(std::getenv("OSTREL_SOURCE_DIR")) + "/README.md");
    const size_t from = text.find("\n## Tools");
    const size_t to = text.find("\n## ", from + 1);
    std::vector<std::string> items;
    std::istringstream in(text.substr(from, to - from));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("- `", 0) == 0) {
            items.push_back(line);
        } else if (!items.empty() && line.rfind("  ", 0) == 0) {
            items.back() += "\n" + line;
        } else if (!items.empty() && line.empty()) {
            items.push_back("");
        }
    }
    return items;
}

// The options ("-o", "--scale") named inside the backticks of an item.
std::set<std::string> options_named(const std::string& item)
{
    static const std::regex OPTION(R"((^|[\s\[`])(--?[a-z][a-z-]*))");
    std::set<std::string> found;
    bool code = false;
    std::string span;
    for (const char c : item) {
        if (c == '`') {
            if (code) {
                for (std::sregex_iterator m(span.begin(), span.end(), OPTION), end; m != end; ++m) {
                    found.insert((*m)[2]);
                }
                span.clear();
            }
            code = !code;
        } else if (code) {
            span += c;
        }
    }
    return found;
}

TEST(ToolHelp, TheReadmeListsEveryToolAndOnlyOptionsItsUsageShows)
{
    const std::vector<std::string> items = readme_items();
    for (const fs::path& program : tools()) {
        const std::string name = program.filename().string();
        SCOPED_TRACE(name);
        const std::regex named("^- (`[^`]*`, )*`" + name + "[` ]");
        const auto item = std::find_if(items.begin(), items.end(),
                                       [&](const std::string& i) { return std::regex_search(i, named); });
        ASSERT_NE(item, items.end()) << "README's list of tools does not name it";
        const std::string usage = usage_of(program);
        // An item that names two tools speaks of both; its options belong to the first.
        if (item->rfind("- `" + name, 0) != 0) {
            continue;
        }
        for (const std::string& option : options_named(*item)) {
            EXPECT_NE(usage.find(option), std::string::npos) << "README names " << option << "; the usage does not";
        }
    }
}

// Each command line of the guide's pages that runs a tool (a line that
// begins with the tool's name, comments left out) names only options its
// usage shows.
TEST(ToolHelp, TheGuidesCommandLinesUseOnlyOptionsTheToolsShow)
{
    const fs::path docs = fs::path(std::getenv("OSTREL_SOURCE_DIR")) / "docs";
    static const std::regex OPTION(R"((^|\s)(--?[a-z][a-z-]*))");
    int lines = 0;
    for (const fs::path& program : tools()) {
        const std::string name = program.filename().string();
        const std::string usage = usage_of(program);
        for (const fs::directory_entry& page : fs::directory_iterator(docs)) {
            std::istringstream in(read_file(page.path().string()));
            for (std::string line; std::getline(in, line);) {
                line = line.substr(0, line.find('#'));
                const size_t first = line.find_first_not_of(' ');
                if (first == std::string::npos || line.compare(first, name.size() + 1, name + " ") != 0) {
                    continue;
                }
                ++lines;
                for (std::sregex_iterator m(line.begin(), line.end(), OPTION), end; m != end; ++m) {
                    EXPECT_NE(usage.find((*m)[2]), std::string::npos)
                        << page.path().filename().string() << ": " << line << ": " << (*m)[2] << " is none of " << name
                        << "'s options";
                }
            }
        }
    }
    EXPECT_GE(lines, 10) << "the pages run the tools on lines of their own";
}

// Words that look like options but are not, and options among other words.
struct Line {
    const char* name;
    const char* program;
    const char* words;
    int exit_code;
    const char* err_begins; // the first words on standard error
};

const Line LINES[] = {
    {"help_after_a_path_still_answers_and_writes_no_file", "wav_tone", "tone.wav --help", 0, ""},
    {"negative_numbers_of_a_pose_are_values", "mapview", "nobase nomap -200 0 -1.5 -90 -.5 out.bmp", 1, "mapview: "},
    {"a_tools_own_option_is_known", "kasm", "-d missing.kob", 1, "kasm: 'missing.kob' can't be opened"},
    {"an_unknown_option_among_known_ones", "ostrel_relay", "if_a if_b --loss 0.1 --lose 0.2", 2,
     "ostrel_relay: unknown option '--lose'"},
    {"an_unknown_option_where_the_output_path_goes", "kasm", "missing.kas -o -x", 2, "kasm: unknown option '-x'"},
};

void PrintTo(const Line& line, std::ostream* out) { *out << line.program << " " << line.words; }

class ToolLine : public testing::TestWithParam<Line> {};

TEST_P(ToolLine, EndsAsExpectedWritingNothing)
{
    const Line& line = GetParam();
    const ToolRun run = run_tool(tools_folder() / line.program, line.words);
    EXPECT_EQ(run.exit_code, line.exit_code) << run.err;
    EXPECT_EQ(run.err.rfind(line.err_begins, 0), 0u) << run.err;
    EXPECT_EQ(run.written, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lines, ToolLine, testing::ValuesIn(LINES),
                         [](const testing::TestParamInfo<Line>& info) { return std::string(info.param.name); });

// Every tool that reads a file: where the file goes among its words ("@"),
// what it calls such a file and the largest it reads, as its usage names it;
// and whether a folder may stand there (packed whole).
struct Reader {
    const char* program;
    const char* words;
    const char* kind;
    uint64_t bound;
    const char* bound_words;
    bool takes_folders = false;
    const char* too_large = nullptr; // what it says of a larger file, before the file's name, when not the rest's
};

constexpr uint64_t MB = uint64_t{1} << 20;

const Reader READERS[] = {
    {"teximport", "@ base name", "an image file", 512 * MB, "512 MB"},
    {"modelimport", "@ base name", "an OBJ model", 64 * MB, "64 MB"},
    {"mapgen", "@ base/maps/m", "a level file", 64 * MB, "64 MB"},
    {"kasm", "@ -o out.kob", "a script source", 16 * MB, "16 MB"},
    {"kasm", "-d @", "an object file", 16 * MB, "16 MB"},
    {"kasm_install", "base @", "a script source", 16 * MB, "16 MB"},
    {"muf_pack", "out.muf @", "a file to pack", 0xFFFFFFFF, "4 GiB", true, "archive would pass 4 GiB with"},
    {"chunk_pack", "out FORM ABCD=@", "a chunk's file", 1024 * MB, "1 GiB"},
    {"ostrel_modrender", "@ -o out.wav", "a module file", 256 * MB, "256 MB"},
};

std::string with_file(const char* words, const std::string& file)
{
    std::string out = words;
    return out.replace(out.find('@'), 1, file);
}

// A folder, a pipe (once waited on for ever) or a device (once read until
// memory ran out, or an abort) where a file goes, and a file above the
// tool's bound (sparse: it costs no disk), are each refused in one line
// that says what they are, and nothing is written.
TEST(ToolFiles, WhatIsNoFileTheToolCanUseIsRefusedByWhatItIs)
{
    scratch::ScratchDir inputs("tool_files_");
    fs::create_directory(inputs.path("folder"));
    ASSERT_EQ(mkfifo(inputs.path("pipe").c_str(), 0600), 0);
    for (const Reader& r : READERS) {
        const fs::path program = tools_folder() / r.program;
        const std::string big = inputs.path(std::string(r.program) + ".big");
        std::ofstream(big).close();
        fs::resize_file(big, r.bound + 1);
        const struct {
            std::string file;
            std::string fault;
        } cases[] = {
            {inputs.path("folder"), std::string("is a folder, not ") + r.kind},
            {inputs.path("pipe"), std::string("is a pipe (FIFO), not ") + r.kind},
            {"/dev/zero", std::string("is a device, not ") + r.kind},
            {big, std::string("is larger than ") + r.kind + " may be (" + r.bound_words + ")"},
        };
        for (const auto& c : cases) {
            if (r.takes_folders && c.file == inputs.path("folder")) {
                continue;
            }
            SCOPED_TRACE(std::string(r.program) + " " + with_file(r.words, c.file));
            const ToolRun run = run_tool(program, with_file(r.words, c.file));
            EXPECT_EQ(run.exit_code, 1);
            const bool large = c.file == big && r.too_large != nullptr;
            const std::string said = std::string(r.program) + ": " +
                                     (large ? std::string(r.too_large) + " " + c.file : "'" + c.file + "' " + c.fault);
            EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(run.written, std::vector<std::string>{});
        }
        fs::remove(big);
        EXPECT_NE(usage_of(program).find(r.bound_words), std::string::npos) << r.program << "'s usage names no bound";
    }
}

} // namespace
