// Whatever a tool's work throws ends it with one line and exit code 1, never
// an abort.
#include "tools/support/tool_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>

namespace {

// Each body is run through run_tool with argv {"tool", nullptr} and argc 1, and its standard error
// is captured. A body that returns passes its own code through and writes nothing. A bad_alloc, a
// filesystem_error from listing a missing folder, or a thrown int each give code 1 and a message
// that begins "tool: ". The newline count checks that each message is a single line, even the
// filesystem error whose text holds the paths.
int returns_three(int, char**) { return 3; }

int runs_out_of_memory(int, char**) { throw std::bad_alloc(); }

int lists_a_missing_folder(int, char**)
{
    // Throws filesystem_error, whose words span the paths.
    for (const auto& entry : std::filesystem::directory_iterator("/no/such/folder/at/all")) {
        (void)entry;
    }
    return 0;
}

int throws_a_number(int, char**) { throw 7; }

struct Thrown {
    const char* name;
    int (*body)(int, char**);
    int code;
    const char* err_begins;
};

TEST(ToolMain, AnExceptionBecomesOneLineAndExitCodeOne)
{
    const Thrown CASES[] = {
        {"a run that returns keeps its code and says nothing", returns_three, 3, ""},
        {"memory that runs out", runs_out_of_memory, 1, "tool: out of memory\n"},
        {"a filesystem error", lists_a_missing_folder, 1, "tool: "},
        {"anything else thrown", throws_a_number, 1, "tool: stopped by an unknown error\n"},
    };
    for (const Thrown& c : CASES) {
        SCOPED_TRACE(c.name);
        char name[] = "tool";
        char* argv[] = {name, nullptr};
        testing::internal::CaptureStderr();
        const int code = tools::run_tool("tool", c.body, 1, argv);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(err.rfind(c.err_begins, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), err.empty() ? 0 : 1) << err;
    }
}

} // namespace
