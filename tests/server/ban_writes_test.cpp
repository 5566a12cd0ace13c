// Ban and Unban on their way to bans.txt: what waits is folded, what was
// never written costs no write, and a program that ends at once writes the
// bans first and tells the unbans it did not write.
#include "held_work.h"
#include "server/ban_writes.h"
#include "support/file_text.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

BanEntry parsed_ban(const std::string& text)
{
    BanEntry e;
    std::string why;
    EXPECT_TRUE(BanList::parse(text.c_str(), &e, &why)) << text;
    return e;
}

ino_t inode_of(const fs::path& path)
{
    struct stat s = {};
    return stat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

class BanWritesTest : public ::testing::Test {
protected:
    void SetUp() override { writes.start(path.string()); }
    void TearDown() override { writes.finish(); }

    // Steps: "B a.b.c.d" a ban, "U a.b.c.d" an unban, "R" the held jobs run.
    void run(const std::vector<std::string>& steps)
    {
        for (const std::string& step : steps) {
            if (step == "R") {
                held.finish();
            } else if (step[0] == 'B') {
                writes.ban(path.string(), parsed_ban(step.substr(2)));
            } else {
                writes.unban(path.string(), parsed_ban(step.substr(2)));
            }
        }
        held.finish();
    }

    scratch::ScratchDir folder{"ostrel_ban_writes_test_"};
    const fs::path path = folder.root() / "bans.txt";
    HeldWork held;
    BackgroundWork* work = &held;
    BanWrites writes{work};
};

TEST_F(BanWritesTest, WhatWaitsIsFoldedAndWhatWasNeverWrittenCostsNoWrite)
{
    const std::string list = "1.1.1.1\n2.2.2.2\n3.3.3.3\n";
    const struct {
        const char* why;
        std::vector<std::string> steps;
        int jobs;
        bool rewritten;
        std::string after;
        const char* told; // "" for nothing
    } cases[] = {
        {"unbans that wait go in one rewrite", {"U 1.1.1.1", "U 2.2.2.2"}, 1, true, "3.3.3.3\n", ""},
        {"a ban and an unban that wait: one job", {"U 1.1.1.1", "B 4.4.4.4"}, 1, true, "2.2.2.2\n3.3.3.3\n4.4.4.4\n", ""},
        {"a ban unbanned before it was written: nothing written", {"B 4.4.4.4", "U 4.4.4.4"}, 1, false, list, ""},
        {"an unban banned again before it was written: nothing written", {"U 1.1.1.1", "B 1.1.1.1"}, 1, false, list,
         ""},
        {"a ban written, then its unban", {"B 4.4.4.4", "R", "U 4.4.4.4"}, 2, true, list, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << list;
        const ino_t before = inode_of(path);
        const int posted = held.posted();
        run(k.steps);
        EXPECT_EQ(held.posted() - posted, k.jobs);
        EXPECT_EQ(inode_of(path) != before, k.rewritten);
        EXPECT_EQ(read_file(path), k.after);
        EXPECT_TRUE(writes.take_reports().empty());
    }
}

// A ban whose line could not be written holds for this run; its unban then
// has nothing to take out of the file, and leaves it alone.
TEST_F(BanWritesTest, AnUnbanOfABanNeverWrittenLeavesTheFileAlone)
{
    fs::create_directory(path);
    run({"B 4.4.4.4"});
    const std::vector<std::string> told = writes.take_reports();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Server: Can't write '" + path.string() + "' (Is a directory): this ban holds only"),
              std::string::npos)
        << told[0];
    const int posted = held.posted();
    run({"U 4.4.4.4"});
    EXPECT_EQ(held.posted(), posted);
    EXPECT_TRUE(writes.take_reports().empty());
}

// What is still to write is told at Quit, and then written.
TEST_F(BanWritesTest, WhatIsStillToWriteIsTold)
{
    std::ofstream(path, std::ios::binary) << "1.1.1.1\n2.2.2.2\n";
    EXPECT_EQ(writes.still_to_write(), "");
    writes.unban(path.string(), parsed_ban("1.1.1.1"));
    writes.unban(path.string(), parsed_ban("2.2.2.2"));
    writes.ban(path.string(), parsed_ban("3.3.3.3"));
    EXPECT_EQ(writes.still_to_write(),
              "Server: Writing '" + path.string() + "' before the end: 1 ban and 2 unbans (the file written again once)");
    writes.finish();
    EXPECT_EQ(writes.still_to_write(), "");
    EXPECT_EQ(read_file(path), "3.3.3.3\n");
}

// A signal that ends the program at once: the bans told as done are in the
// file, the unbans not written are told one by one, and nothing is written
// after.
TEST_F(BanWritesTest, AnEndAtOnceWritesTheBansAndTellsTheUnbansNotWritten)
{
    std::string list;
    for (int i = 1; i <= 25; ++i) {
        list += "10.0.0." + std::to_string(i) + "\n";
    }
    std::ofstream(path, std::ios::binary) << list;
    for (int i = 1; i <= 25; ++i) {
        writes.unban(path.string(), parsed_ban("10.0.0." + std::to_string(i)));
    }
    writes.ban(path.string(), parsed_ban("4.4.4.4"));
    const std::vector<std::string> told = BanWrites::end_at_once();
    EXPECT_EQ(read_file(path), list + "4.4.4.4\n");
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0], "Server: 25 unbans not written to '" + path.string() + "': banned again at the next start:");
    EXPECT_EQ(told[1], "Server:   10.0.0.1, 10.0.0.2, 10.0.0.3, 10.0.0.4, 10.0.0.5, 10.0.0.6, 10.0.0.7, 10.0.0.8, "
                       "10.0.0.9, 10.0.0.10");
    EXPECT_EQ(told[3], "Server:   10.0.0.21, 10.0.0.22, 10.0.0.23, 10.0.0.24, 10.0.0.25");
    run({"B 5.5.5.5", "U 10.0.0.1"});
    EXPECT_EQ(read_file(path), list + "4.4.4.4\n");
    EXPECT_TRUE(BanWrites::end_at_once().empty()) << "told once";
}

} // namespace
