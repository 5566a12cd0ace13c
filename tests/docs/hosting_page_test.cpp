// The hosting page against the demo: its listing of the demo's server.cfg
// is the file, line for line.
#include "page_tables.h"
#include "support/file_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

TEST(HostingPage, ShowsTheDemosServerCfgWhole)
{
    std::istringstream in(docs::read_page("hosting.md"));
    std::string shown;
    bool after = false;
    for (std::string line; std::getline(in, line);) {
        after = after || line.find("the demo's loads the demo map:") != std::string::npos;
        if (after && line.rfind("    ", 0) == 0) {
            shown += line.substr(4) + "\n";
        } else if (!shown.empty()) {
            break;
        }
    }
    EXPECT_EQ(shown, read_file(std::filesystem::path(OSTREL_DOCS_DIR).parent_path() / "game" / "server.cfg"));
}

} // namespace
