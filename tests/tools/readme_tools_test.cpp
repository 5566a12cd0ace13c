// Every tool README's Tools section names is a program of that name in the
// folder README gives for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The programs a Tools entry names: each backquoted name before the text
// that says what it does ("- `muf_pack`, `chunk_pack`: write ..."), without
// the paths of libraries ("`tools/fake_client`").
std::vector<std::string> programs_of_entry(const std::string& line)
{
    std::vector<std::string> names;
    const size_t head_end = line.find("`:");
    if (line.rfind("- `", 0) != 0 || head_end == std::string::npos) {
        return names;
    }
    const std::string head = line.substr(0, head_end + 1);
    for (size_t open = head.find('`'); open != std::string::npos;) {
        const size_t close = head.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string command = head.substr(open + 1, close - open - 1);
        const std::string name = command.substr(0, command.find(' '));
        if (!name.empty() && name.find('/') == std::string::npos) {
            names.push_back(name);
        }
        open = head.find('`', close + 1);
    }
    return names;
}

std::vector<std::string> readme_tools()
{
    std::ifstream in(std::string(std::getenv("OSTREL_SOURCE_DIR")) + "/README.md");
    std::vector<std::string> names;
    bool in_tools = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            in_tools = line == "## Tools";
            continue;
        }
        if (in_tools) {
            for (const std::string& n : programs_of_entry(line)) {
                names.push_back(n);
            }
        }
    }
    return names;
}

TEST(ReadmeTools, EveryToolNamedIsBuiltUnderThatNameInTheToolsFolder)
{
    const std::vector<std::string> names = readme_tools();
    // The section lists more than a dozen; a reading that finds few has lost its way.
    ASSERT_GE(names.size(), 12u);
    const fs::path folder = std::getenv("OSTREL_TOOLS_DIR");
    for (const std::string& name : names) {
        const fs::path program = folder / name;
        EXPECT_EQ(access(program.c_str(), X_OK), 0) << program << " is not built";
    }
}

} // namespace
