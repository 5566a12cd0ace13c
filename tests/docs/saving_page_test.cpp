// The saves that docs/saving.md shows, held to what they show: the demo's
// names the classes, fields and task functions that game/demo.kas declares
// and exports; the small one is the tutorial's, as its page shows it (which
// the tutorial's own test holds to the file its steps write).
#include "page_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using docs::read_page;

// The indented blocks (four spaces) of the page's section under `heading`,
// without their indent.
std::vector<std::string> indented_blocks(const std::string& page, const std::string& heading)
{
    // Each line that begins with "## " decides whether the section under `heading` starts or ends,
    // so "### " subsections stay inside it. A run of consecutive four-space lines makes one block,
    // and any other line closes the current block. A blank line therefore splits an indented
    // listing in two.
    std::vector<std::string> blocks;
    std::istringstream in(page);
    bool inside = false;
    std::string block;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == "## " + heading;
        }
        if (inside && line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (!block.empty()) {
            blocks.push_back(block);
            block.clear();
        }
    }
    // This flushes a block that runs to the page's last line, which no later line would close.
    if (!block.empty()) {
        blocks.push_back(block);
    }
    return blocks;
}

// What a script source declares: exported names, and the fields of each class.
struct Declared {
    std::set<std::string> exported;
    std::map<std::string, std::set<std::string>> fields;
};

Declared declared(const std::string& source)
{
    // The captured list stops before a trailing ";" comment. For example, ".global make, Ball@vt ;
    // x" yields "make" and "Ball@vt" once each name is trimmed of spaces and tabs.
    static const std::regex GLOBAL(R"(^\s*\.global\s+(.*?)\s*(;.*)?$)");
    static const std::regex CLASS(R"(^\s*\.class\s+([^,\s]+)\s*,)");
    static const std::regex FIELD(R"(^\s*\.field\s+(\w+)\s*,)");
    Declared d;
    std::istringstream in(source);
    std::string klass;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, GLOBAL)) {
            std::istringstream names(m[1].str());
            for (std::string name; std::getline(names, name, ',');) {
                name.erase(0, name.find_first_not_of(" \t"));
                name.erase(name.find_last_not_of(" \t") + 1);
                d.exported.insert(name);
            }
        } else if (std::regex_search(line, m, CLASS)) {
            klass = m[1];
            // This creates an empty set, so a class with no fields still counts in `fields.count`.
            d.fields[klass];
        } else if (std::regex_search(line, m, FIELD) && !klass.empty()) {
            d.fields[klass].insert(m[1]);
        } else if (line.find(".endclass") != std::string::npos) {
            klass.clear();
        }
    }
    return d;
}

TEST(SavingPage, TheDemosSaveNamesWhatTheDemosScriptsDeclareAndExport)
{
    const std::vector<std::string> saves = indented_blocks(read_page("saving.md"), "The demo's save");
    ASSERT_EQ(saves.size(), 1u);
    const Declared demo = declared(read_file(fs::path(OSTREL_DOCS_DIR).parent_path() / "game" / "demo.kas"));

    // An object opens with "O.<hex> <class> {". A task line is "T.<hex> <function> <word> <signed
    // number>". Any other line inside an object names a field by its first word.
    static const std::regex OBJECT(R"(^O\.[0-9a-f]+ (\S+) \{$)");
    static const std::regex TASK(R"(^T\.[0-9a-f]+ (\S+) \S+ -?\d+$)");
    std::istringstream in(saves.front());
    std::string klass;
    int objects = 0;
    int tasks = 0;
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line);
        std::smatch m;
        if (std::regex_match(line, m, OBJECT)) {
            klass = m[1];
            ++objects;
            EXPECT_EQ(demo.exported.count(klass), 1u) << "not exported";
            EXPECT_EQ(demo.fields.count(klass), 1u) << "no such class";
        } else if (line == "}") {
            klass.clear();
        } else if (std::regex_match(line, m, TASK)) {
            ++tasks;
            EXPECT_EQ(demo.exported.count(m[1]), 1u) << "the task's function is not exported";
        } else {
            // An assertion rather than an expectation, so the first stray line ends the test and
            // never reaches `fields.at` with an empty class.
            ASSERT_FALSE(klass.empty()) << "a line outside every object that is no task";
            const std::string field = line.substr(0, line.find(' '));
            EXPECT_EQ(demo.fields.at(klass).count(field), 1u) << "no such field of " << klass;
        }
    }
    // The demo's save must show at least two objects and exactly one task.
    EXPECT_GE(objects, 2);
    EXPECT_EQ(tasks, 1);
}

TEST(SavingPage, ItsFileIsTheTutorialsSave)
{
    const std::vector<std::string> files = indented_blocks(read_page("saving.md"), "The file");
    ASSERT_FALSE(files.empty());
    const std::string tutorial = read_page("tutorial.md");
    // This is the marker comment followed by the fence. The search for "```\n" from `shown` finds
    // that fence, and +4 skips it. Only as many characters as the saving page's first block holds
    // are compared, so that block must be an exact prefix of the tutorial's listing.
    const size_t shown = tutorial.find("<!-- output: kavrin/maps/first/mysave -->\n```\n");
    ASSERT_NE(shown, std::string::npos);
    EXPECT_EQ(tutorial.compare(tutorial.find("```\n", shown) + 4, files.front().size(), files.front()), 0)
        << files.front();
}

} // namespace
