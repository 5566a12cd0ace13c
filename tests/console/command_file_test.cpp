/*
 * Tests the console commands that read files. The fixture extends ConsCmdTest: it creates a fresh
 * scratch folder with a "sub" folder, mounts it in a new global FSys, and deletes that FSys before
 * the base teardown runs. Tests write files with write() and then check Call's order and nesting,
 * exec_file's appending, the stop of a file that calls itself, and Ls listings with their sizes
 * and patterns.
 */
#include "cons_cmd_fixture.h"
#include "fsys/fsys.h"
#include "support/scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A command set whose file system mounts one scratch directory of files.
class CommandFileTest : public ConsCmdTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the scratch root must not be empty before anything
        // is created or mounted in it.
        ConsCmdTest::SetUp();
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
        std::filesystem::create_directory(dir_ / "sub");
        fsys = new FSys;
        ASSERT_EQ(fsys->init(), 1);
        ASSERT_EQ(fsys->mount(dir_.c_str(), 1, 10), 1);
    }

    void TearDown() override
    {
        // The global is deleted and nulled before the base teardown, which reverses SetUp's order.
        delete fsys;
        fsys = nullptr;
        ConsCmdTest::TearDown();
    }

    void write(const char* name, const std::string& text)
    {
        // Binary mode keeps "\r\n" and a missing final newline exactly as written.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    scratch::ScratchDir scratch_{"ostrel_console_"};
    // A reference into scratch_. It relies on scratch_ being declared first, since members are
    // initialised in declaration order.
    const std::filesystem::path& dir_ = scratch_.root();
};

} // namespace

TEST_F(CommandFileTest, CallRunsFilesInOrderBeforePendingTextAndNests)
{
    write("a.cfg", "Rec a1\nCall b.cfg\nRec a2\n");
    write("b.cfg", "Rec b\r\n");
    write("c.cfg", "Rec c");
    // Each file runs whole, with the files it calls nested in place, before the next file named
    // and before the text after the Call. A missing file gives one warning and the rest still run.
    // The CRLF ending and the missing final newline both still end a command.
    run("Call a.cfg missing.cfg c.cfg\nRec pending");
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "a1"}, {"Rec", "b"}, {"Rec", "a2"}, {"Rec", "c"}, {"Rec", "pending"}}));
    EXPECT_EQ(messages(), std::vector<std::string>{"Warning: Call: Can't call 'missing.cfg' !"});
}

TEST_F(CommandFileTest, ExecFileAppendsTheWholeFile)
{
    write("auto.cfg", "Rec one;Rec two");
    ASSERT_EQ(cmd_->add_text("Rec first"), 1);
    // exec_file appends after text already pending and returns 0 for a file that is missing.
    ASSERT_EQ(cmd_->exec_file("auto.cfg"), 1);
    EXPECT_EQ(cmd_->exec_file("none.cfg"), 0);
    cmd_->exec_buffer();
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "first"}, {"Rec", "one"}, {"Rec", "two"}}));
}

TEST_F(CommandFileTest, FileThatCallsItselfIsStopped)
{
    write("self.cfg", "Rec s\nCall self.cfg\n");
    run("Call self.cfg");
    // Each round records once, so the count equals CONSCMD_MAX_EXPANSIONS_PER_CALL when the
    // expansion is stopped and the buffer emptied.
    EXPECT_EQ(calls_.size(), static_cast<size_t>(CONSCMD_MAX_EXPANSIONS_PER_CALL));
    EXPECT_TRUE(prints_.contains("command buffer cleared"));
    EXPECT_EQ(cmd_->buffer_used(), 0u);
}

TEST_F(CommandFileTest, LsListsFilesAndDirectoriesByPattern)
{
    write("a.cfg", "12345");
    write("b.txt", "");
    run("Ls .");
    std::vector<std::string> lines = messages();
    // Ls lists in no fixed order, so the lines are sorted. Files show their size in bytes, and
    // folders show a leading slash.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"/sub", "a.cfg (5)", "b.txt (0)"}));
    prints_.clear();
    run("Ls . *.cfg");
    EXPECT_EQ(messages(), std::vector<std::string>{"a.cfg (5)"});
    prints_.clear();
    run("Ls sub");
    // The empty sub folder prints a single "No files found".
    EXPECT_EQ(messages(), std::vector<std::string>{"No files found"});
}
